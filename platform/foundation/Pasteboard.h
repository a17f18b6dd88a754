#pragma once
// The general pasteboard: an in-process text clipboard. A desktop runtime may
// bind it to the system clipboard through the change hook.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/Export.h"

namespace platform {

class BW_EXPORT Pasteboard {
public:
    static Pasteboard& general();

    void setString(const std::string& text);
    std::optional<std::string> string() const;
    // Called after every change, with the new text.
    void setChangeHandler(std::function<void(const std::string&)> handler);

private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
    std::function<void(const std::string&)> changed_;
};

}  // namespace platform

#pragma once
// Fonts by family and size, with the system font as the fallback for a family
// that the display does not have; text alignment and the attributes of titles.

#include <optional>
#include <string>

#include "platform/core/Export.h"
#include "platform/ui/Color.h"

namespace platform::ui {

class BW_EXPORT Font {
public:
    static Font system(double size);
    // The family at that size when the running application's port has it;
    // nothing otherwise (and with no application), so the caller picks its
    // fallback: Font::named("X", 28).value_or(Font::system(28)).
    static std::optional<Font> named(const std::string& family, double size);

    // Empty for the system font.
    const std::string& family() const { return family_; }
    double size() const { return size_; }
    bool isSystem() const { return family_.empty(); }
    bool operator==(const Font&) const = default;

private:
    Font(std::string family, double size) : family_(std::move(family)), size_(size) {}
    std::string family_;
    double size_ = 17;
};

// Where a line of text sits in its view (natural: as the language reads).
enum class TextAlignment { natural, left, center, right };

// Attributes of a title (navigation bar, segments); unset ones keep the look's default.
struct TextAttributes {
    std::optional<Color> foregroundColor;
    std::optional<Font> font;
    bool operator==(const TextAttributes&) const = default;
};

}  // namespace platform::ui

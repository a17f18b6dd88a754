#pragma once
// The console (standard output) and the system log (syslog). Both go through
// sinks that tests can capture. Callers never hand them a secret.

#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Export.h"

namespace platform {

class BW_EXPORT Console {
public:
    // Writes the text and a line break, as one unit.
    static void writeLine(std::string_view text);
    // The items joined by one blank, then a line break.
    static void print(std::initializer_list<std::string_view> items);
};

// Writes the items joined by one blank and a line break to the console.
template <typename... Items>
void print(const Items&... items) {
    Console::print({std::string_view(items)...});
}

class BW_EXPORT SystemLog {
public:
    static void write(std::string_view text);
};

// While alive, captures what is written to the console (or the system log)
// instead of passing it on. Captures nest; the innermost one wins.
class BW_EXPORT OutputCapture {
public:
    enum class Target { Console, SystemLog };
    explicit OutputCapture(Target target = Target::Console);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Everything captured, each write followed by its line break.
    std::string text() const;
    // Each write as one entry, without its line break.
    std::vector<std::string> writes() const;
    void clear();

private:
    friend class Console;
    friend class SystemLog;
    void append(std::string_view text);
    Target target_;
    OutputCapture* previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> writes_;
};

}  // namespace platform

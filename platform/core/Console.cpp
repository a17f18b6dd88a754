/*
 * Routes console lines and system-log entries through two global slots guarded by one mutex; while
 * an OutputCapture fills a slot, writes go into it instead of reaching standard output or syslog.
 * Captures form a stack: each constructor saves the slot's previous occupant and the destructor
 * puts it back, so captures of one target must end in reverse order of creation.
 */
#include "platform/core/Console.h"

#include <syslog.h>

#include <cstdio>

namespace platform {

namespace {

std::mutex sinkMutex;
OutputCapture* consoleCapture = nullptr;
OutputCapture* logCapture = nullptr;

}  // namespace

void Console::writeLine(std::string_view text) {
    // Holding the sink lock across the three stdio calls keeps one thread's text and its line
    // break together against another thread's line.
    std::lock_guard lock(sinkMutex);
    if (consoleCapture) {
        // The capture's own mutex is taken while sinkMutex is held, so the lock order is always
        // sinkMutex first.
        consoleCapture->append(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Console::print(std::initializer_list<std::string_view> items) {
    std::string line;
    bool first = true;
    for (auto item : items) {
        // A blank goes before every item but the first, so {"a", "b"} becomes "a b".
        if (!first) line += ' ';
        line += item;
        first = false;
    }
    writeLine(line);
}

void SystemLog::write(std::string_view text) {
    std::lock_guard lock(sinkMutex);
    if (logCapture) {
        logCapture->append(text);
        return;
    }
    // The length is passed with "%.*s" because a string_view need not end in a NUL.
    syslog(LOG_NOTICE, "%.*s", static_cast<int>(text.size()), text.data());
}

OutputCapture::OutputCapture(Target target) : target_(target) {
    std::lock_guard lock(sinkMutex);
    auto& slot = target_ == Target::Console ? consoleCapture : logCapture;
    previous_ = slot;
    slot = this;
}

OutputCapture::~OutputCapture() {
    std::lock_guard lock(sinkMutex);
    auto& slot = target_ == Target::Console ? consoleCapture : logCapture;
    slot = previous_;
}

void OutputCapture::append(std::string_view text) {
    std::lock_guard lock(mutex_);
    writes_.emplace_back(text);
}

std::string OutputCapture::text() const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& w : writes_) {
        all += w;
        all += '\n';
    }
    return all;
}

std::vector<std::string> OutputCapture::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

void OutputCapture::clear() {
    std::lock_guard lock(mutex_);
    writes_.clear();
}

}  // namespace platform

/*
 * Parses a size-limited settings file into numbered key and value pairs, and reads the process
 * environment. readConfigFile reads the bytes through FileManager, drops a byte-order mark, then
 * walks the text line by line. It stops at the first malformed line with an error from
 * configLineError.
 */
#include "platform/foundation/ConfigFile.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace platform {

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

std::string_view trimmed(std::string_view text) {
    // Carriage returns count as blanks, so files with CRLF line endings parse the same as LF ones.
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

FileError configLineError(const std::filesystem::path& file, int line, const std::string& reason) {
    return {EINVAL, "\"" + file.string() + "\" line " + std::to_string(line) + ": " + reason};
}

FileResult<std::vector<ConfigAssignment>> readConfigFile(const std::filesystem::path& file) {
    auto contents = FileManager::contentsOfRegularFile(file, kMaximumConfigFileSize);
    if (!contents) return contents.error();
    std::vector<ConfigAssignment> assignments;
    std::string_view text = asText(contents.value());
    // Editors on some systems start a UTF-8 file with a byte-order mark; it is no part of a key.
    if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
    int lineNumber = 0;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        // Only the first "=" splits, so "url = a=b" gives key "url" and value "a=b"; an empty
        // value, as in "key =", is accepted, an empty key is not.
        auto equals = line.find('=');
        if (equals == std::string_view::npos || trimmed(line.substr(0, equals)).empty())
            return configLineError(file, lineNumber, "expected \"key = value\"");
        assignments.push_back({lineNumber, std::string(trimmed(line.substr(0, equals))),
                               std::string(trimmed(line.substr(equals + 1)))});
    }
    return assignments;
}

std::optional<std::string> processEnvironment(const std::string& name) {
    // The value is copied at once, because the storage getenv points to may change when the
    // environment is changed later.
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace platform

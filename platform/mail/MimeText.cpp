/*
 * Builds text pieces for mail: encoded words, header folding, the phrase and unstructured forms of
 * header text, CRLF line ends, Base64 body lines and the Date field. Header text travels as
 * segments, each starting with a blank, which foldedField joins and may break before; the
 * producers keep segments short or fall back to encoded words so that a line can be folded.
 */
#include "platform/mail/MimeText.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/crypto/Base64.h"
#include "platform/foundation/Bytes.h"

namespace platform::mail::mime {

namespace {

// "=?UTF-8?B?" and "?=" around at most 52 Base64 characters: 66 characters,
// which fit after "Subject: " and on a folded line alike.
constexpr std::size_t kEncodedWordBytes = 39;
// The longest line RFC 2045 allows for Base64 body data.
constexpr std::size_t kBase64LineLength = 76;

// The length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

bool isPrintableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c >= 0x20 && c <= 0x7e; });
}

bool isAtext(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) !=
           std::string_view::npos;
}

// Splits text before every run of blanks that is followed by something else,
// so that each segment after the first starts with a blank and no segment is
// blanks alone; the first segment gets a blank in front.
std::vector<std::string> splitAtBlanks(std::string_view text) {
    std::vector<std::string> segments{" "};
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a space after a non-space begins a run: "Jane  Doe" gives " Jane" and "  Doe";
        // blanks at the very end stay on the last segment, blanks at the start on the first.
        bool startsRun = text[i] == ' ' && i > 0 && text[i - 1] != ' ';
        if (startsRun) {
            std::size_t next = text.find_first_not_of(' ', i);
            if (next != std::string_view::npos) segments.emplace_back();
        }
        segments.back() += text[i];
    }
    return segments;
}

}  // namespace

std::vector<std::string> encodedWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size()) {
            std::size_t next =
                std::min(text.size(), end + sequenceLength(static_cast<unsigned char>(text[end])));
            // A sequence that would take the word past 39 bytes starts the next word, unless the
            // word is still empty, so no UTF-8 sequence is split: 20 two-byte characters give a
            // 38-byte word and a 2-byte word.
            if (next - start > kEncodedWordBytes && end > start) break;
            end = next;
        }
        words.push_back("=?UTF-8?B?" + base64Encode(asBytes(text.substr(start, end - start))) +
                        "?=");
        start = end;
    }
    return words;
}

std::string foldedField(std::string_view name, const std::vector<std::string>& segments) {
    std::string field = std::string(name) + ":";
    std::size_t lineLength = field.size();
    bool lineHasSegment = false;
    for (const auto& segment : segments) {
        // A break comes only before a segment and never before the first one on a line, so a
        // single segment longer than kFoldedLineLength stays whole on its line; the segment's
        // leading blank becomes the folding white space.
        if (lineHasSegment && lineLength + segment.size() > kFoldedLineLength) {
            field += "\r\n";
            lineLength = 0;
        }
        field += segment;
        lineLength += segment.size();
        lineHasSegment = true;
    }
    return field + "\r\n";
}

std::vector<std::string> unstructuredSegments(std::string_view text) {
    // "=?" would be decoded as an encoded word by the reader; a segment longer
    // than a line cannot be folded.
    if (isPrintableAscii(text) && text.find("=?") == std::string_view::npos) {
        auto segments = splitAtBlanks(text);
        bool folds = std::all_of(segments.begin(), segments.end(), [](const std::string& s) {
            // If any one segment reaches kFoldedLineLength - 10, the whole text goes out as
            // encoded words, not only that segment.
            return s.size() < kFoldedLineLength - 10;
        });
        if (folds) return segments;
    }
    auto words = encodedWords(text);
    // The leading blank gives foldedField a place to break before each word.
    for (auto& word : words) word.insert(0, " ");
    return words;
}

std::vector<std::string> phraseSegments(std::string_view displayName) {
    constexpr std::size_t kLongestQuotedName = 60;
    if (isPrintableAscii(displayName) && displayName.find("=?") == std::string_view::npos) {
        // Atoms are atext with single inner spaces, so "Jane Doe" goes out unquoted while "Doe,
        // Jane" needs quoting.
        bool isAtoms = !displayName.empty() && displayName.front() != ' ' &&
                       displayName.back() != ' ' &&
                       displayName.find("  ") == std::string_view::npos &&
                       std::all_of(displayName.begin(), displayName.end(),
                                   [](unsigned char c) { return isAtext(c) || c == ' '; });
        if (isAtoms) return splitAtBlanks(displayName);
        // A quoted name stays one segment and cannot be folded, so beyond 60 bytes it goes to
        // encoded words even when it is ASCII.
        if (displayName.size() <= kLongestQuotedName) {
            std::string quoted = " \"";
            for (char c : displayName) {
                // Quotes and backslashes get a backslash: a"b becomes "a\"b" with a blank in
                // front.
                if (c == '"' || c == '\\') quoted += '\\';
                quoted += c;
            }
            return {quoted + "\""};
        }
    }
    auto words = encodedWords(displayName);
    for (auto& word : words) word.insert(0, " ");
    return words;
}

std::string withCrlfLineEnds(std::string_view text) {
    std::string result;
    result.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A CR followed by LF is one line end; a lone CR or lone LF also becomes CRLF, so
        // "a\r\r\nb" gives two line ends.
        if (c == '\r') {
            result += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            result += "\r\n";
        } else {
            result += c;
        }
    }
    return result;
}

std::string base64Lines(std::string_view bytes) {
    std::string encoded = base64Encode(asBytes(bytes));
    std::string lines;
    // Room for a CRLF after each full line plus one for a last partial line.
    lines.reserve(encoded.size() + encoded.size() / kBase64LineLength * 2 + 2);
    // An empty body gives no line at all; every line, the last included, ends with CRLF.
    for (std::size_t i = 0; i < encoded.size(); i += kBase64LineLength)
        lines += encoded.substr(i, kBase64LineLength) + "\r\n";
    return lines;
}

std::string dateField(Date date) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::seconds>(date));
    struct tm local {};
    localtime_r(&seconds, &local);
    // tm_gmtoff is the local offset east of UTC in seconds: -19800 becomes -330 minutes and prints
    // as "-0530".
    long offsetMinutes = local.tm_gmtoff / 60;
    char sign = offsetMinutes < 0 ? '-' : '+';
    offsetMinutes = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[local.tm_wday], local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900,
                  local.tm_hour, local.tm_min, local.tm_sec, sign, offsetMinutes / 60,
                  offsetMinutes % 60);
    return text;
}

}  // namespace platform::mail::mime

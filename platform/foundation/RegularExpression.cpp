/*
 * Compiles a pattern once into an ICU RegexPattern and tests UTF-8 texts against it, building a
 * fresh matcher for every call. Pattern and text are checked as UTF-8 and converted to ICU strings
 * first, so invalid bytes give no expression, false or no match.
 */
#include "platform/foundation/RegularExpression.h"

#include <unicode/regex.h>

#include "platform/foundation/Utf8.h"

namespace platform {

namespace {

// ICU would silently turn invalid bytes into U+FFFD, which could then match "." or a
// negated class; such a text is not the text the caller holds, so it is refused instead.
std::optional<icu::UnicodeString> unicodeFrom(std::string_view text) {
    if (!isValidUtf8(text)) return std::nullopt;
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

}  // namespace

// The compiled pattern is immutable and may be shared between threads; each test makes its
// own matcher.
struct RegularExpression::Icu {
    std::unique_ptr<icu::RegexPattern> pattern;
};

RegularExpression::RegularExpression(std::unique_ptr<Icu> icu) : icu_(std::move(icu)) {}
RegularExpression::RegularExpression(RegularExpression&&) noexcept = default;
RegularExpression& RegularExpression::operator=(RegularExpression&&) noexcept = default;
RegularExpression::~RegularExpression() = default;

std::optional<RegularExpression> RegularExpression::create(std::string_view pattern,
                                                           std::uint32_t options) {
    auto unicodePattern = unicodeFrom(pattern);
    if (!unicodePattern) return std::nullopt;
    uint32_t flags = 0;
    // Only caseInsensitive is mapped to an ICU flag; other option bits are ignored.
    if (options & caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    UParseError where;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(*unicodePattern, flags, where, status));
    // The error position in where is not reported; the caller only sees no expression.
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    return RegularExpression(std::make_unique<Icu>(Icu{std::move(compiled)}));
}

bool RegularExpression::matchesWholeText(std::string_view text) const {
    auto unicodeText = unicodeFrom(text);
    if (!unicodeText) return false;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(icu_->pattern->matcher(*unicodeText, status));
    if (U_FAILURE(status)) return false;
    // matches() anchors at both ends of the text, which gives the whole-text rule; a status
    // failure counts as no match.
    bool matched = matcher->matches(status);
    return U_SUCCESS(status) && matched;
}

std::optional<RegularExpression::Match> RegularExpression::firstMatch(std::string_view text) const {
    auto unicodeText = unicodeFrom(text);
    if (!unicodeText) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(icu_->pattern->matcher(*unicodeText, status));
    // find() gives false both for no match and for a failure, so status is tested again after it.
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;

    Match match;
    // groupCount() leaves out group 0, hence <=: with two groups the loop visits 0, 1 and 2,
    // giving three entries.
    for (int32_t group = 0; group <= matcher->groupCount(); ++group) {
        // A start of -1 marks a group that took no part, kept as no text rather than an empty one.
        if (matcher->start(group, status) < 0 || U_FAILURE(status)) {
            match.groups.emplace_back();
            continue;
        }
        std::string utf8;
        matcher->group(group, status).toUTF8String(utf8);
        match.groups.emplace_back(std::move(utf8));
    }
    if (U_FAILURE(status)) return std::nullopt;
    return match;
}

bool RegularExpression::wholeTextMatches(std::string_view pattern, std::string_view text) {
    auto expression = create(pattern);
    return expression && expression->matchesWholeText(text);
}

}  // namespace platform

#pragma once
// ICU regular expressions over UTF-8 text: whole-text tests ("SELF MATCHES" predicates) and
// the first match with its capture groups. The syntax is ICU's, so "\d" is any Unicode
// decimal digit (category Nd), not only 0-9.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Export.h"

namespace platform {

class BW_EXPORT RegularExpression {
public:
    enum Option : std::uint32_t {
        none = 0,
        caseInsensitive = 1 << 0,
    };

    // Gives no expression for a pattern that ICU refuses.
    static std::optional<RegularExpression> create(std::string_view pattern,
                                                   std::uint32_t options = none);

    RegularExpression(RegularExpression&&) noexcept;
    RegularExpression& operator=(RegularExpression&&) noexcept;
    ~RegularExpression();

    // The whole text must match, as in "SELF MATCHES": a trailing line break is text that
    // the pattern must match too. A text that is not valid UTF-8 never matches.
    bool matchesWholeText(std::string_view text) const;

    struct Match {
        // Group 0 is the whole match; a group that took no part in the match has no text.
        std::vector<std::optional<std::string>> groups;
    };
    // The first match anywhere in the text, with its capture groups.
    std::optional<Match> firstMatch(std::string_view text) const;

    // One-off whole-text test; a pattern that ICU refuses matches nothing.
    static bool wholeTextMatches(std::string_view pattern, std::string_view text);

private:
    struct Icu;
    explicit RegularExpression(std::unique_ptr<Icu>);
    std::unique_ptr<Icu> icu_;
};

}  // namespace platform

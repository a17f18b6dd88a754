/*
 * Checks how StoreError formats its user-info map. Entries appear one per line inside braces, in
 * key order. A bare number stays unquoted, while empty values and values with spaces or quotes are
 * quoted.
 */
#include <gtest/gtest.h>

#include "platform/store/StoreError.h"

using platform::StoreError;

TEST(StoreErrorTests, userInfoDescriptionQuotesOnlyWhatNeedsIt) {
    struct Case {
        std::map<std::string, std::string> userInfo;
        std::string expected;
    };
    // std::map orders keys by byte value, so "StorePath" prints before "reason", and quotes,
    // backslashes and newlines inside a value come out escaped.
    const Case cases[] = {
        {{}, "{\n}"},
        {{{"SQLiteErrorCode", "8"}}, "{\n    SQLiteErrorCode = 8;\n}"},
        {{{"reason", "attempt to write"}, {"StorePath", "/a b/x.sqlite"}},
         "{\n    StorePath = \"/a b/x.sqlite\";\n    reason = \"attempt to write\";\n}"},
        {{{"reason", ""}}, "{\n    reason = \"\";\n}"},
        {{{"reason", "say \"no\"\\\nnow"}}, "{\n    reason = \"say \\\"no\\\"\\\\\\nnow\";\n}"},
    };
    for (const auto& testCase : cases) {
        StoreError error{0, "x", testCase.userInfo};
        EXPECT_EQ(error.userInfoDescription(), testCase.expected);
    }
}

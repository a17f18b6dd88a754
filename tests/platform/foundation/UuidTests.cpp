/*
 * Checks that Uuid::fromString accepts only the hyphenated 8-4-4-4-12 hexadecimal form, in either
 * case. The value is written back in upper case, and its sixteen bytes follow the text's order.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Uuid.h"

namespace platform {
namespace {

TEST(Uuid, ReadsEitherCaseAndWritesUpperCase) {
    auto uuid = Uuid::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(uuid, Uuid::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(uuid->bytes()[0], 0xE6);
    EXPECT_EQ(uuid->bytes()[15], 0x5F);
}

// Rejects text with no hyphens, braces, a short last group, a non-hex digit, a wrong separator, a
// leading blank, or other text.
TEST(Uuid, RefusesEveryOtherForm) {
    for (const char* text :
         {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
          "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
          "E621E1F8+C36C-495A-93FC-0C247A3E6E5F", " 621E1F8-C36C-495A-93FC-0C247A3E6E5F",
          "VessorQB2000"}) {
        EXPECT_FALSE(Uuid::fromString(text)) << text;
    }
}

}  // namespace
}  // namespace platform

/*
 * Checks MailSupport's helpers: the vendor-and-time id, the stored SMTP password and MailSetting's
 * encoding. Tests that pin the wall clock or change the device time zone rely on TearDown to undo
 * both.
 */
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "breathward/MailSupport.h"
#include "breathward/PasswordCipher.h"
#include "platform/core/DeviceIdentity.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Json.h"

using namespace breathward;

namespace {

class MailSupportTest : public test::TemporaryHome {
protected:
    // Undoes the pinned clock and the device time zone before the home folder is removed, so no
    // later test inherits them.
    void TearDown() override {
        platform::WallClock::unpin();
        platform::DateFormatter::resetDeviceTimeZone();
        TemporaryHome::TearDown();
    }
};

}  // namespace

TEST_F(MailSupportTest, VendorTimestampIdUsesTheDeviceZoneAndAStableIdentifier) {
    platform::WallClock::pin(
        platform::dateFromSecondsSince1970(1614969000));  // 2021-03-05 18:30 UTC
    auto identifier = appContext->platform().identifierForVendor();
    ASSERT_TRUE(identifier);

    struct Case {
        const char* zone;
        const char* time;
    } cases[] = {{"Asia/Tokyo", "20210306033000"}, {"UTC", "20210305183000"}};
    // The one pinned instant is formatted as yyyyMMddHHmmss in the device zone: 18:30 UTC on 5
    // March becomes 03:30 on 6 March in Tokyo.
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::DateFormatter::setDeviceTimeZone(c.zone));
        std::string id = makeVendorTimestampId(*appContext);
        EXPECT_EQ(id, *identifier + "_" + c.time) << c.zone;
        // The underscore and 14 time digits leave 36 characters for the identifier.
        EXPECT_EQ(id.size(), 51u);
        EXPECT_EQ(makeVendorTimestampId(*appContext), id) << "two calls in one second";
    }
    // The identifier is kept: a new process reading the same file sees the same one.
    platform::DeviceIdentity again(appContext->libraryPath() + "/vendor-identifier");
    EXPECT_EQ(again.identifierForVendor(), identifier);
}

TEST_F(MailSupportTest, WithoutVendorIdentifierTheSubjectIsUnderscoreAndTime) {
    platform::WallClock::pin(platform::dateFromSecondsSince1970(1614969000));
    ASSERT_TRUE(platform::DateFormatter::setDeviceTimeZone("UTC"));
    // A vendor identifier that can neither be read nor made.
    auto identifierFile = appContext->libraryPath() + "/vendor-identifier";
    // A folder where the identifier file belongs means it can be neither read nor written, so the
    // id is just the underscore and the time.
    std::filesystem::remove(identifierFile);
    std::filesystem::create_directories(identifierFile);
    EXPECT_EQ(makeVendorTimestampId(*appContext), "_20210305183000");
}

TEST_F(MailSupportTest, StoredPasswordReadsBackOrAsEmpty) {
    auto& defaults = appContext->standardUserDefaults();
    const auto& settings = appContext->settings();
    // With nothing stored, the password reads as empty and nothing gets written.
    EXPECT_EQ(loadSmtpPassword(*appContext), "");
    EXPECT_FALSE(defaults.contains(kPasswordSettingKey));

    EXPECT_EQ(settings.passwordCipherKey.size(), 16u);
    // Stores the password as loadSmtpPassword reads it: AES cipher text in base64 made with the
    // settings' key and IV; the non-ASCII character must survive the round trip.
    auto stored =
        aesEncryptToBase64(settings.passwordCipherKey, settings.passwordCipherIv, "pw-ü-1");
    ASSERT_TRUE(stored);
    defaults.set(kPasswordSettingKey, *stored);
    EXPECT_EQ(loadSmtpPassword(*appContext), "pw-ü-1");

    // Text that does not decrypt reads back as an empty password rather than as an error.
    defaults.set(kPasswordSettingKey, "abc");
    EXPECT_EQ(loadSmtpPassword(*appContext), "");
}

TEST(MailSettingTest, EncodesExactlyTheFiveKeysCompactly) {
    MailSetting setting{"from@example.com", "smtp.example.com", "587", "user/1", "starttls"};
    std::string text = setting.encode();
    // Compact encoding: no spaces or newlines, and parsing it gives back exactly the five keys
    // with their values.
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    auto object = platform::json::parseTextObject(text);
    ASSERT_TRUE(object);
    EXPECT_EQ(*object, (platform::json::TextObject{{"mailAddress", "from@example.com"},
                                                   {"smtpServer", "smtp.example.com"},
                                                   {"port", "587"},
                                                   {"userName", "user/1"},
                                                   {"tls", "starttls"}}));
}

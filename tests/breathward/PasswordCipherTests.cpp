/*
 * Checks the functions that store a password as Base64 text encrypted with AES under a fixed key
 * and IV, and that read it back. The cases cover padded lengths, determinism, rejected inputs and
 * key sizes.
 */
#include <gtest/gtest.h>

#include "breathward/PasswordCipher.h"
#include "platform/crypto/AesCipher.h"
#include "platform/crypto/Base64.h"
#include "platform/foundation/Bytes.h"

using namespace breathward;

namespace {

// Made-up test values, not any deployment's settings.
const std::string kKey = "k3y-for-tests-01";
const std::string kIv = "iv-for-tests-001";

}  // namespace

// With 16-byte blocks and padding that always adds at least one byte, the cipher text is 16, 32 or
// 48 bytes. Its Base64 is then 24, 44 or 64 characters: for example, 16 'p's need a whole extra
// block, so 32 bytes give 44 characters.
TEST(PasswordCipherTest, StoredLengthFollowsThePaddedCipherText) {
    struct Case {
        std::string password;
        size_t stored;
    } cases[] = {{"", 24},
                 {std::string(15, 'p'), 24},
                 {std::string(16, 'p'), 44},
                 {std::string(31, 'p'), 44},
                 {std::string(32, 'p'), 64}};
    for (const auto& c : cases) {
        auto stored = aesEncryptToBase64(kKey, kIv, c.password);
        ASSERT_TRUE(stored) << c.password.size();
        EXPECT_EQ(stored->size(), c.stored) << c.password.size();
        EXPECT_EQ(aesDecryptBase64(kKey, kIv, *stored), c.password);
    }
}

TEST(PasswordCipherTest, SameTextGivesSameStoredTextAndNonAsciiRoundTrips) {
    std::string password = "pässwörd-パスワード";
    auto first = aesEncryptToBase64(kKey, kIv, password);
    ASSERT_TRUE(first);
    // The key and IV are fixed, so the same password must give the same stored text each time.
    EXPECT_EQ(aesEncryptToBase64(kKey, kIv, password), first);
    EXPECT_EQ(aesDecryptBase64(kKey, kIv, *first), password);
}

TEST(PasswordCipherTest, UndecipherableTextsGiveNoResult) {
    auto stored = *aesEncryptToBase64(kKey, kIv, "secret-value-1");
    std::string withSpace = stored;
    // A space or line break inside otherwise valid text must make decoding fail, not be skipped.
    withSpace.insert(4, " ");
    std::string withBreak = stored;
    withBreak.insert(8, "\n");
    // Cipher text whose plain bytes are not UTF-8.
    auto cipher = platform::AesCipher::create(kKey, kIv);
    std::vector<uint8_t> notUtf8 = {0xff, 0xfe, 0x41};
    std::string notUtf8Stored = platform::base64Encode(*cipher->encrypt(notUtf8));

    for (const std::string& text : {std::string("abc"), withSpace, withBreak, std::string(""),
                                    std::string("AAAAAAAAAAAAAAAAAAAAAA=="), notUtf8Stored}) {
        EXPECT_EQ(aesDecryptBase64(kKey, kIv, text), std::nullopt) << text;
    }
    // Other settings do not give the password back.
    auto other = aesDecryptBase64("another-key-0001", kIv, stored);
    // This only requires that the password does not come back; no result and wrong bytes both
    // pass.
    EXPECT_NE(other, std::optional<std::string>("secret-value-1"));
}

TEST(PasswordCipherTest, KeyOrIvOfWrongLengthGivesNoResult) {
    struct Case {
        std::string key, iv;
    } cases[] = {{"short", kIv},
                 {std::string(17, 'k'), kIv},
                 {kKey, "short-iv"},
                 {kKey, std::string(17, 'i')},
                 {"", ""}};
    for (const auto& c : cases) {
        // A 5- or 17-byte key, or an IV other than 16 bytes, is refused by both directions before
        // any work is done.
        EXPECT_EQ(aesEncryptToBase64(c.key, c.iv, "x"), std::nullopt) << c.key << "/" << c.iv;
        EXPECT_EQ(aesDecryptBase64(c.key, c.iv, "AAAAAAAAAAAAAAAAAAAAAA=="), std::nullopt);
    }
    // 24 and 32 bytes select the longer keys.
    EXPECT_TRUE(aesEncryptToBase64(std::string(24, 'k'), kIv, "x"));
    EXPECT_TRUE(aesEncryptToBase64(std::string(32, 'k'), kIv, "x"));
}

/*
 * Checks AesCipher against published CBC known answers, then along the path a stored password
 * takes: cipher text written as Base64, with lengths set by PKCS#7 padding. Further tests cover
 * equal output for equal input under the fixed key and IV, refusal of loose Base64, refusal of
 * truncated or badly padded cipher text, and refusal of key or IV lengths AES does not take.
 * encipherToBase64 and decipherBase64 build a new cipher from the same test key and IV on each
 * call, so results from separate calls can be compared as plain strings. Each failing step in
 * those helpers comes back as an empty optional.
 */
#include <gtest/gtest.h>

#include "platform/crypto/AesCipher.h"
#include "platform/crypto/Base64.h"

namespace platform {
namespace {

// Reads two hex digits per output byte. An odd trailing digit is dropped because the loop needs i
// + 1 inside the text, so "abc" yields one byte from "ab". A pair with no leading hex digit makes
// std::stoi throw.
std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// Test keys: made up for the tests, 16 ASCII characters each as the settings hold them.
constexpr std::string_view testKey = "k3y-for-tests-01";
constexpr std::string_view testIv = "iv-for-tests-002";

// What the stored password goes through: cipher text as Base64.
std::optional<std::string> encipherToBase64(std::string_view plain) {
    // A cipher that cannot be created and an encryption that fails both end as nullopt, so callers
    // see one kind of failure.
    auto cipher = AesCipher::create(testKey, testIv);
    if (!cipher) return std::nullopt;
    auto encrypted = cipher->encrypt(asBytes(plain));
    if (!encrypted) return std::nullopt;
    return base64Encode(*encrypted);
}

// Decoding runs before the check, and both results are tested together, so bad Base64 and a
// refused key give the same nullopt. A decrypt failure, such as bad padding, does too.
std::optional<std::string> decipherBase64(std::string_view text) {
    auto cipher = AesCipher::create(testKey, testIv);
    auto bytes = base64Decode(text);
    if (!cipher || !bytes) return std::nullopt;
    auto plain = cipher->decrypt(*bytes);
    if (!plain) return std::nullopt;
    return std::string(asText(*plain));
}

// NIST SP 800-38A, F.2.1, F.2.3 and F.2.5: CBC encryption of the same four blocks.
struct KnownAnswer {
    const char* name;
    const char* keyHex;
    const char* cipherTextHex;
};

// Names the case in test listings and failure messages.
void PrintTo(const KnownAnswer& c, std::ostream* out) { *out << c.name; }

class AesKnownAnswerTest : public testing::TestWithParam<KnownAnswer> {};

// All three cases share the same IV and four-block plain text; only the key changes. Just the
// first 64 bytes are compared, because the added padding block is outside the published vector.
// Decryption must then strip that block and return the plain text exactly.
TEST_P(AesKnownAnswerTest, matchesTheNistVector) {
    const std::string iv = fromHex("000102030405060708090a0b0c0d0e0f");
    const std::string plain = fromHex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const std::string expected = fromHex(GetParam().cipherTextHex);

    auto cipher = AesCipher::create(fromHex(GetParam().keyHex), iv);
    ASSERT_TRUE(cipher);
    auto encrypted = cipher->encrypt(asBytes(plain));
    ASSERT_TRUE(encrypted);
    // The vector has no padding; PKCS#7 adds one whole block after it.
    ASSERT_EQ(encrypted->size(), plain.size() + 16);
    EXPECT_EQ(std::string(asText(*encrypted).substr(0, plain.size())), expected);

    auto decrypted = cipher->decrypt(*encrypted);
    ASSERT_TRUE(decrypted);
    EXPECT_EQ(std::string(asText(*decrypted)), plain);
}

// The naming lambda turns each case name into the test's suffix, so a run lists aes128, aes192 and
// aes256.
INSTANTIATE_TEST_SUITE_P(
    Nist, AesKnownAnswerTest,
    testing::Values(
        KnownAnswer{"aes128", "2b7e151628aed2a6abf7158809cf4f3c",
                    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        KnownAnswer{"aes192", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
                    "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
                    "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
        KnownAnswer{"aes256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
                    "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                    "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"}),
    [](const auto& info) { return std::string(info.param.name); });

// PKCS#7 always adds 1 to 16 bytes up to the next multiple of 16, so 15 bytes become 16 and 16
// become 32. Base64 then writes 4 characters per 3 bytes, rounded up: 16 bytes give 24 characters,
// 32 give 44 and 48 give 64.
struct LengthCase {
    std::size_t plainBytes;
    std::size_t base64Characters;
};

// Names the case in test listings and failure messages.
void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.plainBytes << " bytes"; }

class AesStoredLengthTest : public testing::TestWithParam<LengthCase> {};

// The plain text is a run of 'p', so only its length matters. The round trip also shows the
// padding is stripped back to that exact length.
TEST_P(AesStoredLengthTest, paddingDecidesTheStoredLength) {
    std::string plain(GetParam().plainBytes, 'p');
    auto stored = encipherToBase64(plain);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), GetParam().base64Characters);
    EXPECT_EQ(decipherBase64(*stored), plain);
}

// The cases sit on both sides of each block boundary: 0 and 15 fill one block, 16 and 31 two, 32
// and 47 three.
INSTANTIATE_TEST_SUITE_P(Lengths, AesStoredLengthTest,
                         testing::Values(LengthCase{0, 24}, LengthCase{15, 24}, LengthCase{16, 44},
                                         LengthCase{31, 44}, LengthCase{32, 64},
                                         LengthCase{47, 64}),
                         [](const auto& info) {
                             // Names a case by its length, such as 15bytes.
                             return std::to_string(info.param.plainBytes) + "bytes";
                         });

// With a fixed key and IV, equal texts must give equal stored text, and changing only the last
// character must change it.
TEST(AesCipherTest, sameTextGivesTheSameStoredText) {
    EXPECT_EQ(encipherToBase64("fake-password"), encipherToBase64("fake-password"));
    EXPECT_NE(encipherToBase64("fake-password"), encipherToBase64("fake-passwore"));
}

TEST(AesCipherTest, nonAsciiTextComesBackUnchanged) {
    const std::string plain = "パスワード🔑é";
    auto stored = encipherToBase64(plain);
    ASSERT_TRUE(stored);
    // 26 UTF-8 bytes: two blocks.
    EXPECT_EQ(stored->size(), 44u);
    EXPECT_EQ(decipherBase64(*stored), plain);
}

// The unchanged stored text is first shown to decipher. That way the later failures come from the
// inserted blank, line break or trailing newline, not from the cipher.
TEST(AesCipherTest, storedTextThatIsNotStrictBase64GivesNothing) {
    auto stored = encipherToBase64("fake-password");
    ASSERT_TRUE(stored);
    ASSERT_TRUE(decipherBase64(*stored));
    std::string withSpace = *stored, withLineBreak = *stored;
    withSpace.insert(8, " ");
    withLineBreak.insert(8, "\n");
    EXPECT_FALSE(decipherBase64("abc"));
    EXPECT_FALSE(decipherBase64(withSpace));
    EXPECT_FALSE(decipherBase64(withLineBreak));
    EXPECT_FALSE(decipherBase64(*stored + "\n"));
}

// Empty input and a 15-byte slice are not whole 16-byte blocks, and both must be refused.
TEST(AesCipherTest, cipherTextThatIsNotWholeOrWellPaddedGivesNothing) {
    auto cipher = AesCipher::create(testKey, testIv);
    ASSERT_TRUE(cipher);
    auto encrypted = cipher->encrypt(asBytes("fake-password"));
    ASSERT_TRUE(encrypted);
    EXPECT_FALSE(cipher->decrypt({}));
    EXPECT_FALSE(cipher->decrypt(std::span(*encrypted).first(15)));

    // The first block of a two-block cipher text deciphers to the first 16 plain bytes, so
    // their last byte acts as the padding: 0x01 is valid padding, "x" is not.
    for (auto [plain, expected] :
         {std::pair{std::string("fake-password-x") + '\x01',
                    std::optional<std::string>("fake-password-x")},
          std::pair{std::string("fake-password-xx"), std::optional<std::string>()}}) {
        // Sixteen plain bytes pad to 32, so the first cipher block holds exactly those sixteen
        // bytes.
        auto twoBlocks = cipher->encrypt(asBytes(plain));
        ASSERT_TRUE(twoBlocks);
        ASSERT_EQ(twoBlocks->size(), 32u);
        // Decrypting only that first block makes its last plain byte act as padding.
        auto firstBlock = cipher->decrypt(std::span(*twoBlocks).first(16));
        EXPECT_EQ(firstBlock ? std::optional(std::string(asText(*firstBlock))) : std::nullopt,
                  expected);
    }
}

// creates says whether create must succeed, and keyLength is what keyLength() must then report.
// Lengths count bytes, not characters.
struct KeyCase {
    const char* name;
    std::string key;
    std::string iv;
    bool creates;
    std::size_t keyLength;
};

// Names the case in test listings and failure messages.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class AesKeyLengthTest : public testing::TestWithParam<KeyCase> {};

TEST_P(AesKeyLengthTest, onlyAesKeyAndBlockLengthsMakeACipher) {
    const auto& c = GetParam();
    auto cipher = AesCipher::create(c.key, c.iv);
    ASSERT_EQ(cipher.has_value(), c.creates);
    if (cipher) {
        EXPECT_EQ(cipher->keyLength(), c.keyLength);
    }
}

// Only 16, 24 and 32-byte keys with a 16-byte IV are accepted. The neighbouring 15 and 17, and
// empty strings, are refused for both the key and the IV.
INSTANTIATE_TEST_SUITE_P(
    Keys, AesKeyLengthTest,
    testing::Values(KeyCase{"key16", std::string(16, 'k'), std::string(16, 'v'), true, 16},
                    KeyCase{"key24", std::string(24, 'k'), std::string(16, 'v'), true, 24},
                    KeyCase{"key32", std::string(32, 'k'), std::string(16, 'v'), true, 32},
                    KeyCase{"keyEmpty", "", std::string(16, 'v'), false, 0},
                    KeyCase{"key15", std::string(15, 'k'), std::string(16, 'v'), false, 0},
                    KeyCase{"key17", std::string(17, 'k'), std::string(16, 'v'), false, 0},
                    // Sixteen characters, seventeen UTF-8 bytes.
                    KeyCase{"key16CharactersNonAscii", std::string(15, 'k') + "é",
                            std::string(16, 'v'), false, 0},
                    KeyCase{"iv15", std::string(16, 'k'), std::string(15, 'v'), false, 0},
                    KeyCase{"iv17", std::string(16, 'k'), std::string(17, 'v'), false, 0},
                    KeyCase{"ivEmpty", std::string(16, 'k'), "", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform

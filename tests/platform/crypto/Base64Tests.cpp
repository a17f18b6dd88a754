/*
 * Pins the behaviour of base64Encode and base64Decode. It checks the RFC 4648 vectors in both
 * directions and all 256 byte values with the standard alphabet and no line breaks. It also checks
 * a few lenient paddings that must still decode, and a list of texts that must be refused.
 * Decoding returns an optional, and each refusal is checked only as an empty result.
 */
#include <gtest/gtest.h>

#include "platform/crypto/Base64.h"

namespace platform {
namespace {

struct Vector {
    const char* bytes;
    const char* text;
};

// Names the case in test listings and failure messages.
void PrintTo(const Vector& c, std::ostream* out) { *out << "\"" << c.bytes << "\""; }

class Base64VectorTest : public testing::TestWithParam<Vector> {};

// RFC 4648 section 10.
TEST_P(Base64VectorTest, encodesAndDecodesTheRfcVectors) {
    // Each vector is checked both ways. The empty string encodes to empty text and decodes to no
    // bytes, which is a success and not a failure.
    EXPECT_EQ(base64Encode(asBytes(GetParam().bytes)), GetParam().text);
    auto decoded = base64Decode(GetParam().text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(asText(*decoded)), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64VectorTest,
                         testing::Values(Vector{"", ""}, Vector{"f", "Zg=="}, Vector{"fo", "Zm8="},
                                         Vector{"foo", "Zm9v"}, Vector{"foob", "Zm9vYg=="},
                                         Vector{"fooba", "Zm9vYmE="},
                                         Vector{"foobar", "Zm9vYmFy"}));

// Every byte value from 0 to 255 goes in. The text must hold '+' and '/' from the standard
// alphabet, and no line break however long the output grows.
TEST(Base64Test, allByteValuesRoundTripWithTheStandardAlphabet) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[std::size_t(i)] = std::uint8_t(i);
    auto text = base64Encode(all);
    EXPECT_NE(text.find('+'), std::string::npos);
    EXPECT_NE(text.find('/'), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(base64Decode(text), all);
}

// What common decoders accept although no encoder writes it: more padding than the last
// group needs, and bits under the padding that are not zero.
TEST(Base64Test, extraPaddingAndLooseBitsUnderThePaddingAreAccepted) {
    // Each text is paired with the bytes it must give. Loose bits under the padding are ignored,
    // and so are pads beyond the needed count, so "====" gives no bytes.
    const Vector accepted[] = {
        {"f", "Zh=="},     {"fo", "Zm9="},  {"foo", "Zm9v===="},
        {"f", "Zg======"}, {"fo", "Zm8=="}, {"", "===="},
    };
    for (const auto& c : accepted) {
        auto decoded = base64Decode(c.text);
        ASSERT_TRUE(decoded) << c.text;
        EXPECT_EQ(std::string(asText(*decoded)), c.bytes) << c.text;
    }
}

struct RefusedText {
    const char* name;
    std::string text;
};

// Names the case in test listings and failure messages.
void PrintTo(const RefusedText& c, std::ostream* out) { *out << c.name; }

class Base64RefusedTest : public testing::TestWithParam<RefusedText> {};

TEST_P(Base64RefusedTest, anyOtherTextFails) { EXPECT_FALSE(base64Decode(GetParam().text)); }

// Covers wrong lengths, any blank, tab or line break, and padding that is too short, too long for
// its group or not at the end. Also covered are the URL alphabet, bytes outside ASCII, and an
// embedded NUL, built with an explicit length so the string is not cut there.
INSTANTIATE_TEST_SUITE_P(
    Texts, Base64RefusedTest,
    testing::Values(RefusedText{"notBase64", "abc"}, RefusedText{"lengthFive", "Zm9vY"},
                    RefusedText{"blankInside", "Zm9v Zm9v"}, RefusedText{"leadingBlank", " Zm9v"},
                    RefusedText{"trailingLineBreak", "Zm9v\n"},
                    RefusedText{"lineBreakInside", "Zm9v\r\nZm9v"},
                    RefusedText{"tabInside", "Zm9\tv"}, RefusedText{"shortPadding", "Zg="},
                    RefusedText{"missingPadding", "Zg"}, RefusedText{"threePads", "Z==="},
                    RefusedText{"leadingPad", "=Zm9"}, RefusedText{"padBeforeTheEnd", "Zg==Zm9v"},
                    RefusedText{"padInside", "Zm=v"}, RefusedText{"oneCharacterGroup", "Zm9vY==="},
                    RefusedText{"urlAlphabet", "Zm-_"},
                    RefusedText{"nonAscii", "Zm9v\xc3\xa9\xc3\xa9"},
                    RefusedText{"nulByte", std::string("Zm\0v", 4)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform

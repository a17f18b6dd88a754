/*
 * Checks platform::json: which texts parse with and without fragments allowed, escape and UTF-8
 * decoding, deep nesting, the text-only object reader and textValue's empty fallback, error
 * messages that hide the input, and compact and pretty writing. Parsing rules are table-driven
 * through parameterized tests whose rows name themselves via PrintTo and the name field; the
 * writing tests compare exact output and check that the written text reads back equal.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Json.h"

namespace platform::json {
namespace {

// The two flags give the expected result under noOptions and under allowingFragments, which differ
// only for bare scalars.
struct ParseCase {
    const char* name;
    std::string text;
    bool acceptedWithNoOptions;
    bool acceptedAsFragment;
};

// Names the case in test listings and failure messages.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class JsonParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(JsonParseTest, followsTheReadingRules) {
    const auto& c = GetParam();
    // Only whether a value came back is checked here, not what it holds.
    EXPECT_EQ(parse(c.text, Reading::noOptions).has_value(), c.acceptedWithNoOptions);
    EXPECT_EQ(parse(c.text, Reading::allowingFragments).has_value(), c.acceptedAsFragment);
}

// Bare text, numbers, true and null need allowingFragments; every malformed row fails under both
// options. The NUL row is built with length 3, since a plain literal would end at the NUL, so the
// byte counts as trailing content after the object.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonParseTest,
    testing::Values(
        ParseCase{"object", R"({"a":"b"})", true, true},
        ParseCase{"array", R"([1,"x",null])", true, true},
        ParseCase{"bareText", R"("text")", false, true}, ParseCase{"bareNumber", "42", false, true},
        ParseCase{"bareTrue", "true", false, true}, ParseCase{"bareNull", "null", false, true},
        ParseCase{"empty", "", false, false}, ParseCase{"onlyWhitespace", " \n\t\r ", false, false},
        ParseCase{"whitespaceAround", " \n\t{ \"a\" :\r\n\"b\" }\n ", true, true},
        ParseCase{"unterminated", R"({"a":"b")", false, false},
        ParseCase{"trailingGarbage", R"({"a":"b"} x)", false, false},
        ParseCase{"twoValues", R"({} {})", false, false},
        ParseCase{"singleQuotes", "{'a':'b'}", false, false},
        ParseCase{"comment", R"({"a":"b"/* c */})", false, false},
        ParseCase{"trailingComma", R"({"a":"b",})", false, false},
        ParseCase{"rawLineBreakInText", "{\"a\":\"b\nc\"}", false, false},
        ParseCase{"invalidUtf8InText", "{\"a\":\"\xff\"}", false, false},
        ParseCase{"overlongUtf8InText", "{\"a\":\"\xc0\xaf\"}", false, false},
        ParseCase{"truncatedUtf8InText", "{\"a\":\"\xe3\x81\"}", false, false},
        ParseCase{"invalidUtf8BareText", "\"\xfe\"", false, false},
        ParseCase{"loneSurrogateEscape", R"({"a":"\ud800"})", false, false},
        ParseCase{"unknownEscape", R"({"a":"\q"})", false, false},
        ParseCase{"nulByteOutsideText", std::string("{}\0", 3), false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonTest, escapesAndNonAsciiAreDecoded) {
    auto object = parseTextObject(R"({"k":"\u3042\n\"\/\\\t", "日本":"語"})");
    ASSERT_TRUE(object);
    EXPECT_EQ(textValue(*object, "k"), "あ\n\"/\\\t");
    EXPECT_EQ(textValue(*object, "日本"), "語");
}

TEST(JsonTest, surrogatePairEscapeBecomesOneCharacter) {
    // The high and low surrogate escapes must combine into one four-byte character rather than two
    // separately encoded halves.
    auto value = parse(R"(["\ud83d\udd11"])");
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)[0].get<std::string>(), "🔑");
}

TEST(JsonTest, deepNestingIsReadWithoutExhaustingTheStack) {
    // 200'000 opening brackets; the balanced text must parse, and the same brackets left unclosed
    // must fail rather than crash.
    constexpr std::size_t depth = 200'000;
    EXPECT_TRUE(parse(std::string(depth, '[') + std::string(depth, ']')));
    EXPECT_FALSE(parse(std::string(depth, '[')));
}

struct TextObjectCase {
    const char* name;
    const char* text;
    bool isTextObject;
};

// Names the case in test listings and failure messages.
void PrintTo(const TextObjectCase& c, std::ostream* out) { *out << c.name; }

class JsonTextObjectTest : public testing::TestWithParam<TextObjectCase> {};

// Any value in the object that is not text, or a top level that is not an object, makes the whole
// read fail.
TEST_P(JsonTextObjectTest, acceptsOnlyObjectsOfTexts) {
    EXPECT_EQ(parseTextObject(GetParam().text).has_value(), GetParam().isTextObject);
}

INSTANTIATE_TEST_SUITE_P(Texts, JsonTextObjectTest,
                         testing::Values(TextObjectCase{"texts", R"({"a":"1","b":""})", true},
                                         TextObjectCase{"emptyObject", "{}", true},
                                         TextObjectCase{"numberValue", R"({"a":"1","b":2})", false},
                                         TextObjectCase{"nestedObject", R"({"a":{"b":"c"}})",
                                                        false},
                                         TextObjectCase{"arrayValue", R"({"a":["b"]})", false},
                                         TextObjectCase{"nullValue", R"({"a":null})", false},
                                         TextObjectCase{"truthValue", R"({"a":true})", false},
                                         TextObjectCase{"arrayOfTexts", R"(["a","b"])", false},
                                         TextObjectCase{"bareText", R"("a")", false},
                                         TextObjectCase{"notJson", "abc", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// textValue gives "" for a missing key, for a value that is not text (the number 1), and when the
// value is an array instead of an object.
TEST(JsonTest, missingKeyReadsAsEmptyText) {
    auto object = parseTextObject(R"({"shain_id":"E123"})");
    ASSERT_TRUE(object);
    EXPECT_EQ(textValue(*object, "shain_id"), "E123");
    EXPECT_EQ(textValue(*object, "theme"), "");

    auto value = parse(R"({"value":"ok","number":1})");
    ASSERT_TRUE(value);
    EXPECT_EQ(textValue(*value, "value"), "ok");
    EXPECT_EQ(textValue(*value, "number"), "");
    EXPECT_EQ(textValue(*value, "missing"), "");
    EXPECT_EQ(textValue(Value::array({"value"}), "value"), "");
}

// Both the unterminated text and the bare scalar under noOptions fail, and each failure's message
// must be non-empty without containing any part of the input.
TEST(JsonTest, errorDescriptionNeverRepeatsTheText) {
    std::string error;
    EXPECT_FALSE(parse(R"({"password":"fake-secret)", Reading::noOptions, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("fake-secret"), std::string::npos) << error;

    error.clear();
    EXPECT_FALSE(parse(R"("fake-secret")", Reading::noOptions, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("fake-secret"), std::string::npos) << error;
}

// Keys come out sorted ("list", "mailAddress", "port") whatever the initializer order, "/" stays
// unescaped and non-ASCII stays raw.
TEST(JsonTest, compactWritingHasNoBlanksAndKeepsNonAscii) {
    Value value = {{"mailAddress", "a/b@例え.jp"}, {"port", "587"}, {"list", {1, "x"}}};
    EXPECT_EQ(writeCompact(value), R"({"list":[1,"x"],"mailAddress":"a/b@例え.jp","port":"587"})");
}

TEST(JsonTest, prettyWritingPutsOneMemberOnEachLine) {
    Value value = {{"a", "1"}, {"b", {2}}};
    // Two spaces of indent per level and ": " after each key, with no trailing newline.
    EXPECT_EQ(writePretty(value), "{\n  \"a\": \"1\",\n  \"b\": [\n    2\n  ]\n}");
}

TEST(JsonTest, writtenTextReadsBackTheSame) {
    // The \x01 control byte, the quotes and the backslash must be escaped on writing for the text
    // to read back equal to the value.
    Value value = {{"k", "line\nbreak \"quoted\" \\ \x01"}, {"n", {"あ", nullptr, true, 1.5}}};
    for (const auto& text : {writeCompact(value), writePretty(value)}) {
        auto read = parse(text);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(*read, value);
    }
}

TEST(JsonTest, writingInvalidUtf8ReplacesItInsteadOfThrowing) {
    // The literal is split so that "\xff" ends there; written as one piece, "\xffb" would be read
    // as a single hex escape. The bad byte must come out as a replacement sequence instead of
    // throwing.
    Value value = {{"k",
                    "a\xff"
                    "b"}};
    EXPECT_EQ(writeCompact(value),
              "{\"k\":\"a\xef\xbf\xbd"
              "b\"}");
}

}  // namespace
}  // namespace platform::json

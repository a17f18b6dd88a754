/*
 * Tests that MessageBuilder renders a message as CRLF lines: a fixed field order, a Base64 UTF-8
 * text body, and header lines folded to at most 78 printable ASCII characters. Text that is not
 * ASCII, or too long to fold, becomes encoded words, and ASCII display names become atoms or
 * quoted strings. The builder refuses mailboxes and inputs it cannot send, with a one-line error
 * that names the field. The fixture pins WallClock and sets TZ so the Date field is exact, and
 * TearDown restores both. testMail builds the shared message that each test changes, and render
 * turns builder.data() into fields, header lines and body lines through crlfLines and readMessage.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "platform/mail/Envelope.h"
#include "platform/mail/MessageBuilder.h"
#include "tests/platform/mail/MailTestSupport.h"

using namespace platform;
using namespace platform::mail;
using namespace mailtest;

namespace {

// A local time zone of our choosing and a pinned clock, for an exact Date field.
class MessageBuilderTests : public ::testing::Test {
protected:
    // Keeps any TZ already set so TearDown can restore it; when TZ was unset, savedZone_ stays
    // empty and TearDown unsets it again.
    void SetUp() override {
        const char* zone = getenv("TZ");
        if (zone) savedZone_ = zone;
        // In the POSIX TZ form "JST-9" the zone is nine hours east of UTC, and tzset makes the C
        // library read it now; the pinned instant then renders as a local time nine hours later
        // with a +0900 offset.
        setenv("TZ", "JST-9", 1);
        tzset();
        // Pins the clock so every Date this suite renders comes from one fixed instant.
        WallClock::pin(dateFromSecondsSince1970(1797193807));  // 2026-12-13 20:30:07 UTC
    }
    void TearDown() override {
        // Unpins before restoring TZ so no later test sees the fixed instant; the second tzset
        // makes the C library drop this test's zone.
        WallClock::unpin();
        if (savedZone_)
            setenv("TZ", savedZone_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Empty display names make each address render as the bare mailbox; every call builds a fresh
    // builder, which the Message-ID uniqueness test relies on.
    static MessageBuilder testMail() {
        MessageBuilder builder;
        builder.header().setTo({Address::addressWithDisplayName("", "to@example.com")});
        builder.header().setCc({Address::addressWithDisplayName("", "cc1@example.com"),
                                Address::addressWithDisplayName("", "cc2@example.org")});
        builder.header().setFrom(Address::addressWithDisplayName("", "sender@example.jp"));
        builder.header().setSubject("6F9619FF-8B86-D011-B42D-00C04FC964FF_20261214053007");
        builder.setTextBody("Hello World, this is a test message! from Alert");
        return builder;
    }

    // The rendered message in lines, with every line end checked to be CRLF.
    static RenderedMessage render(const MessageBuilder& builder) {
        // data() returns a result; on an error the test records a failure and gets an empty
        // RenderedMessage, so the checks that follow run on nothing rather than on a missing
        // value.
        auto data = builder.data();
        EXPECT_TRUE(data) << data.error().description;
        if (!data) return {};
        // crlfLines fails when any line ends in a lone CR or LF or the data does not end in CRLF;
        // readMessage then splits the lines at the blank line into header and body.
        auto lines = crlfLines(*data);
        EXPECT_TRUE(lines) << "a line end that is not CRLF, or no CRLF at the end";
        return lines ? readMessage(*lines) : RenderedMessage{};
    }

    // Checks each header line after folding: at most 78 characters, not blank, and only bytes 0x20
    // to 0x7E, so no raw UTF-8, tab or control byte reaches the header.
    static void expectFoldedLines(const RenderedMessage& message) {
        for (const auto& line : message.headerLines) {
            EXPECT_LE(line.size(), 78u) << line;
            // find_first_not_of(' ') returns npos for an empty or all-space line, which a reader
            // would take as the end of the header or as an empty continuation.
            EXPECT_FALSE(line.find_first_not_of(' ') == std::string::npos) << "a blank line";
            for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << line;
        }
    }

    // Empty when TZ was not set at SetUp.
    std::optional<std::string> savedZone_;
};

TEST_F(MessageBuilderTests, rendersTheHeaderFieldsAndABase64TextBody) {
    auto message = render(testMail());
    std::vector<std::string> names;
    // fields keep the rendered order, so this comparison checks the order and also that no field
    // is repeated, missing or added.
    for (const auto& field : message.fields) names.push_back(field.first);
    EXPECT_EQ(names, (std::vector<std::string>{"Date", "From", "To", "Cc", "Subject", "Message-ID",
                                               "MIME-Version", "Content-Type",
                                               "Content-Transfer-Encoding"}));
    // The pinned instant shifted nine hours ahead, with the offset written as +0900; each value
    // keeps the single space after the colon.
    EXPECT_EQ(fieldValues(message, "Date"),
              std::vector<std::string>{" Mon, 14 Dec 2026 05:30:07 +0900"});
    EXPECT_EQ(fieldValues(message, "From"), std::vector<std::string>{" sender@example.jp"});
    EXPECT_EQ(fieldValues(message, "To"), std::vector<std::string>{" to@example.com"});
    EXPECT_EQ(fieldValues(message, "Cc"),
              std::vector<std::string>{" cc1@example.com, cc2@example.org"});
    EXPECT_EQ(fieldValues(message, "Subject"),
              std::vector<std::string>{" 6F9619FF-8B86-D011-B42D-00C04FC964FF_20261214053007"});
    EXPECT_EQ(fieldValues(message, "MIME-Version"), std::vector<std::string>{" 1.0"});
    EXPECT_EQ(fieldValues(message, "Content-Type"),
              std::vector<std::string>{" text/plain; charset=UTF-8"});
    EXPECT_EQ(fieldValues(message, "Content-Transfer-Encoding"),
              std::vector<std::string>{" base64"});
    auto messageID = fieldValues(message, "Message-ID");
    ASSERT_EQ(messageID.size(), 1u);
    // " <" 36 characters of an upper-case UUID "@example.jp>"
    const std::string& id = messageID[0];
    // 2 characters for " <", 36 for the UUID and 12 for "@example.jp>", a domain that matches the
    // From address set in testMail.
    ASSERT_EQ(id.size(), 2 + 36 + 12u) << id;
    EXPECT_EQ(id.substr(0, 2), " <");
    EXPECT_EQ(id.substr(38), "@example.jp>");
    // The UUID part may hold only upper-case hex digits and hyphens.
    EXPECT_EQ(id.substr(2, 36).find_first_not_of("0123456789ABCDEF-"), std::string::npos) << id;
    EXPECT_EQ(decodeBody(message), "Hello World, this is a test message! from Alert");
    // Each Base64 body line stays within 76 characters.
    for (const auto& line : message.bodyLines) EXPECT_LE(line.size(), 76u);
    expectFoldedLines(message);
}

TEST_F(MessageBuilderTests, eachMessageHasItsOwnMessageIdentifier) {
    auto first = testMail();
    auto second = testMail();
    // Two builders made from identical input still differ, so the identifier is made per builder
    // and not taken from the message content.
    EXPECT_NE(first.header().messageID(), second.header().messageID());
}

TEST_F(MessageBuilderTests, ccFollowsTheAddressesGivenAndIsLeftOutWithoutAny) {
    auto builder = testMail();
    builder.header().setCc({Address::addressWithDisplayName("", "only@example.com")});
    EXPECT_EQ(fieldValues(render(builder), "Cc"), std::vector<std::string>{" only@example.com"});
    // An empty Cc list leaves the field out entirely instead of rendering an empty Cc: line.
    builder.header().setCc({});
    EXPECT_TRUE(fieldValues(render(builder), "Cc").empty());
}

TEST_F(MessageBuilderTests, theBodyKeepsItsTextWithCrlfLineEndsAndDotLines) {
    const std::string japanese = "日本語の本文です。テストメール";
    auto builder = testMail();
    // Mixes LF, CRLF and a lone CR as line ends, lines that start with one or two dots, and a last
    // line that is a single dot; every line end must come back as CRLF, and the dots must stay as
    // given.
    builder.setTextBody("first\n.second starts with a dot\r\n..third\rlast " + japanese + "\n.");
    auto message = render(builder);
    EXPECT_EQ(decodeBody(message),
              "first\r\n.second starts with a dot\r\n..third\r\nlast " + japanese + "\r\n.");
    // The Base64 alphabet has no '.', so no rendered body line can start with one and the body
    // needs no dot-stuffing.
    for (const auto& line : message.bodyLines) EXPECT_NE(line.front(), '.') << line;
}

TEST_F(MessageBuilderTests, anEmptyBodyEndsTheMessageAfterTheHeader) {
    auto builder = testMail();
    builder.setTextBody("");
    auto data = builder.data();
    ASSERT_TRUE(data);
    // With an empty body the data ends right after the header: the last 10 bytes are "base64", its
    // CRLF and the CRLF of the blank line that closes the header.
    EXPECT_EQ(data->substr(data->size() - 10), "base64\r\n\r\n");
}

TEST_F(MessageBuilderTests, textThatIsNotAsciiBecomesEncodedWordsThatDecodeToIt) {
    struct Case {
        const char* name;
        std::string subject;
        std::string displayName;
    };
    // The long case puts 30 ASCII letters before the Japanese text so that the encoded value must
    // fold over several lines; the last case mixes 4-byte UTF-8 (emoji) with accented Latin
    // letters.
    const Case cases[] = {
        {"short Japanese", "テスト", "山田 太郎"},
        {"long Japanese",
         std::string(30, 'x') + "アルコール検査の結果のお知らせ（テスト送信）です。" +
             "よろしくお願いいたします。",
         "株式会社サンプル 運航管理部 アルコール検査担当 山田 太郎"},
        {"mixed with emoji", "Result 😀 ok ünïcödé", "Ünal 😀"},
    };
    for (const auto& testCase : cases) {
        auto builder = testMail();
        builder.header().setSubject(testCase.subject);
        builder.header().setTo(
            {Address::addressWithDisplayName(testCase.displayName, "to@example.com")});
        builder.header().setFrom(
            Address::addressWithDisplayName(testCase.displayName, "from@example.com"));
        auto message = render(builder);
        expectFoldedLines(message);
        auto subject = fieldValues(message, "Subject");
        ASSERT_EQ(subject.size(), 1u) << testCase.name;
        // decodeWords undoes the encoded words and unfolds the value, which must give back the
        // leading space and the exact subject.
        EXPECT_EQ(decodeWords(subject[0]), " " + testCase.subject) << testCase.name;
        for (const char* field : {"To", "From"}) {
            auto value = fieldValues(message, field);
            ASSERT_EQ(value.size(), 1u);
            auto decoded = decodeWords(value[0]);
            // The decoded To and From must read as the display name, a space, then the mailbox in
            // angle brackets.
            EXPECT_EQ(decoded, " " + testCase.displayName + " <" +
                                   (field == std::string("To") ? "to" : "from") + "@example.com>")
                << testCase.name << " " << field << ": " << value[0];
        }
    }
}

TEST_F(MessageBuilderTests, asciiDisplayNamesAreAtomsOrQuotedStrings) {
    struct Case {
        std::string displayName;
        std::string field;
    };
    // A plain name stays as atoms, and a comma forces a quoted string whose quotes and backslashes
    // are backslash-escaped. A name that already has the shape of an encoded word is encoded
    // itself, so a reader cannot decode the raw name as if it were one.
    const Case cases[] = {
        {"Taro Yamada", " Taro Yamada <to@example.com>"},
        {"Yamada, Taro", " \"Yamada, Taro\" <to@example.com>"},
        {"say \"hi\" \\ bye", " \"say \\\"hi\\\" \\\\ bye\" <to@example.com>"},
        {"=?UTF-8?B?eA==?=", " =?UTF-8?B?PT9VVEYtOD9CP2VBPT0/PQ==?= <to@example.com>"},
    };
    for (const auto& testCase : cases) {
        auto builder = testMail();
        builder.header().setTo(
            {Address::addressWithDisplayName(testCase.displayName, "to@example.com")});
        EXPECT_EQ(fieldValues(render(builder), "To"), std::vector<std::string>{testCase.field});
    }
}

TEST_F(MessageBuilderTests, longFieldsFoldAtBlanksAndUnfoldToTheSameText) {
    auto builder = testMail();
    std::string subject;
    // Words are separated by one space, or by two when i is a multiple of 3 (after word0, word3,
    // ...), so folding must keep runs of blanks for the unfolded subject to match exactly.
    for (int i = 0; i < 20; ++i) subject += "word" + std::to_string(i) + (i % 3 ? " " : "  ");
    subject += "end";
    builder.header().setSubject(subject);
    std::vector<Address> cc;
    std::vector<std::string> mailboxes;
    for (int i = 0; i < 12; ++i) {
        mailboxes.push_back("recipient" + std::to_string(i) + "@example.com");
        // Odd indexes get a display name and even ones the bare mailbox, so folding is checked on
        // both forms.
        cc.push_back(Address::addressWithDisplayName(i % 2 ? "Name " + std::to_string(i) : "",
                                                     mailboxes.back()));
    }
    builder.header().setCc(cc);
    auto message = render(builder);
    expectFoldedLines(message);
    // More header lines than fields means at least one field took continuation lines.
    EXPECT_GT(message.headerLines.size(), message.fields.size()) << "nothing was folded";
    EXPECT_EQ(fieldValues(message, "Subject"), std::vector<std::string>{" " + subject});
    auto ccValue = fieldValues(message, "Cc");
    ASSERT_EQ(ccValue.size(), 1u);
    // mailboxesOfAddressList parses the unfolded Cc value and returns only the mailboxes, which
    // must be all twelve, in order.
    auto parsed = mailboxesOfAddressList(ccValue[0], "Cc");
    ASSERT_TRUE(parsed) << parsed.error().description;
    EXPECT_EQ(*parsed, mailboxes);
}

TEST_F(MessageBuilderTests, aWordTooLongToFoldIsEncoded) {
    auto builder = testMail();
    // 100 letters with no blank cannot fit a 78-character line or break at a blank, so the value
    // must come out as encoded words that decodeWords joins back.
    std::string subject(100, 'A');
    builder.header().setSubject(subject);
    auto message = render(builder);
    expectFoldedLines(message);
    auto value = fieldValues(message, "Subject");
    ASSERT_EQ(value.size(), 1u);
    EXPECT_EQ(decodeWords(value[0]), " " + subject);
}

// A line break in a header text must never start a field of its own.
TEST_F(MessageBuilderTests, lineBreaksInHeaderTextsCannotAddFields) {
    // Each text holds CRLF, LF, a lone CR or a blank line; used in the subject and in a display
    // name, it must neither start a new field nor end the header early.
    const std::string injections[] = {"x\r\nBcc: victim@example.com", "x\nBcc: victim@example.com",
                                      "x\rBcc: victim@example.com", "x\r\n\r\nbody"};
    for (const auto& injected : injections) {
        auto builder = testMail();
        builder.header().setSubject(injected);
        builder.header().setTo({Address::addressWithDisplayName(injected, "to@example.com")});
        auto message = render(builder);
        std::vector<std::string> names;
        for (const auto& field : message.fields) names.push_back(field.first);
        // The field list must be exactly the normal one: no Bcc field, and no body split out of
        // the header.
        EXPECT_EQ(names, (std::vector<std::string>{"Date", "From", "To", "Cc", "Subject",
                                                   "Message-ID", "MIME-Version", "Content-Type",
                                                   "Content-Transfer-Encoding"}));
        // The subject still decodes to the whole text, line breaks included.
        EXPECT_EQ(decodeWords(fieldValues(message, "Subject")[0]), " " + injected);
        expectFoldedLines(message);
    }
}

TEST_F(MessageBuilderTests, mailboxesThatCouldChangeAHeaderOrAnSmtpCommandAreRefused) {
    // Refused: line breaks, blanks, angle brackets or a comma that could end the address early,
    // quoting, non-ASCII, zero or several @, an empty local part or domain, a domain that starts
    // or ends with a dot, a semicolon, a 65-character local part, a 254-character domain, and an
    // embedded NUL kept in the string by its explicit length.
    const std::string refused[] = {"a\r\nBcc: x@example.com",
                                   "to@example.com\r\n",
                                   "a b@example.com",
                                   "to@example.com>, other@example.com",
                                   "<to@example.com>",
                                   "\"quoted\"@example.com",
                                   "ä@example.com",
                                   "a@@example.com",
                                   "a@b@example.com",
                                   "@example.com",
                                   "to@",
                                   "to@.example.com",
                                   "to@example.com.",
                                   "to@exa mple.com",
                                   "to@example.com;x",
                                   std::string(65, 'a') + "@example.com",
                                   "a@" + std::string(250, 'b') + ".com",
                                   std::string("to\0x@example.com", 17)};
    for (const auto& mailbox : refused) {
        // Each mailbox is tried in all three roles, and the error must name that role.
        for (const char* role : {"To", "Cc", "From"}) {
            auto builder = testMail();
            Address address = Address::addressWithDisplayName("", mailbox);
            if (role == std::string("To")) builder.header().setTo({address});
            if (role == std::string("Cc")) builder.header().setCc({address});
            if (role == std::string("From")) builder.header().setFrom(address);
            auto data = builder.data();
            ASSERT_FALSE(data) << role << " " << mailbox;
            EXPECT_EQ(data.error().kind, MailError::Kind::invalidMessage);
            EXPECT_NE(data.error().description.find(std::string("the ") + role + " address"),
                      std::string::npos)
                << data.error().description;
            // The error text stays on one line even when the mailbox it describes holds a line
            // break.
            EXPECT_EQ(data.error().description.find('\n'), std::string::npos);
        }
    }
    // Accepted: plus, dot, apostrophe, underscore, hyphen, percent and upper case, and also
    // doubled dots in both the local part and the domain.
    const std::string accepted[] = {"user+tag@example.co.jp", "first.last@example.com",
                                    "o'brien_x@sub-domain.example", "A%B@EXAMPLE.COM",
                                    "a..b@example..com"};
    for (const auto& mailbox : accepted) {
        auto builder = testMail();
        builder.header().setTo({Address::addressWithDisplayName("", mailbox)});
        EXPECT_TRUE(builder.data()) << mailbox;
    }
}

TEST_F(MessageBuilderTests, aMessageThatCannotBeSentIsRefusedWithWhy) {
    struct Case {
        const char* name;
        std::function<void(MessageBuilder&)> change;
        std::string description;
    };
    const Case cases[] = {
        {"empty To", [](auto& b) { b.header().setTo({Address::addressWithDisplayName("", "")}); },
         "the To address is empty"},
        {"no recipients",
         [](auto& b) {
             b.header().setTo({});
             b.header().setCc({});
         },
         "the message has no recipient"},
        {"no From",
         [](auto& b) {
             // Replacing the whole header drops the From that testMail set; To is put back so that
             // the missing From is the only fault.
             b.header() = MessageHeader();
             b.header().setTo({Address::addressWithMailbox("to@example.com")});
         },
         "the message has no From"},
        {"subject not UTF-8", [](auto& b) { b.header().setSubject("bad \xff byte"); },
         "the subject is not valid UTF-8"},
        {"body not UTF-8", [](auto& b) { b.setTextBody("bad \xc3( byte"); },
         "the text body is not valid UTF-8"},
        {"display name not UTF-8",
         [](auto& b) {
             b.header().setTo({Address::addressWithDisplayName("\xe3\x81", "to@example.com")});
         },
         "the display name of the To address \"to@example.com\" is not valid UTF-8"},
    };
    for (const auto& testCase : cases) {
        auto builder = testMail();
        testCase.change(builder);
        auto data = builder.data();
        ASSERT_FALSE(data) << testCase.name;
        EXPECT_EQ(data.error().kind, MailError::Kind::invalidMessage) << testCase.name;
        EXPECT_EQ(data.error().description, testCase.description) << testCase.name;
    }
    // With no To but a Cc, the message still has a recipient; the To field is then left out, as an
    // empty Cc is.
    auto onlyCc = testMail();
    onlyCc.header().setTo({});
    auto data = onlyCc.data();
    ASSERT_TRUE(data) << "Cc alone is a recipient";
    EXPECT_TRUE(fieldValues(render(onlyCc), "To").empty());
}

}  // namespace

/*
 * Tests for reading a mail envelope, meaning the From mailbox as sender and the To then Cc
 * mailboxes as recipients, from a raw or built message, and for mailboxesOfAddressList on its own.
 * The cases cover address lists as other mailers write them, header layout variants, and the exact
 * error texts given for messages that are refused.
 */
#include <gtest/gtest.h>

#include "platform/mail/Envelope.h"
#include "platform/mail/MessageBuilder.h"

using namespace platform::mail;

namespace {

using Mailboxes = std::vector<std::string>;

// The display names, with non-ASCII text and a comma, must not leak into the envelope. Only the
// bare addresses remain, To first and then each Cc in order.
TEST(EnvelopeTests, comesFromTheBuiltMessagesFromToAndCc) {
    MessageBuilder builder;
    builder.header().setTo({Address::addressWithDisplayName("山田 太郎", "to@example.com")});
    builder.header().setCc({Address::addressWithDisplayName("Yamada, Hanako", "cc1@example.com"),
                            Address::addressWithDisplayName("", "cc2@example.com")});
    builder.header().setFrom(Address::addressWithDisplayName("送信者", "from@example.jp"));
    builder.header().setSubject("subject");
    auto data = builder.data();
    ASSERT_TRUE(data);
    auto envelope = envelopeOfMessage(*data);
    ASSERT_TRUE(envelope) << envelope.error().description;
    EXPECT_EQ(envelope->sender, "from@example.jp");
    EXPECT_EQ(envelope->recipients,
              (Mailboxes{"to@example.com", "cc1@example.com", "cc2@example.com"}));
}

TEST(EnvelopeTests, readsAddressListsAsOtherWritersWriteThem) {
    struct Case {
        std::string value;
        Mailboxes mailboxes;
    };
    // Each value starts with the blank that follows the colon. Quoted strings and comments may
    // hold commas, angle brackets or escaped quotes. Groups are flattened, and an empty group
    // gives nothing. An encoded display name and a folded CRLF are read through, a source route is
    // dropped, and empty list items are skipped.
    const Case cases[] = {
        {" a@example.com", {"a@example.com"}},
        {" <a@example.com>", {"a@example.com"}},
        {" \"Doe, John\" <a@example.com>, b@example.com", {"a@example.com", "b@example.com"}},
        {" John (the <boss>, really) Doe <a@example.com>", {"a@example.com"}},
        {" a@example.com (Comment, with comma)", {"a@example.com"}},
        {" \"quote \\\" <not@this.com>\" <a@example.com>", {"a@example.com"}},
        {" team: a@example.com, B <b@example.com>;, c@example.com",
         {"a@example.com", "b@example.com", "c@example.com"}},
        {" undisclosed-recipients:;", {}},
        {" =?UTF-8?B?5bGx55Sw?= <a@example.com>,\r\n b@example.com",
         {"a@example.com", "b@example.com"}},
        {" <@route.example:a@example.com>", {"a@example.com"}},
        {" a@example.com,, ", {"a@example.com"}},
    };
    for (const auto& testCase : cases) {
        auto mailboxes = mailboxesOfAddressList(testCase.value, "To");
        ASSERT_TRUE(mailboxes) << testCase.value << ": " << mailboxes.error().description;
        EXPECT_EQ(*mailboxes, testCase.mailboxes) << testCase.value;
    }
}

TEST(EnvelopeTests, foldedRepeatedAndLfOnlyFieldsAreRead) {
    // Field names match in any case, LF-only lines and a tab fold are accepted, and both Cc fields
    // count. The To: text inside Subject is ignored, as is everything after the blank line.
    const std::string data =
        "from: Sender <s@example.com>\n"
        "To: a@example.com,\n"
        "\tb@example.com\n"
        "Subject: To: not@an-address.com\n"
        "CC: c@example.com\n"
        "Cc: d@example.com\n"
        "\n"
        "To: body@example.com\n";
    auto envelope = envelopeOfMessage(data);
    ASSERT_TRUE(envelope) << envelope.error().description;
    EXPECT_EQ(envelope->sender, "s@example.com");
    EXPECT_EQ(envelope->recipients,
              (Mailboxes{"a@example.com", "b@example.com", "c@example.com", "d@example.com"}));
}

// Every refusal is of kind invalidMessage and carries exactly the given description, which names
// the field and quotes the bad address.
TEST(EnvelopeTests, aMessageWithoutOneSenderOrAnyRecipientOrWithABadAddressIsRefused) {
    struct Case {
        std::string data;
        std::string description;
    };
    const Case cases[] = {
        {"To: a@example.com\r\n\r\n", "the message has no From"},
        {"From: a@example.com, b@example.com\r\nTo: c@example.com\r\n\r\n",
         "the message's From holds more than one address"},
        {"From: a@example.com\r\nSubject: x\r\n\r\n", "the message has no recipient"},
        {"From: a@example.com\r\nTo: <>\r\n\r\n", "the To address is empty"},
        {"From: a@example.com\r\nTo: b@example.com\r\nCc: x y@example.com\r\n\r\n",
         "the Cc address \"x y@example.com\" is not of the form name@domain with ASCII letters, "
         "digits and punctuation only"},
        {"From: <bad\"@example.com>\r\nTo: b@example.com\r\n\r\n",
         "the From address \"bad\"@example.com\" is not of the form name@domain with ASCII "
         "letters, digits and punctuation only"},
    };
    for (const auto& testCase : cases) {
        auto envelope = envelopeOfMessage(testCase.data);
        ASSERT_FALSE(envelope) << testCase.data;
        EXPECT_EQ(envelope.error().kind, MailError::Kind::invalidMessage);
        EXPECT_EQ(envelope.error().description, testCase.description);
    }
}

}  // namespace

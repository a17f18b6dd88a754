// The checked easy handle, without a network: curl refuses an unknown scheme
// before it resolves or connects anything.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/curl/CurlGlobal.h"
#include "platform/curl/EasyHandle.h"

using namespace platform::curl;

namespace {

// Counts its calls in the int given as CURLOPT_WRITEDATA and returns size * count, which tells
// curl every byte was taken.
std::size_t countWrites(char*, std::size_t size, std::size_t count, void* writes) {
    ++*static_cast<int*>(writes);
    return size * count;
}

// Uses EXPECT_TRUE because gtest's ASSERT macros need a function returning void. A failure prints
// curl's description.
EasyHandle makeHandle() {
    auto created = EasyHandle::create();
    EXPECT_TRUE(created) << created.error().description;
    return std::move(*created);
}

}  // namespace

// A second call must report the same success as the first.
TEST(EasyHandleTests, curlStartsOnceAndAgainAnswersTheSame) {
    EXPECT_TRUE(startCurl());
    EXPECT_TRUE(startCurl());
}

TEST(EasyHandleTests, theFirstRefusedOptionEndsTheSetupAndPerformDoesNotRun) {
    const std::string secretPath(8'000'001, 's');  // longer than curl takes
    int writes = 0;
    auto handle = makeHandle();
    // options() must report the first option curl refused, CURLOPT_CAINFO, and not the over-long
    // username after it. This shows setup stopped at the first refusal.
    handle.set(CURLOPT_WRITEFUNCTION, &countWrites)
        .set(CURLOPT_WRITEDATA, static_cast<void*>(&writes))
        .set(CURLOPT_CAINFO, secretPath)
        .set(CURLOPT_USERNAME, std::string(8'000'001, 'u'))
        .set(CURLOPT_URL, "file:///etc/hostname");

    auto options = handle.options();
    ASSERT_FALSE(options);
    EXPECT_EQ(options.error().code, CURLE_BAD_FUNCTION_ARGUMENT);
    ASSERT_TRUE(options.error().option);
    EXPECT_EQ(*options.error().option, CURLOPT_CAINFO);
    EXPECT_NE(options.error().description.find("CURLOPT_CAINFO"), std::string::npos)
        << options.error().description;
    // The description names the option but must not contain the refused value.
    EXPECT_EQ(options.error().description.find("sss"), std::string::npos);

    // perform hands back the stored setup error unchanged, and the write counter shows no transfer
    // began.
    auto performed = handle.perform();
    ASSERT_FALSE(performed);
    EXPECT_EQ(performed.error().description, options.error().description);
    EXPECT_EQ(writes, 0) << "nothing was transferred";
}

TEST(EasyHandleTests, failuresCarryCurlsTextAndItsErrorBufferWithSecretsMasked) {
    struct Case {
        const char* name;
        std::string secret;  // given to setSecret; empty: none
        std::string expected;
    };
    // An unknown scheme makes perform fail with curl's error text, followed by its error buffer in
    // parentheses. When the scheme is also given as a password through setSecret, every copy of it
    // in that message becomes eight asterisks. The option stays empty and the response code 0,
    // because the failure came from perform and not from a setup option.
    const Case cases[] = {
        {"no secret", "",
         "Unsupported protocol (Protocol \"s3cr3tscheme\" not supported or disabled in libcurl)"},
        {"a secret that curl repeats", "s3cr3tscheme",
         "Unsupported protocol (Protocol \"********\" not supported or disabled in libcurl)"},
    };
    for (const auto& testCase : cases) {
        auto handle = makeHandle();
        if (!testCase.secret.empty()) handle.setSecret(CURLOPT_PASSWORD, testCase.secret);
        handle.set(CURLOPT_URL, "s3cr3tscheme://127.0.0.1/x");
        ASSERT_TRUE(handle.options()) << testCase.name;
        auto performed = handle.perform();
        ASSERT_FALSE(performed) << testCase.name;
        EXPECT_EQ(performed.error().code, CURLE_UNSUPPORTED_PROTOCOL) << testCase.name;
        EXPECT_FALSE(performed.error().option) << testCase.name;
        EXPECT_EQ(performed.error().description, testCase.expected) << testCase.name;
        EXPECT_EQ(handle.responseCode(), 0) << testCase.name;
    }
}

// curl keeps pointers to the error buffer and the debug handler: a moved
// handle must still fill and call them.
TEST(EasyHandleTests, aMovedHandleKeepsItsDebugHandlerAndErrorBuffer) {
    std::vector<std::pair<curl_infotype, std::string>> pieces;
    auto first = makeHandle();
    first.setDebugHandler([&](curl_infotype type, std::string_view data) {
        pieces.emplace_back(type, std::string(data));
    });
    // CURLOPT_PROTOCOLS_STR allows only http, so the file URL is refused before anything is read.
    // curl's first debug piece is then its text message.
    first.set(CURLOPT_URL, "file:///etc/hostname").set(CURLOPT_PROTOCOLS_STR, "http");
    EasyHandle moved = std::move(first);
    EasyHandle handle = makeHandle();
    // The handle is moved both by construction and by assignment over another live handle, so both
    // move paths are exercised.
    handle = std::move(moved);

    auto performed = handle.perform();
    ASSERT_FALSE(performed);
    EXPECT_EQ(performed.error().description,
              "Unsupported protocol (Protocol \"file\" not supported or disabled in libcurl)");
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.front().first, CURLINFO_TEXT);
    EXPECT_EQ(pieces.front().second, "Protocol \"file\" not supported or disabled in libcurl\n");
}

TEST(EasyHandleTests, maskSecretsReplacesEveryOccurrenceOfEachSecret) {
    struct Case {
        std::string text;
        std::vector<std::string> secrets;
        std::string expected;
    };
    // Each match becomes eight asterisks whatever the secret's length, and an empty secret is
    // skipped. Matches do not overlap: "aaaa" with "aa" gives two masks, 16 asterisks.
    const Case cases[] = {
        {"key abc and abc again", {"abc"}, "key ******** and ******** again"},
        {"two: pw1 pw2", {"pw1", "pw2"}, "two: ******** ********"},
        {"nothing here", {"", "absent"}, "nothing here"},
        {"aaaa", {"aa"}, "****************"},
    };
    for (const auto& testCase : cases) {
        std::string text = testCase.text;
        maskSecrets(text, testCase.secrets);
        EXPECT_EQ(text, testCase.expected) << testCase.text;
    }
}

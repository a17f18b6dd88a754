#include <gtest/gtest.h>

#include "platform/net/S3CurlBackend.h"
#include "platform/net/TransferError.h"

using namespace platform;

TEST(S3RequestTests, keysAreEncodedAsTheCanonicalPathExpectsThem) {
    struct Case {
        std::string key;
        std::string encoded;
    };
    const Case cases[] = {
        {"check/csv/year=2026/month=12/day=14/E123_20261214_053007.csv",
         "check/csv/year%3D2026/month%3D12/day%3D14/E123_20261214_053007.csv"},
        {"profile/jpg/E 1+2.jpg", "profile/jpg/E%201%2B2.jpg"},
        {"a~b-c_d.e", "a~b-c_d.e"},
        {"ü?#%", "%C3%BC%3F%23%25"},
    };
    for (const auto& testCase : cases) EXPECT_EQ(s3::encodeKey(testCase.key), testCase.encoded);
}

TEST(S3RequestTests, customEndpointsArePathStyleAndAwsHostsTakeTheBucketAsHostName) {
    struct Case {
        std::string endpoint;
        std::string bucket;
        std::string url;
        std::string problem;
    };
    const Case cases[] = {
        {"http://127.0.0.1:9000", "bw", "http://127.0.0.1:9000/bw/a%3Db.csv", ""},
        {"https://storage.example.com/", "bw", "https://storage.example.com/bw/a%3Db.csv", ""},
        {"https://storage.example.com/s3/", "bw", "https://storage.example.com/s3/bw/a%3Db.csv",
         ""},
        {"https://[::1]:9000", "bw", "https://[::1]:9000/bw/a%3Db.csv", ""},
        {"https://s3.ap-northeast-1.amazonaws.com", "breath-ward",
         "https://breath-ward.s3.ap-northeast-1.amazonaws.com/a%3Db.csv", ""},
        // Dots would break the wildcard certificate, upper case the host name.
        {"https://s3.ap-northeast-1.amazonaws.com", "breath.ward",
         "https://s3.ap-northeast-1.amazonaws.com/breath.ward/a%3Db.csv", ""},
        {"https://s3.ap-northeast-1.amazonaws.com", "Breath",
         "https://s3.ap-northeast-1.amazonaws.com/Breath/a%3Db.csv", ""},
        {"storage.example.com", "bw", "", "has no scheme"},
        {"ftp://storage.example.com", "bw", "", "neither https nor http"},
        {"https://user@storage.example.com", "bw", "", "no usable host"},
        {"https://id:pw-in-endpoint@storage.example.com", "bw", "", "no usable host"},
        {"id:pw-in-endpoint@storage.example.com", "bw", "", "has no scheme"},
        {"https://", "bw", "", "no usable host"},
        {"https://storage.example.com/s3?x=1", "bw", "", "no usable host"},
        {"https://s3.amazonaws.com:443", "breath-ward",
         "https://breath-ward.s3.amazonaws.com:443/a%3Db.csv", ""},
    };
    for (const auto& testCase : cases) {
        auto url = s3::objectUrl(testCase.endpoint, testCase.bucket, "a=b.csv");
        if (testCase.problem.empty()) {
            ASSERT_TRUE(url) << testCase.endpoint << ": " << url.error().description;
            EXPECT_EQ(*url, testCase.url) << testCase.endpoint;
            continue;
        }
        ASSERT_FALSE(url) << testCase.endpoint << " gave " << *url;
        const std::string& problem = url.error().description;
        EXPECT_NE(problem.find(testCase.problem), std::string::npos) << problem;
        // A password written into the endpoint never reaches an error text.
        EXPECT_EQ(problem.find("pw-in-endpoint"), std::string::npos) << problem;
    }
}

TEST(S3RequestTests, errorDocumentsGiveCodeMessageAndRequestId) {
    auto document = s3::parseErrorDocument(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>SignatureDoesNotMatch</Code>"
        "<Message>The request signature we calculated &amp; yours differ &lt;x&gt; "
        "&#39;y&#39;</Message>"
        "<RequestId>4442587FB7D0A2F9</RequestId></Error>");
    EXPECT_EQ(document.code, "SignatureDoesNotMatch");
    EXPECT_EQ(document.message, "The request signature we calculated & yours differ <x> 'y'");
    EXPECT_EQ(document.requestId, "4442587FB7D0A2F9");

    for (const char* body : {"", "<html>Bad Gateway</html>", "<Error><Code>Unclosed"}) {
        auto empty = s3::parseErrorDocument(body);
        EXPECT_EQ(empty.code, "") << body;
        EXPECT_EQ(empty.message, "") << body;
    }
}

TEST(S3RequestTests, userInfoDescriptionQuotesOnlyWhatNeedsIt) {
    TransferError error;
    EXPECT_EQ(error.userInfoDescription(), "{\n}");
    error.userInfo = {{"HTTPStatusCode", "403"},
                      {"Code", "SignatureDoesNotMatch"},
                      {"Key", "a/b=c.csv"},
                      {"Message", "say \"no\"\nnow"}};
    EXPECT_EQ(error.userInfoDescription(),
              "{\n    Code = SignatureDoesNotMatch;\n    HTTPStatusCode = 403;\n    Key = "
              "\"a/b=c.csv\";\n"
              "    Message = \"say \\\"no\\\"\\nnow\";\n}");
}

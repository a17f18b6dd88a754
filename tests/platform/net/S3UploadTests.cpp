#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/TransferUtility.h"
#include "tests/platform/net/UploadRecorder.h"
#include "tests/servers/S3TestServer.h"

using namespace platform;
using namespace testsupport;

namespace {

const std::string kBucket = "breathward-test";
const std::string kRegion = "ap-northeast-1";

// One signature-checking server for the whole suite; each test uses its own keys.
class S3UploadTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_accessKeyId = new std::string(randomAccessKeyId());
        s_secret = new std::string(randomSecretAccessKey());
        s_server = new S3TestServer({*s_accessKeyId, *s_secret, kRegion, {kBucket}});
        s_startProblem = new std::string(s_server->start());
    }
    static void TearDownTestSuite() {
        delete s_server;
        delete s_startProblem;
        delete s_secret;
        delete s_accessKeyId;
    }

    void SetUp() override {
        ASSERT_EQ(*s_startProblem, "");
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bw-s3-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    static ObjectStorageConfiguration configuration() {
        ObjectStorageConfiguration configuration;
        configuration.region = kRegion;
        configuration.credentials = {*s_accessKeyId, *s_secret};
        configuration.endpoint = s_server->endpoint();
        return configuration;
    }

    // The error texts an application would print must never hold either secret.
    static void expectNoSecretIn(const TransferError& error, const std::string& otherSecret = {}) {
        for (const std::string& secret : {*s_secret, otherSecret}) {
            if (secret.empty()) continue;
            EXPECT_EQ(error.description.find(secret), std::string::npos) << error.description;
            EXPECT_EQ(error.userInfoDescription().find(secret), std::string::npos)
                << error.userInfoDescription();
        }
    }

    // Uploads `content` from a file written for it, or straight from memory.
    std::shared_ptr<UploadRecord> startBodyUpload(TransferUtility& utility, BodySource source,
                                                  const std::string& content,
                                                  const std::string& bucket, const std::string& key,
                                                  const std::string& contentType) {
        if (source == BodySource::memory)
            return startDataUpload(utility, content, bucket, key, contentType);
        auto file = writeFile(folder_ / "upload.bin", content);
        return startUpload(utility, file, bucket, key, contentType);
    }

    std::filesystem::path folder_;
    static inline S3TestServer* s_server = nullptr;
    static inline std::string* s_startProblem = nullptr;
    static inline std::string* s_accessKeyId = nullptr;
    static inline std::string* s_secret = nullptr;
};

TEST_F(S3UploadTests, recordAndPhotoLandUnderTheirKeysAndReadBackByteIdentical) {
    struct Case {
        std::string key;
        std::string contentType;
        std::string content;
    };
    const Case cases[] = {
        {"check/csv/year=2026/month=12/day=14/E123_20261214_053007.csv", "text/csv", "0.00,E123"},
        {"check/jpg/year=2026/month=12/day=14/E123_20261214_053007.jpg", "image/jpeg",
         randomBytes(700'000, 7)},
        {"profile/jpg/E123.jpg", "image/jpeg", randomBytes(2'000, 8)},
        // Keys that SigV4's canonical path must encode exactly like the server.
        {"profile/jpg/社員 1+2~(x)!.jpg", "image/jpeg", "odd key"},
        {"empty.csv", "text/csv", ""},
    };
    TransferUtility utility(configuration());
    for (auto source : {BodySource::file, BodySource::memory}) {
        for (const auto& testCase : cases) {
            std::string key = nameOf(source) + ("/" + testCase.key);
            auto record = startBodyUpload(utility, source, testCase.content, kBucket, key,
                                          testCase.contentType);
            ASSERT_TRUE(waitFor(*record)) << key;
            ASSERT_FALSE(record->error) << record->error->description;
            EXPECT_FALSE(record->task->error());
            EXPECT_EQ(record->completions, 1);
            EXPECT_EQ(record->continuations, 1);
            EXPECT_NE(record->completionThread, std::this_thread::get_id());

            auto object = s_server->getObject(kBucket, key);
            EXPECT_EQ(object.status, 200) << key;
            EXPECT_TRUE(object.body == testCase.content) << key;
            EXPECT_EQ(object.contentType, testCase.contentType) << key;
        }
    }
}

TEST_F(S3UploadTests, refusedRequestsNameTheStatusAndTheServersCodeButNeverTheSecret) {
    struct Case {
        const char* name;
        std::function<void(ObjectStorageConfiguration&)> change;
        std::string bucket;
        long status;
        std::string code;
    };
    const std::string wrongSecret = randomSecretAccessKey();
    const Case cases[] = {
        {"wrong secret", [&](auto& c) { c.credentials.secretAccessKey = wrongSecret; }, kBucket,
         403, "SignatureDoesNotMatch"},
        {"unknown access key", [](auto& c) { c.credentials.accessKeyId = randomAccessKeyId(); },
         kBucket, 403, "InvalidAccessKeyId"},
        {"wrong region", [](auto& c) { c.region = "eu-west-1"; }, kBucket, 400,
         "AuthorizationHeaderMalformed"},
        {"missing bucket", [](auto&) {}, "no-such-bucket", 404, "NoSuchBucket"},
    };
    for (auto source : {BodySource::file, BodySource::memory}) {
        for (const auto& testCase : cases) {
            auto changed = configuration();
            testCase.change(changed);
            TransferUtility utility(changed);
            std::string key =
                std::string("refused/") + nameOf(source) + "/" + testCase.name + ".jpg";
            auto record = startBodyUpload(utility, source, randomBytes(10'000, 9), testCase.bucket,
                                          key, "image/jpeg");
            ASSERT_TRUE(waitFor(*record)) << key;
            ASSERT_TRUE(record->error) << key;
            const auto& error = *record->error;
            EXPECT_EQ(error.kind, TransferError::Kind::server) << key;
            EXPECT_EQ(error.httpStatus, testCase.status) << key;
            EXPECT_EQ(error.serverCode, testCase.code) << key;
            EXPECT_NE(error.description.find("HTTP " + std::to_string(testCase.status) + " " +
                                             testCase.code),
                      std::string::npos)
                << error.description;
            EXPECT_NE(error.description.find(key), std::string::npos) << error.description;
            EXPECT_EQ(error.userInfo.at("Code"), testCase.code);
            EXPECT_EQ(error.userInfo.at("HTTPStatusCode"), std::to_string(testCase.status));
            EXPECT_EQ(error.userInfo.count("FilePath"), 0u) << key;
            EXPECT_EQ(record->task->error()->description, error.description);
            EXPECT_EQ(record->completions, 1);
            EXPECT_EQ(record->continuations, 1);
            expectNoSecretIn(error, wrongSecret);
            EXPECT_EQ(s_server->getObject(kBucket, key).status, 404) << key;
        }
    }
}

TEST_F(S3UploadTests, aMissingFileIsReportedWithoutContactingTheServer) {
    TransferUtility utility(configuration());
    auto record =
        startUpload(utility, folder_ / "upload.jpg", kBucket, "missing.jpg", "image/jpeg");
    ASSERT_TRUE(waitFor(*record));
    ASSERT_TRUE(record->error);
    EXPECT_EQ(record->error->kind, TransferError::Kind::file);
    EXPECT_NE(
        record->error->description.find("upload.jpg could not be read: No such file or directory"),
        std::string::npos)
        << record->error->description;
    EXPECT_EQ(record->completions, 1);
}

// An option that curl refuses (here a CA file path longer than curl takes)
// ends the upload with the option's name before anything is sent; it is never
// skipped silently.
TEST_F(S3UploadTests, anOptionCurlRefusesFailsTheUploadAndNamesTheOption) {
    auto changed = configuration();
    changed.caFile = std::string(8'000'001, 'c');
    TransferUtility utility(changed);
    auto record = startDataUpload(utility, "0.00,E123", kBucket, "refused-option.csv", "text/csv");
    ASSERT_TRUE(waitFor(*record));
    ASSERT_TRUE(record->error);
    EXPECT_EQ(record->error->kind, TransferError::Kind::invalidRequest);
    EXPECT_NE(record->error->description.find("CAINFO"), std::string::npos)
        << record->error->description.substr(0, 300);
    EXPECT_EQ(record->error->description.find("ccccc"), std::string::npos);
    EXPECT_EQ(s_server->getObject(kBucket, "refused-option.csv").status, 404);
}

TEST_F(S3UploadTests, manyConcurrentUploadsEachCompleteOnce) {
    auto utility = std::make_unique<TransferUtility>(configuration(), 4);
    std::vector<std::shared_ptr<UploadRecord>> records;
    for (int i = 0; i < 12; ++i) {
        auto file = writeFile(folder_ / std::to_string(i), randomBytes(50'000, 100 + i));
        records.push_back(
            startUpload(*utility, file, kBucket, "many/" + std::to_string(i), "image/jpeg"));
    }
    for (auto& record : records) ASSERT_TRUE(waitFor(*record));
    utility.reset();
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(records[i]->completions, 1);
        EXPECT_EQ(records[i]->continuations, 1);
        ASSERT_FALSE(records[i]->error) << records[i]->error->description;
        EXPECT_TRUE(s_server->getObject(kBucket, "many/" + std::to_string(i)).body ==
                    randomBytes(50'000, 100 + i));
    }
}

TEST(S3UploadTransportTests, aStoppedServerGivesATransportErrorOnce) {
    const std::string secret = randomSecretAccessKey();
    S3TestServer server({randomAccessKeyId(), secret, "us-east-1", {"bucket"}});
    ASSERT_EQ(server.start(), "");
    std::string endpoint = server.endpoint();
    server.stop();

    std::string pattern =
        (std::filesystem::temp_directory_path() / "bw-s3-stopped-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    auto file = writeFile(std::filesystem::path(pattern) / "upload.csv", "0.00,E123");

    auto utility = std::make_unique<TransferUtility>(ObjectStorageConfiguration{
        "us-east-1", {"FAKESTOPPED000000000", secret}, endpoint, "", ""});
    auto record = startUpload(*utility, file, "bucket", "check/csv/x.csv", "text/csv");
    ASSERT_TRUE(waitFor(*record));
    utility.reset();
    std::filesystem::remove_all(pattern);

    ASSERT_TRUE(record->error);
    EXPECT_EQ(record->error->kind, TransferError::Kind::transport);
    EXPECT_EQ(record->error->userInfo.at("CurlCode"), "7");
    EXPECT_NE(record->error->description.find("Couldn't connect to server"), std::string::npos)
        << record->error->description;
    EXPECT_EQ(record->error->description.find(secret), std::string::npos);
    EXPECT_EQ(record->error->userInfoDescription().find(secret), std::string::npos);
    EXPECT_EQ(record->completions, 1);
    EXPECT_EQ(record->continuations, 1);
}

TEST(S3UploadTransportTests, certificatesAreVerifiedAndACaFileCanBeTrusted) {
    const std::string accessKeyId = randomAccessKeyId();
    const std::string secret = randomSecretAccessKey();
    S3TestServer server({accessKeyId, secret, "us-east-1", {"bucket"}, true});
    ASSERT_EQ(server.start(), "");
    std::string pattern = (std::filesystem::temp_directory_path() / "bw-s3-tls-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    auto file = writeFile(std::filesystem::path(pattern) / "upload.jpg", randomBytes(30'000, 11));

    struct Case {
        const char* name;
        std::filesystem::path caFile;
        bool succeeds;
    };
    const Case cases[] = {
        {"system authorities only", "", false},
        {"the server's authority", server.caFile(), true},
    };
    for (const auto& testCase : cases) {
        TransferUtility utility(ObjectStorageConfiguration{
            "us-east-1", {accessKeyId, secret}, server.endpoint(), "", testCase.caFile});
        std::string key = std::string("tls/") + testCase.name + ".jpg";
        auto record = startUpload(utility, file, "bucket", key, "image/jpeg");
        ASSERT_TRUE(waitFor(*record)) << testCase.name;
        EXPECT_EQ(record->completions, 1);
        if (testCase.succeeds) {
            EXPECT_FALSE(record->error) << record->error->description;
            EXPECT_TRUE(server.getObject("bucket", key).body == readFile(file));
        } else {
            ASSERT_TRUE(record->error) << testCase.name;
            EXPECT_EQ(record->error->kind, TransferError::Kind::transport);
            EXPECT_EQ(record->error->userInfo.at("CurlCode"),
                      std::to_string(CURLE_PEER_FAILED_VERIFICATION));
            EXPECT_NE(record->error->description.find("certificate"), std::string::npos)
                << record->error->description;
            EXPECT_EQ(server.getObject("bucket", key).status, 404);
        }
    }
    std::filesystem::remove_all(pattern);
}

// A server that accepts the connection and never answers keeps the transfer
// running; destroying the utility must end it with one cancelled completion.
TEST(S3UploadTransportTests, destroyingTheUtilityCancelsARunningTransferOnce) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::string endpoint = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    std::string pattern = (std::filesystem::temp_directory_path() / "bw-s3-silent-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    auto file = writeFile(std::filesystem::path(pattern) / "upload.csv", "0.00,E123");

    auto started = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    UploadExpression expression;
    expression.progress = [started, once](std::uint64_t, std::uint64_t) {
        std::call_once(*once, [&] { started->set_value(); });
    };
    auto utility = std::make_unique<TransferUtility>(ObjectStorageConfiguration{
        "us-east-1", {"FAKESILENT0000000000", randomSecretAccessKey()}, endpoint, "", ""});
    auto running = startUpload(*utility, file, "bucket", "running.csv", "text/csv", expression);
    // The utility runs one transfer per worker; this one waits in the queue.
    auto queued = std::make_unique<TransferUtility>(
        ObjectStorageConfiguration{"us-east-1", {"FAKESILENT0000000000", "x"}, endpoint, "", ""},
        1);
    auto first = startUpload(*queued, file, "bucket", "first.csv", "text/csv");
    auto second = startDataUpload(*queued, "0.00,E123", "bucket", "second.csv", "text/csv");

    ASSERT_EQ(started->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    utility.reset();
    queued.reset();
    close(listener);
    std::filesystem::remove_all(pattern);

    for (const auto& record : {running, first, second}) {
        EXPECT_TRUE(record->task->isCompleted());
        EXPECT_EQ(record->completions, 1);
        EXPECT_EQ(record->continuations, 1);
        // Cancelled or not, the outcome comes on a transfer thread, never the destroying one.
        EXPECT_NE(record->completionThread, std::this_thread::get_id()) << record->task->key();
        EXPECT_NE(record->continuationThread, std::this_thread::get_id()) << record->task->key();
        ASSERT_TRUE(record->error);
        EXPECT_EQ(record->error->kind, TransferError::Kind::cancelled);
        EXPECT_NE(record->error->description.find("cancelled"), std::string::npos);
    }
}

}  // namespace

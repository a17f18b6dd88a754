#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>

#include "platform/net/FolderStoreBackend.h"
#include "platform/net/TransferUtility.h"
#include "tests/platform/net/UploadRecorder.h"

using namespace platform;
using namespace testsupport;

namespace {

class FolderStoreTests : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bw-folder-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        root_ = folder_ / "objects";
        ObjectStorageConfiguration configuration;
        configuration.region = "ap-northeast-1";
        configuration.credentials = {randomAccessKeyId(), secret_};
        configuration.folderStoreRoot = root_;
        utility_ = std::make_unique<TransferUtility>(configuration);
    }
    void TearDown() override {
        utility_.reset();
        std::filesystem::remove_all(folder_);
    }

    static std::string randomAccessKeyId() { return "FAKEFOLDERSTORE00001"; }

    std::shared_ptr<UploadRecord> upload(const std::string& content, const std::string& bucket,
                                         const std::string& key, const std::string& contentType,
                                         BodySource source = BodySource::file) {
        std::shared_ptr<UploadRecord> record;
        if (source == BodySource::memory) {
            record = startDataUpload(*utility_, content, bucket, key, contentType);
        } else {
            auto file = writeFile(folder_ / "source" / std::to_string(files_++), content);
            record = startUpload(*utility_, file, bucket, key, contentType);
        }
        EXPECT_TRUE(waitFor(*record));
        EXPECT_EQ(record->completions, 1);
        EXPECT_EQ(record->continuations, 1);
        return record;
    }

    // Every file below the test folder, as paths relative to it.
    std::set<std::string> filesBelow(const std::filesystem::path& folder) {
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file())
                files.insert(std::filesystem::relative(entry.path(), folder).string());
        }
        return files;
    }

    std::filesystem::path folder_;
    std::filesystem::path root_;
    std::string secret_ = "fakeFolderSecret0000000000000000000000000";
    std::unique_ptr<TransferUtility> utility_;
    int files_ = 0;
};

TEST_F(FolderStoreTests, recordAndPhotoLandAtBucketSlashKeyWithTheirContentTypes) {
    struct Case {
        std::string key;
        std::string contentType;
        std::string content;
    };
    const Case cases[] = {
        {"check/csv/year=2026/month=12/day=14/E123_20261214_053007.csv", "text/csv", "0.00,E123"},
        {"check/jpg/year=2026/month=12/day=14/E123_20261214_053007.jpg", "image/jpeg",
         randomBytes(300'000, 1)},
        {"profile/jpg/E123.jpg", "image/jpeg", randomBytes(1000, 2)},
        {"empty.csv", "text/csv", ""},
    };
    const BodySource sources[] = {BodySource::file, BodySource::memory};
    for (auto source : sources) {
        for (const auto& testCase : cases) {
            std::string key = nameOf(source) + ("/" + testCase.key);
            auto record =
                upload(testCase.content, "breathward-bucket", key, testCase.contentType, source);
            EXPECT_FALSE(record->error) << record->error->description;
            EXPECT_FALSE(record->task->error());
            EXPECT_EQ(record->taskSeenByCompletion, record->task);
            EXPECT_NE(record->completionThread, std::this_thread::get_id());
            EXPECT_TRUE(std::filesystem::is_regular_file(root_ / "breathward-bucket" / key)) << key;
            EXPECT_EQ(readFile(root_ / "breathward-bucket" / key), testCase.content) << key;
            EXPECT_EQ(
                readFile(FolderStoreBackend::contentTypePath(root_, "breathward-bucket", key)),
                testCase.contentType);
        }
    }
    // Nothing besides the objects and their types is left behind.
    auto files = filesBelow(root_);
    EXPECT_EQ(files.size(), 2 * std::size(sources) * std::size(cases));
}

TEST_F(FolderStoreTests, uploadingAgainReplacesTheObjectAndItsContentType) {
    upload("first", "bucket", "profile/jpg/E123.jpg", "image/jpeg");
    auto record = upload("second", "bucket", "profile/jpg/E123.jpg", "image/png");
    ASSERT_FALSE(record->error);
    EXPECT_EQ(readFile(root_ / "bucket/profile/jpg/E123.jpg"), "second");
    EXPECT_EQ(
        readFile(FolderStoreBackend::contentTypePath(root_, "bucket", "profile/jpg/E123.jpg")),
        "image/png");
}

TEST_F(FolderStoreTests, aKeyNamedLikeASidecarKeepsItsOwnContentType) {
    upload("data", "bucket", "x.csv", "text/csv");
    upload("other", "bucket", "x.csv.content-type", "application/json");
    EXPECT_EQ(readFile(root_ / "bucket/x.csv"), "data");
    EXPECT_EQ(readFile(root_ / "bucket/x.csv.content-type"), "other");
    EXPECT_EQ(readFile(FolderStoreBackend::contentTypePath(root_, "bucket", "x.csv")), "text/csv");
    EXPECT_EQ(readFile(FolderStoreBackend::contentTypePath(root_, "bucket", "x.csv.content-type")),
              "application/json");
}

TEST_F(FolderStoreTests, keysAndBucketsThatWouldLeaveTheRootAreRefused) {
    struct Case {
        std::string bucket;
        std::string key;
    };
    const Case cases[] = {
        {"bucket", ""},
        {"bucket", "../escape"},
        {"bucket", "a/../../escape"},
        {"bucket", "/absolute"},
        {"bucket", "a//b"},
        {"bucket", "a/./b"},
        {"bucket", "trailing/"},
        {"", "key"},
        {"..", "escape"},
        {".content-types", "x"},
        {".staging", "x"},
        {"a/b", "key"},
        {"bucket", std::string("nul\0key", 7)},
    };
    for (auto source : {BodySource::file, BodySource::memory}) {
        for (const auto& testCase : cases) {
            auto record = upload("x", testCase.bucket, testCase.key, "text/plain", source);
            ASSERT_TRUE(record->error)
                << nameOf(source) << " " << testCase.bucket << " " << testCase.key;
            EXPECT_EQ(record->error->kind, TransferError::Kind::invalidRequest);
            EXPECT_EQ(record->task->error()->description, record->error->description);
        }
    }
    // Only the sources exist: nothing was written inside or outside the root.
    std::set<std::string> sources;
    for (int i = 0; i < files_; ++i) sources.insert("source/" + std::to_string(i));
    EXPECT_EQ(filesBelow(folder_), sources);
}

TEST_F(FolderStoreTests, failuresOfTheFileSystemAreReportedWithTheirPaths) {
    auto missing =
        startUpload(*utility_, folder_ / "no-such-file.jpg", "bucket", "k.jpg", "image/jpeg");
    ASSERT_TRUE(waitFor(*missing));
    ASSERT_TRUE(missing->error);
    EXPECT_EQ(missing->error->kind, TransferError::Kind::file);
    EXPECT_NE(missing->error->description.find(
                  "no-such-file.jpg could not be read: No such file or directory"),
              std::string::npos)
        << missing->error->description;
    EXPECT_EQ(missing->error->userInfo.at("FilePath"), (folder_ / "no-such-file.jpg").string());

    auto folder = startUpload(*utility_, folder_, "bucket", "k.jpg", "image/jpeg");
    ASSERT_TRUE(waitFor(*folder));
    ASSERT_TRUE(folder->error);
    EXPECT_NE(folder->error->description.find("not a regular file"), std::string::npos);

    // An object already stands where the new key needs a folder.
    upload("object", "bucket", "a", "text/plain");
    for (auto source : {BodySource::file, BodySource::memory}) {
        auto blocked = upload("below", "bucket", "a/b", "text/plain", source);
        ASSERT_TRUE(blocked->error) << nameOf(source);
        EXPECT_EQ(blocked->error->kind, TransferError::Kind::file);
        EXPECT_NE(blocked->error->description.find("could not be made"), std::string::npos)
            << blocked->error->description;
        EXPECT_EQ(readFile(root_ / "bucket/a"), "object");
        EXPECT_TRUE(std::filesystem::is_empty(root_ / ".staging"));
    }
}

TEST_F(FolderStoreTests, withoutARootNothingIsWritten) {
    TransferUtility utility(ObjectStorageConfiguration{"us-east-1", {"AKIA0", "fake"}, "", "", ""});
    auto file = writeFile(folder_ / "source.csv", "x");
    auto record = startUpload(utility, file, "bucket", "k.csv", "text/csv");
    ASSERT_TRUE(waitFor(*record));
    ASSERT_TRUE(record->error);
    EXPECT_EQ(record->error->kind, TransferError::Kind::invalidRequest);
    EXPECT_NE(record->error->description.find("no folder store root"), std::string::npos);
}

TEST_F(FolderStoreTests, progressReachesTheBodySize) {
    const std::string content = randomBytes(1'000'000, 3);
    auto file = writeFile(folder_ / "big.jpg", content);
    for (auto source : {BodySource::file, BodySource::memory}) {
        std::atomic<std::uint64_t> lastSent{0};
        std::atomic<std::uint64_t> lastTotal{0};
        UploadExpression expression;
        expression.progress = [&](std::uint64_t sent, std::uint64_t total) {
            lastSent = sent;
            lastTotal = total;
        };
        auto record =
            source == BodySource::file
                ? startUpload(*utility_, file, "bucket", "big.jpg", "image/jpeg", expression)
                : startDataUpload(*utility_, content, "bucket", "big.jpg", "image/jpeg",
                                  expression);
        ASSERT_TRUE(waitFor(*record)) << nameOf(source);
        EXPECT_FALSE(record->error) << nameOf(source);
        EXPECT_EQ(lastSent, 1'000'000u) << nameOf(source);
        EXPECT_EQ(lastTotal, 1'000'000u) << nameOf(source);
    }
}

TEST_F(FolderStoreTests, manyUploadsAtOnceEachCompleteOnce) {
    std::vector<std::shared_ptr<UploadRecord>> records;
    for (int i = 0; i < 24; ++i) {
        auto file = writeFile(folder_ / "many" / std::to_string(i), randomBytes(20'000, i));
        records.push_back(startUpload(*utility_, file, "bucket",
                                      "many/" + std::to_string(i) + ".bin",
                                      "application/octet-stream"));
    }
    for (auto& record : records) ASSERT_TRUE(waitFor(*record));
    utility_.reset();  // joins the workers: any late second call would have happened by now
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(records[i]->completions, 1);
        EXPECT_EQ(records[i]->continuations, 1);
        EXPECT_FALSE(records[i]->error);
        EXPECT_EQ(readFile(root_ / "bucket/many" / (std::to_string(i) + ".bin")),
                  randomBytes(20'000, i));
    }
}

TEST_F(FolderStoreTests, continuationRegisteredAfterTheEndRunsAtOnceOnTheCallersThread) {
    auto record = upload("x", "bucket", "k", "text/plain");
    std::thread::id ranOn;
    std::shared_ptr<UploadTask> seen;
    record->task->continueWith([&](const auto& task) {
        ranOn = std::this_thread::get_id();
        seen = task;
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(seen, record->task);
    EXPECT_TRUE(record->task->isCompleted());
    EXPECT_EQ(record->task->bucket(), "bucket");
    EXPECT_EQ(record->task->key(), "k");
}

}  // namespace

// The cloud uploads of AppDelegate: the record of a test, then its photo, and
// the profile photo, named by the employee identifier and the moment in UTC.

#include "breathward/AppDelegate.h"
#include "breathward/StoredProfile.h"
#include "platform/core/Console.h"
#include "platform/core/DispatchQueue.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/TransferUtility.h"
#include "platform/net/UploadTask.h"

namespace breathward {

using platform::Console;

namespace {

constexpr const char* kPartitionPattern = "'year'=yyyy/'month'=MM/'day'=dd";
constexpr const char* kStampPattern = "yyyyMMdd_HHmmss";

}  // namespace

// A test as its uploads know it: its outbox entry and its photo's key and photo.
struct AppDelegate::KeptTest {
    // Its folder in the outbox, or where that would be had it been written; empty for a
    // photo upload without a record.
    std::string entry;
    bool isKept = false;
    std::string photoKey;
    // The test's number with the test photo, and whether its photo has landed or will not.
    std::uint64_t photoTest = 0;
    bool isPhotoSettled = false;
    // The photo, held here when the outbox could not keep it.
    std::optional<platform::Bytes> photo;
};

namespace {

// The key of a test's record ("csv") or photo ("jpg").
std::string testObjectKey(const char* kind, platform::Date moment, const std::string& id) {
    return std::string("check/") + kind + "/" +
           AppDelegate::formatUtcDate(moment, kPartitionPattern) + "/" + id + "_" +
           AppDelegate::formatUtcDate(moment, kStampPattern) + "." + kind;
}

}  // namespace

void AppDelegate::configureCloudStorage() {
    const auto& settings = context_->settings();
    platform::ObjectStorageConfiguration configuration;
    configuration.region = settings.s3Region;
    configuration.credentials = {settings.s3AccessKeyId, settings.s3SecretAccessKey};
    configuration.endpoint = settings.s3Endpoint;
    configuration.folderStoreRoot = homePath() + "/ObjectStore";
    transferUtility_ = std::make_unique<platform::TransferUtility>(std::move(configuration));
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    outbox_ = Outbox::make(
        outboxPath(), [weakSelf](const std::filesystem::path& file, const std::string& key,
                                 const std::string& contentType, Outbox::Completion completion) {
            if (auto self = weakSelf.lock())
                // The outbox writes its own one line per object.
                self->startUpload(file.string(), key, contentType, std::move(completion), false);
        });
}

std::string AppDelegate::loadEmployeeId() const {
    return StoredProfile::load(context_->standardUserDefaults()).employeeId();
}

std::string AppDelegate::formatUtcDate(platform::Date date, const std::string& pattern) {
    auto formatter = platform::DateFormatter::create(pattern, "UTC");
    return formatter ? formatter->string(date) : "";
}

void AppDelegate::uploadMeasurementCsv(const std::string& content) {
    std::string path = measurementCsvPath();
    Console::writeLine(path);
    Console::writeLine("content:" + content);
    auto written = platform::FileManager::writeAtomically(path, content, 0600);
    if (!written) Console::writeLine("failed to write: " + written.error().description);

    auto now = platform::WallClock::now();
    std::string id = loadEmployeeId();
    std::shared_ptr<KeptTest> test;
    std::string key;
    if (!id.empty()) {
        key = testObjectKey("csv", now, id);
        Console::writeLine("S3UploadKeyNameTEXT:" + key);
        test = std::make_shared<KeptTest>();
        test->photoKey = testObjectKey("jpg", now, id);
        if (outbox_) {
            test->entry = outbox_->newEntryName(now, id);
            test->isKept = outbox_->add(test->entry, key, content, test->photoKey);
        }
        bindTestPhoto(test);
    }
    // A later test: what earlier ones left goes now, this one's first attempt apart.
    if (outbox_) outbox_->sendPending();
    if (!test) return;

    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    auto onMain = [weakSelf, test](const std::optional<platform::TransferError>& error) {
        if (auto self = weakSelf.lock()) self->csvUploadCompleted(error, test);
    };
    if (test->isKept) {
        startUpload(outbox_->file(test->entry, Outbox::Object::record).string(), key, "text/csv",
                    onMain);
    } else {
        // Neither the outbox nor the record file may hold this test's record: send its text.
        startDataUpload(platform::Bytes(content.begin(), content.end()), key, "text/csv", onMain);
    }
}

void AppDelegate::csvUploadCompleted(const std::optional<platform::TransferError>& error,
                                     const std::shared_ptr<KeptTest>& test) {
    if (error) {
        Console::writeLine("Error" + error->description);
        if (outbox_) outbox_->release(test->entry);
        return;
    }
    if (test->isKept) outbox_->confirm(test->entry, Outbox::Object::record);
    uploadTestPhoto(test);
    Console::writeLine("S3 Upload TEXT ok");
}

void AppDelegate::uploadPhoto(platform::Date moment, const std::string& kind) {
    std::string id = loadEmployeeId();
    if (id.empty()) return;
    if (kind != "profile") {
        auto test = std::make_shared<KeptTest>();
        test->photoKey = testObjectKey("jpg", moment, id);
        bindTestPhoto(test);
        uploadTestPhoto(test);
        return;
    }
    std::string key = "profile/jpg/" + id + ".jpg";
    Console::writeLine("S3UploadKeyName:" + key);
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    startUpload(profilePhotoPath(), key, "image/jpeg",
                [weakSelf](const std::optional<platform::TransferError>& error) {
                    if (auto self = weakSelf.lock()) self->photoUploadCompleted(error);
                });
}

void AppDelegate::bindTestPhoto(const std::shared_ptr<KeptTest>& test) {
    test->photoTest = testPhoto_->currentTest();
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    // Runs once the running test's photo has landed, or at once when none is on its way.
    testPhoto_->whenWritten([weakSelf, test] {
        if (auto self = weakSelf.lock()) self->settleTestPhoto(*test);
    });
}

void AppDelegate::settleTestPhoto(KeptTest& test) {
    if (test.isPhotoSettled) return;
    test.isPhotoSettled = true;
    // A later test has begun: what lies at the path is not this test's photo.
    if (testPhoto_->currentTest() != test.photoTest) return;
    auto photo = platform::FileManager::contents(testPhotoPath());
    if (!photo) return;
    if (test.isKept && outbox_->addPhoto(test.entry, *photo)) return;
    test.photo = std::move(photo.value());
}

void AppDelegate::uploadTestPhoto(const std::shared_ptr<KeptTest>& test) {
    Console::writeLine("S3UploadKeyName:" + test->photoKey);
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    auto upload = [weakSelf, test] {
        auto self = weakSelf.lock();
        if (!self) return;
        auto onMain = [weakSelf, test](const std::optional<platform::TransferError>& error) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (!error && test->isKept) self->outbox_->confirm(test->entry, Outbox::Object::photo);
            self->photoUploadCompleted(error);
            if (!test->entry.empty()) self->outbox_->release(test->entry);
        };
        if (test->photo) {
            self->startDataUpload(*test->photo, test->photoKey, "image/jpeg", onMain);
            return;
        }
        // Without a photo the upload finds no file, and the client says so.
        std::string file = test->entry.empty()
                               ? self->testPhotoPath()
                               : self->outbox_->file(test->entry, Outbox::Object::photo).string();
        self->startUpload(file, test->photoKey, "image/jpeg", onMain);
    };
    if (test->isPhotoSettled) {
        upload();
    } else {
        // Waiters run in turn, so the photo is settled before this one runs.
        testPhoto_->whenWritten(std::move(upload));
    }
}

void AppDelegate::photoUploadCompleted(const std::optional<platform::TransferError>& error) {
    if (error) {
        Console::writeLine("Error" + error->description);
        return;
    }
    Console::writeLine("S3 Upload Image ok");
}

void AppDelegate::logUploadTaskError(const platform::UploadTask& task) {
    auto error = task.error();
    if (!error) return;
    Console::writeLine("localizedDescription:\n" + error->description);
    Console::writeLine("userInfo:\n" + error->userInfoDescription());
}

namespace {

// The completion hops to the main queue; the task's continuation only logs.
platform::TransferUtility::UploadCompletion onMainQueue(
    std::function<void(const std::optional<platform::TransferError>&)> onMain) {
    return [onMain = std::move(onMain)](const std::shared_ptr<platform::UploadTask>&,
                                        const std::optional<platform::TransferError>& error) {
        platform::DispatchQueue::main().async([onMain, error] { onMain(error); });
    };
}

void logWhenFinished(const std::shared_ptr<platform::UploadTask>& task) {
    task->continueWith([](const std::shared_ptr<platform::UploadTask>& finished) {
        AppDelegate::logUploadTaskError(*finished);
    });
}

}  // namespace

void AppDelegate::startUpload(const std::string& file, const std::string& key,
                              const std::string& contentType, UploadCompletion onMain,
                              bool logsTaskError) {
    if (!transferUtility_) return;
    auto task =
        transferUtility_->uploadFile(file, context_->settings().s3Bucket, key, contentType,
                                     platform::UploadExpression{}, onMainQueue(std::move(onMain)));
    if (logsTaskError) logWhenFinished(task);
}

void AppDelegate::startDataUpload(platform::Bytes data, const std::string& key,
                                  const std::string& contentType, UploadCompletion onMain) {
    if (!transferUtility_) return;
    logWhenFinished(transferUtility_->uploadData(std::move(data), context_->settings().s3Bucket,
                                                 key, contentType, platform::UploadExpression{},
                                                 onMainQueue(std::move(onMain))));
}

}  // namespace breathward

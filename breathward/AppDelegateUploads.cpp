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

void AppDelegate::configureCloudStorage() {
    const auto& settings = context_->settings();
    platform::ObjectStorageConfiguration configuration;
    configuration.region = settings.s3Region;
    configuration.credentials = {settings.s3AccessKeyId, settings.s3SecretAccessKey};
    configuration.endpoint = settings.s3Endpoint;
    configuration.folderStoreRoot = homePath() + "/ObjectStore";
    transferUtility_ = std::make_unique<platform::TransferUtility>(std::move(configuration));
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
    auto written = platform::FileManager::writeAtomically(path, content);
    if (!written) Console::writeLine("failed to write: " + written.error().description);

    auto now = platform::WallClock::now();
    std::string partition = formatUtcDate(now, kPartitionPattern);
    std::string stamp = formatUtcDate(now, kStampPattern);
    std::string id = loadEmployeeId();
    if (id.empty()) return;

    std::string key = "check/csv/" + partition + "/" + id + "_" + stamp + ".csv";
    Console::writeLine("S3UploadKeyNameTEXT:" + key);
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    auto onMain = [weakSelf, now](const std::optional<platform::TransferError>& error) {
        if (auto self = weakSelf.lock()) self->csvUploadCompleted(error, now);
    };
    if (written) {
        startUpload(path, key, "text/csv", onMain);
    } else {
        // The file may still hold an earlier test's record: send this one's text instead.
        startDataUpload(content, key, "text/csv", onMain);
    }
}

void AppDelegate::csvUploadCompleted(const std::optional<platform::TransferError>& error,
                                     platform::Date now) {
    if (error) {
        Console::writeLine("Error" + error->description);
        return;
    }
    uploadPhoto(now, "");
    Console::writeLine("S3 Upload TEXT ok");
}

void AppDelegate::uploadPhoto(platform::Date moment, const std::string& kind) {
    std::string id = loadEmployeeId();
    if (id.empty()) return;
    std::string file;
    std::string key;
    if (kind == "profile") {
        file = profilePhotoPath();
        key = "profile/jpg/" + id + ".jpg";
    } else {
        file = testPhotoPath();
        key = "check/jpg/" + formatUtcDate(moment, kPartitionPattern) + "/" + id + "_" +
              formatUtcDate(moment, kStampPattern) + ".jpg";
    }
    Console::writeLine("S3UploadKeyName:" + key);
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    auto upload = [weakSelf, file, key] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->startUpload(file, key, "image/jpeg",
                          [weakSelf](const std::optional<platform::TransferError>& error) {
                              if (auto self = weakSelf.lock()) self->photoUploadCompleted(error);
                          });
    };
    // A photo of this test that is still being written is this test's photo: wait for it.
    if (kind == "profile") {
        upload();
    } else {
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
                              const std::string& contentType, UploadCompletion onMain) {
    if (!transferUtility_) return;
    logWhenFinished(transferUtility_->uploadFile(file, context_->settings().s3Bucket, key,
                                                 contentType, platform::UploadExpression{},
                                                 onMainQueue(std::move(onMain))));
}

void AppDelegate::startDataUpload(const std::string& data, const std::string& key,
                                  const std::string& contentType, UploadCompletion onMain) {
    if (!transferUtility_) return;
    logWhenFinished(transferUtility_->uploadData(
        std::vector<std::uint8_t>(data.begin(), data.end()), context_->settings().s3Bucket, key,
        contentType, platform::UploadExpression{}, onMainQueue(std::move(onMain))));
}

}  // namespace breathward

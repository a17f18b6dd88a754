#pragma once
// The application delegate: start-up, the flight inputs that the home page
// hands to the result page, the local store, the file and image helpers, and
// the cloud uploads of records and photos.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "breathward/AppEnvironment.h"
#include "platform/core/Date.h"
#include "platform/media/Image.h"

namespace platform {
class PersistentContainer;
class UploadTask;
struct TransferError;
}  // namespace platform

namespace breathward {

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    explicit AppDelegate(AppEnvironment environment);
    ~AppDelegate();

    // The delegate of the running application, if any.
    static std::shared_ptr<AppDelegate> shared();
    static void setShared(std::shared_ptr<AppDelegate> delegate);

    // Life cycle.
    bool didFinishLaunching();
    void applicationWillTerminate();

    std::optional<std::string> inputFlightNumber;
    std::optional<std::string> inputAirPort;
    std::optional<std::string> inputDate;

    // Created, and its stores loaded, on first use.
    platform::PersistentContainer& persistentContainer();
    void saveContext();

    bool setupAppLaunch();
    void createDirectoryIfNeeded(const std::string& path);
    void configureCloudStorage();
    void copyFolders();
    void copyFiles(const std::string& source, const std::string& destination);
    void deleteFile(const std::string& path);
    void saveJpeg(const platform::Image& image, const std::string& path, double quality);
    static platform::Image croppedToCenterSquare(const platform::Image& image);

    // Uploads: fire and forget; only console lines report how they went.
    void uploadMeasurementCsv(const std::string& content);
    void uploadPhoto(platform::Date moment, const std::string& kind);
    void csvUploadCompleted(const std::optional<platform::TransferError>& error, platform::Date now);
    void photoUploadCompleted(const std::optional<platform::TransferError>& error);
    static void logUploadTaskError(const platform::UploadTask& task);
    static std::string loadEmployeeId();
    static std::string formatUtcDate(platform::Date date, const std::string& pattern);

    const AppEnvironment& environment() const { return environment_; }
    const std::string& homePath() const { return environment_.homePath; }
    std::string temporaryPath() const { return environment_.temporaryPath(); }
    std::string measurementCsvPath() const { return homePath() + "/tmp/upload.csv"; }
    std::string testPhotoPath() const { return temporaryPath() + "www/profile/upload.jpg"; }
    std::string profilePhotoPath() const { return homePath() + "/Documents/profile/profile.jpg"; }

private:
    // Runs on the main queue once an upload has ended.
    using UploadCompletion = std::function<void(const std::optional<platform::TransferError>&)>;
    void startUpload(const std::string& file, const std::string& key,
                     const std::string& contentType, UploadCompletion onMain);
    void startDataUpload(const std::string& data, const std::string& key,
                         const std::string& contentType, UploadCompletion onMain);

    AppEnvironment environment_;
    std::unique_ptr<platform::PersistentContainer> container_;
};

}  // namespace breathward

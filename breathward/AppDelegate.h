#pragma once
// The application delegate: start-up (the navigation bar's look, the folders,
// the upload client, the pages' copy, the main window), the flight inputs that
// the home page hands to the result page, the local store, the file and image
// helpers, and the cloud uploads of records and photos.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "breathward/AppContext.h"
#include "breathward/Outbox.h"
#include "breathward/TestPhoto.h"
#include "platform/core/Date.h"
#include "platform/media/Image.h"
#include "platform/ui/Application.h"

namespace platform {
class PersistentContainer;
class TransferUtility;
class UploadTask;
struct TransferError;
}  // namespace platform

namespace platform::ui {
class Window;
}

namespace breathward {

class AppDelegate : public platform::ui::ApplicationDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    explicit AppDelegate(std::shared_ptr<AppContext> context);
    ~AppDelegate() override;

    // The running application's delegate when it is an AppDelegate; null otherwise.
    static std::shared_ptr<AppDelegate> shared();

    // Life cycle of the application with screens: the start-up steps, then the
    // main window with the storyboard "Main"'s initial scene.
    bool didFinishLaunching(platform::ui::Application& application) override;
    void willTerminate(platform::ui::Application& application) override;
    // The same steps without screens.
    bool didFinishLaunching();
    void applicationWillTerminate();

    // The main window; none before launch.
    std::shared_ptr<platform::ui::Window> window;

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

    // Uploads: fire and forget; only console lines report how they went. A test's record
    // and photo stay in the outbox until the storage has them.
    struct KeptTest;
    void uploadMeasurementCsv(const std::string& content);
    // Kind "profile": the profile photo; any other: the photo of the test that runs.
    void uploadPhoto(platform::Date moment, const std::string& kind);
    void csvUploadCompleted(const std::optional<platform::TransferError>& error,
                            const std::shared_ptr<KeptTest>& test);
    void photoUploadCompleted(const std::optional<platform::TransferError>& error);
    static void logUploadTaskError(const platform::UploadTask& task);
    std::string loadEmployeeId() const;
    static std::string formatUtcDate(platform::Date date, const std::string& pattern);
    // The upload client that configureCloudStorage made from the settings,
    // kept for the whole run; null before.
    platform::TransferUtility* defaultTransferUtility() const { return transferUtility_.get(); }
    // Made with the upload client; null before.
    Outbox* outbox() const { return outbox_.get(); }

    AppContext& context() const { return *context_; }
    const std::string& homePath() const { return context_->homePath(); }
    std::string temporaryPath() const { return context_->temporaryPath(); }
    std::string measurementCsvPath() const { return homePath() + "/tmp/upload.csv"; }
    std::string testPhotoPath() const { return temporaryPath() + "www/profile/upload.jpg"; }
    std::string profilePhotoPath() const { return homePath() + "/Documents/profile/profile.jpg"; }
    std::string outboxPath() const { return context_->libraryPath() + "/Outbox"; }
    // The photo of the running test at testPhotoPath(), which the photo upload waits for.
    const std::shared_ptr<TestPhoto>& testPhoto() const { return testPhoto_; }

private:
    // Runs on the main queue once an upload has ended.
    using UploadCompletion = std::function<void(const std::optional<platform::TransferError>&)>;
    // logsTaskError: logUploadTaskError as the task's continuation.
    void startUpload(const std::string& file, const std::string& key,
                     const std::string& contentType, UploadCompletion onMain,
                     bool logsTaskError = true);
    void startDataUpload(std::vector<std::uint8_t> data, const std::string& key,
                         const std::string& contentType, UploadCompletion onMain);
    // A test's photo is the one that lands while the test still runs, or none.
    void bindTestPhoto(const std::shared_ptr<KeptTest>& test);
    void settleTestPhoto(KeptTest& test);
    // Sends it once it has settled.
    void uploadTestPhoto(const std::shared_ptr<KeptTest>& test);
    void restrictToOwner(const std::string& folder);

    std::shared_ptr<AppContext> context_;
    std::unique_ptr<platform::PersistentContainer> container_;
    std::unique_ptr<platform::TransferUtility> transferUtility_;
    std::shared_ptr<Outbox> outbox_;
    std::shared_ptr<TestPhoto> testPhoto_;
};

}  // namespace breathward

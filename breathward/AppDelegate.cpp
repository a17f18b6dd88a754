#include "breathward/AppDelegate.h"

#include <mutex>

#include "platform/core/Console.h"
#include "platform/core/Fatal.h"
#include "platform/foundation/FileManager.h"
#include "platform/store/PersistentContainer.h"
#include "platform/store/ResultsEntity.h"

namespace breathward {

using platform::Console;
using platform::FileManager;

namespace {

std::mutex sharedMutex;
std::weak_ptr<AppDelegate> sharedDelegate;

[[noreturn]] void unresolvedError(const platform::StoreError& error) {
    platform::fatalError("Unresolved error " + error.description + ", " +
                         error.userInfoDescription());
}

}  // namespace

AppDelegate::AppDelegate(AppEnvironment environment) : environment_(std::move(environment)) {}

AppDelegate::~AppDelegate() = default;

std::shared_ptr<AppDelegate> AppDelegate::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedDelegate.lock();
}

void AppDelegate::setShared(std::shared_ptr<AppDelegate> delegate) {
    std::lock_guard lock(sharedMutex);
    sharedDelegate = delegate;
}

bool AppDelegate::didFinishLaunching() { return setupAppLaunch(); }

void AppDelegate::applicationWillTerminate() { saveContext(); }

platform::PersistentContainer& AppDelegate::persistentContainer() {
    if (!container_) {
        auto container = std::make_unique<platform::PersistentContainer>(
            "breathward",
            platform::ManagedObjectModel({platform::resultsEntityDescription()}),
            environment_.libraryPath() + "/Application Support/breathward.sqlite");
        container->loadPersistentStores(
            [](const platform::PersistentStoreDescription&,
               const std::optional<platform::StoreError>& error) {
                if (error) unresolvedError(*error);
            });
        container_ = std::move(container);
    }
    return *container_;
}

void AppDelegate::saveContext() {
    auto& context = persistentContainer().viewContext();
    if (!context.hasChanges()) return;
    if (auto error = context.save()) unresolvedError(*error);
}

bool AppDelegate::setupAppLaunch() {
    // The navigation bar's look belongs to the screens, which set it when they exist.
    createDirectoryIfNeeded(homePath() + "/tmp/www/profile");
    createDirectoryIfNeeded(homePath() + "/Documents/profile");
    configureCloudStorage();
    copyFolders();
    return true;
}

void AppDelegate::createDirectoryIfNeeded(const std::string& path) {
    if (FileManager::fileExists(path)) return;
    if (auto result = FileManager::createDirectory(path); !result) {
        Console::writeLine("Ooops! Something went wrong: " + result.error().description);
    }
}

void AppDelegate::copyFolders() {
    Console::writeLine("copyFolders");
    if (environment_.bundleResourcePath.empty()) return;
    std::string destination = homePath() + "/tmp/www";
    std::string source = environment_.bundleResourcePath + "/www";
    Console::writeLine(destination);
    copyFiles(source, destination);
}

void AppDelegate::copyFiles(const std::string& source, const std::string& destination) {
    platform::print("copyFiles", destination);
    auto names = FileManager::contentsOfDirectory(source);
    if (!names) {
        Console::writeLine("\n COPY Error\n");
        return;
    }
    // Fails whenever the destination exists, which is the usual case: the
    // entries are then refreshed one by one below.
    (void)FileManager::copyItem(source, destination);
    for (const auto& name : names.value()) {
        std::string target = destination + "/" + name;
        if (FileManager::fileExists(target)) {
            if (!FileManager::removeItem(target)) {
                Console::writeLine("\n COPY Error\n");
                return;
            }
        }
        (void)FileManager::copyItem(source + "/" + name, target);
    }
}

void AppDelegate::deleteFile(const std::string& path) {
    platform::print("deleteFile", path);
    if (!FileManager::fileExists(path)) return;
    if (!FileManager::removeItem(path)) Console::writeLine("\n Delete Error\n");
}

void AppDelegate::saveJpeg(const platform::Image& image, const std::string& path, double quality) {
    deleteFile(path);
    auto data = image.jpegData(quality);
    if (!data) return;
    // A plain write, so that a file whose removal failed is still replaced.
    if (auto written = FileManager::writeContents(path, *data); !written) {
        Console::writeLine(written.error().description);
    }
}

platform::Image AppDelegate::croppedToCenterSquare(const platform::Image& image) {
    return platform::centerSquareCrop(image);
}

}  // namespace breathward

/*
 * The application delegate's start-up, its local store and its file helpers. Both launch paths run
 * setupAppLaunch. The path with screens then builds the key window from the "Main" storyboard.
 * setupAppLaunch's order matters: the folders come first, then their permissions, then
 * configureCloudStorage, which creates the outbox that sendPending uses at the end. The persistent
 * container is made lazily, and saveContext writes it only when it has changes.
 */
#include "breathward/AppDelegate.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "breathward/Results.h"
#include "platform/core/Console.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/TransferUtility.h"
#include "platform/store/PersistentContainer.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Port.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

namespace breathward {

using platform::Console;
using platform::FileManager;

namespace {

// The run goes on: a kiosk that stops over its history would stop its tests too.
void unresolvedError(const platform::StoreError& error) {
    // Store errors are written to both the console and the system log. The run continues.
    std::string message =
        "Unresolved error " + error.description + ", " + error.userInfoDescription();
    Console::writeLine(message);
    platform::SystemLog::write(message);
}

}  // namespace

// context_ is declared before testPhoto_, so it is already set when testPhotoPath() reads it here.
AppDelegate::AppDelegate(std::shared_ptr<AppContext> context)
    : context_(std::move(context)), testPhoto_(TestPhoto::make(testPhotoPath())) {}

AppDelegate::~AppDelegate() = default;

std::shared_ptr<AppDelegate> AppDelegate::shared() {
    auto* application = platform::ui::Application::shared();
    if (!application) return nullptr;
    // Null when the delegate is of some other type.
    return std::dynamic_pointer_cast<AppDelegate>(application->delegate());
}

bool AppDelegate::didFinishLaunching(platform::ui::Application& application) {
    // The result is that of setupAppLaunch, which always returns true.
    bool launched = setupAppLaunch();
    // The pages' copy is fresh before the first screen loads its page.
    window = std::make_shared<platform::ui::Window>(application.port().mainScreenBounds());
    window->setRootViewController(
        platform::ui::Storyboard("Main").instantiateInitialViewController());
    window->makeKeyAndVisible();
    return launched;
}

void AppDelegate::willTerminate(platform::ui::Application&) { saveContext(); }

bool AppDelegate::didFinishLaunching() { return setupAppLaunch(); }

void AppDelegate::applicationWillTerminate() {
    // The store is saved first, then user defaults are flushed; the flush result is ignored.
    saveContext();
    (void)context_->standardUserDefaults().synchronize();
}

platform::PersistentContainer& AppDelegate::persistentContainer() {
    // A failed store load is only reported. The container is still kept and returned.
    if (!container_) {
        auto container = std::make_unique<platform::PersistentContainer>(
            "breathward", platform::ManagedObjectModel({Results::entityDescription()}),
            context_->libraryPath() + "/Application Support/breathward.sqlite");
        container->loadPersistentStores([](const platform::PersistentStoreDescription&,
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
    if (auto saved = context.save(); !saved) unresolvedError(saved.error());
}

bool AppDelegate::setupAppLaunch() {
    // Without screens (the program before its display port) there is no bar to set.
    if (auto* application = platform::ui::Application::shared()) {
        auto& appearance = application->navigationBarAppearance();
        appearance.tintColor = platform::ui::Color::white();
        appearance.barTintColor =
            platform::ui::Color::rgba(56.0 / 255.0, 78.0 / 255.0, 157.0 / 255.0, 1.0);
        appearance.titleTextAttributes.foregroundColor = platform::ui::Color::white();
    }
    // Both profile folders are made before restrictToOwner runs on them.
    createDirectoryIfNeeded(homePath() + "/tmp/www/profile");
    createDirectoryIfNeeded(homePath() + "/Documents/profile");
    // The record and the test photo are personal: only the owner may reach them.
    restrictToOwner(homePath() + "/tmp");
    restrictToOwner(homePath() + "/tmp/www/profile");
    // This creates outbox_. Moving it after the sendPending call below would dereference a null
    // outbox.
    configureCloudStorage();
    copyFolders();
    // What earlier runs could not send.
    outbox_->sendPending();
    return true;
}

void AppDelegate::restrictToOwner(const std::string& folder) {
    // A folder that could not be made has been reported already.
    if (::chmod(folder.c_str(), S_IRWXU) != 0 && errno != ENOENT) {
        Console::writeLine("could not restrict \"" + folder +
                           "\" to its owner: " + std::strerror(errno));
    }
}

void AppDelegate::createDirectoryIfNeeded(const std::string& path) {
    // An existing path is left as it is, even when it is a file.
    if (FileManager::fileExists(path)) return;
    if (auto result = FileManager::createDirectory(path); !result) {
        Console::writeLine("Ooops! Something went wrong: " + result.error().description);
    }
}

void AppDelegate::copyFolders() {
    Console::writeLine("copyFolders");
    // Without a bundle, no pages are copied.
    if (context_->bundleResourcePath().empty()) return;
    std::string destination = homePath() + "/tmp/www";
    std::string source = context_->bundleResourcePath() + "/www";
    Console::writeLine(destination);
    copyFiles(source, destination);
}

// Only top-level entries are refreshed: each one is removed whole and copied again. Entries found
// only at the destination remain. If a removal fails, the remaining entries are not copied.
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
    // A missing file counts as already deleted.
    if (!FileManager::fileExists(path)) return;
    if (!FileManager::removeItem(path)) Console::writeLine("\n Delete Error\n");
}

void AppDelegate::saveJpeg(const platform::Image& image, const std::string& path, double quality) {
    // The old file is removed before encoding. If jpegData fails, the path is left empty.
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

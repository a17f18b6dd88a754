#pragma once
// Where the application lives: its home folder (Documents, tmp, Library), its
// bundle of pages and images, and its settings.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/AppSettings.h"

namespace breathward {

struct AppEnvironment {
    // The home folder's path, without a trailing slash.
    std::string homePath;
    // The bundle's resource folder (holding "www"); empty when the bundle has none.
    std::string bundleResourcePath;
    platform::AppSettings settings;

    // home + "/tmp/": the platform's temporary folder, with its trailing slash.
    std::string temporaryPath() const { return homePath + "/tmp/"; }
    std::string libraryPath() const { return homePath + "/Library"; }

    // $XDG_DATA_HOME/breathward, or ~/.local/share/breathward.
    static std::string defaultHomePath();
    // The resource folder beside the executable: "Resources" in the build tree,
    // or ../share/breathward when installed; empty when neither exists.
    static std::string defaultBundleResourcePath();

    // Reads the settings and points the shared facilities (user defaults, vendor
    // identifier, cipher settings) at this home. Fails with a description when
    // the settings cannot be read.
    static std::optional<AppEnvironment> prepare(const std::string& homePath,
                                                 const std::string& bundleResourcePath,
                                                 const std::optional<std::filesystem::path>& configFile,
                                                 std::string* errorDescription);
};

}  // namespace breathward

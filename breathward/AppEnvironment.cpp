/*
 * Works out where the application keeps its data and resources, and builds an AppEnvironment from
 * them. defaultHomePath and defaultBundleResourcePath derive defaults from the environment and the
 * executable's location. prepare trims the home path, then loads settings with the library folder
 * derived from that path. Only after the load succeeds does it point the user defaults file, the
 * device identifier file and the password cipher settings at that home.
 */
#include "breathward/AppEnvironment.h"

#include <unistd.h>

#include <cstdlib>

#include "breathward/PasswordCipher.h"
#include "platform/core/DeviceIdentity.h"
#include "platform/foundation/UserDefaults.h"

namespace breathward {

namespace fs = std::filesystem;

std::string AppEnvironment::defaultHomePath() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return std::string(xdg) + "/breathward";
    }
    const char* home = std::getenv("HOME");
    // With HOME unset or empty the path is relative to the working folder:
    // "./.local/share/breathward".
    return std::string(home && *home ? home : ".") + "/.local/share/breathward";
}

std::string AppEnvironment::defaultBundleResourcePath() {
    std::error_code error;
    // Any failure to resolve the link gives an empty result, which means no bundle.
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return "";
    fs::path folder = executable.parent_path();
    for (const fs::path& candidate : {folder / "Resources", folder / ".." / "share" / "breathward"}) {
        if (fs::is_directory(candidate, error)) return fs::weakly_canonical(candidate, error).string();
    }
    return "";
}

std::optional<AppEnvironment> AppEnvironment::prepare(
    const std::string& homePath, const std::string& bundleResourcePath,
    const std::optional<fs::path>& configFile, std::string* errorDescription) {
    AppEnvironment environment;
    environment.homePath = homePath;
    // Trailing slashes are trimmed so that libraryPath gives "/data/Library" for "/data//". A lone
    // "/" is kept because the size must exceed 1.
    while (environment.homePath.size() > 1 && environment.homePath.back() == '/') {
        environment.homePath.pop_back();
    }
    environment.bundleResourcePath = bundleResourcePath;

    platform::AppSettings::Sources sources;
    sources.configFile = configFile;
    sources.libraryFolder = environment.libraryPath();
    auto settings = platform::AppSettings::load(sources);
    if (!settings) {
        if (errorDescription) *errorDescription = settings.error().description;
        return std::nullopt;
    }
    environment.settings = std::move(settings.value());

    // These process-wide setters run only after the settings loaded, so a failed prepare leaves
    // them as they were.
    platform::UserDefaults::setStandardPath(environment.libraryPath() +
                                            "/Preferences/standard.json");
    platform::DeviceIdentity::setIdentifierFile(environment.libraryPath() + "/vendor-identifier");
    PasswordCipherSettings::set({environment.settings.passwordCipherKey,
                                 environment.settings.passwordCipherIv});
    return environment;
}

}  // namespace breathward

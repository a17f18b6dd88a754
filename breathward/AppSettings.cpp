/*
 * Builds breathward::AppSettings in layers: the key = value config file first, then environment
 * overrides, then a generated file that fills a missing password cipher key or IV. load calls
 * read, which writes nothing, and then completeCipher. A single table maps each key to a member
 * pointer, so the file pass and the environment pass accept the same names. Accessors such as
 * checkUsable, isKiosk and locationConfiguration check the stored strings on demand. Their errors
 * name the setting rather than its value.
 */
#include "breathward/AppSettings.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/crypto/AesCipher.h"
#include "platform/net/S3CurlBackend.h"

namespace breathward {

using platform::ConfigAssignment;
using platform::FileError;
using platform::FileManager;
using platform::FileResult;

namespace {

using Path = std::filesystem::path;

// Pairs a config key with the string member it sets; read assigns through loaded.*field, so every
// entry must point at a std::string member.
struct Setting {
    std::string_view key;
    std::string AppSettings::*field;
};

// The only keys read accepts, both in the file and, upper-cased behind BREATHWARD_, from the
// environment. A file key missing here fails the whole read.
constexpr std::array settings{
    Setting{"s3_endpoint", &AppSettings::s3Endpoint},
    Setting{"s3_bucket", &AppSettings::s3Bucket},
    Setting{"s3_region", &AppSettings::s3Region},
    Setting{"s3_access_key_id", &AppSettings::s3AccessKeyId},
    Setting{"s3_secret_access_key", &AppSettings::s3SecretAccessKey},
    Setting{"password_cipher_key", &AppSettings::passwordCipherKey},
    Setting{"password_cipher_iv", &AppSettings::passwordCipherIv},
    Setting{"audio_input_device", &AppSettings::audioInputDevice},
    Setting{"camera_source", &AppSettings::cameraSource},
    Setting{"camera_authorization", &AppSettings::cameraAuthorization},
    Setting{"microphone_authorization", &AppSettings::microphoneAuthorization},
    Setting{"kiosk", &AppSettings::kiosk},
    Setting{"keyboard_height", &AppSettings::keyboardHeight},
    Setting{"sample_sender_address", &AppSettings::sampleSenderAddress},
    Setting{"sample_smtp_host", &AppSettings::sampleSmtpHost},
    Setting{"sample_password_placeholder", &AppSettings::samplePasswordPlaceholder},
    Setting{"sample_recipient_1", &AppSettings::sampleRecipient1},
    Setting{"sample_recipient_2", &AppSettings::sampleRecipient2},
    Setting{"sample_recipient_3", &AppSettings::sampleRecipient3},
    Setting{"location_authorization_status", &AppSettings::locationAuthorizationStatus},
    Setting{"location_when_in_use_answer", &AppSettings::locationWhenInUseAnswer},
    Setting{"location_latitude", &AppSettings::locationLatitude},
    Setting{"location_longitude", &AppSettings::locationLongitude},
    Setting{"smtp_ca_file", &AppSettings::smtpCertificateAuthorityFile},
};

constexpr std::string_view cipherKeyName = "password_cipher_key";
constexpr std::string_view cipherIvName = "password_cipher_iv";

// Names the line only: a pasted secret may be all that stands on it, key included.
FileError unknownKey(const Path& file, const ConfigAssignment& assignment) {
    return platform::configLineError(file, assignment.line, "not a known setting");
}

std::string environmentName(std::string_view key) {
    std::string name = "BREATHWARD_";
    // Example: "s3_bucket" becomes "BREATHWARD_S3_BUCKET". The unsigned char cast keeps toupper
    // defined for bytes above 127.
    for (char c : key) name += char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

bool isGeneratedCipherText(std::string_view text) {
    // Accepts exactly 16 characters from '!' to '~', the range randomPrintableText draws from. A
    // hand-edited value with a blank or a control character is therefore refused.
    return text.size() == AppSettings::generatedCipherLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c <= '~'; });
}

// Printable ASCII without the blank (which the config format would trim), drawn without
// bias from the kernel's CSPRNG.
FileResult<std::string> randomPrintableText(std::size_t length) {
    // 94 characters, '!' through '~'. usableBelow is 256 / 94 * 94 = 188, and bytes from 188 up
    // are dropped, so each character comes from exactly two byte values.
    constexpr unsigned alphabetSize = '~' - '!' + 1;
    constexpr unsigned usableBelow = 256 / alphabetSize * alphabetSize;
    std::string text;
    while (text.size() < length) {
        std::array<unsigned char, 64> random;
        ssize_t count = ::getrandom(random.data(), random.size(), 0);
        // An interrupted call simply draws again; any other failure returns errno with the
        // description.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0)
            return FileError{errno, "could not draw random bytes for the password cipher"};
        // Stops mid-buffer once the length is reached. About 188 of every 256 bytes are kept, so a
        // 64-byte draw yields about 47 characters on average.
        for (ssize_t i = 0; i < count && text.size() < length; ++i) {
            if (random[i] < usableBelow) text += char('!' + random[i] % alphabetSize);
        }
    }
    return text;
}

struct CipherSecrets {
    std::string key;
    std::string iv;
};

FileResult<CipherSecrets> readGeneratedCipher(const Path& file) {
    auto assignments = platform::readConfigFile(file);
    if (!assignments) return assignments.error();
    CipherSecrets secrets;
    // A repeated key keeps its last value. Any key other than the two cipher names fails, naming
    // the line only.
    for (const auto& assignment : assignments.value()) {
        if (assignment.key == cipherKeyName)
            secrets.key = assignment.value;
        else if (assignment.key == cipherIvName)
            secrets.iv = assignment.value;
        else
            return unknownKey(file, assignment);
    }
    // A key or IV missing from the file stays empty and fails this length test as well.
    if (!isGeneratedCipherText(secrets.key) || !isGeneratedCipherText(secrets.iv)) {
        return FileError{EINVAL, "\"" + file.string() + "\" is damaged: it needs " +
                                     std::string(cipherKeyName) + " and " +
                                     std::string(cipherIvName) + " of 16 printable characters"};
    }
    return secrets;
}

FileResult<CipherSecrets> generatedCipher(const Path& libraryFolder) {
    if (libraryFolder.empty())
        return FileError{EINVAL, "no folder was given to keep a generated password cipher key"};
    Path file = AppSettings::generatedCipherFile(libraryFolder);
    // The first pass usually finds the file; otherwise it is written once and read back,
    // so that a racing start-up ends with the same key as the one that won.
    for (int pass = 0;; ++pass) {
        auto secrets = readGeneratedCipher(file);
        // Returns on success, on any error other than a missing file, and on the second pass
        // whatever that pass found, so the loop runs at most twice.
        if (secrets || secrets.error().code != ENOENT || pass == 1) return secrets;

        // Reached only on the first pass with the file missing. Example: pass 0 reads ENOENT,
        // writes the file here, and pass 1 reads it back.
        if (auto made = FileManager::createDirectory(libraryFolder); !made) return made.error();
        auto key = randomPrintableText(AppSettings::generatedCipherLength);
        if (!key) return key.error();
        auto iv = randomPrintableText(AppSettings::generatedCipherLength);
        if (!iv) return iv.error();
        std::string text =
            "# Generated once. Passwords stored with another key or IV cannot be read.\n" +
            std::string(cipherKeyName) + " = " + key.value() + "\n" + std::string(cipherIvName) +
            " = " + iv.value() + "\n";
        auto written = FileManager::writeNew(file, platform::asBytes(text), 0600);
        // EEXIST is passed over so that the next pass reads whichever file is there, including one
        // written by a racing start-up.
        if (!written && written.error().code != EEXIST) return written.error();
    }
}

// The whole text as a decimal number, whatever the process's locale.
std::optional<double> decimalNumber(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    // With chars_format::fixed an exponent such as "1e3" stops at 'e'. The stop != end test then
    // refuses it, as it refuses trailing text like "48.2N".
    auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

}  // namespace

platform::Result<platform::LocationConfiguration> AppSettings::locationConfiguration() const {
    using platform::Error;
    platform::LocationConfiguration configuration;
    // Both status names go through the same lookup. The error names the setting, never the text.
    auto status = platform::locationAuthorizationStatusNamed(locationAuthorizationStatus);
    if (!status) return Error{EINVAL, "location_authorization_status is not a known status name"};
    configuration.authorizationStatus = *status;
    auto answer = platform::locationAuthorizationStatusNamed(locationWhenInUseAnswer);
    if (!answer) return Error{EINVAL, "location_when_in_use_answer is not a known status name"};
    configuration.whenInUseAnswer = *answer;

    // Example: latitude "48.2" with an empty longitude fails here. Both empty leaves position
    // unset.
    if (locationLatitude.empty() != locationLongitude.empty())
        return Error{EINVAL,
                     "location_latitude and location_longitude go together: set both or "
                     "neither"};
    if (!locationLatitude.empty()) {
        auto latitude = decimalNumber(locationLatitude);
        if (!latitude) return Error{EINVAL, "location_latitude is not a decimal number"};
        auto longitude = decimalNumber(locationLongitude);
        if (!longitude) return Error{EINVAL, "location_longitude is not a decimal number"};
        configuration.position = platform::LocationCoordinate{*latitude, *longitude};
    }
    return configuration;
}

platform::Result<void> AppSettings::checkUsable() const {
    using platform::Error;
    // Sizes count bytes of the UTF-8 text, so 16 characters with one non-ASCII character make 17
    // bytes and are refused.
    if (!platform::AesCipher::isKeyLength(passwordCipherKey.size()))
        return Error{EINVAL, "the setting password_cipher_key must be 16, 24 or 32 bytes long"};
    if (passwordCipherIv.size() != platform::AesCipher::ivLength)
        return Error{EINVAL, "the setting password_cipher_iv must be 16 bytes long"};
    if (s3Bucket.empty()) return Error{EINVAL, "the setting s3_bucket must not be empty"};
    if (!s3Endpoint.empty()) {
        // The upload client's own reading of the endpoint, so that what passes here works there.
        if (auto url = platform::s3::objectUrl(s3Endpoint, s3Bucket, "key"); !url)
            return Error{EINVAL,
                         "the setting s3_endpoint cannot be used: " + url.error().description};
    }
    return {};
}

bool AppSettings::audioInputIsRecording() const {
    // Only these two spellings count; "take.Wav" is treated as a capture device name.
    return Path(audioInputDevice).extension() == ".wav" ||
           Path(audioInputDevice).extension() == ".WAV";
}

platform::Result<bool> AppSettings::isKiosk() const {
    // Exact match only: "True" fails. A value from the environment is not trimmed, so " true"
    // fails too.
    if (kiosk == "true") return true;
    if (kiosk == "false") return false;
    return platform::Error{EINVAL, "the setting kiosk must be \"true\" or \"false\""};
}

platform::Result<double> AppSettings::onScreenKeyboardHeight() const {
    // The negated test also refuses NaN.
    auto height = decimalNumber(keyboardHeight);
    if (!height || !(*height >= 0 && *height <= kMaximumKeyboardHeight))
        return platform::Error{EINVAL,
                               "the setting keyboard_height must be a number of pixels "
                               "from 0 to 4096"};
    return *height;
}

std::optional<Path> AppSettings::defaultConfigFile(const Environment& environment) {
    // An empty lookup function falls back to the process environment, as read does.
    Environment lookUp = environment ? environment : platform::processEnvironment;
    // The XDG rules ignore a relative config home.
    if (auto configHome = lookUp("XDG_CONFIG_HOME");
        configHome && !configHome->empty() && Path(*configHome).is_absolute())
        return Path(*configHome) / "breathward" / "breathward.conf";
    // Also reached when XDG_CONFIG_HOME is relative, e.g. "cfg", which is ignored in favour of
    // HOME.
    if (auto home = lookUp("HOME"); home && !home->empty())
        return Path(*home) / ".config" / "breathward" / "breathward.conf";
    return std::nullopt;
}

Path AppSettings::generatedCipherFile(const Path& libraryFolder) {
    return libraryFolder / "password-cipher.conf";
}

FileResult<AppSettings> AppSettings::load(const Sources& sources) {
    auto loaded = read(sources);
    if (!loaded) return loaded;
    if (auto completed = loaded->completeCipher(sources.libraryFolder); !completed)
        return completed.error();
    return loaded;
}

FileResult<AppSettings> AppSettings::read(const Sources& sources) {
    Environment environment =
        sources.environment ? sources.environment : platform::processEnvironment;
    AppSettings loaded;

    std::optional<Path> file = sources.configFile;
    // Only a file found by default may be absent. A file passed in must exist, and its ENOENT is
    // returned as an error.
    bool fileIsOptional = !file;
    if (!file) file = defaultConfigFile(environment);
    if (file) {
        auto assignments = platform::readConfigFile(*file);
        if (!assignments && !(fileIsOptional && assignments.error().code == ENOENT))
            return assignments.error();
        if (assignments) {
            for (const auto& assignment : assignments.value()) {
                auto setting = std::find_if(settings.begin(), settings.end(),
                                            [&](auto& s) { return s.key == assignment.key; });
                if (setting == settings.end()) return unknownKey(*file, assignment);
                // A key repeated in the file keeps its last value; the environment pass below can
                // still replace it.
                loaded.*(setting->field) = assignment.value;
            }
        }
    }

    // Environment values override the file and are taken even when empty. Example:
    // BREATHWARD_S3_BUCKET set to nothing clears the default bucket, which checkUsable then
    // refuses.
    for (const auto& setting : settings) {
        if (auto value = environment(environmentName(setting.key)))
            loaded.*(setting.field) = std::move(*value);
    }

    // A value of no known form would only show later, as a camera that never opens.
    if (!parseCameraSource(loaded.cameraSource))
        return FileError{
            EINVAL,
            "camera_source must be v4l2:<device>, still-image:<file>, test-pattern or none"};
    // Empty means nothing forced and passes. Any other value must be one of the four names that
    // forcedAuthorization knows.
    for (auto [key, value] :
         {std::pair{"camera_authorization", &loaded.cameraAuthorization},
          std::pair{"microphone_authorization", &loaded.microphoneAuthorization}}) {
        if (!value->empty() && !forcedAuthorization(*value))
            return FileError{EINVAL, std::string(key) +
                                         " must be authorized, denied, restricted, "
                                         "not-determined or empty"};
    }
    return loaded;
}

std::optional<platform::VideoSourceDescription> AppSettings::parseCameraSource(
    const std::string& text) {
    using platform::VideoSourceKind;
    const std::pair<std::string_view, VideoSourceKind> forms[] = {
        {"v4l2:", VideoSourceKind::v4l2Device},
        {"still-image:", VideoSourceKind::stillImage},
    };
    for (auto [prefix, kind] : forms) {
        // The length test refuses a bare prefix: "v4l2:" with no device after it gives no
        // description.
        if (text.size() > prefix.size() && text.starts_with(prefix))
            return platform::VideoSourceDescription{kind, text.substr(prefix.size())};
    }
    if (text == "test-pattern")
        return platform::VideoSourceDescription{VideoSourceKind::testPattern, ""};
    if (text == "none") return platform::VideoSourceDescription{VideoSourceKind::none, ""};
    return std::nullopt;
}

std::optional<platform::AuthorizationStatus> AppSettings::forcedAuthorization(
    const std::string& text) {
    using platform::AuthorizationStatus;
    const std::pair<std::string_view, AuthorizationStatus> names[] = {
        {"authorized", AuthorizationStatus::authorized},
        {"denied", AuthorizationStatus::denied},
        {"restricted", AuthorizationStatus::restricted},
        {"not-determined", AuthorizationStatus::notDetermined},
    };
    for (auto [name, status] : names) {
        if (text == name) return status;
    }
    return std::nullopt;
}

FileResult<> AppSettings::completeCipher(const Path& libraryFolder) {
    // With both configured, the generated file is neither read nor created, and libraryFolder may
    // be empty.
    if (!passwordCipherKey.empty() && !passwordCipherIv.empty()) return {};
    auto generated = generatedCipher(libraryFolder);
    if (!generated) return generated.error();
    // Only the missing half is taken from the file, so a configured key can pair with a generated
    // IV.
    if (passwordCipherKey.empty()) passwordCipherKey = std::move(generated.value().key);
    if (passwordCipherIv.empty()) passwordCipherIv = std::move(generated.value().iv);
    return {};
}

}  // namespace breathward

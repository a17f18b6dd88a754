#pragma once
// The application's own settings: the object-storage account, the key and IV of the password
// cipher, and the sample values that the settings page shows. None has a value in the
// source; they come from a config file and the environment, and the cipher key and IV, when
// nobody configured them, are generated once and kept in a file only the owner can read.
//
// Config file: "key = value" lines (platform/foundation/ConfigFile.h); the value is
// trimmed, so a value with leading or trailing blanks has to come from the environment. Each key
// can be overridden by the environment variable "BREATHWARD_" + the key in upper case
// (BREATHWARD_S3_ENDPOINT), taken verbatim, even when empty.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/Result.h"
#include "platform/foundation/ConfigFile.h"
#include "platform/location/ConfiguredLocationBackend.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/VideoSource.h"

namespace breathward {

struct AppSettings {
    // Object storage; no endpoint means the folder store under the home folder.
    std::string s3Endpoint;               // s3_endpoint
    std::string s3Bucket = "breathward";  // s3_bucket
    std::string s3Region = "us-east-1";   // s3_region
    std::string s3AccessKeyId;            // s3_access_key_id
    std::string s3SecretAccessKey;        // s3_secret_access_key

    // UTF-8 bytes of each are the AES key and the CBC initialisation vector.
    std::string passwordCipherKey;  // password_cipher_key
    std::string passwordCipherIv;   // password_cipher_iv

    // Where the tester's tones come from: "default" (the default capture device), an ALSA
    // capture device name ("hw:1,0"), or a WAV recording (a file name ending in ".wav").
    std::string audioInputDevice = "default";  // audio_input_device
    // "true": the window fills the screen, as on a kiosk; "false": a window of a phone's size.
    std::string kiosk = "false";  // kiosk
    // The height in pixels of the on-screen keyboard that a touch kiosk shows when a text field
    // takes the focus; "0" on a machine with a keyboard of its own.
    std::string keyboardHeight = "0";  // keyboard_height

    // The camera: "v4l2:" + a device node, "still-image:" + a JPEG or PNG file (demos,
    // tests), "test-pattern" or "none".
    std::string cameraSource = "v4l2:/dev/video0";  // camera_source
    // Statuses that hold whatever the devices say (tests, kiosks): "authorized", "denied",
    // "restricted" or "not-determined"; empty: what the device answers.
    std::string cameraAuthorization;      // camera_authorization
    std::string microphoneAuthorization;  // microphone_authorization

    std::string sampleSenderAddress = "sender@example.com";   // sample_sender_address
    std::string sampleSmtpHost = "smtp.example.com";          // sample_smtp_host
    std::string samplePasswordPlaceholder = "******";         // sample_password_placeholder
    std::string sampleRecipient1 = "recipient1@example.com";  // sample_recipient_1
    std::string sampleRecipient2 = "recipient2@example.com";  // sample_recipient_2
    std::string sampleRecipient3 = "recipient3@example.com";  // sample_recipient_3

    // The location service of a kiosk at a fixed site: the authorisation status before anyone
    // was asked and the answer a when-in-use request gets, by the names of
    // platform/location/Location.h, and the site's position in decimal degrees (both or
    // neither; without one no position is ever reported).
    std::string locationAuthorizationStatus = "not_determined";  // location_authorization_status
    std::string locationWhenInUseAnswer = "authorized_when_in_use";  // location_when_in_use_answer
    std::string locationLatitude;                                    // location_latitude
    std::string locationLongitude;                                   // location_longitude

    // The configured location service's settings; fails, naming the setting, for a status
    // name it does not know, a latitude or longitude that is not a decimal number, or only one
    // of the two.
    platform::Result<platform::LocationConfiguration> locationConfiguration() const;
    // A PEM file of authorities that the SMTP server's certificate may also be
    // signed by, besides the system's (a company's own authority); empty: none.
    std::string smtpCertificateAuthorityFile;  // smtp_ca_file

    using Environment = platform::EnvironmentLookup;

    struct Sources {
        // A file named on the command line; it must exist. Without one, the file in the
        // XDG config folder is read when it exists.
        std::optional<std::filesystem::path> configFile;
        // Where a generated cipher key and IV are kept: the home folder's "Library".
        std::filesystem::path libraryFolder;
        // Looks up an environment variable; empty means the process environment.
        Environment environment;
    };

    // Fails on an unreadable or malformed config file, an unknown key, or a generated
    // cipher file that cannot be made or read. Descriptions name files and line
    // numbers, never any part of a line.
    static platform::FileResult<AppSettings> load(const Sources& sources);
    // The two steps of load: read the file and the environment, writing nothing;
    // then take a cipher key or IV that nobody configured from the generated file.
    static platform::FileResult<AppSettings> read(const Sources& sources);
    platform::FileResult<> completeCipher(const std::filesystem::path& libraryFolder);

    // The camera that a camera_source text names; none for a text of no known form.
    static std::optional<platform::VideoSourceDescription> parseCameraSource(
        const std::string& text);
    // The status that a camera_authorization or microphone_authorization text forces;
    // none for the empty text (nothing forced) and for a text of no known name.
    static std::optional<platform::AuthorizationStatus> forcedAuthorization(
        const std::string& text);
    // Settings that could never work, refused before the program runs: a cipher key or IV
    // that the cipher cannot use (passwords would silently not be stored), an empty bucket,
    // an endpoint that is not an http or https URL. The error names the setting, never its
    // value.
    platform::Result<void> checkUsable() const;
    // The audio input names a WAV recording rather than a capture device.
    bool audioInputIsRecording() const;
    // The kiosk setting; fails for a value other than "true" or "false".
    platform::Result<bool> isKiosk() const;
    // The keyboard_height setting; fails for a value that is not a decimal number of pixels
    // from 0 to kMaximumKeyboardHeight.
    platform::Result<double> onScreenKeyboardHeight() const;
    static constexpr double kMaximumKeyboardHeight = 4096;

    // $XDG_CONFIG_HOME/breathward/breathward.conf, or ~/.config/breathward/breathward.conf.
    static std::optional<std::filesystem::path> defaultConfigFile(const Environment& environment);
    // The file in the library folder that holds a generated cipher key and IV.
    static std::filesystem::path generatedCipherFile(const std::filesystem::path& libraryFolder);
    static constexpr std::size_t generatedCipherLength = 16;
};

}  // namespace breathward

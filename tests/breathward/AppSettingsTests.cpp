/*
 * Checks how AppSettings::load builds settings: built-in defaults first, then a key = value config
 * file (found by the XDG rules or named explicitly), then BREATHWARD_ environment variables, which
 * win over the file. The fixture gives each test a fresh temporary root that holds the config and
 * home folders. A map stands in for the environment and reaches AppSettings::load as a lookup
 * function. Further tests cover how bad lines are reported without echoing their text, how a
 * missing password cipher key and IV are generated once into a file under the library folder and
 * reused, and how camera, audio, kiosk and keyboard-height values are parsed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>

#include "breathward/AppSettings.h"

namespace breathward {
namespace {

using platform::FileResult;

using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;

// A value that looks like a secret, made fresh for each run so that no real one is needed.
std::string fakeSecret(const std::string& label) {
    // Seeded from random_device on every call, so the value differs between runs and a check that
    // it is absent from an error message cannot pass by chance against a fixed string.
    std::mt19937 generator{std::random_device{}()};
    return "fake-" + label + "-" + std::to_string(generator());
}

// A generated key or IV must be exactly 16 characters, each between '!' and '~'. That rules out
// spaces and control characters.
bool isPrintableCipherText(const std::string& text) {
    return text.size() == 16 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c <= '~'; });
}

// Settings read from a private folder with a scripted environment.
class AppSettingsTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable
        // string passed through data(). After success it holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "bw-settings-XXXXXX").string();
        // An ASSERT failure in SetUp stops the test before any body runs against a missing folder.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // With XDG_CONFIG_HOME inside root, the default config file resolves to configFile(). HOME
        // inside root keeps the fallback path and the library out of the real home.
        environment["XDG_CONFIG_HOME"] = (root / "config").string();
        environment["HOME"] = (root / "home").string();
    }
    void TearDown() override { fs::remove_all(root); }

    // The file defaultConfigFile is expected to derive from XDG_CONFIG_HOME, as the XDG test
    // checks.
    fs::path configFile() const { return root / "config" / "breathward" / "breathward.conf"; }
    // Library folder handed to load; the generated cipher file is placed under it, at
    // generatedCipherFile(library()).
    fs::path library() const { return root / "home" / "Library"; }

    void writeConfig(const std::string& text) {
        // The fixture creates no folders of its own, so the parent chain is made here first.
        fs::create_directories(configFile().parent_path());
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before load reads it.
        std::ofstream(configFile()) << text;
    }

    // With no explicit file, load looks for the config at the default location.
    FileResult<AppSettings> load(std::optional<fs::path> explicitFile = std::nullopt) {
        // The lambda captures this, so environment changes made between two loads are seen by the
        // next one. An absent name yields nullopt, while a present empty string stays an empty
        // string.
        return AppSettings::load({explicitFile, library(), [this](const std::string& name) {
                                      auto found = environment.find(name);
                                      return found == environment.end()
                                                 ? std::nullopt
                                                 : std::optional<std::string>(found->second);
                                  }});
    }

    // Removed with everything under it in TearDown.
    fs::path root;
    // Variable name to value; anything not listed reads as unset.
    std::map<std::string, std::string> environment;
};

// With no config file and only the two path variables set, every value comes from the defaults,
// and the keyboard height default parses as 0.
TEST_F(AppSettingsTest, withoutAConfigFileTheDefaultsHold) {
    auto settings = load();
    ASSERT_TRUE(settings) << settings.error().description;
    EXPECT_EQ(settings.value().s3Endpoint, "");
    EXPECT_EQ(settings.value().s3Bucket, "breathward");
    EXPECT_EQ(settings.value().s3AccessKeyId, "");
    EXPECT_EQ(settings.value().s3SecretAccessKey, "");
    EXPECT_EQ(settings.value().samplePasswordPlaceholder.size(), 6u);
    EXPECT_THAT(settings.value().sampleRecipient3, HasSubstr("@"));
    ASSERT_TRUE(settings.value().onScreenKeyboardHeight());
    EXPECT_EQ(settings.value().onScreenKeyboardHeight().value(), 0);
}

TEST_F(AppSettingsTest, fileValuesAreReadAndTheEnvironmentOverridesThem) {
    auto secret = fakeSecret("secret");
    writeConfig(
        "# storage\n"
        "\n"
        "s3_endpoint = http://127.0.0.1:4569\n"
        "  s3_bucket=from-file  \r\n"
        "s3_region = ap-northeast-1\n"
        "s3_access_key_id = FAKEACCESSKEYID00001\n"
        "s3_secret_access_key = " +
        secret +
        "\n"
        "sample_smtp_host = smtp.example.org\n"
        "sample_recipient_2 = a=b@example.org\n");
    // Overrides the file's bucket. The CRLF bucket line is thus checked only for being accepted,
    // not for its value.
    environment["BREATHWARD_S3_BUCKET"] = "from-environment";
    // A variable that is set but empty still overrides: the file's endpoint gives way to "".
    environment["BREATHWARD_S3_ENDPOINT"] = "";
    // The expectation below keeps the padding, so environment values are used as given, not
    // trimmed.
    environment["BREATHWARD_SAMPLE_SENDER_ADDRESS"] = "  padded@example.org ";

    auto settings = load();
    ASSERT_TRUE(settings) << settings.error().description;
    const auto& s = settings.value();
    EXPECT_EQ(s.s3Endpoint, "");
    EXPECT_EQ(s.s3Bucket, "from-environment");
    EXPECT_EQ(s.s3Region, "ap-northeast-1");
    EXPECT_EQ(s.s3AccessKeyId, "FAKEACCESSKEYID00001");
    EXPECT_EQ(s.s3SecretAccessKey, secret);
    EXPECT_EQ(s.sampleSmtpHost, "smtp.example.org");
    EXPECT_EQ(s.sampleRecipient2, "a=b@example.org");
    EXPECT_EQ(s.sampleSenderAddress, "  padded@example.org ");
}

// The lambda reads through operator[], so an unset name comes back as an optional holding "", not
// as nullopt.
TEST_F(AppSettingsTest, defaultConfigFileFollowsTheXdgRules) {
    EXPECT_EQ(AppSettings::defaultConfigFile(
                  [this](const std::string& name) { return std::optional(environment[name]); }),
              configFile());
    // A relative XDG_CONFIG_HOME is ignored and the path falls back to HOME/.config.
    environment["XDG_CONFIG_HOME"] = "relative/config";
    EXPECT_EQ(AppSettings::defaultConfigFile(
                  [this](const std::string& name) { return std::optional(environment[name]); }),
              root / "home" / ".config" / "breathward" / "breathward.conf");
}

// A named file that is missing is an error naming that file; it does not fall back to the default.
TEST_F(AppSettingsTest, anExplicitConfigFileMustExist) {
    auto missing = load(root / "missing.conf");
    ASSERT_FALSE(missing);
    EXPECT_THAT(missing.error().description, HasSubstr("missing.conf"));

    auto explicitFile = root / "other.conf";
    std::ofstream(explicitFile) << "s3_region = eu-west-1\n";
    // The default file is also present, but the explicit one is the only one read, so "ignored"
    // never reaches s3Region.
    writeConfig("s3_region = ignored\n");
    auto settings = load(explicitFile);
    ASSERT_TRUE(settings) << settings.error().description;
    EXPECT_EQ(settings.value().s3Region, "eu-west-1");
}

TEST_F(AppSettingsTest, badLinesAreNamedByNumberAndNeverRepeated) {
    // A pasted secret is often all a line holds, as key or value.
    auto secret = fakeSecret("secret");
    for (const auto& line : {"s3_secret_access_key " + secret, "= " + secret,
                             "s3_secret_acess_key = " + secret, secret + "=", secret + " = x"}) {
        writeConfig("s3_region = eu-west-1\n" + line + "\n");
        auto settings = load();
        ASSERT_FALSE(settings) << line;
        EXPECT_THAT(settings.error().description, HasSubstr(configFile().string()));
        EXPECT_THAT(settings.error().description, HasSubstr("line 2"));
        EXPECT_THAT(settings.error().description, Not(HasSubstr(secret)));
        EXPECT_THAT(settings.error().description, Not(HasSubstr("acess")));
    }
}

// No key or IV is configured, so both are generated. The second load must read the same values
// back from the file instead of making new ones.
TEST_F(AppSettingsTest, missingCipherKeyAndIvAreGeneratedOnceForTheOwnerOnly) {
    auto first = load();
    ASSERT_TRUE(first) << first.error().description;
    auto key = first.value().passwordCipherKey;
    auto iv = first.value().passwordCipherIv;
    EXPECT_TRUE(isPrintableCipherText(key)) << key.size();
    EXPECT_TRUE(isPrintableCipherText(iv)) << iv.size();
    EXPECT_NE(key, iv);

    struct stat info;
    ASSERT_EQ(::stat(AppSettings::generatedCipherFile(library()).c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits, so only the permission bits are compared: owner
    // read and write, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto second = load();
    ASSERT_TRUE(second) << second.error().description;
    EXPECT_EQ(second.value().passwordCipherKey, key);
    EXPECT_EQ(second.value().passwordCipherIv, iv);
}

// Deleting the library folder removes the generated file. The next load then generates again, and
// the new values must differ from the first pair.
TEST_F(AppSettingsTest, eachInstallationGetsItsOwnGeneratedKey) {
    auto first = load();
    ASSERT_TRUE(first);
    fs::remove_all(library());
    auto second = load();
    ASSERT_TRUE(second);
    EXPECT_NE(first.value().passwordCipherKey, second.value().passwordCipherKey);
    EXPECT_NE(first.value().passwordCipherIv, second.value().passwordCipherIv);
}

// The key comes from the file and the IV from the environment. With both present, nothing is
// generated and no file is created.
TEST_F(AppSettingsTest, configuredCipherKeyAndIvWinAndNothingIsGenerated) {
    auto key = fakeSecret("key").substr(0, 16);
    auto iv = fakeSecret("iv").substr(0, 16);
    writeConfig("password_cipher_key = " + key + "\n");
    environment["BREATHWARD_PASSWORD_CIPHER_IV"] = iv;
    auto settings = load();
    ASSERT_TRUE(settings) << settings.error().description;
    EXPECT_EQ(settings.value().passwordCipherKey, key);
    EXPECT_EQ(settings.value().passwordCipherIv, iv);
    EXPECT_FALSE(fs::exists(AppSettings::generatedCipherFile(library())));
}

// Only the IV is missing, so the generated file is written and the IV comes from it, while the
// configured key is kept.
TEST_F(AppSettingsTest, onlyTheMissingHalfIsTakenFromTheGeneratedFile) {
    auto key = fakeSecret("key").substr(0, 16);
    environment["BREATHWARD_PASSWORD_CIPHER_KEY"] = key;
    auto settings = load();
    ASSERT_TRUE(settings) << settings.error().description;
    EXPECT_EQ(settings.value().passwordCipherKey, key);
    EXPECT_TRUE(isPrintableCipherText(settings.value().passwordCipherIv));
    EXPECT_TRUE(fs::exists(AppSettings::generatedCipherFile(library())));
}

// The generated file already exists but holds a short key. Load fails naming the file, without
// quoting its value, and leaves the file as written.
TEST_F(AppSettingsTest, aDamagedGeneratedFileIsReportedNotReplaced) {
    fs::create_directories(library());
    auto file = AppSettings::generatedCipherFile(library());
    std::ofstream(file) << "password_cipher_key = short\n";
    auto settings = load();
    ASSERT_FALSE(settings);
    EXPECT_THAT(settings.error().description, HasSubstr(file.string()));
    EXPECT_THAT(settings.error().description, Not(HasSubstr("short")));
    std::ifstream kept(file);
    std::string line;
    std::getline(kept, line);
    EXPECT_EQ(line, "password_cipher_key = short");
}

// No config, no environment and an empty library path: a key and IV would have to be generated
// with nowhere to write them, so load fails.
TEST_F(AppSettingsTest, generatingNeedsALibraryFolder) {
    auto settings = AppSettings::load(
        {std::nullopt, {}, [](const std::string&) { return std::optional<std::string>(); }});
    EXPECT_FALSE(settings);
}

}  // namespace
// The camera source must split into a kind and a location: after a "v4l2:" or "still-image:"
// prefix the rest is the location, while "test-pattern" and "none" stand alone with an empty
// location.
TEST_F(AppSettingsTest, cameraAudioInputAndKioskSettingsAreRead) {
    using platform::VideoSourceKind;
    struct Case {
        std::string camera;
        VideoSourceKind kind;
        std::string location;
    };
    const Case cameras[] = {
        {"v4l2:/dev/video2", VideoSourceKind::v4l2Device, "/dev/video2"},
        {"still-image:faces/anna.jpg", VideoSourceKind::stillImage, "faces/anna.jpg"},
        {"test-pattern", VideoSourceKind::testPattern, ""},
        {"none", VideoSourceKind::none, ""},
    };
    for (const auto& c : cameras) {
        SCOPED_TRACE(c.camera);
        environment["BREATHWARD_CAMERA_SOURCE"] = c.camera;
        auto settings = load();
        ASSERT_TRUE(settings) << settings.error().description;
        auto camera = AppSettings::parseCameraSource(settings.value().cameraSource);
        ASSERT_TRUE(camera);
        EXPECT_EQ(camera->kind, c.kind);
        EXPECT_EQ(camera->location, c.location);
    }
    // Erased so the later loads read the camera from the file or defaults, not from the last case.
    environment.erase("BREATHWARD_CAMERA_SOURCE");

    // A ".wav" input counts as a recording and "true" enables kiosk mode.
    writeConfig("audio_input_device = tester.wav\nkiosk = true\n");
    auto settings = load();
    ASSERT_TRUE(settings) << settings.error().description;
    EXPECT_TRUE(settings.value().audioInputIsRecording());
    ASSERT_TRUE(settings.value().isKiosk());
    EXPECT_TRUE(settings.value().isKiosk().value());

    // The environment overrides the file. "hw:1,0" is not a recording, and "yes" is refused:
    // isKiosk() returns an error naming the key, while load itself still succeeds.
    environment["BREATHWARD_AUDIO_INPUT_DEVICE"] = "hw:1,0";
    environment["BREATHWARD_KIOSK"] = "yes";
    settings = load();
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings.value().audioInputIsRecording());
    ASSERT_FALSE(settings.value().isKiosk());
    EXPECT_THAT(settings.value().isKiosk().error().description, HasSubstr("kiosk"));
}

// Accepted: plain decimal numbers from 0 to 4096 inclusive, fractions allowed. Rejected: anything
// above the range, negative values, empty text, words, units, a leading space, inf, nan and
// exponent form.
TEST_F(AppSettingsTest, theKeyboardHeightIsANumberOfPixelsInItsRange) {
    struct Case {
        std::string text;
        std::optional<double> height;
    };
    const Case cases[] = {
        {"0", 0},    {"320", 320}, {"287.5", 287.5}, {"4096", 4096}, {"4097", {}},
        {"-1", {}},  {"", {}},     {"tall", {}},     {"300px", {}},  {" 300", {}},
        {"inf", {}}, {"nan", {}},  {"1e3", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        environment["BREATHWARD_KEYBOARD_HEIGHT"] = c.text;
        auto settings = load();
        // Load succeeds whatever the text; a bad height surfaces only through
        // onScreenKeyboardHeight().
        ASSERT_TRUE(settings) << settings.error().description;
        auto height = settings.value().onScreenKeyboardHeight();
        if (c.height) {
            ASSERT_TRUE(height) << height.error().description;
            EXPECT_EQ(height.value(), *c.height);
        } else {
            ASSERT_FALSE(height);
            EXPECT_THAT(height.error().description, HasSubstr("keyboard_height"));
        }
    }
}

}  // namespace breathward

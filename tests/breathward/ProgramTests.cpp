// The breathward program as a person starts it, with clumsy arguments, a
// second instance on one home folder, settings files that are not files, and
// the signals that end it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

namespace fs = std::filesystem;
using bwtest::ChildProcess;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

namespace {

constexpr auto kWait = 20s;

class ProgramTest : public ::testing::Test {
protected:
    // The program with its settings, data and config folders under the test folder.
    ChildProcess::Options options(std::vector<std::string> arguments) const {
        ChildProcess::Options options;
        options.arguments = std::move(arguments);
        options.environment = {{"HOME", (folder.path() / "user").string()},
                               {"XDG_DATA_HOME", (folder.path() / "data").string()},
                               {"XDG_CONFIG_HOME", (folder.path() / "config").string()}};
        options.workingFolder = folder.path().string();
        // No display: the program runs the application core alone, as on a server.
        options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
        return options;
    }
    std::string home() const { return (folder.path() / "home").string(); }

    static bool isLaunched(const std::string& line) { return line == "copyFolders"; }

    // Runs to the end; the exit code.
    static int finish(ChildProcess& child) {
        auto status = child.waitForExit(kWait);
        EXPECT_TRUE(status) << "still running";
        return status.value_or(-1000);
    }

    bwtest::TemporaryFolder folder{"bw-program"};
};

TEST_F(ProgramTest, ClumsyArgumentsGiveOneLineAndExitTwo) {
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Case cases[] = {
        {{"--home", ""}, "the home folder is empty"},
        {{"--home", "/"}, "the home folder cannot be the file-system root"},
        {{"--home", "//."}, "the home folder cannot be the file-system root"},
        {{"--home"}, "usage: breathward"},
        {{"--frobnicate"}, "usage: breathward"},
        {{"--config", "missing.conf", "--home", "h"}, "missing.conf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "" : c.arguments.back());
        ChildProcess child(BREATHWARD, options(c.arguments));
        EXPECT_EQ(finish(child), 2);
        ASSERT_FALSE(child.err().empty());
        EXPECT_THAT(child.err().front(), HasSubstr(c.says));
        EXPECT_TRUE(child.out().empty());
    }
    // Nothing was made in the working folder or at the top of the file system.
    EXPECT_FALSE(fs::exists(folder.path() / "Library"));
    EXPECT_FALSE(fs::exists(folder.path() / "h"));
}

TEST_F(ProgramTest, WithoutAnAbsoluteHomeFolderItRefusesToStart) {
    auto noHome = options({});
    noHome.environment.erase("XDG_DATA_HOME");
    noHome.environment["HOME"] = "relative";
    ChildProcess child(BREATHWARD, noHome);
    EXPECT_EQ(finish(child), 2);
    ASSERT_EQ(child.err().size(), 1u);
    EXPECT_THAT(child.err().front(), HasSubstr("no home folder"));
    EXPECT_FALSE(fs::exists(folder.path() / "relative"));
}

TEST_F(ProgramTest, ARelativeHomeIsTakenFromTheWorkingFolder) {
    ChildProcess child(BREATHWARD, options({"--home", "relative/home"}));
    ASSERT_TRUE(child.waitForLine(isLaunched, kWait));
    EXPECT_TRUE(fs::is_directory(folder.path() / "relative" / "home" / "Documents" / "profile"));
    child.signal(SIGTERM);
    EXPECT_EQ(finish(child), 0);
}

TEST_F(ProgramTest, ASecondInstanceOnTheSameHomeRefusesToStart) {
    ChildProcess first(BREATHWARD, options({"--home", home()}));
    ASSERT_TRUE(first.waitForLine(isLaunched, kWait));

    ChildProcess second(BREATHWARD, options({"--home", home()}));
    EXPECT_EQ(finish(second), 2);
    ASSERT_EQ(second.err().size(), 1u);
    EXPECT_THAT(second.err().front(), HasSubstr("another breathward is running"));
    EXPECT_TRUE(second.out().empty()) << "the second instance launched";

    // Another home is free, and the first one's home is free again once it has gone.
    ChildProcess elsewhere(BREATHWARD, options({"--home", home() + "-2"}));
    EXPECT_TRUE(elsewhere.waitForLine(isLaunched, kWait));
    first.signal(SIGTERM);
    EXPECT_EQ(finish(first), 0);
    ChildProcess third(BREATHWARD, options({"--home", home()}));
    EXPECT_TRUE(third.waitForLine(isLaunched, kWait));
}

TEST_F(ProgramTest, SettingsThatAreNotASmallFileFailAtOnce) {
    auto fifo = folder.path() / "settings.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& config :
         {fifo.string(), std::string("/dev/zero"), folder.path().string()}) {
        SCOPED_TRACE(config);
        ChildProcess child(BREATHWARD, options({"--home", home(), "--config", config}));
        EXPECT_EQ(finish(child), 2);
        ASSERT_EQ(child.err().size(), 1u);
        EXPECT_THAT(child.err().front(), HasSubstr("not a regular file"));
    }
}

TEST_F(ProgramTest, ABadSettingsLineIsNamedByNumberNeverShown) {
    const std::string pasted = "Fake-Pasted-Secret-0123456789=";
    auto config = folder.path() / "breathward.conf";
    std::ofstream(config) << "s3_region = eu-west-1\n" << pasted << "\n";
    ChildProcess child(BREATHWARD, options({"--home", home(), "--config", config.string()}));
    EXPECT_EQ(finish(child), 2);
    ASSERT_EQ(child.err().size(), 1u);
    EXPECT_THAT(child.err().front(), HasSubstr(config.string() + "\" line 2"));
    EXPECT_THAT(child.err().front(), Not(HasSubstr("Fake-Pasted")));
}

TEST_F(ProgramTest, EachEndingSignalRunsTheTerminationSteps) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        ChildProcess child(BREATHWARD, options({"--home", home()}));
        ASSERT_TRUE(child.waitForLine(isLaunched, kWait));
        child.signal(signal);
        // Termination saves the store: its file exists afterwards.
        EXPECT_EQ(finish(child), 0);
        EXPECT_TRUE(fs::exists(home() + "/Library/Application Support/breathward.sqlite"));
        fs::remove_all(home());
    }
}

TEST_F(ProgramTest, AnIdleProgramSpendsNoProcessorTime) {
    ChildProcess child(BREATHWARD, options({"--home", home()}));
    ASSERT_TRUE(child.waitForLine(isLaunched, kWait));
    // Start-up's remaining lines come first; then one idle second is the span measured.
    child.linesWithin(200ms);
    double before = child.cpuSeconds();
    auto printed = child.linesWithin(1000ms);
    double spent = child.cpuSeconds() - before;
    EXPECT_LT(spent, 0.1) << "processor seconds in one idle second";
    EXPECT_TRUE(printed.empty()) << printed.front();
    child.signal(SIGTERM);
    EXPECT_EQ(finish(child), 0);
}

TEST_F(ProgramTest, HelpListsTheOptions) {
    ChildProcess child(BREATHWARD, options({"--help"}));
    EXPECT_EQ(finish(child), 0);
    ASSERT_FALSE(child.out().empty());
    EXPECT_THAT(child.out().front(), HasSubstr("usage: breathward"));
    std::string help;
    for (const auto& line : child.out()) help += line + "\n";
    for (const char* option :
         {"--home", "--config", "--audio-input", "--camera", "--kiosk", "--headless"}) {
        EXPECT_THAT(help, HasSubstr(option));
    }
}

TEST_F(ProgramTest, AnUnusableDeviceOrSettingGivesOneLineAndExitTwo) {
    auto config = folder.path() / "kiosk.conf";
    std::ofstream(config) << "kiosk = maybe\n";
    auto keyboard = folder.path() / "keyboard.conf";
    std::ofstream(keyboard) << "keyboard_height = -40\n";
    auto notWav = folder.path() / "noise.wav";
    std::ofstream(notWav) << "not a recording";
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Case cases[] = {
        {{"--audio-input", (folder.path() / "missing.wav").string()}, "missing.wav"},
        {{"--audio-input", notWav.string()}, "cannot be played"},
        {{"--audio-input", "hw:97,0"},
         "the audio input \"hw:97,0\" cannot be opened: capture device hw:97,0: cannot open"},
        {{"--camera", "/dev/video97"}, "the camera \"/dev/video97\" cannot be used"},
        {{"--camera", (folder.path() / "missing.jpg").string()}, "missing.jpg"},
        {{"--config", config.string()}, "kiosk must be \"true\" or \"false\""},
        {{"--config", keyboard.string()}, "keyboard_height must be a number of pixels"},
        {{"--camera"}, "--camera needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        auto arguments = c.arguments;
        arguments.insert(arguments.begin(), {"--home", home()});
        ChildProcess child(BREATHWARD, options(arguments));
        EXPECT_EQ(finish(child), 2);
        ASSERT_FALSE(child.err().empty());
        EXPECT_THAT(child.err().front(), HasSubstr(c.says));
        EXPECT_TRUE(child.out().empty()) << child.out().front();
    }
}

TEST_F(ProgramTest, AWorkingRecordingOrCaptureDeviceAndTheTestPictureAreTaken) {
    // A WAV recording made by hand: 8 kHz, 16-bit mono, a tenth of a second of silence.
    auto wav = folder.path() / "tones.wav";
    {
        std::ofstream out(wav, std::ios::binary);
        auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const uint32_t samples = 800;
        out << "RIFF";
        put32(36 + samples * 2);
        out << "WAVEfmt ";
        put32(16);
        put16(1);
        put16(1);
        put32(8000);
        put32(16000);
        put16(2);
        put16(16);
        out << "data";
        put32(samples * 2);
        for (uint32_t i = 0; i < samples; ++i) put16(0);
    }
    // ALSA's null device stands for a capture device chosen on purpose that opens.
    for (const std::string& input : {wav.string(), std::string("null")}) {
        SCOPED_TRACE(input);
        ChildProcess child(BREATHWARD, options({"--home", home(), "--audio-input", input,
                                                "--camera", "test", "--headless"}));
        ASSERT_TRUE(child.waitForLine(isLaunched, kWait))
            << (child.err().empty() ? "" : child.err().front());
        child.signal(SIGTERM);
        EXPECT_EQ(finish(child), 0);
    }
}

}  // namespace

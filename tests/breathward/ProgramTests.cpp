// The breathward program as a person starts it, with clumsy arguments, a
// second instance on one home folder, settings files that are not files, and
// the signals that end it, also in the middle of an upload.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "breathward/Outbox.h"
#include "platform/foundation/Bytes.h"
#include "tests/servers/S3TestServer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

namespace fs = std::filesystem;
using bwtest::ChildProcess;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

namespace {

// Each wait on a child, for a line or for its exit, gives up after this long, so a program that
// hangs fails its test instead of stalling the run.
constexpr auto kWait = 20s;

class ProgramTest : public ::testing::Test {
protected:
    // The program with its settings, data and config folders under the test folder.
    ChildProcess::Options options(std::vector<std::string> arguments) const {
        // Every test starts the program through these options, so its environment points only into
        // the test folder.
        ChildProcess::Options options;
        options.arguments = std::move(arguments);
        // HOME and the XDG folders sit under the test folder, so a run without --home still writes
        // nothing outside it.
        options.environment = {{"HOME", (folder.path() / "user").string()},
                               {"XDG_DATA_HOME", (folder.path() / "data").string()},
                               {"XDG_CONFIG_HOME", (folder.path() / "config").string()}};
        // Relative paths the program is given, such as "--home relative/home" or "--config
        // missing.conf", resolve against the test folder.
        options.workingFolder = folder.path().string();
        // No display: the program runs the application core alone, as on a server.
        options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
        return options;
    }
    // The folder the tests pass with --home. It is a sibling of the HOME folder "user", so each
    // test decides by its arguments whether the program uses it.
    std::string home() const { return (folder.path() / "home").string(); }

    // The tests treat the stdout line "copyFolders" as the sign that start-up is done. They wait
    // for it before sending a signal, so the signal never lands during start-up.
    static bool isLaunched(const std::string& line) { return line == "copyFolders"; }

    // Stops the program as a kiosk is shut down, and answers the store's own lines, which
    // come at termination (it saves the store, which opens it).
    static std::vector<std::string> storeLinesUntilStopped(ChildProcess& child) {
        // SIGTERM first, then a wait for exit code 0. Only after that is the captured stdout
        // complete enough to filter.
        child.signal(SIGTERM);
        EXPECT_EQ(finish(child), 0);
        std::vector<std::string> lines;
        for (const auto& line : child.out()) {
            // Keeps just the lines with the store's prefix, so a test can assert that exactly one
            // such line appeared.
            if (line.starts_with("PersistentContainer: ")) lines.push_back(line);
        }
        return lines;
    }

    // A WAV recording made by hand: 16-bit samples, a tenth of a second of silence.
    static void writeWav(const fs::path& path, uint32_t rate, uint16_t channels) {
        // Writes the canonical 44-byte header, then the samples. The program is expected to read
        // rate and channels from the header and refuse any but 8000 Hz mono.
        std::ofstream out(path, std::ios::binary);
        // Both helpers write the value's bytes exactly as they lie in memory.
        auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        // Data size for a tenth of a second: 8000 Hz mono gives 800 * 1 * 2 = 1600 bytes. 8000 Hz
        // stereo and 16000 Hz mono each give 3200.
        const uint32_t bytes = rate / 10 * channels * 2;
        out << "RIFF";
        // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus data. For
        // 8000 Hz mono that is 1636.
        put32(36 + bytes);
        out << "WAVEfmt ";
        put32(16);
        put16(1);
        put16(channels);
        put32(rate);
        // Byte rate is rate * channels * 2, so 16000 for 8000 Hz mono. The next field, block
        // align, is 2.
        put32(rate * channels * 2);
        put16(channels * 2);
        put16(16);
        out << "data";
        put32(bytes);
        // bytes / 2 zero samples of 16 bits each, so the data chunk holds exactly the size written
        // above.
        for (uint32_t i = 0; i < bytes / 2; ++i) put16(0);
    }
    // Overwrites the named file on each call, so a loop can reuse one name for a different
    // settings text per case.
    fs::path writeConfig(const std::string& name, const std::string& text) const {
        auto path = folder.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Runs to the end; the exit code.
    static int finish(ChildProcess& child) {
        // waitForExit yields no value while the child is still running after kWait.
        auto status = child.waitForExit(kWait);
        EXPECT_TRUE(status) << "still running";
        // -1000 is no exit code a process can report. A hung child therefore fails every EXPECT_EQ
        // against 0 or 2 instead of matching one.
        return status.value_or(-1000);
    }

    // Google Test builds a new fixture for each test, so each test gets its own folder under this
    // prefix.
    bwtest::TemporaryFolder folder{"bw-program"};
};

TEST_F(ProgramTest, ClumsyArgumentsGiveOneLineAndExitTwo) {
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    // Each case must end with exit code 2, with the expected text in the first stderr line and
    // nothing on stdout, that is, before launch.
    const Case cases[] = {
        {{"--home", ""}, "the home folder is empty"},
        {{"--home", "/"}, "the home folder cannot be the file-system root"},
        {{"--home", "//."}, "the home folder cannot be the file-system root"},
        {{"--home"}, "usage: breathward"},
        {{"--frobnicate"}, "usage: breathward"},
        {{"--config", "missing.conf", "--home", "h"}, "missing.conf"},
    };
    for (const auto& c : cases) {
        // The last argument tells the cases apart in a failure message, for example "//." from
        // "/".
        SCOPED_TRACE(c.arguments.empty() ? "" : c.arguments.back());
        ChildProcess child(BREATHWARD, options(c.arguments));
        EXPECT_EQ(finish(child), 2);
        ASSERT_FALSE(child.err().empty());
        EXPECT_THAT(child.err().front(), HasSubstr(c.says));
        EXPECT_TRUE(child.out().empty());
    }
    // Nothing was made in the working folder or at the top of the file system.
    EXPECT_FALSE(fs::exists(folder.path() / "Library"));
    // "h" comes from the --config case: the missing settings file must be refused before the home
    // folder "h" is made.
    EXPECT_FALSE(fs::exists(folder.path() / "h"));
}

TEST_F(ProgramTest, WithoutAnAbsoluteHomeFolderItRefusesToStart) {
    // No --home, no XDG_DATA_HOME and a relative HOME leave the program no absolute folder to
    // derive its home from.
    auto noHome = options({});
    noHome.environment.erase("XDG_DATA_HOME");
    noHome.environment["HOME"] = "relative";
    ChildProcess child(BREATHWARD, noHome);
    EXPECT_EQ(finish(child), 2);
    ASSERT_EQ(child.err().size(), 1u);
    EXPECT_THAT(child.err().front(), HasSubstr("no home folder"));
    // The refusal must come before anything is created relative to the working folder.
    EXPECT_FALSE(fs::exists(folder.path() / "relative"));
}

TEST_F(ProgramTest, ARelativeHomeIsTakenFromTheWorkingFolder) {
    ChildProcess child(BREATHWARD, options({"--home", "relative/home"}));
    ASSERT_TRUE(child.waitForLine(isLaunched, kWait));
    // "relative/home" is resolved against the working folder set in options. Start-up creates
    // Documents/profile inside it.
    EXPECT_TRUE(fs::is_directory(folder.path() / "relative" / "home" / "Documents" / "profile"));
    child.signal(SIGTERM);
    EXPECT_EQ(finish(child), 0);
}

TEST_F(ProgramTest, ASecondInstanceOnTheSameHomeRefusesToStart) {
    ChildProcess first(BREATHWARD, options({"--home", home()}));
    ASSERT_TRUE(first.waitForLine(isLaunched, kWait));

    // Same home as the first instance, which is still running.
    ChildProcess second(BREATHWARD, options({"--home", home()}));
    EXPECT_EQ(finish(second), 2);
    ASSERT_EQ(second.err().size(), 1u);
    EXPECT_THAT(second.err().front(), HasSubstr("another breathward is running"));
    // Nothing on stdout means the second instance stopped before ever printing the launch line.
    EXPECT_TRUE(second.out().empty()) << "the second instance launched";

    // Another home is free, and the first one's home is free again once it has gone.
    ChildProcess elsewhere(BREATHWARD, options({"--home", home() + "-2"}));
    EXPECT_TRUE(elsewhere.waitForLine(isLaunched, kWait));
    first.signal(SIGTERM);
    EXPECT_EQ(finish(first), 0);
    // Once the first instance has exited, its home can be used again, so whatever it held on that
    // home does not outlive it.
    ChildProcess third(BREATHWARD, options({"--home", home()}));
    EXPECT_TRUE(third.waitForLine(isLaunched, kWait));
}

TEST_F(ProgramTest, SettingsThatAreNotASmallFileFailAtOnce) {
    auto fifo = folder.path() / "settings.fifo";
    // The FIFO has no writer. A program that opened it for reading would block, and finish would
    // then report a hang after kWait instead of exit 2.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO, a character device that never ends, and a folder: each must be refused by its kind,
    // before any reading.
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
    // A settings line with this text must not appear in the error, only its number.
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
    // SIGTERM, SIGINT and SIGHUP must each give a clean exit (code 0) and a saved store.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        ChildProcess child(BREATHWARD, options({"--home", home()}));
        ASSERT_TRUE(child.waitForLine(isLaunched, kWait));
        child.signal(signal);
        // Termination saves the store: its file exists afterwards.
        EXPECT_EQ(finish(child), 0);
        EXPECT_TRUE(fs::exists(home() + "/Library/Application Support/breathward.sqlite"));
        // Removing the home means the next signal's run starts without a store, so its store file
        // must come from that run.
        fs::remove_all(home());
    }
}

TEST_F(ProgramTest, AnIdleProgramSpendsNoProcessorTime) {
    ChildProcess child(BREATHWARD, options({"--home", home()}));
    ASSERT_TRUE(child.waitForLine(isLaunched, kWait));
    // Start-up's remaining lines come first; then one idle second is the span measured.
    child.linesWithin(200ms);
    // cpuSeconds reads the child's processor time. The difference over a one-second window is what
    // gets measured.
    double before = child.cpuSeconds();
    auto printed = child.linesWithin(1000ms);
    double spent = child.cpuSeconds() - before;
    // Under a tenth of a processor second per idle second, with no output, counts as idle.
    EXPECT_LT(spent, 0.1) << "processor seconds in one idle second";
    EXPECT_TRUE(printed.empty()) << printed.front();
    child.signal(SIGTERM);
    EXPECT_EQ(finish(child), 0);
}

TEST_F(ProgramTest, HelpListsTheOptions) {
    ChildProcess child(BREATHWARD, options({"--help"}));
    // --help is a normal ending, code 0, with the usage on stdout rather than stderr.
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
    // "maybe" is neither true nor false, and -40 below is no pixel count. Both should be refused
    // by value.
    std::ofstream(config) << "kiosk = maybe\n";
    auto keyboard = folder.path() / "keyboard.conf";
    std::ofstream(keyboard) << "keyboard_height = -40\n";
    auto notWav = folder.path() / "noise.wav";
    std::ofstream(notWav) << "not a recording";
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    // Each case is run with --home prepended. The device or setting must be refused with exit 2
    // and nothing on stdout.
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
        // For "--camera" alone, front and back are the same word.
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        auto arguments = c.arguments;
        // --home goes first so the case's own arguments, such as a lone "--camera", stay last on
        // the command line.
        arguments.insert(arguments.begin(), {"--home", home()});
        ChildProcess child(BREATHWARD, options(arguments));
        EXPECT_EQ(finish(child), 2);
        ASSERT_FALSE(child.err().empty());
        EXPECT_THAT(child.err().front(), HasSubstr(c.says));
        EXPECT_TRUE(child.out().empty()) << child.out().front();
    }
}

TEST_F(ProgramTest, AWorkingRecordingOrCaptureDeviceAndTheTestPictureAreTaken) {
    auto wav = folder.path() / "tones.wav";
    // 8000 Hz mono, the only format accepted by the refusal cases below.
    writeWav(wav, 8000, 1);
    // ALSA's null device stands for a capture device chosen on purpose that opens.
    for (const std::string& input : {wav.string(), std::string("null")}) {
        SCOPED_TRACE(input);
        // Each input runs with the "test" camera and headless. Reaching the launch line is what
        // counts as taken.
        ChildProcess child(BREATHWARD, options({"--home", home(), "--audio-input", input,
                                                "--camera", "test", "--headless"}));
        // The first stderr line, if any, explains a failed start.
        ASSERT_TRUE(child.waitForLine(isLaunched, kWait))
            << (child.err().empty() ? "" : child.err().front());
        child.signal(SIGTERM);
        EXPECT_EQ(finish(child), 0);
    }
}

TEST_F(ProgramTest, WhatCanNeverWorkIsRefusedAtStartWithOneLine) {
    const std::string secret = "Fake-Cipher-Secret";
    // 16 kHz and stereo recordings, each differing from the accepted format in one property.
    writeWav(folder.path() / "16k.wav", 16000, 1);
    writeWav(folder.path() / "stereo.wav", 8000, 2);
    // This IV is exactly 16 bytes, so in the key case only the key's length is wrong.
    const std::string iv = "iv-of-16-bytes!!";
    struct Case {
        const char* name;
        std::string config;  // the settings file
        std::vector<std::string> arguments;
        const char* says;
    };
    // The key and IV cases use an 18-byte secret. Any refusal message must not contain it.
    const Case cases[] = {
        {"16 kHz recording",
         "",
         {"--audio-input", (folder.path() / "16k.wav").string()},
         "sample rate is 16000 Hz, expected 8000 Hz"},
        {"stereo recording",
         "",
         {"--audio-input", (folder.path() / "stereo.wav").string()},
         "2 channels, expected mono"},
        {"empty bucket", "s3_bucket =\n", {}, "s3_bucket must not be empty"},
        {"endpoint without a scheme",
         "s3_endpoint = s3.example.com\n",
         {},
         "s3_endpoint cannot be used: the endpoint has no scheme"},
        {"endpoint of another scheme",
         "s3_endpoint = ftp://s3.example.com\n",
         {},
         "s3_endpoint cannot be used: the endpoint's scheme \"ftp\" is neither https nor http"},
        {"key of 18 bytes",
         "password_cipher_key = " + secret + "\npassword_cipher_iv = " + iv + "\n",
         {},
         "password_cipher_key must be 16, 24 or 32 bytes long"},
        {"IV of 18 bytes",
         "password_cipher_iv = " + secret + "\n",
         {},
         "password_cipher_iv must be 16 bytes long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's arguments come first and the shared ones after. An empty settings text still
        // yields a config file, so each case rewrites "refused.conf".
        auto arguments = c.arguments;
        arguments.insert(arguments.end(), {"--home", home(), "--headless", "--config",
                                           writeConfig("refused.conf", c.config).string()});
        ChildProcess child(BREATHWARD, options(arguments));
        EXPECT_EQ(finish(child), 2);
        // Exactly one stderr line per refusal.
        ASSERT_EQ(child.err().size(), 1u);
        EXPECT_THAT(child.err().front(), HasSubstr(c.says));
        // The first 15 bytes of the secret are enough to catch an echo of the key or IV in the
        // message.
        EXPECT_THAT(child.err().front(), Not(HasSubstr(secret.substr(0, 15))));
        EXPECT_TRUE(child.out().empty()) << child.out().front();
    }
}

TEST_F(ProgramTest, SettingsThatCanWorkStart) {
    // The UTF-8 byte-order mark before the first key must not break parsing of that line.
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string config;
    };
    // The key lengths are 24 and 32 bytes and the IV 16 bytes, each a length the refusal cases
    // name as allowed.
    const Case cases[] = {
        {"a byte-order mark, an AES-192 key and an http endpoint",
         bom + "password_cipher_key = 24-byte-key-for-aes-192!\n"
               "password_cipher_iv = 16-byte-iv-here!\n"
               "s3_endpoint = http://127.0.0.1:9/storage\n"},
        {"an AES-256 key", "password_cipher_key = 32-byte-key-for-aes-256-cipher!!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share "usable.conf", rewritten per case.
        ChildProcess child(BREATHWARD, options({"--home", home(), "--headless", "--config",
                                                writeConfig("usable.conf", c.config).string()}));
        ASSERT_TRUE(child.waitForLine(isLaunched, kWait))
            << (child.err().empty() ? "" : child.err().front());
        child.signal(SIGTERM);
        EXPECT_EQ(finish(child), 0);
    }
}

TEST_F(ProgramTest, ADamagedStoreIsSetAsideAndTheRunGoesOn) {
    const fs::path support = fs::path(home()) / "Library" / "Application Support";
    const fs::path store = support / "breathward.sqlite";
    // A store the program made itself, then cut to its first page.
    std::string cut;
    {
        // A real store is made first by one clean run, so the "cut short" case starts from valid
        // bytes.
        ChildProcess child(BREATHWARD, options({"--home", home(), "--headless"}));
        ASSERT_TRUE(child.waitForLine(isLaunched, kWait));
        child.signal(SIGTERM);
        ASSERT_EQ(finish(child), 0);
        std::ifstream in(store, std::ios::binary);
        // Reads the whole store file into a string.
        cut.assign(std::istreambuf_iterator<char>(in), {});
        // More than 4096 bytes guarantees that the resize below really truncates the file.
        ASSERT_GT(cut.size(), 4096u);
        cut.resize(4096);
    }
    // The length is given explicitly so the trailing NUL belongs to the 16-byte header. A plain
    // literal would end before it.
    const std::string sqliteHeader("SQLite format 3\0", 16);
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    };
    // One case is a file with no SQLite header at all; the other has a valid first page but a
    // truncated body. Each has its own error text.
    const Case cases[] = {
        {"random bytes", std::string(4096, '\x5a'), "is damaged (file is not a database)"},
        {"cut short", cut, "is damaged (database disk image is malformed)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty support folder holding only the damaged file.
        fs::remove_all(support);
        fs::create_directories(support);
        std::ofstream(store, std::ios::binary) << c.bytes;

        ChildProcess child(BREATHWARD, options({"--home", home(), "--headless"}));
        ASSERT_TRUE(child.waitForLine(isLaunched, kWait));
        // The store is opened when it is saved at termination, so the damage line appears only
        // after the signal.
        auto lines = storeLinesUntilStopped(child);
        ASSERT_EQ(lines.size(), 1u);
        // The line names the file, the reason, the kept copy with ".damaged" appended, and the new
        // start, all in one line.
        EXPECT_EQ(lines[0], "PersistentContainer: the store file " + store.string() + " " + c.says +
                                "; it was kept as " + store.string() +
                                ".damaged and a new store begins");
        EXPECT_TRUE(child.err().empty()) << child.err().front();

        std::ifstream kept(store.string() + ".damaged", std::ios::binary);
        // The damaged bytes are kept unchanged.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.bytes);
        std::ifstream fresh(store, std::ios::binary);
        std::string header(16, '\0');
        // A new store is recognized by the SQLite header at its start.
        fresh.read(header.data(), 16);
        EXPECT_EQ(header, sqliteHeader) << "no new store";
    }
}

TEST_F(ProgramTest, AStoreFolderThatCannotBeWrittenKeepsTheStoreInMemory) {
    const fs::path support = fs::path(home()) / "Library" / "Application Support";
    fs::create_directories(support);
    // Root ignores permission bits: the folder is a read-only mount, in a mount namespace of
    // the program's own.
    auto readOnly = options({"-m", "sh", "-c", "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"",
                             support.string(), BREATHWARD, "--home", home(), "--headless"});
    ChildProcess child("/usr/bin/unshare", readOnly);
    // Without permission to make the namespace or the mount, the launch line never comes. The test
    // is then skipped, not failed.
    if (!child.waitForLine(isLaunched, kWait)) {
        finish(child);
        GTEST_SKIP() << "no read-only mount here: "
                     << (child.err().empty() ? "" : child.err().front());
    }
    auto lines = storeLinesUntilStopped(child);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("the store file " + (support / "breathward.sqlite").string() +
                                    " cannot be opened ("));
    EXPECT_THAT(lines[0], HasSubstr("; the store is kept in memory for this run"));
    // Keeping the store in memory leaves the read-only folder with nothing written into it.
    EXPECT_TRUE(fs::is_empty(support));
}

TEST_F(ProgramTest, AnUploadCutShortByASignalIsSentAtTheNextStart) {
    const std::string bucket = "bw-program-test";
    // Fresh credentials for the test server, written into the settings file below.
    const std::string accessKeyId = testsupport::randomAccessKeyId();
    const std::string secret = testsupport::randomSecretAccessKey();
    testsupport::S3TestServer server({accessKeyId, secret, "eu-central-1", {bucket}});
    ASSERT_EQ(server.start(), "");
    auto config = folder.path() / "storage.conf";
    std::ofstream(config) << "s3_endpoint = " << server.endpoint() << "\ns3_bucket = " << bucket
                          << "\ns3_region = eu-central-1\ns3_access_key_id = " << accessKeyId
                          << "\ns3_secret_access_key = " << secret << "\n";
    // A test that an earlier run could not send.
    const std::string recordKey = "check/csv/year=2026/month=12/day=14/E123_20261214_053007.csv";
    const std::string photoKey = "check/jpg/year=2026/month=12/day=14/E123_20261214_053007.jpg";
    const fs::path outboxFolder = home() + "/Library/Outbox";
    // The unsent test is put into the outbox folder under the home before any program starts.
    auto outbox = breathward::Outbox::make(outboxFolder, nullptr);
    const std::string entry = "20261214_053007.000_E123";
    ASSERT_TRUE(outbox->add(entry, recordKey, "0.12,E123", photoKey));
    ASSERT_TRUE(outbox->addPhoto(entry, platform::asBytes("the blow's photo")));
    // The test lets go of the entry after writing both the record and the photo.
    outbox->release(entry);
    const auto arguments = options({"--home", home(), "--config", config.string()});
    // Builds a predicate that matches exactly the stdout line `Outbox: sent "<key>"`.
    auto isSent = [](const std::string& key) {
        return
            [line = "Outbox: sent \"" + key + "\""](const std::string& out) { return out == line; };
    };

    // The storage takes the record but does not answer before the signal comes.
    ASSERT_TRUE(server.hold("."));
    int held = 0;
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        ChildProcess child(BREATHWARD, arguments);
        // Held requests accumulate over the runs: the first run waits for 1, the second for 2. So
        // each signal arrives only while that run's upload is held.
        ASSERT_EQ(server.waitUntilHeld(++held), held);
        child.signal(signal);
        EXPECT_EQ(finish(child), 0);
        // A cut upload must never be reported as sent.
        EXPECT_TRUE(std::none_of(child.out().begin(), child.out().end(), isSent(recordKey)));
        // After each cut run, the entry and both of its files are still in the outbox.
        EXPECT_EQ(outbox->entries(), std::vector<std::string>{entry});
        EXPECT_TRUE(fs::exists(outbox->file(entry, breathward::Outbox::Object::record)));
        EXPECT_TRUE(fs::exists(outbox->file(entry, breathward::Outbox::Object::photo)));
    }

    // The cut uploads never reach the store; the next start sends both, record first.
    ASSERT_TRUE(server.release());
    ChildProcess child(BREATHWARD, arguments);
    // Waiting for the photo's line is enough, since the record must be sent before it.
    ASSERT_TRUE(child.waitForLine(isSent(photoKey), kWait))
        << (child.err().empty() ? "" : child.err().front());
    child.signal(SIGTERM);
    EXPECT_EQ(finish(child), 0);
    auto record = std::find_if(child.out().begin(), child.out().end(), isSent(recordKey));
    // The record's line must come before the photo's line in stdout.
    EXPECT_LT(record, std::find_if(child.out().begin(), child.out().end(), isSent(photoKey)));
    EXPECT_EQ(server.getObject(bucket, recordKey).body, "0.12,E123");
    EXPECT_EQ(server.getObject(bucket, photoKey).body, "the blow's photo");
    // Both uploads succeeded, so the entry is gone from the outbox.
    EXPECT_TRUE(outbox->entries().empty());
}

}  // namespace

/*
 * Tests UserDefaults, a key-value store kept in one JSON file, with the main RunLoop doing the
 * writing. Stores opened on the same path share one set of values, so each change is readable at
 * once. Every change made since the last write reaches the file in one replacement on the next
 * turn of the main loop, or at once through synchronize, setAndSynchronize or the store's end.
 * FileReplacements counts those replacements and onDisk reads the result back. Files that cannot
 * be read are left untouched, and damaged ones are kept aside. A closing Pasteboard test checks
 * the general pasteboard's text and change hook.
 */
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/core/Console.h"
#include "platform/core/RunLoop.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FileReplacements.h"
#include "tests/support/PrivateMount.h"
#include "tests/support/TemporaryFolder.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Changes are written by the main loop; the tests turn it by hand.
        RunLoop::main();
        // The folder must exist, since several tests count its entries to prove that no temporary
        // or set-aside file is left.
        fs::create_directories(folder_);
    }

    static std::string readFile(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // What the file holds now, as JSON; null when there is no file or it does not parse.
    nlohmann::json onDisk() const {
        // With exceptions turned off, a failed parse gives a discarded value instead of throwing;
        // a missing file reads as "" and so also comes back as null.
        auto parsed = nlohmann::json::parse(readFile(path_), nullptr, false);
        return parsed.is_discarded() ? nlohmann::json() : parsed;
    }
    static void turnMainLoop() { RunLoop::main().runOnce(); }

    // Declared first because members are initialized in declaration order, and folder_ and path_
    // are built from its path.
    bwtest::TemporaryFolder temporary_{"bw-defaults"};
    fs::path folder_ = temporary_.path() / "Library" / "Preferences";
    std::string path_ = (folder_ / "standard.json").string();
};

// Leaving the inner block ends the store, which writes what is pending, so the reopened store
// reads the values from the file. A single entry in the folder shows that the temporary file used
// for the replacement is gone.
TEST_F(UserDefaultsTest, ValuesSurviveANewStoreOnTheSameFile) {
    {
        UserDefaults defaults(path_);
        defaults.set("ProfileSetting", R"({"shain_id":"E123","last_name":"山田"})");
        defaults.setInteger("powerMethod", 2);
        defaults.setFloat("noiseLevel", 0.5f);
        defaults.setBool("flag", true);
    }
    UserDefaults reopened(path_);
    EXPECT_EQ(reopened.string("ProfileSetting"), R"({"shain_id":"E123","last_name":"山田"})");
    EXPECT_EQ(reopened.integer("powerMethod"), 2);
    EXPECT_FLOAT_EQ(reopened.floatValue("noiseLevel"), 0.5f);
    EXPECT_TRUE(reopened.boolValue("flag"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), {}), 1) << "a temporary file is left";
}

// Reads never fail: a missing string is nullopt, missing numbers are 0, text read as an integer is
// 0, and the double 2.75 reads as the integer 2 and as the string "2.75".
TEST_F(UserDefaultsTest, AbsentAndMismatchedValuesReadSoftly) {
    UserDefaults defaults(path_);
    defaults.set("text", "abc");
    defaults.setDouble("real", 2.75);
    EXPECT_EQ(defaults.string("missing"), std::nullopt);
    EXPECT_EQ(defaults.integer("missing"), 0);
    EXPECT_EQ(defaults.floatValue("missing"), 0.0f);
    EXPECT_EQ(defaults.integer("text"), 0);
    EXPECT_EQ(defaults.integer("real"), 2);
    EXPECT_EQ(defaults.string("real"), "2.75");
    EXPECT_FALSE(defaults.contains("missing"));
    defaults.remove("text");
    EXPECT_FALSE(defaults.contains("text"));
}

TEST_F(UserDefaultsTest, ObjectsOnOneFileShareOneStore) {
    UserDefaults first(path_);
    UserDefaults second(path_);
    first.set("AppSetting", "{}");
    EXPECT_EQ(second.string("AppSetting"), "{}");
}

// Five changes from two objects on one path make one write of their net result: ProfileSetting was
// set and then removed so it is absent, and powerMethod holds its last value, 2. A turn with
// nothing changed writes nothing, and a later change schedules a second write.
TEST_F(UserDefaultsTest, ChangesOfOneTurnAreWrittenOnceWhenTheMainLoopRuns) {
    bwtest::FileReplacements writes(path_);
    UserDefaults defaults(path_);
    UserDefaults other(path_);
    defaults.set("ProfileSetting", "{}");
    defaults.setInteger("powerMethod", 1);
    other.setFloat("noiseLevel", 0.5f);
    defaults.setInteger("powerMethod", 2);
    defaults.remove("ProfileSetting");
    // Readers see every change at once, before anything is written.
    EXPECT_EQ(other.integer("powerMethod"), 2);
    EXPECT_FALSE(other.contains("ProfileSetting"));
    EXPECT_EQ(writes.count(), 0);
    EXPECT_FALSE(fs::exists(path_));

    turnMainLoop();
    EXPECT_EQ(writes.count(), 1);
    // noiseLevel was stored as 0.5f, and it compares equal to the JSON 0.5 because 0.5 is exact in
    // a float.
    EXPECT_EQ(onDisk(), (nlohmann::json{{"powerMethod", 2}, {"noiseLevel", 0.5}}));

    turnMainLoop();
    EXPECT_EQ(writes.count(), 1) << "nothing changed, nothing to write";
    defaults.setBool("flag", true);
    turnMainLoop();
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(onDisk()["flag"], true);
}

// Two sets and one synchronize make exactly one replacement holding both keys.
TEST_F(UserDefaultsTest, SynchronizeWritesPendingChangesAtOnce) {
    bwtest::FileReplacements writes(path_);
    UserDefaults defaults(path_);
    EXPECT_TRUE(defaults.synchronize()) << "nothing pending is nothing to fail";
    EXPECT_EQ(writes.count(), 0);
    defaults.set("AlertSetting", "[]");
    defaults.set("ScanMailSetting", "[]");
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(onDisk(), (nlohmann::json{{"AlertSetting", "[]"}, {"ScanMailSetting", "[]"}}));
    // The flush already scheduled for this turn finds nothing left to write.
    turnMainLoop();
    EXPECT_EQ(writes.count(), 1);
}

// The write happens when the store ends, not when the loop turns, and the later turn must leave
// the count at 1.
TEST_F(UserDefaultsTest, AStoreThatEndsWritesWhatIsPending) {
    bwtest::FileReplacements writes(path_);
    {
        UserDefaults defaults(path_);
        defaults.set("SmtpMailSetting", "{}");
        defaults.setInteger("powerMethod", 1);
    }
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(onDisk(), (nlohmann::json{{"SmtpMailSetting", "{}"}, {"powerMethod", 1}}));
    // The loop's flush of the ended store must not touch the file again.
    turnMainLoop();
    EXPECT_EQ(writes.count(), 1);
}

// Four threads each make 50 changes through their own object on the same path; once they are
// joined, the main thread's object sees each key's last value, 49. The file is still untouched
// until the main loop turns, and then it is replaced once.
TEST_F(UserDefaultsTest, ChangesFromOtherThreadsAreWrittenByTheMainLoop) {
    bwtest::FileReplacements writes(path_);
    UserDefaults defaults(path_);
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker) {
        workers.emplace_back([&, worker] {
            UserDefaults mine(path_);
            for (int i = 0; i < 50; ++i) mine.setInteger("key" + std::to_string(worker), i);
        });
    }
    for (auto& thread : workers) thread.join();
    for (int worker = 0; worker < 4; ++worker)
        EXPECT_EQ(defaults.integer("key" + std::to_string(worker)), 49);
    EXPECT_EQ(writes.count(), 0);
    turnMainLoop();
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(onDisk()["key3"], 49);
}

// For a folder in the file's place and for a file this process may not read, the store warns once,
// still works in memory, and leaves the path's type, permissions and content as they were, with no
// .damaged copy and no other entry in the folder.
TEST_F(UserDefaultsTest, FileThatCannotBeReadIsNeverOverwritten) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool readAsAnotherUser;
    };
    const Case cases[] = {
        {"a folder in its place",
         [](const fs::path& at) {
             fs::create_directories(at);
             std::ofstream(at / "inside") << "kept";
         },
         false},
        // Root reads anything, so the store is opened with another user's file access.
        {"no permission to read",
         [](const fs::path& at) {
             std::ofstream(at) << R"({"ProfileSetting":"{\"shain_id\":\"E123\"}"})";
             fs::permissions(at, fs::perms::none);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case made, so each case starts from an empty path.
        fs::remove_all(path_);
        c.make(path_);
        auto before = fs::status(path_);
        std::string contentBefore = fs::is_regular_file(before) ? readFile(path_) : "";
        OutputCapture console;
        {
            // The file-system user changes only around construction, where the read must fail.
            // Switching back lets the test read the file, and the later write attempt runs with
            // full access, so the file stays untouched because the store refuses to write, not
            // because of a permission error.
            if (c.readAsAnotherUser) setfsuid(65534);
            UserDefaults defaults(path_);
            if (c.readAsAnotherUser) setfsuid(0);
            ASSERT_EQ(console.writes().size(), 1u);
            EXPECT_NE(console.writes()[0].find(path_ + " cannot be read"), std::string::npos)
                << console.writes()[0];
            EXPECT_NE(console.writes()[0].find("left as it is"), std::string::npos)
                << console.writes()[0];
            // The values still work for the run.
            defaults.set("ProfileSetting", "{}");
            EXPECT_EQ(defaults.string("ProfileSetting"), "{}");
            turnMainLoop();
        }
        auto after = fs::status(path_);
        EXPECT_EQ(after.type(), before.type());
        EXPECT_EQ(after.permissions(), before.permissions());
        if (fs::is_regular_file(after)) {
            EXPECT_EQ(readFile(path_), contentBefore);
        } else {
            EXPECT_EQ(readFile(fs::path(path_) / "inside"), "kept");
        }
        EXPECT_FALSE(fs::exists(path_ + ".damaged"));
        // One entry: the folder or file at path_ itself, with no temporary file beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_), {}), 1);
    }
}

// A setAndSynchronize that fails on a read-only mount returns an error naming the path and the
// system's reason. The keys of that call go back to their old values or absence, while an
// unrelated pending change stays and the file is unchanged. The next save that succeeds writes the
// pending change too, and leaves out PasswordSetting from the failed call.
TEST_F(UserDefaultsTest, ASaveThatCannotBeWrittenLeavesTheValuesAsTheyWere) {
    {
        UserDefaults defaults(path_);
        defaults.set("AppSetting", "old");
        ASSERT_TRUE(defaults.synchronize());
    }
    const std::string fileBefore = readFile(path_);
    UserDefaults defaults(path_);
    OutputCapture console;
    {
        bwtest::PrivateMount readOnly(folder_, bwtest::PrivateMount::readOnly);
        if (!readOnly.isMounted())
            GTEST_SKIP() << "no read-only mount here: " << readOnly.problem();
        defaults.set("pending", "of another part");
        auto saved = defaults.setAndSynchronize({{"AppSetting", "new"}, {"PasswordSetting", "x"}});
        ASSERT_FALSE(saved);
        EXPECT_NE(saved.error().description.find("could not write " + path_), std::string::npos)
            << saved.error().description;
        EXPECT_NE(saved.error().description.find("Read-only file system"), std::string::npos)
            << saved.error().description;
        EXPECT_EQ(defaults.string("AppSetting"), "old");
        EXPECT_FALSE(defaults.contains("PasswordSetting"));
        EXPECT_EQ(defaults.string("pending"), "of another part");
    }
    EXPECT_EQ(readFile(path_), fileBefore);

    // What another part changed meanwhile is written with the next save that works.
    ASSERT_TRUE(defaults.setAndSynchronize({{"AppSetting", "new"}}));
    EXPECT_EQ(onDisk()["AppSetting"], "new");
    EXPECT_EQ(onDisk()["pending"], "of another part");
    EXPECT_FALSE(onDisk().contains("PasswordSetting"));
}

// With a folder at the path, synchronize reports false and the folder stays.
TEST_F(UserDefaultsTest, UnreadableFileRefusesToSynchronize) {
    fs::create_directories(path_);
    OutputCapture console;
    UserDefaults defaults(path_);
    defaults.set("AppSetting", "{}");
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_TRUE(fs::is_directory(path_));
}

// Truncated JSON reads as an empty store. The console line names the .damaged copy, which holds
// the original bytes, and later writes go to the path itself without touching that copy.
TEST_F(UserDefaultsTest, DamagedFileIsReportedKeptAsideAndReadAsEmpty) {
    std::ofstream(path_) << "{\"ProfileSetting\": \"half";
    OutputCapture console;
    UserDefaults defaults(path_);
    EXPECT_EQ(defaults.string("ProfileSetting"), std::nullopt);
    ASSERT_EQ(console.writes().size(), 1u);
    EXPECT_NE(console.writes()[0].find("damaged; it was kept as " + path_ + ".damaged"),
              std::string::npos)
        << console.writes()[0];
    EXPECT_EQ(readFile(path_ + ".damaged"), "{\"ProfileSetting\": \"half");
    defaults.set("ProfileSetting", "{}");
    turnMainLoop();
    EXPECT_EQ(UserDefaults(path_).string("ProfileSetting"), "{}");
    EXPECT_EQ(readFile(path_ + ".damaged"), "{\"ProfileSetting\": \"half");
}

// 247 letters plus ".json" make a 252-character name; adding ".damaged" would make 260, beyond the
// usual 255-byte limit for a file name. The store then reports that it could not set the file
// aside, works in memory, and never writes over the file.
TEST_F(UserDefaultsTest, DamagedFileThatCannotBeSetAsideIsLeftAsItIs) {
    // A name so long that the name set aside would exceed what the file system allows.
    std::string path = (folder_ / (std::string(247, 'x') + ".json")).string();
    std::ofstream(path) << "{\"ProfileSetting\": \"half";
    OutputCapture console;
    {
        UserDefaults defaults(path);
        ASSERT_EQ(console.writes().size(), 1u);
        std::string line = console.writes()[0];
        EXPECT_NE(line.find(path + " is damaged and could not be set aside"), std::string::npos)
            << line;
        EXPECT_EQ(line.find("kept as"), std::string::npos) << line;
        defaults.set("ProfileSetting", "{}");
        EXPECT_EQ(defaults.string("ProfileSetting"), "{}");
        turnMainLoop();
    }
    EXPECT_EQ(readFile(path), "{\"ProfileSetting\": \"half");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), {}), 1);
}

// A 0xFF byte is not valid UTF-8; setting it must not throw, the other key still persists, and on
// reopening the byte reads back as U+FFFD (EF BF BD).
TEST_F(UserDefaultsTest, TextThatIsNotUtf8IsStoredWithoutStoppingTheProgram) {
    {
        UserDefaults defaults(path_);
        EXPECT_NO_THROW(defaults.set("ProfileSetting", "{\"last_name\":\"\xff\"}"));
        defaults.set("AppSetting", "{}");
    }
    UserDefaults reopened(path_);
    EXPECT_EQ(reopened.string("AppSetting"), "{}");
    EXPECT_EQ(reopened.string("ProfileSetting"), "{\"last_name\":\"\xEF\xBF\xBD\"}");
}

// The stale file bears this process's id and is given every permission; after a write, the real
// file must have no group or other bits (mode & 077 == 0).
TEST_F(UserDefaultsTest, FileIsPrivateToTheOwner) {
    // A temporary file left by a crash with wider permissions must not pass them on.
    std::ofstream(path_ + ".tmp-" + std::to_string(::getpid())) << "{}";
    fs::permissions(path_ + ".tmp-" + std::to_string(::getpid()), fs::perms::all);
    UserDefaults defaults(path_);
    defaults.set("PasswordSetting", "cipher text");
    turnMainLoop();
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
}

}  // namespace

// general() is one shared pasteboard, so the hook is cleared at the end to keep it from writing
// into seen after this test's locals are gone.
TEST(PasteboardTest, GeneralPasteboardKeepsTextAndTellsItsHook) {
    std::string seen;
    Pasteboard::general().setChangeHandler([&](const std::string& text) { seen = text; });
    Pasteboard::general().setString("ABCA0A1A5B");
    EXPECT_EQ(Pasteboard::general().string(), "ABCA0A1A5B");
    EXPECT_EQ(seen, "ABCA0A1A5B");
    Pasteboard::general().setChangeHandler(nullptr);
}

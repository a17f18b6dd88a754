#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/core/Console.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/UserDefaults.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("bw-defaults-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        path = (folder / "Library" / "Preferences" / "standard.json").string();
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
    std::string path;
};

}  // namespace

TEST_F(UserDefaultsTest, ValuesSurviveANewStoreOnTheSameFile) {
    {
        UserDefaults defaults(path);
        defaults.set("ProfileSetting", R"({"shain_id":"E123","last_name":"山田"})");
        defaults.setInteger("powerMethod", 2);
        defaults.setFloat("noiseLevel", 0.5f);
        defaults.setBool("flag", true);
    }
    UserDefaults reopened(path);
    EXPECT_EQ(reopened.string("ProfileSetting"), R"({"shain_id":"E123","last_name":"山田"})");
    EXPECT_EQ(reopened.integer("powerMethod"), 2);
    EXPECT_FLOAT_EQ(reopened.floatValue("noiseLevel"), 0.5f);
    EXPECT_TRUE(reopened.boolValue("flag"));
    EXPECT_FALSE(fs::exists(path + ".tmp-" + std::to_string(::getpid())));
}

TEST_F(UserDefaultsTest, AbsentAndMismatchedValuesReadSoftly) {
    UserDefaults defaults(path);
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
    UserDefaults first(path);
    UserDefaults second(path);
    first.set("AppSetting", "{}");
    EXPECT_EQ(second.string("AppSetting"), "{}");
}

TEST_F(UserDefaultsTest, DamagedFileIsReportedKeptAsideAndReadAsEmpty) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "{\"ProfileSetting\": \"half";
    OutputCapture console;
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.string("ProfileSetting"), std::nullopt);
    ASSERT_EQ(console.writes().size(), 1u);
    EXPECT_NE(console.writes()[0].find("damaged"), std::string::npos);
    ASSERT_TRUE(fs::exists(path + ".damaged"));
    std::ifstream aside(path + ".damaged");
    std::string kept((std::istreambuf_iterator<char>(aside)), {});
    EXPECT_EQ(kept, "{\"ProfileSetting\": \"half");
    defaults.set("ProfileSetting", "{}");
    EXPECT_EQ(UserDefaults(path).string("ProfileSetting"), "{}");
}

TEST_F(UserDefaultsTest, TextThatIsNotUtf8IsStoredWithoutStoppingTheProgram) {
    {
        UserDefaults defaults(path);
        EXPECT_NO_THROW(defaults.set("ProfileSetting", "{\"last_name\":\"\xff\"}"));
        defaults.set("AppSetting", "{}");
    }
    UserDefaults reopened(path);
    EXPECT_EQ(reopened.string("AppSetting"), "{}");
    EXPECT_EQ(reopened.string("ProfileSetting"), "{\"last_name\":\"\xEF\xBF\xBD\"}");
}

TEST_F(UserDefaultsTest, FileIsPrivateToTheOwner) {
    UserDefaults defaults(path);
    defaults.set("PasswordSetting", "cipher text");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST_F(UserDefaultsTest, StandardFollowsTheConfiguredPath) {
    UserDefaults::setStandardPath(path);
    UserDefaults::standard().setInteger("powerMethod", 1);
    EXPECT_EQ(UserDefaults(path).integer("powerMethod"), 1);
    EXPECT_EQ(UserDefaults::standardPath(), path);
}

TEST(PasteboardTest, GeneralPasteboardKeepsTextAndTellsItsHook) {
    std::string seen;
    Pasteboard::general().setChangeHandler([&](const std::string& text) { seen = text; });
    Pasteboard::general().setString("ABCA0A1A5B");
    EXPECT_EQ(Pasteboard::general().string(), "ABCA0A1A5B");
    EXPECT_EQ(seen, "ABCA0A1A5B");
    Pasteboard::general().setChangeHandler(nullptr);
}

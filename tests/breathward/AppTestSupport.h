#pragma once
// A throw-away application home with its own settings file, user defaults and
// vendor identifier, so that tests never touch the developer's real home.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "breathward/AppEnvironment.h"

namespace breathward::test {

class TemporaryHome : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("bw-app-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "bundle" / "www");
        configFile = root / "breathward.conf";
        writeFile(configFile, configText());
        std::string error;
        auto prepared = AppEnvironment::prepare((root / "home").string(),
                                                (root / "bundle").string(), configFile, &error);
        ASSERT_TRUE(prepared) << error;
        environment = *prepared;
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // Settings of the test; subclasses add storage settings.
    virtual std::string configText() const { return "# test settings\n"; }

    static void writeFile(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::filesystem::path root;
    std::filesystem::path configFile;
    AppEnvironment environment;
};

}  // namespace breathward::test

/*
 * Checks readConfigFile against files written into a per-fixture temporary folder: trimming and
 * comment skipping, where a byte order mark is dropped, how a malformed line is reported, and the
 * refusal of anything that is not a small regular file. Each test writes text through the
 * fixture's write() and then compares the returned assignments, or the error's code and
 * description.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "platform/foundation/ConfigFile.h"
#include "tests/support/TemporaryFolder.h"

using namespace platform;
using testing::HasSubstr;
using testing::Not;

namespace {

class ConfigFileTest : public ::testing::Test {
protected:
    // Binary mode keeps "\r\n" exactly as given, and the ofstream temporary is closed at the end
    // of the statement, so the file is complete before it is read; reusing a name overwrites the
    // earlier file, which the looping tests rely on.
    std::filesystem::path write(const std::string& name, const std::string& text) {
        auto path = folder.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    bwtest::TemporaryFolder folder{"bw-config"};
};

TEST_F(ConfigFileTest, LinesAreTrimmedAndCommentsSkipped) {
    auto file = write("a.conf", "# comment\n\n  key = value with = sign  \r\nempty =\nlast=1");
    auto read = readConfigFile(file);
    ASSERT_TRUE(read) << read.error().description;
    ASSERT_EQ(read->size(), 3u);
    EXPECT_EQ(read->at(0).line, 3);
    EXPECT_EQ(read->at(0).key, "key");
    EXPECT_EQ(read->at(0).value, "value with = sign");
    EXPECT_EQ(read->at(1).value, "");
    EXPECT_EQ(read->at(2).line, 5);
    EXPECT_EQ(read->at(2).value, "1");
}

TEST_F(ConfigFileTest, OnlyALeadingByteOrderMarkIsSkipped) {
    const std::string mark = "\xEF\xBB\xBF";
    struct Case {
        std::string text;
        std::vector<std::pair<int, std::string>> lineAndKey;
    };
    const Case cases[] = {
        {mark + "s3_region = eu-west-1\n", {{1, "s3_region"}}},
        {mark + "# settings\nkiosk = true\n", {{2, "kiosk"}}},
        {mark, {}},
        // Elsewhere it is part of the line, as any other character would be.
        {"kiosk = true\n" + mark + "s3_region = x\n", {{1, "kiosk"}, {2, mark + "s3_region"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = readConfigFile(write("bom.conf", c.text));
        ASSERT_TRUE(read) << read.error().description;
        std::vector<std::pair<int, std::string>> found;
        for (const auto& assignment : *read) found.emplace_back(assignment.line, assignment.key);
        EXPECT_EQ(found, c.lineAndKey);
    }
}

TEST_F(ConfigFileTest, AMalformedLineIsNamedByNumberOnly) {
    for (const char* line : {"no equals sign here", "= value-without-key", "  =  "}) {
        auto file = write("bad.conf", std::string("ok = 1\n") + line + "\n");
        auto read = readConfigFile(file);
        ASSERT_FALSE(read) << line;
        EXPECT_EQ(read.error().code, EINVAL);
        EXPECT_THAT(read.error().description, HasSubstr("bad.conf\" line 2"));
        EXPECT_THAT(read.error().description, Not(HasSubstr("value-without-key")));
        EXPECT_THAT(read.error().description, Not(HasSubstr("equals")));
    }
}

// The cases are a FIFO, a character device, the folder itself, a file one byte over
// kMaximumConfigFileSize, and a missing path; each must fail with its listed errno and name the
// path. The test only returns if none of them blocked.
TEST_F(ConfigFileTest, WhatIsNotASmallRegularFileFailsAtOnce) {
    auto fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto large = write("large.conf", std::string(kMaximumConfigFileSize + 1, '#'));
    struct Case {
        std::filesystem::path path;
        int code;
    };
    // A FIFO nobody writes to would block a plain open; a device never ends.
    for (const Case& c :
         {Case{fifo, EINVAL}, Case{"/dev/zero", EINVAL}, Case{folder.path(), EINVAL},
          Case{large, EFBIG}, Case{folder.path() / "missing", ENOENT}}) {
        auto read = readConfigFile(c.path);
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error().code, c.code) << read.error().description;
        EXPECT_THAT(read.error().description, HasSubstr(c.path.string()));
    }
}

}  // namespace

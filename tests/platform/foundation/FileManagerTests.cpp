/*
 * Checks FileManager's existence test, folder creation and listing, recursive copy and removal,
 * and its three write modes against a fresh temporary folder for each test. The fixture makes the
 * folder in SetUp, writes and reads files through helpers, and in TearDown restores write
 * permission so even locked folders can be deleted. Failures are checked by errno code and by
 * whether the description names the path, and several tests list the folder afterwards to prove no
 * stray temporary file was left behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/foundation/FileManager.h"

namespace platform {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
namespace fs = std::filesystem;

// Each test works in a fresh folder of its own.
class FileManagerTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in the buffer itself, so pattern holds the created
        // folder's path once it returns non-null.
        std::string pattern = (fs::temp_directory_path() / "bw-files-XXXXXX").string();
        // An ASSERT in SetUp ends the test before its body, so no test runs against an empty root.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    // The error_code overloads keep cleanup from throwing; without restoring permissions, a folder
    // set to none or 0555 could not be emptied and would outlive the test.
    void TearDown() override {
        // Folders a test made read-only must be writable again to be removed.
        std::error_code ignored;
        for (auto& entry : fs::recursive_directory_iterator(root, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }

    void write(const fs::path& path, const std::string& text) {
        // Parent folders are made first so tests can write deep paths in a single call.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // Goes through FileManager::contents, so a failed read shows up as the visible string
    // "<unreadable>" in the comparison instead of an empty one.
    std::string read(const fs::path& path) {
        auto contents = FileManager::contents(path);
        return contents ? std::string(asText(contents.value())) : "<unreadable>";
    }
    // lstat reports a link's own mode rather than its target's, and the 07777 mask keeps only
    // permission and special bits; a failed lstat returns 0, which no test expects.
    static mode_t modeOf(const fs::path& path) {
        struct stat info;
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    fs::path root;
};

// isDirectory starts true so the first check proves fileExists writes false for a file. The
// dangling link counts as missing.
TEST_F(FileManagerTest, existsTellsFoldersFromFiles) {
    write(root / "file", "x");
    fs::create_symlink(root / "nothing", root / "dangling");
    bool isDirectory = true;
    EXPECT_TRUE(FileManager::fileExists(root / "file", &isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_TRUE(FileManager::fileExists(root, &isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_FALSE(FileManager::fileExists(root / "missing"));
    EXPECT_FALSE(FileManager::fileExists(root / "dangling"));
}

// Calling it again on an existing folder is still a success. A plain file in the middle of the
// path makes creation fail, and the description must carry the full requested path.
TEST_F(FileManagerTest, createDirectoryMakesIntermediatesAndAcceptsAnExistingFolder) {
    auto deep = root / "tmp" / "www" / "profile";
    ASSERT_TRUE(FileManager::createDirectory(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(FileManager::createDirectory(deep));

    write(root / "file", "x");
    auto overFile = FileManager::createDirectory(root / "file" / "sub");
    ASSERT_FALSE(overFile);
    EXPECT_THAT(overFile.error().description, HasSubstr((root / "file" / "sub").string()));
}

// Only top-level names are listed ("img" but not "logo.png"), and ".hidden" comes first because
// the names are in sorted order.
TEST_F(FileManagerTest, listingGivesSortedTopLevelNamesWithHiddenOnes) {
    write(root / "www" / "home.html", "");
    write(root / "www" / ".hidden", "");
    write(root / "www" / "img" / "logo.png", "");
    auto names = FileManager::contentsOfDirectory(root / "www");
    ASSERT_TRUE(names);
    EXPECT_THAT(names.value(), ElementsAre(".hidden", "home.html", "img"));

    auto empty = root / "empty";
    fs::create_directory(empty);
    auto none = FileManager::contentsOfDirectory(empty);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none.value().empty());
}

// The description carries both the path and the system's text for the code, here ENOENT; naming a
// file instead of a folder gives ENOTDIR.
TEST_F(FileManagerTest, listingFailsOnAMissingFolderOrAFile) {
    auto missing = FileManager::contentsOfDirectory(root / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_THAT(missing.error().description, HasSubstr((root / "missing").string()));
    EXPECT_THAT(missing.error().description, HasSubstr("No such file or directory"));

    write(root / "file", "x");
    auto file = FileManager::contentsOfDirectory(root / "file");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().code, ENOTDIR);
}

TEST_F(FileManagerTest, listingFailsOnAnUnreadableFolder) {
    // Root ignores permission bits, so the EACCES case cannot arise for it.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    fs::create_directory(root / "locked");
    fs::permissions(root / "locked", fs::perms::none);
    auto locked = FileManager::contentsOfDirectory(root / "locked");
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().code, EACCES);
}

// Each destination already exists, as a file, a dangling link or a folder; each copy must fail
// with EEXIST and leave the old contents untouched.
TEST_F(FileManagerTest, copyFailsWhenTheDestinationExists) {
    write(root / "src" / "a.txt", "new");
    write(root / "dst" / "a.txt", "old");
    fs::create_symlink(root / "nothing", root / "dst" / "link");

    auto overFile = FileManager::copyItem(root / "src" / "a.txt", root / "dst" / "a.txt");
    ASSERT_FALSE(overFile);
    EXPECT_EQ(overFile.error().code, EEXIST);
    EXPECT_EQ(read(root / "dst" / "a.txt"), "old");

    auto overLink = FileManager::copyItem(root / "src" / "a.txt", root / "dst" / "link");
    ASSERT_FALSE(overLink);
    EXPECT_EQ(overLink.error().code, EEXIST);

    // The first launch's whole-folder copy: the destination folder is there already.
    auto overFolder = FileManager::copyItem(root / "src", root / "dst");
    ASSERT_FALSE(overFolder);
    EXPECT_EQ(overFolder.error().code, EEXIST);
    EXPECT_EQ(read(root / "dst" / "a.txt"), "old");
}

// The embedded NUL is built with an explicit length of 3, since a plain literal would stop at it;
// the copy must keep bytes, empty folders, the link's relative target text and the 0640 and 0750
// modes.
TEST_F(FileManagerTest, copyTakesAFolderWithEverythingInIt) {
    write(root / "www" / "home.html", "<html>");
    write(root / "www" / "js" / "app.js", std::string("a\0b", 3));
    fs::create_directory(root / "www" / "empty");
    fs::create_symlink("home.html", root / "www" / "index.html");
    fs::permissions(root / "www" / "js" / "app.js", fs::perms(0640));
    fs::permissions(root / "www" / "js", fs::perms(0750));

    ASSERT_TRUE(FileManager::copyItem(root / "www", root / "copy"));
    EXPECT_EQ(read(root / "copy" / "home.html"), "<html>");
    EXPECT_EQ(read(root / "copy" / "js" / "app.js"), std::string("a\0b", 3));
    EXPECT_TRUE(fs::is_directory(root / "copy" / "empty"));
    ASSERT_TRUE(fs::is_symlink(root / "copy" / "index.html"));
    EXPECT_EQ(fs::read_symlink(root / "copy" / "index.html"), "home.html");
    EXPECT_EQ(modeOf(root / "copy" / "js" / "app.js"), 0640u);
    EXPECT_EQ(modeOf(root / "copy" / "js"), 0750u);
    EXPECT_EQ(read(root / "www" / "home.html"), "<html>");
}

// The copied file must land even though the folder's final mode 0555 forbids writing, and the copy
// must end with that same mode.
TEST_F(FileManagerTest, copyOfAReadOnlyFolderKeepsItReadOnly) {
    write(root / "ro" / "a.txt", "a");
    fs::permissions(root / "ro", fs::perms(0555));
    ASSERT_TRUE(FileManager::copyItem(root / "ro", root / "copy"));
    EXPECT_EQ(read(root / "copy" / "a.txt"), "a");
    EXPECT_EQ(modeOf(root / "copy"), 0555u);
}

// A failed copy must leave nothing at the destination.
TEST_F(FileManagerTest, copyOfAMissingSourceFails) {
    auto missing = FileManager::copyItem(root / "missing", root / "copy");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_FALSE(fs::exists(root / "copy"));
}

TEST_F(FileManagerTest, removeTakesAFolderWithEverythingInIt) {
    write(root / "www" / "js" / "app.js", "x");
    write(root / "www" / "home.html", "x");
    ASSERT_TRUE(FileManager::removeItem(root / "www"));
    EXPECT_FALSE(fs::exists(root / "www"));
}

// Only the link is removed; symlink_status is used because exists() on the link path would follow
// it to the target.
TEST_F(FileManagerTest, removeOfALinkLeavesItsTarget) {
    write(root / "target" / "keep.txt", "keep");
    fs::create_directory_symlink(root / "target", root / "link");
    ASSERT_TRUE(FileManager::removeItem(root / "link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "link")));
    EXPECT_EQ(read(root / "target" / "keep.txt"), "keep");
}

TEST_F(FileManagerTest, removeOfNothingFails) {
    auto missing = FileManager::removeItem(root / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_THAT(missing.error().description, HasSubstr((root / "missing").string()));
}

// Writing twice replaces the contents, and a listing with only "upload.csv" shows no temporary
// file was left.
TEST_F(FileManagerTest, atomicWriteCreatesAndReplacesLeavingNoTemporaryFile) {
    auto path = root / "upload.csv";
    ASSERT_TRUE(FileManager::writeAtomically(path, std::string_view("0.00,E123")));
    EXPECT_EQ(read(path), "0.00,E123");
    ASSERT_TRUE(FileManager::writeAtomically(path, std::string_view("0.12,E9")));
    EXPECT_EQ(read(path), "0.12,E9");

    auto names = FileManager::contentsOfDirectory(root);
    ASSERT_TRUE(names);
    EXPECT_THAT(names.value(), ElementsAre("upload.csv"));
}

TEST_F(FileManagerTest, atomicWriteGivesTheRequestedMode) {
    // umask is process-wide, so it is fixed at 022 to make the default mode predictable (0644
    // expected) and put back afterwards; the explicit 0600 must hold as given.
    auto umaskWas = ::umask(022);
    ASSERT_TRUE(FileManager::writeAtomically(root / "private", std::string_view("x"), 0600));
    ASSERT_TRUE(FileManager::writeAtomically(root / "public", std::string_view("x")));
    ::umask(umaskWas);
    EXPECT_EQ(modeOf(root / "private"), 0600u);
    EXPECT_EQ(modeOf(root / "public"), 0644u);
}

// Writing over a folder fails without touching the folder or its file and leaves no extra entry; a
// missing parent folder gives ENOENT.
TEST_F(FileManagerTest, failedAtomicWriteLeavesWhatWasThere) {
    fs::create_directory(root / "folder");
    write(root / "folder" / "inside", "kept");
    auto overFolder = FileManager::writeAtomically(root / "folder", std::string_view("x"));
    ASSERT_FALSE(overFolder);
    EXPECT_EQ(read(root / "folder" / "inside"), "kept");
    auto names = FileManager::contentsOfDirectory(root);
    ASSERT_TRUE(names);
    EXPECT_THAT(names.value(), ElementsAre("folder"));

    auto noParent = FileManager::writeAtomically(root / "missing" / "file", std::string_view("x"));
    ASSERT_FALSE(noParent);
    EXPECT_EQ(noParent.error().code, ENOENT);
}

// The same inode before and after shows the file was rewritten in place, and the shorter second
// text reading back exactly shows the old tail was cut; writing to a folder gives EISDIR with its
// path.
TEST_F(FileManagerTest, plainWriteReplacesTheContentsOfTheSameFile) {
    auto path = root / "upload.jpg";
    auto bytes = [](std::string_view text) { return asBytes(text); };
    ASSERT_TRUE(FileManager::writeContents(path, bytes("a longer first photo")));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(FileManager::writeContents(path, bytes("second")));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(read(path), "second");
    EXPECT_EQ(before.st_ino, after.st_ino) << "replaced in place, not through a new entry";

    auto overFolder = FileManager::writeContents(root, bytes("x"));
    ASSERT_FALSE(overFolder);
    EXPECT_EQ(overFolder.error().code, EISDIR);
    EXPECT_THAT(overFolder.error().description, HasSubstr(root.string()));
}

// A second writeNew on the same path fails with EEXIST, keeps the first contents and leaves no
// other entry.
TEST_F(FileManagerTest, writeNewNeverReplaces) {
    auto path = root / "secret";
    ASSERT_TRUE(FileManager::writeNew(path, asBytes("first"), 0600));
    auto second = FileManager::writeNew(path, asBytes("second"), 0600);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, EEXIST);
    EXPECT_EQ(read(path), "first");
    auto names = FileManager::contentsOfDirectory(root);
    ASSERT_TRUE(names);
    EXPECT_THAT(names.value(), ElementsAre("secret"));
}

TEST_F(FileManagerTest, contentsOfAMissingFileFails) {
    auto missing = FileManager::contents(root / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace platform

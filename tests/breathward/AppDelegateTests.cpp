/*
 * Exercises the application delegate against a temporary home. Launching copies the bundled web
 * folder into tmp/www and creates the profile folders, saveJpeg replaces photos, and Results
 * lists, deletes and inserts stored records. Termination saves the store and the user defaults.
 * OutputCapture catches what is written to the console, and where asked to the system log, so each
 * test can compare exact messages, including those for failures that must not stop the
 * application.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "AppTestSupport.h"
#include "breathward/AppDelegate.h"
#include "breathward/Results.h"
#include "platform/core/Console.h"
#include "platform/core/RunLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentContainer.h"
#include "tests/support/PrivateMount.h"

using namespace breathward;
namespace fs = std::filesystem;
using platform::OutputCapture;

namespace {

// SetUp writes version-1 bundle files, so a later launch can tell a refreshed copy holding v2 from
// an old one.
class AppDelegateTest : public test::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        writeFile(root / "bundle/www/home.html", "home v1");
        writeFile(root / "bundle/www/js/app.js", "js v1");
        home = appContext->homePath();
    }
    fs::path bundleWww() const { return root / "bundle/www"; }
    std::string home;
};

}  // namespace

// A first launch creates the Documents profile folder, copies every bundle entry with its nested
// folders, and adds a profile folder inside the copy; the console shows the three progress lines.
TEST_F(AppDelegateTest, FirstLaunchCopiesEveryEntryIntoTheExistingFolder) {
    AppDelegate delegate(appContext);
    OutputCapture console;
    EXPECT_TRUE(delegate.didFinishLaunching());
    EXPECT_TRUE(fs::is_directory(home + "/Documents/profile"));
    EXPECT_EQ(readFile(home + "/tmp/www/home.html"), "home v1");
    EXPECT_EQ(readFile(home + "/tmp/www/js/app.js"), "js v1");
    EXPECT_TRUE(fs::is_directory(home + "/tmp/www/profile"));
    EXPECT_EQ(console.writes(), (std::vector<std::string>{"copyFolders", home + "/tmp/www",
                                                          "copyFiles " + home + "/tmp/www"}));
}

TEST_F(AppDelegateTest, LaterLaunchRefreshesEntriesAndKeepsThePhotos) {
    AppDelegate(appContext).didFinishLaunching();
    writeFile(home + "/tmp/www/profile/profile.jpg", "photo");
    writeFile(home + "/tmp/www/profile/upload.jpg", "test photo");
    writeFile(home + "/tmp/www/js/stale.js", "old");
    writeFile(bundleWww() / "home.html", "home v2");

    // The second launch replaces home.html and the whole js folder from the bundle, so the stray
    // stale.js goes, while profile, which the bundle does not hold, keeps its photos.
    AppDelegate(appContext).didFinishLaunching();
    EXPECT_EQ(readFile(home + "/tmp/www/home.html"), "home v2");
    EXPECT_FALSE(fs::exists(home + "/tmp/www/js/stale.js"))
        << "a bundle entry replaces its copy whole";
    EXPECT_EQ(readFile(home + "/tmp/www/profile/profile.jpg"), "photo");
    EXPECT_EQ(readFile(home + "/tmp/www/profile/upload.jpg"), "test photo");
}

TEST_F(AppDelegateTest, UnlistableBundleStillLaunchesAndKeepsTheLastCopy) {
    AppDelegate(appContext).didFinishLaunching();
    // With no bundle folder to list, launch still returns true, prints the copy error last and
    // leaves the earlier copy as it was.
    fs::remove_all(bundleWww());
    OutputCapture console;
    EXPECT_TRUE(AppDelegate(appContext).didFinishLaunching());
    auto writes = console.writes();
    EXPECT_EQ(writes.back(), "\n COPY Error\n");
    EXPECT_EQ(readFile(home + "/tmp/www/home.html"), "home v1");
}

TEST_F(AppDelegateTest, EntryThatCannotBeRemovedStopsTheRefresh) {
    // zz.txt sorts after js, so its content shows where the refresh stopped.
    writeFile(bundleWww() / "zz.txt", "zz v1");
    AppDelegate(appContext).didFinishLaunching();
    writeFile(bundleWww() / "home.html", "home v2");
    writeFile(bundleWww() / "zz.txt", "zz v2");
    OutputCapture console;
    {
        // Locking the copied js folder makes its removal fail; the test is skipped where no folder
        // can be locked.
        test::LockedFolder locked(home + "/tmp/www/js");
        if (!locked.isLocked()) GTEST_SKIP() << "this file system cannot lock a folder";
        AppDelegate(appContext).didFinishLaunching();
    }
    EXPECT_EQ(console.writes().back(), "\n COPY Error\n");
    // Entries are refreshed in name order: the one before "js" is new, the one after is not.
    EXPECT_EQ(readFile(home + "/tmp/www/home.html"), "home v2");
    EXPECT_EQ(readFile(home + "/tmp/www/js/app.js"), "js v1");
    EXPECT_EQ(readFile(home + "/tmp/www/zz.txt"), "zz v1");
}

TEST_F(AppDelegateTest, FolderThatCannotBeCreatedIsReportedAndLaunchGoesOn) {
    // A plain file at Documents blocks creating the profile folder beneath it.
    writeFile(home + "/Documents", "a file where the folder should be");
    OutputCapture console;
    EXPECT_TRUE(AppDelegate(appContext).didFinishLaunching());
    auto writes = console.writes();
    ASSERT_FALSE(writes.empty());
    // rfind from position 0 only matches at the start, so this checks that the first line begins
    // with the report prefix.
    EXPECT_EQ(writes[0].rfind("Ooops! Something went wrong: ", 0), 0u) << writes[0];
}

TEST_F(AppDelegateTest, SaveJpegReplacesTheFileAndSaysWhatItDeletes) {
    AppDelegate delegate(appContext);
    delegate.didFinishLaunching();
    auto image = platform::Image::make(40, 30, platform::Image::PixelFormat::rgb).value();
    std::string path = delegate.testPhotoPath();
    {
        OutputCapture console;
        // saveJpeg announces deleting the target before it writes; cropping a 40 x 30 image to its
        // centre square gives 30 x 30, the shorter side.
        delegate.saveJpeg(image, path, 1.0);
        EXPECT_EQ(console.writes(), std::vector<std::string>{"deleteFile " + path});
    }
    auto saved = platform::Image::load(path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->width(), 40);

    auto square = AppDelegate::croppedToCenterSquare(image);
    delegate.saveJpeg(square, path, 1.0);
    EXPECT_EQ(platform::Image::load(path)->width(), 30);
    EXPECT_EQ(platform::Image::load(path)->height(), 30);
}

TEST_F(AppDelegateTest, SaveJpegStillWritesWhenTheOldFileCannotBeRemoved) {
    AppDelegate delegate(appContext);
    delegate.didFinishLaunching();
    std::string path = delegate.testPhotoPath();
    writeFile(path, "photo of an earlier test");
    OutputCapture console;
    {
        // With the parent folder locked, the old file cannot be deleted and the delete error is
        // printed, yet afterwards the file is the new 32-wide image and not the earlier text.
        test::LockedFolder locked(fs::path(path).parent_path());
        if (!locked.isLocked()) GTEST_SKIP() << "this file system cannot lock a folder";
        delegate.saveJpeg(platform::Image::make(32, 24, platform::Image::PixelFormat::rgb).value(),
                          path, 1.0);
    }
    EXPECT_EQ(console.writes(),
              (std::vector<std::string>{"deleteFile " + path, "\n Delete Error\n"}));
    auto saved = platform::Image::load(path);
    ASSERT_TRUE(saved) << "the file still holds: " << readFile(path);
    EXPECT_EQ(saved->width(), 32);
}

TEST_F(AppDelegateTest, StoreListsNewestFirstAndDeletes) {
    AppDelegate delegate(appContext);
    auto& context = delegate.persistentContainer().viewContext();
    auto add = [&](std::optional<double> seconds, const char* title) {
        auto object = context.insertNewObject("Results");
        if (seconds) object->setValue("created_at", platform::dateFromSecondsSince1970(*seconds));
        object->setValue("title", std::string(title));
    };
    add(1000, "older");
    add(std::nullopt, "undated");
    add(2000, "newer");
    delegate.saveContext();

    // Reading through a second delegate shows that order and deletion hold after a save; a record
    // with no created_at sorts after the dated ones, and deleteAndSave prints nothing on success.
    AppDelegate reopened(appContext);
    auto& reopenedContext = reopened.persistentContainer().viewContext();
    auto records = Results::fetchNewestFirst(reopenedContext);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 3u);
    EXPECT_EQ((*records)[0].title(), "newer");
    EXPECT_EQ((*records)[1].title(), "older");
    EXPECT_EQ((*records)[2].title(), "undated");
    EXPECT_FALSE((*records)[2].created_at());

    {
        OutputCapture console;
        Results::deleteAndSave(reopenedContext, (*records)[0]);
        EXPECT_TRUE(console.writes().empty());
    }
    auto after =
        Results::fetchNewestFirst(AppDelegate(appContext).persistentContainer().viewContext());
    ASSERT_EQ(after->size(), 2u);
    EXPECT_EQ((*after)[0].title(), "older");
}

TEST_F(AppDelegateTest, SampleRecordIsStoredFirstInTheHistory) {
    platform::RunLoop::main().useVirtualClock();  // the pinned clock stands still
    AppDelegate delegate(appContext);
    auto& context = delegate.persistentContainer().viewContext();
    OutputCapture console;
    // Pinned times one second apart give each sample its own creation time, so the newest-first
    // order is fixed. Sample bytes become the photo, no bytes give no photo, and the other fields
    // take the defaults checked in the loop.
    platform::WallClock::pin(platform::dateFromSecondsSince1970(1797226207));
    Results::insertSampleAndSave(context, std::vector<uint8_t>{0x89, 'P', 'N', 'G'});
    platform::WallClock::pin(platform::dateFromSecondsSince1970(1797226208));
    Results::insertSampleAndSave(context, std::nullopt);
    platform::WallClock::unpin();
    platform::RunLoop::main().useRealClock();
    EXPECT_EQ(console.writes(), (std::vector<std::string>{"save OK", "save OK"}));

    auto records =
        Results::fetchNewestFirst(AppDelegate(appContext).persistentContainer().viewContext());
    ASSERT_EQ(records->size(), 2u);
    const Results& newest = (*records)[0];
    const Results& older = (*records)[1];
    EXPECT_EQ(newest.created_at(), platform::dateFromSecondsSince1970(1797226208));
    EXPECT_FALSE(newest.photo()) << "no sample image, no photo";
    EXPECT_EQ(older.created_at(), platform::dateFromSecondsSince1970(1797226207));
    EXPECT_EQ(older.photo(), (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
    for (const auto& record : *records) {
        EXPECT_EQ(record.json(), "[]");
        EXPECT_EQ(record.status(), 1);
        EXPECT_FALSE(record.sendflag());
        EXPECT_FALSE(record.title());
        EXPECT_FALSE(record.uuid());
    }
}

TEST_F(AppDelegateTest, TerminationSavesOnlyWhenSomethingChanged) {
    std::string storeFile = appContext->libraryPath() + "/Application Support/breathward.sqlite";
    {
        AppDelegate delegate(appContext);
        delegate.applicationWillTerminate();  // opens the store, nothing to save
        EXPECT_TRUE(fs::exists(storeFile));
        EXPECT_FALSE(delegate.persistentContainer().viewContext().hasChanges());
        delegate.persistentContainer().viewContext().insertNewObject("Results");
        // After the insert there is a change, so this terminate saves it, and the reopened
        // delegate finds the one record.
        delegate.applicationWillTerminate();
    }
    AppDelegate reopened(appContext);
    EXPECT_EQ(Results::fetchNewestFirst(reopened.persistentContainer().viewContext())->size(), 1u);
}

TEST_F(AppDelegateTest, TerminationWritesTheUserDefaults) {
    AppDelegate delegate(appContext);
    appContext->standardUserDefaults().set("AppSetting", "{}");
    // Terminating writes the user defaults to their file, where the set key appears as a quoted
    // pair.
    delegate.applicationWillTerminate();
    std::ifstream in(appContext->standardUserDefaults().path());
    std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(written.find("\"AppSetting\": \"{}\""), std::string::npos) << written;
}

TEST_F(AppDelegateTest, StoreThatCannotLoadIsSetAsideAndTheApplicationGoesOn) {
    std::string storeFile = appContext->libraryPath() + "/Application Support/breathward.sqlite";
    writeFile(storeFile,
              "this is not a database, just text long enough to be read as a header....");
    OutputCapture console;
    OutputCapture systemLog(OutputCapture::Target::SystemLog);
    // A store file holding plain text is kept aside with a .damaged suffix and a new store starts;
    // the same single line goes to the console and to the system log, and the inserted record is
    // saved into the new store.
    AppDelegate delegate(appContext);
    delegate.persistentContainer().viewContext().insertNewObject("Results");
    delegate.applicationWillTerminate();
    const std::vector<std::string> lines = {
        "PersistentContainer: the store file " + storeFile +
        " is damaged (file is not a database); it was kept as " + storeFile +
        ".damaged and a new store begins"};
    EXPECT_EQ(console.writes(), lines);
    EXPECT_EQ(systemLog.writes(), lines);
    EXPECT_EQ(Results::fetchNewestFirst(AppDelegate(appContext).persistentContainer().viewContext())
                  ->size(),
              1u);
}

TEST_F(AppDelegateTest, SaveThatFailsAtTerminationIsReportedAndTheApplicationGoesOn) {
    std::string folder = appContext->libraryPath() + "/Application Support";
    fs::create_directories(folder);
    OutputCapture console;
    OutputCapture systemLog(OutputCapture::Target::SystemLog);
    {
        // Room for the new store, not for what is saved into it.
        bwtest::PrivateMount fullDisk(folder, bwtest::PrivateMount::SmallDisk{256 * 1024});
        if (!fullDisk.isMounted()) GTEST_SKIP() << "no small disk here: " << fullDisk.problem();
        AppDelegate delegate(appContext);
        auto& context = delegate.persistentContainer().viewContext();
        // Creating the store must fit on the small disk and print nothing, so that the single line
        // counted later comes from the failed save.
        ASSERT_TRUE(console.writes().empty()) << console.writes().front();
        // A 1 MiB photo (1 << 20 bytes) cannot fit in the 256 KiB disk, so saving it fails.
        context.insertNewObject("Results")->setValue("photo",
                                                     std::vector<std::uint8_t>(1 << 20, 0x5a));
        delegate.applicationWillTerminate();
        EXPECT_TRUE(context.hasChanges()) << "kept for a later save";
    }
    // The failure is one console line that begins with the unresolved-error text and names the
    // full disk, repeated in the system log.
    ASSERT_EQ(console.writes().size(), 1u);
    EXPECT_EQ(console.writes()[0].rfind("Unresolved error The store could not be saved", 0), 0u)
        << console.writes()[0];
    EXPECT_NE(console.writes()[0].find("database or disk is full"), std::string::npos)
        << console.writes()[0];
    EXPECT_EQ(systemLog.writes(), console.writes());
}

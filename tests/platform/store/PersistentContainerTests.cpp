/*
 * Exercises PersistentContainer over a SQLite file kept in a fresh temporary folder for each test.
 * Tests open containers through the fixture's open and work through the view context's insert,
 * setValue, fetch, deleteObject and save. Many then reopen a second container to see what actually
 * reached the file. Others reach the file directly with the sqlite3 API to hold a lock or read a
 * query plan, damage it to see it set aside, or mount its folder read-only to see the store fall
 * back to memory. Console and system-log captures check the single line the container writes when
 * it replaces or bypasses a store.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "platform/core/Console.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/PersistentContainer.h"
#include "tests/support/PrivateMount.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Wraps a count of seconds since 1970 as a Date; a larger count is a later date, which is all the
// sort tests rely on.
Date at(std::int64_t secondsSince1970) { return Date(std::chrono::seconds(secondsSince1970)); }

// An entity with one attribute of every kind, the date indexed.
EntityDescription recordEntity() {
    // The true third field marks created_at as indexed; the query-plan test looks for the index
    // named after it.
    return {"Results",
            {
                {"created_at", AttributeType::date, true},
                {"json", AttributeType::text},
                {"photo", AttributeType::bytes},
                {"sendflag", AttributeType::int16},
                {"status", AttributeType::int16},
                {"title", AttributeType::text},
                {"uuid", AttributeType::text},
            }};
}

class PersistentContainerTests : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in the string's own buffer, which is why that
        // buffer is passed and the string is then taken as the folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "bw-store-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // The Library folder does not exist yet: loading must create it.
        storeFile_ = folder_ / "Library" / "breathward.sqlite";
    }
    // Removing the whole folder takes the store, its side files and anything set aside with it, so
    // no test sees another test's files.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::unique_ptr<PersistentContainer> open(
        ManagedObjectModel model = ManagedObjectModel({recordEntity()}), bool readOnly = false) {
        auto container =
            std::make_unique<PersistentContainer>("breathward", std::move(model), storeFile_);
        // Only the read-only test passes true; every other open writes to the file.
        container->persistentStoreDescription().isReadOnly = readOnly;
        int calls = 0;
        // calls is checked right after this call, so the callback must run exactly once before
        // loadPersistentStores returns, with the store's URL and no error.
        container->loadPersistentStores([&](const PersistentStoreDescription& description,
                                            const std::optional<StoreError>& error) {
            ++calls;
            EXPECT_EQ(description.url, storeFile_);
            EXPECT_FALSE(error) << error->description;
        });
        EXPECT_EQ(calls, 1);
        return container;
    }

    std::shared_ptr<ManagedObject> insertResult(ManagedObjectContext& context,
                                                std::optional<Date> createdAt,
                                                std::string title = {}) {
        // json and status are set on every record, while created_at and title are optional so that
        // tests can make undated or untitled records.
        auto object = context.insertNewObject("Results");
        EXPECT_TRUE(object->setValue("json", std::string("[]")));
        if (createdAt) {
            EXPECT_TRUE(object->setValue("created_at", *createdAt));
        }
        EXPECT_TRUE(object->setValue("status", std::int16_t{1}));
        if (!title.empty()) {
            EXPECT_TRUE(object->setValue("title", title));
        }
        return object;
    }

    static FetchRequest newestFirst(std::optional<std::size_t> limit = std::nullopt) {
        // false in the sort descriptor means descending, newest created_at first, as the ascending
        // fetches with true confirm; a nullopt limit fetches every record.
        return FetchRequest{"Results", {{"created_at", false}}, limit};
    }

    using Fetched = StoreResult<std::vector<std::shared_ptr<ManagedObject>>>;
    // Turns a fetch into titles, with "(none)" for a record without a title; a failed fetch is
    // reported and gives an empty list, so the caller's comparison fails without dereferencing the
    // error.
    static std::vector<std::string> titles(const Fetched& result) {
        EXPECT_TRUE(result) << result.error().description;
        std::vector<std::string> list;
        if (!result) return list;
        for (const auto& object : *result) list.push_back(object->text("title").value_or("(none)"));
        return list;
    }

    std::filesystem::path folder_;
    std::filesystem::path storeFile_;
};

TEST_F(PersistentContainerTests, savedRecordsComeBackNewestFirstAfterReopening) {
    {
        auto container = open();
        auto& context = container->viewContext();
        EXPECT_FALSE(context.hasChanges());
        // Inserted out of date order, so the fetched order can only come from sorting.
        insertResult(context, at(1'600'000'100), "middle");
        insertResult(context, at(1'600'000'000), "oldest");
        insertResult(context, at(1'600'000'200), "newest");
        EXPECT_TRUE(context.hasChanges());
        EXPECT_TRUE(context.save());
        EXPECT_FALSE(context.hasChanges());
    }
    // The file exists inside the Library folder that was missing at SetUp, after the first
    // container is gone.
    EXPECT_TRUE(std::filesystem::exists(storeFile_));

    auto container = open();
    auto result = container->viewContext().fetch(newestFirst());
    EXPECT_EQ(titles(result), (std::vector<std::string>{"newest", "middle", "oldest"}));
    EXPECT_EQ((*result)[0]->date("created_at"), at(1'600'000'200));
    EXPECT_EQ((*result)[0]->text("json"), "[]");
    EXPECT_EQ((*result)[0]->int16("status"), 1);
    // A limit of 2 keeps the first two after sorting, not the first two stored.
    EXPECT_EQ(titles(container->viewContext().fetch(newestFirst(2))),
              (std::vector<std::string>{"newest", "middle"}));
    EXPECT_EQ(titles(container->viewContext().fetch({"Results", {{"created_at", true}}, {}})),
              (std::vector<std::string>{"oldest", "middle", "newest"}));
}

TEST_F(PersistentContainerTests, everyAttributeTypeKeepsItsValueExactly) {
    struct Case {
        const char* key;
        AttributeValue value;
    };
    // The cases cover the edges: a date with microseconds and one before 1970, non-ASCII and empty
    // text, a title with an embedded NUL kept by its explicit length of 8, bytes including 0x00
    // and an empty vector, both int16 limits, and monostate for no value.
    const std::vector<Case> cases = {
        {"created_at", Date(std::chrono::microseconds(1'796'275'807'123'456))},
        {"created_at", Date(std::chrono::microseconds(-86'400'000'001))},
        {"json", std::string("{\"a\":\"測定履歴\"}")},
        {"json", std::string("")},
        {"title", std::string("with\0nul", 8)},
        {"photo", std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x00, 0xff}},
        {"photo", std::vector<std::uint8_t>{}},
        {"status", std::int16_t{-32768}},
        {"sendflag", std::int16_t{32767}},
        {"uuid", std::monostate{}},
    };
    {
        auto container = open();
        for (const auto& testCase : cases) {
            auto object = container->viewContext().insertNewObject("Results");
            ASSERT_TRUE(object->setValue(testCase.key, testCase.value)) << testCase.key;
        }
        ASSERT_TRUE(container->viewContext().save());
    }
    auto container = open();
    auto result = container->viewContext().fetch({"Results", {}, {}});
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), cases.size());
    // Without sort descriptors the records come in the order they were stored.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Each record was given only its own case's key, so only that value is compared.
        EXPECT_EQ((*result)[i]->value(cases[i].key), cases[i].value) << "case " << i;
        // An object fresh from a fetch carries no pending changes.
        EXPECT_FALSE((*result)[i]->hasChanges());
    }
}

TEST_F(PersistentContainerTests, recordWithoutCreatedAtReadsAbsentAndSortsLastWhenDescending) {
    auto container = open();
    auto& context = container->viewContext();
    // Inserted first, so seeing it last in a descending fetch comes from the absent date sorting
    // low, not from insertion order.
    insertResult(context, std::nullopt, "undated");
    insertResult(context, at(1'000), "dated");
    // Unsaved records already sort like saved ones.
    EXPECT_EQ(titles(context.fetch(newestFirst())), (std::vector<std::string>{"dated", "undated"}));
    ASSERT_TRUE(context.save());

    auto reopened = open();
    auto result = reopened->viewContext().fetch(newestFirst());
    EXPECT_EQ(titles(result), (std::vector<std::string>{"dated", "undated"}));
    // An absent date reads as nullopt through date() and as the default AttributeValue through
    // value().
    EXPECT_EQ((*result)[1]->date("created_at"), std::nullopt);
    EXPECT_EQ((*result)[1]->value("created_at"), AttributeValue{});
    // Ascending order puts the absent date first, the mirror of the descending fetch.
    EXPECT_EQ(titles(reopened->viewContext().fetch({"Results", {{"created_at", true}}, {}})),
              (std::vector<std::string>{"undated", "dated"}));
}

TEST_F(PersistentContainerTests, deletedRecordLeavesFetchAtOnceAndTheFileOnSave) {
    {
        auto container = open();
        auto& context = container->viewContext();
        // Dates 100, 101 and 102 make r2 the newest, which is the record deleted below.
        for (int i = 0; i < 3; ++i) insertResult(context, at(100 + i), "r" + std::to_string(i));
        ASSERT_TRUE(context.save());

        auto before = context.fetch(newestFirst());
        // (*before)[0] is r2; the deletion already shows in fetches before the save.
        context.deleteObject((*before)[0]);
        EXPECT_TRUE((*before)[0]->isDeleted());
        EXPECT_TRUE(context.hasChanges());
        EXPECT_EQ(titles(context.fetch(newestFirst())), (std::vector<std::string>{"r1", "r0"}));
        // The limit counts only records still there.
        EXPECT_EQ(titles(context.fetch(newestFirst(1))), (std::vector<std::string>{"r1"}));
        ASSERT_TRUE(context.save());
        EXPECT_FALSE(context.hasChanges());
    }
    auto container = open();
    EXPECT_EQ(titles(container->viewContext().fetch(newestFirst())),
              (std::vector<std::string>{"r1", "r0"}));
}

TEST_F(PersistentContainerTests, deletingAnUnsavedObjectLeavesNothingToSave) {
    auto container = open();
    auto& context = container->viewContext();
    // Never saved, so deleting it cancels the insert rather than leaving a delete to save.
    auto object = insertResult(context, at(5));
    context.deleteObject(object);
    EXPECT_FALSE(context.hasChanges());
    EXPECT_TRUE(context.fetch(newestFirst())->empty());
}

TEST_F(PersistentContainerTests, unsavedInsertsAndChangesMergeIntoTheOrderBeforeTheLimit) {
    auto container = open();
    auto& context = container->viewContext();
    insertResult(context, at(10), "a");
    insertResult(context, at(20), "b");
    ASSERT_TRUE(context.save());

    // Date 15 falls between the saved a (10) and b (20).
    insertResult(context, at(15), "new");
    // Sorted by title only so that a, b and new can be found by position.
    auto stored = context.fetch({"Results", {{"title", true}}, {}});
    ASSERT_EQ(titles(stored), (std::vector<std::string>{"a", "b", "new"}));
    ASSERT_TRUE((*stored)[0]->setValue("created_at", at(30)));  // "a" becomes the newest
    EXPECT_TRUE((*stored)[0]->isUpdated());
    // With a moved to 30 the order is a (30), b (20), new (15); the unsaved change to a and the
    // stored b are merged before the limit of 2 cuts.
    EXPECT_EQ(titles(context.fetch(newestFirst(2))), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(context.save());

    auto reopened = open();
    EXPECT_EQ(titles(reopened->viewContext().fetch(newestFirst())),
              (std::vector<std::string>{"a", "b", "new"}));
}

TEST_F(PersistentContainerTests, oneRecordIsOneObjectAcrossFetches) {
    auto container = open();
    auto& context = container->viewContext();
    insertResult(context, at(1), "x");
    ASSERT_TRUE(context.save());
    auto first = context.fetch(newestFirst());
    auto second = context.fetch(newestFirst());
    ASSERT_EQ(first->size(), 1u);
    // The same record gives back the same shared_ptr in both fetches, compared by pointer.
    EXPECT_EQ((*first)[0], (*second)[0]);

    // A change made through a fetched object that the caller let go of is still saved.
    ASSERT_TRUE((*first)[0]->setValue("title", std::string("changed")));
    // After this the test holds no pointer to the changed object, so hasChanges and save below
    // rest on the context alone.
    first->clear();
    second->clear();
    EXPECT_TRUE(context.hasChanges());
    ASSERT_TRUE(context.save());
    auto reopened = open();
    EXPECT_EQ(titles(reopened->viewContext().fetch(newestFirst())),
              (std::vector<std::string>{"changed"}));
}

TEST_F(PersistentContainerTests, valuesOfTheWrongTypeOrUnknownKeysAreRefused) {
    auto container = open();
    auto object = container->viewContext().insertNewObject("Results");
    ASSERT_TRUE(object);
    // The object's entity is the very description the context hands out, compared by address.
    EXPECT_EQ(&object->entity(), container->viewContext().entityDescription("Results"));
    // Each refused set leaves the attribute untouched, which is why status still reads as absent
    // below.
    EXPECT_FALSE(object->setValue("status", std::string("1")));
    EXPECT_FALSE(object->setValue("created_at", std::int16_t{1}));
    EXPECT_FALSE(object->setValue("photo", std::string("png")));
    EXPECT_FALSE(object->setValue("nonexistent", std::string("x")));
    EXPECT_EQ(object->value("status"), AttributeValue{});
    EXPECT_EQ(object->text("nonexistent"), std::nullopt);
    // A value read as another type is absent.
    ASSERT_TRUE(object->setValue("title", std::string("t")));
    EXPECT_EQ(object->int16("title"), std::nullopt);
    // Setting monostate clears the value again.
    ASSERT_TRUE(object->setValue("title", std::monostate{}));
    EXPECT_EQ(object->text("title"), std::nullopt);

    EXPECT_EQ(container->viewContext().insertNewObject("Missing"), nullptr);
    EXPECT_EQ(container->viewContext().entityDescription("Missing"), nullptr);
}

TEST_F(PersistentContainerTests, savingAReadOnlyStoreGivesAnErrorAndKeepsTheChanges) {
    {
        auto container = open();
        insertResult(container->viewContext(), at(1), "kept");
        ASSERT_TRUE(container->viewContext().save());
    }
    auto container = open(ManagedObjectModel({recordEntity()}), true);
    auto& context = container->viewContext();
    EXPECT_EQ(titles(context.fetch(newestFirst())), (std::vector<std::string>{"kept"}));
    insertResult(context, at(2), "refused");

    auto saved = context.save();
    ASSERT_FALSE(saved);
    const StoreError& error = saved.error();
    // Masking with 0xff keeps the primary SQLite result code of an extended code.
    EXPECT_EQ(error.code & 0xff, SQLITE_READONLY);
    EXPECT_NE(error.description.find("could not be saved"), std::string::npos) << error.description;
    EXPECT_NE(error.description.find("readonly"), std::string::npos) << error.description;
    EXPECT_NE(
        error.userInfoDescription().find("reason = \"attempt to write a readonly database\";"),
        std::string::npos)
        << error.userInfoDescription();
    // A failed save keeps the pending insert, so the fetch still merges it: refused (2) comes
    // before kept (1).
    EXPECT_TRUE(context.hasChanges());
    EXPECT_EQ(titles(context.fetch(newestFirst())), (std::vector<std::string>{"refused", "kept"}));
}

TEST_F(PersistentContainerTests, saveFailsWhileAnotherConnectionHoldsTheLockAndSucceedsLater) {
    auto container = std::make_unique<PersistentContainer>(
        "breathward", ManagedObjectModel({recordEntity()}), storeFile_);
    // With no wait allowed, the save meets the other connection's lock straight away.
    container->persistentStoreDescription().timeout = 0ms;
    container->loadPersistentStores([](const auto&, const auto& error) { ASSERT_FALSE(error); });

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(storeFile_.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, and the other connection keeps it until
    // ROLLBACK.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    auto& context = container->viewContext();
    insertResult(context, at(3), "waiting");
    auto saved = context.save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code & 0xff, SQLITE_BUSY);
    EXPECT_TRUE(context.hasChanges());

    // Releasing the lock lets the same pending insert go through on the next save.
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_TRUE(context.save());
    EXPECT_FALSE(context.hasChanges());
    auto reopened = open();
    EXPECT_EQ(titles(reopened->viewContext().fetch(newestFirst())),
              (std::vector<std::string>{"waiting"}));
}

TEST_F(PersistentContainerTests, loadReportsAnInvalidModel) {
    struct Case {
        const char* name;
        std::vector<EntityDescription> entities;
        const char* expected;
    };
    // The cases are an attribute named _pk, an entity described twice, and two attribute names
    // that differ only in case, which count as the same name.
    const Case cases[] = {
        {"attribute shadowing the key",
         {{"Results", {{"_pk", AttributeType::text}}}},
         "not an identifier"},
        {"entity named twice", {recordEntity(), recordEntity()}, "described twice"},
        {"attributes differing in case",
         {{"Results", {{"title", AttributeType::text}, {"Title", AttributeType::text}}}},
         "described twice"},
    };
    for (const auto& testCase : cases) {
        // Each case starts without the Library folder, so the final check shows that a bad model
        // creates nothing on disk.
        std::filesystem::remove_all(folder_ / "Library");
        OutputCapture console;
        PersistentContainer container("breathward", ManagedObjectModel(testCase.entities),
                                      storeFile_);
        std::optional<StoreError> reported;
        int calls = 0;
        container.loadPersistentStores([&](const auto&, const auto& error) {
            ++calls;
            reported = error;
        });
        EXPECT_EQ(calls, 1) << testCase.name;
        ASSERT_TRUE(reported) << testCase.name;
        EXPECT_NE(reported->description.find(testCase.expected), std::string::npos)
            << testCase.name << ": " << reported->description;
        EXPECT_FALSE(container.isLoaded());
        // Without a store, work stays in the context and a save says why it cannot write.
        ASSERT_TRUE(container.viewContext().insertNewObject("Results"));
        auto saved = container.viewContext().save();
        ASSERT_FALSE(saved);
        EXPECT_NE(saved.error().description.find("no persistent store"), std::string::npos);
        // Without a store, fetch fails as well as save.
        EXPECT_FALSE(container.viewContext().fetch(newestFirst()));
        // A model that cannot work is the program's fault, not the disk's: nothing is set aside.
        EXPECT_TRUE(console.writes().empty()) << console.writes().front();
        EXPECT_FALSE(std::filesystem::exists(folder_ / "Library"));
    }
}

namespace {

// Reads the whole file as bytes; a path that cannot be opened gives an empty string.
std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the parent folders first, which the cases need after the whole test folder has been
// removed.
void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST_F(PersistentContainerTests, aDamagedStoreIsSetAsideAndANewOneBegins) {
    // A real store cut in half, as a full disk or a lost power leaves it.
    std::string whole;
    {
        auto container = open();
        // 100 records with 3000-byte photos make a file well over 100,000 bytes, so half of it is
        // a partial store whose expected reason differs from that of random bytes.
        std::vector<std::uint8_t> photo(3000, 0x5a);
        for (int i = 0; i < 100; ++i)
            insertResult(container->viewContext(), at(i))->setValue("photo", photo);
        ASSERT_TRUE(container->viewContext().save());
    }
    whole = contentsOf(storeFile_);
    ASSERT_GT(whole.size(), 100'000u);
    std::string randomBytes;
    // The fixed seed 7 makes the 8192 bytes the same on every run.
    std::mt19937 random(7);
    for (int i = 0; i < 8192; ++i) randomBytes += char(random() & 0xff);

    const auto library = folder_ / "Library";
    // The name a damaged store is expected under; when this name is already taken, "-1" is added.
    const std::string kept = storeFile_.string() + ".damaged";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::filesystem::path setAside;  // what was in the way, now at its name + ".damaged"
        std::string reason;
        std::string keptAs;
    };
    const Case cases[] = {
        {"random bytes", [&] { writeBytes(storeFile_, randomBytes); }, storeFile_,
         "is damaged (file is not a database)", kept},
        {"cut short", [&] { writeBytes(storeFile_, whole.substr(0, whole.size() / 2)); },
         storeFile_, "is damaged (database disk image is malformed)", kept},
        {"not a database, with a write-ahead log",
         [&] {
             writeBytes(storeFile_, randomBytes);
             writeBytes(storeFile_.string() + "-wal", "log of the damaged file");
         },
         storeFile_, "is damaged (file is not a database)", kept},
        {"damaged again",
         [&] {
             writeBytes(kept, "set aside before");
             writeBytes(storeFile_, randomBytes);
         },
         storeFile_, "is damaged (file is not a database)", kept + "-1"},
        {"a folder in the file's place", [&] { writeBytes(storeFile_ / "stray", "x"); }, storeFile_,
         "is not a file", kept},
        {"a file in the folder's place", [&] { writeBytes(library, "not a folder"); }, library,
         "is not a folder", library.string() + ".damaged"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case starts from an empty temporary folder, so cases never see each other's files.
        std::filesystem::remove_all(folder_);
        testCase.prepare();
        // Contents are captured only when the blocking path is a regular file; for a folder,
        // before stays empty and the contents check below is skipped.
        std::string before = std::filesystem::is_regular_file(testCase.setAside)
                                 ? contentsOf(testCase.setAside)
                                 : "";
        bool hadLog = std::filesystem::exists(storeFile_.string() + "-wal");

        OutputCapture console;
        OutputCapture systemLog(OutputCapture::Target::SystemLog);
        auto container = open();
        ASSERT_TRUE(container->isLoaded());
        EXPECT_EQ(container->persistentStoreDescription().type, "SQLite");

        // Exactly one console line is expected, naming the path, the reason and where the damaged
        // item was kept.
        ASSERT_EQ(console.writes().size(), 1u);
        const std::string line = console.writes().front();
        EXPECT_EQ(line.rfind("PersistentContainer: ", 0), 0u) << line;
        EXPECT_NE(line.find(testCase.setAside.string() + " " + testCase.reason), std::string::npos)
            << line;
        EXPECT_NE(line.find("it was kept as " + testCase.keptAs + " and a new store begins"),
                  std::string::npos)
            << line;
        // The system log receives the same lines as the console.
        EXPECT_EQ(systemLog.writes(), console.writes());

        // The damaged bytes are kept as they were.
        EXPECT_TRUE(std::filesystem::exists(testCase.keptAs));
        if (!before.empty()) {
            EXPECT_EQ(contentsOf(testCase.keptAs), before);
        }
        // A log beside the damaged file is not taken for the new store's.
        if (hadLog) {
            // The new store's -wal file must not carry the old log's bytes.
            EXPECT_NE(contentsOf(storeFile_.string() + "-wal"), "log of the damaged file");
        }
        // In the repeat case, the earlier .damaged file is left as it was.
        if (testCase.keptAs == kept + "-1") {
            EXPECT_EQ(contentsOf(kept), "set aside before");
        }

        // The new store works, and is on disk.
        EXPECT_EQ(titles(container->viewContext().fetch(newestFirst())),
                  std::vector<std::string>{});
        insertResult(container->viewContext(), at(5), "after");
        ASSERT_TRUE(container->viewContext().save());
        container.reset();
        // Reopening from disk shows that the new store was written to the file.
        EXPECT_EQ(titles(open()->viewContext().fetch(newestFirst())),
                  std::vector<std::string>{"after"});
    }
}

TEST_F(PersistentContainerTests, aStoreThatNoFileCanHoldLivesInMemoryForTheRun) {
    const auto library = folder_ / "Library";
    struct Case {
        const char* name;
        bool storeExists;
    };
    // Runs once with no store yet and once with a saved store on disk.
    for (const Case& testCase : {Case{"no store yet", false}, Case{"a store on the disk", true}}) {
        SCOPED_TRACE(testCase.name);
        std::filesystem::remove_all(library);
        // Library exists before the mount so that there is a folder to mount read-only.
        std::filesystem::create_directories(library);
        if (testCase.storeExists) {
            auto container = open();
            insertResult(container->viewContext(), at(1), "on disk");
            ASSERT_TRUE(container->viewContext().save());
        }
        auto listing = [&] {
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(library))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            return names;
        };
        auto filesBefore = listing();
        // Empty when there is no store file; the comparison after the mount then expects it to be
        // empty still.
        std::string bytesBefore = contentsOf(storeFile_);

        OutputCapture console;
        OutputCapture systemLog(OutputCapture::Target::SystemLog);
        {
            // readOnly goes out of scope at the end of this block, before the disk is compared.
            bwtest::PrivateMount readOnly(library, bwtest::PrivateMount::readOnly);
            // Skips the test where no read-only mount can be made.
            if (!readOnly.isMounted())
                GTEST_SKIP() << "no read-only mount here: " << readOnly.problem();
            auto container = open();
            ASSERT_TRUE(container->isLoaded());
            // InMemory instead of SQLite shows the fallback was taken.
            EXPECT_EQ(container->persistentStoreDescription().type, "InMemory");
            ASSERT_EQ(console.writes().size(), 1u);
            const std::string line = console.writes().front();
            EXPECT_EQ(line.rfind("PersistentContainer: the store file " + storeFile_.string() +
                                     " cannot be opened (",
                                 0),
                      0u)
                << line;
            EXPECT_NE(line.find("); the store is kept in memory for this run"), std::string::npos)
                << line;
            EXPECT_EQ(systemLog.writes(), console.writes());

            // The run goes on with what it does meanwhile.
            insertResult(container->viewContext(), at(2), "in memory");
            // The save succeeds into the store kept in memory.
            EXPECT_TRUE(container->viewContext().save());
            EXPECT_EQ(titles(container->viewContext().fetch(newestFirst())),
                      std::vector<std::string>{"in memory"});
        }
        // Nothing on the disk was set aside or changed.
        EXPECT_EQ(listing(), filesBefore);
        EXPECT_EQ(contentsOf(storeFile_), bytesBefore);
    }
}

TEST_F(PersistentContainerTests, fetchOfAnUnknownEntityOrSortKeyIsAnError) {
    auto container = open();
    auto unknownEntity = container->viewContext().fetch({"Missing", {}, {}});
    ASSERT_FALSE(unknownEntity);
    EXPECT_NE(unknownEntity.error().description.find("Missing"), std::string::npos);
    // createdAt differs from the attribute created_at only in spelling; the error names the key it
    // could not find.
    auto unknownKey = container->viewContext().fetch({"Results", {{"createdAt", false}}, {}});
    ASSERT_FALSE(unknownKey);
    EXPECT_NE(unknownKey.error().description.find("createdAt"), std::string::npos);
}

TEST_F(PersistentContainerTests, newestFirstFetchIsServedByTheIndexWithoutASortStep) {
    // Opening alone creates the table and its index; no records are needed to read the plan.
    open();
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open_v2(storeFile_.c_str(), &database, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    std::string plan;
    // Each EXPLAIN QUERY PLAN row carries its detail text in the fourth column, values[3].
    auto collect = [](void* text, int, char** values, char**) {
        *static_cast<std::string*>(text) += std::string(values[3]) + "\n";
        return 0;
    };
    ASSERT_EQ(
        sqlite3_exec(database,
                     "EXPLAIN QUERY PLAN SELECT * FROM \"Results\" ORDER BY \"created_at\" DESC",
                     collect, &plan, nullptr),
        SQLITE_OK);
    sqlite3_close(database);
    // The plan must name the created_at index and have no TEMP B-TREE, which SQLite adds when it
    // has to sort separately.
    EXPECT_NE(plan.find("USING INDEX Results_created_at_index"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

TEST_F(PersistentContainerTests, attributesAddedToTheModelStartAbsentInAnOlderStore) {
    {
        auto container =
            open(ManagedObjectModel({{"Results", {{"created_at", AttributeType::date, true}}}}));
        container->viewContext().insertNewObject("Results")->setValue("created_at", at(7));
        ASSERT_TRUE(container->viewContext().save());
    }
    auto container = open();
    auto result = container->viewContext().fetch(newestFirst());
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ((*result)[0]->date("created_at"), at(7));
    // An attribute added to the model reads as absent on an old record, and can then be set and
    // saved.
    EXPECT_EQ((*result)[0]->text("title"), std::nullopt);
    ASSERT_TRUE((*result)[0]->setValue("title", std::string("now")));
    EXPECT_TRUE(container->viewContext().save());
}

TEST_F(PersistentContainerTests, objectsOutlivingTheirContainerStayUsable) {
    std::shared_ptr<ManagedObject> kept;
    {
        auto container = open();
        kept = insertResult(container->viewContext(), at(9), "kept");
        ASSERT_TRUE(container->viewContext().save());
    }
    // kept is still readable and settable after its container has been destroyed.
    EXPECT_EQ(kept->text("title"), "kept");
    EXPECT_TRUE(kept->setValue("title", std::string("changed")));
    EXPECT_EQ(kept->entity().name, "Results");
}

}  // namespace

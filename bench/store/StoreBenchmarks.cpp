// Fetch of 100 000 results newest first, as the history list asks for them,
// beside the bare SQLite query that reads the same rows without objects.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>

#include "breathward/Results.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/PersistentContainer.h"

using namespace platform;

namespace {

// Both benchmarks write or expect exactly this many rows; a count that differs is reported as an
// error.
constexpr int kRecords = 100'000;

// One store file per photo size, made once for the whole run.
class StoreFiles {
public:
    // Removes the folder and every store file in it; as the object is function-static this happens
    // at program exit.
    ~StoreFiles() {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // Makes the temporary folder on the first call and fills each photo size's store once; emplace
    // returns true in second only the first time a size is seen.
    std::filesystem::path file(int photoBytes) {
        if (folder_.empty()) {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "bw-bench-store-XXXXXX").string();
            // mkdtemp replaces the XXXXXX in the string's own buffer, so pattern then holds the
            // folder's real name.
            if (!mkdtemp(pattern.data())) std::abort();
            folder_ = pattern;
        }
        auto path = folder_ / ("results-" + std::to_string(photoBytes) + ".sqlite");
        if (made_.emplace(photoBytes, true).second) fill(path, photoBytes);
        return path;
    }

private:
    // Writes kRecords rows in one save; any load or save error aborts, as a partly filled store
    // would make every timing meaningless.
    static void fill(const std::filesystem::path& path, int photoBytes) {
        PersistentContainer container(
            "breathward", ManagedObjectModel({breathward::Results::entityDescription()}), path);
        container.loadPersistentStores([](const auto&, const auto& error) {
            if (error) std::abort();
        });
        auto& context = container.viewContext();
        std::vector<std::uint8_t> photo(static_cast<std::size_t>(photoBytes), 0x5a);
        // Saved in a shuffled order, so that the index rather than the insert
        // order gives newest first.
        for (int i = 0; i < kRecords; ++i) {
            auto object = context.insertNewObject("Results");
            // 7919 shares no factor with 100 000, so step takes each value from 0 to 99 999
            // exactly once: i = 1 gives 7919, i = 2 gives 15 838, and every created_at is a
            // distinct minute.
            std::int64_t step = (static_cast<std::int64_t>(i) * 7919) % kRecords;
            object->setValue("created_at", Date(std::chrono::seconds(1'700'000'000 + step * 60)));
            object->setValue("json", std::string("[]"));
            object->setValue("status", std::int16_t{1});
            // With photoBytes 0 the photo attribute is not set at all.
            if (photoBytes > 0) object->setValue("photo", photo);
        }
        if (!context.save()) std::abort();
    }

    std::filesystem::path folder_;
    std::map<int, bool> made_;
};

StoreFiles& storeFiles() {
    static StoreFiles files;
    return files;
}

// range(0) is the photo size; the store is opened once outside the loop, so each iteration times
// only the fetch of every row sorted on created_at.
void fetchNewestFirst(benchmark::State& state) {
    auto path = storeFiles().file(static_cast<int>(state.range(0)));
    PersistentContainer container(
        "breathward", ManagedObjectModel({breathward::Results::entityDescription()}), path);
    container.loadPersistentStores([](const auto&, const auto&) {});
    auto& context = container.viewContext();
    FetchRequest request{"Results", {{"created_at", false}}, std::nullopt};
    for (auto _ : state) {
        auto result = context.fetch(request);
        // SkipWithError does not leave the loop; DoNotOptimize runs only when a result exists.
        if (!result || result->size() != kRecords) state.SkipWithError("fetch failed");
        if (result) benchmark::DoNotOptimize(result->data());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(fetchNewestFirst)
    ->ArgName("photoBytes")
    ->Arg(0)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);

// The same rows read straight from SQLite into plain values: the floor that
// the object layer adds to.
void bareSqliteNewestFirst(benchmark::State& state) {
    auto path = storeFiles().file(static_cast<int>(state.range(0)));
    sqlite3* database = nullptr;
    sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(database, "PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(
        database,
        "SELECT _pk, created_at, json, photo, sendflag, status, title, uuid FROM Results "
        "ORDER BY created_at DESC",
        -1, &statement, nullptr);
    // Keeps columns 0, 1, 2, 3 and 5; the other selected columns are read from disk but never
    // copied.
    struct Row {
        std::int64_t key, createdAt;
        std::string json;
        std::vector<std::uint8_t> photo;
        int status;
    };
    for (auto _ : state) {
        std::vector<Row> rows;
        rows.reserve(kRecords);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // A row without a photo gives a null blob of zero bytes and so an empty vector.
            auto blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 3));
            rows.push_back(
                {sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1),
                 reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)),
                 std::vector<std::uint8_t>(blob, blob + sqlite3_column_bytes(statement, 3)),
                 sqlite3_column_int(statement, 5)});
        }
        // Rewinds the statement so the next iteration runs the query again from its first row.
        sqlite3_reset(statement);
        if (rows.size() != kRecords) state.SkipWithError("query failed");
        benchmark::DoNotOptimize(rows.data());
    }
    sqlite3_finalize(statement);
    sqlite3_close(database);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(bareSqliteNewestFirst)
    ->ArgName("photoBytes")
    ->Arg(0)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

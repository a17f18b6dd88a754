/*
 * Opens a container's store, and for a writable SQLite file clears what stands in its way instead
 * of failing the load. openStore first moves aside anything other than a folder or file in the
 * store's place, then opens the store. A file SQLite calls damaged is moved aside and the open is
 * tried once more. Any failure left switches the description to an in-memory store.
 * loadPersistentStores attaches the opened store to the view context once and reports through the
 * completion.
 */
#include "platform/store/PersistentContainer.h"

#include <system_error>
#include <utility>

#include "platform/core/Console.h"
#include "platform/foundation/FileManager.h"
#include "platform/store/SQLiteStore.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

void report(const std::string& text) {
    Console::writeLine("PersistentContainer: " + text);
    SystemLog::write("PersistentContainer: " + text);
}

std::string reasonOf(const StoreError& error) {
    auto reason = error.userInfo.find("reason");
    // The reason alone, without the description, keeps the report line from naming the store path
    // twice.
    return reason != error.userInfo.end() ? reason->second : error.description;
}

struct Obstacle {
    fs::path path;
    std::string what;
};

// What stands where the store's folder or file should be and is neither: a file in place of
// the folder, a folder in place of the file.
std::optional<Obstacle> obstacleTo(const fs::path& storeFile) {
    // The error_code overloads turn a filesystem failure into a false answer instead of an
    // exception.
    std::error_code error;
    auto folder = storeFile.parent_path();
    // For a store at data/x.sqlite where data is a regular file, the obstacle is data. A bare file
    // name has an empty parent and skips this test.
    if (!folder.empty() && fs::exists(folder, error) && !fs::is_directory(folder, error))
        return Obstacle{folder, "the store folder " + folder.string() + " is not a folder"};
    if (fs::exists(storeFile, error) && !fs::is_regular_file(storeFile, error))
        return Obstacle{storeFile, "the store file " + storeFile.string() + " is not a file"};
    return std::nullopt;
}

}  // namespace

PersistentContainer::PersistentContainer(std::string name, ManagedObjectModel model,
                                         std::filesystem::path storeFile)
    : name_(std::move(name)),
      model_(std::make_shared<const ManagedObjectModel>(std::move(model))),
      viewContext_(std::make_unique<ManagedObjectContext>(model_)) {
    description_.url = std::move(storeFile);
}

PersistentContainer::~PersistentContainer() = default;

void PersistentContainer::loadPersistentStores(const LoadCompletion& completion) {
    // A second load does not reopen anything. After a failed load, isLoaded_ stays false, so
    // calling again retries the open.
    if (isLoaded_) {
        completion(description_, std::nullopt);
        return;
    }
    auto opened = openStore();
    if (!opened) {
        completion(description_, opened.error());
        return;
    }
    viewContext_->attachStore(std::move(opened.value()));
    isLoaded_ = true;
    completion(description_, std::nullopt);
}

StoreResult<std::unique_ptr<SQLiteStore>> PersistentContainer::openStore() {
    bool isWritableFile = description_.type == PersistentStoreDescription::sqliteType &&
                          !description_.isReadOnly && !description_.url.empty();
    // An invalid model, or a read-only, in-memory or unnamed store, goes straight to
    // SQLiteStore::open with nothing set aside, so its failure reaches the completion as it is.
    if (auto valid = model_->validate(); !valid || !isWritableFile)
        return SQLiteStore::open(description_, model_);

    // (SQLite itself removes a log or shared memory it left beside a damaged file when the
    // failed connection closes, so the new file starts without them.)
    auto setAside = [&](const fs::path& path, const std::string& what) {
        auto aside = FileManager::setAside(path, "damaged");
        if (!aside) {
            report(what + " and could not be set aside: " + aside.error().description);
            return false;
        }
        report(what + "; it was kept as " + aside->string() + " and a new store begins");
        return true;
    };

    // Whether or not the obstacle could be moved, the open that follows decides what happens next.
    if (auto obstacle = obstacleTo(description_.url)) setAside(obstacle->path, obstacle->what);
    auto opened = SQLiteStore::open(description_, model_);
    // The open is retried only after the damaged file was moved; a file still in place would fail
    // the same way.
    if (!opened && SQLiteStore::isDamagedFile(opened.error()) &&
        setAside(description_.url, "the store file " + description_.url.string() + " is damaged (" +
                                       reasonOf(opened.error()) + ")"))
        opened = SQLiteStore::open(description_, model_);
    if (opened) return opened;

    report("the store file " + description_.url.string() + " cannot be opened (" +
           reasonOf(opened.error()) + "); the store is kept in memory for this run");
    // The changed type stays in description_, so the completion and later readers of
    // persistentStoreDescription can see that this run keeps its records in memory.
    description_.type = PersistentStoreDescription::inMemoryType;
    return SQLiteStore::open(description_, model_);
}

}  // namespace platform

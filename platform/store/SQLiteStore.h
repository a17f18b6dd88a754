#pragma once
// The SQLite file behind a container (internal to the store library): one table
// per entity with an integer primary key "_pk", which no attribute can shadow
// because attribute names start with a letter.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/PersistentStoreDescription.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

class SQLiteStore {
public:
    static StoreResult<std::unique_ptr<SQLiteStore>> open(
        const PersistentStoreDescription& description,
        std::shared_ptr<const ManagedObjectModel> model);
    ~SQLiteStore();
    // The failure says the file's content is not a sound database (not one at all, or cut
    // short): opening it again can never work, but a new file in its place would.
    static bool isDamagedFile(const StoreError& error);

    struct Changes {
        std::vector<std::shared_ptr<ManagedObject>> inserted;
        std::vector<std::shared_ptr<ManagedObject>> updated;
        std::vector<std::shared_ptr<ManagedObject>> deleted;
    };
    // Writes all changes in one transaction; on success answers the primary
    // keys of the inserted objects in their order. Touches no object.
    StoreResult<std::vector<std::int64_t>> save(const Changes& changes);

    using RowHandler =
        std::function<void(std::int64_t primaryKey, std::vector<AttributeValue>&& values)>;
    StoreResult<> fetch(const EntityDescription& entity,
                        const std::vector<SortDescriptor>& sortDescriptors,
                        std::optional<std::size_t> limit, const RowHandler& handler);

private:
    struct StatementDeleter {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

    SQLiteStore(sqlite3* database, std::filesystem::path path,
                std::shared_ptr<const ManagedObjectModel> model);
    StoreResult<> prepareSchema();
    StoreResult<> execute(const std::string& sql, const char* what);
    StoreResult<sqlite3_stmt*> cached(const std::string& sql, const char* what);
    StoreError error(int resultCode, const std::string& what) const;
    StoreResult<> bindValues(sqlite3_stmt* statement, const ManagedObject& object,
                             const char* what);

    sqlite3* database_;
    std::filesystem::path path_;
    std::shared_ptr<const ManagedObjectModel> model_;
    std::unordered_map<std::string, Statement> statements_;
};

}  // namespace platform

#pragma once
// The one context through which the application reads and changes its records.
// Changes stay in the context until save() writes them all in one transaction;
// a fetch already sees them. Main thread only: nothing here takes a lock.

#include <memory>
#include <optional>
#include <string_view>

#include "platform/core/Export.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

namespace platform {

class SQLiteStore;
struct ContextState;

class BW_EXPORT ManagedObjectContext {
public:
    explicit ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model);
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    const EntityDescription* entityDescription(std::string_view entityName) const;

    // A new object of the entity with every attribute absent, or null when the
    // model has no such entity.
    std::shared_ptr<ManagedObject> insertNewObject(std::string_view entityName);
    // Objects of another context are left alone.
    void deleteObject(const std::shared_ptr<ManagedObject>& object);

    bool hasChanges() const;
    // On failure the changes stay in the context, so a later save can retry them.
    StoreResult<> save();
    // The fetched objects, fully loaded, or the error that stopped the fetch.
    StoreResult<std::vector<std::shared_ptr<ManagedObject>>> fetch(const FetchRequest& request);

private:
    friend class PersistentContainer;
    void attachStore(std::shared_ptr<SQLiteStore> store);

    std::shared_ptr<ContextState> state_;
};

}  // namespace platform

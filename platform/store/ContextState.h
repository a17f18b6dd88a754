#pragma once
// What a context knows of its objects (internal to the store library). Objects
// point back here weakly, so that a change made through an object lands in the
// context that handed it out, and an object outliving its context is harmless.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/store/ManagedObject.h"
#include "platform/store/SQLiteStore.h"

namespace platform {

struct ContextState {
    std::shared_ptr<const ManagedObjectModel> model;
    std::shared_ptr<SQLiteStore> store;

    // Changed objects are held strongly until saved, so no change is lost
    // because the caller let go of its object.
    std::vector<std::shared_ptr<ManagedObject>> inserted;
    std::unordered_set<std::shared_ptr<ManagedObject>> updated;
    std::unordered_set<std::shared_ptr<ManagedObject>> deleted;

    // One object per stored record, per entity (indexed like the model's
    // entities), so that two fetches hand out the same object for one record.
    std::vector<std::unordered_map<std::int64_t, std::weak_ptr<ManagedObject>>> registered;
    std::size_t sweepThreshold = 1024;

    void objectChanged(ManagedObject& object);
};

}  // namespace platform

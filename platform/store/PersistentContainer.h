#pragma once
// A named store of records: the model, the file that keeps them and the one
// view context that the application works through.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Export.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreDescription.h"

namespace platform {

class SQLiteStore;

class BW_EXPORT PersistentContainer {
public:
    PersistentContainer(std::string name, ManagedObjectModel model,
                        std::filesystem::path storeFile);
    ~PersistentContainer();
    PersistentContainer(const PersistentContainer&) = delete;
    PersistentContainer& operator=(const PersistentContainer&) = delete;

    const std::string& name() const { return name_; }
    const ManagedObjectModel& managedObjectModel() const { return *model_; }
    // May be changed until the store is loaded.
    PersistentStoreDescription& persistentStoreDescription() { return description_; }

    using LoadCompletion =
        std::function<void(const PersistentStoreDescription&, const std::optional<StoreError>&)>;
    // Opens the store file (creating it and its tables when missing) and calls
    // the completion once, before returning. Loading again only reports success.
    //
    // The records matter less than the run: a store file that is damaged (not a
    // database, or cut short), or something other than a file or folder in the
    // store's place, is set aside as NAME.damaged and a new store begins there;
    // where no file can serve at all (its folder cannot be written), the store
    // lives in memory for the run. Each says so in one console line and one
    // system-log line, and the completion reports success. Only a model or a
    // description that cannot work is reported to it.
    void loadPersistentStores(const LoadCompletion& completion);
    bool isLoaded() const { return isLoaded_; }

    ManagedObjectContext& viewContext() { return *viewContext_; }

private:
    StoreResult<std::unique_ptr<SQLiteStore>> openStore();

    std::string name_;
    std::shared_ptr<const ManagedObjectModel> model_;
    PersistentStoreDescription description_;
    std::unique_ptr<ManagedObjectContext> viewContext_;
    bool isLoaded_ = false;
};

}  // namespace platform

#pragma once
// A named store of records: the model, the file that keeps them and the one
// view context that the application works through.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreDescription.h"

namespace platform {

class PersistentContainer {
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
    void loadPersistentStores(const LoadCompletion& completion);
    bool isLoaded() const { return isLoaded_; }

    ManagedObjectContext& viewContext() { return *viewContext_; }

private:
    std::string name_;
    std::shared_ptr<const ManagedObjectModel> model_;
    PersistentStoreDescription description_;
    std::unique_ptr<ManagedObjectContext> viewContext_;
    bool isLoaded_ = false;
};

}  // namespace platform

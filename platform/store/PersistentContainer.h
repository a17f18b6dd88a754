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

    const std::string& name() const { return m_name; }
    const ManagedObjectModel& managedObjectModel() const { return *m_model; }
    // May be changed until the store is loaded.
    PersistentStoreDescription& persistentStoreDescription() { return m_description; }

    using LoadCompletion =
        std::function<void(const PersistentStoreDescription&, const std::optional<StoreError>&)>;
    // Opens the store file (creating it and its tables when missing) and calls
    // the completion once, before returning. Loading again only reports success.
    void loadPersistentStores(const LoadCompletion& completion);
    bool isLoaded() const { return m_isLoaded; }

    ManagedObjectContext& viewContext() { return *m_viewContext; }

private:
    std::string m_name;
    std::shared_ptr<const ManagedObjectModel> m_model;
    PersistentStoreDescription m_description;
    std::unique_ptr<ManagedObjectContext> m_viewContext;
    bool m_isLoaded = false;
};

}  // namespace platform

#include "platform/store/PersistentContainer.h"

#include "platform/store/SQLiteStore.h"

namespace platform {

PersistentContainer::PersistentContainer(std::string name, ManagedObjectModel model,
                                         std::filesystem::path storeFile)
    : name_(std::move(name)),
      model_(std::make_shared<const ManagedObjectModel>(std::move(model))),
      viewContext_(std::make_unique<ManagedObjectContext>(model_)) {
    description_.url = std::move(storeFile);
}

PersistentContainer::~PersistentContainer() = default;

void PersistentContainer::loadPersistentStores(const LoadCompletion& completion) {
    if (isLoaded_) {
        completion(description_, std::nullopt);
        return;
    }
    auto opened = SQLiteStore::open(description_, model_);
    if (!opened) {
        completion(description_, opened.error());
        return;
    }
    viewContext_->attachStore(std::move(opened.value()));
    isLoaded_ = true;
    completion(description_, std::nullopt);
}

}  // namespace platform

#include "platform/store/PersistentContainer.h"

#include "platform/store/SQLiteStore.h"

namespace platform {

PersistentContainer::PersistentContainer(std::string name, ManagedObjectModel model,
                                         std::filesystem::path storeFile)
    : m_name(std::move(name)),
      m_model(std::make_shared<const ManagedObjectModel>(std::move(model))),
      m_viewContext(std::make_unique<ManagedObjectContext>(m_model)) {
    m_description.url = std::move(storeFile);
}

PersistentContainer::~PersistentContainer() = default;

void PersistentContainer::loadPersistentStores(const LoadCompletion& completion) {
    if (m_isLoaded) {
        completion(m_description, std::nullopt);
        return;
    }
    auto opened = SQLiteStore::open(m_description, m_model);
    if (auto failure = std::get_if<StoreError>(&opened)) {
        completion(m_description, *failure);
        return;
    }
    m_viewContext->attachStore(std::move(std::get<std::unique_ptr<SQLiteStore>>(opened)));
    m_isLoaded = true;
    completion(m_description, std::nullopt);
}

}  // namespace platform

#include "platform/store/ManagedObjectContext.h"

#include <algorithm>

#include "platform/store/ContextState.h"

namespace platform {

namespace {

std::size_t entityIndex(const ManagedObjectModel& model, const EntityDescription& entity) {
    return static_cast<std::size_t>(&entity - model.entities().data());
}

// Absent first, then by value; one column always holds one type.
int compareValues(const AttributeValue& left, const AttributeValue& right) {
    bool leftAbsent = std::holds_alternative<std::monostate>(left);
    bool rightAbsent = std::holds_alternative<std::monostate>(right);
    if (leftAbsent || rightAbsent) return leftAbsent == rightAbsent ? 0 : (leftAbsent ? -1 : 1);
    if (left < right) return -1;
    return right < left ? 1 : 0;
}

StoreError fetchError(const std::string& reason) {
    return StoreError{0, "The fetch request is not valid: " + reason, {{"reason", reason}}};
}

}  // namespace

void ContextState::objectChanged(ManagedObject& object) {
    if (object.m_state == ManagedObject::State::saved) {
        object.m_state = ManagedObject::State::updated;
        updated.insert(object.shared_from_this());
    }
}

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model)
    : m_state(std::make_shared<ContextState>()) {
    m_state->registered.resize(model->entities().size());
    m_state->model = std::move(model);
}

ManagedObjectContext::~ManagedObjectContext() = default;

void ManagedObjectContext::attachStore(std::shared_ptr<SQLiteStore> store) {
    m_state->store = std::move(store);
}

const EntityDescription* ManagedObjectContext::entityDescription(
    std::string_view entityName) const {
    return m_state->model->entity(entityName);
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(std::string_view entityName) {
    const EntityDescription* entity = m_state->model->entity(entityName);
    if (!entity) return nullptr;
    auto object = std::make_shared<ManagedObject>(
        std::shared_ptr<const EntityDescription>(m_state->model, entity), m_state);
    object->m_state = ManagedObject::State::inserted;
    m_state->inserted.push_back(object);
    return object;
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    if (!object || object->m_context.lock() != m_state) return;
    switch (object->m_state) {
        case ManagedObject::State::inserted:
            std::erase(m_state->inserted, object);
            object->m_state = ManagedObject::State::detached;
            object->m_context.reset();
            break;
        case ManagedObject::State::updated:
            m_state->updated.erase(object);
            [[fallthrough]];
        case ManagedObject::State::saved:
            object->m_state = ManagedObject::State::deleted;
            m_state->deleted.insert(object);
            break;
        case ManagedObject::State::deleted:
        case ManagedObject::State::detached:
            break;
    }
}

bool ManagedObjectContext::hasChanges() const {
    return !m_state->inserted.empty() || !m_state->updated.empty() || !m_state->deleted.empty();
}

std::optional<StoreError> ManagedObjectContext::save() {
    if (!hasChanges()) return std::nullopt;
    if (!m_state->store) {
        return StoreError{0,
                          "The context could not be saved: no persistent store is loaded",
                          {{"reason", "no persistent store is loaded"}}};
    }
    SQLiteStore::Changes changes{m_state->inserted,
                                 {m_state->updated.begin(), m_state->updated.end()},
                                 {m_state->deleted.begin(), m_state->deleted.end()}};
    auto saved = m_state->store->save(changes);
    if (auto failure = std::get_if<StoreError>(&saved)) return *failure;

    const auto& keys = std::get<std::vector<std::int64_t>>(saved);
    const auto& model = *m_state->model;
    for (std::size_t i = 0; i < changes.inserted.size(); ++i) {
        auto& object = *changes.inserted[i];
        object.m_primaryKey = keys[i];
        object.m_state = ManagedObject::State::saved;
        m_state->registered[entityIndex(model, object.entity())][keys[i]] = changes.inserted[i];
    }
    for (const auto& object : changes.updated) object->m_state = ManagedObject::State::saved;
    for (const auto& object : changes.deleted) {
        m_state->registered[entityIndex(model, object->entity())].erase(object->m_primaryKey);
        object->m_state = ManagedObject::State::detached;
        object->m_context.reset();
    }
    m_state->inserted.clear();
    m_state->updated.clear();
    m_state->deleted.clear();
    return std::nullopt;
}

FetchResult ManagedObjectContext::fetch(const FetchRequest& request) {
    const EntityDescription* entity = m_state->model->entity(request.entityName);
    if (!entity)
        return {{}, fetchError("the model has no entity named \"" + request.entityName + "\"")};
    std::vector<std::size_t> sortColumns;
    for (const auto& descriptor : request.sortDescriptors) {
        auto index = entity->attributeIndex(descriptor.key);
        if (!index)
            return {
                {},
                fetchError(request.entityName + " has no attribute \"" + descriptor.key + "\"")};
        sortColumns.push_back(*index);
    }
    if (!m_state->store) {
        return {{},
                StoreError{0,
                           "The fetch could not run: no persistent store is loaded",
                           {{"reason", "no persistent store is loaded"}}}};
    }

    auto ofEntity = [entity](const std::shared_ptr<ManagedObject>& object) {
        return &object->entity() == entity;
    };
    std::size_t deletedHere =
        std::count_if(m_state->deleted.begin(), m_state->deleted.end(), ofEntity);
    bool reorders = std::any_of(m_state->inserted.begin(), m_state->inserted.end(), ofEntity) ||
                    std::any_of(m_state->updated.begin(), m_state->updated.end(), ofEntity);
    // Unsaved changes can move records across the limit, so then the limit
    // applies after merging them; deleted records only need room to be skipped.
    std::optional<std::size_t> storeLimit;
    if (request.fetchLimit && !reorders) storeLimit = *request.fetchLimit + deletedHere;

    auto& registered = m_state->registered[entityIndex(*m_state->model, *entity)];

    FetchResult result;
    std::shared_ptr<const EntityDescription> sharedEntity(m_state->model, entity);
    auto failure = m_state->store->fetch(
        *entity, request.sortDescriptors, storeLimit,
        [&](std::int64_t primaryKey, std::vector<AttributeValue>&& values) {
            auto& slot = registered[primaryKey];
            auto object = slot.lock();
            if (!object) {
                object = std::make_shared<ManagedObject>(sharedEntity, m_state);
                object->m_primaryKey = primaryKey;
                object->m_state = ManagedObject::State::saved;
                slot = object;
            }
            if (object->m_state == ManagedObject::State::deleted) return;
            // An object's unsaved values win over what the file holds.
            if (object->m_state == ManagedObject::State::saved)
                object->m_values = std::move(values);
            result.objects.push_back(std::move(object));
        });
    if (failure) return {{}, std::move(failure)};
    // Swept while the fetched objects are alive, so that a repeated fetch of
    // the same records finds their slots instead of making them anew.
    if (registered.size() > m_state->sweepThreshold) {
        std::erase_if(registered, [](const auto& entry) { return entry.second.expired(); });
        m_state->sweepThreshold = std::max<std::size_t>(1024, registered.size() * 2);
    }

    if (reorders) {
        std::copy_if(m_state->inserted.begin(), m_state->inserted.end(),
                     std::back_inserter(result.objects), ofEntity);
        std::stable_sort(
            result.objects.begin(), result.objects.end(), [&](const auto& left, const auto& right) {
                for (std::size_t i = 0; i < sortColumns.size(); ++i) {
                    int order = compareValues(left->m_values[sortColumns[i]],
                                              right->m_values[sortColumns[i]]);
                    if (order != 0)
                        return request.sortDescriptors[i].ascending ? order < 0 : order > 0;
                }
                return false;
            });
    }
    if (request.fetchLimit && result.objects.size() > *request.fetchLimit)
        result.objects.resize(*request.fetchLimit);
    return result;
}

}  // namespace platform

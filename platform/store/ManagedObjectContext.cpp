/*
 * Moves objects between states. insertNewObject, deleteObject and setValue (through objectChanged)
 * fill the shared state's inserted, updated and deleted collections. save hands all three to the
 * store and, on success, gives inserted objects their keys and clears the collections. fetch
 * merges the store's rows with a per-entity registry so that one record yields one object, and
 * folds in unsaved inserts when it must reorder. Objects point at the state weakly, while the
 * context owns it. Without an attached store, save and fetch only report errors.
 */
#include "platform/store/ManagedObjectContext.h"

#include <algorithm>

#include "platform/store/ContextState.h"

namespace platform {

namespace {

std::size_t entityIndex(const ManagedObjectModel& model, const EntityDescription& entity) {
    // Relies on the entity living inside the model's entities vector; its offset from the start is
    // the index into registered.
    return static_cast<std::size_t>(&entity - model.entities().data());
}

// Absent first, then by value; one column always holds one type.
int compareValues(const AttributeValue& left, const AttributeValue& right) {
    bool leftAbsent = std::holds_alternative<std::monostate>(left);
    bool rightAbsent = std::holds_alternative<std::monostate>(right);
    // An absent value is smaller than any present one, so absent values sort first when ascending.
    if (leftAbsent || rightAbsent) return leftAbsent == rightAbsent ? 0 : (leftAbsent ? -1 : 1);
    if (left < right) return -1;
    return right < left ? 1 : 0;
}

StoreError fetchError(const std::string& reason) {
    return StoreError{0, "The fetch request is not valid: " + reason, {{"reason", reason}}};
}

}  // namespace

void ContextState::objectChanged(ManagedObject& object) {
    // Only a saved object becomes updated. Inserted ones are written whole at save, and deleted or
    // detached ones stay as they are.
    if (object.state_ == ManagedObject::State::saved) {
        object.state_ = ManagedObject::State::updated;
        // shared_from_this needs the object to be held by a shared_ptr, which every object this
        // context makes is.
        updated.insert(object.shared_from_this());
    }
}

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model)
    : state_(std::make_shared<ContextState>()) {
    // One registry per entity, sized from the model before the model is moved into the state.
    state_->registered.resize(model->entities().size());
    state_->model = std::move(model);
}

ManagedObjectContext::~ManagedObjectContext() = default;

void ManagedObjectContext::attachStore(std::shared_ptr<SQLiteStore> store) {
    state_->store = std::move(store);
}

const EntityDescription* ManagedObjectContext::entityDescription(
    std::string_view entityName) const {
    return state_->model->entity(entityName);
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(std::string_view entityName) {
    const EntityDescription* entity = state_->model->entity(entityName);
    if (!entity) return nullptr;
    auto object = std::make_shared<ManagedObject>(
        std::shared_ptr<const EntityDescription>(state_->model, entity), state_);
    object->state_ = ManagedObject::State::inserted;
    state_->inserted.push_back(object);
    return object;
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    // Objects of another context, or detached ones, are ignored.
    if (!object || object->context_.lock() != state_) return;
    switch (object->state_) {
        case ManagedObject::State::inserted:
            // Never saved, so it is simply dropped from the pending inserts and detached; save
            // writes nothing for it.
            std::erase(state_->inserted, object);
            object->state_ = ManagedObject::State::detached;
            object->context_.reset();
            break;
        case ManagedObject::State::updated:
            // An updated object leaves the update set and is then marked deleted just like a saved
            // one.
            state_->updated.erase(object);
            [[fallthrough]];
        case ManagedObject::State::saved:
            object->state_ = ManagedObject::State::deleted;
            state_->deleted.insert(object);
            break;
        case ManagedObject::State::deleted:
        case ManagedObject::State::detached:
            break;
    }
}

bool ManagedObjectContext::hasChanges() const {
    return !state_->inserted.empty() || !state_->updated.empty() || !state_->deleted.empty();
}

StoreResult<> ManagedObjectContext::save() {
    // With nothing pending, save succeeds even without a store.
    if (!hasChanges()) return {};
    if (!state_->store) {
        return StoreError{0,
                          "The context could not be saved: no persistent store is loaded",
                          {{"reason", "no persistent store is loaded"}}};
    }
    // inserted keeps its order, because the store's answer is read as one key per inserted object:
    // keys[i] belongs to inserted[i].
    SQLiteStore::Changes changes{state_->inserted,
                                 {state_->updated.begin(), state_->updated.end()},
                                 {state_->deleted.begin(), state_->deleted.end()}};
    auto saved = state_->store->save(changes);
    // On failure nothing is cleared, so the same changes stay pending for a later save.
    if (!saved) return saved.error();

    const auto& keys = saved.value();
    const auto& model = *state_->model;
    for (std::size_t i = 0; i < changes.inserted.size(); ++i) {
        auto& object = *changes.inserted[i];
        object.primaryKey_ = keys[i];
        object.state_ = ManagedObject::State::saved;
        // Registered only once it has a key; until then the pending list held it strongly.
        state_->registered[entityIndex(model, object.entity())][keys[i]] = changes.inserted[i];
    }
    for (const auto& object : changes.updated) object->state_ = ManagedObject::State::saved;
    for (const auto& object : changes.deleted) {
        // The deleted record's slot is dropped, so a later fetch of that key cannot find the
        // detached object.
        state_->registered[entityIndex(model, object->entity())].erase(object->primaryKey_);
        object->state_ = ManagedObject::State::detached;
        object->context_.reset();
    }
    state_->inserted.clear();
    state_->updated.clear();
    state_->deleted.clear();
    return {};
}

StoreResult<std::vector<std::shared_ptr<ManagedObject>>> ManagedObjectContext::fetch(
    const FetchRequest& request) {
    const EntityDescription* entity = state_->model->entity(request.entityName);
    // Errors in the request are reported before a missing store.
    if (!entity) return fetchError("the model has no entity named \"" + request.entityName + "\"");
    std::vector<std::size_t> sortColumns;
    for (const auto& descriptor : request.sortDescriptors) {
        auto index = entity->attributeIndex(descriptor.key);
        if (!index)
            return fetchError(request.entityName + " has no attribute \"" + descriptor.key + "\"");
        sortColumns.push_back(*index);
    }
    if (!state_->store) {
        return StoreError{0,
                          "The fetch could not run: no persistent store is loaded",
                          {{"reason", "no persistent store is loaded"}}};
    }

    auto ofEntity = [entity](const std::shared_ptr<ManagedObject>& object) {
        return &object->entity() == entity;
    };
    std::size_t deletedHere =
        std::count_if(state_->deleted.begin(), state_->deleted.end(), ofEntity);
    bool reorders = std::any_of(state_->inserted.begin(), state_->inserted.end(), ofEntity) ||
                    std::any_of(state_->updated.begin(), state_->updated.end(), ofEntity);
    // Unsaved changes can move records across the limit, so then the limit
    // applies after merging them; deleted records only need room to be skipped.
    std::optional<std::size_t> storeLimit;
    // A limit of 10 with 2 deleted objects of this entity asks the store for 12 rows, enough to
    // leave 10 after skipping them.
    if (request.fetchLimit && !reorders) storeLimit = *request.fetchLimit + deletedHere;

    auto& registered = state_->registered[entityIndex(*state_->model, *entity)];

    std::vector<std::shared_ptr<ManagedObject>> objects;
    std::shared_ptr<const EntityDescription> sharedEntity(state_->model, entity);
    auto fetched =
        state_->store->fetch(*entity, request.sortDescriptors, storeLimit,
                             [&](std::int64_t primaryKey, std::vector<AttributeValue>&& values) {
                                 // The slot is created the first time a key is seen. A live weak
                                 // pointer means the record already has an object, which is
                                 // reused.
                                 auto& slot = registered[primaryKey];
                                 auto object = slot.lock();
                                 if (!object) {
                                     object = std::make_shared<ManagedObject>(sharedEntity, state_);
                                     object->primaryKey_ = primaryKey;
                                     object->state_ = ManagedObject::State::saved;
                                     slot = object;
                                 }
                                 // Objects deleted in this context are left out of the result.
                                 if (object->state_ == ManagedObject::State::deleted) return;
                                 // An object's unsaved values win over what the file holds.
                                 if (object->state_ == ManagedObject::State::saved)
                                     object->values_ = std::move(values);
                                 objects.push_back(std::move(object));
                             });
    if (!fetched) return fetched.error();
    // Swept while the fetched objects are alive, so that a repeated fetch of
    // the same records finds their slots instead of making them anew.
    if (registered.size() > state_->sweepThreshold) {
        // Drops the slots whose objects are gone.
        std::erase_if(registered, [](const auto& entry) { return entry.second.expired(); });
        // The next sweep waits until the registry doubles, but never starts below 1024 entries:
        // 3000 live entries left after sweeping set the threshold to 6000.
        state_->sweepThreshold = std::max<std::size_t>(1024, registered.size() * 2);
    }

    if (reorders) {
        // Unsaved inserts of this entity join the store's rows, and everything is then sorted in
        // memory by the same descriptors.
        std::copy_if(state_->inserted.begin(), state_->inserted.end(), std::back_inserter(objects),
                     ofEntity);
        // stable_sort keeps the existing order for ties, so the store's rows stay ahead of tied
        // inserts.
        std::stable_sort(objects.begin(), objects.end(), [&](const auto& left, const auto& right) {
            for (std::size_t i = 0; i < sortColumns.size(); ++i) {
                int order =
                    compareValues(left->values_[sortColumns[i]], right->values_[sortColumns[i]]);
                // The first column that differs decides; descending flips the comparison.
                if (order != 0) return request.sortDescriptors[i].ascending ? order < 0 : order > 0;
            }
            return false;
        });
    }
    // Applied in every case. This also cuts the surplus rows asked for when the deleted objects
    // were not among them.
    if (request.fetchLimit && objects.size() > *request.fetchLimit)
        objects.resize(*request.fetchLimit);
    return objects;
}

}  // namespace platform

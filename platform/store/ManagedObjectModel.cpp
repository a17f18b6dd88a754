/*
 * Checks that the model's entity and attribute names can become table and column names, and looks
 * entities and attributes up by name. validate walks every entity and every attribute inside it,
 * and stops at the first name that is not an identifier or that repeats another once case is
 * folded. The lookups compare names exactly, so a name differing only in case from a valid one
 * finds nothing.
 */
#include "platform/store/ManagedObjectModel.h"

#include <cctype>
#include <set>

namespace platform {

namespace {

bool isIdentifier(const std::string& name) {
    // A letter must come first, so "_pk" and "2x" fail while "created_at" passes. The cast to
    // unsigned char keeps a byte above 127 from reaching the ctype functions as a negative value.
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name) {
        if (!std::isalnum(c) && c != '_') return false;
    }
    return true;
}

// SQLite compares table and column names without regard to case.
std::string folded(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

StoreError modelError(const std::string& reason) {
    // Code 0 gives primary code 0, which SQLiteStore::isDamagedFile never takes for damage, so
    // openStore sets no file aside for a model failure.
    return StoreError{0, "The store's model is not valid: " + reason, {{"reason", reason}}};
}

}  // namespace

std::optional<std::size_t> EntityDescription::attributeIndex(std::string_view attributeName) const {
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].name == attributeName) return i;
    }
    return {};
}

ManagedObjectModel::ManagedObjectModel(std::vector<EntityDescription> entities)
    : entities_(std::move(entities)) {}

const EntityDescription* ManagedObjectModel::entity(std::string_view name) const {
    for (const auto& entity : entities_) {
        if (entity.name == name) return &entity;
    }
    return nullptr;
}

StoreResult<> ManagedObjectModel::validate() const {
    std::set<std::string> entityNames;
    for (const auto& entity : entities_) {
        if (!isIdentifier(entity.name))
            return modelError("the entity name \"" + entity.name + "\" is not an identifier");
        // Folding makes "Results" and "results" collide, as they would as table names. Attribute
        // names are folded within each entity only, so two entities may share an attribute name.
        if (!entityNames.insert(folded(entity.name)).second)
            return modelError("the entity " + entity.name + " is described twice");
        std::set<std::string> attributeNames;
        for (const auto& attribute : entity.attributes) {
            if (!isIdentifier(attribute.name))
                return modelError("the attribute name \"" + attribute.name + "\" of " +
                                  entity.name + " is not an identifier");
            if (!attributeNames.insert(folded(attribute.name)).second)
                return modelError("the attribute " + attribute.name + " of " + entity.name +
                                  " is described twice");
        }
    }
    return {};
}

}  // namespace platform

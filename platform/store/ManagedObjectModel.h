#pragma once
// The shape of what the store keeps, described as data: entities with typed
// attributes. One table per entity; an indexed attribute gets its own index so
// that sorting by it (the newest-first history) needs no sort step.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Export.h"
#include "platform/store/StoreError.h"

namespace platform {

enum class AttributeType { date, text, bytes, int16 };

// Every attribute may be absent; an absent value is stored as NULL.
struct AttributeDescription {
    std::string name;
    AttributeType type;
    bool isIndexed = false;
};

struct EntityDescription {
    std::string name;
    std::vector<AttributeDescription> attributes;

    // Position of the attribute in `attributes`, if the entity has one of that name.
    std::optional<std::size_t> attributeIndex(std::string_view attributeName) const;
};

class BW_EXPORT ManagedObjectModel {
public:
    explicit ManagedObjectModel(std::vector<EntityDescription> entities);

    const std::vector<EntityDescription>& entities() const { return entities_; }
    const EntityDescription* entity(std::string_view name) const;

    // Names become table and column names, so they must be plain identifiers
    // (a letter, then letters, digits or '_') and unique where they meet.
    StoreResult<> validate() const;

private:
    std::vector<EntityDescription> entities_;
};

}  // namespace platform

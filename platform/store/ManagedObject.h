#pragma once
// One record of an entity, as the application sees it: attribute values read
// and written by key. A context tracks every object it handed out, so a change
// made here is what the next save writes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/Date.h"
#include "platform/core/Export.h"
#include "platform/store/ManagedObjectModel.h"

namespace platform {

// The empty alternative is an absent value.
using AttributeValue =
    std::variant<std::monostate, Date, std::string, std::vector<std::uint8_t>, std::int16_t>;

class ManagedObjectContext;
struct ContextState;

class BW_EXPORT ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    const EntityDescription& entity() const { return *entity_; }

    // The value of an attribute; absent for an unknown key.
    const AttributeValue& value(std::string_view key) const;
    std::optional<Date> date(std::string_view key) const;
    std::optional<std::string> text(std::string_view key) const;
    std::optional<std::vector<std::uint8_t>> bytes(std::string_view key) const;
    std::optional<std::int16_t> int16(std::string_view key) const;

    // Answers false, and changes nothing, for an unknown key or a value of
    // another type than the attribute's. std::monostate{} makes it absent.
    bool setValue(std::string_view key, AttributeValue value);

    bool isInserted() const { return state_ == State::inserted; }
    bool isUpdated() const { return state_ == State::updated; }
    bool isDeleted() const { return state_ == State::deleted; }
    bool hasChanges() const { return isInserted() || isUpdated() || isDeleted(); }

    // Made by a context only; the entity keeps its model alive.
    ManagedObject(std::shared_ptr<const EntityDescription> entity,
                  std::weak_ptr<ContextState> context);

private:
    friend class ManagedObjectContext;
    friend struct ContextState;
    friend class SQLiteStore;
    enum class State { saved, inserted, updated, deleted, detached };

    std::shared_ptr<const EntityDescription> entity_;
    std::weak_ptr<ContextState> context_;
    std::vector<AttributeValue> values_;
    std::int64_t primaryKey_ = 0;  // 0 until the object has been saved.
    State state_ = State::detached;
};

}  // namespace platform

/*
 * Holds one record's attribute values in a vector indexed like the entity's attributes and answers
 * typed reads from it. On each accepted write it tells the owning context, if that still exists,
 * so a saved object becomes updated.
 */
#include "platform/store/ManagedObject.h"

#include "platform/store/ContextState.h"

namespace platform {

namespace {

// Maps each attribute type to the one variant alternative it accepts. The final false covers
// values outside the enum.
bool fitsType(const AttributeValue& value, AttributeType type) {
    switch (type) {
        case AttributeType::date:
            return std::holds_alternative<Date>(value);
        case AttributeType::text:
            return std::holds_alternative<std::string>(value);
        case AttributeType::bytes:
            return std::holds_alternative<std::vector<std::uint8_t>>(value);
        case AttributeType::int16:
            return std::holds_alternative<std::int16_t>(value);
    }
    return false;
}

template <typename T>
std::optional<T> valueAs(const AttributeValue& value) {
    // An absent value and a value of another alternative both answer nothing.
    if (auto present = std::get_if<T>(&value)) return *present;
    return std::nullopt;
}

}  // namespace

ManagedObject::ManagedObject(std::shared_ptr<const EntityDescription> entity,
                             std::weak_ptr<ContextState> context)
    : entity_(std::move(entity)),
      context_(std::move(context)),
      values_(entity_->attributes.size()) {}

const AttributeValue& ManagedObject::value(std::string_view key) const {
    // A single shared absent value, so unknown keys can still be answered by reference.
    static const AttributeValue absent;
    auto index = entity_->attributeIndex(key);
    return index ? values_[*index] : absent;
}

std::optional<Date> ManagedObject::date(std::string_view key) const {
    return valueAs<Date>(value(key));
}

std::optional<std::string> ManagedObject::text(std::string_view key) const {
    return valueAs<std::string>(value(key));
}

std::optional<std::vector<std::uint8_t>> ManagedObject::bytes(std::string_view key) const {
    return valueAs<std::vector<std::uint8_t>>(value(key));
}

std::optional<std::int16_t> ManagedObject::int16(std::string_view key) const {
    return valueAs<std::int16_t>(value(key));
}

bool ManagedObject::setValue(std::string_view key, AttributeValue value) {
    auto index = entity_->attributeIndex(key);
    if (!index) return false;
    // An absent value is accepted for an attribute of any type.
    if (!std::holds_alternative<std::monostate>(value) &&
        !fitsType(value, entity_->attributes[*index].type))
        return false;
    values_[*index] = std::move(value);
    // When the context is gone, the value still changes but nothing is tracked.
    if (auto context = context_.lock()) context->objectChanged(*this);
    return true;
}

}  // namespace platform

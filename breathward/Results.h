#pragma once
// A record of the local result store (entity "Results"), and the store
// operations that the history list and the scan screen run on the view context.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Date.h"
#include "platform/store/ManagedObjectModel.h"

namespace platform {
class ManagedObject;
class ManagedObjectContext;
}  // namespace platform

namespace breathward {

class Results {
public:
    explicit Results(std::shared_ptr<platform::ManagedObject> object);

    std::optional<platform::Date> created_at() const;
    std::optional<std::string> json() const;
    std::optional<std::vector<std::uint8_t>> photo() const;
    std::optional<std::int16_t> sendflag() const;
    std::optional<std::int16_t> status() const;
    std::optional<std::string> title() const;
    std::optional<std::string> uuid() const;

    const std::shared_ptr<platform::ManagedObject>& object() const { return object_; }

    // The entity of the application's store: created_at (date, indexed), json
    // (text), photo (bytes), sendflag (int16), status (int16), title (text) and uuid (text).
    static platform::EntityDescription entityDescription();

    // Newest first by created_at; records without one come last. On failure
    // writes "Failed" and gives no value.
    static std::optional<std::vector<Results>> fetchNewestFirst(
        platform::ManagedObjectContext& context);
    // Deletes the record and saves; a failed save writes "Could not save. " and
    // the error. The record is gone from the context either way.
    static void deleteAndSave(platform::ManagedObjectContext& context, const Results& record);
    // Inserts the scan screen's sample record (json "[]", created_at now,
    // status 1, photo when given) and saves, writing "save OK" or "Failed saving".
    static void insertSampleAndSave(platform::ManagedObjectContext& context,
                                    const std::optional<std::vector<std::uint8_t>>& samplePng);

private:
    std::shared_ptr<platform::ManagedObject> object_;
};

}  // namespace breathward

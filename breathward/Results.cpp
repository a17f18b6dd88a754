/*
 * Wraps one store object of entity "Results" and reads its attributes by name, each reader giving
 * no value when the object holds none. The static helpers work on a context that the caller passes
 * in. One fetches records sorted on created_at, one deletes a record and then saves, and one
 * inserts a sample record and then saves; each writes its outcome to the console. The attribute
 * names used by the readers and the setValue calls must match those declared in entityDescription.
 */
#include "breathward/Results.h"

#include "platform/core/Console.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"

namespace breathward {

platform::EntityDescription Results::entityDescription() {
    using platform::AttributeType;
    // The true on created_at is the flag the header calls indexed, and it is the attribute that
    // fetchNewestFirst sorts on.
    return {"Results",
            {
                {"created_at", AttributeType::date, true},
                {"json", AttributeType::text},
                {"photo", AttributeType::bytes},
                {"sendflag", AttributeType::int16},
                {"status", AttributeType::int16},
                {"title", AttributeType::text},
                {"uuid", AttributeType::text},
            }};
}

using platform::Console;

Results::Results(std::shared_ptr<platform::ManagedObject> object) : object_(std::move(object)) {}

std::optional<platform::Date> Results::created_at() const { return object_->date("created_at"); }
std::optional<std::string> Results::json() const { return object_->text("json"); }
std::optional<std::vector<std::uint8_t>> Results::photo() const { return object_->bytes("photo"); }
std::optional<std::int16_t> Results::sendflag() const { return object_->int16("sendflag"); }
std::optional<std::int16_t> Results::status() const { return object_->int16("status"); }
std::optional<std::string> Results::title() const { return object_->text("title"); }
std::optional<std::string> Results::uuid() const { return object_->text("uuid"); }

std::optional<std::vector<Results>> Results::fetchNewestFirst(
    platform::ManagedObjectContext& context) {
    platform::FetchRequest request;
    request.entityName = "Results";
    // false selects descending order, so the latest created_at comes first.
    request.sortDescriptors = {{"created_at", false}};
    auto fetched = context.fetch(request);
    if (!fetched) {
        Console::writeLine("Failed");
        return std::nullopt;
    }
    std::vector<Results> records;
    records.reserve(fetched->size());
    // Each shared pointer is moved into its wrapper, which leaves the fetched vector's elements
    // null; the wrappers keep the objects alive after the fetch result is gone.
    for (auto& object : *fetched) records.emplace_back(std::move(object));
    return records;
}

void Results::deleteAndSave(platform::ManagedObjectContext& context, const Results& record) {
    context.deleteObject(record.object());
    if (auto saved = context.save(); !saved) {
        Console::writeLine("Could not save. " + saved.error().description + ", " +
                           saved.error().userInfoDescription());
    }
}

void Results::insertSampleAndSave(platform::ManagedObjectContext& context,
                                  const std::optional<std::vector<std::uint8_t>>& samplePng) {
    // A model without the entity stores nothing; the caller goes on regardless.
    auto object = context.insertNewObject("Results");
    if (!object) return;
    object->setValue("json", std::string("[]"));
    object->setValue("created_at", platform::WallClock::now());
    object->setValue("status", std::int16_t{1});
    if (samplePng) object->setValue("photo", *samplePng);
    // Only the truth of the save result is tested; unlike deleteAndSave, the error is not written
    // out.
    if (context.save()) {
        Console::writeLine("save OK");
    } else {
        Console::writeLine("Failed saving");
    }
}

}  // namespace breathward

/*
 * Builds the "Results" entity. Only created_at is indexed, so SQLiteStore gives it the one index
 * that newest-first fetches use.
 */
#include "platform/store/ResultsEntity.h"

namespace platform {

EntityDescription resultsEntityDescription() {
    // This order sets each attribute's index in an object's values and its bind and result
    // positions. Existing columns are matched by name, so reordering does not disturb a stored
    // file.
    return EntityDescription{"Results",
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

}  // namespace platform

#pragma once
// The texts that accompany return codes, and their timestamp. Values are inserted
// exactly as given: nothing is escaped or trimmed, so a value holding a double
// quote or a backslash yields text that is not valid JSON. Callers parse these
// texts, so every space and quote matters.

#include <string>
#include <string_view>

#include "Sensing/SensingExport.h"

namespace sensing {

// The current local time as "yyyy-MM-dd'T'HH:mm:ss.SSS" followed by the zone
// offset ("+09:00", "-05:00"), or nothing at offset zero.
SENSING_EXPORT std::string nowDate();

// { "timeDate" : "<now>", "action" : "<action>", "label" : "<label>", "value" : "<value>" }
SENSING_EXPORT std::string flatMessage(std::string_view now, std::string_view action,
                                       std::string_view label, std::string_view value);
// { "timeDate" : "<now>", "action" : "data", "label" : "<label>", "value" : "<value>", "type" :
// "<type>" }
SENSING_EXPORT std::string dataMessage(std::string_view now, std::string_view label,
                                       std::string_view value, std::string_view type);
// The value travels inside the text of "body", so a reader finds no top-level "value".
SENSING_EXPORT std::string bodyMessage(std::string_view now, std::string_view action,
                                       std::string_view label, std::string_view value);
// { "type": "<type>", "name": "<name>" }
SENSING_EXPORT std::string deviceText(std::string_view type, std::string_view name);
// { "uuid": "<deviceName>" }
SENSING_EXPORT std::string reinitializeText(std::string_view deviceName);
// { "name": "<peripheral name>", "uuid": "<peripheral identifier>" }
SENSING_EXPORT std::string peripheralText(std::string_view name, std::string_view identifier);

}  // namespace sensing

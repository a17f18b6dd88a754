#pragma once
// The small dictionary of details that errors carry, and its one text form:
// braces around one "key = value;" line per entry, values quoted when needed.

#include <map>
#include <string>

#include "platform/core/Export.h"

namespace platform {

using UserInfo = std::map<std::string, std::string>;

BW_EXPORT std::string describeUserInfo(const UserInfo& userInfo);

}  // namespace platform

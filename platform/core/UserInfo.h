#pragma once
// The small dictionary of details that errors carry, and its one text form:
// braces around one "key = value;" line per entry, values quoted when needed.

#include <map>
#include <string>

namespace platform {

using UserInfo = std::map<std::string, std::string>;

std::string describeUserInfo(const UserInfo& userInfo);

}  // namespace platform

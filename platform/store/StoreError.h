#pragma once
// Why a store operation failed, as a value: a sentence for people and a small
// dictionary of details, so that the application can report both in one line.

#include <map>
#include <string>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/core/UserInfo.h"

namespace platform {

struct BW_EXPORT StoreError {
    // The SQLite result code, or 0 when the failure is the store's own.
    int code = 0;
    std::string description;
    std::map<std::string, std::string> userInfo;

    // The dictionary as text, one "key = value;" line per entry between braces.
    std::string userInfoDescription() const;
};

// A value, or the StoreError that kept the operation from giving one.
template <typename T = void>
using StoreResult = Result<T, StoreError>;

}  // namespace platform

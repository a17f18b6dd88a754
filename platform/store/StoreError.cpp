/*
 * Formats a StoreError's detail dictionary as text through describeUserInfo.
 */
#include "platform/store/StoreError.h"

namespace platform {

std::string StoreError::userInfoDescription() const { return describeUserInfo(userInfo); }

}  // namespace platform

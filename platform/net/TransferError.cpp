/*
 * Renders an error's userInfo dictionary as text through describeUserInfo.
 */
#include "platform/net/TransferError.h"

namespace platform {

std::string TransferError::userInfoDescription() const { return describeUserInfo(userInfo); }

}  // namespace platform

#include "breathward/BaseViewController.h"

namespace breathward {

std::string BaseViewController::makeVendorTimestampId(AppContext& context) {
    return breathward::makeVendorTimestampId(context);
}

std::string BaseViewController::loadSmtpPassword(AppContext& context) {
    return breathward::loadSmtpPassword(context);
}

}  // namespace breathward

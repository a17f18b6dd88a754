/*
 * Forwards the two mail helpers unchanged for the screens' static use, and saves settings by
 * writing them through the standard user defaults and synchronizing in one call.
 */
#include "breathward/BaseViewController.h"

namespace breathward {

std::string BaseViewController::makeVendorTimestampId(AppContext& context) {
    return breathward::makeVendorTimestampId(context);
}

std::string BaseViewController::loadSmtpPassword(AppContext& context) {
    return breathward::loadSmtpPassword(context);
}

platform::Result<void> BaseViewController::storeSettings(
    AppContext& context, const std::vector<std::pair<std::string, std::string>>& texts) {
    auto written = context.standardUserDefaults().setAndSynchronize(texts);
    // On failure the error code is kept and its description is prefixed, so the caller can show
    // the reason as it stands.
    if (!written)
        return platform::Error{written.error().code,
                               "The settings could not be saved: " + written.error().description};
    return {};
}

}  // namespace breathward

/*
 * Builds the result screen and fills its page. makeResultScene adds a square close button at the
 * top right, routes maps the page's links to screen changes, and fillPage sends one JSON object to
 * the page through setJson. That object combines the reading and its verdict, the stored profile,
 * the flight inputs held by AppDelegate and the check time; the flight inputs are then cleared.
 */
#include "breathward/ResultViewController.h"

#include <clocale>
#include <cstdlib>

#include "breathward/AppDelegate.h"
#include "breathward/StoredProfile.h"
#include "breathward/WebPageBridge.h"
#include "platform/core/Console.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/NavigationController.h"

namespace breathward {

using platform::Console;
using namespace platform::ui;

namespace {

// Side of the square close button, placed flush with the view's top-right corner.
constexpr double kCloseButtonSize = 44;

// The reading's leading decimal number as atof reads it (blanks skipped, 0 for
// none), always with "." as the decimal point: a display port may switch the
// process to a locale that writes ",".
double leadingNumber(const std::string& reading) {
    // Created once and kept for the process, so every call reuses the same C locale.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    // If the locale cannot be made, atof parses under the current locale instead.
    if (!cLocale) return std::atof(reading.c_str());
    return ::strtod_l(reading.c_str(), nullptr, cLocale);
}

// Log form: "0.12" prints as Optional("0.12"), an absent reading as nil.
std::string optionalDescription(const std::optional<std::string>& text) {
    return text ? "Optional(\"" + *text + "\")" : "nil";
}

// An absent input reaches the page as null rather than an empty string.
platform::json::Value textOrNull(const std::optional<std::string>& text) {
    return text ? platform::json::Value(*text) : platform::json::Value(nullptr);
}

}  // namespace

std::shared_ptr<ResultViewController> makeResultScene() {
    return makePageScene<ResultViewController>([](ResultViewController& result, View& view) {
        Rect bounds = view.bounds();
        result.closeButton = std::make_shared<Button>(
            Rect{bounds.maxX() - kCloseButtonSize, 0, kCloseButtonSize, kCloseButtonSize});
        result.closeButton->setTitle("\u2715");
        std::weak_ptr<ResultViewController> weak = result.sharedSelf<ResultViewController>();
        result.closeButton->addAction(ControlEvent::touchUpInside, [weak](Control&) {
            if (auto self = weak.lock()) self->onButtonClose();
        });
        view.addSubview(result.closeButton);
    });
}

void ResultViewController::viewDidLoad() {
    PageViewController::viewDidLoad();
    Console::writeLine("measuredResult:" + optionalDescription(measuredResult));
}

// Built once; the page's "home" link does what the close button does.
std::span<const PageRoute> ResultViewController::routes() const {
    static const PageRoute table[] = {
        route("home", &ResultViewController::onButtonClose),
        route("history", &ResultViewController::showHistory),
        route("setting", &ResultViewController::showSetting),
        route("user", &ResultViewController::showUser),
    };
    return table;
}

void ResultViewController::onButtonClose() { popToRoot(); }

std::string ResultViewController::uploadedPhotoUrl() const {
    auto delegate = AppDelegate::shared();
    if (!delegate) return "";
    // Only the existence of the delegate's test photo is checked here; freshURL gives the address
    // a new query each call.
    if (!platform::FileManager::fileExists(delegate->testPhotoPath())) return "";
    return WebPageBridge::freshURL("profile/upload.jpg");
}

void ResultViewController::sendResultToPage() {
    auto delegate = AppDelegate::shared();
    // Without a delegate or web view nothing is sent and the flight inputs are kept.
    if (!delegate || !webView) return;
    std::string photoUrl = WebPageBridge::freshURL("profile/profile.jpg");
    // An absent reading becomes "", which parses as 0 and so is Good; "0.00" is Good and "0.05" is
    // Bad.
    std::string reading = measuredResult.value_or("");
    // Every positive reading, however small, is a finding.
    bool isBad = leadingNumber(reading) > 0.0;
    auto profile = StoredProfile::loadForPage(delegate->context().standardUserDefaults());
    auto now = platform::WallClock::now();
    // If the formatter cannot be made, check_time is sent empty.
    auto formatter = platform::DateFormatter::create("yyyy/MM/dd HH:mm");

    platform::json::Value page = {
        {"language", profile.pageLanguage()},
        {"theme", profile.value("theme")},
        {"last_name", profile.value("last_name")},
        {"first_name", profile.value("first_name")},
        {"middle_name", profile.value("middle_name")},
        {"shain_id", profile.value("shain_id")},
        {"company", profile.value("company")},
        {"branch", profile.value("branch")},
        {"gender", profile.value("gender")},
        {"photo_url", photoUrl},
        {"flight_number", textOrNull(delegate->inputFlightNumber)},
        {"airport", textOrNull(delegate->inputAirPort)},
        {"result_status", isBad ? "Bad" : "Good"},
        {"result_message", isBad ? "Bad" : "Good !!"},
        {"result_picture_path", uploadedPhotoUrl()},
        {"result_brw", reading},
        {"check_time", formatter ? formatter->string(now) : std::string()},
    };
    // The next home page starts with an empty flight.
    delegate->inputFlightNumber = "";
    delegate->inputAirPort = "";
    // inputDate is not sent to this page but is cleared with the flight inputs.
    delegate->inputDate = "";
    // The object was built before the clearing above, so it still carries this test's flight
    // inputs.
    WebPageBridge::callPage(*webView, "setJson", page);
}

}  // namespace breathward

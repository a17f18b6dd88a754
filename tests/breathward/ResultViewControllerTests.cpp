#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <map>
#include <set>

#include "ScreenTestSupport.h"
#include "breathward/ResultViewController.h"
#include "platform/core/Date.h"
#include "platform/foundation/DateFormatter.h"

using namespace breathward;
using namespace breathward::test;
using namespace platform::ui;
using platform::AuthorizationStatus;
using platform::MediaType;
using Lines = std::vector<std::string>;
using Names = std::vector<std::string>;

namespace {

// A stored profile with all nine profile members as texts, so each one replaces its default.
const std::string kRegistration =
    R"({"language":"ja","theme":"dark","last_name":"山田","first_name":"太郎","middle_name":"M",)"
    R"("shain_id":"E123","company":"C","branch":"B","gender":"male"})";

// Keeps the pushed result screen in result, so the helpers below reach its web view without taking
// it as an argument.
class ResultTest : public ScreenTest {
protected:
    void launchWithStandIns() {
        launch();
        for (const char* identifier : {"Camera", "History", "Setting", "UserRegistration"}) {
            registerStandIn(identifier);
        }
    }
    // The measurement screen's hand-over: above it, the result page, pushed animated.
    std::shared_ptr<ResultViewController> showResult(std::optional<std::string> reading) {
        auto camera = Storyboard("Main").instantiateViewController("Camera");
        port.navigationController()->pushViewController(camera, false);
        // Cleared before the result is pushed, so the lines the result writes while it loads are
        // kept.
        clearConsole();
        // The setup callback runs before the screen loads, so the reading and the status are in
        // place when the page data is built.
        result = pushScene<ResultViewController>("ResultView", [&](ResultViewController& screen) {
            screen.measuredResult = reading;
            screen.stautsResult = "GOOD";
        });
        return result;
    }
    platform::json::Value resultData() const {
        auto data = pageData(*result->webView);
        // A page without data yields a null value, so member lookups compare against null rather
        // than dereferencing an empty optional.
        return data ? *data : platform::json::Value();
    }
    void reloadResultPage() {
        // Navigates to the same address again; each load builds the page data afresh.
        page(*result->webView).navigate(*result->webView->url());
        runFor(0);
    }
    Names stackNames() const {
        // Maps each stacked screen to a short name by its type. Anything unknown becomes "?", so
        // an unexpected screen fails the comparison.
        Names names;
        for (const auto& screen : stack()) {
            if (std::dynamic_pointer_cast<HomeViewController>(screen)) {
                names.push_back("Home");
            } else if (std::dynamic_pointer_cast<ResultViewController>(screen)) {
                names.push_back("Result");
            } else if (auto standIn = std::dynamic_pointer_cast<StandInScreen>(screen)) {
                names.push_back(standIn->identifier);
            } else {
                names.push_back("?");
            }
        }
        return names;
    }

    // Set by showResult; null until then.
    std::shared_ptr<ResultViewController> result;
};

}  // namespace

TEST_F(ResultTest, ThePageGetsSeventeenMembersWithNullFlightsBeforeAnyFlightInput) {
    launchWithStandIns();
    ASSERT_TRUE(showResult("0.00"));
    EXPECT_EQ(stackNames(), (Names{"Home", "Camera", "Result"}));
    EXPECT_TRUE(port.navigationController()->isNavigationBarHidden());
    EXPECT_TRUE(result->prefersStatusBarHidden());
    EXPECT_FALSE(result->webView->scrollView().bounces());
    // The page is loaded from check_result.html under the home folder's tmp/www, and read access
    // is granted to that same file URL.
    std::string url = fileURLFromPath(homePath() + "/tmp/www/check_result.html").value();
    EXPECT_EQ(result->webView->url(), url);
    EXPECT_EQ(page(*result->webView).readAccessURL(), url);

    auto data = resultData();
    ASSERT_TRUE(data.is_object());
    // Every member except the two flight members must be a text.
    std::set<std::string> keys;
    for (const auto& [key, value] : data.items()) {
        keys.insert(key);
        if (key != "flight_number" && key != "airport") {
            EXPECT_TRUE(value.is_string()) << key;
        }
    }
    EXPECT_EQ(keys,
              (std::set<std::string>{"language", "theme", "last_name", "first_name", "middle_name",
                                     "shain_id", "company", "branch", "gender", "photo_url",
                                     "flight_number", "airport", "result_status", "result_message",
                                     "result_picture_path", "result_brw", "check_time"}));
    // Before any flight input exists, the flight members are JSON null rather than empty texts.
    EXPECT_TRUE(data["flight_number"].is_null());
    EXPECT_TRUE(data["airport"].is_null());

    // Once the page has them, the flight inputs are empty texts.
    EXPECT_EQ(delegate->inputFlightNumber, "");
    EXPECT_EQ(delegate->inputAirPort, "");
    EXPECT_EQ(delegate->inputDate, "");
    // After the first load the delegate holds empty texts, so a reload gives "" for the flight
    // members instead of null.
    reloadResultPage();
    EXPECT_EQ(resultData()["flight_number"], "");
    EXPECT_EQ(resultData()["airport"], "");
}

TEST_F(ResultTest, TheFlightInputsOfTheCheckShowThenAreCleared) {
    // Pins the wall clock so the date on the home page is fixed.
    platform::WallClock::pin(platform::dateFromSecondsSince1970(1614987000));  // 2021-03-05 23:30Z
    launchWithStandIns();
    delegate->inputFlightNumber = "JL1";
    delegate->inputAirPort = "HND";
    // inputDate does not reach the result page, but it is cleared along with the other two.
    delegate->inputDate = "2024-05-01";
    showResult("0.12");
    EXPECT_EQ(resultData()["flight_number"], "JL1");
    EXPECT_EQ(resultData()["airport"], "HND");
    // The inputs are cleared as soon as the result page has read them.
    EXPECT_EQ(delegate->inputFlightNumber, "");
    EXPECT_EQ(delegate->inputAirPort, "");
    EXPECT_EQ(delegate->inputDate, "");

    // The next home page starts with an empty flight and today's date.
    ASSERT_TRUE(port.tap(*result->closeButton));
    // Lets the close take effect, so the home screen's page data reflects the cleared inputs.
    runFor(0);
    auto home = pageData(*homeScreen()->webView);
    ASSERT_TRUE(home);
    EXPECT_EQ((*home)["flight_number"], "");
    EXPECT_EQ((*home)["airport"], "");
    // The date is the pinned day, not the inputDate set before the check.
    EXPECT_EQ((*home)["date"], "2021-03-05");
}

TEST_F(ResultTest, AnEndedWebProcessShowsTheSameResultAgainWithItsFlight) {
    launchWithStandIns();
    delegate->inputFlightNumber = "JL1";
    delegate->inputAirPort = "HND";
    showResult("0.12");
    // Kept to compare with the page data after the web process restarts.
    const auto shown = resultData();
    ASSERT_EQ(shown["flight_number"], "JL1");
    // The flight inputs are cleared once the page has had them; the reloaded page still shows them.
    page(*result->webView).terminateWebProcess();
    // Waits out the reload delay after the web process ends. The second load must build the same
    // data, flight included, although the delegate's inputs are empty by then.
    runFor(WebView::kFirstReloadDelay);
    EXPECT_EQ(resultData(), shown);
    // Two finished loads, the first and the one after the restart, and no alert shown.
    EXPECT_EQ(page(*result->webView).finishedLoadCount(), 2);
    EXPECT_FALSE(shownAlert());
}

namespace {

struct VerdictCase {
    const char* name;
    std::optional<std::string> reading;
    // When true, result_status and result_message are both Bad; otherwise they are Good and Good
    // !!.
    bool isBad;
};

class Verdicts : public ResultTest, public ::testing::WithParamInterface<VerdictCase> {};

}  // namespace

TEST_P(Verdicts, EveryPositiveLeadingNumberIsBad) {
    const auto& c = GetParam();
    launchWithStandIns();
    showResult(c.reading);
    auto data = resultData();
    // The verdict is Bad only for a reading whose leading number is above zero.
    EXPECT_EQ(data["result_status"], c.isBad ? "Bad" : "Good");
    EXPECT_EQ(data["result_message"], c.isBad ? "Bad" : "Good !!");
    // result_brw carries the reading's raw text, or an empty text when the reading is absent.
    EXPECT_EQ(data["result_brw"], c.reading.value_or(""));
}

// The cases show how the leading number is read. Blanks, a tab and a plus sign before it are
// skipped, and reading stops at the first character that cannot continue it, so " 0.5x" reads 0.5.
// ".5" is allowed, a comma ends the number so "0,5" reads 0, and "nan", a negative value and a
// leading letter are not Bad.
INSTANTIATE_TEST_SUITE_P(
    Readings, Verdicts,
    ::testing::Values(VerdictCase{"zero", "0.00", false}, VerdictCase{"smallest", "0.01", true},
                      VerdictCase{"usual", "0.12", true}, VerdictCase{"negative", "-0.05", false},
                      VerdictCase{"letters", "abc", false}, VerdictCase{"empty", "", false},
                      VerdictCase{"absent", std::nullopt, false},
                      VerdictCase{"blank_number_letter", " 0.5x", true},
                      VerdictCase{"tab_and_sign", "\t+0.2", true},
                      VerdictCase{"no_leading_digit", ".5", true},
                      VerdictCase{"comma_is_no_point", "0,5", false},
                      VerdictCase{"not_a_number", "nan", false},
                      VerdictCase{"letter_first", "x0.5", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultTest, TheVerdictReadsAPointWhateverTheProcessLocale) {
    // A locale whose decimal point is ",", made in the test's own folder.
    auto locales = root / "locales";
    // The locale is built under the test's own root folder, so nothing outside it is written.
    std::filesystem::create_directories(locales);
    writeFile(root / "comma.src",
              "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\n"
              "END LC_NUMERIC\n");
    // ANSI_X3.4-1968 is the ASCII character map. Output goes to /dev/null and the exit status is
    // ignored, since success is judged by the file left behind.
    std::string command = "localedef -c -i '" + (root / "comma.src").string() +
                          "' -f ANSI_X3.4-1968 '" + (locales / "comma").string() +
                          "' >/dev/null 2>&1";
    // localedef warns about the categories the source leaves out, and still makes the locale.
    (void)std::system(command.c_str());
    // Without the compiled LC_NUMERIC file the locale cannot be selected, so the test is skipped.
    if (!std::filesystem::exists(locales / "comma" / "LC_NUMERIC")) {
        GTEST_SKIP() << "localedef cannot make a locale here";
    }
    // The earlier LOCPATH, if any, is saved so that it can be restored, or removed if there was
    // none.
    const char* previousPath = getenv("LOCPATH");
    std::optional<std::string> previous =
        previousPath ? std::optional<std::string>(previousPath) : std::nullopt;
    setenv("LOCPATH", locales.c_str(), 1);
    std::string oldNumeric = setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null when the locale cannot be found through LOCPATH.
    bool switched = setlocale(LC_NUMERIC, "comma") != nullptr;
    // atof follows LC_NUMERIC, so reading "0,5" as 0.5 proves that the comma locale is in force
    // for the C library.
    bool commaReads = switched && atof("0,5") == 0.5;

    launchWithStandIns();
    showResult(" 0.5x");
    // The status is read while the comma locale is still active.
    auto status = resultData()["result_status"];

    // The locale and LOCPATH are restored before any skip or expectation, so later tests in the
    // process run under the previous settings.
    setlocale(LC_NUMERIC, oldNumeric.c_str());
    if (previous) {
        setenv("LOCPATH", previous->c_str(), 1);
    } else {
        unsetenv("LOCPATH");
    }
    // The skip comes after the restore, so a skipped run leaves nothing changed.
    if (!commaReads) GTEST_SKIP() << "the comma locale did not take";
    EXPECT_EQ(status, "Bad");
}

TEST_F(ResultTest, TheTestPhotoIsNamedOnlyWhileItsFileExists) {
    launchWithStandIns();
    showResult("0.00");
    // With no upload.jpg in the temporary www/profile folder, result_picture_path is an empty
    // text.
    EXPECT_EQ(resultData()["result_picture_path"], "");
    std::string photo = resultData()["photo_url"];
    EXPECT_EQ(photo.rfind("profile/profile.jpg?q=", 0), 0u) << photo;

    // Writing the file makes the following loads name it.
    writeFile(appContext->temporaryPath() + "www/profile/upload.jpg", "photo");
    std::set<std::string> addresses;
    for (int i = 0; i < 4; ++i) {
        reloadResultPage();
        std::string address = resultData()["result_picture_path"];
        ASSERT_EQ(address.rfind("profile/upload.jpg?q=", 0), 0u) << address;
        // 21 is the length of "profile/upload.jpg?q=" (8 + 10 + 3), so the rest is the drawn
        // number.
        std::string number = address.substr(21);
        ASSERT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << address;
        // The number must be digits only and below 99999.
        EXPECT_LT(std::stoul(number), 99999u);
        addresses.insert(address);
    }
    // Four loads must give at least two distinct addresses; equal draws on some of the loads are
    // allowed.
    EXPECT_GT(addresses.size(), 1u) << "each load draws a new number";
}

namespace {

struct ResultProfileCase {
    const char* name;
    std::optional<std::string> stored;
    std::string consoleLine;  // before "jsAction: "; "<parse error>" for the parser's words
    // Expected texts for the members named here; members not named are not checked.
    std::map<std::string, std::string> values;
};

class ResultProfiles : public ResultTest,
                       public ::testing::WithParamInterface<ResultProfileCase> {};

// Fallbacks for the nine profile members: language en, theme white, and empty texts for the rest.
const std::map<std::string, std::string> kDefaults{
    {"language", "en"}, {"theme", "white"},  {"last_name", ""},
    {"first_name", ""}, {"middle_name", ""}, {"shain_id", ""},
    {"company", ""},    {"branch", ""},      {"gender", ""}};

// Copies kDefaults and overwrites only the members given; {{"last_name","Doe"}} keeps theme white
// and sets last_name to Doe.
std::map<std::string, std::string> withDefaults(std::map<std::string, std::string> changes) {
    auto values = kDefaults;
    for (auto& [key, value] : changes) values[key] = value;
    return values;
}

}  // namespace

TEST_P(ResultProfiles, FillTheNineProfileMembers) {
    const auto& c = GetParam();
    launchWithStandIns();
    // A case without text leaves the profile unstored.
    if (c.stored) storeProfile(*c.stored);
    showResult("0.00");
    auto data = resultData();
    for (const auto& [key, value] : c.values) EXPECT_EQ(data[key], value) << key;

    // The load's first console line gives the reading, as measuredResult:Optional("0.00").
    Lines expected{"measuredResult:Optional(\"0.00\")"};
    if (c.consoleLine == "<parse error>") {
        std::string description;
        // The expected error line is the parser's own description of the same text, so the test
        // does not depend on its wording.
        EXPECT_FALSE(
            platform::json::parse(*c.stored, platform::json::Reading::noOptions, &description));
        expected.push_back(description);
    } else if (!c.consoleLine.empty()) {
        expected.push_back(c.consoleLine);
    }
    // The page gets its data through one setJson call that holds the same object resultData reads,
    // and the screen logs that script with a jsAction: prefix as its last line.
    std::string script = page(*result->webView).scripts().back();
    EXPECT_EQ(script, "setJson(" + data.dump() + ");");
    expected.push_back("jsAction: " + script);
    EXPECT_EQ(consoleLines(), expected);
}

// An absent profile logs no data and keeps every default, and text that is not JSON logs the parse
// error. An object with a non-text member (age 3) is dropped entirely, its last_name X included.
// An object using other member names keeps the defaults except language, which becomes empty. An
// object without theme and gender keeps white and an empty gender while its own members apply.
INSTANTIATE_TEST_SUITE_P(
    Profiles, ResultProfiles,
    ::testing::Values(ResultProfileCase{"none", std::nullopt, "no data", kDefaults},
                      ResultProfileCase{"not_json", "{\"last_name\":", "<parse error>", kDefaults},
                      ResultProfileCase{"not_texts", R"({"last_name":"X","age":3})", "", kDefaults},
                      ResultProfileCase{"registration",
                                        kRegistration,
                                        "",
                                        {{"language", "ja"},
                                         {"theme", "dark"},
                                         {"last_name", "山田"},
                                         {"first_name", "太郎"},
                                         {"middle_name", "M"},
                                         {"shain_id", "E123"},
                                         {"company", "C"},
                                         {"branch", "B"},
                                         {"gender", "male"}}},
                      ResultProfileCase{"editor_record",
                                        R"({"number":"77","username":"Yamada","sex":"male"})", "",
                                        withDefaults({{"language", ""}})},
                      ResultProfileCase{"without_theme_and_gender",
                                        R"({"language":"en","last_name":"Doe","shain_id":"E9"})",
                                        "",
                                        withDefaults({{"last_name", "Doe"}, {"shain_id", "E9"}})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultTest, TheCheckTimeIsTheDevicesLocalTime) {
    // Asia/Tokyo is 9 hours ahead of UTC, so 23:30Z on 5 March is 08:30 on 6 March.
    ASSERT_TRUE(platform::DateFormatter::setDeviceTimeZone("Asia/Tokyo"));
    platform::WallClock::pin(platform::dateFromSecondsSince1970(1614987000));  // 2021-03-05 23:30Z
    launchWithStandIns();
    showResult("0.00");
    EXPECT_EQ(resultData()["check_time"], "2021/03/06 08:30");
    // Changing the zone and reloading shows that the zone is read on each load, which now gives
    // the UTC time.
    platform::DateFormatter::setDeviceTimeZone("UTC");
    reloadResultPage();
    // The format is year/month/day then hours:minutes on a 24-hour clock.
    EXPECT_EQ(resultData()["check_time"], "2021/03/05 23:30");
}

TEST_F(ResultTest, TheReadingIsWrittenWhenTheScreenLoads) {
    launchWithStandIns();
    showResult(std::nullopt);
    // The first console line shows an absent reading as measuredResult:nil.
    EXPECT_EQ(consoleLines().at(0), "measuredResult:nil");
    EXPECT_EQ(resultData()["result_brw"], "");
}

// ---- Leaving ----

namespace {

struct LeaveCase {
    const char* name;
    std::optional<std::string> link;  // none: the close button
    AuthorizationStatus camera;
    bool pops;  // to the home screen, without animation
    Names stack;
    bool showsCameraAlert;
};

class Leaving : public ResultTest, public ::testing::WithParamInterface<LeaveCase> {};

}  // namespace

TEST_P(Leaving, GoesBackToTheHomeScreenAndRunsItsOperation) {
    const auto& c = GetParam();
    launchWithStandIns();
    showResult("0.00");
    setAuthorization(MediaType::video, c.camera);
    // Transitions recorded before leaving, so the first new one can be checked.
    std::size_t transitions = port.transitions().size();
    if (c.link) {
        // Links in the brw.app scheme are cancelled, so the web view itself never navigates to
        // them.
        EXPECT_EQ(followLink(*result->webView, *c.link), ScriptedWebEngine::Outcome::cancelled);
    } else {
        ASSERT_TRUE(port.tap(*result->closeButton));
        runFor(0);
    }
    // Runs past the pop, so the operation that follows it has run too.
    runPastTransition();
    EXPECT_EQ(stackNames(), c.stack);
    if (c.pops) {
        ASSERT_GT(port.transitions().size(), transitions);
        // The first transition after leaving must be a pop without animation; any push by the
        // operation comes after it.
        EXPECT_EQ(port.transitions()[transitions].kind, Transition::Kind::pop);
        EXPECT_FALSE(port.transitions()[transitions].animated);
    } else {
        // An unrecognised link records no transition at all.
        EXPECT_EQ(port.transitions().size(), transitions);
    }
    auto alert = frontAlert();
    // Only the user command with camera access denied shows the Camera Access alert, and the stack
    // then stays at the home screen instead of getting UserRegistration.
    EXPECT_EQ(alert != nullptr, c.showsCameraAlert);
    if (alert) {
        EXPECT_EQ(alert->title(), "Camera Access");
    }
}

// Only exact command forms act: "home/" with a slash and "check" leave the stack as Home, Camera,
// Result. The user command pushes the registration screen when camera access is not yet
// determined.
INSTANTIATE_TEST_SUITE_P(
    Commands, Leaving,
    ::testing::Values(
        LeaveCase{
            "close_button", std::nullopt, AuthorizationStatus::authorized, true, {"Home"}, false},
        LeaveCase{"home", "brw.app://home", AuthorizationStatus::authorized, true, {"Home"}, false},
        LeaveCase{"home_with_slash",
                  "brw.app://home/",
                  AuthorizationStatus::authorized,
                  false,
                  {"Home", "Camera", "Result"},
                  false},
        LeaveCase{"check_is_no_command_here",
                  "brw.app://check",
                  AuthorizationStatus::authorized,
                  false,
                  {"Home", "Camera", "Result"},
                  false},
        LeaveCase{"history",
                  "brw.app://history",
                  AuthorizationStatus::authorized,
                  true,
                  {"Home", "History"},
                  false},
        LeaveCase{"setting",
                  "brw.app://setting",
                  AuthorizationStatus::authorized,
                  true,
                  {"Home", "Setting"},
                  false},
        LeaveCase{"user",
                  "brw.app://user",
                  AuthorizationStatus::notDetermined,
                  true,
                  {"Home", "UserRegistration"},
                  false},
        LeaveCase{"user_without_camera",
                  "brw.app://user",
                  AuthorizationStatus::denied,
                  true,
                  {"Home"},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultTest, WithoutTheHomeScreenAtTheRootNothingHappens) {
    launchWithStandIns();
    // Made from the storyboard but never pushed, so it has no navigation controller.
    auto result = std::dynamic_pointer_cast<ResultViewController>(
        Storyboard("Main").instantiateViewController("ResultView"));
    ASSERT_NE(result, nullptr);
    // On no stack.
    result->showHistory();
    // Neither call may change anything while the screen is on no stack.
    result->onButtonClose();

    // On a stack whose root is another screen.
    auto root = std::make_shared<StandInScreen>("Other");
    auto navigation = std::make_shared<NavigationController>(root);
    navigation->pushViewController(result, false);
    for (auto operation : {&ResultViewController::showHistory, &ResultViewController::showSetting,
                           &ResultViewController::showUser}) {
        ((*result).*operation)();
        // Each operation leaves this stack as its root and the result, with the result on top.
        ASSERT_EQ(navigation->viewControllers().size(), 2u);
        EXPECT_EQ(navigation->topViewController(), result);
    }
    // This test never pushed a result onto the application's stack, so it must still hold only
    // Home.
    EXPECT_EQ(stackNames(), Names{"Home"}) << "the application's own stack is untouched";
}

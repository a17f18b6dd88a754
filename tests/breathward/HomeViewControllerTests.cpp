#include <gtest/gtest.h>

#include <set>

#include "AppTestSupport.h"
#include "ScreenTestSupport.h"
#include "platform/core/Date.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/media/Image.h"

using namespace breathward;
using namespace breathward::test;
using namespace platform::ui;
using platform::AuthorizationStatus;
using platform::MediaType;
using Lines = std::vector<std::string>;
using Names = std::vector<std::string>;

namespace {

// A full registration record whose language, theme and three name texts reach the page data
// unchanged, as the registration case of HomePageProfile expects.
const std::string kRegistration =
    R"({"language":"ja","theme":"dark","last_name":"山田","first_name":"太郎","middle_name":"M",)"
    R"("shain_id":"E123","company":"C","branch":"B","gender":"male"})";
// A record holding none of the page's name keys; it still passes the profile check, and the page
// then shows an empty language with the default theme and empty names.
const std::string kEditorRecord = R"({"number":"77","username":"Yamada","sex":"male"})";

// Alerts as ShownAlert compares them: title, message, then the button titles in order.
const ShownAlert kCameraAlert{
    "Camera Access", "Camera permission is required", {"Cancel", "Setting"}};
const ShownAlert kMicrophoneAlert{
    "Microphone Access", "Microphone permission is required", {"Cancel", "Setting"}};

// launchHome keeps the launched home screen in home, and the helpers below all reach its page
// through home->webView, so launchHome must run before any of them.
class HomeTest : public ScreenTest {
protected:
    // A profile and its photo, so that a check gets as far as the page.
    void prepareForCheck() {
        storeProfile(kRegistration);
        writeProfilePhoto();
    }
    // Launches, with stand-ins for the screens that the home screen opens, or
    // with none of those screens in the storyboard.
    void launchHome(bool withStandIns = true) {
        launch();
        // registerStandIn puts a StandInScreen under each identifier, which stackNames then
        // reports by that identifier; removeScene leaves the storyboard without the scene, for the
        // test where pushing fails.
        for (const char* identifier : {"Camera", "History", "Setting", "UserRegistration"}) {
            if (withStandIns) {
                registerStandIn(identifier);
            } else {
                removeScene(identifier);
            }
        }
        home = homeScreen();
        ASSERT_NE(home, nullptr);
        // Drops what launching logged, so consoleLines holds only the lines caused by the test's
        // own actions.
        clearConsole();
    }
    // The page answers "getJson();" with the text when "brw.app://check" is followed.
    void checkWithAnswer(const std::string& text) {
        page(*home->webView).setAnswer("getJson", ScriptValue{text});
        followLink(*home->webView, "brw.app://check");
        // Runs long enough for the answer to arrive and for any alert or push to finish before the
        // caller inspects them.
        runPastTransition();
    }
    // Lists the navigation stack bottom to top as Home for the home screen, a StandInScreen's
    // identifier, or ? for anything else.
    Names stackNames() const {
        Names names;
        for (const auto& screen : stack()) {
            if (std::dynamic_pointer_cast<HomeViewController>(screen)) {
                names.push_back("Home");
            } else if (auto standIn = std::dynamic_pointer_cast<StandInScreen>(screen)) {
                names.push_back(standIn->identifier);
            } else {
                names.push_back("?");
            }
        }
        return names;
    }
    // Falls back to a null JSON value when the page has received nothing, so callers can index it
    // without checking first.
    platform::json::Value homePageData() const {
        auto data = pageData(*home->webView);
        return data ? *data : platform::json::Value();
    }
    // The page loads again (a reload), and gets its data again.
    void reloadHomePage() {
        page(*home->webView).navigate(*home->webView->url());
        runFor(0);
    }
    // Pops without animation, so a single zero-length run is enough for the home screen to appear
    // again and reload its page.
    void popToHome() {
        port.navigationController()->popToRootViewController(false);
        runFor(0);
    }
    // The pages' copy of the profile photo under the app's temporary folder, which the home screen
    // writes on its first load.
    std::string pagesPhoto() const {
        return appContext->temporaryPath() + "www/profile/profile.jpg";
    }

    std::shared_ptr<HomeViewController> home;
};

// ---- The checks before a test, in their order ----

struct CheckCase {
    const char* name;
    AuthorizationStatus camera;
    AuthorizationStatus microphone;
    // profile is the stored profile text, or none to store nothing; photo says whether a profile
    // photo is written.
    std::optional<std::string> profile;
    bool photo;
    std::optional<ShownAlert> alert;  // none: the page is asked for the flight
};

class CheckOrder : public HomeTest, public ::testing::WithParamInterface<CheckCase> {};

}  // namespace

// Every case follows the check link with the same valid flight answer, so only the first failing
// check decides the outcome.
TEST_P(CheckOrder, TheFirstFailingCheckShowsItsAlertAndEndsTheCheck) {
    const auto& c = GetParam();
    if (c.profile) storeProfile(*c.profile);
    if (c.photo) writeProfilePhoto();
    setAuthorization(MediaType::video, c.camera);
    setAuthorization(MediaType::audio, c.microphone);
    launchHome();
    checkWithAnswer(R"({"flight_number":"JL1","airport":"HND","date":"2024-05-01"})");

    EXPECT_EQ(shownAlert(), c.alert);
    const auto& scripts = page(*home->webView).scripts();
    // getJson(); is run only after every check has passed, so its presence must match the absence
    // of an alert.
    bool askedPage = std::find(scripts.begin(), scripts.end(), "getJson();") != scripts.end();
    EXPECT_EQ(askedPage, !c.alert);
    if (c.alert) {
        // A failed check leaves the link line alone on the console, pushes nothing and never
        // touches the delegate's flight number.
        EXPECT_EQ(consoleLines(), Lines{"link:brw.app://check"});
        EXPECT_EQ(stackNames(), Names{"Home"});
        EXPECT_FALSE(delegate->inputFlightNumber);
    } else {
        EXPECT_EQ(stackNames(), (Names{"Home", "Camera"}));
    }
}

// Each case fails an earlier check together with later ones, which proves the order: camera, then
// microphone, then profile, then photo. notDetermined counts as allowed, and a stored profile
// passes even when it is not JSON.
INSTANTIATE_TEST_SUITE_P(
    Checks, CheckOrder,
    ::testing::Values(
        CheckCase{"camera_denied_before_everything", AuthorizationStatus::denied,
                  AuthorizationStatus::denied, std::nullopt, false, kCameraAlert},
        CheckCase{"camera_restricted", AuthorizationStatus::restricted,
                  AuthorizationStatus::authorized, kRegistration, true, kCameraAlert},
        CheckCase{"microphone_denied_before_the_profile", AuthorizationStatus::notDetermined,
                  AuthorizationStatus::denied, std::nullopt, false, kMicrophoneAlert},
        CheckCase{"microphone_restricted", AuthorizationStatus::authorized,
                  AuthorizationStatus::restricted, kRegistration, true, kMicrophoneAlert},
        CheckCase{"no_profile_before_the_photo", AuthorizationStatus::notDetermined,
                  AuthorizationStatus::notDetermined, std::nullopt, false,
                  errorAlert("You must register. \nPush [User] button.")},
        CheckCase{"no_photo", AuthorizationStatus::authorized, AuthorizationStatus::authorized,
                  kRegistration, false, errorAlert("Please Take Your Photo.\nPush [User] Button")},
        CheckCase{"unreadable_profile_passes", AuthorizationStatus::authorized,
                  AuthorizationStatus::authorized, "not json", true, std::nullopt},
        CheckCase{"not_determined_passes", AuthorizationStatus::notDetermined,
                  AuthorizationStatus::notDetermined, kEditorRecord, true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The page's flight inputs ----

namespace {

// opensCamera means Camera is pushed and the delegate updated; showsError means an Error alert;
// ignored means neither an alert nor a push.
enum class Outcome { opensCamera, showsError, ignored };

struct FlightCase {
    const char* name;
    std::string answer;
    Outcome outcome;
    std::string message;  // of the "Error" alert
    std::optional<std::string> flightNumber;
    std::optional<std::string> airport;
    std::optional<std::string> date;
};

// Builders fill only the fields each outcome checks; refuses and ignores leave the expected inputs
// empty because those cases expect the old values to stay.
FlightCase opens(const char* name, std::string answer, std::optional<std::string> flightNumber,
                 std::optional<std::string> airport, std::optional<std::string> date) {
    return {name, std::move(answer), Outcome::opensCamera, "", flightNumber, airport, date};
}
FlightCase refuses(const char* name, std::string answer, std::string message) {
    return {name, std::move(answer), Outcome::showsError, std::move(message), {}, {}, {}};
}
FlightCase ignores(const char* name, std::string answer) {
    return {name, std::move(answer), Outcome::ignored, "", {}, {}, {}};
}

class FlightAnswers : public HomeTest, public ::testing::WithParamInterface<FlightCase> {};

}  // namespace

// The delegate starts with old values so that a refused or ignored answer can be told apart from
// one that clears them.
TEST_P(FlightAnswers, AreCheckedAndHandedToTheDelegate) {
    const auto& c = GetParam();
    prepareForCheck();
    launchHome();
    delegate->inputFlightNumber = "OLD1";
    delegate->inputAirPort = "OLD";
    delegate->inputDate = "2000-01-01";
    checkWithAnswer(c.answer);

    // Whatever the outcome, the console shows the link, the script run on the page and the answer
    // text, in that order.
    EXPECT_EQ(consoleLines(), (Lines{"link:brw.app://check", "getJson();", c.answer}));
    if (c.outcome == Outcome::showsError) {
        EXPECT_EQ(shownAlert(), errorAlert(c.message));
    } else {
        EXPECT_EQ(shownAlert(), std::nullopt);
    }
    if (c.outcome == Outcome::opensCamera) {
        EXPECT_EQ(stackNames(), (Names{"Home", "Camera"}));
        // The Camera push is not animated, unlike the alerts.
        EXPECT_FALSE(port.transitions().back().animated);
        EXPECT_EQ(delegate->inputFlightNumber, c.flightNumber);
        EXPECT_EQ(delegate->inputAirPort, c.airport);
        EXPECT_EQ(delegate->inputDate, c.date);
    } else {
        EXPECT_EQ(stackNames(), Names{"Home"});
        EXPECT_EQ(delegate->inputFlightNumber, "OLD1") << "a failed check changes nothing";
        EXPECT_EQ(delegate->inputAirPort, "OLD");
        EXPECT_EQ(delegate->inputDate, "2000-01-01");
    }
}

// Only an empty flight_number or airport text is refused, and the flight number is named first
// when both are empty. Missing keys become none on the delegate, blanks and any date text pass,
// and a non-text value or a non-object answer is dropped without an alert.
INSTANTIATE_TEST_SUITE_P(
    Answers, FlightAnswers,
    ::testing::Values(
        opens("all_given", R"({"flight_number":"JL1","airport":"HND","date":"2024-05-01"})", "JL1",
              "HND", "2024-05-01"),
        opens("date_taken_unchecked", R"({"flight_number":"JL1","airport":"HND","date":"x"})",
              "JL1", "HND", "x"),
        refuses("flight_number_empty", R"({"flight_number":"","airport":"HND","date":"d"})",
                "Please input flight number"),
        refuses("airport_empty", R"({"flight_number":"JL1","airport":"","date":"d"})",
                "Please input airport"),
        refuses("both_empty_names_the_flight_number",
                R"({"flight_number":"","airport":"","date":""})", "Please input flight number"),
        opens("flight_number_missing_passes", R"({"airport":"HND","date":""})", std::nullopt, "HND",
              ""),
        opens("all_missing_pass", "{}", std::nullopt, std::nullopt, std::nullopt),
        opens("blanks_pass", R"({"flight_number":" ","airport":" "})", " ", " ", std::nullopt),
        opens("extra_keys_ignored",
              R"({"gate":"5","flight_number":"JL1","airport":"HND","date":"d"})", "JL1", "HND",
              "d"),
        ignores("not_texts", R"({"flight_number":"JL1","airport":1})"),
        ignores("array", R"(["JL1","HND"])")),
    [](const auto& info) { return std::string(info.param.name); });

// The first three ends of the web process are each answered by one reload, after 0.5, 2 and then 8
// seconds; the fourth end gives up with an error alert and no reload.
TEST_F(HomeTest, AHomePageWhoseWebProcessKeepsEndingIsGivenUpWithAnErrorAlert) {
    storeProfile(kRegistration);
    launchHome();
    auto& homePage = page(*home->webView);
    const auto filled = pageData(*home->webView);
    ASSERT_TRUE(filled);
    // Each end is followed by a reload after a longer pause, which fills the page as before.
    for (double pause : {0.5, 2.0, 8.0}) {
        SCOPED_TRACE(pause);
        const int loads = homePage.loadCount();
        homePage.terminateWebProcess();
        // 0.01 seconds before the pause runs out there has been no reload, and the following 0.01
        // seconds brings exactly one.
        runFor(pause - 0.01);
        EXPECT_EQ(homePage.loadCount(), loads);
        runFor(0.01);
        EXPECT_EQ(homePage.loadCount(), loads + 1);
        EXPECT_EQ(pageData(*home->webView), filled);
    }
    EXPECT_FALSE(shownAlert());
    const int loads = homePage.loadCount();
    homePage.terminateWebProcess();
    runPastTransition();
    EXPECT_EQ(shownAlert(), errorAlert(WebView::kGiveUpMessage));
    // The give-up alert is presented by the navigation controller rather than by the home screen.
    EXPECT_EQ(frontAlert()->presentingViewController(), port.navigationController());
    // Ten minutes later there has still been no load, so after giving up the page is not retried.
    runFor(600);
    EXPECT_EQ(homePage.loadCount(), loads);
    EXPECT_EQ(consoleLines().size(), 4u);
}

// Only a text answer is parsed: a number, a script object, an empty value and a script error each
// leave just the link and the script on the console, with no alert or push.
TEST_F(HomeTest, NonTextAnswersToTheCheckDoNothing) {
    prepareForCheck();
    launchHome();
    for (const auto& answer :
         {ScriptResult(ScriptValue{42.0}), ScriptResult(ScriptValue{ScriptObject{R"({"a":"b"})"}}),
          ScriptResult(ScriptValue{}), ScriptResult(platform::Error{699, "TypeError"})}) {
        page(*home->webView).setAnswer("getJson", answer);
        followLink(*home->webView, "brw.app://check");
        runPastTransition();
        EXPECT_EQ(consoleLines(), (Lines{"link:brw.app://check", "getJson();"}));
        EXPECT_EQ(shownAlert(), std::nullopt);
        EXPECT_EQ(stackNames(), Names{"Home"});
        EXPECT_FALSE(delegate->inputFlightNumber);
        clearConsole();
    }
}

// A missing flight_number leaves the delegate's value unset, yet the page data after returning
// still has the key, as an empty text.
TEST_F(HomeTest, AMissingFlightKeyShowsAsEmptyOnTheNextHomePage) {
    prepareForCheck();
    launchHome();
    checkWithAnswer(R"({"airport":"HND","date":"2024-05-01"})");
    ASSERT_EQ(stackNames(), (Names{"Home", "Camera"}));
    popToHome();
    auto data = homePageData();
    EXPECT_EQ(data["flight_number"], "");
    EXPECT_EQ(data["airport"], "HND");
    EXPECT_EQ(data["date"], "2024-05-01");
}

// Both links are followed before the run loop turns, so both answers come in the same run; only
// one Camera screen may result.
TEST_F(HomeTest, TwoAnswersInARowOpenOneMeasurementScreen) {
    prepareForCheck();
    launchHome();
    page(*home->webView)
        .setAnswer("getJson", ScriptValue{std::string(R"({"flight_number":"JL1"})")});
    ASSERT_TRUE(port.followLink(*home->webView, "brw.app://check"));
    ASSERT_TRUE(port.followLink(*home->webView, "brw.app://check"));
    runFor(0);
    EXPECT_EQ(stackNames(), (Names{"Home", "Camera"}));
}

// A scene that yields nullptr, or an identifier with no scene, pushes nothing and shows no alert,
// while the flight inputs are already stored by then.
TEST_F(HomeTest, WithoutTheScreenInTheStoryboardNothingIsPushed) {
    prepareForCheck();
    launchHome(false);
    // A storyboard whose "Camera" scene yields no screen.
    app->interfaceRegistry().registerScene(
        "Main", "Camera", []() -> std::shared_ptr<ViewController> { return nullptr; });
    // The flight inputs reach the delegate before the push is tried, so they are kept even though
    // no screen appears.
    checkWithAnswer(R"({"flight_number":"JL1","airport":"HND","date":"d"})");
    EXPECT_EQ(delegate->inputFlightNumber, "JL1");
    // An identifier that no helper's storyboard will ever hold.
    home->pushScreen("NoSuchScreen");
    EXPECT_EQ(stackNames(), Names{"Home"});
    EXPECT_EQ(shownAlert(), std::nullopt);
}

// ---- The permission alert ----

TEST_F(HomeTest, PermissionAlertCancelWritesCancelAndOpensNothing) {
    // A denied camera gives an alert-style alert with a cancel-style Cancel button and a
    // default-style Setting button.
    setAuthorization(MediaType::video, AuthorizationStatus::denied);
    launchHome();
    followLink(*home->webView, "brw.app://check");
    runPastTransition();
    auto alert = frontAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->preferredStyle(), AlertControllerStyle::alert);
    EXPECT_EQ(alert->action("Cancel")->style(), AlertActionStyle::cancel);
    EXPECT_EQ(alert->action("Setting")->style(), AlertActionStyle::defaultStyle);
    EXPECT_TRUE(port.transitions().back().animated) << "alerts are presented animated";
    // Clearing here leaves the console holding only what the pressed button writes.
    clearConsole();

    ASSERT_TRUE(port.pressAlertButton("Cancel"));
    runPastTransition();
    EXPECT_EQ(consoleLines(), Lines{"Cancel"});
    EXPECT_EQ(frontAlert(), nullptr);
    EXPECT_TRUE(port.openedURLs().empty());
}

// The settings URL opens on the run-loop turn after the one in which the alert disappeared and its
// handler ran, not within that turn.
TEST_F(HomeTest, PermissionAlertSettingOpensTheSystemSettingsOneTurnLater) {
    setAuthorization(MediaType::audio, AuthorizationStatus::restricted);
    launchHome();
    followLink(*home->webView, "brw.app://check");
    runPastTransition();
    auto alert = frontAlert();
    ASSERT_NE(alert, nullptr);
    clearConsole();
    ASSERT_TRUE(port.pressAlertButton("Setting"));
    // Until the pass in which the alert has gone and its handler ran.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return alert->appearance() == ViewController::Appearance::disappeared; }, 1));
    EXPECT_TRUE(port.openedURLs().empty());
    runFor(0);
    EXPECT_EQ(port.openedURLs(), std::vector<std::string>{kOpenSettingsURLString});
    // Setting writes nothing to the console, unlike Cancel.
    EXPECT_TRUE(consoleLines().empty());
}

// With no stored profile the check stops at the registration error alert, and its OK button only
// closes it: no push and no URL opened.
TEST_F(HomeTest, ErrorAlertsOnlyClose) {
    launchHome();
    followLink(*home->webView, "brw.app://check");
    runPastTransition();
    ASSERT_TRUE(port.pressAlertButton("OK"));
    runPastTransition();
    EXPECT_EQ(frontAlert(), nullptr);
    EXPECT_EQ(stackNames(), Names{"Home"});
    EXPECT_TRUE(port.openedURLs().empty());
}

// ---- The other commands ----

TEST_F(HomeTest, HistoryAndSettingPushTheirScreensWithoutAnimation) {
    // These links run no checks: History and Setting each push without animation, and each round
    // pops back to Home before the next.
    for (const auto& [link, name] :
         {std::pair{"brw.app://history", "History"}, std::pair{"brw.app://setting", "Setting"}}) {
        SCOPED_TRACE(link);
        // Launches once; home is already set for the second link.
        if (!home) launchHome();
        followLink(*home->webView, link);
        EXPECT_EQ(stackNames(), (Names{"Home", name}));
        EXPECT_FALSE(port.transitions().back().animated);
        popToHome();
    }
}

TEST_F(HomeTest, UserRegistrationNeedsTheCameraOnly) {
    setAuthorization(MediaType::video, AuthorizationStatus::denied);
    setAuthorization(MediaType::audio, AuthorizationStatus::denied);
    launchHome();
    followLink(*home->webView, "brw.app://user");
    runPastTransition();
    EXPECT_EQ(shownAlert(), kCameraAlert);
    EXPECT_EQ(stackNames(), Names{"Home"});
    ASSERT_TRUE(port.pressAlertButton("Cancel"));
    runPastTransition();

    // notDetermined counts as allowed here too, as in the check order cases.
    setAuthorization(MediaType::video, AuthorizationStatus::notDetermined);
    followLink(*home->webView, "brw.app://user");
    EXPECT_EQ(stackNames(), (Names{"Home", "UserRegistration"}));
    EXPECT_EQ(shownAlert(), std::nullopt);
}

// ---- The page's data ----

namespace {

struct ProfileCase {
    const char* name;
    std::optional<std::string> stored;
    // writesNoData expects a "no data" line; writesParseError expects the JSON reader's
    // description of the stored text.
    bool writesNoData;
    bool writesParseError;
    std::string language;
    std::string theme;
    std::string lastName;
    std::string firstName;
    std::string middleName;
};

class HomePageProfile : public HomeTest, public ::testing::WithParamInterface<ProfileCase> {};

}  // namespace

// The profile is stored after launch and the delegate set just before the reload, so the reloaded
// page must pick up both; the data is always an object of exactly nine text values.
TEST_P(HomePageProfile, FillsTheNineTexts) {
    const auto& c = GetParam();
    launchHome();
    if (c.stored) storeProfile(*c.stored);
    delegate->inputFlightNumber = "JL1";
    delegate->inputAirPort = "HND";
    delegate->inputDate = "2024-05-01";
    reloadHomePage();

    auto data = homePageData();
    ASSERT_TRUE(data.is_object());
    std::set<std::string> keys;
    for (const auto& [key, value] : data.items()) {
        keys.insert(key);
        EXPECT_TRUE(value.is_string()) << key;
    }
    EXPECT_EQ(keys,
              (std::set<std::string>{"language", "theme", "flight_number", "airport", "date",
                                     "profile_img", "last_name", "first_name", "middle_name"}));
    EXPECT_EQ(data["language"], c.language);
    EXPECT_EQ(data["theme"], c.theme);
    EXPECT_EQ(data["last_name"], c.lastName);
    EXPECT_EQ(data["first_name"], c.firstName);
    EXPECT_EQ(data["middle_name"], c.middleName);
    EXPECT_EQ(data["flight_number"], "JL1");
    EXPECT_EQ(data["airport"], "HND");
    EXPECT_EQ(data["date"], "2024-05-01");

    Lines expected;
    if (c.writesNoData) expected.push_back("no data");
    // The expected line comes from parsing the same text here, so it matches whatever description
    // the JSON reader gives.
    if (c.writesParseError) {
        std::string description;
        EXPECT_FALSE(
            platform::json::parse(*c.stored, platform::json::Reading::noOptions, &description));
        expected.push_back(description);
    }
    // The last console line echoes the script just run, which is setJson with the compact dump of
    // the data.
    expected.push_back("jsAction: " + page(*home->webView).scripts().back());
    EXPECT_EQ(consoleLines(), expected);
    EXPECT_EQ(page(*home->webView).scripts().back(), "setJson(" + data.dump() + ");");
}

// A missing profile, unparsable text or an object holding any non-text value all give language en,
// theme white and empty names; the not_texts case drops even its text last_name. A readable
// profile's texts are used with theme white when absent, and the editor record shows an empty
// language.
INSTANTIATE_TEST_SUITE_P(
    Profiles, HomePageProfile,
    ::testing::Values(
        ProfileCase{"none", std::nullopt, true, false, "en", "white", "", "", ""},
        ProfileCase{"not_json", "{name", false, true, "en", "white", "", "", ""},
        ProfileCase{"not_texts", R"({"last_name":"X","age":3})", false, false, "en", "white", "",
                    "", ""},
        ProfileCase{"registration", kRegistration, false, false, "ja", "dark", "山田", "太郎", "M"},
        ProfileCase{"editor_record", kEditorRecord, false, false, "", "white", "", "", ""},
        ProfileCase{"no_theme", R"({"language":"en","last_name":"Doe"})", false, false, "en",
                    "white", "Doe", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomeTest, TheDefaultDateIsTodayInUTC) {
    // 08:30 on 6 March in a zone nine hours ahead is still 5 March in UTC.
    ASSERT_TRUE(platform::DateFormatter::setDeviceTimeZone("Asia/Tokyo"));
    platform::WallClock::pin(platform::dateFromSecondsSince1970(1614987000));  // 2021-03-05 23:30Z
    ASSERT_EQ(
        platform::DateFormatter::create("yyyy-MM-dd HH:mm")->string(platform::WallClock::now()),
        "2021-03-06 08:30");
    launchHome();
    EXPECT_EQ(homePageData()["date"], "2021-03-05");

    // An empty or unset stored date falls back to today's UTC date, and any other text is shown
    // exactly as stored.
    for (const auto& [stored, shown] :
         {std::pair{std::optional<std::string>(""), std::string("2021-03-05")},
          std::pair{std::optional<std::string>("tomorrow"), std::string("tomorrow")},
          std::pair{std::optional<std::string>(), std::string("2021-03-05")}}) {
        delegate->inputDate = stored;
        reloadHomePage();
        EXPECT_EQ(homePageData()["date"], shown);
    }
}

// Each load appends a fresh decimal number to the photo address; over five loads at least two
// different addresses must appear.
TEST_F(HomeTest, EachLoadNamesTheProfilePhotoAnew) {
    launchHome();
    std::set<std::string> addresses;
    for (int i = 0; i < 5; ++i) {
        reloadHomePage();
        std::string address = homePageData()["profile_img"];
        ASSERT_EQ(address.rfind("profile/profile.jpg?q=", 0), 0u) << address;
        // "profile/profile.jpg?q=" is 7 + 1 + 7 + 4 + 3 = 22 characters, so the number starts at
        // offset 22.
        std::string number = address.substr(22);
        ASSERT_FALSE(number.empty());
        ASSERT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << address;
        EXPECT_LT(std::stoul(number), 99999u);
        addresses.insert(address);
    }
    // Numbers may repeat by chance, so only more than one distinct address is required.
    EXPECT_GT(addresses.size(), 1u);
}

// Going to History and back reloads the page once, so a profile stored in between reaches the
// page, and the navigation bar is hidden again.
TEST_F(HomeTest, ReturningToTheHomeScreenLoadsThePageAndSendsItsDataAgain) {
    launchHome();
    int loads = page(*home->webView).finishedLoadCount();
    followLink(*home->webView, "brw.app://history");
    storeProfile(kRegistration);
    popToHome();
    EXPECT_EQ(page(*home->webView).finishedLoadCount(), loads + 1);
    EXPECT_EQ(homePageData()["last_name"], "山田");
    EXPECT_TRUE(port.navigationController()->isNavigationBarHidden());
}

// ---- The pages' copy of the profile photo ----

TEST_F(HomeTest, WithoutAProfilePhotoThePagesGetTheProfileImageAsJpeg) {
    // With no photo in Documents, the pages' copy is a 512 by 512 image written as JPEG.
    launchHome();
    auto written = platform::Image::load(pagesPhoto());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->width(), 512);
    EXPECT_EQ(written->height(), 512);
    auto bytes = readFile(pagesPhoto());
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
}

// The copy made at launch replaces an older copy without logging anything; a newer photo saved
// later is not copied again on later loads.
TEST_F(HomeTest, TheProfilePhotoIsCopiedForThePagesOnTheFirstLoadOnly) {
    writeFile(homePath() + "/Documents/profile/profile.jpg", "kept photo");
    writeFile(pagesPhoto(), "old copy");
    launchHome();
    EXPECT_EQ(readFile(pagesPhoto()), "kept photo");
    EXPECT_TRUE(consoleLines().empty());

    writeFile(homePath() + "/Documents/profile/profile.jpg", "new photo");
    followLink(*home->webView, "brw.app://history");
    popToHome();
    EXPECT_EQ(readFile(pagesPhoto()), "kept photo");
}

// When the pages' folder cannot be written, the old copy stays and the failure is logged with a
// reason, yet launching still makes the home screen.
TEST_F(HomeTest, ACopyThatCannotReplaceTheOldOneIsReported) {
    writeFile(homePath() + "/Documents/profile/profile.jpg", "kept photo");
    writeFile(pagesPhoto(), "old copy");
    LockedFolder locked(appContext->temporaryPath() + "www/profile");
    if (!locked.isLocked()) GTEST_SKIP() << "this file system cannot lock a folder";
    launch();
    auto lines = consoleLines();
    auto error = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Error!: ", 0) == 0;
    });
    ASSERT_NE(error, lines.end());
    // "Error!: " is 8 characters, so a longer line must carry a reason after it.
    EXPECT_GT(error->size(), 8u) << "the error says why";
    EXPECT_EQ(readFile(pagesPhoto()), "old copy");
    EXPECT_NE(homeScreen(), nullptr) << "the screen goes on";
}

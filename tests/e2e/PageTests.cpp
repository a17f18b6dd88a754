// The four pages in WebKitGTK, reached as a person reaches them: what their screens hand
// them shows in the document, what a person types comes back as their JSON texts, their
// links reach the screens as followed links that the web view does not follow, and the
// profile's language and theme show on them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <ctime>

#include "breathward/AppDelegate.h"
#include "breathward/HistoryViewController.h"
#include "breathward/HomeViewController.h"
#include "breathward/ResultViewController.h"
#include "breathward/SettingViewController.h"
#include "breathward/UserRegistrationViewController.h"
#include "platform/foundation/Json.h"
#include "platform/gtk/WebKitWebEngine.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/VideoPreviewLayer.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "tests/e2e/DemoRound.h"
#include "tests/e2e/GtkTestSupport.h"

namespace {

using namespace platform::ui;
using bwtest::GtkApp;
using bwtest::jsString;
using bwtest::Page;
using bwtest::runUntil;
using bwtest::waitForScreen;
using testing::HasSubstr;
using testing::MatchesRegex;

// The top bar of the white theme is the accent blue, the dark theme's a dark surface.
constexpr unsigned kWhiteHeader = 0x384e9d;
// Both header colours feed expectLook, which compares them against the painted top bar with a
// tolerance of 12, so the two must stay far enough apart that a bar in one theme cannot pass as
// the other.
constexpr unsigned kDarkHeader = 0x1a1f2c;

// The language and theme a profile names, and what the pages then show.
struct Look {
    // gtest appends this to the test name through lookName, so it must be made only of letters,
    // digits and underscores; an empty name is allowed only where the Look is never a test
    // parameter.
    std::string name;
    // Only "ja" makes the checks expect the Japanese texts and name order; any other value expects
    // English.
    std::string language;
    // Only "dark" makes expectLook look for the dark header colour; any other value expects the
    // white theme's.
    std::string theme;
    // False: nothing is stored, and the pages show their defaults.
    bool stored = true;
};

// gtest uses the returned text as the parameter suffix of each test name, so a JapaneseDark Look
// gives a test ending in "/JapaneseDark".
std::string lookName(const testing::TestParamInfo<Look>& info) { return info.param.name; }
// Found by gtest through argument-dependent lookup because it sits in the same namespace as Look;
// failure messages then print the parameter as, for example, "ja/dark" instead of raw bytes.
void PrintTo(const Look& look, std::ostream* out) { *out << look.language << "/" << look.theme; }

// A stored registration record in the look, with names that show in which order they go.
std::string profileText(const Look& look) {
    // The compact JSON text is what the tests store under "ProfileSetting" and what the
    // registration form answers back. Given, middle and family names all differ, so a page that
    // shows family-first in Japanese and family-last in English can be told apart from one that
    // shows them in the wrong order.
    return platform::json::writeCompact({{"language", look.language},
                                         {"theme", look.theme},
                                         {"last_name", "Sato"},
                                         {"first_name", "Hana"},
                                         {"middle_name", "Mei"},
                                         {"shain_id", "E7001"},
                                         {"company", "Skyline Air"},
                                         {"branch", "Haneda"},
                                         {"gender", "female"}});
}

// The home page's date field must match the current date in UTC, so the text is built from
// gmtime_r rather than the local time zone.
std::string todayInUtc() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[16];
    // "%Y-%m-%d" yields ten characters plus the terminating NUL, which fits the 16-byte buffer,
    // and it matches the value format of an HTML date input.
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

// Each test builds its own GtkApp, so no stored defaults, screens or web views carry over from one
// test to the next.
class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An assertion failure in SetUp keeps the test body from running, so every test fails at
        // once with this hint instead of timing out on a missing window.
        ASSERT_TRUE(bwtest::openDisplay()) << "no display: run under xvfb-run";
    }

    // The screen's page once it has loaded and taken its data (the script answers the value).
    static bool filled(Page& page, const std::string& script, const std::string& expected) {
        // Callers wrap this in ASSERT_TRUE, so a page that never shows the expected value ends the
        // test before any later check reads half-filled fields.
        return page.waitUntilFilled(script, expected);
    }

    // The screen that a click on the link of the page, once loaded, leads to; null when none
    // shows.
    template <typename Screen>
    static std::shared_ptr<Screen> follow(GtkApp& app, Page& page, const std::string& link) {
        // The short-circuit skips the click when the page never loads. Either failure returns
        // null, which the callers' ASSERT_NE turns into a test failure.
        if (!page.waitUntilLoaded() || !page.click(link)) return nullptr;
        // Returns whatever screen of the requested type waitForScreen finds on top, or null when
        // none shows within its wait.
        return waitForScreen<Screen>(app);
    }

    // The page's JSON answer, parsed as an object of texts.
    static platform::json::TextObject answer(Page& page, const std::string& function) {
        // The function name gains "();" and runs in the page, so passing "getJson" evaluates
        // "getJson();" and yields its result as text.
        std::string text = page.text(function + "();");
        auto parsed = platform::json::parseTextObject(text);
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
        // returning void. On a bad answer the empty object is returned, so the caller's comparison
        // also fails and shows what was expected.
        EXPECT_TRUE(parsed) << function << " answered " << text;
        return parsed.value_or(platform::json::TextObject{});
    }

    // The left part of the page's top bar once it has painted (the right end holds the
    // screens' own buttons).
    static std::optional<bwtest::PictureSummary> header(GtkApp& app, Page& page) {
        // Measuring and capturing only after a repaint keeps the screenshot from catching the bar
        // before its theme colour is applied.
        if (!page.waitForRepaint()) return std::nullopt;
        // The script answers the bar's box in CSS pixels relative to the page's viewport, as
        // "left,top,width,height".
        auto box = page.text(
            "(function(){var r=document.querySelector('.topbar').getBoundingClientRect();"
            "return r.left+','+r.top+','+r.width+','+r.height;})()");
        double x = 0, y = 0, w = 0, h = 0;
        // All four numbers must parse; a missing bar makes querySelector answer null, the script
        // throws, and the check returns nullopt instead of summarising a wrong area.
        if (std::sscanf(box.c_str(), "%lf,%lf,%lf,%lf", &x, &y, &w, &h) != 4) return std::nullopt;
        // The web view's own bounds are converted so its origin can be added to the bar's
        // page-relative box, giving the bar's place in the saved window screenshot.
        Rect view = page.view().convertRectToView(page.view().bounds(), nullptr);
        auto shot = app.home() / "page.png";
        // The file is overwritten on each call, so only the latest capture is summarised.
        if (!bwtest::saveSettledScreenshot(app.port(), shot)) return std::nullopt;
        // The sample is inset 4 pixels from the bar's left and top edges and covers 40% of its
        // width; for a 400 by 56 bar that is a 160 by 48 area. This leaves out the rounded edges
        // and the buttons at the right end.
        auto area = bwtest::summarizePng(
            shot, Rect{view.minX() + x + 4, view.minY() + y + 4, w * 0.4, h - 8});
        if (!area) return std::nullopt;
        return area.value();
    }

    // Root language, theme, a label of the page in its language, and the theme's colour in
    // the top bar.
    static void expectLook(GtkApp& app, Page& page, const Look& look, const std::string& label,
                           const std::string& english, const std::string& japanese) {
        // The root element's lang and data-theme attributes show which language and theme the page
        // applied.
        EXPECT_EQ(page.text("document.documentElement.lang"), look.language);
        EXPECT_EQ(page.text("document.documentElement.getAttribute('data-theme')"), look.theme);
        // The label argument is a script expression for the element, so ".textContent.trim()" is
        // appended to it and the expected text is chosen by the language alone.
        EXPECT_EQ(page.text(label + ".textContent.trim()"),
                  look.language == "ja" ? japanese : english);
        const bool dark = look.theme == "dark";
        auto bar = header(app, page);
        // A fatal assertion here returns only from expectLook, not from the calling test, so the
        // test's later checks still run after a bar that does not paint.
        ASSERT_TRUE(bar.has_value()) << "the page's top bar does not paint";
        // More than half of the sampled pixels must match this theme's header colour, and fewer
        // than 5% the other theme's, so a bar painted in the wrong theme fails on both counts.
        EXPECT_GT(bar->shareOf(dark ? kDarkHeader : kWhiteHeader, 12), 0.5);
        EXPECT_LT(bar->shareOf(dark ? kWhiteHeader : kDarkHeader, 12), 0.05);
    }

    // Chooses in a list as a person does without opening it: a click on its label gives it
    // the focus and the arrow keys move its choice.
    static platform::Result<void> choose(Page& page, const std::string& selector, int downs,
                                         const std::string& value) {
        // jsString turns the selector into a quoted script string, so selectors containing quotes
        // or brackets stay intact inside querySelector.
        auto element = "document.querySelector(" + jsString(selector) + ")";
        // The click goes to the span inside the label that contains the control, using :has. That
        // label is the one a person sees, and it focuses the control without opening its list.
        // Each failed step returns its own Result unchanged.
        if (auto clicked = page.click("label:has(" + selector + ") > span"); !clicked)
            return clicked;
        if (auto focused = page.waitForFocus(selector); !focused) return focused;
        // The count of Down presses is measured from the option first selected. For example,
        // gender needs 2 presses to reach "female", while language and theme each need 1 to go
        // from their first option to the second.
        for (int i = 0; i < downs; ++i) {
            if (auto pressed = bwtest::pressKey("Down"); !pressed) return pressed;
        }
        // 5 is passed as the wait limit. When the value never arrives, the error names the
        // selector and the value it actually holds, for example "#theme holds white".
        if (!runUntil([&] { return page.text(element + ".value") == value; }, 5))
            return platform::Error{0, selector + " holds " + page.text(element + ".value")};
        return {};
    }

    // The message of the alert on top, once it shows.
    std::string alertMessage(GtkApp& app) {
        // The "no alert" text makes a missing alert fail the caller's EXPECT_EQ with a readable
        // message instead of dereferencing null.
        auto alert = waitForScreen<AlertController>(app);
        return alert ? alert->message() : "no alert";
    }
};

// ---- Home ----

class HomePageTest : public PageTest, public testing::WithParamInterface<Look> {};

// Checks that the home page reflects whatever profile was stored before launch, and that it
// answers a typed flight as JSON.
TEST_P(HomePageTest, ShowsTheProfileInItsLookAndAnswersTheTypedFlight) {
    const Look& look = GetParam();
    GtkApp app;
    // Stored before the first page has loaded: the home page at start shows it.
    if (look.stored) {
        // Storing before the first waitForScreen means the home page's first fill already reads
        // the profile; nothing here reloads it later.
        app.delegate().context().standardUserDefaults().set("ProfileSetting", profileText(look));
    }
    auto home = waitForScreen<breathward::HomeViewController>(app);
    ASSERT_NE(home, nullptr);
    Page page(app.port(), *home->webView);
    // The image's src attribute is taken as the sign that the page has received its data; reading
    // the fields before then would find them empty.
    ASSERT_TRUE(
        filled(page, "String(document.getElementById('profile-img').hasAttribute('src'))", "true"));
    // With nothing stored the page shows its placeholder text. With a profile, the family name
    // comes first in Japanese and last in English, and the middle name is included.
    std::string name = !look.stored            ? "No profile registered"
                       : look.language == "ja" ? "Sato Hana Mei"
                                               : "Hana Mei Sato";
    EXPECT_EQ(page.text("document.getElementById('profile-name').textContent"), name);
    expectLook(app, page, look, "document.getElementById('check')", "Start check",
               "\u30c1\u30a7\u30c3\u30af\u958b\u59cb");
    // The src is the profile picture path with a query of one to five digits, for example
    // "profile/profile.jpg?q=42".
    EXPECT_THAT(page.text("document.getElementById('profile-img').getAttribute('src')"),
                MatchesRegex("profile/profile\\.jpg\\?q=[0-9]{1,5}"));
    // A natural width above zero shows the picture was actually loaded and decoded, not only named
    // in the src.
    EXPECT_EQ(page.text("String(document.getElementById('profile-img').naturalWidth > 0)"), "true");
    // No flight yet in this run: empty fields and today's date.
    EXPECT_EQ(page.text("document.querySelector('input[name=flight_number]').value"), "");
    EXPECT_EQ(page.text("document.querySelector('input[name=airport]').value"), "");
    EXPECT_EQ(page.text("document.querySelector('input[name=date]').value"), todayInUtc());

    // Each typed value must come back unchanged in getJson, including the space inside the flight
    // number.
    ASSERT_TRUE(page.typeInto("input[name=flight_number]", "SK 101"));
    ASSERT_TRUE(page.typeInto("input[name=airport]", "HND"));
    ASSERT_TRUE(page.typeInto("input[name=date]", "2026-01-02"));
    auto flight = answer(page, "getJson");
    EXPECT_EQ(flight,
              (platform::json::TextObject{
                  {"flight_number", "SK 101"}, {"airport", "HND"}, {"date", "2026-01-02"}}));
}

// The NothingStored case sets stored to false, so no profile is written; its language and theme
// then describe the defaults the page must fall back to.
INSTANTIATE_TEST_SUITE_P(Looks, HomePageTest,
                         testing::Values(Look{"NothingStored", "en", "white", false},
                                         Look{"EnglishWhite", "en", "white"},
                                         Look{"JapaneseDark", "ja", "dark"}),
                         lookName);

// ---- User registration ----

class RegistrationPageTest : public PageTest, public testing::WithParamInterface<Look> {};

// Checks that the registration form, reached by the home page's tab, is filled from the stored
// profile and shown in that profile's look.
TEST_P(RegistrationPageTest, ShowsTheStoredProfileInItsLook) {
    const Look& look = GetParam();
    GtkApp app;
    app.delegate().context().standardUserDefaults().set("ProfileSetting", profileText(look));
    auto home = waitForScreen<breathward::HomeViewController>(app);
    ASSERT_NE(home, nullptr);
    Page homePage(app.port(), *home->webView);
    // The link is followed the way a person does it, through the home page's tab bar, so the
    // screen change goes through the screen's own navigation handling.
    auto registration = follow<breathward::UserRegistrationViewController>(
        app, homePage, ".tabbar a[href='brw.app://user']");
    ASSERT_NE(registration, nullptr);
    Page page(app.port(), *registration->webView);
    // The employee id is taken as the sign that the form has been filled, before any other field
    // is compared.
    ASSERT_TRUE(filled(page, "document.querySelector('[name=shain_id]').value", "E7001"));
    // The expected field values are the profile's own, together with its language and theme, which
    // the form also shows in its choice lists.
    const platform::json::TextObject shown{
        {"last_name", "Sato"}, {"first_name", "Hana"},      {"middle_name", "Mei"},
        {"shain_id", "E7001"}, {"company", "Skyline Air"},  {"branch", "Haneda"},
        {"gender", "female"},  {"language", look.language}, {"theme", look.theme}};
    // The trailing name labels each failure with the field that differs.
    for (const auto& [name, value] : shown) {
        EXPECT_EQ(page.text("document.querySelector('[name=" + name + "]').value"), value) << name;
    }
    expectLook(app, page, look, "document.querySelector('#profile-form h2')", "Profile",
               "\u30d7\u30ed\u30d5\u30a3\u30fc\u30eb");
    EXPECT_THAT(page.text("document.getElementById('photo').getAttribute('src')"),
                MatchesRegex("profile/profile\\.jpg\\?q=[0-9]{1,5}"));
    EXPECT_EQ(page.text("String(document.getElementById('photo').naturalWidth > 0)"), "true");
    // Unchanged, the form answers what it was given.
    EXPECT_EQ(answer(page, "getJson"), shown);
}

INSTANTIATE_TEST_SUITE_P(Looks, RegistrationPageTest,
                         testing::Values(Look{"EnglishWhite", "en", "white"},
                                         Look{"JapaneseDark", "ja", "dark"}),
                         lookName);

// Walks a first registration from an empty form, through a refused save and a successful one, back
// to the home page in the chosen look.
TEST_F(PageTest, ARegistrationTypedAndChosenIsStoredAsAnsweredAndTheHomePageShowsIt) {
    GtkApp app;
    auto home = waitForScreen<breathward::HomeViewController>(app);
    ASSERT_NE(home, nullptr);
    Page homePage(app.port(), *home->webView);
    // Follows the profile card rather than a tab; both lead to the same registration screen.
    auto registration =
        follow<breathward::UserRegistrationViewController>(app, homePage, "a.profile-card");
    ASSERT_NE(registration, nullptr);
    Page page(app.port(), *registration->webView);
    // Nothing stored: an empty form in English and white.
    ASSERT_TRUE(
        filled(page, "String(document.getElementById('photo').hasAttribute('src'))", "true"));
    EXPECT_EQ(page.text("document.documentElement.lang"), "en");
    EXPECT_EQ(page.text("document.documentElement.getAttribute('data-theme')"), "white");
    EXPECT_EQ(page.text("document.querySelector('[name=last_name]').value"), "");
    EXPECT_EQ(page.text("document.getElementById('language').value"), "en");
    // Saved empty, the form is refused at its first field and nothing is stored.
    ASSERT_TRUE(page.click("#save-user"));
    EXPECT_EQ(alertMessage(app), "Please input Last Name");
    EXPECT_FALSE(app.delegate().context().standardUserDefaults().contains("ProfileSetting"));
    // Return dismisses the alert; the registration screen must then be the same instance, not a
    // new one.
    ASSERT_TRUE(bwtest::pressKey("Return"));
    ASSERT_EQ(waitForScreen<breathward::UserRegistrationViewController>(app), registration);

    // Middle name and branch are left untouched, so the answer must report them as empty strings.
    ASSERT_TRUE(page.typeInto("[name=last_name]", "Sato"));
    ASSERT_TRUE(page.typeInto("[name=first_name]", "Hana"));
    ASSERT_TRUE(page.typeInto("[name=shain_id]", "E7001"));
    ASSERT_TRUE(page.typeInto("[name=company]", "Skyline Air"));
    // Each choice goes through the keyboard, which checks that the lists react to focus and arrow
    // keys rather than only to a script setting their value.
    ASSERT_TRUE(choose(page, "[name=gender]", 2, "female"));
    ASSERT_TRUE(choose(page, "#language", 1, "ja"));
    ASSERT_TRUE(choose(page, "#theme", 1, "dark"));
    // The page takes the chosen language and theme at once.
    EXPECT_EQ(page.text("document.documentElement.lang"), "ja");
    EXPECT_EQ(page.text("document.documentElement.getAttribute('data-theme')"), "dark");

    // The raw answer text is kept so that, after saving, it can be compared byte for byte with the
    // stored string.
    std::string typed = page.text("getJson();");
    auto profile = platform::json::parseTextObject(typed);
    ASSERT_TRUE(profile) << typed;
    EXPECT_EQ(*profile, (platform::json::TextObject{{"last_name", "Sato"},
                                                    {"first_name", "Hana"},
                                                    {"middle_name", ""},
                                                    {"shain_id", "E7001"},
                                                    {"company", "Skyline Air"},
                                                    {"branch", ""},
                                                    {"gender", "female"},
                                                    {"language", "ja"},
                                                    {"theme", "dark"}}));

    ASSERT_TRUE(page.click("#save-user"));
    EXPECT_EQ(alertMessage(app), "Registration successful");
    // The stored profile must be exactly the text the page answered, not a re-serialised copy.
    EXPECT_EQ(app.delegate().context().standardUserDefaults().string("ProfileSetting"), typed);
    ASSERT_TRUE(bwtest::pressKey("Return"));
    // After Return dismisses the success alert, the registration screen must still be shown.
    ASSERT_NE(waitForScreen<breathward::UserRegistrationViewController>(app), nullptr);

    // The back link returns to the same home controller, whose page must refill from the new
    // profile.
    ASSERT_TRUE(page.click("a.back"));
    ASSERT_EQ(waitForScreen<breathward::HomeViewController>(app), home);
    // With the middle name left empty, the home page shows only the family and given names in
    // Japanese order, with no trailing space.
    ASSERT_TRUE(
        filled(homePage, "document.getElementById('profile-name').textContent", "Sato Hana"));
    // The English label is left empty because this look is Japanese and only the Japanese text is
    // compared.
    expectLook(app, homePage, Look{"", "ja", "dark"}, "document.getElementById('check')", "",
               "\u30c1\u30a7\u30c3\u30af\u958b\u59cb");
}

// Checks that taking a photo from the registration form replaces the picture while leaving the
// typed and stored fields alone.
TEST_F(PageTest, APhotoTakenWhileTypingShowsAndLeavesWhatWasTyped) {
    bwtest::TemporaryFolder folder{"bw-e2e-photo"};
    auto face = folder.path() / "face.jpg";
    // The drawn JPEG becomes the camera's only frame through the environment variable below, so
    // the photo the app takes is known in advance.
    ASSERT_TRUE(bwtest::drawFace(face));
    GtkApp app({}, bwtest::environmentWith(
                       {{"BREATHWARD_CAMERA_SOURCE", "still-image:" + face.string()}}));
    // The Look here has an empty name, which is fine because it is never a test parameter.
    app.delegate().context().standardUserDefaults().set("ProfileSetting",
                                                        profileText({"", "en", "white"}));
    auto home = waitForScreen<breathward::HomeViewController>(app);
    ASSERT_NE(home, nullptr);
    Page homePage(app.port(), *home->webView);
    auto registration =
        follow<breathward::UserRegistrationViewController>(app, homePage, "a.profile-card");
    ASSERT_NE(registration, nullptr);
    Page page(app.port(), *registration->webView);
    ASSERT_TRUE(filled(page, "document.querySelector('[name=shain_id]').value", "E7001"));
    // The picture the pages have before any photo: the application's own, 512 pixels wide.
    ASSERT_TRUE(page.waitForRepaint());
    // The default picture is checked after a repaint, so the later change to 480 pixels cannot be
    // mistaken for the image that was already there.
    EXPECT_EQ(page.text("String(document.getElementById('photo').naturalWidth)"), "512");
    // The family name is typed before the photo, so the later check shows the photo round-trip
    // kept unsaved typing.
    ASSERT_TRUE(page.typeInto("[name=last_name]", "Tanaka"));

    ASSERT_TRUE(page.click("#take-picture"));
    auto picker = waitForScreen<ImagePickerController>(app);
    ASSERT_NE(picker, nullptr);
    // The shutter is pressed only once the preview holds a frame; pressing it earlier could
    // capture nothing.
    auto preview = picker->previewLayer()->preview();
    ASSERT_TRUE(runUntil([&] { return preview->currentFrame() != nullptr; }));
    ASSERT_TRUE(bwtest::clickView(app.port(), *picker->shutterButton()));
    // Taking the photo must return to the same registration controller, with its page still in
    // place.
    ASSERT_EQ(waitForScreen<breathward::UserRegistrationViewController>(app), registration);
    // The face's centre square, under a new address.
    EXPECT_TRUE(runUntil([&] {
        return page.text(
                   "(function(){var i=document.getElementById('photo');"
                   "return i.complete+','+i.naturalWidth+','+i.naturalHeight;})()") ==
               "true,480,480";
    }));
    EXPECT_THAT(page.text("document.getElementById('photo').getAttribute('src')"),
                MatchesRegex("profile/profile\\.jpg\\?q=[0-9]{1,5}"));
    // The typed family name survives, and the given name and employee id still come from the
    // stored profile.
    auto profile = answer(page, "getJson");
    EXPECT_EQ(profile["last_name"], "Tanaka");
    EXPECT_EQ(profile["first_name"], "Hana");
    EXPECT_EQ(profile["shain_id"], "E7001");
}

// ---- Settings ----

// The look a person chooses on the settings page (none: the page keeps what it was sent).
class SettingPageTest : public PageTest, public testing::WithParamInterface<Look> {};

// Checks that the settings page shows sample values from the environment, applies a chosen look at
// once, answers each form on its own, and does not keep edits after being reopened.
TEST_P(SettingPageTest, ShowsTheSamplesTakesTheChosenLookAndAnswersEachGroup) {
    const Look& look = GetParam();
    // These variables supply the sample sender, server and recipients that the page's forms must
    // show.
    GtkApp app({}, bwtest::environmentWith({{"BREATHWARD_SAMPLE_SENDER_ADDRESS", "ops@crew.test"},
                                            {"BREATHWARD_SAMPLE_SMTP_HOST", "mail.crew.test"},
                                            {"BREATHWARD_SAMPLE_RECIPIENT_1", "a@crew.test"},
                                            {"BREATHWARD_SAMPLE_RECIPIENT_2", "b@crew.test"},
                                            {"BREATHWARD_SAMPLE_RECIPIENT_3", "c@crew.test"}}));
    auto home = waitForScreen<breathward::HomeViewController>(app);
    ASSERT_NE(home, nullptr);
    Page homePage(app.port(), *home->webView);
    auto setting = follow<breathward::SettingViewController>(app, homePage,
                                                             ".tabbar a[href='brw.app://setting']");
    ASSERT_NE(setting, nullptr);
    Page page(app.port(), *setting->webView);
    // The alert form's third recipient is taken as the sign that every form has been filled.
    ASSERT_TRUE(
        filled(page, "document.querySelector('#alert-form [name=mail3]').value", "c@crew.test"));
    // The user name repeats the sender, the password is shown masked as six asterisks, and TLS and
    // port 465 are the page's own defaults rather than anything from the environment.
    const platform::json::TextObject mail{{"mailAddress", "ops@crew.test"},
                                          {"userName", "ops@crew.test"},
                                          {"password", "******"},
                                          {"smtpServer", "mail.crew.test"},
                                          {"tls", "tls"},
                                          {"port", "465"}};
    for (const auto& [name, value] : mail) {
        EXPECT_EQ(page.text("document.querySelector('#mail-form [name=" + name + "]').value"),
                  value)
            << name;
    }

    // The AsSent look chooses nothing, so the page must keep the English and white look it was
    // sent.
    if (look.language == "ja") {
        ASSERT_TRUE(choose(page, "#language", 1, "ja"));
    }
    if (look.theme == "dark") {
        ASSERT_TRUE(choose(page, "#theme", 1, "dark"));
    }
    expectLook(app, page, look, "document.querySelector('#app-form h2')", "App",
               "\u30a2\u30d7\u30ea");

    // The expected answer below shows that typing replaces the field's text, leaving only "587".
    ASSERT_TRUE(page.typeInto("#mail-form [name=port]", "587"));
    // The measurement form's second recipient changes while the alert form's does not, so getJson3
    // and getJson4 must answer their forms separately even though they share field names.
    ASSERT_TRUE(page.typeInto("#measurement-form [name=mail2]", "duty@crew.test"));
    // getJson1 answers only the app form, which holds the language and theme.
    EXPECT_EQ(answer(page, "getJson1"),
              (platform::json::TextObject{{"language", look.language}, {"theme", look.theme}}));
    auto changedMail = mail;
    changedMail["port"] = "587";
    EXPECT_EQ(answer(page, "getJson2"), changedMail);
    EXPECT_EQ(answer(page, "getJson3"), (platform::json::TextObject{{"mail1", "a@crew.test"},
                                                                    {"mail2", "duty@crew.test"},
                                                                    {"mail3", "c@crew.test"}}));
    EXPECT_EQ(answer(page, "getJson4"),
              (platform::json::TextObject{
                  {"mail1", "a@crew.test"}, {"mail2", "b@crew.test"}, {"mail3", "c@crew.test"}}));

    // The raw answer is kept so the stored AppSetting can be compared with it exactly.
    std::string app1 = page.text("getJson1();");
    ASSERT_TRUE(page.click("#app-form a[href='brw.app://save-setting-app']"));
    EXPECT_EQ(alertMessage(app), "App Setting successful");
    // Saving the app form stores its answer under "AppSetting" in the standard defaults.
    EXPECT_EQ(app.delegate().context().standardUserDefaults().string("AppSetting"), app1);
    ASSERT_TRUE(bwtest::pressKey("Return"));
    ASSERT_EQ(waitForScreen<breathward::SettingViewController>(app), setting);

    // Opened again, the page shows the samples in English and white, not what was saved.
    ASSERT_TRUE(page.click(".tabbar a[href='brw.app://home']"));
    // Leaving through the home tab must bring back the same home controller.
    ASSERT_EQ(waitForScreen<breathward::HomeViewController>(app), home);
    // The settings screen is reached again through the home page's tab, and its page is read
    // through the returned controller's web view.
    auto again = follow<breathward::SettingViewController>(app, homePage,
                                                           ".tabbar a[href='brw.app://setting']");
    ASSERT_NE(again, nullptr);
    Page pageAgain(app.port(), *again->webView);
    // The measurement recipient returning to its sample value shows the page was refilled from the
    // samples, not from the earlier edit.
    ASSERT_TRUE(filled(pageAgain, "document.querySelector('#measurement-form [name=mail2]').value",
                       "b@crew.test"));
    EXPECT_EQ(pageAgain.text("document.documentElement.lang"), "en");
    EXPECT_EQ(pageAgain.text("document.documentElement.getAttribute('data-theme')"), "white");
    // The port edit typed earlier is gone as well, because it was never saved.
    EXPECT_EQ(pageAgain.text("document.querySelector('#mail-form [name=port]').value"), "465");
}

INSTANTIATE_TEST_SUITE_P(Looks, SettingPageTest,
                         testing::Values(Look{"AsSent", "en", "white"},
                                         Look{"JapaneseDarkChosen", "ja", "dark"}),
                         lookName);

// ---- Links ----

struct Link {
    // A CSS selector for the link in the page under test.
    std::string selector;
    // The exact request URL the web view's delegate must be asked about when that link is clicked.
    std::string url;
};

// Each link, clicked, reaches the web view's delegate as a followed link to its URL; the
// delegate cancels it and the page stays as it was. A script that navigates is no followed
// link: the screen lets it go ahead, and when nothing is there to load the page stays as it
// was, without a second fill and without WebKit's error page.
void expectLinksFollowedAndCancelled(Page& page, const std::string& pageName,
                                     const std::vector<Link>& links) {
    // Every check below is made on the same web view, whose delegate is replaced for the test and
    // restored afterwards.
    auto& view = page.view();
    // The screen's delegate calls come back whatever ends the checks.
    struct Restore {
        // The view is held by reference, so Restore must not outlive it; here both live in this
        // function's scope.
        WebView& view;
        // A copy of the screen's delegate taken at construction, before either phase replaces the
        // view's delegate.
        NavigationDelegate screens;
        // Runs on every exit, including a fatal assertion's early return, so the screen gets its
        // own handlers back in any case.
        ~Restore() { view.navigationDelegate = std::move(screens); }
    } restore{view, view.navigationDelegate};
    // The forwarding handlers in the second phase call the screen's saved handlers through this
    // reference.
    const NavigationDelegate& screens = restore.screens;

    // Every decision request, whether cancelled or forwarded, is recorded here in order.
    std::vector<NavigationAction> seen;
    // In the first phase every navigation is cancelled, so a click can be seen reaching the
    // delegate without the screen acting on it.
    view.navigationDelegate.decidePolicy = [&](WebView&, const NavigationAction& action,
                                               DecisionHandler decide) {
        seen.push_back(action);
        decide(NavigationActionPolicy::cancel);
    };
    // The marker lives only in the current document; a reload or a new page would lose it, so
    // finding it later proves the page stayed.
    ASSERT_TRUE(page.evaluate("window.bwStay = 'kept'; 1"));
    for (const auto& link : links) {
        SCOPED_TRACE(link.selector);
        // Remembering the count lets the wait notice the one new request this click adds.
        const std::size_t before = seen.size();
        ASSERT_TRUE(page.click(link.selector));
        ASSERT_TRUE(runUntil([&] { return seen.size() > before; }));
        // A click must arrive as an activated link to exactly the link's URL.
        EXPECT_EQ(seen.back().navigationType, NavigationType::linkActivated);
        EXPECT_EQ(seen.back().requestURL, link.url);
        EXPECT_EQ(page.text("String(window.bwStay)"), "kept");
        // The view's address must still name the page file, so no navigation took place.
        EXPECT_THAT(view.url().value_or(""), HasSubstr(pageName));
    }

    // In the second phase the screen decides again, while this handler still records each request.
    view.navigationDelegate.decidePolicy = [&](WebView& web, const NavigationAction& action,
                                               DecisionHandler decide) {
        seen.push_back(action);
        screens.decidePolicy(web, action, std::move(decide));
    };
    int fills = 0;
    // Counts completed navigations, which would mean the page was loaded or filled a second time,
    // and forwards each one to the screen.
    view.navigationDelegate.didFinishNavigation = [&](WebView& web) {
        ++fills;
        screens.didFinishNavigation(web);
    };
    // WebKit's own word that the load has ended, failed or not.
    auto* engine = dynamic_cast<platform::gtk::WebKitWebEngine*>(view.engine());
    ASSERT_NE(engine, nullptr);
    int ends = 0;
    // With the swapped connection, the counter pointer arrives as the first argument and the load
    // event second. The unary plus turns the captureless lambda into a plain function pointer that
    // G_CALLBACK can cast.
    gulong watch = g_signal_connect_swapped(engine->webView(), "load-changed",
                                            G_CALLBACK(+[](int* count, WebKitLoadEvent event) {
                                                if (event == WEBKIT_LOAD_FINISHED) ++*count;
                                            }),
                                            &ends);
    const std::size_t before = seen.size();
    // The navigation is set from a script, so it must reach the delegate as another type of
    // navigation rather than an activated link.
    ASSERT_TRUE(page.evaluate("location.href = 'brw.app://history'; 1"));
    bool ended = runUntil([&] { return ends > 0; });
    // The handler is disconnected before any assertion can return early, so the signal never
    // writes to the counter after this function has left.
    g_signal_handler_disconnect(engine->webView(), watch);
    ASSERT_TRUE(ended) << "the navigation did not end";
    // Exactly one decision request must come from the script navigation.
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().navigationType, NavigationType::other);
    EXPECT_EQ(seen.back().requestURL, "brw.app://history");
    EXPECT_EQ(page.text("String(window.bwStay)"), "kept");
    EXPECT_THAT(view.url().value_or(""), HasSubstr(pageName));
    // A completed navigation here would mean a new page or an error page took the view's place.
    EXPECT_EQ(fills, 0);
}

// Builds the tab bar links in the order home, history, setting, user. Without home it gives three
// links, and with it four.
std::vector<Link> tabs(bool withHome) {
    std::vector<Link> links;
    // Each literal becomes a std::string, so the comparison with "home" compares text rather than
    // pointers.
    for (std::string command : {"home", "history", "setting", "user"}) {
        if (command == "home" && !withHome) continue;
        links.push_back({".tabbar a[href='brw.app://" + command + "']", "brw.app://" + command});
    }
    return links;
}

// Takes the first list by value and appends the second, so lists of links can be joined inside the
// test parameters.
std::vector<Link> operator+(std::vector<Link> first, const std::vector<Link>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct PageLinks {
    // The gtest name suffix for this parameter set.
    std::string name;
    // The tab of the home page that leads there; none for the home page itself.
    std::string tab;
    // A piece of the page's address that must stay in the view's URL while its links are
    // cancelled.
    std::string pageName;
    // The page's links with the URLs they must request.
    std::vector<Link> links;
    // A tab whose link the screen then follows, and whether the screen it leads to shows.
    std::string followed;
    // Tells whether the shown screen is the expected type, for example
    // isA<breathward::HistoryViewController>.
    bool (*leadsOn)(const ViewController&);
};
// Failure messages name the parameter by its page file.
void PrintTo(const PageLinks& page, std::ostream* out) { *out << page.pageName; }

class PageLinksTest : public PageTest, public testing::WithParamInterface<PageLinks> {};

// Checks that every link on a page reaches the delegate as a cancelled activated link, that typed
// text survives all of them, and that the screen then follows a tab when it decides.
TEST_P(PageLinksTest, EachLinkIsAFollowedLinkThatThePageDoesNotFollow) {
    const PageLinks& expected = GetParam();
    GtkApp app;
    auto home = waitForScreen<breathward::HomeViewController>(app);
    ASSERT_NE(home, nullptr);
    Page homePage(app.port(), *home->webView);
    ASSERT_TRUE(homePage.waitUntilLoaded());
    // The home page's own view is used unless a tab leads to another page.
    std::shared_ptr<WebView> view = home->webView;
    if (!expected.tab.empty()) {
        ASSERT_TRUE(homePage.click(".tabbar a[href='brw.app://" + expected.tab + "']"));
        // Waits until a screen other than home is shown and has loaded its view, so its web view
        // exists.
        ASSERT_TRUE(runUntil([&] {
            auto shown = bwtest::shownScreen(*app.delegate().window);
            return shown != home && shown->isViewLoaded();
        }));
        auto shown = bwtest::shownScreen(*app.delegate().window);
        // Only the settings and registration screens are looked for; any other screen leaves the
        // home view in place, and the check below then fails.
        if (auto screen = std::dynamic_pointer_cast<breathward::SettingViewController>(shown))
            view = screen->webView;
        if (auto screen =
                std::dynamic_pointer_cast<breathward::UserRegistrationViewController>(shown))
            view = screen->webView;
        ASSERT_NE(view, home->webView) << "no page screen shows";
    }
    Page page(app.port(), *view);
    ASSERT_TRUE(page.waitUntilLoaded());
    // A person's typing stays through the links.
    const std::string field = expected.tab.empty() ? "input[name=airport]" : "form input";
    ASSERT_TRUE(page.typeInto(field, "KIX"));
    expectLinksFollowedAndCancelled(page, expected.pageName, expected.links);
    // The typed text survived every cancelled link and the script navigation.
    EXPECT_EQ(page.text("document.querySelector(" + jsString(field) + ").value"), "KIX");

    // The screen's delegate has been restored by now, so this click is decided by the screen
    // itself and must lead to the named screen.
    ASSERT_TRUE(page.click(".tabbar a[href='brw.app://" + expected.followed + "']"));
    EXPECT_TRUE(runUntil([&] {
        auto shown = bwtest::shownScreen(*app.delegate().window);
        return shown && expected.leadsOn(*shown);
    }));
}

template <typename Screen>
bool isA(const ViewController& screen) {
    // Matches the screen's dynamic type, including subclasses of Screen.
    return dynamic_cast<const Screen*>(&screen) != nullptr;
}

// The home case checks its 2 own links plus 3 tabs, the registration case 4 plus 4, and the
// settings case 7 plus 4, because only the home page leaves out its own tab.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageLinksTest,
    testing::Values(
        PageLinks{
            "Home", "", "home.html",
            std::vector<Link>{{"a.profile-card", "brw.app://user"}, {"#check", "brw.app://check"}} +
                tabs(false),
            "setting", isA<breathward::SettingViewController>},
        PageLinks{"UserRegistration", "user", "user_registration.html",
                  std::vector<Link>{{".topbar a.back", "brw.app://home"},
                                    {"#take-picture", "brw.app://take-picture"},
                                    {"#save-user", "brw.app://save-user"},
                                    {".buttons a:not(#save-user)", "brw.app://check"}} +
                      tabs(true),
                  "history", isA<breathward::HistoryViewController>},
        PageLinks{
            "Setting", "setting", "setting.html",
            std::vector<Link>{
                {".topbar a.back", "brw.app://home"},
                {"#app-form .buttons a", "brw.app://save-setting-app"},
                {"#mail-form .buttons a", "brw.app://save-setting-mail"},
                {"#measurement-form .buttons a:first-child", "brw.app://test-setting-measurement"},
                {"#measurement-form .buttons a:last-child", "brw.app://save-setting-measurement"},
                {"#alert-form .buttons a:first-child", "brw.app://test-setting-alert"},
                {"#alert-form .buttons a:last-child", "brw.app://save-setting-alert"}} +
                tabs(true),
            "user", isA<breathward::UserRegistrationViewController>}),
    [](const testing::TestParamInfo<PageLinks>& info) { return info.param.name; });

// ---- Check result ----

struct Verdict {
    // The look is used both as the stored profile and as the test name suffix.
    Look look;
    // The value given to the audio input variable, which decides what the measurement records.
    std::string recording;
    // The reading text the result page must show, which is also the sign that the page has been
    // filled.
    std::string reading;
    // Appended to "card verdict " to give the exact class list of the verdict element.
    std::string verdictClass;
    // The result message text that must be shown for this verdict.
    std::string message;
};
// Failure messages name the case by its look.
void PrintTo(const Verdict& verdict, std::ostream* out) { *out << verdict.look.name; }

class ResultPageTest : public PageTest, public testing::WithParamInterface<Verdict> {};

// Runs a full check from the home page, with a known recording and camera frame, and checks
// everything the result page shows and links to.
TEST_P(ResultPageTest, ShowsTheVerdictProfileFlightAndPhotosInTheProfilesLook) {
    const Verdict& expected = GetParam();
    const Look& look = expected.look;
    bwtest::TemporaryFolder folder{"bw-e2e-result"};
    auto face = folder.path() / "face.jpg";
    ASSERT_TRUE(bwtest::drawFace(face));
    // Both the recording and the camera frame are fixed through the environment, so the reading
    // and the test photo are known in advance.
    GtkApp app({}, bwtest::environmentWith(
                       {{"BREATHWARD_AUDIO_INPUT_DEVICE", expected.recording},
                        {"BREATHWARD_CAMERA_SOURCE", "still-image:" + face.string()}}));
    // A registered person with a kept photo, as the registration leaves them.
    bwtest::storeProfile(app, profileText(look), face);

    auto home = waitForScreen<breathward::HomeViewController>(app);
    ASSERT_NE(home, nullptr);
    Page homePage(app.port(), *home->webView);
    ASSERT_TRUE(homePage.waitUntilLoaded());
    ASSERT_TRUE(homePage.typeInto("input[name=flight_number]", "SK 101"));
    ASSERT_TRUE(homePage.typeInto("input[name=airport]", "HND"));
    // The check starts the measurement; the result screen appears only when it has ended.
    ASSERT_TRUE(homePage.click("#check"));
    // The longer limit of 60 covers the whole measurement, not just a page load.
    auto result = waitForScreen<breathward::ResultViewController>(app, 60);
    ASSERT_NE(result, nullptr) << "the measurement never ended on the result page";
    Page page(app.port(), *result->webView);
    ASSERT_TRUE(
        filled(page, "document.getElementById('result-brw').textContent", expected.reading));
    // The exact class list shows that the verdict is styled for the expected outcome.
    EXPECT_EQ(page.text("document.getElementById('verdict').className"),
              "card verdict " + expected.verdictClass);
    EXPECT_EQ(page.text("document.getElementById('result-message').textContent"), expected.message);
    const bool ja = look.language == "ja";
    EXPECT_EQ(page.text("document.getElementById('name').textContent"),
              ja ? "Sato Hana Mei" : "Hana Mei Sato");
    EXPECT_EQ(page.text("document.getElementById('shain-id').textContent"), "E7001");
    EXPECT_EQ(page.text("document.getElementById('company').textContent"), "Skyline Air");
    EXPECT_EQ(page.text("document.getElementById('branch').textContent"), "Haneda");
    // The stored gender value is shown as a label in the profile's language rather than as the raw
    // value.
    EXPECT_EQ(page.text("document.getElementById('gender').textContent"),
              ja ? "\u5973\u6027" : "Female");
    EXPECT_EQ(page.text("document.getElementById('flight-number').textContent"), "SK 101");
    EXPECT_EQ(page.text("document.getElementById('airport').textContent"), "HND");
    // The check time is shown as a four-digit year, then two-digit month and day separated by
    // slashes, and then hours and minutes.
    EXPECT_THAT(page.text("document.getElementById('check-time').textContent"),
                MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}"));
    // The photo taken during the check and the registered profile photo are shown side by side
    // from separate files, each with a numeric query.
    EXPECT_THAT(page.text("document.getElementById('test-photo').getAttribute('src')"),
                MatchesRegex("profile/upload\\.jpg\\?q=[0-9]{1,5}"));
    EXPECT_THAT(page.text("document.getElementById('profile-photo').getAttribute('src')"),
                MatchesRegex("profile/profile\\.jpg\\?q=[0-9]{1,5}"));
    // Both images are checked after a repaint, so they have had time to load and decode.
    ASSERT_TRUE(page.waitForRepaint());
    EXPECT_EQ(page.text("String(document.getElementById('test-photo').naturalWidth > 0 && "
                        "document.getElementById('profile-photo').naturalWidth > 0)"),
              "true");
    // The label is found through its translation key, so the same selector works in both
    // languages.
    expectLook(app, page, look, "document.querySelector('[data-i18n=\"result.reading\"]')",
               "Reading", "\u6e2c\u5b9a\u5024");

    // On the result page, both the back link and the done link request home, along with all four
    // tabs.
    expectLinksFollowedAndCancelled(
        page, "check_result.html",
        std::vector<Link>{{".topbar a.back", "brw.app://home"}, {"a.done", "brw.app://home"}} +
            tabs(true));
    // With the screen deciding, the history tab leads home and on to the history.
    ASSERT_TRUE(page.click(".tabbar a[href='brw.app://history']"));
    // With the screen's delegate restored, the history tab must end with the history screen on
    // top.
    ASSERT_NE(waitForScreen<breathward::HistoryViewController>(app), nullptr);
}

// The recordings named by the two macros decide the outcome: one yields a reading of 0.00 and the
// good verdict, the other 0.20 and the bad verdict. Each is paired with a different language and
// theme.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, ResultPageTest,
    testing::Values(
        Verdict{{"EnglishWhiteGood", "en", "white"}, BW_GOOD_RECORDING, "0.00", "good", "Good !!"},
        Verdict{{"JapaneseDarkBad", "ja", "dark"}, BW_BAD_RECORDING, "0.20", "bad", "Bad"}),
    [](const testing::TestParamInfo<Verdict>& info) { return info.param.look.name; });

}  // namespace

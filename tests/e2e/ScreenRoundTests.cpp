// Whole rounds through the real window by a person's clicks and keys: the history after the
// scan screen's sample, the settings page's saves as they land in the stored settings, and a
// test mail from a recipient screen to the SMTP test server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "breathward/AlertSettingViewController.h"
#include "breathward/CameraViewController.h"
#include "breathward/HistoryViewController.h"
#include "breathward/HomeViewController.h"
#include "breathward/InfoTableViewCell.h"
#include "breathward/MailSettingViewController.h"
#include "breathward/PasswordCipher.h"
#include "breathward/Results.h"
#include "breathward/ScanMailSettingViewController.h"
#include "breathward/ScanViewController.h"
#include "breathward/SettingViewController.h"
#include "breathward/SmtpSettingViewController.h"
#include "platform/core/Console.h"
#include "platform/store/PersistentContainer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/e2e/DemoRound.h"
#include "tests/e2e/GtkTestSupport.h"
#include "tests/servers/SmtpTestServer.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::ui;
using bwtest::runUntil;
using testing::HasSubstr;
using testsupport::SmtpTestServer;
using Texts = std::vector<std::string>;

// A round in one application: finds what shows, clicks and types as a person, keeps
// screenshots of the key screens in a temporary folder and checks that they are not blank.
class ScreenRound : public ::testing::Test {
protected:
    // Asserting here makes every test of the fixture stop before its body when no display opens,
    // instead of failing later on the first window lookup.
    void SetUp() override {
        ASSERT_TRUE(bwtest::openDisplay()) << "no display: run under xvfb-run";
    }

    // Each test calls this once before anything else: app(), port(), shown() and every helper
    // below dereference app_, which stays null until then. A second call replaces the running
    // application.
    void start(breathward::AppSettings::Environment environment = {}) {
        app_ = std::make_unique<bwtest::GtkApp>(platform::gtk::GtkPort::Options{},
                                                std::move(environment));
    }
    // Resetting here tears the application down while the fixture's members still exist, so the
    // console and system log captures and the screenshot folder outlive it.
    void TearDown() override { app_.reset(); }

    bwtest::GtkApp& app() { return *app_; }
    platform::gtk::GtkPort& port() { return app_->port(); }

    // Callers treat a null result as the screen never having shown within the given seconds.
    template <typename Screen>
    std::shared_ptr<Screen> shown(double seconds = 20) {
        return bwtest::waitForScreen<Screen>(*app_, seconds);
    }

    // The controller can be in place before GTK maps its dialog; waiting for a dialog means a key
    // pressed next reaches it. The wait's outcome is not checked, so the alert is returned even if
    // no dialog appeared.
    std::shared_ptr<AlertController> alertShown(double seconds = 20) {
        auto alert = shown<AlertController>(seconds);
        if (alert) runUntil([&] { return !port().dialogs().empty(); });
        return alert;
    }

    // Return presses the alert's default button; the alert goes.
    void answerAlert() {
        ASSERT_TRUE(bwtest::pressKey("Return"));
        ASSERT_TRUE(runUntil([&] { return port().dialogs().empty(); }));
        // Settling after the dialog closes lets the next click or screenshot meet the screen
        // underneath in its final layout.
        port().settle();
    }

    // A new Page is built on each call, so nothing carries over from one call to the next.
    bwtest::Page page(WebView& view) { return bwtest::Page(port(), view); }

    void loaded(WebView& view) {
        ASSERT_TRUE(page(view).waitUntilLoaded()) << "the page does not load";
    }

    // An ASSERT inside a helper returns only from the helper, so the calling test goes on after a
    // failed click and its next assertion reports the failure.
    void click(const View& view) { ASSERT_TRUE(bwtest::clickView(port(), view)); }

    // Clears the page's field and types the text into it.
    void retype(WebView& view, const std::string& selector, const std::string& text) {
        // The selector goes into the failure message, so a failed retype names the field it could
        // not reach.
        ASSERT_TRUE(page(view).typeInto(selector, text)) << selector;
    }

    // Types into a native field, which is empty.
    void typeInto(TextField& field, const std::string& text) {
        click(field);
        // Keys are sent to whatever holds the focus, so typing waits until the field is first
        // responder.
        ASSERT_TRUE(runUntil([&] { return field.isFirstResponder(); }));
        ASSERT_TRUE(bwtest::typeKeys(text));
        // The whole text is compared, so any text already in the field makes this wait fail.
        ASSERT_TRUE(runUntil([&] { return field.text() == text; })) << field.text();
    }

    // The navigation bar's back button, clicked where it shows.
    void clickBack(NavigationController& navigation) {
        // The bar's bounds are read only after settling, so a screen that has just been pushed has
        // its back button laid out.
        port().settle();
        GtkWidget* bar = port().widgetFor(navigation.navigationBar());
        ASSERT_NE(bar, nullptr);
        // The back button is taken to be the bar's first visible button in depth-first order.
        GtkWidget* back = findButton(bar);
        ASSERT_NE(back, nullptr) << "no back button";
        graphene_rect_t bounds;
        // The bounds are relative to the main window's widget; the surface transform below shifts
        // them onto the window's surface, where the click is made. A button at x 8 and width 40
        // with an offset of 0 is clicked at x 28.
        ASSERT_TRUE(gtk_widget_compute_bounds(back, GTK_WIDGET(port().mainWindow()), &bounds));
        double sx = 0, sy = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(port().mainWindow()), &sx, &sy);
        ASSERT_TRUE(bwtest::clickAt(bounds.origin.x + sx + bounds.size.width / 2,
                                    bounds.origin.y + sy + bounds.size.height / 2));
    }

    void screenshot(const std::string& name, WebView* web = nullptr) {
        // For a web view the shot waits for its repaint, so it shows the page after its latest
        // change rather than a frame before it.
        if (web) {
            ASSERT_TRUE(page(*web).waitForRepaint()) << name;
        }
        fs::path folder = shots_.path();
        // BW_E2E_SCREENSHOTS keeps them for a look afterwards.
        if (const char* keep = std::getenv("BW_E2E_SCREENSHOTS")) folder = keep;
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Parameterised test names carry a slash, as in
        // SendsThroughTheAccountTypedIntoTheScreens/AlertScreenOverTls; without the replacement
        // the file name would point into a folder that does not exist.
        std::replace(test.begin(), test.end(), '/', '-');
        auto file = folder / (test + "-" + name + ".png");
        auto saved = bwtest::saveSettledScreenshot(port(), file);
        ASSERT_TRUE(saved) << name << ": " << saved.error().description;
        auto picture = bwtest::summarizePng(file);
        ASSERT_TRUE(picture);
        // More than 20 distinct colours is the test for a painted page; a blank or single-colour
        // window stays far below it.
        EXPECT_GT(picture.value().distinctColours, 20) << name;
    }

    // The settings as they lie in the defaults file, once the key has reached it.
    nlohmann::json storedDefaults(const std::string& key) {
        const std::string path = app_->delegate().context().standardUserDefaults().path();
        nlohmann::json stored;
        // The file is read again on each pass and parsed without exceptions, so a missing or
        // half-written file gives a non-object and the wait simply retries. The wait's outcome is
        // not checked: the last parse is returned whether or not it holds the key.
        runUntil([&] {
            std::ifstream in(path);
            stored = nlohmann::json::parse(in, nullptr, false);
            return stored.is_object() && stored.contains(key);
        });
        return stored;
    }
    // The raw bytes of the defaults file, so a check for a secret also catches it inside nested
    // JSON strings that a parse would leave as text.
    std::string defaultsFileText() {
        std::ifstream in(app_->delegate().context().standardUserDefaults().path());
        return std::string{std::istreambuf_iterator<char>(in), {}};
    }

    // The page's load is awaited only when the home screen showed; on a null result the caller's
    // ASSERT stops the test.
    std::shared_ptr<breathward::HomeViewController> home() {
        auto screen = shown<breathward::HomeViewController>();
        if (screen) loaded(*screen->webView);
        return screen;
    }

    // A row's delete button shows, laid out where a click finds it.
    bool deleteButtonShows(const View& cell) {
        // Only the cell widget's direct children are searched; the first with the bw-delete class
        // decides, and a cell without a widget gives false.
        GtkWidget* box = port().widgetFor(cell);
        for (GtkWidget* child = box ? gtk_widget_get_first_child(box) : nullptr; child;
             child = gtk_widget_get_next_sibling(child)) {
            if (gtk_widget_has_css_class(child, "bw-delete"))
                return gtk_widget_get_mapped(child) && gtk_widget_get_width(child) > 0;
        }
        return false;
    }

    // Depth-first, each widget before its children. A visible button is returned without looking
    // inside it; a widget that is neither still has its children searched, even when it is hidden
    // itself.
    static GtkWidget* findButton(GtkWidget* widget) {
        if (GTK_IS_BUTTON(widget) && gtk_widget_get_visible(widget)) return widget;
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
             child = gtk_widget_get_next_sibling(child)) {
            if (GtkWidget* found = findButton(child)) return found;
        }
        return nullptr;
    }
    // Depth-first over the view tree, each child checked before its own subviews; the root view is
    // never checked and the title must match exactly. The first match wins.
    static std::shared_ptr<Button> buttonTitled(const View& view, const std::string& title) {
        for (const auto& child : view.subviews()) {
            if (auto button = std::dynamic_pointer_cast<Button>(child);
                button && button->title() == title)
                return button;
            if (auto found = buttonTitled(*child, title)) return found;
        }
        return nullptr;
    }

    // Neither the console nor the system log ever holds the secret.
    void expectNothingLogged(const std::string& secret) {
        EXPECT_THAT(console_.text(), testing::Not(HasSubstr(secret)));
        EXPECT_THAT(systemLog_.text(), testing::Not(HasSubstr(secret)));
    }

    // Members are built in declaration order, so both captures are running before start() can
    // create an application.
    platform::OutputCapture console_{platform::OutputCapture::Target::Console};
    platform::OutputCapture systemLog_{platform::OutputCapture::Target::SystemLog};
    std::unique_ptr<bwtest::GtkApp> app_;
    // Screenshots land here and go with the folder at the end of the test, unless
    // BW_E2E_SCREENSHOTS names a folder to keep them in.
    bwtest::TemporaryFolder shots_{"bw-e2e-screens"};
};

// The local time that the row's "yyyy年MM月dd日 HH時mm分ss秒 Z" shows; none when it is not of
// that form.
std::optional<std::time_t> rowTime(const std::string& text) {
    std::tm parts{};
    char sign = 0;
    int zone = 0;
    // All eight conversions must succeed and the sign must be + or -; separators other than 年, 月,
    // 日, 時, 分 and 秒 stop sscanf early, the count falls below 8 and the result is none.
    if (std::sscanf(text.c_str(), "%4d年%2d月%2d日 %2d時%2d分%2d秒 %c%4d", &parts.tm_year,
                    &parts.tm_mon, &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec,
                    &sign, &zone) != 8 ||
        (sign != '+' && sign != '-'))
        return std::nullopt;
    // std::tm counts years from 1900 and months from 0, so a row that shows year 2000 and month 1
    // becomes 100 and 0.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // A negative tm_isdst lets mktime work out daylight saving itself; mktime reads the fields as
    // local time.
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

// The records that the store's file holds, read through a container of its own.
std::optional<std::size_t> recordsInStoreFile(breathward::AppDelegate& delegate) {
    // A separate container on the same sqlite file, with a model of only the Results entity,
    // counts what is on disk rather than what the application's own context holds in memory.
    platform::PersistentContainer container(
        "breathward", platform::ManagedObjectModel({breathward::Results::entityDescription()}),
        delegate.context().libraryPath() + "/Application Support/breathward.sqlite");
    bool loaded = false;
    container.loadPersistentStores(
        [&](const platform::PersistentStoreDescription&,
            const std::optional<platform::StoreError>& error) { loaded = !error; });
    // None when the store reports an error or the fetch fails; a comparison of none with 1u or 0u
    // then fails the test.
    if (!loaded) return std::nullopt;
    auto records = breathward::Results::fetchNewestFirst(container.viewContext());
    if (!records) return std::nullopt;
    return records->size();
}

// The scan screen's next button stores a sample; the measurement it opens stores none. The
// history lists that one sample, a swipe deletes it, and it stays gone.
TEST_F(ScreenRound, TheScanScreensSampleShowsInTheHistoryUntilASwipeDeletesIt) {
    bwtest::TemporaryFolder folder{"bw-e2e-scan"};
    auto face = folder.path() / "face.jpg";
    ASSERT_TRUE(bwtest::drawFace(face));
    // The camera shows the drawn face as a still image and the tester's audio comes from the
    // recording that reads 0.15.
    start(bwtest::environmentWith(
        {{"BREATHWARD_AUDIO_INPUT_DEVICE", std::string(BW_TESTER_RECORDING)},
         {"BREATHWARD_CAMERA_SOURCE", "still-image:" + face.string()}}));
    auto homeScreen = home();
    ASSERT_NE(homeScreen, nullptr);
    ASSERT_TRUE(page(*homeScreen->webView).click("a.tab[href='brw.app://history']"));
    auto history = shown<breathward::HistoryViewController>();
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->tableView->numberOfRows(0), 0);
    // An empty history has no rows and shows its empty message as the table's background view.
    ASSERT_NE(history->tableView->backgroundView(), nullptr) << "no empty message";
    screenshot("history-empty");

    // The footer's "測定" leads to the scan screen, whose next button takes the sample.
    auto toScan = buttonTitled(*history->view(), "測定");
    ASSERT_NE(toScan, nullptr);
    click(*toScan);
    auto scan = shown<breathward::ScanViewController>();
    ASSERT_NE(scan, nullptr);
    screenshot("scan");
    // The times taken around the click bracket the moment the sample is stored; the checks below
    // allow one second either side of them.
    const std::time_t before = std::time(nullptr);
    click(*scan->buttonNext);
    auto camera = shown<breathward::CameraViewController>();
    ASSERT_NE(camera, nullptr);
    const std::time_t after = std::time(nullptr);

    // The tester's recording runs a measurement to its reading. Without a registered profile
    // no result page follows: the screen stays until its back button leads back.
    ASSERT_TRUE(runUntil(
        [&] {
            // The reading alone can arrive before the device has wound down; waiting also for
            // unInitialized means the measurement has ended before the screen is left.
            return camera->measuredResult == "0.15" &&
                   camera->nDeviceStatus.get() == "unInitialized";
        },
        90));
    screenshot("measured");
    click(*camera->backButton);
    // Pointer equality: back returns to the very scan screen that opened the measurement, not a
    // new one.
    ASSERT_EQ(shown<breathward::ScanViewController>(), scan);
    clickBack(*scan->navigationController());
    history = shown<breathward::HistoryViewController>();
    ASSERT_NE(history, nullptr);
    // One row, stored by the next button; the measurement that followed added none.
    ASSERT_EQ(history->tableView->numberOfRows(0), 1);
    auto cell = std::dynamic_pointer_cast<breathward::InfoTableViewCell>(
        history->tableView->cellForRow({0, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->labelTitle->text(), "Date:");
    auto saved = rowTime(cell->labelValue->text());
    ASSERT_TRUE(saved) << cell->labelValue->text();
    // The row only shows whole seconds, so the saved time is checked within one second of the
    // bracket.
    EXPECT_GE(*saved, before - 1);
    EXPECT_LE(*saved, after + 1);
    EXPECT_EQ(history->tableView->backgroundView(), nullptr);
    // The count is read from the store's file, so the sample is on disk and not only in the list.
    EXPECT_EQ(recordsInStoreFile(app().delegate()), 1u);
    screenshot("history-sample");

    // A swipe to the left shows the row's delete button; a click on it deletes.
    auto frame = port().frameOnSurface(*cell);
    ASSERT_TRUE(frame);
    // Dragging 120 pixels to the left from the middle of the row is the swipe.
    ASSERT_TRUE(bwtest::dragBy(frame->midX(), frame->midY(), -120, 0));
    ASSERT_TRUE(runUntil([&] { return deleteButtonShows(*cell); })) << "no delete button";
    // The delete button sits at the row's right end: for a row ending at x 480 the click lands at
    // x 460.
    ASSERT_TRUE(bwtest::clickAt(frame->maxX() - 20, frame->midY()));
    ASSERT_TRUE(runUntil([&] { return history->tableView->numberOfRows(0) == 0; }));
    // With the last row gone the empty message returns as the background view.
    EXPECT_NE(history->tableView->backgroundView(), nullptr);
    screenshot("history-deleted");

    // Home and back: the list stays empty, and the store's file holds no record.
    auto toHome = buttonTitled(*history->view(), "ホーム");
    ASSERT_NE(toHome, nullptr);
    // The list is rebuilt after a trip home, so an empty list here means the delete reached the
    // store and not just the table.
    click(*toHome);
    homeScreen = home();
    ASSERT_NE(homeScreen, nullptr);
    ASSERT_TRUE(page(*homeScreen->webView).click("a.tab[href='brw.app://history']"));
    history = shown<breathward::HistoryViewController>();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->tableView->numberOfRows(0), 0);
    EXPECT_EQ(recordsInStoreFile(app().delegate()), 0u);
}

// A select of the page, chosen by keys as a person would once it has the focus.
void chooseByKeys(bwtest::Page& web, const std::string& selector, const std::string& value) {
    // jsString quotes the selector so it can sit inside the script text.
    auto element = "document.querySelector(" + bwtest::jsString(selector) + ")";
    ASSERT_TRUE(web.click(selector)) << selector;
    // Keys only reach the select once it holds the focus, so the click is followed by a wait on
    // the active element.
    ASSERT_TRUE(runUntil(
        [&] { return web.text("String(document.activeElement === " + element + ")") == "true"; }));
    // The click opened the option list; Escape closes it and leaves the focus. Home picks the
    // first option, each Down the next.
    ASSERT_TRUE(bwtest::pressKey("Escape"));
    auto index = [&] { return web.text("String(" + element + ".selectedIndex)"); };
    ASSERT_TRUE(bwtest::pressKey("Home"));
    ASSERT_TRUE(runUntil([&] { return index() == "0"; })) << selector;
    // At most seven Downs follow Home, so the value must be among the first eight options. A value
    // at index 2 needs two: Home gives 0, Down gives 1, Down gives 2 and the loop stops.
    for (int next = 1; next < 8 && web.text(element + ".value") != value; ++next) {
        ASSERT_TRUE(bwtest::pressKey("Down"));
        ASSERT_TRUE(runUntil([&] { return index() == std::to_string(next); })) << selector;
    }
    ASSERT_EQ(web.text(element + ".value"), value) << selector;
}

// Each group of the settings page is saved by its own link: what was typed and chosen lands
// under its key, the SMTP account without the password, which is stored enciphered only. The
// page shows its samples again when it is opened anew, and the SMTP settings screen shows the
// stored account.
TEST_F(ScreenRound, TheSettingsPagesSavesStoreWhatWasTypedWithThePasswordEnciphered) {
    start();
    // A random password cannot turn up by chance in other text, so finding it in a log or the
    // defaults file means it leaked.
    const std::string password = testsupport::randomText(20);
    auto homeScreen = home();
    ASSERT_NE(homeScreen, nullptr);
    ASSERT_TRUE(page(*homeScreen->webView).click("a.tab[href='brw.app://setting']"));
    auto setting = shown<breathward::SettingViewController>();
    ASSERT_NE(setting, nullptr);
    auto& view = *setting->webView;
    loaded(view);
    auto web = page(view);
    const auto& settings = app().delegate().context().settings();
    auto field = [&](const std::string& selector) {
        return web.text("document.querySelector(" + bwtest::jsString(selector) + ").value");
    };
    // The form is ready once its scripts have filled the sample sender address; typing before that
    // could be overwritten.
    ASSERT_TRUE(runUntil([&] {
        return field("#mail-form input[name=mailAddress]") == settings.sampleSenderAddress;
    }));
    screenshot("setting", &view);
    auto& defaults = app().delegate().context().standardUserDefaults();

    // The alert's title and message are checked, then answered with Return. ASSERTs in this lambda
    // return only from it, so the test continues after a failed save.
    auto save = [&](const std::string& link, const std::string& title, const std::string& message) {
        ASSERT_TRUE(web.click("a[href='" + link + "']")) << link;
        auto alert = alertShown();
        ASSERT_NE(alert, nullptr) << link;
        EXPECT_EQ(alert->title(), title);
        EXPECT_EQ(alert->message(), message);
        answerAlert();
    };

    chooseByKeys(web, "#language", "ja");
    chooseByKeys(web, "#theme", "dark");
    save("brw.app://save-setting-app", "", "App Setting successful");
    // Each group is stored as a JSON string under its key, hence the second parse of the stored
    // value.
    EXPECT_EQ(nlohmann::json::parse(storedDefaults("AppSetting")["AppSetting"].get<std::string>()),
              (nlohmann::json{{"language", "ja"}, {"theme", "dark"}}));

    // An empty sender address is refused, and nothing of the account is stored.
    retype(view, "#mail-form input[name=mailAddress]", "");
    save("brw.app://save-setting-mail", "Error", "Please input Mail Address");
    EXPECT_FALSE(defaults.contains("SmtpMailSetting"));
    EXPECT_FALSE(defaults.contains("PasswordSetting"));

    // All values are strings, the port included, as the page stores them.
    const nlohmann::json account = {{"mailAddress", "desk@example.org"},
                                    {"userName", "desk-account"},
                                    {"smtpServer", "mail.example.org"},
                                    {"port", "587"},
                                    {"tls", "starttls"}};
    // The password is typed apart from these fields because the stored account holds no password.
    for (const char* name : {"mailAddress", "userName", "smtpServer", "port"}) {
        retype(view, std::string("#mail-form input[name=") + name + "]",
               account[name].get<std::string>());
    }
    retype(view, "#mail-form input[name=password]", password);
    chooseByKeys(web, "#mail-form select[name=tls]", "starttls");
    screenshot("setting-mail-typed", &view);
    save("brw.app://save-setting-mail", "", "Mail Setting successful");
    // Waiting on PasswordSetting means the mail save has fully landed; the account is read from
    // the same file.
    auto stored = storedDefaults("PasswordSetting");
    ASSERT_TRUE(stored.contains("SmtpMailSetting"));
    EXPECT_EQ(nlohmann::json::parse(stored["SmtpMailSetting"].get<std::string>()), account);
    auto enciphered = stored["PasswordSetting"].get<std::string>();
    // Deciphering with the settings' key and IV gives the typed password back, while the raw file
    // below must not hold it in plain text.
    EXPECT_EQ(breathward::aesDecryptBase64(settings.passwordCipherKey, settings.passwordCipherIv,
                                           enciphered),
              password);
    EXPECT_THAT(defaultsFileText(), testing::Not(HasSubstr(password)));
    expectNothingLogged(password);

    struct Recipients {
        std::string form;
        std::string link;
        std::string key;
        std::string message;
        Texts mails;
    };
    // Blank fields in the middle and at the end are stored as empty strings under mail2 and mail3.
    const Recipients groups[] = {
        {"#measurement-form",
         "brw.app://save-setting-measurement",
         "ScanMailSetting",
         "Measurement Mail Setting successful",
         {"lead@example.org", "", "crew@example.org"}},
        {"#alert-form",
         "brw.app://save-setting-alert",
         "AlertSetting",
         "Alert Mail Setting successful",
         {"safety@example.org", "duty@example.org", ""}},
    };
    for (const auto& group : groups) {
        SCOPED_TRACE(group.key);
        for (int n = 0; n < 3; ++n) {
            retype(view, group.form + " input[name=mail" + std::to_string(n + 1) + "]",
                   group.mails[std::size_t(n)]);
        }
        save(group.link, "", group.message);
        auto list = nlohmann::json::parse(storedDefaults(group.key)[group.key].get<std::string>());
        // The three fields land under mail1 to mail3 in form order, the empty ones included.
        EXPECT_EQ(list, (nlohmann::json{{"mail1", group.mails[0]},
                                        {"mail2", group.mails[1]},
                                        {"mail3", group.mails[2]}}));
    }
    // The alert list's save left the measurement list alone.
    EXPECT_EQ(nlohmann::json::parse(*defaults.string("ScanMailSetting"))["mail1"],
              "lead@example.org");

    // The SMTP settings screen, through the mail settings menu, shows the stored account.
    auto mailButton = buttonTitled(*setting->view(), "\u2709 メール設定");
    ASSERT_NE(mailButton, nullptr);
    click(*mailButton);
    auto menu = shown<breathward::MailSettingViewController>();
    ASSERT_NE(menu, nullptr);
    click(*menu->buttonEmail);
    auto smtp = shown<breathward::SmtpSettingViewController>();
    ASSERT_NE(smtp, nullptr);
    // Field order on the SMTP screen: 1 sender address, 2 server, 3 port, 4 user name, 5 password,
    // the deciphered password shown again.
    EXPECT_EQ((Texts{smtp->textField1->text(), smtp->textField2->text(), smtp->textField3->text(),
                     smtp->textField4->text(), smtp->textField5->text()}),
              (Texts{"desk@example.org", "mail.example.org", "587", "desk-account", password}));
    // Segment 1 stands for starttls, as the test mail case below also maps it.
    EXPECT_EQ(smtp->segTLS->selectedSegmentIndex(), 1);
    screenshot("smtp-stored");

    // Back on the settings page, opened anew: the samples again, not what was saved.
    clickBack(*smtp->navigationController());
    menu = shown<breathward::MailSettingViewController>();
    ASSERT_NE(menu, nullptr);
    clickBack(*menu->navigationController());
    setting = shown<breathward::SettingViewController>();
    ASSERT_NE(setting, nullptr);
    loaded(*setting->webView);
    auto again = page(*setting->webView);
    // The reopened page shows its samples again: getJson2() is parsed without exceptions and
    // polled until its sender address is the sample one, and the language is back to en though ja
    // was saved.
    ASSERT_TRUE(runUntil([&] {
        auto mail = nlohmann::json::parse(again.text("getJson2()"), nullptr, false);
        return mail.is_object() && mail.value("mailAddress", "") == settings.sampleSenderAddress;
    }));
    EXPECT_EQ(again.text("document.getElementById('language').value"), "en");
    // Reopening the page changed nothing that was stored.
    EXPECT_EQ(nlohmann::json::parse(*defaults.string("AlertSetting"))["mail1"],
              "safety@example.org");
}

// One test mail case: which recipient screen, which listener of the SMTP test server, whether the
// server's password is typed, the three recipient texts with empty ones left untyped, the cc
// addresses the message must carry, and the result dialog's expected message.
struct MailCase {
    const char* name;
    bool alertScreen;  // else the measurement-mail screen
    SmtpTestServer::Listener listener;
    bool rightPassword;
    Texts fields;
    Texts cc;
    const char* message;
};

// gtest prints the case by its name instead of a byte dump of the struct.
void PrintTo(const MailCase& c, std::ostream* out) { *out << c.name; }

// The fixture's window helpers with one MailCase per instance.
class TestMailRound : public ScreenRound, public ::testing::WithParamInterface<MailCase> {};

// The account typed into the SMTP settings screen, the recipients into a recipient screen,
// then its test-mail button: a progress dialog, then the result dialog, and on success the
// message as the server received it.
TEST_P(TestMailRound, SendsThroughTheAccountTypedIntoTheScreens) {
    const auto& c = GetParam();
    testsupport::SuiteSmtpServer mail;
    ASSERT_EQ(mail.startProblem, "");
    // The server's CA file is handed to the application so it can verify the test server's
    // certificate.
    start(bwtest::environmentWith({{"BREATHWARD_SMTP_CA_FILE", mail.server.caFile().string()}}));
    auto homeScreen = home();
    ASSERT_NE(homeScreen, nullptr);
    ASSERT_TRUE(page(*homeScreen->webView).click("a.tab[href='brw.app://setting']"));
    auto setting = shown<breathward::SettingViewController>();
    ASSERT_NE(setting, nullptr);
    loaded(*setting->webView);
    auto mailButton = buttonTitled(*setting->view(), "\u2709 メール設定");
    ASSERT_NE(mailButton, nullptr);
    click(*mailButton);
    auto menu = shown<breathward::MailSettingViewController>();
    ASSERT_NE(menu, nullptr);
    screenshot("mail-menu");

    click(*menu->buttonEmail);
    auto smtp = shown<breathward::SmtpSettingViewController>();
    ASSERT_NE(smtp, nullptr);
    const std::string password =
        c.rightPassword ? mail.password : "not-" + testsupport::randomText(12);
    typeInto(*smtp->textField1, "sender@example.jp");
    typeInto(*smtp->textField2, "127.0.0.1");
    typeInto(*smtp->textField3, std::to_string(mail.server.port(c.listener)));
    typeInto(*smtp->textField4, mail.user);
    typeInto(*smtp->textField5, password);
    // Segment 0 is for the tls listener and 1 for starttls; the click lands at a quarter or three
    // quarters of the control's width, so for a control at x 100 that is 200 wide, at x 150 or x
    // 250.
    const int segment = c.listener == SmtpTestServer::Listener::tls ? 0 : 1;
    port().settle();
    auto segments = port().frameOnSurface(*smtp->segTLS);
    ASSERT_TRUE(segments);
    ASSERT_TRUE(bwtest::clickAt(segments->minX() + segments->width() * (segment ? 0.75 : 0.25),
                                segments->midY()));
    ASSERT_TRUE(runUntil([&] { return smtp->segTLS->selectedSegmentIndex() == segment; }));
    auto update = buttonTitled(*smtp->view(), "更新");
    ASSERT_NE(update, nullptr);
    auto& defaults = app().delegate().context().standardUserDefaults();
    click(*update);
    // The update button's save is done once the enciphered password is stored.
    ASSERT_TRUE(runUntil([&] { return defaults.contains("PasswordSetting"); }));
    EXPECT_THAT(defaultsFileText(), testing::Not(HasSubstr(password)));
    screenshot("smtp");

    clickBack(*smtp->navigationController());
    menu = shown<breathward::MailSettingViewController>();
    ASSERT_NE(menu, nullptr);
    click(c.alertScreen ? *menu->buttonAlert : *menu->buttonEmailCheck);
    std::shared_ptr<breathward::RecipientListViewController> recipients;
    if (c.alertScreen)
        recipients = shown<breathward::AlertSettingViewController>();
    else
        recipients = shown<breathward::ScanMailSettingViewController>();
    ASSERT_NE(recipients, nullptr);
    // Only non-empty texts are typed; the fields start empty and an empty text leaves its field as
    // it is.
    const std::shared_ptr<TextField> fields[] = {recipients->textField1, recipients->textField2,
                                                 recipients->textField3};
    for (std::size_t n = 0; n < 3; ++n) {
        if (!c.fields[n].empty()) typeInto(*fields[n], c.fields[n]);
    }
    screenshot("recipients");

    // Events counted before the click are skipped below, so only this test mail's events are
    // examined.
    const std::size_t first = mail.server.eventCount();
    click(*recipients->buttonTestMail);
    bool progressShown = false;
    std::shared_ptr<AlertController> result;
    ASSERT_TRUE(runUntil(
        [&] {
            auto alert = std::dynamic_pointer_cast<AlertController>(
                bwtest::shownScreen(*app().delegate().window));
            if (!alert || port().dialogs().empty()) return false;
            // While the progress dialog shows it must offer no buttons and the test mail button
            // must be disabled; the poll goes on until another alert with a dialog replaces it.
            if (alert->message() == "Please wait...") {
                progressShown = true;
                EXPECT_TRUE(alert->actions().empty());
                EXPECT_FALSE(recipients->buttonTestMail->isEnabled());
                return false;
            }
            result = alert;
            return true;
        },
        60));
    EXPECT_TRUE(progressShown);
    EXPECT_EQ(result->message(), c.message);
    // A successful send has no title; a failed one is titled Error.
    EXPECT_EQ(result->title(), c.rightPassword ? "" : "Error");
    screenshot("test-mail-answer");
    answerAlert();
    EXPECT_TRUE(recipients->buttonTestMail->isEnabled());

    // Waits up to 20 seconds for an event of the given type from this case's listener, among the
    // events since the click.
    auto named = [&](const std::string& event) {
        return mail.server.waitForEvent(
            first,
            [&](const SmtpTestServer::Event& e) {
                return e.value("server", "") == SmtpTestServer::nameOf(c.listener) &&
                       e.value("event", "") == event;
            },
            std::chrono::seconds(20));
    };
    auto auth = named("auth");
    ASSERT_TRUE(auth);
    EXPECT_EQ((*auth)["username"], mail.user);
    // The server logs the login attempt either way; accepted is true only with the right password.
    EXPECT_EQ((*auth)["accepted"], c.rightPassword);
    expectNothingLogged(password);
    // After a refused login no message event may follow; the checks of the message itself are
    // skipped.
    if (!c.rightPassword) {
        for (const auto& event : mail.server.eventsSince(first))
            EXPECT_NE(event.value("event", ""), "message")
                << "a message went out after a refused login";
        return;
    }
    auto message = named("message");
    ASSERT_TRUE(message);
    auto mailboxes = [](const SmtpTestServer::Event& list) {
        Texts found;
        for (const auto& entry : list) found.push_back(entry.value("address", ""));
        return found;
    };
    // The first recipient is the only To; the non-empty second and third become cc, in order.
    EXPECT_EQ(mailboxes((*message)["to"]), Texts{c.fields[0]});
    EXPECT_EQ(mailboxes((*message)["cc"]), c.cc);
    EXPECT_EQ(mailboxes((*message)["from"]), Texts{"sender@example.jp"});
    // Both the tls and the starttls listener must report the message as sent over an encrypted
    // connection.
    EXPECT_EQ((*message)["secure"], true);
    auto identifier = app().delegate().context().platform().identifierForVendor();
    ASSERT_TRUE(identifier);
    const std::string subject = (*message).value("subject", "");
    // The subject is the vendor identifier and an underscore, then 14 more characters: 37 plus 14
    // gives 51.
    EXPECT_EQ(subject.size(), 51u) << subject;
    EXPECT_EQ(subject.substr(0, 37), *identifier + "_");
    EXPECT_EQ((*message)["text"], c.alertScreen ? "Hello World, this is a test message! from Alert"
                                                : "Hello World, this is a test message! from Scan");
}

// Three cases: the alert screen over tls, the measurement screen over starttls with a blank second
// recipient, and a wrong password that must end in the failure dialog. Each case is named by its
// name field.
INSTANTIATE_TEST_SUITE_P(Screens, TestMailRound,
                         ::testing::Values(MailCase{"AlertScreenOverTls",
                                                    true,
                                                    SmtpTestServer::Listener::tls,
                                                    true,
                                                    {"to@example.com", "cc2@example.com",
                                                     "cc3@example.org"},
                                                    {"cc2@example.com", "cc3@example.org"},
                                                    "正常にメールを送信しました。"},
                                           MailCase{"MeasurementScreenOverStarttls",
                                                    false,
                                                    SmtpTestServer::Listener::starttls,
                                                    true,
                                                    {"to@example.com", "", "cc3@example.org"},
                                                    {"cc3@example.org"},
                                                    "正常にメールを送信しました。"},
                                           MailCase{"WrongPassword",
                                                    true,
                                                    SmtpTestServer::Listener::starttls,
                                                    false,
                                                    {"to@example.com", "", ""},
                                                    {},
                                                    "メール送信に失敗しました。"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

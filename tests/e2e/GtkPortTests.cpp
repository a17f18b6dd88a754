// The GTK port on a real display: the application's pages in WebKitGTK, a person's clicks and
// keys through the X server, alerts as dialogs, and what the screenshots show.

#include <adwaita.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "breathward/HomeViewController.h"
#include "breathward/SettingViewController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/foundation/Json.h"
#include "platform/gst/GStreamerVideoBackend.h"
#include "platform/gtk/WebKitWebEngine.h"
#include "platform/media/CaptureDeviceManager.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/VideoPreviewLayer.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "tests/e2e/GtkTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::ui;
using bwtest::GtkApp;
using bwtest::runUntil;
using platform::RunLoop;
using testing::HasSubstr;

// Every test first opens the display; a failed assertion in SetUp stops the test before its body
// runs.
class GtkPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bwtest::openDisplay()) << "no display: run under xvfb-run";
    }
};

// Runs a script in the application's window and waits for its answer.
ScriptResult evaluate(WebView& view, const std::string& script) {
    // The reference cast throws std::bad_cast if the shared application's port is not the GTK
    // port.
    auto& port = dynamic_cast<platform::gtk::GtkPort&>(Application::shared()->port());
    return bwtest::Page(port, view).evaluate(script);
}

// Turns every result into text that a comparison can show: an error becomes "error: " followed by
// its description, and any value that is not a string becomes "not a text".
std::string textOf(const ScriptResult& result) {
    if (!result) return "error: " + result.error().description;
    if (auto* text = std::get_if<std::string>(&result.value())) return *text;
    return "not a text";
}

// Returns the bottom of the root navigation stack as the home screen, or null when there is no
// window, the root is not a navigation controller, or the bottom screen is not the home screen.
std::shared_ptr<breathward::HomeViewController> homeScreen(GtkApp& app) {
    auto nav = std::dynamic_pointer_cast<NavigationController>(
        app.delegate().window ? app.delegate().window->rootViewController() : nullptr);
    return nav ? std::dynamic_pointer_cast<breathward::HomeViewController>(
                     nav->viewControllers().front())
               : nullptr;
}

// The home page once it has loaded and taken its data.
bool homeLoaded(GtkApp& app) {
    return runUntil([&] {
        auto home = homeScreen(app);
        if (!home || !home->webView) return false;
        // The text is "functioncomplete" only when the page's script has defined getJson and the
        // document has finished loading; before that it reads, for example, "undefinedloading".
        auto state = evaluate(*home->webView, "typeof getJson + document.readyState");
        return textOf(state) == "functioncomplete";
    });
}

TEST_F(GtkPortTest, TheHomePageShowsInAPhoneSizedWindow) {
    GtkApp app;
    ASSERT_TRUE(homeLoaded(app));
    ASSERT_NE(app.port().mainWindow(), nullptr);
    ASSERT_TRUE(
        runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(app.port().mainWindow())); }));
    app.port().settle();
    auto shot = app.home() / "home.png";
    // When BW_E2E_SCREENSHOTS is set, the shot goes into that folder, so it remains after the
    // test.
    if (const char* keep = std::getenv("BW_E2E_SCREENSHOTS")) shot = fs::path(keep) / "home.png";
    // The page paints a moment after it has loaded.
    platform::Result<bwtest::PictureSummary> picture = platform::Error{0, "no screenshot"};
    runUntil([&] {
        if (auto saved = app.port().saveScreenshot(shot); !saved) {
            picture = saved.error();
            return false;
        }
        picture = bwtest::summarizePng(shot);
        return picture && picture.value().distinctColours > 50;
    });
    ASSERT_TRUE(picture) << picture.error().description;
    EXPECT_EQ(picture.value().width, 480);
    EXPECT_GE(picture.value().height, 800);
    // A page with text, a photo and buttons, not a blank window.
    EXPECT_GT(picture.value().distinctColours, 50);
}

// Taken out of the window and put back, a web view would keep one frame of its page mapped in
// the program for good: the screen below the top stays in the window, hidden. A screen that went
// takes its web view with it.
TEST_F(GtkPortTest, TheScreenBelowKeepsItsWebViewInTheWindowAndAGoneScreenTakesItsOwn) {
    GtkApp app;
    ASSERT_TRUE(homeLoaded(app));
    auto home = homeScreen(app);
    GtkWidget* homeView = app.port().widgetFor(*home->webView);
    ASSERT_NE(homeView, nullptr);
    // Counts the unrealize signals on the home web view's widget; the test needs this to stay at 0
    // across both trips.
    int unrealized = 0;
    // The unary plus turns the capture-free lambda into a plain function pointer for G_CALLBACK,
    // and the swapped connect passes the counter's address as its argument.
    g_signal_connect_swapped(homeView, "unrealize", G_CALLBACK(+[](int* count) { ++*count; }),
                             &unrealized);
    // A click that lands while the page still lays out is lost, as a person's would be.
    auto follow = [&](WebView& from, const std::string& link, auto wanted) {
        // Makes up to three tries at loading the page, clicking the link and waiting 10 seconds
        // for the screen; wanted is only used for its type, and an empty pointer of that type
        // comes back after three failures.
        for (int attempt = 0; attempt < 3; ++attempt) {
            bwtest::Page page(app.port(), from);
            if (!page.waitUntilLoaded() || !page.click(link)) continue;
            using Screen = typename decltype(wanted)::element_type;
            if (auto shown = bwtest::waitForScreen<Screen>(app, 10)) return shown;
        }
        return decltype(wanted){};
    };
    auto roundTrip = [&] {
        auto settings = follow(*home->webView, ".tabbar a[href='brw.app://setting']",
                               std::shared_ptr<breathward::SettingViewController>{});
        if (!settings) return false;
        app.port().settle();
        // While settings is on top, the home widget stays realized but is unmapped and has no
        // frame on the surface.
        EXPECT_TRUE(gtk_widget_get_realized(homeView));
        EXPECT_FALSE(gtk_widget_get_mapped(homeView));
        EXPECT_FALSE(app.port().frameOnSurface(*home->webView).has_value());
        auto back = follow(*settings->webView, ".topbar a.back",
                           std::shared_ptr<breathward::HomeViewController>{});
        // Drops the test's own reference, so the settings screen, now gone from the stack, can
        // free its web view.
        settings.reset();
        // Compares pointers: the same home controller must come back, not a new one.
        return back == home && bwtest::Page(app.port(), *home->webView).waitUntilLoaded();
    };
    using platform::gtk::WebKitWebEngine;
    // The count of live web views before the trips; after each trip it must return to this count,
    // showing that the settings screen's web view went with it.
    const int views = WebKitWebEngine::liveWebViews();
    for (int trip = 0; trip < 2; ++trip) {
        ASSERT_TRUE(roundTrip());
        EXPECT_TRUE(runUntil([&] { return WebKitWebEngine::liveWebViews() == views; }))
            << WebKitWebEngine::liveWebViews() << " web views live, " << views << " before";
    }
    app.port().settle();
    EXPECT_TRUE(gtk_widget_get_mapped(homeView));
    EXPECT_TRUE(app.port().frameOnSurface(*home->webView).has_value());
    EXPECT_EQ(unrealized, 0);
    // Disconnects the handler so that it cannot write to the local counter after the test returns.
    g_signal_handlers_disconnect_by_data(homeView, &unrealized);
}

TEST_F(GtkPortTest, APageTakesItsDataBySetJsonAndGivesItBackByGetJson) {
    GtkApp app;
    ASSERT_TRUE(homeLoaded(app));
    auto& view = *homeScreen(app)->webView;
    // The non-ASCII last name checks that text outside ASCII reaches the page and comes back
    // unchanged.
    auto set = evaluate(view,
                        "setJson({\"flight_number\":\"NH 123\",\"airport\":\"HND\","
                        "\"date\":\"2024-05-06\",\"last_name\":\"Tan\u00e9\"});");
    ASSERT_TRUE(set) << set.error().description;
    // setJson returns no value, and that arrives as monostate.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(set.value()));
    auto json = platform::json::parseTextObject(textOf(evaluate(view, "getJson();")));
    ASSERT_TRUE(json) << textOf(evaluate(view, "getJson();"));
    EXPECT_EQ(json->at("flight_number"), "NH 123");
    EXPECT_EQ(json->at("airport"), "HND");
    EXPECT_EQ(json->at("date"), "2024-05-06");
    // The last name set through setJson is what the page shows as the profile name.
    EXPECT_EQ(textOf(evaluate(view, "document.getElementById('profile-name').textContent")),
              "Tan\u00e9");
}

// Each JavaScript kind maps to its own alternative: a string, a number as a double, a boolean, an
// object as a ScriptObject holding its JSON, and null as monostate. A thrown error or an undefined
// name gives a failed result whose description carries the message.
TEST_F(GtkPortTest, ScriptsAnswerEachKindOfValueAndTheirErrors) {
    GtkApp app;
    ASSERT_TRUE(homeLoaded(app));
    auto& view = *homeScreen(app)->webView;
    EXPECT_EQ(textOf(evaluate(view, "'a' + 'b'")), "ab");
    auto number = evaluate(view, "6 * 7");
    ASSERT_TRUE(number);
    EXPECT_EQ(std::get<double>(number.value()), 42);
    auto truth = evaluate(view, "1 < 2");
    ASSERT_TRUE(truth);
    EXPECT_TRUE(std::get<bool>(truth.value()));
    auto object = evaluate(view, "({a: 1})");
    ASSERT_TRUE(object);
    EXPECT_EQ(std::get<ScriptObject>(object.value()).json, "{\"a\":1}");
    auto none = evaluate(view, "null");
    ASSERT_TRUE(none);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(none.value()));
    auto thrown = evaluate(view, "throw new Error('boom')");
    ASSERT_FALSE(thrown);
    EXPECT_THAT(thrown.error().description, HasSubstr("boom"));
    auto missing = evaluate(view, "noSuchFunction()");
    ASSERT_FALSE(missing);
    EXPECT_THAT(missing.error().description, HasSubstr("noSuchFunction"));
    // The page's own dialogs never show and never block it.
    EXPECT_EQ(textOf(evaluate(view, "alert('x'); String(confirm('y'))")), "false");
    EXPECT_TRUE(app.port().dialogs().empty());
}

TEST_F(GtkPortTest, OnlyAFollowedLinkIsLinkActivated) {
    GtkApp app;
    ASSERT_TRUE(homeLoaded(app));
    auto& view = *homeScreen(app)->webView;
    std::vector<NavigationAction> seen;
    // Records every navigation and cancels each one, so the page stays where it is while the test
    // checks what was asked for.
    view.navigationDelegate.decidePolicy = [&](WebView&, const NavigationAction& action,
                                               DecisionHandler decide) {
        seen.push_back(action);
        decide(NavigationActionPolicy::cancel);
    };
    // The trailing 1 gives each script a plain value, so that success only shows that the script
    // did not throw.
    ASSERT_TRUE(evaluate(view, "document.getElementById('check').click(); 1"));
    ASSERT_TRUE(evaluate(view, "location.href = 'brw.app://history'; 1"));
    ASSERT_TRUE(runUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen[0].navigationType, NavigationType::linkActivated);
    EXPECT_EQ(seen[0].requestURL, "brw.app://check");
    // A script that assigns to location.href is not a followed link, so its type is other.
    EXPECT_EQ(seen[1].navigationType, NavigationType::other);
    EXPECT_EQ(seen[1].requestURL, "brw.app://history");
    // A cancelled navigation leaves the page as it was.
    EXPECT_EQ(textOf(evaluate(view, "document.readyState")), "complete");
    // value_or guards against the view having no URL.
    EXPECT_THAT(view.url().value_or(""), HasSubstr("home.html"));
}

TEST_F(GtkPortTest, ARealClickOnTheCheckLinkShowsTheAlertAsADialogAboveTheWindow) {
    GtkApp app;
    ASSERT_TRUE(homeLoaded(app));
    auto home = homeScreen(app);
    app.port().settle();
    auto centre = bwtest::Page(app.port(), *home->webView).centreOf("#check");
    ASSERT_TRUE(centre);
    // A real pointer click at the centre of #check, sent through the X server.
    ASSERT_TRUE(bwtest::clickAt(centre->x, centre->y));
    // Without a profile the screen asks the person to register.
    ASSERT_TRUE(runUntil([&] { return !app.port().dialogs().empty(); }));
    auto alert = std::dynamic_pointer_cast<AlertController>(
        home->navigationController() ? home->navigationController()->presentedViewController()
                                     : nullptr);
    ASSERT_NE(alert, nullptr);
    EXPECT_THAT(alert->message(), HasSubstr("You must register"));
    GtkWindow* dialog = app.port().dialogs().front();
    // The alert's dialog is modal and attached to the application's main window.
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    EXPECT_EQ(gtk_window_get_transient_for(dialog), app.port().mainWindow());
    runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dialog)); });
    app.port().settle();
    auto shot = app.home() / "alert.png";
    if (const char* keep = std::getenv("BW_E2E_SCREENSHOTS")) shot = fs::path(keep) / "alert.png";
    ASSERT_TRUE(app.port().saveScreenshot(shot));
    auto picture = bwtest::summarizePng(shot);
    ASSERT_TRUE(picture);
    // The window shows dimmed under the dialog, which is drawn light in the middle.
    EXPECT_GT(picture.value().distinctColours, 20);
    const int w = picture.value().width, h = picture.value().height;
    // A 120 by 40 area centred in the shot; in a 480 by 800 shot that is Rect{180, 380, 120, 40}.
    auto middle = bwtest::summarizePng(shot, Rect{w / 2.0 - 60, h / 2.0 - 20, 120, 40});
    ASSERT_TRUE(middle);
    EXPECT_GT(middle.value().shareOf(0xfafafa, 12), 0.5) << "no dialog in the middle";
    // The 40 by 40 square at the lower left corner, where the dimmed window shows.
    auto corner = bwtest::summarizePng(shot, Rect{0, h - 40.0, 40, 40});
    ASSERT_TRUE(corner);
    EXPECT_LT(corner.value().shareOf(0xfafafa, 12), 0.1) << "the page is not dimmed";

    // Return presses the alert's default button: the alert goes.
    ASSERT_TRUE(bwtest::pressKey("Return"));
    // Both the dialog and the presented controller must be gone.
    ASSERT_TRUE(runUntil([&] {
        return app.port().dialogs().empty() &&
               !home->navigationController()->presentedViewController();
    }));
}

// A screen of controls in a window of its own.
class ControlsTest : public GtkPortTest {
protected:
    // Builds its own port from options, an Application on it and a 480 by 800 window with a white
    // root view; if the display check failed, it builds nothing.
    void SetUp() override {
        GtkPortTest::SetUp();
        if (HasFatalFailure()) return;
        port = std::make_unique<platform::gtk::GtkPort>(options);
        app = std::make_unique<Application>(*port);
        window = std::make_shared<Window>(Rect{0, 0, 480, 800});
        auto controller = std::make_shared<ViewController>();
        window->setRootViewController(controller);
        root = controller->view();
        root->setBackgroundColor(Color::white());
        window->makeKeyAndVisible();
    }
    // Releases the objects in reverse order, so the window goes before the application and the
    // port go.
    void TearDown() override {
        window.reset();
        app.reset();
        port.reset();
    }
    // What the port is made with; a test's fixture sets it before SetUp.
    platform::gtk::GtkPort::Options options;
    // Clicks the middle of the view as a person would.
    void click(const View& view, double dx = 0) {
        // Settles first so that the frame is read from the current layout; dx moves the click
        // sideways from the centre.
        port->settle();
        auto frame = port->frameOnSurface(view);
        ASSERT_TRUE(frame) << "the view does not show";
        ASSERT_TRUE(bwtest::clickAt(frame->midX() + dx, frame->midY()));
    }

    // The view's widget shows where its frame says (a new cell is placed on the next frame).
    bool isLaidOut(const View& view) {
        // The view is laid out when its widget is mapped and lies, relative to the window's child,
        // within 1 pixel of the view's frame in window coordinates; only the top edge and the
        // width are compared.
        GtkWidget* widget = port->widgetFor(view);
        if (!widget || !gtk_widget_get_mapped(widget)) return false;
        auto frame = view.convertRectToView(view.bounds(), nullptr);
        graphene_rect_t bounds;
        if (!gtk_widget_compute_bounds(widget, gtk_window_get_child(port->mainWindow()), &bounds))
            return false;
        return std::abs(bounds.origin.y - frame.minY()) < 1 &&
               std::abs(bounds.size.width - frame.width()) < 1;
    }

    // A row's delete button shows, laid out where a click finds it.
    bool deleteButtonShows(const View& cell) {
        // Looks only at the cell widget's direct children; the first child with the bw-delete
        // class decides the answer.
        GtkWidget* box = port->widgetFor(cell);
        for (GtkWidget* child = box ? gtk_widget_get_first_child(box) : nullptr; child;
             child = gtk_widget_get_next_sibling(child)) {
            if (gtk_widget_has_css_class(child, "bw-delete")) {
                return gtk_widget_get_mapped(child) && gtk_widget_get_width(child) > 0;
            }
        }
        return false;
    }

    std::unique_ptr<platform::gtk::GtkPort> port;
    std::unique_ptr<Application> app;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> root;
};

TEST_F(ControlsTest, AClickOnAButtonIsATapAndADisabledOneTakesNone) {
    auto button = std::make_shared<Button>(Rect{40, 100, 200, 44});
    button->setTitle("Save");
    root->addSubview(button);
    int taps = 0;
    button->addAction(ControlEvent::touchUpInside, [&](Control&) { ++taps; });
    click(*button);
    ASSERT_TRUE(runUntil([&] { return taps == 1; }));
    button->setEnabled(false);
    click(*button);
    // Waits 0.3 seconds, so that a tap wrongly delivered to the disabled button would have time to
    // be counted.
    runUntil([] { return false; }, 0.3);
    EXPECT_EQ(taps, 1);
}

// A touch kiosk whose on-screen keyboard covers the lower 300 pixels.
class KioskKeyboardTest : public ControlsTest {
protected:
    // Set in the constructor because SetUp reads options when it makes the port.
    KioskKeyboardTest() { options.keyboardHeight = 300; }
};

TEST_F(KioskKeyboardTest, TypingGoesThroughTheDelegateAndFocusPostsTheKeyboardsFrame) {
    auto field = std::make_shared<TextField>(Rect{40, 100, 300, 40});
    root->addSubview(field);
    // Digits only, as a PIN field would take them.
    field->delegate.shouldChangeCharacters = [](TextField&, TextRange, const std::string& text) {
        // Rejects any change that holds a character other than a digit, so typing 12ab34 leaves
        // 1234.
        return text.find_first_not_of("0123456789") == std::string::npos;
    };
    std::vector<std::pair<std::string, Rect>> notes;
    auto note = [&](const std::string& name) {
        // Captures the name by value and the list by reference; a notification without a keyboard
        // frame is recorded with an empty Rect.
        return [&notes, name](const platform::Notification& notification) {
            auto found = notification.userInfo.find(kKeyboardFrameEndUserInfoKey);
            const Rect* frame = found == notification.userInfo.end()
                                    ? nullptr
                                    : std::any_cast<Rect>(&found->second);
            notes.emplace_back(name, frame ? *frame : Rect{});
        };
    };
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, kKeyboardWillShowNotification, note("show"));
    center.addObserver(this, kKeyboardWillHideNotification, note("hide"));
    click(*field);
    ASSERT_TRUE(runUntil([&] { return field->isFirstResponder(); }));
    ASSERT_TRUE(bwtest::typeKeys("12ab34"));
    ASSERT_TRUE(runUntil([&] { return field->text() == "1234"; })) << field->text();
    ASSERT_TRUE(bwtest::pressKey("BackSpace"));
    ASSERT_TRUE(runUntil([&] { return field->text() == "123"; })) << field->text();
    field->resignFirstResponder();
    port->settle();
    // The keyboard rises over the window's lower edge and goes below it.
    using Note = std::pair<std::string, Rect>;
    // The window is 800 tall, so the shown keyboard starts at 800 - 300 = 500, and when hidden it
    // starts at 800, just below the window.
    EXPECT_EQ(notes, (std::vector<Note>{{"show", Rect{0, 500, 480, 300}},
                                        {"hide", Rect{0, 800, 480, 300}}}));
    // Removes the observers so that they do not outlive the fixture.
    center.removeObserver(this);
}

TEST_F(ControlsTest, AClickOnASegmentChoosesIt) {
    auto segments = std::make_shared<SegmentedControl>(std::vector<std::string>{"en", "ja"},
                                                       Rect{40, 100, 200, 36});
    segments->setSelectedSegmentIndex(0);
    root->addSubview(segments);
    int changes = 0;
    segments->addAction(ControlEvent::valueChanged, [&](Control&) { ++changes; });
    // The control spans x 40 to 240, so its centre is at 140; the 50-pixel offset clicks at 190,
    // inside the second of its two segments.
    click(*segments, 50);
    ASSERT_TRUE(runUntil([&] { return segments->selectedSegmentIndex() == 1; }));
    EXPECT_EQ(changes, 1);
}

TEST_F(ControlsTest, ARowIsDeletedByRightClickAndByASwipe) {
    auto table = std::make_shared<TableView>(Rect{0, 0, 480, 400});
    root->addSubview(table);
    std::vector<std::string> rows{"first", "second", "third"};
    table->dataSource.numberOfRows = [&](TableView&, int) { return int(rows.size()); };
    table->dataSource.cellForRow = [&](TableView&, IndexPath path) {
        auto cell = std::make_shared<TableViewCell>();
        auto label = std::make_shared<Label>(Rect{10, 0, 300, 44});
        label->setText(rows[std::size_t(path.row)]);
        cell->addSubview(label);
        return cell;
    };
    // Deleting removes the row from the data and reloads, so the next cellForRow returns the new
    // layout.
    table->dataSource.commitEditing = [&](TableView& view, EditingStyle, IndexPath path) {
        rows.erase(rows.begin() + path.row);
        view.reloadData();
    };
    table->reloadData();
    // The cell that shows "second", as the later check of the remaining rows confirms.
    auto second = table->cellForRow({0, 1});
    ASSERT_NE(second, nullptr);
    port->settle();
    auto frame = port->frameOnSurface(*second);
    ASSERT_TRUE(frame);
    // A right click shows the delete button at the row's right end; a click on it deletes.
    ASSERT_TRUE(bwtest::clickAt(frame->midX(), frame->midY(), 3));
    ASSERT_TRUE(runUntil([&] { return deleteButtonShows(*second); }));
    // The delete button is at the row's right end, so the click lands 20 pixels in from the row's
    // right edge.
    ASSERT_TRUE(bwtest::clickAt(frame->maxX() - 20, frame->midY()));
    ASSERT_TRUE(runUntil([&] { return rows.size() == 2; }));
    EXPECT_EQ(rows, (std::vector<std::string>{"first", "third"}));

    // A swipe to the left does the same.
    auto first = table->cellForRow({0, 0});
    // After a reload a new cell is placed on the next frame, so its position is only read once the
    // widget matches it.
    ASSERT_TRUE(runUntil([&] { return isLaidOut(*first); }));
    frame = port->frameOnSurface(*first);
    ASSERT_TRUE(frame);
    // A drag 120 pixels to the left from the row's centre is the swipe.
    ASSERT_TRUE(bwtest::dragBy(frame->midX(), frame->midY(), -120, 0));
    ASSERT_TRUE(runUntil([&] { return deleteButtonShows(*first); }));
    ASSERT_TRUE(bwtest::clickAt(frame->maxX() - 20, frame->midY()));
    ASSERT_TRUE(runUntil([&] { return rows.size() == 1; }));
    EXPECT_EQ(rows, (std::vector<std::string>{"third"}));

    // A plain click selects the row.
    std::optional<IndexPath> selected;
    table->delegate.didSelectRow = [&](TableView&, IndexPath path) { selected = path; };
    // After two deletions only "third" is left, now at row 0.
    auto last = table->cellForRow({0, 0});
    ASSERT_TRUE(runUntil([&] { return isLaidOut(*last); }));
    frame = port->frameOnSurface(*last);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(bwtest::clickAt(frame->midX(), frame->midY()));
    ASSERT_TRUE(runUntil([&] { return selected.has_value(); }));
    EXPECT_EQ(selected->row, 0);
}

TEST_F(ControlsTest, TheImagePickerShowsTheCamerasLivePictureAndItsShutterTakesOne) {
    platform::CameraConfiguration configuration;
    // A GStreamer test pattern serves as the camera here, so no device is needed.
    configuration.camera = {platform::VideoSourceKind::testPattern, ""};
    auto cameras = platform::CaptureDeviceManager::make(configuration,
                                                        platform::GStreamerVideoBackend::make());
    auto picker = std::make_shared<ImagePickerController>(cameras);
    std::shared_ptr<const platform::Image> taken;
    picker->delegate.didFinishPickingMedia = [&](ImagePickerController& shown,
                                                 const ImagePickerMediaInfo& info) {
        taken = info.originalImage;
        shown.dismiss(false);
    };
    ASSERT_TRUE(window->rootViewController()->present(picker, false));
    auto preview = picker->previewLayer()->preview();
    ASSERT_TRUE(runUntil([&] { return preview->currentFrame() != nullptr; }));
    // The preview view's picture shows the camera's frames as they come.
    auto frame = preview->currentFrame();
    ASSERT_TRUE(runUntil([&] {
        // Looks for a GtkPicture among the children of the picker's first subview; the first
        // picture found decides, and it must have the camera frame's width and be mapped with a
        // nonzero width.
        GtkWidget* box = port->widgetFor(*picker->view()->subviews().front());
        for (GtkWidget* child = box ? gtk_widget_get_first_child(box) : nullptr; child;
             child = gtk_widget_get_next_sibling(child)) {
            if (!GTK_IS_PICTURE(child)) continue;
            GdkPaintable* shown = gtk_picture_get_paintable(GTK_PICTURE(child));
            return shown && gdk_paintable_get_intrinsic_width(shown) == frame->width() &&
                   gtk_widget_get_mapped(child) && gtk_widget_get_width(child) > 0;
        }
        return false;
    }));

    // Screenshots while frames keep coming show the picture, never a blank window.
    auto shot = fs::path(testing::TempDir()) / "picker.png";
    // Each pass runs one blocking main loop iteration, so new frames arrive between screenshots,
    // and each shot must stay under 90 percent white.
    for (int i = 0; i < 30; ++i) {
        g_main_context_iteration(nullptr, TRUE);
        ASSERT_TRUE(port->saveScreenshot(shot));
        auto picture = bwtest::summarizePng(shot);
        ASSERT_TRUE(picture);
        ASSERT_LT(picture.value().shareOf(0xffffff, 8), 0.9) << "blank after " << i << " frames";
    }

    // The shutter gives the image to the delegate, which keeps it and dismisses the picker.
    click(*picker->shutterButton());
    ASSERT_TRUE(runUntil([&] { return taken != nullptr; }));
    EXPECT_GT(taken->width(), 0);
}

// Screenshots show the screen on top, however it came there: presented, pushed, or both.
// The window first shows, and libadwaita starts, once the pages may load; an alert that
// comes before that is a libadwaita dialog all the same, above the window once it shows.
TEST_F(ControlsTest, AnAlertBeforeTheWindowFirstShowsIsADialogAboveIt) {
    auto alert =
        std::make_shared<AlertController>("Camera Access", "Camera permission is required");
    alert->addAction(std::make_shared<AlertAction>("OK", AlertActionStyle::defaultStyle));
    // The alert is presented before anything has shown the window, yet the dialog exists at once,
    // as a libadwaita message dialog.
    ASSERT_TRUE(window->rootViewController()->present(alert, false));
    ASSERT_EQ(port->dialogs().size(), 1u);
    GtkWindow* dialog = port->dialogs().front();
    ASSERT_TRUE(ADW_IS_MESSAGE_DIALOG(dialog));
    EXPECT_TRUE(adw_is_initialized());
    EXPECT_STREQ(adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(dialog)), "Camera Access");

    // Settling shows the window, and then the dialog must be attached to it and mapped.
    port->settle();
    EXPECT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(port->mainWindow())));
    EXPECT_EQ(gtk_window_get_transient_for(dialog), port->mainWindow());
    EXPECT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dialog)); }));
}

TEST_F(ControlsTest, AScreenshotShowsThePresentedOrPushedScreen) {
    auto screen = [](Color colour) {
        auto controller = std::make_shared<ViewController>();
        controller->view()->setBackgroundColor(colour);
        return controller;
    };
    // Returns the save's error when the screenshot fails; otherwise it returns the summary of the
    // saved shot.
    auto shoot = [&](const std::string& name) -> platform::Result<bwtest::PictureSummary> {
        port->settle();
        auto shot = fs::path(testing::TempDir()) / (name + ".png");
        if (auto saved = port->saveScreenshot(shot); !saved) return saved.error();
        return bwtest::summarizePng(shot);
    };
    // The colour covers the window once the screen shows (an animated one fades in).
    auto shows = [&](const std::string& name, unsigned rgb) {
        double share = 0;
        runUntil(
            [&] {
                auto picture = shoot(name);
                share = picture ? picture.value().shareOf(rgb) : 0;
                return share > 0.8;
            },
            5);
        return share;
    };
    ASSERT_GT(shows("root", 0xffffff), 0.8);

    // The red screen is presented without animation; the navigation controller over it is
    // presented animated, and the green screen is pushed onto that navigation controller, so each
    // shot must show the screen on top of both kinds of stacking.
    ASSERT_TRUE(window->rootViewController()->present(screen(Color::rgba(1, 0, 0)), false));
    EXPECT_GT(shows("presented", 0xff0000), 0.8);

    auto blue = screen(Color::rgba(0, 0, 1));
    auto nav = std::make_shared<NavigationController>(blue);
    nav->setNavigationBarHidden(true, false);
    auto red = window->rootViewController()->presentedViewController();
    ASSERT_TRUE(red->present(nav, true));
    EXPECT_GT(shows("presented-twice", 0x0000ff), 0.8);

    nav->pushViewController(screen(Color::rgba(0, 1, 0)), true);
    EXPECT_GT(shows("pushed", 0x00ff00), 0.8);
}

}  // namespace

/*
 * Tests the scan screen (ScanViewController) on the headless port: its title and styling, its
 * profile photo, how it reports location authorisation, how it scrolls its text field clear of the
 * keyboard, when it listens for keyboard notifications, and what its next button stores. ScanTest
 * builds on HistoryScreenTest, grants when-in-use location in its settings, and reaches the screen
 * through the history list's footer; open() sets the shared `scan` pointer that every helper and
 * test reads afterwards. LocationStates and KeyboardOverlap run one test per case, swapping in the
 * case's settings or moving the field. ScanWithoutSampleTest runs with a copy of the bundle that
 * has no Sample.png.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <filesystem>
#include <map>

#include "HistoryTestSupport.h"
#include "breathward/Assets.h"
#include "platform/core/NotificationCenter.h"
#include "platform/media/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"

using namespace breathward;
using namespace breathward::test;
using namespace platform::ui;
using Lines = std::vector<std::string>;
using Names = std::vector<std::string>;

namespace {

// The console write expected for locationSettings' default coordinates: both lines come as one
// entry, joined by a newline.
const std::string kTokyoStation = "latitude: 35.681236\nlongitude: 139.767125";

// Builds the location lines of the settings file. An empty latitude leaves out both coordinate
// lines, so longitude is then ignored. For example, ("denied", "denied", "") gives only the status
// and answer lines.
std::string locationSettings(const std::string& status, const std::string& answer,
                             const std::string& latitude = "35.681236",
                             const std::string& longitude = "139.767125") {
    std::string text = "location_authorization_status = " + status +
                       "\nlocation_when_in_use_answer = " + answer + "\n";
    if (!latitude.empty()) {
        text += "location_latitude = " + latitude + "\nlocation_longitude = " + longitude + "\n";
    }
    return text;
}

class ScanTest : public HistoryScreenTest {
protected:
    // Every ScanTest is authorised when in use, both now and in the answer to a later request;
    // LocationStates overrides this per case.
    std::string settingsText() const override {
        return locationSettings("authorized_when_in_use", "authorized_when_in_use");
    }
    // Through the list's footer, as a person gets there.
    void open() {
        launchWithStandIns();
        auto history = openHistory();
        ASSERT_NE(history, nullptr);
        auto footer = footerOf(*history);
        ASSERT_NE(footer, nullptr);
        // The footer's btn2 is the way into the scan screen under test.
        ASSERT_TRUE(port.tap(*footer->btn2));
        // The push is animated, so topScreen only finds the scan screen once the transition has
        // run.
        runPastTransition();
        scan = topScreen<ScanViewController>();
        ASSERT_NE(scan, nullptr);
    }
    void goBack() {
        ASSERT_TRUE(port.tapBackButton());
        runPastTransition();
    }
    // Counts the default center's keyboard-will-show observers, so tests can tell whether the scan
    // screen is registered.
    std::size_t keyboardObservers() const {
        return platform::NotificationCenter::defaultCenter().observerCount(
            kKeyboardWillShowNotification);
    }
    // True only for an animated scroll of the scan screen's own scroll view with the keyboard's
    // animation duration; changes to other views or with other durations don't count.
    bool animatedTheScrollView() const {
        for (const auto& change : port.animatedChanges()) {
            if (change.view == scan->scrollView.get() && change.change == ViewChange::scroll &&
                change.duration == kKeyboardAnimationDuration)
                return true;
        }
        return false;
    }

    std::shared_ptr<ScanViewController> scan;
};

}  // namespace

TEST_F(ScanTest, TheScreenIsTitledAndItsPhotoAndButtonAreStyled) {
    open();
    EXPECT_EQ(scan->title(), "測定");
    EXPECT_EQ(port.navigationController()->navigationBar().title(), "測定");
    EXPECT_TRUE(scan->prefersStatusBarHidden());
    EXPECT_EQ(scan->ivFace->layer().cornerRadius(), 75);
    EXPECT_TRUE(scan->ivFace->clipsToBounds());
    EXPECT_EQ(scan->buttonNext->backgroundColor(), Color::white());
    EXPECT_EQ(scan->buttonNext->layer().borderWidth(), 1);
    EXPECT_EQ(scan->buttonNext->layer().borderColor(), Color::darkGray());
    EXPECT_EQ(scan->buttonNext->layer().cornerRadius(), 10);
    for (const View* view :
         {static_cast<View*>(scan->ivFace.get()), static_cast<View*>(scan->textField.get()),
          static_cast<View*>(scan->buttonNext.get())}) {
        // Each of the photo, the field and the button must be visible, not just present.
        EXPECT_TRUE(port.isOnScreen(*view));
    }
}

TEST_F(ScanTest, TheKeptProfilePhotoShowsFromEachAppearanceOnAndTheStoryboardImageWithoutOne) {
    open();
    // Without a kept photo, the image shown is the bundle's "Profile" asset, recognised by its
    // width.
    auto profileAsset = imageAsset(*appContext, "Profile");
    ASSERT_TRUE(profileAsset);
    const platform::Image* shown = port.shownImage(*scan->ivFace);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width(), profileAsset->width());

    // Kept while the measurement screen was open: shown once the scan screen is back.
    ASSERT_TRUE(port.tap(*scan->buttonNext));
    runPastTransition();
    writeProfilePhoto();
    goBack();
    shown = port.shownImage(*scan->ivFace);
    ASSERT_NE(shown, nullptr);
    // 8 is the width of writeProfilePhoto's 8×8 image. Going back shows the new file without
    // opening the screen again.
    EXPECT_EQ(shown->width(), 8);
    EXPECT_EQ(scan->ivFace->layer().cornerRadius(), 75);
}

// ---- Location ----

namespace {

// One location scenario: the settings text, the console lines expected in order, and the alert
// message expected (none for no alert).
struct LocationCase {
    const char* name;
    std::string settings;
    Lines console;
    std::optional<std::string> alert;
};

const char* const kNotDetermined = "ユーザーはこのアプリケーションに関してまだ選択を行っていません";
const char* const kRestricted =
    "このアプリケーションは位置情報サービスを使用できません(ユーザによって拒否されたわけではありま"
    "せん)";
const char* const kDenied =
    "ローケーションサービスの設定が「無効」になっています "
    "(ユーザーによって、明示的に拒否されています）";
const char* const kAlways = "常時、位置情報の取得が許可されています。";
const char* const kWhenInUse = "起動時のみ、位置情報の取得が許可されています。";
const char* const kRestrictedAlert = "現在、位置情報サービスが使用できません。";
const char* const kDeniedAlert =
    "位置情報サービスが許可されていません。設定 > プライバシー > "
    "位置情報サービスで有効にしてください。";

class LocationStates : public ScanTest, public ::testing::WithParamInterface<LocationCase> {
protected:
    // SetUp writes this into the config file, so each case starts with its own authorisation and
    // coordinates.
    std::string settingsText() const override { return GetParam().settings; }
};

}  // namespace

TEST_P(LocationStates, AreReportedAndOnlyWhenInUseAtTheStartFollowsThePosition) {
    const auto& c = GetParam();
    // The screen is pushed directly, not through the footer, so the console is cleared before it
    // loads and holds only its lines.
    launchWithStandIns();
    clearConsole();
    // The prepare callback runs before the push, so `scan` is set even though pushScene's return
    // value is not kept.
    pushScene<ScanViewController>("Scan", [this](ScanViewController& screen) {
        scan = screen.sharedSelf<ScanViewController>();
    });
    ASSERT_NE(scan, nullptr);
    // Fixes keep coming at the fixed site; the distance filter lets only the first through.
    runFor(5);

    EXPECT_EQ(consoleLines(), c.console);
    auto alert = frontAlert();
    // Maps the alert to its message or to none, so one comparison checks both "no alert" and the
    // exact text.
    EXPECT_EQ(alert ? std::optional<std::string>(alert->message()) : std::nullopt, c.alert);
    // Cases without an alert end here; the rest check that the alert can be dismissed.
    if (!alert) return;
    EXPECT_EQ(alert->title(), "Error");
    ASSERT_EQ(alert->actions().size(), 1u);
    ASSERT_TRUE(port.pressAlertButton("OK"));
    runPastTransition();
    EXPECT_EQ(frontAlert(), nullptr);
    EXPECT_EQ(topScreen<ScanViewController>(), scan);
    // After OK, the scan screen is still on top and its field still takes taps.
    EXPECT_TRUE(port.tap(*scan->textField)) << "the screen stays usable";
}

INSTANTIATE_TEST_SUITE_P(
    Location, LocationStates,
    ::testing::Values(
        LocationCase{"when_in_use_follows_the_position",
                     locationSettings("authorized_when_in_use", "authorized_when_in_use"),
                     {kWhenInUse, kTokyoStation},
                     std::nullopt},
        LocationCase{"south_and_west_in_decimals",
                     locationSettings("authorized_when_in_use", "denied", "-33.8688", "-70.5"),
                     {kWhenInUse, "latitude: -33.8688\nlongitude: -70.5"},
                     std::nullopt},
        LocationCase{"when_in_use_without_a_known_position",
                     locationSettings("authorized_when_in_use", "denied", ""),
                     {kWhenInUse},
                     std::nullopt},
        LocationCase{"always_starts_nothing",
                     locationSettings("authorized_always", "authorized_when_in_use"),
                     {kAlways},
                     std::nullopt},
        LocationCase{"restricted",
                     locationSettings("restricted", "authorized_when_in_use"),
                     {kRestricted},
                     kRestrictedAlert},
        LocationCase{"denied",
                     locationSettings("denied", "authorized_when_in_use"),
                     {kDenied},
                     kDeniedAlert},
        // The answer comes after the check: allowed later, still no positions.
        LocationCase{"allowed_after_asking",
                     locationSettings("not_determined", "authorized_when_in_use"),
                     {kNotDetermined, kWhenInUse},
                     std::nullopt},
        LocationCase{"refused_after_asking",
                     locationSettings("not_determined", "denied"),
                     {kNotDetermined, kDenied},
                     kDeniedAlert}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The keyboard ----

namespace {

struct KeyboardCase {
    const char* name;
    double gap;  // from the field's bottom edge up to the keyboard's top; negative: under it
    std::optional<double> overlap;  // none: nothing scrolls
};

// Uses ScanTest's settings unchanged; only the field's position varies per case.
class KeyboardOverlap : public ScanTest, public ::testing::WithParamInterface<KeyboardCase> {};

}  // namespace

TEST_P(KeyboardOverlap, ScrollsTheFieldAboveTheKeyboardAndHidingClearsOnlyTheInsets) {
    const auto& c = GetParam();
    open();
    runFor(1);
    // The keyboard frame is given in window coordinates (from nullptr) and converted into the
    // scroll view's space, where the field's frame lives.
    const double keyboardTop =
        scan->scrollView->convertRectFromView(port.keyboardFrame(), nullptr).minY();
    Rect field = scan->textField->frame();
    // Puts the field's bottom edge `gap` above the keyboard's top. The expected overlaps equal 120
    // minus the gap (100 → 20, −30 → 150); 200 gives none.
    scan->textField->setFrame(
        {field.minX(), keyboardTop - c.gap - field.height(), field.width(), field.height()});
    // The button keeps below the field, out of its way.
    Rect button = scan->buttonNext->frame();
    scan->buttonNext->setFrame(
        {button.minX(), scan->textField->frame().maxY() + 10, button.width(), button.height()});
    clearConsole();

    ASSERT_TRUE(port.tap(*scan->textField));
    EXPECT_TRUE(port.isKeyboardShown());
    Lines lines = consoleLines();
    // Only the presence of both lines is checked, not their order.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "keyboardWillBeShown"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "textFieldDidBeginEditing"), lines.end());
    // With no overlap, the insets and offset are expected to stay at zero.
    const double overlap = c.overlap.value_or(0);
    const EdgeInsets insets{0, 0, overlap, 0};
    EXPECT_EQ(scan->scrollView->contentInset(), insets);
    EXPECT_EQ(scan->scrollView->scrollIndicatorInsets(), insets);
    EXPECT_EQ(scan->scrollView->contentOffset(), (Point{0, overlap}));
    // The scroll is animated only when the field had to move.
    EXPECT_EQ(animatedTheScrollView(), c.overlap.has_value());

    // Return closes the keyboard; the insets go, the offset stays.
    ASSERT_TRUE(port.pressReturn(*scan->textField));
    EXPECT_FALSE(port.isKeyboardShown());
    EXPECT_EQ(scan->scrollView->contentInset(), EdgeInsets{});
    EXPECT_EQ(scan->scrollView->scrollIndicatorInsets(), EdgeInsets{});
    EXPECT_EQ(scan->scrollView->contentOffset(), (Point{0, overlap}));
}

INSTANTIATE_TEST_SUITE_P(Keyboard, KeyboardOverlap,
                         ::testing::Values(KeyboardCase{"well_clear", 200, std::nullopt},
                                           KeyboardCase{"close", 100, 20},
                                           KeyboardCase{"under_the_keyboard", -30, 150}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanTest, AKeyboardNotificationWithoutItsDetailsIsIgnoredAfterItsLine) {
    open();
    runFor(1);
    // A nonzero inset shows that an ignored notification leaves the earlier state alone instead of
    // resetting it.
    const EdgeInsets earlier{0, 0, 7, 0};
    scan->scrollView->setContentInset(earlier);
    const Rect keyboard = port.keyboardFrame();
    // Each case leaves out a key or gives it a value of another type: an int instead of a double,
    // a string instead of a Rect.
    struct Case {
        const char* name;
        std::map<std::string, std::any> userInfo;
    };
    for (const Case& c : {
             Case{"none", {}},
             Case{"no duration", {{kKeyboardFrameEndUserInfoKey, keyboard}}},
             Case{"no frame", {{kKeyboardAnimationDurationUserInfoKey, 0.25}}},
             Case{"a duration of another kind",
                  {{kKeyboardFrameEndUserInfoKey, keyboard},
                   {kKeyboardAnimationDurationUserInfoKey, 1}}},
             Case{"a frame of another kind",
                  {{kKeyboardFrameEndUserInfoKey, std::string("0 500 480 300")},
                   {kKeyboardAnimationDurationUserInfoKey, 0.25}}},
         }) {
        // Names the failing case in the assertion output.
        SCOPED_TRACE(c.name);
        clearConsole();
        platform::NotificationCenter::defaultCenter().post(kKeyboardWillShowNotification, nullptr,
                                                           c.userInfo);
        // The handler still writes its line before giving up on the details.
        EXPECT_EQ(consoleLines(), Lines{"keyboardWillBeShown"});
        EXPECT_EQ(scan->scrollView->contentInset(), earlier);
    }
}

TEST_F(ScanTest, KeyboardNotificationsReachTheScreenOnlyWhileItShows) {
    // Measured before open, since other observers may already be registered.
    const std::size_t before = keyboardObservers();
    open();
    EXPECT_EQ(keyboardObservers(), before + 1);

    // Pushing the camera screen over the scan screen removes its observer.
    ASSERT_TRUE(port.tap(*scan->buttonNext));
    runPastTransition();
    EXPECT_EQ(keyboardObservers(), before);
    clearConsole();
    platform::NotificationCenter::defaultCenter().post(
        kKeyboardWillShowNotification, nullptr,
        {{kKeyboardFrameEndUserInfoKey, port.keyboardFrame()},
         {kKeyboardAnimationDurationUserInfoKey, 0.25}});
    // A complete notification posted while the scan screen is hidden reaches no handler that
    // writes to the console.
    EXPECT_TRUE(consoleLines().empty());

    // Coming back registers the observer again, and popping the scan screen removes it for good.
    goBack();
    EXPECT_EQ(keyboardObservers(), before + 1);
    goBack();
    EXPECT_EQ(stackNames(), (Names{"Home", "History"}));
    EXPECT_EQ(keyboardObservers(), before);
}

// ---- The next button ----

TEST_F(ScanTest, EachPressStoresASampleRecordThatTheHistoryListsFirstAndOpensTheMeasurement) {
    // The clock is pinned, so each record's created_at can be compared exactly with the time read
    // just before its press.
    platform::WallClock::pin(platform::dateFromSecondsSince1970(1554249907));
    open();
    runFor(1);
    auto sample = imageAsset(*appContext, "Sample");
    ASSERT_TRUE(sample);

    std::vector<platform::Date> pressed;
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        clearConsole();
        pressed.push_back(platform::WallClock::now());
        ASSERT_TRUE(port.tap(*scan->buttonNext));
        // The record is saved during the tap itself, before the camera push runs.
        EXPECT_EQ(consoleLines(), (Lines{"Next", "save OK"}));
        runPastTransition();
        EXPECT_EQ(stackNames(), (Names{"Home", "History", "Scan", "Camera"}));
        const auto& last = port.transitions().back();
        EXPECT_EQ(last.kind, Transition::Kind::push);
        EXPECT_TRUE(last.animated);
        goBack();
        // Lets virtual time pass before the next press, so the two presses can be told apart by
        // date.
        runFor(60);
    }

    auto records = storedRecords();
    ASSERT_EQ(records.size(), 2u);
    // No pending changes means the context was saved, not just edited.
    EXPECT_FALSE(viewContext().hasChanges()) << "saved";
    // Records are listed newest first: the second press comes first.
    EXPECT_EQ(records[0].created_at(), pressed[1]);
    EXPECT_EQ(records[1].created_at(), pressed[0]);
    for (const auto& record : records) {
        EXPECT_EQ(record.json(), "[]");
        EXPECT_EQ(record.status(), 1);
        EXPECT_FALSE(record.sendflag());
        EXPECT_FALSE(record.title());
        EXPECT_FALSE(record.uuid());
        auto photo = record.photo();
        ASSERT_TRUE(photo);
        // The stored photo must decode as PNG and match the bundle's Sample image pixel for pixel.
        auto decoded = platform::Image::decodePng(*photo);
        ASSERT_TRUE(decoded) << "the photo is a PNG";
        EXPECT_EQ(decoded->width(), sample->width());
        EXPECT_TRUE(std::equal(decoded->pixels().begin(), decoded->pixels().end(),
                               sample->pixels().begin(), sample->pixels().end()));
    }

    goBack();
    auto history = topScreen<HistoryViewController>();
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(shownRows(*history).size(), 2u);
    // The history screen lists the same two records in the same newest-first order.
    EXPECT_EQ(history->coreDataResults[0].created_at(), pressed[1]);
}

namespace {

// A bundle without the "Sample" image.
class ScanWithoutSampleTest : public ScanTest {
protected:
    std::string bundleResourcePath() const override {
        namespace fs = std::filesystem;
        // SetUp assigns and creates `root` before calling this, so the copy lands inside the
        // test's throw-away folder.
        fs::path bundle = root / "bundle";
        fs::copy(ScanTest::bundleResourcePath(), bundle, fs::copy_options::recursive);
        fs::remove(bundle / "Sample.png");
        return bundle.string();
    }
};

}  // namespace

// Without the Sample image, the record is still stored with status 1 and the camera still opens;
// only the photo is missing.
TEST_F(ScanWithoutSampleTest, TheRecordIsStoredWithoutAPhoto) {
    open();
    ASSERT_TRUE(port.tap(*scan->buttonNext));
    runPastTransition();
    EXPECT_EQ(stackNames(), (Names{"Home", "History", "Scan", "Camera"}));
    auto records = storedRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].status(), 1);
    EXPECT_FALSE(records[0].photo());
}

/*
 * Tests the profile editor that the registration scene presents in a navigation stack of its own.
 * They cover how it opens and closes, its look, how each appearance refills the fields from the
 * stored record, and the order of checks before Save stores a short record and dismisses. They
 * also cover the photo button. Most tests open the editor through openRegistrationAndEditor, then
 * drive it with fillIn and make it show again with appearAgain. The console is cleared at chosen
 * points so that each check sees only the lines its own step printed.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ProfileTestSupport.h"
#include "breathward/Assets.h"
#include "platform/media/Image.h"
#include "platform/ui/Label.h"

using namespace breathward;
using namespace breathward::test;
using namespace platform::ui;
using Lines = std::vector<std::string>;
using Names = std::vector<std::string>;

namespace {

const std::string kRegistration =
    R"({"language":"ja","theme":"dark","last_name":"山田","first_name":"太郎","middle_name":"",)"
    R"("shain_id":"E123","company":"C","branch":"B","gender":"male"})";

class ProfEditTest : public ProfileScreenTest {
protected:
    // Clears the console after opening, so that later checks see only lines printed by the step
    // under test.
    void openRegistrationAndEditor() {
        openRegistration();
        editor = openEditor();
        ASSERT_NE(editor, nullptr);
        clearConsole();
    }
    // The editor's own stack, which its photo button pushes onto.
    Names editorStackNames() const {
        // Presented without a navigation controller, as in the last test, the editor has no stack
        // and this gives an empty list.
        auto navigation = editor->navigationController();
        return navigation ? namesOf(navigation->viewControllers()) : Names{};
    }
    // The editor leaves and shows again, with the measurement screen between.
    void appearAgain() {
        // Pushing the camera screen and popping it again makes the editor disappear and reappear.
        // The non-animated pop plus runFor(0) lets the appearance handlers run before the test
        // reads the fields.
        ASSERT_TRUE(port.tap(*editor->buttonPhoto));
        runPastTransition();
        ASSERT_EQ(editorStackNames(), (Names{"ProfEdit", "Camera"}));
        editor->navigationController()->popViewController(false);
        runFor(0);
    }
    // Both fields are emptied first, so typed text replaces what was there. An empty value is left
    // empty rather than typed. A negative segment clears the selection directly, because no tap
    // can choose "none".
    void fillIn(const std::string& number, const std::string& name, int segment) {
        editor->textfieldEmployeeNumber->setText("");
        editor->textFieldName->setText("");
        if (!number.empty()) {
            ASSERT_TRUE(port.typeText(*editor->textfieldEmployeeNumber, number));
        }
        if (!name.empty()) {
            ASSERT_TRUE(port.typeText(*editor->textFieldName, name));
        }
        if (segment >= 0) {
            ASSERT_TRUE(port.chooseSegment(*editor->segSex, segment));
        } else {
            editor->segSex->setSelectedSegmentIndex(-1);
        }
    }

    std::shared_ptr<ProfEditViewController> editor;
};

}  // namespace

// ---- The way there and back ----

TEST_F(ProfEditTest, TheRegistrationSceneOpensItInAStackOfItsOwnAndItsCloseButtonLeaves) {
    openRegistration();
    auto button = editorButton();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(port.isOnScreen(*button));
    editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(port.transitions().back().animated);
    EXPECT_EQ(stackNames(), (Names{"Home", "UserRegistration"}));
    EXPECT_EQ(editorStackNames(), Names{"ProfEdit"});
    EXPECT_TRUE(port.isOnScreen(*editor->buttonSave));
    EXPECT_FALSE(port.isOnScreen(*registration->webView));

    // The close button in the header.
    const int loads = page(*registration->webView).finishedLoadCount();
    // The last Button among the header's subviews is taken as the close button.
    std::shared_ptr<Button> close;
    for (const auto& view : editor->vwHeader->subviews()) {
        if (auto found = std::dynamic_pointer_cast<Button>(view)) close = found;
    }
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(port.tap(*close));
    runPastTransition();
    EXPECT_EQ(registration->presentedViewController(), nullptr);
    EXPECT_TRUE(port.isOnScreen(*registration->webView));
    // The load count is taken before the tap, so exactly one more load proves that the page
    // reloads when it shows again.
    EXPECT_EQ(page(*registration->webView).finishedLoadCount(), loads + 1)
        << "the registration page loads again as it shows again";
}

TEST_F(ProfEditTest, LooksAsItsSceneSays) {
    openRegistrationAndEditor();
    const Rect screen = Screen::main().bounds();
    EXPECT_EQ(editor->title(), "ユーザー登録");
    EXPECT_TRUE(editor->isCancelButton);
    EXPECT_EQ(editor->screenWidth, screen.width());
    EXPECT_EQ(editor->screenHeight, screen.height());

    EXPECT_EQ(editor->ivFace->layer().cornerRadius(), 75);
    EXPECT_TRUE(editor->ivFace->clipsToBounds());
    EXPECT_EQ(editor->vwHeader->layer().cornerRadius(), 10);
    EXPECT_EQ(editor->vwHeader->layer().maskedCorners(),
              CornerMask::minXMinY | CornerMask::maxXMinY);
    EXPECT_EQ(editor->vwContent->layer().cornerRadius(), 10);
    EXPECT_EQ(editor->vwContent->layer().borderWidth(), 1);
    EXPECT_EQ(editor->vwContent->layer().borderColor(), Color::darkGray());
    for (const auto& button : {editor->buttonSave, editor->buttonPhoto}) {
        EXPECT_EQ(button->backgroundColor(), Color::white());
        EXPECT_EQ(button->layer().borderWidth(), 1);
        EXPECT_EQ(button->layer().borderColor(), Color::darkGray());
        EXPECT_EQ(button->layer().cornerRadius(), 10);
    }
    EXPECT_EQ(editor->segSex->titleTextAttributes().font, Font::system(28));
    EXPECT_EQ(editor->segSex->numberOfSegments(), 2);
    // No sex is chosen at the start, which Save refuses (see the no_sex case).
    EXPECT_EQ(editor->segSex->selectedSegmentIndex(), -1);

    EXPECT_FALSE(editor->scrollView->bounces());
    EXPECT_EQ(editor->scrollView->frame().size, screen.size);
    // The content is twice the screen's height, so the form scrolls by one screen.
    EXPECT_EQ(editor->scrollView->contentSize(), (Size{screen.width(), screen.height() * 2}));
}

// ---- The stored record in the fields ----

namespace {

// What the reappearance prints: nothing, the "no data" line, or one line whose parse-error text is
// not fixed.
enum class Note { none, noData, parseError };

struct LoadCase {
    const char* name;
    // When this is nullopt, the test stores nothing before the editor shows again.
    std::optional<std::string> stored;
    int segmentBefore;
    // What the fields show afterwards; "X1" / "Xn" are what was typed before.
    std::string number;
    std::string userName;
    int segment;
    Note note;
};

// Makes gtest print a failing parameter by its case name.
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class ProfEditLoad : public ProfEditTest, public ::testing::WithParamInterface<LoadCase> {};

}  // namespace

TEST_P(ProfEditLoad, FillsTheFieldsAtEachAppearance) {
    const auto& c = GetParam();
    openRegistrationAndEditor();
    // Starting from a known selection shows whether loading sets or keeps it. For example, in the
    // no_sex case the selection starts at 1 and is still 1 afterwards, while the male case starts
    // at 1 and ends at 0.
    fillIn("X1", "Xn", c.segmentBefore);
    if (c.stored) storeProfile(*c.stored);
    clearConsole();
    // The console is cleared after storing, so only what the appearance printed is checked.
    appearAgain();

    EXPECT_EQ(editor->textfieldEmployeeNumber->text(), c.number);
    EXPECT_EQ(editor->textFieldName->text(), c.userName);
    EXPECT_EQ(editor->segSex->selectedSegmentIndex(), c.segment);
    auto lines = consoleLines();
    switch (c.note) {
        case Note::none:
            EXPECT_TRUE(lines.empty());
            break;
        case Note::noData:
            EXPECT_EQ(lines, Lines{"no data"});
            break;
        case Note::parseError:
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0], "no data");
            break;
    }
}

// A sex value other than "male" selects the second segment. The registration record has none of
// the keys "number", "username" and "sex", and it empties both fields. A record that is not JSON,
// or whose number is not text, leaves the typed fields and the selection as they were.
INSTANTIATE_TEST_SUITE_P(
    Records, ProfEditLoad,
    ::testing::Values(
        LoadCase{"nothing_stored", std::nullopt, 0, "X1", "Xn", 0, Note::noData},
        LoadCase{"female", R"({"number":"A1","username":"N","sex":"female"})", 0, "A1", "N", 1,
                 Note::none},
        LoadCase{"male", R"({"number":"A1","username":"N","sex":"male"})", 1, "A1", "N", 0,
                 Note::none},
        LoadCase{"other_sex_is_the_second_segment", R"({"number":"A1","username":"N","sex":"x"})",
                 0, "A1", "N", 1, Note::none},
        LoadCase{"no_sex_leaves_the_selection", R"({"number":"A1","username":"N"})", 1, "A1", "N",
                 1, Note::none},
        LoadCase{"registration_record_empties_the_fields", kRegistration, 0, "", "", 0, Note::none},
        LoadCase{"not_json", "{number", 1, "X1", "Xn", 1, Note::parseError},
        LoadCase{"a_number_value", R"({"number":1,"username":"N"})", 1, "X1", "Xn", 1, Note::none}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfEditTest, ShowsTheKeptPhotoOrTheSceneImage) {
    openRegistrationAndEditor();
    auto asset = imageAsset(*appContext, "Profile");
    ASSERT_TRUE(asset);
    // Nothing is kept yet, so the scene's "Profile" asset shows, recognised by its width.
    const platform::Image* shown = port.shownImage(*editor->ivFace);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width(), asset->width());

    writeProfilePhoto();
    appearAgain();
    shown = port.shownImage(*editor->ivFace);
    ASSERT_NE(shown, nullptr);
    // A width of 8 is the picture that writeProfilePhoto keeps, telling it apart from the asset.
    EXPECT_EQ(shown->width(), 8);
    // Changing the picture keeps the round mask.
    EXPECT_EQ(editor->ivFace->layer().cornerRadius(), 75);

    // A kept file that is no picture leaves the picture that shows.
    writeFile(keptPhotoPath(), "not a picture");
    appearAgain();
    shown = port.shownImage(*editor->ivFace);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width(), 8);
}

// ---- Saving ----

namespace {

struct SaveCase {
    const char* name;
    std::string number;
    std::string userName;
    // Segment 0 is stored as "male" and 1 as "female", as the cases show.
    int segment;                         // -1: none selected
    std::optional<std::string> refusal;  // none: stored with this sex
    std::string sex;
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

class ProfEditSave : public ProfEditTest, public ::testing::WithParamInterface<SaveCase> {};

}  // namespace

TEST_P(ProfEditSave, ChecksInOrderThenStoresTheShortRecordAndLeaves) {
    const auto& c = GetParam();
    // The registration record is stored first, so a refusal can be seen by that record staying
    // unchanged.
    storeProfile(kRegistration);
    openRegistrationAndEditor();
    fillIn(c.number, c.userName, c.segment);
    clearConsole();
    ASSERT_TRUE(port.tap(*editor->buttonSave));
    runPastTransition();

    if (c.refusal) {
        EXPECT_EQ(shownAlert(), (ShownAlert{"Error", *c.refusal, {"OK"}}));
        EXPECT_EQ(frontAlert()->preferredStyle(), AlertControllerStyle::alert);
        EXPECT_EQ(storedProfile(), kRegistration);
        // A refusal prints nothing, while a successful save prints the stored record as its first
        // line.
        EXPECT_TRUE(consoleLines().empty());
        ASSERT_TRUE(port.pressAlertButton("OK"));
        runPastTransition();
        EXPECT_EQ(presentedEditor(), editor) << "the editor stays after a refusal";
        EXPECT_TRUE(port.isOnScreen(*editor->buttonSave));
        return;
    }
    auto stored = storedProfile();
    ASSERT_TRUE(stored);
    auto record = platform::json::parseTextObject(*stored);
    ASSERT_TRUE(record) << *stored;
    EXPECT_EQ(*record, (platform::json::TextObject{
                           {"number", c.number}, {"username", c.userName}, {"sex", c.sex}}));
    ASSERT_FALSE(consoleLines().empty());
    EXPECT_EQ(consoleLines().front(), *stored);
    EXPECT_EQ(shownAlert(), std::nullopt);
    EXPECT_EQ(registration->presentedViewController(), nullptr) << "the editor was dismissed";
}

// The checks run in the order number, name, sex: with both number and name empty, the number
// message comes first. A single blank counts as a name, so no trimming happens before the check.
INSTANTIATE_TEST_SUITE_P(
    Forms, ProfEditSave,
    ::testing::Values(SaveCase{"everything_empty", "", "", -1, "社員番号を入力してください。", ""},
                      SaveCase{"number_and_name_empty", "", "", 0, "社員番号を入力してください。",
                               ""},
                      SaveCase{"name_empty", "A1", "", 0, "氏名を入力してください。", ""},
                      SaveCase{"no_sex", "A1", "N", -1, "性別を選択してください。", ""},
                      SaveCase{"male", "A1", "N", 0, std::nullopt, "male"},
                      SaveCase{"female", "A1", "Yamada Taro", 1, std::nullopt, "female"},
                      SaveCase{"one_blank_name_passes", "A1", " ", 1, std::nullopt, "female"},
                      SaveCase{"unicode", "社員7", "山田 太郎", 0, std::nullopt, "male"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfEditTest, ASaveThatCannotBeWrittenShowsTheErrorAlertAndKeepsTheStoredProfile) {
    storeProfile(kRegistration);
    openRegistrationAndEditor();
    fillIn("A1", "N", 0);
    auto readOnly = readOnlySettings();
    // The test needs a read-only mount of the settings; where none can be made, it is skipped
    // instead of failing.
    if (!readOnly->isMounted()) GTEST_SKIP() << "no read-only mount: " << readOnly->problem();
    clearConsole();
    ASSERT_TRUE(port.tap(*editor->buttonSave));
    runPastTransition();
    EXPECT_EQ(shownAlert(), errorAlert("エラーがは発生しました。"));
    EXPECT_EQ(storedProfile(), kRegistration);
    // The record, then why it was not stored.
    ASSERT_FALSE(consoleLines().empty());
    // The stored record is printed first and the reason it could not be written comes last.
    EXPECT_EQ(consoleLines().back(), unwrittenSettingsAlert().message);
    // As after any failed save, the editor leaves once the alert is read: the alert's
    // transition, then its own.
    ASSERT_TRUE(port.pressAlertButton("OK"));
    runPastTransition();
    // One transition dismisses the alert and the next dismisses the editor.
    runPastTransition();
    EXPECT_EQ(registration->presentedViewController(), nullptr);
}

TEST_F(ProfEditTest, AfterASaveTheRegistrationPageFindsNoneOfItsKeys) {
    storeProfile(kRegistration);
    openRegistrationAndEditor();
    fillIn("A1", "N", 1);
    ASSERT_TRUE(port.tap(*editor->buttonSave));
    runPastTransition();
    auto data = pageData(*registration->webView);
    ASSERT_TRUE(data);
    // Save replaces the registration record with the short record, so the page's keys are missing.
    // Text keys read as empty and the theme falls back to "white".
    EXPECT_EQ(platform::json::textValue(*data, "language"), "");
    EXPECT_EQ(platform::json::textValue(*data, "theme"), "white");
    EXPECT_EQ(platform::json::textValue(*data, "shain_id"), "");
    EXPECT_EQ(platform::json::textValue(*data, "last_name"), "");
}

// ---- The photo button ----

TEST_F(ProfEditTest, PhotoButtonPushesTheMeasurementScreenOverTheEditor) {
    openRegistrationAndEditor();
    ASSERT_TRUE(port.tap(*editor->buttonPhoto));
    EXPECT_TRUE(port.transitions().back().animated);
    runPastTransition();
    EXPECT_EQ(editorStackNames(), (Names{"ProfEdit", "Camera"}));
    EXPECT_EQ(stackNames(), (Names{"Home", "UserRegistration"}));
}

TEST_F(ProfEditTest, OutsideANavigationStackThePhotoButtonOpensNothing) {
    openRegistration();
    // Made straight from the storyboard and presented directly, this editor has no navigation
    // controller. The photo button then has no stack to push onto and presents nothing either.
    auto bare = std::dynamic_pointer_cast<ProfEditViewController>(
        Storyboard("Main").instantiateViewController("ProfEdit"));
    ASSERT_NE(bare, nullptr);
    ASSERT_TRUE(registration->present(bare, false));
    ASSERT_TRUE(port.tap(*bare->buttonPhoto));
    runPastTransition();
    EXPECT_EQ(registration->presentedViewController(), bare);
    EXPECT_EQ(bare->presentedViewController(), nullptr);
    EXPECT_EQ(stackNames(), (Names{"Home", "UserRegistration"}));

    // Presented so, a save still leaves.
    editor = bare;
    fillIn("A1", "N", 0);
    ASSERT_TRUE(port.tap(*bare->buttonSave));
    runPastTransition();
    EXPECT_EQ(registration->presentedViewController(), nullptr);
}

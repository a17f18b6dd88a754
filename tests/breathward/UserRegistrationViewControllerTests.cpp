/*
 * Tests the user registration screen by driving its web page through a scripted web engine. The
 * page is filled with the stored profile by a setJson call, and its form is saved by answering a
 * getJson request. A save can end in a refusal alert, a stored profile and a photo upload. The
 * tests also cover the page's links and taking a photo with a camera picker. The RegistrationTest
 * fixture reloads the page, answers the save, reads the page's data and counts fills, and each
 * parameterized suite runs one table of cases through a single test body. openRegistration must
 * run before any helper touches registration->webView.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>

#include "ProfileTestSupport.h"
#include "platform/core/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/VideoPreviewLayer.h"
#include "tests/platform/media/CameraTestSupport.h"
#include "tests/support/TemporaryFolder.h"

using namespace breathward;
using namespace breathward::test;
using namespace platform::ui;
using Lines = std::vector<std::string>;
using Names = std::vector<std::string>;
using Texts = std::map<std::string, std::string>;

namespace {

// A complete form with every checked key filled. It serves as a stored profile, as a saved form,
// and as the base that formWith empties one key of.
const std::string kRegistration =
    R"({"language":"ja","theme":"dark","last_name":"山田","first_name":"太郎","middle_name":"M",)"
    R"("shain_id":"E123","company":"C","branch":"B","gender":"male"})";
// An earlier record whose keys are none of the page's keys; the save tests store it first so that
// a refusal can be seen as an unchanged store.
const std::string kEditorRecord = R"({"number":"77","username":"Yamada","sex":"male"})";

// Empty title, the success message and a single OK button, compared whole with shownAlert().
const ShownAlert kSuccess{"", "Registration successful", {"OK"}};

class RegistrationTest : public ProfileScreenTest {
protected:
    // The page loads again, as it does at each appearance, and is filled again.
    void reloadPage() {
        // Navigating to the URL already shown runs the load again, and its end triggers a fresh
        // setJson fill; runFor(0) lets that load finish on the run loop.
        page(*registration->webView).navigate(*registration->webView->url());
        runFor(0);
    }
    // The page's "brw.app://save-user" with the form answered as the text.
    void saveWithAnswer(ScriptResult answer) {
        // The answer must be set before the link is followed, since the save asks the page for
        // getJson and reads whatever answer is waiting; runPastTransition lets any alert finish
        // appearing.
        page(*registration->webView).setAnswer("getJson", std::move(answer));
        followLink(*registration->webView, "brw.app://save-user");
        runPastTransition();
    }
    void saveWithForm(const std::string& text) { saveWithAnswer(ScriptValue{text}); }
    // Returns the data last handed to the page, as texts. A non-text value becomes "<not a text>",
    // so a map comparison fails rather than quietly dropping it; no data, or data that is not an
    // object, gives an empty map.
    Texts pageTexts() const {
        Texts texts;
        auto data = pageData(*registration->webView);
        if (!data || !data->is_object()) return texts;
        for (const auto& [key, value] : data->items()) {
            texts[key] = value.is_string() ? value.get<std::string>() : "<not a text>";
        }
        return texts;
    }
    // The number in a "profile/profile.jpg?q=<n>" address; none for another shape.
    static std::optional<long> queryNumber(const std::string& url) {
        // regex_match needs the whole address to match, and the number may not start with a zero
        // unless it is zero itself: "profile/profile.jpg?q=42" gives 42, while "?q=042" or a
        // longer path gives none.
        static const std::regex shape(R"(profile/profile\.jpg\?q=(0|[1-9][0-9]*))");
        std::smatch match;
        if (!std::regex_match(url, match, shape)) return std::nullopt;
        return std::stol(match[1]);
    }
    static bool startsWith(const std::string& text, const std::string& prefix) {
        // rfind starting at 0 can only match at the start, so this is a prefix test.
        return text.rfind(prefix, 0) == 0;
    }
    // Counts every fill the page has received so far, which lets a test tell a new fill from other
    // scripts.
    int setJsonCalls() const {
        int calls = 0;
        for (const auto& script : page(*registration->webView).scripts()) {
            calls += startsWith(script, "setJson(");
        }
        return calls;
    }
};

}  // namespace

// ---- The page and its data ----

TEST_F(RegistrationTest, LoadsItsPageFromTheTemporaryCopyWithTheBarHidden) {
    openRegistration();
    auto& webView = *registration->webView;
    const std::string url = fileURLFromPath(homePath() + "/tmp/www/user_registration.html").value();
    EXPECT_EQ(webView.url(), url);
    EXPECT_EQ(page(webView).readAccessURL(), url);
    EXPECT_FALSE(webView.scrollView().bounces());
    EXPECT_TRUE(port.navigationController()->isNavigationBarHidden());
    EXPECT_TRUE(registration->prefersStatusBarHidden());
    // The fill happens once, after the load finishes.
    EXPECT_EQ(setJsonCalls(), 1) << "filled once its load has finished";
}

namespace {

// Which console note, if any, should come before the final fill line.
enum class Note { none, noData, parseError };

struct PageCase {
    const char* name;
    // None means no profile is written, so the screen finds nothing stored.
    std::optional<std::string> stored;
    Note note;
    Texts expected;  // without "photo_url"
};

// Makes gtest print a case by its name instead of as raw bytes.
void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

// Builds an expected map: the language and theme as given, and the seven other keys taken from
// others or left empty. For example, pageTexts("en", "white", {{"shain_id", "E1"}}) gives shain_id
// "E1" and "" for the other six. Inside the fixture's tests, the member pageTexts() hides this
// function.
Texts pageTexts(std::string language, std::string theme, Texts others = {}) {
    Texts texts{{"language", std::move(language)}, {"theme", std::move(theme)}};
    for (const char* key :
         {"last_name", "first_name", "middle_name", "shain_id", "company", "branch", "gender"}) {
        // Checking count first keeps a key missing from others at "" instead of inserting it into
        // others.
        texts[key] = others.count(key) ? others[key] : "";
    }
    return texts;
}

class RegistrationPageData : public RegistrationTest,
                             public ::testing::WithParamInterface<PageCase> {};

}  // namespace

TEST_P(RegistrationPageData, FillsTheNineTextsAndAFreshPhotoAddress) {
    const auto& c = GetParam();
    openRegistration();
    // The profile is stored after the screen opens, so only the reload's fill can show it.
    if (c.stored) storeProfile(*c.stored);
    reloadPage();

    Texts texts = pageTexts();
    // The photo address is random, so it is checked by its shape and bound and then removed before
    // the remaining texts are compared.
    ASSERT_TRUE(texts.count("photo_url"));
    auto number = queryNumber(texts["photo_url"]);
    ASSERT_TRUE(number) << texts["photo_url"];
    EXPECT_LT(*number, 99999);
    texts.erase("photo_url");
    EXPECT_EQ(texts, c.expected);

    auto lines = consoleLines();
    ASSERT_FALSE(lines.empty());
    // The last console line must echo exactly the last script the page ran, which must be the
    // fill.
    EXPECT_EQ(lines.back(), "jsAction: " + page(*registration->webView).scripts().back());
    EXPECT_TRUE(startsWith(lines.back(), "jsAction: setJson({"));
    // Every line before the fill counts as a note.
    Lines notes(lines.begin(), lines.end() - 1);
    switch (c.note) {
        case Note::none:
            EXPECT_TRUE(notes.empty());
            break;
        case Note::noData:
            EXPECT_EQ(notes, Lines{"no data"});
            break;
        case Note::parseError:
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_NE(notes[0], "no data");
            // A parse error gives one note that is neither "no data" nor a copy of the stored
            // text.
            EXPECT_EQ(notes[0].find("ruined"), std::string::npos)
                << "the stored text is not echoed";
            break;
    }
}

// Nothing stored gives "no data" and the defaults en and white. A number among the texts, or an
// array, falls back to those defaults with no note. Missing keys default per key. The editor
// record gives an empty language with the white theme.
INSTANTIATE_TEST_SUITE_P(
    Profiles, RegistrationPageData,
    ::testing::Values(
        PageCase{"nothing_stored", std::nullopt, Note::noData, pageTexts("en", "white")},
        PageCase{"registration", kRegistration, Note::none,
                 pageTexts("ja", "dark",
                           {{"last_name", "山田"},
                            {"first_name", "太郎"},
                            {"middle_name", "M"},
                            {"shain_id", "E123"},
                            {"company", "C"},
                            {"branch", "B"},
                            {"gender", "male"}})},
        PageCase{"editor_record", kEditorRecord, Note::none, pageTexts("", "white")},
        PageCase{"missing_theme_and_names", R"({"language":"en","shain_id":"E1","extra":"x"})",
                 Note::none, pageTexts("en", "white", {{"shain_id", "E1"}})},
        PageCase{"not_json", "ruined {", Note::parseError, pageTexts("en", "white")},
        PageCase{"a_number_among_the_texts", R"({"language":"ja","shain_id":7})", Note::none,
                 pageTexts("en", "white")},
        PageCase{"an_array", R"(["ja"])", Note::none, pageTexts("en", "white")}),
    [](const auto& info) { return std::string(info.param.name); });

// Each reload fills again and draws a new photo address; the set keeps only the distinct ones.
TEST_F(RegistrationTest, EveryFillDrawsANewPhotoAddress) {
    openRegistration();
    std::set<std::string> addresses;
    for (int i = 0; i < 5; ++i) {
        reloadPage();
        addresses.insert(pageTexts()["photo_url"]);
    }
    // Five draws from 99999 numbers coincide with a chance of about 1 in 10^4.
    EXPECT_GE(addresses.size(), 4u);
}

// ---- Saving ----

namespace {

// One form the page answers with, and the refusal message expected, if any.
struct SaveCase {
    const char* name;
    std::string form;
    std::optional<std::string> refusal;  // none: stored and "Registration successful"
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

class RegistrationSave : public RegistrationTest, public ::testing::WithParamInterface<SaveCase> {};

// Copies the full registration with one key replaced and writes it compactly. For example,
// formWith("first_name", "") differs from kRegistration only in first_name.
std::string formWith(const std::string& key, const std::string& value) {
    auto form = platform::json::parse(kRegistration);
    (*form)[key] = value;
    return platform::json::writeCompact(*form);
}

}  // namespace

TEST_P(RegistrationSave, ChecksInOrderThenKeepsTheFormAsThePageWroteIt) {
    const auto& c = GetParam();
    storeProfile(kEditorRecord);
    openRegistration();
    saveWithForm(c.form);

    auto lines = consoleLines();
    // The console first shows the followed link, then the getJson call, then the answer text
    // exactly as the page gave it.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3),
              (Lines{"link:brw.app://save-user", "getJson();", c.form}));
    if (c.refusal) {
        EXPECT_EQ(shownAlert(), errorAlert(*c.refusal));
        // A refused save leaves the earlier record stored.
        EXPECT_EQ(storedProfile(), kEditorRecord);
    } else {
        EXPECT_EQ(shownAlert(), kSuccess);
        // An accepted save stores the page's text unchanged, spacing and extra keys included.
        EXPECT_EQ(storedProfile(), c.form);
    }
    auto alert = frontAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->preferredStyle(), AlertControllerStyle::alert);
    EXPECT_EQ(alert->action("OK")->style(), AlertActionStyle::defaultStyle);
    // Whether it refuses or succeeds, the alert is presented with animation.
    EXPECT_TRUE(port.transitions().back().animated);
    // Pressing OK dismisses the alert and leaves the registration screen on top of Home.
    ASSERT_TRUE(port.pressAlertButton("OK"));
    runPastTransition();
    EXPECT_EQ(frontAlert(), nullptr);
    EXPECT_EQ(stackNames(), (Names{"Home", "UserRegistration"}));
}

// A form with both names empty is refused with "Last Name", so the last name is checked before the
// first. Only an empty text is refused: a single blank, a missing key and an empty object all
// pass. Theme, middle name and branch are never checked.
INSTANTIATE_TEST_SUITE_P(
    Forms, RegistrationSave,
    ::testing::Values(
        SaveCase{"complete", kRegistration, std::nullopt},
        SaveCase{"last_and_first_name_empty",
                 R"({"last_name":"","first_name":"","shain_id":"","language":""})",
                 "Please input Last Name"},
        SaveCase{"first_name_empty", formWith("first_name", ""), "Please input First Name"},
        SaveCase{"id_empty", formWith("shain_id", ""), "Please input ID"},
        SaveCase{"company_empty", formWith("company", ""), "Please input Company"},
        SaveCase{"gender_empty", formWith("gender", ""), "Please input Sex"},
        SaveCase{"language_empty", formWith("language", ""), "Please input Language"},
        SaveCase{"unchecked_keys_empty",
                 R"({"last_name":"A","theme":"","middle_name":"","branch":""})", std::nullopt},
        SaveCase{"one_blank_passes", formWith("last_name", " "), std::nullopt},
        SaveCase{"missing_keys_pass", R"({"last_name":"A"})", std::nullopt},
        SaveCase{"empty_object", "{}", std::nullopt},
        SaveCase{"extra_keys_and_spacing_kept", R"({ "last_name" : "A", "note" : "x" })",
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// An answer that the save must ignore, and the console lines it still produces.
struct IgnoredCase {
    const char* name;
    ScriptResult answer;
    bool echoed;  // the answer's text is written to the console
    bool parseError;
};

void PrintTo(const IgnoredCase& c, std::ostream* out) { *out << c.name; }

class RegistrationIgnoredAnswer : public RegistrationTest,
                                  public ::testing::WithParamInterface<IgnoredCase> {};

}  // namespace

TEST_P(RegistrationIgnoredAnswer, StoresNothingAndShowsNothing) {
    const auto& c = GetParam();
    storeProfile(kEditorRecord);
    openRegistration();
    saveWithAnswer(c.answer);
    EXPECT_EQ(shownAlert(), std::nullopt);
    EXPECT_EQ(storedProfile(), kEditorRecord);
    // The link and getJson lines, plus one line for the echoed text and one for a parse error. For
    // not_json that is 2 + 1 + 1 = 4.
    std::size_t expectedLines = 2 + c.echoed + c.parseError;
    EXPECT_EQ(consoleLines().size(), expectedLines);
    EXPECT_EQ(consoleLines().at(1), "getJson();");
}

// Text answers are echoed, and only the ones that are not JSON add a parse error. JSON text that
// is not an object of texts is echoed and ignored. Objects, numbers, no value and script errors
// print nothing further.
INSTANTIATE_TEST_SUITE_P(
    Answers, RegistrationIgnoredAnswer,
    ::testing::Values(
        IgnoredCase{"not_json", ScriptValue{std::string("last_name=A")}, true, true},
        IgnoredCase{"bare_text", ScriptValue{std::string(R"("A")")}, true, true},
        IgnoredCase{"a_number_value", ScriptValue{std::string(R"({"last_name":1})")}, true, false},
        IgnoredCase{"an_array", ScriptValue{std::string(R"([{"last_name":"A"}])")}, true, false},
        IgnoredCase{"an_object_not_a_text", ScriptValue{ScriptObject{R"({"last_name":"A"})"}},
                    false, false},
        IgnoredCase{"a_number", ScriptValue{3.0}, false, false},
        IgnoredCase{"nothing", ScriptValue{}, false, false},
        IgnoredCase{"script_error", ScriptResult(platform::Error{699, "ReferenceError"}), false,
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The profile photo's upload after a save ----

namespace {

// keptPhoto writes a photo before the screen opens; uploads is whether the save must send it.
struct UploadCase {
    const char* name;
    bool keptPhoto;
    std::string form;
    bool uploads;
};

void PrintTo(const UploadCase& c, std::ostream* out) { *out << c.name; }

class RegistrationUpload : public RegistrationTest,
                           public ::testing::WithParamInterface<UploadCase> {};

}  // namespace

TEST_P(RegistrationUpload, UploadsTheKeptPhotoUnderTheSavedIdentifier) {
    const auto& c = GetParam();
    // An identifier stored before must not name the upload: the saved one does.
    storeProfile(R"({"shain_id":"OLD"})");
    if (c.keptPhoto) writeProfilePhoto();
    openRegistration();
    saveWithForm(c.form);
    EXPECT_EQ(shownAlert(), kSuccess) << "shown at once, whatever the upload does";

    // The local object store stands in the upload's place. The key profile/jpg/E9.jpg lands as
    // E9.jpg in this folder.
    const auto object = std::filesystem::path(homePath()) / "ObjectStore/breathward/profile/jpg";
    if (c.uploads) {
        // The upload runs after the alert, so the test waits, with a limit of 20, for its success
        // line.
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] {
                auto lines = consoleLines();
                return std::find(lines.begin(), lines.end(), "S3 Upload Image ok") != lines.end();
            },
            20));
        EXPECT_EQ(readFile(object / "E9.jpg"), readFile(keptPhotoPath()));
        // The identifier stored earlier ("OLD") never names the object.
        EXPECT_FALSE(std::filesystem::exists(object / "OLD.jpg"));
        auto lines = consoleLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "S3UploadKeyName:profile/jpg/E9.jpg"),
                  lines.end());
    } else {
        // One second gives any upload time to start before the test checks that none did.
        runFor(1);
        for (const auto& line : consoleLines()) {
            EXPECT_FALSE(startsWith(line, "S3UploadKeyName:")) << line;
        }
        EXPECT_FALSE(std::filesystem::exists(object));
    }
}

// An upload needs both a kept photo and a shain_id in the saved form.
INSTANTIATE_TEST_SUITE_P(
    Photos, RegistrationUpload,
    ::testing::Values(UploadCase{"kept_photo", true, R"({"shain_id":"E9"})", true},
                      UploadCase{"no_kept_photo", false, R"({"shain_id":"E9"})", false},
                      UploadCase{"no_identifier", true, R"({"last_name":"A"})", false},
                      UploadCase{"empty_object", true, "{}", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistrationTest, ASaveThatCannotBeWrittenSaysWhyKeepsTheProfileAndUploadsNothing) {
    storeProfile(R"({"shain_id":"OLD"})");
    writeProfilePhoto();
    openRegistration();
    {
        // The settings stay read-only only while readOnly lives, and the test is skipped where no
        // such mount can be made.
        auto readOnly = readOnlySettings();
        if (!readOnly->isMounted()) GTEST_SKIP() << "no read-only mount: " << readOnly->problem();
        saveWithForm(kRegistration);
        EXPECT_EQ(shownAlert(), unwrittenSettingsAlert());
        EXPECT_EQ(storedProfile(), R"({"shain_id":"OLD"})");
        // Runs inside the block so that any upload attempt happens while the settings still cannot
        // be written.
        runFor(1);
    }
    for (const auto& line : consoleLines()) {
        EXPECT_FALSE(startsWith(line, "S3UploadKeyName:")) << line;
    }
    // Not even the object store's folder may appear.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(homePath()) / "ObjectStore"));
}

// ---- The page's links ----

namespace {

struct LinkCase {
    const char* link;
    Names stack;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.link; }

class RegistrationLink : public RegistrationTest, public ::testing::WithParamInterface<LinkCase> {};

}  // namespace

// Every page link is cancelled and written to the console first.
TEST_P(RegistrationLink, LeadsWhereItsCommandSays) {
    const auto& c = GetParam();
    openRegistration();
    auto outcome = followLink(*registration->webView, c.link);
    EXPECT_EQ(outcome, ScriptedWebEngine::Outcome::cancelled);
    EXPECT_EQ(consoleLines().at(0), std::string("link:") + c.link);
    EXPECT_EQ(stackNames(), c.stack);
    EXPECT_EQ(shownAlert(), std::nullopt);
    EXPECT_EQ(port.imagePicker(), nullptr);
    // Links switch screens without animation.
    for (const auto& transition : port.transitions()) EXPECT_FALSE(transition.animated);
    // Only the user link pushes a new registration screen; the other cases that keep this stack
    // leave the same screen in place.
    if (c.stack == Names{"Home", "UserRegistration"} && std::string(c.link) == "brw.app://user") {
        EXPECT_NE(stack().back(), registration) << "a new registration screen";
    }
}

// Commands match only their exact text, so a trailing slash, capitals, the camera command and
// another scheme all leave the screen where it is.
INSTANTIATE_TEST_SUITE_P(
    Links, RegistrationLink,
    ::testing::Values(LinkCase{"brw.app://home", {"Home"}},
                      // Home only: no measurement starts from this page.
                      LinkCase{"brw.app://check", {"Home"}},
                      LinkCase{"brw.app://history", {"Home", "History"}},
                      LinkCase{"brw.app://setting", {"Home", "Setting"}},
                      LinkCase{"brw.app://user", {"Home", "UserRegistration"}},
                      LinkCase{"brw.app://check/", {"Home", "UserRegistration"}},
                      LinkCase{"brw.app://HOME", {"Home", "UserRegistration"}},
                      LinkCase{"brw.app://camera", {"Home", "UserRegistration"}},
                      LinkCase{"https://example.com/", {"Home", "UserRegistration"}}),
    [](const auto& info) {
        // Characters that are not letters or digits become '_'. The index is appended so that
        // names stay unique even if two links flatten to the same text.
        std::string name = info.param.link;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name + "_" + std::to_string(info.index);
    });

// When the camera is denied, the user link ends at Home with the "Camera Access" alert instead of
// the registration screen.
TEST_F(RegistrationTest, UserLinkWithTheCameraRefusedEndsAtHomeWithTheAlert) {
    openRegistration();
    setAuthorization(platform::MediaType::video, platform::AuthorizationStatus::denied);
    followLink(*registration->webView, "brw.app://user");
    runPastTransition();
    EXPECT_EQ(stackNames(), Names{"Home"});
    ASSERT_NE(frontAlert(), nullptr);
    EXPECT_EQ(frontAlert()->title(), "Camera Access");
}

// ---- Taking the photo ----

namespace {

class RegistrationWithoutCameraTest : public RegistrationTest {
protected:
    // Points the camera at a device path that is absent, so no camera is available.
    std::string settingsText() const override {
        return "camera_source = v4l2:/dev/video-bw-missing\n";
    }
};

}  // namespace

TEST_F(RegistrationWithoutCameraTest, NoPickerShows) {
    openRegistration();
    followLink(*registration->webView, "brw.app://take-picture");
    runPastTransition();
    // With no camera, the take-picture link only prints "not support".
    EXPECT_EQ(consoleLines(), (Lines{"link:brw.app://take-picture", "not support"}));
    EXPECT_EQ(port.imagePicker(), nullptr);
    EXPECT_EQ(registration->presentedViewController(), nullptr);
}

namespace {

// A still image of 64 x 48 as the camera.
class RegistrationCameraTest : public RegistrationTest {
protected:
    // Writes a 64 x 48 JPEG with distinct quadrants into the fixture's folder and uses it as the
    // camera's source.
    std::string settingsText() const override {
        const auto file = folder.path() / "face.jpg";
        platform::test::writeQuadrantJpeg(file, 64, 48);
        return "camera_source = still-image:" + file.string() + "\n";
    }

    // Opens the picker by the page's link, and waits for the camera's picture.
    std::shared_ptr<ImagePickerController> openPicker() {
        followLink(*registration->webView, "brw.app://take-picture");
        runPastTransition();
        auto picker = port.imagePicker();
        if (!picker) {
            ADD_FAILURE() << "no picker shows";
            return nullptr;
        }
        // EXPECT rather than ASSERT, so the picker is still returned when no frame arrives in
        // time.
        EXPECT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return picker->previewLayer()->preview()->currentFrame() != nullptr; },
            platform::test::kCameraWait));
        return picker;
    }

    bwtest::TemporaryFolder folder{"bw-registration-camera"};
};

}  // namespace

TEST_F(RegistrationCameraTest, ARefusedCameraShowsNoPicker) {
    openRegistration();
    setAuthorization(platform::MediaType::video, platform::AuthorizationStatus::denied);
    followLink(*registration->webView, "brw.app://take-picture");
    runPastTransition();
    EXPECT_EQ(consoleLines(), (Lines{"link:brw.app://take-picture", "not support"}));
    EXPECT_EQ(port.imagePicker(), nullptr);
}

TEST_F(RegistrationCameraTest, APictureBecomesBothPhotosAndTheNewAddress) {
    openRegistration();
    const std::string oldAddress = pageTexts()["photo_url"];
    // The load count taken here later shows that the page was filled but not reloaded.
    const int loads = page(*registration->webView).finishedLoadCount();
    auto picker = openPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(registration->presentedViewController(), picker);
    EXPECT_EQ(picker->sourceType(), ImagePickerSourceType::camera);
    EXPECT_TRUE(port.transitions().back().animated);
    // The fill count before the picture is taken; the photo must add exactly one fill.
    const int fills = setJsonCalls();

    ASSERT_TRUE(port.takePicture());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return setJsonCalls() > fills; },
                                                   platform::test::kCameraWait));
    EXPECT_EQ(setJsonCalls(), fills + 1);
    runPastTransition();
    EXPECT_EQ(port.imagePicker(), nullptr);
    EXPECT_EQ(registration->presentedViewController(), nullptr);

    // The centred square of the picture, the same bytes in both files.
    const std::string pages = readFile(pagesPhotoPath());
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(readFile(keptPhotoPath()), pages);
    auto image = platform::Image::load(keptPhotoPath());
    ASSERT_TRUE(image);
    // The centred square of a 64 x 48 picture is 48 x 48.
    EXPECT_EQ(image->width(), 48);
    EXPECT_EQ(image->height(), 48);
    platform::test::expectQuadrants(*image);

    // The page was filled anew, not loaded again: what was typed stays.
    EXPECT_NE(pageTexts()["photo_url"], oldAddress);
    EXPECT_EQ(page(*registration->webView).finishedLoadCount(), loads);
    auto lines = consoleLines();
    // The console shows both photo paths being deleted before they are written again.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "deleteFile " + pagesPhotoPath()), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "deleteFile " + keptPhotoPath()), lines.end());
}

// A kept photo from before must be overwritten, and the page's copy must match the new one.
TEST_F(RegistrationCameraTest, ANewPictureReplacesTheKeptOne) {
    writeProfilePhoto();
    const std::string before = readFile(keptPhotoPath());
    openRegistration();
    auto picker = openPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(port.takePicture());
    // Waits until the kept file's bytes differ from the earlier ones.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return readFile(keptPhotoPath()) != before; }, platform::test::kCameraWait));
    EXPECT_EQ(readFile(pagesPhotoPath()), readFile(keptPhotoPath()));
}

TEST_F(RegistrationCameraTest, CancelWritesNothing) {
    openRegistration();
    const int fills = setJsonCalls();
    auto picker = openPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(port.cancelImagePicker());
    // A short run lets the cancel be handled before the dismissal transition is run past.
    runFor(0.01);
    runPastTransition();
    EXPECT_EQ(port.imagePicker(), nullptr);
    EXPECT_EQ(registration->presentedViewController(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(keptPhotoPath()));
    EXPECT_EQ(setJsonCalls(), fills);
    // Cancelling also stops the picker's capture session.
    EXPECT_FALSE(picker->captureSession()->isRunning());
}

// An empty media info closes the picker without writing a photo or filling the page.
TEST_F(RegistrationCameraTest, MediaWithoutAPictureOnlyClosesThePicker) {
    openRegistration();
    const int fills = setJsonCalls();
    auto picker = openPicker();
    ASSERT_NE(picker, nullptr);
    registration->savePickedImage(*picker, ImagePickerMediaInfo{});
    runPastTransition();
    EXPECT_EQ(port.imagePicker(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(keptPhotoPath()));
    EXPECT_EQ(setJsonCalls(), fills);
}

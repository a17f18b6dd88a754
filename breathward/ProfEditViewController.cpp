/*
 * The profile editor screen. makeProfEditScene lays out the form in code and binds its outlets.
 * viewDidLoad styles them, and viewWillAppear fills them from the stored profile and photo. Saving
 * checks the three fields, stores them as compact JSON under the profile key and dismisses the
 * screen. presentProfileEditor shows the screen modally inside a navigation controller of its own,
 * which is the one showCamera pushes the camera scene onto.
 */
#include "breathward/ProfEditViewController.h"

#include <algorithm>

#include "breathward/AppDelegate.h"
#include "breathward/Assets.h"
#include "breathward/CameraViewController.h"
#include "breathward/MainStoryboard.h"
#include "breathward/StoredProfile.h"
#include "platform/core/Console.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Json.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"

namespace breathward {

using platform::Console;
using namespace platform::ui;

namespace {

// Half of kFaceSize, so the face image is clipped to a circle.
constexpr double kFaceRadius = 75;
constexpr double kFrameRadius = 10;
constexpr double kMargin = 16;
constexpr double kInset = 20;
constexpr double kHeaderHeight = 56;
constexpr double kFaceSize = 150;
constexpr double kFieldHeight = 48;
constexpr double kCaptionHeight = 26;
constexpr double kButtonHeight = 56;
constexpr Color kHeaderColor = Color::rgba(56 / 255.0, 78 / 255.0, 157 / 255.0);

std::shared_ptr<Label> caption(const std::string& text, Rect frame) {
    auto label = std::make_shared<Label>(frame);
    label->setText(text);
    label->setTextColor(Color::darkGray());
    return label;
}

std::shared_ptr<TextField> field(Rect frame) {
    auto field = std::make_shared<TextField>(frame);
    field->setFont(Font::system(22));
    field->setBackgroundColor(Color::white());
    field->layer().setBorderWidth(1);
    field->layer().setBorderColor(Color::lightGray());
    field->layer().setCornerRadius(6);
    return field;
}

template <typename Action>
void onTap(Button& button, std::weak_ptr<ProfEditViewController> weak, Action action) {
    button.addAction(ControlEvent::touchUpInside, [weak, action](Control&) {
        if (auto self = weak.lock()) ((*self).*action)();
    });
}

}  // namespace

std::shared_ptr<ProfEditViewController> makeProfEditScene() {
    auto screen = std::make_shared<ProfEditViewController>();
    screen->setViewBuilder([](ViewController& controller) {
        auto& editor = static_cast<ProfEditViewController&>(controller);
        // One weak pointer is shared by the close, save and photo actions.
        std::weak_ptr<ProfEditViewController> weak = editor.sharedSelf<ProfEditViewController>();
        const Rect bounds = Screen::main().bounds();
        auto view = std::make_shared<View>(bounds);
        view->setBackgroundColor(Color::rgba(0.94, 0.94, 0.96));

        editor.scrollView = std::make_shared<ScrollView>(bounds);
        view->addSubview(editor.scrollView);

        // A column that a portrait phone fills and a landscape kiosk centres.
        const double width = std::min(bounds.width() - 2 * kMargin, 560.0);
        // On a 390-wide screen the width is 358 and inner is 318. On a 1024-wide one the width
        // stops at 560 and starts at x = 232.
        const double inner = width - 2 * kInset;
        // y is the next free row inside vwContent, starting under the header. Each block below
        // adds its own height and a gap.
        double y = kHeaderHeight + kInset;
        editor.vwContent =
            std::make_shared<View>(Rect{(bounds.width() - width) / 2, kMargin, width, 0});
        editor.vwContent->setBackgroundColor(Color::white());
        editor.scrollView->addSubview(editor.vwContent);

        editor.vwHeader = std::make_shared<View>(Rect{0, 0, width, kHeaderHeight});
        editor.vwHeader->setBackgroundColor(kHeaderColor);
        // The title leaves a square of header height at the right for the close button.
        auto title = std::make_shared<Label>(Rect{kInset, 0, inner - kHeaderHeight, kHeaderHeight});
        title->setText("ユーザー登録");
        title->setTextColor(Color::white());
        title->setFont(Font::system(20));
        editor.vwHeader->addSubview(title);
        auto close =
            std::make_shared<Button>(Rect{width - kHeaderHeight, 0, kHeaderHeight, kHeaderHeight});
        close->setTitle("\u2715");
        close->setTitleColor(Color::white());
        onTap(*close, weak, &ProfEditViewController::closeVW);
        editor.vwHeader->addSubview(close);
        editor.vwContent->addSubview(editor.vwHeader);

        editor.ivFace =
            std::make_shared<ImageView>(Rect{(width - kFaceSize) / 2, y, kFaceSize, kFaceSize});
        editor.ivFace->setBackgroundColor(Color::lightGray());
        // A placeholder from the assets. loadProfile replaces it with the saved photo when one
        // exists and decodes. Without a delegate or the asset, the grey background shows.
        if (auto delegate = AppDelegate::shared()) {
            if (auto image = imageAsset(delegate->context(), "Profile")) {
                editor.ivFace->setImage(std::make_shared<const platform::Image>(std::move(*image)));
            }
        }
        editor.vwContent->addSubview(editor.ivFace);
        y += kFaceSize + kInset;

        editor.vwContent->addSubview(caption("社員番号", {kInset, y, inner, kCaptionHeight}));
        y += kCaptionHeight;
        editor.textfieldEmployeeNumber = field({kInset, y, inner, kFieldHeight});
        editor.vwContent->addSubview(editor.textfieldEmployeeNumber);
        // Only half an inset follows a field, so each caption sits close to the field above it.
        y += kFieldHeight + kInset / 2;

        editor.vwContent->addSubview(caption("氏名", {kInset, y, inner, kCaptionHeight}));
        y += kCaptionHeight;
        editor.textFieldName = field({kInset, y, inner, kFieldHeight});
        editor.vwContent->addSubview(editor.textFieldName);
        y += kFieldHeight + kInset / 2;

        editor.vwContent->addSubview(caption("性別", {kInset, y, inner, kCaptionHeight}));
        y += kCaptionHeight;
        editor.segSex = std::make_shared<SegmentedControl>(std::vector<std::string>{"男性", "女性"},
                                                           Rect{kInset, y, inner, kButtonHeight});
        editor.vwContent->addSubview(editor.segSex);
        y += kButtonHeight + kInset;

        // The two buttons are equal, with one inset between them. With inner 318 each is 149 wide,
        // and the second starts at x = 189.
        const double half = (inner - kInset) / 2;
        editor.buttonSave = std::make_shared<Button>(Rect{kInset, y, half, kButtonHeight});
        editor.buttonSave->setTitle("保存");
        editor.buttonPhoto =
            std::make_shared<Button>(Rect{kInset * 2 + half, y, half, kButtonHeight});
        editor.buttonPhoto->setTitle("測定");
        for (const auto& button : {editor.buttonSave, editor.buttonPhoto}) {
            button->setTitleColor(Color::black());
            editor.vwContent->addSubview(button);
        }
        onTap(*editor.buttonSave, weak, &ProfEditViewController::onButtonSave);
        onTap(*editor.buttonPhoto, weak, &ProfEditViewController::onButtonPhoto);
        y += kButtonHeight + kInset;

        Rect content = editor.vwContent->frame();
        // The height does not depend on the width: 76 + 170 + 26 + 58 + 26 + 58 + 26 + 76 + 76 =
        // 592.
        content.size.height = y;
        editor.vwContent->setFrame(content);
        return view;
    });
    return screen;
}

void presentProfileEditor(ViewController& from) {
    auto editor = Storyboard(kMainStoryboard).instantiateViewController("ProfEdit");
    if (!editor) return;
    // The navigation controller gives showCamera something to push onto.
    from.present(std::make_shared<NavigationController>(std::move(editor)), true);
}

void ProfEditViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setTitle("ユーザー登録");
    if (ivFace) {
        ivFace->layer().setCornerRadius(kFaceRadius);
        ivFace->setClipsToBounds(true);
    }
    if (vwHeader) {
        vwHeader->layer().setCornerRadius(kFrameRadius);
        // Only the top corners are rounded, so the header's lower edge meets the content below it
        // squarely.
        vwHeader->layer().setMaskedCorners(CornerMask::minXMinY | CornerMask::maxXMinY);
    }
    if (vwContent) {
        vwContent->layer().setCornerRadius(kFrameRadius);
        vwContent->layer().setBorderWidth(1);
        vwContent->layer().setBorderColor(Color::darkGray());
    }
    for (const auto& button : {buttonSave, buttonPhoto}) {
        if (!button) continue;
        button->setBackgroundColor(Color::white());
        button->layer().setBorderWidth(1);
        button->layer().setBorderColor(Color::darkGray());
        button->layer().setCornerRadius(kFrameRadius);
    }
    if (segSex) segSex->setTitleTextAttributes({std::nullopt, Font::system(28)});
    const Rect bounds = Screen::main().bounds();
    // These are optional and unset until here. They come from the screen, not from the view, and
    // size the scroll view below.
    screenWidth = bounds.width();
    screenHeight = bounds.height();
    if (scrollView) {
        scrollView->setBounces(false);
        Rect frame = scrollView->frame();
        frame.size = {*screenWidth, *screenHeight};
        scrollView->setFrame(frame);
        // The scrollable height is twice the screen's, set apart from vwContent's computed height
        // of 592.
        scrollView->setContentSize({*screenWidth, *screenHeight * 2});
    }
}

void ProfEditViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    loadProfile();
}

void ProfEditViewController::loadProfile() {
    auto delegate = AppDelegate::shared();
    if (!delegate) return;
    std::string photo = delegate->profilePhotoPath();
    // The face changes only when a file exists at the delegate's photo path.
    if (ivFace && platform::FileManager::fileExists(photo)) {
        // A file that does not decode leaves the picture that shows.
        if (auto image = platform::Image::load(photo)) {
            ivFace->setImage(std::make_shared<const platform::Image>(std::move(*image)));
            // The radius is set again with each new image, matching the one set in viewDidLoad.
            ivFace->layer().setCornerRadius(kFaceRadius);
        }
    }
    auto profile = StoredProfile::loadForPage(delegate->context().standardUserDefaults());
    // An unreadable stored profile leaves the fields as they were.
    if (!profile.isReadable()) return;
    if (textfieldEmployeeNumber) textfieldEmployeeNumber->setText(profile.value("number"));
    if (textFieldName) textFieldName->setText(profile.value("username"));
    if (auto sex = profile.member("sex"); sex && segSex) {
        // "male" selects the first segment. Any other stored value selects the second.
        segSex->setSelectedSegmentIndex(*sex == "male" ? 0 : 1);
    }
}

void ProfEditViewController::saveProfile() {
    std::string number = textfieldEmployeeNumber ? textfieldEmployeeNumber->text() : "";
    std::string name = textFieldName ? textFieldName->text() : "";
    // Without the control, -1 makes the check below fail.
    int sex = segSex ? segSex->selectedSegmentIndex() : -1;
    // The checks run in field order and stop at the first one that fails, so only one alert shows.
    // The text is not trimmed, so a field of spaces passes.
    if (number.empty()) {
        showErrorAlert("社員番号を入力してください。");
        return;
    }
    if (name.empty()) {
        showErrorAlert("氏名を入力してください。");
        return;
    }
    if (sex < 0) {
        showErrorAlert("性別を選択してください。");
        return;
    }
    auto delegate = AppDelegate::shared();
    if (!delegate) return;
    // Segment 0 is stored as "male" and any other index as "female", so loadProfile's mapping
    // reads it back to the same segment.
    platform::json::Value record = {
        {"number", number},
        {"username", name},
        {"sex", sex == 0 ? "male" : "female"},
    };
    std::string text = platform::json::writeCompact(record);
    std::weak_ptr<ProfEditViewController> weak = sharedSelf<ProfEditViewController>();
    auto leave = [weak] {
        if (auto self = weak.lock()) self->dismiss(true);
    };
    // Writing fails only when memory runs out.
    if (text.empty()) {
        Console::writeLine("the profile could not be written as JSON");
        // The screen goes once the alert has been read, not under it.
        showErrorAlert("エラーがは発生しました。", leave);
        return;
    }
    Console::writeLine(text);
    // Only the profile key is written in this call. On failure the error goes to the console, and
    // the screen leaves from the alert.
    if (auto stored = storeSettings(delegate->context(), {{kProfileSettingKey, text}}); !stored) {
        Console::writeLine(stored.error().description);
        showErrorAlert("エラーがは発生しました。", leave);
        return;
    }
    // After a successful store the screen leaves at once, with no alert.
    leave();
}

void ProfEditViewController::showCamera() {
    auto navigation = navigationController();
    if (!navigation) return;
    auto screen = Storyboard(kMainStoryboard).instantiateViewController("Camera");
    if (!screen) return;
    if (auto camera = std::dynamic_pointer_cast<CameraViewController>(screen))
        camera->type = "prof";
    navigation->pushViewController(std::move(screen), true);
}

void ProfEditViewController::closeVW() { dismiss(true); }

void ProfEditViewController::showErrorAlert(const std::string& message,
                                            std::function<void()> then) {
    auto alert = std::make_shared<AlertController>("Error", message, AlertControllerStyle::alert);
    alert->addAction(std::make_shared<AlertAction>("OK", AlertActionStyle::defaultStyle,
                                                   [then = std::move(then)](AlertAction&) {
                                                       if (then) then();
                                                   }));
    present(alert, true);
}

}  // namespace breathward

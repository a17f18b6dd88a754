/*
 * Builds the footer's bar of five titled buttons in code and puts it into a MyFooterView. The
 * constructor instantiates the nib with the footer as owner. The nib function makes the bar and
 * binds its buttons to the owner's outlets, and loadFromNib then adds the bar stretched over the
 * footer's bounds.
 */
#include "breathward/MyFooterView.h"

#include <array>

#include "platform/ui/Storyboard.h"

namespace breathward {

using namespace platform::ui;

namespace {

// The layout is worked out at this width, and the autoresizing masks scale it to the real bounds.
// With five titles each slot is 480 / 5 = 96 wide, each button 96 - 8 = 88 wide and 60 - 8 = 52
// high.
constexpr double kDesignWidth = 480;
constexpr double kButtonInset = 4;
constexpr std::array<const char*, 5> kTitles = {"ホーム", "測定", "ユーザー登録", "メール設定",
                                                "設定"};

}  // namespace

MyFooterView::MyFooterView(Rect frame) : View(frame) {
    // Not through the virtual table: a subclass is not made yet.
    MyFooterView::loadFromNib();
}

void MyFooterView::loadFromNib() {
    auto objects = Nib("MyFooterView").instantiate(this);
    if (objects.empty()) return;
    // Only the first top-level object is used, and only when it is a View.
    auto content = std::dynamic_pointer_cast<View>(objects.front());
    if (!content) return;
    // The bar is made at the design width, so it is resized to the footer's bounds before it is
    // added.
    content->setFrame(bounds());
    content->setAutoresizingMask(AutoresizingMask::flexibleWidth |
                                 AutoresizingMask::flexibleHeight);
    addSubview(std::move(content));
}

std::vector<std::shared_ptr<Responder>> instantiateMyFooterViewNib(Responder* owner) {
    auto bar = std::make_shared<View>(Rect{0, 0, kDesignWidth, MyFooterView::kHeight});
    bar->setBackgroundColor(Color::white());
    bar->layer().setBorderWidth(1);
    bar->layer().setBorderColor(Color::lightGray());

    std::array<std::shared_ptr<Button>, kTitles.size()> buttons;
    const double slot = kDesignWidth / kTitles.size();
    for (std::size_t i = 0; i < kTitles.size(); ++i) {
        // Button i starts at 96 * i + 4, so the third (i = 2) sits at x = 196, leaving 8 between
        // neighbours.
        auto button = std::make_shared<Button>(Rect{slot * i + kButtonInset, kButtonInset,
                                                    slot - 2 * kButtonInset,
                                                    MyFooterView::kHeight - 2 * kButtonInset});
        button->setTitle(kTitles[i]);
        button->setFont(Font::system(13));
        button->setTitleColor(Color::darkGray());
        button->setAutoresizingMask(
            AutoresizingMask::flexibleLeftMargin | AutoresizingMask::flexibleWidth |
            AutoresizingMask::flexibleRightMargin | AutoresizingMask::flexibleHeight);
        bar->addSubview(button);
        buttons[i] = std::move(button);
    }
    // With any other owner the bar is still built but no outlets are bound. The fixed indices 0 to
    // 4 rely on kTitles holding exactly five titles.
    if (auto* footer = dynamic_cast<MyFooterView*>(owner)) {
        footer->btn1 = buttons[0];
        footer->btn2 = buttons[1];
        footer->btn3 = buttons[2];
        footer->btn4 = buttons[3];
        footer->btn5 = buttons[4];
    }
    return {bar};
}

}  // namespace breathward

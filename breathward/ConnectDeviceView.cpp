/*
 * Builds the connection overlay's content from the nib "ConnectDeviceView" and attaches it to the
 * overlay. The registered factory makes a clear, screen-sized view holding a centred white panel
 * with a title, a message, a spinning indicator and a back button. When the owner is a
 * ConnectDeviceView, the factory binds the panel and the button to its outlets. The constructor
 * instantiates that nib with the overlay as owner, so the outlets are already set when loadFromNib
 * frames the panel.
 */
#include "breathward/ConnectDeviceView.h"

#include <algorithm>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"

namespace breathward {

using namespace platform::ui;

namespace {

constexpr double kPanelWidth = 300;
constexpr double kPanelHeight = 240;
constexpr double kMargin = 20;

}  // namespace

ConnectDeviceView::ConnectDeviceView(Rect frame) : View(frame) { loadFromNib(); }

void ConnectDeviceView::loadFromNib() {
    auto objects = Nib(kConnectDeviceViewNib).instantiate(this);
    // A nib that yields nothing leaves the overlay with no subviews and both outlets unset.
    if (objects.empty()) return;
    auto content = std::dynamic_pointer_cast<View>(objects.front());
    if (!content) return;
    // The content is built at screen size and is refitted here to the overlay's own bounds. Its
    // flexible width and height then keep it following the overlay.
    content->setFrame(bounds());
    addSubview(content);
    // vwContent is set only by the factory's owner binding, so a different nib or owner skips the
    // border styling.
    if (!vwContent) return;
    vwContent->layer().setCornerRadius(20);
    vwContent->layer().setBorderWidth(1);
    vwContent->layer().setBorderColor(Color::darkGray());
}

void registerConnectDeviceViewNib(InterfaceRegistry& registry) {
    registry.registerNib(kConnectDeviceViewNib, [](Responder* owner) {
        const Rect screen = Screen::main().bounds();
        auto content = std::make_shared<View>(screen);
        content->setBackgroundColor(Color::clear());
        content->setAutoresizingMask(AutoresizingMask::flexibleWidth |
                                     AutoresizingMask::flexibleHeight);

        // The panel is at most 300 wide and keeps a 20-point margin on narrow screens. For
        // example, a 320-wide screen gives min(300, 280) = 280; a 414-wide screen gives 300 at x =
        // (414 - 300) / 2 = 57.
        const double width = std::min(kPanelWidth, screen.width() - 2 * kMargin);
        auto panel =
            std::make_shared<View>(Rect{(screen.width() - width) / 2,
                                        (screen.height() - kPanelHeight) / 2, width, kPanelHeight});
        panel->setBackgroundColor(Color::white());
        // Clipping cuts the subviews at the 20-point corner radius that loadFromNib sets later.
        panel->setClipsToBounds(true);
        content->addSubview(panel);

        auto title = std::make_shared<Label>(Rect{kMargin, kMargin, width - 2 * kMargin, 30});
        title->setText("Connecting to the tester");
        title->setFont(Font::system(20));
        title->setTextAlignment(TextAlignment::center);
        panel->addSubview(title);

        auto message = std::make_shared<Label>(Rect{kMargin, 60, width - 2 * kMargin, 50});
        message->setText("Switch the tester on and hold it near the microphone.");
        message->setFont(Font::system(15));
        message->setTextColor(Color::darkGray());
        message->setTextAlignment(TextAlignment::center);
        panel->addSubview(message);

        // The indicator's x of width / 2 - 20 centres its 40-point frame in the panel.
        auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::gray,
                                                               Rect{width / 2 - 20, 120, 40, 40});
        spinner->startAnimating();
        panel->addSubview(spinner);

        // With the 240-point panel the button spans y 180 to 224, leaving 16 points below it.
        auto back =
            std::make_shared<Button>(Rect{kMargin, kPanelHeight - 60, width - 2 * kMargin, 44});
        back->setTitle("Back");
        back->setTitleColor(Color::white());
        back->setBackgroundColor(Color::darkGray());
        back->layer().setCornerRadius(8);
        panel->addSubview(back);

        // The outlets are bound only for a ConnectDeviceView owner; any other owner gets the views
        // unbound.
        if (auto* overlay = dynamic_cast<ConnectDeviceView*>(owner)) {
            overlay->backButton = back;
            overlay->vwContent = panel;
        }
        // Only the clear content view is top-level, and loadFromNib takes the front object.
        return std::vector<std::shared_ptr<Responder>>{content};
    });
}

}  // namespace breathward

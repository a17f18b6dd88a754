/*
 * Tests the view layer: subview order and reparenting, rectangle conversion through a scrolled
 * view, autoresizing when a superview's frame changes, layer styling and sublayer order, the
 * changes a port is told of, and animation timing. Tests that check what a port hears create an
 * Application over a RecordingPort or a HeadlessPort for the test's length. RecordingPort answers
 * fixed screen and keyboard rectangles, finishes every transition inside the call and appends each
 * window and view change with its duration, so a test can compare the exact sequence the views
 * produced.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/core/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Port.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/WebEngine.h"
#include "platform/ui/Window.h"
#include "platform/ui/headless/HeadlessPort.h"

using namespace platform;
using namespace platform::ui;

namespace {

// A port that only writes down what it is told.
class RecordingPort : public Port {
public:
    // A 320 by 480 screen whose keyboard is 216 high and sits at its bottom edge: 264 + 216 = 480.
    Rect mainScreenBounds() const override { return {0, 0, 320, 480}; }
    Rect keyboardFrame() const override { return {0, 264, 320, 216}; }
    // Every font family is reported missing.
    bool hasFontFamily(const std::string&) const override { return false; }
    void windowChanged(Window& window) override { windows.push_back(&window); }
    void viewChanged(View& view, ViewChange change, double duration) override {
        // Appended in call order; the duration is 0 outside an animation block and the block's
        // duration inside one, as the alpha change in the port test shows.
        changes.push_back({&view, change, duration});
    }
    void showTransition(const std::shared_ptr<Transition>& transition) override {
        // Finishing inside the call makes every transition complete at once, with no turn of the
        // run loop.
        transition->finish();
    }
    // Views that ask this port for a web engine get null.
    std::shared_ptr<WebEngine> makeWebEngine(WebEngineClient&) override { return nullptr; }
    void openURL(const std::string&, std::function<void(bool)>) override {}

    // The defaulted equality lets whole change lists be compared in one expectation; the view is
    // compared by address.
    struct Change {
        const View* view;
        ViewChange change;
        double duration;
        bool operator==(const Change&) const = default;
    };
    std::vector<Change> changes;
    std::vector<const Window*> windows;
};

// Raw pointers in subviews() order, so an order can be compared with an expected list without
// touching ownership.
std::vector<const View*> subviewsOf(const View& view) {
    std::vector<const View*> result;
    for (const auto& subview : view.subviews()) result.push_back(subview.get());
    return result;
}

}  // namespace

TEST(ViewTest, SubviewsKeepTheirOrderAndMoveBetweenSuperviews) {
    auto parent = std::make_shared<View>();
    auto other = std::make_shared<View>();
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    parent->addSubview(a);
    parent->addSubview(b);
    // Index 0 puts c below a and b, giving c, a, b.
    parent->insertSubview(c, 0);
    EXPECT_EQ(subviewsOf(*parent), (std::vector<const View*>{c.get(), a.get(), b.get()}));
    // An index past the end moves a view that is already a subview to the end rather than adding
    // it twice.
    parent->insertSubview(c, 99);  // reordered to the top
    EXPECT_EQ(subviewsOf(*parent), (std::vector<const View*>{a.get(), b.get(), c.get()}));
    // Adding a to other takes it out of parent first, leaving b, c there.
    other->addSubview(a);
    EXPECT_EQ(a->superview(), other.get());
    EXPECT_EQ(subviewsOf(*parent), (std::vector<const View*>{b.get(), c.get()}));
    // A view never goes into its own subtree.
    a->addSubview(other);
    // a is already in other's subtree, so the call is ignored: other stays without a superview and
    // a gains no subview.
    EXPECT_EQ(other->superview(), nullptr);
    EXPECT_TRUE(a->subviews().empty());
    b->removeFromSuperview();
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_EQ(subviewsOf(*parent), (std::vector<const View*>{c.get()}));
}

TEST(ViewTest, AKeyboardFrameConvertsIntoAScrolledViewAndSubviewsFollowTheirSuperviewsSize) {
    // A scroll view 100 points down a window, scrolled 30 points: the keyboard
    // top at 500 in the window lies at 430 + 30 in the scroll view.
    auto window = std::make_shared<Window>(Rect{0, 0, 480, 800});
    auto content = std::make_shared<View>(Rect{0, 0, 480, 800});
    auto scroll = std::make_shared<ScrollView>(Rect{0, 100, 480, 700});
    window->addSubview(content);
    content->addSubview(scroll);
    scroll->setContentOffset({0, 30});
    // A null view means window coordinates: 500 minus the scroll view's origin of 100 gives 400,
    // plus the bounds origin of 30 from the content offset gives 430.
    Rect keyboard = scroll->convertRectFromView({0, 500, 480, 300}, nullptr);
    EXPECT_EQ(keyboard, Rect(0, 430, 480, 300));
    auto field = std::make_shared<View>(Rect{20, 300, 200, 40});
    scroll->addSubview(field);
    // Back out to the window: 300 - 30 + 100 = 370.
    EXPECT_EQ(field->convertRectToView(field->bounds(), nullptr), Rect(20, 370, 200, 40));
    // A frame is in the superview's bounds coordinates, so converting into the direct superview
    // gives the frame, scroll offset included.
    EXPECT_EQ(field->convertRectToView(field->bounds(), scroll.get()), field->frame());

    auto footer = std::make_shared<View>(Rect{0, 0, 300, 60});
    auto fill = std::make_shared<View>(footer->bounds());
    fill->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
    auto fixed = std::make_shared<View>(Rect{10, 10, 20, 20});
    footer->addSubview(fill);
    footer->addSubview(fixed);
    // The footer grows from 300 by 60 to 480 by 100; the fill, flexible in both sizes, grows by
    // 180 and 40, while the view with no mask keeps its frame.
    footer->setFrame({0, 700, 480, 100});
    EXPECT_EQ(fill->frame(), Rect(0, 0, 480, 100));
    EXPECT_EQ(fixed->frame(), Rect(10, 10, 20, 20));
    // setCenter moves only the origin: x = 100 - 480 / 2 = -140, y = 100 - 100 / 2 = 50.
    fill->setCenter({100, 100});
    EXPECT_EQ(fill->frame(), Rect(-140, 50, 480, 100));
}

TEST(ViewTest, FlexibleMarginsAndSidesShareASizeChangeInProportionToTheirSizes) {
    // A bar of five equal buttons stays a bar of five equal buttons; a view pinned to the
    // bottom by a flexible top margin stays there.
    constexpr AutoresizingMask kSpread = AutoresizingMask::flexibleLeftMargin |
                                         AutoresizingMask::flexibleWidth |
                                         AutoresizingMask::flexibleRightMargin;
    auto bar = std::make_shared<View>(Rect{0, 0, 480, 800});
    std::vector<std::shared_ptr<View>> buttons;
    for (int i = 0; i < 5; ++i) {
        // Five buttons 96 wide side by side cover the 480-point width, and each ends at the bar's
        // bottom, 740 + 60 = 800.
        buttons.push_back(std::make_shared<View>(Rect{96.0 * i, 740, 96, 60}));
        buttons.back()->setAutoresizingMask(kSpread | AutoresizingMask::flexibleTopMargin);
        bar->addSubview(buttons.back());
    }
    // Vertically only its bottom margin of 800 is flexible, so it absorbs the bar's 200-point
    // shrink and y stays 0.
    auto centred = std::make_shared<View>(Rect{140, 0, 200, 0});
    centred->setAutoresizingMask(AutoresizingMask::flexibleLeftMargin |
                                 AutoresizingMask::flexibleRightMargin |
                                 AutoresizingMask::flexibleBottomMargin);
    bar->addSubview(centred);

    // Width grows by 320: button i has margins 96i and 384 - 96i and width 96, all flexible, 480
    // in total, so each part grows by 320 / 480: width 96 to 160, left 96i to 160i. Height shrinks
    // by 200 and only the top margin is flexible, so 740 becomes 540.
    bar->setFrame({0, 0, 800, 600});
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(buttons[i]->frame(), Rect(160.0 * i, 540, 160, 60)) << "button " << i;
    }
    // Margins of 140 either side share the 320 points equally; a side that is not
    // flexible keeps its size, and a margin of zero size takes nothing.
    EXPECT_EQ(centred->frame(), Rect(300, 0, 200, 0));

    // Nothing to share in proportion: the flexible parts take equal shares.
    auto empty = std::make_shared<View>(Rect{0, 0, 0, 0});
    auto point = std::make_shared<View>(Rect{0, 0, 0, 0});
    point->setAutoresizingMask(AutoresizingMask::flexibleLeftMargin |
                               AutoresizingMask::flexibleWidth);
    empty->addSubview(point);
    // Left margin and width are both 0 and both flexible, so the 100 points split 50 and 50.
    empty->setFrame({0, 0, 100, 0});
    EXPECT_EQ(point->frame(), Rect(50, 0, 50, 0));
    // Shrinking never gives a negative size.
    empty->setFrame({0, 0, 0, 0});
    // Shrinking by 100 takes 50 from each of the 50-point parts, leaving both at zero.
    EXPECT_EQ(point->frame(), Rect(0, 0, 0, 0));
}

TEST(ViewTest, ThePortIsToldOfEveryChangeOfAViewItsLayerAndItsSublayers) {
    RecordingPort port;
    // With the application over this port, views report their changes to it.
    Application app(port);
    auto label = std::make_shared<Label>(Rect{0, 0, 100, 20});
    auto sublayer = std::make_shared<Layer>();
    label->setText("Date:");
    label->setText("Date:");  // unchanged: nothing to tell
    label->setFrame({0, 10, 100, 20});
    label->setHidden(true);
    // Corner radius, clipping, the sublayer insertion and the sublayer's frame each report as a
    // layer change of the label itself: four in all.
    label->layer().setCornerRadius(75);
    label->setClipsToBounds(true);
    label->layer().insertSublayer(sublayer, 0);
    sublayer->setFrame({0, 0, 10, 10});
    // Inside the block the change is reported with the block's 0.25 s duration.
    View::animate(0.25, [&] { label->setAlpha(0.5); });
    using C = RecordingPort::Change;
    const View* v = label.get();
    EXPECT_EQ(port.changes, (std::vector<C>{{v, ViewChange::content, 0},
                                            {v, ViewChange::frame, 0},
                                            {v, ViewChange::hidden, 0},
                                            {v, ViewChange::layer, 0},
                                            {v, ViewChange::layer, 0},
                                            {v, ViewChange::layer, 0},
                                            {v, ViewChange::layer, 0},
                                            {v, ViewChange::alpha, 0.25}}));
    EXPECT_EQ(label->layer().sublayers().front(), sublayer);
    // Inserting into a view's layer ties the sublayer to that view, which is why its frame change
    // was reported for the label.
    EXPECT_EQ(sublayer->view(), label.get());
    EXPECT_TRUE(label->clipsToBounds());
}

TEST(ViewTest, LayersKeepTheirLookAndInsertedLayersTheirOrder) {
    View view;
    Layer& layer = view.layer();
    // A new layer masks every corner until told otherwise.
    EXPECT_EQ(layer.maskedCorners(), CornerMask::all);
    layer.setCornerRadius(10);
    layer.setMaskedCorners(CornerMask::minXMinY | CornerMask::maxXMinY);
    layer.setBorderWidth(1);
    layer.setBorderColor(Color::darkGray());
    EXPECT_TRUE(contains(layer.maskedCorners(), CornerMask::maxXMinY));
    EXPECT_FALSE(contains(layer.maskedCorners(), CornerMask::minXMaxY));
    EXPECT_EQ(layer.borderColor(), Color::darkGray());

    auto focus = std::make_shared<Layer>();
    auto preview = std::make_shared<Layer>();
    layer.addSublayer(focus);
    layer.insertSublayer(preview, 0);  // below everything else in it
    EXPECT_EQ(layer.sublayers(), (std::vector<std::shared_ptr<Layer>>{preview, focus}));
    // Removal clears the superlayer link and leaves only focus.
    preview->removeFromSuperlayer();
    EXPECT_EQ(preview->superlayer(), nullptr);
    EXPECT_EQ(layer.sublayers().size(), 1u);
}

TEST(ViewTest, AnAnimationsChangesHoldAtOnceAndItsCompletionRunsWhenItEnds) {
    HeadlessPort port;
    Application app(port);
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 480, 800});
    bool finished = false;
    View::animate(
        0.25,
        [&] {
            // Values set in the block hold at once, as the reads after the call show; only their
            // display is animated.
            scroll->setContentInset({0, 0, 20, 0});
            scroll->setContentOffset({0, 20});
        },
        [&](bool done) { finished = done; });
    scroll->setScrollIndicatorInsets({0, 0, 20, 0});  // after the block: not animated
    EXPECT_EQ(scroll->contentInset().bottom, 20);
    EXPECT_EQ(scroll->contentOffset(), Point(0, 20));
    // Exactly two animated changes: the indicator insets, set after the block, are not among them.
    ASSERT_EQ(port.animatedChanges().size(), 2u);
    EXPECT_EQ(port.animatedChanges()[0].duration, 0.25);
    EXPECT_EQ(port.animatedChanges()[1].change, ViewChange::scroll);
    // The completion waits for the full 0.25 s: nothing at 0.2, then true once 0.05 more has
    // passed.
    RunLoop::main().runFor(0.2);
    EXPECT_FALSE(finished);
    RunLoop::main().runFor(0.05);
    EXPECT_TRUE(finished);
}

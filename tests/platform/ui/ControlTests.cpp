/*
 * Tests controls on the headless port. A tap reaches a button only when the button is visible,
 * enabled, sized, inside its parents and uncovered, and each refused tap carries a reason. Text
 * fields route typing, deletion and Return through their delegate, and segmented controls send
 * changes only for a person's choice. Named fonts fall back to the system font, and animated
 * images cycle their frames by delay. A fixture shows a form screen and adds views to it.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TextField.h"

using namespace platform;
using namespace platform::ui;
using namespace platform::ui::test;

namespace {

class ControlTest : public UiTest {
protected:
    void SetUp() override {
        form = screen("form");
        showMainWindow(form);
    }
    // Builds a T from the given arguments, adds it to the form's root view and returns it, so it
    // is shown at once in the main window.
    template <typename T, typename... Args>
    std::shared_ptr<T> add(Args&&... args) {
        auto view = std::make_shared<T>(std::forward<Args>(args)...);
        form->view()->addSubview(view);
        return view;
    }
    std::shared_ptr<RecordingController> form;
};

}  // namespace

TEST_F(ControlTest, ATapReachesAButtonOnlyWhereAPersonCouldTapIt) {
    auto button = add<Button>(Rect{20, 20, 100, 40});
    button->setTitle("Update");
    std::vector<std::string> actions;
    // Actions receive the control itself as sender, here cast back to the button to read its
    // title.
    button->addAction(ControlEvent::touchUpInside, [&](Control& sender) {
        actions.push_back(static_cast<Button&>(sender).title());
    });
    button->addAction(ControlEvent::touchUpInside, [&](Control&) { actions.push_back("second"); });
    ASSERT_TRUE(port.tap(*button));
    // Both actions run, in the order they were added.
    EXPECT_EQ(actions, (std::vector<std::string>{"Update", "second"}));
    EXPECT_EQ(port.shownText(*button), "Update");

    // Each case breaks one condition a tap needs, expects that exact reason, then restores it;
    // undo must leave the button tappable for the cases after.
    struct Case {
        const char* name;
        std::function<void(Button&, View& form)> change;
        std::function<void(Button&, View& form)> undo;
        std::string reason;
    };
    // Lives outside the lambdas that make and hide it; the overlay stays in the form, hidden, for
    // the later cases.
    std::shared_ptr<View> overlay;
    const std::vector<Case> cases = {
        {"hidden", [](Button& b, View&) { b.setHidden(true); },
         [](Button& b, View&) { b.setHidden(false); }, "the control is hidden"},
        {"hidden parent", [](Button&, View& f) { f.setHidden(true); },
         [](Button&, View& f) { f.setHidden(false); }, "the control lies in a hidden view"},
        {"transparent", [](Button& b, View&) { b.setAlpha(0); },
         [](Button& b, View&) { b.setAlpha(1); }, "the control is transparent"},
        {"disabled", [](Button& b, View&) { b.setEnabled(false); },
         [](Button& b, View&) { b.setEnabled(true); }, "the control is disabled"},
        {"no size",
         [](Button& b, View&) {
             // A zero-sized frame leaves nothing to touch.
             b.setFrame({20, 20, 0, 0});
         },
         [](Button& b, View&) {
             b.setFrame({20, 20, 100, 40});
         },
         "the control has no size"},
        {"outside its parent",
         [](Button& b, View&) {
             // At x -500 the 100-wide button ends at -400, wholly left of the form.
             b.setFrame({-500, 20, 100, 40});
         },
         [](Button& b, View&) {
             b.setFrame({20, 20, 100, 40});
         },
         "the control lies outside the views that hold it"},
        {"under an overlay",
         [&](Button&, View& f) {
             overlay = std::make_shared<View>(f.bounds());
             // A mostly opaque view over the button blocks the touch.
             overlay->setBackgroundColor(Color::rgba(0, 0, 0, 0.8));
             f.addSubview(overlay);
         },
         [&](Button&, View&) { overlay->setHidden(true); }, "the control is under another view"},
        {"removed", [](Button& b, View&) { b.removeFromSuperview(); },
         [](Button& b, View& f) { f.addSubview(b.sharedSelf<View>()); },
         "the control is in no shown window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so the count below shows the refused tap ran no action and the
        // successful one ran both.
        actions.clear();
        c.change(*button, *form->view());
        auto result = port.tap(*button);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().description, c.reason);
        c.undo(*button, *form->view());
        EXPECT_TRUE(port.tap(*button));
        // Two, because each action runs once on the successful tap.
        EXPECT_EQ(actions.size(), 2u);
    }
    // A label over the button lets the touch through, as on the phone.
    add<Label>(Rect{0, 0, 300, 300});
    EXPECT_TRUE(port.tap(*button));
}

TEST_F(ControlTest, TypingGoesThroughTheDelegateWhichMayRefuseAChange) {
    auto field = add<TextField>(Rect{20, 20, 200, 40});
    std::vector<std::string> asked;
    int changed = 0;
    // The range is in characters: after "a" each insert is at location 1 until é lands, so both
    // the refused x and é ask at "1,0".
    field->delegate.shouldChangeCharacters = [&](TextField& f, TextRange range,
                                                 const std::string& text) {
        asked.push_back(std::to_string(range.location) + "," + std::to_string(range.length) + ":" +
                        text);
        EXPECT_EQ(&f, field.get());
        return text != "x";  // this field takes no x
    };
    field->addAction(ControlEvent::editingChanged, [&](Control&) { ++changed; });

    ASSERT_TRUE(port.typeText(*field, "axé日"));
    // The refused x is dropped; é and 日 take several bytes each in UTF-8 but count as one
    // character, so the length is 3.
    EXPECT_EQ(field->text(), "aé日");
    EXPECT_EQ(field->length(), 3u);
    EXPECT_EQ(asked, (std::vector<std::string>{"0,0:a", "1,0:x", "1,0:é", "2,0:日"}));
    // Only accepted changes send editingChanged: four asks give three changes.
    EXPECT_EQ(changed, 3);
    ASSERT_TRUE(port.deleteBackward(*field));
    EXPECT_EQ(field->text(), "aé");
    // Deleting the last character asks to replace range {2,1} with nothing.
    EXPECT_EQ(asked.back(), "2,1:");

    // Text set in code is not a person's edit.
    asked.clear();
    // setText skips the delegate; the text is now 3 characters, so the range {2, 5} below would
    // end at 7.
    field->setText("465");
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(field->replaceCharacters({2, 5}, "x"));  // past the end

    field->setSecureTextEntry(true);
    // Secure entry shows one bullet per character of "465".
    EXPECT_EQ(port.shownText(*field), "•••");
}

TEST_F(ControlTest, TheReturnKeyAsksTheDelegateWhichMayCloseTheKeyboard) {
    auto field = add<TextField>(Rect{20, 20, 200, 40});
    std::vector<std::string> events;
    // The expected order is this: editing begins on the tap, shouldReturn runs on Return, and
    // resigning inside it ends editing before pressReturn returns.
    field->delegate.didBeginEditing = [&](TextField&) { events.push_back("began"); };
    field->delegate.didEndEditing = [&](TextField&) { events.push_back("ended"); };
    field->delegate.shouldReturn = [&](TextField& f) {
        events.push_back("return");
        f.resignFirstResponder();
        return true;
    };
    EXPECT_FALSE(port.pressReturn(*field));  // no keyboard yet
    // The tap makes the field first responder and brings up the keyboard.
    ASSERT_TRUE(port.tap(*field));
    EXPECT_TRUE(port.isKeyboardShown());
    ASSERT_TRUE(port.pressReturn(*field));
    EXPECT_EQ(events, (std::vector<std::string>{"began", "return", "ended"}));
    EXPECT_FALSE(port.isKeyboardShown());
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(ControlTest, ASegmentedControlStartsWithNoSelectionAndOnlyAPersonsChoiceSendsAChange) {
    auto segments =
        add<SegmentedControl>(std::vector<std::string>{"tls", "starttls"}, Rect{20, 20, 200, 40});
    int changes = 0;
    segments->addAction(ControlEvent::valueChanged, [&](Control&) { ++changes; });
    // No segment is selected at first, and the port shows no text for the control.
    EXPECT_EQ(segments->selectedSegmentIndex(), SegmentedControl::kNoSegment);
    EXPECT_EQ(port.shownText(*segments), "");

    // Choosing by index, as a person does, sends valueChanged.
    ASSERT_TRUE(port.chooseSegment(*segments, 1));
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
    EXPECT_EQ(port.shownText(*segments), "starttls");
    ASSERT_TRUE(port.chooseSegment(*segments, 1));  // already selected: no change
    EXPECT_EQ(changes, 1);
    // Index 2 is past the two segments, so the choice fails.
    EXPECT_FALSE(port.chooseSegment(*segments, 2));

    // Setting the index in code sends no change.
    segments->setSelectedSegmentIndex(0);
    EXPECT_EQ(changes, 1);
    segments->setSelectedSegmentIndex(7);  // no such segment: ignored
    EXPECT_EQ(segments->selectedSegmentIndex(), 0);
    // A negative index clears the selection, where the out-of-range 7 was ignored.
    segments->setSelectedSegmentIndex(-3);
    EXPECT_EQ(segments->selectedSegmentIndex(), SegmentedControl::kNoSegment);

    // The first attribute is left unset while the font is set to size 28.
    segments->setTitleTextAttributes({std::nullopt, Font::system(28)});
    EXPECT_EQ(segments->titleTextAttributes().font->size(), 28);
}

TEST(FontTest, ANamedFontFallsBackToTheSystemFontWhereTheDisplayLacksIt) {
    {
        // This port offers no font families, so the named font is missing and value_or falls back
        // to the system font at the same size; the block ends this port and application before the
        // second pair is made.
        HeadlessPort port;
        Application app(port);
        EXPECT_EQ(Font::named("HiraKakuProN-W3", 28), std::nullopt);
        Font font = Font::named("HiraKakuProN-W3", 28).value_or(Font::system(28));
        EXPECT_TRUE(font.isSystem());
        EXPECT_EQ(font.size(), 28);
    }
    // The second port offers the family, so the same name now resolves to it.
    HeadlessPort::Options options;
    options.fontFamilies = {"HiraKakuProN-W3"};
    HeadlessPort port(options);
    Application app(port);
    auto font = Font::named("HiraKakuProN-W3", 28);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->family(), "HiraKakuProN-W3");
}

TEST_F(ControlTest, AnAnimatedImageShowsEachFrameForItsDelayAndLoops) {
    auto imageView = add<ImageView>(Rect{0, 0, 50, 50});
    std::vector<AnimatedImageFrame> frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back({Image::make(1, 1, Image::PixelFormat::rgb).value(), 0.2});
    frames[2].delay = 0;  // shown as a short frame
    auto animation =
        std::make_shared<const AnimatedImage>(AnimatedImage::make(std::move(frames)).value());
    // Since the start: frame 0 until 0.2, frame 1 until 0.4, frame 2 until 0.5, then again.
    imageView->setAnimatedImage(animation);
    const auto& f = animation->frames();
    // shownImage gives the address of the frame's image inside the shared animation. At 0.25 that
    // is frame 1, at 0.45 frame 2, and at 0.55, past the loop at 0.5, frame 0 again.
    EXPECT_EQ(port.shownImage(*imageView), &f[0].image);
    runFor(0.25);
    EXPECT_EQ(port.shownImage(*imageView), &f[1].image);
    runFor(0.2);
    EXPECT_EQ(port.shownImage(*imageView), &f[2].image);
    runFor(0.1);
    EXPECT_EQ(port.shownImage(*imageView), &f[0].image);

    auto still = std::make_shared<const Image>(Image::make(2, 2, Image::PixelFormat::rgb).value());
    // A still image replaces the animation and clears animatedImage; setting nullptr then shows
    // nothing.
    imageView->setImage(still);
    EXPECT_EQ(port.shownImage(*imageView), still.get());
    EXPECT_EQ(imageView->animatedImage(), nullptr);
    imageView->setImage(nullptr);
    EXPECT_EQ(port.shownImage(*imageView), nullptr);
}

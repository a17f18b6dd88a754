#pragma once
// A rectangle of the screen model: frame, visibility, colours, its layer and
// its subviews in order (later ones lie above). Every change is told to the
// running application's port, which shows it; the model itself draws nothing.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Export.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"

namespace platform::ui {

class Window;

// What changed on a view, so that a port updates only that. `content` is the
// class's own state (a label's text, a button's title, a field's text, an
// image, a selected segment, table rows, ...); `scroll` a scroll view's sizes
// and offsets.
enum class ViewChange {
    frame,
    hidden,
    alpha,
    backgroundColor,
    opaque,
    layer,
    subviews,
    content,
    scroll
};

// How a subview follows a change of its superview's size: which of its margins and sides
// may change. Where several may, along one axis, they share the change in proportion to
// their sizes.
enum class AutoresizingMask : unsigned {
    none = 0,
    flexibleLeftMargin = 1,
    flexibleWidth = 2,
    flexibleRightMargin = 4,
    flexibleTopMargin = 8,
    flexibleHeight = 16,
    flexibleBottomMargin = 32,
};

constexpr AutoresizingMask operator|(AutoresizingMask a, AutoresizingMask b) {
    return static_cast<AutoresizingMask>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool contains(AutoresizingMask mask, AutoresizingMask flag) {
    return (static_cast<unsigned>(mask) & static_cast<unsigned>(flag)) ==
           static_cast<unsigned>(flag);
}

class BW_EXPORT View : public Responder {
public:
    View();
    explicit View(Rect frame);
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // In the superview's coordinates.
    Rect frame() const { return frame_; }
    void setFrame(Rect frame);
    // In the view's own coordinates: the size of the frame, at the origin
    // that a scroll view moves with its content offset.
    Rect bounds() const { return {boundsOrigin_, frame_.size}; }
    Point center() const { return {frame_.midX(), frame_.midY()}; }
    void setCenter(Point center);

    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque);
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
    AutoresizingMask autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(AutoresizingMask mask) { autoresizingMask_ = mask; }

    Layer& layer() { return *layer_; }
    const Layer& layer() const { return *layer_; }

    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    View* superview() const { return superview_; }
    // A view moves from its old superview. An index past the end appends.
    // Adding a view into itself or its own subtree does nothing.
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, std::size_t index);
    void removeFromSuperview();
    bool isDescendantOf(const View& view) const;
    // The window at the root of the view's tree, if the root is a window.
    Window* window() const;

    // Between this view's coordinates and another view's; no view means the
    // coordinates of the root of the tree (the window's, which are the
    // screen's).
    Rect convertRectFromView(Rect rect, const View* view) const;
    Rect convertRectToView(Rect rect, const View* view) const;

    // Whether a touch that lands on the view stops here (a label or an image
    // view lets it pass to what lies below, as on the phone).
    virtual bool receivesTouches() const { return true; }

    // Changes made in the block take their final values at once; the port
    // shows them moving over the duration. The completion runs on the main
    // run loop once the duration has passed.
    static void animate(double duration, const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = {});

    // Tells the running application's port that something of the view changed.
    void notifyChanged(ViewChange change);

protected:
    // A view that starts hidden without telling anyone (a window).
    View(Rect frame, bool hidden);
    void setBoundsOrigin(Point origin);
    // Called after the subviews changed (added, removed or reordered).
    virtual void didChangeSubviews() {}
    // Takes the keyboard from a text field in this view's tree.
    void resignKeyboardWithin();

private:
    friend class Layer;
    Point pointInRoot(Point point) const;

    Rect frame_;
    Point boundsOrigin_;
    bool hidden_ = false;
    double alpha_ = 1;
    std::optional<Color> backgroundColor_;
    bool opaque_ = true;
    AutoresizingMask autoresizingMask_ = AutoresizingMask::none;
    std::unique_ptr<Layer> layer_;
    std::vector<std::shared_ptr<View>> subviews_;
    View* superview_ = nullptr;
};

}  // namespace platform::ui

/*
 * Holds the view tree's model state and reports each real change through notifyChanged; every
 * setter returns early when the value is unchanged. setFrame moves each subview by its
 * autoresizing mask using resizedSpan, then calls setFrame on it, so one resize runs down the
 * whole subtree. The superview owns its subviews through shared_ptr, in order, and each subview
 * points back with a raw pointer; insertSubview, removeFromSuperview and the destructor keep both
 * links in step. Coordinate conversions all go through pointInRoot, which adds frame origins less
 * bounds origins on the way up to the root.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <utility>

#include "platform/ui/Application.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

// One axis of a subview after its superview's length changed by delta: the flexible ones of
// the leading margin, the length and the trailing margin share the change in proportion to
// their sizes (equally while all are zero). The length never goes below zero.
std::pair<double, double> resizedSpan(double origin, double length, double oldSuperLength,
                                      double delta, bool leading, bool flexibleLength,
                                      bool trailing) {
    // The number of flexible parts, used for an equal split when every flexible part has zero
    // size.
    const int count = int(leading) + int(flexibleLength) + int(trailing);
    if (delta == 0 || count == 0) return {origin, length};
    // Negative parts count as zero, so a part hanging outside the superview cannot reverse the
    // share of the others.
    const double leadingPart = leading ? std::max(0.0, origin) : 0;
    const double lengthPart = flexibleLength ? std::max(0.0, length) : 0;
    // With origin 10, length 80, old super length 100, delta 50, and only the leading margin and
    // the length flexible: the parts are 10 and 80 (total 90), so the origin becomes about 15.56
    // and the length about 124.44.
    const double trailingPart = trailing ? std::max(0.0, oldSuperLength - origin - length) : 0;
    const double total = leadingPart + lengthPart + trailingPart;
    auto share = [&](bool flexible, double part) {
        if (!flexible) return 0.0;
        // When the total is zero the change splits equally: a delta of 30 over two flexible parts
        // gives 15 to each.
        return total > 0 ? delta * part / total : delta / count;
    };
    return {origin + share(leading, leadingPart),
            std::max(0.0, length + share(flexibleLength, lengthPart))};
}

}  // namespace

View::View() : View(Rect{}) {}

View::View(Rect frame) : View(frame, false) {}

View::View(Rect frame, bool hidden)
    : frame_(frame), hidden_(hidden), layer_(std::make_unique<Layer>()) {
    // The layer points back at its view; the destructor clears this link.
    layer_->view_ = this;
}

View::~View() {
    // A subview that another owner keeps alive must not keep pointing at this view after it is
    // freed.
    for (auto& subview : subviews_) subview->superview_ = nullptr;
    layer_->view_ = nullptr;
}

void View::setFrame(Rect frame) {
    if (frame_ == frame) return;
    Size old = frame_.size;
    frame_ = frame;
    double dw = frame.size.width - old.width;
    double dh = frame.size.height - old.height;
    // A pure move changes no size, so the subviews keep their frames.
    if (dw != 0 || dh != 0) {
        for (auto& subview : subviews_) {
            const AutoresizingMask mask = subview->autoresizingMask_;
            Rect f = subview->frame_;
            // Each axis is resized on its own: left and right margins with the width, top and
            // bottom margins with the height.
            auto [x, width] = resizedSpan(f.origin.x, f.size.width, old.width, dw,
                                          contains(mask, AutoresizingMask::flexibleLeftMargin),
                                          contains(mask, AutoresizingMask::flexibleWidth),
                                          contains(mask, AutoresizingMask::flexibleRightMargin));
            auto [y, height] = resizedSpan(f.origin.y, f.size.height, old.height, dh,
                                           contains(mask, AutoresizingMask::flexibleTopMargin),
                                           contains(mask, AutoresizingMask::flexibleHeight),
                                           contains(mask, AutoresizingMask::flexibleBottomMargin));
            // Going through setFrame resizes this subview's own subviews and notifies it, so
            // descendants are reported before this view.
            subview->setFrame({x, y, width, height});
        }
    }
    notifyChanged(ViewChange::frame);
}

void View::setCenter(Point center) {
    // Keeps the size and moves the origin: center (50,50) with size 20×10 gives origin (40,45).
    setFrame({{center.x - frame_.size.width / 2, center.y - frame_.size.height / 2}, frame_.size});
}

void View::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    notifyChanged(ViewChange::hidden);
}

void View::setAlpha(double alpha) {
    // The value is clamped before the comparison, so a value that clamps to the current alpha
    // reports nothing.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha_ == alpha) return;
    alpha_ = alpha;
    notifyChanged(ViewChange::alpha);
}

void View::setBackgroundColor(std::optional<Color> color) {
    if (backgroundColor_ == color) return;
    backgroundColor_ = color;
    notifyChanged(ViewChange::backgroundColor);
}

void View::setOpaque(bool opaque) {
    if (opaque_ == opaque) return;
    opaque_ = opaque;
    notifyChanged(ViewChange::opaque);
}

void View::setBoundsOrigin(Point origin) {
    if (boundsOrigin_ == origin) return;
    boundsOrigin_ = origin;
    notifyChanged(ViewChange::scroll);
}

void View::addSubview(std::shared_ptr<View> view) {
    // An index equal to the count appends.
    insertSubview(std::move(view), subviews_.size());
}

void View::insertSubview(std::shared_ptr<View> view, std::size_t index) {
    // isDescendantOf is true for this view and every ancestor, so this check rejects any insertion
    // that would make a cycle.
    if (!view || view.get() == this || isDescendantOf(*view)) return;
    if (view->superview_ == this) {
        // Reordering within this view: take it out first, then put it back.
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        auto oldIndex = static_cast<std::size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // Erasing shifts later entries down by one. With [A,B,C], moving A to index 2 (before C)
        // erases A to give [B,C], then inserts at 1 to give [B,A,C].
        if (index > oldIndex) --index;
    } else {
        // Leaving another superview updates and notifies that parent first.
        view->removeFromSuperview();
    }
    // An index past the end appends.
    index = std::min(index, subviews_.size());
    view->superview_ = this;
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), std::move(view));
    didChangeSubviews();
    notifyChanged(ViewChange::subviews);
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    // Must run before superview_ is cleared, because isDescendantOf needs the chain up to this
    // view intact.
    resignKeyboardWithin();
    superview_ = nullptr;
    // The list may hold the last reference: keep the view until it is out.
    std::shared_ptr<View> keep;
    std::erase_if(parent->subviews_, [&](const std::shared_ptr<View>& subview) {
        if (subview.get() != this) return false;
        keep = subview;
        return true;
    });
    // The hook and the notification go to the parent, whose list changed.
    parent->didChangeSubviews();
    parent->notifyChanged(ViewChange::subviews);
}

void View::resignKeyboardWithin() {
    Application* app = Application::shared();
    if (!app) return;
    // A field that leaves the screen gives the keyboard up, as on the phone.
    if (auto field = app->firstResponder(); field && field->isDescendantOf(*this)) {
        field->resignFirstResponder();
    }
}

bool View::isDescendantOf(const View& view) const {
    // The loop starts at this view, so a view counts as its own descendant.
    for (const View* v = this; v; v = v->superview_) {
        if (v == &view) return true;
    }
    return false;
}

Window* View::window() const {
    const View* root = this;
    while (root->superview_) root = root->superview_;
    // The result is null when the root is not a Window.
    return dynamic_cast<Window*>(const_cast<View*>(root));
}

Point View::pointInRoot(Point point) const {
    // The root's own frame is never added, so the result is in the root's coordinates. A point
    // (5,5) in a view at frame origin (10,20) with bounds origin (0,0), directly under the root,
    // gives (15,25).
    for (const View* v = this; v->superview_; v = v->superview_) {
        point.x += v->frame_.origin.x - v->boundsOrigin_.x;
        point.y += v->frame_.origin.y - v->boundsOrigin_.y;
    }
    return point;
}

Rect View::convertRectFromView(Rect rect, const View* view) const {
    // With no view, the rect is already in root coordinates.
    Point inRoot = view ? view->pointInRoot(rect.origin) : rect.origin;
    Point mine = pointInRoot({0, 0});
    return {{inRoot.x - mine.x, inRoot.y - mine.y}, rect.size};
}

Rect View::convertRectToView(Rect rect, const View* view) const {
    Point inRoot = pointInRoot(rect.origin);
    Point theirs = view ? view->pointInRoot({0, 0}) : Point{0, 0};
    return {{inRoot.x - theirs.x, inRoot.y - theirs.y}, rect.size};
}

void View::animate(double duration, const std::function<void()>& changes,
                   std::function<void(bool finished)> completion) {
    Application* app = Application::shared();
    // Without an application the changes and the completion run synchronously, with finished true.
    if (!app) {
        if (changes) changes();
        if (completion) completion(true);
        return;
    }
    // Saves the enclosing duration so that nested animate calls restore it; a negative duration
    // becomes zero.
    double outer = std::exchange(app->animationDuration_, std::max(0.0, duration));
    if (changes) changes();
    app->animationDuration_ = outer;
    if (completion) {
        // The completion always reports true, once the delay has passed.
        app->scheduleAfter(std::max(0.0, duration),
                           [completion = std::move(completion)] { completion(true); });
    }
}

void View::notifyChanged(ViewChange change) {
    // With no running application the change is reported nowhere.
    if (Application* app = Application::shared()) app->viewChanged(*this, change);
}

}  // namespace platform::ui

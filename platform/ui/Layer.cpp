/*
 * Keeps a tree of layers in which each layer owns its sublayers and points back to its superlayer
 * without owning it. Every property change walks up to the root to tell the view that owns the
 * tree.
 */
#include "platform/ui/Layer.h"

#include <algorithm>

#include "platform/ui/View.h"

namespace platform::ui {

Layer::~Layer() {
    // Sublayers owned elsewhere as well live on; clearing their back pointer keeps them from
    // reaching this destroyed parent.
    for (auto& sublayer : sublayers_) sublayer->superlayer_ = nullptr;
}

void Layer::setCornerRadius(double radius) {
    if (cornerRadius_ == radius) return;
    cornerRadius_ = radius;
    changed();
}

void Layer::setMaskedCorners(CornerMask corners) {
    if (maskedCorners_ == corners) return;
    maskedCorners_ = corners;
    changed();
}

void Layer::setBorderWidth(double width) {
    if (borderWidth_ == width) return;
    borderWidth_ = width;
    changed();
}

void Layer::setBorderColor(std::optional<Color> color) {
    if (borderColor_ == color) return;
    borderColor_ = color;
    changed();
}

void Layer::setMasksToBounds(bool masks) {
    if (masksToBounds_ == masks) return;
    masksToBounds_ = masks;
    changed();
}

void Layer::setFrame(Rect frame) {
    if (frame_ == frame) return;
    frame_ = frame;
    changed();
}

void Layer::insertSublayer(std::shared_ptr<Layer> layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    // Refuses a layer that is this one's ancestor, since inserting it would make a cycle.
    for (Layer* up = this; up; up = up->superlayer_) {
        if (up == layer.get()) return;
    }
    // Detaching first can shrink this very list when the layer was already here, so the index is
    // clamped only afterwards.
    layer->removeFromSuperlayer();
    index = std::min(index, sublayers_.size());
    layer->superlayer_ = this;
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), std::move(layer));
    changed();
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    insertSublayer(std::move(layer), sublayers_.size());
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (!parent) return;
    superlayer_ = nullptr;
    // Hold the layer until it is out of the list: the list may be its last owner.
    std::shared_ptr<Layer> keep;
    std::erase_if(parent->sublayers_, [&](const std::shared_ptr<Layer>& sublayer) {
        if (sublayer.get() != this) return false;
        keep = sublayer;
        return true;
    });
    parent->changed();
}

View* Layer::view() const {
    const Layer* layer = this;
    while (layer->superlayer_) layer = layer->superlayer_;
    // Returns the root's view pointer, null when the root is not a view's own layer.
    return layer->view_;
}

void Layer::changed() {
    if (View* owner = view()) owner->notifyChanged(ViewChange::layer);
}

}  // namespace platform::ui

#pragma once
// The drawing properties of a view (corner radius, masked corners, border,
// clipping) and the extra layers inserted into it, such as a camera preview.
// Inserted layers lie above the view's background and below its subviews.

#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Export.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

class View;

class BW_EXPORT Layer {
public:
    Layer() = default;
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    CornerMask maskedCorners() const { return maskedCorners_; }
    void setMaskedCorners(CornerMask corners);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    std::optional<Color> borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<Color> color);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);

    // The frame of an inserted layer, in its superlayer's coordinates. A
    // view's own layer follows the view's frame instead.
    Rect frame() const { return frame_; }
    void setFrame(Rect frame);

    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    // An index past the end appends. A layer moves from its old superlayer.
    void insertSublayer(std::shared_ptr<Layer> layer, std::size_t index);
    void addSublayer(std::shared_ptr<Layer> layer);
    void removeFromSuperlayer();
    Layer* superlayer() const { return superlayer_; }

    // The view whose layer this is, or holds this one among its sublayers.
    View* view() const;

protected:
    // Tells the port that the owning view's layer changed.
    void changed();

private:
    friend class View;
    double cornerRadius_ = 0;
    CornerMask maskedCorners_ = CornerMask::all;
    double borderWidth_ = 0;
    std::optional<Color> borderColor_;
    bool masksToBounds_ = false;
    Rect frame_;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    Layer* superlayer_ = nullptr;
    View* view_ = nullptr;  // set for a view's own layer
};

}  // namespace platform::ui

#pragma once
// Points, sizes, rectangles and insets of the screen model, in points with the
// origin at the top left and y growing downwards.

#include <algorithm>

namespace platform::ui {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point origin, Size size) : origin(origin), size(size) {}
    Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    // Half-open: the right and bottom edges lie outside.
    bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// Which corners a corner radius rounds, named by the edges that meet there.
enum class CornerMask : unsigned {
    none = 0,
    minXMinY = 1,  // top left
    maxXMinY = 2,  // top right
    minXMaxY = 4,  // bottom left
    maxXMaxY = 8,  // bottom right
    all = 15,
};

constexpr CornerMask operator|(CornerMask a, CornerMask b) {
    return static_cast<CornerMask>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr CornerMask operator&(CornerMask a, CornerMask b) {
    return static_cast<CornerMask>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
constexpr bool contains(CornerMask mask, CornerMask corner) { return (mask & corner) == corner; }

}  // namespace platform::ui

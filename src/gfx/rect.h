#pragma once
// A rectangle: its top-left corner and its size, in whatever units its user works in (logical
// units for pages and hit tests, user space for the canvas).

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;

    float right() const { return x + w; }
    float bottom() const { return y + h; }
    // x <= px < x + w and y <= py < y + h, so two rectangles that share an edge never both hold
    // a point on it.
    bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    bool operator==(const Rect&) const = default;
};

#pragma once
// The canvas's Cairo objects; only the drawing modules include this.
#include <cairo.h>

#include <memory>
#include <vector>

#include "gfx/canvas.h"

// Clip masks take one byte per pixel and are made for every clipped element, so their buffers are
// reused. A buffer comes back with the box it was written in; only that box needs clearing.
struct MaskPool {
    struct Box {
        uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    struct Entry {
        std::unique_ptr<std::vector<uint8_t>> bytes;
        Box dirty;
    };
    std::vector<Entry> free;
};

struct CanvasBackend {
    cairo_surface_t* surface = nullptr;  // over Canvas::pixmap's bytes
    cairo_t* cr = nullptr;
    const uint8_t* data = nullptr;
    uint32_t width = 0, height = 0;
    // Surface over the current clip mask, kept while the mask's bytes stay the same.
    cairo_surface_t* mask_surface = nullptr;
    std::shared_ptr<const std::vector<uint8_t>> mask_bytes;
    std::shared_ptr<MaskPool> mask_pool = std::make_shared<MaskPool>();

    CanvasBackend() = default;
    CanvasBackend(const CanvasBackend&) = delete;
    CanvasBackend& operator=(const CanvasBackend&) = delete;
    ~CanvasBackend();

    void drop();
    void drop_context();
    void drop_mask_surface();
};

// The context over the canvas's pixmap (made or rebuilt as needed); null when the pixmap cannot
// be drawn on.
cairo_t* canvas_context(Canvas& canvas);
// A surface over the current clip mask, or null when there is none.
cairo_surface_t* canvas_mask_surface(Canvas& canvas);
// Drops a context that went into an error state, so the next operation starts clean.
void canvas_settle(Canvas& canvas);
// False (and the matrix untouched) when the transform cannot be inverted or is not finite.
bool set_cairo_matrix(cairo_t* cr, const Transform& t);
Point apply_transform(const Transform& t, double x, double y);

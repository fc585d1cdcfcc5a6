#pragma once
// What the canvas's drawing modules share besides the Cairo objects: pixel sums, the rectangle
// rule and path geometry, paints, and the keys of recorded commands.
#include <cairo.h>

#include <cstdint>
#include <optional>

#include "gfx/canvas.h"
#include "gfx/canvas_backend.h"
#include "gfx/key_hash.h"
#include "gfx/rect.h"

// A pixel loop kept out of line and out of constant propagation, so the optimiser cannot trade
// its vector form for branches on values it knows at one call. Clang has no noipa; out of line is
// the nearest it offers.
#if defined(__clang__)
#define PIXEL_LOOP [[gnu::noinline]]
#else
#define PIXEL_LOOP [[gnu::noipa]]
#endif

// x / 255 rounded, for x up to 255 * 255.
inline uint32_t div255(uint32_t v) {
    v += 128;
    return (v + (v >> 8)) >> 8;
}

// ---------------------------------------------------------------------------------------------
// Geometry (gfx/paths.cpp)

// The program's rectangle rule: width and height at least 0.001 (NaN counts as 0.001); refused
// when an edge is not finite, the edges are out of order, or a side reaches the largest f32.
std::optional<Rect> make_rect(float x, float y, float w, float h);
Path rect_path(float left, float top, float right, float bottom);
std::optional<Path> ellipse_path(float cx, float cy, float rx, float ry);
// False when a point of the path lands where the rasteriser's fixed-point coordinates would wrap.
bool path_in_device_range(const Path& path, const Transform& t);
// A rectangle far larger than the frame is cut down to a generous area around it first, so it
// still paints what the frame shows. Only possible when the transform keeps axes. The edges are
// cut in place (kept as edges: an edge the cut leaves alone stays exactly where it was); false
// when nothing of the rectangle is left.
bool limit_edges(const Canvas& c, float& left, float& top, float& right, float& bottom);
void emit_path(cairo_t* cr, const Path& path);
// Pixel-aligned device box (x0, y0, x1, y1) of a user-space box under the current matrix.
void device_box(cairo_t* cr, double ux0, double uy0, double ux1, double uy1, double box[4]);

// ---------------------------------------------------------------------------------------------
// Paints (gfx/paint.cpp)

cairo_pattern_t* make_pattern(const Paint& p);
bool paint_is_invisible(const Paint& p);

// ---------------------------------------------------------------------------------------------
// Command keys (see DrawCommand::key): only made while a page is recorded, outside its live parts
// (gfx/canvas_backend.cpp).

inline bool keying(const Canvas& c) { return c.backend && c.backend->keyed && c.backend->live_depth == 0; }
void add_transform(KeyHash& k, const Transform& t);
void add_path(KeyHash& k, const Path& path);
void add_paint(KeyHash& k, const Paint& p);
// The clip's share of a key; false when the clip cannot be told by its key.
bool add_clip(KeyHash& k, const std::optional<ClipMask>& clip);

// ---------------------------------------------------------------------------------------------
// Rectangles straight into the pixels, false when they do not apply (gfx/solid_fill.cpp,
// gfx/gradient_fill.cpp).

// A solid paint over the rectangle (logical units), when its edges fall on whole pixels and there
// is no clip.
bool fill_rect_solid_direct(Canvas& canvas, double left, double top, double right, double bottom, const Paint& paint);
// A gradient over the rectangle, when the transform keeps axes.
bool fill_rect_gradient_direct(Canvas& c, float left, float top, float right, float bottom, const Paint& paint);

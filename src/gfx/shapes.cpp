// Filling and stroking shapes: every shape becomes a path, drawn by the rasteriser through the
// clip mask; rectangles take the direct fills where those apply.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "gfx/canvas_parts.h"
#include "gfx/page_layer.h"

namespace {

// The line width is in user units, so the transform scales it. The dash lengths count only when
// dashed is set.
struct StrokeStyle {
    double width;
    bool round;
    bool dashed;
    Dash dash;
};

// Cairo puts the whole context into an error state for a negative or all-zero dash, which would
// stop later drawing too; such a dash gives a solid line instead.
void set_stroke_style(cairo_t* cr, const StrokeStyle& s) {
    cairo_set_line_width(cr, s.width);
    cairo_set_miter_limit(cr, 4.0);
    cairo_set_line_cap(cr, s.round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, s.round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    double sum = double(s.dash.on) + double(s.dash.off);
    if (s.dashed && s.dash.on >= 0 && s.dash.off >= 0 && sum > 0 && std::isfinite(sum)) {
        double d[2] = {s.dash.on, s.dash.off};
        cairo_set_dash(cr, d, 2, 0);
    } else {
        cairo_set_dash(cr, nullptr, 0, 0);
    }
}

// The device rows a path can touch: its points bound its curves; a stroke reaches out by at most
// its miter length (the limit is 4, so twice the width) in any direction.
std::pair<uint32_t, uint32_t> path_rows(const Canvas& c, const Path& path, double stroke_width) {
    const Transform& t = c.transform();
    double top = INFINITY, bottom = -INFINITY;
    for (const auto& s : path.segments()) {
        int n = s.verb == Path::Verb::Cubic ? 3 : (s.verb == Path::Verb::Close ? 0 : 1);
        for (int i = 0; i < n; ++i) {
            // Only the device y is needed, and ky brings x into it when the transform rotates or
            // skews. Close adds no point of its own.
            double y = double(t.ky) * s.p[i].x + double(t.sy) * s.p[i].y + t.ty;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // One pixel more on each side for the anti-aliased edge.
    double reach = 2 * stroke_width * (std::fabs(double(t.ky)) + std::fabs(double(t.sy))) + 1;
    return touched_rows(c, top - reach, bottom + reach);
}

// Draws one path on the target's Cairo context in one of three ways: directly without a clip mask,
// through the path as a clip for a masked fill, or through a group for a masked stroke. If there
// is a clip but no mask surface, nothing is drawn. The save and restore pair keeps the matrix,
// clip, source and stroke settings from reaching the next command.
void run_path(DrawTarget& target, const Path& path, const Paint& paint, const StrokeStyle* stroke,
              const Transform& transform, const ClipMask* clip) {
    cairo_t* cr = target.cairo();
    if (!cr) return;
    cairo_save(cr);
    if (set_cairo_matrix(cr, transform)) {
        if (stroke) set_stroke_style(cr, *stroke);
        cairo_pattern_t* pat = make_pattern(paint);
        cairo_surface_t* mask = clip ? target.mask_surface(*clip) : nullptr;
        if (!clip) {
            emit_path(cr, path);
            cairo_set_source(cr, pat);
            if (stroke)
                cairo_stroke(cr);
            else
                cairo_fill(cr);
        } else if (mask && !stroke) {
            // The shape becomes the clip and the paint goes through the mask. Cairo ties a source
            // to the matrix in force when it is set, so the pattern is set before the identity
            // matrix; the mask is then placed in device pixels.
            emit_path(cr, path);
            cairo_clip(cr);
            cairo_set_source(cr, pat);
            cairo_identity_matrix(cr);
            cairo_mask_surface(cr, mask, clip->x0, clip->y0);
        } else if (mask) {
            // A stroke is drawn into a group the size of its extents, then masked onto the frame.
            emit_path(cr, path);
            double ex0, ey0, ex1, ey1, box[4];
            // Extents come back in user space and device_box turns them into device pixels.
            // Clipping to that box first keeps the group from being as large as the frame.
            cairo_stroke_extents(cr, &ex0, &ey0, &ex1, &ey1);
            device_box(cr, ex0, ey0, ex1, ey1, box);
            // The measured path must go, or the rectangle would be added to it and the clip would
            // take in both.
            cairo_new_path(cr);
            cairo_identity_matrix(cr);
            cairo_rectangle(cr, box[0], box[1], box[2] - box[0], box[3] - box[1]);
            cairo_clip(cr);
            // The stroke needs the transform again for its shape and width, and the path again
            // because it was cleared above.
            set_cairo_matrix(cr, transform);
            cairo_push_group(cr);
            emit_path(cr, path);
            cairo_set_source(cr, pat);
            cairo_stroke(cr);
            cairo_pop_group_to_source(cr);
            cairo_identity_matrix(cr);
            cairo_mask_surface(cr, mask, clip->x0, clip->y0);
        }
        // Cairo holds its own reference to a source that is set, so ours can be let go here.
        cairo_pattern_destroy(pat);
    }
    cairo_restore(cr);
    target.settle();
}

// Fills or strokes a path with a paint, multiplied by the clip mask when there is one. A solid
// colour comes out the same when cut into bands; Cairo's gradients do not.
void draw_path(Canvas& c, const Path& path, const Paint& paint, const StrokeStyle* stroke) {
    // Paths that are empty or not finite and invisible paints end here, before any command is
    // made.
    if (!path.finite() || path.empty() || paint_is_invisible(paint)) return;
    if (!path_in_device_range(path, c.transform())) return;
    auto [y0, y1] = path_rows(c, path, stroke ? stroke->width : 0.0);
    // The flag is set for every paint that is not solid, since those may change when cut into
    // bands.
    DrawCommand command{y0, y1, paint.kind != Paint::Kind::Solid, nullptr};
    std::optional<StrokeStyle> style;
    // The command keeps its own copy of the style, as the pointer leads to a local variable of the
    // stroke function that called.
    if (stroke) style = *stroke;
    // The key must cover all that run_path draws from: path, paint, style, transform and clip.
    // Anything new that changes the pixels has to be added here too, or different drawings would
    // share a key. When add_clip returns false, the command keeps no key.
    if (keying(c)) {
        KeyHash k;
        k.add_u64(1);
        add_path(k, path);
        add_paint(k, paint);
        // Hashing whether there is a style tells a fill from a stroke of the same path.
        k.add(bool(style));
        if (style) k.add(style->width).add(style->round).add(style->dashed).add(style->dash.on).add(style->dash.off);
        add_transform(k, c.transform());
        if (add_clip(k, c.clip_mask())) command.key = k.value();
    }
    // The transform and clip are captured as they stand now, so later changes to the canvas do not
    // alter this command. The pointers for run_path are made inside, from the captured copies.
    command.run = [path, paint, style, transform = c.transform(), clip = c.clip_mask()](DrawTarget& target) {
        run_path(target, path, paint, style ? &*style : nullptr, transform, clip ? &*clip : nullptr);
    };
    submit_command(c, std::move(command));
}

// Tries the direct gradient fill, then the direct solid fill, and draws a path only when both
// decline by returning false.
void fill_rect_paint(Canvas& c, float x, float y, float w, float h, const Paint& paint) {
    auto r = make_rect(x, y, w, h);
    if (!r) return;
    float left = r->x, top = r->y, right = r->right(), bottom = r->bottom();
    if (!limit_edges(c, left, top, right, bottom) || paint_is_invisible(paint)) return;
    // A veil over the whole frame is drawn straight each time, never kept in a page layer: kept,
    // it would be mixed into every pixel again, and what is kept over it would carry its rounding
    // twice.
    const Transform& t = c.transform();
    // Holds for an upright rectangle that reaches every edge of the pixmap. At scale 2, a
    // rectangle from 0 to 960 reaches device column 1920 and so covers a pixmap 1920 wide.
    const bool veil = keying(c) && !c.clip_mask() && t.kx == 0 && t.ky == 0 && t.sx > 0 && t.sy > 0 &&
                      t.sx * left + t.tx <= 0 && t.sy * top + t.ty <= 0 &&
                      t.sx * right + t.tx >= float(c.pixmap.width) && t.sy * bottom + t.ty >= float(c.pixmap.height);
    // begin_live and end_live must stay paired, so no return may come between them.
    if (veil) begin_live(c);
    if (!fill_rect_gradient_direct(c, left, top, right, bottom, paint) &&
        !fill_rect_solid_direct(c, left, top, right, bottom, paint))
        draw_path(c, rect_path(left, top, right, bottom), paint, nullptr);
    if (veil) end_live(c);
}

}  // namespace

// The canvas opacity goes into the paint at the time of the call; the fills and strokes below do
// the same.
void fill_path(Canvas& canvas, const Path& path, const Rgba& colour) {
    draw_path(canvas, path, make_paint(colour, canvas.opacity()), nullptr);
}

void fill_path_with(Canvas& canvas, const Path& path, const Fill& fill) {
    draw_path(canvas, path, make_paint(fill, canvas.opacity()), nullptr);
}

void fill_rect(Canvas& canvas, float x, float y, float w, float h, const Rgba& colour) {
    fill_rect_paint(canvas, x, y, w, h, make_paint(colour, canvas.opacity()));
}

void fill_rect_with(Canvas& canvas, float x, float y, float w, float h, const Fill& fill) {
    fill_rect_paint(canvas, x, y, w, h, make_paint(fill, canvas.opacity()));
}

// When rounded_rect_path gives no path, nothing is drawn; the circle functions treat ellipse_path
// alike.
void fill_rounded_rect(Canvas& canvas, float x, float y, float w, float h, float r, const Rgba& colour) {
    if (auto p = rounded_rect_path(x, y, w, h, r)) fill_path(canvas, *p, colour);
}

void fill_rounded_rect_with(Canvas& canvas, float x, float y, float w, float h, float r, const Fill& fill) {
    if (auto p = rounded_rect_path(x, y, w, h, r)) fill_path_with(canvas, *p, fill);
}

void fill_circle(Canvas& canvas, float cx, float cy, float rx, float ry, const Rgba& colour) {
    if (auto p = ellipse_path(cx, cy, rx, ry)) fill_path(canvas, *p, colour);
}

void fill_circle_with(Canvas& canvas, float cx, float cy, float rx, float ry, const Fill& fill) {
    if (auto p = ellipse_path(cx, cy, rx, ry)) fill_path_with(canvas, *p, fill);
}

void stroke_path(Canvas& canvas, const Path& path, const Rgba& colour, float width, bool round, bool dashed,
                 Dash dash) {
    // Written as a negated test so that a NaN width is turned away as well as zero and negative
    // ones.
    if (!(width > 0) || !std::isfinite(width)) return;
    StrokeStyle style{width, round, dashed, dash};
    draw_path(canvas, path, make_paint(colour, canvas.opacity()), &style);
}

void stroke_path_with(Canvas& canvas, const Path& path, const Fill& fill, float width, bool round) {
    if (!(width > 0) || !std::isfinite(width)) return;
    StrokeStyle style{width, round, false, {}};
    draw_path(canvas, path, make_paint(fill, canvas.opacity()), &style);
}

// Cairo centres a stroke on its path, so a width of 2 reaches 1 unit outside the rectangle and 1
// inside.
void stroke_rounded_rect(Canvas& canvas, float x, float y, float w, float h, float r, const Rgba& colour,
                         float width, bool dashed, Dash dash) {
    if (auto p = rounded_rect_path(x, y, w, h, r)) stroke_path(canvas, *p, colour, width, false, dashed, dash);
}

void stroke_circle(Canvas& canvas, float cx, float cy, float rx, float ry, const Rgba& colour, float width) {
    if (auto p = ellipse_path(cx, cy, rx, ry)) stroke_path(canvas, *p, colour, width, false, false);
}

// Without round, the line stops exactly at its end points; with it, each end reaches half the
// width further.
void draw_line(Canvas& canvas, float x0, float y0, float x1, float y1, const Rgba& colour, float width, bool round) {
    Path p;
    p.move_to(x0, y0);
    p.line_to(x1, y1);
    stroke_path(canvas, p, colour, width, round, false);
}

// The size is fixed at 14 by 7 units and w serves only to centre it: x = 100 and w = 40 put the
// points at 113, 120 and 127. Changing the sign of e flips the tip from below cy to above it.
void draw_chevron(Canvas& canvas, float x, float w, float cy, bool down) {
    float cx = x + w * 0.5f;
    float e = down ? 3.5f : -3.5f;
    Path p;
    p.move_to(cx - 7, cy - e);
    p.line_to(cx, cy + e);
    p.line_to(cx + 7, cy - e);
    stroke_path(canvas, p, Rgba{255, 255, 255, 160}, 2, true, false);
}

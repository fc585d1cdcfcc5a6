#include "gfx/canvas.h"

#include <cairo.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __SSE4_1__
#include <smmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "gfx/canvas_backend.h"
#include "gfx/key_hash.h"
#include "gfx/page_layer.h"
#include "gfx/simd.h"

// ---------------------------------------------------------------------------------------------
// Rasteriser state

CanvasBackend::~CanvasBackend() { drop(); }

void CanvasBackend::drop() {
    drop_context();
    if (surface) cairo_surface_destroy(surface);
    surface = nullptr;
    data = nullptr;
    width = height = 0;
    drop_mask_surface();
}

void CanvasBackend::drop_context() {
    if (cr) cairo_destroy(cr);
    cr = nullptr;
}

void CanvasBackend::drop_mask_surface() {
    if (mask_surface) cairo_surface_destroy(mask_surface);
    mask_surface = nullptr;
    mask_bytes.reset();
}

cairo_t* canvas_context(Canvas& canvas) {
    Pixmap& pm = canvas.pixmap;
    if (pm.empty() || pm.data.size() < size_t(pm.width) * pm.height * 4 || pm.width > 32767 || pm.height > 32767)
        return nullptr;
    if (!canvas.backend) canvas.backend = std::make_unique<CanvasBackend>();
    CanvasBackend& b = *canvas.backend;
    if (b.data != pm.data.data() || b.width != pm.width || b.height != pm.height) {
        b.drop();
        b.surface = cairo_image_surface_create_for_data(pm.data.data(), CAIRO_FORMAT_ARGB32, int(pm.width),
                                                        int(pm.height), int(pm.width * 4));
        if (cairo_surface_status(b.surface) != CAIRO_STATUS_SUCCESS) {
            b.drop();
            return nullptr;
        }
        b.data = pm.data.data();
        b.width = pm.width;
        b.height = pm.height;
    }
    if (b.cr && cairo_status(b.cr) != CAIRO_STATUS_SUCCESS) b.drop_context();
    if (!b.cr) {
        b.cr = cairo_create(b.surface);
        if (cairo_status(b.cr) != CAIRO_STATUS_SUCCESS) {
            b.drop_context();
            return nullptr;
        }
        cairo_set_antialias(b.cr, CAIRO_ANTIALIAS_DEFAULT);
        cairo_set_fill_rule(b.cr, CAIRO_FILL_RULE_WINDING);
        cairo_set_operator(b.cr, CAIRO_OPERATOR_OVER);
    }
    return b.cr;
}

namespace {

// A surface over a mask's bytes kept in the backend while they stay the same.
cairo_surface_t* cached_mask_surface(CanvasBackend& b, const ClipMask& m) {
    if (b.mask_surface && b.mask_bytes == m.bytes) return b.mask_surface;
    b.drop_mask_surface();
    b.mask_surface = make_mask_surface(m);
    if (!b.mask_surface) return nullptr;
    b.mask_bytes = m.bytes;
    return b.mask_surface;
}

// A command run at once on the canvas's own context.
class CanvasTarget final : public DrawTarget {
public:
    CanvasTarget(Canvas& c, uint32_t first, uint32_t end) : DrawTarget(c.pixmap, first, end), canvas_(c) {}
    cairo_t* cairo() override { return canvas_context(canvas_); }
    cairo_surface_t* mask_surface(const ClipMask& m) override {
        if (!canvas_.backend) canvas_.backend = std::make_unique<CanvasBackend>();
        return cached_mask_surface(*canvas_.backend, m);
    }
    void begin_direct() override {
        if (canvas_.backend && canvas_.backend->surface) cairo_surface_flush(canvas_.backend->surface);
    }
    void end_direct() override {
        if (canvas_.backend && canvas_.backend->surface) cairo_surface_mark_dirty(canvas_.backend->surface);
    }
    void settle() override { canvas_settle(canvas_); }

private:
    Canvas& canvas_;
};

}  // namespace

cairo_surface_t* make_mask_surface(const ClipMask& m) {
    if (m.empty() || !m.bytes || m.bytes->size() < size_t(m.stride) * (m.y1 - m.y0)) return nullptr;
    // The rasteriser only reads from a mask source; the bytes stay immutable.
    auto* bytes = const_cast<uint8_t*>(m.bytes->data());
    cairo_surface_t* s = cairo_image_surface_create_for_data(bytes, CAIRO_FORMAT_A8, int(m.x1 - m.x0),
                                                             int(m.y1 - m.y0), int(m.stride));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

cairo_surface_t* canvas_mask_surface(Canvas& canvas) {
    if (!canvas.clip_mask || !canvas.backend) return nullptr;
    return cached_mask_surface(*canvas.backend, *canvas.clip_mask);
}

void canvas_settle(Canvas& canvas) {
    if (canvas.backend && canvas.backend->cr && cairo_status(canvas.backend->cr) != CAIRO_STATUS_SUCCESS)
        canvas.backend->drop_context();
}

void submit_command(Canvas& canvas, DrawCommand command) {
    command.y1 = std::min(command.y1, canvas.pixmap.height);
    if (command.y0 >= command.y1 || !command.run) return;
    if (canvas.backend && canvas.backend->recording) {
        canvas.backend->pending.push_back(std::move(command));
        return;
    }
    CanvasTarget target(canvas, command.y0, command.y1);
    command.run(target);
}

std::pair<uint32_t, uint32_t> touched_rows(const Canvas& canvas, double top, double bottom) {
    double lo = std::floor(top), hi = std::ceil(bottom);
    if (canvas.clip_mask) {
        lo = std::max(lo, double(canvas.clip_mask->y0));
        hi = std::min(hi, double(canvas.clip_mask->y1));
    }
    lo = std::clamp(lo, 0.0, double(canvas.pixmap.height));
    hi = std::clamp(hi, 0.0, double(canvas.pixmap.height));
    if (!(lo < hi)) return {0, 0};
    return {uint32_t(lo), uint32_t(hi)};
}

void start_recording(Canvas& canvas, bool use_cores) {
    if (!canvas.backend) canvas.backend = std::make_unique<CanvasBackend>();
    canvas.backend->recording = true;
    canvas.backend->use_cores = use_cores;
}

namespace {

void flush_pending(Canvas& canvas, const RowsDone* rows_done) {
    if (!canvas.backend || canvas.backend->pending.empty()) {
        if (rows_done && canvas.pixmap.height > 0) (*rows_done)(0, canvas.pixmap.height);
        return;
    }
    // Cairo's own context keeps nothing of its own between operations, but it must not hold
    // pixels half written while the bands run.
    if (canvas.backend->surface) cairo_surface_flush(canvas.backend->surface);
    std::vector<DrawCommand> commands = std::move(canvas.backend->pending);
    canvas.backend->pending.clear();
    ++canvas.backend->flushes;
    run_commands(canvas.pixmap, commands, canvas.backend->use_cores, rows_done);
    if (canvas.backend->surface) cairo_surface_mark_dirty(canvas.backend->surface);
}

}  // namespace

void flush_canvas(Canvas& canvas) { flush_pending(canvas, nullptr); }

void stop_recording(Canvas& canvas) {
    flush_canvas(canvas);
    if (canvas.backend) canvas.backend->recording = false;
}

void stop_recording(Canvas& canvas, const RowsDone& rows_done) {
    flush_pending(canvas, &rows_done);
    if (canvas.backend) canvas.backend->recording = false;
}

bool canvas_recording(const Canvas& canvas) { return canvas.backend && canvas.backend->recording; }

void canvas_begin_direct(Canvas& canvas) {
    flush_canvas(canvas);
    if (canvas.backend && canvas.backend->surface) cairo_surface_flush(canvas.backend->surface);
}

void canvas_end_direct(Canvas& canvas) {
    if (canvas.backend && canvas.backend->surface) cairo_surface_mark_dirty(canvas.backend->surface);
}

bool set_cairo_matrix(cairo_t* cr, const Transform& t) {
    double m[6] = {t.sx, t.ky, t.kx, t.sy, t.tx, t.ty};
    for (double v : m)
        if (!std::isfinite(v)) return false;
    double det = m[0] * m[3] - m[1] * m[2];
    // Cairo refuses a matrix it cannot invert and then stays in error for the rest of the context.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, m[0], m[1], m[2], m[3], m[4], m[5]);
    cairo_set_matrix(cr, &cm);
    return true;
}

Point apply_transform(const Transform& t, double x, double y) {
    return {float(t.sx * x + t.kx * y + t.tx), float(t.ky * x + t.sy * y + t.ty)};
}

// ---------------------------------------------------------------------------------------------
// Records

Rgba Pixmap::pixel(uint32_t x, uint32_t y) const {
    const uint8_t* p = &data[(size_t(y) * width + x) * 4];
    return Rgba{float(p[2]), float(p[1]), float(p[0]), float(p[3])};
}

void Path::move_to(float x, float y) {
    finite_ = finite_ && std::isfinite(x) && std::isfinite(y);
    segments_.push_back({Verb::Move, {{x, y}, {}, {}}});
}

void Path::line_to(float x, float y) {
    finite_ = finite_ && std::isfinite(x) && std::isfinite(y);
    segments_.push_back({Verb::Line, {{x, y}, {}, {}}});
}

void Path::cubic_to(float x1, float y1, float x2, float y2, float x, float y) {
    for (float v : {x1, y1, x2, y2, x, y}) finite_ = finite_ && std::isfinite(v);
    segments_.push_back({Verb::Cubic, {{x1, y1}, {x2, y2}, {x, y}}});
}

void Path::close() { segments_.push_back({Verb::Close, {}}); }

Canvas::Canvas(uint32_t width, uint32_t height, std::shared_ptr<FontSet> f, float s)
    : pixmap(width, height), fonts(std::move(f)), transform(Transform::scale(s)), scale(s) {}
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;
Canvas::~Canvas() = default;

void reset_canvas(Canvas& canvas, float scale) {
    canvas.save_stack.clear();
    canvas.clip_mask.reset();
    canvas.transform = Transform::scale(scale);
    canvas.opacity = 1;
    canvas.scale = scale;
    if (canvas.backend) {
        flush_canvas(canvas);
        canvas.backend->recording = false;
        canvas.backend->drop_context();
        canvas.backend->drop_mask_surface();
    }
}

// ---------------------------------------------------------------------------------------------
// Geometry

namespace {

struct Rect {
    float left, top, right, bottom;
};

// The program's rectangle rule: width and height at least 0.001 (NaN counts as 0.001); refused
// when an edge is not finite, the edges are out of order, or a side reaches the largest f32.
std::optional<Rect> make_rect(float x, float y, float w, float h) {
    float ww = std::isnan(w) ? 0.001f : std::max(w, 0.001f);
    float hh = std::isnan(h) ? 0.001f : std::max(h, 0.001f);
    Rect r{x, y, x + ww, y + hh};
    if (!std::isfinite(r.left) || !std::isfinite(r.top) || !std::isfinite(r.right) || !std::isfinite(r.bottom))
        return std::nullopt;
    if (r.right < r.left || r.bottom < r.top) return std::nullopt;
    if (!(double(r.right) - double(r.left) < double(FLT_MAX))) return std::nullopt;
    if (!(double(r.bottom) - double(r.top) < double(FLT_MAX))) return std::nullopt;
    return r;
}

Path rect_path(const Rect& r) {
    Path p;
    p.move_to(r.left, r.top);
    p.line_to(r.right, r.top);
    p.line_to(r.right, r.bottom);
    p.line_to(r.left, r.bottom);
    p.close();
    return p;
}

constexpr float kQuarter = 0.5522848f;

// The oval inscribed in the rectangle, as four cubic quarter arcs.
Path oval_path(const Rect& r) {
    float cx = (r.left + r.right) * 0.5f, cy = (r.top + r.bottom) * 0.5f;
    float rx = (r.right - r.left) * 0.5f, ry = (r.bottom - r.top) * 0.5f;
    float kx = rx * kQuarter, ky = ry * kQuarter;
    Path p;
    p.move_to(cx + rx, cy);
    p.cubic_to(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    p.cubic_to(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    p.cubic_to(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    p.cubic_to(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    p.close();
    return p;
}

std::optional<Path> ellipse_path(float cx, float cy, float rx, float ry) {
    auto r = make_rect(cx - rx, cy - ry, 2 * rx, 2 * ry);
    if (!r) return std::nullopt;
    return oval_path(*r);
}

// Cairo keeps coordinates in 24.8 fixed point; anything far outside the frame would wrap.
constexpr double kDeviceLimit = 4.0e6;

bool path_in_device_range(const Path& path, const Transform& t) {
    for (const auto& s : path.segments()) {
        int n = s.verb == Path::Verb::Cubic ? 3 : (s.verb == Path::Verb::Close ? 0 : 1);
        for (int i = 0; i < n; ++i) {
            double x = double(t.sx) * s.p[i].x + double(t.kx) * s.p[i].y + t.tx;
            double y = double(t.ky) * s.p[i].x + double(t.sy) * s.p[i].y + t.ty;
            if (!(std::fabs(x) < kDeviceLimit) || !(std::fabs(y) < kDeviceLimit)) return false;
        }
    }
    return true;
}

// A rectangle far larger than the frame is cut down to a generous area around it first, so it
// still paints what the frame shows. Only possible when the transform keeps axes.
std::optional<Rect> limit_rect(const Canvas& c, Rect r) {
    const Transform& t = c.transform;
    if (t.kx != 0 || t.ky != 0 || t.sx == 0 || t.sy == 0) return r;
    double lim = 1.0e6;
    double ux0 = (-lim - t.tx) / t.sx, ux1 = (lim - t.tx) / t.sx;
    double uy0 = (-lim - t.ty) / t.sy, uy1 = (lim - t.ty) / t.sy;
    if (ux0 > ux1) std::swap(ux0, ux1);
    if (uy0 > uy1) std::swap(uy0, uy1);
    Rect out{float(std::max<double>(r.left, ux0)), float(std::max<double>(r.top, uy0)),
             float(std::min<double>(r.right, ux1)), float(std::min<double>(r.bottom, uy1))};
    if (!(out.left < out.right) || !(out.top < out.bottom)) return std::nullopt;
    return out;
}

void emit_path(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    for (const auto& s : path.segments()) {
        switch (s.verb) {
            case Path::Verb::Move: cairo_move_to(cr, s.p[0].x, s.p[0].y); break;
            case Path::Verb::Line: cairo_line_to(cr, s.p[0].x, s.p[0].y); break;
            case Path::Verb::Cubic:
                cairo_curve_to(cr, s.p[0].x, s.p[0].y, s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y);
                break;
            case Path::Verb::Close: cairo_close_path(cr); break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Paint

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

PaintStop colour_stop(const Rgba& c, float opacity) {
    double a = double(c.a) * double(opacity) / 255.0;
    double r = double(c.r) / 255.0, g = double(c.g) / 255.0, b = double(c.b) / 255.0;
    if (std::isnan(r) || std::isnan(g) || std::isnan(b) || std::isnan(a)) return PaintStop{};
    return PaintStop{0, clamp01(r), clamp01(g), clamp01(b), clamp01(a)};
}

cairo_pattern_t* make_pattern(const Paint& p) {
    cairo_pattern_t* pat = nullptr;
    switch (p.kind) {
        case Paint::Kind::Solid:
            return cairo_pattern_create_rgba(p.solid.r, p.solid.g, p.solid.b, p.solid.a);
        case Paint::Kind::Linear: pat = cairo_pattern_create_linear(p.x0, p.y0, p.x1, p.y1); break;
        case Paint::Kind::Radial: pat = cairo_pattern_create_radial(p.x0, p.y0, 0, p.x0, p.y0, p.radius); break;
    }
    for (const auto& s : p.stops) cairo_pattern_add_color_stop_rgba(pat, s.offset, s.r, s.g, s.b, s.a);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    return pat;
}

Paint solid_paint(const PaintStop& c) {
    Paint p;
    p.kind = Paint::Kind::Solid;
    p.solid = c;
    p.solid.offset = 0;
    return p;
}

bool paint_is_invisible(const Paint& p) {
    if (p.kind == Paint::Kind::Solid) return p.solid.a <= 0;
    return std::all_of(p.stops.begin(), p.stops.end(), [](const PaintStop& s) { return s.a <= 0; });
}

// ---------------------------------------------------------------------------------------------
// Command keys (see DrawCommand::key): only made while a page is recorded.

bool keyed(const Canvas& c) { return c.backend && c.backend->keyed && c.backend->live_depth == 0; }

void add_transform(KeyHash& k, const Transform& t) { k.add(t.sx).add(t.ky).add(t.kx).add(t.sy).add(t.tx).add(t.ty); }

void add_path(KeyHash& k, const Path& path) {
    k.add_u64(path.segments().size());
    for (const auto& s : path.segments()) {
        k.add_u64(uint64_t(s.verb));
        for (const Point& p : s.p) k.add(p.x).add(p.y);
    }
}

void add_stop(KeyHash& k, const PaintStop& s) { k.add(s.offset).add(s.r).add(s.g).add(s.b).add(s.a); }

void add_paint(KeyHash& k, const Paint& p) {
    k.add_u64(uint64_t(p.kind));
    add_stop(k, p.solid);
    k.add_u64(p.stops.size());
    for (const PaintStop& s : p.stops) add_stop(k, s);
    k.add(p.x0).add(p.y0).add(p.x1).add(p.y1).add(p.radius);
}

// The clip's share of a key; false when the clip cannot be told by its key.
bool add_clip(KeyHash& k, const std::optional<ClipMask>& clip) {
    if (!clip) {
        k.add_u64(0);
        return true;
    }
    k.add_u64(clip->key);
    return clip->key != 0;
}

// ---------------------------------------------------------------------------------------------
// Drawing through the clip

struct StrokeStyle {
    double width;
    bool round;
    bool dashed;
    Dash dash;
};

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

// Pixel-aligned device box (x0, y0, x1, y1) of a user-space box under the current matrix.
void device_box(cairo_t* cr, double ux0, double uy0, double ux1, double uy1, double box[4]) {
    double xs[4] = {ux0, ux1, ux0, ux1}, ys[4] = {uy0, uy0, uy1, uy1};
    box[0] = box[1] = INFINITY;
    box[2] = box[3] = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        box[0] = std::min(box[0], xs[i]);
        box[1] = std::min(box[1], ys[i]);
        box[2] = std::max(box[2], xs[i]);
        box[3] = std::max(box[3], ys[i]);
    }
    box[0] = std::floor(box[0]) - 1;
    box[1] = std::floor(box[1]) - 1;
    box[2] = std::ceil(box[2]) + 1;
    box[3] = std::ceil(box[3]) + 1;
}

// The device rows a path can touch: its points bound its curves; a stroke reaches out by at most
// its miter length (the limit is 4, so twice the width) in any direction.
std::pair<uint32_t, uint32_t> path_rows(const Canvas& c, const Path& path, double stroke_width) {
    const Transform& t = c.transform;
    double top = INFINITY, bottom = -INFINITY;
    for (const auto& s : path.segments()) {
        int n = s.verb == Path::Verb::Cubic ? 3 : (s.verb == Path::Verb::Close ? 0 : 1);
        for (int i = 0; i < n; ++i) {
            double y = double(t.ky) * s.p[i].x + double(t.sy) * s.p[i].y + t.ty;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // One pixel more on each side for the anti-aliased edge.
    double reach = 2 * stroke_width * (std::fabs(double(t.ky)) + std::fabs(double(t.sy))) + 1;
    return touched_rows(c, top - reach, bottom + reach);
}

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
            emit_path(cr, path);
            cairo_clip(cr);
            cairo_set_source(cr, pat);
            cairo_identity_matrix(cr);
            cairo_mask_surface(cr, mask, clip->x0, clip->y0);
        } else if (mask) {
            // A stroke is drawn into a group the size of its extents, then masked onto the frame.
            emit_path(cr, path);
            double ex0, ey0, ex1, ey1, box[4];
            cairo_stroke_extents(cr, &ex0, &ey0, &ex1, &ey1);
            device_box(cr, ex0, ey0, ex1, ey1, box);
            cairo_new_path(cr);
            cairo_identity_matrix(cr);
            cairo_rectangle(cr, box[0], box[1], box[2] - box[0], box[3] - box[1]);
            cairo_clip(cr);
            set_cairo_matrix(cr, transform);
            cairo_push_group(cr);
            emit_path(cr, path);
            cairo_set_source(cr, pat);
            cairo_stroke(cr);
            cairo_pop_group_to_source(cr);
            cairo_identity_matrix(cr);
            cairo_mask_surface(cr, mask, clip->x0, clip->y0);
        }
        cairo_pattern_destroy(pat);
    }
    cairo_restore(cr);
    target.settle();
}

// Fills or strokes a path with a paint, multiplied by the clip mask when there is one. A solid
// colour comes out the same when cut into bands; Cairo's gradients do not.
void draw_path(Canvas& c, const Path& path, const Paint& paint, const StrokeStyle* stroke) {
    if (!path.finite() || path.empty() || paint_is_invisible(paint)) return;
    if (!path_in_device_range(path, c.transform)) return;
    auto [y0, y1] = path_rows(c, path, stroke ? stroke->width : 0.0);
    DrawCommand command{y0, y1, paint.kind != Paint::Kind::Solid, nullptr};
    std::optional<StrokeStyle> style;
    if (stroke) style = *stroke;
    if (keyed(c)) {
        KeyHash k;
        k.add_u64(1);
        add_path(k, path);
        add_paint(k, paint);
        k.add(bool(style));
        if (style) k.add(style->width).add(style->round).add(style->dashed).add(style->dash.on).add(style->dash.off);
        add_transform(k, c.transform);
        if (add_clip(k, c.clip_mask)) command.key = k.value();
    }
    command.run = [path, paint, style, transform = c.transform, clip = c.clip_mask](DrawTarget& target) {
        run_path(target, path, paint, style ? &*style : nullptr, transform, clip ? &*clip : nullptr);
    };
    submit_command(c, std::move(command));
}

// ---------------------------------------------------------------------------------------------
// Gradient rectangles without the rasteriser: full-frame gradients are common (backgrounds, dim
// layers) and the rasteriser's radial fill is slow at that size.

constexpr int kLutSize = 1024;

// Premultiplied B, G, R, A words for t = i / (kLutSize - 1), interpolated between stops in straight
// colour and premultiplied afterwards.
void build_lut(const std::vector<PaintStop>& stops, uint32_t* lut) {
    // The rasteriser orders stops by offset, keeping the given order among equal offsets.
    std::vector<PaintStop> s = stops;
    std::stable_sort(s.begin(), s.end(), [](const PaintStop& a, const PaintStop& b) { return a.offset < b.offset; });
    for (int i = 0; i < kLutSize; ++i) {
        double t = double(i) / (kLutSize - 1);
        PaintStop c;
        if (t <= s.front().offset) {
            c = s.front();
        } else if (t >= s.back().offset) {
            c = s.back();
        } else {
            size_t k = 1;
            while (k < s.size() && s[k].offset < t) ++k;
            const PaintStop& a = s[k - 1];
            const PaintStop& b = s[k];
            double span = b.offset - a.offset;
            double f = span > 0 ? (t - a.offset) / span : 1.0;
            c = {0, a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
        }
        auto byte = [](double v) { return uint32_t(std::clamp(v * 255.0 + 0.5, 0.0, 255.0)); };
        uint32_t a8 = byte(c.a);
        uint32_t r8 = byte(c.r * c.a), g8 = byte(c.g * c.a), b8 = byte(c.b * c.a);
        lut[i] = (a8 << 24) | (r8 << 16) | (g8 << 8) | b8;
    }
}

inline uint32_t div255(uint32_t v) {
    v += 128;
    return (v + (v >> 8)) >> 8;
}

// Source-over of a premultiplied word scaled by coverage k (0..255).
inline uint32_t blend_over(uint32_t dst, uint32_t src, uint32_t k) {
    if (k != 255) {
        uint32_t b = div255((src & 255) * k), g = div255(((src >> 8) & 255) * k);
        uint32_t r = div255(((src >> 16) & 255) * k), a = div255((src >> 24) * k);
        src = (a << 24) | (r << 16) | (g << 8) | b;
    }
    uint32_t inv = 255 - (src >> 24);
    if (inv == 0) return src;
    uint32_t b = (src & 255) + div255((dst & 255) * inv);
    uint32_t g = ((src >> 8) & 255) + div255(((dst >> 8) & 255) * inv);
    uint32_t r = ((src >> 16) & 255) + div255(((dst >> 16) & 255) * inv);
    uint32_t a = (src >> 24) + div255((dst >> 24) * inv);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

#ifdef __SSE2__
inline __m128i div255_epi16(__m128i x) {
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}
#endif

// dst = src x k + dst x (1 - alpha of src x k) for n premultiplied words; k null = full coverage.
void blend_row(uint32_t* dst, const uint32_t* src, const uint8_t* k, int n) {
    int i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi16(255);
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        if (k) {
            uint32_t kw;
            std::memcpy(&kw, k + i, 4);
            if (kw == 0) continue;
            if (kw != 0xFFFFFFFFu) {
                __m128i kv = _mm_cvtsi32_si128(int(kw));
                kv = _mm_unpacklo_epi8(kv, kv);
                kv = _mm_unpacklo_epi16(kv, kv);  // each k repeated for the four bytes of its pixel
                __m128i lo = div255_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(kv, zero)));
                __m128i hi = div255_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(kv, zero)));
                s = _mm_packus_epi16(lo, hi);
            }
        }
        __m128i a = _mm_srli_epi32(s, 24);
        a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
        __m128i inv = _mm_sub_epi16(c255, a);
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        __m128i lo = div255_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(inv, inv)));
        __m128i hi = div255_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(inv, inv)));
        d = _mm_adds_epu8(s, _mm_packus_epi16(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), d);
    }
#endif
    for (; i < n; ++i) {
        uint32_t kk = k ? k[i] : 255u;
        if (kk) dst[i] = blend_over(dst[i], src[i], kk);
    }
}

// Coverage of the pixels [i, i+1) by the span [a, b), as 0..1.
inline float span_cover(int i, double a, double b) {
    double lo = std::max<double>(i, a), hi = std::min<double>(i + 1, b);
    return float(std::max(0.0, hi - lo));
}

// Colour table positions along a row: linear in x for a linear gradient, the distance from the
// centre for a radial one. Kept out of line and out of constant propagation: knowing the table
// size, the optimiser turns the clamp into branches and the loops are no longer vectorised.
[[gnu::noipa]] void linear_indices(const float* ux, int32_t* idx, size_t n, float ax, float base, float scale) {
    for (size_t i = 0; i < n; ++i) idx[i] = int32_t(std::min(std::max(ux[i] * ax + base, 0.f), scale) + 0.5f);
}

[[gnu::noipa]] void radial_indices(const float* ux, int32_t* idx, size_t n, float cx, float uy2, float inv_r, float scale) {
    for (size_t i = 0; i < n; ++i) {
        float d = ux[i] - cx;
        idx[i] = int32_t(std::min(std::sqrt(d * d + uy2) * inv_r, scale) + 0.5f);
    }
}

// Coverage of one row's pixels: the horizontal edge coverage times the row's, times the mask.
[[gnu::noipa]] void row_coverage(const uint8_t* cover_x, uint32_t cover_y, const uint8_t* mask, uint8_t* out,
                                    size_t n) {
    if (mask) {
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(div255(div255(cover_x[i] * cover_y) * mask[i]));
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(div255(cover_x[i] * cover_y));
    }
}

bool fill_rect_gradient_direct(Canvas& c, const Rect& r, const Paint& paint) {
    const Transform& t = c.transform;
    if (paint.kind == Paint::Kind::Solid || t.kx != 0 || t.ky != 0 || t.sx == 0 || t.sy == 0) return false;
    if (!std::isfinite(t.sx) || !std::isfinite(t.sy) || !std::isfinite(t.tx) || !std::isfinite(t.ty)) return false;
    Pixmap& pm = c.pixmap;
    if (pm.empty() || pm.data.size() < size_t(pm.width) * pm.height * 4) return false;
    const ClipMask* mask = c.clip_mask ? &*c.clip_mask : nullptr;
    if (mask && (mask->width != pm.width || mask->height != pm.height)) return false;
    double dx0 = double(t.sx) * r.left + t.tx, dx1 = double(t.sx) * r.right + t.tx;
    double dy0 = double(t.sy) * r.top + t.ty, dy1 = double(t.sy) * r.bottom + t.ty;
    if (dx0 > dx1) std::swap(dx0, dx1);
    if (dy0 > dy1) std::swap(dy0, dy1);
    int x0 = int(std::clamp(std::floor(dx0), 0.0, double(pm.width)));
    int x1 = int(std::clamp(std::ceil(dx1), 0.0, double(pm.width)));
    int y0 = int(std::clamp(std::floor(dy0), 0.0, double(pm.height)));
    int y1 = int(std::clamp(std::ceil(dy1), 0.0, double(pm.height)));
    if (mask) {
        // Outside the mask's box nothing shows.
        x0 = std::max(x0, int(mask->x0));
        x1 = std::min(x1, int(mask->x1));
    }
    if (x0 >= x1 || y0 >= y1) return true;

    auto lut = std::make_shared<std::vector<uint32_t>>(kLutSize);
    build_lut(paint.stops, lut->data());
    const bool opaque = std::all_of(lut->begin(), lut->end(), [](uint32_t v) { return (v >> 24) == 255; });

    // What every row shares: the columns' coverage and their logical x.
    const size_t n = size_t(x1 - x0);
    auto ux = std::make_shared<std::vector<float>>(n);
    auto cover_x = std::make_shared<std::vector<uint8_t>>(n);
    for (size_t i = 0; i < n; ++i) {
        (*cover_x)[i] = uint8_t(span_cover(x0 + int(i), dx0, dx1) * 255.f + 0.5f);
        (*ux)[i] = float((x0 + int(i) + 0.5 - t.tx) / t.sx);
    }
    const bool full_x = std::all_of(cover_x->begin(), cover_x->end(), [](uint8_t v) { return v == 255; });
    const float scale = float(kLutSize - 1);
    const bool linear = paint.kind == Paint::Kind::Linear;
    double lx = paint.x1 - paint.x0, ly = paint.y1 - paint.y0;
    double len2 = lx * lx + ly * ly;
    const float ax = linear ? float(lx / len2 * scale) : 0.f, ay = linear ? float(ly / len2 * scale) : 0.f;
    const float cx = float(paint.x0), cy = float(paint.y0);
    const float inv_r = linear ? 0.f : float(scale / paint.radius);
    const float ty = t.ty, sy = t.sy;
    // A gradient along y gives every pixel of a row the same colour: x times a zero step adds
    // nothing to the row's base (0 * finite is a zero, and a zero plus the base is the base), so
    // the first column's table position is the whole row's.
    const bool row_constant =
        linear && ax == 0.f && std::all_of(ux->begin(), ux->end(), [](float v) { return std::isfinite(v); });

    auto [rows0, rows1] = touched_rows(c, dy0, dy1);
    DrawCommand command{std::max(uint32_t(y0), rows0), std::min(uint32_t(y1), rows1), false, nullptr};
    if (keyed(c)) {
        KeyHash k;
        k.add_u64(2).add(r.left).add(r.top).add(r.right).add(r.bottom);
        add_paint(k, paint);
        add_transform(k, t);
        if (add_clip(k, c.clip_mask)) command.key = k.value();
    }
    command.run = [=, clip = c.clip_mask](DrawTarget& target) {
        std::vector<uint8_t> cover(n);
        std::vector<int32_t> idx(n);
        std::vector<uint32_t> src(n);
        Pixmap& pm = target.pixmap;
        target.begin_direct();
        auto* px = reinterpret_cast<uint32_t*>(pm.data.data());
        for (uint32_t y = target.y0; y < target.y1; ++y) {
            uint32_t cover_y = uint32_t(span_cover(int(y), dy0, dy1) * 255.f + 0.5f);
            if (cover_y == 0) continue;
            float uy = float((y + 0.5 - ty) / sy) - cy;
            if (row_constant) {
                linear_indices(ux->data(), idx.data(), 1, ax, uy * ay - cx * ax, scale);
                std::fill(src.begin(), src.end(), (*lut)[size_t(idx[0])]);
            } else {
                if (linear)
                    linear_indices(ux->data(), idx.data(), n, ax, uy * ay - cx * ax, scale);
                else
                    radial_indices(ux->data(), idx.data(), n, cx, uy * uy, inv_r, scale);
                for (size_t i = 0; i < n; ++i) src[i] = (*lut)[size_t(idx[i])];
            }
            uint32_t* row = px + size_t(y) * pm.width + x0;
            const uint8_t* mrow = clip ? clip->row(y) + (x0 - int(clip->x0)) : nullptr;
            const uint8_t* k = nullptr;
            if (mrow || cover_y != 255 || !full_x) {
                row_coverage(cover_x->data(), cover_y, mrow, cover.data(), n);
                k = cover.data();
            }
            if (!k && opaque)
                std::memcpy(row, src.data(), n * 4);
            else
                blend_row(row, src.data(), k, int(n));
        }
        target.end_direct();
    };
    submit_command(c, std::move(command));
    return true;
}

void fill_rect_paint(Canvas& c, float x, float y, float w, float h, const Paint& paint) {
    auto r = make_rect(x, y, w, h);
    if (!r) return;
    auto lr = limit_rect(c, *r);
    if (!lr || paint_is_invisible(paint)) return;
    // A veil over the whole frame is drawn straight each time, never kept in a page layer: kept,
    // it would be mixed into every pixel again, and what is kept over it would carry its rounding
    // twice.
    const Transform& t = c.transform;
    const bool veil = keyed(c) && !c.clip_mask && t.kx == 0 && t.ky == 0 && t.sx > 0 && t.sy > 0 &&
                      t.sx * lr->left + t.tx <= 0 && t.sy * lr->top + t.ty <= 0 &&
                      t.sx * lr->right + t.tx >= float(c.pixmap.width) && t.sy * lr->bottom + t.ty >= float(c.pixmap.height);
    if (veil) begin_live(c);
    if (!fill_rect_gradient_direct(c, *lr, paint) && !fill_rect_solid_direct(c, lr->left, lr->top, lr->right, lr->bottom, paint))
        draw_path(c, rect_path(*lr), paint, nullptr);
    if (veil) end_live(c);
}

[[gnu::noipa]] void multiply_masks(uint8_t* out, const uint8_t* in, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t p = uint32_t(in[i]) * out[i] + 128;
        out[i] = uint8_t((p + (p >> 8)) >> 8);
    }
}

// The clip mask is narrowed by a path: a fresh mask over the path's box (within the old mask's
// box) is filled with the path and, when a mask exists, multiplied by it (rounded division by 255).
void narrow_clip(Canvas& c, const Path& path) {
    if (!path.finite() || path.empty() || !path_in_device_range(path, c.transform)) return;
    const Pixmap& pm = c.pixmap;
    if (pm.empty() || pm.width > 32767 || pm.height > 32767) return;

    // The pixels the path can touch.
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    {
        double bx0 = INFINITY, by0 = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
        for (const auto& s : path.segments()) {
            int n = s.verb == Path::Verb::Cubic ? 3 : (s.verb == Path::Verb::Close ? 0 : 1);
            for (int i = 0; i < n; ++i) {
                Point d = apply_transform(c.transform, s.p[i].x, s.p[i].y);
                bx0 = std::min<double>(bx0, d.x);
                by0 = std::min<double>(by0, d.y);
                bx1 = std::max<double>(bx1, d.x);
                by1 = std::max<double>(by1, d.y);
            }
        }
        if (bx0 <= bx1 && by0 <= by1) {
            x0 = uint32_t(std::clamp(std::floor(bx0) - 1, 0.0, double(pm.width)));
            y0 = uint32_t(std::clamp(std::floor(by0) - 1, 0.0, double(pm.height)));
            x1 = uint32_t(std::clamp(std::ceil(bx1) + 1, 0.0, double(pm.width)));
            y1 = uint32_t(std::clamp(std::ceil(by1) + 1, 0.0, double(pm.height)));
        }
    }
    const ClipMask* old = c.clip_mask && c.clip_mask->width == pm.width && c.clip_mask->height == pm.height
                              ? &*c.clip_mask
                              : nullptr;
    if (old) {
        x0 = std::max(x0, old->x0);
        y0 = std::max(y0, old->y0);
        x1 = std::min(x1, old->x1);
        y1 = std::min(y1, old->y1);
    }
    if (x0 >= x1 || y0 >= y1) x0 = y0 = x1 = y1 = 0;

    ClipMask mask{pm.width, pm.height, 0, nullptr, x0, y0, x1, y1};
    {
        KeyHash k;
        k.add_u64(5).add(pm.width).add(pm.height);
        add_path(k, path);
        add_transform(k, c.transform);
        k.add_u64(old ? old->key : 0);
        mask.key = old && old->key == 0 ? 0 : k.value();
    }
    const uint32_t bw = x1 - x0, bh = y1 - y0;
    mask.stride = bw ? uint32_t(cairo_format_stride_for_width(CAIRO_FORMAT_A8, int(bw))) : 0;
    auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(mask.stride) * bh, 0);
    if (bw && bh) {
        cairo_surface_t* s =
            cairo_image_surface_create_for_data(bytes->data(), CAIRO_FORMAT_A8, int(bw), int(bh), int(mask.stride));
        // Frame coordinates on the box's pixels.
        cairo_surface_set_device_offset(s, -double(x0), -double(y0));
        cairo_t* cr = cairo_create(s);
        if (set_cairo_matrix(cr, c.transform)) {
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            emit_path(cr, path);
            cairo_set_source_rgba(cr, 0, 0, 0, 1);
            cairo_fill(cr);
        }
        cairo_destroy(cr);
        cairo_surface_finish(s);
        cairo_surface_destroy(s);
        if (old)
            for (uint32_t y = y0; y < y1; ++y)
                multiply_masks(bytes->data() + size_t(y - y0) * mask.stride, old->row(y) + (x0 - old->x0), bw);
    }
    mask.bytes = std::move(bytes);
    c.clip_mask = std::move(mask);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public operations

Rgba parse_hex_colour(std::string_view text) {
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    uint64_t n = 0;
    bool ok = !text.empty();
    for (char ch : text) {
        int d;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        else {
            ok = false;
            break;
        }
        n = n * 16 + uint64_t(d);
        if (n > 0xFFFFFFFFull) {
            ok = false;
            break;
        }
    }
    if (!ok) n = 0;
    return Rgba{float((n >> 16) & 255), float((n >> 8) & 255), float(n & 255), 255};
}

std::optional<Path> polygon_path(const std::vector<Point>& points) {
    if (points.empty()) return std::nullopt;
    Path p;
    p.move_to(points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i) p.line_to(points[i].x, points[i].y);
    p.close();
    if (!p.finite()) return std::nullopt;
    return p;
}

std::optional<Path> rounded_rect_path(float x, float y, float w, float h, float r) {
    float rr = std::fmin(r, w / 2);
    rr = std::fmin(rr, h / 2);
    rr = std::fmax(rr, 0.f);
    if (rr <= 0.01f) {
        auto rect = make_rect(x, y, w, h);
        if (!rect) return std::nullopt;
        return rect_path(*rect);
    }
    float k = kQuarter * rr;
    Path p;
    p.move_to(x + rr, y);
    p.line_to(x + w - rr, y);
    p.cubic_to(x + w - rr + k, y, x + w, y + rr - k, x + w, y + rr);
    p.line_to(x + w, y + h - rr);
    p.cubic_to(x + w, y + h - rr + k, x + w - rr + k, y + h, x + w - rr, y + h);
    p.line_to(x + rr, y + h);
    p.cubic_to(x + rr - k, y + h, x, y + h - rr + k, x, y + h - rr);
    p.line_to(x, y + rr);
    p.cubic_to(x, y + rr - k, x + rr - k, y, x + rr, y);
    p.close();
    if (!p.finite()) return std::nullopt;
    return p;
}

std::vector<PaintStop> gradient_stops(const std::vector<GradientStop>& stops, float opacity) {
    std::vector<PaintStop> out;
    out.reserve(stops.size());
    for (const auto& s : stops) {
        PaintStop p = colour_stop(s.colour, opacity);
        p.offset = std::isnan(s.position) ? 0.0 : clamp01(s.position);
        out.push_back(p);
    }
    return out;
}

Paint make_paint(const Fill& fill, float opacity) {
    if (const Rgba* c = std::get_if<Rgba>(&fill)) return solid_paint(colour_stop(*c, opacity));
    const std::vector<GradientStop>& src = std::holds_alternative<LinearGradient>(fill)
                                               ? std::get<LinearGradient>(fill).stops
                                               : std::get<RadialGradient>(fill).stops;
    std::vector<PaintStop> stops = gradient_stops(src, opacity);
    auto fallback = [&]() { return stops.empty() ? solid_paint(PaintStop{}) : solid_paint(stops.front()); };
    if (stops.empty()) return fallback();
    if (stops.size() == 1) return solid_paint(stops.front());
    Paint p;
    if (const auto* lg = std::get_if<LinearGradient>(&fill)) {
        double dx = double(lg->end.x) - lg->start.x, dy = double(lg->end.y) - lg->start.y;
        double len = std::hypot(dx, dy);
        if (!std::isfinite(lg->start.x) || !std::isfinite(lg->start.y) || !std::isfinite(len)) return fallback();
        if (len <= 1.0 / 32768.0) return solid_paint(stops.back());
        p.kind = Paint::Kind::Linear;
        p.x0 = lg->start.x;
        p.y0 = lg->start.y;
        p.x1 = lg->end.x;
        p.y1 = lg->end.y;
    } else {
        const auto& rg = std::get<RadialGradient>(fill);
        double radius = std::fmax(double(rg.radius), 0.01);
        if (!std::isfinite(rg.centre.x) || !std::isfinite(rg.centre.y) || !std::isfinite(radius)) return fallback();
        p.kind = Paint::Kind::Radial;
        p.x0 = rg.centre.x;
        p.y0 = rg.centre.y;
        p.radius = radius;
    }
    p.stops = std::move(stops);
    return p;
}

void fill_path(Canvas& canvas, const Path& path, const Rgba& colour) {
    draw_path(canvas, path, make_paint(colour, canvas.opacity), nullptr);
}

void fill_path_with(Canvas& canvas, const Path& path, const Fill& fill) {
    draw_path(canvas, path, make_paint(fill, canvas.opacity), nullptr);
}

void fill_rect(Canvas& canvas, float x, float y, float w, float h, const Rgba& colour) {
    fill_rect_paint(canvas, x, y, w, h, make_paint(colour, canvas.opacity));
}

void fill_rect_with(Canvas& canvas, float x, float y, float w, float h, const Fill& fill) {
    fill_rect_paint(canvas, x, y, w, h, make_paint(fill, canvas.opacity));
}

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
    if (!(width > 0) || !std::isfinite(width)) return;
    StrokeStyle style{width, round, dashed, dash};
    draw_path(canvas, path, make_paint(colour, canvas.opacity), &style);
}

void stroke_path_with(Canvas& canvas, const Path& path, const Fill& fill, float width, bool round) {
    if (!(width > 0) || !std::isfinite(width)) return;
    StrokeStyle style{width, round, false, {}};
    draw_path(canvas, path, make_paint(fill, canvas.opacity), &style);
}

void stroke_rounded_rect(Canvas& canvas, float x, float y, float w, float h, float r, const Rgba& colour,
                         float width, bool dashed, Dash dash) {
    if (auto p = rounded_rect_path(x, y, w, h, r)) stroke_path(canvas, *p, colour, width, false, dashed, dash);
}

void stroke_circle(Canvas& canvas, float cx, float cy, float rx, float ry, const Rgba& colour, float width) {
    if (auto p = ellipse_path(cx, cy, rx, ry)) stroke_path(canvas, *p, colour, width, false, false);
}

void draw_line(Canvas& canvas, float x0, float y0, float x1, float y1, const Rgba& colour, float width, bool round) {
    Path p;
    p.move_to(x0, y0);
    p.line_to(x1, y1);
    stroke_path(canvas, p, colour, width, round, false);
}

void draw_chevron(Canvas& canvas, float x, float w, float cy, bool down) {
    float cx = x + w * 0.5f;
    float e = down ? 3.5f : -3.5f;
    Path p;
    p.move_to(cx - 7, cy - e);
    p.line_to(cx, cy + e);
    p.line_to(cx + 7, cy - e);
    stroke_path(canvas, p, Rgba{255, 255, 255, 160}, 2, true, false);
}

void clip_path(Canvas& canvas, const Path& path) { narrow_clip(canvas, path); }

void clip_rect(Canvas& canvas, float x, float y, float w, float h) {
    auto r = make_rect(x, y, w, h);
    if (!r) return;
    auto lr = limit_rect(canvas, *r);
    if (!lr) {
        // Entirely outside any frame: nothing stays visible.
        Path empty;
        empty.move_to(0, 0);
        empty.close();
        narrow_clip(canvas, empty);
        return;
    }
    narrow_clip(canvas, rect_path(*lr));
}

void clip_rounded_rect(Canvas& canvas, float x, float y, float w, float h, float r) {
    if (auto p = rounded_rect_path(x, y, w, h, r)) narrow_clip(canvas, *p);
}

void save(Canvas& canvas) { canvas.save_stack.push_back({canvas.clip_mask, canvas.transform, canvas.opacity}); }

void restore(Canvas& canvas) {
    if (canvas.save_stack.empty()) return;
    SaveState s = std::move(canvas.save_stack.back());
    canvas.save_stack.pop_back();
    canvas.clip_mask = std::move(s.clip_mask);
    canvas.transform = s.transform;
    canvas.opacity = s.opacity;
}

namespace {

void run_image(DrawTarget& target, const Pixmap& picture, const Rect& r, double sx, double sy, float alpha,
               ImageSampling sampling, const Transform& transform, const ClipMask* clip) {
    cairo_t* cr = target.cairo();
    if (!cr) return;
    cairo_save(cr);
    if (set_cairo_matrix(cr, transform)) {
        cairo_translate(cr, r.left, r.top);
        cairo_scale(cr, sx, sy);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS) {
            auto* bytes = const_cast<uint8_t*>(picture.data.data());
            cairo_surface_t* src = cairo_image_surface_create_for_data(
                bytes, CAIRO_FORMAT_ARGB32, int(picture.width), int(picture.height), int(picture.width * 4));
            cairo_pattern_t* pat = cairo_pattern_create_for_surface(src);
            cairo_pattern_set_filter(pat, sampling == ImageSampling::Nearest ? CAIRO_FILTER_NEAREST
                                                                             : CAIRO_FILTER_BILINEAR);
            cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
            cairo_new_path(cr);
            cairo_rectangle(cr, 0, 0, picture.width, picture.height);
            cairo_set_source(cr, pat);
            if (!clip) {
                if (alpha >= 1.f) {
                    cairo_fill(cr);
                } else {
                    cairo_clip(cr);
                    cairo_paint_with_alpha(cr, alpha);
                }
            } else if (cairo_surface_t* mask = target.mask_surface(*clip)) {
                double box[4];
                device_box(cr, 0, 0, picture.width, picture.height, box);
                cairo_clip(cr);
                cairo_identity_matrix(cr);
                if (alpha >= 1.f) {
                    cairo_mask_surface(cr, mask, clip->x0, clip->y0);
                } else {
                    // The opacity goes into a copy of the mask over the picture's area (the rows
                    // this run may change of it).
                    const ClipMask& cm = *clip;
                    // Outside the mask's box nothing shows.
                    const double ylo = std::max(target.y0, cm.y0), yhi = std::min(target.y1, cm.y1);
                    int bx0 = int(std::clamp(box[0], double(cm.x0), double(cm.x1)));
                    int by0 = int(std::clamp(box[1], ylo, std::max(ylo, yhi)));
                    int bx1 = int(std::clamp(box[2], double(cm.x0), double(cm.x1)));
                    int by1 = int(std::clamp(box[3], ylo, std::max(ylo, yhi)));
                    if (bx0 < bx1 && by0 < by1) {
                        int bw = bx1 - bx0, bh = by1 - by0;
                        cairo_surface_t* tmp = cairo_image_surface_create(CAIRO_FORMAT_A8, bw, bh);
                        if (cairo_surface_status(tmp) == CAIRO_STATUS_SUCCESS) {
                            cairo_surface_flush(tmp);
                            uint8_t* td = cairo_image_surface_get_data(tmp);
                            int ts = cairo_image_surface_get_stride(tmp);
                            uint32_t k = uint32_t(alpha * 255.f + 0.5f);
                            for (int yy = 0; yy < bh; ++yy) {
                                const uint8_t* in = cm.row(uint32_t(by0 + yy)) + (bx0 - int(cm.x0));
                                uint8_t* out = td + size_t(yy) * size_t(ts);
                                for (int xx = 0; xx < bw; ++xx) out[xx] = uint8_t(div255(in[xx] * k));
                            }
                            cairo_surface_mark_dirty(tmp);
                            cairo_mask_surface(cr, tmp, bx0, by0);
                        }
                        cairo_surface_destroy(tmp);
                    }
                }
            }
            cairo_pattern_destroy(pat);
            cairo_surface_destroy(src);
        }
    }
    cairo_restore(cr);
    target.settle();
}

// The picture drawn into the rectangle, or nothing. `hold` keeps the picture alive for a recorded
// command; without it a recording canvas keeps a copy.
void submit_image(Canvas& canvas, const Pixmap& picture, std::shared_ptr<const Pixmap> hold, float x, float y, float w,
                  float h, ImageSampling sampling) {
    if (picture.empty() || picture.width > 32767 || picture.height > 32767) return;
    if (picture.data.size() < size_t(picture.width) * picture.height * 4) return;
    auto r = make_rect(x, y, w, h);
    if (!r) return;
    float alpha = std::clamp(canvas.opacity, 0.f, 1.f);
    if (!(alpha > 0)) return;
    double sx = double(r->right - r->left) / picture.width, sy = double(r->bottom - r->top) / picture.height;
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx <= 0 || sy <= 0) return;
    Path bounds = rect_path(*r);
    if (!path_in_device_range(bounds, canvas.transform)) return;

    // Drawn pixel for pixel (the whole mapping a shift by whole pixels), a picture comes out the
    // same when cut into bands; scaled, the sampling depends on the area drawn.
    const Transform& t = canvas.transform;
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.sx, t.ky, t.kx, t.sy, t.tx, t.ty);
    cairo_matrix_translate(&m, r->left, r->top);
    cairo_matrix_scale(&m, sx, sy);
    const bool whole = !(m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && m.x0 == std::floor(m.x0) &&
                         m.y0 == std::floor(m.y0));
    double top = INFINITY, bottom = -INFINITY;
    for (Point p : {Point{r->left, r->top}, Point{r->right, r->top}, Point{r->left, r->bottom}, Point{r->right, r->bottom}}) {
        double dy = double(t.ky) * p.x + double(t.sy) * p.y + t.ty;
        top = std::min(top, dy);
        bottom = std::max(bottom, dy);
    }
    auto [y0, y1] = touched_rows(canvas, top - 1, bottom + 1);
    DrawCommand command{y0, y1, whole, nullptr};
    if (keyed(canvas) && y0 < y1) {
        KeyHash k;
        k.add_u64(3).add(picture.width).add(picture.height);
        if (hold && hold.use_count() > 0) {
            // A shared picture never changes: it stands for itself, and is held while a layer
            // keyed by it is kept, so its address cannot come back as another picture's.
            k.add_u64(reinterpret_cast<uintptr_t>(hold.get()));
            command.hold = hold;
        } else {
            k.add_bytes(picture.data.data(), size_t(picture.width) * picture.height * 4);
        }
        k.add(r->left).add(r->top).add(r->right).add(r->bottom).add(sx).add(sy).add(alpha).add_u64(uint64_t(sampling));
        add_transform(k, t);
        if (add_clip(k, canvas.clip_mask)) command.key = k.value();
    }
    if (!canvas_recording(canvas)) {
        command.run = [&](DrawTarget& target) {
            run_image(target, picture, *r, sx, sy, alpha, sampling, t, canvas.clip_mask ? &*canvas.clip_mask : nullptr);
        };
    } else {
        if (!hold) hold = std::make_shared<const Pixmap>(picture);
        command.run = [hold, rect = *r, sx, sy, alpha, sampling, transform = t,
                       clip = canvas.clip_mask](DrawTarget& target) {
            run_image(target, *hold, rect, sx, sy, alpha, sampling, transform, clip ? &*clip : nullptr);
        };
    }
    submit_command(canvas, std::move(command));
}

}  // namespace

void draw_image(Canvas& canvas, const Pixmap& picture, float x, float y, float w, float h, ImageSampling sampling) {
    submit_image(canvas, picture, nullptr, x, y, w, h, sampling);
}

void draw_image(Canvas& canvas, const std::shared_ptr<const Pixmap>& picture, float x, float y, float w, float h,
                ImageSampling sampling) {
    if (picture) submit_image(canvas, *picture, picture, x, y, w, h, sampling);
}

namespace {

// Every channel of a premultiplied pixel times f / 256 (f from 0 to 256), two channels at a time.
inline uint32_t scale_pixel(uint32_t p, uint32_t f) {
    return ((((p & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu) | ((((p >> 8) & 0x00FF00FFu) * f) & 0xFF00FF00u);
}

#ifdef __x86_64__
// The unclipped loop of blit_row below, eight pixels at a time where the processor has AVX2 (the
// build targets processors without it): the same sums, so the same bytes. Returns how many pixels
// it did.
[[gnu::target("avx2")]] size_t blit_row_avx2(uint8_t* out, const uint8_t* src, uint32_t op, size_t n) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i f = _mm256_set1_epi16(int16_t(op));
    const __m256i c256 = _mm256_set1_epi16(256);
    const __m256i skip_all = op == 0 ? _mm256_set1_epi32(-1) : zero;
    size_t c = 0;
    for (; c + 8 <= n; c += 8) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c * 4));
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + c * 4));
        __m256i slo = _mm256_unpacklo_epi8(s, zero), shi = _mm256_unpackhi_epi8(s, zero);
        slo = _mm256_srli_epi16(_mm256_mullo_epi16(slo, f), 8);
        shi = _mm256_srli_epi16(_mm256_mullo_epi16(shi, f), 8);
        __m256i alo = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(slo, 0xFF), 0xFF);
        __m256i ahi = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(shi, 0xFF), 0xFF);
        __m256i dlo = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_sub_epi16(c256, alo)), 8);
        __m256i dhi = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_sub_epi16(c256, ahi)), 8);
        __m256i r = _mm256_packus_epi16(_mm256_add_epi16(slo, dlo), _mm256_add_epi16(shi, dhi));
        __m256i keep = _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(s, 24), zero), skip_all);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c * 4), _mm256_blendv_epi8(r, d, keep));
    }
    return c;
}

#endif

// One row of blit_pixmap: n source pixels over n destination pixels.
void blit_row(uint8_t* out, const uint8_t* src, const uint8_t* mrow, uint32_t op, size_t n) {
    size_t c = 0;
#ifdef __x86_64__
    if (!mrow && cpu_has_avx2()) c = blit_row_avx2(out, src, op, n);
#endif
#ifdef __SSE4_1__
    if (!mrow) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i f = _mm_set1_epi16(int16_t(op));
        const __m128i c256 = _mm_set1_epi16(256);
        const __m128i skip_all = op == 0 ? _mm_set1_epi32(-1) : zero;
        for (; c + 4 <= n; c += 4) {
            __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c * 4));
            __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + c * 4));
            __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
            slo = _mm_srli_epi16(_mm_mullo_epi16(slo, f), 8);
            shi = _mm_srli_epi16(_mm_mullo_epi16(shi, f), 8);
            // 256 minus each pixel's scaled alpha, in all four of its channels.
            __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(slo, 0xFF), 0xFF);
            __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(shi, 0xFF), 0xFF);
            __m128i dlo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(c256, alo)), 8);
            __m128i dhi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(c256, ahi)), 8);
            __m128i r = _mm_packus_epi16(_mm_add_epi16(slo, dlo), _mm_add_epi16(shi, dhi));
            // Pixels whose source alpha is 0 stay as they are.
            __m128i keep = _mm_or_si128(_mm_cmpeq_epi32(_mm_srli_epi32(s, 24), zero), skip_all);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c * 4), _mm_blendv_epi8(r, d, keep));
        }
    }
#endif
    for (; c < n; ++c) {
        uint32_t f = op;
        if (mrow) f = (f * uint32_t(mrow[c]) + 127) / 255;
        if (f == 0 || src[c * 4 + 3] == 0) continue;
        uint32_t s;
        std::memcpy(&s, src + c * 4, 4);
        if (f < 256) s = scale_pixel(s, f);
        const uint32_t sa = s >> 24;
        if (sa != 255) {
            uint32_t d;
            std::memcpy(&d, out + c * 4, 4);
            // Premultiplied source-over; the sum cannot carry from one channel into the next.
            s += scale_pixel(d, 256 - sa);
        }
        std::memcpy(out + c * 4, &s, 4);
    }
}

}  // namespace

void blit_pixmap(Canvas& canvas, const Pixmap& picture, int64_t x, int64_t y, float opacity, uint64_t picture_key) {
    const Pixmap& dst = canvas.pixmap;
    if (picture.empty() || dst.empty() || !(opacity > 0)) return;
    if (picture.data.size() < size_t(picture.width) * picture.height * 4) return;
    const int64_t W = dst.width, H = dst.height;
    int64_t c0 = std::max<int64_t>(0, -x), c1 = std::min<int64_t>(picture.width, W - x);
    int64_t r0 = std::max<int64_t>(0, -y), r1 = std::min<int64_t>(picture.height, H - y);
    const ClipMask* mask = canvas.clip_mask ? &*canvas.clip_mask : nullptr;
    if (mask && (mask->width != dst.width || mask->height != dst.height)) mask = nullptr;
    if (mask) {
        // Outside the mask's box nothing shows.
        c0 = std::max(c0, int64_t(mask->x0) - x);
        c1 = std::min(c1, int64_t(mask->x1) - x);
        r0 = std::max(r0, int64_t(mask->y0) - y);
        r1 = std::min(r1, int64_t(mask->y1) - y);
    }
    std::optional<ClipMask> clip;
    if (mask) clip = *mask;
    if (c0 >= c1 || r0 >= r1) return;
    const uint32_t op = uint32_t(std::lround(std::min(opacity, 1.f) * 256));

    DrawCommand command{uint32_t(y + r0), uint32_t(y + r1), false, nullptr};
    if (keyed(canvas)) {
        KeyHash k;
        k.add_u64(4).add(picture.width).add(picture.height);
        if (picture_key)
            k.add_u64(picture_key);
        else
            k.add_bytes(picture.data.data(), size_t(picture.width) * picture.height * 4);
        k.add(x).add(y).add(op);
        if (add_clip(k, clip)) command.key = k.value();
    }
    command.run = [&picture, x, y, c0, c1, op, clip](DrawTarget& target) {
        Pixmap& out = target.pixmap;
        target.begin_direct();
        for (int64_t row = int64_t(target.y0); row < int64_t(target.y1); ++row) {
            const int64_t r = row - y;
            const uint8_t* src = &picture.data[(size_t(r) * picture.width + size_t(c0)) * 4];
            uint8_t* dst_row = &out.data[(size_t(row) * out.width + size_t(x + c0)) * 4];
            const uint8_t* mrow = clip ? clip->row(uint32_t(row)) + size_t(x + c0 - int64_t(clip->x0)) : nullptr;
            blit_row(dst_row, src, mrow, op, size_t(c1 - c0));
        }
        target.end_direct();
    };
    submit_command(canvas, std::move(command));
}

float ease_smooth(float t) {
    t = std::clamp(t, 0.f, 1.f);
    return t * t * (3 - 2 * t);
}

float ease_out_quint(float t) {
    t = std::clamp(t, 0.f, 1.f);
    float u = 1 - t;
    return 1 - u * u * u * u * u;
}

float ease_out_cubic(float t) {
    t = std::clamp(t, 0.f, 1.f);
    float u = 1 - t;
    return 1 - u * u * u;
}

float ease_out_back(float t) {
    t = std::clamp(t, 0.f, 1.f);
    const float u = t - 1;
    return 1 + 2.9f * u * u * u + 1.9f * u * u;
}

float ease_spring(float t) {
    t = std::clamp(t, 0.f, 1.f);
    if (t >= 1) return 1;
    return 1 - std::exp(-5 * t) * std::cos(9 * t);
}

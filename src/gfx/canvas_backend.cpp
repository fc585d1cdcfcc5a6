// The canvas's rasteriser state: its context and mask surfaces over the pixmap, commands run at
// once or kept while recording, and the keys recorded commands carry.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "gfx/canvas_backend.h"
#include "gfx/canvas_parts.h"

CanvasBackend::~CanvasBackend() { drop(); }

void CanvasBackend::drop() {
    drop_context();
    if (surface) cairo_surface_destroy(surface);
    surface = nullptr;
    // With no data pointer and a zero size, the comparison in canvas_context cannot match a
    // drawable pixmap, so the next use builds a new surface.
    data = nullptr;
    width = height = 0;
    masks.clear();
}

void CanvasBackend::drop_context() {
    if (cr) cairo_destroy(cr);
    cr = nullptr;
}

namespace {

// Empty, shorter than its size says, or beyond the rasteriser's coordinates: nothing to draw on.
bool drawable(const Pixmap& pm) {
    // The size is widened before multiplying, so a large width and height cannot wrap around in 32
    // bits and pass the check.
    return !pm.empty() && pm.data.size() >= size_t(pm.width) * pm.height * 4 && pm.width <= 32767 && pm.height <= 32767;
}

}  // namespace

cairo_surface_t* make_pixmap_surface(Pixmap& pm) {
    if (!drawable(pm)) return nullptr;
    // The surface borrows the pixmap's bytes without copying them. It must be dropped before they
    // are freed or moved elsewhere.
    cairo_surface_t* s = cairo_image_surface_create_for_data(pm.data.data(), CAIRO_FORMAT_ARGB32, int(pm.width),
                                                             int(pm.height), int(pm.width * 4));
    // Cairo reports failure through an error object, not a null pointer, so the status is what
    // tells; the error object is released like any other.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

cairo_t* make_context(cairo_surface_t* surface) {
    cairo_t* cr = cairo_create(surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        return nullptr;
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    return cr;
}

cairo_t* canvas_context(Canvas& canvas) {
    Pixmap& pm = canvas.pixmap;
    if (!drawable(pm)) return nullptr;
    if (!canvas.backend) canvas.backend = std::make_unique<CanvasBackend>();
    CanvasBackend& b = *canvas.backend;
    // A resized or replaced pixmap shows up as a new address or size. The old surface would still
    // point at the former bytes, so context, surface and masks all go together.
    if (b.data != pm.data.data() || b.width != pm.width || b.height != pm.height) {
        b.drop();
        b.surface = make_pixmap_surface(pm);
        if (!b.surface) return nullptr;
        b.data = pm.data.data();
        b.width = pm.width;
        b.height = pm.height;
    }
    // A Cairo error sticks to its context and turns later calls into no-ops, so a failed context
    // is replaced while the surface is kept.
    if (b.cr && cairo_status(b.cr) != CAIRO_STATUS_SUCCESS) b.drop_context();
    if (!b.cr) b.cr = make_context(b.surface);
    return b.cr;
}

cairo_surface_t* make_mask_surface(const ClipMask& m) {
    // The empty test comes first because y1 - y0 is unsigned and would wrap for an inverted box.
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

// Looks masks up by the identity of their bytes, not their contents. The returned surface stays
// owned by this list, so callers must not destroy it, and it lasts only until it is pushed out or
// cleared. keep_ must be at least 1, as the eviction takes the front entry.
cairo_surface_t* MaskSurfaces::get(const ClipMask& m) {
    for (auto& [bytes, surface] : surfaces_)
        if (bytes == m.bytes) return surface;
    // Room is made before the new surface exists, so a mask that yields none can still push out
    // the oldest entry. With keep_ at 1, each new mask replaces the last.
    if (surfaces_.size() >= keep_) {
        cairo_surface_destroy(surfaces_.front().second);
        surfaces_.erase(surfaces_.begin());
    }
    cairo_surface_t* s = make_mask_surface(m);
    if (!s) return nullptr;
    surfaces_.emplace_back(m.bytes, s);
    return s;
}

void MaskSurfaces::clear() {
    for (auto& [bytes, surface] : surfaces_) cairo_surface_destroy(surface);
    surfaces_.clear();
}

namespace {

// A command run at once on the canvas's own context.
class CanvasTarget final : public DrawTarget {
public:
    CanvasTarget(Canvas& c, uint32_t first, uint32_t end) : DrawTarget(c.pixmap, first, end), canvas_(c) {}
    cairo_t* cairo() override { return canvas_context(canvas_); }
    cairo_surface_t* mask_surface(const ClipMask& m) override {
        // A mask can be asked for before any context was made, so the backend may have to be
        // created here too.
        if (!canvas_.backend) canvas_.backend = std::make_unique<CanvasBackend>();
        return canvas_.backend->masks.get(m);
    }
    void begin_direct() override {
        // Finishes Cairo's outstanding drawing before the bytes are touched; end_direct then tells
        // Cairo to forget whatever it had cached about them.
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

void canvas_settle(Canvas& canvas) {
    if (canvas.backend && canvas.backend->cr && cairo_status(canvas.backend->cr) != CAIRO_STATUS_SUCCESS)
        canvas.backend->drop_context();
}

void submit_command(Canvas& canvas, DrawCommand command) {
    // On a canvas 100 rows high, rows 90 to 120 become 90 to 100, while a command starting at row
    // 100 is dropped by the next test.
    command.y1 = std::min(command.y1, canvas.pixmap.height);
    if (command.y0 >= command.y1 || !command.run) return;
    if (canvas.backend && canvas.backend->recording) {
        // Commands are kept in the order they were asked for, which is the order their pixels must
        // build on each other.
        canvas.backend->pending.push_back(std::move(command));
        return;
    }
    CanvasTarget target(canvas, command.y0, command.y1);
    command.run(target);
}

std::pair<uint32_t, uint32_t> touched_rows(const Canvas& canvas, double top, double bottom) {
    // Rounds outwards so partly covered rows count: a span from 10.2 to 12.1 gives rows 10 to 13,
    // and a clip box starting at row 11 narrows that to 11 to 13.
    double lo = std::floor(top), hi = std::ceil(bottom);
    if (const auto& clip = canvas.clip_mask()) {
        lo = std::max(lo, double(clip->y0));
        hi = std::min(hi, double(clip->y1));
    }
    // Clamping has to precede the casts below, since converting a negative or too large double to
    // uint32_t is undefined.
    lo = std::clamp(lo, 0.0, double(canvas.pixmap.height));
    hi = std::clamp(hi, 0.0, double(canvas.pixmap.height));
    // Written as a negation so that a NaN, which survives the steps above, also ends up as no
    // rows.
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
        // With nothing pending the rows are already final, so the whole height is reported in one
        // call.
        if (rows_done && canvas.pixmap.height > 0) (*rows_done)(0, canvas.pixmap.height);
        return;
    }
    // Cairo's own context keeps nothing of its own between operations, but it must not hold
    // pixels half written while the bands run.
    if (canvas.backend->surface) cairo_surface_flush(canvas.backend->surface);
    // The list is taken out before it runs, leaving pending empty, and the raised count tells
    // holders of positions in it that they are stale.
    std::vector<DrawCommand> commands = std::move(canvas.backend->pending);
    canvas.backend->pending.clear();
    ++canvas.backend->flushes;
    run_commands(canvas.pixmap, commands, canvas.backend->use_cores, rows_done);
    // The commands changed the bytes without going through this surface, so Cairo must be told to
    // read them again.
    if (canvas.backend->surface) cairo_surface_mark_dirty(canvas.backend->surface);
}

}  // namespace

void flush_canvas(Canvas& canvas) { flush_pending(canvas, nullptr); }

void stop_recording(Canvas& canvas) {
    // Flushing comes first: commands left waiting would be overtaken by later ones that run at
    // once.
    flush_canvas(canvas);
    if (canvas.backend) canvas.backend->recording = false;
}

void stop_recording(Canvas& canvas, const RowsDone& rows_done) {
    flush_pending(canvas, &rows_done);
    if (canvas.backend) canvas.backend->recording = false;
}

bool canvas_recording(const Canvas& canvas) { return canvas.backend && canvas.backend->recording; }

void canvas_begin_direct(Canvas& canvas) {
    // This runs the kept commands but leaves recording on, so drawing asked for after the direct
    // writes is kept again.
    flush_canvas(canvas);
    if (canvas.backend && canvas.backend->surface) cairo_surface_flush(canvas.backend->surface);
}

void canvas_end_direct(Canvas& canvas) {
    if (canvas.backend && canvas.backend->surface) cairo_surface_mark_dirty(canvas.backend->surface);
}

void write_rows(Canvas& canvas, uint32_t y0, uint32_t y1, RowWriter write) {
    // Not marked whole, so a flush may call write several times with parts of the range; that is
    // why it is handed the target's rows and not y0 and y1. The key stays 0, as nothing is known
    // about what write puts down.
    DrawCommand command{y0, y1, false, nullptr};
    command.run = [write = std::move(write)](DrawTarget& target) {
        target.begin_direct();
        write(target.pixmap, target.y0, target.y1);
        target.end_direct();
    };
    submit_command(canvas, std::move(command));
}

Pixmap take_pixmap(Canvas& canvas) {
    flush_canvas(canvas);
    // The backend goes before the pixels move because its surface points into them. This also ends
    // recording. The canvas keeps its width and height but has no bytes left, so drawable refuses
    // it until it gets a new pixmap.
    canvas.backend.reset();
    return std::move(canvas.pixmap);
}

bool set_cairo_matrix(cairo_t* cr, const Transform& t) {
    // This is the order cairo_matrix_init takes: both x factors, both y factors, then the offsets.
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

void add_transform(KeyHash& k, const Transform& t) { k.add(t.sx).add(t.ky).add(t.kx).add(t.sy).add(t.tx).add(t.ty); }

void add_path(KeyHash& k, const Path& path) {
    // The count goes in first, so the end of a path cannot blend into whatever is hashed after it.
    k.add_u64(path.segments().size());
    for (const auto& s : path.segments()) {
        k.add_u64(uint64_t(s.verb));
        // All three points are hashed for every verb; those a verb doesn't use are zero, so equal
        // paths still agree.
        for (const Point& p : s.p) k.add(p.x).add(p.y);
    }
}

namespace {

void add_stop(KeyHash& k, const PaintStop& s) { k.add(s.offset).add(s.r).add(s.g).add(s.b).add(s.a); }

}  // namespace

void add_paint(KeyHash& k, const Paint& p) {
    k.add_u64(uint64_t(p.kind));
    add_stop(k, p.solid);
    k.add_u64(p.stops.size());
    for (const PaintStop& s : p.stops) add_stop(k, s);
    k.add(p.x0).add(p.y0).add(p.x1).add(p.y1).add(p.radius);
}

// Returns false when the mask has no key. Such a mask adds the same 0 as having no clip, so only
// the result tells them apart, and the hash must not be used as a key then.
bool add_clip(KeyHash& k, const std::optional<ClipMask>& clip) {
    if (!clip) {
        k.add_u64(0);
        return true;
    }
    k.add_u64(clip->key);
    return clip->key != 0;
}

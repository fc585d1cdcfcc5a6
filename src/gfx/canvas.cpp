// The canvas record and its drawing state: paths, the clip, transform and opacity with their
// save stack, and the reset between frames.
#include "gfx/canvas.h"

#include <cmath>
#include <utility>

#include "gfx/canvas_backend.h"

Rgba Pixmap::pixel(uint32_t x, uint32_t y) const {
    // No bounds check, so x and y must lie inside the picture. In a picture 10 wide, pixel (3, 2)
    // starts at byte (2 * 10 + 3) * 4 = 92, with blue at 92 and red at 94, hence the swapped
    // indices below.
    const uint8_t* p = &data[(size_t(y) * width + x) * 4];
    return Rgba{float(p[2]), float(p[1]), float(p[0]), float(p[3])};
}

void Path::move_to(float x, float y) {
    // Once false this stays false, whatever comes later. The bad segment is still stored, so
    // finite() has to be asked as well as empty().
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
    : pixmap(width, height), fonts(std::move(f)), scale(s), transform_(Transform::scale(s)) {}
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;
Canvas::~Canvas() = default;

void reset_canvas(Canvas& canvas, float scale) {
    // Saved states are discarded, not restored, so a save left open by the last frame cannot leak
    // its clip into the next.
    canvas.save_stack_.clear();
    canvas.clip_mask_.reset();
    canvas.transform_ = Transform::scale(scale);
    canvas.opacity_ = 1;
    canvas.scale = scale;
    if (canvas.backend) {
        // Kept commands still run here, onto the old pixels, before recording ends; otherwise they
        // would stay in the list and land in a later flush.
        flush_canvas(canvas);
        canvas.backend->recording = false;
        canvas.backend->drop_context();
        canvas.backend->masks.clear();
    }
}

// Copying the clip copies only its box and a shared pointer to the bytes, so a save costs little
// even under a large mask.
void save(Canvas& canvas) { canvas.save_stack_.push_back({canvas.clip_mask_, canvas.transform_, canvas.opacity_}); }

void restore(Canvas& canvas) {
    if (canvas.save_stack_.empty()) return;
    Canvas::SavedState s = std::move(canvas.save_stack_.back());
    canvas.save_stack_.pop_back();
    canvas.clip_mask_ = std::move(s.clip_mask);
    canvas.transform_ = s.transform;
    canvas.opacity_ = s.opacity;
}

void set_clip_mask(Canvas& canvas, ClipMask mask) { canvas.clip_mask_ = std::move(mask); }

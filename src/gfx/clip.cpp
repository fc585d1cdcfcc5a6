// The clip as an 8-bit coverage mask: each narrowing fills the path into a fresh mask over its
// box (within the old mask's box) and multiplies the old mask in.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "gfx/canvas_parts.h"

namespace {

PIXEL_LOOP void multiply_masks(uint8_t* out, const uint8_t* in, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t p = uint32_t(in[i]) * out[i] + 128;
        out[i] = uint8_t((p + (p >> 8)) >> 8);
    }
}

// The clip mask is narrowed by a path: a fresh mask over the path's box (within the old mask's
// box) is filled with the path and, when a mask exists, multiplied by it (rounded division by 255).
void narrow_clip(Canvas& c, const Path& path) {
    if (!path.finite() || path.empty() || !path_in_device_range(path, c.transform())) return;
    const Pixmap& pm = c.pixmap;
    if (pm.empty() || pm.width > 32767 || pm.height > 32767) return;

    // The pixels the path can touch.
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    {
        double bx0 = INFINITY, by0 = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
        for (const auto& s : path.segments()) {
            int n = s.verb == Path::Verb::Cubic ? 3 : (s.verb == Path::Verb::Close ? 0 : 1);
            for (int i = 0; i < n; ++i) {
                Point d = apply_transform(c.transform(), s.p[i].x, s.p[i].y);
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
    const ClipMask* old = c.clip_mask() && c.clip_mask()->width == pm.width && c.clip_mask()->height == pm.height
                              ? &*c.clip_mask()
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
        add_transform(k, c.transform());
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
        if (set_cairo_matrix(cr, c.transform())) {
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
    set_clip_mask(c, std::move(mask));
}

}  // namespace

void clip_path(Canvas& canvas, const Path& path) { narrow_clip(canvas, path); }

void clip_rect(Canvas& canvas, float x, float y, float w, float h) {
    auto r = make_rect(x, y, w, h);
    if (!r) return;
    float left = r->x, top = r->y, right = r->right(), bottom = r->bottom();
    if (!limit_edges(canvas, left, top, right, bottom)) {
        // Entirely outside any frame: nothing stays visible.
        Path empty;
        empty.move_to(0, 0);
        empty.close();
        narrow_clip(canvas, empty);
        return;
    }
    narrow_clip(canvas, rect_path(left, top, right, bottom));
}

void clip_rounded_rect(Canvas& canvas, float x, float y, float w, float h, float r) {
    if (auto p = rounded_rect_path(x, y, w, h, r)) narrow_clip(canvas, *p);
}

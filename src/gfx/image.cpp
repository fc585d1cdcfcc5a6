// Pictures drawn scaled into a rectangle by the rasteriser, through the transform, opacity and
// clip mask.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "gfx/canvas_parts.h"

namespace {

// Draws in the picture's own pixel units: after the translate and scale, one user unit is one
// picture pixel, so the rectangle to fill is just 0, 0, width, height. Nothing is drawn without a
// context or with a mapping that cannot be inverted.
void run_image(DrawTarget& target, const Pixmap& picture, const Rect& r, double sx, double sy, float alpha,
               ImageSampling sampling, const Transform& transform, const ClipMask* clip) {
    cairo_t* cr = target.cairo();
    if (!cr) return;
    cairo_save(cr);
    if (set_cairo_matrix(cr, transform)) {
        cairo_translate(cr, r.x, r.y);
        cairo_scale(cr, sx, sy);
        // Inverting overwrites its argument, so the test works on a copy and the context keeps its
        // matrix.
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS) {
            // The cast only satisfies cairo's signature: the surface serves as a source and is not
            // written. It borrows the bytes, so the picture must outlive it.
            auto* bytes = const_cast<uint8_t*>(picture.data.data());
            cairo_surface_t* src = cairo_image_surface_create_for_data(
                bytes, CAIRO_FORMAT_ARGB32, int(picture.width), int(picture.height), int(picture.width * 4));
            cairo_pattern_t* pat = cairo_pattern_create_for_surface(src);
            cairo_pattern_set_filter(pat, sampling == ImageSampling::Nearest ? CAIRO_FILTER_NEAREST
                                                                             : CAIRO_FILTER_BILINEAR);
            // Without padding, bilinear sampling at the border would mix in transparent pixels
            // from outside and fade the picture's edges.
            cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
            cairo_new_path(cr);
            cairo_rectangle(cr, 0, 0, picture.width, picture.height);
            cairo_set_source(cr, pat);
            if (!clip) {
                if (alpha >= 1.f) {
                    cairo_fill(cr);
                } else {
                    // A fill takes no opacity, so the rectangle becomes the clip and the paint
                    // inside it carries alpha; the restore at the end removes the clip.
                    cairo_clip(cr);
                    cairo_paint_with_alpha(cr, alpha);
                }
            } else if (cairo_surface_t* mask = target.mask_surface(*clip)) {
                double box[4];
                // Taken before the matrix is reset, since the box depends on it. The mask is
                // placed in device pixels, hence the identity matrix; the source keeps its scaling
                // because cairo fixes a pattern's user space when it is set.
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
                    // The inner max keeps the clamp's bounds ordered when this run misses the
                    // mask: rows 100 to 200 against a mask ending at 50 give 100 for both edges,
                    // so the area is empty and skipped.
                    int by0 = int(std::clamp(box[1], ylo, std::max(ylo, yhi)));
                    int bx1 = int(std::clamp(box[2], double(cm.x0), double(cm.x1)));
                    int by1 = int(std::clamp(box[3], ylo, std::max(ylo, yhi)));
                    if (bx0 < bx1 && by0 < by1) {
                        int bw = bx1 - bx0, bh = by1 - by0;
                        cairo_surface_t* tmp = cairo_image_surface_create(CAIRO_FORMAT_A8, bw, bh);
                        if (cairo_surface_status(tmp) == CAIRO_STATUS_SUCCESS) {
                            cairo_surface_flush(tmp);
                            uint8_t* td = cairo_image_surface_get_data(tmp);
                            // Cairo pads rows, so the stride can exceed bw and rows must be
                            // stepped by it.
                            int ts = cairo_image_surface_get_stride(tmp);
                            // Alpha 0.5 gives k = 128, so a mask value of 255 becomes 128 and one
                            // of 128 becomes 64.
                            uint32_t k = uint32_t(alpha * 255.f + 0.5f);
                            for (int yy = 0; yy < bh; ++yy) {
                                // Mask rows start at the mask's own x0, so the device column is
                                // made relative to it.
                                const uint8_t* in = cm.row(uint32_t(by0 + yy)) + (bx0 - int(cm.x0));
                                uint8_t* out = td + size_t(yy) * size_t(ts);
                                for (int xx = 0; xx < bw; ++xx) out[xx] = uint8_t(div255(in[xx] * k));
                            }
                            // Cairo must be told of bytes written behind its back before it uses
                            // the surface.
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
    // The surface is laid straight over this buffer, so a short one would be read past its end.
    if (picture.data.size() < size_t(picture.width) * picture.height * 4) return;
    auto r = make_rect(x, y, w, h);
    if (!r) return;
    float alpha = std::clamp(canvas.opacity(), 0.f, 1.f);
    // Written as a negation so that a NaN opacity, which passes through the clamp, is rejected
    // too.
    if (!(alpha > 0)) return;
    double sx = double(r->right() - r->x) / picture.width, sy = double(r->bottom() - r->y) / picture.height;
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx <= 0 || sy <= 0) return;
    Path bounds = rect_path(r->x, r->y, r->right(), r->bottom());
    if (!path_in_device_range(bounds, canvas.transform())) return;

    // Drawn pixel for pixel (the whole mapping a shift by whole pixels), a picture comes out the
    // same when cut into bands; scaled, the sampling depends on the area drawn.
    const Transform& t = canvas.transform();
    // Cairo takes the terms as xx, yx, xy, yy, so ky comes before kx. A 100 pixel wide picture
    // drawn 100 wide at x = 10 with tx = 5 has xx = 1 and x0 = 15, a whole shift; drawn 50 wide,
    // xx = 0.5 and it must not be cut.
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.sx, t.ky, t.kx, t.sy, t.tx, t.ty);
    cairo_matrix_translate(&m, r->x, r->y);
    cairo_matrix_scale(&m, sx, sy);
    const bool whole = !(m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && m.x0 == std::floor(m.x0) &&
                         m.y0 == std::floor(m.y0));
    // Under rotation or mirroring any corner can be the topmost, so all four are mapped.
    double top = INFINITY, bottom = -INFINITY;
    for (Point p : {Point{r->x, r->y}, Point{r->right(), r->y}, Point{r->x, r->bottom()}, Point{r->right(), r->bottom()}}) {
        double dy = double(t.ky) * p.x + double(t.sy) * p.y + t.ty;
        top = std::min(top, dy);
        bottom = std::max(bottom, dy);
    }
    auto [y0, y1] = touched_rows(canvas, top - 1, bottom + 1);
    DrawCommand command{y0, y1, whole, nullptr};
    if (keying(canvas) && y0 < y1) {
        KeyHash k;
        k.add_u64(3).add(picture.width).add(picture.height);
        // A shared_ptr can point at a picture without owning it, with a use count of 0; it could
        // not keep the address from being reused, so the pixels are hashed instead.
        if (hold && hold.use_count() > 0) {
            // A shared picture never changes: it stands for itself, and is held while a layer
            // keyed by it is kept, so its address cannot come back as another picture's.
            k.add_u64(reinterpret_cast<uintptr_t>(hold.get()));
            command.hold = hold;
        } else {
            k.add_bytes(picture.data.data(), size_t(picture.width) * picture.height * 4);
        }
        // Whatever changes the output must enter the key, or a kept layer would be taken for a
        // different drawing.
        k.add(r->x).add(r->y).add(r->right()).add(r->bottom()).add(sx).add(sy).add(alpha).add_u64(uint64_t(sampling));
        add_transform(k, t);
        if (add_clip(k, canvas.clip_mask())) command.key = k.value();
    }
    if (!canvas_recording(canvas)) {
        // Captures by reference, which holds only while the command runs before this function
        // returns.
        command.run = [&](DrawTarget& target) {
            run_image(target, picture, *r, sx, sy, alpha, sampling, t, canvas.clip_mask() ? &*canvas.clip_mask() : nullptr);
        };
    } else {
        if (!hold) hold = std::make_shared<const Pixmap>(picture);
        // A recorded command can run after the canvas has changed, so transform, clip and opacity
        // are captured by value.
        command.run = [hold, rect = *r, sx, sy, alpha, sampling, transform = t,
                       clip = canvas.clip_mask()](DrawTarget& target) {
            run_image(target, *hold, rect, sx, sy, alpha, sampling, transform, clip ? &*clip : nullptr);
        };
    }
    submit_command(canvas, std::move(command));
}

}  // namespace

// With no owner to hold, keying hashes the pixels and recording copies them; the shared overload
// avoids both for an owned picture.
void draw_image(Canvas& canvas, const Pixmap& picture, float x, float y, float w, float h, ImageSampling sampling) {
    submit_image(canvas, picture, nullptr, x, y, w, h, sampling);
}

// A null picture draws nothing.
void draw_image(Canvas& canvas, const std::shared_ptr<const Pixmap>& picture, float x, float y, float w, float h,
                ImageSampling sampling) {
    if (picture) submit_image(canvas, *picture, picture, x, y, w, h, sampling);
}

// The backdrop's animation step and the workers that make full-size art pictures.
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/workers.h"
#include "core/log.h"
#include "ui/backdrop.h"
#include "gfx/imgutil.h"
#include "gfx/resample.h"

namespace {

// Advances the backdrop by one step for each call of tick_backdrop and makes its art pictures on
// worker threads. The tick eases colours and layer opacities towards their targets, takes finished
// pictures from the art channel, and may then start a job for the wanted one. A worker decodes,
// scales, crops and shades the picture and sends one result back through the channel, with an
// empty picture on failure. job_in_flight limits this to one job at a time, so the tick has to
// clear it from the channel before it decides on the next job.
bool far_apart(const Rgbf& c, const Rgbf& t) {
    return std::fabs(t.r - c.r) > 0.4f || std::fabs(t.g - c.g) > 0.4f || std::fabs(t.b - c.b) > 0.4f;
}

// k is the share of the remaining distance to cover: 0 leaves c alone, 1 lands on t. A k of 1 -
// exp(-rate * dt) makes two half steps move as far as one whole step, whatever the frame rate.
void ease(Rgbf& c, const Rgbf& t, float k) {
    c.r += (t.r - c.r) * k;
    c.g += (t.g - c.g) * k;
    c.b += (t.b - c.b) * k;
}

// The clamp comes before the cast because converting a float outside the range of uint8_t is
// undefined; 254.9 gives 254.
Rgb8 truncated(const Rgbf& c) {
    auto ch = [](float v) { return uint8_t(std::clamp(std::trunc(v), 0.f, 255.f)); };
    return {ch(c.r), ch(c.g), ch(c.b)};
}

// Negative values give 0, values past the range its maximum.
uint32_t to_u32(float v) {
    // Written as a negated test so that NaN gives 0 as well.
    if (!(v > 0)) return 0;
    // As a float this constant is 2^32, so what passes the test fits the cast below.
    if (v >= 4294967295.f) return std::numeric_limits<uint32_t>::max();
    return uint32_t(v);
}

// The size must match too: after a resize the old layer no longer counts and a new picture is
// made.
bool has_art_layer(const Backdrop& b, const std::string& path, PixelSize size) {
    return std::any_of(b.art_layers.begin(), b.art_layers.end(),
                       [&](const ArtLayer& l) { return l.path == path && l.size == size; });
}

void take_result(Backdrop& b, ArtResult result) {
    if (!result.picture) {
        // job_wanted looks paths up in this list, so a picture that failed is not asked for again
        // while its path stays here.
        b.art_failed.push_back(std::move(result.path));
        return;
    }
    // Cache and layer share one pixmap, so dropping the cache entry does not free a picture that
    // is still shown.
    auto pixmap = std::make_shared<const Pixmap>(std::move(*result.picture));
    b.art_cache.push_back({result.path, result.size, pixmap});
    if (b.art_cache.size() > 2) b.art_cache.erase(b.art_cache.begin(), b.art_cache.end() - 2);
    if (result.path != b.art_wanted || result.size != b.art_size) return;  // kept for going back to it
    if (has_art_layer(b, result.path, result.size)) return;
    // The same picture at another size fades out; tick_backdrop removes it once its opacity is
    // below 0.02.
    for (auto& layer : b.art_layers)
        if (layer.path == result.path) layer.target = 0;
    b.art_layers.push_back({std::move(result.path), std::move(pixmap), result.size, 0, 1});
}

bool job_wanted(const Backdrop& b, MonoTime now) {
    if (b.art_wanted.empty() || b.art_size.width == 0 || b.job_in_flight) return false;
    if (has_art_layer(b, b.art_wanted, b.art_size)) return false;
    if (std::find(b.art_failed.begin(), b.art_failed.end(), b.art_wanted) != b.art_failed.end()) return false;
    // While the user scrolls, every focus change restamps the wish: only a resting focus costs a picture.
    return now - b.art_wanted_since >= std::chrono::milliseconds(220);
}

void start_job(Backdrop& b, MonoTime now) {
    // Stays set until the tick takes a result or a loss from the channel. The catch clears it
    // because neither would ever come.
    b.job_in_flight = true;
    try {
        start_worker([job = ArtJob{b.art_channel, b.art_wanted, b.art_size}]() mutable {
            art_worker(std::move(job), load_art_picture);
        });
    } catch (const std::exception& e) {
        // No thread, no result: ask again after the usual rest rather than never.
        b.job_in_flight = false;
        b.art_wanted_since = now;
        log_warn(std::string("Could not start the backdrop picture worker: ") + e.what());
    }
}


}  // namespace

// Called on the worker thread. push_back can run out of memory, and an exception leaving a thread
// would end the program, so a failed push becomes a count.
void ArtChannel::send(ArtResult result) noexcept {
    try {
        queue_.lock()->push_back(std::move(result));
    } catch (...) {
        // The result is lost, but the tick must still learn that the job has ended.
        lost_.fetch_add(1, std::memory_order_relaxed);
    }
}

std::vector<ArtResult> ArtChannel::take_all() { return queue_.take(); }

// Reading and zeroing in one atomic step keeps a loss that is counted at the same moment for the
// next call.
uint32_t ArtChannel::take_lost() { return lost_.exchange(0, std::memory_order_relaxed); }

void tick_backdrop(Backdrop& b) {
    MonoTime now = mono_now();
    // A pause of 3 s counts as 0.1 s, so animations resume where they were instead of jumping.
    float dt = std::clamp(std::chrono::duration<float>(now - b.last_tick).count(), 0.f, 0.1f);
    b.last_tick = now;
    bool changed = false, busy = false;

    if (b.anim_level == 0)
        b.clock += dt;
    else if (b.anim_level == 1)
        b.clock += 0.6f * dt;

    if (far_apart(b.accent, b.accent_target) || far_apart(b.secondary, b.secondary_target)) {
        float k = 1 - std::exp(-5 * dt);
        ease(b.accent, b.accent_target, k);
        ease(b.secondary, b.secondary_target, k);
        b.palette.accent = b.accent;
        b.palette.secondary = b.secondary;
        b.palette.accent_rgb = truncated(b.accent);
        b.palette.secondary_rgb = truncated(b.secondary);
        ++b.palette.revision;
        changed = true;
    }

    float k_layer = 1 - std::exp(-3.2f * dt);
    for (auto& layer : b.layers)
        if (std::fabs(layer.target - layer.opacity) > 0.002f) {
            layer.opacity += (layer.target - layer.opacity) * k_layer;
            changed = true;
        }
    // Easing stops within 0.002 of the target, well under this 0.02 limit, so a layer sent to 0
    // does get low enough to be dropped.
    std::erase_if(b.layers, [](const BackdropLayer& l) { return l.target == 0 && l.opacity < 0.02f; });

    for (auto& result : b.art_channel->take_all()) {
        b.job_in_flight = false;
        changed = true;
        take_result(b, std::move(result));
    }
    if (b.art_channel->take_lost() > 0) {
        b.job_in_flight = false;
        changed = true;
    }

    // Comes after the channel is emptied: a picture that just arrived already has its layer and is
    // not made twice.
    if (job_wanted(b, now)) start_job(b, now);

    float k_art = 1 - std::exp(-4.2f * dt);
    for (auto& layer : b.art_layers)
        if (std::fabs(layer.target - layer.opacity) > 0.002f) {
            layer.opacity += (layer.target - layer.opacity) * k_art;
            // Lands exactly on the target, so a finished layer holds a true 1 or 0.
            if (std::fabs(layer.target - layer.opacity) <= 0.002f) layer.opacity = layer.target;
            changed = true;
        }
    std::erase_if(b.art_layers, [](const ArtLayer& l) { return l.target == 0 && l.opacity < 0.02f; });

    if (b.pulse > 0.01f) {
        b.pulse *= std::exp(-3.4f * dt);
        busy = true;
    }
    if (std::fabs(b.drift - b.drift_target) > 0.5f) {
        b.drift += (b.drift_target - b.drift) * (1 - std::exp(-4 * dt));
        busy = true;
    }

    b.stale = busy || changed || b.anim_level != 2;
}

// Scales to cover the wanted size and crops the rest. A 960x1440 picture for 1920x1080 gets scale
// 2, becomes 1920x2880 and loses 900 rows at the top. A banner, 2.2 times as wide as high or more,
// need only cover 72% of the height and keeps its top edge.
ArtFit art_fit(uint32_t w, uint32_t h, PixelSize wanted) {
    ArtFit fit;
    float W = float(wanted.width), H = float(wanted.height);
    fit.wide = float(w) / float(h) >= 2.2f;
    float cover_height = fit.wide ? 0.72f * H : H;
    float sx = W / float(w), sy = cover_height / float(h);
    // 0/0 makes sx NaN, which std::max would hand on because comparing with it is false.
    fit.scale = std::isnan(sx) ? sy : std::max(sx, sy);
    // Rounding must not leave this below the wanted width, or the subtraction for offset_x would
    // wrap around.
    fit.resized_width = std::max(to_u32(std::ceil(float(w) * fit.scale)), wanted.width);
    fit.resized_height = std::max(to_u32(std::ceil(float(h) * fit.scale)), 1u);
    fit.out_height = std::min(wanted.height, fit.resized_height);
    fit.offset_x = (fit.resized_width - wanted.width) / 2;
    fit.offset_y = fit.wide ? 0 : (fit.resized_height - fit.out_height) / 2;
    return fit;
}

std::optional<Pixmap> make_art_picture(const RgbaImage& picture, PixelSize wanted) {
    if (picture.width == 0 || picture.height == 0 || wanted.width == 0 || wanted.height == 0) return std::nullopt;
    if (wanted.width >= (1u << 29)) return std::nullopt;
    ArtFit fit = art_fit(picture.width, picture.height, wanted);
    // A very long, thin picture would be enlarged without bound before the crop.
    if (!within_picture_limits(fit.resized_width, fit.resized_height)) return std::nullopt;
    RgbaImage resized = resize_image(picture, fit.resized_width, fit.resized_height, ResizeFilter::CatmullRom);
    // The loop below indexes by the fitted size, so a different one would read outside the pixels.
    if (resized.width != fit.resized_width || resized.height != fit.resized_height) return std::nullopt;

    const uint32_t W = wanted.width, oh = fit.out_height;
    const float H = float(wanted.height);
    Pixmap out(W, oh);
    for (uint32_t r = 0; r < oh; ++r) {
        // Darkens the top: the factor is 0.45 in row 0 and rises to 0.9 at 22% of the wanted
        // height.
        float u = 1 - std::min(float(r) / (0.22f * H), 1.f);
        float factor = (1 - 0.5f * u * u) * 0.9f;
        float s;
        // s is how far the row has faded. A banner dissolves almost fully from 42% of its height
        // down; other pictures start at 55% and keep about half their alpha.
        if (fit.wide) {
            float t = std::clamp((float(r) / float(oh) - 0.42f) / 0.58f, 0.f, 1.f);
            s = t * t * (3 - 2 * t);
        } else {
            float t = std::clamp((float(r) / float(oh) - 0.55f) / 0.45f, 0.f, 1.f);
            s = t * t * (3 - 2 * t) * 0.5f;
        }
        uint32_t alpha = uint32_t(std::clamp((1 - s) * 255.f, 0.f, 255.f));
        const uint8_t* in = &resized.pixels[(size_t(r + fit.offset_y) * resized.width + fit.offset_x) * 4];
        uint8_t* o = &out.data[size_t(r) * W * 4];
        for (uint32_t x = 0; x < W; ++x, in += 4, o += 4) {
            uint32_t c[3];
            for (int i = 0; i < 3; ++i) c[i] = uint32_t(std::clamp(float(in[i]) * factor, 0.f, 255.f));
            // Premultiplied, in the canvas's byte order B, G, R, A.
            o[0] = uint8_t((c[2] * alpha + 127) / 255);
            o[1] = uint8_t((c[1] * alpha + 127) / 255);
            o[2] = uint8_t((c[0] * alpha + 127) / 255);
            o[3] = uint8_t(alpha);
        }
    }
    return out;
}

std::optional<Pixmap> load_art_picture(const std::string& path, PixelSize size) {
    if (size.width <= 15 || size.height <= 15) return std::nullopt;
    // Shrunk as it is decoded to what covers the screen: a camera's photo is not held whole. Never
    // below 64 pixels a side, so that only a picture that small is too small.
    const PictureNeed need = PictureNeed::cover(std::max(size.width, 64u), std::max(size.height, 64u));
    auto loaded = load_image(path, kArtPictureLimits, need);
    if (!loaded || loaded->width <= 63 || loaded->height <= 63) return std::nullopt;
    return make_art_picture(*loaded, size);
}

// Whatever make throws ends here as an empty picture, which take_result files as a failure.
void art_worker(ArtJob job, ArtPictureMaker make) {
    std::optional<Pixmap> picture;
    try {
        picture = make(job.path, job.size);
    } catch (const std::exception& e) {
        picture.reset();
        log_panic(e.what());
    } catch (...) {
        picture.reset();
        log_panic("unknown exception in the backdrop picture worker");
    }
    // Moves only: sending cannot fail on the way, so the UI always hears that the job ended.
    job.channel->send(ArtResult{std::move(job.path), job.size, std::move(picture)});
}

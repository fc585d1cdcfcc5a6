/*
 * Works out interface colours: whether text on a fill is white or dark ink, the row of the
 * built-in tables that has a given key, and a pair of accents drawn from a picture. For a picture,
 * a small copy is sorted by hue into twelve weighted bins; the heaviest bin gives the primary
 * colour, and another bin or a shifted hue gives the companion. Colours go to HSV and back on the
 * way, with hue as a fraction of a turn. The one lasting state is a luminance limit worked out on
 * first use.
 */
#include "gfx/theme.h"

#include <algorithm>
#include <cmath>

#include "gfx/resample.h"

namespace {

struct Hsv {
    float h = 0, s = 0, v = 0;
};

// Channels in 0..1; a grey colour has hue 0.
Hsv to_hsv(float r, float g, float b) {
    float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    float d = mx - mn;
    Hsv o;
    o.v = mx;
    o.s = mx > 0 ? d / mx : 0;
    if (d > 0) {
        float h;
        if (mx == r)
            h = (g - b) / d;
        else if (mx == g)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
        // The sector position becomes a fraction of a turn, and reds leaning to blue wrap round:
        // (255, 0, 128) gives -0.502, then -0.084, then 0.916.
        h /= 6;
        if (h < 0) h += 1;
        o.h = h;
    }
    return o;
}

Hsv hsv_of(Rgb8 c) { return to_hsv(c.r / 255.f, c.g / 255.f, c.b / 255.f); }

// The clamp comes before the cast because converting an out-of-range float to uint8_t is
// undefined.
uint8_t channel(float x) { return uint8_t(std::clamp(std::round(x * 255.f), 0.f, 255.f)); }

}  // namespace

float relative_luminance(const Rgba& colour) {
    auto linear = [](float c) {
        const float v = std::clamp(c, 0.f, 255.f) / 255.f;
        return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * linear(colour.r) + 0.7152f * linear(colour.g) + 0.0722f * linear(colour.b);
}

float contrast_ratio(float luminance_a, float luminance_b) {
    const float hi = std::max(luminance_a, luminance_b), lo = std::min(luminance_a, luminance_b);
    return (hi + 0.05f) / (lo + 0.05f);
}

Rgba text_on_fill(const Rgba& fill) {
    // The lightest fill the built-in colours give; every fill between two of them (as the
    // interface eases from one to the next) is no lighter.
    static const float lightest_built_in = [] {
        float most = 0;
        // Only the themes' primary colours and the fixed accents set the limit; the secondary
        // colours are left out.
        auto take = [&](Rgb8 c) { most = std::max(most, relative_luminance({float(c.r), float(c.g), float(c.b), 255})); };
        for (const ThemeDef& t : THEMES) take(t.primary);
        for (const AccentDef& a : ACCENTS)
            if (a.key != "auto") take(a.colour);
        return most;
    }();
    constexpr Rgba kGround{2, 6, 16, 255};
    const float a = std::clamp(fill.a / 255.f, 0.f, 1.f);
    const Rgba seen{kGround.r + (fill.r - kGround.r) * a, kGround.g + (fill.g - kGround.g) * a,
                    kGround.b + (fill.b - kGround.b) * a, 255};
    const float l = relative_luminance(seen);
    // White reaches 3:1 up to a luminance of 0.30, since 1.05 / 0.35 = 3. The small slack keeps
    // the lightest built-in colour itself on the white side despite rounding.
    if (contrast_ratio(1, l) >= 3 || l <= lightest_built_in + 1e-6f) return white(255);
    return kDarkInk;
}

Rgb8 hsv_to_rgb(float h, float s, float v) {
    float fl = std::floor(6 * h);
    int i = int(std::fmod(fl, 6.f));
    // fmod keeps the sign, so a negative hue needs lifting: -0.1 gives floor -1, sector 5 and f =
    // 0.4, the same as hue 0.9.
    if (i < 0) i += 6;
    float f = 6 * h - fl;
    float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    float r, g, b;
    switch (i) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
    }
    return {channel(r), channel(g), channel(b)};
}

const ThemeDef* find_theme(std::string_view key) {
    for (const auto& t : THEMES)
        if (t.key == key) return &t;
    return nullptr;
}

const AccentDef* find_accent(std::string_view key) {
    for (const auto& a : ACCENTS)
        if (a.key == key) return &a;
    return nullptr;
}

// Hue is kept. A grey has hue 0 and would come out reddish, which accent_from_image avoids by
// dropping weakly saturated pixels first.
Rgb8 vivid_colour(Rgb8 colour) {
    Hsv c = hsv_of(colour);
    float v = std::min(std::max(c.v, 0.78f), 1.f);
    float s = std::min(std::max(c.s, 0.62f), 1.f);
    return hsv_to_rgb(c.h, s, v);
}

std::optional<ColourPair> accent_from_image(const RgbaImage& picture) {
    if (picture.width == 0 || picture.height == 0) return std::nullopt;
    // The longer side becomes 40 pixels, also for smaller pictures, so the weight limits below
    // mean much the same at any size: 1600 x 800 becomes 40 x 20. dim keeps a very thin side at 1
    // or more.
    float k = std::fmin(40.f / float(picture.width), 40.f / float(picture.height));
    auto dim = [](float v) {
        float r = std::round(v);
        return r >= 1 ? uint32_t(std::min(r, 4294967295.f)) : 1u;
    };
    RgbaImage small = resize_image(picture, dim(picture.width * k), dim(picture.height * k), ResizeFilter::Nearest);

    struct Bin {
        float weight = 0, r = 0, g = 0, b = 0;
    };
    Bin bins[12];
    float total = 0;
    size_t n = size_t(small.width) * small.height;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = &small.pixels[i * 4];
        if (p[3] < 128) continue;
        float r = p[0] / 255.f, g = p[1] / 255.f, b = p[2] / 255.f;
        if (std::max({r, g, b}) - std::min({r, g, b}) <= 0) continue;
        Hsv c = to_hsv(r, g, b);
        if (c.s < 0.2f || c.v < 0.16f) continue;
        // A hue just below 0 can round up to exactly 1 when wrapped; the modulo puts that in bin 0
        // instead of past the array.
        int bin = int(std::floor(c.h * 12)) % 12;
        float w = (c.v + 0.35f) * c.s * c.s;
        bins[bin].weight += w;
        bins[bin].r += p[0] * w;
        bins[bin].g += p[1] * w;
        bins[bin].b += p[2] * w;
        total += w;
    }
    // One pure, fully bright pixel weighs 1.35 and is enough; at half saturation and half value a
    // pixel weighs 0.2125, so six are needed.
    if (total < 1.2f) return std::nullopt;

    int order[12];
    for (int i = 0; i < 12; ++i) order[i] = i;
    std::stable_sort(order, order + 12, [&](int a, int b) { return bins[a].weight > bins[b].weight; });
    auto colour_of = [&](int i) {
        const Bin& b = bins[i];
        // The sums were multiplied by the weights, so this is a weighted mean. It is called only
        // for bins with a weight above zero.
        auto c = [&](float sum) { return uint8_t(std::clamp(sum / b.weight, 0.f, 255.f)); };
        return Rgb8{c(b.r), c(b.g), c(b.b)};
    };

    int first = order[0];
    Rgb8 primary = vivid_colour(colour_of(first));
    for (int j = 1; j < 12; ++j) {
        int i = order[j];
        // Distance round the circle of bins: from bin 11 to bin 1, d is 2 and the shorter way is
        // 2, so they count as apart.
        int d = ((i - first) % 12 + 12) % 12;
        if (bins[i].weight > 0.07f * total && std::min(d, 12 - d) >= 2)
            return ColourPair{primary, vivid_colour(colour_of(i))};
    }
    Hsv p = hsv_of(primary);
    float h = p.h + 0.07f;
    if (h >= 1) h -= 1;
    float s = std::clamp(0.7f * p.s, 0.35f, 1.f);
    return ColourPair{primary, hsv_to_rgb(h, s, 1)};
}

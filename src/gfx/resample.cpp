/*
 * Scales RGBA pictures in two passes, across and then down, computing only the output pixels
 * inside a window. make_taps works out, for each axis, which inputs feed each output and with what
 * weights. resize_window then pulls source rows through load_row and filter_row into a ring, sums
 * them by the vertical weights and hands each finished row to store_row, which turns premultiplied
 * floats back into bytes. Nearest and same-size requests leave before taps are built; resize_image
 * and cover_crop only choose a size and a window.
 */
#include "gfx/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

// The weight of an input at distance x from an output's centre. The results need not sum to 1,
// because make_taps divides by their sum. Area and Nearest have no curve here: make_taps weighs
// Area itself, and resize_window returns early for Nearest.
double kernel(ResizeFilter f, double x) {
    x = std::fabs(x);
    switch (f) {
        case ResizeFilter::Triangle: return x < 1 ? 1 - x : 0;
        case ResizeFilter::CatmullRom: {
            // Keys' cubic with a = -0.5.
            constexpr double a = -0.5;
            if (x < 1) return ((a + 2) * x - (a + 3)) * x * x + 1;
            // This stretch dips below zero, for instance -0.0625 at x = 1.5, so a filtered value
            // can overshoot the input's range; store_row clamps for that.
            if (x < 2) return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
            return 0;
        }
        case ResizeFilter::Lanczos3: {
            // At the centre the formula below would be 0 / 0; its limit there is 1.
            if (x < 1e-9) return 1;
            if (x >= 3) return 0;
            double px = std::numbers::pi * x;
            return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
        }
        default: return 0;
    }
}

// The distance from which kernel gives 0. It must match the curve: too small a value would make
// make_taps cut off the tails.
double support(ResizeFilter f) {
    switch (f) {
        case ResizeFilter::Triangle: return 1;
        case ResizeFilter::CatmullRom: return 2;
        case ResizeFilter::Lanczos3: return 3;
        default: return 0.5;
    }
}

// For each output index along one axis: the first input index and the weights of the inputs from
// there on (edges repeat the outermost pixel). Weights sum to 1.
struct Taps {
    std::vector<uint32_t> start;
    std::vector<uint32_t> count;
    std::vector<float> weights;  // out * max_taps, row i holds count[i] weights
    uint32_t max_taps = 0;
};

// Only the outputs first .. first + count - 1 of the full size `out` are computed.
Taps make_taps(uint32_t in, uint32_t out, ResizeFilter f, uint32_t first, uint32_t count) {
    Taps t;
    double ratio = double(in) / out;
    std::vector<std::vector<double>> rows(count);
    t.start.resize(count);
    t.count.resize(count);
    for (uint32_t n = 0; n < count; ++n) {
        const uint64_t i = uint64_t(first) + n;
        int64_t lo, hi;
        std::vector<double> w;
        if (f == ResizeFilter::Area) {
            // Output i covers the inputs from a to b, each weighted by the length covered. From 5
            // inputs to 2 outputs, the first covers 0 to 2.5: weights 1, 1, 0.5, which become 0.4,
            // 0.4, 0.2.
            double a = i * ratio, b = (i + 1) * ratio;
            lo = int64_t(std::floor(a));
            hi = std::min<int64_t>(int64_t(std::ceil(b)) - 1, int64_t(in) - 1);
            lo = std::min(lo, hi);
            for (int64_t j = lo; j <= hi; ++j) w.push_back(std::max(0.0, std::min(b, double(j + 1)) - std::max(a, double(j))));
        } else {
            // Shrinking stretches the kernel by the ratio so that no input between outputs is
            // skipped; enlarging leaves it at its own width. From 4 to 2, output 0 has centre 0.5
            // and reach 2: inputs -1 to 2 weigh 0.25, 0.75, 0.75, 0.25. Input -1 folds onto 0, and
            // dividing by 2 gives 0.5, 0.375, 0.125.
            double scale = std::max(ratio, 1.0);
            double reach = support(f) * scale;
            double centre = (i + 0.5) * ratio - 0.5;
            int64_t j0 = int64_t(std::floor(centre - reach)), j1 = int64_t(std::ceil(centre + reach));
            lo = std::clamp<int64_t>(j0, 0, int64_t(in) - 1);
            hi = std::clamp<int64_t>(j1, 0, int64_t(in) - 1);
            w.assign(size_t(hi - lo + 1), 0.0);
            for (int64_t j = j0; j <= j1; ++j) {
                double k = kernel(f, (double(j) - centre) / scale);
                if (k == 0) continue;
                int64_t jj = std::clamp<int64_t>(j, 0, int64_t(in) - 1);
                w[size_t(jj - lo)] += k;
            }
        }
        double sum = 0;
        for (double v : w) sum += v;
        // With no weight at all the division below would fail, so the input under the output's
        // centre takes everything.
        if (sum == 0) {
            w.assign(1, 1.0);
            lo = std::clamp<int64_t>(int64_t((i + 0.5) * ratio), 0, int64_t(in) - 1);
            sum = 1;
        }
        for (double& v : w) v /= sum;
        // Trim weights that are zero at either end.
        size_t a = 0, b = w.size();
        while (a + 1 < b && w[a] == 0) ++a;
        while (b > a + 1 && w[b - 1] == 0) --b;
        // The start moves with the trimmed front so that weights and inputs stay lined up. The
        // trimming leaves at least one weight.
        t.start[n] = uint32_t(lo + int64_t(a));
        t.count[n] = uint32_t(b - a);
        rows[n].assign(w.begin() + ptrdiff_t(a), w.begin() + ptrdiff_t(b));
        t.max_taps = std::max(t.max_taps, t.count[n]);
    }
    // Rows are stored at a fixed stride of max_taps, which is known only once all of them are
    // built.
    t.weights.assign(size_t(count) * t.max_taps, 0.f);
    for (uint32_t n = 0; n < count; ++n)
        for (uint32_t k = 0; k < t.count[n]; ++k) t.weights[size_t(n) * t.max_taps + k] = float(rows[n][k]);
    return t;
}

// One input row to premultiplied floats.
void load_row(const uint8_t* in, uint32_t width, float* out) {
    for (uint32_t x = 0; x < width; ++x) {
        // Alpha keeps its 0 to 255 scale while colour is multiplied by alpha / 255: 200 at alpha
        // 51 becomes 40.
        float a = in[x * 4 + 3];
        float f = a / 255.f;
        out[x * 4 + 0] = in[x * 4 + 0] * f;
        out[x * 4 + 1] = in[x * 4 + 1] * f;
        out[x * 4 + 2] = in[x * 4 + 2] * f;
        out[x * 4 + 3] = a;
    }
}

// The input must be a full source row, since t.start counts source columns even when only a window
// is made. Overshoot is passed on unclamped to the vertical pass.
void filter_row(const float* in, const Taps& t, uint32_t out_width, float* out) {
    for (uint32_t i = 0; i < out_width; ++i) {
        const float* w = &t.weights[size_t(i) * t.max_taps];
        const float* p = in + size_t(t.start[i]) * 4;
        float acc[4] = {0, 0, 0, 0};
        for (uint32_t k = 0; k < t.count[i]; ++k)
            for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[k * 4 + c];
        for (int c = 0; c < 4; ++c) out[size_t(i) * 4 + c] = acc[c];
    }
}

// Divides by the alpha before rounding. An opaque 200 averaged with a transparent pixel arrives as
// colour 100, alpha 127.5, and is stored as 200 and 128.
void store_row(const float* in, uint32_t width, uint8_t* out) {
    for (uint32_t x = 0; x < width; ++x) {
        float a = std::clamp(in[x * 4 + 3], 0.f, 255.f);
        uint8_t a8 = uint8_t(a + 0.5f);
        // An alpha below 0.5 rounds to 0; leaving here also avoids dividing by an alpha of 0.
        if (a8 == 0) {
            std::memset(out + x * 4, 0, 4);
            continue;
        }
        float f = 255.f / a;
        for (int c = 0; c < 3; ++c) out[x * 4 + c] = uint8_t(std::clamp(in[x * 4 + c] * f, 0.f, 255.f) + 0.5f);
        out[x * 4 + 3] = a8;
    }
}

// Takes the input under each output's centre: from 4 to 2, outputs 0 and 1 take inputs 1 and 3.
// The window must already lie inside the scaled picture, as resize_window ensures.
RgbaImage resize_nearest(const RgbaImage& src, uint32_t width, uint32_t height, const PixelWindow& win) {
    RgbaImage out(win.width, win.height);
    std::vector<uint32_t> xs(win.width);
    for (uint32_t x = 0; x < win.width; ++x)
        xs[x] = std::min<uint32_t>(uint32_t((uint64_t(win.x) + x + 0.5) * src.width / width), src.width - 1);
    for (uint32_t y = 0; y < win.height; ++y) {
        uint32_t sy = std::min<uint32_t>(uint32_t((uint64_t(win.y) + y + 0.5) * src.height / height), src.height - 1);
        const uint8_t* in = &src.pixels[size_t(sy) * src.width * 4];
        uint8_t* o = &out.pixels[size_t(y) * win.width * 4];
        for (uint32_t x = 0; x < win.width; ++x) std::memcpy(o + size_t(x) * 4, in + size_t(xs[x]) * 4, 4);
    }
    return out;
}

}  // namespace

RgbaImage resize_image(const RgbaImage& src, uint32_t width, uint32_t height, ResizeFilter filter) {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    return resize_window(src, width, height, filter, PixelWindow{0, 0, width, height});
}

RgbaImage resize_window(const RgbaImage& src, uint32_t full_width, uint32_t full_height, ResizeFilter filter,
                        PixelWindow win) {
    if (src.width == 0 || src.height == 0 || src.pixels.size() < size_t(src.width) * src.height * 4) return {};
    // The order matters: the full size is at least 1 before 1 is subtracted from it, and the
    // corner is cut before the size, so full_width - win.x is never below 1.
    full_width = std::max(full_width, 1u);
    full_height = std::max(full_height, 1u);
    win.x = std::min(win.x, full_width - 1);
    win.y = std::min(win.y, full_height - 1);
    win.width = std::clamp(win.width, 1u, full_width - win.x);
    win.height = std::clamp(win.height, 1u, full_height - win.y);
    const uint32_t width = win.width, height = win.height;
    // An unchanged size is copied byte for byte, which also keeps the colour of fully transparent
    // pixels that store_row would zero.
    if (full_width == src.width && full_height == src.height) {
        if (win.x == 0 && win.y == 0 && width == src.width && height == src.height) return src;
        RgbaImage out(width, height);
        for (uint32_t row = 0; row < height; ++row) {
            const uint8_t* from = &src.pixels[(size_t(win.y + row) * src.width + win.x) * 4];
            std::copy(from, from + size_t(width) * 4, &out.pixels[size_t(row) * width * 4]);
        }
        return out;
    }
    if (filter == ResizeFilter::Nearest) return resize_nearest(src, full_width, full_height, win);

    Taps tx = make_taps(src.width, full_width, filter, win.x, width);
    Taps ty = make_taps(src.height, full_height, filter, win.y, height);
    RgbaImage out(width, height);

    // Rows filtered across are kept in a ring just deep enough for the taps of one output row;
    // the output rows need input rows in rising order.
    const size_t depth = ty.max_taps;
    const size_t row_floats = size_t(width) * 4;
    std::vector<float> ring(depth * row_floats);
    // -1 marks an empty slot, as no source row has that number.
    std::vector<int64_t> ring_row(depth, -1);
    std::vector<float> line(size_t(src.width) * 4);
    std::vector<float> acc(row_floats);

    for (uint32_t y = 0; y < height; ++y) {
        std::fill(acc.begin(), acc.end(), 0.f);
        const float* wy = &ty.weights[size_t(y) * ty.max_taps];
        for (uint32_t k = 0; k < ty.count[y]; ++k) {
            uint32_t sy = ty.start[y] + k;
            // One output row needs at most depth consecutive source rows, so they never share a
            // slot. With depth 3, rows 4, 5, 6 sit in slots 1, 2, 0; if the next output needs 5 to
            // 7, only 7 is filtered, replacing 4.
            size_t slot = sy % depth;
            float* row = &ring[slot * row_floats];
            if (ring_row[slot] != int64_t(sy)) {
                load_row(&src.pixels[size_t(sy) * src.width * 4], src.width, line.data());
                filter_row(line.data(), tx, width, row);
                ring_row[slot] = sy;
            }
            const float w = wy[k];
            float* a = acc.data();
            for (size_t i = 0; i < row_floats; ++i) a[i] += w * row[i];
        }
        store_row(acc.data(), width, &out.pixels[size_t(y) * width * 4]);
    }
    return out;
}

RgbaImage cover_crop(const RgbaImage& img, uint32_t w, uint32_t h) {
    // The larger ratio makes both sides cover. A 400 x 100 picture for 50 x 50 takes 0.5, scales
    // to 200 x 50 and keeps the columns from 75 on.
    double s = std::max(double(w) / img.width, double(h) / img.height);
    // A long thin picture scales to a huge size of which only the middle is kept: only that is made.
    auto side = [](double v, uint32_t at_least) {
        // The small subtraction keeps a rounding error such as 50.0000000001 from becoming 51. The
        // lower bound keeps sw - w and sh - h from wrapping below zero.
        return uint32_t(std::clamp(std::ceil(v - 1e-6), double(at_least), 4294967295.0));
    };
    uint32_t sw = side(img.width * s, w), sh = side(img.height * s, h);
    return resize_window(img, sw, sh, ResizeFilter::Triangle, PixelWindow{(sw - w) / 2, (sh - h) / 2, w, h});
}

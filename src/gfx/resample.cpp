#include "gfx/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

double kernel(ResizeFilter f, double x) {
    x = std::fabs(x);
    switch (f) {
        case ResizeFilter::Triangle: return x < 1 ? 1 - x : 0;
        case ResizeFilter::CatmullRom: {
            // Keys' cubic with a = -0.5.
            constexpr double a = -0.5;
            if (x < 1) return ((a + 2) * x - (a + 3)) * x * x + 1;
            if (x < 2) return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
            return 0;
        }
        case ResizeFilter::Lanczos3: {
            if (x < 1e-9) return 1;
            if (x >= 3) return 0;
            double px = std::numbers::pi * x;
            return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
        }
        default: return 0;
    }
}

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

// The taps of the outputs first .. first + n - 1 of a resize from in to out; the taps of one output
// never depend on the others, so a window of the result is made with exactly its own weights.
Taps make_taps(uint32_t in, uint32_t out, uint32_t first, uint32_t n, ResizeFilter f) {
    Taps t;
    double ratio = double(in) / out;
    std::vector<std::vector<double>> rows(n);
    t.start.resize(n);
    t.count.resize(n);
    for (uint32_t o = 0; o < n; ++o) {
        const uint64_t i = uint64_t(first) + o;
        int64_t lo, hi;
        std::vector<double> w;
        if (f == ResizeFilter::Area) {
            double a = i * ratio, b = (i + 1) * ratio;
            lo = int64_t(std::floor(a));
            hi = std::min<int64_t>(int64_t(std::ceil(b)) - 1, int64_t(in) - 1);
            lo = std::min(lo, hi);
            for (int64_t j = lo; j <= hi; ++j) w.push_back(std::max(0.0, std::min(b, double(j + 1)) - std::max(a, double(j))));
        } else {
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
        t.start[o] = uint32_t(lo + int64_t(a));
        t.count[o] = uint32_t(b - a);
        rows[o].assign(w.begin() + ptrdiff_t(a), w.begin() + ptrdiff_t(b));
        t.max_taps = std::max(t.max_taps, t.count[o]);
    }
    t.weights.assign(size_t(n) * t.max_taps, 0.f);
    for (uint32_t o = 0; o < n; ++o)
        for (uint32_t k = 0; k < t.count[o]; ++k) t.weights[size_t(o) * t.max_taps + k] = float(rows[o][k]);
    return t;
}

// One input row to premultiplied floats.
void load_row(const uint8_t* in, uint32_t width, float* out) {
    for (uint32_t x = 0; x < width; ++x) {
        float a = in[x * 4 + 3];
        float f = a / 255.f;
        out[x * 4 + 0] = in[x * 4 + 0] * f;
        out[x * 4 + 1] = in[x * 4 + 1] * f;
        out[x * 4 + 2] = in[x * 4 + 2] * f;
        out[x * 4 + 3] = a;
    }
}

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

void store_row(const float* in, uint32_t width, uint8_t* out) {
    for (uint32_t x = 0; x < width; ++x) {
        float a = std::clamp(in[x * 4 + 3], 0.f, 255.f);
        uint8_t a8 = uint8_t(a + 0.5f);
        if (a8 == 0) {
            std::memset(out + x * 4, 0, 4);
            continue;
        }
        float f = 255.f / a;
        for (int c = 0; c < 3; ++c) out[x * 4 + c] = uint8_t(std::clamp(in[x * 4 + c] * f, 0.f, 255.f) + 0.5f);
        out[x * 4 + 3] = a8;
    }
}

struct Window {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};

RgbaImage resize_nearest(const RgbaImage& src, uint32_t width, uint32_t height, Window win) {
    RgbaImage out(win.w, win.h);
    std::vector<uint32_t> xs(win.w);
    for (uint32_t x = 0; x < win.w; ++x)
        xs[x] = std::min<uint32_t>(uint32_t((double(win.x) + x + 0.5) * src.width / width), src.width - 1);
    for (uint32_t y = 0; y < win.h; ++y) {
        uint32_t sy = std::min<uint32_t>(uint32_t((double(win.y) + y + 0.5) * src.height / height), src.height - 1);
        const uint8_t* in = &src.pixels[size_t(sy) * src.width * 4];
        uint8_t* o = &out.pixels[size_t(y) * win.w * 4];
        for (uint32_t x = 0; x < win.w; ++x) std::memcpy(o + size_t(x) * 4, in + size_t(xs[x]) * 4, 4);
    }
    return out;
}

RgbaImage copy_window(const RgbaImage& src, Window win) {
    RgbaImage out(win.w, win.h);
    for (uint32_t row = 0; row < win.h; ++row) {
        const uint8_t* from = &src.pixels[(size_t(row + win.y) * src.width + win.x) * 4];
        std::copy(from, from + size_t(win.w) * 4, &out.pixels[size_t(row) * win.w * 4]);
    }
    return out;
}

}  // namespace

RgbaImage resize_image(const RgbaImage& src, uint32_t width, uint32_t height, ResizeFilter filter) {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    return resize_window(src, width, height, 0, 0, width, height, filter);
}

RgbaImage resize_window(const RgbaImage& src, uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint32_t w,
                        uint32_t h, ResizeFilter filter) {
    if (src.width == 0 || src.height == 0 || src.pixels.size() < size_t(src.width) * src.height * 4) return {};
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    const Window win{std::min(x, width - 1), std::min(y, height - 1), 0, 0};
    const Window window{win.x, win.y, std::clamp(w, 1u, width - win.x), std::clamp(h, 1u, height - win.y)};
    if (width == src.width && height == src.height) return copy_window(src, window);
    if (filter == ResizeFilter::Nearest) return resize_nearest(src, width, height, window);

    Taps tx = make_taps(src.width, width, window.x, window.w, filter);
    Taps ty = make_taps(src.height, height, window.y, window.h, filter);
    RgbaImage out(window.w, window.h);

    // Rows filtered across are kept in a ring just deep enough for the taps of one output row;
    // the output rows need input rows in rising order.
    const size_t depth = ty.max_taps;
    const size_t row_floats = size_t(window.w) * 4;
    std::vector<float> ring(depth * row_floats);
    std::vector<int64_t> ring_row(depth, -1);
    std::vector<float> line(size_t(src.width) * 4);
    std::vector<float> acc(row_floats);

    for (uint32_t oy = 0; oy < window.h; ++oy) {
        std::fill(acc.begin(), acc.end(), 0.f);
        const float* wy = &ty.weights[size_t(oy) * ty.max_taps];
        for (uint32_t k = 0; k < ty.count[oy]; ++k) {
            uint32_t sy = ty.start[oy] + k;
            size_t slot = sy % depth;
            float* row = &ring[slot * row_floats];
            if (ring_row[slot] != int64_t(sy)) {
                load_row(&src.pixels[size_t(sy) * src.width * 4], src.width, line.data());
                filter_row(line.data(), tx, window.w, row);
                ring_row[slot] = sy;
            }
            const float wk = wy[k];
            float* a = acc.data();
            for (size_t i = 0; i < row_floats; ++i) a[i] += wk * row[i];
        }
        store_row(acc.data(), window.w, &out.pixels[size_t(oy) * window.w * 4]);
    }
    return out;
}

RgbaImage cover_crop(const RgbaImage& img, uint32_t w, uint32_t h) {
    double s = std::max(double(w) / img.width, double(h) / img.height);
    uint32_t sw = std::max<uint32_t>(w, uint32_t(std::ceil(img.width * s - 1e-6)));
    uint32_t sh = std::max<uint32_t>(h, uint32_t(std::ceil(img.height * s - 1e-6)));
    RgbaImage scaled = resize_image(img, sw, sh, ResizeFilter::Triangle);
    RgbaImage out(w, h);
    uint32_t ox = (sw - w) / 2, oy = (sh - h) / 2;
    for (uint32_t row = 0; row < h; ++row) {
        const uint8_t* src = &scaled.pixels[(size_t(row + oy) * sw + ox) * 4];
        std::copy(src, src + size_t(w) * 4, &out.pixels[size_t(row) * w * 4]);
    }
    return out;
}

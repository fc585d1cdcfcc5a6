#include "gfx/page_layer.h"

#include <algorithm>
#include <cstring>
#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "gfx/canvas_backend.h"
#include "gfx/key_hash.h"
#include "gfx/simd.h"
#include "platform/memory.h"
#include "platform/priority.h"

namespace {

// A layer keeps only the blocks of pixels its part drew anything in: pages leave most of the
// frame to the backdrop.
constexpr uint32_t kBlockW = 64, kBlockH = 16;
constexpr uint32_t kBlockWords = kBlockW * kBlockH;
// Frames without a layer drawn after which the memory for drawing them goes back.
constexpr uint32_t kKeepDrawingMemory = 60;

}  // namespace

// Outside the anonymous namespace: a member of PageLayers::Layer holds it.
struct KeptLayerBlocks {
    uint32_t width = 0, height = 0;
    uint32_t cols = 0, bands = 0;
    std::vector<int64_t> offset;  // per block: where its words start in `pixels`, -1 when empty
    std::vector<uint8_t> opaque;  // per block: every pixel of it has alpha 255
    LayerWords pixels;
    uint32_t y0 = 0, y1 = 0;  // the rows holding anything
};

namespace {

// Fresh memory whose pages are made present in one request: written page by page, the megabytes a
// first layer takes (the page that has just appeared) cost a fault each on a virtual machine.
Pixmap present_scratch(uint32_t w, uint32_t h) {
    Pixmap scratch;
    scratch.width = w;
    scratch.height = h;
    const size_t bytes = size_t(w) * h * 4;
    scratch.data.reserve(bytes);
    populate_memory(scratch.data.data(), bytes);
    scratch.data.resize(bytes);
    return scratch;
}

// Draws the part's commands over a transparent frame (the scratch, its memory reused) and keeps
// its blocks in `storage` (reused too). Only the bands of rows the commands touch are cleared and
// looked at: a part is mostly a shelf or a bar, and going over the whole frame for each one cost
// more than drawing it. A fresh scratch is already transparent.
std::shared_ptr<KeptLayerBlocks> build(std::vector<DrawCommand> commands, Pixmap& scratch, bool fresh_scratch,
                            LayerWords storage, bool use_cores) {
    const uint32_t w = scratch.width, h = scratch.height;
    uint32_t top = h, bottom = 0;
    for (const DrawCommand& c : commands) {
        if (c.y0 >= c.y1) continue;
        top = std::min(top, c.y0);
        bottom = std::max(bottom, std::min(c.y1, h));
    }
    const uint32_t first_band = top < bottom ? top / kBlockH : 0;
    const uint32_t end_band = top < bottom ? (bottom + kBlockH - 1) / kBlockH : 0;
    const size_t clear_from = size_t(first_band) * kBlockH * w * 4;
    const size_t clear_to = std::min(size_t(end_band) * kBlockH, size_t(h)) * w * 4;
    if (!fresh_scratch && clear_from < clear_to)
        std::fill(scratch.data.begin() + ptrdiff_t(clear_from), scratch.data.begin() + ptrdiff_t(clear_to), uint8_t(0));
    run_commands(scratch, commands, use_cores);
    auto kept = std::make_shared<KeptLayerBlocks>();
    KeptLayerBlocks& k = *kept;
    k.width = w;
    k.height = h;
    k.cols = (w + kBlockW - 1) / kBlockW;
    k.bands = (h + kBlockH - 1) / kBlockH;
    k.offset.assign(size_t(k.cols) * k.bands, -1);
    k.opaque.assign(size_t(k.cols) * k.bands, 0);
    const auto* px = reinterpret_cast<const uint32_t*>(scratch.data.data());
    size_t used = 0;
    for (uint32_t band = first_band; band < end_band; ++band) {
        const uint32_t ry0 = band * kBlockH, ry1 = std::min(h, ry0 + kBlockH);
        for (uint32_t col = 0; col < k.cols; ++col) {
            const uint32_t cx0 = col * kBlockW, n = std::min(w, cx0 + kBlockW) - cx0;
            uint32_t bits = 0, alpha = 0xFF000000u;
            for (uint32_t y = ry0; y < ry1; ++y) {
                const uint32_t* row = px + size_t(y) * w + cx0;
                for (uint32_t x = 0; x < n; ++x) {
                    bits |= row[x];
                    alpha &= row[x];
                }
            }
            if (bits == 0) continue;
            const size_t block = size_t(band) * k.cols + col;
            k.offset[block] = int64_t(used);
            k.opaque[block] = alpha == 0xFF000000u;
            used += kBlockWords;
        }
    }
    if (storage.capacity() < used) {
        storage.reserve(used);
        populate_memory(storage.data(), used * sizeof(uint32_t));
    }
    storage.resize(used);
    for (size_t block = 0; block < k.offset.size(); ++block) {
        if (k.offset[block] < 0) continue;
        const uint32_t band = uint32_t(block / k.cols), col = uint32_t(block % k.cols);
        const uint32_t ry0 = band * kBlockH, ry1 = std::min(h, ry0 + kBlockH);
        const uint32_t cx0 = col * kBlockW, n = std::min(w, cx0 + kBlockW) - cx0;
        uint32_t* out = &storage[size_t(k.offset[block])];
        for (uint32_t y = ry0; y < ry1; ++y)
            std::memcpy(out + size_t(y - ry0) * kBlockW, px + size_t(y) * w + cx0, size_t(n) * 4);
        if (k.y0 == k.y1) k.y0 = ry0;
        k.y1 = ry1;
    }
    k.pixels = std::move(storage);
    return kept;
}

// The memory of a layer that is no longer wanted goes to the spare list.
void retire(PageLayers& layers, std::shared_ptr<KeptLayerBlocks>& kept) {
    if (kept && kept.use_count() == 1 && layers.spare.empty()) layers.spare.push_back(std::move(kept->pixels));
    kept.reset();
}

LayerWords spare_storage(PageLayers& layers) {
    if (layers.spare.empty()) return {};
    LayerWords storage = std::move(layers.spare.back());
    layers.spare.pop_back();
    return storage;
}

#ifdef __x86_64__
// compose_row's sums eight pixels at a time where the processor has AVX2, stepping over pixels the
// layer left transparent; returns how many pixels it did.
// x / 255 rounded, with the rounding point moved a little down (see compose_row).
[[gnu::target("avx2")]] inline __m256i div255_avx2(__m256i x) {
    x = _mm256_add_epi16(x, _mm256_set1_epi16(96));
    return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
}

[[gnu::target("avx2")]] uint32_t compose_row_avx2(uint32_t* dst, const uint32_t* src, uint32_t n) {
    const __m256i zero = _mm256_setzero_si256(), c255 = _mm256_set1_epi16(255);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        if (_mm256_testz_si256(s, s)) continue;
        __m256i a = _mm256_srli_epi32(s, 24);
        a = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
        const __m256i inv = _mm256_sub_epi16(c255, a);
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        const __m256i lo = div255_avx2(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi32(inv, inv)));
        const __m256i hi = div255_avx2(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi32(inv, inv)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_adds_epu8(s, _mm256_packus_epi16(lo, hi)));
    }
    return i;
}
#endif

// Source-over of a layer's row onto the frame. Text is mixed into a layer with its alpha truncated,
// so the layer lets a little more of the frame through than the same text drawn on the frame;
// rounding the frame's share an eighth down centres the difference (measured on every screen).
void compose_row(uint32_t* dst, const uint32_t* src, uint32_t n) {
    uint32_t i = 0;
#ifdef __x86_64__
    if (cpu_has_avx2()) i = compose_row_avx2(dst, src, n);
#endif
    for (; i < n; ++i) {
        const uint32_t s = src[i], d = dst[i], inv = 255 - (s >> 24);
        uint32_t out = 0;
        for (int sh = 0; sh < 32; sh += 8) {
            const uint32_t x = ((d >> sh) & 255) * inv + 96;
            out |= std::min(255u, ((s >> sh) & 255) + ((x + (x >> 8)) >> 8)) << sh;
        }
        dst[i] = out;
    }
}

// The command that puts a kept layer over the frame.
DrawCommand compose(std::shared_ptr<const KeptLayerBlocks> kept) {
    DrawCommand command{kept->y0, kept->y1, false, nullptr};
    command.run = [kept](DrawTarget& target) {
        const KeptLayerBlocks& k = *kept;
        Pixmap& pm = target.pixmap;
        if (pm.width != k.width || pm.height != k.height) return;
        target.begin_direct();
        auto* px = reinterpret_cast<uint32_t*>(pm.data.data());
        for (uint32_t y = target.y0; y < target.y1; ++y) {
            const uint32_t band = y / kBlockH, r = y % kBlockH;
            const size_t first = size_t(band) * k.cols;
            for (uint32_t col = 0; col < k.cols; ++col) {
                const int64_t off = k.offset[first + col];
                if (off < 0) continue;
                const uint32_t cx0 = col * kBlockW, n = std::min(k.width, cx0 + kBlockW) - cx0;
                const uint32_t* src = &k.pixels[size_t(off) + size_t(r) * kBlockW];
                uint32_t* dst = px + size_t(y) * k.width + cx0;
                if (k.opaque[first + col])
                    std::memcpy(dst, src, size_t(n) * 4);
                else
                    compose_row(dst, src, n);
            }
        }
        target.end_direct();
    };
    return command;
}

}  // namespace

struct PageLayers::Layer {
    uint64_t seen = 0;  // the part's key in the last frame
    uint64_t key = 0;   // the key of the kept pixels
    std::shared_ptr<KeptLayerBlocks> kept;
    std::vector<std::shared_ptr<const void>> holds;  // what the key names by address
};

PageLayers::PageLayers() = default;
PageLayers::PageLayers(PageLayers&&) noexcept = default;
PageLayers& PageLayers::operator=(PageLayers&&) noexcept = default;
PageLayers::~PageLayers() = default;

void release_page_layers(PageLayers& layers) {
    layers.layers.clear();
    layers.scratch = Pixmap();
    layers.spare.clear();
}

void begin_page(Canvas& canvas) {
    if (!canvas_recording(canvas)) return;
    CanvasBackend& b = *canvas.backend;
    b.keyed = true;
    b.page_marks.assign(1, b.pending.size());
    b.page_flushes = b.flushes;
    b.live_depth = 0;
}

void begin_live(Canvas& canvas) {
    if (!canvas.backend || !canvas.backend->keyed) return;
    CanvasBackend& b = *canvas.backend;
    if (b.live_depth++ == 0) b.page_marks.push_back(b.pending.size());
}

void end_live(Canvas& canvas) {
    if (!canvas.backend || !canvas.backend->keyed || canvas.backend->live_depth == 0) return;
    CanvasBackend& b = *canvas.backend;
    if (--b.live_depth == 0) b.page_marks.push_back(b.pending.size());
}

void end_page(Canvas& canvas, PageLayers* layers) {
    if (!canvas.backend || !canvas.backend->keyed) return;
    CanvasBackend& b = *canvas.backend;
    b.keyed = false;
    std::vector<size_t> marks = std::move(b.page_marks);
    b.page_marks.clear();
    const bool whole_page = b.flushes == b.page_flushes && b.live_depth == 0 && !marks.empty();
    b.live_depth = 0;
    if (!layers) return;
    layers->composed = layers->drawn = layers->built = 0;
    // A flush in the middle of the page ran part of it already: nothing to swap this time.
    if (!whole_page) {
        for (PageLayers::Layer& layer : layers->layers) retire(*layers, layer.kept);
        layers->layers.clear();
        return;
    }
    const uint32_t w = canvas.pixmap.width, h = canvas.pixmap.height;
    if (layers->width != w || layers->height != h) {
        layers->layers.clear();
        layers->spare.clear();
        layers->scratch = Pixmap();
        layers->width = w;
        layers->height = h;
    }
    marks.push_back(b.pending.size());

    std::vector<DrawCommand> out;
    out.reserve(b.pending.size());
    for (size_t i = 0; i < marks.front(); ++i) out.push_back(std::move(b.pending[i]));
    size_t part = 0;
    for (size_t m = 0; m + 1 < marks.size(); ++m) {
        const size_t from = marks[m], to = marks[m + 1];
        const bool live = m % 2 == 1;
        if (live) {
            for (size_t i = from; i < to; ++i) out.push_back(std::move(b.pending[i]));
            continue;
        }
        if (layers->layers.size() <= part) layers->layers.resize(part + 1);
        PageLayers::Layer& layer = layers->layers[part++];
        KeyHash hash;
        bool known = true;
        for (size_t i = from; i < to && known; ++i) {
            known = b.pending[i].key != 0;
            hash.add_u64(b.pending[i].key).add(b.pending[i].y0).add(b.pending[i].y1);
        }
        const uint64_t key = known && from < to ? hash.value() : 0;
        if (key != 0 && layer.kept && layer.key == key) {
            if (layer.kept->y0 < layer.kept->y1) out.push_back(compose(layer.kept));
            ++layers->composed;
        } else if (key != 0 && layer.seen == key) {
            // The same part two frames in a row: it is likely to stay, so it is kept.
            std::vector<DrawCommand> commands;
            commands.reserve(to - from);
            layer.holds.clear();
            for (size_t i = from; i < to; ++i) {
                if (b.pending[i].hold) layer.holds.push_back(b.pending[i].hold);
                commands.push_back(std::move(b.pending[i]));
            }
            const bool fresh = layers->scratch.width != w || layers->scratch.height != h;
            if (fresh) layers->scratch = present_scratch(w, h);
            retire(*layers, layer.kept);
            layer.kept = build(std::move(commands), layers->scratch, fresh, spare_storage(*layers), b.use_cores);
            layer.key = key;
            if (layer.kept->y0 < layer.kept->y1) out.push_back(compose(layer.kept));
            ++layers->built;
        } else {
            layer.seen = key;
            retire(*layers, layer.kept);
            layer.holds.clear();
            layer.key = 0;
            for (size_t i = from; i < to; ++i) out.push_back(std::move(b.pending[i]));
            if (from < to) ++layers->drawn;
        }
    }
    for (size_t i = part; i < layers->layers.size(); ++i) retire(*layers, layers->layers[i].kept);
    layers->layers.resize(part);
    // The memory for drawing layers is kept while they are drawn every few frames (a shelf that
    // moves and settles); a page that has stayed still for two seconds or so does not hold it.
    layers->frames_since_built = layers->built ? 0 : layers->frames_since_built + 1;
    if (layers->frames_since_built > kKeepDrawingMemory && (!layers->scratch.empty() || !layers->spare.empty())) {
        layers->scratch = Pixmap();
        layers->spare.clear();
        // Large blocks freed are otherwise kept by the allocator for the next ones.
        release_free_memory();
    }
    b.pending = std::move(out);
}

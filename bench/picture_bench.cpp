// The costliest pictures the UI thread still reads, each as it meets them: a tile's cover from a
// picture at the UI thread's pixel limit (3840 x 2160) in each format, a thin picture that the
// cover enlarges up to that limit, camera photos that the JPEG decoder shrinks to that limit, and a PS3 disc's cover from an ICON0.PNG at its own limit
// (4 million pixels); then the decoding and the scaling on their own. Noisy pixels (at the
// JPEG's highest quality) make the largest files and the most work for the decoders; flat ones
// make tiny files that still decode to the full size.
#include <benchmark/benchmark.h>
#include <stb_image_write.h>
#include <webp/encode.h>

#include <span>
#include <string>

#include "bench_support.h"
#include "gfx/imgutil.h"
#include "gfx/resample.h"
#include "launch/consoles.h"

namespace {

RgbaImage test_picture(uint32_t w, uint32_t h, bool noisy) {
    RgbaImage img(w, h);
    uint32_t seed = 12345;
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        seed = seed * 1664525u + 1013904223u;
        img.pixels[i] = noisy ? uint8_t(seed >> 24) : 40;
        img.pixels[i + 1] = noisy ? uint8_t(seed >> 16) : 90;
        img.pixels[i + 2] = noisy ? uint8_t(seed >> 8) : 160;
        img.pixels[i + 3] = noisy ? uint8_t(seed) : 255;
    }
    return img;
}

void append(void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(n)); }

std::string jpeg_of(const RgbaImage& img) {
    std::string out;
    stbi_write_jpg_to_func(append, &out, int(img.width), int(img.height), 4, img.pixels.data(), 100);
    return out;
}

std::string bmp_of(const RgbaImage& img) {
    std::string out;
    stbi_write_bmp_to_func(append, &out, int(img.width), int(img.height), 4, img.pixels.data());
    return out;
}

std::string webp_of(const RgbaImage& img) {
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(img.pixels.data(), int(img.width), int(img.height), int(img.width * 4), &out);
    std::string bytes(reinterpret_cast<char*>(out), size);
    WebPFree(out);
    return bytes;
}

enum Format : int64_t { Png, Jpeg, WebP, Bmp };

std::string encoded(Format format, const RgbaImage& img) {
    switch (format) {
        case Png: return encode_png(img).value();
        case Jpeg: return jpeg_of(img);
        case WebP: return webp_of(img);
        case Bmp: return bmp_of(img);
    }
    return {};
}

// A picture file of the format, noisy or flat, of w x h pixels.
struct PictureFile {
    BenchDir dir;
    std::string path = dir.path + "/picture";
    PictureFile(Format format, bool noisy, uint32_t w, uint32_t h) {
        (void)write_file(path, encoded(format, test_picture(w, h, noisy)));
    }
};

// A tile's cover (250 x 340 at 1x) from the file, as a picture thread makes it: reading, decoding
// and scaling.
void BM_PictureForATile(benchmark::State& state) {
    const PictureFile& file = kept_fixture<PictureFile>(Format(state.range(0)), state.range(1) != 0,
                                                        uint32_t(state.range(2)), uint32_t(state.range(3)));
    for (auto _ : state) {
        auto cover = bench_tile_cover(file.path);
        if (!cover) state.SkipWithError("the picture was refused");
        benchmark::DoNotOptimize(cover);
    }
}
BENCHMARK(BM_PictureForATile)
    ->ArgNames({"format", "noisy", "w", "h"})
    ->Args({Png, 1, 3840, 2160})
    ->Args({Png, 0, 3840, 2160})
    ->Args({Jpeg, 1, 3840, 2160})
    ->Args({WebP, 1, 3840, 2160})
    ->Args({Bmp, 1, 3840, 2160})
    ->Args({Png, 1, 9000, 500})  // enlarged to 12240 x 680, just within the limit
    ->Args({Jpeg, 1, 4000, 3000})  // a phone's photo, decoded at six eighths
    ->Args({Jpeg, 1, 7200, 5400})  // the largest photo of all, decoded at three eighths
    ->Unit(benchmark::kMillisecond);

// A picture encoded in memory.
struct EncodedPicture {
    std::string bytes;
    EncodedPicture(Format format, bool noisy, uint32_t w, uint32_t h) : bytes(encoded(format, test_picture(w, h, noisy))) {}
    std::span<const uint8_t> span() const { return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}; }
};

// The decoding alone, for the same files, within the limits the tile's cover reads them with (the
// UI thread's would refuse the noisy JPEG at once: its compressed data is over their cap).
void BM_PictureDecode(benchmark::State& state) {
    const EncodedPicture& picture = kept_fixture<EncodedPicture>(Format(state.range(0)), state.range(1) != 0, 3840u, 2160u);
    for (auto _ : state) {
        auto decoded = decode_image(picture.span(), "", kArtPictureLimits);
        if (!decoded) state.SkipWithError("the picture was refused");
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_PictureDecode)
    ->ArgNames({"format", "noisy"})
    ->Args({Png, 1})
    ->Args({Png, 0})
    ->Args({Jpeg, 1})
    ->Args({WebP, 1})
    ->Args({Bmp, 1})
    ->Unit(benchmark::kMillisecond);

// The scaling alone: a 4K picture to a tile's cover and to the backdrop's thumbnail.
void BM_PictureScale(benchmark::State& state) {
    const RgbaImage picture = test_picture(3840, 2160, state.range(0) != 0);
    const auto filter = state.range(1) ? ResizeFilter::Area : ResizeFilter::Triangle;
    const uint32_t w = state.range(1) ? 96 : 1209, h = state.range(1) ? 54 : 680;
    for (auto _ : state) benchmark::DoNotOptimize(resize_image(picture, w, h, filter));
}
BENCHMARK(BM_PictureScale)->ArgNames({"noisy", "area"})->Args({1, 0})->Args({0, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

void BM_PictureDiscCover(benchmark::State& state) {
    const EncodedPicture& icon = kept_fixture<EncodedPicture>(Png, state.range(0) != 0, 2000u, 2000u);
    BenchDir dir;
    for (auto _ : state)
        if (!make_disc_cover(icon.span(), dir.path + "/covers/cover.png")) state.SkipWithError("no cover");
}
BENCHMARK(BM_PictureDiscCover)->ArgName("noisy")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

// A picture needed small is decoded small where its decoder can leave detail out, and the result
// is what a whole decode scaled down would give; what would cost the UI thread too much is refused
// there, while the backdrop's art worker still makes the picture within its memory.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/encode.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gfx/imgutil.h"
#include "gfx/resample.h"
#include "platform/fs.h"
#include "support/fixtures.h"
#include "support/hostile_files.h"
#include "ui/backdrop.h"

namespace {

std::span<const uint8_t> picture_need_bytes_of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

void append(void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(n)); }

// Colour that runs smoothly across and down, with a slower wave in blue: scaling it any sound way
// gives nearly the same pixels.
RgbaImage smooth(uint32_t w, uint32_t h) {
    RgbaImage img(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &img.pixels[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t(128 + 100 * std::sin(double(x + y) / double(w) * 6.0));
            p[3] = 255;
        }
    return img;
}

std::string picture_need_jpeg_of(const RgbaImage& img) {
    std::string out;
    stbi_write_jpg_to_func(append, &out, int(img.width), int(img.height), 4, img.pixels.data(), 95);
    return out;
}

std::string picture_need_bmp_of(const RgbaImage& img) {
    std::string out;
    stbi_write_bmp_to_func(append, &out, int(img.width), int(img.height), 4, img.pixels.data());
    return out;
}

// A JPEG of four components as print shops save them: Adobe's inverted inks, stored as they are
// (CMYK) or with the colour part turned into YCC (YCCK). The inks are the picture's colours and a
// black that runs down the picture.
std::string four_component_jpeg_of(const RgbaImage& img, J_COLOR_SPACE stored) {
    std::vector<uint8_t> inks(size_t(img.width) * img.height * 4);
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            const size_t i = (size_t(y) * img.width + x) * 4;
            for (int c = 0; c < 3; ++c) inks[i + size_t(c)] = img.pixels[i + size_t(c)];
            inks[i + 3] = uint8_t(255 - y * 128 / img.height);
        }
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = img.width;
    info.image_height = img.height;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, stored);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &inks[size_t(info.next_scanline) * img.width * 4];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<char*>(out), size);
    std::free(out);
    return bytes;
}

std::string lossy_webp_of(const RgbaImage& img) {
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeRGBA(img.pixels.data(), int(img.width), int(img.height), int(img.width * 4), 90, &out);
    std::string bytes(reinterpret_cast<char*>(out), size);
    WebPFree(out);
    return bytes;
}

// The encoder's quickest setting: a picture of one colour is small whatever the effort.
std::string quick_lossless_webp_of(const RgbaImage& img) {
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    config.method = 0;
    config.quality = 0;
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.use_argb = 1;
    pic.width = int(img.width);
    pic.height = int(img.height);
    WebPPictureImportRGBA(&pic, img.pixels.data(), int(img.width * 4));
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    const bool ok = WebPEncode(&config, &pic);
    std::string out = ok ? std::string(reinterpret_cast<char*>(writer.mem), writer.size) : std::string();
    WebPMemoryWriterClear(&writer);
    WebPPictureFree(&pic);
    return out;
}

// The mean and the largest difference of the colour channels of two pictures of one size.
struct Difference {
    double mean = 0;
    int most = 0;
};
Difference difference(const RgbaImage& a, const RgbaImage& b) {
    Difference d;
    size_t n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        if (i % 4 == 3) continue;
        const int diff = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        d.mean += diff;
        d.most = std::max(d.most, diff);
        ++n;
    }
    d.mean /= double(std::max<size_t>(n, 1));
    return d;
}

TEST(PictureNeed, APictureNeededSmallIsDecodedSmallAndMatchesAWholeDecodeScaled) {
    const RgbaImage source = smooth(1600, 1200);
    const std::string jpeg = picture_need_jpeg_of(source), webp = lossy_webp_of(source), png = encode_png(source).value();
    const std::string cmyk = four_component_jpeg_of(source, JCS_CMYK), bmp = picture_need_bmp_of(source);
    // A PNG shrinks as it is read only where a thread may take its whole work: limits below its size.
    const PictureLimits worker_like{1'000'000, 16'384, true, true};
    struct Case {
        const char* what;
        const std::string& bytes;
        PictureLimits limits;
        PictureNeed need;
        uint32_t w, h;
    } cases[] = {
        {"a JPEG's colour sample: the smallest eighth", jpeg, kUiPictureLimits, PictureNeed::within(96, 96), 200, 150},
        {"a JPEG to cover 500 x 680: five eighths", jpeg, kUiPictureLimits, PictureNeed::cover(500, 680), 1000, 750},
        {"a JPEG needed larger than it is: whole", jpeg, kUiPictureLimits, PictureNeed::cover(2000, 2000), 1600, 1200},
        {"a WebP scaled to exactly the need", webp, kUiPictureLimits, PictureNeed::within(96, 96), 96, 72},
        {"a WebP to cover 500 x 680", webp, kUiPictureLimits, PictureNeed::cover(500, 680), 907, 680},
        {"a PNG within its limits is whole", png, kUiPictureLimits, PictureNeed::within(96, 96), 1600, 1200},
        {"a PNG past them averaged by boxes of 16", png, worker_like, PictureNeed::within(96, 96), 100, 75},
        {"a PNG past them averaged by boxes of 2", png, worker_like, PictureNeed::cover(800, 500), 800, 600},
        {"a CMYK JPEG's colour sample: the smallest eighth", cmyk, kUiPictureLimits, PictureNeed::within(96, 96), 200, 150},
        {"a BMP for the UI thread is whole", bmp, kUiPictureLimits, PictureNeed::within(96, 96), 1600, 1200},
        {"a BMP for a worker averaged by boxes of 16", bmp, kArtPictureLimits, PictureNeed::within(96, 96), 100, 75},
    };
    for (const Case& c : cases) {
        auto shrunk = decode_image(picture_need_bytes_of(c.bytes), "", c.limits, c.need);
        ASSERT_TRUE(shrunk.has_value()) << c.what;
        EXPECT_EQ(shrunk->width, c.w) << c.what;
        EXPECT_EQ(shrunk->height, c.h) << c.what;
        auto whole = decode_image(picture_need_bytes_of(c.bytes), "", kPictureLimits);
        ASSERT_TRUE(whole.has_value()) << c.what;
        const Difference d = difference(*shrunk, resize_image(*whole, shrunk->width, shrunk->height, ResizeFilter::Area));
        EXPECT_LT(d.mean, 2.0) << c.what;
        EXPECT_LT(d.most, 24) << c.what;
    }
}

// Print shops' pictures give the colours stb_image gives them, which knows their inks; as a
// JPEG they are decoded at the size they are needed.
TEST(PictureNeed, FourComponentJpegsGiveTheColoursOfTheirInks) {
    const RgbaImage source = smooth(320, 240);
    for (const J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
        SCOPED_TRACE(stored == JCS_CMYK ? "CMYK" : "YCCK");
        const std::string bytes = four_component_jpeg_of(source, stored);
        auto ours = decode_image(picture_need_bytes_of(bytes), "");
        ASSERT_TRUE(ours.has_value());
        int w = 0, h = 0, comp = 0;
        unsigned char* theirs = stbi_load_from_memory(picture_need_bytes_of(bytes).data(), int(bytes.size()), &w, &h, &comp, 4);
        ASSERT_TRUE(theirs);
        RgbaImage reference{uint32_t(w), uint32_t(h)};
        std::copy(theirs, theirs + reference.pixels.size(), reference.pixels.begin());
        stbi_image_free(theirs);
        ASSERT_EQ(ours->width, reference.width);
        ASSERT_EQ(ours->height, reference.height);
        const Difference d = difference(*ours, reference);
        EXPECT_LT(d.mean, 1.0);
        EXPECT_LE(d.most, 8);
        // The black darkens the inks: half way down, red is about three quarters of its value.
        const uint8_t* mid = &ours->pixels[(size_t(120) * 320 + 300) * 4];
        EXPECT_NEAR(mid[0], source.pixels[(size_t(120) * 320 + 300) * 4] * (255 - 64) / 255, 4);
        EXPECT_EQ(mid[3], 255);
    }
}

// Pictures their codec holds whole (here BMPs, three threads at once) take turns within one bound
// rather than all at once; each is averaged down before its turn ends.
TEST(PictureNeed, WholeDecodesOnSeveralThreadsShareOneBound) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators keep freed memory aside: the peak is theirs";
#endif
    const std::string bmp = picture_need_bmp_of(smooth(3840, 2160));  // 33 MB, held twice per decode
    const uint64_t before = hostile::reset_peak_resident();
    std::vector<std::thread> threads;
    std::vector<std::optional<RgbaImage>> made(3);
    for (auto& picture : made)
        threads.emplace_back([&] { picture = decode_image(picture_need_bytes_of(bmp), "", kArtPictureLimits, cover_need(250, 340)); });
    for (auto& t : threads) t.join();
    const uint64_t grown = hostile::peak_growth_since(before);
    for (const auto& picture : made) {
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->width, 1280u) << "averaged by boxes of 3";
    }
    EXPECT_LT(grown, kDecodeMemory + (16u << 20)) << "three decodes at once hold 200 MB";
}

// ---- What the UI thread refuses ----

std::string picture_need_segment(uint8_t marker, const std::string& data) {
    const uint16_t length = uint16_t(data.size() + 2);
    return std::string{char(0xFF), char(marker), char(length >> 8), char(length & 255)} + data;
}

// A grey progressive JPEG of w x h: its DC scan and one AC scan, each all blocks empty (runs of
// empty blocks after another). Tiny, yet its decoder holds 128 bytes for each of its blocks.
std::string progressive_grey(uint16_t w, uint16_t h) {
    std::string s = "\xFF\xD8";
    s += picture_need_segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    s += picture_need_segment(0xC2, std::string{8, char(h >> 8), char(h & 255), char(w >> 8), char(w & 255), 1, 1, 0x11, 0});
    std::string counts(16, '\0');
    counts[0] = 1;
    s += picture_need_segment(0xC4, std::string(1, '\x00') + counts + std::string(1, '\0'));
    s += picture_need_segment(0xC4, std::string(1, '\x10') + counts + std::string(1, '\xE0'));
    const uint64_t blocks = uint64_t((w + 7) / 8) * ((h + 7) / 8);
    // The DC scan: one bit (the only code, difference 0) for each block.
    std::string dc;
    for (uint64_t i = 0; i < (blocks + 7) / 8; ++i) dc += '\0';
    std::string ac;
    uint32_t bits = 0;
    int count = 0;
    auto put = [&](uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            bits = (bits << 1) | ((value >> i) & 1);
            if (++count == 8) {
                ac += char(bits);
                if (uint8_t(bits) == 0xFF) ac += '\0';
                bits = 0;
                count = 0;
            }
        }
    };
    for (uint64_t left = blocks; left > 0;) {
        const uint64_t run = std::clamp<uint64_t>(left, 16384, 32767);
        put(0, 1);
        put(uint32_t(run - 16384), 14);
        left -= std::min(left, run);
    }
    while (count != 0) put(1, 1);
    s += picture_need_segment(0xDA, std::string{1, 1, 0, 0, 0, 0}) + dc;
    s += picture_need_segment(0xDA, std::string{1, 1, 0, 1, 63, 0}) + ac;
    return s + "\xFF\xD9";
}

TEST(PictureNeed, WhatWouldCostTheUiThreadTooMuchIsRefusedThereAndNowhereElse) {
    // 4096 x 4096 grey: 32 MiB of coefficients, held whatever the scale.
    const std::string big_progressive = progressive_grey(4096, 4096);
    ASSERT_LT(big_progressive.size(), 100'000u);
    const std::string small_progressive = progressive_grey(1024, 1024);  // 2 MiB of them
    const std::string photo = picture_need_jpeg_of(smooth(1200, 900));
    PictureLimits little_data = kUiPictureLimits;
    little_data.max_jpeg_data = photo.size() - 1;
    PictureLimits few_coefficients = kArtPictureLimits;
    few_coefficients.max_jpeg_coefficients = (2u << 20) - 1;
    struct Case {
        const char* what;
        const std::string& bytes;
        PictureLimits limits;
        bool decodes;
    } cases[] = {
        {"coefficients past the UI thread's bound", big_progressive, kUiPictureLimits, false},
        {"the same for the art worker", big_progressive, kArtPictureLimits, true},
        {"coefficients within the UI thread's bound", small_progressive, kUiPictureLimits, true},
        {"coefficients a byte past a bound", small_progressive, few_coefficients, false},
        {"compressed data past the bound", photo, little_data, false},
        {"compressed data within it", photo, kUiPictureLimits, true},
    };
    for (const Case& c : cases) {
        auto picture = decode_image(picture_need_bytes_of(c.bytes), "", c.limits, PictureNeed::within(96, 96));
        EXPECT_EQ(picture.has_value(), c.decodes) << c.what;
    }

    // Read from files for a tile or a colour sample. The check of a chosen picture runs on a worker
    // at the picture threads' limits: what they draw can be chosen.
    TempDir dir;
    ASSERT_TRUE(write_file(dir / "cover.jpg", big_progressive));
    EXPECT_FALSE(load_image(dir / "cover.jpg", kUiPictureLimits, cover_need(250, 340)));
    EXPECT_FALSE(load_image(dir / "cover.jpg", kUiPictureLimits, fit_need(96)));
    EXPECT_TRUE(picture_opens(dir / "cover.jpg"));
    // The backdrop's art worker still makes the background from it.
    auto art = load_art_picture(dir / "cover.jpg", PixelSize{640, 360});
    ASSERT_TRUE(art.has_value());
    EXPECT_EQ(art->width, 640u);

    // A small picture with 40 MB after its end: no picture the UI thread decodes needs a file that
    // large, so it is refused before it is read; the worker reads it.
    ASSERT_TRUE(write_file(dir / "padded.jpg", photo + std::string(40u << 20, '\0')));
    EXPECT_FALSE(load_image(dir / "padded.jpg", kUiPictureLimits, fit_need(96)));
    EXPECT_TRUE(load_art_picture(dir / "padded.jpg", PixelSize{640, 360}));
}

TEST(PictureNeed, TheArtWorkerMakesABackgroundFromFortyMegapixelsWithoutHoldingThemWhole) {
    // A PNG at the pixel cap, of one colour (a small file), and a picture of one colour encoded
    // as a lossless WebP, which its decoder holds whole: beyond the worker's limit it is refused.
    RgbaImage flat(7680, 5200);
    for (size_t i = 0; i < flat.pixels.size(); i += 4) {
        flat.pixels[i] = 30;
        flat.pixels[i + 1] = 160;
        flat.pixels[i + 2] = 90;
        flat.pixels[i + 3] = 255;
    }
    TempDir dir;
    ASSERT_TRUE(write_file(dir / "wall.png", encode_png(flat).value()));
    ASSERT_TRUE(write_file(dir / "wall.webp", quick_lossless_webp_of(flat)));
    flat = RgbaImage();

    const uint64_t before = hostile::reset_peak_resident();
    auto art = load_art_picture(dir / "wall.png", PixelSize{1920, 1080});
    EXPECT_LT(hostile::peak_growth_since(before), uint64_t(64) << 20) << "a whole decode holds 160 MB";
    ASSERT_TRUE(art.has_value());
    EXPECT_EQ(art->width, 1920u);
    const uint8_t* mid = &art->data[(size_t(art->height / 2) * art->width + art->width / 2) * 4];
    EXPECT_NEAR(mid[1], 160 * 0.9, 3) << "green, dimmed as the backdrop dims it";

    EXPECT_FALSE(load_art_picture(dir / "wall.webp", PixelSize{1920, 1080}));
}

}  // namespace

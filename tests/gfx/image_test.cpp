/*
 * Checks picture decoding, encoding, scaling and icon conversion against input that is mostly
 * built in memory, so each expected pixel can be traced back to bytes in the test. The helpers at
 * the top produce that input: random or flat pictures are turned into PNG, BMP, JPEG or WebP
 * strings, and icon files are put together byte by byte. The tests then pass the bytes to the
 * decoders, or the pictures straight to the resizers, and compare sizes and pixels. The tests
 * share no changing fixture, so they can run in any order.
 */
#include "gfx/imgutil.h"

#include <gtest/gtest.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>
#include <sys/resource.h>
#include <webp/encode.h>

#include <random>

#include "gfx/resample.h"
#include "gfx_util.h"
#include "platform/icon.h"
#include "support/fixtures.h"

namespace {

// The span points into the string and copies nothing, so the string must outlive it. Passing a
// temporary is fine within a single call expression, as the tests do, but keeping the span
// afterwards is not.
std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Low byte first, the order that the BMP, ICO and RIFF headers below need. PNG stores its numbers
// the other way round and has its own helper where it is patched.
void put16(std::string& s, uint16_t v) {
    s += char(v & 255);
    s += char(v >> 8);
}
// Low byte first as well: 40 becomes 28 00 00 00 in hex.
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 255);
}

// The pixels are opaque random noise rather than a smooth ramp, so a swapped channel, shifted row
// or misplaced pixel is very likely to show up in a comparison. The same seed and size give the
// same picture, which keeps failures repeatable.
RgbaImage gradient_image(uint32_t w, uint32_t h, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    RgbaImage img(w, h);
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = uint8_t(rng());
        img.pixels[i + 1] = uint8_t(rng());
        img.pixels[i + 2] = uint8_t(rng());
        img.pixels[i + 3] = 255;
    }
    return img;
}

// A failed encode is recorded with EXPECT because ASSERT can't be used in a function that returns
// a value. The caller then carries on with an empty string.
std::string png_of(const RgbaImage& img) {
    auto png = encode_png(img);
    EXPECT_TRUE(png);
    return png.value_or("");
}

// Takes any stb writer that needs no extra setting, such as the BMP one. JPEG has a quality
// argument, so its signature doesn't fit and it gets its own helper.
std::string stb_written(int (*write)(stbi_write_func*, void*, int, int, int, const void*), const RgbaImage& img) {
    std::string out;
    // stb may hand over the file in several pieces, so the callback appends. The lambda captures
    // nothing, which lets it convert to a plain function pointer; the string travels through the
    // context pointer instead.
    write([](void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(n)); },
          &out, int(img.width), int(img.height), 4, img.pixels.data());
    return out;
}

std::string jpeg_of(const RgbaImage& img) {
    std::string out;
    stbi_write_jpg_to_func([](void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(n)); },
                           &out, int(img.width), int(img.height), 4, img.pixels.data(), 95);
    return out;
}

// Lossless and exact, so even the colour under transparent pixels survives.
std::string webp_of(const RgbaImage& img) {
    WebPConfig config;
    WebPPicture pic;
    // Nothing has been allocated yet at this point, so returning early needs no cleanup.
    if (!WebPConfigInit(&config) || !WebPPictureInit(&pic)) return "";
    config.lossless = 1;
    config.exact = 1;
    // Keeps the pixels as ARGB. The default YUV form would lose colour before the lossless encoder
    // saw it.
    pic.use_argb = 1;
    pic.width = int(img.width);
    pic.height = int(img.height);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    std::string out;
    // If the import or the encode fails, the result stays empty, and both paths still reach the
    // two cleanup calls below. The bytes have to be copied out first, because clearing the writer
    // frees its buffer.
    if (WebPPictureImportRGBA(&pic, img.pixels.data(), int(img.width * 4)) && WebPEncode(&config, &pic))
        out.assign(reinterpret_cast<char*>(writer.mem), writer.size);
    WebPPictureFree(&pic);
    WebPMemoryWriterClear(&writer);
    return out;
}

// A 1 x 1 GIF whose only pixel is red.
const std::string kRedGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                          35);

// An icon image entry: a bitmap header, the palette, colour rows bottom-up and the AND mask.
// Rows are given top-down and already padded to four bytes.
std::string dib(int32_t w, int32_t h, uint16_t bpp, const std::vector<uint32_t>& palette,
                const std::vector<std::string>& colour_rows, const std::vector<std::string>& mask_rows) {
    std::string s;
    put32(s, 40);
    put32(s, uint32_t(w));
    // An icon's bitmap header counts the colour rows and the mask rows together, so a picture 2
    // high is written as 4.
    put32(s, uint32_t(h * 2));
    put16(s, 1);
    put16(s, bpp);
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);
    // The number of palette entries that follow the header; 0 for the 24-bit and 32-bit cases,
    // which pass no palette.
    put32(s, uint32_t(palette.size()));
    put32(s, 0);
    // An entry written as 0x00RRGGBB lands in the file as blue, green, red, zero: 0x00112233
    // becomes 33 22 11 00.
    for (uint32_t c : palette) put32(s, c);
    // Walking backwards puts the top row last, as a bottom-up bitmap needs. Nothing checks the row
    // count against the height, which lets tests build entries that are cut short.
    for (auto it = colour_rows.rbegin(); it != colour_rows.rend(); ++it) s += *it;
    for (auto it = mask_rows.rbegin(); it != mask_rows.rend(); ++it) s += *it;
    return s;
}

// One picture in an icon file. The sides are single bytes, so 256 doesn't fit and is written as 0.
// The data is either a bitmap from dib or a complete PNG file.
struct IcoEntry {
    uint8_t w, h;
    uint16_t bpp;
    std::string data;
};

// Lays out a 6-byte header, one 16-byte directory record per entry, then the entries' data in the
// same order.
std::string ico(const std::vector<IcoEntry>& entries) {
    std::string s;
    put16(s, 0);
    put16(s, 1);
    put16(s, uint16_t(entries.size()));
    // The data starts right behind the directory: with two entries the first begins at 6 + 32 =
    // 38. Each record then moves the offset on by its own data size, so both loops must visit the
    // entries in the same order.
    uint32_t offset = uint32_t(6 + 16 * entries.size());
    for (const auto& e : entries) {
        s += char(e.w);
        s += char(e.h);
        s += char(0);
        s += char(0);
        put16(s, 1);
        put16(s, e.bpp);
        put32(s, uint32_t(e.data.size()));
        put32(s, offset);
        offset += uint32_t(e.data.size());
    }
    for (const auto& e : entries) s += e.data;
    return s;
}

// Pads one row with zero bytes up to the stride, so "\x80" with stride 4 becomes 80 00 00 00.
// Input longer than the stride would be cut.
std::string rows_of(const std::string& bytes, size_t stride) {
    std::string s = bytes;
    s.resize(stride, '\0');
    return s;
}

// The highest resident size the process has reached so far, which Linux reports in kilobytes. It
// doesn't fall when memory is freed, so even a large buffer that was released again leaves a trace
// in it.
long peak_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

TEST(Image, FormatComesFromTheSignatureFirst) {
    TempDir dir;
    RgbaImage img = gradient_image(7, 5);
    std::string png = png_of(img);
    // PNG bytes under a JPEG name: if the extension decided, this load would go to the wrong
    // decoder.
    ASSERT_TRUE(write_file(dir / "cover.jpg", png));
    auto loaded = load_image(dir / "cover.jpg");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, img);

    struct Case {
        std::string name;
        std::string data;
        std::optional<ImageFormat> format;
        bool decodes;
    } cases[] = {
        {"a.png", png, ImageFormat::Png, true},
        {"noext", png, ImageFormat::Png, true},
        {"a.gif", kRedGif, ImageFormat::Gif, true},
        {"a.png", jpeg_of(img), ImageFormat::Jpeg, true},
        {"a.dat", stb_written(stbi_write_bmp_to_func, img), ImageFormat::Bmp, true},
        {"a.dat", webp_of(img), ImageFormat::WebP, true},
        {"a.PNG", "garbage that is no picture", ImageFormat::Png, false},   // the name's guess must still decode
        {"a.ico", "garbage that is no picture", ImageFormat::Ico, false},
        {"a.tga", "garbage that is no picture", std::nullopt, false},
        {"a.png", png.substr(0, png.size() / 2), ImageFormat::Png, false},  // truncated
        {"a.png", "", ImageFormat::Png, false},
    };
    for (const auto& c : cases) {
        // Naming a format and decoding it are checked apart. Garbage called a.PNG is still
        // reported as PNG from its name, yet decoding it must fail; garbage called a.tga gets no
        // format at all.
        EXPECT_EQ(image_format(bytes_of(c.data), c.name), c.format) << c.name;
        EXPECT_EQ(decode_image(bytes_of(c.data), c.name).has_value(), c.decodes) << c.name;
    }
    EXPECT_FALSE(load_image(dir / "missing.png"));
}

TEST(Image, DecodersGiveStraightRgba) {
    RgbaImage img = gradient_image(9, 4);
    // Index 3 is the alpha of the first pixel and 7 that of the second. Their random colours must
    // come back unchanged; a decoder that multiplied by alpha would return black for the first
    // one.
    img.pixels[3] = 0;  // one transparent pixel
    img.pixels[7] = 100;
    EXPECT_EQ(*decode_image(bytes_of(png_of(img)), ""), img);
    EXPECT_EQ(*decode_image(bytes_of(webp_of(img)), ""), img);
    auto gif = decode_image(bytes_of(kRedGif), "");
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->pixels, (std::vector<uint8_t>{255, 0, 0, 255}));
    // JPEG is lossy, so a flat picture and a tolerance of 4 take the place of the exact
    // comparison. The format has no alpha, so the result must be opaque.
    RgbaImage flat = solid_image(16, 16, 200, 120, 40);
    auto jpeg = decode_image(bytes_of(jpeg_of(flat)), "");
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->width, 16u);
    EXPECT_NEAR(jpeg->pixels[0], 200, 4);
    EXPECT_NEAR(jpeg->pixels[2], 40, 4);
    EXPECT_EQ(jpeg->pixels[3], 255);
}

TEST(Image, IconTakesItsLargestEntry) {
    RgbaImage big = solid_image(256, 256, 10, 20, 250);
    // Each row is 16 pixels of 4 bytes, 64 in total. A mask row needs 16 bits, which padding to
    // four bytes turns into 4.
    std::string small_bmp = dib(16, 16, 32, {}, std::vector<std::string>(16, std::string(64, '\x7f')),
                                std::vector<std::string>(16, std::string(4, '\0')));
    // Both orders are tried so that the right answer can't come from simply taking the first or
    // the last entry. The large entry's directory size is 0 x 0, which has to be read as 256 x
    // 256, not as the smallest.
    for (bool png_first : {false, true}) {
        std::vector<IcoEntry> entries{{16, 16, 32, small_bmp}, {0, 0, 32, png_of(big)}};
        if (png_first) std::swap(entries[0], entries[1]);
        auto img = decode_image(bytes_of(ico(entries)), "app.ico");
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width, 256u);
        EXPECT_EQ(img->height, 256u);
        // Blue is 250 in the large picture and 127 (0x7f) in the small one, so this also shows
        // whose pixels were decoded.
        EXPECT_EQ(img->pixels[2], 250);
    }
    // Equal sizes: the deeper colour wins.
    std::string four = dib(2, 1, 4, {0x000000FF, 0x0000FF00}, {rows_of("\x01", 4)}, {rows_of("", 4)});
    // Bitmap pixels are stored blue, green, red, alpha, so 01 02 03 ff must come out as 3, 2, 1,
    // 255.
    std::string thirty_two = dib(2, 1, 32, {}, {std::string("\x01\x02\x03\xff\x04\x05\x06\xff", 8)}, {rows_of("", 4)});
    auto deep = decode_image(bytes_of(ico({{2, 1, 4, four}, {2, 1, 32, thirty_two}})), "");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->pixels, (std::vector<uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));
}

TEST(Image, IconBitmapEntries) {
    std::string no_mask = rows_of("", 4);
    // The mask bits run from the high bit down, and a set bit means transparent. In the first case
    // the colours carry alpha, so a mask that marks both pixels transparent (0xc0) must be
    // ignored. In the second the alpha bytes are zero throughout, so the mask decides: 0x40 hides
    // the right pixel of the top row and 0x80 the left pixel of the bottom row. Hidden pixels keep
    // their colour and just get alpha 0.
    struct Case {
        const char* what;
        std::string entry;
        std::vector<uint8_t> want;  // 2 x 2, rows from the top
    } cases[] = {
        {"32-bit with alpha",
         dib(2, 2, 32, {}, {std::string("\x01\x02\x03\x80\x04\x05\x06\x00", 8), std::string("\x07\x08\x09\xff\x0a\x0b\x0c\x10", 8)},
             {rows_of("\xc0", 4), rows_of("\xc0", 4)}),
         {3, 2, 1, 128, 6, 5, 4, 0, 9, 8, 7, 255, 12, 11, 10, 16}},
        {"32-bit without alpha takes the mask",
         dib(2, 2, 32, {}, {std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8), std::string("\x07\x08\x09\x00\x0a\x0b\x0c\x00", 8)},
             {rows_of("\x40", 4), rows_of("\x80", 4)}),
         {3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 0, 12, 11, 10, 255}},
        {"24-bit with mask",
         dib(2, 2, 24, {}, {rows_of(std::string("\x01\x02\x03\x04\x05\x06", 6), 8), rows_of(std::string("\x07\x08\x09\x0a\x0b\x0c", 6), 8)},
             {rows_of("\x80", 4), rows_of("", 4)}),
         {3, 2, 1, 0, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}},
        {"4-bit palette, high nibble first",
         dib(2, 2, 4, {0x00112233, 0x00445566, 0x00778899}, {rows_of("\x12", 4), rows_of(std::string("\x00", 1), 4)},
             {no_mask, no_mask}),
         {0x44, 0x55, 0x66, 255, 0x77, 0x88, 0x99, 255, 0x11, 0x22, 0x33, 255, 0x11, 0x22, 0x33, 255}},
        {"1-bit",
         dib(2, 2, 1, {0x00000000, 0x00FFFFFF}, {rows_of("\x40", 4), rows_of("\x80", 4)}, {rows_of("\x40", 4), no_mask}),
         {0, 0, 0, 255, 255, 255, 255, 0, 255, 255, 255, 255, 0, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        auto img = decode_image(bytes_of(ico({{2, 2, 32, c.entry}})), "");
        ASSERT_TRUE(img) << c.what;
        EXPECT_EQ(img->pixels, c.want) << c.what;
    }
    // Colour rows cut short are refused.
    std::string cut = dib(2, 2, 32, {}, {std::string(8, '\x01')}, {});
    // The header promises two rows of 8 bytes, but one is there.
    EXPECT_FALSE(decode_image(bytes_of(ico({{2, 2, 32, cut}})), ""));
}

TEST(Image, PictureLimitBoundaries) {
    // The sides are 64-bit so that the 2^40 x 2^40 case can be expressed. Its product, 2^80, wraps
    // to 0 in 64 bits, so a check that merely multiplied the sides would let it through. The other
    // rows sit in pairs just inside and just outside a limit, and a size exactly on the limit is
    // accepted.
    struct Case {
        uint64_t w, h;
        PictureLimits limits;
        bool within;
    } cases[] = {
        {16384, 2441, kPictureLimits, true},  // 39,993,344 pixels
        {16384, 2442, kPictureLimits, false},
        {6324, 6325, kPictureLimits, true},
        {6325, 6325, kPictureLimits, false},  // 40,005,625 pixels
        {16385, 1, kPictureLimits, false},    // one side too long
        {1, 16385, kPictureLimits, false},
        {1ull << 40, 1ull << 40, kPictureLimits, false},
        {3840, 2160, kUiPictureLimits, true},
        {3840, 2161, kUiPictureLimits, false},
        {2000, 2000, kDiscIconLimits, true},
        {2000, 2001, kDiscIconLimits, false},
        {11000, 11000, kPictureLimits, false},
    };
    for (const Case& c : cases) EXPECT_EQ(within_picture_limits(c.w, c.h, c.limits), c.within) << c.w << "x" << c.h;
}

// Pictures whose header claims 20000 x 20000 (1.6 GB decoded) are refused from the header,
// without the memory ever being taken.
TEST(Image, HugeHeadersAreRefusedWithoutAllocating) {
    // A 54-byte BMP header followed by 16 bytes of pixels, which matches the stated file size of
    // 70. Apart from the claimed picture size the header is consistent.
    std::string bmp = "BM";
    put32(bmp, 70);
    put32(bmp, 0);
    put32(bmp, 54);
    put32(bmp, 40);
    put32(bmp, 20000);
    put32(bmp, 20000);
    put16(bmp, 1);
    put16(bmp, 24);
    for (int i = 0; i < 6; ++i) put32(bmp, 0);
    bmp += std::string(16, '\x55');

    // Starts from a real one-pixel PNG, so everything but the patched size and checksum stays well
    // formed.
    RgbaImage tiny = solid_image(1, 1, 1, 2, 3);
    std::string png = png_of(tiny);
    // Rewrite the size in the header and its checksum.
    auto crc32 = [](const std::string& s) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : s) {
            c ^= b;
            // One step of the bitwise CRC-32 that PNG uses. The subtraction gives a mask of all
            // ones when the lowest bit is set and zero otherwise, so the polynomial is mixed in
            // without a branch.
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        return ~c;
    };
    // PNG numbers have the high byte first: 20000 becomes 00 00 4e 20.
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char((v >> 16) & 255), char((v >> 8) & 255), char(v & 255)};
    };
    // Width and height start at byte 16, after the 8-byte signature, the 4-byte chunk length and
    // the 4-byte chunk type.
    png.replace(16, 8, be32(20000) + be32(20000));
    // The checksum covers the chunk type and its 13 data bytes, 17 from byte 12, and is stored
    // right after them at 29. It must be computed after the new size is in place; with a stale
    // one, the file could be refused for its checksum instead of its size.
    png.replace(29, 4, be32(crc32(png.substr(12, 17))));
    ASSERT_EQ(png.substr(12, 4), "IHDR");

    std::string huge_dib = dib(20000, 20000, 32, {}, {std::string(64, '\x01')}, {});
    // The directory says 256 x 256, while the bitmap inside claims 20000 x 20000, so the inner
    // header has to be checked as well.
    std::string icon = ico({{0, 0, 32, huge_dib}});

    std::string webp = "RIFF";
    put32(webp, 4 + 8 + 5);
    webp += "WEBPVP8L";
    put32(webp, 5);
    // Lossless WebP stores each side less one in 14 bits, which can't hold 20000. This claims
    // 16383 x 16383, about 1 GB decoded; bit 28 is the alpha flag.
    uint32_t bits = 16382u | (16382u << 14) | (1u << 28);
    webp += char(0x2f);
    put32(webp, bits);

    // Taken after the inputs are built, so that growth from here on comes from the decode calls.
    long before = peak_rss_kb();
    EXPECT_FALSE(decode_image(bytes_of(bmp), "huge.bmp"));
    EXPECT_FALSE(decode_image(bytes_of(png), "huge.png"));
    EXPECT_FALSE(decode_image(bytes_of(icon), "huge.ico"));
    EXPECT_FALSE(decode_image(bytes_of(webp), "huge.webp"));
    // Both sides are in kilobytes, so the allowance is 100 MB, far below what decoding even one of
    // these pictures would need.
    EXPECT_LT(peak_rss_kb() - before, 100 * 1024);
}

TEST(Image, FitShrinksByAreaAveraging) {
    // The longer side becomes the limit and the other follows in proportion. For 1 x 1000 the
    // width would be 0.04 and is held at 1; for 41 x 3 the height is 3 * 40 / 41 = 2.93, which
    // rounds to 3.
    struct Case {
        uint32_t w, h, max, want_w, want_h;
    } cases[] = {{1000, 500, 40, 40, 20}, {1, 1000, 40, 1, 40}, {30, 20, 40, 30, 20}, {40, 40, 40, 40, 40}, {41, 3, 40, 40, 3}};
    for (const auto& c : cases) {
        const RgbaImage img = gradient_image(c.w, c.h);
        const RgbaImage fit = shrink_to_fit(img, c.max);
        EXPECT_EQ(fit.width, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(fit.height, c.want_h) << c.w << "x" << c.h;
        if (c.w <= c.max && c.h <= c.max) {
            // Pictures that already fit must come back unchanged, neither enlarged nor filtered.
            EXPECT_EQ(fit, img);
        }
    }
}

TEST(Image, CoverKeepsTwiceTheTarget) {
    // Working for the scaled rows: 2000 x 1000 must cover 200 x 200, so it shrinks by 200 / 1000
    // to 400 x 200. For 1000 x 100 the height must reach 400, a factor of 4, which gives 4000 x
    // 400. The last row would need a factor of 20 and a width of 320000, so it keeps its size.
    struct Case {
        uint32_t w, h, tw, th, want_w, want_h;
    } cases[] = {
        {400, 300, 200, 200, 400, 300},     // within twice the target: unchanged
        {2000, 1000, 100, 100, 400, 200},   // shrunk to cover 200 x 200
        {1000, 100, 200, 200, 4000, 400},   // only one side too large: enlarged
        {16000, 20, 200, 200, 16000, 20},   // the enlargement would pass what is ever decoded
    };
    for (const auto& c : cases) {
        const RgbaImage cover = scale_to_cover(solid_image(c.w, c.h, 30, 60, 90), c.tw, c.th, kArtPictureLimits);
        EXPECT_EQ(cover.width, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(cover.height, c.want_h) << c.w << "x" << c.h;
        // The source is one flat colour, so this holds whatever the scaling did.
        EXPECT_EQ(cover.pixels[0], 30);
    }
}

TEST(Image, AreaAveragingIsExact) {
    RgbaImage img(3, 2);
    // Both rows are the same, so averaging them vertically changes nothing and the numbers below
    // depend on the horizontal weights alone.
    img.pixels = {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255, 0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255};
    RgbaImage out = resize_image(img, 2, 1, ResizeFilter::Area);
    // The first output pixel covers one and a half inputs: (0 + 0.5 * 90) / 1.5.
    EXPECT_EQ(out.pixels, (std::vector<uint8_t>{30, 30, 30, 255, 150, 150, 150, 255}));
    RgbaImage quad = gradient_image(4, 4);
    RgbaImage half = resize_image(quad, 2, 2, ResizeFilter::Area);
    auto at = [&](uint32_t x, uint32_t y, int c) { return int(quad.pixels[(y * 4 + x) * 4 + c]); };
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x)
            for (int c = 0; c < 3; ++c) {
                double mean = (at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) + at(2 * x + 1, 2 * y + 1, c)) / 4.0;
                // Rounding to a whole byte moves the mean by at most 0.5; the extra 0.01 absorbs
                // floating-point error.
                EXPECT_NEAR(half.pixels[(y * 2 + x) * 4 + c], mean, 0.51);
            }
}

// The resampler's filters against stb's independent implementation.
TEST(Image, FiltersAgreeWithAnotherResampler) {
    RgbaImage src = gradient_image(37, 23, 7);
    struct Case {
        ResizeFilter ours;
        stbir_filter theirs;
        uint32_t w, h;
    } cases[] = {
        {ResizeFilter::Triangle, STBIR_FILTER_TRIANGLE, 80, 50},
        {ResizeFilter::Triangle, STBIR_FILTER_TRIANGLE, 13, 9},
        {ResizeFilter::CatmullRom, STBIR_FILTER_CATMULLROM, 80, 50},
        {ResizeFilter::CatmullRom, STBIR_FILTER_CATMULLROM, 13, 9},
    };
    // Each filter is tried both enlarging and shrinking, since shrinking has to widen the filter
    // over more source pixels.
    for (const auto& c : cases) {
        RgbaImage ours = resize_image(src, c.w, c.h, c.ours);
        std::vector<uint8_t> theirs(size_t(c.w) * c.h * 4);
        // The settings are chosen to match: edges repeat the border pixel, channel 3 is alpha, and
        // the linear colour space means no gamma conversion of the bytes. A stride of 0 means
        // tightly packed rows.
        ASSERT_TRUE(stbir_resize_uint8_generic(src.pixels.data(), int(src.width), int(src.height), 0, theirs.data(),
                                               int(c.w), int(c.h), 0, 4, 3, 0, STBIR_EDGE_CLAMP, c.theirs,
                                               STBIR_COLORSPACE_LINEAR, nullptr));
        int worst = 0;
        // Keeps the largest difference of any single byte, since an average could hide one bad
        // pixel. Two steps are allowed for rounding.
        for (size_t i = 0; i < theirs.size(); ++i) worst = std::max(worst, std::abs(int(ours.pixels[i]) - int(theirs[i])));
        EXPECT_LE(worst, 2) << int(c.ours) << " " << c.w;
    }
}

TEST(Image, FiltersKeepFlatColourAndNeverBleedTransparentColour) {
    for (ResizeFilter f : {ResizeFilter::Triangle, ResizeFilter::CatmullRom, ResizeFilter::Lanczos3, ResizeFilter::Area,
                           ResizeFilter::Nearest}) {
        // Each size enlarges one direction and shrinks the other. An exact match needs filter
        // weights that add up to one, at the borders too.
        for (auto [w, h] : {std::pair{61u, 7u}, std::pair{5u, 40u}}) {
            RgbaImage out = resize_image(solid_image(20, 20, 77, 140, 3, 200), w, h, f);
            ASSERT_EQ(out.pixels.size(), size_t(w) * h * 4);
            for (size_t i = 0; i < out.pixels.size(); i += 4)
                ASSERT_EQ((std::vector<uint8_t>(out.pixels.begin() + long(i), out.pixels.begin() + long(i) + 4)),
                          (std::vector<uint8_t>{77, 140, 3, 200}))
                    << int(f);
        }
        // Plain averaging of the channels would mix green into the pixels between the two. Colour
        // has to be weighted by alpha, so that a fully transparent pixel adds none.
        RgbaImage pair(2, 1);
        pair.pixels = {255, 0, 0, 255, 0, 255, 0, 0};  // red, then transparent green
        RgbaImage wide = resize_image(pair, 7, 1, f);
        for (size_t i = 0; i < wide.pixels.size(); i += 4)
            if (wide.pixels[i + 3] > 0) {
                EXPECT_EQ(wide.pixels[i + 1], 0) << int(f);
            }
    }
    // An empty source gives an empty result, while a target side of 0 is raised to 1.
    EXPECT_TRUE(resize_image(RgbaImage{}, 4, 4, ResizeFilter::Triangle).pixels.empty());
    RgbaImage one = resize_image(solid_image(3, 3, 1, 2, 3), 0, 0, ResizeFilter::Lanczos3);
    EXPECT_EQ(one.width, 1u);
    EXPECT_EQ(one.height, 1u);
}

// A part of a resize is exactly that part of the whole resize, for every filter and direction.
TEST(Image, AWindowOfAResizeIsThoseSamePixels) {
    const RgbaImage src = gradient_image(37, 23, 7);
    for (ResizeFilter f : {ResizeFilter::Triangle, ResizeFilter::CatmullRom, ResizeFilter::Lanczos3, ResizeFilter::Area,
                           ResizeFilter::Nearest}) {
        const struct {
            // The windows cover an inner part, the whole picture, one that ends exactly at the
            // right and bottom edges (150 + 50 = 200, 3 + 8 = 11), and a resize that keeps the
            // size.
            uint32_t w, h, x, y, cw, ch;
        } cases[] = {{80, 50, 10, 5, 30, 20}, {13, 9, 0, 0, 13, 9}, {200, 11, 150, 3, 50, 8}, {37, 23, 5, 6, 7, 8}};
        for (const auto& c : cases) {
            const RgbaImage whole = resize_image(src, c.w, c.h, f);
            const RgbaImage part = resize_window(src, c.w, c.h, f, PixelWindow{c.x, c.y, c.cw, c.ch});
            ASSERT_EQ(part.width, c.cw);
            ASSERT_EQ(part.height, c.ch);
            // Compared row by row because the rows differ in length: the part is packed at the
            // window's width, while the whole picture has to be entered at column x of row y +
            // c.y.
            for (uint32_t y = 0; y < c.ch; ++y)
                ASSERT_TRUE(std::equal(&part.pixels[size_t(y) * c.cw * 4], &part.pixels[size_t(y + 1) * c.cw * 4],
                                       &whole.pixels[(size_t(y + c.y) * c.w + c.x) * 4]))
                    << int(f) << " " << c.w << " row " << y;
        }
    }
    // A window reaching past the picture is cut to it.
    const RgbaImage cut = resize_window(src, 40, 30, ResizeFilter::Triangle, PixelWindow{35, 28, 10, 10});
    // From 35 to the width of 40 leaves 5 columns, and from 28 to the height of 30 leaves 2 rows.
    EXPECT_EQ(cut.width, 5u);
    EXPECT_EQ(cut.height, 2u);
}

TEST(Image, IconPixelRules) {
    auto bits = [](std::vector<uint8_t> colour, std::optional<std::vector<uint8_t>> mask, int32_t w = 2, int32_t h = 1) {
        return IconBits{w, h, std::move(colour), std::move(mask)};
    };
    // A single nonzero alpha byte (the 9) is enough for the alpha values to count. The mask is
    // then ignored, although it would make the second pixel fully opaque.
    std::vector<uint8_t> with_alpha{1, 2, 3, 0, 4, 5, 6, 9};
    std::vector<uint8_t> no_alpha{1, 2, 3, 0, 4, 5, 6, 0};
    // Unlike the one-bit mask in an icon file, this one has four bytes per pixel, like the
    // colours. A mask with too few bytes is treated as if there were none.
    std::vector<uint8_t> mask{255, 255, 255, 0, 0, 0, 0, 0};  // left white: transparent
    struct Case {
        const char* what;
        IconBits icon;
        std::optional<std::vector<uint8_t>> want;
    } cases[] = {
        {"alpha read as is", bits(with_alpha, mask), std::vector<uint8_t>{3, 2, 1, 0, 6, 5, 4, 9}},
        {"no alpha, no mask: opaque", bits(no_alpha, std::nullopt), std::vector<uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}},
        {"no alpha: the mask decides", bits(no_alpha, mask), std::vector<uint8_t>{3, 2, 1, 0, 6, 5, 4, 255}},
        {"short mask is unusable", bits(no_alpha, std::vector<uint8_t>{255}), std::vector<uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}},
        {"no colour lines", bits({}, mask), std::nullopt},
        {"no width", bits(no_alpha, mask, 0, 1), std::nullopt},
        {"negative height", bits(no_alpha, mask, 2, -1), std::nullopt},
    };
    for (const auto& c : cases) {
        auto img = icon_to_rgba(c.icon);
        // Must come before the pixel comparison: once both sides agree on having a value, reading
        // the expected one is valid.
        ASSERT_EQ(img.has_value(), c.want.has_value()) << c.what;
        if (img) {
            EXPECT_EQ(img->pixels, *c.want) << c.what;
        }
    }
    EXPECT_FALSE(program_icon("C:\\Games\\game.exe"));  // this system offers no program icons
}

TEST(Image, PremultiplyAndPng) {
    RgbaImage img(2, 1);
    img.pixels = {200, 100, 50, 128, 255, 255, 255, 0};
    // For red, 200 * 128 + 127 = 25727, and dividing by 255 gives 100. The second pixel has alpha
    // 0, so its white becomes 0.
    Pixmap pm = premultiply(img);
    // (c * a + 127) / 255, stored B, G, R, A.
    EXPECT_EQ(pm.data, (std::vector<uint8_t>{25, 50, 100, 128, 0, 0, 0, 0}));
    // Going back can't restore what rounding lost: 100 * 255 / 128 = 199.2 gives 199 instead of
    // 200. The colour under alpha 0 is gone for good.
    RgbaImage back = pixmap_to_image(pm);
    EXPECT_EQ(back.pixels, (std::vector<uint8_t>{199, 100, 50, 128, 0, 0, 0, 0}));
    RgbaImage pic = gradient_image(33, 17);
    auto png = encode_png(pic);
    ASSERT_TRUE(png);
    EXPECT_EQ(*decode_image(bytes_of(*png), ""), pic);
    // A picture without pixels can't be encoded and must report failure instead of returning an
    // empty file.
    EXPECT_FALSE(encode_png(RgbaImage{}));
}

}  // namespace

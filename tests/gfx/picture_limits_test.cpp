// Pictures are measured before they are decoded, and decoding one costs what its declared pixels
// cost, whatever its bytes hold beyond them: a PNG whose data inflates to gigabytes, a GIF whose
// codes repeat their longest chain, a JPEG of thousands of scans.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "gfx/imgutil.h"
#include "launch/consoles.h"
#include "platform/fs.h"
#include "support/fixtures.h"
#include "support/hostile_files.h"

namespace {

std::span<const uint8_t> picture_limits_bytes_of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::string be32(uint32_t v) { return {char(v >> 24), char((v >> 16) & 255), char((v >> 8) & 255), char(v & 255)}; }

std::string png_chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    return be32(uint32_t(data.size())) + body +
           be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// An RGBA PNG of one grey, written row by row (the rows after the first as "same as above"), and
// then, inside the same compressed stream, `extra` zero bytes that no row needs.
std::string grey_png(uint32_t w, uint32_t h, uint64_t extra = 0) {
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, 15, 9, Z_RLE);
    std::string idat;
    std::string chunk(1 << 16, '\0');
    auto feed = [&](const std::string& bytes, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = uInt(bytes.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            idat.append(chunk.data(), chunk.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    };
    std::string first(1 + size_t(w) * 4, char(200));
    first[0] = 0;
    std::string same(1 + size_t(w) * 4, '\0');
    same[0] = 2;
    feed(first, Z_NO_FLUSH);
    for (uint32_t y = 1; y < h; ++y) feed(same, Z_NO_FLUSH);
    const std::string zeros(1 << 20, '\0');
    for (uint64_t left = extra; left > 0; left -= std::min<uint64_t>(left, zeros.size()))
        feed(zeros.substr(0, size_t(std::min<uint64_t>(left, zeros.size()))), Z_NO_FLUSH);
    feed("", Z_FINISH);
    deflateEnd(&z);
    const std::string ihdr = be32(w) + be32(h) + std::string("\x08\x06\x00\x00\x00", 5);
    return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) + png_chunk("IEND", "");
}

TEST(PictureLimits, PicturesOverTheirLimitsAreRefusedWhateverTheyHold) {
    struct Case {
        const char* what;
        uint32_t w, h;
        PictureLimits limits;
        bool decodes;
    } cases[] = {
        {"an 11,000 x 11,000 disc icon", 11000, 11000, kPictureLimits, false},
        {"a side longer than 16,384", 16385, 4, kPictureLimits, false},
        {"just over 4K for the UI thread", 3841, 2160, kUiPictureLimits, false},
        {"the same for the backdrop's worker", 3841, 2160, kPictureLimits, true},
        {"4K for the UI thread", 3840, 2160, kUiPictureLimits, true},
        {"a disc icon over 4 million pixels", 2001, 2000, kDiscIconLimits, false},
        {"a disc icon of 4 million pixels", 2000, 2000, kDiscIconLimits, true},
    };
    for (const Case& c : cases) {
        const std::string png = grey_png(c.w, c.h);
        auto picture = decode_image(picture_limits_bytes_of(png), "", c.limits);
        EXPECT_EQ(picture.has_value(), c.decodes) << c.what;
        if (picture) {
            EXPECT_EQ(picture->width, c.w) << c.what;
        }
    }
    // Every picture file read is held to the limits it is read with; a disc whose icon is
    // 11,000 pixels square gives no cover at all.
    TempDir dir;
    ASSERT_TRUE(write_file(dir / "wide.png", grey_png(3841, 2160)));
    EXPECT_FALSE(load_image(dir / "wide.png"));
    EXPECT_TRUE(load_image(dir / "wide.png", kPictureLimits));
    const std::string icon = grey_png(11000, 11000);
    EXPECT_FALSE(make_disc_cover(picture_limits_bytes_of(icon), dir / "covers/big.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "covers/big.png"));
}

TEST(PictureLimits, APngIsReadAsFarAsItsRowsAndNoFurther) {
    // One pixel, then 256 MiB of zeros in the same stream: a decoder that inflates the whole
    // stream first holds all of it.
    const std::string bomb = grey_png(1, 1, 256ull << 20);
    ASSERT_LT(bomb.size(), 2u << 20);
    const uint64_t before = hostile::reset_peak_resident();
    auto picture = decode_image(picture_limits_bytes_of(bomb), "");
    EXPECT_LT(hostile::peak_growth_since(before), uint64_t(64) << 20);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->pixels, (std::vector<uint8_t>{200, 200, 200, 200}));
}

// ---- GIF ----

// LZW codes packed the way GIF packs them, with the code size growing as stb_image grows it.
class GifCodes {
public:
    explicit GifCodes(int min_size) : min_size_(min_size), clear_(1 << min_size) { reset(); }
    void clear() {
        put(clear_);
        reset();
    }
    // One code; a code past the table's end is the next one the table gets (code == avail).
    void code(int c) {
        put(c);
        if (old_ >= 0 && avail_ < 8192) ++avail_;
        if ((avail_ & ((1 << size_) - 1)) == 0 && avail_ <= 0x0FFF) ++size_;
        old_ = c;
    }
    int avail() const { return avail_; }
    std::string finish() {
        put(clear_ + 1);
        if (bit_count_ > 0) bytes_ += char(bits_);
        std::string out;
        for (size_t at = 0; at < bytes_.size(); at += 255) {
            const std::string block = bytes_.substr(at, 255);
            out += char(block.size()) + block;
        }
        return out + '\0';
    }

private:
    void reset() {
        size_ = min_size_ + 1;
        avail_ = clear_ + 2;
        old_ = -1;
    }
    void put(int c) {
        bits_ |= uint32_t(c) << bit_count_;
        bit_count_ += size_;
        while (bit_count_ >= 8) {
            bytes_ += char(bits_ & 255);
            bits_ >>= 8;
            bit_count_ -= 8;
        }
    }
    int min_size_, clear_, size_ = 0, avail_ = 0, old_ = -1;
    uint32_t bits_ = 0;
    int bit_count_ = 0;
    std::string bytes_;
};

std::string gif_of(uint16_t w, uint16_t h, const std::string& lzw_blocks, int min_size) {
    std::string s = "GIF89a";
    s += {char(w & 255), char(w >> 8), char(h & 255), char(h >> 8), char(0x80), 0, 0};
    s += std::string("\xff\x00\x00\x00\x00\x00", 6);  // two colours
    s += {',', 0, 0, 0, 0, char(w & 255), char(w >> 8), char(h & 255), char(h >> 8), 0};
    return s + char(min_size) + lzw_blocks + ';';
}

TEST(PictureLimits, AGifWhoseCodesMakeFarMoreThanItsPixelsIsRefused) {
    // Each round builds a chain of thousands of codes, then repeats the longest one: every
    // repetition is thousands of steps for stb_image, though the picture has one pixel.
    GifCodes bomb(2);
    for (int round = 0; round < 40; ++round) {
        bomb.clear();
        bomb.code(0);
        while (bomb.avail() < 4095) bomb.code(bomb.avail());
        while (bomb.avail() < 8190) bomb.code(4094);
    }
    EXPECT_FALSE(decode_image(picture_limits_bytes_of(gif_of(1, 1, bomb.finish(), 2)), ""));

    // An honest picture of 4 x 4: sixteen codes of one pixel each.
    GifCodes honest(2);
    honest.clear();
    for (int i = 0; i < 16; ++i) honest.code(i % 2);
    auto picture = decode_image(picture_limits_bytes_of(gif_of(4, 4, honest.finish(), 2)), "");
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 4u);
    EXPECT_EQ(picture->pixels[0], 255);  // colour 0 is red
}

// ---- JPEG ----

std::string segment(uint8_t marker, const std::string& data) {
    const uint16_t length = uint16_t(data.size() + 2);
    return std::string{char(0xFF), char(marker), char(length >> 8), char(length & 255)} + data;
}

// A grey progressive JPEG of w x h whose picture is made of `scans` AC scans, each one run of
// empty blocks after another (EOB runs of up to 32,767 blocks).
std::string progressive_jpeg(uint16_t w, uint16_t h, int scans) {
    std::string s = "\xFF\xD8";
    s += segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    s += segment(0xC2, std::string{8, char(h >> 8), char(h & 255), char(w >> 8), char(w & 255), 1, 1, 0x11, 0});
    std::string counts(16, '\0');
    counts[0] = 1;
    s += segment(0xC4, std::string(1, '\x00') + counts + std::string(1, '\0'));  // DC: one symbol
    s += segment(0xC4, std::string(1, '\x10') + counts + std::string(1, '\xE0'));  // AC: EOB run 2^14 + bits
    const uint64_t blocks = uint64_t((w + 7) / 8) * ((h + 7) / 8);
    std::string data;
    uint32_t bits = 0;
    int count = 0;
    auto put = [&](uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            bits = (bits << 1) | ((value >> i) & 1);
            if (++count == 8) {
                data += char(bits);
                if (uint8_t(bits) == 0xFF) data += '\0';
                bits = 0;
                count = 0;
            }
        }
    };
    for (uint64_t left = blocks; left > 0;) {
        const uint64_t run = std::clamp<uint64_t>(left, 16384, 32767);  // a run may reach past the end
        put(0, 1);
        put(uint32_t(run - 16384), 14);
        left -= std::min(left, run);
    }
    while (count != 0) put(1, 1);
    for (int i = 0; i < scans; ++i) s += segment(0xDA, std::string{1, 1, 0, 1, 63, 0}) + data;
    return s + "\xFF\xD9";
}

// A camera's photo is larger than the UI thread decodes whole: it comes out shrunk by eighths until
// it fits, its colours kept; past the limits of any picture it is still refused.
TEST(PictureLimits, ACameraSizedJpegIsDecodedShrunkToFitTheUiThread) {
    auto jpeg_of = [](uint32_t w, uint32_t h) {
        RgbaImage img(w, h);
        for (size_t i = 0; i < img.pixels.size(); i += 4) {
            img.pixels[i] = 200;
            img.pixels[i + 1] = 90;
            img.pixels[i + 2] = 30;
            img.pixels[i + 3] = 255;
        }
        std::string out;
        stbi_write_jpg_to_func([](void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(n)); },
                               &out, int(w), int(h), 4, img.pixels.data(), 90);
        return out;
    };
    struct Case {
        const char* what;
        uint32_t w, h;
        PictureLimits limits;
        uint32_t out_w, out_h;  // 0: refused
    } cases[] = {
        {"a 12-megapixel photo, six eighths", 4000, 3000, kUiPictureLimits, 3000, 2250},
        {"just over 4K, seven eighths", 3841, 2160, kUiPictureLimits, 3361, 1890},
        {"39 megapixels, three eighths", 7200, 5400, kUiPictureLimits, 2700, 2025},
        {"over 40 megapixels", 8000, 5001, kUiPictureLimits, 0, 0},
        {"the same photo for the backdrop's worker, whole", 4000, 3000, kPictureLimits, 4000, 3000},
        {"a disc icon is never shrunk", 2001, 2000, kDiscIconLimits, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string jpeg = jpeg_of(c.w, c.h);
        auto picture = decode_image(picture_limits_bytes_of(jpeg), "", c.limits);
        ASSERT_EQ(picture.has_value(), c.out_w != 0) << c.what;
        if (!picture) continue;
        EXPECT_EQ(picture->width, c.out_w) << c.what;
        EXPECT_EQ(picture->height, c.out_h) << c.what;
        const uint8_t* mid = &picture->pixels[(size_t(picture->height / 2) * picture->width + picture->width / 2) * 4];
        EXPECT_NEAR(mid[0], 200, 4) << c.what;
        EXPECT_NEAR(mid[1], 90, 4) << c.what;
        EXPECT_NEAR(mid[2], 30, 4) << c.what;
    }
    TempDir dir;
    ASSERT_TRUE(write_file(dir / "photo.jpg", jpeg_of(4000, 3000)));
    auto photo = load_image(dir / "photo.jpg");
    ASSERT_TRUE(photo.has_value()) << "a profile picture from a phone";
    EXPECT_EQ(photo->width, 3000u);
}

TEST(PictureLimits, AJpegOfThousandsOfScansIsRefused) {
    EXPECT_FALSE(decode_image(picture_limits_bytes_of(progressive_jpeg(4096, 4096, 2000)), ""));
    auto few = decode_image(picture_limits_bytes_of(progressive_jpeg(64, 64, 10)), "");
    ASSERT_TRUE(few.has_value());
    EXPECT_EQ(few->width, 64u);

    // Scan markers inside another segment (a thumbnail in the camera's data) are not scans.
    RgbaImage flat(16, 16);
    std::fill(flat.pixels.begin(), flat.pixels.end(), uint8_t(128));
    std::string jpeg;
    stbi_write_jpg_to_func([](void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(n)); },
                           &jpeg, 16, 16, 4, flat.pixels.data(), 90);
    std::string inside;
    for (int i = 0; i < 200; ++i) inside += "\xFF\xDA";
    jpeg.insert(2, segment(0xE1, inside));
    EXPECT_TRUE(decode_image(picture_limits_bytes_of(jpeg), ""));
}

}  // namespace

// Picture decoders: PNG through libpng, JPEG through libjpeg-turbo (CMYK too, its inks turned into
// colours here as stb_image turns them), GIF and BMP through stb_image, WebP through libwebp, ICO
// read here (the largest entry; PNG entries as PNG). Every decoder checks the size in the
// picture's header against the limits before it allocates anything for the pixels, and none does
// more work than those pixels need: PNG rows are read as the header declares them and nothing
// after, a JPEG's scans and a GIF's codes are counted first. The two libraries are about five
// times quicker than stb_image on large pictures.
//
// Decoding holds memory for the picture's size, not the size it is drawn at, wherever the codec
// cannot leave detail out (a GIF, a BMP, a lossless WebP, a progressive JPEG's coefficients): such
// decodes share one bound (kDecodeMemory), and wait for their turn when the bound is taken.
#include <png.h>
#include <stb_image.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include "core/pathutil.h"
#include "core/unicode.h"
#include "gfx/imgutil.h"

namespace {

using Bytes = std::span<const uint8_t>;

bool starts_with(Bytes b, std::string_view sig, size_t at = 0) {
    return b.size() >= at + sig.size() && std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

bool is_png(Bytes b) { return starts_with(b, "\x89PNG\r\n\x1a\n"); }
bool is_jpeg(Bytes b) { return starts_with(b, "\xFF\xD8\xFF"); }
bool is_gif(Bytes b) { return starts_with(b, "GIF87a") || starts_with(b, "GIF89a"); }
bool is_bmp(Bytes b) { return starts_with(b, "BM"); }
bool is_webp(Bytes b) { return starts_with(b, "RIFF") && starts_with(b, "WEBP", 8); }
bool is_ico(Bytes b) { return starts_with(b, std::string_view("\0\0\1\0", 4)); }

uint16_t le16(Bytes b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t le32(Bytes b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

uint16_t be16(Bytes b, size_t at) { return uint16_t((b[at] << 8) | b[at + 1]); }
uint32_t be32(Bytes b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | uint32_t(b[at + 3]);
}

// ---- The memory decodes hold ----

// Decodes that hold a picture whole take their share of kDecodeMemory first, in the order they
// come; one larger than the whole bound runs alone. Small ones (an icon, a thumbnail's worth) do
// not wait.
class DecodeMemoryPool {
public:
    void take(uint64_t bytes) {
        std::unique_lock lock(mutex_);
        const uint64_t ticket = next_++;
        turn_.wait(lock, [&] { return serving_ == ticket && (held_ == 0 || held_ + bytes <= kDecodeMemory); });
        held_ += bytes;
        ++serving_;
        turn_.notify_all();
    }
    void give(uint64_t bytes) {
        {
            std::lock_guard lock(mutex_);
            held_ -= bytes;
        }
        turn_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    uint64_t held_ = 0, next_ = 0, serving_ = 0;
};

// Never destroyed: a worker may still be decoding while the process exits.
DecodeMemoryPool& decode_memory_pool() {
    static auto* pool = new DecodeMemoryPool;
    return *pool;
}

constexpr uint64_t kSmallDecode = 4u << 20;

// One decode's share, given back when it goes out of scope. Declared before the picture it holds
// memory for, so that the picture is gone (or shrunk) first.
class DecodeMemory {
public:
    DecodeMemory() = default;
    DecodeMemory(const DecodeMemory&) = delete;
    DecodeMemory& operator=(const DecodeMemory&) = delete;
    ~DecodeMemory() {
        if (bytes_) decode_memory_pool().give(bytes_);
    }
    void take(uint64_t bytes) {
        if (bytes_ || bytes < kSmallDecode) return;
        decode_memory_pool().take(bytes);
        bytes_ = bytes;
    }

private:
    uint64_t bytes_ = 0;
};

uint64_t rgba_bytes(uint64_t w, uint64_t h) { return w * h * 4; }

// Sums of up to kMaxBox^2 bytes stay within 32 bits.
constexpr uint32_t kMaxBox = 2048;

// The box a picture is averaged by as (or right after) it is decoded, for limits that let it
// shrink: the largest the need allows (a picture within the limits, too, is then never kept whole),
// as long as the result is within the limits; 1 otherwise.
uint32_t averaging_box(uint32_t w, uint32_t h, const PictureLimits& limits, PictureNeed need) {
    if (!limits.stream_may_shrink || !within_picture_limits(w, h, kPictureLimits)) return 1;
    const double s = need.scale(w, h);
    if (!(s > 0) || s > 0.5) return 1;
    const uint32_t box = uint32_t(std::min<double>(std::floor(1 / s), kMaxBox));
    if (!within_picture_limits((w + box - 1) / box, (h + box - 1) / box, limits)) return 1;
    return box;
}

// A picture decoded whole, averaged down by its box: each box x box block becomes one pixel (the
// blocks at the right and bottom edges may be smaller), as a PNG is averaged while it is read.
RgbaImage shrink_decoded(RgbaImage picture, const PictureLimits& limits, PictureNeed need) {
    const uint32_t box = averaging_box(picture.width, picture.height, limits, need);
    if (box == 1) return picture;
    const uint32_t w = picture.width, h = picture.height;
    RgbaImage out((w + box - 1) / box, (h + box - 1) / box);
    std::vector<uint32_t> sums(size_t(out.width) * 4);
    for (uint32_t oy = 0; oy < out.height; ++oy) {
        std::fill(sums.begin(), sums.end(), 0u);
        const uint32_t y1 = std::min(h, (oy + 1) * box), rows = y1 - oy * box;
        for (uint32_t y = oy * box; y < y1; ++y) {
            const uint8_t* row = &picture.pixels[size_t(y) * w * 4];
            for (uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) sums[size_t(x / box) * 4 + c] += row[size_t(x) * 4 + c];
        }
        uint8_t* o = &out.pixels[size_t(oy) * out.width * 4];
        for (uint32_t ox = 0; ox < out.width; ++ox) {
            const uint32_t n = rows * std::min(box, w - ox * box);
            for (int c = 0; c < 4; ++c) o[size_t(ox) * 4 + c] = uint8_t((sums[size_t(ox) * 4 + c] + n / 2) / n);
        }
    }
    return out;
}

// ---- PNG ----

struct PngInput {
    Bytes bytes;
    size_t at = 0;
};

void png_take(png_structp png, png_bytep out, size_t n) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (n > in->bytes.size() - in->at) png_error(png, "cut short");
    std::memcpy(out, in->bytes.data() + in->at, n);
    in->at += n;
}
void png_fail(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }
void png_ignore(png_structp, png_const_charp) {}

// Most of what a PNG carries besides its pixels is never read: a file of text chunks then costs
// no more than its bytes.
constexpr uint32_t kPngChunkCacheMax = 64;
constexpr png_alloc_size_t kPngChunkMemoryMax = 1u << 20;

// Fills out with the picture's rows as 8-bit RGBA. Only the rows the header declares are read:
// whatever compressed data follows them (a stream that would inflate to gigabytes) is left alone.
// Plain C below the setjmp: nothing here owns what a jump out of libpng would skip.
// A PNG averaged down as it is read: each box of box x box pixels becomes one (the boxes at the
// right and bottom edges may be smaller), so only a row of the picture and a row of sums are held.
struct PngShrink {
    uint32_t box = 1;
    uint32_t width = 0, height = 0;  // what the buffers were made for
    uint8_t* row = nullptr;     // one row of the picture
    uint32_t* sums = nullptr;   // one row of the result, four sums a pixel
};

void png_read_shrunk(png_structp png, uint32_t w, uint32_t h, const PngShrink& shrink, RgbaImage& out) {
    const uint32_t box = shrink.box;
    for (uint32_t y = 0; y < h; ++y) {
        png_read_row(png, shrink.row, nullptr);
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) shrink.sums[size_t(x / box) * 4 + c] += shrink.row[size_t(x) * 4 + c];
        if ((y + 1) % box != 0 && y + 1 != h) continue;
        const uint32_t rows = y % box + 1;
        uint8_t* o = &out.pixels[size_t(y / box) * out.width * 4];
        for (uint32_t ox = 0; ox < out.width; ++ox) {
            const uint32_t n = rows * std::min(box, w - ox * box);
            for (int c = 0; c < 4; ++c) {
                uint32_t& sum = shrink.sums[size_t(ox) * 4 + c];
                o[size_t(ox) * 4 + c] = uint8_t((sum + n / 2) / n);
                sum = 0;
            }
        }
    }
}

bool read_png(Bytes b, const PictureLimits& limits, const PngShrink& shrink, RgbaImage& out) {
    PngInput input{b, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_ignore);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    volatile bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &input, png_take);
        png_set_user_limits(png, limits.max_side, limits.max_side);
        png_set_chunk_cache_max(png, kPngChunkCacheMax);
        png_set_chunk_malloc_max(png, kPngChunkMemoryMax);
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
        png_read_info(png, info);
        const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        const bool fits = shrink.box > 1 ? png_get_interlace_type(png, info) == PNG_INTERLACE_NONE &&
                                               w == shrink.width && h == shrink.height
                                         : within_picture_limits(w, h, limits);
        if (w > 0 && h > 0 && fits) {
            png_set_expand(png);
            png_set_strip_16(png);
            png_set_gray_to_rgb(png);
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
            const int passes = png_set_interlace_handling(png);
            png_read_update_info(png, info);
            if (png_get_rowbytes(png, info) == size_t(w) * 4 && png_get_channels(png, info) == 4 && shrink.box > 1) {
                out = RgbaImage((w + shrink.box - 1) / shrink.box, (h + shrink.box - 1) / shrink.box);
                png_read_shrunk(png, w, h, shrink, out);
                ok = true;
            } else if (png_get_rowbytes(png, info) == size_t(w) * 4 && png_get_channels(png, info) == 4) {
                out = RgbaImage(w, h);
                for (int pass = 0; pass < passes; ++pass)
                    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, &out.pixels[size_t(y) * w * 4], nullptr);
                ok = true;
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

// libpng asks for a chunk's whole declared length before it reads the chunk. Before the pixels a
// chunk that claims more bytes than the file has left cannot be read anyway, so such a file is
// refused here rather than after asking for up to 2 GB of memory.
bool png_chunks_before_pixels_fit(Bytes b) {
    for (size_t at = 8; at + 8 <= b.size();) {
        if (std::memcmp(b.data() + at + 4, "IDAT", 4) == 0) return true;
        const uint64_t end = uint64_t(at) + 12 + be32(b, at);  // length, type, data, CRC
        if (end > b.size()) return false;
        at = size_t(end);
    }
    return true;
}

std::optional<RgbaImage> decode_png(Bytes b, const PictureLimits& limits, PictureNeed need = {}) {
    // The size straight from the header, so that a picture over the limits costs nothing.
    if (b.size() < 29 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return std::nullopt;
    if (!png_chunks_before_pixels_fit(b)) return std::nullopt;
    const uint32_t w = be32(b, 16), h = be32(b, 20);
    // Interlaced rows come in seven passes over the whole picture: those are read whole, and
    // averaged once they are all there.
    const uint32_t box = b[28] == 0 ? averaging_box(w, h, limits, need) : 1;
    if (box == 1 && !within_picture_limits(w, h, limits)) return std::nullopt;
    DecodeMemory memory;
    RgbaImage img;
    try {
        std::vector<uint8_t> row;
        std::vector<uint32_t> sums;
        if (box > 1) {
            const uint64_t ow = (w + box - 1) / box, oh = (h + box - 1) / box;
            memory.take(rgba_bytes(w, 1) + 4 * rgba_bytes(ow, 1) + rgba_bytes(ow, oh));
            row.resize(size_t(w) * 4);
            sums.resize(size_t(ow) * 4);
        } else {
            memory.take(rgba_bytes(w, h));
        }
        if (!read_png(b, limits, PngShrink{box, w, h, row.data(), sums.data()}, img)) return std::nullopt;
        if (box == 1) return shrink_decoded(std::move(img), limits, need);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return img;
}

// ---- What stb_image is given ----

// More scans than any encoder writes; each scan of a progressive JPEG walks every block of the
// picture again, so their number bounds the work.
constexpr int kMaxJpegScans = 64;

// Whether the JPEG's markers are in order and its scans few enough. The entropy-coded data after
// each scan header is stepped over to the next marker; markers inside other segments (a thumbnail
// in the camera's data) are not counted.
bool jpeg_scans_fit(Bytes b) {
    int scans = 0;
    size_t at = 2;  // after SOI
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) return false;
        const uint8_t marker = b[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9) return true;  // EOI
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const size_t length = be16(b, at + 2);
        if (length < 2) return false;
        at += 2 + length;
        if (marker != 0xDA) continue;
        if (++scans > kMaxJpegScans) return false;
        // The scan's data runs to the next marker that is not a stuffed byte or a restart.
        while (at + 1 < b.size() && !(b[at] == 0xFF && b[at + 1] != 0 && (b[at + 1] < 0xD0 || b[at + 1] > 0xD7)))
            ++at;
    }
    return true;  // cut short: stb_image decides
}

// Whether decoding the GIF's first picture makes no more pixels than the picture has. stb_image
// follows every code's chain of prefixes even once the picture is full, so a stream that repeats
// its longest code would cost it thousands of steps a byte. The codes are replayed here as stb_image
// builds them, with only their lengths.
bool gif_codes_fit(Bytes b) {
    if (b.size() < 13) return true;
    size_t at = 13;
    if (b[10] & 0x80) at += 3u << ((b[10] & 7) + 1);
    // Extensions up to the first picture.
    while (at < b.size() && b[at] == 0x21) {
        at += 2;
        while (at < b.size() && b[at] != 0) at += 1 + b[at];
        ++at;
    }
    if (at + 11 > b.size() || b[at] != 0x2C) return true;
    const uint64_t pixels = uint64_t(le16(b, at + 5)) * le16(b, at + 7);
    const uint8_t flags = b[at + 9];
    at += 10;
    if (flags & 0x80) at += 3u << ((flags & 7) + 1);
    if (at >= b.size()) return true;
    const int min_size = b[at++];
    if (min_size > 12) return true;

    static thread_local uint16_t lengths[8192];
    const int clear = 1 << min_size;
    for (int c = 0; c < clear; ++c) lengths[c] = 1;
    int codesize = min_size + 1, avail = clear + 2, oldcode = -1;
    uint32_t bits = 0;
    int valid = 0;
    uint64_t made = 0;
    while (at < b.size()) {
        size_t block = b[at++];
        if (block == 0) return true;
        for (; block > 0 && at < b.size(); --block) {
            bits |= uint32_t(b[at++]) << valid;
            valid += 8;
            while (valid >= codesize) {
                const int code = int(bits & ((1u << codesize) - 1));
                bits >>= codesize;
                valid -= codesize;
                if (code == clear) {
                    codesize = min_size + 1;
                    avail = clear + 2;
                    oldcode = -1;
                } else if (code == clear + 1) {
                    return true;
                } else if (code <= avail) {
                    if (oldcode >= 0) {
                        if (avail >= 8192) return true;  // stb_image stops there itself
                        lengths[avail++] = uint16_t(std::min(lengths[oldcode] + 1, 0xFFFF));
                    }
                    if (code >= avail) return true;  // refused by stb_image
                    made += lengths[code];
                    // One code past a full picture is an encoder's habit; more is not.
                    if (made > pixels + 8192) return false;
                    if ((avail & ((1 << codesize) - 1)) == 0 && avail <= 0x0FFF) ++codesize;
                    oldcode = code;
                } else {
                    return true;  // refused by stb_image
                }
            }
        }
    }
    return true;
}

// ---- JPEG ----

struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }
void jpeg_warn(j_common_ptr, int) {}
void jpeg_say(j_common_ptr) {}

// 0..255 times 0..255 back to 0..255, rounded (stb_image's product, so inks become the same colours).
uint8_t ink_product(uint8_t x, uint8_t y) {
    const unsigned t = unsigned(x) * y + 128;
    return uint8_t((t + (t >> 8)) >> 8);
}

// A row of four-component samples turned into colours in place. Adobe's CMYK (and YCCK, which the
// decoder hands over as CMYK) stores its inks inverted: each colour is the ink's value times the
// black's. Without Adobe's word on it the fourth component is left aside and the first three are
// the inverted colours the decoder made of them.
void inks_to_rgba(uint8_t* row, uint32_t width, bool inks) {
    for (uint32_t x = 0; x < width; ++x, row += 4) {
        const uint8_t k = row[3];
        for (int c = 0; c < 3; ++c) row[c] = inks ? ink_product(row[c], k) : uint8_t(255 - row[c]);
        row[3] = 255;
    }
}

enum class JpegRead { Done, Failed };

// The bytes a JPEG's coefficients take when its decoder holds them for the whole picture (a
// progressive picture, or one whose components come in scans of their own), else 0. The decoder
// rounds each component up to whole units of its sampling factors.
uint64_t jpeg_coefficient_bytes(jpeg_decompress_struct& info) {
    if (!jpeg_has_multiple_scans(&info)) return 0;
    uint64_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& comp = info.comp_info[c];
        const uint64_t h = uint64_t(std::max(comp.h_samp_factor, 1)), v = uint64_t(std::max(comp.v_samp_factor, 1));
        bytes += (comp.width_in_blocks + h - 1) / h * h * ((comp.height_in_blocks + v - 1) / v * v) * sizeof(JBLOCK);
    }
    return bytes;
}

// The smallest eighth (as scale_num over 8) whose output still meets the need; 8 when it needs
// the whole picture.
unsigned jpeg_needed_eighths(jpeg_decompress_struct& info, PictureNeed need) {
    const double s = need.scale(info.image_width, info.image_height);
    if (!(s < 1)) return 8;
    // A hair under, so that a need of exactly an eighth is not missed by rounding.
    const double nw = std::max(1.0, info.image_width * s - 1e-6), nh = std::max(1.0, info.image_height * s - 1e-6);
    info.scale_denom = 8;
    for (info.scale_num = 1; info.scale_num < 8; ++info.scale_num) {
        jpeg_calc_output_dimensions(&info);
        if (info.output_width >= nw && info.output_height >= nh) return info.scale_num;
    }
    return 8;
}

// As read_png: plain C below the setjmp (the memory it takes its share of is its caller's).
JpegRead read_jpeg(Bytes b, const PictureLimits& limits, PictureNeed need, DecodeMemory& memory, RgbaImage& out) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpeg_fail;
    errors.mgr.emit_message = jpeg_warn;
    errors.mgr.output_message = jpeg_say;
    volatile JpegRead result = JpegRead::Failed;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, b.data(), static_cast<unsigned long>(b.size()));
        jpeg_read_header(&info, TRUE);
        const JDIMENSION w0 = info.image_width, h0 = info.image_height;
        const bool any = w0 > 0 && h0 > 0;
        const bool whole_fits = any && within_picture_limits(w0, h0, limits);
        const bool may_shrink = any && limits.jpeg_may_shrink && within_picture_limits(w0, h0, kPictureLimits);
        // Coefficients held for the whole picture are held at any scale: they are counted first.
        const uint64_t coefficients = any ? jpeg_coefficient_bytes(info) : 0;
        bool fits = (whole_fits || may_shrink) && coefficients <= limits.max_jpeg_coefficients;
        // What the decoder allocates besides the coefficients is a few rows; past that it stops.
        const uint64_t slack = 16u << 20;
        info.mem->max_memory_to_use = long(std::min<uint64_t>(limits.max_jpeg_coefficients, LONG_MAX - slack) + slack);
        // The largest eighth that both fits the limits and is no larger than the need: the decoder
        // leaves out the finer detail, and the work of its later stages, itself.
        JDIMENSION w = w0, h = h0;
        if (fits) {
            unsigned num = jpeg_needed_eighths(info, need);
            info.scale_denom = 8;
            for (info.scale_num = num; info.scale_num >= 1; --info.scale_num) {
                jpeg_calc_output_dimensions(&info);
                if (within_picture_limits(info.output_width, info.output_height, limits)) break;
            }
            fits = info.scale_num >= 1;
            w = info.output_width;
            h = info.output_height;
        }
        // Print shops' pictures come in four components: the decoder hands them over as inks.
        const bool four = info.num_components == 4;
        const bool adobe_cmyk = info.saw_Adobe_marker && info.Adobe_transform == 0;
        const bool inks = info.saw_Adobe_marker && (info.Adobe_transform == 0 || info.Adobe_transform == 2);
        if (four && !adobe_cmyk) info.jpeg_color_space = JCS_YCCK;
        if (fits) {
            info.out_color_space = four ? JCS_CMYK : JCS_EXT_RGBA;
            memory.take(rgba_bytes(w, h) + coefficients);
            jpeg_start_decompress(&info);
            if (info.output_width == w && info.output_height == h && info.output_components == 4) {
                out = RgbaImage(w, h);
                while (info.output_scanline < h) {
                    JSAMPROW row = &out.pixels[size_t(info.output_scanline) * w * 4];
                    jpeg_read_scanlines(&info, &row, 1);
                    if (four) inks_to_rgba(row, w, inks);
                }
                result = JpegRead::Done;
            }
        }
    }
    jpeg_destroy_decompress(&info);
    return result;
}

std::optional<RgbaImage> decode_jpeg(Bytes b, const PictureLimits& limits, PictureNeed need) {
    if (b.size() > std::numeric_limits<unsigned long>::max() || b.size() > limits.max_jpeg_data || !jpeg_scans_fit(b))
        return std::nullopt;
    DecodeMemory memory;
    RgbaImage img;
    JpegRead read;
    try {
        read = read_jpeg(b, limits, need, memory, img);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (read == JpegRead::Failed) return std::nullopt;
    return img;
}

// GIF and BMP. stb_image holds the whole picture (a GIF three times over, with what it keeps for
// the frames after the first) and hands back its own copy, which is copied once more.
std::optional<RgbaImage> decode_stb(Bytes b, const PictureLimits& limits, PictureNeed need) {
    if (b.empty() || b.size() > size_t(std::numeric_limits<int>::max())) return std::nullopt;
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(b.data(), int(b.size()), &w, &h, &comp)) return std::nullopt;
    if (w <= 0 || h <= 0 || !within_picture_limits(uint64_t(w), uint64_t(h), limits)) return std::nullopt;
    if (is_gif(b) && !gif_codes_fit(b)) return std::nullopt;
    DecodeMemory memory;
    memory.take(rgba_bytes(w, h) * (is_gif(b) ? 9 : 8) / 4);
    int w2 = 0, h2 = 0;
    unsigned char* px = stbi_load_from_memory(b.data(), int(b.size()), &w2, &h2, &comp, 4);
    if (!px) return std::nullopt;
    std::optional<RgbaImage> out;
    try {
        if (w2 == w && h2 == h) {
            RgbaImage img{uint32_t(w), uint32_t(h)};
            std::memcpy(img.pixels.data(), px, img.pixels.size());
            stbi_image_free(std::exchange(px, nullptr));
            out = shrink_decoded(std::move(img), limits, need);
        }
    } catch (const std::bad_alloc&) {
        out.reset();
    }
    stbi_image_free(px);
    return out;
}

// A still WebP decoded straight into a picture of out_w x out_h (its own size, or scaled).
std::optional<RgbaImage> decode_webp_still(Bytes b, uint32_t w, uint32_t h, uint32_t out_w, uint32_t out_h) {
    RgbaImage img(out_w, out_h);
    if (out_w == w && out_h == h) {
        if (!WebPDecodeRGBAInto(b.data(), b.size(), img.pixels.data(), img.pixels.size(), int(img.width * 4)))
            return std::nullopt;
        return img;
    }
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::nullopt;
    config.options.use_scaling = 1;
    config.options.scaled_width = int(out_w);
    config.options.scaled_height = int(out_h);
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = img.pixels.data();
    config.output.u.RGBA.stride = int(out_w * 4);
    config.output.u.RGBA.size = img.pixels.size();
    const bool ok = WebPDecode(b.data(), b.size(), &config) == VP8_STATUS_OK;
    WebPFreeDecBuffer(&config.output);
    if (!ok) return std::nullopt;
    return img;
}

std::optional<RgbaImage> decode_webp(Bytes b, const PictureLimits& limits, PictureNeed need) {
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(b.data(), b.size(), &f) != VP8_STATUS_OK) return std::nullopt;
    if (f.width <= 0 || f.height <= 0) return std::nullopt;
    const uint32_t w = uint32_t(f.width), h = uint32_t(f.height);
    uint32_t out_w = w, out_h = h;
    if (!f.has_animation) {
        const double s = need.scale(w, h);
        if (s < 1) {
            out_w = uint32_t(std::clamp(std::ceil(w * s - 1e-6), 1.0, double(w)));
            out_h = uint32_t(std::clamp(std::ceil(h * s - 1e-6), 1.0, double(h)));
        }
    }
    // A lossy picture is scaled row by row as it is decoded; a lossless one is first decoded whole,
    // so only its own size counts.
    const bool streams = f.format == 1 && limits.stream_may_shrink && within_picture_limits(w, h, kPictureLimits);
    if (!within_picture_limits(w, h, limits) && !(streams && within_picture_limits(out_w, out_h, limits)))
        return std::nullopt;
    DecodeMemory memory;
    if (!f.has_animation) {
        memory.take(rgba_bytes(out_w, out_h) + (f.format == 1 ? 0 : rgba_bytes(w, h)));
        return decode_webp_still(b, w, h, out_w, out_h);
    }
    // The animation's decoder keeps the frame it made and the one before, beside the copy made here.
    memory.take(3 * rgba_bytes(w, h));
    RgbaImage img(w, h);
    // An animation shows its first frame.
    WebPAnimDecoderOptions opt;
    if (!WebPAnimDecoderOptionsInit(&opt)) return std::nullopt;
    opt.color_mode = MODE_RGBA;
    opt.use_threads = 0;
    WebPData data{b.data(), b.size()};
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &opt);
    if (!dec) return std::nullopt;
    std::optional<RgbaImage> out;
    WebPAnimInfo info;
    uint8_t* frame = nullptr;
    int timestamp = 0;
    if (WebPAnimDecoderGetInfo(dec, &info) && info.canvas_width == img.width && info.canvas_height == img.height &&
        WebPAnimDecoderGetNext(dec, &frame, &timestamp) && frame) {
        std::memcpy(img.pixels.data(), frame, img.pixels.size());
        out = std::move(img);
    }
    WebPAnimDecoderDelete(dec);
    if (out) out = shrink_decoded(std::move(*out), limits, need);
    return out;
}

// A device-independent bitmap entry of an icon: colour rows bottom-up, then the 1-bit AND mask.
std::optional<RgbaImage> decode_dib(Bytes b, const PictureLimits& limits) {
    if (b.size() < 40) return std::nullopt;
    uint32_t header = le32(b, 0);
    if (header < 40 || header > b.size()) return std::nullopt;
    int32_t width = int32_t(le32(b, 4)), height2 = int32_t(le32(b, 8));
    uint16_t bpp = le16(b, 14);
    uint32_t compression = le32(b, 16), colours_used = le32(b, 32);
    if (compression != 0 || width <= 0 || height2 == 0 || height2 == std::numeric_limits<int32_t>::min())
        return std::nullopt;
    bool top_down = height2 < 0;
    uint32_t w = uint32_t(width), h = uint32_t(std::abs(height2) / 2);
    if (h == 0 || !within_picture_limits(w, h, limits)) return std::nullopt;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return std::nullopt;
    uint64_t palette = 0;
    if (bpp <= 8) {
        palette = colours_used ? std::min<uint64_t>(colours_used, 1u << bpp) : (1u << bpp);
    }
    uint64_t pixels_at = uint64_t(header) + palette * 4;
    uint64_t xor_stride = (uint64_t(w) * bpp + 31) / 32 * 4;
    uint64_t and_stride = (uint64_t(w) + 31) / 32 * 4;
    uint64_t and_at = pixels_at + xor_stride * h;
    if (and_at > b.size()) return std::nullopt;  // truncated: refused before allocating
    bool has_mask = and_at + and_stride * h <= b.size();

    DecodeMemory memory;
    memory.take(rgba_bytes(w, h));
    RgbaImage img(w, h);
    bool any_alpha = false;
    for (uint32_t y = 0; y < h; ++y) {
        uint32_t src_row = top_down ? y : h - 1 - y;
        const uint8_t* row = b.data() + pixels_at + xor_stride * src_row;
        uint8_t* out = &img.pixels[size_t(y) * w * 4];
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t r, g, bl, a = 255;
            if (bpp == 32) {
                bl = row[x * 4];
                g = row[x * 4 + 1];
                r = row[x * 4 + 2];
                a = row[x * 4 + 3];
                any_alpha = any_alpha || a != 0;
            } else if (bpp == 24) {
                bl = row[x * 3];
                g = row[x * 3 + 1];
                r = row[x * 3 + 2];
            } else {
                uint32_t bit = x * bpp;
                uint32_t v = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                if (v >= palette) v = 0;
                const uint8_t* p = b.data() + header + size_t(v) * 4;
                bl = p[0];
                g = p[1];
                r = p[2];
            }
            out[x * 4] = r;
            out[x * 4 + 1] = g;
            out[x * 4 + 2] = bl;
            out[x * 4 + 3] = a;
        }
    }
    // Colour without alpha takes its transparency from the mask (set bits are transparent).
    if (bpp == 32 && any_alpha) return img;
    for (uint32_t y = 0; y < h; ++y) {
        uint32_t src_row = top_down ? y : h - 1 - y;
        const uint8_t* mask = has_mask ? b.data() + and_at + and_stride * src_row : nullptr;
        uint8_t* out = &img.pixels[size_t(y) * w * 4];
        for (uint32_t x = 0; x < w; ++x) {
            bool clear = mask && ((mask[x / 8] >> (7 - x % 8)) & 1);
            out[x * 4 + 3] = clear ? 0 : 255;
        }
    }
    return img;
}

std::optional<RgbaImage> decode_ico(Bytes b, const PictureLimits& limits) {
    if (b.size() < 6 || le16(b, 0) != 0 || le16(b, 2) != 1) return std::nullopt;
    uint16_t count = le16(b, 4);
    if (count == 0 || 6 + size_t(count) * 16 > b.size()) return std::nullopt;
    // The largest entry (0 in the directory means 256), then the deepest colour; the first of equals.
    size_t best = 0;
    uint64_t best_area = 0;
    uint16_t best_bpp = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t at = 6 + i * 16;
        uint64_t w = b[at] ? b[at] : 256, h = b[at + 1] ? b[at + 1] : 256;
        uint16_t bpp = le16(b, at + 6);
        if (i == 0 || w * h > best_area || (w * h == best_area && bpp > best_bpp)) {
            best = i;
            best_area = w * h;
            best_bpp = bpp;
        }
    }
    size_t at = 6 + best * 16;
    uint64_t size = le32(b, at + 8), offset = le32(b, at + 12);
    if (offset >= b.size()) return std::nullopt;
    size = std::min<uint64_t>(size, b.size() - offset);
    Bytes entry = b.subspan(size_t(offset), size_t(size));
    if (is_png(entry)) return decode_png(entry, limits);
    return decode_dib(entry, limits);
}

}  // namespace

bool within_picture_limits(uint64_t width, uint64_t height, const PictureLimits& limits) {
    if (width == 0 || height == 0) return true;
    if (width > limits.max_side || height > limits.max_side) return false;
    return width * height <= limits.max_pixels;
}

std::optional<ImageFormat> image_format(std::span<const uint8_t> b, std::string_view name) {
    if (is_png(b)) return ImageFormat::Png;
    if (is_jpeg(b)) return ImageFormat::Jpeg;
    if (is_gif(b)) return ImageFormat::Gif;
    if (is_webp(b)) return ImageFormat::WebP;
    if (is_bmp(b)) return ImageFormat::Bmp;
    if (is_ico(b)) return ImageFormat::Ico;
    std::string file = file_name(name);
    size_t dot = file.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    std::string ext = unicode_lower(file.substr(dot + 1));
    if (ext == "png") return ImageFormat::Png;
    if (ext == "jpg" || ext == "jpeg" || ext == "jfif") return ImageFormat::Jpeg;
    if (ext == "gif") return ImageFormat::Gif;
    if (ext == "bmp") return ImageFormat::Bmp;
    if (ext == "webp") return ImageFormat::WebP;
    if (ext == "ico") return ImageFormat::Ico;
    return std::nullopt;
}

double PictureNeed::scale(uint32_t w, uint32_t h) const {
    if (fit == Fit::Whole || w == 0 || h == 0 || width == 0 || height == 0) return 1;
    const double sx = double(width) / w, sy = double(height) / h;
    return std::min(1.0, fit == Fit::Within ? std::min(sx, sy) : std::max(sx, sy));
}

std::optional<RgbaImage> decode_image(std::span<const uint8_t> b, std::string_view name, const PictureLimits& limits,
                                      PictureNeed need) {
    auto format = image_format(b, name);
    if (!format) return std::nullopt;
    // Each decoder gets only data that carries its own signature, so a format guessed from the
    // name never lets another decoder try the bytes.
    switch (*format) {
        case ImageFormat::Png: return is_png(b) ? decode_png(b, limits, need) : std::nullopt;
        case ImageFormat::Jpeg: return is_jpeg(b) ? decode_jpeg(b, limits, need) : std::nullopt;
        case ImageFormat::Gif: return is_gif(b) ? decode_stb(b, limits, need) : std::nullopt;
        case ImageFormat::Bmp: return is_bmp(b) ? decode_stb(b, limits, need) : std::nullopt;
        case ImageFormat::WebP: return is_webp(b) ? decode_webp(b, limits, need) : std::nullopt;
        case ImageFormat::Ico: return is_ico(b) ? decode_ico(b, limits) : std::nullopt;
    }
    return std::nullopt;
}

std::string picture_refusal(std::span<const uint8_t> b, std::string_view name, const PictureLimits& limits) {
    auto format = image_format(b, name);
    if (!format) return "not a picture the launcher reads (PNG, JPEG, GIF, BMP, WebP or ICO)";
    int w = 0, h = 0, comp = 0;
    bool sized = false;
    if (*format == ImageFormat::WebP && is_webp(b)) {
        WebPBitstreamFeatures f;
        sized = WebPGetFeatures(b.data(), b.size(), &f) == VP8_STATUS_OK;
        w = f.width, h = f.height;
    } else if (*format != ImageFormat::Ico && b.size() <= size_t(std::numeric_limits<int>::max())) {
        sized = stbi_info_from_memory(b.data(), int(b.size()), &w, &h, &comp) != 0;
    }
    if (sized && w > 0 && h > 0 && !within_picture_limits(uint64_t(w), uint64_t(h), limits))
        return fmt::format("refused: {} x {} pixels is larger than the launcher decodes", w, h);
    if (sized && *format == ImageFormat::Jpeg && b.size() > limits.max_jpeg_data)
        return fmt::format("refused: {} bytes of JPEG data cost too much to decode", b.size());
    if (sized) return "refused: damaged, or too costly to decode";
    return "damaged or cut short";
}

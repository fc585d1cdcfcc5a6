/*
 * Opens font faces through FreeType, groups them into fallback chains by weight, and turns
 * characters into cached coverage bitmaps. build_font_set fills a FontSet with chains,
 * nearest_chain picks one by weight, and get_glyph searches the faces it is given before turning
 * to the installed-font lookup. The glyph cache, the installed faces and the per-character answers
 * live in the FontSet and are changed without locking.
 */
#include "gfx/fonts.h"

#include "core/unicode.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BITMAP_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/pathutil.h"
#include "gfx/embedded_fonts.h"
#include "platform/fs.h"
#include "platform/system_folders.h"

extern "C" {
extern const uint8_t urvo_font_open_sans_light[];
extern const uint64_t urvo_font_open_sans_light_size;
extern const uint8_t urvo_font_open_sans_regular[];
extern const uint64_t urvo_font_open_sans_regular_size;
extern const uint8_t urvo_font_open_sans_semibold[];
extern const uint64_t urvo_font_open_sans_semibold_size;
extern const uint8_t urvo_font_open_sans_bold[];
extern const uint64_t urvo_font_open_sans_bold_size;
extern const uint8_t urvo_font_anton_regular[];
extern const uint64_t urvo_font_anton_regular_size;
}

const EmbeddedFonts& embedded_fonts() {
    // Built on the first call; the spans point at linked-in data, so faces parsed from them need
    // no copy of the bytes.
    static const EmbeddedFonts fonts{
        {urvo_font_open_sans_light, size_t(urvo_font_open_sans_light_size)},
        {urvo_font_open_sans_regular, size_t(urvo_font_open_sans_regular_size)},
        {urvo_font_open_sans_semibold, size_t(urvo_font_open_sans_semibold_size)},
        {urvo_font_open_sans_bold, size_t(urvo_font_open_sans_bold_size)},
        {urvo_font_anton_regular, size_t(urvo_font_anton_regular_size)},
    };
    return fonts;
}

// Each face has its own FreeType library object, so faces never share parser state.
struct FontFace::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string owned;  // the file bytes when the face owns them
    uint16_t units_per_em = 0;
    // In font units, like the table it comes from; empty when the face has no hhea table.
    std::optional<LineMetrics> metrics;

    Impl() = default;
    // A copy would release the same FreeType handles twice.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // The face must go before its library. This body runs before `owned` is destroyed, so FreeType
    // still has its bytes while closing.
    ~Impl() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

namespace {

// Opens the face over bytes that impl keeps alive (or that live for the whole run).
bool open_face(FontFace::Impl& impl, const uint8_t* data, size_t size, uint32_t index = 0) {
    // FT_Long is 32 bits on Windows, so a larger size has to be refused before the cast below.
    if (size == 0 || size > size_t(std::numeric_limits<FT_Long>::max())) return false;
    if (FT_Init_FreeType(&impl.library) != 0) {
        impl.library = nullptr;
        return false;
    }
    // The upper 16 bits of FreeType's index select a named instance, so only plain face indices
    // pass. On failure the library stays in impl, whose destructor frees it.
    if (index > 0xFFFF || FT_New_Memory_Face(impl.library, data, FT_Long(size), FT_Long(index), &impl.face) != 0) {
        impl.face = nullptr;
        return false;
    }
    // Bitmap-only faces have no outline to scale, and rasterise divides by the em size.
    if (!FT_IS_SCALABLE(impl.face) || impl.face->units_per_EM == 0) return false;
    impl.units_per_em = impl.face->units_per_EM;
    if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(impl.face, FT_SFNT_HHEA)))
        impl.metrics = LineMetrics{float(hhea->Ascender), float(hhea->Descender), float(hhea->Line_Gap)};
    return true;
}

}  // namespace

// Copies nothing: the bytes must outlive the face and whatever shares its Impl.
std::optional<FontFace> FontFace::parse(std::span<const uint8_t> bytes) {
    auto impl = std::make_shared<Impl>();
    if (!open_face(*impl, bytes.data(), bytes.size())) return std::nullopt;
    FontFace f;
    f.impl_ = std::move(impl);
    return f;
}

std::optional<FontFace> FontFace::parse(std::string bytes, uint32_t index) {
    auto impl = std::make_shared<Impl>();
    // Moved before data() is taken, because moving a short string changes its address. The Impl
    // sits on the heap, so moving the FontFace later leaves the buffer in place.
    impl->owned = std::move(bytes);
    if (!open_face(*impl, reinterpret_cast<const uint8_t*>(impl->owned.data()), impl->owned.size(), index))
        return std::nullopt;
    FontFace f;
    f.impl_ = std::move(impl);
    return f;
}

uint16_t FontFace::glyph_index(char32_t c) const {
    FT_UInt g = FT_Get_Char_Index(impl_->face, FT_ULong(c));
    // 0 means the face lacks the character. A larger index is reported as missing, since
    // truncation would pick a wrong glyph: 0x10005 would become 5.
    return g > 0xFFFF ? 0 : uint16_t(g);
}

uint16_t FontFace::units_per_em() const { return impl_->units_per_em; }

const std::optional<LineMetrics>& FontFace::line_metrics() const { return impl_->metrics; }

// Loads into the face's single glyph slot and transforms it there, so one face must not be
// rasterised from two threads at once, even though the method is const.
Glyph FontFace::rasterise(uint16_t glyph, float px) const {
    Glyph g;
    if (!(px > 0) || !std::isfinite(px)) return g;
    FT_Face face = impl_->face;
    // Loaded in font units and scaled here, so fractional sizes scale exactly (the driver would
    // round the size to whole pixels for most TrueType fonts).
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return g;
    FT_GlyphSlot slot = face->glyph;
    double scale = double(px) / impl_->units_per_em;
    // Set before the later exits, so spaces and glyphs too large to draw still move the pen.
    g.advance = float(double(slot->metrics.horiAdvance) * scale);
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return g;
    // A 16.16 factor from font units to 1/64 pixel. At 16 px with 2048 units per em it is 32768,
    // or 0.5: 2048 units become 1024, which is 16 pixels.
    double fixed = scale * 64.0 * 65536.0;
    // Keeps the rounded factor within a 32-bit long.
    if (!(fixed < 2.0e9)) return g;
    FT_Outline* outline = &slot->outline;
    FT_Matrix m{FT_Fixed(std::lround(fixed)), 0, 0, FT_Fixed(std::lround(fixed))};
    FT_Outline_Transform(outline, &m);
    FT_BBox box;
    FT_Outline_Get_CBox(outline, &box);
    // Rounded outwards so that partly covered edge pixels are kept: -10 to 650 in 1/64 pixel gives
    // -1 to 11, a width of 12.
    long x0 = long(std::floor(box.xMin / 64.0)), y0 = long(std::floor(box.yMin / 64.0));
    long x1 = long(std::ceil(box.xMax / 64.0)), y1 = long(std::ceil(box.yMax / 64.0));
    // The 16384 limit on each side is tested before the product, which then stays within 2^28 and
    // fits a 32-bit long.
    long w = x1 - x0, h = y1 - y0;
    // Absurd sizes would need gigabytes of coverage; such glyphs stay blank.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || w * h > (1L << 26)) return g;
    // Moves the box's lower left corner to the origin in whole pixels, so the subpixel shape is
    // unchanged.
    FT_Outline_Translate(outline, -x0 * 64, -y0 * 64);
    g.coverage.assign(size_t(w * h), 0);
    FT_Bitmap bm;
    FT_Bitmap_Init(&bm);
    bm.rows = unsigned(h);
    bm.width = unsigned(w);
    // A positive pitch stores the top row first, with no padding between rows.
    bm.pitch = int(w);
    bm.buffer = g.coverage.data();
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    bm.num_grays = 256;
    if (FT_Outline_Get_Bitmap(impl_->library, outline, &bm) != 0) {
        g.coverage.clear();
        return g;
    }
    g.width = uint32_t(w);
    g.height = uint32_t(h);
    // Left and bottom edges relative to the pen origin, with y pointing up.
    g.xmin = int32_t(x0);
    g.ymin = int32_t(y0);
    return g;
}

size_t GlyphKeyHash::operator()(const GlyphKey& k) const noexcept {
    uint64_t h = uint64_t(k.face_index) * 0x9E3779B97F4A7C15ull;
    // The size key fills the low 32 bits, with glyph and weight above it, so the three do not
    // overlap before mixing.
    h ^= (uint64_t(k.weight) << 48) ^ (uint64_t(k.glyph) << 32) ^ k.size;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return size_t(h);
}

// Sizes are told apart in eighths of a pixel: 12.5 and 12.55 both give 100 and share a bitmap. NaN
// and non-positive sizes give 0, and huge ones stop at the maximum instead of overflowing the
// cast.
uint32_t glyph_size_key(float px) {
    double v = std::round(double(px) * 8.0);  // half away from zero
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return uint32_t(v);
}

namespace {

std::optional<FontFace> read_font_file(std::string_view path) {
    auto bytes = read_file(path, kFontFileCap);
    if (!bytes) return std::nullopt;
    return FontFace::parse(std::move(*bytes));
}

}  // namespace

std::optional<FontFace> load_system_font(std::string_view name) {
    return read_font_file(join_path(join_path(windows_folder(), "Fonts"), name));
}

std::vector<FontFace> load_fallback_fonts() {
    std::vector<FontFace> out;
    if (auto f = load_system_font("seguisym.ttf")) out.push_back(std::move(*f));
    // The two paths are alternatives for one font, so the second is tried only if the first fails
    // to open.
    if (auto f = read_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
        out.push_back(std::move(*f));
    else if (auto g = read_font_file("/usr/share/fonts/dejavu/DejaVuSans.ttf"))
        out.push_back(std::move(*g));
    return out;
}

FontSet build_font_set(InstalledFontLookup lookup) {
    const EmbeddedFonts& e = embedded_fonts();
    struct Row {
        uint16_t weight;
        const char* system_file;
        std::span<const uint8_t> embedded;
    };
    const Row rows[] = {
        {300, "segoeuil.ttf", e.open_sans_light},
        {400, "segoeui.ttf", e.open_sans_regular},
        {600, "seguisb.ttf", e.open_sans_semibold},
        {700, "segoeuib.ttf", e.open_sans_bold},
    };
    FontSet set;
    set.installed.lookup = std::move(lookup);
    for (const Row& row : rows) {
        FontChain chain{row.weight, {}};
        // Order is preference: system file, embedded face, then fallbacks. A face that fails to
        // open is skipped, so the same position can mean different fonts in different chains.
        if (auto f = load_system_font(row.system_file)) chain.faces.push_back(std::move(*f));
        if (auto f = FontFace::parse(row.embedded)) chain.faces.push_back(std::move(*f));
        for (auto& f : load_fallback_fonts()) chain.faces.push_back(std::move(f));
        set.chains.push_back(std::move(chain));
    }
    FontChain display{900, {}};
    if (auto f = FontFace::parse(e.anton_regular)) display.faces.push_back(std::move(*f));
    // Covers characters the display face lacks.
    if (auto f = FontFace::parse(e.open_sans_bold)) display.faces.push_back(std::move(*f));
    for (auto& f : load_fallback_fonts()) display.faces.push_back(std::move(f));
    set.chains.push_back(std::move(display));
    return set;
}

namespace {

// The installed face that draws c, by its place in the list: looked up and read the first time a
// character needs it, and the answer kept for the character either way.
std::optional<size_t> installed_face_for(InstalledFaces& installed, char32_t c) {
    if (auto it = installed.by_char.find(c); it != installed.by_char.end()) return it->second;
    std::optional<size_t> answer;
    if (std::optional<InstalledFont> font = installed.lookup ? installed.lookup(c) : std::nullopt) {
        // Many characters can share one font, so an entry is reused, even one whose file failed to
        // open.
        auto known = std::find_if(installed.faces.begin(), installed.faces.end(),
                                  [&](const auto& entry) { return entry.first == *font; });
        if (known == installed.faces.end()) {
            std::optional<FontFace> face;
            if (auto bytes = read_file(font->path, kFontFileCap)) face = FontFace::parse(std::move(*bytes), font->index);
            // Entries are only appended, which keeps the positions stored in by_char valid. An
            // empty face is kept too, so a bad file is not read again.
            installed.faces.emplace_back(*font, std::move(face));
            known = installed.faces.end() - 1;
        }
        // The system's font list and the file can disagree (a font replaced since); the face has
        // the last word.
        if (known->second && known->second->glyph_index(c) != 0) answer = size_t(known - installed.faces.begin());
    }
    installed.by_char.emplace(c, answer);
    return answer;
}

}  // namespace

const FontChain& nearest_chain(const FontSet& set, uint16_t wanted) {
    static const FontChain none{};
    const FontChain* best = nullptr;
    int best_diff = 0;
    for (const auto& chain : set.chains) {
        int diff = std::abs(int(chain.weight) - int(wanted));
        // The strict comparison lets the earlier chain win a tie: with the chains built above, 800
        // is 100 away from both 700 and 900 and gets 700.
        if (!best || diff < best_diff) {
            best = &chain;
            best_diff = diff;
        }
    }
    return best ? *best : none;
}

std::shared_ptr<const Glyph> get_glyph(FontSet& set, uint16_t weight, const std::vector<FontFace>& faces,
                                       char32_t c, float px) {
    size_t face_index = 0;
    uint16_t glyph = 0;
    bool found = false;
    for (size_t i = 0; i < faces.size(); ++i) {
        if (uint16_t g = faces[i].glyph_index(c)) {
            face_index = i;
            glyph = g;
            found = true;
            break;
        }
    }
    const FontFace* face = nullptr;
    if (found) {
        face = &faces[face_index];
    } else if (is_white_space(c)) {
        // White space that no face covers borrows the first face's space and skips the installed
        // lookup.
        if (faces.empty()) return nullptr;
        face_index = 0;
        face = &faces[0];
        glyph = face->glyph_index(U' ');
    } else {
        const std::optional<size_t> installed = installed_face_for(set.installed, c);
        if (!installed) return nullptr;
        // Both dereferences hold because an answer is recorded only for a face that opened.
        face = &*set.installed.faces[*installed].second;
        // Installed faces are numbered after the chain's own: with 3 chain faces, installed face 2
        // becomes 5.
        face_index = faces.size() + *installed;
        glyph = face->glyph_index(c);
    }
    // Face positions mean something only within one chain, so the weight must always stand for the
    // same face list, or glyphs of different fonts would share an entry.
    GlyphKey key{face_index, weight, glyph, glyph_size_key(px)};
    if (auto it = set.glyph_cache.find(key); it != set.glyph_cache.end()) return it->second;
    auto made = std::make_shared<const Glyph>(face->rasterise(glyph, px));
    // Emptied as a whole once past the limit; glyphs still held by callers live on through their
    // shared pointers.
    if (set.glyph_cache.size() > kGlyphCacheLimit) set.glyph_cache.clear();
    set.glyph_cache.emplace(key, made);
    return made;
}

void clear_glyph_cache(FontSet& set) {
    // Swapping also releases the table's own storage, which clear() may keep. Installed faces and
    // their answers stay.
    decltype(set.glyph_cache) empty;
    set.glyph_cache.swap(empty);
}

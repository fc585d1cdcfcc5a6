#pragma once
// The interface's fonts: for each weight an ordered chain of faces (the first face that has a
// character draws it), the display chain for large headings, the installed fonts that draw what
// no chain has (CJK, Hangul, emoji), and one cache of rasterised glyphs shared by every frame.
// Faces are parsed and rasterised with FreeType: no hinting, no kerning, no shaping.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/installed_fonts.h"

// Horizontal line metrics in font units; descent is negative.
struct LineMetrics {
    float ascent = 0, descent = 0, line_gap = 0;
};

// One rasterised glyph; shared and never changed once made.
struct Glyph {
    std::vector<uint8_t> coverage;  // width * height bytes, rows top to bottom
    uint32_t width = 0, height = 0;  // both 0 for blank glyphs such as the space
    float advance = 0;               // pixels at the rasterised size
    int32_t xmin = 0;                // left edge of the bitmap from the pen, pixels
    int32_t ymin = 0;                // bottom edge of the bitmap above the baseline (negative below)
};

// A parsed face (index 0 of a collection), sharing its file bytes and parser state.
class FontFace {
public:
    // The bytes must outlive the face (the embedded fonts do).
    static std::optional<FontFace> parse(std::span<const uint8_t> bytes);
    // A face of a collection by its index (0 for a single font file).
    static std::optional<FontFace> parse(std::string bytes, uint32_t index = 0);

    // 0 when the face has no glyph for the character.
    uint16_t glyph_index(char32_t c) const;
    uint16_t units_per_em() const;
    const std::optional<LineMetrics>& line_metrics() const;
    // The glyph at px pixels per em; blank (no coverage, no advance) when px is not positive.
    Glyph rasterise(uint16_t glyph, float px) const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

struct FontChain {
    uint16_t weight = 400;
    std::vector<FontFace> faces;
};

struct GlyphKey {
    size_t face_index = 0;  // position of the face in its chain; past its end, the installed fonts
    uint16_t weight = 0;    // the chain's weight (face indexes are per chain)
    uint16_t glyph = 0;
    uint32_t size = 0;  // pixel size in eighths of a pixel
    bool operator==(const GlyphKey&) const = default;
};

struct GlyphKeyHash {
    size_t operator()(const GlyphKey& k) const noexcept;
};

// Which installed font draws a character; installed_font_for asks the system.
using InstalledFontLookup = std::function<std::optional<InstalledFont>(char32_t)>;

// The installed fonts that draw the characters no chain has, shared by every chain. Each character
// is looked up once, each font file read once; a character that no installed font has is
// remembered as such, so drawing it again asks nothing.
struct InstalledFaces {
    InstalledFontLookup lookup;
    std::vector<std::pair<InstalledFont, std::optional<FontFace>>> faces;  // none: the file did not parse
    std::unordered_map<char32_t, std::optional<size_t>> by_char;           // none: no installed font has it
};

struct FontSet {
    std::vector<FontChain> chains;  // weights 300, 400, 600, 700, then the display chain (900)
    InstalledFaces installed;
    std::unordered_map<GlyphKey, std::shared_ptr<const Glyph>, GlyphKeyHash> glyph_cache;
};

// The cache is emptied whole when a new glyph arrives while it holds more than this many.
constexpr size_t kGlyphCacheLimit = 6000;

// The Windows fonts first when present, then the embedded faces, then the symbol fall-backs; past
// them the installed fonts that the lookup names. Never fails: the embedded faces are always there.
FontSet build_font_set(InstalledFontLookup lookup = installed_font_for);
// A font file from the Fonts folder of the Windows folder (WINDIR, else SystemRoot, else
// C:\Windows); none when missing or unparsable.
std::optional<FontFace> load_system_font(std::string_view name);
// The Windows symbol font and one DejaVu Sans, each when present.
std::vector<FontFace> load_fallback_fonts();
// The chain whose weight is closest to the wanted one; the earlier chain on a tie.
const FontChain& nearest_chain(const FontSet& set, uint16_t wanted);
// The glyph for a character at a pixel size through the cache: from the first face of the chain
// that has it; white space that none has draws as the first face's space; any other character
// comes from the installed font that has it. Null when none has it (the caller skips it).
std::shared_ptr<const Glyph> get_glyph(FontSet& set, uint16_t weight, const std::vector<FontFace>& faces,
                                       char32_t c, float px);
// Drops every cached glyph and releases the cache's memory.
void clear_glyph_cache(FontSet& set);

// The cache's size key: px * 8 rounded half away from zero, 0 for negatives, saturating.
uint32_t glyph_size_key(float px);

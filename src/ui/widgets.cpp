/*
 * Draws small pieces shared by the pages and finds the picture for a game tile. The drawing
 * routines work in logical units straight onto the canvas and keep no state. A tile's picture goes
 * through make_cover_image, which looks up a cover file and asks the picture cache for it at the
 * tile's pixel size; while that is pending the caller gets an unfinished TileArt and has to ask
 * again. Only when there is no usable cover is a program icon tried.
 */
#include "ui/widgets.h"

#include "library/artwork.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <cmath>
#include <numbers>

#include "app/app.h"
#include "core/pathutil.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "gfx/imgutil.h"
#include "gfx/picture_cache.h"
#include "gfx/resample.h"
#include "gfx/text.h"
#include "gfx/theme.h"
#include "platform/fs.h"
#include "platform/icon.h"

namespace {

// Moves each channel the fraction f of the way to 255: a channel of 55 with f = 0.6 becomes 175.
// The result is opaque whatever alpha c has.
Rgba toward_white(const Rgba& c, float f) {
    return {c.r + (255 - c.r) * f, c.g + (255 - c.g) * f, c.b + (255 - c.b) * f, 255};
}

// Disc glyphs: the Xbox face letters and the PlayStation and Nintendo face buttons.
enum class GlyphKind { XboxLetter, PlayStation, Nintendo, KeyCap };

// The prefix match is what lets draw_hint_row cut off 3 or 4 characters without a length check.
// Anything unmatched, a lower-case "a" included, becomes a key cap.
GlyphKind glyph_kind(std::string_view g) {
    if (g == "A" || g == "B" || g == "X" || g == "Y") return GlyphKind::XboxLetter;
    if (g.size() >= 3 && g.starts_with("ps:")) return GlyphKind::PlayStation;
    if (g.size() >= 4 && g.starts_with("nin:")) return GlyphKind::Nintendo;
    return GlyphKind::KeyCap;
}

Rgba xbox_letter_colour(char c) {
    switch (c) {
        case 'A': return parse_hex_colour("#107C10");
        case 'B': return parse_hex_colour("#C50F1F");
        case 'X': return parse_hex_colour("#0063B1");
        default: return parse_hex_colour("#C69C00");
    }
}

void draw_playstation_shape(Canvas& c, std::string_view shape, float cx, float cy) {
    constexpr float kWidth = 1.95f;
    if (shape == "cross") {
        Rgba col = parse_hex_colour("#8fb4ff");
        draw_line(c, cx - 6.9f, cy - 6.9f, cx + 6.9f, cy + 6.9f, col, kWidth, true);
        draw_line(c, cx - 6.9f, cy + 6.9f, cx + 6.9f, cy - 6.9f, col, kWidth, true);
    } else if (shape == "circle") {
        stroke_circle(c, cx, cy, 6.9f, 6.9f, parse_hex_colour("#ff7d8a"), kWidth);
    } else if (shape == "square") {
        // The half side is a little less than the 6.9 of the cross and circle, as a square's
        // corners would otherwise make it look bigger.
        stroke_rounded_rect(c, cx - 6.21f, cy - 6.21f, 12.42f, 12.42f, 1, parse_hex_colour("#f2a0e8"), kWidth, false);
    } else if (auto p = polygon_path({{cx, cy - 6.9f}, {cx + 7.245f, cy + 5.175f}, {cx - 7.245f, cy + 5.175f}})) {
        stroke_path(c, *p, parse_hex_colour("#5fe3c4"), kWidth, false, false);
    }
}

}  // namespace

void draw_hint_row(Canvas& canvas, float x, float y, std::span<const HintItem> items) {
    if (!canvas.fonts) return;
    FontSet& fonts = *canvas.fonts;
    const TextStyle letter{44.f / 3.f, 0, 700};
    const TextStyle cap{40.f / 3.f, 0, 600};
    const TextStyle label{16, 0, 400};
    for (const HintItem& item : items) {
        float cx = x + 15, cy = y + 24;
        // The place for a label after a disc: 30 wide plus a gap of 8. A key cap is as wide as its
        // text, so that case sets label_x again.
        float label_x = x + 38;
        switch (glyph_kind(item.glyph)) {
            case GlyphKind::XboxLetter:
                fill_circle(canvas, cx, cy, 15, 15, xbox_letter_colour(item.glyph[0]));
                draw_text_box(canvas, x, y + 9, 30, 30, item.glyph, letter, kWhite, true, HAlign::Centre);
                break;
            case GlyphKind::PlayStation:
                fill_circle(canvas, cx, cy, 15, 15, parse_hex_colour("#1c2230"));
                stroke_circle(canvas, cx, cy, 14.5f, 14.5f, Rgba{255, 255, 255, 70}, 1);
                draw_playstation_shape(canvas, std::string_view(item.glyph).substr(3), cx, cy);
                break;
            case GlyphKind::Nintendo:
                fill_circle(canvas, cx, cy, 15, 15, parse_hex_colour("#2b2f38"));
                stroke_circle(canvas, cx, cy, 14.5f, 14.5f, Rgba{255, 255, 255, 90}, 1);
                draw_text_box(canvas, x, y + 9, 30, 30, std::string_view(item.glyph).substr(4), letter, kWhite, true,
                              HAlign::Centre);
                break;
            case GlyphKind::KeyCap: {
                float tw = measure_text(fonts, item.glyph, cap);
                fill_rounded_rect(canvas, x, y + 10, tw + 20, 28, 7, Rgba{255, 255, 255, 25});
                stroke_rounded_rect(canvas, x, y + 10, tw + 20, 28, 7, Rgba{255, 255, 255, 150}, 1.5f, false);
                draw_text_box(canvas, x, y + 10, tw + 20, 28, item.glyph, cap, kWhite, true, HAlign::Centre);
                // Keeps the same gap of 8 after the cap: text 12 wide makes a cap of 32 and puts
                // the label at x + 40.
                label_x = x + (tw + 20) + 8;
                break;
            }
        }
        float lw = measure_text(fonts, item.label, label);
        draw_text_box(canvas, label_x, y + 9, lw + 4, 30, item.label, label, Rgba{255, 255, 255, 215}, true,
                      HAlign::Left);
        // The next item starts from this label's measured end, so one long label pushes all later
        // items to the right.
        x = label_x + lw + 34;
    }
}

void draw_logo_mark(Canvas& canvas, const Rgba& accent, const Rgba& secondary, float x, float y) {
    const float cx = x + 22, cy = y + 22;
    const Rgba a{accent.r, accent.g, accent.b, 255};
    const Rgba b{secondary.r, secondary.g, secondary.b, 255};

    // An open ring from -26 to 282 degrees; the gap at the upper right holds the dot.
    Path ring;
    for (int i = 0; i < 104; ++i) {
        // In radians, 308 degrees from -26, split over 103 steps because both end points are
        // drawn. With y pointing down the angle runs clockwise on screen.
        float th = -0.4537856f + float(i) * 5.375614f / 103.f;
        float px = cx + 14.96f * std::cos(th), py = cy + 14.96f * std::sin(th);
        if (i == 0)
            ring.move_to(px, py);
        else
            ring.line_to(px, py);
    }
    // Two wide, faint strokes go down first as a glow; the narrow bright one has to follow so that
    // it stays on top.
    stroke_path(canvas, ring, with_alpha(a, 9.6f), 7.4052f, true, false);
    stroke_path(canvas, ring, with_alpha(a, 20.4f), 3.62032f, true, false);
    LinearGradient edge{{cx - 14.96f, cy + 14.96f},
                        {cx + 14.96f, cy - 14.96f},
                        {{0, a}, {0.6f, toward_white(a, 0.45f)}, {1, kWhite}}};
    stroke_path_with(canvas, ring, edge, 1.6456f, true);

    // This is the point at 308 degrees on the ring's own 14.96 radius, the middle of the gap
    // between 282 and 334 degrees. Moving the ring's ends means moving the dot too.
    const float dx = cx + 9.2103f, dy = cy - 11.7886f;
    RadialGradient glow{{dx, dy}, 12.2672f, {{0, Rgba{255, 255, 255, 90}}, {0.35f, with_alpha(b, 70)}, {1, with_alpha(b, 0)}}};
    fill_circle_with(canvas, dx, dy, 12.2672f, 12.2672f, glow);
    // The gradient's centre sits up and to the left of the dot's, which gives the dot a highlight
    // and makes it look round.
    RadialGradient dot{{dx - 0.8976f, dy - 1.0472f}, 3.8896f, {{0, kWhite}, {0.6f, toward_white(b, 0.6f)}, {1, b}}};
    fill_circle_with(canvas, dx, dy, 2.992f, 2.992f, dot);
}

float measure_chip_row(FontSet& fonts, std::span<const std::string> texts, bool compact) {
    const TextStyle style{compact ? 44.f / 3.f : 52.f / 3.f, compact ? 0.8f : 1.5f, 600};
    // The row's fixed 20 is counted even with no texts. Each chip then adds its text, its letter
    // spacing and 30 or 46, so three compact chips come to 110 plus their text.
    float total = 20;
    for (const std::string& text : texts) {
        std::string upper;
        // Capitals can differ in width from the letters given, so the measuring is done on the
        // upper-case text.
        for (size_t pos = 0; pos < text.size();) append_upper(upper, utf8_next(text, pos));
        total += measure_text(fonts, upper, style) + float(utf8_length(text)) * style.spacing + (compact ? 30 : 46);
    }
    return total;
}

namespace {

// A picture made ready for drawing, unless it is empty or too wide for the rasteriser's sums.
std::shared_ptr<const Pixmap> usable_pixmap(const RgbaImage& img) {
    // Null also stands for an empty picture, so callers need one test for both cases.
    if (img.width == 0 || img.height == 0 || img.width >= (1u << 29)) return nullptr;
    return std::make_shared<const Pixmap>(premultiply(img));
}

// The tile's cover picture: the chosen one, else what the library's artwork search finds (which
// also looks beside the game).
std::optional<std::string> tile_cover_path(const TileGameFields& game) {
    std::string found = find_artwork(game.cover, game.background, game.path, "cover");
    // The search reports nothing found as an empty string; it becomes nullopt so that
    // make_cover_image_from skips the cover step.
    if (found.empty()) return std::nullopt;
    return found;
}

}  // namespace

std::optional<std::shared_ptr<const Pixmap>> request_cover_picture(const std::string& path, uint32_t tw, uint32_t th,
                                                                   uint32_t w, uint32_t h, PicturePriority priority) {
    // The sizes are captured by value because the recipe can run on another thread after this call
    // has returned.
    PictureRecipe make = [tw, th, w, h](const std::string& file) -> std::expected<MadePicture, std::string> {
        // Off the UI thread the art limits apply: what the UI thread refused only for the time
        // it would take is decoded here.
        auto img = read_picture(file, kArtPictureLimits, cover_need(tw, th));
        if (!img) return std::unexpected(img.error());
        // An empty picture is turned away before scaling, which needs real side lengths to work
        // from.
        if (img->width == 0 || img->height == 0) return std::unexpected("the picture is empty");
        auto pixmap = usable_pixmap(cover_crop(scale_to_cover(std::move(*img), tw, th, kArtPictureLimits), w, h));
        if (!pixmap) return std::unexpected("refused: too wide to draw");
        return MadePicture{std::move(pixmap), std::nullopt};
    };
    // The request carries the tw x th target in its text as well as w and h, so covers scaled for
    // different targets are told apart.
    auto made = request_picture({path, fmt::format("cover {}x{}", tw, th), w, h, priority, std::move(make)});
    // Two kinds of nothing leave here: nullopt means ask again later, while a null pixmap inside
    // the optional is a final answer.
    if (!made) return std::nullopt;
    return made->pixmap;
}

TileArt make_cover_image(const TileGameFields& game, float scale, PicturePriority priority) {
    return make_cover_image_from(game, tile_cover_path(game), scale, priority);
}

TileArt make_cover_image_from(const TileGameFields& game, const std::optional<std::string>& cover_path, float scale,
                              PicturePriority priority) {
    TileArt art;
    float g = current_tile_scale();
    if (cover_path) {
        float tw = 250.f * g * scale, th = 340.f * g * scale;
        double W = std::round(double(tw)), H = std::round(double(th));
        // The range is checked before the casts, since turning a float that does not fit into
        // uint32_t is undefined. A NaN scale fails these comparisons too and falls through to the
        // icon.
        if (W >= 1 && H >= 1 && W < double(1u << 29) && H < double(1u << 29)) {
            auto cover = request_cover_picture(*cover_path, uint32_t(tw), uint32_t(th), uint32_t(W), uint32_t(H), priority);
            if (!cover) {
                // The one way out with done false. It comes before the icon step, so an icon does
                // not flash up while the cover is on its way.
                art.done = false;
                return art;
            }
            // A null picture means the file gave none, and control goes on to the icons below.
            if (*cover) {
                art.cover = std::move(*cover);
                return art;
            }
        }
    }
    // Console games leave with neither picture but with done still true, so the caller settles on
    // its placeholder.
    if (game.kind == "ps3" || game.kind == "xbox360" || !program_icons_offered()) return art;
    // The system's program icons are read through the platform's own calls, not from picture files.
    for (const std::string* p : {&game.icon_path, &game.path}) {
        if (p->empty()) continue;
        if (auto icon = program_icon(*p)) {
            if (auto pm = usable_pixmap(*icon)) {
                art.icon = std::move(pm);
                return art;
            }
        }
    }
    return art;
}

void draw_shine_band(Canvas& canvas, float x, float y, float w, float h, float phase, float intensity) {
    // Written as negated tests so that a NaN phase or intensity returns here as well.
    if (!(intensity > 0) || !(phase >= 0 && phase <= 1)) return;
    CanvasSave clipped(canvas);
    clip_rounded_rect(canvas, x, y, w, h, 9);
    float l = 0.34f * w, s = 0.28f * h;
    // The band's centre travels from l left of the tile to l right of it; at phase 0.5 it is in
    // the middle.
    float cx = x - l + phase * (w + 2 * l);
    float e = std::sqrt(4 * s * s + h * h);
    if (e > 0) {
        // The unit normal of the slanted edges, which run 2s sideways over the height h. The
        // gradient must lie along it, or the light would not run parallel to the band's sides.
        float nx = h / e, ny = 2 * s / e;
        // Half the band's width measured across the slant. For a 250 x 340 tile l is 85 and e
        // about 390, which gives about 37 rather than 42.5.
        float k = 0.5f * l * h / e;
        float mx = cx, my = y + h / 2;
        LinearGradient band{{mx - nx * k, my - ny * k},
                            {mx + nx * k, my + ny * k},
                            {{0, Rgba{255, 255, 255, 0}}, {0.5f, Rgba{255, 255, 255, 120 * intensity}}, {1, Rgba{255, 255, 255, 0}}}};
        if (auto p = polygon_path({{cx - l / 2 + s, y}, {cx + l / 2 + s, y}, {cx + l / 2 - s, y + h}, {cx - l / 2 - s, y + h}}))
            fill_path_with(canvas, *p, band);
    }
}

OutlinePoint outline_point(float x, float y, float w, float h, float t) {
    // The radius is 9 unless the tile is too small for it, so the straight lengths a and b never
    // go negative for a tile of positive size.
    float r = std::min({w / 2, 9.f, h / 2});
    float a = w - 2 * r, b = h - 2 * r;
    float q = kPi * r / 2;
    float perimeter = 2 * a + 2 * b + 4 * q;
    // fmod keeps the sign, so t = -0.25 first gives -0.25 and then 0.75, a quarter turn back from
    // the start.
    float f = std::fmod(t, 1.f);
    if (f < 0) f += 1;
    // For a 250 x 340 tile the perimeter is about 1164.5, so t = 0.25 gives 291.1. Less the top
    // edge of 232 and a corner of 14.1, 45 is left, which lands on the right edge at y + 54.
    float d = perimeter * f;

    auto corner = [&](float ccx, float ccy, float phi) {
        float c = std::cos(phi), s = std::sin(phi);
        return OutlinePoint{ccx + r * c, ccy + r * s, c, s};
    };
    // Arc length over radius gives the angle. With a radius of 0 the corner shrinks to a point and
    // any division is avoided.
    auto safe_phi = [&](float u) { return r > 0 ? u / r : 0.f; };
    // Each segment is taken when the distance left is shorter than it; the last takes the rest.
    if (d < a) return {x + r + d, y, 0, -1};
    d -= a;
    if (d < q) return corner(x + w - r, y + r, safe_phi(d) - kPi / 2);
    d -= q;
    if (d < b) return {x + w, y + r + d, 1, 0};
    d -= b;
    if (d < q) return corner(x + w - r, y + h - r, safe_phi(d));
    d -= q;
    if (d < a) return {x + w - r - d, y + h, 0, 1};
    d -= a;
    if (d < q) return corner(x + r, y + h - r, safe_phi(d) + kPi / 2);
    d -= q;
    if (d < b) return {x, y + h - r - d, -1, 0};
    d -= b;
    // Has no length test, so a distance that rounding leaves slightly too long still gives a point
    // by the start of the top edge.
    return corner(x + r, y + r, safe_phi(d) + kPi);
}

float name_hue(std::string_view name) {
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int len = 0;
    EVP_Digest(name.data(), name.size(), digest, &len, EVP_md5(), nullptr);
    // The first two digest bytes form a number from 0 to 65535: bytes 128 and 0 give 32768 /
    // 65535, a hue of about 0.5. The top value would be exactly 1, which fmod turns into 0, the
    // same hue.
    float h = std::fmod(float(digest[0] * 256 + digest[1]) / 65535.f, 1.f);
    return h >= 1 ? 0 : h;
}

Rgba hsv_colour(float h, float s, float v) {
    Rgb8 c = hsv_to_rgb(h, s, v);
    return {float(c.r), float(c.g), float(c.b), 255};
}


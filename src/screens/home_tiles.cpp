// Home tile faces: each tile's picture with its artwork, texts, badges and marks, rendered once at
// device resolution and reused while nothing it shows has changed.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "app/app.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "gfx/imgutil.h"
#include "gfx/resample.h"
#include "gfx/text.h"
#include "gfx/theme.h"
#include "ui/widgets.h"
#include "library/artwork.h"
#include "screens/home.h"

namespace {

constexpr Rgba kGold{255, 205, 40, 255};
constexpr Rgba kWarningText{255, 210, 120, 255};
constexpr Rgba kBadgeDark{8, 20, 44, 215};
constexpr Rgba kBadgePlayStation{0, 55, 145, 235};
constexpr Rgba kBadgeXbox{16, 124, 16, 235};

// Alpha runs on the same 0 to 255 scale as the colour channels, so black(150) is a little over
// half opaque.
Rgba black(float a) { return {0, 0, 0, a}; }

// Converting a double outside the int32_t range is undefined behaviour, so the ends are held
// first: 3e9 gives 2147483647, and NaN, which would pass both comparisons, gives 0.
int32_t saturate_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

TileGameFields fields_of(const HomeTile& tile) {
    return TileGameFields{tile.kind, tile.path, tile.icon_path, tile.cover, tile.background};
}

// The featured tile's background filling the whole tile: none while it is being made, null when
// the game has none.
std::optional<std::shared_ptr<const Pixmap>> featured_background(const HomeTile& tile, float ui,
                                                                 PicturePriority priority) {
    std::string path = find_artwork(tile.cover, tile.background, tile.path, "background");
    // Returning nullptr makes an optional that holds a null picture, not an empty optional.
    // load_tile_art tells the two apart: a null picture sends it on to the cover art, an empty
    // optional makes it wait.
    if (path.empty()) return nullptr;
    const float s = current_tile_scale();
    // With a tile scale of 1 and a ui of 1.5 this asks for 789 by 510 pixels (526 and 340 before
    // ui). The floor of 1 keeps a tiny scale from asking for an empty picture.
    double W = std::max(1.0, std::round(double(2 * 250 * s + 26) * ui));
    double H = std::max(1.0, std::round(double(340 * s) * ui));
    if (W > 32767 || H > 32767) return nullptr;
    return request_cover_picture(path, uint32_t(W), uint32_t(H), uint32_t(W), uint32_t(H), priority);
}

// Takes the tile's pictures from the picture cache. Until they are ready the tile keeps asking at
// each frame that draws it, and shows its face meanwhile.
void load_tile_art(HomeTile& tile, float ui) {
    const PicturePriority priority = tile.focused ? PicturePriority::Focused : PicturePriority::Shown;
    std::shared_ptr<const Pixmap> cover, inset;
    if (tile.featured) {
        auto background = featured_background(tile, ui, priority);
        // Leaving here changes nothing in the tile. art_requested stays false, and that is what
        // makes tile_face call again at the next draw.
        if (!background) return;
        if (*background) {
            cover = std::move(*background);
        } else {
            // A featured game with no background gets its cover, or failing that its icon, as the
            // inset. cover_image stays null, so draw_featured_face takes its inset branch instead
            // of stretching an upright cover over the wide tile.
            TileArt art = make_cover_image(fields_of(tile), ui, priority);
            if (!art.done) return;
            inset = art.cover ? art.cover : art.icon;
        }
    } else {
        TileArt art = make_cover_image(fields_of(tile), ui, priority);
        if (!art.done) return;
        cover = std::move(art.cover);
        inset = std::move(art.icon);
    }
    // Both pictures are set together, and the flag is set even when both are null, so a game
    // without artwork stops asking. The face is dropped outright because the render key knows
    // pictures only by address, and a new picture may sit at the address of a freed one.
    tile.cover_image = std::move(cover);
    tile.inset_image = std::move(inset);
    tile.art_requested = true;
    tile.render_cache.reset();
}

void fill_polygon(Canvas& c, const std::vector<Point>& points, const Rgba& colour) {
    if (auto p = polygon_path(points)) fill_path(c, *p, colour);
}

// A five-pointed star, first point straight up.
std::vector<Point> star_points(float cx, float cy) {
    constexpr float kPi = 3.14159265358979f;
    std::vector<Point> points;
    // Ten points 36 degrees apart, alternating between radius 11 and 4.6. y grows downwards, so
    // point 0 at -90 degrees lands at (cx, cy - 11), the top tip.
    for (int i = 0; i < 10; ++i) {
        float r = i % 2 == 0 ? 11.f : 4.6f;
        float a = -kPi / 2 + float(i) * kPi / 5;
        points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return points;
}

void draw_platform_badge(Canvas& c, const HomeTile& tile, float x, float y, const Rgba& fill) {
    const TextStyle style{12, 0.6f, 700};
    std::string_view label = platform_badge(tile.kind, tile.source);
    // The label gets 12 units on either side, and short ones such as "PC" still get a badge at
    // least 46 wide. The corner radius of 12 is half the height, which makes the ends round.
    float bw = std::max(46.f, measure_text(*c.fonts, label, style) + 24);
    fill_rounded_rect(c, x, y, bw, 24, 12, fill);
    stroke_rounded_rect(c, x, y, bw, 24, 12, white(110), 1.2f, false);
    draw_text_box(c, x, y, bw, 24, label, style, kWhite, true, HAlign::Centre);
}

// Used for normal tiles only; draw_featured_face passes kBadgeDark itself, whatever the game's
// kind.
Rgba badge_fill(const HomeTile& tile) {
    if (tile.kind == "ps3") return kBadgePlayStation;
    if (tile.kind == "xbox360") return kBadgeXbox;
    return kBadgeDark;
}

// The layers go from widest and faintest to narrowest and strongest, so they add up towards the
// tile's edge. The outermost reaches 20 units past the sides, which is the side margin
// render_tile_face leaves at a tile scale of 1.
void draw_focus_glow(Canvas& c, float wt, const Rgbf& accent, const Rgbf& secondary) {
    fill_rounded_rect(c, -wt / 2 - 20, -190, wt + 40, 380, 19, with_alpha(secondary, 14));
    fill_rounded_rect(c, -wt / 2 - 14, -184, wt + 28, 368, 16, with_alpha(accent, 22));
    fill_rounded_rect(c, -wt / 2 - 9, -179, wt + 18, 358, 13.5f, with_alpha(accent, 36));
    fill_rounded_rect(c, -wt / 2 - 4, -174, wt + 8, 348, 11, with_alpha(accent, 60));
}

void draw_top_sheen(Canvas& c, float wt, float height) {
    fill_rect_with(c, -wt / 2, -170, wt, height,
                   LinearGradient{{-wt / 2, -170}, {-wt / 2, -170 + height}, {{0, white(46)}, {1, white(0)}}});
}

// The "+" tile and a normal game tile share their frame: the sheen, the wash when not focused,
// and the outline.
void finish_normal_face(Canvas& c, const HomeTile& tile, const Rgbf& accent) {
    draw_top_sheen(c, 250, 153);
    if (!tile.focused) {
        fill_rect(c, -125, -170, 250, 340, Rgba{2, 8, 22, 90});
        // This undoes the save and rounded clip made in render_tile_face, so it must run exactly
        // once per face and after the last thing that has to stay inside the corners. The outline
        // comes after it, since half the width of a stroke on the tile's edge lies outside the
        // clip.
        restore(c);
        if (!tile.id) stroke_rounded_rect(c, -124, -169, 248, 338, 9, white(95), 2, true, Dash{8, 4});
    } else {
        restore(c);
        stroke_rounded_rect(c, -125, -170, 250, 340, 9, with_alpha(accent, 255), 4, false);
    }
}

void draw_add_face(Canvas& c, const HomeTile& tile, const Rgbf& accent) {
    fill_rect(c, -125, -170, 250, 340, white(18));
    draw_line(c, -30, -30, 30, -30, with_alpha(accent, 235), 7, true);
    draw_line(c, 0, -60, 0, 0, with_alpha(accent, 235), 7, true);
    draw_text_box(c, -125, 20, 250, 34, "Add games", TextStyle{18.666667f, 0, 600}, white(235), true, HAlign::Centre);
    draw_text_box(c, -109, 56, 218, 60, "PC games, PS3 / Xbox 360 discs\nor a folder of games",
                  TextStyle{13.333333f, 0, 400}, white(150), true, HAlign::Centre);
    finish_normal_face(c, tile, accent);
}

void draw_game_face(Canvas& c, const HomeTile& tile, const Rgbf& accent) {
    // The hue comes from the name alone, so a game keeps its colours from one drawing to the next.
    const float h = name_hue(tile.name);
    fill_rect_with(c, -125, -170, 250, 340,
                   LinearGradient{{-125, -170}, {125, 170}, {{0, hsv_colour(h, 0.6f, 0.62f)}, {1, hsv_colour(h, 0.8f, 0.2f)}}});
    if (tile.cover_image) {
        draw_image(c, *tile.cover_image, -125, -170, 250, 340);
    } else {
        fill_rect_with(c, -125, -170, 250, 230, RadialGradient{{0, -56}, 110, {{0, white(70)}, {1, white(0)}}});
        // The icon comes before the monogram, and a game with neither (an empty name and no
        // console kind) shows just the glow.
        if (tile.inset_image)
            draw_image(c, *tile.inset_image, -72, -128, 144, 144);
        else if (std::string m = tile_monogram(tile); !m.empty())
            draw_text_box(c, -100, -130, 200, 150, m, TextStyle{80, 0, 700}, white(210), true, HAlign::Centre);
    }
    // Darkens the lower part, from nothing at y 50 to nearly black at the bottom edge, so the
    // white name stays readable over a bright cover.
    fill_rect_with(c, -125, 50, 250, 120, LinearGradient{{-125, 50}, {-125, 170}, {{0, black(0)}, {1, black(220)}}});
    const TextStyle name_style{17.333333f, 0, 600};
    draw_text_fitted(c, -109, 100, 218, 58, tile_name_text(tile.name), name_style, kWhite, true, HAlign::Left, 2);
    draw_platform_badge(c, tile, -113, -158, badge_fill(tile));
    if (tile.favourite) {
        auto star = star_points(99, -146);
        fill_polygon(c, star, kGold);
        if (auto p = polygon_path(star)) stroke_path(c, *p, white(140), 1, false, false);
    }
    // Drawn after the badge and star so that they are dimmed too, with the warning text on top of
    // the dimming.
    if (tile.missing) {
        fill_rect(c, -125, -170, 250, 340, black(150));
        draw_text_box(c, -125, -51, 250, 60, "NOT FOUND", TextStyle{16, 1, 700}, kWarningText, true, HAlign::Centre);
    }
    finish_normal_face(c, tile, accent);
}

void draw_featured_face(Canvas& c, const HomeTile& tile, float wt, const Rgbf& accent) {
    const float h = name_hue(tile.name);
    const float left = -wt / 2;
    fill_rect_with(c, left, -170, wt, 340,
                   LinearGradient{{left, -170}, {wt / 2, 170}, {{0, hsv_colour(h, 0.55f, 0.55f)}, {1, hsv_colour(h, 0.85f, 0.16f)}}});
    if (tile.cover_image) {
        draw_image(c, *tile.cover_image, left, -170, wt, 340);
    } else if (tile.inset_image && tile.inset_image->height > 0) {
        const Pixmap& pic = *tile.inset_image;
        // The picture is 284 high and keeps its proportions until it would pass 45% of the tile's
        // width. On a tile 526 wide the limit is 236.7: a 600 by 900 cover comes out 189.3 wide,
        // while a square one would need 284 and is held to 236.7. The height test above guards
        // this division.
        float dw = std::min(0.45f * wt, float(pic.width) * 284 / float(pic.height));
        fill_rect_with(c, left, -170, wt, 340,
                       RadialGradient{{wt / 2 - 28 - dw / 2, 0}, 340, {{0, white(60)}, {1, white(0)}}});
        draw_image(c, pic, wt / 2 - 28 - dw, -142, dw, 284);
    }
    fill_rect_with(c, left, -170, wt, 340,
                   LinearGradient{{left, 0}, {wt / 2, 0}, {{0, black(170)}, {0.55f, black(60)}, {1, black(0)}}});
    fill_rect_with(c, left, 0, wt, 170, LinearGradient{{left, 0}, {left, 170}, {{0, black(0)}, {1, black(215)}}});
    draw_text_box(c, left + 26, 42, 0.78f * wt, 20, tile.badge, TextStyle{12.666667f, 2.2f, 700},
                  with_alpha(accent, 255), true, HAlign::Left);
    // The name takes at most two lines. One sits centred in its box; two are more than the box
    // holds, so they start right under the badge and the info line moves down below them (the
    // tile's lower part has the room).
    const TextStyle name_style{28, 0, 600}, info_style{14, 0, 400};
    const float text_w = 0.78f * wt;
    const std::string shown = tile_name_text(tile.name);
    // The lines are broken once and the same result is used to choose the layout and to draw, so
    // the info line's position agrees with the name on screen.
    const std::vector<std::string> name = fit_lines(*c.fonts, shown, name_style, text_w, 2);
    float info_y = 114;
    if (name.size() < 2) {
        draw_text_lines(c, left + 26, 64, text_w, 50, name, shown, name_style, kWhite, true, HAlign::Left);
    } else {
        // The badge text's box ends at 42 + 20 = 62, where the two lines start. With a line height
        // of 34, say, the info line moves from 114 to 62 + 68 = 130.
        const float name_h = 2 * line_height(*c.fonts, name_style);
        draw_text_lines(c, left + 26, 62, text_w, name_h, name, shown, name_style, kWhite, true, HAlign::Left);
        info_y = 62 + name_h;
    }
    draw_text_box(c, left + 26, info_y, text_w, 26, fit_text(*c.fonts, tile.info, info_style, text_w), info_style,
                  white(215), true, HAlign::Left);
    draw_platform_badge(c, tile, left + 14, -156, kBadgeDark);
    if (tile.favourite) fill_polygon(c, star_points(wt / 2 - 26, -144), kGold);
    fill_rect_with(c, left, -170, wt, 136,
                   LinearGradient{{left, -170}, {left, -34}, {{0, white(34)}, {1, white(0)}}});
    fill_rect(c, left, -170, wt, 340, Rgba{2, 8, 22, 80});
    if (tile.missing) {
        fill_rect(c, left, -170, wt, 340, black(140));
        draw_text_box(c, left, -130, wt, 40, "NOT INSTALLED / NOT FOUND", TextStyle{16, 1, 700}, kWarningText, true,
                      HAlign::Centre);
    }
    // The featured face ends the clip itself, as it doesn't go through finish_normal_face; the
    // outline again has to come after.
    restore(c);
    if (tile.focused) stroke_rounded_rect(c, left, -170, wt, 340, 9, with_alpha(accent, 255), 4, false);
}

}  // namespace

// Console games show their system. Others show the first character of the name in upper case, read
// as a whole UTF-8 character rather than a byte. An empty name gives an empty string, which
// draw_game_face checks for.
std::string tile_monogram(const HomeTile& tile) {
    if (tile.kind == "ps3") return "PS3";
    if (tile.kind == "xbox360") return "360";
    std::string out;
    if (!tile.name.empty()) {
        size_t pos = 0;
        append_upper(out, utf8_next(tile.name, pos));
    }
    return out;
}

std::string tile_name_text(std::string_view name) {
    // Lengths are counted by the UTF-8 helpers, not in bytes. A name of 34 is shown whole; one of
    // 35 becomes its first 32 and three dots.
    if (utf8_length(name) < 35) return std::string(name);
    return std::string(utf8_prefix(name, 32)) + "...";
}

// The key must cover whatever the face drawing reads. Something drawn but left out of it would
// leave an old face on screen, because tile_face redraws only when the key differs or no face is
// held.
TileRenderKey tile_render_key(const App& app, const HomeTile& tile, float ui_scale) {
    TileRenderKey key;
    // Thousandths are fine enough for the focus tween: 0.92 and 0.9204 both give 920 and share a
    // face, while 0.921 draws a new one.
    key.scale_milli = saturate_i32(std::round(double(tile.scale) * 1000));
    // Only a focused tile has the glow, so a palette change leaves the faces of unfocused normal
    // tiles valid.
    key.glow_stamp = tile.focused ? app.backdrop.palette.revision : 0;
    key.focused = tile.focused;
    key.favourite = tile.favourite;
    key.missing = tile.missing;
    key.size_key = saturate_i32(std::trunc(double(current_tile_scale()) * 100 * double(ui_scale)));
    // The texts are mixed in one after another, so the same words moved from one field to another
    // give a different value. The multiplication wraps, which is well defined for unsigned
    // numbers.
    uint64_t h = tile.featured ? 1 : 0;
    for (std::string_view text : {std::string_view(tile.name), std::string_view(tile.kind),
                                  std::string_view(tile.source), std::string_view(tile.badge), std::string_view(tile.info)})
        h = (h ^ std::hash<std::string_view>{}(text)) * 0x100000001b3ULL + text.size();
    key.text_hash = h;
    key.cover = tile.cover_image.get();
    key.inset = tile.inset_image.get();
    // These two faces use the accent colour even when not focused: the featured badge text and the
    // "+" sign.
    if (tile.featured || !tile.id) key.accent = app.backdrop.palette.accent;
    return key;
}

const Pixmap& tile_face(App& app, HomeTile& tile, float ui_scale) {
    // The pictures and the featured texts are brought up to date before the key is made, as both
    // feed into it. The "+" tile has no id and so never asks for pictures. The reference returned
    // refers to the tile's own cache and holds only until that is reset or the tile moves.
    if (tile.id && !tile.art_requested) load_tile_art(tile, ui_scale);
    // The featured tile's texts follow its game: the last play moves on, and so does the day.
    if (tile.featured && tile.id)
        if (const GameEntry* game = find_game(app.config.games, *tile.id)) set_featured_texts(tile, *game);
    TileRenderKey key = tile_render_key(app, tile, ui_scale);
    if (!tile.render_cache || tile.render_key != key) {
        // The old face's pixels are painted over, so a face that changes every frame costs no
        // new memory.
        std::optional<Pixmap> old = std::exchange(tile.render_cache, std::nullopt);
        tile.render_cache = render_tile_face(app, tile, ui_scale, old ? std::move(*old) : Pixmap());
        tile.render_key = key;
        // One counter serves all tiles and its first stamp is 1, so the 0 set by rest_tile means
        // not drawn yet. warm_home_face compares stamps to learn whether tile_face really drew.
        static uint64_t faces_drawn = 0;  // the UI thread alone draws faces
        tile.render_stamp = ++faces_drawn;
    }
    return *tile.render_cache;
}

// Draws at most one new face per call and returns true when it did, so a caller can spread the
// work by calling until it returns false. False also covers an empty row, no window or no fonts.
bool warm_home_face(App& app) {
    HomeState& home = app.home;
    const size_t n = home.home_tiles.size();
    if (n == 0 || !app.window || !app.fonts) return false;
    // The indices found below in the offsets are used on the tiles, so the two must be the same
    // length.
    if (home.tile_offsets.size() != n) home_tile_offsets(app);
    // Tile scales are part of the render key, so the tweens are advanced before faces are compared
    // or drawn.
    advance_home_tweens(app, mono_now());
    const float ui = ui_scale(app);
    const float view_w = home_view_width(app), row_x = home.home_scroll;
    const std::vector<float>& off = home.tile_offsets;
    // The tiles Home's first frame shows, as its drawing finds them (the offsets grow along the row).
    const float widest = 2 * 250 * current_tile_scale() + 26 + 40;
    // The widest possible tile is assumed, so the search may start early but not late. At tile
    // scale 1 widest is 566: with the row at -1000, offset 0 gives -434 and is passed over, while
    // offset 552 gives 118 and starts the range. The exact width is tested in the loop.
    const size_t from = size_t(std::partition_point(off.begin(), off.end(), [&](float o) { return o + row_x + widest < 0; }) - off.begin());
    const size_t to = size_t(std::partition_point(off.begin(), off.end(), [&](float o) { return o + row_x <= view_w; }) - off.begin());
    for (size_t i = from; i < to; ++i) {
        HomeTile& tile = home.home_tiles[i];
        const float x = off[i] + row_x;
        if (x + home_tile_width(tile) + 40 < 0) continue;
        // A current face is skipped only once its pictures have been settled; otherwise the tile
        // goes to tile_face to ask again. The "+" tile has none to wait for.
        if (tile.render_cache && tile.render_key == tile_render_key(app, tile, ui) && (tile.art_requested || !tile.id)) continue;
        // A tile whose pictures are still being made asks again, as each frame does, and keeps its
        // face until they come.
        const uint64_t drawn = tile.render_stamp;
        tile_face(app, tile, ui);
        // Tiles that hold a face are looked after by the drawing within this range.
        if (home.art_from >= home.art_to) home.art_from = home.art_to = i;
        home.art_from = std::min(home.art_from, i);
        home.art_to = std::max(home.art_to, i + 1);
        if (tile.render_stamp != drawn) return true;
    }
    return false;
}

// Clearing art_requested is what lets tile_face fetch the pictures again when the tile next shows.
// The "+" tile is left alone, as it has no pictures to give back.
void release_tile_art(HomeTile& tile) {
    if (!tile.id || (!tile.render_cache && !tile.art_requested)) return;
    tile.render_cache.reset();
    tile.cover_image.reset();
    tile.inset_image.reset();
    tile.art_requested = false;
}

Pixmap render_tile_face(App& app, const HomeTile& tile, float ui_scale, Pixmap storage) {
    const float s = current_tile_scale();
    const float w = home_tile_width(tile);
    const float slot_w = w + 40, slot_h = 340 * s + 50;
    const auto pixels = [&](float v) { return uint32_t(std::clamp(std::ceil(v * ui_scale), 1.f, 32767.f)); };
    Canvas c(0, 0, app.fonts, ui_scale);
    // The slot's size leaves out tile.scale, so the sizes match throughout a focus tween and the
    // old memory is reused. It has to be cleared first, or the previous face would show through
    // the transparent margin.
    if (storage.width == pixels(slot_w) && storage.height == pixels(slot_h)) {
        std::fill(storage.data.begin(), storage.data.end(), uint8_t(0));
        c.pixmap = std::move(storage);
    } else {
        c.pixmap = Pixmap(pixels(slot_w), pixels(slot_h));
    }
    if (!app.fonts) return std::move(c.pixmap);
    const float k = ui_scale * tile.scale * s;
    c.set_transform(Transform{k, 0, 0, k, ui_scale * slot_w / 2, ui_scale * slot_h / 2});

    const Rgbf accent = app.backdrop.palette.accent;
    const Rgbf secondary = app.backdrop.palette.secondary;
    // The 26 in a featured tile's width doesn't scale with s, so the width is divided back into
    // drawing units: at s 0.5, w is 276 and wt 552. The s > 0 test guards the division.
    const float wt = tile.featured && s > 0 ? w / s : 250;

    // The glow lies outside the tile, so it is drawn before the clip is set. The save that follows
    // is matched by the restore inside whichever face function runs.
    if (tile.focused) draw_focus_glow(c, wt, accent, secondary);
    save(c);
    clip_rounded_rect(c, -wt / 2, -170, wt, 340, 9);
    if (!tile.id)
        draw_add_face(c, tile, accent);
    else if (tile.featured)
        draw_featured_face(c, tile, wt, accent);
    else
        draw_game_face(c, tile, accent);
    return take_pixmap(c);
}

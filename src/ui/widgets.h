#pragma once
// Small drawing routines that several pages share: the prompt row at the bottom of pages and
// dialogs, the logo mark, the width of the home tab chips, a game tile's picture, and the pieces
// of the focused-tile animation. Everything is in logical units.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/picture_cache.h"
#include "gfx/text.h"
#include "ui/hints.h"

struct FontSet;

// Draws the prompts left to right from x; every item shares the centre line y + 24.
void draw_hint_row(Canvas& canvas, float x, float y, std::span<const HintItem> items);

// The logo mark inside the 44 x 44 box at (x, y), in the interface's accent and secondary colours
// (whole-number channels, as the backdrop publishes them).
void draw_logo_mark(Canvas& canvas, const Rgba& accent, const Rgba& secondary, float x, float y);

// The hue a game's name gives its pictureless tile, from the MD5 of the name's bytes: the same
// name always looks the same. hsv_colour turns a hue, saturation and value into an opaque colour.
float name_hue(std::string_view name);
Rgba hsv_colour(float h, float s, float v);

// Width of the home tab chip row for these texts (drawn in capitals).
float measure_chip_row(FontSet& fonts, std::span<const std::string> texts, bool compact);

// What a tile shows: the cover filled to the tile's pixel size, else the program icon, else
// neither (the caller draws a placeholder). Pixmaps are premultiplied. While the cover is still
// being made it is not done: the tile shows its face and asks again at its next frame.
struct TileArt {
    std::shared_ptr<const Pixmap> cover;
    std::shared_ptr<const Pixmap> icon;
    bool done = true;
};

// The game's fields a tile picture is made from.
struct TileGameFields {
    std::string kind;  // "pc", "ps3" or "xbox360"
    std::string path;
    std::string icon_path;
    std::string cover;
    std::string background;
};

// The picture cache's cover of a picture file: decoded to cover twice tw x th, then cut to w x h
// from its middle. None while it is being made; null when the file gives no picture.
std::optional<std::shared_ptr<const Pixmap>> request_cover_picture(const std::string& path, uint32_t tw, uint32_t th,
                                                                   uint32_t w, uint32_t h, PicturePriority priority);
// The cover for a tile of 250 x 340 logical units times the tile scale and the given scale, from
// the picture cache; callers keep the finished result with the tile.
TileArt make_cover_image(const TileGameFields& game, float scale, PicturePriority priority = PicturePriority::Shown);
// The same with the cover picture already looked up (none when there is none).
TileArt make_cover_image_from(const TileGameFields& game, const std::optional<std::string>& cover_path, float scale,
                              PicturePriority priority = PicturePriority::Shown);

// A slanted band of light sweeping across a rounded tile as the phase goes from 0 to 1.
void draw_shine_band(Canvas& canvas, float x, float y, float w, float h, float phase, float intensity);

// A point on a tile's rounded outline and the outward normal there.
struct OutlinePoint {
    float x = 0, y = 0, nx = 0, ny = 0;
};
// The point at fraction t of the perimeter, clockwise from the left end of the top edge (t wraps).
OutlinePoint outline_point(float x, float y, float w, float h, float t);

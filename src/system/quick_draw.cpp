// The quick menu's panel: it slides in from the left over a dimmed page, with the signed-in
// profile (or the logo), the clock, the game that runs, and the rows with their values.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/app.h"
#include "core/game.h"
#include "gfx/canvas.h"
#include "gfx/text.h"
#include "gfx/theme.h"
#include "screens/home.h"
#include "system/quick.h"
#include "ui/hints.h"
#include "ui/widgets.h"

namespace {

constexpr TextStyle kQuickName{17.333f, 0, 600};
constexpr TextStyle kWord{20, 5, 300};
constexpr TextStyle kClockStyle{17.333f, 0, 400};
constexpr TextStyle kGameLine{14, 0, 400};
constexpr TextStyle kQuickLabel{16.667f, 0, 400};
constexpr TextStyle kQuickValue{13.333f, 0, 600};
const Rgba kPanel{10, 18, 36, 244};
// Label colour of Restart, Shut down and Exit while they are not selected.
const Rgba kWarm = parse_hex_colour("#ffb4b4");

std::string_view item_label(QuickItem item) {
    switch (item) {
        case QuickItem::BackToGame: return "Back to the game";
        case QuickItem::Home: return "Home";
        case QuickItem::Library: return "Library";
        case QuickItem::Volume: return "Volume";
        case QuickItem::Fullscreen: return "Fullscreen";
        case QuickItem::DisplaySettings: return "Display settings";
        case QuickItem::ControllerSettings: return "Controller settings";
        case QuickItem::Settings: return "Settings";
        case QuickItem::Minimise: return "Minimise URVO";
        case QuickItem::Sleep: return "Sleep";
        case QuickItem::Restart: return "Restart";
        case QuickItem::ShutDown: return "Shut down";
        case QuickItem::Exit: return "Exit URVO";
    }
    // Reached only by a value outside the enum, which would be drawn as a row without a label.
    return "";
}

// Joins the points in the order given and leaves the path open; an empty list gives an empty path.
Path polyline(std::initializer_list<Point> points) {
    Path p;
    bool first = true;
    for (Point q : points) {
        if (first)
            p.move_to(q.x, q.y);
        else
            p.line_to(q.x, q.y);
        first = false;
    }
    return p;
}

// An arc of `steps` segments around (cx, cy), angles in radians, y downwards.
Path arc(float cx, float cy, float r, float from, float to, int steps) {
    Path p;
    // Both ends are included, so there are steps + 1 points: 10 steps from -0.8 to 0.8 give 11
    // points, 0.16 radians apart.
    for (int i = 0; i <= steps; ++i) {
        const float a = from + (to - from) * float(i) / float(steps);
        const float x = cx + r * std::cos(a), y = cy + r * std::sin(a);
        if (i == 0)
            p.move_to(x, y);
        else
            p.line_to(x, y);
    }
    return p;
}

// Line art for each item inside a box of about 20 x 20 around (cx, cy).
void draw_icon(Canvas& canvas, QuickItem item, float cx, float cy, const Rgba& c) {
    constexpr float kW = 1.8f;
    constexpr float pi = std::numbers::pi_v<float>;
    // Binds the colour and stroke width that the straight strokes of the icons share.
    auto line = [&](float x0, float y0, float x1, float y1) { draw_line(canvas, x0, y0, x1, y1, c, kW, true); };
    switch (item) {
        case QuickItem::BackToGame:
            stroke_rounded_rect(canvas, cx - 10, cy - 6, 20, 12, 6, c, kW, false);
            line(cx - 6, cy - 2.5f, cx - 6, cy + 2.5f);
            line(cx - 8.5f, cy, cx - 3.5f, cy);
            fill_circle(canvas, cx + 5, cy, 1.5f, 1.5f, c);
            break;
        case QuickItem::Home:
            stroke_path(canvas, polyline({{cx - 9, cy - 1}, {cx, cy - 9}, {cx + 9, cy - 1}}), c, kW, true, false);
            stroke_path(canvas, polyline({{cx - 6.5f, cy - 3}, {cx - 6.5f, cy + 8}, {cx + 6.5f, cy + 8}, {cx + 6.5f, cy - 3}}),
                        c, kW, true, false);
            break;
        case QuickItem::Library:
            // Offsets -9 and 1 with 8-unit squares cover -9 to -1 and 1 to 9, which centres the
            // grid with a gap of 2.
            for (float dy : {-9.f, 1.f})
                for (float dx : {-9.f, 1.f}) stroke_rounded_rect(canvas, cx + dx, cy + dy, 8, 8, 2, c, kW, false);
            break;
        case QuickItem::Volume:
            // polygon_path may give no path; the speaker is then left out and the sound wave is
            // still drawn.
            if (auto speaker = polygon_path(
                    {{cx - 9, cy - 3}, {cx - 5, cy - 3}, {cx, cy - 8}, {cx, cy + 8}, {cx - 5, cy + 3}, {cx - 9, cy + 3}}))
                fill_path(canvas, *speaker, c);
            // Angle 0 points right, so this range of about 46 degrees either way opens towards the
            // right of the speaker.
            stroke_path(canvas, arc(cx + 1, cy, 7, -0.8f, 0.8f, 10), c, kW, true, false);
            break;
        case QuickItem::Fullscreen:
            stroke_path(canvas, polyline({{cx - 9, cy - 4}, {cx - 9, cy - 8}, {cx - 5, cy - 8}}), c, kW, true, false);
            stroke_path(canvas, polyline({{cx + 5, cy - 8}, {cx + 9, cy - 8}, {cx + 9, cy - 4}}), c, kW, true, false);
            stroke_path(canvas, polyline({{cx + 9, cy + 4}, {cx + 9, cy + 8}, {cx + 5, cy + 8}}), c, kW, true, false);
            stroke_path(canvas, polyline({{cx - 5, cy + 8}, {cx - 9, cy + 8}, {cx - 9, cy + 4}}), c, kW, true, false);
            break;
        case QuickItem::DisplaySettings:
            stroke_rounded_rect(canvas, cx - 10, cy - 8, 20, 13, 2, c, kW, false);
            line(cx, cy + 5, cx, cy + 8);
            line(cx - 5, cy + 9, cx + 5, cy + 9);
            break;
        case QuickItem::ControllerSettings:
            stroke_rounded_rect(canvas, cx - 10, cy - 6, 20, 12, 4, c, kW, false);
            fill_circle(canvas, cx - 5, cy, 1.5f, 1.5f, c);
            fill_circle(canvas, cx + 5, cy, 1.5f, 1.5f, c);
            line(cx - 2, cy + 3, cx + 2, cy + 3);
            break;
        case QuickItem::Settings:
            stroke_circle(canvas, cx, cy, 5, 5, c, kW);
            // Eight teeth, 45 degrees apart. They start at radius 6.5, clear of the ring, whose
            // stroke ends at 5 + 0.9.
            for (int k = 0; k < 8; ++k) {
                const float a = float(k) * pi / 4;
                line(cx + 6.5f * std::cos(a), cy + 6.5f * std::sin(a), cx + 9.5f * std::cos(a), cy + 9.5f * std::sin(a));
            }
            break;
        case QuickItem::Minimise: draw_line(canvas, cx - 8, cy + 6, cx + 8, cy + 6, c, 2.2f, true); break;
        case QuickItem::Sleep:
            fill_circle(canvas, cx, cy, 8, 8, c);
            fill_circle(canvas, cx + 4, cy - 3, 7, 7, kPanel);
            break;
        case QuickItem::Restart: {
            // With y downwards -pi/2 is the top and growing angles run clockwise. The arc starts
            // 0.5 radians after the top and stops 0.3 before it, which leaves a gap of 0.8.
            stroke_path(canvas, arc(cx, cy, 8, -pi / 2 + 0.5f, pi * 1.5f - 0.3f, 20), c, kW, true, false);
            // The same angle as the start of the arc above, so that the arrowhead's tip sits on
            // the arc's end; change both together.
            const float a = -pi / 2 + 0.5f, ex = cx + 8 * std::cos(a), ey = cy + 8 * std::sin(a);
            stroke_path(canvas, polyline({{ex - 4, ey - 3}, {ex, ey}, {ex - 4.5f, ey + 2.5f}}), c, kW, true, false);
            break;
        }
        case QuickItem::ShutDown:
            // The gap of 0.7 radians on each side of the top makes room for the vertical stroke
            // that follows.
            stroke_path(canvas, arc(cx, cy + 1, 8, -pi / 2 + 0.7f, pi * 1.5f - 0.7f, 20), c, kW, true, false);
            line(cx, cy - 9, cx, cy);
            break;
        case QuickItem::Exit:
            stroke_path(canvas, polyline({{cx + 2, cy - 9}, {cx - 8, cy - 9}, {cx - 8, cy + 9}, {cx + 2, cy + 9}}), c, kW,
                        true, false);
            line(cx - 3, cy, cx + 9, cy);
            stroke_path(canvas, polyline({{cx + 5, cy - 4}, {cx + 9, cy}, {cx + 5, cy + 4}}), c, kW, true, false);
            break;
    }
}

// R is the row's right edge and y its top. The bar starts at y + 19 and is 6 high, so its middle
// lies at 22, half of the row's 44.
void draw_volume_value(Canvas& canvas, const QuickMenu& menu, float R, float y) {
    // Without a readable level a bar or number would be made up, so the row shows the keys that
    // still change the volume.
    if (menu.mute == VolumeReading::Unreadable) {
        draw_text_box(canvas, R - 170, y, 160, 44, "< - / + >", kQuickValue, white(200), true, HAlign::Right);
        return;
    }
    const bool muted = menu.mute == VolumeReading::Muted;
    fill_rounded_rect(canvas, R - 170, y + 19, 120, 6, 3, white(50));
    // Capped at 100 so that the fill cannot run past the 120-unit track: a volume of 50 fills 60
    // units.
    const float filled = float(std::min<uint8_t>(menu.volume, 100)) * 120 / 100;
    // Muting dims the bar but keeps its length, so the level that is set remains visible. At zero
    // nothing is drawn.
    if (filled > 0) fill_rounded_rect(canvas, R - 170, y + 19, filled, 6, 3, white(muted ? 110 : 255));
    const std::string text = muted ? "Muted" : std::to_string(menu.volume);
    draw_text_box(canvas, R - 44, y, 40, 44, text, kQuickValue, white(230), true, HAlign::Left);
}

void draw_fullscreen_switch(Canvas& canvas, bool on, bool selected, const Rgba& accent, float R, float y) {
    // A selected row is itself filled with the accent, where an accent track would disappear;
    // there the track turns white and the knob takes the accent.
    const Rgba track = !on ? white(45) : selected ? white(255) : accent;
    fill_rounded_rect(canvas, R - 56, y + 11, 40, 22, 11, track);
    const Rgba knob = on && selected ? accent : white(255);
    // The track spans R - 56 to R - 16, so both knob positions sit 11 units from their end, the
    // radius of its rounded caps.
    fill_circle(canvas, on ? R - 27 : R - 45, y + 22, 8, 8, knob);
}

}  // namespace

// Lays everything out afresh from the state on each call and does not test menu.open; that is left
// to the caller. The list comes from the same function that quick_menu_input uses, so an index
// means the same row in both while the running game stays the same.
void draw_quick_menu(App& app, Canvas& canvas, float W, float H) {
    QuickMenu& menu = app.quick;
    const std::vector<QuickItem> items = quick_menu_items(app.launch.running);
    const BackdropPalette& palette = app.backdrop.palette;
    const Rgba accent{std::round(palette.accent.r), std::round(palette.accent.g), std::round(palette.accent.b), 255};
    const Rgba accent8{float(palette.accent_rgb.r), float(palette.accent_rgb.g), float(palette.accent_rgb.b), 255};
    const Rgba secondary8{float(palette.secondary_rgb.r), float(palette.secondary_rgb.g),
                          float(palette.secondary_rgb.b), 255};

    // A start time later than now counts as zero elapsed, which holds the panel at its starting
    // position.
    const float t = float(std::max(0.0, seconds_between(menu.opened, mono_now())));
    // Eases out over 0.26 s: halfway, at 0.13 s, e is already 1 - 0.5^5, about 0.97. Without the
    // cap at 1, e would go past 1 and push the panel beyond its resting place.
    const float e = 1 - std::pow(1 - std::min(t / 0.26f, 1.f), 5.f);
    fill_rect(canvas, 0, 0, W, H, Rgba{0, 0, 0, 165 * e});

    const float w = std::min(W - 40, 420.f), h = H - 48;
    // At e = 0 the right edge is at 24 - 30 = -6, just off the screen; at e = 1 the panel rests at
    // 24. Everything inside is placed relative to x and so slides along with it.
    const float x = 24 - (1 - e) * (w + 30);
    // Recorded while sliding too, so the pointer is tested against the panel where it was last
    // drawn.
    menu.panel_rect = {x, 24, w, h};
    fill_rounded_rect(canvas, x, 24, w, h, 18, kPanel);
    // The half-unit inset keeps the one-unit border within the panel's fill.
    stroke_rounded_rect(canvas, x + 0.5f, 24.5f, w - 1, h - 1, 18, white(40), 1, false);

    if (app.profile) {
        draw_avatar(canvas, app.avatars, *app.profile, x + 44, 68, 20, std::nullopt);
        draw_text_fitted(canvas, x + 76, 46, w - 200, 44, app.profile->gamertag, kQuickName, white(255), true, HAlign::Left, 1);
    } else {
        draw_logo_mark(canvas, accent8, secondary8, x + 20, 46);
        draw_text_box(canvas, x + 76, 46, w - 200, 44, "URVO", kWord, white(255), true, HAlign::Left);
    }
    draw_text_box(canvas, x + w - 140, 46, 116, 44, clock_text(), kClockStyle, white(220), true, HAlign::Right);

    const GameEntry* game = nullptr;
    // The name needs a running game, an id and a match in the configured games. If one is missing,
    // game stays null, the line is left out and the rows move up by 24.
    if (app.launch.running && !app.launch.launching_id.empty()) game = find_game(app.config.games, app.launch.launching_id);
    if (game)
        draw_text_fitted(canvas, x + 24, 100, w - 48, 22, "Playing: " + game->name, kGameLine, accent, true, HAlign::Left,
                         1);
    const float divider = game ? 128 : 104;
    draw_line(canvas, x + 18, divider, x + w - 18, divider, white(30), 1, false);

    const float y0 = divider + 10;
    const size_t count = items.size();
    // Rows take 48 units each and 70 are kept free at the bottom for the hints. With H = 720 and
    // no game line, h is 672 and y0 is 114, so 512 / 48 gives 10 rows. The minimum of 3 also keeps
    // a negative result on a very low window from being converted to size_t.
    const size_t shown = size_t(std::max(3.f, std::floor((24 + h - 70 - y0) / 48)));
    // Clamped in a local copy because the game may have ended since the last input; drawing leaves
    // menu.selection alone.
    const size_t selection = std::min(menu.selection, count - 1);
    // Scrolls just far enough to make the selection the last visible row: selection 11 with 10
    // rows shown gives first = 2. Comparing selection + 1 with shown avoids an unsigned
    // subtraction below zero.
    const size_t first = selection + 1 > shown ? selection + 1 - shown : 0;
    const size_t end = std::min(count, first + shown);
    const bool fullscreen = app.window && app.window->is_fullscreen();
    const float R = x + w - 12;
    // Only rows drawn in this frame are recorded, so rows scrolled out of view cannot be hit.
    menu.hit_rects.clear();
    for (size_t i = first; i < end; ++i) {
        const float y = y0 + float(i - first) * 48;
        const QuickItem item = items[i];
        const bool selected = i == selection;
        // Stores the index in the whole list, not the position on screen: with first = 2 the top
        // row carries index 2. Rows are 44 high at a pitch of 48, so the 4 units between them
        // belong to no row.
        menu.hit_rects.push_back({{x + 12, y, w - 24, 44}, i});
        if (selected) fill_rounded_rect(canvas, x + 12, y, w - 24, 44, 10, accent);
        const Rgba ink = selected ? text_on_fill(accent) : white(255);
        draw_icon(canvas, item, x + 38, y + 22, selected ? ink : white(200));
        // A selected row drops the warning tint and uses the ink chosen to suit the accent fill.
        const bool warm = !selected && (item == QuickItem::Restart || item == QuickItem::ShutDown || item == QuickItem::Exit);
        draw_text_box(canvas, x + 64, y, w - 84, 44, item_label(item), kQuickLabel, warm ? kWarm : ink, true, HAlign::Left);
        if (item == QuickItem::Volume) draw_volume_value(canvas, menu, R, y);
        if (item == QuickItem::Fullscreen) draw_fullscreen_switch(canvas, fullscreen, selected, accent, R, y);
    }
    // The arrows appear only when rows are hidden on that side. The upper one is placed 12 units
    // above the divider in either layout.
    if (first > 0) draw_chevron(canvas, x + 12, w - 24, game ? 116 : 92, false);
    // 52 is the row's height of 44 plus 8, which puts the arrow just under the last visible row.
    if (end < count) draw_chevron(canvas, x + 12, w - 24, y0 + float(end - first - 1) * 48 + 52, true);

    const std::vector<HintItem> hints = build_hint_items(app, kHintsQuickMenu);
    // Starts 58 units above the panel's bottom edge, inside the 70 that the row count leaves free.
    draw_hint_row(canvas, x + 18, 24 + h - 58, hints);
}

// The home page: top bar (logo, wordmark, tab chips, clock, controller, profile button), the
// heading line with the system status icons, the tile row, the focused tile's detail block, the
// prompts and the credit footer. Records the tab chip and profile button rectangles for the mouse.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "core/choice.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/fs.h"
#include "ui/hints.h"
#include "gfx/page_layer.h"
#include "gfx/text.h"
#include "ui/widgets.h"
#include "library/sort.h"
#include "screens/home.h"

#ifndef URVO_MAKER_NAME
// Only a fallback for builds that don't define the name themselves. It must stay a string literal,
// because draw_home joins it to the footer's other literals at compile time.
#define URVO_MAKER_NAME "the URVO developers"
#endif

namespace {

constexpr Rgba kSoftWhite{255, 255, 255, 215};
// Marks the states worth noticing among the status icons: a battery at 20% or below while not
// charging, no connection, and sound that is muted or at zero.
const Rgba kWarningOrange = parse_hex_colour("#ffb35c");

const TextStyle kWordmark{34.666668f, 8, 300};
const TextStyle kChipLarge{17.333334f, 1.5f, 600};
const TextStyle kChipCompact{14.666667f, 0.8f, 600};
const TextStyle kClock{16, 0, 400};
const TextStyle kName{16, 0, 600};
const TextStyle kSmallBold{13.333333f, 0, 600};
const TextStyle kSmall{13.333333f, 0, 400};
const TextStyle kHeading{14.666667f, 3, 600};
const TextStyle kStatus{14, 0, 400};
const TextStyle kTitle{34.666668f, 0, 300};
const TextStyle kInfo{16, 0, 400};
const TextStyle kFooter{12, 0.5f, 400};

// The order is a contract: a label's position is the index stored in its hit rectangle and the one
// compared with TabRowPlace. The first five also line up with kHomeTabs, where "Home" stands for
// the key "all". Reordering the labels alone would underline and outline the wrong chips.
const std::vector<std::string> kChipLabels = {"Home", "Recent", "Favourites", "New", "Consoles", "Library", "Settings"};

// NaN counts as "no value" on either side. An own time of NaN gives way to the store's, and a
// store time of NaN loses because the comparison is then false: (5, NaN) gives 5. The result is
// NaN only when both are.
double larger_time(double own, double store) {
    if (std::isnan(own)) return store;
    return own < store ? store : own;
}

// The last n characters of a text.
std::string_view last_chars(std::string_view text, size_t n) {
    // Finds the byte size of the leading len - n characters and skips it, so a character of
    // several bytes is never split. The result is a view into the caller's text and must not
    // outlive it.
    size_t len = utf8_length(text);
    if (len <= n) return text;
    return text.substr(utf8_prefix(text, len - n).size());
}

// What the drawing helpers share for one frame. It refers to the canvas's font set rather than
// owning one, so it must not be kept beyond draw_home.
struct Frame {
    FontSet& fonts;
    float W, H;
    Rgbf accent, secondary;
    Rgb8 accent_rgb, secondary_rgb;
};

struct TopBar {
    float chips_end = 0;
    float indicator_right = 0;
};

// The chips from Home to Settings; returns where their row ends.
float draw_tab_chips(App& app, Canvas& canvas, const Frame& f, float chip_x0, float available) {
    HomeState& home = app.home;
    // The large chips are used only when the whole row fits at that size; otherwise every chip
    // turns compact, so the sizes never mix.
    const bool compact = available < measure_chip_row(f.fonts, kChipLabels, false);
    const TextStyle& style = compact ? kChipCompact : kChipLarge;
    // m is the padding on each side of a label and gap the distance between labels, so
    // neighbouring outlines stay gap - 2m apart: 18 units when large, 10 when compact. The hit
    // areas therefore never overlap.
    const float m = compact ? 10 : 14, gap = compact ? 30 : 46;
    const size_t current = home_tab_index(home.home_tab);

    std::vector<PageHit> rects;
    float tx = chip_x0 + 4;
    for (size_t i = 0; i < kChipLabels.size(); ++i) {
        std::string label = upper_each(kChipLabels[i]);
        // The measure already holds the spacing once; the chip adds it once more, as the row's
        // measure does.
        float tw = measure_text(f.fonts, label, style) + style.spacing * float(utf8_length(label));
        rects.push_back(PageHit{{tx - m, 37, tw + 2 * m, 40}, i});
        // The cursor and the current tab are separate marks: the cursor gets an outlined pill, and
        // only while the tab row has the focus; the current tab gets the underline. Library and
        // Settings can hold the cursor but are never current, since they are not tab keys.
        const bool cursor = home.tab_row_focus && size_t(home.tab_cursor) == i;
        if (cursor) {
            fill_rounded_rect(canvas, tx - m, 37, tw + 2 * m, 40, 20, with_alpha(f.accent, 38));
            stroke_rounded_rect(canvas, tx - m, 37, tw + 2 * m, 40, 20, with_alpha(f.accent, 255), 2, false);
        }
        draw_text_box(canvas, tx, 41, tw + 4, 32, label, style, white(i == current || cursor ? 255 : 140), true,
                      HAlign::Left);
        if (i == current)
            fill_rounded_rect_with(canvas, tx, 74, tw, 3.5f, 1.75f,
                                   LinearGradient{{tx, 0}, {tx + tw, 0}, {{0, with_alpha(f.accent, 255)}, {1, with_alpha(f.secondary, 255)}}});
        tx += tw + gap;
    }
    home.tab_chip_rects = std::move(rects);
    // The end comes from the same measure that chose the chip size, plus 24 units of space. The
    // profile button and the controller text treat it as the limit they may not cross.
    return chip_x0 + measure_chip_row(f.fonts, kChipLabels, compact) + 24;
}

// Turns seconds into whole minutes, rounded down: 5400 gives "  -  1h 30m", 59 gives "  -  0m".
// Negative and NaN input end up as 0 through std::max, whose argument order matters for NaN;
// infinity is caught by the finite check. The cap at 1e15 keeps the conversion to an integer
// defined.
std::string profile_play_text(double seconds) {
    double minutes = std::floor(std::max(0.0, seconds / 60));
    if (!std::isfinite(minutes)) minutes = 0;
    auto whole = uint64_t(std::min(minutes, 1e15));
    if (whole >= 60) return fmt::format("  -  {}h {}m", whole / 60, whole % 60);
    return fmt::format("  -  {}m", whole);
}

// The profile button; returns its left edge.
float draw_profile_button(App& app, Canvas& canvas, const Frame& f, const Profile& profile, float right_edge,
                          float chips_end) {
    const std::string credits = format_thousands(profile.credits) + " Credits";
    const std::string play = profile_play_text(profile.total_seconds);
    const float nw = measure_text(f.fonts, profile.gamertag, kName);
    const float crw = measure_text(f.fonts, credits, kSmallBold);
    const float pw = measure_text(f.fonts, play, kSmall);
    // The name and the credits line sit one above the other, so the wider one sets the width. The
    // 56 units before the text hold the avatar, which ends at 44 (centre 24, radius 20); 18 units
    // follow the text.
    const float text_w = std::max(nw, crw + 16.666667f + pw);
    const float full_w = 56 + text_w + 18;
    // If the full button would reach into the chips, it shrinks to a 48 by 48 circle with just the
    // avatar.
    const bool compact = right_edge - full_w < chips_end;
    const float width = compact ? 48 : full_w;
    const float bx = right_edge - width;

    const ProfileColour& pc = profile_colour(profile.colour);
    fill_rounded_rect(canvas, bx, 33, width, 48, 24, Rgba{4, 12, 28, 170});
    // Inset by half a unit on every side so that the one-unit outline stays within the filled
    // shape.
    stroke_rounded_rect(canvas, bx + 0.5f, 33.5f, width - 1, 47, 24, Rgba{float(pc.r), float(pc.g), float(pc.b), 170}, 1,
                        false);
    draw_avatar(canvas, app.avatars, profile, bx + 24, 57, 20, std::nullopt);
    if (!compact) {
        draw_text_box(canvas, bx + 56, 35, text_w + 10, 24, profile.gamertag, kName, kWhite, true, HAlign::Left);
        float bw = draw_credits_badge(canvas, bx + 56, 67.56f, profile.credits, kSmallBold, " Credits");
        // Text boxes drop the blanks a line starts with, so the play text's lead-in is stepped over.
        const size_t lead = play.find_first_not_of(' ');
        // profile_play_text starts its text with two blanks and a dash, so lead is 2 and never
        // npos. The width of the blanks is added to the x position instead.
        const float lead_w = measure_text(f.fonts, std::string_view(play).substr(0, lead), kSmall);
        draw_text_box(canvas, bx + 56 + bw + lead_w, 56, 200, 24, std::string_view(play).substr(lead), kSmall,
                      white(170), true, HAlign::Left);
    }
    app.home.profile_button_rect = Rect{bx, 33, width, 48};
    return bx;
}

// Space is handed out in a fixed order: the clock is measured first, the chips get what remains,
// the profile button fits between the chips' end and the clock, and the controller text takes what
// is left of that. Each step needs the edge found by the one before.
void draw_top_bar(App& app, Canvas& canvas, const Frame& f) {
    const Rgba accent8{float(f.accent_rgb.r), float(f.accent_rgb.g), float(f.accent_rgb.b), 255};
    const Rgba secondary8{float(f.secondary_rgb.r), float(f.secondary_rgb.g), float(f.secondary_rgb.b), 255};
    draw_logo_mark(canvas, accent8, secondary8, 70, 30);
    const float ww = measure_text(f.fonts, "URVO", kWordmark);
    draw_text_box(canvas, 124, 30, ww + 6, 54, "URVO", kWordmark, kWhite, true, HAlign::Left);

    const float chip_x0 = 124 + ww + 40;
    const std::string clock = clock_text();
    const float cw = measure_text(f.fonts, clock, kClock);
    // The 70 units kept for a profile are the compact button's 48 plus the 22 left between it and
    // the controller text, so the chips are sized for the smallest button, not the full one.
    const float available = (f.W - 70) - cw - 24 - (app.profile ? 70.f : 0.f) - chip_x0 - 24;
    const float chips_end = draw_tab_chips(app, canvas, f, chip_x0, available);

    draw_text_box(canvas, (f.W - 70) - cw - 4, 30, cw + 8, 54, clock, kClock, parse_hex_colour("#dce8fa"), true,
                  HAlign::Right);
    const float right_edge = (f.W - 70) - cw - 24;

    float indicator_right = right_edge;
    if (app.profile)
        indicator_right = draw_profile_button(app, canvas, f, *app.profile, right_edge, chips_end) - 22;
    else
        app.home.profile_button_rect.reset();

    const std::string& name = app.pads.summary;
    const std::string text = name.empty() ? "\u25CB  No controller" : "\u25CF  " + name;
    const Rgba colour = name.empty() ? parse_hex_colour("#8fa3c4") : with_alpha(f.accent, 255);
    const float tw = measure_text(f.fonts, text, kClock);
    // The controller text is dropped whole rather than shortened when it would run into the chips.
    if (indicator_right - tw >= chips_end)
        draw_text_box(canvas, indicator_right - tw - 4, 30, tw + 8, 54, text, kClock, colour, true, HAlign::Right);
}

void draw_globe(Canvas& canvas, float X, float cy, const Rgba& c) {
    stroke_circle(canvas, X, cy, 7.5f, 7.5f, c, 1.4f);
    stroke_circle(canvas, X, cy, 3.15f, 7.5f, c, 1.1f);
    draw_line(canvas, X - 7.5f, cy, X + 7.5f, cy, c, 1.1f, false);
}

// Lays the icons out from right to left. R is the right edge for the next icon and moves only when
// one is drawn, so a hidden battery or globe leaves no hole.
void draw_status_icons(App& app, Canvas& canvas, const Frame& f, float cy) {
    // Until the first probe answers there is nothing true to show.
    if (!app.status.received) return;
    const auto& b = app.status.bytes;
    // How the status bytes are read here: the volume shows only when byte 0 is 1; a power byte of
    // 2 hides the battery and 1 means charging; an online byte of 2 hides the globe, 1 draws it
    // plain and other values strike it through.
    const bool volume_known = b[0] == 1, muted = b[2] == 1;
    const uint8_t volume = b[1], power = b[3], battery = b[4], online = b[5];
    float R = f.W - 70;

    if (power != 2) {
        const bool charging = power == 1;
        const Rgba c = battery <= 20 && !charging ? kWarningOrange : kSoftWhite;
        stroke_rounded_rect(canvas, R - 25, cy - 5.5f, 22, 11, 2.5f, c, 1.4f, false);
        fill_rect(canvas, R - 2.5f, cy - 2.5f, 2, 5, c);
        // The body is 22 wide with 2 units free at each end, which leaves 18 for a full charge:
        // 50% fills 9. The minimum of 1 keeps a sliver visible when nearly empty.
        fill_rounded_rect(canvas, R - 23, cy - 3.5f, std::max(1.f, 18.f * float(battery) / 100), 7, 1.2f,
                          charging ? parse_hex_colour("#7ee0a6") : c);
        if (charging) {
            const float X = R - 14;
            if (auto bolt = polygon_path({{X + 1.5f, cy - 7},
                                          {X - 3.5f, cy + 1},
                                          {X, cy + 1},
                                          {X - 1.5f, cy + 7},
                                          {X + 3.5f, cy - 1},
                                          {X, cy - 1}}))
                fill_path(canvas, *bolt, kWhite);
        }
        const std::string text = fmt::format("{}%", battery);
        const float tw = measure_text(f.fonts, text, kStatus);
        const float tx = R - 25 - tw - 6;
        draw_text_box(canvas, tx, cy - 10, tw + 4, 20, text, kStatus, c, true, HAlign::Left);
        R = tx - 16;
    }
    if (online != 2) {
        const float X = R - 7.5f;
        if (online == 1) {
            draw_globe(canvas, X, cy, kSoftWhite);
        } else {
            draw_globe(canvas, X, cy, kWarningOrange);
            draw_line(canvas, X - 8.5f, cy + 8.5f, X + 8.5f, cy - 8.5f, kWarningOrange, 1.8f, true);
        }
        R = X - 7.5f - 16;
    }
    if (volume_known) {
        if (auto speaker = polygon_path(
                {{R - 18, cy - 3}, {R - 14, cy - 3}, {R - 9, cy - 7.5f}, {R - 9, cy + 7.5f}, {R - 14, cy + 3}, {R - 18, cy + 3}}))
            fill_path(canvas, *speaker, kSoftWhite);
        if (volume == 0 || muted) {
            draw_line(canvas, R - 6, cy - 4, R, cy + 4, kWarningOrange, 1.6f, true);
            draw_line(canvas, R, cy - 4, R - 6, cy + 4, kWarningOrange, 1.6f, true);
        } else {
            // One arc up to 33, two from 34 to 66, three from 67. Zero never gets here, as it is
            // drawn with the cross above.
            const int arcs = volume <= 33 ? 1 : volume <= 66 ? 2 : 3;
            for (int k = 0; k < arcs; ++k) {
                const float r = 4 + 3.5f * float(k);
                Path arc;
                for (int i = 0; i < 9; ++i) {
                    // Nine points in steps of 0.2125 radians run from -0.85 to +0.85, which
                    // approximates an arc opening to the right around the speaker's front edge.
                    const float a = -0.85f + 0.2125f * float(i);
                    const float x = R - 9 + r * std::cos(a), y = cy - r * std::sin(a);
                    if (i == 0)
                        arc.move_to(x, y);
                    else
                        arc.line_to(x, y);
                }
                stroke_path(canvas, arc, kSoftWhite, 1.4f, true, false);
            }
        }
    }
}

// The top of each block of the page, from heading to footer, and the line heights those tops were
// computed with.
struct Layout {
    float head_y, row_y, title_y, info_y, hint_y, foot_y;
    float lh_head, lh_title, lh_info, lh_foot;
};

Layout vertical_layout(const FontSet& fonts, float H) {
    const float s = current_tile_scale();
    Layout l{};
    l.lh_head = line_height(fonts, kHeading);
    l.lh_title = line_height(fonts, kTitle);
    l.lh_info = line_height(fonts, kInfo);
    l.lh_foot = line_height(fonts, kFooter);
    // This sum must list the same heights and gaps as the steps below, plus 18 units under the
    // footer; change one and the other has to follow, or the page no longer ends 18 units above
    // the bottom edge.
    const float content = 90 + l.lh_head + 6 + (340 * s + 50) + 16 + l.lh_title + 6 + l.lh_info + 6 + 48 + 6 +
                          l.lh_foot + 18;
    // Spare height goes two fifths above the heading and three fifths between the info line and
    // the prompts: with 100 to spare, the heading starts at 130 instead of 90 and the prompts gain
    // 60. On a page shorter than the content nothing shrinks, and the lower blocks may pass the
    // bottom edge.
    const float free = std::max(0.f, H - content);
    l.head_y = 90 + free * 2 / 5;
    l.row_y = l.head_y + l.lh_head + 6;
    l.title_y = l.row_y + 340 * s + 50 + 16;
    l.info_y = l.title_y + l.lh_title + 6;
    l.hint_y = l.info_y + l.lh_info + 6 + free * 3 / 5;
    l.foot_y = l.hint_y + 48 + 6;
    return l;
}

// After a focus change the title and then the info line fade in while sliding 34 units to the
// left. At animation level 2 both are drawn at rest at once.
void draw_detail_block(App& app, Canvas& canvas, const Frame& f, const Layout& l, MonoTime now) {
    HomeDetail detail = home_detail_text(app);
    float a1 = 1, a2 = 1;
    if (app.backdrop.anim_level != 2) {
        const HomeState& home = app.home;
        // With no focus change on record the elapsed time is taken as huge, which puts both lines
        // at their end position. A change stamped later than now counts as zero elapsed.
        const float e = home.focus_changed_at ? std::max(0.f, float(seconds_between(*home.focus_changed_at, now))) : 1e9f;
        const float p1 = std::min(1.f, e / 0.24f);
        // Fast at first, then settling: halfway, at 0.12 s, a1 is already 1 - 0.5^5, about 0.97.
        // The info line waits for the first 12% of the 0.24 s, then catches up so that both finish
        // together.
        a1 = 1 - std::pow(1 - p1, 5.f);
        const float p2 = std::clamp((p1 - 0.12f) / 0.88f, 0.f, 1.f);
        a2 = 1 - std::pow(1 - p2, 5.f);
    }
    // Each is one line in a box of one line's height: a wrapped second line would land on the next.
    const float room = f.W - 140;
    draw_text_box(canvas, 70 + 34 * (1 - a1), l.title_y, room, l.lh_title, fit_text(f.fonts, detail.title, kTitle, room),
                  kTitle, white(255 * a1), true, HAlign::Left);
    Rgba info = parse_hex_colour("#c4d2ea");
    info.a *= a2;
    draw_text_box(canvas, 70 + 34 * (1 - a2), l.info_y, room, l.lh_info, fit_text(f.fonts, detail.info, kInfo, room),
                  kInfo, info, true, HAlign::Left);
}

}  // namespace

std::string clock_text_of(const LocalTime& t) {
    // Hours 0 and 12 both leave 0 here and are shown as 12, so 0:30 reads "12:30 AM" and 21:05
    // reads "9:05 PM".
    int hour = t.hour % 12;
    if (hour == 0) hour = 12;
    std::string text = fmt::format("{:02}:{:02} {}", hour, t.minute, t.hour < 12 ? "AM" : "PM");
    // The hour is never 0 at this point, so the search stops at one of its digits and the zeros of
    // the minutes are kept.
    size_t zeros = text.find_first_not_of('0');
    return text.substr(zeros == std::string::npos ? text.size() : zeros);
}

std::string clock_text() { return clock_text_of(local_now()); }

std::vector<HintItem> home_hint_items(const App& app) {
    const HomeState& home = app.home;
    if (home.tab_row_focus) return build_hint_items(app, kHintsHomeTabs);
    // False on the "+" tile, which has no id, and also when the selection lies outside the row.
    const bool game = home.selected_tile < home.home_tiles.size() && home.home_tiles[home.selected_tile].id;
    std::vector<HintItem> items = build_hint_items(app, game ? std::span<const HintEntry>(kHintsHomeGame) : std::span<const HintEntry>(kHintsHomeEmpty));
    // The extra prompts name keyboard keys, so they are left out while a controller is in use; the
    // profile one also needs a loaded profile.
    if (!controller_in_use(app)) {
        if (app.profile) items.push_back(HintItem{"P", "Profile"});
        items.push_back(HintItem{"S", "Settings"});
    }
    return items;
}

std::string home_heading_text(const App& app) {
    const HomeState& home = app.home;
    // The "+" tile at the end is not a game. An empty row is tested first because subtracting from
    // an unsigned 0 would wrap to a huge count.
    const size_t n = home.home_tiles.empty() ? 0 : home.home_tiles.size() - 1;
    const std::string_view tab = home.home_tab;
    const char* title = tab == "new"          ? "RECENTLY ADDED"
                        : tab == "consoles"   ? "PS3 & XBOX 360"
                        : tab == "recent"     ? "RECENTLY PLAYED"
                        : tab == "favourites" ? "FAVOURITES"
                                              : "MY GAMES";
    std::string text = fmt::format("{}   |   {} game{}", title, n, n == 1 ? "" : "s");
    if (tab == "all") {
        // Drawn every frame: with nothing missing there is nothing to count.
        size_t installed = app.config.games.size();
        // Counts over the whole library rather than the tiles of the row: any game without an
        // entry in the missing map is installed.
        if (!app.missing.empty())
            installed = size_t(std::ranges::count_if(app.config.games, [&](const GameEntry& g) { return !app.missing.contains(g.id); }));
        text += fmt::format("   |   {} installed", installed);
    }
    return text;
}

HomeDetail home_detail_text(const App& app) {
    const HomeState& home = app.home;
    if (home.selected_tile >= home.home_tiles.size()) return {};
    const HomeTile& tile = home.home_tiles[home.selected_tile];
    if (!tile.id)
        return {home.home_tiles.size() == 1 ? "Add your first game" : "Add games",
                "Pick programs or shortcuts, or a folder full of games. Steam and Epic games are found automatically, "
                "and new installs appear by themselves."};
    // The tile's id is looked up again in the library, so the text follows the game's current
    // data. If the game is no longer there, the tile's own name still gives a title, with no info
    // line.
    const GameEntry* game = find_game(app.config.games, *tile.id);
    if (!game) return {tile.name, ""};

    std::vector<std::string> parts;
    parts.emplace_back(platform_label(*game));
    if (auto missing = app.missing.find(game->id); missing != app.missing.end())
        parts.push_back(missing_reason_text(missing->second, *game));
    else
        parts.push_back(last_played_text(larger_time(game->last_played, game->store_last_played)));
    // Less than a minute of play is not mentioned, nor is a time that is NaN, since the comparison
    // fails for it.
    const double played = larger_time(game->playtime, game->store_playtime);
    if (played >= 60) parts.push_back(play_time_text(played) + " played");
    if (game->favourite) parts.emplace_back("\u2605 Favourite");
    if (game->uri.empty()) {
        const std::string path = shown_path(game->path);
        // Paths of up to 59 characters appear whole. Longer ones become "..." and their last 57
        // characters, 60 in all, which keeps the file name's end of the path. Games started
        // through a URI show no path.
        if (utf8_length(path) < 60)
            parts.push_back(path);
        else
            parts.push_back("..." + std::string(last_chars(path, 57)));
    }
    std::string info;
    for (size_t i = 0; i < parts.size(); ++i) info += (i ? "   |   " : "") + parts[i];
    return {game->name, info};
}

void draw_home(App& app, Canvas& canvas, float W, float H, MonoTime now) {
    // Comes before the font check so that the animations keep advancing even on a frame that
    // cannot draw text and stops there.
    advance_home_tweens(app, now);
    if (!canvas.fonts) return;
    const BackdropPalette& palette = app.backdrop.palette;
    const Frame f{*canvas.fonts, W, H, palette.accent, palette.secondary, palette.accent_rgb, palette.secondary_rgb};
    const Layout l = vertical_layout(f.fonts, H);

    draw_top_bar(app, canvas, f);

    const std::string heading = home_heading_text(app);
    draw_text_box(canvas, 70, l.head_y, measure_text(f.fonts, heading, kHeading) + 16, l.lh_head, heading, kHeading,
                  white(150), true, HAlign::Left);
    draw_status_icons(app, canvas, f, l.head_y + l.lh_head / 2);

    {
        // Built only when the row moves, and alive until the end of this block, so it spans the
        // row, the focus effects and the sparkles but not the text drawn after them. The effects
        // follow the row because they are painted over it.
        std::optional<LivePart> moving;
        if (home_row_moving(app.home)) moving.emplace(canvas);
        draw_home_row(app, canvas, now, l.row_y, W);
        draw_focus_effects(app, canvas, now);
        draw_sparkles(app, canvas);
    }

    draw_detail_block(app, canvas, f, l, now);
    draw_hint_row(canvas, 70, l.hint_y, home_hint_items(app));

    const std::string footer = "URVO made by " URVO_MAKER_NAME " in C++   -   built-in RPCS3 and Xenia Canary by their "
                               "developers   -   Settings > System > Credits";
    // A page too short for the tiles (large ones on a page 720 high) has no room left under the
    // prompts: the credit line would run off the page's bottom edge, so it is left out rather than
    // drawn cut in half.
    if (l.foot_y + l.lh_foot <= H + 0.01f)
        draw_text_box(canvas, 0, l.foot_y, W, l.lh_foot, footer, kFooter, white(110), true, HAlign::Centre);
}

// The game details page: opening it, its keys and clicks, and its drawing.
#include "screens/details.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/toast.h"
#include "core/choice.h"
#include "core/pathutil.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "gfx/text.h"
#include "gfx/theme.h"
#include "launch/runner.h"
#include "library/missing.h"
#include "library/sort.h"
#include "platform/fs.h"
#include "screens/browse.h"
#include "screens/home.h"
#include "system/sounds.h"
#include "ui/hints.h"
#include "ui/widgets.h"

namespace {

// Measuring and drawing share these styles: details_text measures titles, genres, descriptions and
// button labels with the same constants the drawing functions use. A different style in only one
// of the two places would let text outgrow the boxes laid out for it.
const TextStyle kDetailsLabel{16, 3, 600};
const TextStyle kGone{21.333334f, 0, 300};
const TextStyle kDetailsBadge{12.666667f, 0.8f, 700};
const TextStyle kState{14.666667f, 0, 600};
const TextStyle kDetailsTitle{40, 0, 300};
const TextStyle kFactLabel{11.333333f, 1.6f, 700};
const TextStyle kFactValue{17.333334f, 0, 600};
const TextStyle kGenre{13.333333f, 0.3f, 600};
const TextStyle kDetailsDescription{15.333333f, 0, 400};
const TextStyle kButton{16.666666f, 0.2f, 600};
const TextStyle kInitial{85.333336f, 0, 700};

// Kept in the order of details_facts: heading k is drawn above facts[k].
constexpr const char* kFactLabels[] = {"TOTAL PLAY TIME", "LAST PLAYED", "PLATFORM", "ADDED"};

// The larger of two times; a side that is not a number does not count.
double larger(double a, double b) {
    // std::max hands back its first argument when a comparison with NaN fails, so both sides are
    // checked first. Two NaNs still give NaN, which details_facts reads as not played, since its
    // comparisons are then false.
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

std::string added_text(double added) {
    using Secs = std::chrono::duration<int64_t>;
    // The highest number of whole seconds that SysTime's own duration can hold; anything beyond it
    // would overflow in the conversion below.
    constexpr double kLimit = double(std::chrono::duration_cast<Secs>(SysTime::duration::max()).count());
    const double whole = std::isnan(added) ? 0 : std::trunc(added);
    // Written as a negated range so that infinities are turned away as well. Converting a double
    // too large for int64_t is undefined, so this has to come before the cast; the fact then stays
    // blank.
    if (!(whole < kLimit && whole > -kLimit)) return {};
    const SysTime t{std::chrono::duration_cast<SysTime::duration>(Secs(int64_t(whole)))};
    return format_play_date(local_time(t));
}

// Search belongs to the library browser, so the page is left for it with the search chip focused
// and opened. The results are rebuilt whether stale or not, unlike in leave_details.
void search_from_details(App& app) {
    app.screen = Screen::Library;
    start_page_transition(app);
    rebuild_browse(app);
    update_browse_backdrop(app);
    app.browse.chips_focused = true;
    app.browse.chip = ChipSearch;
    open_browse_chip(app);
}

// Channels stay on the 0 to 255 scale, alpha included, like the Rgba literals in this file.
Rgba rgb8(const Rgb8& c, float a) { return {float(c.r), float(c.g), float(c.b), a}; }

}  // namespace

// ---- Facts and texts ----

std::array<std::string, 4> details_facts(const GameEntry& g) {
    std::array<std::string, 4> out;
    // The two counts are compared, not added, so time known to both is not counted twice: 3600
    // here and 7200 from the store show as 7200.
    const double played = larger(g.playtime, g.store_playtime);
    // Anything under 60 counts as not played, so 59 still reads "Not played yet".
    out[0] = played >= 60 ? play_time_text(played) : "Not played yet";
    const double last = larger(g.last_played, g.store_last_played);
    if (last > 0) {
        const std::string full = last_played_text(last);
        // The heading already says LAST PLAYED, so the leading word is cut off. The view points
        // into full, which must outlive it.
        std::string_view text = full;
        while (text.starts_with("Played ")) text.remove_prefix(7);
        out[1] = std::string(text);
    } else {
        out[1] = "Never";
    }
    out[2] = std::string(platform_label(g));
    out[3] = added_text(g.added);
    return out;
}

std::string details_description(const GameEntry& g) {
    // A description of nothing but white space counts as none; any other is returned untrimmed.
    if (!trim_white_space(g.description.str()).empty()) return g.description;
    // Console games skip the store sentence even when their source is a store, and show their path
    // instead.
    if (g.kind != "xbox360" && g.kind != "ps3" && (g.source == "epic" || g.source == "steam"))
        return fmt::format("Found in your {} library.", platform_label(g));
    return shown_path(normalize_path(g.path));
}

// Lays out without drawing, in absolute y positions. The offsets 40 and 76 are repeated in
// draw_details_text and must change together with it, or the genres and description drift away
// from the title and facts.
DetailsText details_text(FontSet& fonts, const App& app, const GameEntry& g, float col_w, float cy, float cover_h) {
    DetailsText t;
    t.title_line_height = line_height(fonts, kDetailsTitle);
    t.title_lines = fit_lines(fonts, g.name, kDetailsTitle, col_w, 2);
    const float y_title_end = cy + 40 + t.title_line_height * float(t.title_lines.size());
    const float y_genres = y_title_end + 76;

    float x = 0;
    for (const std::string& genre : g.categories) {
        if (t.genres.size() == 6) break;
        const float w = measure_text(fonts, genre, kGenre) + 24;
        // Stops at the first genre that does not fit, even if a later one is shorter. With col_w
        // 200 and pill widths 90, 80 and 60, the second ends at 178, and the third would end at
        // 246 and is left out.
        if (x + w > col_w) break;
        t.genres.push_back(genre);
        t.genre_widths.push_back(w);
        x += w + 8;
    }

    // Depends on the game having genres, not on any pill having fitted: the 42 units (a 26 high
    // pill and a gap of 16) stay reserved even when the first genre is too wide.
    t.description_top = g.categories.empty() ? y_genres : y_genres + 42;
    const float yd = t.description_top;
    const float cover_line = cy + cover_h - 52;
    // The 52 high buttons end level with the cover's bottom unless the text pushes them lower. For
    // cy 114, cover_h 470 and a description starting at 322, cover_line is 532 and beats 342.
    t.buttons_top = std::isnan(cover_line) ? yd + 20 : std::max(cover_line, yd + 20);
    t.description_line_height = line_height(fonts, kDetailsDescription);
    const float room = std::floor((t.buttons_top - 18 - yd) / t.description_line_height);
    // Between one and seven lines. Room for 192 units at a line height of 22 gives 8, cut to 7.
    // Testing room first keeps a negative or NaN value out of the cast to size_t.
    size_t n = room >= 1 ? size_t(std::min(room, 7.f)) : 1;
    t.description_lines = fit_lines(fonts, details_description(g), kDetailsDescription, std::min(col_w, 760.f), n);

    // The same test that run_details_button makes, so the first button's label and its action
    // follow one rule.
    const bool install = store_install_ready(app, g.id);
    t.button_labels = {install ? fmt::format("Install from {}", platform_label(g)) : std::string("Play"),
                       g.favourite ? "Favourite \u2605" : "Add to favourites", "Game settings", "Remove"};
    for (size_t i = 0; i < 4; ++i) {
        const float w = measure_text(fonts, t.button_labels[i], kButton);
        // The first button is wider because its label starts 44 units in, after the triangle; the
        // others get 22 units on either side.
        t.button_widths[i] = i == 0 ? std::max(w + 80, 170.f) : w + 44;
    }
    return t;
}

// ---- Opening, keys and clicks ----

void open_details(App& app, const std::string& game_id) {
    // An unknown id changes nothing and makes no sound.
    if (!find_game(app.config.games, game_id)) return;
    play_sound("select");
    DetailsState& d = app.details;
    // Opening details from the details page itself keeps the earlier origin; otherwise
    // leave_details would find Details here and go Home instead of back to the library.
    if (app.screen != Screen::Details) d.from_screen = app.screen;
    d.game_id = game_id;
    d.focused_button = 0;
    d.opened_at = mono_now();
    // Dropped even for the same game, so that the cover is asked for afresh on each opening.
    d.details_cover.reset();
    app.screen = Screen::Details;
    refresh_backdrop(app, game_id);
    start_page_transition(app);
}

void leave_details(App& app) {
    play_sound("back");
    if (app.details.from_screen == Screen::Library) {
        app.screen = Screen::Library;
        if (app.browse.stale) rebuild_browse(app);
        start_page_transition(app);
        update_browse_backdrop(app);
    } else {
        go_home(app);
    }
}

void details_input(App& app, Action action) {
    DetailsState& d = app.details;
    switch (action) {
        case Action::Up:
        case Action::Left:
            // The focus stops at both ends without wrapping, and the sound plays only when it
            // really moves.
            if (d.focused_button > 0) {
                --d.focused_button;
                play_sound("move");
            }
            break;
        case Action::Down:
        case Action::Right:
            if (d.focused_button < 3) {
                ++d.focused_button;
                play_sound("move");
            }
            break;
        case Action::Accept: run_details_button(app, d.focused_button); break;
        case Action::Back: leave_details(app); break;
        case Action::Remove: confirm_remove_game(app, d.game_id); break;
        case Action::Settings: open_settings_first_page(app); break;
        // Passes a copy, so the id does not depend on app.details while toggle_favourite changes
        // app.
        case Action::Favourite: toggle_favourite(app, std::string(d.game_id)); break;
        // Opens the game settings menu as the third button does, but leaves the focus where it
        // was.
        case Action::Options: run_details_button(app, 2); break;
        case Action::Search: search_from_details(app); break;
        default: break;
    }
    request_redraw(app);
}

void details_click(App& app, float x, float y) {
    // Tested against the rectangles of the last drawn frame, which is what the user clicked on.
    // The bound comes before the narrowing to uint8_t, where 256 would turn into 0.
    if (std::optional<uint64_t> hit = first_hit(app.details.button_rects, x, y); hit && *hit < 4) {
        app.details.focused_button = uint8_t(*hit);
        run_details_button(app, uint8_t(*hit));
        request_redraw(app);
    }
}

void run_details_button(App& app, uint8_t index) {
    // A copy, because the calls below receive the whole app and could change the page's game while
    // still using the id.
    const std::string id = app.details.game_id;
    switch (index) {
        case 0:
            if (store_install_ready(app, id))
                offer_store_install(app, id);
            else
                launch_game(app, id);
            break;
        case 1: toggle_favourite(app, id); break;
        case 2:
            // The menu is opened without a game id: run_game_menu_choice finds the game again
            // through focused_game_id.
            if (const GameEntry* g = find_game(app.config.games, id)) {
                play_sound("select");
                app.modal = open_menu(ModalPurpose::GameSettingsMenu, g->name + " - game settings", game_option_items(*g));
            }
            break;
        case 3: confirm_remove_game(app, id); break;
        default: break;
    }
}

std::optional<std::string> focused_game_id(const App& app) {
    switch (app.screen) {
        case Screen::Library: return selected_browse_id(app);
        case Screen::Details:
            // Empty until the page is first opened.
            if (app.details.game_id.empty()) return std::nullopt;
            return app.details.game_id;
        default: {
            const HomeState& home = app.home;
            // Also covers a home page without tiles, where no index is valid.
            if (home.selected_tile >= home.home_tiles.size()) return std::nullopt;
            return home.home_tiles[home.selected_tile].id;
        }
    }
}

// The same rule as the install offer itself: a button that offers an install has a store to send
// the user to.
bool store_install_ready(const App& app, std::string_view game_id) {
    const GameEntry* g = find_game(app.config.games, game_id);
    return g && app.missing.contains(g->id) && store_install_link(*g).has_value();
}

std::string details_state_text(const App& app, const GameEntry& g) {
    auto missing = app.missing.find(g.id);
    // Absence from app.missing is what counts as installed; the disk is not looked at here.
    if (missing == app.missing.end()) return "Installed  -  ready to play";
    // A store is named only when the button offers its install: a store id the install link
    // cannot carry (a console game from Steam) leaves a plain missing file, which Play reports.
    if (store_install_link(g)) return missing_reason_text(missing->second, g);
    return missing_file_text(missing->second, g.path);
}

// ---- Drawing ----

namespace {

// The shade behind the page, the logo and the page's label.
void draw_details_backing(Canvas& c, const BackdropPalette& palette, Rgba accent, float W, float H) {
    // The shade is darkest on the left, under the cover and text: alpha 225 at the edge, 150 at
    // 0.45 W and 40 at 0.75 W.
    fill_rect_with(c, 0, 0, W, H,
                   LinearGradient{{0, 0},
                                  {0.75f * W, 0},
                                  {{0, Rgba{2, 6, 16, 225}}, {0.6f, Rgba{2, 6, 16, 150}}, {1, Rgba{2, 6, 16, 40}}}});
    fill_rect_with(c, 0, 0.55f * H, W, 0.45f * H,
                   LinearGradient{{0, 0.55f * H}, {0, H}, {{0, Rgba{0, 0, 0, 0}}, {1, Rgba{0, 0, 0, 170}}}});
    draw_logo_mark(c, accent, rgb8(palette.secondary_rgb, 255), 70, 30);
    draw_text_box(c, 124, 30, 400, 54, "GAME DETAILS", kDetailsLabel, white(170), true, HAlign::Left);
}

// The cover's pictures, made once per game at the size the cover is drawn, and kept once ready.
TileArt details_cover_art(DetailsState& d, const GameEntry& g, float cover_w, float canvas_scale) {
    // Matching on the id keeps one game's cover from appearing on another's page.
    if (d.details_cover && d.details_cover->game_id == g.id) return d.details_cover->art;
    const float tile_scale = current_tile_scale();
    // Scales a 250 wide tile up to the cover's size on the canvas: a cover 345.6 wide at canvas
    // scale 1.5 and tile scale 1 gives about 2.07. A tile scale of zero gives 0 instead of a
    // division by zero.
    const float factor = tile_scale > 0 ? canvas_scale * cover_w / (250 * tile_scale) : 0;
    TileArt art = make_cover_image({g.kind, g.path, g.icon_path, g.cover, g.background}, factor,
                                   PicturePriority::Focused);
    // Unfinished art serves this frame only, so the next frame asks again.
    if (art.done) d.details_cover = DetailsCover{g.id, art};
    return art;
}

// The cover in its glow: the game's picture, else its icon, else its initial on the name's colours.
void draw_details_cover(Canvas& c, const TileArt& art, const GameEntry& g, Rgba accent, float cx, float cy, float cw,
                        float ch) {
    // The glow's left edges, 44 and 56, are the cover's left edge of 70 less 26 and 14, so they
    // must change if cx does. It lies outside the cover and has to be drawn before the clip.
    fill_rounded_rect(c, 44, cy - 26, cw + 52, ch + 52, 27, with_alpha(accent, 10));
    fill_rounded_rect(c, 56, cy - 14, cw + 28, ch + 28, 21, with_alpha(accent, 18));
    CanvasSave clipped(c);
    clip_rounded_rect(c, cx, cy, cw, ch, 14);
    const float hue = name_hue(g.name);
    // Painted under every cover, so it shows around an icon or initial and through transparent
    // parts of a picture.
    fill_rect_with(c, cx, cy, cw, ch,
                   LinearGradient{{cx, cy}, {cx + cw, cy + ch}, {{0, hsv_colour(hue, 0.6f, 0.62f)}, {1, hsv_colour(hue, 0.8f, 0.2f)}}});
    if (art.cover) {
        draw_image(c, art.cover, cx, cy, cw, ch);
    } else if (art.icon) {
        const float side = 0.55f * cw;
        draw_image(c, art.icon, cx + (cw - side) / 2, cy + (ch - side) / 2 - 20, side, side);
    } else if (!g.name.empty()) {
        size_t pos = 0;
        std::string initial;
        // Takes a whole code point, not a byte, so a name starting with a non-ASCII letter gets a
        // proper initial.
        append_upper(initial, utf8_next(g.name, pos));
        draw_text_box(c, cx, cy, cw, ch, initial, kInitial, white(210), true, HAlign::Centre);
    }
    // The clip ends before the border is stroked, or the outer half of the line would be cut away.
    clipped.end();
    stroke_rounded_rect(c, cx, cy, cw, ch, 14, white(60), 1, false);
}

// The platform badge and, beside it, whether the game is ready or why it is missing.
void draw_badge_and_state(Canvas& c, FontSet& fonts, const App& app, const GameEntry& g, Rgba accent, float x0, float cy,
                          float col_w) {
    const std::string_view badge = platform_badge(g.kind, g.source);
    const float bw = measure_text(fonts, badge, kDetailsBadge) + 28;
    fill_rounded_rect(c, x0, cy, bw, 26, 13, with_alpha(accent, 200));
    draw_text_box(c, x0, cy, bw, 26, badge, kDetailsBadge, text_on_fill(with_alpha(accent, 200)), true, HAlign::Centre);
    const float br = x0 + bw;
    const std::string state = details_state_text(app, g);
    // Chosen by the same lookup that details_state_text starts with, so the ready colour cannot
    // stand beside a missing reason.
    const Rgba state_colour = parse_hex_colour(app.missing.contains(g.id) ? "#ffcf7a" : "#7ee0a6");
    fill_circle(c, br + 20, cy + 13, 4.5f, 4.5f, state_colour);
    draw_text_fitted(c, br + 32, cy, col_w - bw - 32, 26, state, kState, state_colour, true, HAlign::Left, 1);
}

// The title's lines, the four facts, the genre pills and the description.
void draw_details_text(Canvas& c, const DetailsText& text, const GameEntry& g, float x0, float cy,
                       float col_w) {
    float y = cy + 40;
    const float title_h = text.title_line_height * float(text.title_lines.size());
    draw_text_lines(c, x0, y, col_w, title_h, text.title_lines, g.name, kDetailsTitle, kWhite, true, HAlign::Left);
    y += title_h;
    const std::array<std::string, 4> facts = details_facts(g);
    // Four equal columns, each giving up 10 units as a gap: a col_w of 600 makes them 150 wide
    // with 140 for text.
    const float fact_w = std::min(0.25f * col_w, 210.f);
    for (size_t k = 0; k < 4; ++k) {
        const float fx = x0 + float(k) * fact_w;
        draw_text_box(c, fx, y + 14, fact_w - 10, 18, kFactLabels[k], kFactLabel, white(140), true, HAlign::Left);
        draw_text_fitted(c, fx, y + 34, fact_w - 10, 26, facts[k], kFactValue, white(240), true, HAlign::Left, 1);
    }
    const float yg = y + 76;
    float gx = x0;
    for (size_t k = 0; k < text.genres.size(); ++k) {
        const float w = text.genre_widths[k];
        fill_rounded_rect(c, gx, yg, w, 26, 13, white(24));
        stroke_rounded_rect(c, gx, yg, w, 26, 13, white(70), 1, false);
        draw_text_box(c, gx, yg, w, 26, text.genres[k], kGenre, white(225), true, HAlign::Centre);
        // Steps exactly as x does in details_text, so the pills that were counted as fitting stay
        // inside the column.
        gx += w + 8;
    }
    draw_text_lines(c, x0, text.description_top, std::min(col_w, 760.f),
                    text.description_line_height * float(text.description_lines.size()), text.description_lines,
                    details_description(g), kDetailsDescription, white(200), false, HAlign::Left);
}

// Play, favourite, game settings and remove, each recorded for clicks.
void draw_details_buttons(Canvas& c, DetailsState& d, const DetailsText& text, Rgba accent, float x0) {
    const float yb = text.buttons_top;
    float bx = x0;
    for (uint8_t i = 0; i < 4; ++i) {
        const float w = text.button_widths[i];
        const bool focused = d.focused_button == i;
        // The focused button is filled with the accent, and its ink is picked to suit that fill;
        // the others stay faint white, Play a little stronger.
        fill_rounded_rect(c, bx, yb, w, 52, 26, focused ? with_alpha(accent, 255) : white(i == 0 ? 40 : 18));
        if (focused) stroke_rounded_rect(c, bx - 3, yb - 3, w + 6, 58, 29, white(235), 2, false);
        const Rgba on_accent = text_on_fill(with_alpha(accent, 255));
        if (i == 0) {
            const Rgba ink = focused ? on_accent : kWhite;
            if (auto triangle = polygon_path({{bx + 24, yb + 18}, {bx + 39, yb + 26}, {bx + 24, yb + 34}}))
                fill_path(c, *triangle, ink);
            draw_text_box(c, bx + 44, yb, w - 56, 52, text.button_labels[i], kButton, ink, true, HAlign::Left);
        } else {
            const Rgba ink = focused ? with_alpha(on_accent, 245) : i == 3 ? parse_hex_colour("#ffb0b0") : white(245);
            draw_text_box(c, bx, yb, w, 52, text.button_labels[i], kButton, ink, true, HAlign::Centre);
        }
        // Records the button without its focus ring, at the place drawn this frame, so clicks
        // follow the buttons while the page slides in.
        d.button_rects.push_back(PageHit{{bx, yb, w, 52}, i});
        bx += w + 14;
    }
}

}  // namespace

void draw_details(App& app, Canvas& c, float W, float H) {
    DetailsState& d = app.details;
    // Cleared before the early returns, so a page whose game is gone keeps no clickable buttons.
    d.button_rects.clear();
    if (!c.fonts) return;
    FontSet& fonts = *c.fonts;
    const GameEntry* game = find_game(app.config.games, d.game_id);
    if (!game) {
        draw_text_box(c, 0, 0, W, H, "This game is no longer in the library.", kGone, white(220), true, HAlign::Centre);
        return;
    }
    const GameEntry& g = *game;
    const BackdropPalette& palette = app.backdrop.palette;
    const Rgba accent = rgb8(palette.accent_rgb, 255);

    // The page fades in and slides into place over its first 0.4 s.
    const float t = float(std::max(0.0, seconds_between(d.opened_at, mono_now())));
    const float p = std::min(t / 0.4f, 1.f);
    // Starts fast and settles gently: after 0.1 s p is 0.25, e is about 0.76 and s about 0.24, so
    // the cover sits some 5.7 units below its resting place.
    const float e = 1 - std::pow(1 - p, 5.f);
    const float s = 1 - e;

    draw_details_backing(c, palette, accent, W, H);
    const float ch = std::clamp(H - 232, 220.f, 470.f);
    // Keeps the 250 to 340 proportion: H 600 gives a cover 368 high and about 270.6 wide. The size
    // does not depend on s, so the art kept from the first frames still fits once the slide ends.
    const float cw = 250 * ch / 340, cx = 70, cy = 114 + 24 * s;
    const TileArt art = details_cover_art(d, g, cw, c.scale);

    // The fade covers the cover, texts and buttons; the backing before it and the hint row after
    // it are drawn outside it.
    CanvasSave fade(c);
    c.set_opacity(e);
    draw_details_cover(c, art, g, accent, cx, cy, cw, ch);
    const float x0 = cx + cw + 54 + 30 * s;
    // Never narrower than 200, even when the window leaves less beside the cover.
    const float col_w = std::max(W - x0 - 70, 200.f);
    draw_badge_and_state(c, fonts, app, g, accent, x0, cy, col_w);
    // Laid out once per frame and handed to both drawing calls, so text and buttons agree on the
    // same positions.
    const DetailsText text = details_text(fonts, app, g, col_w, cy, ch);
    draw_details_text(c, text, g, x0, cy, col_w);
    draw_details_buttons(c, d, text, accent, x0);
    fade.end();

    draw_hint_row(c, 70, H - 70, build_hint_items(app, kHintsDetails));
}

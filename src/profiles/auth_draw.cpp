// The profile screen as drawn: the header, the chooser's row of tiles or the open form's panel, and
// the prompts. Drawing also records the clickable rectangles the pointer is tested against.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "core/pathutil.h"
#include "core/unicode.h"
#include "gfx/text.h"
#include "gfx/theme.h"
#include "library/sort.h"
#include "profiles/auth.h"
#include "screens/home.h"
#include "ui/hints.h"
#include "ui/widgets.h"

namespace {

// Replaces the profile's own colour as the form accent in Remove mode, so the panel outline, left
// column, focus frames and submit button all turn red together.
constexpr Rgba kRemoveAccent{239, 68, 68, 255};
constexpr Rgba kFieldFill{14, 30, 62, 255};

// A pitch of 228 + 28 = 256 separates the left edges of neighbouring cards; n cards side by side
// take n * 256 - 28, as the last one has no gap after it.
constexpr float kTileW = 228, kTileH = 318, kTileGap = 28;
constexpr float kTilePitch = kTileW + kTileGap;
// The least room beside a row of cards that all fit: enough for the chosen card's glow.
constexpr float kCardMargin = 30;

constexpr HintEntry kHintsProfileForm[] = {{Action::Accept, "Select / type"}, {Action::Back, "Back"}};

// Negative when from lies after now, so callers clamp the result or test its sign before they
// animate with it.
float since(MonoTime from, MonoTime now) { return float(seconds_between(from, now)); }

Rgba rounded_accent(const App& app) {
    const Rgb8& c = app.backdrop.palette.accent_rgb;
    return {float(c.r), float(c.g), float(c.b), 255};
}

// Moves everything drawn from now on down by dy logical units.
void shift_down(Canvas& canvas, float dy) {
    // The offset goes through the current matrix's y column, so dy stays in logical units under
    // any scale: at a vertical scale of 2 without skew, dy = 24 adds 48 to ty. Nothing here
    // restores the transform; the caller holds a CanvasSave for that.
    Transform t = canvas.transform();
    t.tx += t.kx * dy;
    t.ty += t.sy * dy;
    canvas.set_transform(t);
}

// Without fonts the width counts as 0, so boxes sized from it shrink to their padding: 16 for the
// sign-in pill, 56 for a form button.
float text_width(Canvas& canvas, std::string_view text, const TextStyle& style) {
    return canvas.fonts ? measure_text(*canvas.fonts, text, style) : 0;
}

// A badge centred on cx.
void centred_badge(Canvas& canvas, float cx, float y, int64_t amount, const TextStyle& style, std::string_view suffix) {
    // The text measured here has to be the text the badge shows, thousands separators and suffix
    // included, or the badge drifts off centre. Beside it, 0.8 * size + 6 is allowed for the rest
    // of the badge: at size 16 that is 18.8, so a text 100 wide starts the badge 59.4 left of cx.
    const float tw = text_width(canvas, format_thousands(amount) + std::string(suffix), style);
    draw_credits_badge(canvas, cx - (tw + 0.8f * style.size + 6) / 2, y, amount, style, suffix);
}

void draw_header(App& app, Canvas& canvas, float w) {
    const Rgb8& a = app.backdrop.palette.accent_rgb;
    const Rgb8& s = app.backdrop.palette.secondary_rgb;
    draw_logo_mark(canvas, {float(a.r), float(a.g), float(a.b), 255}, {float(s.r), float(s.g), float(s.b), 255}, 70, 30);
    draw_text_box(canvas, 124, 30, 200, 54, "URVO", TextStyle{34.666668f, 8, 300}, kWhite, true, HAlign::Left);
    // The box ends at w - 70, so the right-aligned clock keeps the same 70-unit margin that the
    // chooser's heading and the hint row keep on the left.
    draw_text_box(canvas, w - 270, 30, 200, 54, clock_text(), TextStyle{16, 0, 400}, parse_hex_colour("#dce8fa"), true,
                  HAlign::Right);
}

// ---- The chooser ----

// A tile's parts grow with it by the factor k; its frame is t.
void draw_profile_tile(App& app, Canvas& canvas, const Profile& p, const Rect& t, float k, bool selected, const Rgba& c) {
    // The rectangle t arrives already enlarged, so only offsets from its top and the font sizes
    // are multiplied by k; side insets and text box heights stay fixed.
    const float cx = t.x + t.w / 2;
    draw_avatar(canvas, app.avatars, p, cx, t.y + 96 * k, 62 * k, selected ? std::optional(with_alpha(c, 255)) : std::nullopt);
    // Every line keeps to the card, a little inside its rounded edge.
    draw_text_fitted(canvas, t.x + 10, t.y + 172 * k, t.w - 20, 34, p.gamertag, TextStyle{22.666668f * k, 0.2f, 600},
                     kWhite, true, HAlign::Centre, 1);
    draw_text_fitted(canvas, t.x + 10, t.y + 210 * k, t.w - 20, 22, format_play_time(p.total_seconds) + " played",
                     TextStyle{14.666667f * k, 0, 400}, white(205), true, HAlign::Centre, 1);
    centred_badge(canvas, cx, t.y + 245 * k, p.credits, TextStyle{16 * k, 0, 600}, " Credits");
    draw_text_box(canvas, t.x, t.y + 270 * k, t.w, 20, p.last_login > 0 ? last_played_text(p.last_login) : "New profile",
                  TextStyle{12 * k, 0, 400}, white(130), true, HAlign::Centre);
    // The pill ignores k and keeps its size and its 12 units from the top edge while the card
    // grows. Its text colour is derived from the same translucent fill it stands on, so both calls
    // must use the same alpha.
    if (p.auto_sign_in) {
        const TextStyle pill{10.666667f, 1, 600};
        const float pw = text_width(canvas, "AUTO SIGN-IN", pill) + 16;
        fill_rounded_rect(canvas, cx - pw / 2, t.y + 12, pw, 18, 9, with_alpha(c, 200));
        draw_text_box(canvas, cx - pw / 2, t.y + 12, pw, 18, "AUTO SIGN-IN", pill, text_on_fill(with_alpha(c, 200)), true,
                      HAlign::Centre);
    }
}

// Takes the same enlarged rectangle and factor k as a profile tile, so the circle, plus sign and
// text grow with the selected card, while the dashed outline keeps its inset of 6.
void draw_new_tile(Canvas& canvas, const Rect& t, float k, bool selected) {
    const float cx = t.x + t.w / 2, dy = t.y + 110 * k;
    stroke_rounded_rect(canvas, t.x + 6, t.y + 6, t.w - 12, t.h - 12, 12, white(selected ? 170 : 80), 2, true, Dash{8, 5});
    fill_circle(canvas, cx, dy, 46 * k, 46 * k, white(selected ? 40 : 20));
    draw_line(canvas, cx - 18 * k, dy, cx + 18 * k, dy, white(235), 4, true);
    draw_line(canvas, cx, dy - 18 * k, cx, dy + 18 * k, white(235), 4, true);
    draw_text_box(canvas, t.x, t.y + 176 * k, t.w, 30, "Add new profile", TextStyle{20 * k, 0, 600}, kWhite, true,
                  HAlign::Centre);
    draw_text_box(canvas, t.x + 16, t.y + 212 * k, t.w - 32, 50, "Sign up and get 100 Credits",
                  TextStyle{13.333333f * k, 0, 400}, white(170), true, HAlign::Centre);
}

void draw_chooser(App& app, Canvas& canvas, float w, float h, MonoTime now) {
    AuthScreen& auth = app.auth;
    // The heading sits at 16% of the height but never above 96, which keeps it below the header: h
    // = 720 gives 115.2, h = 500 gives 96 instead of 80.
    const float ty = std::max(0.16f * h, 96.f);
    draw_text_box(canvas, 70, ty, w, 48, "Who's playing?", TextStyle{40, 1, 300}, kWhite, true, HAlign::Left);
    draw_text_box(canvas, 70, ty + 48, w, 26,
                  auth.profiles.empty() ? "Create a profile to start. Your play time and Credits are saved to it."
                                        : "Choose your profile to sign in.",
                  TextStyle{16, 0, 400}, white(185), true, HAlign::Left);

    // The cards stand in one row, centred when they all fit the page. When they do not, the row
    // shows the whole cards that fit between the page's margins, scrolled so that the chosen one
    // is among them: a card cut by the window's edge would cut its name too.
    const size_t n = auth.profiles.size();
    // There is always one card more than there are profiles, the new-profile tile at index n.
    // Three profiles make 4 * 228 + 3 * 28 = 996, which fits from a width of 1056 up.
    const float row_w = float(n + 1) * kTileW + float(n) * kTileGap;
    size_t first = 0, shown = n + 1;
    float x0 = (w - row_w) / 2;
    if (row_w > w - 2 * kCardMargin) {
        // The gap is added back because the last card needs none after it. With w = 1000 and three
        // profiles, floor((860 + 28) / 256) gives 3 cards. The lower limit of 1 keeps the chosen
        // card visible in a very narrow window and keeps a negative value out of the conversion to
        // size_t.
        shown = size_t(std::max(1.f, std::floor((w - 140 + kTileGap) / kTilePitch)));
        // The scroll position is worked out from the selection on each frame, not stored. Once the
        // selection passes the first screenful it stays on the rightmost visible card: with 3
        // shown, selection 3 gives first = 1.
        first = auth.selection >= shown ? auth.selection + 1 - shown : 0;
        // x0 is where card 0 would stand, even when it is scrolled out, so the loop can place card
        // i at x0 + i * 256. For w = 1000, 3 shown and first = 1 it is 130 - 256 = -126, which
        // puts card 1 at 130.
        x0 = (w - (float(shown) * kTilePitch - kTileGap)) / 2 - float(first) * kTilePitch;
    }
    // The row is centred, then pushed down to clear the heading, but the outer limit wins and
    // leaves 88 units under the cards for the hints. At h = 600 the centre gives 151, the heading
    // asks for 196 and the limit settles it at 194.
    const float y0 = std::min(h - 406, std::max((h - kTileH) / 2 + 10, ty + 100));

    const float t = std::min(std::max(since(auth.selection_time, now), 0.f) / 0.3f, 1.f);
    // Runs from 0 at t = 0 to exactly 1 at t = 1, overshooting to about 1.12 shortly after
    // halfway, so the chosen card pops slightly past its final size. The base t - 1 is negative or
    // zero, which std::pow accepts here because the exponents are whole numbers.
    const float ease = 1 + 2.9f * std::pow(t - 1, 3.f) + 1.9f * std::pow(t - 1, 2.f);

    for (size_t i = first; i <= n && i < first + shown; ++i) {
        const float rx = x0 + float(i) * kTilePitch;
        const bool selected = i == auth.selection;
        const float k = selected ? 1 + 0.06f * ease : 1;
        const float lift = selected ? 10 * ease : 0;
        // The card grows about its own centre and is then lifted. At rest k = 1.06 makes it 241.68
        // wide, 6.84 more on each side, which stays within the 28-unit gap, so clickable
        // rectangles of neighbours don't overlap.
        const Rect r{rx + kTileW / 2 - kTileW * k / 2, y0 + kTileH / 2 - kTileH * k / 2 - lift, kTileW * k, kTileH * k};
        // The index is the position in the whole list, not among the visible cards, so a click
        // needs no knowledge of the scroll. Cards outside the visible range get no rectangle and
        // can't be clicked.
        auth.hit_rects.push_back({r, AuthHit::Tile, i});

        const Profile* p = i < n ? &auth.profiles[i] : nullptr;
        const Rgba c = p ? profile_rgba(p->colour) : rounded_accent(app);
        // Three translucent layers, widest first, add up towards the card and make a soft glow.
        // They must come before the card's own fill, which covers their middle. A card to the
        // right is drawn later and covers any glow that reaches it.
        if (selected) {
            fill_rounded_rect(canvas, r.x - 26, r.y - 26, r.w + 52, r.h + 52, 29, with_alpha(c, 8));
            fill_rounded_rect(canvas, r.x - 16, r.y - 16, r.w + 32, r.h + 32, 24, with_alpha(c, 14));
            fill_rounded_rect(canvas, r.x - 8, r.y - 8, r.w + 16, r.h + 16, 20, with_alpha(c, 24));
        }
        fill_rounded_rect_with(canvas, r.x, r.y, r.w, r.h, 16,
                               LinearGradient{{r.x, r.y}, {r.x, r.y + r.h}, {{0, {14, 28, 58, 235}}, {1, {5, 12, 28, 240}}}});
        // Lays the profile's colour over the dark base and fades it out at 42% of the height,
        // leaving the lower lines of text on the plain dark fill.
        fill_rounded_rect_with(canvas, r.x, r.y, r.w, r.h, 16,
                               LinearGradient{{r.x, r.y}, {r.x, r.y + 0.42f * r.h}, {{0, with_alpha(c, 60)}, {1, with_alpha(c, 0)}}});
        if (p)
            draw_profile_tile(app, canvas, *p, r, k, selected, c);
        else
            draw_new_tile(canvas, r, k, selected);
        // Drawn last so that neither the fills nor the tile's contents cover the frame.
        if (selected) stroke_rounded_rect(canvas, r.x, r.y, r.w, r.h, 16, c, 3, false);
    }
    // Chevrons beside the row show on which side more cards wait.
    const float left = x0 + float(first) * kTilePitch, right = left + float(shown) * kTilePitch - kTileGap;
    // Taken from the row's resting position, not from the chosen card's rectangle, so the chevrons
    // stay still while that card grows and lifts.
    const float cy = y0 + kTileH / 2;
    // A direction of -1 flips the sign of d, which swaps the base and the tip so that one shape
    // serves both sides. If no path can be built, the chevron is left out.
    auto chevron = [&](float cx, float direction) {
        const float d = 5 * direction;
        if (auto path = polygon_path({{cx - d, cy - 9}, {cx - d, cy + 9}, {cx + d, cy}})) fill_path(canvas, *path, white(200));
    };
    if (first > 0) chevron(left - 36, -1);
    // The last visible index is first + shown - 1, so this holds while at least the new-profile
    // tile at index n is still out of view. When all cards fit, shown is n + 1 and neither chevron
    // appears.
    if (first + shown <= n) chevron(right + 36, 1);
}

// ---- The forms ----

// The profile a form shows on its left: the create form's own preview, else the chosen profile.
Profile previewed_profile(const AuthScreen& auth) {
    // The preview follows the form as it is typed, with surrounding white space trimmed and a
    // question mark for an empty name. Only picture_path is used, so a picture still being checked
    // doesn't show yet. Play time, games and Credits keep their defaults, which is why the left
    // column shows other lines in this mode.
    if (auth.mode == AuthMode::Create) {
        Profile p;
        // Has to stay a named local: trimmed is a view into it and is read on the lines below.
        const std::string typed = text_field_string(auth.gamertag);
        const std::string_view trimmed = trim_white_space(typed);
        p.gamertag = trimmed.empty() ? "?" : std::string(trimmed);
        p.avatar = auth.picture_path;
        p.colour = auth.colour;
        return p;
    }
    // Looks the profile up by id, not by the chooser's selection, and returns a copy. With no id,
    // or one not in the list, the form is drawn from a default Profile.
    for (const Profile& p : auth.profiles)
        if (auth.selected_id && p.id == *auth.selected_id) return p;
    return {};
}

// Linear blend: t = 0 keeps c and t = 1 gives the target. The result is opaque whatever c's alpha.
// A channel of 100 blended 0.15 towards 255 becomes 123.25.
Rgba mix_form_colour(const Rgba& c, float r, float g, float b, float t) {
    return {c.r + (r - c.r) * t, c.g + (g - c.g) * t, c.b + (b - c.b) * t, 255};
}

// Layout shared by the form's drawing functions, filled once per frame by draw_form: the panel's
// rectangle (px, py, pw, ph), the left column's width L, and the left edge C and width W of the
// content beside it. px already includes the error shake, so whatever is placed from it moves
// along.
struct FormFrame {
    float px, py, pw, ph, L, C, W;
    Rgba accent;
    MonoTime now;
};

void draw_left_column(App& app, Canvas& canvas, const FormFrame& f, const Profile& preview) {
    CanvasSave clipped(canvas);
    clip_rounded_rect(canvas, f.px, f.py, f.L, f.ph, 18);
    fill_rect_with(canvas, f.px, f.py, f.L, f.ph,
                   LinearGradient{{f.px, f.py}, {f.px + f.L, f.py + f.ph}, {{0, with_alpha(f.accent, 70)}, {1, with_alpha(f.accent, 8)}}});
    // Ends the clip before the avatar and texts are drawn; it is meant for the tinted background
    // only, which has to follow the panel's rounded corners.
    clipped.end();
    // The avatar's radius is 30% of the column, at most 80, and the texts below are placed from
    // it. In a 270-wide column the 81 is cut to 80, which puts the centre 120 below the panel's
    // top and the first line under the name at 256.
    const float cx = f.px + f.L / 2, r = std::min(0.3f * f.L, 80.f), cy = f.py + 40 + r;
    draw_avatar(canvas, app.avatars, preview, cx, cy, r, f.accent);
    draw_text_fitted(canvas, f.px + 12, cy + r + 20, f.L - 24, 32, preview.gamertag, TextStyle{22.666668f, 0.2f, 600},
                     kWhite, true, HAlign::Centre, 1);
    const float y2 = cy + r + 56;
    if (app.auth.mode == AuthMode::Create) {
        draw_text_box(canvas, f.px + 16, y2, f.L - 32, 20, profile_colour(app.auth.colour).name, TextStyle{14, 0, 400},
                      white(180), true, HAlign::Centre);
        centred_badge(canvas, cx, y2 + 40, 100, TextStyle{14.666667f, 0, 600}, " Credits welcome bonus");
    } else {
        const std::string played = fmt::format("{} played  -  {} game{}", format_play_time(preview.total_seconds),
                                               preview.game_count, preview.game_count == 1 ? "" : "s");
        draw_text_fitted(canvas, f.px + 10, y2, f.L - 20, 20, played, TextStyle{14, 0, 400}, white(200), true,
                         HAlign::Centre, 1);
        centred_badge(canvas, cx, y2 + 40, preview.credits, TextStyle{16, 0, 600}, " Credits");
    }
}

struct FormText {
    const char* title;
    std::string subtitle;
};

// The name g appears only in the sign-in and remove texts. The default branch stands for Remove,
// since draw_form isn't called for the chooser.
FormText form_text(AuthMode mode, const std::string& g) {
    switch (mode) {
        case AuthMode::SignIn: return {"Sign in", "Enter the password for " + g + "."};
        case AuthMode::Create: return {"Create your URVO profile", "Pick a gamertag and a password. Everything stays on this PC."};
        case AuthMode::ChangePassword: return {"Change password", "Type the current password, then the new one twice."};
        default:
            return {"Remove profile", "This removes " + g + " with its play time and Credits from this PC. Your games stay."};
    }
}

const char* row_label(AuthMode mode, AuthItem item) {
    switch (item) {
        case AuthItem::Gamertag: return "Gamertag";
        case AuthItem::CurrentPassword: return "Current password";
        case AuthItem::Password: return mode == AuthMode::ChangePassword ? "New password" : "Password";
        case AuthItem::Confirm: return "Confirm password";
        case AuthItem::Colour: return "Profile colour";
        case AuthItem::Picture: return "Profile picture";
        default: return "";
    }
}

// The fill and the outline are separate: the colour row asks for the outline alone, and without
// fill or focus nothing is drawn. The half-unit inset keeps the thin outline's centre line inside
// the 42-high box.
void field_box(Canvas& canvas, float x, float y, float w, bool focused, const Rgba& accent, bool fill) {
    if (fill) fill_rounded_rect(canvas, x, y, w, 42, 8, with_alpha(kFieldFill, focused ? 255 : 200));
    if (focused)
        stroke_rounded_rect(canvas, x + 0.5f, y + 0.5f, w - 1, 41, 8, accent, 2, false);
    else if (fill)
        stroke_rounded_rect(canvas, x + 0.5f, y + 0.5f, w - 1, 41, 8, white(45), 1, false);
}

void draw_text_row(App& app, Canvas& canvas, const FormFrame& f, AuthItem item, float y, bool focused) {
    const float F = f.C + 150, FW = f.W - 150;
    field_box(canvas, F, y, FW, focused, f.accent, true);
    // The last branch takes whatever is left as Confirm, which holds because the caller checks
    // is_text_item first. A new text item needs its own branch here.
    const TextField* field = item == AuthItem::Gamertag           ? &app.auth.gamertag
                             : item == AuthItem::CurrentPassword ? &app.auth.current_password
                             : item == AuthItem::Password        ? &app.auth.password
                                                                 : &app.auth.confirm;
    const bool masked = item != AuthItem::Gamertag;
    const TextStyle style = masked ? TextStyle{17.333334f, 2, 400} : TextStyle{16, 0, 400};
    std::string shown, before;
    if (masked) {
        // The dots come from the number of characters alone, so a password's text is never turned
        // into a drawable string. Each dot is 3 bytes in UTF-8, hence the factor in the next line:
        // a cursor at 4 keeps 12 bytes. The cursor is capped at the length so that the cut stays
        // inside the string.
        for (size_t i = 0; i < field->chars.size(); ++i) shown += "\u2022";
        before = shown.substr(0, std::min(field->cursor, field->chars.size()) * 3);
    } else {
        shown = text_field_string(*field);
        // The characters before the cursor go through the same conversion as the full text, so the
        // measured caret position matches what is shown even when a character takes several bytes.
        TextField head{{field->chars.begin(), field->chars.begin() + std::ptrdiff_t(std::min(field->cursor, field->chars.size()))}, 0};
        before = text_field_string(head);
    }
    CanvasSave clipped(canvas);
    clip_rect(canvas, F + 2, y + 2, FW - 4, 38);
    if (!focused && field->chars.empty())
        draw_text_box(canvas, F + 14, y, FW - 28, 42, item == AuthItem::Gamertag ? "3-15 letters or numbers" : "At least 4 characters",
                      TextStyle{14.666667f, 0, 400}, white(90), true, HAlign::Left);
    const float pw0 = text_width(canvas, before, style);
    // Text slides left only once the part before the caret is wider than FW - 34, which holds the
    // caret 20 units inside the right edge. With FW = 300 and 320 before the caret, the shift is
    // 54 and the caret lands at F + 280.
    const float tx = F + 14 - std::max(0.f, pw0 - (FW - 34));
    // The very wide box keeps a long entry from being limited by the field's width; the clip set
    // above does the cutting.
    draw_text_box(canvas, tx, y, 4000, 42, shown, style, kWhite, true, HAlign::Left);
    // The caret changes every 530 ms and shows in even periods: 600 ms after form_time it is
    // hidden, at 1100 ms it is back. A form_time ahead of now counts as zero and shows it.
    const auto periods = int64_t(std::floor(std::max(0.0, seconds_between(app.auth.form_time, f.now)) * 1000 / 530));
    if (focused && periods % 2 == 0) draw_line(canvas, tx + pw0, y + 10, tx + pw0, y + 32, kWhite, 1.6f, false);
}

void draw_colour_row(App& app, Canvas& canvas, const FormFrame& f, float y, bool focused) {
    const float F = f.C + 150, FW = f.W - 150;
    if (focused) field_box(canvas, F, y, FW, true, f.accent, false);
    // Ten swatches share the row but are at most 34 apart. In a full-size panel FW is 408, so 38.8
    // is cut to 34 and the swatches end before the row does.
    const float p = std::min((FW - 20) / 10, 34.f);
    // Wraps any value into 0 to 9, negative ones too, where % alone would give a negative
    // remainder: -1 becomes 9 and 12 becomes 2.
    const int64_t chosen = (app.auth.colour % 10 + 10) % 10;
    for (int64_t i = 0; i < 10; ++i) {
        const float sx = F + 10 + float(i) * p + p / 2;
        const float r = i == chosen ? 0.42f * p : 0.3f * p;
        fill_circle(canvas, sx, y + 21, r, r, profile_rgba(i));
        if (i == chosen) stroke_circle(canvas, sx, y + 21, r + 3, r + 3, white(focused ? 255 : 160), 2);
    }
}

void draw_picture_row(App& app, Canvas& canvas, const FormFrame& f, float y, bool focused) {
    const float F = f.C + 150, FW = f.W - 150;
    field_box(canvas, F, y, FW, focused, f.accent, true);
    const std::string& path = app.auth.picture_path;
    const TextStyle style{14.666667f, 0, 400};
    // A long file name is cut before the key that undoes it, which keeps its place.
    const std::string text = path.empty() ? "Default (initials)  -  press Enter to choose a picture"
                                          : fit_text_before(*canvas.fonts, file_name(path), "  -  Del: use the default",
                                                            style, FW - 28);
    draw_text_fitted(canvas, F + 14, y, FW - 28, 42, text, style, white(220), true, HAlign::Left, 1);
}

// This row has no label column: the box starts at the content's left edge and the text follows it.
// Focus shows as a brighter outline and bolder text, because the fill already tells whether the
// option is on.
void draw_auto_row(App& app, Canvas& canvas, const FormFrame& f, float y, bool focused) {
    const float cy = y + 21, C = f.C;
    const bool on = app.auth.auto_sign_in;
    fill_rounded_rect(canvas, C, cy - 11, 22, 22, 5, on ? f.accent : kFieldFill);
    stroke_rounded_rect(canvas, C + 0.5f, cy - 10.5f, 21, 21, 5, white(focused ? 255 : 110), focused ? 2 : 1, false);
    if (on) {
        Path tick;
        tick.move_to(C + 5.5f, cy);
        tick.line_to(C + 9.5f, cy + 4.5f);
        tick.line_to(C + 16.5f, cy - 5);
        stroke_path(canvas, tick, kWhite, 2.6f, true, false);
    }
    draw_text_box(canvas, C + 34, y, f.W - 34, 42, "Sign me in automatically on this PC",
                  TextStyle{14.666667f, 0, focused ? uint16_t(600) : uint16_t(400)}, white(focused ? 255 : 210), true,
                  HAlign::Left);
}

void draw_buttons(App& app, Canvas& canvas, const FormFrame& f) {
    AuthScreen& auth = app.auth;
    const auto rows = auth_rows(auth.mode);
    const float by = f.py + f.ph - 62;
    const TextStyle style{16, 0, 600};
    const char* submit_label = auth.mode == AuthMode::SignIn          ? "Sign in"
                               : auth.mode == AuthMode::Create         ? "Create profile"
                               : auth.mode == AuthMode::ChangePassword ? "Change password"
                                                                       : "Remove profile";
    float right = f.C + f.W;
    // Buttons are laid out from the right edge leftwards, so the rows are walked backwards and the
    // last one ends up rightmost. The decrement inside the condition stops the unsigned index at 0
    // without wrapping.
    for (size_t i = rows.size(); i-- > 0;) {
        const AuthItem item = rows[i];
        if (item != AuthItem::Submit && item != AuthItem::Back) continue;
        const char* label = item == AuthItem::Submit ? submit_label : "Back";
        const float bw = text_width(canvas, label, style) + 56;
        const float x = right - bw;
        const bool focused = auth.focus == i;
        if (item == AuthItem::Submit) {
            const Rgba& a = f.accent;
            fill_rounded_rect_with(canvas, x, by, bw, 42, 10,
                                   LinearGradient{{x, by},
                                                  {x, by + 42},
                                                  {{0, mix_form_colour(a, 255, 255, 255, 0.15f)},
                                                   {1, mix_form_colour(a, 2, 8, 24, 0.25f)}}});
        } else {
            fill_rounded_rect(canvas, x, by, bw, 42, 10, white(focused ? 40 : 18));
        }
        if (focused) stroke_rounded_rect(canvas, x - 3, by - 3, bw + 6, 48, 12, kWhite, 2, false);
        draw_text_box(canvas, x, by, bw, 42, label, style, item == AuthItem::Submit ? text_on_fill(f.accent) : kWhite, true,
                      HAlign::Centre);
        // Records the index in the full row list, the same numbering auth.focus uses, so fields
        // and buttons share one index space for clicks and focus.
        auth.hit_rects.push_back({{x, by, bw, 42}, AuthHit::Row, i});
        right = x - 14;
    }
}

void draw_form(App& app, Canvas& canvas, float w, float h, MonoTime now) {
    AuthScreen& auth = app.auth;
    const auto rows = auth_rows(auth.mode);
    // Relies on the enum's order: everything up to AutoSignIn is a field row, and Submit and Back
    // are left to draw_buttons. The original row indices are kept, as focus and clicks refer to
    // those and not to the position among the fields.
    std::vector<size_t> field_rows;
    for (size_t i = 0; i < rows.size(); ++i)
        if (uint8_t(rows[i]) <= uint8_t(AuthItem::AutoSignIn)) field_rows.push_back(i);
    const auto m = float(field_rows.size());

    float dx = 0;
    if (auth.error_time) {
        const float e = since(*auth.error_time, now);
        // A failed submission shakes the panel sideways for 0.45 s, by up to 12 units and fading
        // linearly. The offset is 0 at both ends, so the panel neither jumps at the start nor at
        // the end.
        if (e >= 0 && e < 0.45f) dx = std::sin(46 * e) * 12 * (1 - e / 0.45f);
    }
    const Profile preview = previewed_profile(auth);
    FormFrame f{};
    f.pw = std::min(w - 60, 900.f);
    // 96 units above the rows, 96 below and 52 per row: five fields need 452, while one would need
    // 244 and gets the minimum of 400. The window's height less 150 overrides both.
    f.ph = std::min(h - 150, std::max(192 + 52 * m, 400.f));
    f.px = (w - f.pw) / 2 + dx;
    f.py = std::max((h - f.ph) / 2, 96.f);
    f.accent = auth.mode == AuthMode::Remove ? kRemoveAccent : profile_rgba(preview.colour);
    f.L = std::min(0.34f * f.pw, 270.f);
    f.C = f.px + f.L + 36;
    f.W = f.pw - f.L - 72;
    f.now = now;

    fill_rounded_rect(canvas, f.px, f.py, f.pw, f.ph, 18, {5, 12, 28, 236});
    stroke_rounded_rect(canvas, f.px + 0.75f, f.py + 0.75f, f.pw - 1.5f, f.ph - 1.5f, 18, with_alpha(f.accent, 200), 1.5f, false);
    draw_left_column(app, canvas, f, preview);

    const FormText text = form_text(auth.mode, preview.gamertag);
    draw_text_box(canvas, f.C, f.py + 26, f.W, 36, text.title, TextStyle{28, 0.5f, 300}, kWhite, true, HAlign::Left);
    draw_text_fitted(canvas, f.C, f.py + 62, f.W, 22, text.subtitle, TextStyle{14, 0, 400}, white(180), true,
                     HAlign::Left, 1);

    for (size_t j = 0; j < field_rows.size(); ++j) {
        const size_t index = field_rows[j];
        const AuthItem item = rows[index];
        // Rows are 42 high on a 52 pitch, leaving 10 between them. The clickable rectangle below
        // spans the label as well as the field.
        const float y = f.py + 96 + 52 * float(j);
        const bool focused = auth.focus == index;
        auth.hit_rects.push_back({{f.C, y, f.W, 42}, AuthHit::Row, index});
        if (item != AuthItem::AutoSignIn)
            draw_text_box(canvas, f.C, y, 150, 42, row_label(auth.mode, item),
                          TextStyle{14.666667f, 0, focused ? uint16_t(600) : uint16_t(400)}, white(focused ? 255 : 200),
                          true, HAlign::Left);
        if (is_text_item(item))
            draw_text_row(app, canvas, f, item, y, focused);
        else if (item == AuthItem::Colour)
            draw_colour_row(app, canvas, f, y, focused);
        else if (item == AuthItem::Picture)
            draw_picture_row(app, canvas, f, y, focused);
        else
            draw_auto_row(app, canvas, f, y, focused);
    }
    // The line starts 4 units under the last field and, at the panel's natural height, ends 14
    // above the buttons. It stays for as long as the text is set, well after the shake is over.
    if (!auth.error.empty())
        draw_text_fitted(canvas, f.C, f.py + 96 + 52 * m - 6, f.W, 26, auth.error, TextStyle{14, 0, 600},
                         parse_hex_colour("#ff8a8a"), true, HAlign::Left, 1);
    draw_buttons(app, canvas, f);
}

void draw_hints(App& app, Canvas& canvas, float h) {
    const bool chooser = app.auth.mode == AuthMode::Chooser;
    std::vector<HintItem> items;
    // With a controller the prompts are built from actions; otherwise fixed key names are shown.
    if (controller_in_use(app))
        items = chooser ? build_hint_items(app, kHintsProfileChooser) : build_hint_items(app, kHintsProfileForm);
    else if (chooser)
        items = {{"Enter", "Sign in"}, {"Del", "Remove profile"}, {"Esc", "Exit"}};
    else
        items = {{"Tab", "Next field"}, {"Enter", "OK"}, {"Esc", "Back"}};
    draw_hint_row(canvas, 70, h - 70, items);
}

}  // namespace

// Draws one frame. The clickable rectangles are cleared first and refilled by the chooser or the
// form, so they match the current mode only after a draw. One time value is taken here and passed
// down, so the animations of a frame agree.
void draw_auth_screen(App& app, Canvas& canvas, float w, float h) {
    const MonoTime now = mono_now();
    app.auth.hit_rects.clear();
    fill_rect_with(canvas, 0, 0, w, h,
                   LinearGradient{{0, 0}, {0, h}, {{0, {0, 0, 0, 60}}, {0.5f, {0, 0, 0, 20}}, {1, {0, 0, 0, 90}}}});
    draw_header(app, canvas, w);

    {
        // Limits the fade and slide to the chooser or form; the header before it and the hints
        // after it stay still and fully visible.
        CanvasSave keep(canvas);
        // The opening takes 0.35 s. Focus moves and edits set form_time 0.4 s back, past that
        // span, so they restart the caret's blink without replaying the fade.
        const float t = std::clamp(since(app.auth.form_time, now) / 0.35f, 0.f, 1.f);
        // Fast at first, then settling: halfway through, u is already about 0.97 and less than one
        // of the 24 units of slide is left.
        const float u = 1 - std::pow(1 - t, 5.f);
        canvas.set_opacity(std::clamp(u, 0.f, 1.f));
        shift_down(canvas, (1 - u) * 24);
        if (app.auth.mode == AuthMode::Chooser)
            draw_chooser(app, canvas, w, h, now);
        else
            draw_form(app, canvas, w, h, now);
    }

    draw_hints(app, canvas, h);
}

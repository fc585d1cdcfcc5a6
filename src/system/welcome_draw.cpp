// The controller welcome screen: the common frame, the four pages with their animated graphics,
// the option rows and the controller picture. Every animation is a function of the clock and the
// times kept in the welcome state; drawing changes nothing there but the clickable rectangles.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/app.h"
#include "gfx/canvas.h"
#include "gfx/page_layer.h"
#include "gfx/easing.h"
#include "gfx/text.h"
#include "gfx/theme.h"
#include "system/welcome.h"
#include "ui/hints.h"
#include "ui/widgets.h"

namespace {

const Rgba kXboxGreen = parse_hex_colour("#3fb950");
const Rgba kPlaystationBlue = parse_hex_colour("#4f7cff");
const Rgba kNintendoRed = parse_hex_colour("#ff4d5e");

// Everything a page draws with, taken once per frame.
struct WelcomeFrame {
    App& app;
    Canvas& canvas;
    FontSet& fonts;
    float W, H;
    Rgba accent, secondary;
    // Seconds since the flow opened, since the page changed and since the selection moved. Looping
    // motion runs on the first, entrances on the second and the growth of the selected card on the
    // third.
    float t_open, t_page, t_sel;
    // Top of the page's content: 15% of the height but at least 92, which clears the logo row
    // ending at 84.
    float top;
};

Rgba alpha(const Rgba& c, float a) { return with_alpha(c, a); }

// A start time later than this frame's clock counts as zero, so the easing does not get a negative
// time.
float seconds_since(MonoTime since, MonoTime now) { return float(std::max(0.0, seconds_between(since, now))); }

// The family colour where a page knows only two families.
Rgba two_family_colour(ControllerFamily f) { return f == ControllerFamily::PlayStation ? kPlaystationBlue : kXboxGreen; }

// The confirmation page needs the third colour, since a Nintendo controller may connect whatever
// was chosen on the first page.
Rgba family_colour(ControllerFamily f) {
    switch (f) {
        case ControllerFamily::PlayStation: return kPlaystationBlue;
        case ControllerFamily::Nintendo: return kNintendoRed;
        case ControllerFamily::Xbox: break;
    }
    return kXboxGreen;
}

void text(WelcomeFrame& f, float x, float y, float w, float h, std::string_view s, TextStyle style, const Rgba& colour,
          bool centred, HAlign align) {
    draw_text_box(f.canvas, x, y, w, h, s, style, colour, centred, align);
}

// The path stays open, as the tick marks and arcs need: the last point is not joined to the first.
// An empty list gives an empty path.
Path welcome_polyline(const std::vector<Point>& points) {
    Path p;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i == 0)
            p.move_to(points[i].x, points[i].y);
        else
            p.line_to(points[i].x, points[i].y);
    }
    return p;
}

// A welcome_polyline of `count` points on a circle, at the angles from + k * step.
Path circle_polyline(float cx, float cy, float r, float from, float step, int count) {
    std::vector<Point> points;
    for (int k = 0; k < count; ++k) {
        const float a = from + step * float(k);
        points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return welcome_polyline(points);
}

void title_and_body(WelcomeFrame& f, std::string_view title, std::string_view body) {
    text(f, 70, f.top, f.W - 140, 52, title, {40, 0.6f, 300}, white(255), true, HAlign::Left);
    // The body text stops at 860 to keep its lines short in a wide window: a width of 1280 gives
    // 860, one of 800 gives 660.
    text(f, 70, f.top + 50, std::min(f.W - 140, 860.f), 44, body, {16, 0, 400}, white(190), false, HAlign::Left);
}

// ---- Page choose -------------------------------------------------------------------------------

void draw_keyboard_and_mouse(WelcomeFrame& f, float cx, float py, float s, bool selected) {
    Canvas& c = f.canvas;
    const Rgba body = with_alpha(parse_hex_colour("#2b313d"), selected ? 255 : 200);
    const Rgba key = white(selected ? 150 : 110);
    // Sizes are multiples of s. The keyboard spans cx - s to cx + 0.45 s and the mouse cx + 0.62 s
    // to cx + s, so the pair is centred on cx. Both end 0.32 s below py and so stand on one line.
    const float kx = cx - s, ky = py - 0.3f * s, kw_all = 1.45f * s, kh_all = 0.62f * s;
    fill_rounded_rect(c, kx, ky, kw_all, kh_all, 0.08f * s, body);
    stroke_rounded_rect(c, kx, ky, kw_all, kh_all, 0.08f * s, white(80), 1, false);
    // Ten columns share 86% of the width and start 7% in, which leaves equal margins. The three
    // rows run from 12% to 74% of the height, with the space bar below them at 78%. The 1 added to
    // a key's place and the 2 taken off its size make a gap of 2 between keys.
    const float kw = kw_all * 0.86f / 10, kh = kh_all * 0.62f / 3;
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 10; ++j)
            fill_rounded_rect(c, kx + 0.07f * kw_all + float(j) * kw + 1, ky + 0.12f * kh_all + float(r) * kh + 1, kw - 2,
                              kh - 2, 2, key);
    fill_rounded_rect(c, kx + 0.25f * kw_all, ky + 0.78f * kh_all, 0.5f * kw_all, 0.12f * kh_all, 2, key);
    const float mx = cx + 0.62f * s, my = py - 0.26f * s;
    fill_rounded_rect(c, mx, my, 0.38f * s, 0.58f * s, 0.19f * s, body);
    stroke_rounded_rect(c, mx, my, 0.38f * s, 0.58f * s, 0.19f * s, white(80), 1, false);
    draw_line(c, mx + 0.19f * s, my + 4, mx + 0.19f * s, my + 0.58f * s * 0.38f, white(120), 1.5f, true);
}

void draw_card(WelcomeFrame& f, int i, float x0, float yc, float hc) {
    static constexpr std::array<std::string_view, 3> kTitles = {"Xbox", "PlayStation", "No controller"};
    static constexpr std::array<std::string_view, 3> kSubtitles = {
        "Xbox Wireless, Xbox One and Series controllers, and other XInput pads.",
        "DualSense (PS5) and DualShock 4 (PS4), over Bluetooth or USB.",
        "Use the keyboard and mouse. You can connect one later in Settings."};
    Canvas& c = f.canvas;
    const WelcomeState& w = f.app.welcome;
    const bool selected = w.selection == size_t(i);
    const Rgba colour = i == 0 ? kXboxGreen : i == 1 ? kPlaystationBlue : alpha(f.accent, 255);
    // Cards are 250 wide and 276 apart, so 125 is half a card, and the row takes 2 * 276 + 250 =
    // 802, the width that draw_choose centres.
    const float cx = x0 + 276 * float(i) + 125;

    float scale = 1, x = cx - 125, y = yc, cw = 250, ch = hc;
    if (selected) {
        // Grows the card about its own centre and lifts it by 8. When b has settled at 1 the card
        // is 260 wide, 5 more on either side, which stays well inside the gap of 26 to its
        // neighbour.
        const float b = ease_out_back(std::min(1.f, f.t_sel / 0.3f));
        scale = 1 + 0.04f * b;
        cw = 250 * scale;
        ch = hc * scale;
        x = cx - cw / 2;
        y = yc + (hc - ch) / 2 - 8 * b;
    }
    // Taken after the growth, so that the enlarged edge of the selected card can be clicked too.
    // The index equals the card's place in the option list of the first page.
    f.app.welcome.hits.push_back({x, y, cw, ch, size_t(i)});

    if (selected) {
        // Three faint layers, the widest first, add up towards the card, so the glow is strongest
        // at its edge. A layer's corner radius grows by half its spread: 7 outwards turns 18 into
        // 21.5, and 24 turns it into 30.
        fill_rounded_rect(c, x - 24, y - 24, cw + 48, ch + 48, 30, alpha(colour, 10));
        fill_rounded_rect(c, x - 14, y - 14, cw + 28, ch + 28, 25, alpha(colour, 18));
        fill_rounded_rect(c, x - 7, y - 7, cw + 14, ch + 14, 21.5f, alpha(colour, 30));
    }
    fill_rounded_rect_with(c, x, y, cw, ch, 18,
                           LinearGradient{{x, y}, {x, y + ch}, {{0, Rgba{16, 24, 48, 238}}, {1, Rgba{6, 10, 24, 242}}}});
    // A tint of the card's colour over the upper half. It fades to alpha 0 exactly at the lower
    // edge of its rectangle, so no seam shows in the middle of the card.
    fill_rounded_rect_with(c, x, y, cw, ch / 2, 18,
                           LinearGradient{{x, y}, {x, y + ch / 2}, {{0, alpha(colour, 55)}, {1, alpha(colour, 0)}}});
    if (selected)
        stroke_rounded_rect(c, x, y, cw, ch, 18, alpha(colour, 255), 2.5f, false);
    else
        stroke_rounded_rect(c, x, y, cw, ch, 18, white(30), 1, false);

    // A swing of 3 up and down, once in 2 pi / 2.4, or about 2.6 seconds. The other cards stand
    // still.
    const float bob = selected ? 3 * std::sin(2.4f * f.t_open) : 0;
    const float py = y + 0.33f * ch + bob;
    {
        // The selected card's picture bobs: redrawn every frame, the rest of the page kept.
        std::optional<LivePart> live;
        // Ends with the enclosing block, before the title and subtitle are drawn.
        if (selected) live.emplace(c);
        if (i < 2)
            draw_pad_picture(c, cx, py, 62 * scale, i == 0 ? ControllerFamily::Xbox : ControllerFamily::PlayStation,
                             selected);
        else
            draw_keyboard_and_mouse(f, cx, py, 62 * scale, selected);
    }

    text(f, x + 14, y + 0.6f * ch, cw - 28, 30, kTitles[size_t(i)], {64.f / 3 * scale, 0.2f, 600}, white(255), true,
         HAlign::Centre);
    text(f, x + 20, y + 0.6f * ch + 34, cw - 40, 0.3f * ch, kSubtitles[size_t(i)], {38.f / 3, 0, 400}, white(185), false,
         HAlign::Centre);
}

void draw_choose(WelcomeFrame& f) {
    title_and_body(f, "Do you have a controller?",
                   "URVO is made for the couch. Connect an Xbox or PlayStation controller over Bluetooth or USB - or "
                   "carry on with a keyboard and mouse.");
    // Centres the row of cards but keeps a left margin of 70. Below a width of 942 the margin wins
    // and the row runs out to the right instead.
    const float x0 = std::max((f.W - 802) / 2, 70.f);
    const float yc = f.top + 110;
    // A height of 720 gives cards of 288; the limits take over below 575 and above 750.
    const float hc = std::clamp(0.4f * f.H, 230.f, 300.f);
    for (int i = 0; i < 3; ++i) draw_card(f, i, x0, yc, hc);

    constexpr TextStyle kRow{44.f / 3, 0, 400};
    const std::string_view label = welcome_option_label(WelcomeOption::DontAskAgain);
    // The row is as wide as its label: the text starts 46 in, behind the tick box, and its box has
    // 24 to spare, which makes tw + 70 in all.
    const float tw = measure_text(f.fonts, label, kRow);
    const float yr = yc + hc + 30;
    Canvas& c = f.canvas;
    // 3 is the place of the "don't ask" option in the first page's list, after the three cards. A
    // change of that list's order has to be made here too.
    f.app.welcome.hits.push_back({x0, yr, tw + 70, 40, 3});
    if (f.app.welcome.selection == 3) {
        fill_rounded_rect(c, x0, yr, tw + 70, 40, 20, alpha(f.accent, 40));
        stroke_rounded_rect(c, x0, yr, tw + 70, 40, 20, alpha(f.accent, 255), 2, false);
    }
    // The setting says whether to ask at start-up while the label says not to, hence the
    // inversion.
    const bool ticked = !f.app.config.controller_welcome;
    const float bx = x0 + 16, by = yr + 11;
    fill_rounded_rect(c, bx, by, 18, 18, 5, ticked ? alpha(f.accent, 255) : white(20));
    stroke_rounded_rect(c, bx, by, 18, 18, 5, white(160), 1.5f, false);
    if (ticked)
        stroke_path(c, welcome_polyline({{bx + 4, by + 9.5f}, {bx + 7.5f, by + 13}, {bx + 14, by + 5.5f}}), white(255), 2.2f,
                    true, false);
    text(f, x0 + 46, yr, tw + 24, 40, label, kRow, white(220), true, HAlign::Left);
}

// ---- Page radio_check ----------------------------------------------------------------------------

struct RadioText {
    // The texts are views of string literals, so they stay valid after radio_text returns.
    Rgba colour;
    std::string_view status, explanation;
};

// Uses the same numbers as the radio state of the flow. A number outside 1 to 3 reads as still
// checking, which matches the default option list of that page.
RadioText radio_text(uint8_t radio, const Rgba& accent) {
    switch (radio) {
        case 1:
            return {parse_hex_colour("#34d27b"), "Bluetooth is on",
                    "Great - Bluetooth is on. Next, put your controller in pairing mode so this PC can find it."};
        case 2:
            return {parse_hex_colour("#ff5d73"), "Bluetooth is off",
                    "Bluetooth is switched off. Turn it on here (or in Windows Settings > Bluetooth & devices)."};
        case 3:
            return {parse_hex_colour("#ffb347"), "No Bluetooth on this PC",
                    "This PC has no Bluetooth radio, or its driver is missing. Connect the controller with a USB "
                    "cable, or plug in a Bluetooth / Xbox Wireless adapter."};
        default: return {alpha(accent, 255), "Checking Bluetooth...", "Looking at your Bluetooth radio..."};
    }
}

void draw_radio_check(WelcomeFrame& f) {
    const WelcomeState& w = f.app.welcome;
    title_and_body(f, "Is your Bluetooth on?",
                   fmt::format("Your {} controller connects to this PC over Bluetooth. URVO checks the radio for you.",
                               controller_family_label(w.family)));
    Canvas& c = f.canvas;
    const float yp = f.top + 110, cx = 160, cy = yp + 96;
    const RadioText rt = radio_text(w.radio, f.accent);
    const Rgba S = rt.colour;
    // The alpha of the halo swings between 70 and 110: the inner bracket turns the sine's -1 to 1
    // into 0 to 1.
    const float pulse = 70 + 40 * (0.5f + 0.5f * std::sin(2.2f * f.t_open));
    fill_circle_with(c, cx, cy, 112.2f, 112.2f, RadialGradient{{cx, cy}, 112.2f, {{0, alpha(S, pulse)}, {1, alpha(S, 0)}}});
    const Rgba dark{S.r * 0.55f, S.g * 0.55f, S.b * 0.55f, 255};
    fill_circle_with(c, cx, cy, 66, 66, LinearGradient{{cx, cy - 66}, {cx, cy + 66}, {{0, alpha(S, 255)}, {1, dark}}});
    stroke_circle(c, cx, cy, 65, 65, white(90), 1.5f);
    // A spinner shown only while the answer is awaited. Its 25 points make 24 pieces of 1/6
    // radian, an arc of 4 radians, which leaves a gap that makes the turning visible; the start
    // angle moves 4 radians a second.
    if (w.radio == 0)
        stroke_path(c, circle_polyline(cx, cy, 76, 4 * f.t_open, 1.f / 6, 25), white(200), 3, true, false);
    // The Bluetooth sign as one unbroken stroke: from the upper left through the centre to the
    // lower right, to the bottom tip, up the spine to the top, to the upper right and back through
    // the centre to the lower left. The offsets are fractions of the disc's radius 66, such as
    // 27.72 = 0.42 * 66.
    stroke_path(c,
                welcome_polyline({{cx - 15.246f, cy - 13.86f},
                          {cx + 15.246f, cy + 13.86f},
                          {cx, cy + 27.72f},
                          {cx, cy - 27.72f},
                          {cx + 15.246f, cy - 13.86f},
                          {cx - 15.246f, cy + 13.86f}}),
                white(255), 5.94f, true, false);
    // Strikes the sign out when the radio is off or absent. The two x values are cx = 160 less and
    // plus 40.92 written out, so they have to move together with cx.
    if (w.radio == 2 || w.radio == 3) draw_line(c, 119.08f, cy - 40.92f, 200.92f, cy + 40.92f, white(230), 4, true);
    // The box runs from 20 to 300, which centres the status under the disc at 160 and ends where
    // the text column begins.
    text(f, 20, cy + 86, 280, 30, rt.status, {56.f / 3, 0.2f, 600}, white(255), true, HAlign::Centre);

    // Leaves the column's start at 300 and a right margin of 70.
    const float width = std::min(f.W - 370, 620.f);
    text(f, 300, yp + 10, width, 70, rt.explanation, {50.f / 3, 0, 400}, white(225), false, HAlign::Left);
    // Where the option rows begin. The line naming the paired controllers takes its place between
    // the explanation and the rows, and pushes them down by 24.
    float rows = yp + 86;
    if (!w.paired.empty()) {
        std::string names;
        for (const PairedController& p : w.paired) names += (names.empty() ? "" : ", ") + p.name;
        draw_text_fitted(c, 300, yp + 78, width, 24, "Already paired with this PC: " + names, {40.f / 3, 0, 600},
                         alpha(f.secondary, 255), true, HAlign::Left, 1);
        rows = yp + 110;
    }
    draw_welcome_options(f.app, c, f.accent, f.secondary, 300, rows, 360);
}

// ---- Page pairing --------------------------------------------------------------------------------

void draw_pairing(WelcomeFrame& f) {
    const WelcomeState& w = f.app.welcome;
    const bool ps = w.family == ControllerFamily::PlayStation;
    title_and_body(f, ps ? "Pair your PlayStation controller" : "Pair your Xbox controller",
                   "URVO is watching for controllers. As soon as yours connects - Bluetooth or USB - it is picked up by "
                   "itself.");
    Canvas& c = f.canvas;
    // The first page offers two families, so two colours are enough here.
    const Rgba C = two_family_colour(w.family);
    const float cx = 220, cy = f.top + 240;
    fill_circle_with(c, cx, cy, 120, 120, RadialGradient{{cx, cy}, 120, {{0, alpha(C, 40)}, {1, alpha(C, 6)}}});
    // The radar turns: redrawn every frame, the rest of the page kept.
    std::optional<LivePart> live(std::in_place, c);
    // Three rings, a third of a cycle apart, grow from radius 30 to 120 while their alpha falls
    // from 200 to 0. A ring is invisible when its phase wraps back to 0, so the jump does not
    // show. One cycle takes 1 / 0.55, about 1.8 seconds.
    for (int k = 0; k < 3; ++k) {
        const float phase = std::fmod(0.55f * f.t_open + float(k) / 3, 1.f);
        const float r = (0.25f + 0.75f * phase) * 120;
        stroke_circle(c, cx, cy, r, r, alpha(C, (1 - phase) * 200), 2);
    }
    stroke_circle(c, cx, cy, 120, 120, white(40), 1);

    // The sweep is a wedge from the centre, with its leading edge at angle a and 12 * 0.05 = 0.6
    // radians trailing behind it. The gradient follows the leading edge outwards, so the wedge is
    // faint at the centre and brightest at the rim.
    const float a = 1.8f * f.t_open;
    std::vector<Point> wedge{{cx, cy}};
    for (int k = 0; k <= 12; ++k) {
        const float ak = a - 0.05f * float(k);
        wedge.push_back({cx + 120 * std::cos(ak), cy + 120 * std::sin(ak)});
    }
    if (auto path = polygon_path(wedge))
        fill_path_with(c, *path,
                       LinearGradient{{cx, cy}, {cx + 120 * std::cos(a), cy + 120 * std::sin(a)},
                                      {{0, alpha(C, 10)}, {1, alpha(C, 110)}}});

    for (size_t i = 0; i < w.paired.size(); ++i) {
        // The angle comes from the place in the list and says nothing about where a device is. It
        // keeps a dot still from frame to frame: the first sits at 0.9 radians, the second at 3.0.
        // Adding the index inside the sine makes the dots glow out of step.
        const float ang = 2.1f * float(i) + 0.9f;
        const Rgba dot = w.paired[i].family == ControllerFamily::PlayStation ? kPlaystationBlue : kXboxGreen;
        const float glow = 150 + 100 * (0.5f + 0.5f * std::sin(float(i) + 3 * f.t_open));
        fill_circle(c, cx + 81.6f * std::cos(ang), cy + 81.6f * std::sin(ang), 6, 6, alpha(dot, glow));
    }
    // Ends the part redrawn every frame before the controller picture, which is drawn over the
    // centre of the radar.
    live.reset();
    draw_pad_picture(c, cx, cy, 50, w.family, true);

    static constexpr std::array<std::string_view, 3> kXboxSteps = {
        "Press the Xbox button to turn the controller on.",
        "Hold the small pair button on top (next to the USB port) for 3 seconds, until the Xbox button flashes quickly.",
        "In Windows Settings choose Add device > Bluetooth, then \"Xbox Wireless Controller\"."};
    static constexpr std::array<std::string_view, 3> kPlaystationSteps = {
        "Turn the controller off: if its light bar is on, hold the PS button for 10 seconds.",
        "DualSense (PS5): hold CREATE + PS.   DualShock 4 (PS4): hold SHARE + PS.   Keep holding until the light bar "
        "blinks quickly.",
        "In Windows Settings choose Add device > Bluetooth, then \"DualSense Wireless Controller\" or \"Wireless "
        "Controller\"."};
    const auto& steps = ps ? kPlaystationSteps : kXboxSteps;
    // The steps start at 400, and 70 stays free on the right.
    const float Wc = std::min(f.W - 470, 640.f);
    constexpr TextStyle kStep{44.f / 3, 0, 400};
    float y = f.top + 110;
    for (size_t i = 0; i < steps.size(); ++i) {
        // A radius of 13 around (413, y + 13) fills exactly the 26 by 26 box in which the number
        // is centred.
        fill_circle(c, 413, y + 13, 13, 13, alpha(C, 220));
        text(f, 400, y, 26, 26, std::to_string(i + 1), {14, 0, 700}, white(255), true, HAlign::Centre);
        // Wraps the text once just to count its lines. The style and the width must be the same as
        // in the drawing below, or the next step would overlap this one or leave a hole: a step of
        // two lines moves y on by 2 * 22 + 16 = 60.
        const size_t n = std::max<size_t>(1, wrap_text(f.fonts, steps[i], kStep, Wc - 44).size());
        text(f, 440, y + 3, Wc - 44, 22 * float(n), steps[i], kStep, white(225), false, HAlign::Left);
        y += 22 * float(n) + 16;
    }
    text(f, 400, y, Wc, 22, "Using a USB cable instead? Just plug it in - it works straight away.", {40.f / 3, 0, 400},
         white(160), true, HAlign::Left);
    // With the radio off the line says so. Otherwise it ends in one to three dots, the count
    // moving on every half second: at 1.2 seconds floor(2.4) is 2, which gives 3 dots.
    const std::string status = w.radio == 2 ? std::string("Bluetooth is off - go back to turn it on")
                                            : "Searching for controllers" +
                                                  std::string(size_t(int(std::floor(2 * f.t_open)) % 3 + 1), '.');
    text(f, 400, y + 30, Wc, 24, status, {44.f / 3, 0.6f, 600}, alpha(C, 255), true, HAlign::Left);
    draw_welcome_options(f.app, c, f.accent, f.secondary, 400, y + 68, 380);
}

// ---- Page connected ------------------------------------------------------------------------------

std::string legend_key(ControllerFamily family, size_t button) {
    static constexpr std::array<std::string_view, 12> kXbox = {"A",  "B",  "X",  "Y",    "LB",   "RB",
                                                               "LT", "RT", "Menu", "View", "LS", "RS"};
    static constexpr std::array<std::string_view, 12> kPlaystation = {"cross", "circle", "square", "triangle",
                                                                      "L1",    "R1",     "L2",     "R2",
                                                                      "Options", "Create", "L3",   "R3"};
    static constexpr std::array<std::string_view, 12> kNintendo = {"B",  "A",  "Y", "X", "L",  "R",
                                                                   "ZL", "ZR", "+", "-", "LS", "RS"};
    switch (family) {
        case ControllerFamily::PlayStation:
            return button < 4 ? "ps:" + std::string(kPlaystation[button]) : std::string(kPlaystation[button]);
        case ControllerFamily::Nintendo:
            return button < 4 ? "nin:" + std::string(kNintendo[button]) : std::string(kNintendo[button]);
        case ControllerFamily::Xbox: break;
    }
    return std::string(kXbox[button]);
}

// A single character counts as round too, which covers the Xbox letters and also Nintendo's "+"
// for button 8; "Menu" and "Options" do not.
bool round_glyph(std::string_view key) {
    return key.size() == 1 || key.starts_with("ps:") || key.starts_with("nin:");
}

// Folds only A to Z; other bytes, such as those of accented letters, have to match exactly. The
// sizes are compared first because std::equal takes the length from the first text alone.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
               return lower(x) == lower(y);
           });
}

void draw_connected(WelcomeFrame& f) {
    const WelcomeState& w = f.app.welcome;
    Canvas& c = f.canvas;
    // Without a stored controller the page still draws, with the family the gamepad state holds
    // and no name.
    const ControllerFamily family = w.connected ? w.connected->family : f.app.pads.family;
    const std::string name = w.connected ? w.connected->name : "";
    const std::string label(controller_family_label(family));
    const Rgba K = family_colour(family);
    const float cx = f.W / 2, cy = std::max(0.33f * f.H, 190.f);
    // Runs from 0 to 1 in the first 0.7 seconds and drives both the glow and the ring that closes
    // around the picture.
    const float e = ease_out_quint(std::min(1.f, f.t_page / 0.7f));

    fill_circle_with(c, cx, cy, 140.6f, 140.6f, RadialGradient{{cx, cy}, 140.6f, {{0, alpha(K, 80 * e)}, {1, alpha(K, 0)}}});
    // Starts at the top, at -pi / 2. The 61 points make 60 pieces of 6 * e degrees, so the ring is
    // half drawn at e = 0.5, and at 1 the last point meets the first; with 60 points a gap would
    // remain.
    stroke_path(c, circle_polyline(cx, cy, 74, -kPi / 2, 2 * kPi * e / 60, 61), alpha(K, 255), 5, true, false);
    draw_pad_picture(c, cx, cy - 6, 44, family, true);
    // The tick badge pops up between 0.45 and 0.85 seconds, while the ring is closing. Until then
    // b is not above 0 and nothing is drawn.
    const float b = ease_out_back(std::clamp((f.t_page - 0.45f) / 0.4f, 0.f, 1.f));
    if (b > 0) {
        // 53.28 to the right and down is about 75 from the centre, which puts the badge on the
        // ring of radius 74. The limit on b keeps an overshoot of the easing from making it larger
        // than 26.4.
        const float bx = cx + 53.28f, by = cy + 53.28f, r = 22 * std::min(b, 1.2f);
        fill_circle(c, bx, by, r, r, alpha(K, 255));
        stroke_path(c, welcome_polyline({{bx - 9, by + 0.5f}, {bx - 3, by + 6.5f}, {bx + 9, by - 6}}), white(255), 3.5f, true,
                    false);
    }

    // Multiplies the opacity already set for the page's entrance instead of replacing it, so both
    // fades apply. Nothing on this page sets it back, so the texts, the legend and the options
    // below fade in together from 0.3 to 0.7 seconds; the picture and the ring above are not
    // affected.
    c.set_opacity(c.opacity() * std::clamp((f.t_page - 0.3f) / 0.4f, 0.f, 1.f));
    text(f, 0, cy + 100, f.W, 46, label + " controller connected", {104.f / 3, 0.5f, 300}, white(255), true,
         HAlign::Centre);
    // A device name that merely repeats the title, in whatever case, is left out.
    if (!name.empty() && !equals_ignoring_ascii_case(name, label + " controller"))
        draw_text_fitted(c, 70, cy + 144, f.W - 140, 24, name, {44.f / 3, 0, 400}, white(180), true, HAlign::Centre, 1);

    // The numbers are indices for legend_key, so the same five hints show the names used on the
    // connected family: 8 is Menu, Options or "+".
    static constexpr std::array<std::pair<size_t, std::string_view>, 5> kLegend = {
        {{0, "Select / play"}, {1, "Back"}, {2, "Game details"}, {3, "Search"}, {8, "Quick menu"}}};
    std::vector<HintItem> items;
    // Adds up the row's width before it is drawn, to find the start that centres it. The glyph
    // sizes and the gap of 34 stand for the spacing of draw_hint_row; if the two differ, the row
    // sits off centre.
    float total = 0;
    for (auto [button, what] : kLegend) {
        HintItem item{legend_key(family, button), std::string(what)};
        const float glyph = round_glyph(item.glyph) ? 38 : measure_text(f.fonts, item.glyph, {40.f / 3, 0, 600}) + 28;
        total += glyph + measure_text(f.fonts, item.label, {16, 0, 400}) + 34;
        // Moved last, because the glyph and the label are measured above.
        items.push_back(std::move(item));
    }
    // The last item has no gap after it.
    total -= 34;
    draw_hint_row(c, std::max(cx - total / 2, 70.f), cy + 178, items);
    draw_welcome_options(f.app, c, f.accent, f.secondary, cx - 150, cy + 246, 300);
}

// ---- The controller picture ----------------------------------------------------------------------

constexpr std::array<Point, 20> kOutline = {{{-0.62f, -0.46f}, {-0.3f, -0.5f},  {0, -0.46f},     {0.3f, -0.5f},
                                             {0.62f, -0.46f},  {0.88f, -0.28f}, {1.0f, 0.18f},   {0.98f, 0.56f},
                                             {0.8f, 0.72f},    {0.6f, 0.62f},   {0.44f, 0.36f},  {0.22f, 0.28f},
                                             {0, 0.27f},       {-0.22f, 0.28f}, {-0.44f, 0.36f}, {-0.6f, 0.62f},
                                             {-0.8f, 0.72f},   {-0.98f, 0.56f}, {-1.0f, 0.18f},  {-0.88f, -0.28f}}};

// Runs a smooth closed curve through the outline points, which are multiples of s around the
// centre with y pointing down. The 20 sections give 6 points apiece, 120 in all. A section starts
// exactly on its own point p1 and stops short of p2, which the next section adds, so no point
// comes twice.
std::vector<Point> pad_outline(float cx, float cy, float s) {
    std::vector<Point> out;
    out.reserve(120);
    const size_t n = kOutline.size();
    for (size_t k = 0; k < n; ++k) {
        // Adding n before taking 1 away keeps the unsigned index from wrapping below 0: for k = 0
        // the previous point is (0 + 20 - 1) % 20 = 19, the last one.
        const Point p0 = kOutline[(k + n - 1) % n], p1 = kOutline[k], p2 = kOutline[(k + 1) % n],
                    p3 = kOutline[(k + 2) % n];
        for (int j = 0; j < 6; ++j) {
            const float t = float(j) / 6, t2 = t * t, t3 = t2 * t;
            auto at = [&](float a0, float a1, float a2, float a3) {
                // The uniform Catmull-Rom formula: at t = 0 it gives a1, and halfway it weighs the
                // four values by -1/16, 9/16, 9/16 and -1/16. The negative outer weights make the
                // curve bulge past the straight line where the outline turns.
                return 0.5f * (2 * a1 + (a2 - a0) * t + (2 * a0 - 5 * a1 + 4 * a2 - a3) * t2 +
                               (3 * a1 - a0 - 3 * a2 + a3) * t3);
            };
            out.push_back({cx + at(p0.x, p1.x, p2.x, p3.x) * s, cy + at(p0.y, p1.y, p2.y, p3.y) * s});
        }
    }
    return out;
}

void disc(Canvas& c, float x, float y, float r, const Rgba& colour) { fill_circle(c, x, y, r, r, colour); }

// Two equal bars crossed at the centre. The crossing is painted twice, so a translucent colour
// would show a darker square there.
void dpad(Canvas& c, float x, float y, float s, const Rgba& colour) {
    fill_rounded_rect(c, x - 0.13f * s, y - 0.045f * s, 0.26f * s, 0.09f * s, 0.027f * s, colour);
    fill_rounded_rect(c, x - 0.045f * s, y - 0.13f * s, 0.09f * s, 0.26f * s, 0.027f * s, colour);
}

void stick(Canvas& c, float x, float y, float s, const Rgba& outer) {
    disc(c, x, y, 0.15f * s, outer);
    disc(c, x, y, 0.1f * s, parse_hex_colour("#454b58"));
}

void draw_playstation_parts(Canvas& c, float cx, float cy, float s, bool highlighted) {
    const Rgba dark = parse_hex_colour("#1d2230");
    // The parts use the same units as the outline, multiples of s from the centre, so they keep
    // their places on the body at any size.
    stick(c, cx - 0.3f * s, cy + 0.1f * s, s, dark);
    stick(c, cx + 0.3f * s, cy + 0.1f * s, s, dark);
    dpad(c, cx - 0.58f * s, cy - 0.16f * s, s, dark);
    fill_rounded_rect(c, cx - 0.28f * s, cy - 0.44f * s, 0.56f * s, 0.3f * s, 0.05f * s, parse_hex_colour("#cfd6e3"));
    stroke_rounded_rect(c, cx - 0.28f * s, cy - 0.44f * s, 0.56f * s, 0.3f * s, 0.05f * s, parse_hex_colour("#9aa4b7"), 1,
                        false);
    // The four symbols lie around this point, about 0.13 s away. Their line does not get thinner
    // than 1.2, a limit reached below s = 48: the confirmation page draws at 44, where 0.025 * s
    // would be 1.1.
    const float bx = cx + 0.58f * s, by = cy - 0.16f * s, wb = std::max(0.025f * s, 1.2f);
    if (auto tri = polygon_path({{bx, by - 0.182f * s}, {bx + 0.0585f * s, by - 0.091f * s}, {bx - 0.0585f * s, by - 0.091f * s}}))
        stroke_path(c, *tri, parse_hex_colour("#2bbf9e"), wb, false, false);
    stroke_circle(c, bx + 0.13f * s, by, 0.052f * s, 0.052f * s, parse_hex_colour("#e5455c"), wb);
    const Rgba blue = parse_hex_colour("#4f7cff");
    const float xx = bx, xy = by + 0.13f * s, hs = 0.0455f * s;
    draw_line(c, xx - hs, xy - hs, xx + hs, xy + hs, blue, wb, true);
    draw_line(c, xx - hs, xy + hs, xx + hs, xy - hs, blue, wb, true);
    stroke_rounded_rect(c, bx - 0.13f * s - 0.0455f * s, by - 0.0455f * s, 0.091f * s, 0.091f * s, 1,
                        parse_hex_colour("#d65bc8"), wb, false);
    // The lit strip fills the space from 0.47 s to 0.44 s above the centre and so rests on the top
    // edge of the touchpad.
    if (highlighted)
        fill_rounded_rect(c, cx - 0.24f * s, cy - 0.47f * s, 0.48f * s, 0.03f * s, 0.015f * s, blue);
}

void draw_xbox_parts(Canvas& c, float cx, float cy, float s, bool highlighted) {
    const Rgba dark = parse_hex_colour("#0d0f13");
    // The left stick and the direction pad swap heights compared with the PlayStation picture, and
    // the right stick sits lower and nearer the middle than the face buttons.
    stick(c, cx - 0.52f * s, cy - 0.14f * s, s, dark);
    stick(c, cx + 0.26f * s, cy + 0.12f * s, s, dark);
    dpad(c, cx - 0.26f * s, cy + 0.12f * s, s, dark);
    const float bx = cx + 0.54f * s, by = cy - 0.14f * s, r = 0.065f * s;
    // Bottom, right, left and top, in the colours of A, B, X and Y.
    disc(c, bx, by + 0.12f * s, r, parse_hex_colour("#2fb043"));
    disc(c, bx + 0.12f * s, by, r, parse_hex_colour("#e0303a"));
    disc(c, bx - 0.12f * s, by, r, parse_hex_colour("#2f7de1"));
    disc(c, bx, by - 0.12f * s, r, parse_hex_colour("#e8b324"));
    const float gx = cx, gy = cy - 0.32f * s;
    // The halo goes over the lit disc and fades to nothing at 0.2 s, more than twice the disc's
    // radius.
    if (highlighted) {
        disc(c, gx, gy, 0.09f * s, parse_hex_colour("#e8f4ff"));
        fill_circle_with(c, gx, gy, 0.2f * s, 0.2f * s,
                         RadialGradient{{gx, gy}, 0.2f * s, {{0, white(120)}, {1, white(0)}}});
    } else {
        disc(c, gx, gy, 0.09f * s, parse_hex_colour("#8a93a3"));
    }
}

}  // namespace

void draw_pad_picture(Canvas& canvas, float cx, float cy, float s, ControllerFamily family, bool highlighted) {
    const bool ps = family == ControllerFamily::PlayStation;
    // The body comes first since the parts lie on top of it. Should no path come back, the parts
    // are still drawn without a body.
    if (auto body = polygon_path(pad_outline(cx, cy, s))) {
        const float a = highlighted ? 255 : 200;
        const Rgba top = with_alpha(parse_hex_colour(ps ? "#e9edf5" : "#3a3f4a"), a);
        const Rgba bottom = with_alpha(parse_hex_colour(ps ? "#b9c1d0" : "#1b1e25"), a);
        // The gradient covers about the height of the outline, whose points lie between -0.5 and
        // 0.72.
        fill_path_with(canvas, *body, LinearGradient{{cx, cy - 0.5f * s}, {cx, cy + 0.7f * s}, {{0, top}, {1, bottom}}});
        stroke_path(canvas, *body, white(ps ? 120 : 70), 1.2f, false, false);
    }
    if (ps)
        draw_playstation_parts(canvas, cx, cy, s, highlighted);
    else
        draw_xbox_parts(canvas, cx, cy, s, highlighted);
}

void draw_welcome_options(App& app, Canvas& canvas, const Rgba& accent, const Rgba& secondary, float x, float y,
                          float width) {
    WelcomeState& w = app.welcome;
    // The same call that input and clicks make, so an index stands for the same option in the
    // drawing and in the handlers.
    const std::vector<WelcomeOption> options = welcome_options(w.page, w.radio);
    const float t_sel = seconds_since(w.selection_since, mono_now());
    // The selected row grows to its full size in a quarter of a second. Once settled, g is 3: 3
    // more on the left and right, 1.5 more above and below.
    const float g = 3 * ease_out_back(std::min(1.f, 4 * t_sel));
    for (size_t i = 0; i < options.size(); ++i) {
        const float yi = y + 56 * float(i);
        // Takes the row at rest, not the grown one. Rows are 46 high and 56 apart, so a click in
        // the 10 between two of them hits neither.
        w.hits.push_back({x, yi, width, 46, i});
        const bool selected = i == w.selection;
        // The options that move the flow forward get the gradient fill, selected or not.
        const bool primary = options[i] == WelcomeOption::FindController ||
                             options[i] == WelcomeOption::TurnBluetoothOn || options[i] == WelcomeOption::Continue;
        float rx = x, ry = yi, rw = width, rh = 46;
        if (selected) {
            rx = x - g;
            ry = yi - g / 2;
            rw = width + 2 * g;
            rh = 46 + g;
            // A halo 8 wider than the grown row on each side: its height 62 + g is the row's 46 +
            // g plus 16, and half of that rounds the ends fully.
            fill_rounded_rect(canvas, x - g - 8, ry - 8, rw + 16, 62 + g, (62 + g) / 2, with_alpha(accent, 34));
        }
        if (primary)
            fill_rounded_rect_with(canvas, rx, ry, rw, rh, rh / 2,
                                   LinearGradient{{rx, 0}, {rx + rw, 0}, {{0, with_alpha(accent, 255)}, {1, with_alpha(secondary, 255)}}});
        else
            fill_rounded_rect(canvas, rx, ry, rw, rh, rh / 2, white(selected ? 34 : 16));
        stroke_rounded_rect(canvas, rx, ry, rw, rh, rh / 2, white(selected ? 255 : 60), selected ? 2.5f : 1, false);
        // The label sits in the middle of the gradient, over the mix of its two colours.
        const Rgba middle{(accent.r + secondary.r) / 2, (accent.g + secondary.g) / 2, (accent.b + secondary.b) / 2, 255};
        draw_text_box(canvas, rx, ry, rw, rh, welcome_option_label(options[i]), {46.f / 3, 0.3f, 600},
                      primary ? text_on_fill(middle) : white(255), true, HAlign::Centre);
    }
    // Goes below the last row, so it moves with the number of options. It may be wider than the
    // rows, as its sentences would not fit well into their width.
    if (!w.message.empty())
        draw_text_fitted(canvas, x, y + 56 * float(options.size()) + 2, std::max(width, 520.f), 40, w.message,
                      {40.f / 3, 0, 400}, with_alpha(secondary, 230), false, HAlign::Left);
}

void draw_welcome(App& app, Canvas& canvas, float W, float H) {
    WelcomeState& w = app.welcome;
    // Cleared before the check for fonts, so a frame that draws nothing leaves nothing to click.
    // The pages below fill the list again.
    w.hits.clear();
    if (!canvas.fonts) return;
    const MonoTime now = mono_now();
    const BackdropPalette& palette = app.backdrop.palette;
    const Rgba accent = with_alpha(palette.accent, 255), secondary = with_alpha(palette.secondary, 255);
    // Filled by position, so the order has to match the fields of WelcomeFrame. The three times
    // are plain floats, and swapping two of them would still compile.
    WelcomeFrame f{app,
            canvas,
            *canvas.fonts,
            W,
            H,
            accent,
            secondary,
            seconds_since(w.opened_at, now),
            seconds_since(w.page_since, now),
            seconds_since(w.selection_since, now),
            std::max(0.15f * H, 92.f)};

    // Darkens the backdrop, more at the top and bottom than in the middle, where the logo row and
    // the hint row are drawn.
    fill_rect_with(canvas, 0, 0, W, H,
                   LinearGradient{{0, 0}, {0, H}, {{0, Rgba{0, 0, 0, 110}}, {0.5f, Rgba{0, 0, 0, 60}}, {1, Rgba{0, 0, 0, 140}}}});
    const Rgba accent8{float(palette.accent_rgb.r), float(palette.accent_rgb.g), float(palette.accent_rgb.b), 255};
    const Rgba secondary8{float(palette.secondary_rgb.r), float(palette.secondary_rgb.g),
                          float(palette.secondary_rgb.b), 255};
    draw_logo_mark(canvas, accent8, secondary8, 70, 30);
    text(f, 124, 30, 200, 54, "URVO", {104.f / 3, 8, 300}, white(255), true, HAlign::Left);
    text(f, W - 370, 30, 230, 54, "CONTROLLER SETUP", {34.f / 3, 2.6f, 600}, white(170), true, HAlign::Right);
    const int current = int(w.page);
    // One dot for each page, the last at W - 74. The loop relies on the page values being 0 to 3
    // in the order of the flow: the current dot is larger, and those up to it take the accent
    // colour.
    for (int k = 0; k < 4; ++k) {
        const float r = k == current ? 5 : 3.5f;
        fill_circle(canvas, W - 122 + 16 * float(k), 57, r, r, k <= current ? accent : white(60));
    }

    {
        // Holds the opacity and transform changes to this block, including the fade that the
        // confirmation page adds, so the hint row below neither slides nor fades.
        CanvasSave keep(canvas);
        const float e = ease_out_quint(std::min(1.f, f.t_page / 0.4f));
        canvas.set_opacity(std::clamp(e, 0.f, 1.f));
        Transform slide = canvas.transform();
        // The content starts 30 UI units to the right and comes to rest within 0.4 seconds. The
        // shift is multiplied by the scale because it is added to the translation directly, past
        // the scaling that drawn coordinates go through.
        slide.tx += slide.sx * (1 - e) * 30;
        canvas.set_transform(slide);
        switch (w.page) {
            case WelcomePage::Choose: draw_choose(f); break;
            case WelcomePage::RadioCheck: draw_radio_check(f); break;
            case WelcomePage::Pairing: draw_pairing(f); break;
            case WelcomePage::Connected: draw_connected(f); break;
        }
    }

    std::vector<HintItem> hints;
    // Shows the controller's own buttons once a controller is in use and its hints can be named,
    // and the keyboard's keys otherwise.
    if (app.pads.used && !app.pads.summary.empty())
        hints = build_hint_items(app, kHintsControllerSetup);
    else
        hints = {{"Arrows", "Move"}, {"Enter", "Select"}, {"Esc", "Back"}};
    draw_hint_row(canvas, 70, H - 70, hints);
}

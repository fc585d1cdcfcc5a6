// The PS3 firmware panel: the one-time setup explained, a live download or install with its
// spinning icon and progress bar, and the buttons of its state stacked one per row.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "gfx/canvas.h"
#include "gfx/text.h"
#include "gfx/theme.h"
#include "ui/modal.h"
#include "ui/modal_draw.h"

using namespace modal_draw;

namespace {

// Used only while progress.total is 0: 50 MiB done then fills a quarter of the bar.
constexpr uint64_t kUnknownTotalBytes = 209'715'200;  // a download of unknown size is drawn against 200 MiB

struct PanelTexts {
    const char* headline;
    std::vector<std::string> paragraphs;
};

// PanelFailed is left for the last return, whose std::get throws on anything else, so a new state
// needs its own branch above it. Its message can be of any length, which is why the caller
// measures the paragraphs.
PanelTexts panel_texts(const FirmwarePanelState& state) {
    if (std::holds_alternative<PanelOffer>(state))
        return {"One-time setup for PS3 games",
                {"RPCS3 is built into URVO, but every PS3 game also needs Sony's PS3 system software. URVO can't "
                 "include it, so it downloads it straight from Sony's update servers (about 200 MB) and installs it "
                 "for you.",
                 "You only do this once. After that, every PS3 game starts straight away."}};
    if (std::holds_alternative<PanelDownloading>(state))
        return {"Downloading the PS3 firmware from Sony", {"Your game starts by itself when the firmware is installed."}};
    if (std::holds_alternative<PanelInstalling>(state))
        return {"Installing the PS3 firmware",
                {"RPCS3 is installing it in the background. This takes a minute or two, and your game starts by itself "
                 "when it's done."}};
    return {"The PS3 firmware wasn't downloaded",
            {std::get<PanelFailed>(state).message,
             "Try again, or get PS3UPDAT.PUP from Sony's website: URVO spots it in your Downloads folder and installs "
             "it."}};
}

// Makes a clock repeat: 2.75 gives 0.75. The subtraction runs in double, so a large clock value
// keeps its fine steps.
float frac(double v) { return float(v - std::floor(v)); }

LinearGradient across(float x0, float x1, std::vector<GradientStop> stops) { return {{x0, 0}, {x1, 0}, std::move(stops)}; }

void draw_firmware_icon(Canvas& canvas, float cx, float cy, const Palette& pal, bool spinning, double t) {
    fill_circle_with(canvas, cx, cy, 30, 30,
                     RadialGradient{{cx - 8, cy - 10},
                                    42,
                                    {{0, white(70)}, {0.6f, with_alpha(pal.accent, 110)}, {1, with_alpha(pal.secondary, 90)}}});
    stroke_circle(canvas, cx, cy, 30, 30, white(160), 1.2f);
    stroke_circle(canvas, cx, cy, 18.6f, 18.6f, white(45), 1);
    fill_circle(canvas, cx, cy, 6, 6, Rgba{9, 12, 30, 255});
    stroke_circle(canvas, cx, cy, 6, 6, white(120), 1);
    if (spinning) {
        // 2.4 radians a second is a full turn in about 2.6 seconds. The spoke runs from radius 9
        // to 27.6, clear of the hub at 6 and inside the rim at 30.
        const float a = float(2.4 * t);
        draw_line(canvas, cx + 9 * std::cos(a), cy + 9 * std::sin(a), cx + 27.6f * std::cos(a), cy + 27.6f * std::sin(a),
                  white(150), 2, true);
    }
}

// The bar and its status line under the paragraphs of a live state.
void draw_progress(Canvas& canvas, const FirmwarePanelState& state, float left, float yy, float inner, const Palette& pal,
                   double t) {
    const float bar_y = yy + 8;
    fill_rounded_rect(canvas, left, bar_y, inner, 10, 5, white(26));
    if (std::holds_alternative<PanelInstalling>(state)) {
        // A glow 160 wide crosses the track every 2 seconds, from wholly left of it to wholly
        // right: with inner 548 it travels 708 units. It hangs over both ends, hence the clip,
        // which is scoped to this branch so the status line is drawn outside it.
        const float bx = left - 160 + (inner + 160) * frac(0.5 * t);
        CanvasSave clipped(canvas);
        clip_rounded_rect(canvas, left, bar_y, inner, 10, 5);
        fill_rect_with(canvas, bx, bar_y, 160, 10,
                       across(bx, bx + 160,
                              {{0, with_alpha(pal.accent, 0)}, {0.5f, pal.accent}, {1, with_alpha(pal.secondary, 0)}}));
    } else {
        const DownloadProgress& progress = std::get<PanelDownloading>(state).progress;
        float fraction = 0;
        if (!std::holds_alternative<PhaseLocating>(progress.phase)) {
            // Without a total, the 200 MiB guess gives way once passed: 250 MiB done is measured
            // against one byte more. The divisor is therefore never zero, and the min covers a
            // given total that is smaller than the bytes done.
            const uint64_t total =
                progress.total ? progress.total : std::max(kUnknownTotalBytes, progress.bytes_done + 1);
            fraction = float(std::min(double(progress.bytes_done) / double(total), 1.0));
        }
        // At least 10 wide, twice the corner radius, so the ends stay round: at inner 548, 1%
        // would be 5.48 and is drawn as 10. Exactly 0 stays 0 and picks the running block below.
        const float fw = fraction > 0 ? std::max(fraction * inner, 10.0f) : 0;
        if (fw > 0) {
            // The gradient spans the whole track, not the filled part, so a point keeps its colour
            // as the bar grows.
            fill_rounded_rect_with(canvas, left, bar_y, fw, 10, 5,
                                   across(left, left + inner, {{0, pal.accent}, {1, pal.secondary}}));
            // A highlight 80 wide passes over the filled part about every 1.7 seconds; the clip to
            // fw keeps it off the empty track.
            const float sx = left + (fw + 80) * frac(0.6 * t) - 80;
            CanvasSave clipped(canvas);
            clip_rounded_rect(canvas, left, bar_y, fw, 10, 5);
            fill_rect_with(canvas, sx, bar_y, 80, 10, across(sx, sx + 80, {{0, white(0)}, {0.5f, white(110)}, {1, white(0)}}));
        } else {
            // Nothing yet to measure: a block runs along the track.
            const float bx = std::min(left + inner * frac(0.8 * t), left + inner - 60);
            // The min holds the block inside the track, so it needs no clip: at inner 548 it rests
            // at 488 for the last tenth or so of each 1.25 second run.
            fill_rounded_rect(canvas, bx, bar_y, 60, 10, 5, with_alpha(pal.accent, 160));
        }
    }
    draw_text_box(canvas, left, yy + 26, inner, 24, firmware_panel_status(state), kPanelStatus, white(185), true, HAlign::Left);
}

}  // namespace

std::string modal_draw::firmware_panel_status(const FirmwarePanelState& state) {
    if (const auto* installing = std::get_if<PanelInstalling>(&state))
        return "Installing...  " + std::to_string(installing->seconds) + " s";
    if (const auto* downloading = std::get_if<PanelDownloading>(&state)) {
        if (std::holds_alternative<PhaseLocating>(downloading->progress.phase))
            return "Asking Sony's update server for the current version...";
        return download_progress_text(downloading->progress);
    }
    return "";
}

// Measures first and draws second, as the panel can be centred only once its height is known. It
// also leaves the panel and button rectangles in the modal, as drawn.
void draw_firmware_panel(Canvas& canvas, App& app, float W, float H) {
    if (!app.modal || !canvas.fonts) return;
    Modal& modal = *app.modal;
    auto* panel = std::get_if<FirmwarePanelKind>(&modal.kind);
    if (!panel) return;
    FontSet& fonts = *canvas.fonts;
    const Palette pal = modal_palette(app);
    // update_firmware_panel resets opened when the kind of state changes, so the animations start
    // again from 0 then.
    const double t = std::max(0.0, seconds_between(modal.opened, mono_now()));
    const FirmwarePanelState& state = panel->state;
    const bool live = std::holds_alternative<PanelDownloading>(state) || std::holds_alternative<PanelInstalling>(state);
    const bool failed = std::holds_alternative<PanelFailed>(state);

    dim(canvas, W, H, 175);
    const float w = std::min(W - 60, 620.0f);
    const float inner = w - 72;
    const PanelTexts texts = panel_texts(state);
    const auto buttons = firmware_panel_buttons(state);
    const float m = float(buttons.size());
    // Everything but the paragraphs: 162 of heading, 64 of progress, an 18 gap, buttons 44 high
    // with 10 between them, and 30 at the bottom. The failed state's four buttons give 162 + 18 +
    // 206 + 30 = 416. These numbers must match the offsets drawn with below.
    const float fixed = 162 + (live ? 64 : 0) + 18 + (54 * m - 10) + 30;
    // A long failure message keeps to the page: what does not fit is cut.
    const Paragraphs paragraphs = measure_paragraphs(fonts, texts.paragraphs, kConfirmBody, inner, 10, H - 20 - fixed - 10);
    const float h = paragraphs.total + fixed;
    const float x = (W - w) / 2;
    // A panel taller than the page starts at 10 instead of above the top edge. The entrance offset
    // is added after that, and the rectangles stored below include it.
    const float y = std::max((H - h) / 2, 10.0f) + entrance_offset(modal);

    fill_rounded_rect(canvas, x, y, w, h, 18, Rgba{9, 12, 30, 250});
    fill_rounded_rect_with(canvas, x, y, w, h, 18,
                           LinearGradient{{x, y},
                                          {x, y + h},
                                          {{0, with_alpha(pal.accent, 36)},
                                           {0.55f, with_alpha(pal.accent, 0)},
                                           {1, with_alpha(pal.secondary, 26)}}});
    border(canvas, x, y, w, h, 18, failed ? parse_hex_colour("#ff8a7a") : pal.accent, 1.5f);
    modal.panel_rect = {x, y, w, h};

    const float cx = x + 68, cy = y + 62;
    draw_firmware_icon(canvas, cx, cy, pal, live, t);
    draw_text_box(canvas, cx + 48, cy - 22, inner - 78, 20, "PS3 firmware", kPanelKicker, pal.accent, true, HAlign::Left);
    draw_text_box(canvas, cx + 48, cy - 2, inner - 78, 22, "From Sony  -  installed once  -  kept for every URVO update",
                  kPanelSubtitle, white(150), true, HAlign::Left);
    draw_text_box(canvas, x + 36, y + 112, inner, 40, texts.headline, kPanelHeadline, white(255), true, HAlign::Left);

    float yy = draw_paragraphs(canvas, x + 36, y + 162, inner, texts.paragraphs, paragraphs, kConfirmBody, white(205), 10);
    if (live) {
        draw_progress(canvas, state, x + 36, yy, inner, pal, t);
        yy += 64;
    }

    const float by = yy + 18;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const float bx = x + 36, row = by + 54 * float(i);
        const bool selected = i == panel->selection;
        fill_rounded_rect(canvas, bx, row, inner, 44, 22, selected ? pal.accent : white(18));
        if (selected) stroke_rounded_rect(canvas, bx, row, inner, 44, 22, white(255), 2, false);
        TextStyle style = kPanelButton;
        // Weight goes by position and colour by selection: the first button keeps the style's own
        // weight even when another is selected.
        if (i > 0) style.weight = 400;
        draw_text_box(canvas, bx, row, inner, 44, buttons[i].label, style, selected ? text_on_fill(pal.accent) : white(215),
                      true, HAlign::Centre);
        // The index i refers to firmware_panel_buttons for this state. This only appends, so the
        // list has to be emptied before each draw or old rectangles pile up.
        modal.hit_rects.push_back({{bx, row, inner, 44}, 0, i});
    }
}

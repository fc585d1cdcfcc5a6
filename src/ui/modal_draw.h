#pragma once
// What the dialogs' drawing shares with the firmware panel's: the colours, the dimming, wrapped
// paragraphs, box borders, the entrance slide and the panel's text styles. Only ui/ draws with it.
#include <cmath>
#include <string>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/text.h"
#include "ui/modal.h"

struct App;
struct FontSet;

namespace modal_draw {

inline constexpr TextStyle kConfirmBody{16, 0, 400};  // confirmation lines, firmware panel paragraphs
inline constexpr TextStyle kPanelKicker{13.333333f, 1.6f, 600};
inline constexpr TextStyle kPanelSubtitle{13.333333f, 0, 400};
inline constexpr TextStyle kPanelHeadline{25.333334f, 0.3f, 300};
inline constexpr TextStyle kPanelStatus{14, 0, 400};
inline constexpr TextStyle kPanelButton{16.666666f, 0, 600};  // the first button; the others weigh 400

// The accent and secondary colours of the moment, opaque.
struct Palette {
    Rgba accent, secondary;
};
Palette modal_palette(const App& app);

// Darkens the whole canvas under a dialog.
void dim(Canvas& canvas, float w, float h, float a);

// Lines of a dialog's text, each fitted to the width (fit_lines), with a gap after each. Within
// `room` (the height a dialog has for them): the text that does not fit is left out, and the last
// line shown ends in "...".
struct Paragraphs {
    std::vector<std::vector<std::string>> lines;  // each paragraph's lines; a left-out one has none
    std::vector<float> heights;
    float total = 0;  // the heights and the gaps together
};
Paragraphs measure_paragraphs(FontSet& fonts, const std::vector<std::string>& lines, const TextStyle& style, float width,
                              float gap, float room = INFINITY);
// Draws them from y down; answers where the next thing goes.
float draw_paragraphs(Canvas& canvas, float x, float y, float width, const std::vector<std::string>& lines,
                      const Paragraphs& measured, const TextStyle& style, const Rgba& colour, float gap);
// A box's border, inside its rectangle.
void border(Canvas& canvas, float x, float y, float w, float h, float r, const Rgba& colour, float lw);
// How far below its resting place a sliding box is drawn.
float entrance_offset(const Modal& modal);

// The status line under the firmware panel's progress bar; empty in the states without one.
std::string firmware_panel_status(const FirmwarePanelState& state);

}  // namespace modal_draw

// Drawing the open dialog over the finished frame, recording where its clickable parts are.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "app/app.h"
#include "core/lines.h"
#include "core/utf8.h"
#include "gfx/canvas.h"
#include "ui/hints.h"
#include "ui/modal.h"
#include "ui/modal_draw.h"
#include "gfx/text.h"
#include "gfx/theme.h"
#include "ui/widgets.h"

using namespace modal_draw;

namespace {

// Body text is measured and drawn with this same style: list widths, hint heights and the caret's
// position all come from measuring kBody, so a change that reaches only one side would put text
// and caret out of step.
constexpr TextStyle kBody{14.666667f, 0, 400};
constexpr TextStyle kListTitle{17.333334f, 0.3f, 600};
constexpr TextStyle kInputTitle{21.333334f, 0.5f, 300};
constexpr TextStyle kMessageTitle{24, 0.5f, 300};
constexpr TextStyle kConfirmTitle{26.666666f, 0.4f, 300};
constexpr TextStyle kBigButton{17.333334f, 0, 600};
constexpr TextStyle kKeyLabel{13.333333f, 0.5f, 600};
constexpr TextStyle kHelp{12, 0, 400};

}  // namespace

// The helpers the firmware panel's drawing shares (ui/modal_draw.h).
namespace modal_draw {

// Dialogs take the interface's eased colours from the backdrop, in whole numbers as the toast
// and the logo do.
Palette modal_palette(const App& app) {
    const BackdropPalette& p = app.backdrop.palette;
    return {Rgba{float(p.accent_rgb.r), float(p.accent_rgb.g), float(p.accent_rgb.b), 255},
            Rgba{float(p.secondary_rgb.r), float(p.secondary_rgb.g), float(p.secondary_rgb.b), 255}};
}


// Black at alpha a, on the 0 to 255 scale of Rgba. The dialogs call it before they draw their box,
// so only the frame underneath gets darker.
void dim(Canvas& canvas, float w, float h, float a) { fill_rect(canvas, 0, 0, w, h, Rgba{0, 0, 0, a}); }

Paragraphs measure_paragraphs(FontSet& fonts, const std::vector<std::string>& lines, const TextStyle& style, float width,
                              float gap, float room) {
    const float lh = line_height(fonts, style);
    Paragraphs out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The small addition keeps a line that fits exactly from being lost to float rounding:
        // 59.9999 / 20 still counts as 3 lines.
        const float left = std::floor((room - out.total) / lh + 1e-3f);
        // Written as a negation so that a NaN also ends the loop here and does not reach the cast
        // to size_t below.
        if (!(left >= 1)) {
            // No room for the rest: the last line shown says that more followed.
            std::string rest;
            for (size_t k = i; k < lines.size(); ++k) rest += " " + lines[k];
            // Walks back past paragraphs without lines to the last one that has text. If there is
            // none, nothing marks the cut.
            for (size_t k = out.lines.size(); k-- > 0;)
                if (!out.lines[k].empty()) {
                    // The remaining text is joined on and the whole fitted to one line's width, so
                    // the line count, and with it the measured height, stays the same.
                    out.lines[k].back() = fit_text(fonts, out.lines[k].back() + rest, style, width);
                    break;
                }
            // Both vectors keep one entry per input string. The height of 0 is the mark by which
            // draw_paragraphs skips a paragraph that was cut off.
            out.lines.resize(lines.size());
            out.heights.resize(lines.size(), 0);
            break;
        }
        // The cap keeps the cast to size_t in range when the room is very large. At most the lines
        // still free are asked for, so one long paragraph cannot outgrow the box.
        std::vector<std::string> shown = fit_lines(fonts, lines[i], style, width, size_t(std::min(left, 1e6f)));
        // An empty paragraph keeps its one empty line of room.
        out.heights.push_back(float(std::max<size_t>(shown.size(), 1)) * lh);
        // The move comes after the height is taken, since that reads the size of shown.
        out.lines.push_back(std::move(shown));
        out.total += out.heights.back() + gap;
    }
    return out;
}

// Draws them from y down; answers where the next thing goes.
float draw_paragraphs(Canvas& canvas, float x, float y, float width, const std::vector<std::string>& lines,
                      const Paragraphs& measured, const TextStyle& style, const Rgba& colour, float gap) {
    for (size_t i = 0; i < lines.size() && i < measured.lines.size(); ++i) {
        if (measured.heights[i] <= 0) continue;
        draw_text_lines(canvas, x, y, width, measured.heights[i], measured.lines[i], lines[i], style, colour, false,
                        HAlign::Left);
        y += measured.heights[i] + gap;
    }
    // One gap below the last paragraph, which is the starting y plus measured.total. The box
    // heights of the message and the confirmation rely on this.
    return y;
}

// Box borders sit inside their rectangle.
void border(Canvas& canvas, float x, float y, float w, float h, float r, const Rgba& colour, float lw) {
    // A stroke is centred on its path, so the path moves in by half the line width: at 1.5 wide it
    // lies 0.75 inside and the stroke covers 0 to 1.5 from the edge.
    stroke_rounded_rect(canvas, x + lw / 2, y + lw / 2, w - lw, h - lw, r, colour, lw, false);
}

// How far below its resting place a sliding box is drawn.
float entrance_offset(const Modal& modal) {
    // Progress runs from 0 at opening to 1 after 0.22 seconds and then stays there. The lower
    // bound matters if the clock reads earlier than opened, which would push the box further down
    // than 18.
    float p = std::min(float(seconds_between(modal.opened, mono_now()) / 0.22), 1.0f);
    p = std::max(p, 0.0f);
    // Fast at first, then settling: 18 at the start, 18 / 32 = 0.56 halfway through, 0 at the end.
    // It depends on the time of the draw, so it moves only while modal_wants_redraw keeps frames
    // coming.
    return 18 * std::pow(1 - p, 5.0f);
}

}  // namespace modal_draw

namespace {

// One line of text, never wrapped: a line wider than its box runs on (and a clip may cut it).
void draw_single_line(Canvas& canvas, float x, float y, float w, float h, std::string_view text, const TextStyle& style,
                      const Rgba& colour, bool centred) {
    // The extra unit is slack against rounding, so that text as wide as its own measure does not
    // wrap.
    float need = measure_text(*canvas.fonts, text, style) + 1;
    draw_text_box(canvas, x, y, std::max(w, need), h, text, style, colour, centred, HAlign::Left);
}

// On for 530 ms, off for the next 530, counted from modal.opened: 0 to 529 shows, 530 to 1059
// hides. Setting opened to now therefore brings the caret back at once. A negative age counts as 0
// and shows it.
bool caret_shows(const Modal& modal) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(mono_now() - modal.opened).count();
    return (std::max<int64_t>(ms, 0) / 530) % 2 == 0;
}

// A small chevron at (cx, cy) pointing up (-1) or down (1): more rows lie that way.
void draw_list_arrow(Canvas& canvas, float cx, float cy, float direction) {
    // The sign swaps base and tip: for -1 the base lies at cy + 3.5 and the tip at cy - 3.5.
    const float d = 3.5f * direction;
    if (auto chevron = polygon_path({{cx - 7, cy - d}, {cx + 7, cy - d}, {cx, cy + d}}))
        fill_path(canvas, *chevron, white(230));
}

// Total height, scroll position and row drawing all add up these values, so they must come from
// here. The drawing below also uses 34 and 5.5, half a separator, directly.
float row_height(const ModalButton& b) { return b.id == "sep" ? 11 : 34; }

// Sizes the box from its rows and title, places it, settles the scroll so that the selected row
// shows, then draws the whole rows and records them for the pointer. The scroll is written back to
// the list and is the starting point of the next draw.
void draw_button_list(Canvas& canvas, Modal& modal, ButtonListKind& list, float W, float H, const Palette& pal) {
    FontSet& fonts = *canvas.fonts;
    float widest = 0;
    float rows_h = 0;
    for (const ModalButton& b : list.buttons) {
        rows_h += row_height(b);
        if (b.id != "sep") widest = std::max(widest, measure_text(fonts, b.label, kBody));
    }
    const float th = modal.title.empty() ? 0 : 46;
    // A list taller than the page keeps to the page and scrolls its rows inside the box, with its
    // chevrons in a column of their own beside the rows.
    const float h = std::min(12 + th + rows_h, std::max(H - 16, 12 + th + 34));
    // The height left for rows. With H = 600, a title and 20 rows, 12 + 46 + 680 = 738 is held to
    // 584, leaving 526, room for 15 whole rows. On a very low page the box still keeps one row's
    // height.
    const float view_h = h - 12 - th;
    // The tolerance is for rounding: view_h was got by adding and subtracting, and may come out
    // slightly below rows_h in a list that fits.
    const bool scrolls = rows_h > view_h + 0.01f;
    const float gutter = scrolls ? 28 : 0;
    const float bw = widest + 68 + gutter;
    const float tw = modal.title.empty() ? 0 : measure_text(fonts, modal.title, kListTitle) + 48;
    const bool centred = list.centred();
    // Names make long titles and rows: the box keeps to the page and they are cut to it.
    const float w = std::min(std::max({bw, 200.0f, tw, centred ? 360.0f : 0.0f}), std::max(W - 16, 200.0f));
    float x = centred ? (W - w) / 2 : list.anchor_x;
    float y = centred ? (H - h) / 2 : list.anchor_y;
    // The left and top margins are applied last and so win when the box is larger than the page. A
    // menu anchored near the right or bottom edge is pushed back inside.
    x = std::max(8.0f, std::min(x, W - w - 8));
    y = std::max(8.0f, std::min(y, H - h - 8));
    const float view_top = y + 6 + th;
    const float row_w = w - 12 - gutter;

    // Only whole rows show: the view starts at a row's top and ends before a row it cannot hold.
    float sel_top = 0;
    for (size_t i = 0; i < list.selection && i < list.buttons.size(); ++i) sel_top += row_height(list.buttons[i]);
    const float sel_h = list.selection < list.buttons.size() ? row_height(list.buttons[list.selection]) : 34;
    // Scrolls down just far enough to show the selected row's bottom. The test for its top comes
    // second and wins if the view is lower than the row.
    if (sel_top + sel_h - view_h > list.scroll) list.scroll = sel_top + sel_h - view_h;
    if (sel_top < list.scroll) list.scroll = sel_top;
    // Pulls back a scroll kept from an earlier draw when the list or the page has changed size
    // since.
    list.scroll = std::clamp(list.scroll, 0.f, std::max(0.f, rows_h - view_h));
    // Rounds the scroll up to the next row's top. With 526 of view and row 15 selected, 510 + 34 -
    // 526 = 18 becomes 34, so rows 1 to 15 show. The selected row's top is itself a row top, so
    // rounding does not pass it.
    float top = 0;
    for (const ModalButton& b : list.buttons) {
        if (top >= list.scroll - 0.01f) break;
        top += row_height(b);
    }
    list.scroll = scrolls ? top : 0;

    // Only a centred list darkens the page; one opened at a point leaves it as it was.
    if (centred) dim(canvas, W, H, 120);
    fill_rounded_rect(canvas, x, y, w, h, 10, parse_hex_colour("#08142a"));
    border(canvas, x, y, w, h, 10, centred ? pal.accent : parse_hex_colour("#3d9bff"), 1);
    if (!modal.title.empty()) {
        draw_text_fitted(canvas, x + 24, y + 6, w - 48, 40, modal.title, kListTitle, white(255), true, HAlign::Left, 1);
        draw_line(canvas, x + 16, y + th + 2, x + w - 16, y + th + 2, parse_hex_colour("#1d3358"), 1, false);
    }
    const Rgba selected_ink = text_on_fill(pal.accent);
    bool above = false, below = false;
    float yy = view_top - list.scroll;
    for (size_t i = 0; i < list.buttons.size(); ++i) {
        const ModalButton& b = list.buttons[i];
        const float rh = row_height(b);
        // A row cut by either end of the view is not drawn and gets no hit rectangle; it only
        // lights the chevron for its side. yy still advances past it, which keeps the later rows
        // in place.
        const bool whole = yy >= view_top - 0.01f && yy + rh <= view_top + view_h + 0.01f;
        if (!whole) {
            (yy < view_top ? above : below) = true;
        } else if (b.id == "sep") {
            draw_line(canvas, x + 8, yy + 5.5f, x + 8 + row_w + 4, yy + 5.5f, parse_hex_colour("#1d3358"), 1, false);
        } else {
            const bool selected = i == list.selection;
            if (selected) fill_rounded_rect(canvas, x + 6, yy, row_w, 34, 6, pal.accent);
            draw_text_fitted(canvas, x + 28, yy, row_w - 30, 34, b.label, kBody, selected ? selected_ink : white(255),
                             true, HAlign::Left, 1);
            // The index is the row's place in the whole list, not in the view, so a click names
            // the right button after scrolling. Separators are not recorded and cannot be clicked.
            modal.hit_rects.push_back({{x + 6, yy, row_w, 34}, 0, i});
        }
        yy += rh;
    }
    // The middle of the gutter: rows end at x + w - 34 and the box's padding starts at x + w - 6.
    if (above) draw_list_arrow(canvas, x + w - 20, view_top + 10, -1);
    if (below) draw_list_arrow(canvas, x + w - 20, view_top + view_h - 10, 1);
    modal.panel_rect = {x, y, w, h};
}

// The field's text split at newlines (bullets in place of a masked field's characters), with the
// cursor's line and that line's text up to the cursor.
struct FieldLines {
    std::vector<std::string> lines{""};
    std::string before_cursor;
    size_t cursor_line = 0;
};

FieldLines field_lines(const TextField& field, bool masked) {
    std::string text;
    // The field's cursor counts characters while text is UTF-8, so its byte position has to be
    // noted as the text grows. A bullet takes three bytes: in a masked field, cursor 2 is byte 6.
    std::optional<size_t> cursor_at;  // in bytes of text
    for (size_t i = 0; i < field.chars.size(); ++i) {
        if (i == field.cursor) cursor_at = text.size();
        utf8_append(text, masked && field.chars[i] != U'\n' ? U'\u2022' : field.chars[i]);
    }
    // The loop does not reach a cursor standing after the last character, nor one in an empty
    // field.
    if (field.cursor == field.chars.size()) cursor_at = text.size();
    FieldLines out;
    const std::vector<std::string_view> lines = split_lines(text, {.keep_empty_last = true});
    out.lines.assign(lines.begin(), lines.end());
    if (cursor_at) {
        const std::string_view before = std::string_view(text).substr(0, *cursor_at);
        out.cursor_line = size_t(std::ranges::count(before, '\n'));
        // For "ab", newline, "cd" with the cursor at 4, the text before it holds one newline and
        // this keeps "c". Without a newline rfind gives npos, and npos + 1 wraps to 0, which keeps
        // everything.
        out.before_cursor = before.substr(before.rfind('\n') + 1);
    }
    return out;
}

// A text input's hint: a few lines at most, so the field and its keyboard keep their room.
std::vector<std::string> input_hint_lines(FontSet& fonts, std::string_view hint, float inner) {
    // Layout and drawing both call this with the same width, so the height reserved matches the
    // lines drawn.
    return fit_lines(fonts, hint, kBody, inner, 4);
}

// Where the parts of a text input dialog go: the panel, the hint under its title, the field, the
// on-screen keyboard (no height without one) and the row of buttons.
struct TextInputLayout {
    float x, y, w, h;
    float inner;        // the width inside the panel's margins
    float line_h;       // of the body text
    float hint_h;
    float field_y, field_h;
    float key_unit, key_h;  // a key of width 1, and every key's height
    float keys_y, keys_h;
    float buttons_y;
};

// Works out every position once, from the top down, so that the drawing functions agree on them.
// The hint takes at least one line's height even when it is empty.
TextInputLayout text_input_layout(FontSet& fonts, const TextInputKind& input, float W, float H) {
    const bool kb = input.keyboard.has_value();
    TextInputLayout l;
    const float w = std::min({W - 80, kb ? 760.0f : 640.0f});
    const float inner = w - 48;
    const float n = float(std::max<size_t>(input_hint_lines(fonts, input.hint, inner).size(), 1));
    const float lh = line_height(fonts, kBody);
    const float fh = input.multiline ? (kb ? 120.0f : 220.0f) : 40.0f;
    const float unit = inner / 10;
    // Keys are 0.62 as high as a unit is wide, within 34 to 54. At the full width of 760, a unit
    // is 712 / 10 = 71.2 and a key about 44 high.
    const float kh = std::min(54.0f, std::max(34.0f, unit * 0.62f));
    const float kb_h = kb ? 5 * (kh + 6) + 20 : 0;
    // Must stay the sum of the steps used for the positions below, plus the 40 of the buttons and
    // 24 beneath them. For one hint line of 20 and a single-line field without a keyboard: 62 + 20
    // + 14 + 40 + 18 + 40 + 24 = 218.
    const float h = 62 + lh * n + 14 + fh + 18 + kb_h + 40 + 24;
    l.x = (W - w) / 2;
    // A panel taller than the page keeps its title in sight and runs off the bottom instead.
    l.y = std::max((H - h) / 2, 10.0f);
    l.w = w;
    l.h = h;
    l.inner = inner;
    l.line_h = lh;
    l.hint_h = lh * n;
    l.field_y = l.y + 62 + lh * n + 14;
    l.field_h = fh;
    l.key_unit = unit;
    l.key_h = kh;
    l.keys_y = l.field_y + fh + 18;
    l.keys_h = kb_h;
    l.buttons_y = l.keys_y + kb_h;
    return l;
}

// The field's text with its caret; a single line scrolls to keep the caret in sight, several lines
// keep the caret's line one above the last row.
void draw_input_field(Canvas& canvas, const Modal& modal, const TextInputKind& input, const TextInputLayout& l) {
    FontSet& fonts = *canvas.fonts;
    const float x = l.x, fy = l.field_y, fh = l.field_h, inner = l.inner, lh = l.line_h;
    fill_rounded_rect(canvas, x + 24, fy, inner, fh, 4, parse_hex_colour("#0e1f40"));
    border(canvas, x + 24, fy, inner, fh, 4, parse_hex_colour("#3d9bff"), 1);

    // Holds text and caret 2 units inside the field, clear of its border, until end() is called.
    // Scrolled text would otherwise run over the panel.
    CanvasSave clipped(canvas);
    clip_rect(canvas, x + 26, fy + 2, inner - 4, fh - 4);
    FieldLines fl = field_lines(input.field, input.masked);
    const float tw = measure_text(fonts, fl.before_cursor, kBody);
    const bool caret = caret_shows(modal);
    if (!input.multiline) {
        // Text starts 10 inside the field and the caret stops 18 short of its right edge. With
        // inner 592 and 600 of text before the caret, the line shifts left by 600 - 564 = 36.
        const float scroll = std::max(0.0f, tw - (inner - 28));
        draw_single_line(canvas, x + 34 - scroll, fy, 4000, fh, fl.lines[0], kBody, white(255), true);
        if (caret) {
            const float cx = x + 34 - scroll + tw;
            draw_line(canvas, cx, fy + 9, cx, fy + fh - 9, white(255), 1.5f, false);
        }
    } else {
        const size_t rows = size_t(std::max(1.0f, std::floor((fh - 16) / lh)));
        const size_t first = fl.cursor_line + 2 > rows ? fl.cursor_line + 2 - rows : 0;
        for (size_t k = 0; k < rows && first + k < fl.lines.size(); ++k)
            draw_single_line(canvas, x + 34, fy + 8 + float(k) * lh, inner - 20, lh, fl.lines[first + k], kBody,
                             white(255), false);
        if (caret) {
            const float cx = x + 34 + tw;
            const float top = fy + 8 + float(fl.cursor_line - first) * lh;
            draw_line(canvas, cx, top + 1, cx, top + lh - 1, white(255), 1.5f, false);
        }
    }
    clipped.end();
}

// The on-screen keyboard's five rows, each key recorded for clicks.
void draw_input_keyboard(Canvas& canvas, OskState& osk, const TextInputLayout& l, const Palette& pal) {
    const float x = l.x, ky = l.keys_y, unit = l.key_unit, kh = l.key_h;
    // Emptied on every draw, because the keys and their places can change with the keyboard's
    // state and the page size.
    osk.key_rects.clear();
    for (size_t r = 0; r < 5; ++r) {
        float units = 0;
        const auto keys = osk_rows(osk, r);
        for (size_t c = 0; c < keys.size(); ++c) {
            const OskKey& key = keys[c];
            const float kx = x + 24 + unit * units;
            // Three units off each side leave 6 between neighbouring keys, the same as between
            // rows.
            const float rx = kx + 3, ry = ky + float(r) * (kh + 6), rw = key.width * unit - 6;
            units += key.width;
            const bool special = key.code >= kOskShift;
            const bool selected = r == osk.row && c == osk.col;
            const bool lit = (key.code == kOskShift && osk.shift) || (key.code == kOskSymbols && osk.symbols);
            // The selected key's fill takes precedence over the weaker one that shows shift or
            // symbols as switched on.
            const Rgba fill = selected ? pal.accent : lit ? with_alpha(pal.accent, 110) : white(special ? 26 : 16);
            if (auto path = rounded_rect_path(rx, ry, rw, kh, 8)) {
                fill_path(canvas, *path, fill);
                if (selected) stroke_path(canvas, *path, white(255), 2, false, false);
            }
            draw_text_box(canvas, rx, ry, rw, kh, osk_key_label(osk, key.code), special ? kKeyLabel : kBigButton,
                          selected ? text_on_fill(pal.accent) : white(220), true, HAlign::Centre);
            // The row and column go with the rectangle, in the same terms as osk.row and osk.col.
            osk.key_rects.push_back({{rx, ry, rw, kh}, r, c});
        }
    }
}

// The controller's hints under a keyboard, else the keys' help; then OK and Cancel.
void draw_input_buttons(const App& app, Canvas& canvas, Modal& modal, const TextInputKind& input,
                        const TextInputLayout& l) {
    const float x = l.x, w = l.w, by = l.buttons_y;
    if (input.keyboard) {
        draw_hint_row(canvas, x + 20, by - 4, build_hint_items(app, kHintsOnScreenKeyboard));
    } else {
        const char* help = input.multiline ? "Enter: new line     Ctrl+Enter: OK     Esc: cancel"
                                           : "Enter: OK     Esc: cancel";
        // The width ends 16 short of the OK button, which starts at x + w - 228.
        draw_text_box(canvas, x + 24, by, l.inner - 220, 40, help, kHelp, white(110), true, HAlign::Left);
    }
    const Rgba button = parse_hex_colour("#1b6fd1");
    fill_rounded_rect(canvas, x + w - 228, by, 96, 40, 4, button);
    draw_text_box(canvas, x + w - 228, by, 96, 40, "OK", kBody, white(255), true, HAlign::Centre);
    modal.hit_rects.push_back({{x + w - 228, by, 96, 40}, 1, 0});
    fill_rounded_rect(canvas, x + w - 120, by, 96, 40, 4, button);
    draw_text_box(canvas, x + w - 120, by, 96, 40, "Cancel", kBody, white(255), true, HAlign::Centre);
    modal.hit_rects.push_back({{x + w - 120, by, 96, 40}, 2, 0});
}

// The layout is computed first and handed to each part. input is not const because drawing the
// keyboard records its keys in it.
void draw_text_input(const App& app, Canvas& canvas, Modal& modal, TextInputKind& input, float W, float H,
                     const Palette& pal) {
    dim(canvas, W, H, 150);
    const TextInputLayout l = text_input_layout(*canvas.fonts, input, W, H);
    fill_rounded_rect(canvas, l.x, l.y, l.w, l.h, 8, parse_hex_colour("#07122a"));
    border(canvas, l.x, l.y, l.w, l.h, 8, pal.accent, 1.5f);
    draw_text_fitted(canvas, l.x + 24, l.y + 24, l.inner, 30, modal.title, kInputTitle, white(255), true, HAlign::Left, 1);
    draw_text_lines(canvas, l.x + 24, l.y + 62, l.inner, l.hint_h, input_hint_lines(*canvas.fonts, input.hint, l.inner),
                    input.hint, kBody, white(200), false, HAlign::Left);
    draw_input_field(canvas, modal, input, l);
    if (input.keyboard) draw_input_keyboard(canvas, *input.keyboard, l, pal);
    draw_input_buttons(app, canvas, modal, input, l);
    modal.panel_rect = {l.x, l.y, l.w, l.h};
}

void draw_message(Canvas& canvas, Modal& modal, const MessageTextKind& msg, float W, float H, const Palette& pal) {
    FontSet& fonts = *canvas.fonts;
    dim(canvas, W, H, 150);
    const float w = std::min(W - 80, 600.0f);
    const float inner = w - 56;
    // The lines keep to the page: what does not fit is cut.
    const Paragraphs text = measure_paragraphs(fonts, msg.lines, kBody, inner, 12, H - 20 - 158 - 12);
    // 78 above the text, 14 to the button, 40 for the button and 26 below make 158. The room given
    // above is less by the same 158, by 20 for the page margins and by one trailing gap, so cut
    // text leaves the box at most H - 20 high.
    const float h = 158 + text.total;
    const float x = (W - w) / 2;
    const float y = std::max((H - h) / 2, 10.0f);
    fill_rounded_rect(canvas, x, y, w, h, 8, parse_hex_colour("#07122a"));
    border(canvas, x, y, w, h, 8, pal.accent, 1.5f);
    draw_text_fitted(canvas, x + 28, y + 28, inner, 40, modal.title, kMessageTitle, white(255), true, HAlign::Left, 1);
    const float yy = draw_paragraphs(canvas, x + 28, y + 78, inner, msg.lines, text, kBody, white(215), 12);
    fill_rounded_rect(canvas, x + w - 124, yy + 14, 96, 40, 4, parse_hex_colour("#1b6fd1"));
    draw_text_box(canvas, x + w - 124, yy + 14, 96, 40, "OK", kBody, white(255), true, HAlign::Centre);
    modal.hit_rects.push_back({{x + w - 124, yy + 14, 96, 40}, 1, 0});
    modal.panel_rect = {x, y, w, h};
}

void draw_confirm(Canvas& canvas, Modal& modal, const ConfirmKind& confirm, float W, float H, const Palette& pal) {
    FontSet& fonts = *canvas.fonts;
    dim(canvas, W, H, 170);
    const float w = std::min(W - 80, 560.0f);
    const float inner = w - 64;
    const Paragraphs text = measure_paragraphs(fonts, confirm.lines, kConfirmBody, inner, 10, H - 20 - 184 - 10);
    const float h = 184 + text.total;
    const float x = (W - w) / 2;
    // The offset goes into y itself, so text, buttons, hit rectangles and panel_rect all slide
    // together and a click during the entrance meets what is drawn.
    const float y = std::max((H - h) / 2, 10.0f) + entrance_offset(modal);
    fill_rounded_rect(canvas, x, y, w, h, 16, Rgba{8, 16, 34, 250});
    border(canvas, x, y, w, h, 16, confirm.danger ? parse_hex_colour("#ff6b6b") : pal.accent, 1.5f);
    // The title's box holds one line: a name too long for it is cut there.
    draw_text_fitted(canvas, x + 32, y + 32, inner, 40, modal.title, kConfirmTitle, white(255), true, HAlign::Left, 1);
    const float by = draw_paragraphs(canvas, x + 32, y + 84, inner, confirm.lines, text, kConfirmBody, white(205), 10) + 22;
    const float bw = (inner - 16) / 2;
    // Draws one of the two buttons and records it under its target. The given colour fills it only
    // while selected, so the label's colour is chosen against that fill only then.
    auto pill = [&](float bx, bool selected, const Rgba& on, const std::string& label, uint64_t target) {
        fill_rounded_rect(canvas, bx, by, bw, 48, 24, selected ? on : white(22));
        if (selected) stroke_rounded_rect(canvas, bx, by, bw, 48, 24, white(255), 2, false);
        draw_text_fitted(canvas, bx + 12, by, bw - 24, 48, label, kBigButton, selected ? text_on_fill(on) : white(255),
                         true, HAlign::Centre, 1);
        modal.hit_rects.push_back({{bx, by, bw, 48}, target, 0});
    };
    pill(x + 32, confirm.side == 0, confirm.danger ? parse_hex_colour("#d83b3b") : pal.accent, confirm.confirm_label, 1);
    // Only the confirm button turns red in a dangerous dialog; cancel keeps the accent.
    pill(x + 32 + bw + 16, confirm.side == 1, pal.accent, confirm.cancel_label, 2);
    modal.panel_rect = {x, y, w, h};
}

}  // namespace

// Sends the open dialog to the drawing for its kind, which lays it out afresh and writes its
// rectangles back into the modal for the pointer functions. The hit list is emptied first because
// the drawings only append to it. Without fonts nothing is drawn and the earlier rectangles stay.
void draw_modal(App& app, Canvas& canvas, float w, float h) {
    if (!app.modal || !canvas.fonts) return;
    Modal& modal = *app.modal;
    modal.hit_rects.clear();
    const Palette pal = modal_palette(app);
    if (auto* list = std::get_if<ButtonListKind>(&modal.kind))
        draw_button_list(canvas, modal, *list, w, h, pal);
    else if (auto* input = std::get_if<TextInputKind>(&modal.kind))
        draw_text_input(app, canvas, modal, *input, w, h, pal);
    else if (auto* msg = std::get_if<MessageTextKind>(&modal.kind))
        draw_message(canvas, modal, *msg, w, h, pal);
    else if (auto* confirm = std::get_if<ConfirmKind>(&modal.kind))
        draw_confirm(canvas, modal, *confirm, w, h, pal);
    else
        draw_firmware_panel(canvas, app, w, h);
}

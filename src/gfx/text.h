#pragma once
// Interface text: measuring, greedy word wrapping, fitting to a box and drawing. Characters are
// placed one after another by their advances (no shaping, kerning or bidirectional layout, so
// right-to-left scripts read left to right); glyph coverage is blended straight into the canvas's
// pixels.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/fonts.h"

struct TextStyle {
    float size = 16;    // logical pixels (the pixel size at scale 1)
    float spacing = 0;  // logical pixels added after every drawn glyph
    uint16_t weight = 400;  // 300, 400, 600, 700; 900 for the display face; others take the nearest
};

enum class HAlign : uint8_t { Left = 0, Centre = 1, Right = 2 };

// Width of one line at the logical size; line feeds are ignored.
float measure_text(FontSet& fonts, std::string_view text, const TextStyle& style);
// Lines of at most max width, breaking at single spaces; every line feed starts a paragraph.
// Always at least one line.
std::vector<std::string> wrap_text(FontSet& fonts, std::string_view text, const TextStyle& style, float max);
// Line height and ascent of a style in logical pixels, from the first face of the nearest chain
// (1.33 x size and size when that face has no line metrics). The line gap is not used.
float line_height(const FontSet& fonts, const TextStyle& style);
float line_ascent(const FontSet& fonts, const TextStyle& style);

// The text cut to one line of at most max_width: whole when it fits, else its longest beginning
// (without trailing blanks) that still fits with "..." after it; empty when not even "..." fits.
// A line feed counts as a blank. Texts drawn in a box of that width then neither wrap nor reach
// past it.
std::string fit_text(FontSet& fonts, std::string_view text, const TextStyle& style, float max_width);
// head followed by tail on one line of at most max_width, with head cut by fit_text to make room:
// a value's key hint ("  -  Del: remove") keeps its place after a long file name. When the tail
// and "..." alone do not fit, the whole is cut by fit_text.
std::string fit_text_before(FontSet& fonts, std::string_view head, std::string_view tail, const TextStyle& style,
                            float max_width);
// The text in at most max_lines lines of at most max_width each: wrapped at blanks as wrap_text
// does, a word wider than a line broken inside (between characters) over as many lines as it
// needs, and when the text needs more lines, the last one shown is the rest of the text cut by
// fit_text, so it ends in "...". No lines for an empty text.
std::vector<std::string> fit_lines(FontSet& fonts, std::string_view text, const TextStyle& style, float max_width,
                                   size_t max_lines);
// How many lines of the style a box of height h holds; at least one.
size_t lines_in(const FontSet& fonts, const TextStyle& style, float h);

// Wrapped, aligned text in a rectangle (logical units), vertically centred when asked. Lines are
// not clipped to the rectangle.
void draw_text_box(Canvas& canvas, float x, float y, float w, float h, std::string_view text, const TextStyle& style,
                   const Rgba& colour, bool centred, HAlign align);
// The same for a text from outside (a name, a path, a description): it keeps to its rectangle, in
// as many lines as the height holds (fit_lines), or in max_lines when given.
void draw_text_fitted(Canvas& canvas, float x, float y, float w, float h, std::string_view text, const TextStyle& style,
                      const Rgba& colour, bool centred, HAlign align, size_t max_lines = 0);
// Lines already fitted (fit_lines, fit_text) drawn as draw_text_box draws its lines; `source` is
// the text they were made from.
void draw_text_lines(Canvas& canvas, float x, float y, float w, float h, const std::vector<std::string>& lines,
                     std::string_view source, const TextStyle& style, const Rgba& colour, bool centred, HAlign align);

// One line with its baseline at logical (x, y), each covered pixel coloured by the function of the
// logical position of its centre. The function may be called on any drawing thread until the
// canvas is flushed, so it reads only what it holds.
void draw_text_shaded(Canvas& canvas, float x, float y, std::string_view text, const TextStyle& style,
                      std::function<Rgba(float x, float y)> colour);
// The same with a plain function that fills in the colour from a context, which need only live
// through the call.
using ShadeFn = void (*)(Rgba& out, const void* context, float x, float y);
void draw_text_shaded(Canvas& canvas, float x, float y, std::string_view text, const TextStyle& style,
                      const void* context, ShadeFn colour);

// A line of text as it was drawn: the canvas it went to, the line, and the box its glyphs cover in
// that canvas's pixels, cut to the clip's box (a line hidden by the clip is not noted). Pages are
// checked from these: lines that cover each other, leave the window or their box, or lose text
// without "...", cannot be read.
struct DrawnText {
    const Canvas* canvas = nullptr;
    std::string text;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The whole text the drawing call was given, and the call's number in the log: the lines of
    // one call share both.
    std::string source;
    size_t call = 0;
    // The rectangle the call drew in, in the canvas's pixels, at least one line high (none for a
    // line drawn at a point).
    bool boxed = false;
    float box_x0 = 0, box_y0 = 0, box_x1 = 0, box_y1 = 0;
    // How far, in pixels, the clip cut into the glyphs' box.
    float cut = 0;
    // The glyphs' size in pixels: how far a glyph may reach past its advance (a slanted or joined
    // letter's overhang) grows with it.
    float em = 0;
};
// While one is alive, every line drawn on its thread is noted in the innermost one.
class DrawnTextLog {
public:
    DrawnTextLog();
    ~DrawnTextLog();
    DrawnTextLog(const DrawnTextLog&) = delete;
    DrawnTextLog& operator=(const DrawnTextLog&) = delete;

    std::vector<DrawnText> lines;
    size_t calls = 0;

private:
    DrawnTextLog* outer_;
};

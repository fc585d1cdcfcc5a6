#pragma once
// Interface text: measuring, greedy word wrapping and drawing. Characters are placed one after
// another by their advances (no shaping, kerning or bidirectional layout); glyph coverage is
// blended straight into the canvas's pixels.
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

// Wrapped, aligned text in a rectangle (logical units), vertically centred when asked. Lines are
// not clipped to the rectangle.
void draw_text_box(Canvas& canvas, float x, float y, float w, float h, std::string_view text, const TextStyle& style,
                   const Rgba& colour, bool centred, HAlign align);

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
// checked from these: lines that cover each other or leave the window cannot be read.
struct DrawnText {
    const Canvas* canvas = nullptr;
    std::string text;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// While one is alive, every line drawn on its thread is noted in the innermost one.
class DrawnTextLog {
public:
    DrawnTextLog();
    ~DrawnTextLog();
    DrawnTextLog(const DrawnTextLog&) = delete;
    DrawnTextLog& operator=(const DrawnTextLog&) = delete;

    std::vector<DrawnText> lines;

private:
    DrawnTextLog* outer_;
};

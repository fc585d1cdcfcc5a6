/*
 * Lays out and paints a message box into a plain pixel buffer, then hands it to the platform's box
 * through a callback. The layout runs in logical units and in a fixed order: the screen gives the
 * width, the width gives the wrapped lines, and the lines give the height. Only then can the
 * canvas be created, as it needs its final pixel size. The button's place is reported in pixels
 * next to the image, so both must come from the same scale.
 */
#include "ui/message_box.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/utf8.h"
#include "gfx/canvas.h"
#include "gfx/fonts.h"
#include "gfx/text.h"
#include "gfx/theme.h"
#include "ui/modal_draw.h"

namespace {

constexpr TextStyle kBoxTitle{26.666666f, 0.4f, 300};
constexpr TextStyle kBoxBody{17.333334f, 0, 400};
constexpr TextStyle kBoxButton{17.333334f, 0, 600};
constexpr TextStyle kBoxIconMark{26, 0, 700};

// Logical units, as the launcher's dialogs are laid out.
constexpr float kBoxWidth = 560, kBoxPad = 32, kBoxIcon = 44, kBoxButtonWidth = 128, kBoxButtonHeight = 48;

// The box's accent: the launcher's own blue, as no settings are read for a box.
constexpr Rgba kBoxAccent{0x2e, 0x8c, 0xff, 255};
constexpr Rgba kBoxErrorRed{0xd8, 0x3b, 0x3b, 255};

// The text's lines at the width, at most `most` of them. A text too long keeps its end, as a
// failure's message says last what went wrong: the first line shown starts with "...".
std::vector<std::string> box_lines(FontSet& fonts, const std::string& text, float width, size_t most) {
    // The limit of about a million lines lets the whole text wrap, so that the cut can be made
    // here, from the front.
    std::vector<std::string> lines = fit_lines(fonts, text, kBoxBody, width, size_t(1) << 20);
    // An empty text still takes one line, so the box keeps its shape.
    if (lines.empty()) lines.emplace_back();
    if (lines.size() <= most) return lines;
    // With 30 lines and room for 12, the first 18 go. The count must be at least 1, or front()
    // below would have no line to read.
    lines.erase(lines.begin(), lines.end() - std::ptrdiff_t(most));
    std::string_view rest = lines.front();
    while (!rest.empty() && measure_text(fonts, "..." + std::string(rest), kBoxBody) > width) {
        size_t next = 0;
        (void)utf8_next(rest, next);
        // Removes a whole UTF-8 character at a time, so none is split; the minimum of one byte
        // makes sure the loop ends.
        rest.remove_prefix(std::max<size_t>(next, 1));
    }
    lines.front() = "..." + std::string(rest);
    return lines;
}

}  // namespace

MessageBoxFace draw_message_box_face(const std::shared_ptr<FontSet>& fonts, MessageKind kind, const std::string& title,
                                     const std::string& text, const MessageBoxRoom& room) {
    const float scale = float(std::isfinite(room.scale) && room.scale >= 0.25 ? room.scale : 1.0);
    // Within the screen, with a margin, however small the screen and however long the text.
    const float screen_w = room.screen_width ? float(room.screen_width) / scale : kBoxWidth + 32;
    // A screen size of 0 counts as unknown and gets a default. Otherwise pixels become logical
    // units: 1080 at scale 1.5 is 720.
    const float screen_h = room.screen_height ? float(room.screen_height) / scale : 720;
    const float w = std::max(std::min(kBoxWidth, screen_w - 32), 280.0f);
    const float inner = w - 2 * kBoxPad;
    const float body_top = kBoxPad + kBoxIcon + 20;
    const float fixed = body_top + 24 + kBoxButtonHeight + kBoxPad;
    const float line_h = line_height(*fonts, kBoxBody);
    // The fixed parts add up to 200, so a height of 720 leaves 488 for text: 20 lines if a line is
    // 24 high. The minimum of 1 is what box_lines relies on, and it keeps a negative height out of
    // the unsigned conversion.
    const size_t room_lines = size_t(std::max(std::floor((screen_h - 32 - fixed) / line_h), 1.0f));
    const std::vector<std::string> lines = box_lines(*fonts, text, inner, room_lines);
    const float body_h = float(lines.size()) * line_h;
    const float h = fixed + body_h;

    MessageBoxFace face;
    face.width = uint32_t(std::ceil(w * scale));
    face.height = uint32_t(std::ceil(h * scale));
    Canvas canvas(face.width, face.height, fonts, scale);
    const Rgba mark_fill = kind == MessageKind::Error ? kBoxErrorRed : kBoxAccent;
    // Filled to the rounded-up pixel size rather than to w and h, so the last column and row are
    // covered too.
    fill_rect(canvas, 0, 0, float(face.width) / scale, float(face.height) / scale, parse_hex_colour("#07122a"));
    modal_draw::border(canvas, 0, 0, float(face.width) / scale, float(face.height) / scale, 0, kBoxAccent, 1.5f);

    fill_circle(canvas, kBoxPad + kBoxIcon / 2, kBoxPad + kBoxIcon / 2, kBoxIcon / 2, kBoxIcon / 2, mark_fill);
    draw_text_box(canvas, kBoxPad, kBoxPad, kBoxIcon, kBoxIcon, kind == MessageKind::Error ? "!" : "i", kBoxIconMark,
                  text_on_fill(mark_fill), true, HAlign::Centre);
    const float title_x = kBoxPad + kBoxIcon + 16;
    draw_text_fitted(canvas, title_x, kBoxPad, w - title_x - kBoxPad, kBoxIcon, title, kBoxTitle, white(255), true,
                     HAlign::Left, 1);
    draw_text_lines(canvas, kBoxPad, body_top, inner, body_h, lines, text, kBoxBody, white(215), false, HAlign::Left);

    const float bx = w - kBoxPad - kBoxButtonWidth, by = body_top + body_h + 24;
    fill_rounded_rect(canvas, bx, by, kBoxButtonWidth, kBoxButtonHeight, kBoxButtonHeight / 2, kBoxAccent);
    stroke_rounded_rect(canvas, bx, by, kBoxButtonWidth, kBoxButtonHeight, kBoxButtonHeight / 2, white(255), 2, false);
    draw_text_box(canvas, bx, by, kBoxButtonWidth, kBoxButtonHeight, "OK", kBoxButton, text_on_fill(kBoxAccent), true,
                  HAlign::Centre);
    face.button_x = int(std::floor(bx * scale));
    face.button_y = int(std::floor(by * scale));
    face.button_width = int(std::ceil(kBoxButtonWidth * scale));
    face.button_height = int(std::ceil(kBoxButtonHeight * scale));

    // Opaque premultiplied 0xAARRGGBB words: the box's 0x00RRGGBB once the alpha byte is cleared.
    const Pixmap pixels = take_pixmap(canvas);
    face.pixels.resize(size_t(face.width) * face.height);
    // Copies the image as one block, which needs the pixmap to be exactly width x height words of
    // 4 bytes.
    std::memcpy(face.pixels.data(), pixels.data.data(), face.pixels.size() * 4);
    for (uint32_t& p : face.pixels) p &= 0x00FFFFFF;
    return face;
}

void show_launcher_message_box(MessageKind kind, const std::string& title, const std::string& text) {
    // The fonts are built inside the callback, once the room is known. It captures by reference,
    // so it must run before this function returns.
    show_message_box(title, text, [&](const MessageBoxRoom& room) {
        return draw_message_box_face(std::make_shared<FontSet>(build_font_set()), kind, title, text, room);
    });
}

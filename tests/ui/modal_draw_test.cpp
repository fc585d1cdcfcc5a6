// Offscreen renders of the dialogs at 1280 x 720: where the box and its clickable parts land, what
// a few telling pixels look like, and pictures for a person to look at.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "ui/backdrop.h"
#include "ui/modal.h"
#include "gfx/text.h"
#include "gfx/gfx_util.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"

namespace {

using std::chrono::milliseconds;

// Has to be the style the dialogs draw their body text in, since the tests work out expected
// widths and heights by measuring with it.
constexpr TextStyle kBody{14.666667f, 0, 400};
// The accent a fresh test app's backdrop gives the dialogs; tests that change the palette can't
// compare against it.
const Px kModalDrawAccent{46, 140, 255, 255};

// Drawing fills in the dialog's panel and hit rectangles, so a test renders first and reads them
// afterwards. The fake clock stands still between frames, so slides and blinking change only when
// a test moves the clock or the dialog's opening time.
struct DrawEnv {
    ScopedDataDir data;
    FakeClock clock;
    TestApp t = make_test_app();

    // Draws the backdrop and the dialog; with a name the picture is kept as a test artifact.
    Canvas render(Modal modal, uint32_t w = 1280, uint32_t h = 720, const std::string& name = "") {
        t->modal = std::move(modal);
        return redraw(w, h, name);
    }
    // Draws the dialog already open once more, keeping its state. Tests change a selection, cursor
    // or opening time through modal() and then call this to see the effect.
    Canvas redraw(uint32_t w = 1280, uint32_t h = 720, const std::string& name = "") {
        Canvas c = make_canvas(w, h);
        draw_backdrop(*t, c, float(w), float(h));
        draw_modal(*t, c, float(w), float(h));
        if (!name.empty()) {
            auto png = encode_png(pixmap_to_image(c.pixmap));
            // EXPECT rather than ASSERT, because a fatal assertion returns without a value and
            // can't be used in a function that returns a canvas.
            EXPECT_TRUE(png && write_file(artifact_path(name), *png));
        }
        return c;
    }
    // Needs an open dialog; there is no check for an empty one.
    Modal& modal() { return *t->modal; }
};

// Builds a whole hit entry, not just a rectangle. In lists the target is 0 and the index is the
// row; the buttons of the other dialogs have targets 1 and 2 with index 0.
ModalHit rect(float x, float y, float w, float h, uint64_t target, uint64_t index) { return {{x, y, w, h}, target, index}; }

void expect_rects(const std::vector<ModalHit>& got, const std::vector<ModalHit>& want) {
    // A fatal failure leaves only this helper, which is enough to keep the loop from reading past
    // the shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].rect.x, want[i].rect.x) << i;
        EXPECT_FLOAT_EQ(got[i].rect.y, want[i].rect.y) << i;
        EXPECT_FLOAT_EQ(got[i].rect.w, want[i].rect.w) << i;
        EXPECT_FLOAT_EQ(got[i].rect.h, want[i].rect.h) << i;
        EXPECT_EQ(got[i].target, want[i].target) << i;
        EXPECT_EQ(got[i].index, want[i].index) << i;
    }
}

void expect_panel(const Rect& got, float x, float y, float w, float h) {
    EXPECT_FLOAT_EQ(got.x, x);
    EXPECT_FLOAT_EQ(got.y, y);
    EXPECT_FLOAT_EQ(got.w, w);
    EXPECT_FLOAT_EQ(got.h, h);
}

int modal_draw_brightness(const Px& p) { return (p.r + p.g + p.b) / 3; }

TEST(Modal, CentredAndAnchoredListGeometry) {
    DrawEnv env;
    // One short button: the minimum widths, 12 + 34 high.
    env.render(open_menu(ModalPurpose::GameMenu, "", {{"Play", "play"}}));
    // Centred: (1280 - 360) / 2 = 460 and (720 - 46) / 2 = 337. The row sits 6 units inside the
    // panel on each side, so it is 348 wide.
    expect_panel(env.modal().panel_rect, 460, 337, 360, 46);
    expect_rects(env.modal().hit_rects, {rect(466, 343, 348, 34, 0, 0)});

    Canvas plain = make_canvas(1280, 720);
    draw_backdrop(*env.t, plain, 1280, 720);
    Canvas anchored = env.render(open_menu_at(ModalPurpose::AddGamesMenu, {{"Play", "play"}}, 100, 100));
    // An anchored list has a smaller minimum width, 200 instead of 360, and its top left corner is
    // the anchor itself while it fits.
    expect_panel(env.modal().panel_rect, 100, 100, 200, 46);
    EXPECT_EQ(px(anchored, 10, 10), px(plain, 10, 10));  // anchored lists do not dim the page
    // The row spans y 106 to 140, so 123 is its middle; x 280 is near its right end, clear of the
    // short label.
    EXPECT_EQ(px(anchored, 280, 123), kModalDrawAccent);         // the selected row

    // Pushed back inside the canvas, 8 units from the edges.
    env.render(open_menu_at(ModalPurpose::AddGamesMenu, {{"Play", "play"}}, 1250, 700));
    // 1280 - 200 - 8 = 1072 across and 720 - 46 - 8 = 666 down, both less than the anchor asked
    // for.
    expect_panel(env.modal().panel_rect, 1072, 720 - 46 - 8, 200, 46);
    // Taller than the canvas: it sticks to y = 8 and keeps 8 free below (its rows scroll).
    std::vector<ModalButton> many;
    for (int i = 0; i < 30; ++i) many.push_back({"Row", "row"});
    env.render(open_menu(ModalPurpose::GameMenu, "", std::move(many)));
    EXPECT_FLOAT_EQ(env.modal().panel_rect.y, 8);
    // Thirty rows would need 30 * 34 + 12 = 1032 units, so the height is capped at 704.
    EXPECT_FLOAT_EQ(env.modal().panel_rect.h, 720 - 16);
}

// Thirty rows under an anchor at 1280 x 720: twenty fit. The selected row is always in view, only
// whole rows show, a chevron beside them shows where more lies, and only rows in view can be
// pointed at.
TEST(Modal, AListTallerThanTheCanvasScrolls) {
    DrawEnv env;
    std::vector<ModalButton> rows;
    for (int i = 0; i < 30; ++i) rows.push_back({fmt::format("Genre {:02}", i), "genre"});
    // The 6 units of padding at the top and bottom don't count as room for rows, so a row cut by
    // either edge fails.
    const auto in_view = [&](const ModalHit& hit) {
        const Rect& r = hit.rect;
        const Rect& p = env.modal().panel_rect;
        return r.y >= p.y + 6 && r.bottom() <= p.bottom() - 6 && p.bottom() <= 720;
    };
    const auto hit_indexes = [&] {
        std::vector<uint64_t> out;
        for (const ModalHit& r : env.modal().hit_rects) {
            EXPECT_TRUE(in_view(r)) << r.index;
            out.push_back(r.index);
        }
        return out;
    };
    const auto drawn = [](const DrawnTextLog& log, const std::string& text) {
        return std::any_of(log.lines.begin(), log.lines.end(), [&](const DrawnText& t) { return t.text == text; });
    };

    // The log is created before the render so that it catches the text drawn in that frame.
    DrawnTextLog top_log;
    Canvas top = env.render(open_menu_at(ModalPurpose::Genres, rows, 300, 160), 1280, 720, "modal_list_tall.png");
    const Rect panel = env.modal().panel_rect;
    EXPECT_FLOAT_EQ(panel.y, 8);
    EXPECT_FLOAT_EQ(panel.h, 704);
    std::vector<uint64_t> first = hit_indexes();
    ASSERT_EQ(first.size(), 20u);  // (704 - 12) / 34 = 20.35 rows
    EXPECT_EQ(first.front(), 0u);
    EXPECT_TRUE(drawn(top_log, "Genre 19"));
    EXPECT_FALSE(drawn(top_log, "Genre 20")) << "no row shows cut";
    // The chevrons are centred 20 units in from the panel's right edge, and the rows have to end
    // more than 7 units left of that centre.
    const float chevron_x = panel.x + panel.w - 20;
    EXPECT_GT(modal_draw_brightness(px(top, uint32_t(chevron_x), uint32_t(panel.y + panel.h - 6 - 10))), 200)
        << "a chevron points down";
    for (const ModalHit& row : env.modal().hit_rects) EXPECT_LT(row.rect.right(), chevron_x - 7) << "beside the rows";
    // Below the last whole row nothing can be picked.
    dialog_pointer_moved(env.modal(), panel.x + 40, panel.y + 6 + 20 * 34 + 4);
    EXPECT_EQ(std::get<ButtonListKind>(env.modal().kind).selection, 0u);

    // The last row selected (as keys move there): the rows scroll to show it whole.
    std::get<ButtonListKind>(env.modal().kind).selection = 29;
    // A log of its own, because the first one already holds "Genre 00" from the top of the list.
    DrawnTextLog end_log;
    Canvas end = env.redraw();
    std::vector<uint64_t> last = hit_indexes();
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back(), 29u);
    EXPECT_FALSE(drawn(end_log, "Genre 00"));
    EXPECT_GT(modal_draw_brightness(px(end, uint32_t(chevron_x), uint32_t(panel.y + 6 + 10))), 200) << "a chevron points up";
    const Rect row29 = env.modal().hit_rects.back().rect;
    // Uses the rectangle from the scrolled frame: the pointer must find row 29 where it is now
    // drawn, not the row that stood there before.
    dialog_pointer_moved(env.modal(), row29.x + 10, row29.y + 10);
    EXPECT_EQ(std::get<ButtonListKind>(env.modal().kind).selection, 29u);

    // One step up keeps the view where it is; the first row brings it back to the top.
    std::get<ButtonListKind>(env.modal().kind).selection = 28;
    env.redraw();
    // Row 28 was already in view, so the scroll position carries over from the last frame instead
    // of being worked out afresh from the selection.
    EXPECT_EQ(hit_indexes(), last);
    std::get<ButtonListKind>(env.modal().kind).selection = 0;
    env.redraw();
    EXPECT_EQ(hit_indexes(), first);
}

TEST(Modal, AccentsAreTheWholeNumberColoursOfTheBackdrop) {
    DrawEnv env;
    // Halfway through an easing step the colours have fractions; dialogs drop them, as the toast
    // and the logo do.
    BackdropPalette& p = env.t->backdrop.palette;
    // The fractions are all above one half, so rounding would give 101, 151, 201 while dropping
    // them gives 100, 150, 200. That lets the pixel below tell the two apart.
    p.accent = Rgbf{100.7f, 150.6f, 200.9f};
    p.accent_rgb = Rgb8{100, 150, 200};
    p.secondary = Rgbf{30.8f, 60.9f, 90.7f};
    p.secondary_rgb = Rgb8{30, 60, 90};
    Canvas c = env.render(open_menu_at(ModalPurpose::AddGamesMenu, {{"Play", "play"}}, 100, 100));
    EXPECT_EQ(px(c, 280, 123), (Px{100, 150, 200, 255}));  // the selected row
}

TEST(Modal, ListRowsSeparatorsAndTitle) {
    DrawEnv env;
    FontSet& fonts = *test_fonts();
    const std::string wide = "A rather long entry that needs more room than the minimum";
    Modal menu = open_menu(ModalPurpose::GameMenu, "Game options",
                           {{"Play", "play"}, {"", "sep"}, {wide, "details"}, {"Remove", "remove"}});
    // Selections count separators as well: 2 is the long entry, after "Play" and the separator.
    std::get<ButtonListKind>(menu.kind).selection = 2;
    Canvas c = env.render(std::move(menu), 1280, 720, "modal_list_centred.png");
    const float w = measure_text(fonts, wide, kBody) + 68;
    // Without this the minimum width could apply, and the width worked out from the text would no
    // longer be the expected one.
    ASSERT_GT(w, 360);
    // Padding 12, title 46, a row of 34, the separator's 11 and two more rows: 171 in all.
    const float h = 12 + 46 + 34 + 11 + 34 + 34;
    const float x = (1280 - w) / 2, y = (720 - h) / 2;
    expect_panel(env.modal().panel_rect, x, y, w, h);
    const float top = y + 6 + 46;
    // The separator gets no rectangle but keeps its index, so the indexes run 0, 2, 3. The second
    // row starts 34 + 11 = 45 below the first.
    expect_rects(env.modal().hit_rects, {rect(x + 6, top, w - 12, 34, 0, 0), rect(x + 6, top + 45, w - 12, 34, 0, 2),
                                         rect(x + 6, top + 79, w - 12, 34, 0, 3)});
    EXPECT_EQ(px(c, uint32_t(x + w - 12), uint32_t(top + 45 + 17)), kModalDrawAccent);
    EXPECT_NE(px(c, uint32_t(x + w - 12), uint32_t(top + 17)), kModalDrawAccent);

    // Anchored under a button, as the add-games menu opens.
    env.render(open_menu_at(ModalPurpose::AddGamesMenu,
                            {{"Game files...   (.exe, shortcuts)", "files"},
                             {"Games folder...   (scanned now and kept up to date)", "folder"},
                             {"", "sep"},
                             {"PS3 disc image...", "ps3_iso"},
                             {"Scan for games now", "scan"}},
                            1280 / 2 - 190, 720 / 2 - 30),
               1280, 720, "modal_list_anchored.png");
    EXPECT_FLOAT_EQ(env.modal().hit_rects[0].rect.y, 720 / 2 - 30 + 6);  // no title: rows start 6 below the top
}

TEST(Modal, TextInputWithKeyboardGeometry) {
    DrawEnv env;
    FontSet& fonts = *test_fonts();
    Modal m = with_keyboard(open_text_input(ModalPurpose::LibrarySearch, "Search the library",
                                            "Type part of a game's name.", "Hollow", false),
                            true);
    // Row 4, column 2 is the space bar, so the key cursor and the lit SHIFT key can be checked in
    // one picture.
    text_input_of(m)->keyboard->row = 4;
    text_input_of(m)->keyboard->col = 2;
    text_input_of(m)->keyboard->shift = true;
    Canvas c = env.render(std::move(m), 1280, 720, "modal_text_keyboard.png");

    const float w = 760, unit = 71.2f;  // inner width 712 in ten key units
    // A key is 0.62 of its unit's width high, kept between 34 and 54; here 71.2 * 0.62 = 44.1,
    // inside both limits.
    const float kh = std::min(54.0f, std::max(34.0f, unit * 0.62f));
    const float kb = 5 * (kh + 6) + 20;
    const float lh = line_height(fonts, kBody);
    const float h = 62 + lh + 14 + 40 + 18 + kb + 40 + 24;
    const float x = 260, y = (720 - h) / 2;
    expect_panel(env.modal().panel_rect, x, y, w, h);
    const float fy = y + 62 + lh + 14, ky = fy + 40 + 18, by = ky + kb;
    // The buttons are laid out from the right: a margin of 24, a button of 96, a gap of 12 and
    // another 96 make the 228.
    expect_rects(env.modal().hit_rects, {rect(x + w - 228, by, 96, 40, 1, 0), rect(x + w - 120, by, 96, 40, 2, 0)});

    const auto& keys = text_input_of(env.modal())->keyboard->key_rects;
    ASSERT_EQ(keys.size(), 45u);
    // Keys are 6 units narrower than their cell, with 3 left free on each side: 24 of margin plus
    // 3 gives 27.
    EXPECT_FLOAT_EQ(keys[0].rect.x, x + 27);
    EXPECT_FLOAT_EQ(keys[0].rect.y, ky);
    EXPECT_FLOAT_EQ(keys[0].rect.w, unit - 6);
    EXPECT_FLOAT_EQ(keys[0].rect.h, kh);
    const OskKeyHit& space = keys[42];
    EXPECT_EQ(space.row, 4u);
    EXPECT_EQ(space.col, 2u);
    // The two keys before the space bar take three units together, so its cell starts at three
    // units, not two.
    EXPECT_FLOAT_EQ(space.rect.x, x + 24 + unit * 3 + 3);
    EXPECT_FLOAT_EQ(space.rect.y, ky + 4 * (kh + 6));
    EXPECT_FLOAT_EQ(space.rect.w, 3.5f * unit - 6);
    // Sampled near the key's corner, away from the label in its middle.
    EXPECT_EQ(px(c, uint32_t(space.rect.x + 10), uint32_t(space.rect.y + 6)), kModalDrawAccent);  // the key under the cursor
    const OskKeyHit& shift = keys[40];
    Px lit = px(c, uint32_t(shift.rect.x + 10), uint32_t(shift.rect.y + 6));        // SHIFT while on: faint accent
    EXPECT_GT(lit.b, lit.r + 40);
    EXPECT_LT(lit.b, 255);
}

TEST(Modal, TextInputWidthFollowsTheCanvas) {
    DrawEnv env;
    // The wanted width is 760 with a keyboard and 640 without, limited to the canvas less 80: at
    // 700 that leaves 620. A multi-line field is 220 high, or 120 when it shares the box with a
    // keyboard.
    struct Case {
        uint32_t canvas_w;
        bool keyboard, multiline;
        float want_w, field_h;
    } cases[] = {
        {1280, false, false, 640, 40},
        {900, false, false, 640, 40},
        {900, true, false, 760, 40},  // 760 still fits in 900 - 80
        {700, true, false, 620, 40},
        {1280, false, true, 640, 220},
        {1280, true, true, 760, 120},
    };
    for (const auto& c : cases) {
        env.render(with_keyboard(open_text_input(ModalPurpose::LibrarySearch, "t", "", "", c.multiline), c.keyboard),
                   c.canvas_w, 720);
        EXPECT_FLOAT_EQ(env.modal().panel_rect.w, c.want_w) << c.canvas_w << " keyboard " << c.keyboard;
        EXPECT_FLOAT_EQ(env.modal().panel_rect.x, (float(c.canvas_w) - c.want_w) / 2);
        const float lh = line_height(*test_fonts(), kBody);
        const float kh = std::min(54.0f, std::max(34.0f, (c.want_w - 48) / 10 * 0.62f));
        const float kb = c.keyboard ? 5 * (kh + 6) + 20 : 0;
        // The description is empty here, yet its line height still counts. The last 64 are the 40
        // high buttons and 24 below them.
        EXPECT_FLOAT_EQ(env.modal().panel_rect.h, 62 + lh + 14 + c.field_h + 18 + kb + 64);
    }
}

TEST(Modal, CaretBlinksAndFollowsTheCursor) {
    DrawEnv env;
    FontSet& fonts = *test_fonts();
    env.render(open_text_input(ModalPurpose::RenameGame, "Rename", "", "abc", false));
    const Rect p = env.modal().panel_rect;
    const float lh = line_height(fonts, kBody);
    const float fy = p.y + 62 + lh + 14;
    // Redraws for each question, so it sees the current opening time, text and cursor; the sample
    // is at the middle of the 40 high field.
    auto caret_lit = [&](float cx) {
        Canvas c = env.redraw();
        return modal_draw_brightness(px(c, uint32_t(cx), uint32_t(fy + 20))) > 150;
    };
    // Text starts 34 units into the panel, and a newly opened field has its cursor at the end, so
    // the caret follows "abc".
    const float cx = p.x + 34 + measure_text(fonts, "abc", kBody);
    struct Step {
        int ms;
        bool shows;
    } steps[] = {{0, true}, {529, true}, {530, false}, {1059, false}, {1060, true}};
    // The blink is counted from the opening time, 530 ms on and 530 ms off. Moving that time back
    // ages the dialog without touching the clock, and each step starts again from the saved value.
    MonoTime opened = env.modal().opened;
    for (const auto& s : steps) {
        env.modal().opened = opened - milliseconds(s.ms);
        EXPECT_EQ(caret_lit(cx), s.shows) << s.ms;
    }
    env.modal().opened = opened;

    // Text wider than the field scrolls so the caret stays 18 units inside its right edge.
    text_insert(text_input_of(env.modal())->field, std::string(200, 'w'));
    const float inner = p.w - 48;
    EXPECT_TRUE(caret_lit(p.x + 24 + inner - 18));
    // With the cursor back at the start the text scrolls back too, and the caret returns to the
    // left edge of the text.
    text_cursor_line_start(text_input_of(env.modal())->field);
    EXPECT_TRUE(caret_lit(p.x + 34));
}

TEST(Modal, MaskedTextShowsBulletsOnly) {
    DrawEnv env;
    Modal masked = open_text_input(ModalPurpose::for_auth_field(1), "Password", "", "hunter2", false);
    text_input_of(masked)->masked = true;
    text_input_of(masked)->field.cursor = 3;
    Canvas a = env.render(std::move(masked), 1280, 720, "modal_text_masked.png");
    Modal bullets = open_text_input(ModalPurpose::for_auth_field(1), "Password", "",
                                    "\u2022\u2022\u2022\u2022\u2022\u2022\u2022", false);
    // A bullet takes three bytes in UTF-8, so the pictures match only if the cursor counts
    // characters: 3 has to mean after the third bullet, not after the first.
    text_input_of(bullets)->field.cursor = 3;
    Canvas b = env.render(std::move(bullets));
    EXPECT_EQ(a.pixmap.data, b.pixmap.data);  // the same picture, caret after the third bullet
}

TEST(Modal, MultiLineFieldKeepsTheCursorLineInView) {
    DrawEnv env;
    std::string text;
    for (int i = 1; i <= 20; ++i) text += "Line " + std::to_string(i) + (i < 20 ? "\n" : "");
    Modal m = open_text_input(ModalPurpose::GamesFoldersEditor, "Games folders", "One folder per line.", text, true);
    env.render(std::move(m), 1280, 720, "modal_text_multiline.png");
    // The canvas shows rows up to the cursor's line and one more; nothing to check by pixel beyond
    // the caret, which sits on the last row but one.
    FontSet& fonts = *test_fonts();
    const Rect p = env.modal().panel_rect;
    const float lh = line_height(fonts, kBody);
    const float fy = p.y + 62 + lh + 14;
    // Whole rows only: the field is 220 high with 8 units of padding above and below the text.
    const size_t rows = size_t(std::floor((220 - 16) / lh));
    // Rows count from zero, so rows - 2 is the last but one; half a line height more reaches the
    // middle of the caret.
    const float caret_y = fy + 8 + float(rows - 2) * lh + lh / 2;
    Canvas c = env.redraw();
    const float cx = p.x + 34 + measure_text(fonts, "Line 20", kBody);
    EXPECT_GT(modal_draw_brightness(px(c, uint32_t(cx), uint32_t(caret_y))), 150);
}

TEST(Modal, ConfirmSlidesInAndShowsItsSide) {
    DrawEnv env;
    FontSet& fonts = *test_fonts();
    const std::vector<std::string> lines = {"It leaves the library; its files stay where they are."};
    Canvas entering = env.render(open_confirm(ModalPurpose::for_game(ModalPurpose::RemoveGame, "x"), "Remove Alpha?",
                                              lines, "Remove", true));
    // Confirm dialogs set their text at 16, larger than kBody, so the line is measured in that
    // style.
    const float lh = line_height(fonts, TextStyle{16, 0, 400});
    const float h = lh + 10 + 184;
    const float x = (1280 - 560) / 2.0f, rest = (720 - h) / 2;
    expect_panel(env.modal().panel_rect, x, rest + 18, 560, h);  // drawn 18 below at the start

    // After 220 ms the slide is over and the box rests at its centred place, 18 units higher than
    // in the first frame.
    env.clock.advance(milliseconds(220));
    Canvas c = env.redraw(1280, 720, "modal_confirm.png");
    expect_panel(env.modal().panel_rect, x, rest, 560, h);
    // The inner width is 560 less 32 on each side; less the gap of 16, each button is 240 wide.
    const float inner = 496, bw = (inner - 16) / 2, by = rest + 84 + lh + 10 + 22;
    expect_rects(env.modal().hit_rects, {rect(x + 32, by, bw, 48, 1, 0), rect(x + 32 + bw + 16, by, bw, 48, 2, 0)});

    // On the cancel side the dangerous button is not red; only the border is.
    Px confirm = px(c, uint32_t(x + 32 + 20), uint32_t(by + 24));
    EXPECT_LT(confirm.r, 80);
    EXPECT_EQ(px(c, uint32_t(x + 32 + bw + 16 + 20), uint32_t(by + 24)), kModalDrawAccent);
    Px edge = px(c, uint32_t(x + 280), uint32_t(rest));
    // The border shows the danger whichever side is selected, so it is red even with cancel
    // chosen.
    EXPECT_GT(edge.r, 2 * edge.b);

    // Side 0 is the confirming button. The dialog opened on the cancel side, so this selection has
    // to be made on purpose.
    std::get<ConfirmKind>(env.modal().kind).side = 0;
    Canvas picked = env.redraw(1280, 720, "modal_confirm_danger_selected.png");
    Px red = px(picked, uint32_t(x + 32 + 20), uint32_t(by + 24));
    EXPECT_EQ(red, (Px{0xd8, 0x3b, 0x3b, 255}));
}

TEST(Modal, MessageBox) {
    DrawEnv env;
    FontSet& fonts = *test_fonts();
    const std::vector<std::string> lines = {"The graphics check found two cards.",
                                            "Games run on the NVIDIA card when the high-performance setting is on. This "
                                            "line is long enough to wrap onto a second line inside the box."};
    env.render(open_message("Graphics", lines), 1280, 720, "modal_message.png");
    const float lh = line_height(fonts, kBody);
    // Paragraphs wrap at 544, the box's 600 less 28 on each side.
    const float b1 = float(wrap_text(fonts, lines[0], kBody, 544).size()) * lh;
    const float b2 = float(wrap_text(fonts, lines[1], kBody, 544).size()) * lh;
    // Makes sure the second paragraph really wraps; otherwise the height below would not test a
    // message of several lines.
    ASSERT_GT(b2, b1);
    // Each paragraph is followed by 12 units, the last one included.
    const float h = b1 + 12 + b2 + 12 + 158;
    const float x = 340, y = (720 - h) / 2;
    expect_panel(env.modal().panel_rect, x, y, 600, h);
    expect_rects(env.modal().hit_rects, {rect(x + 600 - 124, y + 78 + b1 + 12 + b2 + 12 + 14, 96, 40, 1, 0)});
}

TEST(Modal, NothingOpenDrawsNothing) {
    DrawEnv env;
    env.t->modal.reset();
    Canvas c = make_canvas(64, 64);
    draw_modal(*env.t, c, 64, 64);
    // A canvas starts out transparent, so a highest alpha of 0 means not even the dimming behind a
    // dialog was drawn.
    EXPECT_EQ(max_alpha(c), 0);
}

}  // namespace

// The library browser's page: title and count, the chip row, the results as a grid or one row of
// tiles (name colours, cover or icon or initial, badges, state marks, caption), the empty texts
// and the prompts. Only the results that can be in view are visited.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "core/choice.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "gfx/text.h"
#include "gfx/theme.h"
#include "screens/browse.h"
#include "screens/home.h"
#include "ui/hints.h"
#include "ui/widgets.h"

namespace {

const TextStyle kBrowseTitle{34.666668f, 4, 300};
const TextStyle kCount{16, 0, 400};
const TextStyle kChip{15.333333f, 0.2f, 600};
const TextStyle kEmpty{18.666666f, 0, 300};
const TextStyle kBrowseBadge{10, 0.5f, 700};
const TextStyle kStar{17.333334f, 0, 700};
const TextStyle kMissing{12.666667f, 1, 700};
const TextStyle kBrowseCaption{14, 0, 400};
const TextStyle kBrowseCaptionFocused{14, 0, 600};

// A caption's width in the wider of its two weights: its lines are broken by that, so a caption
// breaks at the same places whether its tile has the focus (bolder) or not.
float browse_caption_width(FontSet& fonts, std::string_view text) {
    return std::max(measure_text(fonts, text, kBrowseCaption), measure_text(fonts, text, kBrowseCaptionFocused));
}

constexpr float kChipTop = 102, kChipHeight = 42;
constexpr float kBrowseTileGap = 22;  // between two tiles of a row
constexpr size_t kCaptionLines = 2;  // what the gap between two rows of tiles holds
constexpr float kResultsTop = 172;
// The focused tile grows by this part of its size, around its centre, with a ring this wide.
constexpr float kFocusGrowth = 0.05f, kFocusRingWidth = 3;
// How far below its focus ring a caption of two lines starts.
constexpr float kCaptionClearance = 1;

struct Page {
    FontSet& fonts;
    float W, H;
    Rgba accent;  // whole-number channels, taken once per frame
};

std::string platform_chip_label(std::string_view platform) {
    if (platform == "steam") return "Steam";
    if (platform == "epic") return "Epic Games";
    if (platform == "pc") return "PC programs";
    if (platform == "ps3") return "PlayStation 3";
    if (platform == "xbox360") return "Xbox 360";
    return "All platforms";
}

bool chip_active(const BrowseState& b, uint64_t chip) {
    switch (chip) {
        case ChipSearch: return !b.query.empty();
        case ChipPlatform: return b.platform != "all";
        case ChipGenre: return !b.genre.empty();
        case ChipInstallation: return b.install != "all";
        default: return false;
    }
}

void draw_magnifier(Canvas& c, float x, const Rgba& ink) {
    stroke_circle(c, x + 25, 121, 6.5f, 6.5f, ink, 2);
    draw_line(c, x + 30, 126, x + 35, 131, ink, 2.4f, true);
}

void draw_chips(App& app, Canvas& c, const Page& p) {
    BrowseState& b = app.browse;
    float x = 70;
    for (uint64_t chip = 0; chip <= ChipSort; ++chip) {
        const std::string label = browse_chip_label(app, chip);
        const BrowseChipPlace place = browse_chip_place(x, measure_text(p.fonts, label, kChip), chip == ChipSearch);
        const float w = place.w;
        const bool focused = b.chips_focused && b.chip == chip;
        const Rgba fill = focused ? with_alpha(p.accent, 255) : chip_active(b, chip) ? with_alpha(p.accent, 70) : white(18);
        fill_rounded_rect(c, x, kChipTop, w, kChipHeight, 21, fill);
        stroke_rounded_rect(c, x + 0.5f, kChipTop + 0.5f, w - 1, kChipHeight - 1, 21, white(focused ? 255 : 60),
                            focused ? 2 : 1, false);
        const Rgba ink = text_on_fill(fill);
        if (chip == ChipSearch) draw_magnifier(c, x, with_alpha(ink, 235));
        const float tx = place.text_x, room = place.room;
        CanvasSave clipped(c);
        clip_rect(c, tx, kChipTop, room, kChipHeight);
        draw_text_box(c, tx, kChipTop, 400, kChipHeight, fit_text(p.fonts, label, kChip, room), kChip, ink, true,
                      HAlign::Left);
        clipped.end();
        b.chip_rects.push_back(PageHit{{x, kChipTop, w, kChipHeight}, chip});
        x += w + 10;
    }
}

// The tile's cover record, made at the tile's pixel size the first time the game is drawn and kept
// once its picture is ready; until then the tile shows its face.
TileArt tile_art(App& app, const GameEntry& g, float tw, float ui, bool focused) {
    auto& cache = app.browse.cover_cache;
    if (auto it = cache.find(g.id); it != cache.end()) return it->second;
    const float s = current_tile_scale();
    const float factor = s > 0 ? ui * tw / (250 * s) : 0;
    TileGameFields fields{g.kind, g.path, g.icon_path, g.cover, g.background};
    TileArt art = make_cover_image(fields, factor, focused ? PicturePriority::Focused : PicturePriority::Shown);
    if (art.done) cache.emplace(g.id, art);
    return art;
}

// The part of the page the results show in.
constexpr float kResultsViewTop = 148, kResultsViewMargin = 80;

void draw_tile(App& app, Canvas& c, const Page& p, const BrowseLayout& l, const GameEntry& g, uint64_t i, float x,
               float y, bool focused, float grow) {
    // A tile at the edge of the view shows the part of its picture that is in view, but only the
    // texts that are whole in it: a name or mark cut by the edge cannot be read.
    auto in_view = [&](float bx, float by, float bw, float bh) {
        return bx >= -0.01f && bx + bw <= p.W + 0.01f && by >= kResultsViewTop - 0.01f &&
               by + bh <= p.H - kResultsViewMargin + 0.01f;
    };
    const float k = focused ? grow : 1;
    const float w = l.tw * k, h = l.th * k;
    const float tx = x - (w - l.tw) / 2, ty = y - (h - l.th) / 2;

    if (focused) {
        fill_rounded_rect(c, tx - 16, ty - 16, w + 32, h + 32, 18, with_alpha(p.accent, 16));
        fill_rounded_rect(c, tx - 8, ty - 8, w + 16, h + 16, 14, with_alpha(p.accent, 34));
    }
    CanvasSave clipped(c);
    clip_rounded_rect(c, tx, ty, w, h, 10);
    const float hue = name_hue(g.name);
    fill_rect_with(c, tx, ty, w, h,
                   LinearGradient{{tx, ty}, {tx + w, ty + h}, {{0, hsv_colour(hue, 0.6f, 0.62f)}, {1, hsv_colour(hue, 0.8f, 0.2f)}}});
    const TileArt art = tile_art(app, g, l.tw, c.scale, focused);
    if (art.cover) {
        draw_image(c, art.cover, tx, ty, w, h);
    } else if (art.icon) {
        draw_image(c, art.icon, tx + w / 4, ty + 0.22f * h, w / 2, w / 2);
    } else if (!g.name.empty() && in_view(tx, ty, w, 0.8f * h)) {
        size_t pos = 0;
        std::string initial;
        append_upper(initial, utf8_next(g.name, pos));
        draw_text_box(c, tx, ty, w, 0.8f * h, initial, TextStyle{w * 36 / 165 * 4 / 3, 0, 700}, white(210), true,
                      HAlign::Centre);
    }
    const std::string_view badge = platform_badge(g.kind, g.source);
    const float m = measure_text(p.fonts, badge, kBrowseBadge);
    fill_rounded_rect(c, tx + 8, ty + 8, m + 16, 18, 9, Rgba{8, 20, 44, 215});
    if (in_view(tx + 8, ty + 8, m + 16, 18))
        draw_text_box(c, tx + 8, ty + 8, m + 16, 18, badge, kBrowseBadge, kWhite, true, HAlign::Centre);
    if (g.favourite && in_view(tx + w - 30, ty + 6, 24, 24))
        draw_text_box(c, tx + w - 30, ty + 6, 24, 24, "\u2605", kStar, Rgba{255, 205, 40, 255}, true, HAlign::Centre);
    if (app.missing.contains(g.id)) {
        fill_rect(c, tx, ty, w, h, Rgba{0, 0, 0, 150});
        if (in_view(tx, ty + 0.4f * h, w, 30))
            draw_text_box(c, tx, ty + 0.4f * h, w, 30, store_id_from_uri(g.uri).empty() ? "NOT FOUND" : "NOT INSTALLED",
                          kMissing, Rgba{255, 210, 120, 255}, true, HAlign::Centre);
    }
    if (!focused) fill_rect(c, tx, ty, w, h, Rgba{2, 8, 22, 60});
    clipped.end();
    if (focused) stroke_rounded_rect(c, tx, ty, w, h, 10, with_alpha(p.accent, 255), kFocusRingWidth, false);

    // The caption's lines are centred under the tile, in a box as wide as the widest; a line may
    // reach half way into the gaps beside the tile, where the neighbours' captions stop, and never
    // off the page. The lines are the same focused or not, and so is their place.
    const TextStyle& caption = focused ? kBrowseCaptionFocused : kBrowseCaption;
    const float centre = x + l.tw / 2;
    const float reach = std::min(l.tw + kBrowseTileGap, 2 * std::min(centre, p.W - centre));
    std::vector<std::string> lines = browse_caption_lines(p.fonts, g.name, l.tw, reach);
    const float line_h = line_height(p.fonts, kBrowseCaption);
    float box_y = y + l.th + 6, box_h = 24;
    if (lines.size() > 1) {
        // Centred on the band of one line, two lines would rise into the focus ring of the grown
        // tile: they start below the lowest row the ring can reach instead, which in the grid
        // leaves them clear of the next row's ring too.
        box_y = y + l.th + browse_focus_reach(l.th) + kCaptionClearance;
        // Where the view ends before the last of them (the last row in view of a grid whose page
        // is not much taller), the caption keeps the lines that fit, the last of them ending in
        // "...", rather than lose its name.
        const float room = p.H - kResultsViewMargin - box_y;
        const size_t fit = room >= line_h ? size_t(std::min(room / line_h + 1e-4f, float(lines.size()))) : 0;
        if (fit > 0 && fit < lines.size()) lines = browse_caption_lines(p.fonts, g.name, l.tw, reach, fit);
        box_h = float(lines.size()) * line_h;
    } else if (line_h > box_h) {
        box_y -= (line_h - box_h) / 2;
        box_h = line_h;
    }
    float box_w = l.tw;
    for (const std::string& line : lines) box_w = std::max(box_w, measure_text(p.fonts, line, caption));
    if (!lines.empty() && in_view(x, box_y, l.tw, box_h))
        draw_text_lines(c, centre - box_w / 2, box_y, box_w, box_h, lines, g.name, caption, white(focused ? 255 : 190),
                        true, HAlign::Centre);
    app.browse.tile_rects.push_back(PageHit{{x, y, l.tw, l.th + 34}, i});
}

void draw_results(App& app, Canvas& c, const Page& p, MonoTime now) {
    BrowseState& b = app.browse;
    const BrowseLayout l = browse_layout_for(p.W, p.H, current_tile_scale(), app.config.layout == "row");
    const uint64_t n = b.results.size();
    const float f = std::floor(std::max(b.scroll, 0.f));
    const uint64_t first_row = f >= 1e15f ? uint64_t(1e15) : uint64_t(f);
    const float pitch = l.tw + kBrowseTileGap;

    uint64_t begin, end;
    if (l.row) {
        const float more = std::ceil((p.W - 70) / pitch);
        begin = std::min(n, first_row);
        end = std::min<uint64_t>(n, first_row + (more > 0 ? uint64_t(more) : 0) + 2);
    } else {
        const float more = std::ceil((p.H - 252) / (l.th + 56));
        begin = std::min<uint64_t>(n, first_row * l.cols);
        end = std::min<uint64_t>(n, l.cols * (first_row + (more > 0 ? uint64_t(more) : 0) + 2));
    }

    const float t = std::min(4 * float(std::max(0.0, seconds_between(b.scroll_started, now))), 1.f);
    const float grow = 1 + kFocusGrowth * (1 - std::pow(1 - t, 5.f));

    CanvasSave clipped(c);
    clip_rect(c, 0, kResultsViewTop, p.W, p.H - kResultsViewTop - kResultsViewMargin);
    for (uint64_t i = begin; i < end; ++i) {
        float x, y;
        if (l.row) {
            x = 70 + (float(i) - b.scroll) * pitch;
            y = kResultsTop + (p.H - 252 - l.th - 34) / 2;
        } else {
            x = 70 + float(i % l.cols) * pitch;
            y = kResultsTop + (float(i / l.cols) - b.scroll) * (l.th + 56);
        }
        if (y > p.H - 80 || x > p.W || x + l.tw < 0 || y + l.th < 148) continue;
        const GameEntry* g = browse_result_game(app, i);
        if (!g) continue;
        draw_tile(app, c, p, l, *g, i, x, y, i == b.selected && !b.chips_focused, grow);
    }
}

}  // namespace

BrowseChipPlace browse_chip_place(float x, float label_width, bool search) {
    // The room is the label's own width, not what is left of the chip after its margins: that
    // difference comes out a step short of the width in float for about a quarter of all widths,
    // and the label would lose its end to "...". A label wider than 260 ends in "..." on its one
    // line rather than wrapping.
    const float m = std::min(label_width, 260.f);
    return {m + (search ? 58.f : 40.f), x + (search ? 44.f : 20.f), m};
}

float browse_focus_reach(float tile_height) { return tile_height * kFocusGrowth / 2 + kFocusRingWidth / 2; }

std::string browse_count_text(size_t results, size_t library) {
    if (results == library) return fmt::format("{} game{}", results, results == 1 ? "" : "s");
    return fmt::format("{} of {} games", results, library);
}

std::string browse_caption(std::string_view name) {
    if (utf8_length(name) <= 26) return std::string(name);
    return std::string(utf8_prefix(name, 24)) + "...";
}

namespace {

// The blanks and "..." that end a cut caption, and the word before them: the bytes of the caption
// where that word starts and where it ends. The whole text when the caption is not cut.
struct CaptionTail {
    size_t word = 0, word_end = 0;
};
CaptionTail caption_tail(std::string_view text, bool cut) {
    if (!cut) return {text.size(), text.size()};
    size_t end = text.size() - 3;
    while (end > 0 && text[end - 1] == ' ') --end;
    if (end == 0) return {0, 0};
    const size_t blank = text.rfind(' ', end - 1);
    return {blank == std::string_view::npos ? 0 : blank + 1, end};
}

// Where each character of text ends, up to `most` bytes.
std::vector<size_t> caption_char_ends(std::string_view text, size_t most) {
    std::vector<size_t> ends;
    for (size_t pos = 0; pos < text.size();) {
        utf8_next(text, pos);
        if (pos > most) break;
        ends.push_back(pos);
    }
    return ends;
}

// The bytes of the longest beginning of text no longer than `most` bytes and no wider than max;
// at least one character when `most` holds one (a line always moves on), else none.
size_t caption_prefix(FontSet& fonts, std::string_view text, size_t most, float max) {
    const std::vector<size_t> ends = caption_char_ends(text, most);
    if (ends.empty()) return 0;
    size_t lo = 0, hi = ends.size();  // ends[lo] is taken, ends[hi] is too wide or past `most`
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (browse_caption_width(fonts, text.substr(0, ends[mid])) <= max)
            lo = mid;
        else
            hi = mid;
    }
    return ends[lo];
}

// The text on one line of at most max: whole when it fits, else its longest beginning (no longer
// than `most` bytes, without trailing blanks, at least one character) with "..." after it.
std::string caption_fit(FontSet& fonts, std::string_view text, size_t most, float max) {
    if (browse_caption_width(fonts, text) <= max) return std::string(text);
    auto cut = [&](size_t bytes) {
        std::string_view head = text.substr(0, bytes);
        while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
        return std::string(head) + "...";
    };
    const std::vector<size_t> ends = caption_char_ends(text, most);
    if (ends.empty()) return cut(0);
    size_t lo = 0, hi = ends.size();
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (browse_caption_width(fonts, cut(ends[mid])) <= max)
            lo = mid;
        else
            hi = mid;
    }
    return cut(ends[lo]);
}

}  // namespace

std::vector<std::string> browse_caption_lines(FontSet& fonts, std::string_view name, float tile_width, float reach,
                                              size_t max_lines) {
    max_lines = std::clamp<size_t>(max_lines, 1, kCaptionLines);
    std::string text = browse_caption(name);
    const CaptionTail tail = caption_tail(text, text != name);
    // A line feed in a name has no width and no place in a two-line label.
    std::replace(text.begin(), text.end(), '\n', ' ');
    if (text.empty()) return {};

    // The words, broken at single blanks as a text box breaks them; a cut caption's last word
    // carries its blanks and "..." with it.
    std::vector<std::string_view> words;
    const std::string_view all(text);
    for (size_t at = 0; at < tail.word;) {
        const size_t blank = std::min(all.find(' ', at), tail.word);
        words.push_back(all.substr(at, blank - at));
        at = blank + 1;
        if (at == tail.word) break;
    }
    if (tail.word < text.size() || words.empty()) words.push_back(all.substr(tail.word));

    // Each line, and whether it goes on with the word the line before it ended.
    std::vector<std::pair<std::string, bool>> lines;
    std::string line;
    bool joins = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        bool alone = true;
        if (!line.empty()) {
            std::string candidate = line + " " + std::string(word);
            if (browse_caption_width(fonts, candidate) > tile_width) {
                lines.emplace_back(std::move(line), joins);
                joins = false;
            } else {
                line = std::move(candidate);
                alone = false;
            }
        }
        if (!alone) continue;
        // A word wider than the caption may reach is broken inside, over the lines it needs; the
        // cut caption's last word keeps at least its last character before the "...".
        std::string_view rest = word;
        size_t most = rest.size();
        if (i + 1 == words.size() && tail.word_end < text.size()) {
            // Up to the start of the word's last character: a break there leaves it with the "...".
            most = tail.word_end - tail.word;
            if (most > 0)
                do --most;
                while (most > 0 && (uint8_t(rest[most]) & 0xC0) == 0x80);
        }
        while (browse_caption_width(fonts, rest) > reach) {
            const size_t head = caption_prefix(fonts, rest, most, reach);
            if (head == 0 || head >= rest.size()) break;
            lines.emplace_back(std::string(rest.substr(0, head)), joins);
            joins = true;
            rest.remove_prefix(head);
            most -= head;
        }
        line = std::string(rest);
    }
    lines.emplace_back(std::move(line), joins);

    std::vector<std::string> out;
    for (size_t i = 0; i < lines.size() && i < max_lines; ++i) out.push_back(lines[i].first);
    if (lines.size() > max_lines) {
        // The last line is the rest of the caption cut to fit, never inside the cut caption's own
        // "...".
        std::string rest = out.back();
        for (size_t i = max_lines; i < lines.size(); ++i) rest += (lines[i].second ? "" : " ") + lines[i].first;
        const size_t dots = text.size() - tail.word_end;  // the blanks and "..." of a cut
        const size_t most = rest.size() > dots ? rest.size() - dots : 0;
        out.back() = caption_fit(fonts, rest, most, std::max(tile_width, browse_caption_width(fonts, out.back())));
    }
    return out;
}

std::string browse_chip_label(const App& app, uint64_t chip) {
    const BrowseState& b = app.browse;
    switch (chip) {
        case ChipSearch: return b.query.empty() ? "Search" : "\u201C" + b.query + "\u201D";
        case ChipPlatform: return platform_chip_label(b.platform);
        case ChipGenre: return b.genre.empty() ? "All genres" : b.genre;
        case ChipInstallation:
            return b.install == "installed" ? "Installed"
                   : b.install == "missing" ? "Not installed / not found"
                                            : "Installed or not";
        default: return "Sort: " + std::string(sort_label(app.config.sort));
    }
}

void draw_browse(App& app, Canvas& c, float W, float H) {
    BrowseState& b = app.browse;
    // However the page was reached (the details page's search opens it too), it has been seen.
    b.visited = true;
    b.tile_rects.clear();
    b.chip_rects.clear();
    b.scroll += (b.scroll_target - b.scroll) * 0.28f;
    if (std::abs(b.scroll_target - b.scroll) < 0.002f) b.scroll = b.scroll_target;
    if (!c.fonts) return;

    const MonoTime now = mono_now();
    const BackdropPalette& palette = app.backdrop.palette;
    const Page p{*c.fonts, W, H,
                 Rgba{float(palette.accent_rgb.r), float(palette.accent_rgb.g), float(palette.accent_rgb.b), 255}};
    const Rgba secondary{float(palette.secondary_rgb.r), float(palette.secondary_rgb.g), float(palette.secondary_rgb.b), 255};

    fill_rect_with(c, 0, 0, W, H,
                   LinearGradient{{0, 0}, {0, H}, {{0, Rgba{2, 6, 16, 150}}, {0.4f, Rgba{2, 6, 16, 110}}, {1, Rgba{2, 6, 16, 200}}}});
    draw_logo_mark(c, p.accent, secondary, 70, 30);
    draw_text_box(c, 124, 30, 300, 54, "Library", kBrowseTitle, kWhite, true, HAlign::Left);
    const std::string count = browse_count_text(b.results.size(), app.config.games.size());
    const float m = measure_text(p.fonts, count, kCount);
    draw_text_box(c, (W - 70) - m - 4, 30, m + 8, 54, count, kCount, white(190), true, HAlign::Right);

    draw_chips(app, c, p);
    if (b.results.empty()) {
        const char* text = app.config.games.empty()
                               ? "No games yet. Steam and Epic games appear here by themselves; add others with the + "
                                 "tile on Home."
                               : "No games match these filters.";
        draw_text_box(c, 70, 212, W - 140, 40, text, kEmpty, white(210), true, HAlign::Left);
    } else {
        draw_results(app, c, p, now);
    }
    const auto items = b.chips_focused ? build_hint_items(app, kHintsLibraryChips) : build_hint_items(app, kHintsLibraryResults);
    draw_hint_row(c, 70, H - 70, items);
}

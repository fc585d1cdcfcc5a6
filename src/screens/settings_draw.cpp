// The settings screen as drawn: title, signed-in profile, the page list with its icons, the page's
// rows with their switches and value texts, the Account card, the position indicator and the
// prompts. Records the rectangles that clicks are tested against.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/app.h"
#include "core/choice.h"
#include "core/lines.h"
#include "core/pathutil.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "core/version.h"
#include "gfx/text.h"
#include "gfx/theme.h"
#include "launch/consoles.h"
#include "launch/firmware.h"
#include "launch/gpu.h"
#include "platform/directx.h"
#include "platform/fs.h"
#include "screens/settings.h"
#include "system/gamepad.h"
#include "ui/hints.h"
#include "ui/widgets.h"

namespace {

using K = SettingsItemKind;
using A = SettingsAction;

const TextStyle kScreenTitle{34.666668f, 6, 300};
const TextStyle kGamertag{16, 0, 600};
const TextStyle kCredits{13.333333f, 0, 600};
const TextStyle kPageName{18, 0, 400};
const TextStyle kPageNameCurrent{18, 0, 600};
const TextStyle kPageTitle{26.666666f, 0.5f, 300};
const TextStyle kSettingDescription{14, 0, 400};
const TextStyle kCardName{24, 0.2f, 600};
const TextStyle kCardCredits{16, 0, 600};
const TextStyle kCardStats{14.666667f, 0, 400};
const TextStyle kSettingLabel{17.333334f, 0, 400};
const TextStyle kLabelFocused{17.333334f, 0, 600};
const TextStyle kSettingValue{16, 0, 400};
const TextStyle kIndicator{12, 0, 400};

constexpr Rgba kRowFill{4, 12, 28, 190};
constexpr Rgba kDark{0, 0, 0, 255};
const Rgba kRemoveLabel = parse_hex_colour("#ff9a9a");

// A pitch of 57 with a height of 50 leaves 7 between rows. The drawing, the click rectangles and
// the count of rows that fit all depend on these two.
constexpr float kRowPitch = 57, kRowHeight = 50;
constexpr float kTextGap = 24;  // least room between a row's label and what follows it

struct Colours {
    Rgba accent, page_highlight, row_highlight, light_accent;
};

Colours colours_of(const Rgbf& a) {
    // Moves a channel the fraction t of the way to a target: 200 toward 255 at 0.45 gives 224.75.
    auto toward = [](float c, float target, float t) { return c + (target - c) * t; };
    Colours c;
    c.accent = with_alpha(a, 255);
    // Goes 72% of the way to a very dark blue, so the highlight keeps a tint of the accent while
    // white text stays readable on it. A red of 200 becomes about 57.
    c.page_highlight = {toward(a.r, 2, 0.72f), toward(a.g, 8, 0.72f), toward(a.b, 24, 0.72f), 255};
    // Keeps 18% of each channel, cut to a whole number: 210 gives 37.8 and so 37.
    c.row_highlight = {std::trunc(a.r * 0.18f), std::trunc(a.g * 0.18f), std::trunc(a.b * 0.18f), 255};
    c.light_accent = {toward(a.r, 255, 0.45f), toward(a.g, 255, 0.45f), toward(a.b, 255, 0.45f), 255};
    return c;
}

std::string arrows(std::string_view label) { return fmt::format("<  {}  >", label); }

std::string_view action_text(Action action) {
    switch (action) {
        case Action::Accept: return "Select / Play";
        case Action::Back: return "Back";
        case Action::Remove: return "Remove game";
        case Action::Settings: return "Open Settings";
        case Action::Fullscreen: return "Fullscreen / window";
        case Action::PageLeft: return "Jump left / previous category";
        case Action::PageRight: return "Jump right / next category";
        case Action::Favourite: return "Favourite";
        case Action::NextView: return "Next tab";
        case Action::PrevView: return "Previous tab";
        case Action::QuickMenu: return "Quick menu";
        case Action::Options: return "Options";
        case Action::Details: return "Game details";
        case Action::Search: return "Search";
        case Action::None: return "Not used";
        // Every action without its own case reads "Move", so a new action needs a case here or its
        // button row will say that.
        default: return "Move";
    }
}

// The card RPCS3's Vulkan renderer is set to: "Adapter" in the "  Vulkan:" block of the "Video:"
// section of its config.yml, without one pair of quotes around it. None when the file cannot be
// read or holds no such value.
std::optional<std::string> rpcs3_vulkan_adapter(const std::string& rpcs3) {
    auto text = read_file(rpcs3_config_file(rpcs3), kSettingsFileCap);
    if (!text) return std::nullopt;
    // Where the scan stands, judged by indentation. "Video:" gives InVideo, "  Vulkan:" below it
    // gives InVulkan, and an "Adapter" line inside that block is the answer. Another line indented
    // by one or two spaces drops back to InVideo, so an "Adapter" in a neighbouring block is not
    // taken.
    enum { Outside, InVideo, InVulkan } where = Outside;
    for (std::string_view line : split_lines(*text, {.cr = LineSplit::Cr::Always})) {
        // Blank lines are skipped before the indent is measured, because an empty or all-space
        // line has no first character and would yield npos instead of a depth.
        if (trim_white_space(line).empty()) continue;
        const size_t indent = line.find_first_not_of(' ');
        if (indent == 0) {
            if (where != Outside) return std::nullopt;  // the Video section has ended
            if (line == "Video:") where = InVideo;
        } else if (where != Outside && indent <= 2) {
            where = line == "  Vulkan:" ? InVulkan : InVideo;
        } else if (where == InVulkan) {
            if (auto value = yaml_line_value(line, 4, "Adapter")) {
                std::string v = std::move(*value);
                // The size test keeps a value that is a single quote character from counting as
                // its own pair. Quotes that do not match are left in place.
                if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                    v = v.substr(1, v.size() - 2);
                return v;
            }
        }
    }
    return std::nullopt;
}

std::string firmware_text(const App& app) {
    std::optional<std::string> rpcs3 = emulator_program(app.config, "ps3");
    if (!rpcs3) return "RPCS3 not found";
    return is_firmware_installed(*rpcs3) ? "Installed  -  PS3 games are ready"
                                         : "Not installed yet  -  press A to download it from Sony";
}

std::string action_value(App& app, SettingsAction id) {
    const Config& c = app.config;
    // Null while nobody is signed in, so each case that uses it tests it first.
    const Profile* profile = app.profile ? &*app.profile : nullptr;
    switch (id) {
        case A::ProfileInfo: return profile ? "Signed in as " + profile->gamertag : "Not signed in";
        case A::ChangePicture:
            if (!profile) return {};
            return profile->avatar.empty() ? "Default picture  -  A: choose"
                                           : "Your picture  -  A: change, X / Del: default";
        case A::ProfileColour: return profile ? arrows(profile_colour(profile->colour).name) : std::string();
        case A::ScanNow: return app.scan_token ? "Searching..." : "Press A / Enter";
        case A::GamesFolders: {
            const size_t n = c.scan_dirs.size();
            return fmt::format("{} folder{}", n, n == 1 ? "" : "s");
        }
        case A::SortOrder: return std::string(sort_label(c.sort));
        case A::Animations:
            // Any value other than "off" and "light" reads as full, including one the launcher
            // does not know.
            return c.animation == "off" ? "Off (static)" : c.animation == "light" ? "Light (saves power)" : "Full (smooth)";
        case A::Rpcs3Program: return emulator_status_text(app, "ps3");
        case A::XeniaProgram: return emulator_status_text(app, "xbox360");
        case A::InstallFirmware: return firmware_text(app);
        case A::OpenRpcs3:
        case A::OpenXenia: return "Press A to open";
        case A::CleanupPreview: return "Check";
        case A::GraphicsCheck: return graphics_status_text(app);
        // The two literals are joined at compile time, so URVO_VERSION has to be a string literal.
        case A::About: return "v" URVO_VERSION;
        case A::Credits: return "Who made URVO";
        case A::WallpaperAction:
            if (c.wallpaper.empty()) return "None  -  choose a picture";
            // The two-space dash is more than decoration: draw_row looks for it and shortens the
            // file name before it, so the key that removes the picture stays visible. The key's
            // name follows the input device in use.
            return fmt::format("{}  -  {}: remove", file_name(c.wallpaper), controller_in_use(app) ? "Details" : "Del");
        case A::ConnectedControllers: return app.pads.summary.empty() ? "None connected" : app.pads.summary;
        case A::ConnectController: return "Bluetooth check and pairing steps";
        case A::SleepAction:
        case A::RestartAction:
        case A::ShutDownAction: return "Asks first";
        case A::QuickMenuAction: return action_label(app, Action::QuickMenu);
        // AutoSignIn and StartWithWindows are drawn as switches, so draw_row does not ask for
        // their text. The others in this group show their label alone.
        case A::ChangePassword:
        case A::AutoSignIn:
        case A::SwitchProfile:
        case A::RemoveProfile:
        case A::ResetButtons:
        case A::StartWithWindows: return {};
    }
    return {};
}

// Rows that show a switch, and whether it is on.
std::optional<bool> switch_state(const App& app, const SettingsItem& item) {
    // An empty result means the row has no switch and shows text instead; false means a switch
    // drawn in its off position.
    if (item.kind == K::Toggle) return toggle_value(app, item.key);
    if (item.kind != K::Action) return std::nullopt;
    // Without a profile the test stops at the first half, so the switch shows off and the missing
    // profile is not read.
    if (item.action == A::AutoSignIn) return app.profile && app.profile->auto_sign_in;
    // This switch follows the recorded presence of the start-up entry and not a Config field, so
    // whoever writes or deletes the entry has to update run_value_present too.
    if (item.action == A::StartWithWindows) return app.settings.run_value_present;
    return std::nullopt;
}

// ---- Page icons, drawn around (104, c) ----

void rays(Canvas& canvas, float c, float r0, float r1, float width, const Rgba& colour) {
    for (int i = 0; i < 8; ++i) {
        // The rays stand 45 degrees apart, starting at the right. For i = 2 the angle is a quarter
        // turn, which on this downward y axis gives a ray from (104, c + r0) down to (104, c +
        // r1).
        const float a = float(i) * std::numbers::pi_v<float> / 4;
        draw_line(canvas, 104 + r0 * std::cos(a), c + r0 * std::sin(a), 104 + r1 * std::cos(a), c + r1 * std::sin(a),
                  colour, width, true);
    }
}

void draw_page_icon(Canvas& canvas, SettingsPageId page, float c, const Rgba& w) {
    switch (page) {
        case SettingsPageId::Account:
            fill_circle(canvas, 104, c - 3.5f, 4.2f, 4.2f, w);
            fill_rounded_rect(canvas, 96.5f, c + 2.5f, 15, 8, 4, w);
            break;
        case SettingsPageId::Library:
            // Four squares of 7 with gaps of 2: they span 96 to 112 across and c - 8 to c + 8
            // down, which centres them on (104, c).
            for (float dx : {96.f, 105.f})
                for (float dy : {-8.f, 1.f}) fill_rounded_rect(canvas, dx, c + dy, 7, 7, 1.5f, w);
            break;
        case SettingsPageId::Controller:
            fill_rounded_rect(canvas, 95, c - 5.5f, 18, 11, 5.5f, w);
            fill_circle(canvas, 98.5f, c + 5, 3.5f, 3.5f, w);
            fill_circle(canvas, 109.5f, c + 5, 3.5f, 3.5f, w);
            // The dark details are painted over the pale body, so they must come after it.
            fill_circle(canvas, 108, c - 1.5f, 1.3f, 1.3f, kDark);
            fill_circle(canvas, 110.2f, c + 0.8f, 1.3f, 1.3f, kDark);
            fill_rect(canvas, 97.5f, c - 0.7f, 4.6f, 1.4f, kDark);
            fill_rect(canvas, 99.1f, c - 2.3f, 1.4f, 4.6f, kDark);
            break;
        case SettingsPageId::Emulators:
            fill_rounded_rect(canvas, 95, c - 5, 18, 10, 5, w);
            fill_rect(canvas, 98, c - 0.8f, 5, 1.6f, kDark);
            fill_rect(canvas, 99.7f, c - 2.5f, 1.6f, 5, kDark);
            fill_circle(canvas, 108.5f, c - 1.5f, 1.3f, 1.3f, kDark);
            fill_circle(canvas, 106.5f, c + 1.5f, 1.3f, 1.3f, kDark);
            break;
        case SettingsPageId::LookAndSound:
            fill_circle(canvas, 104, c, 4, 4, w);
            rays(canvas, c, 6, 8.5f, 1.6f, w);
            break;
        case SettingsPageId::Performance:
            if (auto bolt = polygon_path({{106, c - 9}, {98.5f, c + 1.5f}, {103.5f, c + 1.5f}, {102, c + 9},
                                          {109.5f, c - 1.5f}, {104.5f, c - 1.5f}}))
                fill_path(canvas, *bolt, w);
            break;
        case SettingsPageId::System:
            // These rays start at radius 5, inside the disc of radius 6 drawn next, so they join
            // it as the teeth of a gear. The rays of the look and sound icon start at 6 around a
            // disc of 4 and so stand apart from it.
            rays(canvas, c, 5, 8.5f, 3, w);
            fill_circle(canvas, 104, c, 6, 6, w);
            fill_circle(canvas, 104, c, 2.4f, 2.4f, kDark);
            break;
    }
}

// ---- The parts of the screen ----

void draw_profile_corner(Canvas& canvas, AvatarCache& avatars, FontSet& fonts, const Profile& profile, float W) {
    const float gw = measure_text(fonts, profile.gamertag, kGamertag);
    const float cw = measure_text(fonts, format_thousands(profile.credits) + " Credits", kCredits);
    // The wider of the two lines decides the left edge, so that it ends 70 from the right side;
    // the credits line counts 16.67 more than its text for the badge. With W = 1280, gw = 100 and
    // cw = 90 the widths are 100 and 106.67, so x is 1173.33 - 70 = 1103.33.
    const float x = W - 70 - std::max(gw, cw + 16.666667f);
    draw_text_box(canvas, x, 34, gw + 4, 24, profile.gamertag, kGamertag, white(255), true, HAlign::Left);
    draw_credits_badge(canvas, x, 70, profile.credits, kCredits, " Credits");
    draw_avatar(canvas, avatars, profile, x - 30, 57, 20, std::nullopt);
}

// The pages from the top at 114, one every 60. When they do not all fit above the hint bar (a
// large interface size), the list shows as many as fit, scrolled like the rows so that the current
// page is among them.
void draw_page_list(App& app, Canvas& canvas, FontSet& fonts, const Colours& col, float L, float H) {
    SettingsState& s = app.settings;
    // The room runs from 114 down to 16 above the hint row at H - 70. The 6 is added because the
    // last entry needs no gap below it. H = 480 gives 286 / 60, so 4 entries. At least one is
    // kept, which also stops a negative number from reaching the unsigned cast.
    const size_t fit = size_t(std::max(1.f, std::floor((H - 70 - 16 - 114 + 6) / 60)));
    // Scrolls just far enough to make the current page the last one visible: page 5 with room for
    // 4 starts at 2 and shows 2 to 5. Testing against fit first keeps the unsigned subtraction
    // from wrapping.
    const size_t first = size_t(s.page) < fit ? 0 : size_t(s.page) + 1 - fit;
    for (const SettingsPage& page : settings_pages()) {
        const size_t row = size_t(page.id);
        if (row < first || row >= first + fit) continue;
        const float y = 114 + 60 * float(row - first);
        // Only entries that are drawn get a rectangle, so a page scrolled out of the list cannot
        // be clicked. It has to match the box drawn below.
        s.hits.push_back({70, y, L, 54, 0, row});
        const bool current = page.id == s.page;
        if (current) {
            // Once the focus has moved into the rows, the current page keeps a fainter fill and
            // loses its white outline, so only one place looks focused.
            fill_rounded_rect(canvas, 70, y, L, 54, 10, with_alpha(col.page_highlight, s.in_items ? 150 : 235));
            if (!s.in_items) stroke_rounded_rect(canvas, 70, y, L, 54, 10, white(255), 2, false);
            fill_rounded_rect(canvas, 76, y + 12, 4, 30, 2, col.accent);
        }
        // Account is dimmed to 70 without a profile, since draw_settings would leave that page for
        // Library at once.
        const float alpha = current ? 255 : page.id == SettingsPageId::Account && !app.profile ? 70 : 190;
        draw_page_icon(canvas, page.id, y + 27, white(alpha));
        const TextStyle& style = current ? kPageNameCurrent : kPageName;
        // The text starts 58 inside the entry and is L - 66 wide, so it stops 8 short of the right
        // edge.
        draw_text_box(canvas, 128, y, L - 66, 54, fit_text(fonts, page.name, style, L - 66), style, white(alpha), true,
                      HAlign::Left);
    }
}

// Only a count of exactly 1 takes the bare word, so 0 gives "0 games". It suits words whose plural
// just adds an s.
std::string plural(int64_t n, std::string_view word) { return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s"); }

void draw_account_card(Canvas& canvas, AvatarCache& avatars, const Profile& profile, float x0, float C) {
    const ProfileColour& pc = profile_colour(profile.colour);
    // Both gradient points have y = 0, so the colour changes only from left to right: the
    // profile's colour, mostly transparent, fades into the dark fill of the rows.
    fill_rounded_rect_with(canvas, x0, 174, C, 104, 14,
                           LinearGradient{{x0, 0}, {x0 + C, 0},
                                          {{0, Rgba{float(pc.r), float(pc.g), float(pc.b), 90}},
                                           {1, Rgba{4, 12, 28, 200}}}});
    draw_avatar(canvas, avatars, profile, x0 + 56, 226, 36, std::nullopt);
    draw_text_fitted(canvas, x0 + 110, 190, C - 130, 34, profile.gamertag, kCardName, white(255), true, HAlign::Left, 1);
    // The badge's width depends on the number of credits, so the returned width is what places the
    // statistics 20 to its right.
    const float bw = draw_credits_badge(canvas, x0 + 110, 240, profile.credits, kCardCredits, " Credits");
    const std::string stats = fmt::format("{} played   |   {}   |   {}", format_play_time(profile.total_seconds),
                                          plural(profile.game_count, "game"), plural(profile.session_count, "session"));
    draw_text_box(canvas, x0 + 110 + bw + 20, 226, 500, 28, stats, kCardStats, white(205), true, HAlign::Left);
}

void draw_row(App& app, Canvas& canvas, FontSet& fonts, const Colours& col, const SettingsItem& item, float x,
              float y, float C, bool focused) {
    if (focused) {
        fill_rounded_rect(canvas, x, y, C, kRowHeight, 10, with_alpha(col.row_highlight, 240));
        stroke_rounded_rect(canvas, x, y, C, kRowHeight, 10, col.accent, 2, false);
    } else {
        fill_rounded_rect(canvas, x, y, C, kRowHeight, 10, kRowFill);
    }
    // The label and the value share the row's one line: the label is cut where the switch begins,
    // or where the value's first word would begin (so a long label never hides the value), and
    // the value where it would reach the label.
    const bool remove = item.kind == K::Action && item.action == A::RemoveProfile;
    const TextStyle& label_style = focused ? kLabelFocused : kSettingLabel;
    const std::optional<bool> on = switch_state(app, item);
    // A row with a switch gets no value text, which also skips the measuring of its first word
    // below.
    const std::string value_text = on ? std::string() : settings_value_text(app, item);
    // The switch begins 66 from the right edge and the label 22 from the left, with the text gap
    // between them: C = 600 leaves 488. Without a switch only the two margins of 22 are taken off,
    // leaving 556.
    float label_room = on ? C - 66 - 22 - kTextGap : C - 44;
    if (!value_text.empty()) {
        // A value that gets cut still shows its first word and an ellipsis, so that much is
        // reserved: "Not signed in" is measured as "Not...". A value of one word is measured
        // whole.
        const size_t blank = value_text.find(' ');
        const float first_word = blank == std::string::npos
                                     ? measure_text(fonts, value_text, kSettingValue)
                                     : measure_text(fonts, value_text.substr(0, blank) + "...", kSettingValue);
        label_room = std::min(label_room, C - 44 - first_word - kTextGap);
    }
    const std::string label = fit_text(fonts, item.label, label_style, label_room);
    draw_text_box(canvas, x + 22, y, C - 44, kRowHeight, label, label_style, remove ? kRemoveLabel : white(255), true,
                  HAlign::Left);
    if (on) {
        // The track is 44 wide and ends 22 from the row's edge, in line with the value texts. The
        // knob's centre sits 12 from either end, at tx + 32 when on and tx + 12 when off.
        const float tx = x + C - 66;
        fill_rounded_rect(canvas, tx, y + 13, 44, 24, 12, *on ? col.accent : white(40));
        fill_circle(canvas, tx + (*on ? 32 : 12), y + 25, 9, 9, white(255));
        return;
    }
    // Measured with the label as already cut, in the style it is drawn in, because the focused
    // style has another weight. With C = 600 and a label 200 wide, 556 - 224 = 332 is left for the
    // value.
    const float value_room = C - 44 - (label.empty() ? 0 : measure_text(fonts, label, label_style) + kTextGap);
    // A value's key hint, after its last "  -  " (a file name's "Del: remove"), keeps its place: the
    // text before it is cut instead.
    const size_t hint = value_text.rfind("  -  ");
    // "beach.png  -  Del: remove" splits at 9, and only "beach.png" may be shortened. Every value
    // with this separator is treated the same way, so what comes after the last one should be the
    // part worth keeping.
    const std::string value =
        hint == std::string::npos
            ? fit_text(fonts, value_text, kSettingValue, value_room)
            : fit_text_before(fonts, std::string_view(value_text).substr(0, hint),
                              std::string_view(value_text).substr(hint), kSettingValue, value_room);
    // Label and value are drawn in the same box, one aligned left and one right; only the two
    // widths worked out above keep them apart.
    if (!value.empty())
        draw_text_box(canvas, x + 22, y, C - 44, kRowHeight, value, kSettingValue, focused ? col.light_accent : white(185),
                      true, HAlign::Right);
}

}  // namespace

std::string settings_value_text(App& app, const SettingsItem& item) {
    switch (item.kind) {
        case K::Number:
            if (const int64_t* value = number_field(app.config, item.key))
                return item.unit.empty() ? fmt::format("{}", *value) : fmt::format("{} {}", *value, item.unit);
            return {};
        // A key that list_field does not know gives an empty text, as an unknown number key does
        // above, and the row then shows its label alone.
        case K::List:
            if (const std::vector<std::string>* list = list_field(app.config, item.key))
                return fmt::format("{} apps", list->size());
            return {};
        case K::Choice: return item.shown ? arrows(item.shown(app)) : std::string();
        // The slot indexes the button map's actions, so one outside the range gives an empty text
        // and the array is not read.
        case K::ButtonRow:
            return item.slot < kPadButtonCount ? arrows(action_text(app.config.button_map.actions[item.slot]))
                                               : std::string();
        case K::Action: return action_value(app, item.action);
        case K::Toggle: return {};
    }
    return {};
}

std::string graphics_status_text(const App& app) {
    const std::string_view dx = directx12_available() ? "DirectX 12 ready" : "DirectX 12 not found";
    // No list yet and an empty list are different answers: the first means the cards are still
    // being looked up, the second that none were reported.
    if (!app.gpus) return fmt::format("{}  |  checking graphics cards...", dx);
    const GpuList& names = *app.gpus;
    if (names.empty()) return fmt::format("{}  |  no GPU reported by Windows", dx);
    if (std::optional<std::string> nvidia = pick_nvidia_adapter(names)) {
        const std::string name = strip_nvidia_prefix(*nvidia);
        if (!app.config.gpu_high_performance)
            return fmt::format("{}  |  {} found  |  turn on the switch above to use it", dx, name);
        // The emulator's own setting is looked up on each call, so the text follows a change made
        // in its file. It stays empty when the emulator is not found, its file cannot be read or
        // the file names no adapter.
        std::optional<std::string> adapter;
        if (std::optional<std::string> rpcs3 = emulator_program(app.config, "ps3")) adapter = rpcs3_vulkan_adapter(*rpcs3);
        if (!adapter) return fmt::format("{}  |  {}  |  used for PS3 and Xbox 360", dx, name);
        // Either the very card that was picked or any other NVIDIA name counts as right, so a
        // second such card is not reported as wrong.
        if (ascii_iequal(*adapter, *nvidia) || is_nvidia_name(*adapter))
            return fmt::format("{}  |  {}  |  RPCS3: Vulkan on NVIDIA", dx, name);
        return fmt::format("{}  |  {}  |  RPCS3 still on {} (fixed when a PS3 game starts)", dx, name, *adapter);
    }
    // One card with a basic display name is enough for the driver message, which therefore hides
    // the list of names below.
    if (std::ranges::any_of(names, [](const std::string& n) { return is_basic_display_name(n); }))
        return fmt::format("{}  |  a card has no driver: install the NVIDIA / AMD / Intel driver", dx);
    return fmt::format("{}  |  {}  |  no NVIDIA card", dx, fmt::join(names, ", "));
}

void draw_settings(App& app, Canvas& canvas, float W, float H) {
    SettingsState& s = app.settings;
    // Cleared before any early return, so a frame that draws nothing leaves no rectangles of an
    // earlier frame to be clicked.
    s.hits.clear();
    // Drawing also corrects the state: if the profile has gone while Account was open, the page
    // itself changes here, with the focus on the first row.
    if (s.page == SettingsPageId::Account && !app.profile) {
        s.page = SettingsPageId::Library;
        s.item = 0;
    }
    // Keeps the page usable as an index into the table further down: a value of 9 becomes 6, the
    // last page.
    s.page = SettingsPageId(std::min(size_t(s.page), kSettingsPageCount - 1));
    if (!canvas.fonts) return;
    FontSet& fonts = *canvas.fonts;
    const Colours col = colours_of(app.backdrop.palette.accent);

    draw_text_box(canvas, 70, 30, 400, 54, "Settings", kScreenTitle, white(255), true, HAlign::Left);
    if (app.profile) draw_profile_corner(canvas, app.avatars, fonts, *app.profile, W);

    // The list takes 28% of the width up to 270, which it reaches at a width of about 965.
    const float L = std::min(0.28f * W, 270.f);
    draw_page_list(app, canvas, fonts, col, L, H);

    // The content slides in from the right and fades up after each focus move.
    const float x0 = 70 + L + 34;
    // Leaves a margin of 70 on the right and stops growing at 980. With W = 1280, L is 270 and x0
    // is 374, so C is 836.
    const float C = std::min(W - x0 - 70, 980.f);
    const float e = float(seconds_between(s.changed, mono_now()));
    // Time since the last focus move, turned into a remainder that runs from 1 to 0 over 0.22
    // seconds. The fifth power makes the motion fast at first and gentle at the end: at 0.11
    // seconds u is 0.5, k is 0.969 and the shift is down from 16 to 0.5.
    const float u = 1 - std::min(std::max(e, 0.f) / 0.22f, 1.f);
    const float k = 1 - std::pow(u, 5.f);
    const float shift = (1 - k) * 16;
    CanvasSave slide(canvas);
    Transform moved = canvas.transform();
    // The offset is applied after the scale, so the shift is multiplied by it to cover the same
    // distance at any interface size.
    moved.tx += shift * moved.sx;
    canvas.set_transform(moved);
    // Multiplies the opacity already set instead of replacing it, so an outer fade still counts.
    // The content starts at 0.35 and not invisible.
    canvas.set_opacity(canvas.opacity() * std::clamp(k * 0.65f + 0.35f, 0.f, 1.f));

    const SettingsPage& page = settings_pages()[size_t(s.page)];
    draw_text_box(canvas, x0, 108, C, 34, fit_text(fonts, page.name, kPageTitle, C), kPageTitle, white(255), true,
                  HAlign::Left);
    draw_text_box(canvas, x0, 140, C, 22, fit_text(fonts, page.description, kSettingDescription, C), kSettingDescription, white(170),
                  true, HAlign::Left);

    float T = 174;
    if (page.id == SettingsPageId::Account && app.profile) {
        draw_account_card(canvas, app.avatars, *app.profile, x0, C);
        // Below the card: 174 + 104 for its height + 14 of space.
        T = 292;
    }
    const size_t count = page.items.size();
    // The same bottom limit as in the page list. H = 720 without the card leaves 460, which is 8
    // rows of 57.
    const size_t V = size_t(std::max(1.f, std::floor((H - 70 - 16 - T) / kRowPitch)));
    // Clamps a focus beyond the page's end for this frame only; s.item is not changed. The page
    // must have at least one row, or count - 1 would wrap around.
    const size_t f = std::min(s.item, count - 1);
    // Scrolls so that the focused row is the last one visible: row 9 with room for 8 starts at 2.
    const size_t F = f < V ? 0 : f + 1 - V;
    for (size_t r = F; r < std::min(count, F + V); ++r) {
        const float y = T + float(r - F) * kRowPitch;
        // The rows are drawn through the moved transform, but the rectangle is stored outside it,
        // so the shift is added by hand to keep clicks on the row while it slides.
        s.hits.push_back({x0 + shift, y, C, kRowHeight, 1, r});
        draw_row(app, canvas, fonts, col, page.items[r], x0, y, C, s.in_items && r == f);
    }
    if (count > V)
        draw_text_box(canvas, x0, H - 90, C, 18, fmt::format("{} / {}", f + 1, count), kIndicator, white(110), true,
                      HAlign::Centre);
    // Ends the shift and the fade here, so the hint row below stays still and keeps its full
    // opacity.
    slide.end();

    const SettingsItem& focused = page.items[f];
    // Only these two kinds switch to the hints for stepping, and only while the focus is in the
    // rows; in the page list the standard hints stay even if the remembered row is a choice.
    const bool stepped = s.in_items && (focused.kind == K::Choice || focused.kind == K::ButtonRow);
    draw_hint_row(canvas, 70, H - 70,
                  build_hint_items(app, stepped ? std::span<const HintEntry>(kHintsSettingsChoice)
                                                : std::span<const HintEntry>(kHintsSettings)));
}

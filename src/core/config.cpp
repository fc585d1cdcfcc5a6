/*
 * Supplies the defaults of a configuration, the value lists its settings step through, and the
 * tests that sort files into kinds. The value lists are built on first use and shared by
 * reference, while the two process lists are fresh copies. The file tests build on
 * lower_extension: a name is judged by its ending, and a file is looked at itself only when the
 * name has not settled the answer.
 */
#include "core/config.h"

#include <array>

#include "core/pathutil.h"
#include "core/unicode.h"
#include "platform/programs.h"

namespace {

// Indexed by PadButton's value, so the order must match that enum.
constexpr std::array<std::string_view, kPadButtonCount> kPadButtonKeys = {
    "a", "b", "x", "y", "lb", "rb", "lt", "rt", "start", "select", "ls", "rs",
};

}  // namespace

std::string_view pad_button_key(PadButton button) {
    auto i = size_t(button);
    return i < kPadButtonKeys.size() ? kPadButtonKeys[i] : std::string_view();
}

ButtonMap default_button_map() {
    ButtonMap map;
    // One action for each button in PadButton order: A accepts, B goes back, and so on to Ls,
    // which has none, and Rs, which marks a favourite.
    map.actions = {Action::Accept,   Action::Back,      Action::Details,  Action::Search,
                   Action::PageLeft, Action::PageRight, Action::PrevView, Action::NextView,
                   Action::QuickMenu, Action::Options,  Action::None,     Action::Favourite};
    return map;
}

std::vector<std::string> default_protected_list() {
    return {"steam.exe",          "steamwebhelper.exe", "epicgameslauncher.exe", "epicwebhelper.exe",
            "galaxyclient.exe",   "battle.net.exe",     "origin.exe",            "eadesktop.exe",
            "ubisoftconnect.exe", "upc.exe",            "vgtray.exe",            "vgc.exe",
            "easyanticheat.exe",  "beservice.exe",      "discord.exe",           "obs64.exe",
            "nvcontainer.exe",    "nvidia share.exe",   "nvbackend.exe",         "radeonsoftware.exe",
            "amddvr.exe",         "rtkauduservice64.exe", "ds4windows.exe",      "antimicrox.exe",
            "joytokey.exe",       "rewasd.exe",         "code.exe",              "devenv.exe",
            "pycharm64.exe",      "windowsterminal.exe", "wt.exe",               "cmd.exe",
            "powershell.exe",     "pwsh.exe",           "python.exe",            "pythonw.exe"};
}

std::vector<std::string> default_always_close_list() {
    return {"chrome.exe", "msedge.exe", "firefox.exe", "opera.exe", "brave.exe", "vivaldi.exe"};
}

Config default_config() {
    Config config;
    // Config's own member defaults leave both process lists empty, so a plain Config{} names no
    // process to protect or close.
    config.protected_names = default_protected_list();
    config.always_close = default_always_close_list();
    return config;
}

const std::vector<std::string>& animation_choices() {
    static const std::vector<std::string> v = {"full", "light", "off"};
    return v;
}
const std::vector<std::string>& view_choices() {
    static const std::vector<std::string> v = {"all", "recent", "favourites", "new", "consoles"};
    return v;
}
const std::vector<std::string>& sort_choices() {
    static const std::vector<std::string> v = {"name", "recent", "playtime", "added"};
    return v;
}
const std::vector<std::string>& prompt_style_choices() {
    static const std::vector<std::string> v = {"auto", "xbox", "playstation", "nintendo"};
    return v;
}
const std::vector<std::string>& theme_choices() {
    static const std::vector<std::string> v = {"urvo", "midnight", "carbon", "aurora", "ember", "sakura"};
    return v;
}
const std::vector<std::string>& accent_choices() {
    static const std::vector<std::string> v = {"auto", "blue", "cyan", "green", "purple",
                                               "pink", "red",  "orange", "gold"};
    return v;
}
const std::vector<std::string>& tile_size_choices() {
    static const std::vector<std::string> v = {"small", "medium", "large"};
    return v;
}
const std::vector<std::string>& layout_choices() {
    static const std::vector<std::string> v = {"grid", "row"};
    return v;
}
const std::vector<double>& ui_scale_steps() {
    static const std::vector<double> v = {0.8, 0.9, 1.0, 1.1, 1.25, 1.5};
    return v;
}

std::string lower_extension(std::string_view path) {
    // Only what follows the prefix can supply the file name.
    std::string_view rest = split_path_prefix(path).rest;
    std::string_view name;
    size_t start = 0;
    // The last part sets start to one past the size, which ends the loop; a trailing separator
    // only adds one empty part.
    while (start <= rest.size()) {
        size_t end = start;
        while (end < rest.size() && !is_sep(rest[end])) ++end;
        std::string_view part = rest.substr(start, end - start);
        // The last part that is neither empty nor "." wins, so "games/run.exe/." still gives
        // "run.exe".
        if (!part.empty() && part != ".") name = part;
        start = end + 1;
    }
    if (name.empty() || name == "..") return {};
    // A name that is not valid UTF-8 counts as having no extension, and unicode_lower never sees
    // it.
    if (!is_valid_utf8(name)) return {};
    size_t dot = name.rfind('.');
    // A dot that opens or closes the name starts no extension: ".profile" and "run." give nothing,
    // while "a.tar.gz" gives ".gz".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return unicode_lower(name.substr(dot));
}

bool is_startable_file(std::string_view path) {
    std::string ext = lower_extension(path);
    // The extension arrives in lower case with its dot, so plain comparisons are enough.
    return ext == ".exe" || ext == ".lnk" || ext == ".bat" || ext == ".cmd" || ext == ".url" || ext == ".desktop" ||
           !native_program_ending(path).empty();
}

// The name is tried first; is_native_program is asked only when it does not decide.
bool is_program_file(std::string_view path) { return is_startable_file(path) || is_native_program(path); }

bool is_disc_image_file(std::string_view path) {
    const std::string ext = lower_extension(path);
    return ext == ".iso" || ext == ".xex";
}

bool is_direct_program(std::string_view path) {
    // Narrower than is_startable_file: shortcuts and Windows scripts such as .lnk and .bat do not
    // qualify by their extension here.
    return lower_extension(path) == ".exe" || !native_program_ending(path).empty() || is_native_program(path);
}

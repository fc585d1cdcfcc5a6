#include <cerrno>
#include <charconv>
#include <cmath>

#include "core/config.h"
#include "core/config_json.h"
#include "core/datadir.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "platform/fs.h"

namespace {

Json string_array(const std::vector<std::string>& items) {
    Json out = Json::array();
    for (const std::string& s : items) out.push_back(s);
    return out;
}

// Times and play times are always floats in the file, so 0 is written as 0.0.
Json float_value(double x) { return Json(Json::number_float_t(x)); }

Json game_to_json(const GameEntry& g) {
    Json o = Json::object();
    o["path"] = g.path;
    o["id"] = g.id;
    o["name"] = g.name;
    o["kind"] = g.kind.empty() ? std::string("pc") : g.kind;
    o["cover"] = g.cover;
    o["background"] = g.background;
    o["description"] = g.description;
    o["uri"] = g.uri;
    o["icon_path"] = g.icon_path;
    o["categories"] = string_array(g.categories);
    o["favourite"] = g.favourite;
    o["source"] = g.source;
    o["playtime"] = float_value(g.playtime);
    o["last_played"] = float_value(g.last_played);
    o["added"] = float_value(g.added);
    o["play_count"] = Json::number_integer_t(g.play_count);
    o["args"] = g.args;
    o["store_playtime"] = float_value(g.store_playtime);
    o["store_last_played"] = float_value(g.store_last_played);
    return o;
}

// config.json written straight from the record, byte for byte what dump_json_pretty makes of
// config_to_json, without building the document first: with 10,000 games the document alone
// costs more than the writing.
class PrettyText {
public:
    std::string out;

    void open_object() { open('{'); }
    void close_object() { close('}'); }
    void open_array() { open('['); }
    void close_array() { close(']'); }

    // Starts a member of the open object; its value follows.
    void key(std::string_view k) {
        next();
        text(k);
        out += ": ";
    }
    // Starts an element of the open array; its value follows.
    void element() { next(); }

    void text(std::string_view s) {
        // Printable ASCII needs only its quotes and backslashes escaped; anything else (control
        // characters, other scripts, broken UTF-8) goes through the library's own escaping.
        for (char c : s)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) {
                out += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
                return;
            }
        out += '"';
        for (char c : s) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    void boolean(bool b) { out += b ? "true" : "false"; }
    void integer(int64_t n) {
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
        out.append(buf, end);
    }
    void real(double x) {
        if (!std::isfinite(x)) {
            out += "null";
            return;
        }
        char buf[64];
        char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, x);
        out.append(buf, end);
    }
    void texts(const std::vector<std::string>& items) {
        open_array();
        for (const std::string& s : items) {
            element();
            text(s);
        }
        close_array();
    }

private:
    void open(char c) {
        out += c;
        empty_.push_back(true);
    }
    void close(char c) {
        const bool empty = empty_.back();
        empty_.pop_back();
        if (!empty) {
            out += '\n';
            out.append(2 * empty_.size(), ' ');
        }
        out += c;
    }
    void next() {
        if (!empty_.back()) out += ',';
        empty_.back() = false;
        out += '\n';
        out.append(2 * empty_.size(), ' ');
    }

    std::vector<bool> empty_;  // per open object or array: nothing in it yet
};

void write_game(PrettyText& w, const GameEntry& g) {
    w.open_object();
    w.key("path"); w.text(g.path);
    w.key("id"); w.text(g.id);
    w.key("name"); w.text(g.name);
    w.key("kind"); w.text(g.kind.empty() ? std::string_view("pc") : std::string_view(g.kind));
    w.key("cover"); w.text(g.cover);
    w.key("background"); w.text(g.background);
    w.key("description"); w.text(g.description);
    w.key("uri"); w.text(g.uri);
    w.key("icon_path"); w.text(g.icon_path);
    w.key("categories"); w.texts(g.categories);
    w.key("favourite"); w.boolean(g.favourite);
    w.key("source"); w.text(g.source);
    w.key("playtime"); w.real(g.playtime);
    w.key("last_played"); w.real(g.last_played);
    w.key("added"); w.real(g.added);
    w.key("play_count"); w.integer(g.play_count);
    w.key("args"); w.text(g.args);
    w.key("store_playtime"); w.real(g.store_playtime);
    w.key("store_last_played"); w.real(g.store_last_played);
    w.close_object();
}

}  // namespace

std::string config_text(const Config& c) {
    PrettyText w;
    w.out.reserve(1024 + c.games.size() * 640);
    w.open_object();
    w.key("games");
    w.open_array();
    for (const GameEntry& g : c.games) {
        w.element();
        write_game(w, g);
    }
    w.close_array();
    w.key("collections");
    w.open_array();
    for (const Collection& col : c.collections) {
        w.element();
        w.open_object();
        w.key("id"); w.text(col.id);
        w.key("name"); w.text(col.name);
        w.key("games"); w.texts(col.games);
        w.close_object();
    }
    w.close_array();
    w.key("ignored_paths"); w.texts(c.ignored_paths);
    w.key("scan_dirs"); w.texts(c.scan_dirs);
    w.key("auto_scan"); w.boolean(c.auto_scan);
    w.key("cleanup_enabled"); w.boolean(c.cleanup_enabled);
    w.key("threshold_mb"); w.integer(c.threshold_mb);
    w.key("protected"); w.texts(c.protected_names);
    w.key("always_close"); w.texts(c.always_close);
    w.key("fullscreen"); w.boolean(c.fullscreen);
    w.key("gpu_high_performance"); w.boolean(c.gpu_high_performance);
    w.key("controller_welcome"); w.boolean(c.controller_welcome);
    w.key("sound"); w.boolean(c.sound);
    w.key("animation"); w.text(c.animation);
    w.key("game_theme"); w.boolean(c.game_theme);
    w.key("view"); w.text(c.view);
    w.key("sort"); w.text(c.sort);
    w.key("last_dir"); w.text(c.last_dir);
    w.key("rpcs3_path"); w.text(c.rpcs3_path);
    w.key("xenia_path"); w.text(c.xenia_path);
    w.key("emu_fullscreen"); w.boolean(c.emu_fullscreen);
    w.key("memory_saver"); w.boolean(c.memory_saver);
    w.key("button_map");
    w.open_object();
    for (size_t b = 0; b < kPadButtonCount; ++b) {
        w.key(pad_button_key(PadButton(b)));
        w.text(action_name(c.button_map.actions[b]));
    }
    w.close_object();
    w.key("prompt_style"); w.text(c.prompt_style);
    w.key("home_combo"); w.boolean(c.home_combo);
    w.key("theme"); w.text(c.theme);
    w.key("accent"); w.text(c.accent);
    w.key("wallpaper"); w.text(c.wallpaper);
    w.key("tile_size"); w.text(c.tile_size);
    w.key("layout"); w.text(c.layout);
    w.key("ui_scale"); w.real(c.ui_scale);
    w.key("startup_console"); w.boolean(c.startup_console);
    w.key("live_detect"); w.boolean(c.live_detect);
    w.close_object();
    return std::move(w.out);
}

std::string dump_json_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string dump_json_compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json config_to_json(const Config& c) {
    Json o = Json::object();
    Json games = Json::array();
    for (const GameEntry& g : c.games) games.push_back(game_to_json(g));
    o["games"] = std::move(games);
    Json collections = Json::array();
    for (const Collection& col : c.collections) {
        Json item = Json::object();
        item["id"] = col.id;
        item["name"] = col.name;
        item["games"] = string_array(col.games);
        collections.push_back(std::move(item));
    }
    o["collections"] = std::move(collections);
    o["ignored_paths"] = string_array(c.ignored_paths);
    o["scan_dirs"] = string_array(c.scan_dirs);
    o["auto_scan"] = c.auto_scan;
    o["cleanup_enabled"] = c.cleanup_enabled;
    o["threshold_mb"] = Json::number_integer_t(c.threshold_mb);
    o["protected"] = string_array(c.protected_names);
    o["always_close"] = string_array(c.always_close);
    o["fullscreen"] = c.fullscreen;
    o["gpu_high_performance"] = c.gpu_high_performance;
    o["controller_welcome"] = c.controller_welcome;
    o["sound"] = c.sound;
    o["animation"] = c.animation;
    o["game_theme"] = c.game_theme;
    o["view"] = c.view;
    o["sort"] = c.sort;
    o["last_dir"] = c.last_dir;
    o["rpcs3_path"] = c.rpcs3_path;
    o["xenia_path"] = c.xenia_path;
    o["emu_fullscreen"] = c.emu_fullscreen;
    o["memory_saver"] = c.memory_saver;
    Json map = Json::object();
    for (size_t b = 0; b < kPadButtonCount; ++b)
        map[std::string(pad_button_key(PadButton(b)))] = std::string(action_name(c.button_map.actions[b]));
    o["button_map"] = std::move(map);
    o["prompt_style"] = c.prompt_style;
    o["home_combo"] = c.home_combo;
    o["theme"] = c.theme;
    o["accent"] = c.accent;
    o["wallpaper"] = c.wallpaper;
    o["tile_size"] = c.tile_size;
    o["layout"] = c.layout;
    o["ui_scale"] = float_value(c.ui_scale);
    o["startup_console"] = c.startup_console;
    o["live_detect"] = c.live_detect;
    return o;
}

void save_config(const Config& config) {
    const std::string& dir = data_dir();
    (void)create_dirs(dir);
    std::string target = join_path(dir, "config.json");
    std::string temp = join_path(dir, "config.tmp");
    // Windows will not replace a read-only file; the rename here would, so the save stops first.
    if (is_read_only(target)) {
        log_error("Could not save config: " + os_error_text(EACCES));
        return;
    }
    std::string text;
    try {
        text = config_text(config);
    } catch (const std::exception& e) {
        log_error(std::string("Could not save config: ") + e.what());
        return;
    }
    // A crash at any moment leaves either the old file or the new one, never a truncated one.
    if (auto replaced = replace_file(target, text, temp); !replaced) log_error("Could not save config: " + replaced.error());
}

#include <cerrno>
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

}  // namespace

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
        text = dump_json_pretty(config_to_json(config));
    } catch (const std::exception& e) {
        log_error(std::string("Could not save config: ") + e.what());
        return;
    }
    // A crash at any moment leaves either the old file or the new one, never a truncated one.
    if (auto replaced = replace_file(target, text, temp); !replaced) log_error("Could not save config: " + replaced.error());
}

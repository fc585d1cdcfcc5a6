// Reading config.json: the whole file laid over the defaults, keys under their former names,
// each setting by its lenient rule, and the library's upkeep.
#include <cstring>
#include <unordered_set>

#include "core/config.h"
#include "core/config_games.h"
#include "core/config_json.h"
#include "core/config_values.h"
#include "core/log.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/fs.h"

namespace {

void read_bool(const Json& obj, std::string_view key, bool& field) {
    if (const Json* v = json_member(obj, key)) field = truthy(*v);
}

void read_text(const Json& obj, std::string_view key, std::string& field) {
    if (const Json* v = json_member(obj, key); v && v->is_string()) field = v->get<std::string>();
}

void keep_if_listed(std::string& field, const std::vector<std::string>& choices, const char* fallback) {
    for (const std::string& c : choices)
        if (c == field) return;
    field = fallback;
}

std::string unique_id(const std::unordered_set<std::string>& seen) {
    std::string id = new_game_id();
    while (seen.contains(id)) id = new_game_id();
    return id;
}

// is_valid_utf8 looked at only where it matters: an ASCII byte is a whole character, so the text
// is valid exactly when each run of bytes outside ASCII is, and most of config.json is ASCII.
bool is_valid_utf8_quick(std::string_view bytes) {
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        uint64_t word;
        if (i + 8 <= n && (std::memcpy(&word, bytes.data() + i, 8), (word & kHighBits) == 0)) {
            i += 8;
            continue;
        }
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t run_end = i;
        while (run_end < n && static_cast<unsigned char>(bytes[run_end]) >= 0x80) ++run_end;
        if (!is_valid_utf8(bytes.substr(i, run_end - i))) return false;
        i = run_end;
    }
    return true;
}

}  // namespace

std::expected<void, std::string> load_config(Config& config, std::string_view path) {
    auto bytes = read_file(path, kOwnDataFileCap);
    if (!bytes) return std::unexpected(bytes.error());
    return load_config_text(config, *bytes);
}

std::expected<void, std::string> load_config_text(Config& config, std::string_view bytes) {
    if (!is_valid_utf8_quick(bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    std::string_view text = bytes;
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto parsed = parse_config(text);
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->root.is_object()) return std::unexpected(std::string("config is not an object"));
    Json& root = parsed->root;

    // Keys under their former names count when the new name is absent.
    if (root.contains("kill_enabled") && !root.contains("cleanup_enabled"))
        root["cleanup_enabled"] = Json(root["kill_enabled"]);
    if (root.contains("whitelist") && !root.contains("protected")) root["protected"] = Json(root["whitelist"]);

    read_bool(root, "auto_scan", config.auto_scan);
    read_bool(root, "cleanup_enabled", config.cleanup_enabled);
    read_bool(root, "fullscreen", config.fullscreen);
    read_bool(root, "gpu_high_performance", config.gpu_high_performance);
    read_bool(root, "controller_welcome", config.controller_welcome);
    read_bool(root, "sound", config.sound);
    read_bool(root, "game_theme", config.game_theme);
    read_bool(root, "emu_fullscreen", config.emu_fullscreen);
    read_bool(root, "memory_saver", config.memory_saver);
    read_bool(root, "home_combo", config.home_combo);
    read_bool(root, "startup_console", config.startup_console);
    read_bool(root, "live_detect", config.live_detect);

    if (const Json* v = json_member(root, "button_map")) config.button_map = read_button_map(*v);

    if (const Json* v = json_member(root, "ui_scale"))
        if (auto x = json_number(*v)) config.ui_scale = nearest_ui_scale(*x);
    if (const Json* v = json_member(root, "threshold_mb"))
        if (auto x = json_number(*v)) config.threshold_mb = saturating_i64(*x);

    if (const Json* v = json_member(root, "ignored_paths")) config.ignored_paths = json_string_list(*v, {});
    if (const Json* v = json_member(root, "scan_dirs")) config.scan_dirs = json_string_list(*v, {});
    if (const Json* v = json_member(root, "protected")) config.protected_names = json_string_list(*v, default_protected_list());
    if (const Json* v = json_member(root, "always_close"))
        config.always_close = json_string_list(*v, default_always_close_list());

    read_text(root, "animation", config.animation);
    read_text(root, "view", config.view);
    read_text(root, "sort", config.sort);
    read_text(root, "last_dir", config.last_dir);
    read_text(root, "rpcs3_path", config.rpcs3_path);
    read_text(root, "xenia_path", config.xenia_path);
    read_text(root, "prompt_style", config.prompt_style);
    read_text(root, "theme", config.theme);
    read_text(root, "accent", config.accent);
    read_text(root, "wallpaper", config.wallpaper);
    read_text(root, "tile_size", config.tile_size);
    read_text(root, "layout", config.layout);
    keep_if_listed(config.animation, animation_choices(), "full");
    keep_if_listed(config.view, view_choices(), "all");
    keep_if_listed(config.sort, sort_choices(), "name");
    keep_if_listed(config.prompt_style, prompt_style_choices(), "auto");
    keep_if_listed(config.theme, theme_choices(), "urvo");
    keep_if_listed(config.accent, accent_choices(), "auto");
    keep_if_listed(config.tile_size, tile_size_choices(), "medium");
    keep_if_listed(config.layout, layout_choices(), "grid");

    for (const std::string& line : parsed->skipped) log_info(line);
    config.games = std::move(parsed->games);

    if (const Json* v = json_member(root, "collections"); v && v->is_array()) config.collections = read_collections(*v);

    // Entries without an added time get distinct times, one second apart, in library order.
    double now = unix_now();
    std::unordered_set<std::string> seen;
    size_t n = config.games.size();
    seen.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        GameEntry& g = config.games[i];
        tidy_game_entry(g, now - double(n - i));
        if (seen.contains(g.id)) g.id = unique_id(seen);
        seen.insert(g.id);
    }

    std::vector<Collection> collections;
    for (Collection& c : config.collections) {
        std::string name(trim_white_space(c.name));
        if (name.empty()) continue;
        c.name = std::move(name);
        std::vector<std::string> kept;
        std::unordered_set<std::string> listed;
        for (std::string& id : c.games)
            if (seen.contains(id) && listed.insert(id).second) kept.push_back(std::move(id));
        c.games = std::move(kept);
        if (c.id.empty()) c.id = new_game_id();
        collections.push_back(std::move(c));
    }
    config.collections = std::move(collections);
    return {};
}

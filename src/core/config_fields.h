#pragma once
// What config.json holds, each name written once: every setting's key with its member of Config
// and the rule its value is read by, in the order the file keeps them, and the same for the
// members of a game. The reader and both writers walk these tables, so a new setting is one line.
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/config.h"
#include "core/game.h"

enum class SettingKind : uint8_t {
    Games,        // the library, read as the file streams past (parse_config)
    Collections,  // named groups, tidied against the library once it has read
    Flag,         // any value, by truthy
    Text,         // a string; another type leaves the setting as it was
    Choice,       // a Text that must be one of the setting's choices, else the default
    Texts,        // an array, each element as a text; another type gives the default list
    Megabytes,    // a number, truncated and saturating
    Scale,        // a number, to the nearest interface size step
    Buttons,      // an object laid over the default button map
};

using ChoiceList = const std::vector<std::string>& (*)();

struct Setting {
    using Member = std::variant<std::vector<GameEntry> Config::*, std::vector<Collection> Config::*, bool Config::*,
                                std::string Config::*, std::vector<std::string> Config::*, int64_t Config::*,
                                double Config::*, ButtonMap Config::*>;

    std::string_view key;
    SettingKind kind;
    Member member;
    ChoiceList choices = nullptr;  // a Choice's values
    std::string_view former_key;   // the name older files use, read when `key` is absent

    constexpr Setting(std::string_view k, std::vector<GameEntry> Config::*m)
        : key(k), kind(SettingKind::Games), member(m) {}
    constexpr Setting(std::string_view k, std::vector<Collection> Config::*m)
        : key(k), kind(SettingKind::Collections), member(m) {}
    constexpr Setting(std::string_view k, bool Config::*m, std::string_view former = {})
        : key(k), kind(SettingKind::Flag), member(m), former_key(former) {}
    constexpr Setting(std::string_view k, std::string Config::*m) : key(k), kind(SettingKind::Text), member(m) {}
    constexpr Setting(std::string_view k, std::string Config::*m, ChoiceList list)
        : key(k), kind(SettingKind::Choice), member(m), choices(list) {}
    constexpr Setting(std::string_view k, std::vector<std::string> Config::*m, std::string_view former = {})
        : key(k), kind(SettingKind::Texts), member(m), former_key(former) {}
    constexpr Setting(std::string_view k, int64_t Config::*m) : key(k), kind(SettingKind::Megabytes), member(m) {}
    constexpr Setting(std::string_view k, double Config::*m) : key(k), kind(SettingKind::Scale), member(m) {}
    constexpr Setting(std::string_view k, ButtonMap Config::*m) : key(k), kind(SettingKind::Buttons), member(m) {}

    // The member as its kind holds it.
    template <class T>
    constexpr T Config::*as() const {
        return std::get<T Config::*>(member);
    }
};

// The key of the library's array, which the streaming reader watches for.
inline constexpr std::string_view kGamesKey = "games";

// Every key of config.json, in the order it is written.
inline constexpr Setting kSettings[] = {
    {kGamesKey, &Config::games},
    {"collections", &Config::collections},
    {"ignored_paths", &Config::ignored_paths},
    {"scan_dirs", &Config::scan_dirs},
    {"auto_scan", &Config::auto_scan},
    {"cleanup_enabled", &Config::cleanup_enabled, "kill_enabled"},
    {"threshold_mb", &Config::threshold_mb},
    {"protected", &Config::protected_names, "whitelist"},
    {"always_close", &Config::always_close},
    {"fullscreen", &Config::fullscreen},
    {"gpu_high_performance", &Config::gpu_high_performance},
    {"controller_welcome", &Config::controller_welcome},
    {"sound", &Config::sound},
    {"animation", &Config::animation, animation_choices},
    {"game_theme", &Config::game_theme},
    {"view", &Config::view, view_choices},
    {"sort", &Config::sort, sort_choices},
    {"last_dir", &Config::last_dir},
    {"rpcs3_path", &Config::rpcs3_path},
    {"xenia_path", &Config::xenia_path},
    {"emu_fullscreen", &Config::emu_fullscreen},
    {"memory_saver", &Config::memory_saver},
    {"button_map", &Config::button_map},
    {"prompt_style", &Config::prompt_style, prompt_style_choices},
    {"home_combo", &Config::home_combo},
    {"theme", &Config::theme, theme_choices},
    {"accent", &Config::accent, accent_choices},
    {"wallpaper", &Config::wallpaper},
    {"tile_size", &Config::tile_size, tile_size_choices},
    {"layout", &Config::layout, layout_choices},
    {"ui_scale", &Config::ui_scale},
    {"startup_console", &Config::startup_console},
    {"live_detect", &Config::live_detect},
};

enum class GameFieldKind : uint8_t {
    Text,        // json_value_text of any value
    LongText,    // a Text kept as a SharedText
    Categories,  // genres from a text or an array, kept clean; another type leaves none
    Favourite,   // read_favourite
    Time,        // finite_time, always written as a float
    Count,       // read_play_count
};

struct GameField {
    using Member = std::variant<std::string GameEntry::*, SharedText GameEntry::*, std::vector<std::string> GameEntry::*,
                                bool GameEntry::*, double GameEntry::*, int64_t GameEntry::*>;

    std::string_view key;
    GameFieldKind kind;
    Member member;
    std::string_view empty_as;  // a Text written in place of an empty one

    constexpr GameField(std::string_view k, std::string GameEntry::*m, std::string_view empty = {})
        : key(k), kind(GameFieldKind::Text), member(m), empty_as(empty) {}
    constexpr GameField(std::string_view k, SharedText GameEntry::*m) : key(k), kind(GameFieldKind::LongText), member(m) {}
    constexpr GameField(std::string_view k, std::vector<std::string> GameEntry::*m)
        : key(k), kind(GameFieldKind::Categories), member(m) {}
    constexpr GameField(std::string_view k, bool GameEntry::*m) : key(k), kind(GameFieldKind::Favourite), member(m) {}
    constexpr GameField(std::string_view k, double GameEntry::*m) : key(k), kind(GameFieldKind::Time), member(m) {}
    constexpr GameField(std::string_view k, int64_t GameEntry::*m) : key(k), kind(GameFieldKind::Count), member(m) {}

    template <class T>
    constexpr T GameEntry::*as() const {
        return std::get<T GameEntry::*>(member);
    }
};

// The members of a game object, in the order they are written; other members are dropped.
inline constexpr GameField kGameFields[] = {
    {"path", &GameEntry::path},
    {"id", &GameEntry::id},
    {"name", &GameEntry::name},
    {"kind", &GameEntry::kind, "pc"},
    {"cover", &GameEntry::cover},
    {"background", &GameEntry::background},
    {"description", &GameEntry::description},
    {"uri", &GameEntry::uri},
    {"icon_path", &GameEntry::icon_path},
    {"categories", &GameEntry::categories},
    {"favourite", &GameEntry::favourite},
    {"source", &GameEntry::source},
    {"playtime", &GameEntry::playtime},
    {"last_played", &GameEntry::last_played},
    {"added", &GameEntry::added},
    {"play_count", &GameEntry::play_count},
    {"args", &GameEntry::args},
    {"store_playtime", &GameEntry::store_playtime},
    {"store_last_played", &GameEntry::store_last_played},
};
inline constexpr size_t kGameFieldCount = std::size(kGameFields);

// The place in kGameFields of the text member.
constexpr size_t game_field_index(std::string GameEntry::*member) {
    for (size_t i = 0; i < kGameFieldCount; ++i)
        if (kGameFields[i].kind == GameFieldKind::Text && kGameFields[i].as<std::string>() == member) return i;
    return kGameFieldCount;
}

// The setting stored under the key, or none.
constexpr const Setting* find_setting(std::string_view key) {
    for (const Setting& setting : kSettings)
        if (setting.key == key) return &setting;
    return nullptr;
}

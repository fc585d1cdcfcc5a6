#pragma once
// The settings screen.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/action.h"
#include "platform/clock.h"

struct App;
class Canvas;

struct SettingsState {
    size_t page = 0;
    size_t item = 0;
    bool in_items = false;
    MonoTime changed{};  // last page or selection move, for the page's short animation
    bool autostart_exists = false;
};

void open_settings(App& app, size_t page);
void draw_settings(App& app, Canvas& canvas, float w, float h);
void settings_input(App& app, Action action);
void settings_click(App& app, float x, float y);
// The side effects of a setting that has just changed.
void apply_setting(App& app, std::string_view key);
// The answers of the program-list and games-folder editors.
void save_app_list(App& app, std::string_view key, const std::string& text);
void save_games_folders(App& app, const std::string& text);

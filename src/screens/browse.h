#pragma once
// The library browser: search, filters, sort and the grid of results.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <string>
#include <vector>

#include "core/action.h"
#include "platform/clock.h"

struct App;
class Canvas;

struct BrowseState {
    std::string query;
    std::string platform = "all";
    std::string genre;
    std::string install = "all";
    std::vector<std::string> results;  // game ids
    size_t selected = 0;
    bool chips_focused = false;
};

void open_browse(App& app);
void rebuild_browse(App& app);
void update_browse_backdrop(App& app);
bool browse_animating(const App& app, MonoTime now);
void draw_browse(App& app, Canvas& canvas, float w, float h);
void browse_input(App& app, Action action);
void browse_click(App& app, float x, float y);
void browse_wheel(App& app, float lines);
// The answers of a chip's list and of the search dialog.
void apply_browse_choice(App& app, uint64_t chip, std::string_view id, const std::string& label);
void set_search_text(App& app, const std::string& text);
// Opens the dialog of a chip of the filter row (0 is Search).
void open_browse_chip(App& app, uint64_t chip);

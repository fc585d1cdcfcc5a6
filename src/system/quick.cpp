#include "system/quick.h"

#include "app/app.h"

std::vector<QuickItem> quick_menu_items(const std::optional<RunningGame>& running) {
    std::vector<QuickItem> items;
    if (running) items.push_back(QuickItem::BackToGame);
    for (uint8_t id = uint8_t(QuickItem::Home); id <= uint8_t(QuickItem::Exit); ++id) items.push_back(QuickItem(id));
    return items;
}

// Stand-ins until the quick menu is built: it never opens by itself, draws nothing, performs no
// item, and no volume can be read or changed.
void open_quick_menu(App&) {}
void close_quick_menu(App& app) {
    app.quick.open = false;
    app.quick.hit_rects.clear();
}
void quick_menu_input(App&, Action) {}
void activate_quick_item(App&, QuickItem) {}
VolumeReading change_volume(VolumeChange) { return {}; }
void draw_quick_menu(App&, Canvas&, float, float) {}

VolumeChange volume_click_change(const QuickHitRect& row, float x) {
    if (x < row.x + row.w / 3) return VolumeChange::Down;
    if (x >= row.x + row.w * 2 / 3) return VolumeChange::Up;
    return VolumeChange::ToggleMute;
}

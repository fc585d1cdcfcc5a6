#pragma once
// What the running launcher does at once when a setting has changed (the Config holds it and has
// been saved). Each row of the settings table names the one its setting needs, so a setting's key
// is written only in config.json's key table and in its row.
struct App;

// The sound setting: the sound bank follows it, and the change is heard when it is on.
void apply_sound(App& app);
// Theme, accent, game colours and wallpaper: the backdrop takes the colours it shows now.
void apply_backdrop_colours(App& app);
// Layout and interface size: the tiles and the library's covers are drawn again at their new size.
void apply_page_layout(App& app);
void apply_animation(App& app);
// Tile size: the shelf is rebuilt at the new scale.
void apply_tile_size(App& app);
void apply_fullscreen(App& app);
void apply_button_map(App& app);
// Watching the stores: one chain of store-watch timers starts when it is turned on.
void apply_live_detect(App& app);
// The emulators ask for the high-performance graphics card, or leave the choice to the system.
void apply_gpu_preference(App& app);
// The console start: the start-up entry, while there is one, is written again with it.
void apply_startup_console(App& app);

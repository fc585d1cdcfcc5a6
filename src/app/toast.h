#pragma once
// Notices, redraw requests and page changes, called from everywhere on the UI thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct App;

// Replaces the toast on show (there is no queue) and plays the sound at once when one is named.
void show_toast(App& app, std::string text, uint64_t lifetime_ms, std::optional<std::string_view> sound = std::nullopt);
// Asks for one frame; requests before the next paint merge. Nothing happens without a window.
void request_redraw(App& app);
void start_page_transition(App& app);
void go_home(App& app);
// Ends the boot splash, once.
void leave_boot(App& app);

#pragma once
// Input actions: what a key or a controller button asks for, the same for both. Their names are
// the values stored in the button map of config.json.
#include <cstdint>
#include <optional>
#include <string_view>

enum class Action : uint8_t {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    Accept = 4,
    Back = 5,
    Remove = 6,
    Settings = 7,
    Fullscreen = 8,
    PageLeft = 9,
    PageRight = 10,
    Favourite = 11,
    NextView = 12,
    PrevView = 13,
    First = 14,
    Last = 15,
    QuickMenu = 16,
    Options = 17,
    Details = 18,
    Search = 19,
    None = 20,
};

inline constexpr int kActionCount = 21;

// "up", "page_left", "none", ...
std::string_view action_name(Action action);
// The action stored under a name (exact, case-sensitive), or none.
std::optional<Action> action_from_name(std::string_view name);
// Whether a controller button may carry the action: the directions come from the pad's
// directional controls and first/last from the keyboard, so those six never go on a button.
bool action_allowed_on_button(Action action);

/*
 * Turns actions into their stored names and back through one table indexed by the enum's value, so
 * the table must keep the enum's order.
 */
#include "core/action.h"

#include <array>

namespace {

constexpr std::array<std::string_view, kActionCount> kNames = {
    "up",       "down",       "left",      "right",     "accept",    "back",       "remove",
    "settings", "fullscreen", "page_left", "page_right", "favourite", "next_view",  "prev_view",
    "first",    "last",       "quick_menu", "options",  "details",   "search",     "none",
};

}  // namespace

std::string_view action_name(Action action) {
    auto i = size_t(action);
    // A value past the table, such as 21, reads as "none" instead of indexing outside it.
    return i < kNames.size() ? kNames[i] : std::string_view("none");
}

std::optional<Action> action_from_name(std::string_view name) {
    for (size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) return Action(i);
    return std::nullopt;
}

bool action_allowed_on_button(Action action) {
    switch (action) {
        case Action::Up:
        case Action::Down:
        case Action::Left:
        case Action::Right:
        case Action::First:
        case Action::Last: return false;
        // None passes as well: its value 20 is below the 21 names.
        default: return size_t(action) < kNames.size();
    }
}

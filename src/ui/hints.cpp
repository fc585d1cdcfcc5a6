/*
 * Turns a page's table of actions into prompt texts that name a key or a controller button.
 * build_hint_items decides once whether a controller is in use, so a row never mixes the two
 * decisions, then pulls entries through next_hint_item, which drops those a controller has no
 * button for. action_label_for picks each text from the name tables, the button map and the prompt
 * family. Nothing is cached or changed in the App, so a row has to be built again after the map,
 * the style or the input device changes.
 */
#include "ui/hints.h"

#include <array>

#include "app/app.h"

namespace {

// Indexed by the value of Action, so the order must follow that enum. Entries left off the end
// would compile as empty names. Opposite actions share one text naming both keys.
constexpr std::array<std::string_view, kActionCount> kKeyNames{
    "Up",    "Down",      "Left Right", "Left Right", "Enter", "Esc",  "Del", "S", "F11", "PgUp PgDn", "PgUp PgDn",
    "F",     "Tab",       "Tab",        "Home",       "End",   "Q",    "O",   "I", "Ctrl+F", ""};

// Button names by map position, one column per family.
constexpr std::array<std::array<std::string_view, kPadButtonCount>, 3> kButtonNames{{
    {"A", "B", "X", "Y", "LB", "RB", "LT", "RT", "Menu", "View", "LS", "RS"},
    {"cross", "circle", "square", "triangle", "L1", "R1", "L2", "R2", "Options", "Create", "L3", "R3"},
    {"B", "A", "Y", "X", "L", "R", "ZL", "ZR", "+", "-", "LS", "RS"},
}};

// Directions, paging, first/last and the quick menu always have a control on a pad (the d-pad,
// the shoulder buttons, the Guide button), so their prompts stay even when the map lacks them.
bool always_prompted(Action a) {
    switch (a) {
        case Action::Up:
        case Action::Down:
        case Action::Left:
        case Action::Right:
        case Action::PageLeft:
        case Action::PageRight:
        case Action::First:
        case Action::Last:
        case Action::QuickMenu: return true;
        default: return false;
    }
}

// The configured style wins over the connected pad: "nintendo" gives 2 even with a PlayStation
// pad. Any other text falls through to the detected family. The result is a row of kButtonNames.
uint8_t prompt_family(const App& app) {
    const std::string& style = app.config.prompt_style;
    if (style == "xbox") return 0;
    if (style == "playstation") return 1;
    if (style == "nintendo") return 2;
    switch (app.pads.family) {
        case ControllerFamily::PlayStation: return 1;
        case ControllerFamily::Nintendo: return 2;
        default: return 0;  // Xbox, and pads of no known family
    }
}

bool on_some_button(const ButtonMap& map, Action a) { return button_for_action(map, a) < kPadButtonCount; }

}  // namespace

bool controller_in_use(const App& app) { return app.pads.used && !app.pads.connected.empty(); }

std::string_view action_key_name(Action action) {
    size_t i = size_t(action);
    return i < kKeyNames.size() ? kKeyNames[i] : std::string_view{};
}

std::string_view pad_button_name(uint8_t family, uint8_t position) {
    if (family > 2 || position >= kPadButtonCount) return {};
    return kButtonNames[family][position];
}

uint8_t face_button_code(std::string_view name) {
    if (name == "cross") return 0;
    if (name == "circle") return 1;
    if (name == "square") return 2;
    if (name == "triangle") return 3;
    return 12;
}

// When two buttons carry the action the lower position wins: on 2 and 5, the answer is 2. Callers
// test for kPadButtonCount as "not found" before using the result as a position.
uint8_t button_for_action(const ButtonMap& map, Action action) {
    for (uint8_t i = 0; i < kPadButtonCount; ++i)
        if (map.actions[i] == action) return i;
    return uint8_t(kPadButtonCount);
}

std::string action_label_for(const App& app, Action action, bool controller) {
    if (!controller) return std::string(action_key_name(action));
    switch (action) {
        case Action::Up:
        case Action::Down:
        case Action::Left:
        case Action::Right:
        case Action::First:
        case Action::Last: return "D-pad";
        default: break;
    }
    uint8_t family = prompt_family(app);
    const ButtonMap& map = app.config.button_map;

    // A pair of opposite actions on two buttons reads as one prompt, e.g. "LB RB".
    auto pair = [&](Action first, Action second) -> std::optional<std::string> {
        // Both halves must be on buttons; otherwise the action falls through to the single-button
        // lookup. Only NextView and PageLeft ask for a pair, so PrevView and PageRight are named
        // alone.
        uint8_t a = button_for_action(map, first), b = button_for_action(map, second);
        if (a >= kPadButtonCount || b >= kPadButtonCount) return std::nullopt;
        return std::string(pad_button_name(family, a)) + " " + std::string(pad_button_name(family, b));
    };
    if (action == Action::NextView)
        if (auto p = pair(Action::PrevView, Action::NextView)) return *p;
    if (action == Action::PageLeft)
        if (auto p = pair(Action::PageLeft, Action::PageRight)) return *p;

    uint8_t pos = button_for_action(map, action);
    if (pos >= kPadButtonCount) {
        // The Guide button opens the quick menu whatever the map says.
        if (action == Action::QuickMenu) return "Guide";
        // Rows reach this only for actions that always_prompted lets through, such as an unmapped
        // PageLeft, but action_label can come here with any unmapped action.
        return std::string(action_key_name(action));
    }
    std::string name(pad_button_name(family, pos));
    if (family == 1 && face_button_code(name) <= 3) return "ps:" + name;
    // The prefix tells equal letters apart: "A" is position 1 here but position 0 on an Xbox pad,
    // so it becomes "nin:A". Shoulder and stick names stay plain.
    if (family == 2 && pos <= 3) return "nin:" + name;
    return name;
}

std::string action_label(const App& app, Action action) {
    return action_label_for(app, action, controller_in_use(app));
}

std::optional<HintItem> next_hint_item(HintCursor& cursor, bool controller, const App& app) {
    while (cursor.pos < cursor.table.size()) {
        // The cursor moves on before the test below, so a skipped entry is not looked at again.
        const HintEntry& e = cursor.table[cursor.pos++];
        if (controller && !always_prompted(e.action) && !on_some_button(app.config.button_map, e.action)) continue;
        return HintItem{action_label_for(app, e.action, controller), std::string(e.label)};
    }
    return std::nullopt;
}

std::vector<HintItem> build_hint_items(const App& app, std::span<const HintEntry> table) {
    bool controller = controller_in_use(app);
    HintCursor cursor{table, 0};
    std::vector<HintItem> items;
    while (auto item = next_hint_item(cursor, controller, app)) items.push_back(std::move(*item));
    return items;
}

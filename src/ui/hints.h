#pragma once
// Controller prompts: each page keeps a short table of (action, label) pairs and this turns it into
// the prompts to draw, naming for every action the control that triggers it right now: a key while
// the keyboard is in use, else the controller's button in its family's style (following the
// user's button map), leaving out actions that no button triggers.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/action.h"
#include "core/config.h"

struct App;

// One prompt of a hint row: the control's glyph text (see draw_hint_row) and what it does.
struct HintItem {
    std::string glyph;
    std::string label;
    bool operator==(const HintItem&) const = default;
};

// One row of a page's hint table.
struct HintEntry {
    Action action = Action::Accept;
    std::string_view label;
};

// Where next_hint_item stands in a table.
struct HintCursor {
    std::span<const HintEntry> table;
    size_t pos = 0;
};

// Prompts name controller buttons while the last input came from a controller and at least one
// controller is connected.
bool controller_in_use(const App& app);

// The prompts of a table in table order; empty when every entry is left out.
std::vector<HintItem> build_hint_items(const App& app, std::span<const HintEntry> table);
// The next prompt of the table, skipping the entries a controller cannot trigger; none at the end.
std::optional<HintItem> next_hint_item(HintCursor& cursor, bool controller, const App& app);
// The glyph text for an action as the user would trigger it now.
std::string action_label(const App& app, Action action);
// The glyph text with the controller-in-use decision given (what action_label computes).
std::string action_label_for(const App& app, Action action, bool controller);
// 0 "cross", 1 "circle", 2 "square", 3 "triangle", 12 for any other name.
uint8_t face_button_code(std::string_view name);
// The first button position (0-11, map order) that carries the action; 12 when none does.
uint8_t button_for_action(const ButtonMap& map, Action action);

// The keyboard key of an action ("Enter", "PgUp PgDn", ...); empty for none.
std::string_view action_key_name(Action action);
// Family 0 Xbox, 1 PlayStation, 2 Nintendo; the plain name of a button position (0-11).
std::string_view pad_button_name(uint8_t family, uint8_t position);

// The hint tables of the pages and dialogs, for the page code to pick from.
inline constexpr HintEntry kHintsHomeTabs[] = {
    {Action::Accept, "Open"}, {Action::Down, "Games"}, {Action::QuickMenu, "Quick menu"}};
inline constexpr HintEntry kHintsHomeGame[] = {{Action::Accept, "Play"},      {Action::Details, "Details"},
                                               {Action::Options, "Options"},  {Action::Search, "Search"},
                                               {Action::NextView, "Tabs"},    {Action::QuickMenu, "Quick menu"}};
inline constexpr HintEntry kHintsHomeEmpty[] = {{Action::Accept, "Add games"},
                                                {Action::Search, "Search"},
                                                {Action::NextView, "Tabs"},
                                                {Action::QuickMenu, "Quick menu"}};
inline constexpr HintEntry kHintsLibraryResults[] = {{Action::Accept, "Play"},
                                                     {Action::Details, "Details"},
                                                     {Action::Search, "Search"},
                                                     {Action::Options, "Options"},
                                                     {Action::Back, "Home"}};
inline constexpr HintEntry kHintsLibraryChips[] = {
    {Action::Accept, "Choose"}, {Action::Down, "Games"}, {Action::PageLeft, "Platform"}, {Action::Back, "Home"}};
inline constexpr HintEntry kHintsDetails[] = {{Action::Accept, "Select"},
                                              {Action::Back, "Back"},
                                              {Action::Favourite, "Favourite"},
                                              {Action::Options, "Game settings"}};
inline constexpr HintEntry kHintsSettings[] = {
    {Action::Accept, "Select"}, {Action::Back, "Back"}, {Action::Left, "Change"}, {Action::PageLeft, "Category"}};
inline constexpr HintEntry kHintsSettingsChoice[] = {
    {Action::Left, "Change"}, {Action::Back, "Back"}, {Action::PageLeft, "Category"}};
inline constexpr HintEntry kHintsProfileChooser[] = {
    {Action::Accept, "Sign in"}, {Action::Options, "Remove"}, {Action::Back, "Exit"}};
inline constexpr HintEntry kHintsControllerSetup[] = {{Action::Accept, "Select"}, {Action::Back, "Back"}};
inline constexpr HintEntry kHintsQuickMenu[] = {{Action::Accept, "Select"}, {Action::Back, "Close"}};
inline constexpr HintEntry kHintsOnScreenKeyboard[] = {
    {Action::Details, "Delete"}, {Action::Search, "Space"}, {Action::QuickMenu, "Done"}};

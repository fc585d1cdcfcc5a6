/*
 * Checks which prompts the hint bar shows for a table of actions, by keyboard and by controller.
 * The fixture sets the pad state and the prompt style on a test app, then reads back the glyphs
 * and labels built from a table. What comes out depends on three things held in the app: whether a
 * controller was used and is still connected, the style that applies, and the button map. The
 * tests change these in place and ask again, so the order of the changes within a test matters.
 */
#include "ui/hints.h"

#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/fixtures.h"

namespace {

// The data directory comes before the app, so it exists when the app is made and is cleaned up
// only after the app is gone.
struct Hints : ::testing::Test {
    ScopedDataDir data;
    TestApp app = make_test_app();

    // Clears just the flag: the connected pad, its family and the style stay as an earlier
    // use_controller left them, so a test can switch back and forth.
    void use_keyboard() { app->pads.used = false; }
    // Leaves exactly one connected pad and resets the style to auto unless one is given. The
    // button map is not touched, so changes a test made to it stay in force.
    void use_controller(ControllerFamily family = ControllerFamily::Xbox, std::string style = "auto") {
        app->pads.used = true;
        app->pads.connected = {ConnectedController{"pad", family}};
        app->pads.family = family;
        app->config.prompt_style = std::move(style);
    }
    std::vector<std::string> glyphs(std::span<const HintEntry> table) {
        std::vector<std::string> out;
        for (const HintItem& item : build_hint_items(*app, table)) out.push_back(item.glyph);
        return out;
    }
};

// The same six entries are read three times on one app. Next and previous tab share one entry,
// hence "LT RT" as a single glyph.
TEST_F(Hints, HomeTileRowNamesTheControlInEachStyle) {
    using V = std::vector<std::string>;
    use_keyboard();
    EXPECT_EQ(glyphs(kHintsHomeGame), (V{"Enter", "I", "O", "Ctrl+F", "Tab", "Q"}));
    use_controller(ControllerFamily::Xbox);
    EXPECT_EQ(glyphs(kHintsHomeGame), (V{"A", "X", "View", "Y", "LT RT", "Menu"}));
    use_controller(ControllerFamily::PlayStation);
    EXPECT_EQ(glyphs(kHintsHomeGame), (V{"ps:cross", "ps:square", "Create", "ps:triangle", "L2 R2", "Options"}));

    // The labels come from the table unchanged, whatever the glyphs.
    auto items = build_hint_items(*app, kHintsHomeGame);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].label, "Play");
    EXPECT_EQ(items[5].label, "Quick menu");
}

// Both actions of a pair give the same text, such as "PgUp PgDn" for PageLeft and PageRight,
// because one prompt stands for the two directions.
TEST_F(Hints, KeyboardNamesEveryAction) {
    const std::pair<Action, const char*> cases[] = {
        {Action::Up, "Up"},         {Action::Down, "Down"},        {Action::Left, "Left Right"},
        {Action::Right, "Left Right"}, {Action::Accept, "Enter"},  {Action::Back, "Esc"},
        {Action::Remove, "Del"},    {Action::Settings, "S"},       {Action::Fullscreen, "F11"},
        {Action::PageLeft, "PgUp PgDn"}, {Action::PageRight, "PgUp PgDn"}, {Action::Favourite, "F"},
        {Action::NextView, "Tab"},  {Action::PrevView, "Tab"},     {Action::First, "Home"},
        {Action::Last, "End"},      {Action::QuickMenu, "Q"},      {Action::Options, "O"},
        {Action::Details, "I"},     {Action::Search, "Ctrl+F"},
    };
    // A controller marked as used but no longer connected gives keyboard prompts too.
    app->pads.used = true;
    app->pads.connected.clear();
    for (auto [action, name] : cases) EXPECT_EQ(action_label(*app, action), name) << action_name(action);
}

TEST_F(Hints, ButtonNamesFollowTheFamilyAndItsPrefixes) {
    // Each row: the glyph when Details sits on that map position, for Xbox, PlayStation, Nintendo.
    const char* expected[12][3] = {
        {"A", "ps:cross", "nin:B"},  {"B", "ps:circle", "nin:A"}, {"X", "ps:square", "nin:Y"},
        {"Y", "ps:triangle", "nin:X"}, {"LB", "L1", "L"},          {"RB", "R1", "R"},
        {"LT", "L2", "ZL"},          {"RT", "R2", "ZR"},          {"Menu", "Options", "+"},
        {"View", "Create", "-"},     {"LS", "L3", "LS"},          {"RS", "R3", "RS"},
    };
    const char* styles[3] = {"xbox", "playstation", "nintendo"};
    // Details is the only action in the map, so the lookup can find it on this position alone and
    // an expected glyph belongs to one position.
    for (size_t pos = 0; pos < 12; ++pos) {
        ButtonMap map;
        map.actions.fill(Action::None);
        map.actions[pos] = Action::Details;
        app->config.button_map = map;
        for (int f = 0; f < 3; ++f) {
            // The configured style wins over the family of the pad last used.
            use_controller(ControllerFamily::Xbox, styles[f]);
            EXPECT_EQ(action_label(*app, Action::Details), expected[pos][f]) << "position " << pos << " " << styles[f];
        }
    }
}

TEST_F(Hints, SettingsPromptsAndPairs) {
    using V = std::vector<std::string>;
    use_controller(ControllerFamily::Xbox);
    // Four glyphs, not five: page_left and page_right share a prompt while both have a button.
    EXPECT_EQ(glyphs(kHintsSettings), (V{"A", "B", "D-pad", "LB RB"}));

    // Without a button for page_right the pair falls apart into page_left's own button.
    app->config.button_map[PadButton::Rb] = Action::None;
    EXPECT_EQ(glyphs(kHintsSettings), (V{"A", "B", "D-pad", "LB"}));

    // page_left on no button at all keeps its prompt with the key name.
    app->config.button_map[PadButton::Lb] = Action::None;
    EXPECT_EQ(glyphs(kHintsSettings), (V{"A", "B", "D-pad", "PgUp PgDn"}));

    // next_view without prev_view on a button names next_view's button alone.
    app->config.button_map = default_button_map();
    app->config.button_map[PadButton::Lt] = Action::None;
    // The pair needs a button for both directions. With LT emptied only RT is left, so the prompt
    // shortens from "LT RT" to "RT".
    EXPECT_EQ(action_label(*app, Action::NextView), "RT");
}

TEST_F(Hints, UnmappedActionsAreHiddenOnlyForControllers) {
    app->config.button_map[PadButton::X] = Action::None;  // details on no button
    app->config.button_map[PadButton::Start] = Action::None;  // quick_menu on no button
    use_controller(ControllerFamily::Xbox);
    auto items = build_hint_items(*app, kHintsHomeGame);
    std::vector<std::string> labels, gl;
    for (auto& i : items) {
        labels.push_back(i.label);
        gl.push_back(i.glyph);
    }
    // The Details entry is dropped and the others keep their table order. Quick menu stays
    // although its button was emptied too.
    EXPECT_EQ(labels, (std::vector<std::string>{"Play", "Options", "Search", "Tabs", "Quick menu"}));
    EXPECT_EQ(gl.back(), "Guide");  // the Guide button always opens the quick menu

    use_keyboard();
    items = build_hint_items(*app, kHintsHomeGame);
    ASSERT_EQ(items.size(), 6u);
    // The map still has no button for Details; the keyboard prompt does not depend on it.
    EXPECT_EQ(items[1].glyph, "I");
    EXPECT_EQ(items[1].label, "Details");

    // A table of nothing but unmapped actions gives no prompts at all.
    const HintEntry only_remove[] = {{Action::Remove, "Remove"}, {Action::Fullscreen, "Full screen"}};
    use_controller();
    EXPECT_TRUE(build_hint_items(*app, only_remove).empty());
}

TEST_F(Hints, AutoStyleFollowsThePadLastUsed) {
    use_controller(ControllerFamily::PlayStation, "auto");
    EXPECT_EQ(action_label(*app, Action::Accept), "ps:cross");
    use_controller(ControllerFamily::Nintendo, "auto");
    EXPECT_EQ(action_label(*app, Action::Accept), "nin:B");
    EXPECT_EQ(action_label(*app, Action::PageLeft), "L R");
    // An unknown style text counts as auto.
    use_controller(ControllerFamily::PlayStation, "steam");
    EXPECT_EQ(action_label(*app, Action::Back), "ps:circle");
}

TEST_F(Hints, ButtonLookups) {
    ButtonMap map = default_button_map();
    EXPECT_EQ(button_for_action(map, Action::Accept), 0);
    EXPECT_EQ(button_for_action(map, Action::Favourite), 11);
    // There are 12 positions, 0 to 11, so 12 is the answer for an action on no button.
    EXPECT_EQ(button_for_action(map, Action::Remove), 12);
    map[PadButton::Y] = Action::Accept;  // the first position wins
    map[PadButton::A] = Action::Back;
    // Accept has moved from A, position 0, to Y, position 3.
    EXPECT_EQ(button_for_action(map, Action::Accept), 3);

    EXPECT_EQ(face_button_code("cross"), 0);
    EXPECT_EQ(face_button_code("circle"), 1);
    EXPECT_EQ(face_button_code("square"), 2);
    EXPECT_EQ(face_button_code("triangle"), 3);
    // Names are compared with their case, and 12 again means no match, here for text that is not a
    // lower-case face button name.
    EXPECT_EQ(face_button_code("Cross"), 12);
    EXPECT_EQ(face_button_code("L1"), 12);
    EXPECT_EQ(face_button_code(""), 12);
}

TEST_F(Hints, CursorWalksTheTableOnce) {
    use_controller();
    app->config.button_map[PadButton::X] = Action::None;
    // The cursor holds the table and the place reached, so repeated calls carry on from there. The
    // entry without a button is skipped rather than ending the walk, and a call after the end
    // still gives nothing.
    HintCursor cursor{kHintsHomeGame, 0};
    std::vector<std::string> labels;
    while (auto item = next_hint_item(cursor, true, *app)) labels.push_back(item->label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Play", "Options", "Search", "Tabs", "Quick menu"}));
    EXPECT_FALSE(next_hint_item(cursor, true, *app));
}

}  // namespace

// The profile screen's input: the chooser's keys and clicks, the forms' focus, editing, pasting,
// the text dialog for a field, Back, and the emptying of the fields.
#include <gtest/gtest.h>

#include "profiles/auth_rig.h"
#include "ui/modal.h"

namespace {

using namespace auth_test;

std::string text_of(const TextField& field) { return text_field_string(field); }

// Takes over as the clipboard for as long as it lives: construction registers it and destruction
// sets the source back to null, so later tests never reach a dead object. Keep only one alive at a
// time, since the first to go clears the source for both. Until content is set it is nullopt, a
// clipboard with no text.
class Clipboard : public ClipboardSource {
public:
    Clipboard() { set_clipboard_source(this); }
    ~Clipboard() override { set_clipboard_source(nullptr); }
    std::optional<std::string> text() override { return content; }
    std::optional<std::string> content;
};

// Sends "v" with the Control modifier and an empty text, so the key can only act as a shortcut: if
// paste failed to recognise it, there would be no letter to insert instead.
void ctrl_v(AuthRig& rig) {
    KeyEvent v = char_key("v");
    v.text.clear();
    auth_key_input(rig.app(), v, kModControl);
}

TEST(AuthScreen, ChooserKeysMoveSelectAndRemove) {
    AuthRig rig;
    // With no profile stored the new-profile tile is the only one, at index 0.
    open_auth_screen(rig.app(), AuthMode::Chooser, std::nullopt);
    // Only the new-profile tile: both ways bump.
    rig.heard();
    rig.key(NamedKey::ArrowLeft);
    rig.key(NamedKey::ArrowRight);
    EXPECT_EQ(rig->auth.selection, 0u);
    EXPECT_EQ(rig.heard(), (std::set<std::string>{"bump"}));

    // The fresh database gives these rows the ids 1, 2 and 3, and add() makes each one a second
    // younger than the last. They fill tiles 0 to 2, which pushes the new-profile tile to index 3.
    for (int i = 0; i < 3; ++i) rig.add({"P" + std::to_string(i) + "x"});
    // The chooser is opened again after the inserts because add() writes straight to the database
    // and does not touch the screen's list.
    open_auth_screen(rig.app(), AuthMode::Chooser, std::nullopt);
    const struct {
        NamedKey key;
        uint32_t mods;
        size_t selection;
    } moves[] = {{NamedKey::End, 0, 3},       {NamedKey::Home, 0, 0},       {NamedKey::Tab, 0, 1},
                 {NamedKey::ArrowDown, 0, 2}, {NamedKey::Tab, kModShift, 1}, {NamedKey::ArrowUp, 0, 0}};
    // Each move starts where the one before it ended, so the order of the table matters: End 3,
    // Home 0, Tab 1, Down 2, Shift+Tab 1, Up 0.
    for (const auto& m : moves) {
        rig.key(m.key, m.mods);
        EXPECT_EQ(rig->auth.selection, m.selection);
    }
    // Repeats move but never accept, go back or remove.
    rig.key(NamedKey::ArrowRight, 0, true);
    EXPECT_EQ(rig->auth.selection, 1u);
    rig.key(NamedKey::Delete, 0, true);
    rig.key(NamedKey::Enter, 0, true);
    EXPECT_EQ(rig->auth.mode, AuthMode::Chooser);
    rig.key(NamedKey::Delete);
    EXPECT_EQ(rig->auth.mode, AuthMode::Remove);
    // Tile 1 holds the second profile added, whose id is 2: selection counts tiles from 0,
    // selected_id is the database row.
    EXPECT_EQ(rig->auth.selected_id, 2);
    rig.key(NamedKey::Escape);
    EXPECT_EQ(rig->auth.mode, AuthMode::Chooser);
    EXPECT_EQ(rig->auth.selection, 1u);  // back on the tile it left
    // Space accepts the selected tile, and a profile's tile leads to the sign-in form.
    rig.key(NamedKey::Space);
    EXPECT_EQ(rig->auth.mode, AuthMode::SignIn);
    EXPECT_EQ(rig->auth.selected_id, 2);
    // Remove on the new-profile tile does nothing.
    open_auth_screen(rig.app(), AuthMode::Chooser, std::nullopt);
    // Last goes to index 3, the new-profile tile. Accept below then opens the create form, which
    // also proves that the selection really was there when Options was ignored.
    auth_action(rig.app(), Action::Last);
    auth_action(rig.app(), Action::Options);
    EXPECT_EQ(rig->auth.mode, AuthMode::Chooser);
    auth_action(rig.app(), Action::Accept);
    EXPECT_EQ(rig->auth.mode, AuthMode::Create);
}

// The first Back arms the exit and shows the toast; a second one closes only while the exit is
// still armed. The first rig checks what disarms it, the second the time limit.
TEST(AuthScreen, BackTwiceWithinThreeSecondsCloses) {
    AuthRig rig;
    rig.add({"Ana"});
    open_auth_screen(rig.app(), AuthMode::Chooser, std::nullopt);
    auth_back(rig.app());
    EXPECT_EQ(rig->toast->text, "Press Back again to close URVO");
    // A selection move in between disarms it; a click on another tile does not.
    auth_action(rig.app(), Action::Right);
    // Only one second has passed, well inside the limit, so the exit that does not happen here is
    // due to the move alone. This Back arms it afresh and the time counts from here.
    rig.clock.advance(1s);
    auth_back(rig.app());
    EXPECT_FALSE(rig->exit_requested);
    // The test draws nothing, so the clickable area is set by hand: tile 0 at the top left. The
    // selection is on tile 1 after the move, so the click changes it without opening the profile.
    rig->auth.hit_rects = {{{0, 0, 10, 10}, AuthHit::Tile, 0}};
    auth_pointer_click(rig.app(), 5, 5);
    EXPECT_EQ(rig->auth.selection, 0u);
    rig.clock.advance(2900ms);
    auth_back(rig.app());
    EXPECT_TRUE(rig->exit_requested);

    AuthRig slow;
    open_auth_screen(slow.app(), AuthMode::Chooser, std::nullopt);
    auth_back(slow.app());
    // Exactly three seconds is already too late, while the 2.9 seconds above were still in time.
    slow.clock.advance(3s);
    auth_back(slow.app());
    EXPECT_FALSE(slow->exit_requested);
}

TEST(AuthScreen, TheCreateFormStartsFromTheProfileCount) {
    AuthRig rig;
    open_auth_screen(rig.app(), AuthMode::Create, std::nullopt);
    EXPECT_EQ(rig->auth.colour, 0);
    EXPECT_TRUE(rig->auth.auto_sign_in);
    // The starting colour is the profile count modulo the ten colours: 13 profiles give 3.
    // Automatic sign-in starts switched on when there is no profile and off with these 13.
    for (int i = 0; i < 13; ++i) rig.add({"Player" + std::to_string(i)});
    open_auth_screen(rig.app(), AuthMode::Create, std::nullopt);
    EXPECT_EQ(rig->auth.colour, 3);
    EXPECT_FALSE(rig->auth.auto_sign_in);
    // Back from the create form with no profile yet explains how to leave.
    AuthRig empty;
    open_auth_screen(empty.app(), AuthMode::Create, std::nullopt);
    auth_back(empty.app());
    EXPECT_EQ(empty->toast->text, "Create a profile to start playing (Esc twice on the next screen closes URVO)");
    EXPECT_EQ(empty->auth.mode, AuthMode::Chooser);
}

TEST(AuthScreen, TypingPastingAndTheLimits) {
    AuthRig rig;
    Clipboard clipboard;
    open_auth_screen(rig.app(), AuthMode::Create, std::nullopt);
    rig.type("Neo");
    rig.key(NamedKey::Space);
    rig.type("One");
    EXPECT_EQ(text_of(rig->auth.gamertag), "Neo One");
    // Traced from "Neo One": Home and Delete take the N, End and Backspace take the last e,
    // leaving "eo On". Left puts the cursor before the n, so the x lands between O and n.
    rig.key(NamedKey::Home);
    rig.key(NamedKey::Delete);
    rig.key(NamedKey::End);
    rig.key(NamedKey::Backspace);
    rig.key(NamedKey::ArrowLeft);
    rig.type("x");
    EXPECT_EQ(text_of(rig->auth.gamertag), "eo Oxn");
    // The fake clock has not moved during the typing, so form_time must have been put 400 ms into
    // the past and not simply set to the present.
    EXPECT_EQ(rig->auth.form_time, mono_now() - 400ms);

    text_wipe(rig->auth.gamertag);
    // Without its line breaks this is the 20 letters a to t. The gamertag holds 15 characters, so
    // the paste is cut after the o and not refused as a whole.
    clipboard.content = "abcde\r\nfghij\nklmnopqrst";
    ctrl_v(rig);
    EXPECT_EQ(text_of(rig->auth.gamertag), "abcdefghijklmno");
    // The field is full now: both a typed letter and another paste must leave it as it is, without
    // pushing older characters out.
    rig.type("z");
    ctrl_v(rig);
    EXPECT_EQ(text_of(rig->auth.gamertag), "abcdefghijklmno");
    // Other keys with Control insert nothing; nor does an empty clipboard.
    KeyEvent ctrl_a = char_key("a");
    text_wipe(rig->auth.gamertag);
    // Unlike the key from ctrl_v, this one still carries the text "a", so it is the Control
    // modifier that has to keep it out of the field.
    auth_key_input(rig.app(), ctrl_a, kModControl);
    clipboard.content.reset();
    ctrl_v(rig);
    EXPECT_EQ(text_of(rig->auth.gamertag), "");

    // The dialog's answer: control characters dropped, the first 64 kept, the focus moved on.
    std::string answer = "\t";
    for (int i = 0; i < 70; ++i) answer += char('a' + i % 26);
    // The number names the field and is not its row: the password is field 2 here, yet row 1 of
    // the create form. The tab and 70 letters go in; the tab is dropped before the limit is
    // applied, so 64 letters remain.
    set_auth_field_text(rig.app(), 2, answer);
    EXPECT_EQ(text_of(rig->auth.password), answer.substr(1, 64));
    EXPECT_EQ(focused_auth_item(rig->auth), AuthItem::Confirm);
    // The row after Confirm is a control. The answer still just moves the focus there, where Enter
    // on a text field would submit the form.
    set_auth_field_text(rig.app(), 3, "pw");
    EXPECT_EQ(focused_auth_item(rig->auth), AuthItem::Colour);
}

// Enter on a text field depends on the row below it: another text field takes the focus, a control
// makes Enter submit. QuickMenu submits from a text field whatever follows and does nothing on a
// control row.
TEST(AuthScreen, EnterTabAndStartOnTheForms) {
    AuthRig rig;
    const int64_t ana = rig.add({"Ana"});
    open_auth_screen(rig.app(), AuthMode::Create, std::nullopt);
    rig.key(NamedKey::Enter);  // the gamertag's next row is a text field
    EXPECT_EQ(focused_auth_item(rig->auth), AuthItem::Password);
    rig.key(NamedKey::Tab, kModShift);
    EXPECT_EQ(focused_auth_item(rig->auth), AuthItem::Gamertag);
    rig.key(NamedKey::ArrowUp);  // cyclic
    EXPECT_EQ(focused_auth_item(rig->auth), AuthItem::Back);
    // Left and Right change between the last two rows, Submit and Back, without going through the
    // other rows.
    rig.key(NamedKey::ArrowLeft);
    EXPECT_EQ(focused_auth_item(rig->auth), AuthItem::Submit);
    rig.key(NamedKey::ArrowRight);
    EXPECT_EQ(focused_auth_item(rig->auth), AuthItem::Back);

    open_auth_screen(rig.app(), AuthMode::SignIn, ana);
    rig.type("nope");
    rig.key(NamedKey::Enter);  // the next row is a control: submit
    EXPECT_EQ(rig->auth.error, "That password isn't right. Try again.");
    rig.key(NamedKey::Enter, 0, true);  // a held Enter submits nothing
    // The held key clears the old message but makes no new attempt; an attempt with a wrong or
    // empty password would have left an error again.
    EXPECT_EQ(rig->auth.error, "");

    // Signing in below works only if "nope" is gone from the field by now, because the typed
    // letters are added to what the field holds.
    rig.type("secret");
    auth_action(rig.app(), Action::Down);
    auth_action(rig.app(), Action::QuickMenu);  // on a control row: nothing
    EXPECT_FALSE(rig->profile);
    auth_action(rig.app(), Action::Up);
    auth_action(rig.app(), Action::QuickMenu);  // on the text field: submit
    ASSERT_TRUE(rig->profile);
    EXPECT_EQ(rig->screen, Screen::Home);
}

TEST(AuthScreen, SubmitAndBackSwapOnLeftAndRightInEveryForm) {
    AuthRig rig;
    const int64_t ana = rig.add({"Ana"});
    for (AuthMode mode : {AuthMode::SignIn, AuthMode::Create, AuthMode::ChangePassword, AuthMode::Remove}) {
        open_auth_screen(rig.app(), mode, ana);
        const auto rows = auth_rows(mode);
        // Each form ends with Submit and then Back, so size() - 2 is Submit. The ASSERT holds a
        // new form to that order, on which the Left and Right checks rest.
        rig->auth.focus = rows.size() - 2;
        ASSERT_EQ(focused_auth_item(rig->auth), AuthItem::Submit);
        auth_action(rig.app(), Action::Right);
        EXPECT_EQ(focused_auth_item(rig->auth), AuthItem::Back);
        auth_action(rig.app(), Action::Left);
        EXPECT_EQ(focused_auth_item(rig->auth), AuthItem::Submit);
    }
}

TEST(AuthScreen, ControlRows) {
    AuthRig rig;
    open_auth_screen(rig.app(), AuthMode::Create, std::nullopt);
    // Rows of the create form are counted from 0, with the three text fields at 0 to 2. A row
    // added or moved there changes this number and the 5 and 4 below.
    rig->auth.focus = 3;  // colour
    // The ten colours form a ring: one step left of 0 is 9, and Space, which steps forward, brings
    // 9 back to 0.
    auth_action(rig.app(), Action::Left);
    EXPECT_EQ(rig->auth.colour, 9);
    rig.key(NamedKey::Space);
    EXPECT_EQ(rig->auth.colour, 0);
    rig->auth.focus = 5;  // automatic sign-in
    // Automatic sign-in starts on because no profile exists. Enter and Right each flip it, so two
    // steps bring it back.
    rig.key(NamedKey::Enter);
    EXPECT_FALSE(rig->auth.auto_sign_in);
    auth_action(rig.app(), Action::Right);
    EXPECT_TRUE(rig->auth.auto_sign_in);
    rig->auth.focus = 4;  // picture: Delete goes back to the initials
    rig->auth.picture_path = "C:\\me.png";
    // Throws away the sounds of the steps above, so the set compared below holds only what Delete
    // played.
    rig.heard();
    rig.key(NamedKey::Delete);
    EXPECT_EQ(rig->auth.picture_path, "");
    EXPECT_EQ(rig.heard(), (std::set<std::string>{"back"}));
    // A focus outside the rows only moves.
    rig->auth.focus = 40;
    rig.key(NamedKey::Space);
    rig.key(NamedKey::Tab);
    EXPECT_EQ(rig->auth.focus, 1u);  // (40 + 1) mod 8
}

// The Accept action opens the text dialog on a field, unlike the Enter key, which moves on or
// submits. Each case checks that the dialog takes over the field's text, length limit and masking.
TEST(AuthScreen, AcceptOnAFieldOpensItsDialog) {
    AuthRig rig;
    const int64_t ana = rig.add({"Ana"});
    const struct {
        AuthMode mode;
        size_t focus;
        const char* title;
        size_t limit;
        bool masked;
    } cases[] = {{AuthMode::Create, 0, "Gamertag", 15, false},
                 {AuthMode::ChangePassword, 0, "Current password", 64, true},
                 {AuthMode::ChangePassword, 1, "Password", 64, true},
                 {AuthMode::Create, 2, "Confirm password", 64, true}};
    for (const auto& c : cases) {
        open_auth_screen(rig.app(), c.mode, ana);
        rig->auth.focus = c.focus;
        rig.type("abc");
        auth_action(rig.app(), Action::Accept);
        ASSERT_TRUE(rig->modal);
        EXPECT_EQ(rig->modal->title, c.title);
        EXPECT_EQ(rig->modal->purpose.tag, ModalPurpose::AuthField);
        // The dialog remembers which item it edits, not the row number, because the same row is a
        // different field in another form: row 1 is Password in ChangePassword and row 0 is
        // Gamertag only in Create.
        EXPECT_EQ(rig->modal->purpose.field, uint8_t(auth_rows(c.mode)[c.focus]));
        const TextInputKind* input = text_input_of(*rig->modal);
        ASSERT_TRUE(input);
        EXPECT_EQ(input->max_chars, c.limit);
        EXPECT_EQ(input->masked, c.masked);
        EXPECT_EQ(text_field_string(input->field), "abc");
        ASSERT_TRUE(input->keyboard);
        EXPECT_EQ(input->keyboard->row, 1u);
        EXPECT_EQ(input->keyboard->col, 0u);
        EXPECT_FALSE(input->keyboard->multiline);
        // Closes the dialog by hand; left open, it could satisfy the next round's check that a
        // modal exists.
        rig->modal.reset();
    }
}

TEST(AuthScreen, ClicksOnRowsAndTiles) {
    AuthRig rig;
    const int64_t ana = rig.add({"Ana"});
    rig.add({"Bob"});
    open_auth_screen(rig.app(), AuthMode::Chooser, std::nullopt);
    // Rectangles are x, y, width and height. The two tiles touch at x = 100, which belongs to the
    // second one.
    rig->auth.hit_rects = {{{0, 0, 100, 100}, AuthHit::Tile, 0}, {{100, 0, 100, 100}, AuthHit::Tile, 1}};
    rig.heard();
    // The first click on an unselected tile only selects it; a click on the tile already selected
    // opens it, as the one at (100, 99) does.
    auth_pointer_click(rig.app(), 150, 50);
    EXPECT_EQ(rig->auth.selection, 1u);
    EXPECT_EQ(rig.heard(), (std::set<std::string>{"tick"}));
    auth_pointer_click(rig.app(), 100, 100);  // outside: the rectangles end before their far edges
    EXPECT_EQ(rig->auth.mode, AuthMode::Chooser);
    auth_pointer_click(rig.app(), 100, 99);
    EXPECT_EQ(rig->auth.mode, AuthMode::SignIn);
    EXPECT_EQ(rig->auth.selected_id, 2);

    open_auth_screen(rig.app(), AuthMode::SignIn, ana);
    const bool automatic = rig->auth.auto_sign_in;
    // Row 6 exists in the create form but not in the shorter sign-in form. Such a rectangle can
    // remain after a change of form, and its index must not become the focus.
    rig->auth.hit_rects = {{{0, 0, 50, 20}, AuthHit::Row, 0},
                           {{0, 20, 50, 20}, AuthHit::Row, 1},
                           {{0, 40, 50, 20}, AuthHit::Row, 6}};
    auth_pointer_click(rig.app(), 10, 30);  // a control row: focused and activated
    EXPECT_EQ(rig->auth.focus, 1u);
    EXPECT_NE(rig->auth.auto_sign_in, automatic);
    auth_pointer_click(rig.app(), 10, 10);  // a text field is only focused
    EXPECT_EQ(rig->auth.focus, 0u);
    EXPECT_FALSE(rig->modal);
    auth_pointer_click(rig.app(), 10, 50);  // left from a longer form: ignored
    EXPECT_EQ(rig->auth.focus, 0u);
}

TEST(AuthScreen, BackFromTheAccountFormsReturnsWhereTheyCameFrom) {
    AuthRig rig;
    const int64_t ana = rig.add({"Ana"});
    sign_in(rig.app(), ana, false, false);
    for (AuthMode mode : {AuthMode::ChangePassword, AuthMode::Remove}) {
        open_auth_screen(rig.app(), mode, ana);
        // Set after opening, as the caller's screen that Back has to return to.
        rig->auth.return_screen = Screen::Settings;
        rig.type("abcd");
        auth_back(rig.app());
        EXPECT_EQ(rig->screen, Screen::Settings);
        // The two forms do not start on the same password field, so both are checked: whichever
        // took "abcd" must be empty after Back.
        EXPECT_TRUE(rig->auth.password.chars.empty() && rig->auth.current_password.chars.empty());
    }
    // Removal is now entered from the chooser. Back must lead there, although return_screen was
    // last set to Settings.
    open_auth_screen(rig.app(), AuthMode::Chooser, std::nullopt);
    auth_action(rig.app(), Action::Remove);
    auth_back(rig.app());
    EXPECT_EQ(rig->screen, Screen::Profiles);
    EXPECT_EQ(rig->auth.mode, AuthMode::Chooser);
}

TEST(AuthScreen, EmptiedFieldsLeaveNoCharacterBehind) {
    AuthRig rig;
    open_auth_screen(rig.app(), AuthMode::Create, std::nullopt);
    rig->auth.focus = 1;
    rig.type("hunter22");
    rig.key(NamedKey::Backspace);
    rig.key(NamedKey::Backspace);
    TextField& field = rig->auth.password;
    // Address and capacity are noted before the clearing, to look at the same block afterwards.
    // The loop runs over the capacity and not the size, so it also covers the places of the two
    // characters removed with Backspace.
    const char32_t* memory = field.chars.data();
    const size_t room = field.chars.capacity();
    ASSERT_GE(room, 8u);
    clear_auth_form(rig->auth);
    EXPECT_TRUE(field.chars.empty());
    ASSERT_EQ(field.chars.data(), memory);  // the same block, now all zeros
    for (size_t i = 0; i < room; ++i) EXPECT_EQ(memory[i], U'\0') << i;
    EXPECT_TRUE(rig->auth.error.empty() && rig->auth.picture_path.empty());
}

TEST(AuthScreen, ColourAndSwitchOfTheSignedInProfile) {
    AuthRig rig;
    const int64_t ana = rig.add({"Ana", 0, true});
    sign_in(rig.app(), ana, false, true);
    // Steps down from colour 0 and wraps to 9; the next step wraps back to 0.
    change_profile_colour(rig.app(), -1);
    EXPECT_EQ(rig->profile->colour, 9);
    change_profile_colour(rig.app(), +1);
    EXPECT_EQ(rig->profile->colour, 0);
    switch_profile(rig.app());
    EXPECT_FALSE(rig->profile);
    EXPECT_EQ(rig->screen, Screen::Profiles);
    EXPECT_EQ(rig->auth.mode, AuthMode::Chooser);
    // Switching also turns automatic sign-in off in the database, not just on screen; otherwise
    // the stored flag would still be 1 from add().
    EXPECT_EQ(rig.value("SELECT auto_sign_in FROM profiles"), "0");
}

TEST(AuthScreen, AnimatesOnlyWhileItsClocksRun) {
    AuthRig rig;
    open_auth_screen(rig.app(), AuthMode::Create, std::nullopt);
    EXPECT_TRUE(auth_animating(rig.app(), mono_now()));
    EXPECT_TRUE(auth_text_field_focused(rig.app()));
    // The opening animation has ended 500 ms after the form opened, and the one started by an
    // error 450 ms after the error. Between them the screen stands still.
    rig.clock.advance(500ms);
    EXPECT_FALSE(auth_animating(rig.app(), mono_now()));
    set_auth_error(rig.app(), "x");
    EXPECT_TRUE(auth_animating(rig.app(), mono_now()));
    rig.clock.advance(450ms);
    EXPECT_FALSE(auth_animating(rig.app(), mono_now()));
    // Row 3 is the colour, a control, so no text field has the focus.
    rig->auth.focus = 3;
    EXPECT_FALSE(auth_text_field_focused(rig.app()));
}

}  // namespace

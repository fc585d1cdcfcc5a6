/*
 * Checks the dialogs themselves: how they are built, how a selection moves, which answer an action
 * produces and when a dialog needs redrawing. Most tests call modal_answer on a Modal directly; it
 * updates the dialog's own state and returns a ModalResult, without closing anything. The last
 * test goes through modal_handle_action, which also applies that answer to the App. Entrances and
 * the caret are timed from Modal::opened, so a FakeClock is created before the dialogs whose times
 * are checked.
 */
#include "ui/modal.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "modal_util.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"

namespace {

using std::chrono::milliseconds;

// The index is moved in place. With a, sep, sep, b, c a step back from 4 lands on 3, and with a,
// sep, b a step forward from 2 passes the end and lands on 0. When no row can be selected the
// index comes back unchanged, even a 3 in an empty list.
TEST(Modal, SelectionSkipsSeparatorsAndWraps) {
    struct Case {
        std::vector<std::string_view> ids;
        size_t from;
        int step;
        size_t want;
    } cases[] = {
        {{"a", "sep", "b"}, 0, +1, 2},
        {{"a", "sep", "b"}, 2, +1, 0},
        {{"a", "sep", "b"}, 0, -1, 2},
        {{"a", "sep", "sep", "b", "c"}, 4, -1, 3},
        {{"a", "b", "c"}, 1, +1, 2},
        {{"a"}, 0, +1, 0},
        {{"sep", "sep"}, 1, +1, 1},  // separators only: stays
        {{}, 3, +1, 3},              // nothing to move over
    };
    for (const auto& c : cases) {
        std::vector<ModalButton> buttons;
        // The labels are all empty, so a separator can be told from a button by the id "sep"
        // alone.
        for (auto id : c.ids) buttons.push_back({"", id});
        size_t sel = c.from;
        modal_move_selection(sel, buttons, c.step);
        EXPECT_EQ(sel, c.want) << "from " << c.from << " step " << c.step << " over " << c.ids.size();
    }
}

TEST(Modal, ConstructorsFillTheRecord) {
    FakeClock clock;
    Modal input = open_text_input(ModalPurpose::for_game(ModalPurpose::RenameGame, "abc"), "Rename", "hint", "Hello", false);
    const TextInputKind* t = text_input_of(input);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->field.chars.size(), 5u);
    EXPECT_EQ(t->field.cursor, 5u);
    EXPECT_EQ(t->max_chars, 4000u);
    EXPECT_FALSE(t->masked);
    EXPECT_FALSE(t->keyboard);
    EXPECT_EQ(input.purpose.tag, ModalPurpose::RenameGame);
    EXPECT_EQ(input.purpose.game_id, "abc");
    EXPECT_EQ(input.opened, clock.mono());
    EXPECT_TRUE(input.hit_rects.empty());
    EXPECT_EQ(input.panel_rect, Rect{});

    Modal confirm = open_confirm(ModalPurpose::ExitLauncher, "Exit?", {"line"}, "Exit", true);
    const auto& c = std::get<ConfirmKind>(confirm.kind);
    EXPECT_EQ(c.side, 1u);  // cancel selected first: an immediate accept cancels
    EXPECT_EQ(c.cancel_label, "Cancel");
    EXPECT_TRUE(c.danger);

    Modal menu = open_menu(ModalPurpose::GameMenu, "Game", buttons_of({"play", "sep", "details"}));
    const auto& list = std::get<ButtonListKind>(menu.kind);
    EXPECT_TRUE(list.centred());
    EXPECT_EQ(list.selection, 0u);
    Modal at = open_menu_at(ModalPurpose::AddGamesMenu, buttons_of({"files"}), 900, 80);
    EXPECT_TRUE(at.title.empty());
    EXPECT_FALSE(std::get<ButtonListKind>(at.kind).centred());

    Modal msg = open_message("About", {"a", "b"});
    EXPECT_EQ(msg.purpose.tag, ModalPurpose::Info);
    EXPECT_EQ(std::get<MessageTextKind>(msg.kind).lines.size(), 2u);

    // The keyboard takes the dialog's multi-line flag; other kinds pass through untouched.
    Modal editor = with_keyboard(open_text_input(ModalPurpose::GamesFoldersEditor, "Folders", "", "", true), true);
    ASSERT_TRUE(text_input_of(editor)->keyboard);
    EXPECT_TRUE(text_input_of(editor)->keyboard->multiline);
    // The key cursor starts on the first letter row, not on row 0. Column 0 there types q, which
    // the later keyboard tests rely on.
    EXPECT_EQ(text_input_of(editor)->keyboard->row, 1u);
    // Passing false takes the keyboard away again. The move gives the editor's contents up, so
    // this is its last use, and the pointer from text_input_of is good only within this statement
    // because the returned Modal is a temporary.
    EXPECT_FALSE(text_input_of(with_keyboard(std::move(editor), false))->keyboard);
    Modal same = with_keyboard(open_message("x", {}), true);
    EXPECT_TRUE(std::holds_alternative<MessageTextKind>(same.kind));
}

// The back id names the button that the Back action stands for. While downloading that is "hide"
// and not "cancel", so backing out of the panel does not choose to cancel. The buttons depend on
// the kind of state: a download gives the same two with and without progress numbers.
TEST(Modal, FirmwarePanelButtonsPerState) {
    struct Case {
        FirmwarePanelState state;
        std::vector<std::string_view> ids;
        std::string_view back;
    } cases[] = {
        {PanelOffer{}, {"download", "pick", "later"}, "later"},
        {PanelDownloading{}, {"hide", "cancel"}, "hide"},
        {PanelDownloading{DownloadProgress{PhaseTransferring{}, 5, 10, 1}}, {"hide", "cancel"}, "hide"},
        {PanelInstalling{42}, {"hide"}, "hide"},
        {PanelFailed{"x"}, {"retry", "browser", "pick", "close"}, "close"},
    };
    for (const auto& c : cases) {
        std::vector<std::string_view> ids;
        for (const PanelButton& b : firmware_panel_buttons(c.state)) ids.push_back(b.id);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(firmware_panel_back_id(c.state), c.back);
    }
    EXPECT_EQ(firmware_panel_buttons(PanelFailed{})[1].label, "Get it from Sony's website instead");
}

// Confirmations and firmware panels have an entrance of 250 ms: at 249 ms after opening they still
// want a redraw, at 250 ms no more. Downloading and installing go on wanting one after that
// because their progress is live. Messages, menus and text inputs without the on-screen keyboard
// want none, even at the start.
TEST(Modal, WantsRedrawDuringEntrancesAndLiveProgress) {
    FakeClock clock;
    struct Case {
        Modal modal;
        bool at_start, after;
    } cases[] = {
        {open_confirm(ModalPurpose::ExitLauncher, "t", {}, "Exit", true), true, false},
        {open_firmware_panel(PanelOffer{}), true, false},
        {open_firmware_panel(PanelFailed{"no"}), true, false},
        {open_firmware_panel(PanelDownloading{}), true, true},
        {open_firmware_panel(PanelInstalling{3}), true, true},
        {open_message("t", {"a"}), false, false},
        {open_menu(ModalPurpose::GameMenu, "t", buttons_of({"a"})), false, false},
        {open_text_input(ModalPurpose::LibrarySearch, "t", "", "", false), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(modal_wants_redraw(c.modal, c.modal.opened + milliseconds(249)), c.at_start) << c.modal.kind.index();
        EXPECT_EQ(modal_wants_redraw(c.modal, c.modal.opened + milliseconds(250)), c.after) << c.modal.kind.index();
    }
}

// A test App with a clock that moves only when told and silent sounds that can be read back.
struct ModalEnv {
    ScopedDataDir data;
    FakeClock clock;
    HeardSounds sounds;
    TestApp t = make_test_app();
};

TEST(Modal, FirmwarePanelUpdates) {
    ModalEnv env;
    // Structured bindings cannot be left out one by one, so the attribute keeps the names a test
    // does not use from raising warnings.
    [[maybe_unused]] auto& [data, clock, sounds, t] = env;
    App& app = *t;
    app.modal = open_firmware_panel(PanelOffer{});
    // The reference points into app.modal and is read again after each update, which works as long
    // as the dialog keeps its kind. It must not be used once the confirmation replaces the panel
    // further down.
    auto& panel = std::get<FirmwarePanelKind>(app.modal->kind);
    panel.selection = 2;
    // Moves the time away from the moment of opening. Otherwise a restarted entrance and an
    // untouched one would carry the same time.
    clock.advance(milliseconds(500));
    int redraws = t.window->redraws;

    // A new kind of state starts over: first button, entrance again.
    update_firmware_panel(app, PanelDownloading{DownloadProgress{PhaseLocating{}, 0, 0, 0}});
    EXPECT_EQ(panel.selection, 0u);
    EXPECT_EQ(app.modal->opened, clock.mono());
    EXPECT_GT(t.window->redraws, redraws);

    // More of the same kind only replaces the numbers.
    panel.selection = 1;
    clock.advance(milliseconds(500));
    // Still PanelDownloading, only with another phase inside, so the user's selection and the
    // entrance time must survive. Resetting them here would throw the selection back to the first
    // button with each progress report.
    update_firmware_panel(app, PanelDownloading{DownloadProgress{PhaseTransferring{}, 100, 1000, 50}});
    EXPECT_EQ(panel.selection, 1u);
    EXPECT_EQ(app.modal->opened, clock.mono() - milliseconds(500));
    EXPECT_EQ(std::get<PanelDownloading>(panel.state).progress.bytes_done, 100u);

    // Without an open panel nothing is changed or opened.
    app.modal = open_confirm(ModalPurpose::ExitLauncher, "Exit?", {}, "Exit", true);
    update_firmware_panel(app, PanelFailed{"x"});
    EXPECT_TRUE(std::holds_alternative<ConfirmKind>(app.modal->kind));
    app.modal.reset();
    update_firmware_panel(app, PanelOffer{});
    EXPECT_FALSE(app.modal);
}

// Runs the actions one after the other and gives the last answer, with the sounds of that step.
ModalResult answer_after(Modal& m, std::initializer_list<Action> actions) {
    // Answers before the last one are dropped. The selection stays in the dialog, so a later call
    // with the same Modal goes on from where this one stopped.
    ModalResult r;
    for (Action a : actions) r = modal_answer(m, a);
    return r;
}

TEST(Modal, ListAnswers) {
    ModalEnv env;
    [[maybe_unused]] auto& [data, clock, sounds, t] = env;
    Modal single = open_menu(ModalPurpose::GameMenu, "", buttons_of({"only"}));
    EXPECT_EQ(answer_after(single, {Action::Down}), ModalResult::NoAnswer);
    EXPECT_TRUE(sounds.heard("move"));  // even when the selection cannot change
    EXPECT_EQ(std::get<ButtonListKind>(single.kind).selection, 0u);
    EXPECT_EQ(answer_after(single, {Action::Accept}), ModalResult::button_chosen(0));

    Modal menu = open_menu(ModalPurpose::GameMenu, "", buttons_of({"a", "sep", "b", "c"}));
    // Down from row 0 passes the separator at 1 and lands on 2. The answer carries the row's index
    // with separators counted, not its position among the buttons.
    EXPECT_EQ(answer_after(menu, {Action::Down, Action::Accept}), ModalResult::button_chosen(2));
    // Goes on from row 2: the first Up skips the separator to 0, the second wraps to 3.
    EXPECT_EQ(answer_after(menu, {Action::Up, Action::Up, Action::Accept}), ModalResult::button_chosen(3));
    EXPECT_EQ(answer_after(menu, {Action::Left, Action::Right, Action::Search}), ModalResult::NoAnswer);
    EXPECT_EQ(std::get<ButtonListKind>(menu.kind).selection, 3u);
    EXPECT_EQ(answer_after(menu, {Action::Back}), ModalResult::Closed);

    Modal msg = open_message("t", {"a"});
    EXPECT_EQ(answer_after(msg, {Action::Accept}), ModalResult::Closed);
    EXPECT_EQ(answer_after(msg, {Action::Back}), ModalResult::Closed);
    EXPECT_EQ(answer_after(msg, {Action::Down}), ModalResult::NoAnswer);
}

// Side 0 confirms and side 1 cancels. A direction flips the side, whichever direction it is: Left
// from 1 gives 0 and confirms, a second Left gives 1 again and closes. Accept then answers for the
// selected side.
TEST(Modal, ConfirmSides) {
    ModalEnv env;
    [[maybe_unused]] auto& [data, clock, sounds, t] = env;
    struct Case {
        std::vector<Action> moves;
        ModalResult want;
    } cases[] = {
        {{}, ModalResult::Closed},  // the cancel side is selected first
        {{Action::Left}, ModalResult::Confirmed},
        {{Action::Left, Action::Left}, ModalResult::Closed},
        {{Action::Up}, ModalResult::Confirmed},
        {{Action::Down, Action::Right}, ModalResult::Closed},
        {{Action::Search}, ModalResult::Closed},  // other actions move nothing
    };
    for (const auto& c : cases) {
        Modal m = open_confirm(ModalPurpose::RemoveGame, "Remove?", {}, "Remove", true);
        for (Action a : c.moves) EXPECT_EQ(modal_answer(m, a), ModalResult::NoAnswer);
        EXPECT_EQ(modal_answer(m, Action::Accept), c.want) << c.moves.size();
        // Back closes from either side. The dialog can still be asked after Accept because
        // modal_answer only reports an answer and leaves closing to the caller.
        EXPECT_EQ(modal_answer(m, Action::Back), ModalResult::Closed);
    }
}

TEST(Modal, FirmwarePanelAnswers) {
    ModalEnv env;
    [[maybe_unused]] auto& [data, clock, sounds, t] = env;
    Modal installing = open_firmware_panel(PanelInstalling{3});
    // There is one button, so the moves wrap onto it and the selection stays at 0, but the move
    // sound still plays.
    EXPECT_EQ(answer_after(installing, {Action::Up, Action::Down, Action::Left}), ModalResult::NoAnswer);
    EXPECT_TRUE(sounds.heard("move"));
    EXPECT_EQ(std::get<FirmwarePanelKind>(installing.kind).selection, 0u);
    EXPECT_EQ(answer_after(installing, {Action::Back}), ModalResult::panel_button("hide"));
    EXPECT_EQ(answer_after(installing, {Action::Accept}), ModalResult::panel_button("hide"));

    Modal failed = open_firmware_panel(PanelFailed{"no"});
    EXPECT_EQ(answer_after(failed, {Action::Up, Action::Accept}), ModalResult::panel_button("close"));  // wraps to the last
    // Goes on from the last button, index 3, and wraps forward to 0. The Back below then gives
    // "close" although "retry" is selected, so it does not depend on the selection.
    EXPECT_EQ(answer_after(failed, {Action::Right, Action::Accept}), ModalResult::panel_button("retry"));
    EXPECT_EQ(answer_after(failed, {Action::Back}), ModalResult::panel_button("close"));
    Modal offer = open_firmware_panel(PanelOffer{});
    EXPECT_EQ(answer_after(offer, {Action::Back}), ModalResult::panel_button("later"));

    // After a state change the selection starts over, so accept takes the new first button.
    App& app = *t;
    app.modal = open_firmware_panel(PanelFailed{"no"});
    // Index 3 is the last of the four buttons in the failed state, while an offer has three, 0 to
    // 2. Keeping the selection over the change would leave it past the end of the new list.
    std::get<FirmwarePanelKind>(app.modal->kind).selection = 3;
    EXPECT_EQ(modal_answer(*app.modal, Action::Accept), ModalResult::panel_button("close"));
    update_firmware_panel(app, PanelOffer{});
    EXPECT_EQ(modal_answer(*app.modal, Action::Accept), ModalResult::panel_button("download"));
}

// Without the on-screen keyboard, Remove leaves the text alone, whereas with it the same action
// deletes a character. Accept finishes a single-line field but not a multi-line one.
TEST(Modal, TextInputWithoutKeyboard) {
    ModalEnv env;
    [[maybe_unused]] auto& [data, clock, sounds, t] = env;
    Modal single = open_text_input(ModalPurpose::LibrarySearch, "Search", "", "x", false);
    Modal multi = open_text_input(ModalPurpose::GamesFoldersEditor, "Folders", "", "x", true);
    EXPECT_EQ(modal_answer(single, Action::Accept), ModalResult::TextEntered);
    EXPECT_EQ(modal_answer(multi, Action::Accept), ModalResult::NoAnswer);  // Enter adds a line there
    for (Modal* m : {&single, &multi}) {
        EXPECT_EQ(modal_answer(*m, Action::Back), ModalResult::Closed);
        EXPECT_EQ(modal_answer(*m, Action::QuickMenu), ModalResult::NoAnswer);
        EXPECT_EQ(modal_answer(*m, Action::Remove), ModalResult::NoAnswer);
        EXPECT_EQ(text_field_string(text_input_of(*m)->field), "x");
    }
}

// Accept presses the key under the key cursor, and several actions are shortcuts that work from
// any key: QuickMenu and Settings finish like DONE, Remove and Details delete, Search types a
// space. PageLeft and PageRight move the text cursor, from 2 to 1, or not at all when it is
// already at the end. Typing plays the move sound even if the field is full; deleting and
// finishing do not.
TEST(Modal, TextInputWithKeyboard) {
    ModalEnv env;
    [[maybe_unused]] auto& [data, clock, sounds, t] = env;
    struct Case {
        const char* start;     // the field's text, cursor at the end
        size_t row, col;       // the key cursor
        bool shift;
        Action action;
        ModalResult want;
        const char* text;      // the field afterwards
        size_t cursor;
        bool move_sound;
    } cases[] = {
        {"ab", 1, 0, false, Action::Accept, ModalResult::NoAnswer, "abq", 3, true},
        {"ab", 1, 0, true, Action::Accept, ModalResult::NoAnswer, "abQ", 3, true},
        {"abcde", 1, 0, false, Action::Accept, ModalResult::NoAnswer, "abcde", 5, true},  // full: still the sound
        {"ab", 4, 0, false, Action::Accept, ModalResult::NoAnswer, "ab", 2, false},       // SHIFT: silent
        {"ab", 4, 2, false, Action::Accept, ModalResult::NoAnswer, "ab ", 3, true},       // SPACE
        {"ab", 4, 3, false, Action::Accept, ModalResult::NoAnswer, "a", 1, false},        // DELETE
        {"ab", 4, 4, false, Action::Accept, ModalResult::TextEntered, "ab", 2, false},    // DONE
        {"ab", 1, 0, false, Action::QuickMenu, ModalResult::TextEntered, "ab", 2, false},
        {"ab", 1, 0, false, Action::Settings, ModalResult::TextEntered, "ab", 2, false},
        {"ab", 1, 0, false, Action::Remove, ModalResult::NoAnswer, "a", 1, false},
        {"ab", 1, 0, false, Action::Details, ModalResult::NoAnswer, "a", 1, false},
        {"ab", 1, 0, false, Action::Search, ModalResult::NoAnswer, "ab ", 3, true},
        {"abcde", 1, 0, false, Action::Search, ModalResult::NoAnswer, "abcde", 5, true},
        {"ab", 1, 0, false, Action::PageLeft, ModalResult::NoAnswer, "ab", 1, false},
        {"ab", 1, 0, false, Action::PageRight, ModalResult::NoAnswer, "ab", 2, false},
        {"ab", 1, 0, false, Action::First, ModalResult::NoAnswer, "ab", 2, true},
        {"ab", 1, 0, false, Action::Fullscreen, ModalResult::NoAnswer, "ab", 2, false},
        {"ab", 1, 0, false, Action::Right, ModalResult::NoAnswer, "ab", 2, true},
        {"ab", 1, 0, false, Action::Back, ModalResult::Closed, "ab", 2, false},
    };
    for (const auto& c : cases) {
        Modal m = with_keyboard(open_text_input(ModalPurpose::LibrarySearch, "Search", "", c.start, false), true);
        TextInputKind& in = *text_input_of(m);
        // Lowered from the default of 4000 so that "abcde" fills the field and one more character
        // has to be refused.
        in.max_chars = 5;
        in.keyboard->row = c.row;
        in.keyboard->col = c.col;
        in.keyboard->shift = c.shift;
        // The environment is shared by all cases, so sounds of the case before would otherwise
        // count here.
        sounds.clear();
        EXPECT_EQ(modal_answer(m, c.action), c.want) << c.start << " action " << int(c.action);
        EXPECT_EQ(text_field_string(in.field), c.text) << int(c.action);
        EXPECT_EQ(in.field.cursor, c.cursor) << int(c.action);
        EXPECT_EQ(sounds.heard("move"), c.move_sound) << int(c.action);
    }
}

// The caret is timed from Modal::opened, so a keyboard action sets that time to now. Back leaves
// it alone: after 700 ms it still holds the opening time, while Fullscreen moves it to the current
// one.
TEST(Modal, KeyboardActionsRestartTheCaretExceptBack) {
    ModalEnv env;
    [[maybe_unused]] auto& [data, clock, sounds, t] = env;
    Modal m = with_keyboard(open_text_input(ModalPurpose::LibrarySearch, "Search", "", "", false), true);
    MonoTime opened = m.opened;
    clock.advance(milliseconds(700));
    modal_answer(m, Action::Back);
    EXPECT_EQ(m.opened, opened);
    modal_answer(m, Action::Fullscreen);  // even an action that does nothing else
    EXPECT_EQ(m.opened, clock.mono());

    // Favourite and options toggle shift, which then applies to one character.
    EXPECT_EQ(modal_answer(m, Action::Options), ModalResult::NoAnswer);
    EXPECT_TRUE(text_input_of(m)->keyboard->shift);
    // The key cursor rests on q. The first press uses up the shift and gives Q, the second gives
    // q, so Favourite afterwards switches shift on again and not off.
    modal_answer(m, Action::Accept);
    modal_answer(m, Action::Accept);
    EXPECT_EQ(text_field_string(text_input_of(m)->field), "Qq");
    modal_answer(m, Action::Favourite);
    EXPECT_TRUE(text_input_of(m)->keyboard->shift);
}

// Left yields no answer, so the dialog has to stay in app.modal with its new side selected. The
// Accept after it then confirms and requests the exit; without the Left it would have met the
// cancel side and just closed.
TEST(Modal, HandleActionAppliesTheAnswer) {
    ModalEnv env;
    [[maybe_unused]] auto& [data, clock, sounds, t] = env;
    App& app = *t;
    modal_handle_action(app, Action::Accept);  // nothing open: nothing happens
    EXPECT_FALSE(app.modal);

    app.modal = open_confirm(ModalPurpose::ExitLauncher, "Exit?", {}, "Exit", true);
    modal_handle_action(app, Action::Left);
    ASSERT_TRUE(app.modal);
    modal_handle_action(app, Action::Accept);
    EXPECT_FALSE(app.modal);
    EXPECT_TRUE(app.exit_requested);

    app.modal = open_menu(ModalPurpose::GameMenu, "", buttons_of({"a"}));
    // Drops the sounds of the confirmation above, so the back sound has to come from closing this
    // menu.
    sounds.clear();
    modal_handle_action(app, Action::Back);
    EXPECT_FALSE(app.modal);
    EXPECT_TRUE(sounds.heard("back"));
}

}  // namespace

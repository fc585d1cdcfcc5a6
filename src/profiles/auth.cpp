// The profile screen's state and input: the chooser's selection, the forms' focus and fields, the
// text dialog for a field, the Back rule that quits, and the profile menu's colour and switch.
#include "profiles/auth.h"

#include <algorithm>
#include <array>

#include "app/app.h"
#include "app/picture_jobs.h"
#include "app/toast.h"
#include "core/log.h"
#include "core/utf8.h"
#include "launch/runner.h"
#include "platform/audio.h"
#include "profiles/avatars.h"
#include "profiles/db.h"
#include "profiles/passwords.h"
#include "system/sounds.h"
#include "ui/modal.h"

namespace {

using std::chrono::milliseconds;

// The order of each row table is the focus order: auth.focus is an index into it, and Enter on a
// text row looks at the entry after it to choose between stepping on and submitting.
constexpr std::array<AuthItem, 4> kSignInRows = {AuthItem::Password, AuthItem::AutoSignIn, AuthItem::Submit,
                                                 AuthItem::Back};
// Enter walks Gamertag, Password, Confirm and then submits, because Colour, the row after Confirm,
// holds no text. Picture and the rows below are reached by the arrows, Tab or the pointer.
constexpr std::array<AuthItem, 8> kCreateRows = {AuthItem::Gamertag, AuthItem::Password,   AuthItem::Confirm,
                                                 AuthItem::Colour,   AuthItem::Picture,    AuthItem::AutoSignIn,
                                                 AuthItem::Submit,   AuthItem::Back};
// The current password comes first, so it has the focus when the form opens with focus 0.
constexpr std::array<AuthItem, 5> kChangeRows = {AuthItem::CurrentPassword, AuthItem::Password, AuthItem::Confirm,
                                                 AuthItem::Submit, AuthItem::Back};
constexpr std::array<AuthItem, 3> kRemoveRows = {AuthItem::Password, AuthItem::Submit, AuthItem::Back};

// Counted in decoded characters, not bytes: printable_prefix and insert_into both count that way.
constexpr size_t kGamertagLimit = 15, kPasswordLimit = 64;
// Back twice on the chooser within this closes the launcher.
constexpr double kQuitWindow = 3.0;

// A focus move or an edit ends the page's entrance at once and shows the caret.
MonoTime settled_now() { return mono_now() - milliseconds(400); }

// Null for rows that hold no text. text_row_key uses the result without a test, so an item that
// is_text_item accepts needs a case here.
TextField* field_of(AuthScreen& auth, AuthItem item) {
    switch (item) {
        case AuthItem::Gamertag: return &auth.gamertag;
        case AuthItem::CurrentPassword: return &auth.current_password;
        case AuthItem::Password: return &auth.password;
        case AuthItem::Confirm: return &auth.confirm;
        default: return nullptr;
    }
}

size_t field_limit(AuthItem item) { return item == AuthItem::Gamertag ? kGamertagLimit : kPasswordLimit; }

// The C0 range, DEL and the C1 range, in code points.
bool is_control_char(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// The text without control characters, at most `room` characters of it.
std::string printable_prefix(std::string_view text, size_t room) {
    std::string out;
    out.reserve(text.size());
    size_t kept = 0;
    for (size_t pos = 0; pos < text.size() && kept < room;) {
        const char32_t c = utf8_next(text, pos);
        // A dropped character takes no room: "a", a tab and "b" with room for 2 give "ab".
        if (is_control_char(c)) continue;
        utf8_append(out, c);
        ++kept;
    }
    return out;
}

// None when the mode's form has no such row, as for Colour on the sign-in form or for any item on
// the chooser.
std::optional<size_t> row_of(AuthMode mode, AuthItem item) {
    auto rows = auth_rows(mode);
    auto it = std::find(rows.begin(), rows.end(), item);
    if (it == rows.end()) return std::nullopt;
    return size_t(it - rows.begin());
}

struct FieldDialog {
    const char* title;
    const char* hint;
};

// The default case serves AuthItem::Password; open_field_dialog has already turned away items
// without a field.
FieldDialog field_dialog(AuthItem item) {
    switch (item) {
        case AuthItem::Gamertag: return {"Gamertag", "Letters, numbers and spaces (3 to 15 characters)."};
        case AuthItem::CurrentPassword: return {"Current password", "The password you sign in with now."};
        case AuthItem::Confirm: return {"Confirm password", "Type the new password again."};
        default: return {"Password", "At least 4 characters."};
    }
}

// The item travels in the dialog's purpose as a uint8_t, the form in which set_auth_field_text
// takes a field and casts it back.
void open_field_dialog(App& app, AuthItem item) {
    TextField* field = field_of(app.auth, item);
    if (!field) return;
    const FieldDialog d = field_dialog(item);
    SecretText initial(text_field_string(*field));
    Modal modal = open_text_input(ModalPurpose::for_auth_field(uint8_t(item)), d.title, d.hint, initial.text, false);
    if (TextInputKind* input = text_input_of(modal)) {
        // The same limit that insert_into applies when the text is put into the field.
        input->max_chars = field_limit(item);
        // Only the gamertag is shown in clear; the other three fields are passwords.
        input->masked = item != AuthItem::Gamertag;
        input->keyboard = make_osk_state(false);
    }
    app.modal = std::move(modal);
}

// The profile the chooser's tile stands for; none for the new-profile tile.
const Profile* tile_profile(const AuthScreen& auth, size_t index) {
    return index < auth.profiles.size() ? &auth.profiles[index] : nullptr;
}

// Accept on a chooser tile: its sign-in form, or the create form on the last tile.
void open_tile(App& app, size_t index) {
    play_sound("select");
    if (const Profile* p = tile_profile(app.auth, index))
        open_auth_screen(app, AuthMode::SignIn, p->id);
    else
        open_auth_screen(app, AuthMode::Create, std::nullopt);
}

// The tiles form one line for input, so Up equals Left and Down equals Right.
void chooser_action(App& app, Action action) {
    AuthScreen& auth = app.auth;
    switch (action) {
        case Action::Up:
        case Action::Left: move_profile_selection(app, -1); break;
        case Action::Down:
        case Action::Right: move_profile_selection(app, +1); break;
        // move_profile_selection clamps the step, so a large one means "to the end": from tile 2,
        // 2 - 1000 = -998 becomes tile 0.
        case Action::First: move_profile_selection(app, -1000); break;
        case Action::Last: move_profile_selection(app, +1000); break;
        case Action::Accept: open_tile(app, auth.selection); break;
        case Action::Back: auth_back(app); break;
        case Action::Remove:
        case Action::Options:
        case Action::Details:
            // The new-profile tile has no profile, so there is nothing to remove and the press
            // does nothing.
            if (const Profile* p = tile_profile(auth, auth.selection)) {
                play_sound("warn");
                open_auth_screen(app, AuthMode::Remove, p->id);
            }
            break;
        default: break;
    }
}

void move_focus(App& app, int delta) {
    AuthScreen& auth = app.auth;
    const auto n = int64_t(auth_rows(auth.mode).size());
    // The chooser has no rows, and the remainder below would divide by zero.
    if (n == 0) return;
    // Wraps at both ends. The second remainder is needed because % keeps the sign: on the sign-in
    // form's 4 rows, Up from row 0 gives (-1 % 4 + 4) % 4 = 3.
    auth.focus = size_t(((int64_t(auth.focus) + delta) % n + n) % n);
    auth.form_time = settled_now();
    play_sound("move");
}

// Left and Right change the value of the colour and switch rows, and hop between Submit and Back.
// On other rows they do nothing.
void form_sideways(App& app, int d) {
    AuthScreen& auth = app.auth;
    switch (focused_auth_item(auth)) {
        case AuthItem::Colour:
            // Keeps the colour in 0 to 9 in both directions: 0 - 1 gives (-1 + 10) % 10 = 9, and 9
            // + 1 gives 0.
            auth.colour = ((auth.colour + d) % 10 + 10) % 10;
            play_sound("move");
            break;
        case AuthItem::AutoSignIn:
            auth.auto_sign_in = !auth.auto_sign_in;
            play_sound("select");
            break;
        // Either direction leads to the other button; value_or leaves the focus alone in a form
        // without that row.
        case AuthItem::Submit: auth.focus = row_of(auth.mode, AuthItem::Back).value_or(auth.focus); break;
        case AuthItem::Back: auth.focus = row_of(auth.mode, AuthItem::Submit).value_or(auth.focus); break;
        default: break;
    }
}

// Accept on a text row opens the field's dialog here, while the keyboard's Enter on such a row
// goes through text_row_key and steps on or submits instead.
void form_action(App& app, Action action) {
    const AuthItem item = focused_auth_item(app.auth);
    switch (action) {
        case Action::Up: move_focus(app, -1); break;
        case Action::Down: move_focus(app, +1); break;
        case Action::Left: form_sideways(app, -1); break;
        case Action::Right: form_sideways(app, +1); break;
        case Action::Accept:
            if (is_text_item(item)) {
                open_field_dialog(app, item);
                play_sound("select");
            } else if (item != AuthItem::None) {
                activate_auth_item(app, item);
            }
            break;
        case Action::Back: auth_back(app); break;
        case Action::Settings:
        case Action::QuickMenu:
            // A controller's Start/Menu submits from a text field.
            if (is_text_item(item)) submit_auth_form(app);
            break;
        default: break;
    }
}

// Accept, Back and Remove ignore key repeats. Otherwise a held Escape would count as the second
// Back and close the launcher, and a held Enter would open a tile unasked. Moves do repeat.
std::optional<Action> chooser_key_action(const KeyEvent& key, uint32_t modifiers) {
    switch (key.named) {
        case NamedKey::Enter:
        case NamedKey::Space: return key.repeat ? std::nullopt : std::optional(Action::Accept);
        case NamedKey::Tab: return (modifiers & kModShift) ? Action::Left : Action::Right;
        case NamedKey::ArrowDown:
        case NamedKey::ArrowRight: return Action::Right;
        case NamedKey::ArrowLeft:
        case NamedKey::ArrowUp: return Action::Left;
        case NamedKey::End: return Action::Last;
        case NamedKey::Home: return Action::First;
        case NamedKey::Backspace:
        case NamedKey::Escape: return key.repeat ? std::nullopt : std::optional(Action::Back);
        case NamedKey::Delete: return key.repeat ? std::nullopt : std::optional(Action::Remove);
        default: return std::nullopt;
    }
}

// Tab, Down, Up and Escape work the same on every row of a form; true when the key was one.
bool form_navigation_key(App& app, const KeyEvent& key, uint32_t modifiers) {
    switch (key.named) {
        case NamedKey::Tab: step_auth_focus(app, (modifiers & kModShift) ? -1 : +1); return true;
        case NamedKey::ArrowDown: move_focus(app, +1); return true;
        case NamedKey::ArrowUp: move_focus(app, -1); return true;
        // Repeats count here, but once the first Escape has led to the chooser, chooser_key_action
        // ignores the rest of them.
        case NamedKey::Escape: auth_back(app); return true;
        default: return false;
    }
}

// The shared navigation keys are tried first. Left and Right then go the same way as a
// controller's, through auth_action to form_sideways.
void control_row_key(App& app, AuthItem item, const KeyEvent& key, uint32_t modifiers) {
    if (form_navigation_key(app, key, modifiers)) return;
    switch (key.named) {
        case NamedKey::Enter:
            // A held Enter acts once, so it cannot submit the form again and again.
            if (!key.repeat) activate_auth_item(app, item);
            break;
        case NamedKey::Space: activate_auth_item(app, item); break;
        case NamedKey::ArrowLeft: auth_action(app, Action::Left); break;
        case NamedKey::ArrowRight: auth_action(app, Action::Right); break;
        case NamedKey::Backspace:
        case NamedKey::Delete:
            // Clearing picture_checking as well makes a check still under way drop its result;
            // otherwise the picture just removed would come back when the check ends.
            if (item == AuthItem::Picture) {
                app.auth.picture_path.clear();
                app.auth.picture_checking.clear();
                play_sound("back");
            }
            break;
        default: break;
    }
}

void insert_into(TextField& field, std::string_view text, size_t limit) {
    // The test keeps the unsigned subtraction from wrapping when the field is already full. A
    // gamertag of 13 characters has room for 2, so inserting "abcd" adds "ab".
    const size_t room = field.chars.size() >= limit ? 0 : limit - field.chars.size();
    SecretText kept(printable_prefix(text, room));
    text_insert(field, kept.text);
}

// The order matters: Enter and the navigation keys leave the row, then come the editing keys, then
// Control combinations, and only what remains is typed as text.
void text_row_key(App& app, AuthItem item, const KeyEvent& key, uint32_t modifiers) {
    AuthScreen& auth = app.auth;
    if (key.named == NamedKey::Enter) {
        // The Enter that moved the focus to this row may still be held; its repeats must not run
        // on through the fields and submit the form.
        if (key.repeat) return;
        const auto rows = auth_rows(auth.mode);
        // On the form for changing a password, Enter on row 0 or 1 steps on; on row 2 (Confirm)
        // the next row is Submit, so the form is submitted.
        if (auth.focus + 1 < rows.size() && is_text_item(rows[auth.focus + 1]))
            step_auth_focus(app, +1);
        else
            submit_auth_form(app);
        return;
    }
    if (form_navigation_key(app, key, modifiers)) return;

    // auth_key_input comes here only for rows that is_text_item accepts, which is why the pointer
    // is not tested.
    TextField& field = *field_of(auth, item);
    auth.form_time = settled_now();
    switch (key.named) {
        case NamedKey::ArrowLeft: text_cursor_left(field); return;
        case NamedKey::ArrowRight: text_cursor_right(field); return;
        case NamedKey::Home: text_cursor_line_start(field); return;
        case NamedKey::End: text_cursor_line_end(field); return;
        case NamedKey::Backspace: text_backspace(field); return;
        case NamedKey::Delete: text_delete(field); return;
        default: break;
    }
    // With Control held nothing is typed: V pastes, and other combinations are swallowed before
    // key.text is looked at.
    if (modifiers & kModControl) {
        // Compares the layout's character, so paste follows the letter V rather than a key
        // position; the capital form covers Shift and Caps Lock.
        if (key.character != "v" && key.character != "V") return;
        if (std::optional<std::string> pasted = read_clipboard_text()) {
            SecretText text(std::move(*pasted));
            std::erase_if(text.text, [](char c) { return c == '\r' || c == '\n'; });
            insert_into(field, text.text, field_limit(item));
        }
        return;
    }
    // A Space press that carries no text still types a space. The else keeps one that does carry
    // text from typing two.
    if (!key.text.empty())
        insert_into(field, key.text, field_limit(item));
    else if (key.named == NamedKey::Space)
        insert_into(field, " ", field_limit(item));
}

}  // namespace

// The spans point at constants that live as long as the program, so callers may keep them. The
// chooser's empty span is what makes focused_auth_item answer None there.
std::span<const AuthItem> auth_rows(AuthMode mode) {
    switch (mode) {
        case AuthMode::SignIn: return kSignInRows;
        case AuthMode::Create: return kCreateRows;
        case AuthMode::ChangePassword: return kChangeRows;
        case AuthMode::Remove: return kRemoveRows;
        case AuthMode::Chooser: break;
    }
    return {};
}

AuthItem focused_auth_item(const AuthScreen& auth) {
    auto rows = auth_rows(auth.mode);
    // The focus can lie outside the rows, as on the chooser, which has none; None then stands for
    // "no row".
    return auth.focus < rows.size() ? rows[auth.focus] : AuthItem::None;
}

// Each change of mode that shows the profile screen passes through here, so no typed password is
// carried from one form to the next. The list is reloaded first because the cases below read
// auth.profiles.
void open_auth_screen(App& app, AuthMode mode, std::optional<int64_t> profile_id) {
    reload_profiles(app);
    AuthScreen& auth = app.auth;
    clear_auth_form(auth);
    auth.mode = mode;
    auth.selected_id = profile_id;
    auth.focus = 0;
    auth.form_time = mono_now();
    auth.error_time.reset();
    // A Back pressed before this opening does not count towards the two that close the launcher.
    auth.last_back.reset();
    switch (mode) {
        case AuthMode::Chooser: auth.return_screen = Screen::Profiles; break;
        case AuthMode::SignIn: {
            auth.auto_sign_in = false;
            // The switch starts as the profile has it stored, and stays off when no profile in the
            // list has the id.
            for (const Profile& p : auth.profiles)
                if (profile_id && p.id == *profile_id) auth.auto_sign_in = p.auto_sign_in;
            auth.return_screen = Screen::Profiles;
            break;
        }
        case AuthMode::Create:
            // Starts from the number of profiles, so new ones tend to differ: the fourth gets
            // colour 3, the eleventh starts again at 0.
            auth.colour = int64_t(auth.profiles.size() % 10);
            // Automatic sign-in is proposed only for the first profile.
            auth.auto_sign_in = auth.profiles.empty();
            auth.return_screen = Screen::Profiles;
            break;
        case AuthMode::ChangePassword:
        // return_screen is left as it was, since auth_back uses it to choose between Settings and
        // the chooser. After the chooser has been open it is Profiles.
        case AuthMode::Remove: break;
    }
    // Going from the chooser to a form stays on the same screen and runs no page transition.
    if (app.screen != Screen::Profiles) {
        app.screen = Screen::Profiles;
        start_page_transition(app);
    }
    refresh_backdrop(app, std::nullopt);
    request_redraw(app);
}

void auth_action(App& app, Action action) {
    if (app.auth.mode == AuthMode::Chooser)
        chooser_action(app, action);
    else
        form_action(app, action);
}

void auth_key_input(App& app, const KeyEvent& key, uint32_t modifiers) {
    AuthScreen& auth = app.auth;
    // Cleared before the key is handled, so an error raised by this very key stays on show.
    auth.error.clear();
    if (auth.mode == AuthMode::Chooser) {
        if (auto action = chooser_key_action(key, modifiers)) auth_action(app, *action);
        return;
    }
    const AuthItem item = focused_auth_item(auth);
    // Without a focused row the form can still be left or moved through.
    if (item == AuthItem::None)
        (void)form_navigation_key(app, key, modifiers);
    else if (is_text_item(item))
        text_row_key(app, item, key, modifiers);
    else
        control_row_key(app, item, key, modifiers);
}

// Works on the rectangles in auth.hit_rects, which may be older than the present mode, so each
// index is checked against the current rows or profiles before use.
void auth_pointer_click(App& app, float x, float y) {
    AuthScreen& auth = app.auth;
    const auto hit =
        std::find_if(auth.hit_rects.begin(), auth.hit_rects.end(), [&](const AuthHit& r) { return r.rect.contains(x, y); });
    if (hit == auth.hit_rects.end()) return;
    const AuthHit r = *hit;
    if (r.kind == AuthHit::Row) {
        // A rectangle left from a frame drawn before the mode changed stands for no row.
        const auto rows = auth_rows(auth.mode);
        if (r.index >= rows.size()) return;
        auth.focus = size_t(r.index);
        // A click on a text row only gives it the focus; on other rows it acts at once.
        if (!is_text_item(rows[auth.focus])) activate_auth_item(app, rows[auth.focus]);
    } else {
        // An index equal to the number of profiles is the new-profile tile; only larger ones are
        // out of range.
        if (auth.mode != AuthMode::Chooser || r.index > auth.profiles.size()) return;
        // The first click on a tile selects it, and a click on the selected tile opens it.
        if (r.index == auth.selection) {
            open_tile(app, auth.selection);
        } else {
            auth.selection = size_t(r.index);
            auth.selection_time = mono_now();
            play_tick(auth.selection);
        }
    }
    request_redraw(app);
}

void step_auth_focus(App& app, int delta) {
    if (app.auth.mode == AuthMode::Chooser) return;
    move_focus(app, delta);
}

// Stops at the ends instead of wrapping as move_focus does. The last index is the new-profile
// tile, one past the profiles: with 3 profiles the range is 0 to 3.
void move_profile_selection(App& app, int delta) {
    AuthScreen& auth = app.auth;
    const auto last = int64_t(auth.profiles.size());
    const auto index = size_t(std::clamp<int64_t>(int64_t(auth.selection) + delta, 0, last));
    if (index == auth.selection) {
        play_sound("bump");
        return;
    }
    auth.selection = index;
    auth.selection_time = mono_now();
    // Moving to another tile takes back a first Back press, so the next one asks again.
    auth.last_back.reset();
    play_tick(index);
}

void activate_auth_item(App& app, AuthItem item) {
    AuthScreen& auth = app.auth;
    switch (item) {
        case AuthItem::Colour:
            auth.colour = ((auth.colour + 1) % 10 + 10) % 10;
            play_sound("move");
            break;
        case AuthItem::Picture: {
            play_sound("select");
            const std::optional<std::string> chosen = choose_picture_file(app);
            // Closing the file dialog without a choice keeps the picture the form already had.
            if (!chosen) break;
            // Set before the check starts, because the callback accepts its result only while this
            // still names the same file.
            auth.picture_checking = *chosen;
            // The callback holds its own copy of the path and looks up auth again through the App
            // it is given, as the locals here may be gone when it runs.
            check_chosen_picture(app, "profile form picture", *chosen, [chosen = *chosen](App& app, bool opens) {
                AuthScreen& auth = app.auth;
                // The form was left, submitted, or given another picture meanwhile.
                if (auth.mode != AuthMode::Create || auth.picture_checking != chosen) return;
                auth.picture_checking.clear();
                if (opens) {
                    // The path becomes the form's picture only now that it has opened; after a
                    // failure an earlier picture stays.
                    auth.picture_path = chosen;
                    auth.error.clear();
                } else {
                    auth.error = "That picture could not be opened (use a PNG, JPEG, WebP, BMP or GIF).";
                    auth.error_time = mono_now();
                    play_sound("error");
                }
                request_redraw(app);
            });
            break;
        }
        case AuthItem::AutoSignIn:
            auth.auto_sign_in = !auth.auto_sign_in;
            play_sound("select");
            break;
        case AuthItem::Submit: submit_auth_form(app); break;
        case AuthItem::Back: auth_back(app); break;
        default: break;
    }
}

// Puts a dialog's text into its field under the same filter and limit as typing, then moves the
// focus to the next row.
void set_auth_field_text(App& app, uint8_t field, std::string_view text) {
    AuthScreen& auth = app.auth;
    auth.error.clear();
    const auto item = AuthItem(field);
    if (TextField* target = field_of(auth, item)) {
        // Emptied first, so the text replaces the old content and has the field's full limit as
        // room.
        text_wipe(*target);
        insert_into(*target, text, field_limit(item));
    }
    // The chooser has no rows, so the remainder below would divide by zero.
    if (auth.mode == AuthMode::Chooser) return;
    const auto n = auth_rows(auth.mode).size();
    // After Confirm on the create form (row 2) the focus goes to row 3, Colour.
    if (auto row = row_of(auth.mode, item)) auth.focus = (*row + 1) % n;
    auth.form_time = settled_now();
    play_sound("move");
}

// The new colour is worked out from the profile in memory and kept in 0 to 9. A failed write is
// only logged, and the profiles are read again either way.
void change_profile_colour(App& app, int64_t step) {
    if (!app.profile) return;
    if (app.db)
        if (auto stored = run_statement(*app.db, "UPDATE profiles SET colour = ?2 WHERE id = ?1", app.profile->id,
                                        ((app.profile->colour + step) % 10 + 10) % 10);
            !stored)
            log_error("Could not save the profile colour: " + describe_db_error(stored.error()));
    reload_profiles(app);
    play_sound("move");
}

std::optional<std::string> read_clipboard_text() { return clipboard_text(); }

void switch_profile(App& app) {
    // The flag alone does not refuse the switch: poll_running_game is asked as well, and both must
    // say that a game runs.
    if (app.launch.running && poll_running_game(app)) {
        show_toast(app, "Close the game first, then switch profile", 3500, "error");
        return;
    }
    // Signs the profile out but keeps its id for the update below.
    std::optional<Profile> was = std::exchange(app.profile, std::nullopt);
    // Turned off before the chooser opens, since open_auth_screen reads the profiles again. A
    // failure is logged and does not stop the switch.
    if (was && app.db)
        if (auto off = set_auto_sign_in(*app.db, was->id, false); !off)
            log_error("Could not save the automatic sign-in: " + off.error());
    play_sound("back");
    open_auth_screen(app, AuthMode::Chooser, std::nullopt);
}

void auth_back(App& app) {
    AuthScreen& auth = app.auth;
    play_sound("back");
    switch (auth.mode) {
        case AuthMode::Chooser: {
            const MonoTime now = mono_now();
            // Strictly less than the window: after a Back at 10.0 s, one at 12.9 s closes the
            // launcher, while one at 13.0 s counts as a new first press.
            if (auth.last_back && seconds_between(*auth.last_back, now) < kQuitWindow) {
                // A library scan still running is told to stop before the exit is asked for.
                if (app.scan_token) app.scan_token->cancel = true;
                audio_purge();
                app.exit_requested = true;
            } else {
                auth.last_back = now;
                show_toast(app, "Press Back again to close URVO", 3000);
            }
            break;
        }
        case AuthMode::SignIn: open_auth_screen(app, AuthMode::Chooser, std::nullopt); break;
        case AuthMode::Create:
            if (auth.profiles.empty())
                show_toast(app, "Create a profile to start playing (Esc twice on the next screen closes URVO)", 4000);
            open_auth_screen(app, AuthMode::Chooser, std::nullopt);
            break;
        case AuthMode::ChangePassword:
        case AuthMode::Remove:
            // The way back to Settings does not pass through open_auth_screen, so the typed
            // passwords are wiped here.
            clear_auth_form(auth);
            // Settings is shown again only while a profile is signed in; without one the chooser
            // takes its place.
            if (auth.return_screen == Screen::Settings && app.profile) {
                app.screen = Screen::Settings;
                start_page_transition(app);
            } else {
                open_auth_screen(app, AuthMode::Chooser, std::nullopt);
            }
            break;
    }
    request_redraw(app);
}

void set_auth_error(App& app, std::string text) {
    app.auth.error = std::move(text);
    // Starts the 0.45 seconds for which auth_animating reports the error as moving.
    app.auth.error_time = mono_now();
    play_sound("error");
}

// Wipes all four text fields whatever the mode. Focus, colour and the sign-in switch are left for
// open_auth_screen to set. An empty picture_checking also makes a check under way drop its result.
void clear_auth_form(AuthScreen& auth) {
    for (TextField* field : {&auth.gamertag, &auth.current_password, &auth.password, &auth.confirm}) text_wipe(*field);
    auth.picture_path.clear();
    auth.picture_checking.clear();
    auth.error.clear();
}

// True while the form's entrance, a selection change or an error is still moving. settled_now puts
// form_time 400 ms back, so a focus move or an edit does not start the 0.4 s entrance again.
bool auth_animating(const App& app, MonoTime now) {
    const AuthScreen& auth = app.auth;
    const auto since = [&](MonoTime t) { return float(seconds_between(t, now)); };
    return since(auth.form_time) < 0.4f || since(auth.selection_time) < 0.35f ||
           (auth.error_time && since(*auth.error_time) < 0.45f);
}

bool auth_text_field_focused(const App& app) {
    // The screen is tested too, because the mode and focus keep their values while another screen
    // is shown.
    return app.screen == Screen::Profiles && is_text_item(focused_auth_item(app.auth));
}

#pragma once
// The profile screen (the chooser and the sign-in, create, change-password and remove forms):
// its state, its input and its drawing, and who gets signed in.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/screen.h"
#include "core/action.h"
#include "gfx/rect.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "profiles/avatar_draw.h"
#include "profiles/store.h"
#include "ui/textfield.h"

struct App;
class Canvas;

enum class AuthMode : uint8_t { Chooser = 0, SignIn = 1, Create = 2, ChangePassword = 3, Remove = 4 };

// The kind of one form row; None stands for a focus outside the current form's rows.
enum class AuthItem : uint8_t {
    Gamertag = 0,
    CurrentPassword = 1,
    Password = 2,
    Confirm = 3,
    Colour = 4,
    Picture = 5,
    AutoSignIn = 6,
    Submit = 7,
    Back = 8,
    None = 9,
};
inline bool is_text_item(AuthItem item) { return uint8_t(item) <= 3; }

// A clickable rectangle of the last drawn frame, in logical units.
struct AuthHit {
    Rect rect;
    enum Kind : uint8_t { Tile = 0, Row = 1 } kind = Tile;
    uint64_t index = 0;  // the tile (the profile count is the new-profile tile) or the form row
};

struct AuthScreen {
    std::optional<int64_t> selected_id;  // the profile a form works on
    std::vector<Profile> profiles;       // the chooser's list, refreshed by reload_profiles
    TextField gamertag, current_password, password, confirm;
    std::string picture_path;  // chosen in the create form; empty for none
    // The picture chosen last in the create form while it is being looked at; it becomes
    // picture_path if it opens. A submission meanwhile imports it as it is.
    std::string picture_checking;
    std::string error;
    std::vector<AuthHit> hit_rects;
    MonoTime form_time{};       // when the mode opened; 0.4 s back after each focus move or edit
    MonoTime selection_time{};  // the chooser selection's last change
    std::optional<MonoTime> error_time;
    std::optional<MonoTime> last_back;  // a Back on the chooser that armed the quit
    size_t selection = 0;               // chooser tile, 0 .. profile count
    size_t focus = 0;                   // form row
    int64_t colour = 0;                 // the create form's colour, 0-9
    bool auto_sign_in = false;
    AuthMode mode = AuthMode::Chooser;
    // Where Back leaves the change-password and remove forms: the chooser, or Settings.
    Screen return_screen = Screen::Profiles;
};

// The rows of a mode's form, top to bottom; empty for the chooser.
std::span<const AuthItem> auth_rows(AuthMode mode);
// The item at the focus of the open form; None when the focus is outside it.
AuthItem focused_auth_item(const AuthScreen& auth);

void open_auth_screen(App& app, AuthMode mode, std::optional<int64_t> profile_id);
void auth_action(App& app, Action action);
// The profile screen's own keyboard handling: every key press while it shows, no dialog is open
// and no launch is under way.
void auth_key_input(App& app, const KeyEvent& key, uint32_t modifiers);
void auth_pointer_click(App& app, float x, float y);
void step_auth_focus(App& app, int delta);
void move_profile_selection(App& app, int delta);
void activate_auth_item(App& app, AuthItem item);
// The text dialog's answer for field 0 (gamertag) to 3 (confirm).
void set_auth_field_text(App& app, uint8_t field, std::string_view text);
void change_profile_colour(App& app, int64_t step);
std::optional<std::string> read_clipboard_text();
void switch_profile(App& app);
void auth_back(App& app);
void set_auth_error(App& app, std::string text);
// Empties the four text fields (their whole memory overwritten), the picture (and one being
// looked at) and the error line.
void clear_auth_form(AuthScreen& auth);
bool auth_animating(const App& app, MonoTime now);
// The open form's focused row is a text field (its caret blinks).
bool auth_text_field_focused(const App& app);

// Start-up: the automatic sign-in, else the chooser or the create form; Home without a database.
void sign_in_at_start(App& app);
void sign_in(App& app, int64_t id, bool created, bool automatic);
void submit_auth_form(App& app);

void draw_auth_screen(App& app, Canvas& canvas, float w, float h);

#pragma once
// Profiles and sign-in: the signed-in profile, the chooser and the profile forms.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/action.h"
#include "platform/clock.h"
#include "platform/window.h"

struct App;
class Canvas;
struct Rgba;
struct TextStyle;

struct Profile {
    int64_t id = 0;
    std::string gamertag;
    std::string avatar;
    int64_t colour = 0;
    int64_t credits = 0;
    double created = 0;
    double last_login = 0;
    bool auto_sign_in = false;
    double playtime = 0;
};

struct AuthScreen {
    int mode = 0;       // 0 chooser, 1-4 the forms
    int focus = 0;      // focused row
    size_t selection = 0;
    std::string error;
    uint8_t return_to = 2;
};

// Start-up: sign in automatically, show the chooser, or go home.
void sign_in_at_start(App& app);
void reload_profiles(App& app);
bool auth_animating(const App& app, MonoTime now);
// The focused row of the open form is a text field.
bool auth_text_field_focused(const App& app);
void auth_action(App& app, Action action);
void auth_key_input(App& app, const KeyEvent& key, uint32_t modifiers);
void auth_pointer_click(App& app, float x, float y);
void draw_auth_screen(App& app, Canvas& canvas, float w, float h);
// The profile menu's choices.
void change_profile_picture(App& app);
void change_profile_colour(App& app, int step);
void switch_profile(App& app);
// The answer of a profile form's text dialog: field 0 gamertag, 1 current password, 2 new
// password, 3 confirm.
void set_auth_field_text(App& app, uint8_t field, std::string_view text);

// The ten profile colours; a profile's colour index picks the entry index mod 10 (never negative).
struct ProfileColour {
    std::string_view name;
    uint8_t r = 0, g = 0, b = 0;
};
extern const std::array<ProfileColour, 10> kProfileColours;
const ProfileColour& profile_colour(int64_t index);

// "1,234,567"; "-4,500" for negative amounts.
std::string format_thousands(int64_t n);
// The profile's round avatar centred at (cx, cy) with radius r, with a ring when one is given.
void draw_avatar(Canvas& canvas, const Profile& profile, float cx, float cy, float r, const std::optional<Rgba>& ring);
// The Credits amount and its suffix from (x, y) (y is the text's middle); returns the width used.
float draw_credits_badge(Canvas& canvas, float x, float y, int64_t amount, const TextStyle& style,
                         std::string_view suffix);

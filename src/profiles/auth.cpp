#include "profiles/auth.h"

#include "core/app.h"
#include "core/toast.h"

// Without the profile screens the launcher starts signed out, on the home page.
void sign_in_at_start(App& app) { go_home(app); }
void reload_profiles(App&) {}
bool auth_animating(const App&, MonoTime) { return false; }
bool auth_text_field_focused(const App&) { return false; }
void auth_action(App&, Action) {}
void auth_key_input(App&, const KeyEvent&, uint32_t) {}
void auth_pointer_click(App&, float, float) {}
void draw_auth_screen(App&, Canvas&, float, float) {}
void change_profile_picture(App&) {}
void change_profile_colour(App&, int) {}
void switch_profile(App&) {}
void set_auth_field_text(App&, uint8_t, std::string_view) {}

#include "profiles/auth.h"

#include "app/app.h"
#include "app/toast.h"
#include "gfx/canvas.h"
#include "gfx/text.h"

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

const std::array<ProfileColour, 10> kProfileColours = {{
    {"Varnel blue", 46, 140, 255},
    {"Emerald", 16, 185, 129},
    {"Violet", 139, 92, 246},
    {"Rose", 244, 63, 94},
    {"Sunset", 249, 115, 22},
    {"Gold", 234, 179, 8},
    {"Cyan", 6, 182, 212},
    {"Magenta", 236, 72, 153},
    {"Steel", 100, 116, 139},
    {"Lime", 132, 204, 22},
}};

const ProfileColour& profile_colour(int64_t index) {
    int64_t i = index % 10;
    if (i < 0) i += 10;
    return kProfileColours[size_t(i)];
}

std::string format_thousands(int64_t n) {
    // The magnitude as unsigned, so the smallest 64-bit number has one too.
    uint64_t magnitude = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
    std::string digits = std::to_string(magnitude);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

// Until the profile screens are built: a plain disc in the profile's colour, without picture,
// initials or ring.
void draw_avatar(Canvas& canvas, const Profile& profile, float cx, float cy, float r, const std::optional<Rgba>&) {
    const ProfileColour& c = profile_colour(profile.colour);
    fill_circle(canvas, cx, cy, r, r, Rgba{float(c.r), float(c.g), float(c.b), 255});
}

// Until the profile screens are built: the amount and suffix as text, without the gem.
float draw_credits_badge(Canvas& canvas, float x, float y, int64_t amount, const TextStyle& style,
                         std::string_view suffix) {
    if (!canvas.fonts) return 0;
    std::string text = format_thousands(amount) + std::string(suffix);
    float tw = measure_text(*canvas.fonts, text, style);
    draw_text_box(canvas, x, y - 15, tw + 6, 30, text, style, parse_hex_colour("#ffe08a"), true, HAlign::Left);
    return tw;
}

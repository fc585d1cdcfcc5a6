/*
 * Draws round profile avatars and the credits badge onto a Canvas. draw_avatar first looks in the
 * caller's AvatarCache for a finished disc; on a miss it gets the decoded picture through
 * picture_for, has render_avatar draw the disc offscreen, then puts glow, disc and outline on the
 * canvas in that order. Both cache levels are changed without a lock, so one cache must not be
 * used from two threads at once.
 */
#include "profiles/avatar_draw.h"

#include <algorithm>
#include <cmath>

#include "gfx/imgutil.h"
#include "gfx/picture_cache.h"
#include "gfx/text.h"
#include "profiles/avatars.h"

// Profiles refer to these by position, so reordering entries recolours existing profiles;
// profile_colour also relies on there being ten.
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
    // The remainder keeps the sign of index: -3 gives -3, then 7, which is Magenta.
    if (i < 0) i += 10;
    return kProfileColours[size_t(i)];
}

Rgba profile_rgba(int64_t index, float alpha) {
    const ProfileColour& c = profile_colour(index);
    return {float(c.r), float(c.g), float(c.b), alpha};
}

namespace {

using Picture = std::optional<std::shared_ptr<const Pixmap>>;

// Each channel moved the fraction t of the way from c towards the target.
Rgba towards(const Rgba& c, float tr, float tg, float tb, float t) {
    return {c.r + (tr - c.r) * t, c.g + (tg - c.g) * t, c.b + (tb - c.b) * t, 255};
}

// The profile's picture covering 256 x 256, from the picture cache: none while it is being made.
std::optional<Picture> picture_for(AvatarCache& cache, const std::string& path) {
    // A hit may hold none, meaning the file failed before; it is not requested again while the
    // entry stays.
    if (auto it = cache.pictures.find(path); it != cache.pictures.end()) return it->second;
    PictureRecipe make = [](const std::string& file) -> std::expected<MadePicture, std::string> {
        auto image = read_picture(file, kArtPictureLimits, PictureNeed::cover(2 * kAvatarSide, 2 * kAvatarSide));
        if (!image) return std::unexpected(image.error());
        // cover_square divides by both sides, so an empty image must stop here.
        if (image->width == 0 || image->height == 0) return std::unexpected("the picture is empty");
        return MadePicture{std::make_shared<const Pixmap>(premultiply(cover_square(*image, kAvatarSide, ResizeFilter::Triangle))),
                           std::nullopt};
    };
    auto made = request_picture({path, "avatar", kAvatarSide, kAvatarSide, PicturePriority::Focused, std::move(make)});
    if (!made) return std::nullopt;
    Picture picture = made->pixmap ? Picture(made->pixmap) : std::nullopt;
    // Clearing everything also gives failed files another try. Discs already rendered have pixmaps
    // of their own and are unaffected.
    if (cache.pictures.size() >= kDecodedAvatarPictures) cache.pictures.clear();
    return cache.pictures.emplace(path, std::move(picture)).first->second;
}

// The avatar at its pixel size, already round.
std::shared_ptr<const Pixmap> render_avatar(const Canvas& canvas, const Picture& picture, const Profile& profile,
                                            const std::string& initials, uint32_t size) {
    const float s = float(size);
    // The scale is 1 because size is already in device pixels.
    Canvas off(size, size, canvas.fonts, 1);
    clip_rounded_rect(off, 0, 0, s, s, s / 2);
    if (picture) {
        draw_image(off, **picture, 0, 0, s, s, ImageSampling::Bilinear);
    } else {
        const Rgba c = profile_rgba(profile.colour);
        // For Varnel blue, red runs from 98.25 (46 moved a quarter of the way to 255) down to
        // 21.8.
        fill_rect_with(off, 0, 0, s, s,
                       LinearGradient{{0, 0}, {s, s}, {{0, towards(c, 255, 255, 255, 0.25f)}, {1, towards(c, 2, 8, 24, 0.55f)}}});
        fill_rect_with(off, 0, 0, s, s, RadialGradient{{0.3f * s, 0.25f * s}, 0.65f * s, {{0, white(70)}, {1, white(0)}}});
        if (off.fonts)
            draw_text_box(off, 0, 0, s, 1.02f * s, initials, TextStyle{0.4f * s, 0.01f * s, 600}, white(255), true,
                          HAlign::Centre);
    }
    return std::make_shared<const Pixmap>(std::move(off.pixmap));
}

}  // namespace

void draw_avatar(Canvas& canvas, AvatarCache& cache, const Profile& profile, float cx, float cy, float r,
                 const std::optional<Rgba>& ring) {
    const float wanted = std::round(canvas.scale * 2 * r);
    // Converting NaN or infinity to an integer is undefined, so those fall back to 8. At scale 2,
    // a radius of 20 gives 80 pixels.
    const uint32_t size = std::isfinite(wanted) ? uint32_t(std::clamp(wanted, 8.f, 4096.f)) : 8u;
    const std::string initials = profile_initials(profile.gamertag);

    std::shared_ptr<const Pixmap> pixmap;
    // The key holds everything that changes the disc's look, so a new gamertag, colour or picture
    // path misses and renders afresh.
    for (const AvatarCache::Rendered& e : cache.rendered)
        if (e.avatar == profile.avatar && e.colour == profile.colour && e.initials == initials && e.size == size)
            pixmap = e.pixmap;
    if (!pixmap) {
        // A picture still being made: the initials disc shows meanwhile, and is not kept.
        const std::optional<Picture> picture = profile.avatar.empty() ? Picture() : picture_for(cache, profile.avatar);
        pixmap = render_avatar(canvas, picture.value_or(Picture()), profile, initials, size);
        // An empty path or a failed file gives an engaged optional holding none, so its initials
        // disc is kept; only a pending picture is asked for again on the next draw.
        if (picture) {
            // Eviction goes by insertion order, as hits do not move an entry.
            if (cache.rendered.size() >= kRenderedAvatars) cache.rendered.erase(cache.rendered.begin());
            cache.rendered.push_back({profile.avatar, profile.colour, initials, size, pixmap});
        }
    }

    if (ring) {
        // The gradient reaches past the filled circle, so the glow ends before fading out fully.
        // With r = 54 the fade starts at 0.75 * 72 = 54, the disc's edge, and the fill stops at
        // 61.
        fill_circle_with(canvas, cx, cy, r + 7, r + 7,
                         RadialGradient{{cx, cy}, r + 18, {{0.75f, with_alpha(*ring, 0.45f * ring->a)}, {1, with_alpha(*ring, 0)}}});
    }
    draw_image(canvas, pixmap, cx - r, cy - r, 2 * r, 2 * r, ImageSampling::Bilinear);
    if (ring)
        stroke_circle(canvas, cx, cy, r + 2.5f, r + 2.5f, *ring, 3);
    else
        stroke_circle(canvas, cx, cy, r + 0.5f, r + 0.5f, white(60), 1);
}

float draw_credits_badge(Canvas& canvas, float x, float y, int64_t amount, const TextStyle& style,
                         std::string_view suffix) {
    canvas.set_opacity(std::clamp(canvas.opacity(), 0.f, 1.f));
    const float d = 0.8f * style.size;
    // If no path can be built the gem is skipped, but its space is still reserved.
    if (auto gem = polygon_path({{x + 0.5f * d, y - 0.5f * d}, {x + d, y - 0.1f * d}, {x + 0.5f * d, y + 0.55f * d},
                                 {x, y - 0.1f * d}}))
        fill_path_with(canvas, *gem,
                       LinearGradient{{x, y - 0.5f * d},
                                      {x + d, y + 0.5f * d},
                                      {{0, parse_hex_colour("#ffe58a")}, {1, parse_hex_colour("#f0a91c")}}});
    if (!canvas.fonts) return d + 6;
    const std::string text = format_thousands(amount) + std::string(suffix);
    const float tw = measure_text(*canvas.fonts, text, style);
    draw_text_box(canvas, x + d + 6, y - 15, tw + 6, 30, text, style, parse_hex_colour("#ffe08a"), true, HAlign::Left);
    // The 6 units of slack in the text box are left out: style size 20 and text 50 wide give 16 +
    // 6 + 50 = 72.
    return d + 6 + tw;
}

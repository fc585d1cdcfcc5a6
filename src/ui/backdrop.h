#pragma once
// The living backdrop behind every page: two eased colours, the focused game's artwork (a blurred
// copy and, at full resolution, a sharp faded copy of its background), glows, bands and drifting
// particles.
//
// refresh_backdrop only sets goals (target colours, layers to fade in or out, the picture wanted at
// full size); tick_backdrop moves the record towards them and hands full-size pictures to a
// short-lived art worker thread; draw_backdrop turns the record into pixels, keeping a full-size
// rendering while nothing moves.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/locked.h"
#include "gfx/canvas.h"
#include "gfx/theme.h"
#include "platform/clock.h"

struct App;
struct Config;

// A colour on the 0..255 scale of Rgba, kept in floats while it eases.
struct Rgbf {
    float r = 0, g = 0, b = 0;
    bool operator==(const Rgbf&) const = default;
};

inline Rgba with_alpha(const Rgbf& c, float a) { return {c.r, c.g, c.b, a}; }

// The eased colour pair as the rest of the interface reads it; readers copy the whole record.
struct BackdropPalette {
    uint32_t revision = 1;  // raised at every easing step of the colours
    Rgbf accent, secondary;
    Rgb8 accent_rgb, secondary_rgb;  // the same, each channel truncated towards zero
};

struct PixelSize {
    uint32_t width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};

// A blurred picture layer: a small picture (at most 72 pixels a side) stretched over the screen.
struct BackdropLayer {
    std::string path;
    std::shared_ptr<const Pixmap> pixmap;
    float opacity = 0, target = 1;
};

// A sharp full-width background picture made by the art worker for one window size.
struct ArtLayer {
    std::string path;
    std::shared_ptr<const Pixmap> pixmap;
    PixelSize size;  // the window size it was made for
    float opacity = 0, target = 1;
};

struct ThumbEntry {
    std::string path;
    std::shared_ptr<const Pixmap> pixmap;  // null: the picture could not be loaded
};

struct ArtCacheEntry {
    std::string path;
    PixelSize size;
    std::shared_ptr<const Pixmap> pixmap;
};

// Never changes after creation; the drawing derives each dot's place from the clock.
struct Particle {
    float x = 0, y = 0;  // fractions of the screen
    float radius = 0;    // logical pixels
    float speed = 0;     // screen heights per clock second
    float phase = 0;     // radians
};

// What an art worker sends back: the job's path and size, and the finished picture (premultiplied,
// the wanted width, at most the wanted height) or nothing when the picture is unusable.
struct ArtResult {
    std::string path;
    PixelSize size;
    std::optional<Pixmap> picture;
};

// Results travel from the workers to the UI thread here. Each worker holds a share of the channel,
// so a worker that outlives the backdrop (or the whole App) still sends into valid memory.
class ArtChannel {
public:
    void send(ArtResult result) noexcept;
    // Everything already waiting, in arrival order; never waits.
    std::vector<ArtResult> take_all();
    // How many results could not be queued (out of memory) since the last call.
    uint32_t take_lost();

private:
    Locked<std::vector<ArtResult>> queue_;
    std::atomic<uint32_t> lost_{0};
};

// One picture to make, owned by the worker thread that makes it.
struct ArtJob {
    std::shared_ptr<ArtChannel> channel;
    std::string path;
    PixelSize size;
};

// The part of the base image that moves only when the colours or the blurred pictures change: the
// gradient and the pictures with their darkening. Each redraw starts from a copy of it.
struct BackdropGround {
    Pixmap pixels;
    // What it was drawn from; the pictures are held, so their addresses stand for them.
    Rgbf accent, secondary;
    float width = 0, height = 0;  // logical
    std::vector<std::pair<std::shared_ptr<const Pixmap>, float>> layers;  // picture, opacity
};

struct Backdrop {
    std::shared_ptr<ArtChannel> art_channel = std::make_shared<ArtChannel>();

    std::vector<BackdropLayer> layers;     // oldest first
    std::vector<ThumbEntry> thumb_cache;   // at most 8, most recently used last
    std::vector<Particle> particles;       // always 60
    std::vector<ArtLayer> art_layers;      // oldest first
    std::vector<ArtCacheEntry> art_cache;  // at most 2, most recently used last
    std::string art_wanted;                // background wanted at full size; empty for none
    std::vector<std::string> art_failed;   // paths the worker could not make a picture of
    // The game (or none) of a refresh whose colours or blurred picture are still being made; the
    // frames ask again until they are ready.
    std::optional<std::optional<std::string>> waiting;

    // The frame's renderings: the reduced-size base and the enlarged full-size image (made when
    // asked for, see backdrop_full_image).
    std::optional<Pixmap> base_render;
    std::optional<Pixmap> full_render;
    std::vector<uint8_t> enlarge_rows;  // scratch of the enlarge step, kept to avoid reallocation
    std::optional<BackdropGround> ground;

    MonoTime last_tick{};
    MonoTime art_wanted_since{};
    PixelSize art_size;  // the frame size the art picture is wanted for

    BackdropPalette palette;
    float clock = 0;
    Rgbf accent, secondary;                // as drawn now
    Rgbf accent_target, secondary_target;  // as decided by the last refresh
    float pulse = 0;
    float drift = 0, drift_target = 0;
    bool stale = true;  // the frame's cached rendering is out of date
    bool job_in_flight = false;
    uint8_t anim_level = 0;  // 0 full, 1 light, 2 off
};

// The seeded generator of the particles (wyrand).
struct Wyrand {
    uint64_t state = 0;
    uint64_t next();
    // A number in [0, 1).
    float unit();
};

// The 60 particles, the same at every start.
std::vector<Particle> make_particles();

// The backdrop at start: the first theme's colours, 60 particles, nothing wanted yet.
Backdrop make_backdrop(uint8_t anim_level);

// Decides colours and pictures for the game (or for no game) from the settings; the tick eases
// towards them.
void refresh_backdrop(App& app, const std::optional<std::string>& game_id);
void refresh_backdrop(Backdrop& backdrop, const Config& config, const std::optional<std::string>& game_id);
// again: the same refresh asked once more while its pictures were being made.
void refresh_backdrop(Backdrop& backdrop, const Config& config, const std::optional<std::string>& game_id, bool again);
// Finishes a refresh whose pictures were being made, once they are ready (each frame asks).
void settle_backdrop(App& app);
// Makes the next refresh recompute the game's colours and pictures.
void forget_game_art(const std::string& game_id);
// The same for every game at once.
void forget_all_game_art();

// Eases colours, layers, pulse and drift, collects finished art and starts the next art job.
void tick_backdrop(Backdrop& backdrop);
// The picture of a job: the file fitted to the size, or none for a small window, an unreadable or
// small picture.
std::optional<Pixmap> load_art_picture(const std::string& path, PixelSize size);
// The art worker thread's body: sends exactly one result for the job, made by load_art_picture
// unless told otherwise; an unexpected error is logged and sends no picture.
using ArtPictureMaker = std::optional<Pixmap> (*)(const std::string& path, PixelSize size);
void art_worker(ArtJob job, ArtPictureMaker make = load_art_picture);

// How the art worker fits a w x h picture to a W x H window: scaled to cover the width and the
// height to cover (72 % of it for a wide picture, which is then anchored at the top), centred.
struct ArtFit {
    bool wide = false;
    float scale = 0;
    uint32_t resized_width = 0, resized_height = 0;
    uint32_t out_height = 0;
    uint32_t offset_x = 0, offset_y = 0;
};
ArtFit art_fit(uint32_t w, uint32_t h, PixelSize wanted);
// The finished art picture from a loaded one; none when it cannot be made.
std::optional<Pixmap> make_art_picture(const RgbaImage& picture, PixelSize wanted);

// Draws the backdrop over the whole frame; w and h are the logical size of the canvas. Without
// `cached` everything is drawn afresh, the kept renderings left as they are or replaced by the new
// ones (the reference drawing; the App's form follows App::keep_page_layers).
void draw_backdrop(App& app, Canvas& canvas, float w, float h);
void draw_backdrop(Backdrop& backdrop, Canvas& canvas, float w, float h, bool cached = true);
// The reduced size the backdrop is drawn at: at most 400 pixels wide.
PixelSize backdrop_base_size(PixelSize frame);
// Enlarges with the separable 8-bit bilinear filter into out (its memory reused when it already
// has the size); scratch holds the widened rows.
void enlarge_backdrop(const Pixmap& base, PixelSize size, Pixmap& out, std::vector<uint8_t>& scratch);
// The backdrop as last drawn at full size (without the art layers), while it is cached.
const Pixmap* backdrop_cached_image(const Backdrop& backdrop);
// The same for a frame of the given size, made from the base image when the frame did not keep
// it (a recording frame enlarges the base straight into its pixels); null before the first frame.
const Pixmap* backdrop_full_image(Backdrop& backdrop, PixelSize frame);

// Game mode's share of the memory saving: drops the art pictures, the thumbnail cache and the
// renderings; the blurred layers, the wanted picture and the colours stay.
void release_backdrop_caches(Backdrop& backdrop);

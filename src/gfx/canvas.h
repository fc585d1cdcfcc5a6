#pragma once
// The software canvas every drawing routine receives: the frame's pixels, the clip, the transform
// from logical interface units to pixels, a global opacity and the shared fonts. Vector work is
// done by Cairo; the program's own rules (colour ranges, rectangle refusal, the clip as a coverage
// mask, rounded-rectangle and chevron geometry) sit on top of it.
//
// Pixels are kept in the layout the frame is presented in: one 32-bit word per pixel,
// premultiplied, 0xAARRGGBB in host order (bytes B, G, R, A on this machine). With opaque alpha
// that word is exactly the presenter's 0x00RRGGBB, so a frame needs no conversion.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

struct FontSet;
struct CanvasBackend;

inline constexpr float kPi = std::numbers::pi_v<float>;

// A colour with every component on the scale 0..255 (alpha too). Out-of-range values are allowed
// here and clamped where the colour is used.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

inline constexpr Rgba kWhite{255, 255, 255, 255};
inline Rgba white(float a) { return {255, 255, 255, a}; }
inline Rgba with_alpha(Rgba c, float a) {
    c.a = a;
    return c;
}

struct Point {
    float x = 0, y = 0;
};

struct GradientStop {
    float position = 0;  // 0 = start, 1 = end
    Rgba colour;
};

struct LinearGradient {
    Point start, end;
    std::vector<GradientStop> stops;
};

struct RadialGradient {
    Point centre;
    float radius = 0;
    std::vector<GradientStop> stops;
};

// What a shape is painted with: a solid colour or a gradient. Points are logical units.
using Fill = std::variant<Rgba, LinearGradient, RadialGradient>;

// Logical units to pixels: x' = sx*x + kx*y + tx, y' = ky*x + sy*y + ty.
struct Transform {
    float sx = 1, ky = 0, kx = 0, sy = 1, tx = 0, ty = 0;
    static Transform scale(float s) { return {s, 0, 0, s, 0, 0}; }
    bool operator==(const Transform&) const = default;
};

// A premultiplied picture in the canvas's pixel layout (see the top of this file); rows top to
// bottom, no padding.
struct Pixmap {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> data;  // width * height * 4 bytes: B, G, R, A

    Pixmap() = default;
    Pixmap(uint32_t w, uint32_t h) : width(w), height(h), data(size_t(w) * h * 4, 0) {}
    bool empty() const { return width == 0 || height == 0; }
    // The colour of one pixel as r, g, b, a bytes (still premultiplied).
    Rgba pixel(uint32_t x, uint32_t y) const;
};

// 8-bit coverage over the canvas: 0 fully clipped, 255 fully visible. Only the box [x0, x1) x
// [y0, y1) is stored; every pixel outside it is 0. The bytes never change once made (narrowing
// makes a new mask), so the save stack can hold the same bytes as the canvas.
struct ClipMask {
    uint32_t width = 0, height = 0;  // the canvas's
    uint32_t stride = 0;  // bytes per stored row, a multiple of 4 as the rasteriser wants
    std::shared_ptr<const std::vector<uint8_t>> bytes;  // the box's rows, top to bottom
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Stands for the bytes: the same key, the same mask (see the page layers, gfx/page_layer.h).
    uint64_t key = 0;

    uint8_t at(uint32_t x, uint32_t y) const {
        return x >= x0 && x < x1 && y >= y0 && y < y1 ? (*bytes)[size_t(y - y0) * stride + (x - x0)] : 0;
    }
    // Row y's stored bytes, from column x0 on; y inside the box.
    const uint8_t* row(uint32_t y) const { return bytes->data() + size_t(y - y0) * stride; }
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// A path in logical units, built from moves, lines, cubic curves and closes.
class Path {
public:
    enum class Verb : uint8_t { Move, Line, Cubic, Close };
    struct Segment {
        Verb verb;
        Point p[3];
    };

    void move_to(float x, float y);
    void line_to(float x, float y);
    void cubic_to(float x1, float y1, float x2, float y2, float x, float y);
    void close();

    const std::vector<Segment>& segments() const { return segments_; }
    bool empty() const { return segments_.empty(); }
    // False when a coordinate is NaN or infinite: such a path is never drawn.
    bool finite() const { return finite_; }

private:
    std::vector<Segment> segments_;
    bool finite_ = true;
};

// Sampling when a picture is drawn scaled.
enum class ImageSampling : uint8_t { Bilinear, Nearest };

class Canvas {
public:
    // A zero-filled pixmap of width x height, no clip, a uniform scale transform by `scale`.
    Canvas(uint32_t width, uint32_t height, std::shared_ptr<FontSet> fonts, float scale);
    Canvas(Canvas&&) noexcept;
    Canvas& operator=(Canvas&&) noexcept;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    ~Canvas();

    Pixmap pixmap;
    std::shared_ptr<FontSet> fonts;
    float scale = 1;

    // The drawing state: every shape, picture and text goes through the transform, is multiplied
    // by the opacity and shows only inside the clip. A part of a drawing that changes it holds a
    // CanvasSave, so whatever the caller had set comes back afterwards.
    float opacity() const { return opacity_; }
    void set_opacity(float opacity) { opacity_ = opacity; }
    const Transform& transform() const { return transform_; }
    void set_transform(const Transform& transform) { transform_ = transform; }
    // Narrowed by clip_path and friends only.
    const std::optional<ClipMask>& clip_mask() const { return clip_mask_; }
    // How many saves wait for their restore.
    size_t save_depth() const { return save_stack_.size(); }

    // The rasteriser's state over the pixmap; made on first use, rebuilt when the pixmap's memory
    // changes and dropped by reset_canvas.
    std::unique_ptr<CanvasBackend> backend;

private:
    struct SavedState {
        std::optional<ClipMask> clip_mask;
        Transform transform;
        float opacity = 1;
    };

    friend void reset_canvas(Canvas& canvas, float scale);
    friend void save(Canvas& canvas);
    friend void restore(Canvas& canvas);
    friend void set_clip_mask(Canvas& canvas, ClipMask mask);

    std::optional<ClipMask> clip_mask_;
    Transform transform_;
    float opacity_ = 1;
    std::vector<SavedState> save_stack_;
};

// Makes the canvas ready for a new frame over the same pixels: empty save stack, no clip, uniform
// scale transform, opacity 1, a fresh rasteriser context (its error states never carry over), and
// not recording.
void reset_canvas(Canvas& canvas, float scale);

// A recording canvas (the frame) keeps its drawing operations and runs them at flush_canvas,
// spread over the drawing threads (gfx/parallel.h) in bands of rows. The pixels come out exactly
// as if each operation had run when it was asked for. Until the flush the canvas's pixels are
// not up to date, and the pictures given to blit_pixmap must stay as they are.
// Without `use_cores` the flush runs on the calling thread alone: the same pixels for less CPU
// time, where the frame has time to spare.
void start_recording(Canvas& canvas, bool use_cores = true);
void flush_canvas(Canvas& canvas);
// Flushes and goes back to running each operation at once.
void stop_recording(Canvas& canvas);
// Called with rows [y0, y1) of the pixmap once they are finished; rows of one call are never
// touched again by the flush, so they may be copied out while other rows are still drawn.
using RowsDone = std::function<void(uint32_t y0, uint32_t y1)>;
// stop_recording that hands every row of the pixmap to rows_done once, as soon as it is final:
// a frame can be copied out band by band while its rows are still in the cache.
void stop_recording(Canvas& canvas, const RowsDone& rows_done);
bool canvas_recording(const Canvas& canvas);

// For code that touches canvas.pixmap directly: call before (it flushes a recording canvas) and
// after, so the rasteriser and the direct writes never see each other half done.
void canvas_begin_direct(Canvas& canvas);
void canvas_end_direct(Canvas& canvas);
// Writes straight into the pixels, by bands of rows: `write` gets the pixmap and the rows
// [y0, y1) it may change, and touches no others. On a canvas that is not recording it runs at
// once over [y0, y1); on a recording one at the flush, in bands on the drawing threads (so
// possibly side by side), in order with the drawing before and after it.
using RowWriter = std::function<void(Pixmap& pixels, uint32_t y0, uint32_t y1)>;
void write_rows(Canvas& canvas, uint32_t y0, uint32_t y1, RowWriter write);
// The canvas's pixels, moved out once everything asked for is in them; the rasteriser lets go
// of them first, so they can go into a cache.
Pixmap take_pixmap(Canvas& canvas);

// "#2e8cff" -> (46, 140, 255, 255); anything that is not a hexadecimal number gives opaque black.
Rgba parse_hex_colour(std::string_view text);

std::optional<Path> polygon_path(const std::vector<Point>& points);
std::optional<Path> rounded_rect_path(float x, float y, float w, float h, float r);

void fill_path(Canvas& canvas, const Path& path, const Rgba& colour);
void fill_path_with(Canvas& canvas, const Path& path, const Fill& fill);
void fill_rect(Canvas& canvas, float x, float y, float w, float h, const Rgba& colour);
void fill_rect_with(Canvas& canvas, float x, float y, float w, float h, const Fill& fill);
void fill_rounded_rect(Canvas& canvas, float x, float y, float w, float h, float r, const Rgba& colour);
void fill_rounded_rect_with(Canvas& canvas, float x, float y, float w, float h, float r, const Fill& fill);
void fill_circle(Canvas& canvas, float cx, float cy, float rx, float ry, const Rgba& colour);
void fill_circle_with(Canvas& canvas, float cx, float cy, float rx, float ry, const Fill& fill);

struct Dash {
    float on = 0, off = 0;
};
void stroke_path(Canvas& canvas, const Path& path, const Rgba& colour, float width, bool round, bool dashed,
                 Dash dash = {});
// Like stroke_path without a dash, painted with a gradient or colour.
void stroke_path_with(Canvas& canvas, const Path& path, const Fill& fill, float width, bool round);
void stroke_rounded_rect(Canvas& canvas, float x, float y, float w, float h, float r, const Rgba& colour,
                         float width, bool dashed, Dash dash = {});
void stroke_circle(Canvas& canvas, float cx, float cy, float rx, float ry, const Rgba& colour, float width);
void draw_line(Canvas& canvas, float x0, float y0, float x1, float y1, const Rgba& colour, float width, bool round);
// The scroll hint of a list: a V pointing down (more below) or up (more above), centred in x..x+w.
void draw_chevron(Canvas& canvas, float x, float w, float cy, bool down);

void clip_path(Canvas& canvas, const Path& path);
void clip_rect(Canvas& canvas, float x, float y, float w, float h);
void clip_rounded_rect(Canvas& canvas, float x, float y, float w, float h, float r);
// Pushes the clip, transform and opacity; restore pops them back (an unmatched restore does
// nothing). Prefer CanvasSave, which cannot forget the restore.
void save(Canvas& canvas);
void restore(Canvas& canvas);

// Saves the clip, transform and opacity and puts them back when it goes out of scope, together
// with whatever was saved after it and left unrestored.
class CanvasSave {
public:
    explicit CanvasSave(Canvas& canvas) : canvas_(canvas), depth_(canvas.save_depth()) { save(canvas_); }
    ~CanvasSave() { end(); }
    // Puts the state back now instead of at the end of the scope.
    void end() {
        while (canvas_.save_depth() > depth_) restore(canvas_);
    }
    CanvasSave(const CanvasSave&) = delete;
    CanvasSave& operator=(const CanvasSave&) = delete;

private:
    Canvas& canvas_;
    size_t depth_;
};

// Draws a premultiplied picture scaled into the rectangle, through the transform, opacity and clip.
// A recording canvas keeps a copy of the picture; the shared form keeps a reference instead.
void draw_image(Canvas& canvas, const Pixmap& picture, float x, float y, float w, float h,
                ImageSampling sampling = ImageSampling::Bilinear);
void draw_image(Canvas& canvas, const std::shared_ptr<const Pixmap>& picture, float x, float y, float w, float h,
                ImageSampling sampling = ImageSampling::Bilinear);
// Copies a premultiplied picture onto the canvas at device pixel (x, y), without resampling,
// source-over with the opacity, through the canvas's clip. A picture_key other than 0 stands for
// the picture's pixels (a new key whenever they change); without one a recorded page hashes them.
void blit_pixmap(Canvas& canvas, const Pixmap& picture, int64_t x, int64_t y, float opacity,
                 uint64_t picture_key = 0);

// The rasteriser's stop list: colours as 0..1 with the opacity folded into alpha.
struct PaintStop {
    double offset = 0;
    double r = 0, g = 0, b = 0, a = 0;
    bool operator==(const PaintStop&) const = default;
};
std::vector<PaintStop> gradient_stops(const std::vector<GradientStop>& stops, float opacity);

// The rasteriser paint for a fill. Gradients that cannot be made fall back to a solid colour.
struct Paint {
    enum class Kind : uint8_t { Solid, Linear, Radial };
    Kind kind = Kind::Solid;
    PaintStop solid;               // Solid: the colour (offset unused)
    std::vector<PaintStop> stops;  // gradients
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // Linear: start and end; Radial: centre in x0, y0
    double radius = 0;                      // Radial
};
Paint make_paint(const Fill& fill, float opacity);

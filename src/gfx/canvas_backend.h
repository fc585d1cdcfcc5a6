#pragma once
// The canvas's Cairo objects and its drawing commands; only the drawing modules include this.
//
// Every drawing operation becomes a command: what it needs is captured when it is asked for, and
// it runs over a range of rows. A canvas that is not recording runs each command at once over all
// its rows. A recording canvas (the frame) keeps them and runs them at flush_canvas, band by band
// of rows on the drawing threads; a command that would come out differently when cut into bands
// (gradients and scaled pictures through Cairo, whose sampling depends on the area drawn) runs in
// one piece, after everything before it in its rows and before everything after it.
#include <cairo.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "gfx/canvas.h"

// Where a command runs: the canvas's pixels and the rows it may change there.
class DrawTarget {
public:
    virtual ~DrawTarget() = default;
    Pixmap& pixmap;
    uint32_t y0, y1;
    // A context over the pixmap that draws only into the rows; null when none can be made. Each
    // command brackets its use with cairo_save and cairo_restore.
    virtual cairo_t* cairo() = 0;
    // A surface over a clip mask's bytes (its box), or null for an empty mask; it goes over the
    // frame at (mask.x0, mask.y0).
    virtual cairo_surface_t* mask_surface(const ClipMask& mask) = 0;
    // Around writes straight into the pixels, so Cairo and the direct writes never see each other
    // half done.
    virtual void begin_direct() {}
    virtual void end_direct() {}
    // After a command: a context that went into an error state is dropped.
    virtual void settle() {}

protected:
    DrawTarget(Pixmap& p, uint32_t first, uint32_t end) : pixmap(p), y0(first), y1(end) {}
};

struct DrawCommand {
    uint32_t y0 = 0, y1 = 0;  // the rows it can change
    bool whole = false;       // runs in one piece (see the top of this file)
    std::function<void(DrawTarget&)> run;
    // While a page is recorded (gfx/page_layer.h): a hash of everything the command's pixels
    // depend on, so equal keys draw equal pixels; 0 when that cannot be told.
    uint64_t key = 0;
    // What the key names by its address: held as long as pixels drawn under the key are kept.
    std::shared_ptr<const void> hold{};
};

// Surfaces over clip masks' bytes (their boxes), found again by those bytes, which they hold so
// no other mask's bytes can come back at the same address. The oldest goes once `keep` are held.
class MaskSurfaces {
public:
    explicit MaskSurfaces(size_t keep) : keep_(keep) {}
    MaskSurfaces(const MaskSurfaces&) = delete;
    MaskSurfaces& operator=(const MaskSurfaces&) = delete;
    ~MaskSurfaces() { clear(); }

    // Null for an empty mask.
    cairo_surface_t* get(const ClipMask& mask);
    void clear();

private:
    size_t keep_;
    std::vector<std::pair<std::shared_ptr<const std::vector<uint8_t>>, cairo_surface_t*>> surfaces_;
};

struct CanvasBackend {
    cairo_surface_t* surface = nullptr;  // over Canvas::pixmap's bytes
    cairo_t* cr = nullptr;
    const uint8_t* data = nullptr;
    uint32_t width = 0, height = 0;
    // The surface over the current clip mask, kept while the mask's bytes stay the same.
    MaskSurfaces masks{1};
    // While recording, the commands waiting for the next flush.
    bool recording = false;
    bool use_cores = true;  // the flush may share the work with the other drawing threads
    std::vector<DrawCommand> pending;
    // Set while a page is recorded: the commands get keys (gfx/page_layer.h).
    bool keyed = false;
    // Raised at every flush, so marks into `pending` can tell they no longer hold.
    uint64_t flushes = 0;
    // The page being recorded: where it starts in `pending`, then where each live part begins and
    // ends; the flush count when it began; how deep the live parts are nested now.
    std::vector<size_t> page_marks;
    uint64_t page_flushes = 0;
    uint32_t live_depth = 0;

    CanvasBackend() = default;
    CanvasBackend(const CanvasBackend&) = delete;
    CanvasBackend& operator=(const CanvasBackend&) = delete;
    ~CanvasBackend();

    void drop();
    void drop_context();
};

// The set-up every context over a pixmap shares, the canvas's own and the flush's per band: a
// surface over the pixmap's bytes, or null when the pixmap cannot be drawn on (empty, shorter than
// its size says, or beyond the rasteriser's coordinates)...
cairo_surface_t* make_pixmap_surface(Pixmap& pixmap);
// ...and a context over it with the canvas's defaults (anti-aliased, winding fill, source-over),
// or null when none can be made.
cairo_t* make_context(cairo_surface_t* surface);

// The context over the canvas's pixmap (made or rebuilt as needed); null when the pixmap cannot
// be drawn on.
cairo_t* canvas_context(Canvas& canvas);
// A surface over a clip mask's box, or null for an empty mask.
cairo_surface_t* make_mask_surface(const ClipMask& mask);
// Drops a context that went into an error state, so the next operation starts clean.
void canvas_settle(Canvas& canvas);
// False (and the matrix untouched) when the transform cannot be inverted or is not finite.
bool set_cairo_matrix(cairo_t* cr, const Transform& t);
Point apply_transform(const Transform& t, double x, double y);

// Hands a command to the canvas: run at once, or kept for the flush while recording. Its rows are
// cut to the pixmap; a command with no rows left is dropped.
void submit_command(Canvas& canvas, DrawCommand command);
// The rows [y0, y1) of the pixmap that a device-space span from top to bottom reaches into, cut to
// the pixmap and to the clip mask's box.
std::pair<uint32_t, uint32_t> touched_rows(const Canvas& canvas, double top, double bottom);
// Runs the pending commands over the pixmap in bands on the drawing threads (see
// canvas_flush.cpp). `rows_done`, when given, hears of every row once, as soon as no command
// will change it any more (from whichever drawing thread finished it).
void run_commands(Pixmap& pixmap, std::vector<DrawCommand>& commands, bool use_cores,
                  const RowsDone* rows_done = nullptr);

// Replaces the canvas's clip (gfx/clip.cpp narrows it).
void set_clip_mask(Canvas& canvas, ClipMask mask);

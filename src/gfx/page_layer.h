#pragma once
// Page layers: the parts of a page that look the same as in the last frames are not drawn again
// but copied from pixels kept from an earlier frame, over whatever moves under them (the backdrop).
//
// A recording canvas marks where the page starts and which of its parts move every frame (live
// parts); the runs of commands between live parts are the page's static parts. Every command of
// a page carries a key (DrawCommand::key) that stands for everything its pixels depend on. A
// static part whose keys are the same in two frames in a row is drawn once over a transparent
// layer; from then on, while its keys stay the same, the frame composes that layer instead of
// running its commands. A part with a command that has no key is always drawn.
//
// Composed, a layer gives the pixels of the part drawn straight over the frame up to rounding:
// every channel within 2/255.
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "gfx/canvas.h"

// Memory for a layer's blocks of pixels, not zeroed when it grows: every word read is copied in
// first, and zeroing megabytes only to overwrite them costs the frame as much again.
template <class T>
struct UnzeroedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnzeroedAllocator<U>;
    };
    UnzeroedAllocator() = default;
    template <class U>
    UnzeroedAllocator(const UnzeroedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using LayerWords = std::vector<uint32_t, UnzeroedAllocator<uint32_t>>;

struct PageLayers {
    struct Layer;
    PageLayers();
    PageLayers(PageLayers&&) noexcept;
    PageLayers& operator=(PageLayers&&) noexcept;
    ~PageLayers();

    uint32_t width = 0, height = 0;  // the frame size the layers were drawn for
    std::vector<Layer> layers;       // one per static part, in page order
    // Memory kept from one drawing of a layer to the next while layers are drawn every few frames
    // (fresh memory costs a page fault per page on first touch); let go after a still while.
    Pixmap scratch;
    std::vector<LayerWords> spare;
    uint32_t frames_since_built = 0;
    // How the parts of the last page were drawn, for tests and benchmarks.
    uint32_t composed = 0, drawn = 0, built = 0;
};

// The page's drawing starts here on a recording canvas (nothing happens on another canvas).
void begin_page(Canvas& canvas);
// Around a part of the page that changes every frame. Parts may nest.
void begin_live(Canvas& canvas);
void end_live(Canvas& canvas);
// Ends the page: its static parts are composed from `layers` where they can be, or drawn and kept
// there. Null layers: the page is drawn as recorded (the reference drawing).
void end_page(Canvas& canvas, PageLayers* layers);
// Memory of the layers goes back; they are drawn again when next wanted.
void release_page_layers(PageLayers& layers);

class LivePart {
public:
    explicit LivePart(Canvas& canvas) : canvas_(canvas) { begin_live(canvas_); }
    ~LivePart() { end_live(canvas_); }
    LivePart(const LivePart&) = delete;
    LivePart& operator=(const LivePart&) = delete;

private:
    Canvas& canvas_;
};

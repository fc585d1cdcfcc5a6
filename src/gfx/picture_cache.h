#pragma once
// The one cache of decoded pictures, and the threads that decode them. Every page asks it for the
// pictures it draws; the UI thread never reads a picture file itself.
//
// A picture is made once per file version (path, size, modification time) and use (what it is made
// into and the pixel size it is drawn at); every page that draws it shares the result. Asking for
// a picture that is not ready queues it for the picture threads and answers "not yet": the page
// draws what it shows without it, and the finished picture wakes the loop (see set_picture_wake)
// so that the next frame draws it.
//
// The asking thread never looks at the file: a disk that sleeps, or a share far away, would hold
// the frame. A picture thread learns the file's version as it makes the picture; a ready picture is
// handed out at once, and a picture thread looks at its file again, at most once per file and
// frame. A file found changed has its pictures made again the next time they are asked for, and
// the loop is woken to say so (take_picture_changes).
//
// Frames mark what they want: a picture asked for during a frame (between begin_picture_frame and
// end_picture_frame) that the next frame no longer asks for has left the screen, and its queued
// work is dropped. The picture with the focus is made first, then what else is on screen, in the
// order asked. Finished pictures are kept within a memory bound; the least recently drawn go first.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gfx/canvas.h"
#include "gfx/theme.h"

// What a picture thread made of a file: a picture to draw, or the colours taken from it.
struct MadePicture {
    std::shared_ptr<const Pixmap> pixmap;
    std::optional<ColourPair> colours;
};

// Makes the picture of one use from the file at path, on a picture thread: it holds only owned
// copies of what it needs. The error is why the file gives no picture, for the log.
using PictureRecipe = std::function<std::expected<MadePicture, std::string>(const std::string& path)>;

enum class PicturePriority : uint8_t {
    Focused,  // the focused game's pictures
    Shown,    // everything else on screen
    Kept,     // asked for outside of drawing (a check of a chosen file): made last, never dropped
};

struct PictureRequest {
    std::string path;
    std::string use;                 // what the file is made into ("tile", "thumb", ...)
    uint32_t width = 0, height = 0;  // the pixel size the picture is made for
    PicturePriority priority = PicturePriority::Shown;
    PictureRecipe make;
};

// The answer to a request: none while the picture is being made; a made picture with neither a
// pixmap nor colours when the file gives none.
std::optional<MadePicture> request_picture(const PictureRequest& request);

// Marks the frames that ask for pictures (called by the frame composer).
void begin_picture_frame();
void end_picture_frame();

// Called from a picture thread when a picture is ready, at most once until take_picture_arrivals;
// it must only wake the loop. The application sets it at start.
void set_picture_wake(std::function<void()> wake);
// Whether pictures became ready since the last call; the next arrival wakes the loop again.
bool take_picture_arrivals();
// Whether a picture thread found a file changed since pictures were made of it, since the last
// call. The cache makes them anew when next asked for; whoever keeps pictures asks again.
bool take_picture_changes();

// Drops every finished picture (their users keep theirs); work under way still finishes.
void release_pictures();

// The memory bound of the finished pictures, in bytes: every picture of a 3840 x 2160 screen
// filled with tiles, twice over (the page shown and the page being scrolled or switched to),
// with room for the backdrop's small pictures: 80 MiB.
inline constexpr uint64_t kPictureCacheBytes = 80ull << 20;

struct PictureCacheStats {
    uint64_t made = 0;     // recipes run since the last reset
    uint64_t checked = 0;  // files of ready pictures looked at again
    uint64_t dropped = 0;  // queued requests dropped because no frame asked for them again
    uint64_t not_yet = 0;  // requests answered "not yet"
    uint64_t bytes = 0;    // held by finished pictures now
    size_t entries = 0;    // finished, queued and under way
    size_t queued = 0;
    size_t pending = 0;    // pictures queued or under way, and files waiting to be looked at
};
PictureCacheStats picture_cache_stats();

// For tests: waits until nothing is queued, being made or looked at, every picture made is final
// and no picture thread reads anything of the caller's any more (false when the time ran out
// first).
bool wait_for_pictures(std::chrono::milliseconds timeout = std::chrono::seconds(30));
// For tests: forgets everything (once the threads are idle), sets the memory bound and the number
// of picture threads (0: from the cores), and zeroes the counts.
void reset_picture_cache(uint64_t max_bytes = kPictureCacheBytes, unsigned threads = 0);

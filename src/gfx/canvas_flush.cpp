// Running a recording canvas's commands: the pixmap is cut into bands of rows, and the drawing
// threads take bands and run their commands in order. A command that has to run in one piece
// waits until every band it covers has come to it; one thread runs it, and those bands go on.
// Every pixel sees the same commands in the same order as when drawn one after another.
#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "gfx/canvas_backend.h"
#include "gfx/parallel.h"

namespace {

// A context of its own over the pixmap, for one thread: clipped to its band's rows, or not at all
// for a command that runs in one piece.
class BandTarget final : public DrawTarget {
public:
    BandTarget(Pixmap& p, uint32_t first, uint32_t end, bool clip_rows)
        : DrawTarget(p, first, end), clip_y0_(first), clip_y1_(end), clip_rows_(clip_rows) {}
    ~BandTarget() override {
        drop_context();
        masks_.clear();
        if (surface_) cairo_surface_destroy(surface_);
    }

    cairo_t* cairo() override {
        if (cr_) return cr_;
        if (!surface_) surface_ = make_pixmap_surface(pixmap);
        if (!surface_) return nullptr;
        cr_ = make_context(surface_);
        if (cr_ && clip_rows_) {
            cairo_rectangle(cr_, 0, clip_y0_, pixmap.width, clip_y1_ - clip_y0_);
            cairo_clip(cr_);
        }
        return cr_;
    }

    // Every mask of the flush is kept: the band meets them again command after command.
    cairo_surface_t* mask_surface(const ClipMask& m) override { return masks_.get(m); }

    void begin_direct() override {
        if (surface_) cairo_surface_flush(surface_);
    }
    void end_direct() override {
        if (surface_) cairo_surface_mark_dirty(surface_);
    }
    void settle() override {
        if (cr_ && cairo_status(cr_) != CAIRO_STATUS_SUCCESS) drop_context();
    }

private:
    void drop_context() {
        if (cr_) cairo_destroy(cr_);
        cr_ = nullptr;
    }

    uint32_t clip_y0_, clip_y1_;
    bool clip_rows_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    MaskSurfaces masks_{SIZE_MAX};
};

class Schedule {
public:
    Schedule(Pixmap& pixmap, std::vector<DrawCommand>& commands, uint32_t band_count, bool one_thread,
             const RowsDone* rows_done)
        : pixmap_(pixmap), commands_(commands), whole_of_(commands.size(), -1), one_thread_(one_thread),
          rows_done_(rows_done) {
        const uint32_t h = pixmap.height;
        for (uint32_t i = 0; i < band_count; ++i) {
            uint32_t y0 = uint32_t(uint64_t(h) * i / band_count), y1 = uint32_t(uint64_t(h) * (i + 1) / band_count);
            if (y1 > y0) bands_.push_back(Band{y0, y1, {}});
        }
        clip_rows_ = bands_.size() > 1;
        targets_.resize(bands_.size());
        const uint32_t n = uint32_t(bands_.size());
        auto band_of = [&](uint32_t y) {
            return uint32_t(std::upper_bound(bands_.begin(), bands_.end(), y,
                                             [](uint32_t v, const Band& b) { return v < b.y1; }) -
                            bands_.begin());
        };
        for (uint32_t i = 0; i < commands.size(); ++i) {
            const DrawCommand& c = commands[i];
            uint32_t first = band_of(c.y0), last = std::min(band_of(c.y1 - 1), n - 1);
            if (c.whole && last > first) {
                whole_of_[i] = int32_t(wholes_.size());
                wholes_.push_back(Whole{first, last});
            }
            for (uint32_t b = first; b <= last; ++b) bands_[b].items.push_back(i);
        }
        for (const Band& b : bands_)
            if (b.items.empty()) {
                ++done_;
                if (rows_done_) guarded([&] { (*rows_done_)(b.y0, b.y1); });
            }
    }

    // What each drawing thread does until every band has run to its end.
    void work() {
        std::unique_lock lock(mutex_);
        while (done_ < bands_.size()) {
            Band* band = nullptr;
            Whole* whole = nullptr;
            uint32_t whole_command = 0;
            for (Band& b : bands_) {
                if (b.busy || b.cursor == b.items.size()) continue;
                const uint32_t item = b.items[b.cursor];
                if (whole_of_[item] < 0) {
                    band = &b;
                    break;
                }
                Whole& w = wholes_[size_t(whole_of_[item])];
                if (!b.waiting) {
                    b.waiting = true;
                    ++w.arrived;
                }
                if (!w.taken && w.arrived == w.last - w.first + 1) {
                    w.taken = true;
                    whole = &w;
                    whole_command = item;
                    break;
                }
            }
            if (band) {
                band->busy = true;
                size_t cursor = band->cursor;
                lock.unlock();
                cursor = run_band(*band, cursor);
                lock.lock();
                band->cursor = cursor;
                band->busy = false;
                const bool complete = cursor == band->items.size();
                if (complete) ++done_;
                cv_.notify_all();
                if (complete && rows_done_) report(lock, band->y0, band->y1);
            } else if (whole) {
                for (uint32_t b = whole->first; b <= whole->last; ++b) bands_[b].busy = true;
                lock.unlock();
                run_whole(whole_command);
                lock.lock();
                std::vector<std::pair<uint32_t, uint32_t>> complete;
                for (uint32_t b = whole->first; b <= whole->last; ++b) {
                    Band& done_band = bands_[b];
                    done_band.busy = false;
                    done_band.waiting = false;
                    if (++done_band.cursor == done_band.items.size()) {
                        ++done_;
                        complete.emplace_back(done_band.y0, done_band.y1);
                    }
                }
                cv_.notify_all();
                if (rows_done_)
                    for (auto [y0, y1] : complete) report(lock, y0, y1);
            } else {
                cv_.wait(lock);
            }
        }
    }

    void rethrow() {
        if (error_) std::rethrow_exception(error_);
    }

private:
    struct Band {
        uint32_t y0, y1;
        std::vector<uint32_t> items;  // commands that touch the band, in order
        size_t cursor = 0;
        bool busy = false;     // a thread runs it
        bool waiting = false;  // its cursor stands at a command that runs in one piece, counted
    };
    struct Whole {
        uint32_t first, last;  // the bands it covers
        uint32_t arrived = 0;
        bool taken = false;
    };

    // Runs the band's commands from the cursor up to the next one that covers other bands too;
    // returns the new cursor.
    size_t run_band(const Band& band, size_t cursor) {
        // Each band keeps its context from one run to the next: making one costs more than many
        // small commands.
        auto& kept = targets_[size_t(&band - bands_.data())];
        if (!kept) kept = std::make_unique<BandTarget>(pixmap_, band.y0, band.y1, clip_rows_);
        BandTarget& target = *kept;
        for (; cursor < band.items.size(); ++cursor) {
            const uint32_t item = band.items[cursor];
            if (whole_of_[item] >= 0) break;
            DrawCommand& c = commands_[item];
            if (c.whole) {
                // Inside this band alone: nothing else can touch its rows meanwhile.
                run_whole(item);
                continue;
            }
            target.y0 = std::max(band.y0, c.y0);
            target.y1 = std::min(band.y1, c.y1);
            guarded([&] { c.run(target); });
        }
        return cursor;
    }

    void run_whole(uint32_t item) {
        DrawCommand& c = commands_[item];
        if (one_thread_) {
            // One thread: one unclipped context serves every command that runs in one piece.
            if (!whole_target_) whole_target_ = std::make_unique<BandTarget>(pixmap_, c.y0, c.y1, false);
            whole_target_->y0 = c.y0;
            whole_target_->y1 = c.y1;
            guarded([&] { c.run(*whole_target_); });
            return;
        }
        BandTarget target(pixmap_, c.y0, c.y1, false);
        guarded([&] { c.run(target); });
    }

    // Hands finished rows on outside the lock, so other threads go on drawing meanwhile.
    void report(std::unique_lock<std::mutex>& lock, uint32_t y0, uint32_t y1) {
        lock.unlock();
        guarded([&] { (*rows_done_)(y0, y1); });
        lock.lock();
    }

    // A failing command must not stop the others from finishing the bands; its error is passed on
    // once the flush is over.
    template <class F>
    void guarded(F&& f) {
        try {
            f();
        } catch (...) {
            std::lock_guard lock(error_mutex_);
            if (!error_) error_ = std::current_exception();
        }
    }

    Pixmap& pixmap_;
    std::vector<DrawCommand>& commands_;
    std::vector<int32_t> whole_of_;  // index into wholes_ for commands that run in one piece
    std::vector<Whole> wholes_;
    std::vector<Band> bands_;
    bool clip_rows_ = false;
    const bool one_thread_;
    const RowsDone* rows_done_;
    std::vector<std::unique_ptr<BandTarget>> targets_;  // per band, made on its first run
    std::unique_ptr<BandTarget> whole_target_;          // one thread only
    size_t done_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::mutex error_mutex_;
    std::exception_ptr error_;
};

// Bands a little smaller than an even share, so a thread that finishes early takes another.
constexpr uint32_t kBandsPerThread = 3;
constexpr uint32_t kLeastBandRows = 16;
// In frames: the rows the cuttable commands of a flush cover, at least, to share it out.
constexpr uint64_t kLeastParallelRows = 1;

}  // namespace

void run_commands(Pixmap& pixmap, std::vector<DrawCommand>& commands, bool use_cores, const RowsDone* rows_done) {
    if (commands.empty() || pixmap.empty()) {
        if (rows_done && !pixmap.empty()) (*rows_done)(0, pixmap.height);
        return;
    }
    // Waking the other threads and handing bands around has a price of its own: a flush with
    // less than a frame's worth of rows to cut into bands runs on this thread alone.
    uint64_t band_rows = 0;
    for (const DrawCommand& c : commands)
        if (!c.whole) band_rows += c.y1 - c.y0;
    const unsigned threads = !use_cores || band_rows < kLeastParallelRows * uint64_t(pixmap.height) ? 1 : draw_threads();
    // On one thread the commands run over the whole pixmap one after another: bands small enough
    // to stay in the cache were measured no faster (the commands that cannot be cut hold them up).
    const uint32_t bands = threads <= 1 ? 1 : std::clamp(pixmap.height / kLeastBandRows, 1u, threads * kBandsPerThread);
    Schedule schedule(pixmap, commands, bands, threads <= 1, rows_done);
    if (threads <= 1)
        schedule.work();
    else
        run_parallel(threads, [&](size_t) { schedule.work(); });
    schedule.rethrow();
}

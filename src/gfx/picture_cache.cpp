#include "gfx/picture_cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/log.h"
#include "gfx/key_hash.h"
#include "platform/fs.h"
#include "platform/priority.h"

namespace {

// What a picture thread saw of a file: its size and modification time, or that it was not there.
struct FileVersion {
    bool exists = false;
    uint64_t size = 0;
    int64_t modified = 0;  // nanoseconds since 1970
    bool operator==(const FileVersion&) const = default;
};

FileVersion file_version(const std::string& path) {
    auto info = file_info(path);
    if (!info) return {};
    return {true, info->size,
            int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(info->modified.time_since_epoch()).count())};
}

// One file, shared by the pictures made of it: the version a picture thread saw last.
struct PictureFile {
    std::string path;
    FileVersion version;
    bool known = false;         // a picture thread has looked at it
    uint64_t looked_frame = 0;  // the frame in which a look at it was last queued or taken
    bool look_queued = false;   // a picture thread is to look at it, or is looking
};

struct PictureKey {
    std::string path;
    std::string use;
    uint32_t width = 0, height = 0;
    bool operator==(const PictureKey&) const = default;
};

struct PictureKeyHash {
    size_t operator()(const PictureKey& k) const {
        KeyHash h;
        h.add(std::string_view(k.path)).add(std::string_view(k.use)).add(k.width).add(k.height);
        return size_t(h.value());
    }
};

struct Entry {
    enum class State : uint8_t { Queued, Making, Ready };
    State state = State::Queued;
    std::shared_ptr<PictureFile> file;
    FileVersion made_from;  // the file's version its picture thread saw before making it
    MadePicture made;
    uint64_t bytes = 0;
    uint64_t last_drawn = 0;  // the request count when it was last asked for
    // Queued only:
    PictureRecipe make;
    PicturePriority priority = PicturePriority::Shown;
    uint64_t order = 0;          // when it was first asked for
    uint64_t wanted_frame = 0;   // the last frame that asked for it
};

// A finished picture's memory, with a little for its record so that pictures that failed count too.
uint64_t bytes_of(const MadePicture& made) {
    uint64_t n = 256;
    if (made.pixmap) n += made.pixmap->data.size();
    return n;
}

unsigned default_threads() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(cores / 2, 1u, 3u);
}

class Cache {
public:
    std::optional<MadePicture> request(const PictureRequest& r) {
        PictureKey key{r.path, r.use, r.width, r.height};
        std::unique_lock lock(mutex_);
        const uint64_t stamp = ++requests_;
        auto it = entries_.find(key);
        if (it != entries_.end() && it->second.state == Entry::State::Ready) {
            Entry& e = it->second;
            if (e.file->version == e.made_from) {
                e.last_drawn = stamp;
                look_again(e.file, lock);
                return e.made;
            }
            // A picture thread found the file changed since: the picture is made anew.
            drop(it);
            it = entries_.end();
        }
        bool added = false;
        if (it == entries_.end()) {
            it = entries_.emplace(std::move(key), Entry{}).first;
            it->second.file = file_of(r.path);
            added = true;
        }
        Entry& e = it->second;
        e.last_drawn = stamp;
        e.wanted_frame = in_frame_ ? frame_ : frame_ + 1;
        ++stats_.not_yet;
        if (added) {
            e.make = r.make;
            e.priority = r.priority;
            e.order = stamp;
            queue_.push_back(&*it);
            start_threads(lock);
        } else if (e.state == Entry::State::Queued && r.priority < e.priority) {
            e.priority = r.priority;
        }
        return std::nullopt;
    }

    void begin_frame() {
        std::lock_guard lock(mutex_);
        ++frame_;
        in_frame_ = true;
        // Files no picture is kept of any more are forgotten now and then.
        if (files_.size() > 2 * entries_.size() + 64)
            std::erase_if(files_, [](const auto& item) { return item.second.expired(); });
    }

    void end_frame() {
        std::lock_guard lock(mutex_);
        in_frame_ = false;
        std::erase_if(queue_, [&](Item* item) {
            Entry& e = item->second;
            if (e.priority == PicturePriority::Kept || e.wanted_frame >= frame_) return false;
            ++stats_.dropped;
            entries_.erase(item->first);
            return true;
        });
        if (idle()) idle_.notify_all();
    }

    void set_wake(std::function<void()> wake) {
        std::lock_guard lock(mutex_);
        wake_ = std::move(wake);
    }

    bool take_arrivals() {
        std::lock_guard lock(mutex_);
        return std::exchange(arrived_, false);
    }

    bool take_changes() {
        std::lock_guard lock(mutex_);
        return std::exchange(changed_, false);
    }

    void release() {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [&](const auto& item) {
            if (item.second.state != Entry::State::Ready) return false;
            bytes_ -= item.second.bytes;
            return true;
        });
    }

    PictureCacheStats stats() {
        std::lock_guard lock(mutex_);
        PictureCacheStats s = stats_;
        s.bytes = bytes_;
        s.entries = entries_.size();
        s.queued = queue_.size();
        s.pending = queue_.size() + making_ + looks_.size() + looking_;
        return s;
    }

    bool wait_idle(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return idle_.wait_for(lock, timeout, [&] { return idle(); });
    }

    void reset(uint64_t max_bytes, unsigned threads) {
        std::unique_lock lock(mutex_);
        queue_.clear();
        for (const auto& file : looks_) file->look_queued = false;
        looks_.clear();
        idle_.wait(lock, [&] { return making_ == 0 && looking_ == 0; });
        entries_.clear();
        files_.clear();
        warned_.clear();
        bytes_ = 0;
        stats_ = {};
        arrived_ = false;
        changed_ = false;
        max_bytes_ = max_bytes;
        max_threads_ = threads ? threads : default_threads();
    }

private:
    using Map = std::unordered_map<PictureKey, Entry, PictureKeyHash>;
    using Item = Map::value_type;

    bool idle() const { return queue_.empty() && looks_.empty() && making_ == 0 && looking_ == 0; }

    std::shared_ptr<PictureFile> file_of(const std::string& path) {
        std::weak_ptr<PictureFile>& known = files_[path];
        if (auto file = known.lock()) return file;
        auto file = std::make_shared<PictureFile>();
        file->path = path;
        file->looked_frame = frame_;
        known = file;
        return file;
    }

    // A ready picture's file is looked at again on a picture thread, once per frame at most.
    void look_again(const std::shared_ptr<PictureFile>& file, std::unique_lock<std::mutex>& lock) {
        if (file->look_queued || file->looked_frame == frame_) return;
        file->look_queued = true;
        file->looked_frame = frame_;
        looks_.push_back(file);
        start_threads(lock);
    }

    void drop(Map::iterator it) {
        if (it->second.state == Entry::State::Ready) bytes_ -= it->second.bytes;
        entries_.erase(it);
    }

    // Threads start as work comes and end when there is none, so an idle launcher keeps none.
    void start_threads(std::unique_lock<std::mutex>& lock) {
        while (threads_ < max_threads_ && threads_ < queue_.size() + looks_.size() + making_ + looking_) {
            ++threads_;
            try {
                std::thread([this] { run(); }).detach();
            } catch (...) {
                --threads_;
                if (threads_ == 0) {
                    // No thread at all: the work cannot be done, so it is given up rather than
                    // left to look busy for ever; the next frame asks again.
                    lock.unlock();
                    log_warn("Could not start a picture thread");
                    lock.lock();
                    for (Item* item : queue_) entries_.erase(item->first);
                    queue_.clear();
                    for (const auto& file : looks_) file->look_queued = false;
                    looks_.clear();
                    idle_.notify_all();
                }
                return;
            }
        }
    }

    Item* next_job() {
        auto best = std::min_element(queue_.begin(), queue_.end(), [](const Item* a, const Item* b) {
            return std::pair(a->second.priority, a->second.order) < std::pair(b->second.priority, b->second.order);
        });
        Item* item = *best;
        queue_.erase(best);
        return item;
    }

    void run() {
        lower_thread_priority();
        std::unique_lock lock(mutex_);
        while (!queue_.empty() || !looks_.empty()) {
            // A look costs far less than a picture, and may spare one made from an old file.
            if (!looks_.empty())
                look_at(lock);
            else
                make_next(lock);
        }
        --threads_;
        const bool last = threads_ == 0;
        lock.unlock();
        // The decoders' large buffers are freed by now; the allocator keeps such memory in this
        // thread's own arena unless told to give it back.
        if (last) release_free_memory();
        lock.lock();
        if (idle()) idle_.notify_all();
    }

    void look_at(std::unique_lock<std::mutex>& lock) {
        std::shared_ptr<PictureFile> file = std::move(looks_.front());
        looks_.pop_front();
        ++looking_;
        lock.unlock();
        const FileVersion version = file_version(file->path);
        lock.lock();
        ++stats_.checked;
        file->look_queued = false;
        if (learn(*file, version)) arrive(lock);
        --looking_;
    }

    // Whether the file changed since pictures were last made of it: those are made anew when next
    // asked for, and whoever keeps them hears of it.
    bool learn(PictureFile& file, const FileVersion& version) {
        const bool changed = file.known && version != file.version;
        file.version = version;
        file.known = true;
        changed_ = changed_ || changed;
        return changed;
    }

    void make_next(std::unique_lock<std::mutex>& lock) {
        Item* item = next_job();
        Entry& e = item->second;
        e.state = Entry::State::Making;
        ++making_;
        const std::string path = item->first.path;
        const std::shared_ptr<PictureFile> file = e.file;
        file->looked_frame = frame_;
        PictureRecipe make = std::move(e.make);
        lock.unlock();
        // The version comes first: a file changed while it is read is found changed at the next look.
        const FileVersion version = file_version(path);
        std::expected<MadePicture, std::string> made = make_picture(make, path);
        make = nullptr;
        lock.lock();
        ++stats_.made;
        learn(*file, version);
        // Entries being made are never erased (reset waits for them), so item is still valid.
        if (!made) {
            if (warned_.insert(path).second) {
                const std::string shown = host_path(path).value_or(path);
                lock.unlock();
                log_warn(fmt::format("Picture not shown: {} ({})", shown, made.error()));
                lock.lock();
            }
            made = MadePicture{};
        }
        e.made = std::move(*made);
        e.made_from = version;
        e.bytes = bytes_of(e.made);
        e.state = Entry::State::Ready;
        bytes_ += e.bytes;
        evict(item);
        arrive(lock);
        // Only now is the picture final and the thread done with what it was given: whoever waits
        // for the threads to be idle may take the picture, or clear everything.
        --making_;
    }

    // Wakes the loop once until the arrivals are taken.
    void arrive(std::unique_lock<std::mutex>& lock) {
        if (std::exchange(arrived_, true) || !wake_) return;
        std::function<void()> wake = wake_;
        lock.unlock();
        wake();
        lock.lock();
    }

    static std::expected<MadePicture, std::string> make_picture(const PictureRecipe& make, const std::string& path) {
        try {
            if (!make) return std::unexpected("nothing to make of it");
            return make(path);
        } catch (const std::exception& e) {
            return std::unexpected(std::string(e.what()));
        } catch (...) {
            return std::unexpected("unknown error");
        }
    }

    // The least recently drawn finished pictures go until the rest fit (the newest stays even when
    // it alone does not).
    void evict(const Item* keep) {
        while (bytes_ > max_bytes_) {
            auto oldest = entries_.end();
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (&*it != keep && it->second.state == Entry::State::Ready &&
                    (oldest == entries_.end() || it->second.last_drawn < oldest->second.last_drawn))
                    oldest = it;
            if (oldest == entries_.end()) return;
            drop(oldest);
        }
    }

    std::mutex mutex_;
    std::condition_variable idle_;
    Map entries_;
    std::vector<Item*> queue_;  // entries waiting for a thread (the map keeps their addresses)
    std::unordered_map<std::string, std::weak_ptr<PictureFile>> files_;
    std::deque<std::shared_ptr<PictureFile>> looks_;  // files waiting to be looked at again
    std::unordered_set<std::string> warned_;
    std::function<void()> wake_;
    PictureCacheStats stats_;
    uint64_t bytes_ = 0, max_bytes_ = kPictureCacheBytes;
    uint64_t requests_ = 0, frame_ = 0;
    size_t making_ = 0, looking_ = 0, threads_ = 0;
    unsigned max_threads_ = default_threads();
    bool in_frame_ = false;
    bool arrived_ = false;
    bool changed_ = false;
};

// Never destroyed: picture threads may still be finishing while the process exits.
Cache& cache() {
    static Cache* c = new Cache;
    return *c;
}

}  // namespace

std::optional<MadePicture> request_picture(const PictureRequest& request) { return cache().request(request); }
void begin_picture_frame() { cache().begin_frame(); }
void end_picture_frame() { cache().end_frame(); }
void set_picture_wake(std::function<void()> wake) { cache().set_wake(std::move(wake)); }
bool take_picture_arrivals() { return cache().take_arrivals(); }
bool take_picture_changes() { return cache().take_changes(); }
void release_pictures() { cache().release(); }
PictureCacheStats picture_cache_stats() { return cache().stats(); }
bool wait_for_pictures(std::chrono::milliseconds timeout) { return cache().wait_idle(timeout); }
void reset_picture_cache(uint64_t max_bytes, unsigned threads) { cache().reset(max_bytes, threads); }

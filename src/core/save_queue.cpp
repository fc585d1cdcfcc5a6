#include "core/save_queue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/cpu.h"

namespace {

struct Writer {
    std::mutex lock;
    std::condition_variable work;  // a save was handed over
    std::condition_variable idle;  // nothing waits and nothing is being written
    std::deque<SaveJob> queue;
    bool writing = false;
    bool started = false;
    bool no_thread = false;  // the thread could not be made: callers write themselves
    std::set<std::string> left_as_is;  // files no save may touch this run
};

// Never destroyed: the program ends without static destructors while the writer may still wait.
Writer& writer() {
    static Writer& w = *new Writer;
    return w;
}

void write_one(SaveJob& job) {
    std::expected<void, std::string> result;
    try {
        auto text = job.text();
        if (text)
            result = replace_file(job.target, *text, job.temp, job.access);
        else
            result = std::unexpected(std::move(text.error()));
    } catch (const std::exception& e) {
        result = std::unexpected(std::string(e.what()));
    } catch (...) {
        result = std::unexpected(std::string("unknown exception"));
    }
    if (!job.finished) return;
    try {
        job.finished(result);
    } catch (const std::exception& e) {
        log_panic(e.what());
    } catch (...) {
        log_panic("unknown exception in a save's report");
    }
}

void run_writer() {
    // Named, so that it can be told apart from the other threads (tests and tools look for it).
    name_this_thread(kWriterThreadName);
    Writer& w = writer();
    for (;;) {
        SaveJob job;
        {
            std::unique_lock lock(w.lock);
            w.work.wait(lock, [&] { return !w.queue.empty(); });
            job = std::move(w.queue.front());
            w.queue.pop_front();
            w.writing = true;
        }
        write_one(job);
        // The snapshot a save held (a whole library) is let go before anyone is told it is done.
        job = SaveJob{};
        std::lock_guard lock(w.lock);
        w.writing = false;
        if (w.queue.empty()) w.idle.notify_all();
    }
}

}  // namespace

void queue_save(SaveJob job) {
    Writer& w = writer();
    SaveJob replaced;
    {
        std::lock_guard lock(w.lock);
        if (w.left_as_is.contains(job.target)) return;
        if (!w.started && !w.no_thread) {
            try {
                std::thread(run_writer).detach();
                w.started = true;
            } catch (const std::exception& e) {
                log_error(std::string("Could not start the writer thread, saving on the spot: ") + e.what());
                w.no_thread = true;
            }
        }
        if (!w.no_thread) {
            auto same = std::find_if(w.queue.begin(), w.queue.end(),
                                     [&](const SaveJob& waiting) { return waiting.target == job.target; });
            if (same != w.queue.end()) {
                replaced = std::move(*same);
                w.queue.erase(same);
            }
            w.queue.push_back(std::move(job));
            w.work.notify_one();
            return;
        }
    }
    write_one(job);
}

void wait_for_saves() {
    Writer& w = writer();
    std::unique_lock lock(w.lock);
    w.idle.wait(lock, [&] { return w.queue.empty() && !w.writing; });
}

bool keep_unreadable_file(const std::string& path, const std::string& bak, std::string_view why,
                          std::string_view fresh) {
    auto kept = rename_path(path, bak);
    if (kept)
        // A file from before the data folder was private may still be open to others.
        (void)make_private(bak);
    else
        // Where the folder refuses renames its files may still be rewritten.
        kept = copy_file(path, bak, Access::Private);
    if (!kept) {
        {
            Writer& w = writer();
            std::lock_guard lock(w.lock);
            w.left_as_is.insert(path);
        }
        log_error(fmt::format("Could not read {}: {}; it could not be kept as {} either ({}), so it stays as it is and "
                              "nothing is written to it this run",
                              shown_path(path), why, shown_path(bak), kept.error()));
        return false;
    }
    log_warn(fmt::format("Could not read {}: {}; it is kept as {} and the launcher starts with {}", shown_path(path), why,
                         shown_path(bak), fresh));
    return true;
}

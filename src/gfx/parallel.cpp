#include "gfx/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cpu.h"

namespace {

constexpr unsigned kMostThreads = 8;

// Set while a thread runs a job, so a job that asks for parallel work runs it itself.
thread_local bool t_in_job = false;

class Pool {
public:
    unsigned threads() {
        std::lock_guard lock(mutex_);
        return wanted_;
    }

    void set_threads(unsigned n) {
        std::lock_guard run(run_mutex_);
        std::unique_lock lock(mutex_);
        unsigned want = n == 0 ? default_threads() : std::min(n, default_threads());
        if (want == wanted_) return;
        stop_workers(lock);
        wanted_ = want;
    }

    void run(size_t count, const std::function<void(size_t)>& job) {
        if (count == 0) return;
        if (t_in_job || count == 1) {
            for (size_t i = 0; i < count; ++i) job(i);
            return;
        }
        std::lock_guard serial(run_mutex_);
        Run run{&job, count};
        {
            std::unique_lock lock(mutex_);
            if (wanted_ <= 1) {
                lock.unlock();
                for (size_t i = 0; i < count; ++i) job(i);
                return;
            }
            start_workers();
            current_ = &run;
            ++generation_;
        }
        work_cv_.notify_all();
        size_t ran = take_jobs(run);
        std::unique_lock lock(mutex_);
        run.finished += ran;
        // The run lives on this stack: every worker that joined it must have let go.
        done_cv_.wait(lock, [&] { return run.finished == run.count && run.users == 0; });
        current_ = nullptr;
    }

private:
    struct Run {
        const std::function<void(size_t)>* job;
        size_t count;
        std::atomic<size_t> next{0};
        size_t finished = 0;  // under mutex_
        int users = 0;        // workers inside the run, under mutex_
    };

    static unsigned default_threads() { return std::clamp(usable_cores(), 1u, kMostThreads); }

    // Runs jobs of the run until none is left; how many it ran.
    static size_t take_jobs(Run& run) {
        size_t ran = 0;
        t_in_job = true;
        for (size_t i = run.next.fetch_add(1); i < run.count; i = run.next.fetch_add(1)) {
            (*run.job)(i);
            ++ran;
        }
        t_in_job = false;
        return ran;
    }

    void worker() {
        uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            work_cv_.wait(lock, [&] { return stopping_ || (current_ && generation_ != seen); });
            if (stopping_) return;
            seen = generation_;
            Run& run = *current_;
            ++run.users;
            lock.unlock();
            size_t ran = take_jobs(run);
            lock.lock();
            run.finished += ran;
            --run.users;
            if (run.users == 0 && run.finished == run.count) done_cv_.notify_all();
        }
    }

    // Under mutex_.
    void start_workers() {
        while (workers_.size() + 1 < wanted_) workers_.emplace_back([this] { worker(); });
    }

    void stop_workers(std::unique_lock<std::mutex>& lock) {
        stopping_ = true;
        lock.unlock();
        work_cv_.notify_all();
        for (std::thread& t : workers_) t.join();
        lock.lock();
        workers_.clear();
        stopping_ = false;
    }

    std::mutex run_mutex_;  // one parallel run at a time
    std::mutex mutex_;
    std::condition_variable work_cv_, done_cv_;
    std::vector<std::thread> workers_;
    unsigned wanted_ = default_threads();
    bool stopping_ = false;
    Run* current_ = nullptr;
    uint64_t generation_ = 0;
};

// Never destroyed: its workers wait until the process ends.
Pool& pool() {
    static Pool& p = *new Pool;
    return p;
}

}  // namespace

unsigned draw_threads() { return pool().threads(); }

void set_draw_threads(unsigned n) { pool().set_threads(n); }

void run_parallel(size_t count, const std::function<void(size_t)>& job) { pool().run(count, job); }

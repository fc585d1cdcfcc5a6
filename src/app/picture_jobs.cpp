/*
 * Runs picture work on worker threads and brings the outcome back to the UI thread. The callbacks
 * wait in app.picture_jobs under a ticket, while the worker only pushes that ticket into the
 * mutex-guarded mailbox and posts an event. take_picture_answers then pairs tickets with
 * callbacks, and the newest ticket of a slot decides whose answer still counts.
 */
#include "app/picture_jobs.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/app.h"
#include "app/events.h"
#include "app/toast.h"
#include "app/workers.h"
#include "core/log.h"
#include "gfx/imgutil.h"
#include "platform/priority.h"

namespace {

// Exceptions end here so that the ticket is still delivered; otherwise the job would stay in
// waiting for good.
void run_work(const std::function<void()>& work) {
    try {
        if (work) work();
    } catch (const std::exception& e) {
        log_panic(e.what());
    } catch (...) {
        log_panic("unknown exception in a picture job");
    }
}

}  // namespace

void start_picture_job(App& app, PictureJob job) {
    PictureJobs& jobs = app.picture_jobs;
    const uint64_t ticket = ++jobs.last_ticket;
    jobs.waiting.emplace(ticket, PictureJobs::Waiting{job.slot, std::move(job.then), std::move(job.dropped)});
    auto body = [mailbox = jobs.mailbox, poster = app.poster, ticket, work = std::move(job.work)] {
        // The decode must not take the processor from the UI thread, which goes on drawing.
        lower_thread_priority();
        run_work(work);
        {
            std::lock_guard lock(mailbox->mutex);
            mailbox->done.push_back(ticket);
        }
        mailbox->done_changed.notify_all();
        post_user_event(poster, PictureJobDone{});
    };
    try {
        start_worker(std::move(body));
    } catch (...) {
        jobs.waiting.erase(ticket);
        throw;
    }
    // Set only after the worker has started, so a failed start leaves the slot's earlier job
    // current.
    jobs.newest[job.slot] = ticket;
}

void take_picture_answers(App& app) {
    PictureJobs& jobs = app.picture_jobs;
    std::vector<uint64_t> done;
    {
        std::lock_guard lock(jobs.mailbox->mutex);
        done.swap(jobs.mailbox->done);
    }
    for (const uint64_t ticket : done) {
        auto it = jobs.waiting.find(ticket);
        if (it == jobs.waiting.end()) continue;
        // Moved out and erased before the callback runs, since a callback may start another job
        // and change these maps.
        PictureJobs::Waiting job = std::move(it->second);
        jobs.waiting.erase(it);
        auto newest = jobs.newest.find(job.slot);
        // With tickets 4 and 5 in one slot, 4 is dropped whichever finishes first: newest holds 5,
        // or nothing once 5 was taken.
        const bool current = newest != jobs.newest.end() && newest->second == ticket;
        if (current) jobs.newest.erase(newest);
        if (current && job.then)
            job.then(app);
        else if (!current && job.dropped)
            job.dropped();
    }
    // What an answer changed shows on the next frame, whatever it was.
    if (!done.empty()) request_redraw(app);
}

bool picture_job_waiting(const App& app, const std::string& slot) { return app.picture_jobs.newest.contains(slot); }

// The work itself runs on; its ticket later finds no entry in newest, so dropped is called instead
// of then.
void drop_picture_job(App& app, const std::string& slot) { app.picture_jobs.newest.erase(slot); }

void check_chosen_picture(App& app, std::string slot, std::string path, std::function<void(App&, bool opens)> then) {
    // Stays false if the check throws. The mailbox mutex orders the worker's write before the UI
    // thread's read.
    auto opens = std::make_shared<bool>(false);
    start_picture_job(app, {std::move(slot), [opens, path = std::move(path)] { *opens = picture_opens(path); },
                            [opens, then = std::move(then)](App& app) { then(app, *opens); }, {}});
}

bool settle_picture_jobs(App& app, std::chrono::milliseconds timeout) {
    PictureJobs& jobs = app.picture_jobs;
    {
        // The lock must end with this block, because take_picture_answers locks the same mutex.
        std::unique_lock lock(jobs.mailbox->mutex);
        const bool all_done = jobs.mailbox->done_changed.wait_for(lock, timeout, [&] {
            return std::ranges::all_of(jobs.waiting, [&](const auto& item) {
                return std::ranges::find(jobs.mailbox->done, item.first) != jobs.mailbox->done.end();
            });
        });
        if (!all_done) return false;
    }
    take_picture_answers(app);
    return true;
}

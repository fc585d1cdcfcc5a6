#pragma once
// What a chosen picture file leads to. Looking at the file takes a decode (a profile picture's
// import also a resampling and a PNG written), and the UI thread decodes no picture file: the work
// runs on a worker, and what the choice then changes (texts, toasts, saves, screens) runs on the
// UI thread when its answer arrives. The screen goes on meanwhile.
//
// Each choice has a slot ("wallpaper", the cover of one game, ...). A newer choice in a slot makes
// an answer still on its way for the older one stale: that answer is dropped, with whatever its
// work left behind, so the last choice is the one that counts whatever order the answers come in.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct App;

struct PictureJob {
    std::string slot;
    // Runs on the worker, with owned copies of what it needs. An exception is logged like any
    // worker's, and the answer still comes: with what the work had set by then.
    std::function<void()> work;
    // Runs on the UI thread with the answer, unless a newer job took the slot.
    std::function<void(App&)> then;
    // Runs on the UI thread instead of `then` for an answer a newer job made stale (may be empty).
    std::function<void()> dropped;
};

// The jobs under way, held by the App.
struct PictureJobs {
    // What the workers hand back: the tickets of the jobs whose work is done.
    struct Mailbox {
        std::mutex mutex;
        std::condition_variable done_changed;
        std::vector<uint64_t> done;
    };
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    struct Waiting {
        std::string slot;
        std::function<void(App&)> then;
        std::function<void()> dropped;
    };
    std::map<uint64_t, Waiting> waiting;      // by ticket
    std::map<std::string, uint64_t> newest;  // each slot's newest ticket
    uint64_t last_ticket = 0;
};

// Starts the job's work on a worker; the answer wakes the loop. Failing to start the worker throws
// (and forgets the job).
void start_picture_job(App& app, PictureJob job);
// Handles the answers that have arrived, in the order they arrived.
void take_picture_answers(App& app);
// Whether a job of the slot is under way.
bool picture_job_waiting(const App& app, const std::string& slot);
// Makes the slot's job under way stale: a choice undone before its answer came (its answer is
// dropped when it comes).
void drop_picture_job(App& app, const std::string& slot);

// Whether the chosen file gives a picture, looked at on a worker at the picture threads' own
// limits (what they can draw is never refused when chosen); then `then` runs with the answer.
void check_chosen_picture(App& app, std::string slot, std::string path, std::function<void(App&, bool opens)> then);

// For tests: waits until every job started has answered, then handles the answers (false when the
// time ran out first). Jobs whose worker a test's starter holds back never answer.
bool settle_picture_jobs(App& app, std::chrono::milliseconds timeout = std::chrono::seconds(30));

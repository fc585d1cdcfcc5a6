/*
 * Runs bodies on threads behind a guard that logs what they throw, since an exception leaving a
 * thread's function ends the process. Detached starts go to the replaced starter when there is
 * one, and that starter gets the body unguarded. JoinedWorker makes its own thread directly.
 */
#include "app/workers.h"

#include <exception>

#include "core/log.h"

namespace {

// The guard every worker body runs behind.
template <class Body>
auto guarded_worker_body(Body body) {
    // Mutable because a std::move_only_function<void()> cannot be called through a const capture.
    return [body = std::move(body)]() mutable {
        try {
            body();
        } catch (const std::exception& e) {
            log_panic(e.what());
        } catch (...) {
            log_panic("unknown exception in a worker");
        }
    };
}

void start_thread(std::function<void()> body) { std::thread(guarded_worker_body(std::move(body))).detach(); }

WorkerStarter& worker_starter() {
    static WorkerStarter starter;
    return starter;
}

}  // namespace

void start_worker(std::function<void()> body) {
    if (const WorkerStarter& starter = worker_starter())
        starter(std::move(body));
    else
        start_thread(std::move(body));
}

void start_single_worker(bool& running, std::function<void()> body) {
    // Set before the start, so a starter that runs the body at once can clear it for good.
    running = true;
    try {
        start_worker(std::move(body));
    } catch (...) {
        running = false;
        throw;
    }
}

void set_worker_starter(WorkerStarter starter) { worker_starter() = std::move(starter); }

JoinedWorker::JoinedWorker(std::move_only_function<void()> body) : thread_(guarded_worker_body(std::move(body))) {}

JoinedWorker::~JoinedWorker() {
    // After join() or detach() the thread is no longer joinable.
    if (thread_.joinable()) thread_.join();
}

void JoinedWorker::join() { thread_.join(); }
void JoinedWorker::detach() { thread_.detach(); }

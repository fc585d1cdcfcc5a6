#pragma once
// Starting worker threads. This is the one place a thread of the application starts (the drawing
// pool, the writer of saved files and the platform's child reaping keep their own): every body runs
// behind the same guard, so an exception never reaches the end of a thread; it is logged as an
// unexpected error and the launcher goes on. A worker hands its result back through a posted event
// or a Locked value.
#include <functional>
#include <thread>

// Starts the body on a new detached worker thread. Failing to create the thread throws.
void start_worker(std::function<void()> body);

// Sets a job's running flag and starts its worker. A start that fails clears the flag again before
// the failure goes on, so a later turn can try anew.
void start_single_worker(bool& running, std::function<void()> body);

// How workers are started: detached threads, unless tests put their own in place; an empty one
// restores the real one.
using WorkerStarter = std::function<void(std::function<void()> body)>;
void set_worker_starter(WorkerStarter starter);

// A worker its starter waits for before it goes on (join), or leaves behind (detach) when it must
// go on without it; it is joined when it goes out of scope still running. Its body runs behind the
// same guard. A test's starter does not take it over: the caller would wait for a body that never
// runs. Failing to create the thread throws.
class JoinedWorker {
public:
    explicit JoinedWorker(std::move_only_function<void()> body);
    JoinedWorker(const JoinedWorker&) = delete;
    JoinedWorker& operator=(const JoinedWorker&) = delete;
    ~JoinedWorker();

    void join();
    void detach();

private:
    std::thread thread_;
};

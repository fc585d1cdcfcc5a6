#pragma once
// Starting worker threads. This is the one place a thread of the application starts (the drawing
// pool, the writer of saved files and the platform's child reaping keep their own): every body runs
// behind the same guard, so an exception never reaches the end of a thread; it is logged as an
// unexpected error and the launcher goes on. A worker hands its result back through a posted event
// or a Locked value.
#include <functional>
#include <thread>
#include <utility>

// Starts the body on a new detached worker thread. Failing to create the thread throws.
void start_worker(std::function<void()> body);

// Sets a job's running flag and starts its worker. A start that fails clears the flag again before
// the failure goes on, so a later turn can try anew.
void start_single_worker(bool& running, std::function<void()> body);

// How workers are started: detached threads, unless tests put their own in place; an empty one
// restores the real one.
using WorkerStarter = std::function<void(std::function<void()> body)>;
void set_worker_starter(WorkerStarter starter);

// A kind of worker whose starts a test can take over. Each job starts on a worker (start_worker)
// that runs the kind's body over it; a test's starter is handed the job instead, to look at it, to
// run it when and where it wants (`run`), to make it fail (`run_with` a body that throws) or to
// drop it. A kind with a failure step runs it when the body throws, before the error goes on to
// the workers' guard. Started and replaced on the UI thread.
template <class Job>
class WorkerSeam {
public:
    using Body = void (*)(Job&);
    using Starter = std::function<void(Job)>;

    explicit WorkerSeam(Body body, Body failed = nullptr) : body_(body), failed_(failed) {}

    // Failing to create the thread throws; a test's starter may throw as well.
    void start(Job job) const {
        if (starter_) {
            starter_(std::move(job));
            return;
        }
        // The worker keeps the steps, not the seam: it may outlive whatever the seam belongs to.
        start_worker([body = body_, failed = failed_, job = std::move(job)]() mutable { run_job(job, body, failed); });
    }
    // The job's work as a worker does it, on the calling thread; a failure goes on to the caller.
    void run(Job& job) const { run_job(job, body_, failed_); }
    // The same with another body in place of the kind's own.
    void run_with(Job& job, Body body) const { run_job(job, body, failed_); }
    // An empty starter puts the workers back.
    void set_starter(Starter starter) { starter_ = std::move(starter); }

private:
    static void run_job(Job& job, Body body, Body failed) {
        if (!failed) return body(job);
        try {
            body(job);
        } catch (...) {
            failed(job);
            throw;
        }
    }

    Body body_;
    Body failed_;
    Starter starter_;
};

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

#pragma once
// Starting worker threads: each runs detached, reports through the posting handle, and never lets
// an exception reach the end of the thread (it is logged as an unexpected error).
#include <functional>

// Starts the body on a new worker thread. Failing to create the thread throws.
void start_worker(std::function<void()> body);

// Sets a job's running flag and starts its worker. A start that fails clears the flag again before
// the failure goes on, so a later turn can try anew.
void start_single_worker(bool& running, std::function<void()> body);

// How workers are started: detached threads, unless tests put their own in place; nullptr
// restores the real one.
using WorkerStarter = void (*)(std::function<void()> body);
void set_worker_starter(WorkerStarter starter);

#pragma once
// The drawing threads: a few workers that help the UI thread with the pixels of a frame. The
// calling thread always takes part, so there are never more threads drawing than cores.
#include <cstddef>
#include <functional>

// How many threads draw a frame, the UI thread included: the usable cores, at most 8.
unsigned draw_threads();
// Sets that number for the whole process (1: the UI thread alone); 0 goes back to the cores.
// Only between frames.
void set_draw_threads(unsigned n);

// Runs job(0) ... job(count - 1), each once, on the workers and the calling thread; returns when
// all have run. Jobs must not start parallel work of their own.
void run_parallel(size_t count, const std::function<void(size_t)>& job);

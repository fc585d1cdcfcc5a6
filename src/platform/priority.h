#pragma once
// The launcher's own share of the machine while a game runs: a scheduling class that leaves the
// processor to the game, and handing memory back to the system.
enum class PriorityClass { Normal, BelowNormal };

// Applies the class to every thread of the launcher (threads started later inherit it from the
// thread that starts them). The lower class is one an unprivileged process can leave again.
// False when the system refused it for any thread.
bool set_own_priority(PriorityClass priority);
// The class the calling thread runs in.
PriorityClass current_priority();
// The calling thread gives way to the launcher's other threads for the rest of its life: for
// background work that the UI thread must never wait behind for a processor. Threads it starts
// inherit that; other threads are not touched.
void lower_thread_priority();
// Returns the memory the allocator keeps but does not use to the system and takes the pages of the
// program's files out of the resident set (they come back when used).
void trim_working_set();
// Only the first half of that: the allocator's free memory goes back to the system.
void release_free_memory();

#pragma once
// The processors this process may run on.

// How many cores the process may use (its affinity mask; at least 1).
unsigned usable_cores();

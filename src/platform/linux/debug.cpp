/*
 * Renders the calling thread's stack as indented text, one frame per line, from at most 64
 * captured frames.
 */
#include <execinfo.h>

#include <cstdlib>

#include "platform/debug.h"

std::string capture_stack_trace() {
    void* frames[64];
    int n = backtrace(frames, 64);
    char** names = backtrace_symbols(frames, n);
    std::string out;
    for (int i = 1; i < n; ++i) {  // skip this function
        out += "   ";
        out += names ? names[i] : "?";
        out += '\n';
    }
    std::free(names);
    return out;
}

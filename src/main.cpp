#include <cstdio>
#include <cstdlib>

#include "platform/memory.h"
#include "shell/entry.h"

int main(int argc, char** argv) {
    return_large_blocks_at_once();
    std::vector<std::string> args(argv + 1, argv + argc);
    int code = launcher_main(args);
    // Workers that still run are not waited for; ending here without running static destructors
    // keeps them from touching process-wide state that is being torn down.
    std::fflush(nullptr);
    std::_Exit(code);
}

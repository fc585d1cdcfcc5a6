#include <gtest/gtest.h>

#include <cstdlib>

#include "core/datadir.h"
#include "core/log.h"
#include "support/fixtures.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Sounds the code under test plays go nowhere.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // No test may write into the real home folder; the lines logged stay out of the test output.
    static TempDir process_data;
    override_data_dir(process_data.path());
    set_log_echo(false);
    return RUN_ALL_TESTS();
}

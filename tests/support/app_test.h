#pragma once
// The fixture of tests that drive one App: a clock that moves only when told, a data folder of
// their own, the App built in it, and the interface sounds it played.
#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/fixtures.h"
#include "support/heard_sounds.h"

class AppTest : public ::testing::Test {
protected:
    explicit AppTest(Config config = default_config()) : t(make_test_app(std::move(config))) {}

    App& app() { return *t; }

    FakeClock clock;
    ScopedDataDir data;
    TestApp t;
    HeardSounds sounds;
};

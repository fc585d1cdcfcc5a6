#pragma once
// ThreadSanitizer's reports in the unit tests: each one fails the test it came in, and the few that
// only show the sanitizer's blindness to a library's own hand-over between threads are set aside.
#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
// The test program ends without static destructors, and so without the sanitizer's own exit code
// after a report: a test during which a race was reported fails instead.
void fail_tests_that_race(testing::TestEventListeners& listeners);
// Reports printed so far, in whatever test or between tests.
int races_reported();
#endif

/*
 * Hands user event payloads straight to handle_user_event, with no event loop, and then checks the
 * app's fields, the window's redraw count and the launcher log. The fingerprint cases each get a
 * fresh app because the handler compares a digest with the one stored before it. The status and
 * graphics answers share the fixture's app, so their redraw counts add up.
 */
#include "app/events.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "support/app_fixture.h"
#include "support/app_test.h"
#include "support/fixtures.h"
#include "shell/events.h"

namespace {

using std::chrono::milliseconds;

class Events : public AppTest {
protected:
    void deliver(UserEvent::Payload payload) {
        UserEvent event(std::move(payload));
        handle_user_event(app(), event);
    }

    // A scan is seen through its log line. The log grows over a whole test, so callers subtract a
    // count taken earlier.
    size_t changed_lines() {
        const std::string log = read_text(data / "launcher.log");
        const std::string line = "INFO Steam / Epic changed: looking for games";
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    }
};

TEST_F(Events, StoreFingerprintsStartAQuietScanOnlyWhenTheStoresChanged) {
    // Digests are delivered in order. For {5, 7, 5} the first 5 becomes the baseline, 7 differs
    // and scans, and 5 differs from the stored 7 and scans again: two scans, with 5 stored.
    struct Case {
        std::vector<uint64_t> digests;
        size_t scans;
        uint64_t stored;
    };
    const Case cases[] = {
        {{5}, 0, 5},  // the first one after start never scans
        {{5, 5}, 0, 5},
        {{5, 7}, 1, 7},
        {{5, 7, 7}, 1, 7},
        {{5, 7, 5}, 2, 5},
        {{0}, 0, 0},
        {{5, 0}, 0, 0},  // a store that could not be read is no change
        {{0, 5}, 1, 5},
    };
    for (const Case& c : cases) {
        TestApp a = make_test_app();
        size_t before = changed_lines();
        for (uint64_t d : c.digests) {
            // Set again before each event, so the check below proves that even a first or
            // unchanged digest frees the worker.
            a->store_watch_running = true;
            UserEvent event(StoreFingerprint{d});
            handle_user_event(*a, event);
            EXPECT_FALSE(a->store_watch_running);
        }
        EXPECT_EQ(changed_lines() - before, c.scans) << ::testing::PrintToString(c.digests);
        EXPECT_EQ(a->store_fingerprint, c.stored) << ::testing::PrintToString(c.digests);
    }
}

TEST_F(Events, StatusAndGraphicsAnswersAreStoredAndFreeTheirWorker) {
    app().launch.game_mode = true;  // stored all the same
    app().status_running = true;
    SystemStatus status;
    status.bytes = {1, 2, 3, 4, 5, 6};
    status.received = true;
    deliver(StatusUpdate{status});
    EXPECT_FALSE(app().status_running);
    EXPECT_EQ(app().status.bytes, status.bytes);
    EXPECT_TRUE(app().status.received);
    EXPECT_EQ(t.window->redraws, 1);

    app().gpu_probe_running = true;
    // An old entry shows that the answer replaces the list instead of adding to it.
    app().gpus = GpuList{"Old Adapter"};
    deliver(GpuListReady{GpuList{"Integrated Graphics", "Discrete Graphics"}});
    EXPECT_FALSE(app().gpu_probe_running);
    EXPECT_EQ(app().gpus, (GpuList{"Integrated Graphics", "Discrete Graphics"}));
    EXPECT_GE(t.window->redraws, 2);
}

TEST_F(Events, AnEventPostedWithoutARunningLoopIsDropped) {
    // A default poster has no loop behind it, and the false result is how the caller learns that
    // the event went nowhere.
    EXPECT_FALSE(post_user_event(EventPoster{}, StatusUpdate{}));
}

}  // namespace

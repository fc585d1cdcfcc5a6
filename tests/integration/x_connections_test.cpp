// The launcher's own X connections beside its window's, on private X servers in this process:
// each drops the errors of its own requests and hands every other connection's on, and a server
// that goes away ends the work of the connections on it alone, the display not counting as lost.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "integration/harness.h"
#include "integration/x_desktop.h"
#include "platform/linux/x11_front.h"
#include "platform/window.h"
#include "support/fixtures.h"
#include "ui/message_box.h"

namespace {

using namespace std::chrono_literals;

// Runs the step on a thread of its own; false when it has not returned within the bound. A step
// that hangs is left behind, as nothing can end it.
template <typename Step>
bool returns_within(std::chrono::seconds bound, Step step) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    std::thread([done, step = std::move(step)]() mutable {
        step();
        done->set_value();
    }).detach();
    return returned.wait_for(bound) == std::future_status::ready;
}

TEST(XConnections, EachDropsTheErrorsOfItsOwnRequestsAndHandsEveryOtherConnectionsOn) {
    XServer x(false, "640x480");
    const NotedXErrors passed_on;  // the handler there was before the launcher's
    auto first = X11Connection::open(x.display().c_str());
    auto second = X11Connection::open(x.display().c_str());
    const PlainXConnection plain(x);  // not one of the launcher's
    ASSERT_TRUE(first && second && plain.get());

    // Both connections err on threads of their own while the plain one errs on this one.
    constexpr int kEach = 20;
    auto err_on = [](_XDisplay* display) {
        for (int i = 0; i < kEach; ++i) send_refused_request(display, true);
    };
    std::thread on_first(err_on, first->display()), on_second(err_on, second->display());
    err_on(plain.get());
    on_first.join();
    on_second.join();
    EXPECT_EQ(passed_on.connections(), std::vector<_XDisplay*>(kEach, plain.get()));

    // An error that comes back only as the connection closes is still that connection's own.
    send_refused_request(first->display(), false);
    first.reset();
    EXPECT_EQ(passed_on.connections().size(), size_t(kEach));
    EXPECT_FALSE(second->lost());
}

// The fallback the launcher arms for its display's loss, which would end the program: here it
// only says that it was called.
std::atomic<bool> g_fallback_called{false};

TEST(XConnections, AServerGoingAwayEndsOnlyTheConnectionsOnIt) {
    set_display_loss_fallback(0ms, [] { g_fallback_called = true; });
    XServer stays(false, "640x480");
    auto other = X11Connection::open(stays.display().c_str());
    ASSERT_TRUE(other);
    const struct {
        const char* name;
        bool asked_first;
    } cases[] = {{"the loss met by a request", true}, {"the loss met by the close", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XServer goes(false, "640x480");
        auto helper = X11Connection::open(goes.display().c_str());
        ASSERT_TRUE(helper);
        EXPECT_FALSE(helper->gone());
        goes.kill_server();
        // On one thread, as each helper uses its connection: once a call has met the server gone,
        // Xlib leaves the connection to that thread alone.
        auto lost_after_request = std::make_shared<std::atomic<bool>>(false);
        EXPECT_TRUE(returns_within(10s, [h = std::move(helper), ask = c.asked_first, lost_after_request]() mutable {
            if (ask) {
                sync_connection(h->display());
                *lost_after_request = h->lost();
            }
            h.reset();
        })) << "closing a connection whose server is gone hangs";
        EXPECT_EQ(lost_after_request->load(), c.asked_first);
        EXPECT_FALSE(x11_connection_lost()) << "a helper's loss is not the display's";
        EXPECT_FALSE(other->gone());
        EXPECT_TRUE(server_answers(other->display()));
    }
    std::this_thread::sleep_for(100ms);  // a fallback started by mistake has run by now
    EXPECT_FALSE(g_fallback_called);
    set_display_loss_fallback(0ms, {});
}

// A box whose server goes away ends by itself, and its text goes to the terminal as when no box
// could show.
TEST(XConnections, AMessageBoxWhoseServerGoesAwayEndsAloneAndLeavesItsTextToTheTerminal) {
    XServer x(false, "1280x720");
    ScopedEnv display("DISPLAY", x.display());
    testing::internal::CaptureStderr();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread shown([ended] {
        show_launcher_message_box(MessageKind::Info, "URVO", "URVO is already running.");
        *ended = true;
    });
    EXPECT_TRUE(wait_until([&] { return find_window(x, "URVO") != 0; }, 20s));
    x.kill_server();
    EXPECT_TRUE(wait_until([&] { return ended->load(); }, 10s)) << "the box waits on a server that is gone";
    if (*ended)
        shown.join();
    else
        shown.detach();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("URVO: URVO is already running.\n"), std::string::npos) << said;
    EXPECT_FALSE(x11_connection_lost());
}

}  // namespace

#include "app/events.h"

#include <thread>

#include "core/log.h"

bool post_user_event(const EventPoster& poster, UserEvent::Payload payload) {
    return poster.post(std::make_unique<UserEvent>(std::move(payload)));
}

void start_worker_thread(std::function<void()> body) {
    std::thread([body = std::move(body)] {
        try {
            body();
        } catch (const std::exception& e) {
            log_panic(e.what());
        } catch (...) {
            log_panic("unknown exception in a worker");
        }
    }).detach();
}

/*
 * Wraps the payload in a heap-allocated event and hands its ownership to the poster.
 */
#include "app/events.h"

bool post_user_event(const EventPoster& poster, UserEvent::Payload payload) {
    return poster.post(std::make_unique<UserEvent>(std::move(payload)));
}

#pragma once
// Waiting for the picture threads: pages draw a picture from the frame after it is ready, so tests
// that look at pictures draw until every picture their frames ask for has arrived.
#include <gtest/gtest.h>

#include "app/app.h"
#include "gfx/picture_cache.h"
#include "ui/backdrop.h"

// Asks, waits until the picture threads are idle, and asks again: the answer with every picture
// the first asking queued.
template <class Ask>
auto when_pictures_ready(Ask&& ask) {
    (void)ask();
    EXPECT_TRUE(wait_for_pictures()) << "the picture threads did not finish";
    return ask();
}

// Draws until a drawing finds every picture it asks for ready (draw is called at least once).
template <class Draw>
void draw_with_pictures(Draw&& draw) {
    for (int round = 0; round < 8; ++round) {
        EXPECT_TRUE(wait_for_pictures()) << "the picture threads did not finish";
        (void)take_picture_arrivals();
        const uint64_t not_yet = picture_cache_stats().not_yet;
        draw();
        if (picture_cache_stats().not_yet == not_yet) return;
    }
    ADD_FAILURE() << "pictures were still asked for after 8 drawings";
}

// The backdrop's change finished as the frames after its pictures arrive finish it.
inline void settle_backdrop_pictures(App& app) {
    draw_with_pictures([&] { settle_backdrop(app); });
}

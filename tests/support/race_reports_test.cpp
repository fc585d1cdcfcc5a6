// The ThreadSanitizer run sets aside the reports it cannot judge, such as Cairo's hand-over of
// pooled objects between drawing threads, and no race of ours. Each case runs in a child of its
// own, and the child's exit code (the sanitizer's 66 after any report) tells.
#if defined(__SANITIZE_THREAD__)
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Threads that share nothing but Cairo, each drawing a clipped gradient on a surface of its own.
void draw_on_several_threads() {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
                cairo_t* cr = cairo_create(surface);
                cairo_rectangle(cr, 1.5, 1.5, 30, 30);
                cairo_clip(cr);
                cairo_save(cr);
                cairo_rectangle(cr, 3, 3, 20.5, 20);
                cairo_clip(cr);
                cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, 64);
                cairo_pattern_add_color_stop_rgba(gradient, 0, 1, 0, 0, 1);
                cairo_pattern_add_color_stop_rgba(gradient, 1, 0, 0, 1, 0.5);
                cairo_set_source(cr, gradient);
                cairo_paint(cr);
                cairo_pattern_destroy(gradient);
                cairo_restore(cr);
                cairo_destroy(cr);
                cairo_surface_destroy(surface);
            }
        });
    for (std::thread& t : threads) t.join();
}

// Our thread writes a font's family name while Cairo reads it on another: a race of ours, through
// Cairo. It writes the letters the name already has, so Cairo's font cache stays whole.
void change_what_cairo_reads() {
    std::vector<char> family(32, 'a');
    family.back() = '\0';
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* cr = cairo_create(surface);
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) family[size_t(i) % (family.size() - 1)] = 'a';
    });
    for (int i = 0; i < 200; ++i)
        cairo_select_font_face(cr, family.data(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    writer.join();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(RaceReports, CairosPoolsAreSetAsideAndOurRaceThroughCairoIsNot) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            draw_on_several_threads();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            change_what_cairo_reads();
            std::exit(0);
        },
        testing::ExitedWithCode(66), "WARNING: ThreadSanitizer: data race");
}

}  // namespace
#endif

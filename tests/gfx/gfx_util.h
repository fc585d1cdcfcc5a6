#pragma once
// Helpers shared by the drawing tests.
#include <cstdint>
#include <memory>
#include <string>

#include "gfx/canvas.h"
#include "gfx/fonts.h"
#include "gfx/imgutil.h"
#include "platform/fs.h"

// One font set for the whole test process (building it parses every face).
inline std::shared_ptr<FontSet> test_fonts() {
    static std::shared_ptr<FontSet> fonts = std::make_shared<FontSet>(build_font_set());
    return fonts;
}

inline Canvas make_canvas(uint32_t w, uint32_t h, float scale = 1) { return Canvas(w, h, test_fonts(), scale); }

// The premultiplied bytes of one pixel as r, g, b, a.
struct Px {
    int r, g, b, a;
    bool operator==(const Px&) const = default;
};
inline Px px(const Canvas& c, uint32_t x, uint32_t y) {
    const uint8_t* p = &c.pixmap.data[(size_t(y) * c.pixmap.width + x) * 4];
    return {p[2], p[1], p[0], p[3]};
}

inline int max_alpha(const Canvas& c) {
    int m = 0;
    for (size_t i = 3; i < c.pixmap.data.size(); i += 4) m = std::max<int>(m, c.pixmap.data[i]);
    return m;
}

inline RgbaImage solid_image(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    RgbaImage img(w, h);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        img.pixels[i * 4] = r;
        img.pixels[i * 4 + 1] = g;
        img.pixels[i * 4 + 2] = b;
        img.pixels[i * 4 + 3] = a;
    }
    return img;
}

// Where tests leave pictures for a person to look at.
inline std::string artifact_path(const std::string& name) {
    std::string dir = std::string(URVO_TEST_TOOLS_DIR) + "/test-artifacts";
    (void)create_dirs(dir);
    return dir + "/" + name;
}

// Writes the picture as a PNG under the artifacts folder.
inline void save_artifact_png(const Pixmap& pixmap, const std::string& name) {
    auto png = encode_png(pixmap_to_image(pixmap));
    if (png) (void)write_file(artifact_path(name), *png);
}

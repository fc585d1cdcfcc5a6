#pragma once
// What several benchmarks draw with.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "gfx/fonts.h"
#include "gfx/imgutil.h"

// One font set for the whole benchmark program: building it is not what is measured.
inline std::shared_ptr<FontSet> bench_fonts() {
    static auto fonts = std::make_shared<FontSet>(build_font_set());
    return fonts;
}

// A picture whose colour runs across and down, so no two rows are alike; with `fade` it also grows
// more transparent towards the bottom, as game art over the backdrop does.
inline Pixmap ramp_pixmap(uint32_t w, uint32_t h, bool fade) {
    RgbaImage img(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &img.pixels[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t((x ^ y) & 255);
            p[3] = fade ? uint8_t(255 - y * 128 / h) : 255;
        }
    return premultiply(img);
}

// A fresh folder under the temporary folder, removed with all it holds at the end. Without one the
// benchmark cannot run: there is no fallback folder whose contents it could remove.
class BenchDir {
public:
    BenchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "urvo-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            std::perror("urvo_bench: no temporary folder");
            std::abort();
        }
        path = tmpl;
    }
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;

    std::string path;
};

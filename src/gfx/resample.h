#pragma once
// One separable resampler for every picture size change. Filtering is done on premultiplied
// colour in floating point, so transparent pixels never bleed their colour into the result.
#include <cstdint>

#include "gfx/imgutil.h"

enum class ResizeFilter : uint8_t {
    Nearest,
    Triangle,    // linear
    CatmullRom,  // cubic with a = -0.5
    Lanczos3,
    Area,  // every output pixel is the average of the input area it covers
};

// A picture of width x height (each at least 1) from src; src with no pixels gives an empty picture.
RgbaImage resize_image(const RgbaImage& src, uint32_t width, uint32_t height, ResizeFilter filter);

// A part of a scaled picture: its left column and top row in the scaled picture, and its size.
struct PixelWindow {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};
// Exactly the pixels that resize_image to full_width x full_height has inside the window, without
// making the rest (a window reaching past the picture is cut to it, and is at least 1 x 1).
RgbaImage resize_window(const RgbaImage& src, uint32_t full_width, uint32_t full_height, ResizeFilter filter,
                        PixelWindow window);

// Scaled (triangle filter) to the smallest size that covers w x h, keeping its shape, with the
// excess cut off equally on both sides. The picture and w, h must not be empty.
RgbaImage cover_crop(const RgbaImage& img, uint32_t w, uint32_t h);

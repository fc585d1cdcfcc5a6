#pragma once
// The application icon compiled into the program: an ICO file of seven images, 16 to 256 pixels.
#include <cstdint>
#include <span>

std::span<const uint8_t> embedded_icon();

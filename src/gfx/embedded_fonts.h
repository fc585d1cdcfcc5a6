#pragma once
// The font files compiled into the program (see embedded_fonts.S.in).
#include <cstdint>
#include <span>

struct EmbeddedFonts {
    std::span<const uint8_t> open_sans_light;
    std::span<const uint8_t> open_sans_regular;
    std::span<const uint8_t> open_sans_semibold;
    std::span<const uint8_t> open_sans_bold;
    std::span<const uint8_t> anton_regular;
};

const EmbeddedFonts& embedded_fonts();

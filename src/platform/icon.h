#pragma once
// Program icons from the system. Windows extracts a program's embedded icon and the shell's icon
// for any file; each icon is read back as its colour bitmap (32 bits a pixel) and its mask. Linux
// has no icons inside programs: its stand-in answers none.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// One icon as the system reads it.
struct IconBits {
    int32_t width = 0, height = 0;    // of the colour bitmap; not positive when it has none
    std::vector<uint8_t> colour;      // width * height * 4 bytes, rows from the top, B, G, R, A;
                                      // empty when no line could be read
    std::optional<std::vector<uint8_t>> mask;  // the mask read the same way, when usable
};

// Whether the system has icons to give at all: where it has none, callers ask nothing (and look at
// no file) for an answer that is always none.
bool program_icons_offered();
// The program's own icon at 256 pixels (icon index 0).
std::optional<IconBits> extract_program_icon(std::string_view path);
// The icon the shell shows for the file, at the system's large icon size.
std::optional<IconBits> shell_file_icon(std::string_view path);

#pragma once
// The fonts installed on the system, for characters that the interface's own faces lack (Windows
// links such fonts in itself; here the system's font configuration names them).
#include <cstdint>
#include <optional>
#include <string>

// A face inside an installed font file: the file's host path and the face's index in it (a font
// collection holds several).
struct InstalledFont {
    std::string path;
    uint32_t index = 0;
    bool operator==(const InstalledFont&) const = default;
};

// The installed font that draws the character: the first, in the order the system prefers for
// sans-serif text, whose character map has it and that draws outlines (colour bitmap fonts draw
// nothing here). None when no installed font has it, or when the system has no font configuration.
// The system's font list is read once, on the first call; each call after that only looks at it.
std::optional<InstalledFont> installed_font_for(char32_t c);

#pragma once
// A text cut into its lines at line feeds, for readers of files and program output as much as
// for text that is drawn.
#include <cstdint>
#include <string_view>
#include <vector>

struct LineSplit {
    // The piece after the last line feed counts even when empty. Drawn text shows an empty line
    // there (and an empty text as one empty line); in a file the last line feed only ends the
    // last line.
    bool keep_empty_last = false;
    // What becomes of a carriage return at the end of a line.
    enum class Cr : uint8_t {
        Keep,        // it is part of the line
        BeforeFeed,  // dropped with the line feed it comes before ("\r\n"); kept at the very end
        Always,      // dropped from every line, the last one too
    } cr = Cr::Keep;
};

// The lines of the text, as views into it.
std::vector<std::string_view> split_lines(std::string_view text, LineSplit how = {});

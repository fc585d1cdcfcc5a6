/*
 * Cuts a text at its line feeds in one pass; the views it returns point into the caller's text and
 * hold only as long as that does.
 */
#include "core/lines.h"

std::vector<std::string_view> split_lines(std::string_view text, LineSplit how) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (true) {
        const size_t feed = text.find('\n', start);
        const bool last = feed == std::string_view::npos;
        std::string_view line = text.substr(start, last ? std::string_view::npos : feed - start);
        // By default "a\n" gives one line and an empty text none; keep_empty_last adds one to
        // each.
        if (last && line.empty() && !how.keep_empty_last) break;
        const bool drop_cr = how.cr == LineSplit::Cr::Always || (how.cr == LineSplit::Cr::BeforeFeed && !last);
        if (drop_cr && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (last) break;
        start = feed + 1;
    }
    return lines;
}

#pragma once
// What the tests of merges make scans of.
#include <string>
#include <utility>
#include <vector>

#include "library/scan_merge.h"

inline StoreGame store(std::string name, std::string path, std::string uri, std::string source = "steam") {
    StoreGame s;
    s.name = std::move(name);
    s.path = std::move(path);
    s.uri = std::move(uri);
    s.source = std::move(source);
    return s;
}

// A scan's merge worked out as the scan's worker works it out: against the library as the scan's
// job copies it when the scan begins.
inline void prepare_against(ScanResult& result, const std::vector<GameEntry>& library,
                            const std::vector<std::string>& ignored, size_t room) {
    std::vector<std::pair<std::string, std::string>> games;
    std::vector<std::pair<size_t, std::string>> uris;
    for (size_t i = 0; i < library.size(); ++i) {
        games.emplace_back(library[i].id, library[i].path);
        if (!library[i].uri.empty()) uris.emplace_back(i, library[i].uri);
    }
    prepare_merge(result, std::move(games), std::move(uris), ignored, room);
}

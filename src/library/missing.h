#pragma once
// Library games whose file or folder is not there, and why; the texts that explain it; and the
// path comparisons that recognise one path written two ways.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/game.h"
#include "library/stop.h"

// "drive" (the path's drive or share root is not there) or "file".
using MissingReason = std::string;
using MissingMap = std::map<std::string, MissingReason>;  // game id -> reason

// Checks each (id, path) in order. The root of an absent drive is probed once per call; every
// later game on it is "drive" without touching the disk. Stops early, keeping what it found,
// when the stop test answers true.
MissingMap find_missing_games(const std::vector<std::pair<std::string, std::string>>& games, const StopCheck& stop);

// "Drive E: is not connected" for "drive" (the prefix as written), else "File not found".
std::string missing_file_text(std::string_view reason, std::string_view path);
// A store game whose file is gone is offered for installing from its store; otherwise as above.
std::string missing_reason_text(std::string_view reason, const GameEntry& game);

// Whether the path's key (normalised, lower-cased) is not exactly this key.
bool path_key_differs(std::string_view key, std::string_view path);
// Whether two paths name different files once normalised and lower-cased.
bool paths_differ(std::string_view a, std::string_view b);

// Extra folders for the PS3 firmware search: the folder of the game's path, with the flag false;
// empty without an id, for an unknown id or a path without a folder.
std::vector<std::pair<std::string, bool>> game_folder_list(const std::vector<GameEntry>& games,
                                                           const std::optional<std::string>& id);

#pragma once
// Pictures lying beside a game that stand for its cover or its background.
#include <string>
#include <string_view>

// The chosen picture when it is an existing file; otherwise the first picture with a well-known
// name (cover, poster, hero, the program's own stem, ...) in the game's folder, or in the game
// itself when the game is a folder; empty when there is none. Names match without regard to
// letter case, as Windows matches them. kind "background" selects the background rules, anything
// else the cover rules.
std::string find_artwork(std::string_view cover, std::string_view background, std::string_view path,
                         std::string_view kind);

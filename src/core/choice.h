#pragma once
// What the screens show for configuration values and how they step through choice lists.
#include <string>
#include <string_view>
#include <vector>

// "Name", "Last played", "Most played", "Newest first"; an unknown key gives "Name".
std::string_view sort_label(std::string_view sort_key);
// "under a minute", "59m", "1h 00m", "101h 40m".
std::string play_time_text(double seconds);
// The choice step places away from the current one, wrapping at both ends; a current value that
// is not in the list counts as the first choice. The list must not be empty.
std::string cycle_choice(const std::vector<std::string>& choices, std::string_view current, int step);

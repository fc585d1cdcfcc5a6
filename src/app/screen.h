#pragma once
#include <cstdint>

// The page on show.
enum class Screen : uint8_t { Splash = 0, Welcome = 1, Profiles = 2, Home = 3, Settings = 4, Library = 5, Details = 6 };

// "Splash", "Welcome", ... as the paint log writes them.
const char* screen_name(Screen screen);

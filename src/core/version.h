#pragma once
// The launcher's version: the log's start line, the boot splash, the About row and the firmware
// download's user agent all show this one.
#include <string_view>

#define URVO_VERSION "3.5.0"
inline constexpr std::string_view kVersion = URVO_VERSION;

#pragma once
// How many pixels a window draws per logical unit on a Linux desktop.
#include <optional>
#include <string_view>

// The desktop's scale: the X resources' Xft.dpi over 96 when it is set, else GDK_SCALE; with
// neither, a screen larger than 1920x1080 draws at the largest quarter step that still fits the
// page of a 1920x1080 one (a 3840x2160 screen gives 2), and never below 1. A value that is not a
// positive number counts as unset. `screen_width` and `screen_height` are the pixels of the display
// the window is on.
double desktop_scale_factor(std::optional<std::string_view> xft_dpi, std::optional<std::string_view> gdk_scale,
                            int screen_width, int screen_height);

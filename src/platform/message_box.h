#pragma once
// Message boxes. Apart from the window layer's header, for code that cannot take its names
// (Xlib's clash with them).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A message box with one OK button, in a window of the program's own: it takes the keyboard where
// no window manager gives it, Return, Escape, a click on its button, a controller's A or B and the
// signals that ask the program to end (SIGTERM, SIGINT, SIGHUP) answer it, and it goes with the
// program however that ends. Its face is drawn by the caller, at the scale of the screen it shows
// on. Without a display the title and text go to the error stream instead.
enum class MessageKind { Info, Error };
// The screen a box shows on: its scale (pixels per logical unit) and its size in pixels.
struct MessageBoxRoom {
    double scale = 1;
    uint32_t screen_width = 0, screen_height = 0;
};
// A box's picture: 0x00RRGGBB words, rows from the top, and where its button is, in pixels.
struct MessageBoxFace {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    int button_x = 0, button_y = 0, button_width = 0, button_height = 0;
};
using MessageBoxPainter = std::function<MessageBoxFace(const MessageBoxRoom&)>;
// Waits until the box is answered.
void show_message_box(const std::string& title, const std::string& text, const MessageBoxPainter& paint);

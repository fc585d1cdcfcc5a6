#pragma once
// The message box's window on X11 (message_box.cpp). Apart from the window code: Xlib's names clash
// with the window layer's own.
#include <string>

#include "platform/message_box.h"

// Shows the box on the X display and waits until it is answered (or a closing signal comes); false
// when it could not show, or its server went away before an answer.
bool show_x11_message_box(const std::string& title, const MessageBoxPainter& paint);

#pragma once
// SDL's message box, made to be answered from the couch (message_box.cpp). Apart from the window
// code: Xlib's names clash with the window layer's own.
#include <string>

// Shows the box with one OK button and waits until it is answered; false when it could not show.
bool show_answerable_message_box(bool error, const std::string& title, const std::string& text);

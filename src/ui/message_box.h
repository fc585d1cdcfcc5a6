#pragma once
// The launcher's message boxes (a second launcher's notice, a start that failed): their face drawn
// as the launcher draws its dialogs, at the scale of the screen the box shows on.
#include <memory>
#include <string>

#include "platform/message_box.h"

struct FontSet;

// The face in a room: a title with the kind's icon, the text wrapped below it, and one OK button.
// It keeps within the screen: text that does not fit loses its beginning, the first line shown
// starting with "..." (a failure says last what went wrong).
MessageBoxFace draw_message_box_face(const std::shared_ptr<FontSet>& fonts, MessageKind kind, const std::string& title,
                                     const std::string& text, const MessageBoxRoom& room);

// Shows the box with that face and waits until it is answered; on the error stream without a
// display.
void show_launcher_message_box(MessageKind kind, const std::string& title, const std::string& text);

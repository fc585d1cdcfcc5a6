/*
 * Declares what a dialog holds and the calls that pass it actions, clicks and wheel movement, ask
 * whether it needs a new frame, and draw it.
 */
#pragma once
// Modal dialogs: menus, confirmations, messages, text input and the firmware panel.
#include <cstdint>
#include <string>

#include "core/action.h"
#include "platform/clock.h"

struct App;
class Canvas;

enum class ModalKind : uint8_t { ButtonList, Message, Confirm, TextInput, FirmwarePanel };

struct Modal {
    ModalKind kind = ModalKind::Message;
    std::string title;
    MonoTime opened{};
};

void modal_handle_action(App& app, Action action);
void modal_click(App& app, float x, float y);
void modal_wheel(App& app, float lines);
bool modal_wants_redraw(const App& app, MonoTime now);
void draw_modal(App& app, Canvas& canvas, float w, float h);

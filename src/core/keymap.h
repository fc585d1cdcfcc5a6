#pragma once
// The key map: which action a key press stands for, on the pages and in the dialogs, and how
// pasted text is made fit for a text field.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/action.h"
#include "platform/window.h"

// The key map: the physical shortcut keys first, then the keys' meanings under the layout. None
// for keys without an action and for automatic repeats of keys that do not repeat.
std::optional<Action> key_action(const KeyEvent& key, uint32_t modifiers);
// Keys of an open dialog that is not a text input; repeats count.
std::optional<Action> dialog_key_action(const KeyEvent& key);
// Ctrl with the key that types "v" under the layout.
bool is_paste_key(const KeyEvent& key, uint32_t modifiers);
// Pasted text made fit for the field: line breaks become "\n" in a multi-line field, blanks in
// a single-line one.
std::string pasted_text_for_field(std::string_view text, bool multiline);

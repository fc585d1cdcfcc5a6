/*
 * GoogleTest finds these PrintTo overloads by argument-dependent lookup, so they must stay in the
 * global namespace beside their types and be included wherever those types are compared.
 */
#pragma once
// Readable test failures for the controller types.
#include <ostream>

#include "core/action.h"
#include "core/config.h"
#include "system/gamepad.h"

inline void PrintTo(Action a, std::ostream* os) { *os << action_name(a); }
inline void PrintTo(PadButton b, std::ostream* os) { *os << pad_button_key(b); }
inline void PrintTo(ControllerFamily f, std::ostream* os) { *os << controller_family_label(f); }
inline void PrintTo(const ConnectedController& c, std::ostream* os) {
    *os << '{' << controller_family_label(c.family) << " \"" << c.name << "\"}";
}

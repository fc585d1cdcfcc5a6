#pragma once
// The on-screen keyboard of a text dialog: four rows of characters (letters or symbols) and a row
// of special keys, with a key cursor that the directional actions move.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/rect.h"

// A key as last drawn (logical units), for the pointer.
struct OskKeyHit {
    Rect rect;
    uint64_t row = 0, col = 0;
};

struct OskState {
    std::vector<OskKeyHit> key_rects;
    size_t row = 1;
    size_t col = 0;
    bool shift = false;
    bool symbols = false;
    bool multiline = false;  // the special row then has an ENTER key
};

// Codes of the special keys, above the Unicode range.
inline constexpr uint32_t kOskShift = 0x110000;
inline constexpr uint32_t kOskSymbols = 0x110001;
inline constexpr uint32_t kOskSpace = 0x110002;
inline constexpr uint32_t kOskEnter = 0x110003;
inline constexpr uint32_t kOskDelete = 0x110004;
inline constexpr uint32_t kOskDone = 0x110005;

struct OskKey {
    uint32_t code = 0;  // a character, or one of the special codes
    float width = 1;    // in key units; a character key is 1
};

struct OskOutcome {
    enum Kind : uint8_t { Insert, Nothing, Backspace, Done };
    Kind kind = Nothing;
    std::string text;  // Insert: UTF-8
};

enum class OskDirection : uint8_t { Up, Down, Left, Right };

// A fresh keyboard: row 1, column 0, shift and symbols off.
OskState make_osk_state(bool multiline);
// The keys of a row as the state shows them; rows above 3 give the special row.
std::vector<OskKey> osk_rows(const OskState& state, size_t row);
// The code of the key under the key cursor (a column past the row's end counts as its last key).
uint32_t osk_key_at_cursor(const OskState& state);
OskOutcome osk_press_key(OskState& state, uint32_t code);
void osk_move(OskState& state, OskDirection direction);
// What a key shows: the character, or the special key's name.
std::string osk_key_label(const OskState& state, uint32_t code);

#pragma once
// Game controllers, seen the two ways the launcher reads them: the four XInput slots of Xbox-type
// pads, and the generic controller layer for every other pad.
//
// On Linux both are served by SDL's game-controller support. Pads that SDL knows as Xbox pads
// take the XInput slots (the lowest free one when they connect, as long as one of the four is
// free) and report the XInput state record, Guide bit included; every other pad goes through the
// generic layer. Extra mappings from SDL_GAMECONTROLLERCONFIG are read by SDL itself.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The buttons word of the XInput state record.
inline constexpr uint16_t kXInputDpadUp = 0x0001;
inline constexpr uint16_t kXInputDpadDown = 0x0002;
inline constexpr uint16_t kXInputDpadLeft = 0x0004;
inline constexpr uint16_t kXInputDpadRight = 0x0008;
inline constexpr uint16_t kXInputStart = 0x0010;
inline constexpr uint16_t kXInputBack = 0x0020;
inline constexpr uint16_t kXInputLeftThumb = 0x0040;
inline constexpr uint16_t kXInputRightThumb = 0x0080;
inline constexpr uint16_t kXInputLeftShoulder = 0x0100;
inline constexpr uint16_t kXInputRightShoulder = 0x0200;
inline constexpr uint16_t kXInputGuide = 0x0400;
inline constexpr uint16_t kXInputA = 0x1000;
inline constexpr uint16_t kXInputB = 0x2000;
inline constexpr uint16_t kXInputX = 0x4000;
inline constexpr uint16_t kXInputY = 0x8000;

// One slot's pad as XInput reports it: triggers 0 to 255, sticks -32768 to 32767 with Y upward.
struct XInputGamepad {
    uint16_t buttons = 0;
    uint8_t left_trigger = 0;
    uint8_t right_trigger = 0;
    int16_t thumb_lx = 0;
    int16_t thumb_ly = 0;
    int16_t thumb_rx = 0;
    int16_t thumb_ry = 0;
};

class XInputSource {
public:
    virtual ~XInputSource() = default;
    // The pad in slot 0 to 3, or none when the slot has no pad.
    virtual std::optional<XInputGamepad> get_state(uint32_t slot) = 0;
};

// The controls of the generic layer's standard layout, as bits of GenericPad::pressed.
enum class GenericControl : uint8_t {
    South,
    East,
    West,
    North,
    LeftBumper,
    RightBumper,
    LeftTrigger,
    RightTrigger,
    Start,
    Select,
    LeftStick,
    RightStick,
    DpadUp,
    DpadDown,
    DpadLeft,
    DpadRight,
    Mode,
};

constexpr uint32_t control_bit(GenericControl c) { return uint32_t(1) << uint32_t(c); }

struct GenericPad {
    // The name of the pad's controller mapping, else the name the system reports; may be empty.
    std::string name;
    // The USB vendor id, when the system tells it.
    std::optional<uint16_t> vendor_id;
    // The left stick from -1 to 1, Y positive upward.
    float left_x = 0;
    float left_y = 0;
    uint32_t pressed = 0;  // control_bit of each pressed control

    bool is_pressed(GenericControl c) const { return (pressed & control_bit(c)) != 0; }
};

class GenericControllers {
public:
    virtual ~GenericControllers() = default;
    // Takes every pending controller event, bringing each pad's state up to date; the events
    // themselves are dropped.
    virtual void drain_events() = 0;
    // The connected pads, in a stable order (the order in which they connected).
    virtual std::vector<GenericPad> pads() = 0;
};

struct ControllerLayers {
    std::unique_ptr<XInputSource> xinput;        // none: no XInput pads are read
    std::unique_ptr<GenericControllers> generic;  // none: the generic layer did not start
    std::string generic_error;                    // why the generic layer did not start
};

// Starts the controller support of the process (once; later calls share it). A layer that cannot
// start is left out and its error is given.
ControllerLayers open_controller_layers();
// Tests open their own layers (a failing one, say) instead; nullptr restores SDL's.
using ControllerLayersOpener = ControllerLayers (*)();
void set_controller_layers_opener(ControllerLayersOpener opener);

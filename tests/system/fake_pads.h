#pragma once
// Controller layers whose pads the test sets by hand.
#include <array>
#include <optional>
#include <vector>

#include "platform/gamepad.h"

// Four XInput slots that the test fills and empties.
class FakeXInput : public XInputSource {
public:
    std::optional<XInputGamepad> get_state(uint32_t slot) override {
        asked.push_back(slot);
        return slot < slots.size() ? slots[slot] : std::nullopt;
    }
    std::array<std::optional<XInputGamepad>, 4> slots;
    std::vector<uint32_t> asked;
};

class FakeGeneric : public GenericControllers {
public:
    void drain_events() override { ++drains; }
    std::vector<GenericPad> pads() override { return list; }
    std::vector<GenericPad> list;
    int drains = 0;
};

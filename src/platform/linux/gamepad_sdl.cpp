// Controllers through SDL's game-controller support. One process-wide set of open pads serves
// both views: Xbox-type pads hold the XInput slots, the others are the generic layer's.
#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <set>
#include <vector>

#include "platform/gamepad.h"

namespace {

constexpr int kSlots = 4;
constexpr int kNoSlot = -1;

struct OpenPad {
    SDL_JoystickID id = -1;
    SDL_GameController* controller = nullptr;
    int slot = kNoSlot;
};

// A trigger axis (0 to 32767) as the byte XInput reports.
uint8_t trigger_byte(Sint16 axis) {
    int v = std::clamp<int>(axis, 0, 32767);
    return uint8_t((v * 255 + 16383) / 32767);
}

// SDL's stick Y grows downward; XInput's and ours grow upward.
int16_t upward(Sint16 y) { return int16_t(std::clamp(-int(y), -32768, 32767)); }

bool is_xbox_type(SDL_GameController* c) {
    SDL_GameControllerType type = SDL_GameControllerGetType(c);
    return type == SDL_CONTROLLER_TYPE_XBOX360 || type == SDL_CONTROLLER_TYPE_XBOXONE;
}

class SdlPads {
public:
    // Brings SDL's pad states up to date, closes pads that went away and opens new ones.
    void sync() {
        SDL_GameControllerUpdate();
        for (auto it = pads_.begin(); it != pads_.end();) {
            if (SDL_GameControllerGetAttached(it->controller)) {
                ++it;
                continue;
            }
            SDL_GameControllerClose(it->controller);
            it = pads_.erase(it);
        }
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            if (id < 0 || refused_.contains(id) || find(id)) continue;
            if (!SDL_IsGameController(i)) continue;
            SDL_GameController* c = SDL_GameControllerOpen(i);
            if (!c) {
                // Not tried again: a pad that cannot be opened now would fail every 20 ms.
                refused_.insert(id);
                continue;
            }
            pads_.push_back({id, c, is_xbox_type(c) ? free_slot() : kNoSlot});
        }
        // The pads' states are read directly; their events are not wanted by anyone.
        SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_CONTROLLERSENSORUPDATE);
    }

    SDL_GameController* in_slot(uint32_t slot) const {
        for (const auto& p : pads_)
            if (p.slot == int(slot)) return p.controller;
        return nullptr;
    }

    std::vector<SDL_GameController*> generic() const {
        std::vector<SDL_GameController*> out;
        for (const auto& p : pads_)
            if (p.slot == kNoSlot) out.push_back(p.controller);
        return out;
    }

private:
    const OpenPad* find(SDL_JoystickID id) const {
        for (const auto& p : pads_)
            if (p.id == id) return &p;
        return nullptr;
    }

    // The lowest slot no pad holds; with all four taken the pad is read as a generic one.
    int free_slot() const {
        for (int s = 0; s < kSlots; ++s)
            if (!in_slot(uint32_t(s))) return s;
        return kNoSlot;
    }

    std::vector<OpenPad> pads_;  // in the order they connected
    std::set<SDL_JoystickID> refused_;
};

class SdlXInput final : public XInputSource {
public:
    explicit SdlXInput(std::shared_ptr<SdlPads> pads) : pads_(std::move(pads)) {}

    std::optional<XInputGamepad> get_state(uint32_t slot) override {
        if (slot >= uint32_t(kSlots)) return std::nullopt;
        pads_->sync();
        SDL_GameController* c = pads_->in_slot(slot);
        if (!c) return std::nullopt;
        static constexpr std::pair<SDL_GameControllerButton, uint16_t> kBits[] = {
            {SDL_CONTROLLER_BUTTON_DPAD_UP, kXInputDpadUp},
            {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kXInputDpadDown},
            {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kXInputDpadLeft},
            {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kXInputDpadRight},
            {SDL_CONTROLLER_BUTTON_START, kXInputStart},
            {SDL_CONTROLLER_BUTTON_BACK, kXInputBack},
            {SDL_CONTROLLER_BUTTON_LEFTSTICK, kXInputLeftThumb},
            {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kXInputRightThumb},
            {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kXInputLeftShoulder},
            {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kXInputRightShoulder},
            {SDL_CONTROLLER_BUTTON_GUIDE, kXInputGuide},
            {SDL_CONTROLLER_BUTTON_A, kXInputA},
            {SDL_CONTROLLER_BUTTON_B, kXInputB},
            {SDL_CONTROLLER_BUTTON_X, kXInputX},
            {SDL_CONTROLLER_BUTTON_Y, kXInputY},
        };
        XInputGamepad g;
        for (auto [button, bit] : kBits)
            if (SDL_GameControllerGetButton(c, button)) g.buttons |= bit;
        g.left_trigger = trigger_byte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        g.right_trigger = trigger_byte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        g.thumb_lx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        g.thumb_ly = upward(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        g.thumb_rx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        g.thumb_ry = upward(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
        return g;
    }

private:
    std::shared_ptr<SdlPads> pads_;
};

class SdlGeneric final : public GenericControllers {
public:
    explicit SdlGeneric(std::shared_ptr<SdlPads> pads) : pads_(std::move(pads)) {}

    void drain_events() override { pads_->sync(); }

    std::vector<GenericPad> pads() override {
        static constexpr std::pair<SDL_GameControllerButton, GenericControl> kButtons[] = {
            {SDL_CONTROLLER_BUTTON_A, GenericControl::South},
            {SDL_CONTROLLER_BUTTON_B, GenericControl::East},
            {SDL_CONTROLLER_BUTTON_X, GenericControl::West},
            {SDL_CONTROLLER_BUTTON_Y, GenericControl::North},
            {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, GenericControl::LeftBumper},
            {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, GenericControl::RightBumper},
            {SDL_CONTROLLER_BUTTON_START, GenericControl::Start},
            {SDL_CONTROLLER_BUTTON_BACK, GenericControl::Select},
            {SDL_CONTROLLER_BUTTON_LEFTSTICK, GenericControl::LeftStick},
            {SDL_CONTROLLER_BUTTON_RIGHTSTICK, GenericControl::RightStick},
            {SDL_CONTROLLER_BUTTON_DPAD_UP, GenericControl::DpadUp},
            {SDL_CONTROLLER_BUTTON_DPAD_DOWN, GenericControl::DpadDown},
            {SDL_CONTROLLER_BUTTON_DPAD_LEFT, GenericControl::DpadLeft},
            {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, GenericControl::DpadRight},
            {SDL_CONTROLLER_BUTTON_GUIDE, GenericControl::Mode},
        };
        std::vector<GenericPad> out;
        for (SDL_GameController* c : pads_->generic()) {
            GenericPad pad;
            if (const char* name = SDL_GameControllerName(c)) pad.name = name;
            if (Uint16 vendor = SDL_GameControllerGetVendor(c)) pad.vendor_id = vendor;
            pad.left_x = std::clamp(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX) / 32767.0f, -1.0f, 1.0f);
            pad.left_y = std::clamp(-SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY) / 32767.0f, -1.0f, 1.0f);
            for (auto [button, control] : kButtons)
                if (SDL_GameControllerGetButton(c, button)) pad.pressed |= control_bit(control);
            // Triggers are axes here; they count as pressed where an XInput trigger would.
            if (trigger_byte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT)) > 150)
                pad.pressed |= control_bit(GenericControl::LeftTrigger);
            if (trigger_byte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) > 150)
                pad.pressed |= control_bit(GenericControl::RightTrigger);
            out.push_back(std::move(pad));
        }
        return out;
    }

private:
    std::shared_ptr<SdlPads> pads_;
};

struct Started {
    std::shared_ptr<SdlPads> pads;
    std::string error;
};

// SDL's controller support is started once per process and kept until the end.
const Started& started() {
    static const Started s = [] {
        // Positions, not printed labels: south is always "a", also on Nintendo pads.
        SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
        // The return-to-launcher buttons are read while the window is in the background.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // The pads are brought up to date by the reads themselves. Left to the event loop, SDL
        // would stop sleeping and poll every millisecond while any pad is connected.
        SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return Started{nullptr, SDL_GetError()};
        return Started{std::make_shared<SdlPads>(), {}};
    }();
    return s;
}

std::atomic<ControllerLayersOpener> g_opener{nullptr};

}  // namespace

void set_controller_layers_opener(ControllerLayersOpener opener) { g_opener.store(opener); }

ControllerLayers open_controller_layers() {
    if (ControllerLayersOpener opener = g_opener.load()) return opener();
    const Started& s = started();
    ControllerLayers layers;
    if (!s.pads) {
        layers.generic_error = s.error.empty() ? "the controller subsystem did not start" : s.error;
        return layers;
    }
    layers.xinput = std::make_unique<SdlXInput>(s.pads);
    layers.generic = std::make_unique<SdlGeneric>(s.pads);
    return layers;
}

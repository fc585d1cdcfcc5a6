/*
 * Attaches a software-only SDL joystick and feeds it input that reaches the launcher through SDL
 * like that of a real pad. The pad is opened twice: the controller handle is used to look up which
 * raw control a button or axis is mapped to, and the joystick handle is used to set that control.
 * If attaching or opening fails, the constructor keeps SDL's message and stops, so a test should
 * look at error() before it uses the pad.
 */
#pragma once
// Virtual SDL controllers for tests that drive the launcher's own controller read.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>

// A virtual pad with the controls of a standard controller. Which joystick button, hat or axis
// carries a control depends on the mapping SDL picks for the vendor and product, so presses go
// through the mapping's bindings.
class VirtualPad {
public:
    VirtualPad(uint16_t vendor, uint16_t product, const char* name) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
        d.nhats = 1;
        d.vendor_id = vendor;
        d.product_id = product;
        // One bit for each control, from bit 0 up: the d-pad's right button is number 14, so the
        // mask is (1 << 15) - 1 = 0x7fff, and six axes give 0x3f.
        d.button_mask = (1u << (SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1)) - 1;
        d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        d.name = name;
        int index = SDL_JoystickAttachVirtualEx(&d);
        if (index < 0) {
            error_ = SDL_GetError();
            return;
        }
        joystick_ = SDL_JoystickOpen(index);
        controller_ = SDL_GameControllerOpen(index);
        if (!joystick_ || !controller_) {
            error_ = SDL_GetError();
            return;
        }
        id_ = SDL_JoystickInstanceID(joystick_);
        // Triggers rest at the low end of their joystick axis.
        set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    }
    ~VirtualPad() {
        unplug();
        if (controller_) SDL_GameControllerClose(controller_);
        if (joystick_) SDL_JoystickClose(joystick_);
    }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    const std::string& error() const { return error_; }
    SDL_GameControllerType type() const { return SDL_GameControllerGetType(controller_); }

    // SDL applies the new value at its next joystick update, so a press is not seen until events
    // are pumped or the joysticks are updated.
    void set(SDL_GameControllerButton button, bool down) {
        SDL_GameControllerButtonBind b = SDL_GameControllerGetBindForButton(controller_, button);
        switch (b.bindType) {
            case SDL_CONTROLLER_BINDTYPE_BUTTON: SDL_JoystickSetVirtualButton(joystick_, b.value.button, down); break;
            case SDL_CONTROLLER_BINDTYPE_HAT:
                // The hat has a single value, so a press replaces the direction set before it and
                // a release centres the hat.
                SDL_JoystickSetVirtualHat(joystick_, b.value.hat.hat, Uint8(down ? b.value.hat.hat_mask : 0));
                break;
            case SDL_CONTROLLER_BINDTYPE_AXIS:
                SDL_JoystickSetVirtualAxis(joystick_, b.value.axis, Sint16(down ? 32767 : 0));
                break;
            default: ADD_FAILURE() << "no binding for button " << int(button);
        }
    }
    // The value is in the raw range of the joystick axis, where a released trigger is -32768 and
    // not 0. An axis without an axis binding is left alone.
    void set_axis(SDL_GameControllerAxis axis, Sint16 value) {
        SDL_GameControllerButtonBind b = SDL_GameControllerGetBindForAxis(controller_, axis);
        if (b.bindType == SDL_CONTROLLER_BINDTYPE_AXIS) SDL_JoystickSetVirtualAxis(joystick_, b.value.axis, value);
    }

    // Detaches the pad but leaves both handles open, as when a real pad is pulled out while in
    // use. The device is searched for by instance id because device indices shift as pads come and
    // go. A second call does nothing.
    void unplug() {
        if (id_ < 0) return;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id_) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
        id_ = -1;
    }

private:
    SDL_Joystick* joystick_ = nullptr;
    SDL_GameController* controller_ = nullptr;
    // Set once both handles are open and -1 again after unplug.
    SDL_JoystickID id_ = -1;
    std::string error_;
};

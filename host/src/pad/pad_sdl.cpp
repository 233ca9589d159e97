// Pad input from SDL2 game controllers (standard mapping, hot-plug, rumble)
// and from the keyboard of the window.
#include <SDL.h>

#include "pad_input.h"
#include "plt/pad.h"

namespace host {
namespace {

bool fStarted = false;
SDL_GameController* fControllers[kPadPorts] = {};

struct KeyMap {
    SDL_Scancode key;
    u16 button;
};
constexpr KeyMap kKeys[] = {
    {SDL_SCANCODE_UP, PLT_PAD_UP},       {SDL_SCANCODE_DOWN, PLT_PAD_DOWN},
    {SDL_SCANCODE_LEFT, PLT_PAD_LEFT},   {SDL_SCANCODE_RIGHT, PLT_PAD_RIGHT},
    {SDL_SCANCODE_Z, PLT_PAD_CROSS},     {SDL_SCANCODE_X, PLT_PAD_CIRCLE},
    {SDL_SCANCODE_A, PLT_PAD_SQUARE},    {SDL_SCANCODE_S, PLT_PAD_TRIANGLE},
    {SDL_SCANCODE_Q, PLT_PAD_L1},        {SDL_SCANCODE_W, PLT_PAD_R1},
    {SDL_SCANCODE_E, PLT_PAD_L2},        {SDL_SCANCODE_R, PLT_PAD_R2},
    {SDL_SCANCODE_RETURN, PLT_PAD_START}, {SDL_SCANCODE_BACKSPACE, PLT_PAD_SELECT},
};

struct ButtonMap {
    SDL_GameControllerButton button;
    u16 bit;
};
constexpr ButtonMap kButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, PLT_PAD_CROSS},          {SDL_CONTROLLER_BUTTON_B, PLT_PAD_CIRCLE},
    {SDL_CONTROLLER_BUTTON_X, PLT_PAD_SQUARE},         {SDL_CONTROLLER_BUTTON_Y, PLT_PAD_TRIANGLE},
    {SDL_CONTROLLER_BUTTON_BACK, PLT_PAD_SELECT},      {SDL_CONTROLLER_BUTTON_START, PLT_PAD_START},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, PLT_PAD_L3},     {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PLT_PAD_R3},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PLT_PAD_L1},  {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PLT_PAD_R1},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, PLT_PAD_UP},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PLT_PAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PLT_PAD_LEFT},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PLT_PAD_RIGHT},
};

u8 axis(SDL_GameController* c, SDL_GameControllerAxis a) {
    int v = SDL_GameControllerGetAxis(c, a);  // -32768..32767
    return static_cast<u8>((v + 32768) >> 8);
}

// Opens newly plugged controllers and drops the ones unplugged.
void refresh() {
    for (SDL_GameController*& c : fControllers)
        if (c && !SDL_GameControllerGetAttached(c)) {
            SDL_GameControllerClose(c);
            c = nullptr;
        }
    for (int i = 0; i < SDL_NumJoysticks(); i++) {
        if (!SDL_IsGameController(i)) continue;
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        bool open = false;
        for (SDL_GameController* c : fControllers)
            if (c && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) open = true;
        if (open) continue;
        for (SDL_GameController*& c : fControllers)
            if (!c) {
                c = SDL_GameControllerOpen(i);
                break;
            }
    }
}

}  // namespace

bool padDeviceStart() {
    if (fStarted) return true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        message("pad: no game controller input: %s", SDL_GetError());
        return false;
    }
    fStarted = true;
    refresh();
    return true;
}

void padDevicePoll(PadInput out[kPadPorts]) {
    for (int p = 0; p < kPadPorts; p++) out[p] = PadInput{};
    if (!fStarted) return;
    SDL_PumpEvents();
    SDL_GameControllerUpdate();
    refresh();
    for (int p = 0; p < kPadPorts; p++) {
        SDL_GameController* c = fControllers[p];
        out[p].connected = c != nullptr || p == 0;  // the keyboard is the first pad
        if (!c) continue;
        for (const ButtonMap& m : kButtons)
            if (SDL_GameControllerGetButton(c, m.button)) out[p].buttons |= m.bit;
        if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > 16384) out[p].buttons |= PLT_PAD_L2;
        if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > 16384) out[p].buttons |= PLT_PAD_R2;
        out[p].lx = axis(c, SDL_CONTROLLER_AXIS_LEFTX);
        out[p].ly = axis(c, SDL_CONTROLLER_AXIS_LEFTY);
        out[p].rx = axis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        out[p].ry = axis(c, SDL_CONTROLLER_AXIS_RIGHTY);
    }
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    for (const KeyMap& k : kKeys)
        if (keys[k.key]) out[0].buttons |= k.button;
    // I, J, K, L push the left stick.
    if (keys[SDL_SCANCODE_J]) out[0].lx = 0x00;
    if (keys[SDL_SCANCODE_L]) out[0].lx = 0xff;
    if (keys[SDL_SCANCODE_I]) out[0].ly = 0x00;
    if (keys[SDL_SCANCODE_K]) out[0].ly = 0xff;
}

void padDeviceRumble(int port, u8 small, u8 large) {
    if (!fStarted || port < 0 || port >= kPadPorts || !fControllers[port]) return;
    Uint16 lo = static_cast<Uint16>(large * 257), hi = small ? 0xffff : 0;
    SDL_GameControllerRumble(fControllers[port], lo, hi, 100);
}

void padDeviceStop() {
    if (!fStarted) return;
    for (SDL_GameController*& c : fControllers)
        if (c) {
            SDL_GameControllerClose(c);
            c = nullptr;
        }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    fStarted = false;
}

}  // namespace host

// Pad input from SDL2 game controllers (standard mapping, hot-plug, rumble)
// and from the keyboard of the window.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "host/sdl_lib.h"
#include "pad_input.h"
#include "plt/pad.h"

namespace host {
namespace {

// Merges SDL game controllers and the window's keyboard into one PadInput per port. padDeviceStart
// has to succeed first, because it loads the SDL function table and sets the started flag that
// polling, rumble and stop check. Each poll pumps SDL, lets refresh match the controller slots to
// what is plugged in, reads the controllers, then lays the keyboard over port 0. The slot index is
// the port number, so a controller keeps its port until it is unplugged.
const SdlLib* fSdl = nullptr;  // loaded by padDeviceStart
bool fStarted = false;
SDL_GameController* fControllers[kPadPorts] = {};

struct ButtonMap {
    SDL_GameControllerButton button;
    u16 bit;
};
// The triggers are missing here because SDL reports them as axes; padDevicePoll turns them into L2
// and R2.
constexpr ButtonMap kButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, PLT_PAD_CROSS},          {SDL_CONTROLLER_BUTTON_B, PLT_PAD_CIRCLE},
    {SDL_CONTROLLER_BUTTON_X, PLT_PAD_SQUARE},         {SDL_CONTROLLER_BUTTON_Y, PLT_PAD_TRIANGLE},
    {SDL_CONTROLLER_BUTTON_BACK, PLT_PAD_SELECT},      {SDL_CONTROLLER_BUTTON_START, PLT_PAD_START},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, PLT_PAD_L3},     {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PLT_PAD_R3},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PLT_PAD_L1},  {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PLT_PAD_R1},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, PLT_PAD_UP},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PLT_PAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PLT_PAD_LEFT},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PLT_PAD_RIGHT},
};

// Shifts the signed range up to 0..65535 and keeps the high byte: -32768 gives 0x00, 0 gives 0x80
// and 32767 gives 0xff.
u8 axis(SDL_GameController* c, SDL_GameControllerAxis a) {
    int v = fSdl->SDL_GameControllerGetAxis(c, a);  // -32768..32767
    return static_cast<u8>((v + 32768) >> 8);
}

// Opens newly plugged controllers and drops the ones unplugged.
void refresh() {
    // Unplugged controllers go first, so the slot they free can be filled by the loop below in the
    // same pass.
    for (SDL_GameController*& c : fControllers)
        if (c && !fSdl->SDL_GameControllerGetAttached(c)) {
            fSdl->SDL_GameControllerClose(c);
            c = nullptr;
        }
    for (int i = 0; i < fSdl->SDL_NumJoysticks(); i++) {
        if (!fSdl->SDL_IsGameController(i)) continue;
        // The device index i can change as devices come and go; the instance id stays with a
        // connection, so it tells whether this controller already holds a slot.
        SDL_JoystickID id = fSdl->SDL_JoystickGetDeviceInstanceID(i);
        bool open = false;
        for (SDL_GameController* c : fControllers)
            if (c && fSdl->SDL_JoystickInstanceID(fSdl->SDL_GameControllerGetJoystick(c)) == id) open = true;
        if (open) continue;
        for (SDL_GameController*& c : fControllers)
            if (!c) {
                // Takes the lowest free slot. If opening fails the slot stays null and the next
                // poll tries again; with all slots taken the controller waits for one to free up.
                c = fSdl->SDL_GameControllerOpen(i);
                break;
            }
    }
}

}  // namespace

// Both the input and the help text read this table. A control name must equal a padButtonName
// result or start with "left stick " or "right stick ", otherwise its key does nothing.
const std::vector<PadKey>& padKeys() {
    static const std::vector<PadKey> keys = {
        {SDL_SCANCODE_UP, "Up", "up"},
        {SDL_SCANCODE_DOWN, "Down", "down"},
        {SDL_SCANCODE_LEFT, "Left", "left"},
        {SDL_SCANCODE_RIGHT, "Right", "right"},
        {SDL_SCANCODE_Z, "Z", "cross"},
        {SDL_SCANCODE_X, "X", "circle"},
        {SDL_SCANCODE_A, "A", "square"},
        {SDL_SCANCODE_S, "S", "triangle"},
        {SDL_SCANCODE_Q, "Q", "l1"},
        {SDL_SCANCODE_W, "W", "r1"},
        {SDL_SCANCODE_E, "E", "l2"},
        {SDL_SCANCODE_R, "R", "r2"},
        {SDL_SCANCODE_C, "C", "l3"},
        {SDL_SCANCODE_V, "V", "r3"},
        {SDL_SCANCODE_RETURN, "Return", "start"},
        {SDL_SCANCODE_BACKSPACE, "Backspace", "select"},
        {SDL_SCANCODE_I, "I", "left stick up"},
        {SDL_SCANCODE_K, "K", "left stick down"},
        {SDL_SCANCODE_J, "J", "left stick left"},
        {SDL_SCANCODE_L, "L", "left stick right"},
        {SDL_SCANCODE_T, "T", "right stick up"},
        {SDL_SCANCODE_G, "G", "right stick down"},
        {SDL_SCANCODE_F, "F", "right stick left"},
        {SDL_SCANCODE_H, "H", "right stick right"},
    };
    return keys;
}

PadInput padKeyboardInput(const u8* keys, int count) {
    PadInput in;
    for (const PadKey& k : padKeys()) {
        // SDL's state array has count entries, so a scancode past its end must not be read.
        if (k.scancode >= count || !keys[k.scancode]) continue;
        std::string control = k.control;
        bool left = control.rfind("left stick ", 0) == 0, right = control.rfind("right stick ", 0) == 0;
        if (left || right) {
            // The last word picks axis and end: "left stick up" gives "up", so ly becomes 0x00.
            // When opposite keys are held, the later table entry wins, here down or right.
            std::string dir = control.substr(control.rfind(' ') + 1);
            bool vertical = dir == "up" || dir == "down";
            u8* axis = left ? (vertical ? &in.ly : &in.lx) : (vertical ? &in.ry : &in.rx);
            *axis = dir == "up" || dir == "left" ? 0x00 : 0xff;
            continue;
        }
        // Finds the button by name, trying each of the 16 single-bit masks.
        for (int bit = 0; bit < 16; bit++)
            if (padButtonName(static_cast<u16>(1u << bit)) == control) in.buttons |= static_cast<u16>(1u << bit);
    }
    return in;
}

std::string padKeyboardHelp() {
    std::string out;
    const std::vector<PadKey>& keys = padKeys();
    // Prints two table entries per line, so neighbours in padKeys share a row; an odd last entry
    // stands alone.
    for (size_t i = 0; i < keys.size(); i += 2) {
        char line[96];
        std::snprintf(line, sizeof line, "    %-10s %-20s", keys[i].key, keys[i].control);
        out += line;
        if (i + 1 < keys.size()) {
            std::snprintf(line, sizeof line, "%-10s %s", keys[i + 1].key, keys[i + 1].control);
            out += line;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += '\n';
    }
    return out + "    Escape     quit (as does closing the window)\n";
}

bool padDeviceStart() {
    // SDL counts subsystem starts, so a repeated call must not initialise again.
    if (fStarted) return true;
    std::string why;
    fSdl = sdlLib("game controller input", &why);
    if (!fSdl) {
        message("pad: %s", why.c_str());
        return false;
    }
    if (fSdl->SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        message("pad: no game controller input: %s", fSdl->SDL_GetError());
        return false;
    }
    fStarted = true;
    refresh();
    return true;
}

void padDevicePoll(PadInput out[kPadPorts]) {
    // Callers get default input even when the device was never started.
    for (int p = 0; p < kPadPorts; p++) out[p] = PadInput{};
    if (!fStarted) return;
    // Pumping also updates the array that SDL_GetKeyboardState returns below.
    fSdl->SDL_PumpEvents();
    fSdl->SDL_GameControllerUpdate();
    refresh();
    for (int p = 0; p < kPadPorts; p++) {
        SDL_GameController* c = fControllers[p];
        out[p].connected = c != nullptr || p == 0;  // the keyboard is the first pad
        if (!c) continue;
        for (const ButtonMap& m : kButtons)
            if (fSdl->SDL_GameControllerGetButton(c, m.button)) out[p].buttons |= m.bit;
        // Triggers run from 0 to 32767, so one counts as pressed just past half way.
        if (fSdl->SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > 16384) out[p].buttons |= PLT_PAD_L2;
        if (fSdl->SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > 16384) out[p].buttons |= PLT_PAD_R2;
        out[p].lx = axis(c, SDL_CONTROLLER_AXIS_LEFTX);
        out[p].ly = axis(c, SDL_CONTROLLER_AXIS_LEFTY);
        out[p].rx = axis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        out[p].ry = axis(c, SDL_CONTROLLER_AXIS_RIGHTY);
    }
    int count = 0;
    const Uint8* keys = fSdl->SDL_GetKeyboardState(&count);
    PadInput k = padKeyboardInput(keys, count);
    out[0].buttons |= k.buttons;
    // A pushed key wins over the controller's stick on the same axis.
    for (auto [from, to] : {std::pair{&k.lx, &out[0].lx}, {&k.ly, &out[0].ly}, {&k.rx, &out[0].rx}, {&k.ry, &out[0].ry}})
        if (*from != 0x80) *to = *from;
}

void padDeviceRumble(int port, u8 small, u8 large) {
    if (!fStarted || port < 0 || port >= kPadPorts || !fControllers[port]) return;
    // Multiplying by 257 stretches a byte over 16 bits: 255 becomes 65535. The small motor is only
    // on or off.
    Uint16 lo = static_cast<Uint16>(large * 257), hi = small ? 0xffff : 0;
    // The effect lasts 100 ms, so a longer rumble needs repeated calls; zero for both motors stops
    // it.
    fSdl->SDL_GameControllerRumble(fControllers[port], lo, hi, 100);
}

void padDeviceStop() {
    if (!fStarted) return;
    // Controllers are closed while their subsystem still runs, and the cleared slots let a later
    // start open them afresh.
    for (SDL_GameController*& c : fControllers)
        if (c) {
            fSdl->SDL_GameControllerClose(c);
            c = nullptr;
        }
    fSdl->SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    fStarted = false;
}

}  // namespace host

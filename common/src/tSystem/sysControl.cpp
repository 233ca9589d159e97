/*
 * Polls the pads through the platform pad library and keeps their decoded state: stick
 * deflections, button edges, motor settings and mode. The control system allocates the
 * controllers, opens one per connected position, and its Update makes each open controller read
 * its pad and then take one step of its mode state machine. SetAnalog and SetPressMode only place
 * a starting value in modeState; stepMode carries the change through over later updates, or within
 * the call itself when wait is -1. Init must run before Update or GetController has anything to
 * work with.
 */
#include "tSystem/sysControl.h"

#include <cstdlib>
#include <cstring>

#include "plt/gs.h"
#include "plt/kernel.h"
#include "plt/pad.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"

sysControlSystem* sysControlSystem::s_ControlSystem = nullptr;

namespace {

// Byte 0 of the motor values drives the small motor, byte 1 the large one.
const u8 kActAlign[6] = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace

// ---- sysController ------------------------------------------------------------

void sysController::SetDeadzone(int value) {
    // The cap at 127 keeps the divisor 128 - deadZone in the next loop from reaching 0.
    deadZone = static_cast<u8>(value < 127 ? value : 127);
    std::memset(deadZoneTable, 0, sizeof deadZoneTable);
    // Indexed by distance from the centre, giving percent. The factor 101 lets the integer
    // division reach full scale: with a dead zone of 15, entry 127 is 112 * 101 / 113 = 100, where
    // a factor of 100 would stop at 99.
    for (int i = deadZone; i < 128; i++) deadZoneTable[i] = static_cast<u8>((i - deadZone) * 101 / (128 - deadZone));
}

float sysController::rescale(unsigned char raw) const {
    // Raw 0 lies 128 from the centre, one past the table's last index, so it is raised to 1
    // (distance 127).
    int v = raw < 1 ? 1 : raw;
    int m = v - 128;
    return deadZoneTable[m < 0 ? -m : m] / 100.0f;
}

void sysController::readStick(u8 x, u8 y, sysStick* stick) const {
    // Each direction has its own magnitude from 0 to 1, and at most one of an opposing pair is
    // non-zero. With a dead zone of 15, x = 20 is below lo = 113, its distance is 108, the table
    // gives 93 * 101 / 113 = 83, and left becomes 0.83.
    stick->left = stick->right = stick->up = stick->down = 0.0f;
    int lo = 128 - deadZone, hi = 128 + deadZone;
    if (y < lo) stick->up = rescale(y);
    if (y > hi) stick->down = rescale(y);
    if (x < lo) stick->left = rescale(x);
    if (x > hi) stick->right = rescale(x);
}

int sysController::ReadController() {
    int state = pltPadGetState(port, slot);
    // The early returns leave sticks and buttons at their last values, so a pad that is not ready
    // does not look like one with everything released.
    if (state != PLT_PAD_STATE_STABLE && state != PLT_PAD_STATE_FINDCTP1) return 0;
    int id = pltPadInfoMode(port, slot, PLT_PAD_MODECURID, 0);
    if (id == 0) return 0;
    // A positive extended id takes precedence over the basic one.
    int ext = pltPadInfoMode(port, slot, PLT_PAD_MODECUREXID, 0);
    if (ext > 0) id = ext;
    type = static_cast<u16>(id);
    if (pltPadRead(port, slot, data) == 0) return 0;
    if (data[0] != 0) sysStatus::Error("radata is 0\n");
    if (type == kPadTypeAnalog) {
        readStick(data[4], data[5], &rightStick);
        readStick(data[6], data[7], &leftStick);
    }
    // The pad reports a pressed button as a 0 bit; the inversion makes pressed 1. Bytes 0xFF, 0xBF
    // become 0x0040.
    u16 b = static_cast<u16>(~((data[2] << 8) | data[3]));
    // Holds the buttons that went down since the previous read, so it must be worked out before
    // prevButtons is replaced. Previous 0x40 and current 0x41 give 0x01.
    newButtons = b & ~prevButtons;
    prevButtons = b;
    buttons = b;
    // Collects presses over many reads, so one is kept even if newButtons is overwritten before
    // anyone looks at it.
    pressedSince |= newButtons;
    return 1;
}

// Takes at most one step per call through three sequences: 40 to 42 set the main mode, 60 to 62
// enter pressure mode, 70 to 72 leave it. In each, the first state checks that the pad can do it,
// the second repeats the request until it is accepted, and the third polls the outcome. A failed
// request returns to the second state, with no limit on retries.
void sysController::stepMode() {
    int state = pltPadGetState(port, slot);
    switch (modeState) {
    case 40:
        if (state == PLT_PAD_STATE_DISCONN) {
            modeState = kModeIdle;
        } else if (state == PLT_PAD_STATE_STABLE || state == PLT_PAD_STATE_FINDCTP1) {
            if (pltPadInfoMode(port, slot, PLT_PAD_MODETABLE, -1) == 0) {
                modeState = kModeIdle;
            } else {
                modeState = 41;
                // Tried at once to save an update; if it is refused, state 41 repeats it on the
                // next call.
                if (pltPadSetMainMode(port, slot, mainMode, modeLock) == 1) modeState = 42;
            }
        }
        break;
    case 41:
        if (pltPadSetMainMode(port, slot, mainMode, modeLock) == 1) modeState = 42;
        break;
    case 42: {
        int req = pltPadGetReqState(port, slot);
        if (req == PLT_PAD_RSTAT_FAILED) modeState = 41;
        else if (req == PLT_PAD_RSTAT_COMPLETE) modeState = kModeIdle;
        break;
    }
    case 60:
        if (state == PLT_PAD_STATE_DISCONN) modeState = kModeIdle;
        else if (state != PLT_PAD_STATE_STABLE) break;
        else if (pltPadInfoPressMode(port, slot) == 0) modeState = kModeIdle;
        else modeState = 61;
        break;
    case 61:
        if (pltPadEnterPressMode(port, slot) == 1) modeState = 62;
        break;
    case 62: {
        int req = pltPadGetReqState(port, slot);
        if (req == PLT_PAD_RSTAT_FAILED) {
            modeState = 61;
        } else if (req == PLT_PAD_RSTAT_COMPLETE) {
            // Changed only once the pad reports completion, so the flag does not run ahead of the
            // pad.
            pressureMode = 1;
            modeState = kModeIdle;
        }
        break;
    }
    case 70:
        modeState = pltPadInfoPressMode(port, slot) == 0 ? kModeIdle : 71;
        break;
    case 71:
        if (pltPadExitPressMode(port, slot) == 1) modeState = 72;
        break;
    case 72: {
        int req = pltPadGetReqState(port, slot);
        if (req == PLT_PAD_RSTAT_FAILED) {
            modeState = 71;
        } else if (req == PLT_PAD_RSTAT_COMPLETE) {
            pressureMode = 0;
            modeState = kModeIdle;
        }
        break;
    }
    default:
        // Disconnection clears the type only outside the listed sequences.
        if (state == PLT_PAD_STATE_DISCONN) type = kPadTypeNone;
        break;
    }
}

void sysController::UpdateController() {
    ReadController();
    stepMode();
}

int sysController::SetAnalog(int mode, int lock, int wait) {
    // A change already under way makes a non-waiting call fail; a waiting call (-1) replaces it.
    if (modeState != kModeIdle && wait != -1) return 0;
    mainMode = mode;
    modeLock = lock;
    modeState = kModeAnalog;
    if (wait == -1) {
        // Blocks, polling once per vertical sync until the state machine is idle. These polls also
        // consume newButtons; presses made meanwhile survive in pressedSince.
        while (modeState != kModeIdle) {
            UpdateController();
            pltGsSyncV(0);
        }
    }
    pltPadSetActAlign(port, slot, kActAlign);
    return 1;
}

int sysController::SetPressMode(int state, int wait) {
    // Returns 1 for refused and 0 for accepted, the reverse of SetAnalog. The state argument is
    // the first step of a sequence: 60 to enter pressure mode, 70 to leave it.
    if (modeState != kModeIdle && wait != -1) return 1;
    modeState = state;
    if (wait == -1) {
        while (modeState != kModeIdle) {
            UpdateController();
            pltGsSyncV(0);
        }
    }
    return 0;
}

float sysController::GetKeyPressure(int i) const { return data[8 + i] / 255.0f; }

int sysController::SetActuatorData() {
    u8 values[6] = {static_cast<u8>(motor0On), static_cast<u8>(motor1Strength), 0xFF, 0xFF, 0xFF, 0xFF};
    return pltPadSetActDirect(port, slot, values) == 1;
}

int sysController::EnableActuator0(int on) {
    motor0On = on > 0 ? 1 : 0;
    return SetActuatorData();
}

int sysController::SetActuator1Freq(int strength) {
    // The strength is sent as one byte, so 256 and above are refused and the previous strength
    // stays in force.
    if (strength >= 256) return 0;
    motor1Strength = strength;
    return SetActuatorData();
}

int sysController::InitActuators() { return pltPadSetActAlign(port, slot, kActAlign); }

int sysController::InitController(int p, int s) {
    port = p;
    slot = s;
    modeState = kModeIdle;
    pressureMode = 0;
    SetDeadzone(15);
    if (pltPadPortOpen(port, slot, dmaArea) != 1) sysStatus::Error("Error initing control system\n");
    ReadController();
    // The first read has filled prevButtons, so buttons already held when the port opens do not
    // count as new presses in the second read.
    pressedSince = newButtons = 0;
    ReadController();
    InitActuators();
    return 1;
}

// ---- sysControlSystem ---------------------------------------------------------

sysControlSystem::sysControlSystem() {
    for (int i = 0; i < kMaxControllers; i++) {
        controllers[i] = nullptr;
        allocations[i] = nullptr;
    }
    count = 0;
    s_ControlSystem = this;
}

sysControlSystem::~sysControlSystem() {
    freeControllers();
    if (s_ControlSystem == this) s_ControlSystem = nullptr;
}

void sysControlSystem::freeControllers() {
    for (int i = 0; i < kMaxControllers; i++) {
        // The block's own address is freed, not the controller's, which points to an aligned place
        // inside the block.
        std::free(allocations[i]);
        allocations[i] = nullptr;
        controllers[i] = nullptr;
    }
}

int sysControlSystem::Init() {
    pltMtapInit();
    pltMtapPortOpen(0);
    pltPadInit(0);
    InitControllers(kMaxControllers);
    return 0;
}

bool sysControlSystem::openController(int port, int slot) {
    sysController* c = controllers[count];
    c->InitController(port, slot);
    count++;
    return true;
}

// Needs maximum to be no more than kMaxControllers, and earlier blocks to be freed already, since
// their pointers are overwritten. Every block is allocated even if no pad takes it, so
// GetController can return a zeroed controller beyond count.
int sysControlSystem::InitControllers(int maximum) {
    count = 0;
    for (int i = 0; i < maximum; i++) {
        // The controller sits at the next 64-byte boundary above the block's
        // start (1 to 64 bytes on), so its DMA area is aligned.
        u8* block = static_cast<u8*>(std::malloc(sizeof(sysController) + 64));
        allocations[i] = block;
        uintptr_t at = (reinterpret_cast<uintptr_t>(block) + 64) & ~static_cast<uintptr_t>(63);
        controllers[i] = reinterpret_cast<sysController*>(at);
        std::memset(static_cast<void*>(controllers[i]), 0, sizeof(sysController));
    }
    for (int port = 0; port < 2; port++) {
        // A port with a multitap offers four slots, a plain port one. A multitap on port 0 alone
        // gives up to 4 + 1 = 5 controllers.
        if (pltMtapGetConnection(port) == 1) {
            for (int slot = 0; slot < 4 && count < maximum; slot++) openController(port, slot);
        } else if (count < maximum) {
            openController(port, 0);
        }
    }
    return count;
}

int sysControlSystem::ReInitControllers(int maximum) {
    // Ports are closed before the memory goes, because the pad library keeps writing to the
    // dmaArea inside each controller while its port is open.
    for (int i = 0; i < count; i++) {
        sysController* c = controllers[i];
        if (pltPadPortClose(c->port, c->slot) != 1)
            sysStatus::Error("Error closing controller %d port %d slot %d\n", i, c->port, c->slot);
    }
    freeControllers();
    return InitControllers(maximum);
}

void sysControlSystem::Update() {
    for (int i = 0; i < count; i++) controllers[i]->UpdateController();
}

sysController* sysControlSystem::GetController(int n) {
    // A negative index is refused as well as one past the table.
    if (n < 0 || n >= kMaxControllers) {
        Printf(" sysControlSystem - Getcontroller input out of range %d\n", n);
        return nullptr;
    }
    return controllers[n];
}

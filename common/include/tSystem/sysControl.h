// The controller system: the console's two controller ports and the
// multitap, read once a frame into one sysController per opened port and
// slot, with dead-zoned stick deflections, a small machine that switches a
// controller to analog or button-pressure mode over several frames, and the
// two vibration motors.
#pragma once
#include <cstddef>
#include "plt/types.h"

// Button bits of the 16-bit button word (1 = pressed).
enum : u16 {
    kPadL2 = 0x0001,
    kPadR2 = 0x0002,
    kPadL1 = 0x0004,
    kPadR1 = 0x0008,
    kPadTriangle = 0x0010,
    kPadCircle = 0x0020,
    kPadCross = 0x0040,
    kPadSquare = 0x0080,
    kPadSelect = 0x0100,
    kPadL3 = 0x0200,
    kPadR3 = 0x0400,
    kPadStart = 0x0800,
    kPadUp = 0x1000,
    kPadRight = 0x2000,
    kPadDown = 0x4000,
    kPadLeft = 0x8000,
};

// Controller types (0xFFFF: nothing connected).
enum : u16 { kPadTypeDigital = 4, kPadTypeAnalog = 7, kPadTypeNone = 0xFFFF };

// Deflections of one stick, each 0..1 (0 inside the dead zone).
struct sysStick {
    float left, right, up, down;
};
static_assert(sizeof(sysStick) == 16);

class alignas(64) sysController {
public:
    enum { kModeIdle = 99, kModeAnalog = 40, kModePressOn = 60, kModePressOff = 70 };

    u8 dmaArea[256];  // the pad library's area for this port and slot
    s32 modeState;
    u8 data[32];      // the last report
    u16 buttons;
    u16 prevButtons;
    u16 pressedSince;
    u16 newButtons;
    u16 type;
    u16 pressureMode;
    u8 deadZoneTable[128];
    u8 deadZone;
    sysStick rightStick;
    sysStick leftStick;
    s32 port;
    s32 slot;
    s32 mainMode;
    s32 modeLock;
    s32 motor0On;
    s32 motor1Strength;

    void UpdateController();
    int ReadController();
    int SetAnalog(int mode, int lock, int wait);
    int SetPressMode(int state, int wait);
    float GetKeyPressure(int i) const;
    void SetDeadzone(int value);
    const sysStick* GetJoystick(int stick) const { return stick ? &leftStick : &rightStick; }
    float rescale(unsigned char raw) const;
    int EnableActuator0(int on);
    int SetActuator1Freq(int strength);
    int SetActuatorData();
    int InitActuators();
    int InitController(int port, int slot);

    // The mode-change machine's step; public for the tests.
    void stepMode();

private:
    void readStick(u8 x, u8 y, sysStick* stick) const;
};
static_assert(offsetof(sysController, modeState) == 256 && offsetof(sysController, data) == 260);
static_assert(offsetof(sysController, buttons) == 292 && offsetof(sysController, type) == 300);
static_assert(offsetof(sysController, deadZoneTable) == 304 && offsetof(sysController, deadZone) == 432);
static_assert(offsetof(sysController, rightStick) == 436 && offsetof(sysController, leftStick) == 452);
static_assert(offsetof(sysController, port) == 468 && offsetof(sysController, motor1Strength) == 488);

class sysControlSystem {
public:
    enum { kMaxControllers = 6 };

    sysController* controllers[kMaxControllers];
    void* allocations[kMaxControllers];
    s32 count;

    static sysControlSystem* s_ControlSystem;

    sysControlSystem();
    ~sysControlSystem();
    sysControlSystem(const sysControlSystem&) = delete;
    sysControlSystem& operator=(const sysControlSystem&) = delete;

    int Init();
    int InitControllers(int maximum);
    int ReInitControllers(int maximum);
    void Update();
    sysController* GetController(int n);
    int GetCount() const { return count; }

private:
    bool openController(int port, int slot);
    void freeControllers();
};

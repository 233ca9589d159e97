// The game's two pads: masks, dialogue waits, dead-zoned sticks read
// relative to the camera, the last 16 presses (the key records combos are
// read from), timed vibration from tuning slots and an idle timer, on top
// of controllers 0 and 1 of the controller system.
#pragma once
#include "plt/types.h"

class sysController;
class sysControlSystem;

// One press: the buttons newly pressed that frame (after masking) and the
// frames since the press before it.
struct KeyRecord {
    u32 checked;  // bit 0: a consumer has acted on it
    u64 keys;
    u32 frames;   // at most 255

    void init(u64 k, u32 f) {
        checked = 0;
        keys = k;
        frames = f;
    }
};

// Directions (eDir) and the pads' "no input" values.
enum : int { kPadDirNone = 10 };
constexpr float kPadNoAngle = 99999.0f;

class Pad {
public:
    enum { kRecords = 16, kMaxFrames = 255 };
    enum { kStickRight = 0, kStickLeft = 1 };

    KeyRecord records[kRecords];  // 0 newest
    s32 recordCount;
    sysController* controller;
    u8 index;
    s32 framesSincePress;
    float smallTimer, smallDuration;
    float largeTimer, largeDuration;
    float stickDeadZone;
    u64 disableKeyMask;
    s32 lStickEnabled, rStickEnabled;
    s32 dialogWait;
    u64 dialogKeyMask;
    u16 padType;
    float idleTime;

    void init(int padIndex, sysControlSystem* system);
    void reset();
    void update();

    u64 passMask() const { return dialogWait ? dialogKeyMask : ~disableKeyMask; }
    u64 getKeyDown() const;
    u64 getNewKeyDown(bool raw) const;
    float getStickDx(int stick) const;
    float getStickDy(int stick) const;
    float getStickSpeed(int stick) const;
    float getStickAngle(int stick) const;
    int getDPadDir() const;
    float getDPadAngle() const;
    float getDPadDx() const;
    float getDPadDy() const;
    int getDir() const;
    float getAngle() const;

    void waitDialog(u64 mask);
    void resetKeyRecords();
    void enableLStick(bool on) { lStickEnabled = on; }
    void enableRStick(bool on) { rStickEnabled = on; }
    void setDisableKeyMask(u64 mask) { disableKeyMask = mask; }
    bool startFeedback(unsigned int slot);
    void startSmallVibration(float seconds);
    void startLargeVibration(float seconds, int strength);
    float getStickDeadZone() const { return stickDeadZone; }
    void setStickDeadZone(float value);
    void resetIdleTime() { idleTime = 0.0f; }
    KeyRecord* getKeyRecord(unsigned int i);
    void clearKeyFlags();
    bool addKeyRecord(u64 keys, u32 frames);
    bool removeFirstKeyRecord();
    KeyRecord* getFirstKeyRecord();
    KeyRecord* findFirstUncheckedKeyRecord();

private:
    const float* stick(int s) const;
};

class PadManager {
public:
    enum { kPads = 2 };

    sysControlSystem* controlSystem;
    Pad pads[kPads];
    u8 padCount;
    s32 demoExitArmed;

    bool init();
    void reset();
    bool destroy() { return true; }
    void update();

    Pad* getPad(unsigned char n) { return n < kPads ? &pads[n] : nullptr; }
    u16 getPadType(unsigned char n) const;
    void waitDialog(unsigned char n, u64 mask);
    void resetKeyRecords(unsigned char n);
    void enableLStick(unsigned char n, bool on);
    void enableRStick(unsigned char n, bool on);
    void setDisableKeyMask(unsigned char n, u64 mask);
    bool startFeedback(unsigned int slot, unsigned char n);
    float getStickDeadZone(unsigned char n) const;
    void setStickDeadZone(unsigned char n, float value);
    KeyRecord* getKeyRecord(unsigned char n, unsigned int i);
    float getLStickDx(unsigned char n) const;
    float getLStickDy(unsigned char n) const;
    float getRStickDx(unsigned char n) const;
    float getRStickDy(unsigned char n) const;
    float getLStickSpeed(unsigned char n) const;
    float getRStickSpeed(unsigned char n) const;
    float getLStickAngle(unsigned char n) const;
    float getRStickAngle(unsigned char n) const;
    float getDPadDx(unsigned char n) const;
    float getDPadDy(unsigned char n) const;
    int getDir(unsigned char n) const;
    float getAngle(unsigned char n) const;
    u64 getNewKeyDown(unsigned char n, bool raw) const;
    u64 getKeyDown(unsigned char n) const;
};

extern PadManager* gPadManager;
// The last nonzero masked press seen by any pad's update, and its value
// before that update.
extern u64 fKeyDown;
extern u64 fPrevKeyDown;

void pad_clearTapKey(unsigned char n, u64 keys);
void pad_unpauseGame();

// What the pads read of the game, the current camera and the sound manager.
// The game object wires them when it creates its managers; until then the
// look direction is 0, a frame is a PAL field (0.02 s), vibration is on (the
// option's default), the pad-debug switch is off, no dialogue plays and the
// demo exit goes nowhere.
struct padGameLinks {
    float (*lookDir)();            // Camera::getLookDir of the current camera
    float (*frameTime)();          // Game's frame time in seconds
    bool (*forceFeedbackOn)();     // Game::fPlayer1ForceFeedbackOn
    bool (*padDebug)();            // the game's pad-debug switch
    bool (*isDialogPlaying)();     // SoundManager::isDialogPlaying
    void (*exitDemoSegment)(int);  // Game::exitDemoSegment
};
void pad_setGameLinks(const padGameLinks* links);  // null: the defaults

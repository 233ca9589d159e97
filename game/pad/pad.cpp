/*
 * Turns two controllers' buttons and sticks into masked keys, directions, angles and a queue of
 * timed presses, and runs their vibration motors. PadManager::init must find the control system
 * first; it then sets up both pads and publishes itself in gPadManager. Each update queues new
 * presses, times the motors, ends a dialogue wait and counts idle time, while the getters read the
 * controller when called. Both pads share the fKeyDown pair, and look direction, frame time and
 * game state come through the replaceable fLinks table.
 */
#include "pad/pad.h"

#include <cmath>
#include <cstring>

#include "flow/gametune.h"
#include "collis/msc.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysStatus.h"

PadManager* gPadManager = nullptr;
// Holds the latest nonzero press of either pad. An update without a new press leaves it standing,
// so a consumer clears it with pad_clearTapKey.
u64 fKeyDown = 0;
u64 fPrevKeyDown = 0;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr unsigned kTuneDeadZone = 506;

float noLookDir() { return 0.0f; }
// 0.02 seconds is one frame at 50 Hz.
float palFrame() { return 0.02f; }
bool yes() { return true; }
bool no() { return false; }
void noExit(int) {}

const padGameLinks kDefaultLinks = {noLookDir, palFrame, yes, no, no, noExit};
const padGameLinks* fLinks = &kDefaultLinks;

// Angles of the d-pad directions 0..7 (up, up-right ... up-left).
constexpr float kDPadAngle[8] = {0.0f, 7 * kPi / 4, 3 * kPi / 2, 5 * kPi / 4, kPi, 3 * kPi / 4, kPi / 2, kPi / 4};

const float kCentred[4] = {0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace

// Only the pointer is kept, so the table must outlive its use. Null brings back the defaults,
// which is why fLinks is called without a null test.
void pad_setGameLinks(const padGameLinks* links) { fLinks = links ? links : &kDefaultLinks; }

// ---- Pad ----------------------------------------------------------------------

void Pad::init(int padIndex, sysControlSystem* system) {
    index = static_cast<u8>(padIndex);
    padType = kPadTypeNone;
    controller = system ? system->GetController(padIndex) : nullptr;
    if (controller) {
        controller->SetAnalog(1, 3, -1);
        // Recording the type here makes update react only to a later change of controller type.
        padType = controller->type;
    }
    stickDeadZone = game_tune.getData(kTuneDeadZone);
    reset();
}

void Pad::reset() {
    resetKeyRecords();
    smallTimer = smallDuration = 0.0f;
    largeTimer = largeDuration = 0.0f;
    // The motors must be stopped here: with the durations zeroed, update would no longer time them
    // out.
    if (controller) {
        controller->EnableActuator0(0);
        controller->SetActuator1Freq(0);
    }
    disableKeyMask = 0;
    lStickEnabled = rStickEnabled = 1;
    idleTime = 0.0f;
    dialogWait = 0;
    dialogKeyMask = ~0ull;
}

void Pad::resetKeyRecords() {
    std::memset(records, 0, sizeof records);
    recordCount = 0;
    framesSincePress = 0;
}

void Pad::update() {
    u16 type = controller ? controller->type : static_cast<u16>(kPadTypeNone);
    if (type != padType) {
        padType = type;
        if (type == kPadTypeDigital) controller->SetAnalog(1, 3, 0);
    }

    // Saved before the new press is read, so the pair holds the values before and after this pad's
    // update.
    fPrevKeyDown = fKeyDown;
    u64 p = getNewKeyDown(false);
    if (p) {
        fKeyDown = p;
        // With 16 records the press is lost until a consumer removes some.
        if (recordCount < kRecords) {
            // Newest goes first. The slot pushed off the end is unused, because the count is below
            // 16. A press on the very next update stores 1 frame, one twelve updates later stores
            // 12.
            std::memmove(&records[1], &records[0], sizeof(KeyRecord) * (kRecords - 1));
            records[0].init(p, static_cast<u32>(framesSincePress));
            recordCount++;
        }
        // Restarts even when the queue was full, so the next record counts from the lost press.
        framesSincePress = 0;
    }
    if (framesSincePress < kMaxFrames) framesSincePress++;

    float dt = fLinks->frameTime();
    // A duration above zero marks a running motor. With 0.02 second frames, a 0.05 second rumble
    // stops on the third update, at 0.06.
    if (smallDuration > 0.0f) {
        smallTimer += dt;
        if (smallTimer >= smallDuration) {
            smallTimer = smallDuration = 0.0f;
            if (controller) controller->EnableActuator0(0);
        }
    }
    if (largeDuration > 0.0f) {
        largeTimer += dt;
        if (largeTimer >= largeDuration) {
            largeTimer = largeDuration = 0.0f;
            if (controller) controller->SetActuator1Freq(0);
        }
    }

    // Comes after the press was read, so new keys on the update that ends the wait are still
    // masked, while the idle test below already sees the sticks again.
    if (dialogWait && !fLinks->isDialogPlaying()) {
        dialogWait = 0;
        dialogKeyMask = ~0ull;
    }

    // Uses masked input, so holding only blocked keys still counts as idle. The exact comparison
    // with zero works because the dead zone yields exactly 0.
    if (getKeyDown() == 0 && getStickSpeed(kStickLeft) == 0.0f && getStickSpeed(kStickRight) == 0.0f)
        idleTime += dt;
    else
        idleTime = 0.0f;
}

u64 Pad::getKeyDown() const { return controller ? controller->buttons & passMask() : 0; }

u64 Pad::getNewKeyDown(bool raw) const {
    if (!controller) return 0;
    // Raw skips both the dialogue and the disable masks' filter, giving the controller's new
    // buttons as they are.
    return raw ? controller->newButtons : controller->newButtons & passMask();
}

// The four deflections (left, right, up, down) of a stick, centred while a
// dialogue waits or the stick is disabled.
const float* Pad::stick(int s) const {
    bool enabled = s == kStickLeft ? lStickEnabled : rStickEnabled;
    if (dialogWait || !enabled || !controller) return kCentred;
    // The caller indexes four floats from here, so left, right, up and down must stay adjacent and
    // in that order in the joystick structure.
    return &controller->GetJoystick(s)->left;
}

// Left is positive and right negative. A deflection equal to the dead zone reads as 0, and one
// above it is returned unscaled: with a zone of 0.25, 0.3 gives 0.3.
float Pad::getStickDx(int s) const {
    const float* d = stick(s);
    if (d[0] > stickDeadZone) return d[0];
    if (d[1] > stickDeadZone) return -d[1];
    return 0.0f;
}

float Pad::getStickDy(int s) const {
    const float* d = stick(s);
    if (d[2] > stickDeadZone) return d[2];
    if (d[3] > stickDeadZone) return -d[3];
    return 0.0f;
}

float Pad::getStickSpeed(int s) const {
    float dx = getStickDx(s), dy = getStickDy(s);
    if (dx == 0.0f && dy == 0.0f) return 0.0f;
    return std::sqrt(dx * dx + dy * dy);
}

float Pad::getStickAngle(int s) const {
    float dx = getStickDx(s), dy = getStickDy(s);
    if (dx == 0.0f && dy == 0.0f) return kPadNoAngle;
    // Passing dx first puts 0 at up and turns towards left: full left gives pi/2, and full right
    // gives -pi/2, wrapped to 3pi/2. These match the d-pad angle table.
    float a = std::atan2(dx, dy);
    if (a < 0.0f) a += kTwoPi;
    return msc_sumAngles(a, fLinks->lookDir());
}

// Numbers run clockwise from up. Up wins over down and left over right when opposites are held
// together, so up with both sides gives 7.
int Pad::getDPadDir() const {
    u64 k = getKeyDown();
    if (k & kPadUp) return (k & kPadLeft) ? 7 : (k & kPadRight) ? 1 : 0;
    if (k & kPadDown) return (k & kPadLeft) ? 5 : (k & kPadRight) ? 3 : 4;
    if (k & kPadLeft) return 6;
    if (k & kPadRight) return 2;
    return kPadDirNone;
}

float Pad::getDPadAngle() const {
    int dir = getDPadDir();
    if (dir == kPadDirNone) return kPadNoAngle;
    return msc_sumAngles(kDPadAngle[dir], fLinks->lookDir());
}

float Pad::getDPadDx() const {
    u64 k = getKeyDown();
    if (k & kPadLeft) return 1.0f;
    if (k & kPadRight) return -1.0f;
    return 0.0f;
}

float Pad::getDPadDy() const {
    u64 k = getKeyDown();
    if (k & kPadUp) return 1.0f;
    if (k & kPadDown) return -1.0f;
    return 0.0f;
}

// The d-pad has priority and its number is returned without the look direction. The stick angle
// already includes that direction, so both are handed to msc_getRelDir8.
int Pad::getDir() const {
    int dir = getDPadDir();
    if (dir != kPadDirNone) return dir;
    float a = getStickAngle(kStickLeft);
    if (a != kPadNoAngle) return msc_getRelDir8(fLinks->lookDir(), a);
    return kPadDirNone;
}

float Pad::getAngle() const {
    if (getDPadDir() != kPadDirNone) return getDPadAngle();
    return getStickAngle(kStickLeft);
}

// Centres both sticks and sets the dialogue key mask until an update finds no dialogue playing. If
// none has started by the next update, the wait ends there.
void Pad::waitDialog(u64 mask) {
    dialogKeyMask = mask;
    dialogWait = 1;
}

// Reads three consecutive slots: event slot 630 takes its durations from 630 and 631 and its
// strength from 632, cut to the low byte. A duration of zero or less leaves that motor as it was,
// yet the result is still true.
bool Pad::startFeedback(unsigned int slot) {
    if (!fLinks->forceFeedbackOn()) return false;
    float small = game_tune.getData(slot);
    float large = game_tune.getData(slot + 1);
    int strength = static_cast<int>(game_tune.getData(slot + 2)) & 0xFF;
    if (small > 0.0f) startSmallVibration(small);
    if (large > 0.0f) startLargeVibration(large, strength);
    return true;
}

// A new call replaces whatever time was left. The duration must be above zero, or update would not
// switch the motor off again.
void Pad::startSmallVibration(float seconds) {
    if (controller) controller->EnableActuator0(1);
    smallTimer = 0.0f;
    smallDuration = seconds;
}

void Pad::startLargeVibration(float seconds, int strength) {
    if (controller) controller->SetActuator1Freq(strength);
    largeTimer = 0.0f;
    largeDuration = seconds;
}

void Pad::setStickDeadZone(float value) {
    stickDeadZone = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    if (controller) controller->SetDeadzone(static_cast<int>(value * 100.0f));
}

// The index is checked against the array size, not the count; slots past the count hold zeros.
KeyRecord* Pad::getKeyRecord(unsigned int i) { return i < kRecords ? &records[i] : nullptr; }

void Pad::clearKeyFlags() {
    for (KeyRecord& r : records) r.checked = 0;
}

// Queues a press as update does, but with the caller's frame count and without restarting
// framesSincePress. False means the queue is full and nothing changed.
bool Pad::addKeyRecord(u64 keys, u32 frames) {
    if (recordCount >= kRecords) return false;
    std::memmove(&records[1], &records[0], sizeof(KeyRecord) * (kRecords - 1));
    records[0].init(keys, frames);
    recordCount++;
    return true;
}

// First means earliest pressed, which is the last used slot since new records enter at index 0.
bool Pad::removeFirstKeyRecord() {
    if (recordCount <= 0) return false;
    recordCount--;
    // Records beyond the count read as zero.
    std::memset(&records[recordCount], 0, sizeof(KeyRecord));
    return true;
}

KeyRecord* Pad::getFirstKeyRecord() { return recordCount > 0 ? &records[recordCount - 1] : nullptr; }

// Scans from the newest record to the nearest flagged one and returns its newer neighbour: with
// only records[2] flagged, records[1] comes back. Null means the newest is flagged or no record
// is.
KeyRecord* Pad::findFirstUncheckedKeyRecord() {
    for (int i = 0; i < kRecords; i++)
        if (records[i].checked & 1) return i == 0 ? nullptr : &records[i - 1];
    return nullptr;
}

// ---- PadManager ---------------------------------------------------------------
// Every per-pad call refuses a pad number of 2 or more (the getters give
// their no-input value) instead of reading past the two pads.

bool PadManager::init() {
    controlSystem = sysControlSystem::s_ControlSystem;
    // Failing here leaves gPadManager and the pads untouched.
    if (!controlSystem) return false;
    padCount = kPads;
    for (int n = 0; n < kPads; n++) pads[n].init(n, controlSystem);
    gPadManager = this;
    reset();
    return true;
}

void PadManager::reset() {
    for (Pad& p : pads) p.reset();
    demoExitArmed = 1;
}

void PadManager::update() {
    for (Pad& p : pads) p.update();
    if (fLinks->padDebug()) {
        sysStatus::Print("pad1 dead zone %f\n", pads[0].stickDeadZone);
        sysStatus::Print("pad2 dead zone %f\n", pads[1].stickDeadZone);
        for (const KeyRecord& r : pads[0].records)
            sysStatus::Print("pad0 key rec0 -  val:%d  time:%d\n", static_cast<int>(r.keys), static_cast<int>(r.frames));
    }
    // Needs both buttons held on the first pad after masking, so a mask that blocks either one
    // also blocks the exit.
    if (demoExitArmed && (pads[0].getKeyDown() & (kPadStart | kPadSelect)) == (kPadStart | kPadSelect))
        fLinks->exitDemoSegment(5);
}

u16 PadManager::getPadType(unsigned char n) const { return n < kPads ? pads[n].padType : static_cast<u16>(kPadTypeNone); }

void PadManager::waitDialog(unsigned char n, u64 mask) {
    if (n < kPads) pads[n].waitDialog(mask);
}

void PadManager::resetKeyRecords(unsigned char n) {
    if (n < kPads) pads[n].resetKeyRecords();
}

void PadManager::enableLStick(unsigned char n, bool on) {
    if (n < kPads) pads[n].enableLStick(on);
}

void PadManager::enableRStick(unsigned char n, bool on) {
    if (n < kPads) pads[n].enableRStick(on);
}

void PadManager::setDisableKeyMask(unsigned char n, u64 mask) {
    if (n < kPads) pads[n].setDisableKeyMask(mask);
}

// False covers both a bad pad number and force feedback being switched off.
bool PadManager::startFeedback(unsigned int slot, unsigned char n) { return n < kPads && pads[n].startFeedback(slot); }

float PadManager::getStickDeadZone(unsigned char n) const { return n < kPads ? pads[n].stickDeadZone : 0.0f; }

void PadManager::setStickDeadZone(unsigned char n, float value) {
    if (n < kPads) pads[n].setStickDeadZone(value);
}

KeyRecord* PadManager::getKeyRecord(unsigned char n, unsigned int i) { return n < kPads ? pads[n].getKeyRecord(i) : nullptr; }

float PadManager::getLStickDx(unsigned char n) const { return n < kPads ? pads[n].getStickDx(Pad::kStickLeft) : 0.0f; }
float PadManager::getLStickDy(unsigned char n) const { return n < kPads ? pads[n].getStickDy(Pad::kStickLeft) : 0.0f; }
float PadManager::getRStickDx(unsigned char n) const { return n < kPads ? pads[n].getStickDx(Pad::kStickRight) : 0.0f; }
float PadManager::getRStickDy(unsigned char n) const { return n < kPads ? pads[n].getStickDy(Pad::kStickRight) : 0.0f; }
float PadManager::getLStickSpeed(unsigned char n) const { return n < kPads ? pads[n].getStickSpeed(Pad::kStickLeft) : 0.0f; }
float PadManager::getRStickSpeed(unsigned char n) const { return n < kPads ? pads[n].getStickSpeed(Pad::kStickRight) : 0.0f; }
float PadManager::getLStickAngle(unsigned char n) const {
    // Angle 0 is a real direction, so no input needs its own value here.
    return n < kPads ? pads[n].getStickAngle(Pad::kStickLeft) : kPadNoAngle;
}
float PadManager::getRStickAngle(unsigned char n) const {
    return n < kPads ? pads[n].getStickAngle(Pad::kStickRight) : kPadNoAngle;
}
float PadManager::getDPadDx(unsigned char n) const { return n < kPads ? pads[n].getDPadDx() : 0.0f; }
float PadManager::getDPadDy(unsigned char n) const { return n < kPads ? pads[n].getDPadDy() : 0.0f; }

int PadManager::getDir(unsigned char n) const { return n < kPads ? pads[n].getDir() : kPadDirNone; }

float PadManager::getAngle(unsigned char n) const { return n < kPads ? pads[n].getAngle() : 0.0f; }

u64 PadManager::getNewKeyDown(unsigned char n, bool raw) const { return n < kPads ? pads[n].getNewKeyDown(raw) : 0; }

u64 PadManager::getKeyDown(unsigned char n) const { return n < kPads ? pads[n].getKeyDown() : 0; }

// ---- free functions -----------------------------------------------------------

void pad_clearTapKey(unsigned char, u64 keys) {
    // The pad number is ignored because the pair is shared. Clearing both values keeps the removed
    // keys from showing up as a change between them.
    fKeyDown &= ~keys;
    fPrevKeyDown &= ~keys;
}

void pad_unpauseGame() {
    // Drops queued presses on both pads so they do not carry over, but leaves masks, motors and
    // held buttons alone. The test lets it run before the manager exists.
    fKeyDown = fPrevKeyDown = 0;
    if (gPadManager) {
        gPadManager->resetKeyRecords(0);
        gPadManager->resetKeyRecords(1);
    }
}

// Doors: their kinds, start state, swinging and sliding, the per-frame
// rules that open and close them, their threads with the camera cuts, their
// sounds, the inn door, and range removal.
#include "levelobj/door.h"

#include <cmath>

#include "camera/camera.h"
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "env/envBase.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "levelobj/levobj_util.h"
#include "mod/engModel.h"
#include "npc/npc.h"
#include "npc/npc_threads.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/vuduve_hooks.h"
#include "sound/sound.h"
#include "tSystem/sysStatus.h"

// The kinds in id order.
const DoorKind kDoorKinds[16] = {
    {800, false, 454, "enemy-door rule; its switches"},
    {801, true, 0, "the player"},
    {802, false, 455, "its switches"},
    {803, true, 0, "enemy-door rule; horn alarm"},
    {804, true, 0, "its switches"},
    {805, true, 0, "its switches (level end)"},
    {806, true, 0, "the player (double door)"},
    {807, true, 0, "its switches (double door)"},
    {808, false, 0, "its switches"},
    {809, true, 0, "its switches (sconce gate)"},
    {810, true, 0, "the player, unless locked (inn door)"},
    {811, false, 0, "its first switch; its second closes it (eagle door)"},
    {812, false, 0, "its switches, after the eagle door and its countdown (texture door)"},
    {813, true, 0, "death of its marked enemies (Fortress door)"},
    {814, true, 0, "the ferry"},
    {815, false, 0, "its switches"},
};

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
// A step past the ones a thread tests for. It ends doorThread_Main's work for good, while in
// doorThread_Open it skips the two starting steps and leaves the waiting part running.
constexpr u8 kStepIdle = 255;
constexpr float kNoCut = -999.0f;
constexpr u32 kStatusDoor = 0x1800100;
// Set by doorUpdate while the door is opening or closing, and read by levobjCheckRangeRemove,
// which keeps anything that carries it.
constexpr u32 kFlags2Moving = 0x8;

enum : int {
    SND_GATE_SMALL_LOOP = 260,
    SND_GATE_LARGE_LOOP = 261,
    SND_DOOR_SLAM_OPEN = 290,
    SND_DOOR_SLAM_CLOSE = 291,
    SND_DOOR_OPEN = 308,
    SND_DOOR_CLOSE = 309,
    SND_STONEDOOR_SMALL_LOOP = 449,
    SND_STONEDOOR_BIG_LOOP = 450,
    SND_BIGDOORTURN_LOOP = 482,
    SND_GATEOPEN = 501,
    SND_DOUBLEDOOR_OPEN = 502,
    SND_DOUBLEDOOR_CLOSE = 503,
};

int level() { return gLevelManager ? static_cast<int>(gLevelManager->level) : static_cast<int>(game.levelManager.level); }
bool levelIn(int lo, int hi) { return level() >= lo && level() <= hi; }

// The kind written in the record, 0 without one. It is a separate value from objId, and the rules
// below test sometimes one and sometimes the other, so swapping them changes which doors a rule
// reaches.
u32 recordKind(const Obj3D* o) { return o && o->lobBase ? lob_kind(o->lobBase) : 0; }
LobMachinery machineryOf(const Obj3D* o) { return o ? lob_machinery(o->lobBase, o->lobKind) : LobMachinery{}; }
bool hasMachinery(const Obj3D* o) { return o && lob_hasMachinery(o->lobBase, o->lobKind); }

bool flag(const Mscobj* d, u8 bits) { return d->checkLobBaseFlagBit(bits); }
void setFlag(Mscobj* d, u8 bits) { d->setLobBaseFlagBit(bits); }
void clearFlag(Mscobj* d, u8 bits) { d->clearLobBaseFlagBit(bits); }

// True from the start of the opening movement, not just at its end; callers use it to avoid
// starting an opening twice.
bool opening(const Mscobj* d) { return d->state == kSwitchOpening || d->state == kSwitchOpen; }

Mscobj* threadDoor() {
    _Thread* t = g_curr_thread;
    return t ? mscobj_of(t->owner) : nullptr;
}
Mscobj* triggerDoor() { return g_curr_path ? mscobj_of(g_curr_path->owner) : nullptr; }

bool switchOn(u32 n) { return game.levelManager.isSwitchOn(n); }

// The switch-id word, one level switch a byte from the lowest while the
// rest of the word is non-zero: every one of them on.
bool allSwitchBytesOn(u32 word) {
    // Example: 0x0503 asks for switch 3, then switch 5. A zero byte below a non-zero one is tested
    // too, as switch 0. A word of 0 gives true without any test, so a caller must rule that out
    // first, as doorCheckSwitches does.
    for (u32 rest = word; rest; rest >>= 8)
        if (!switchOn(rest & 0xFF)) return false;
    return true;
}

// Raises the signal with the door as its own sender. The state does not change here: the armed
// trigger answers, and the thread it spawns starts the movement.
void signal(Mscobj* d, u32 bits) { d->path.setSignal(bits, d->handle); }

// ---- sounds ---------------------------------------------------------------------------

enum eDoorSettings : u8 { kSetDefault, kSetNear, kSetFar };
struct DoorSound {
    int id;       // 0: none
    bool held;    // a loop kept by the door, else played once at it
    eDoorSettings settings;
};
// doorStartClose starts both close sounds, so a row can pair a held loop with a single sound, as
// row 14 does.
struct DoorSoundRow {
    DoorSound open, close, close2;
};
// The sound rows, in the order their conditions are tried (doorSoundRow).
constexpr DoorSoundRow kDoorSoundRows[] = {
    /* 0 object 800 on level 13 */ {{SND_GATE_SMALL_LOOP, true, kSetDefault}, {SND_GATE_SMALL_LOOP, true, kSetDefault}, {}},
    /* 1 800, 803 on 16-18, 22, 23 */ {{SND_DOOR_OPEN, false, kSetNear}, {SND_DOOR_CLOSE, false, kSetNear}, {}},
    /* 2 800, 803 elsewhere */ {{SND_DOOR_SLAM_OPEN, false, kSetNear}, {SND_DOOR_SLAM_CLOSE, false, kSetNear}, {}},
    /* 3 record 805 on level 23 */ {{SND_GATEOPEN, false, kSetFar}, {SND_DOOR_CLOSE, false, kSetDefault}, {}},
    /* 4 record 805 elsewhere */ {{SND_BIGDOORTURN_LOOP, true, kSetDefault}, {SND_DOOR_CLOSE, false, kSetDefault}, {}},
    /* 5 806 on 26, 27 */ {{SND_STONEDOOR_BIG_LOOP, true, kSetDefault}, {SND_STONEDOOR_BIG_LOOP, true, kSetDefault}, {}},
    /* 6 801, 810 on 26, 27 */ {{SND_STONEDOOR_SMALL_LOOP, true, kSetDefault}, {SND_STONEDOOR_SMALL_LOOP, true, kSetDefault}, {}},
    /* 7 806 on 16-18 */ {{SND_DOUBLEDOOR_OPEN, false, kSetDefault}, {SND_DOUBLEDOOR_CLOSE, false, kSetDefault}, {}},
    /* 8 801 on 14 */ {{SND_DOOR_SLAM_OPEN, false, kSetDefault}, {SND_DOOR_CLOSE, false, kSetDefault}, {}},
    /* 9 801, 806, 810 elsewhere */ {{SND_DOOR_OPEN, false, kSetDefault}, {SND_DOOR_CLOSE, false, kSetDefault}, {}},
    /* 10 809, 814; record 807 on 22 */ {{SND_GATEOPEN, false, kSetFar}, {SND_DOOR_CLOSE, false, kSetDefault}, {}},
    /* 11 record 807 on 16-18 */ {{SND_DOOR_OPEN, false, kSetFar}, {SND_DOUBLEDOOR_CLOSE, false, kSetDefault}, {}},
    /* 12 record 804 on 27 */ {{SND_STONEDOOR_SMALL_LOOP, true, kSetDefault}, {SND_STONEDOOR_SMALL_LOOP, true, kSetDefault}, {}},
    /* 13 record 807 on 27 */ {{SND_STONEDOOR_BIG_LOOP, true, kSetDefault}, {SND_STONEDOOR_BIG_LOOP, true, kSetDefault}, {}},
    /* 14 record 811 */ {{}, {SND_GATE_LARGE_LOOP, true, kSetDefault}, {SND_DOOR_CLOSE, false, kSetDefault}},
    /* 15 record 812 */ {{}, {}, {}},
    /* 16 any other */ {{SND_DOOR_OPEN, false, kSetDefault}, {SND_DOOR_CLOSE, false, kSetDefault}, {}},
};

// The returned number indexes kDoorSoundRows, so the two must be changed together. The order of
// the tests decides overlaps: object 800 on level 13 takes row 0 before the enemy-door test could
// give it row 2, and a record of 805 goes ahead of the player-door rows.
int doorSoundRow(const Mscobj* d) {
    const u32 k = d->objId, r = recordKind(d);
    const int l = level();
    const bool enemy = k == 800 || k == 803;
    const bool playerDoor = k == 801 || k == 806 || k == 810;
    if (k == 800 && l == 13) return 0;
    if (enemy) return (levelIn(16, 18) || l == 22 || l == 23) ? 1 : 2;
    if (r == 805) return l == 23 ? 3 : 4;
    if (playerDoor && (l == 26 || l == 27)) return k == 806 ? 5 : 6;
    if (k == 806 && levelIn(16, 18)) return 7;
    if (k == 801 && l == 14) return 8;
    if (playerDoor) return 9;
    if (k == 809 || k == 814 || (r == 807 && l == 22)) return 10;
    if (r == 807 && levelIn(16, 18)) return 11;
    if (r == 804 && l == 27) return 12;
    if (r == 807 && l == 27) return 13;
    if (r == 811) return 14;
    if (r == 812) return 15;
    return 16;
}

// Works on a copy, so the shared defaults stay as they are. The near setting spans distances 10 to
// 50, the far one 60 to 120, and both follow a position.
sndAdvancedSettings settingsOf(eDoorSettings s) {
    sndAdvancedSettings a = SoundManager::defaultAdvancedSettings;
    if (s == kSetDefault) return a;
    a.trackPosition = 1;
    a.nearDistance = s == kSetNear ? 10.0f : 60.0f;
    a.farDistance = s == kSetNear ? 50.0f : 120.0f;
    return a;
}

// A held loop starts silent and is placed by the update.
void holdSound(Mscobj* d, int id) {
    if (!gSoundManager) return;
    const int h = gSoundManager->playSound(id, 0, 0, &SoundManager::defaultAdvancedSettings);
    // The handle is kept on the door so that doorUpdate can set the volume and stopAllSounds can
    // end the loop.
    d->addSoundHandle(h, static_cast<u32>(id));
}

void playDoorSound(Mscobj* d, const DoorSound& s) {
    if (!s.id || !gSoundManager) return;
    // A held sound ignores the row's settings and starts with the defaults.
    if (s.held) {
        holdSound(d, s.id);
        return;
    }
    const sndAdvancedSettings a = settingsOf(s.settings);
    gSoundManager->playSound(s.id, d->getPosition(), &a);
}

// ---- the action point and the highlight -------------------------------------------------

void warnAngles(float a, float heading) {
    if (a < -kPi || a > kPi) sysStatus::Warning("Angle 0 was less than -360 or greater than 360!");
    if (heading < 0.0f || heading > kTwoPi) sysStatus::Warning("Door's Y angle was less than 0 or greater than 360!");
}

void modelSize(Mscobj* d, float* depth, float* width, float* height) {
    *depth = *width = *height = 0.0f;
    if (EngModel* m = d->getEngModel()) m->getSizeInfo(depth, width, height);
}

// The camera cut to the door's waypoint: slot 4 runs from 1.0, or holds
// -999.0 when the door has none.
void cutToDoor(Mscobj* d) {
    if (levobjSetCameraToWaypos(d->handle)) {
        // The clock starts at 1.0 because 0.0 already means that no cut has been tried yet;
        // doorThread_Open tells the two apart.
        d->data[4] = 1.0f;
    } else {
        d->data[4] = kNoCut;
        sysStatus::Warning("Door camera cut waypos missing!");
    }
}

// The doors whose opening thread holds the camera for a set time after they are open. Record 811
// is left out although doorThread_Open cuts to it as well: its camera is released as soon as the
// door is open.
bool timedCutDoor(const Mscobj* d) {
    const u32 k = d->objId, r = recordKind(d);
    const int l = level();
    return r == 807 || r == 805 || (r == 804 && (l == 22 || l == 27)) || k == 813 || k == 814 || (k == 803 && l == 23);
}

// The enemies whose record names this door as their alert door, in list
// order, with their must-die mark.
template <class Visit>
void forDoorEnemies(const Mscobj* d, Visit visit) {
    const u32 id = doorGetId(d);
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        _Obj* o = h->obj;
        // Enemies made without a record (raised undead, test enemies) name no door.
        if (!o || o->objClass != kObjNpc || !o->lobBase) continue;
        // An enemy with alert door 0 names no door, so a door whose own id is 0 has no enemies
        // here. The visitor returns false to end the walk early.
        const u32 doorId = lob_alertDoorId(o->lobBase);
        if (!doorId || doorId != id) continue;
        if (!visit(static_cast<Npc*>(static_cast<Obj3D*>(o)), lob_alertDoorMustDie(o->lobBase))) break;
    }
}

void setVisibilityGroup(u8 group, u8 on) {
    // Group 0 stands for an unused byte of the record's word and is left alone.
    if (group) game.objManager.visibleGroups[0][group] = on;
}

}  // namespace

// ---- kind tests -----------------------------------------------------------------------------

bool doorCheckEnemyDoor(const Mscobj* d) { return d && (d->objId == 800 || d->objId == 803); }
bool doorIsTextureDoorType(const Obj3D* d) { return recordKind(d) == 812; }
bool doorIsEagleDoorType(const Obj3D* d) { return recordKind(d) == 811; }
bool doorIsInnDoor(const Obj3D* d) { return recordKind(d) == 810; }
bool doorIsDoubleDoorSwitchType(const Obj3D* d) { return recordKind(d) == 807; }
bool doorIsLevelEndDoorType(const Obj3D* d) { return recordKind(d) == 805; }
// Goes by the record, so a door without one counts as sliding. The index r - 800 relies on
// kDoorKinds staying in id order without gaps.
bool doorIsSwingingType(const Obj3D* d) {
    const u32 r = recordKind(d);
    return r >= 800 && r <= 815 && kDoorKinds[r - 800].swinging;
}
bool doorIsPlayerType(const Obj3D* d) { return d && (d->objId == 801 || d->objId == 806 || d->objId == 810); }

// The distance a sliding door covers in this frame. A kind with speed slot 0, or no door at all,
// uses 5.0: at a frame time of 0.04 that makes 0.2. Swinging doors turn by swingStep instead.
float doorGetSpeed(const Mscobj* d) {
    const u32 k = d ? d->objId : 0;
    const float speed = k >= 800 && k <= 815 && kDoorKinds[k - 800].speedSlot ? game_tune.getData(kDoorKinds[k - 800].speedSlot)
                                                                              : 5.0f;
    return speed * game.frameTime;
}

bool doorDisableSwitches(Mscobj* d) {
    if (!hasMachinery(d)) return false;
    // Clears the word in the record itself, after which doorCheckSwitches finds no switch and
    // leaves the door as it stands.
    lob_write<u32>(d->lobBase, kLobOffSwitchIds, 0);
    return true;
}

bool doorGetTargetPosAndDir(ObjHandle*) { return true; }

bool doorCheckTurnOnVisibleGroups(Mscobj* d) {
    const u32 w = machineryOf(d).visibilityGroups;
    if (!w) return false;
    // The low two bytes name groups to show on opening, the high two groups to hide on closing.
    // With 0x07050302, opening shows 2 and 3, and closing hides 5 and 7.
    setVisibilityGroup(static_cast<u8>(w), 1);
    setVisibilityGroup(static_cast<u8>(w >> 8), 1);
    return true;
}

bool doorCheckTurnOffVisibleGroups(Mscobj* d) {
    const u32 w = machineryOf(d).visibilityGroups;
    if (!w) return false;
    // doorUpdate calls this once the door has arrived shut, so the groups do not vanish while the
    // doorway is still partly open.
    setVisibilityGroup(static_cast<u8>(w >> 16), 0);
    setVisibilityGroup(static_cast<u8>(w >> 24), 0);
    return true;
}

// ---- life -----------------------------------------------------------------------------------

bool doorInit(Mscobj* d) {
    // What the data slots hold: 0 and 1 the closed and open angles of a swinging door, 2 the
    // texture door's countdown, 3 whether that countdown has begun, 4 the clock of the camera cut,
    // 6 and 7 two timers of the enemy doors. doorMoveTo indexes slots 0 and 1 by its target, so
    // their order matters.
    if (doorIsSwingingType(d)) {
        float closed = 0.0f, open = 0.0f;
        if (d->lobBase) {
            const Point4d p(d->lobBase->position[0], d->lobBase->position[1], d->lobBase->position[2], 1.0f);
            Point4d a(0.0f, 0.0f, 0.0f, 1.0f), b(0.0f, 0.0f, 0.0f, 1.0f);
            levobjGetWayposPosition(d, 0, &a);
            levobjGetWayposPosition(d, 1, &b);
            closed = lob_rotation(d->lobBase, 1);
            // The open angle is the closed rotation plus the turn between waypoints 0 and 1 as
            // seen from the record's position. Waypoints a quarter turn apart therefore give a
            // door that swings a quarter turn, to the side the sign tells.
            open = msc_sumAngles(msc_getSignedAngleDiff(msc_getAngleD(&p, &b), msc_getAngleD(&p, &a)), closed);
        }
        d->data[0] = closed;
        d->data[1] = open;
    }
    d->data[4] = 0.0f;
    d->collider.enableEnvCollision(false);
    d->status |= kStatusDoor;
    if (level() == 22 && hasMachinery(d)) {
        const u32 id = doorGetId(d);
        // On level 22 the doors 8 to 11 all answer to switch 4 alone, whatever their records said.
        // The write has to come before doorInitMainThread reads the word to choose the start
        // state.
        if (id >= 8 && id <= 11) lob_write<u32>(d->lobBase, kLobOffSwitchIds, 4);
    }
    doorReset(d);
    // The countdown has not begun. doorReset leaves this slot alone, so a reset by itself does not
    // restart a countdown.
    if (d->objId == 812) d->data[3] = 0.0f;
    if (levelIn(16, 18))
        if (EngModel* m = d->getEngModel()) {
            m->setFlags(static_cast<u8>(m->getFlags() | 4));
            m->SetSurfaceType(13);
        }
    return true;
}

// Changes the state and, for enemy doors, the two timers; the record's flags and the door's place
// are not touched. The next doorUpdate then snaps the door shut, unless doorInitMainThread has set
// it open before that.
bool doorReset(Mscobj* d) {
    d->state = kSwitchClosed;
    if (doorCheckEnemyDoor(d)) d->data[6] = d->data[7] = 0.0f;
    return true;
}

void doorThread_Main() {
    _Thread* t = g_curr_thread;
    Mscobj* d = threadDoor();
    if (!d || t->step != 0) return;
    doorInitMainThread(d);
    // A disabled door gets no triggers, so open and close signals find nothing to run. Either way
    // the step leaves 0, and the set-up is done once per thread.
    if (!flag(d, kDoorFlagDisabled)) {
        d->path.addTrigger(kSignalActivate, doorOpen_Trigger, kTriggerStayArmed);
        d->path.addTrigger(kSignalDeactivate, doorClose_Trigger, kTriggerStayArmed);
        t->step = 1;
    } else {
        t->step = kStepIdle;
    }
}

// Finds the point before the door where the player acts on it, and the signed width that
// doorHiLight stretches its overlay over. Without a model or a record it returns false and leaves
// both outputs unwritten.
bool door_frontPoint(Mscobj* d, float width, float depth, bool wide, Point4d* out, float* side) {
    if (!d || !d->model || !d->lobBase) return false;
    const Point4d p(d->lobBase->position[0], d->lobBase->position[1], d->lobBase->position[2], 1.0f);
    Point4d a0(0.0f, 0.0f, 0.0f, 1.0f);
    levobjGetWayposPosition(d, 0, &a0);
    float a = msc_getAngleD(&p, &a0);
    if (a < 0.0f) a += kTwoPi;
    const float heading = d->getFacing();
    warnAngles(a, heading);
    // Waypoint 0 lies along the closed leaf, so the side of the heading it falls on tells which
    // way the leaf reaches from the record's position.
    const float s = msc_getSignedAngleDiff(a, heading) > 0.0f ? 1.0f : -1.0f;
    // Width 4 and a positive side give x = 2, the middle of a single leaf, and a side of 4. A wide
    // door gives x = 4, where its two leaves meet, and a side of 8.
    const float x = s * (wide ? width : 0.5f * width);
    if (side) *side = s * (wide ? 2.0f * width : width);
    const Vector3d offset(x, 3.0f, depth + 0.1f);
    msc_getPositionRelative(&p, heading, &offset, out);
    out->w = 1.0f;
    return true;
}

// Chooses the start state from the record's flags and the switch, and places the door there
// without movement or sound where it can. Returns true in every case.
bool doorInitMainThread(Mscobj* d) {
    // A switch-id word of 0 names no switch: such a door starts open only by its flag.
    const u32 sw = levobjGetSwitchId(d);
    const bool open = flag(d, kDoorFlagOpen) || (!flag(d, kDoorFlagDisabled) && sw && switchOn(sw));
    // The texture door passes through stages: finished, it stands open at once; not yet begun, its
    // countdown is loaded; begun, the countdown runs down, and at its end the door is marked
    // finished and signalled to open.
    if (open && d->objId == 812) {
        if (flag(d, kDoorFlagFinished)) {
            doorMoveTo(d, 1, true);
            d->state = kSwitchOpen;
            setFlag(d, kDoorFlagOpen);
        } else if (d->data[3] == 0.0f) {
            d->data[2] = game_tune.getData(467);
            d->data[3] = 1.0f;
        } else {
            if (envBase* env = envBase::GetEnvironmentBase()) env->Message(408, 4);
            if (d->data[2] <= 0.0f) {
                setFlag(d, kDoorFlagFinished);
                holdSound(d, SND_GATE_LARGE_LOOP);
                signal(d, kSignalActivate);
            } else {
                d->data[2] -= game.frameTime;
            }
        }
    } else if (open) {
        // Object 803 with its switch on but no open flag is signalled instead of snapped, so it
        // opens through the trigger and thread with movement and sound. The others simply stand
        // open.
        if (d->objId != 803 || flag(d, kDoorFlagOpen)) {
            doorMoveTo(d, 1, true);
            d->state = kSwitchOpen;
            setFlag(d, kDoorFlagOpen);
        } else {
            signal(d, kSignalActivate);
        }
    } else {
        // Also taken by a disabled door without the open flag, even if its switch is on.
        doorMoveTo(d, 0, true);
        d->state = kSwitchClosed;
        clearFlag(d, kDoorFlagOpen);
    }
    clearFlag(d, kDoorFlagStartUp);
    if (doorIsPlayerType(d)) {
        if (flag(d, kDoorFlagDisabled)) {
            // doorUpdate leaves an icon in this state alone, so a disabled player door, like a
            // door of another kind below, never prompts the player.
            d->actionIconState = kActionIconUsed;
        } else {
            float depth, width, height;
            modelSize(d, &depth, &width, &height);
            Point4d at;
            // The icon stands at the acting point, and doorCheckVuduveCanOpen measures the
            // player's distance from it, not from the door.
            if (door_frontPoint(d, width, depth, d->objId == 806, &at, nullptr)) d->iconPos = at;
        }
    } else {
        d->actionIconState = kActionIconUsed;
    }
    return true;
}

// ---- moving ---------------------------------------------------------------------------------

namespace {
// The tuned value is in degrees and comes back in radians within 0 to a full turn: 3 gives about
// 0.052. It is a step per call, not scaled by the frame time as doorGetSpeed is.
float swingStep() {
    float s = std::fmod(game_tune.getData(456) * kPi / 180.0f, kTwoPi);
    if (s < 0.0f) s += kTwoPi;
    return s;
}
}  // namespace

// Moves the door one step towards target 0, shut, or 1, open, or puts it there at once with snap.
// True does not mean that it has arrived; doorAt answers that.
bool doorMoveTo(Mscobj* d, u8 target, bool snap) {
    if (!d || target > 1) return false;
    if (doorIsSwingingType(d)) {
        const float goal = d->data[target], step = swingStep();
        // Within one step of the goal the angle is set exactly, so the door cannot swing past it
        // and back. doorAt uses the same step as its tolerance, and the two must stay equal in
        // size.
        if (snap || msc_getAngleDiff(d->getFacing(), goal) <= step) d->setFacing(goal);
        else if (d->model) d->model->rotateYTo(goal, step);
        return true;
    }
    // A sliding door without a record has nowhere to go: it stays put.
    Point4d goal;
    if (!levobjGetWayposPosition(d, target, &goal)) return true;
    if (snap) {
        d->setPosition(goal.x, goal.y, goal.z);
        return true;
    }
    const float s = doorGetSpeed(d);
    mscai_obj3dMoveToLocation(d, &goal, Vector3d(s, s, s));
    return true;
}

bool doorAt(Mscobj* d, u8 target) {
    if (!d || target > 1) return false;
    if (doorIsSwingingType(d))
        return msc_isAngleDiffLessThan(d->getFacing(), d->data[target], swingStep());
    Point4d goal;
    // Without a record it is where it is, and so it has arrived.
    if (!levobjGetWayposPosition(d, target, &goal)) return true;
    const Point4d* at = d->getPosition();
    // Each axis may be 0.1 off. The remainder goes on the next frame, when doorUpdate snaps a door
    // whose state is open or shut.
    return std::fabs(at->y - goal.y) <= 0.1f && std::fabs(at->x - goal.x) <= 0.1f && std::fabs(at->z - goal.z) <= 0.1f;
}

// ---- the frame ------------------------------------------------------------------------------

bool doorCheckTextureSwitch(Mscobj* d) {
    // Tells doorUpdate whether the opening door may move this frame. Doors other than object 812
    // are never held back here.
    if (d->objId != 812) return true;
    if (flag(d, kDoorFlagDisabled | kDoorFlagFinished)) return true;
    if (d->data[3] == 0.0f) {
        for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
            Mscobj* o = mscobj_of(h);
            if (!o || recordKind(o) != 811) continue;
            // The first eagle door in the list must have finished, that is, opened and shut again,
            // before the countdown starts. Until then the texture door stays in its opening state
            // without moving.
            if (!flag(o, kDoorFlagFinished)) return false;
            d->data[2] = game_tune.getData(467);
            d->data[3] = 1.0f;
            break;
        }
    }
    if (envBase* env = envBase::GetEnvironmentBase(); env && env->Message(410, 0) != 4) {
        env->Message(408, 4);
        if (Spirit* s = spirit_get()) s->changePlayer1TextureSet(4);
    }
    // Holds the door for the tuned time: 3.0 at a frame time of 0.05 is about 60 frames. The call
    // after the time has run out marks the door finished and lets it move in that same frame.
    if (d->data[2] > 0.0f) {
        d->data[2] -= game.frameTime;
        return false;
    }
    setFlag(d, kDoorFlagFinished);
    holdSound(d, SND_GATE_LARGE_LOOP);
    return true;
}

bool doorCheckEagleDoor(Mscobj* d) {
    if (!doorIsEagleDoorType(d) || flag(d, kDoorFlagDisabled | kDoorFlagFinished)) return false;
    // The low byte is the switch that opens the door, the next byte the one that closes it. With
    // 0x0705, switch 5 opens and switch 7 closes.
    const u32 w = levobjGetSwitchId(d);
    if (flag(d, kDoorFlagOpen)) {
        if (switchOn((w >> 8) & 0xFF) && opening(d)) {
            holdSound(d, SND_GATE_LARGE_LOOP);
            signal(d, kSignalDeactivate);
        }
    } else if (d->state == kSwitchClosed && switchOn(w & 0xFF)) {
        // Sound row 14 has no opening sound, so the loop for the opening is started here. On
        // closing, doorStartClose stops whatever is held and starts the row's own loop.
        holdSound(d, SND_GATE_LARGE_LOOP);
        signal(d, kSignalActivate);
    }
    return true;
}

// Follows the switches both ways: with all of them on the door opens, and as soon as one goes off
// it closes again. The state tests keep a door that is already on its way from being signalled
// again.
bool doorCheckSwitches(Mscobj* d) {
    const u32 w = levobjGetSwitchId(d);
    if (!w) return false;
    const bool on = allSwitchBytesOn(w);
    if (on && !opening(d)) signal(d, kSignalActivate);
    if (!on && d->state != kSwitchClosing && d->state != kSwitchClosed) signal(d, kSignalDeactivate);
    return true;
}

bool doorCheckOpenSwitchEnemyDoor(Mscobj* d) {
    int doorEnemies = 0;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        _Obj* o = h->obj;
        if (!o || o->objClass != kObjNpc) continue;
        Actor* a = static_cast<Actor*>(static_cast<Obj3D*>(o));
        if (a->life.hitPoints > 0.0f && mscai_actorIsEnemyDoorNpc(a)) doorEnemies++;
    }
    // Three living enemies of this sort still let a door open; with four, the switch has to wait
    // until one dies.
    if (doorEnemies >= 4) return false;
    const u32 w = levobjGetSwitchId(d);
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        Mscobj* o = mscobj_of(h);
        if (!o || o == d || !mscobj_isDoorId(o->objId) || levobjGetSwitchId(o) != w) continue;
        // Of the doors that share a switch word, one opens at a time. A pending activate signal
        // counts as open because the state changes later, when the thread runs; without it two
        // doors could both pass in one frame.
        if (opening(o) || (o->path.signals & kSignalActivate)) return false;
    }
    return true;
}

bool doorCheckOpenEnemyDoor(Mscobj* d) {
    // The enemy rule walks the whole object list, so a closed door tries it on every eighth frame.
    if (opening(d) || flag(d, kDoorFlagDisabled) || (game.frameCounter % 8)) return false;
    const u32 w = levobjGetSwitchId(d);
    // A door with a switch goes by that and the crowd limit alone; the enemies that name it are
    // looked at just for doors without one.
    if (w) return switchOn(w) && doorCheckOpenSwitchEnemyDoor(d);
    bool sawMarked = false, allDead = true, endedOnHit = false;
    forDoorEnemies(d, [&](Npc* n, bool marked) {
        if (marked) {
            sawMarked = true;
            if (n->life.hitPoints > 0.0f) allDead = false;
            return true;
        }
        if (n->posture == kPostureStand && (n->flags2 & 0x200)) {
            endedOnHit = true;
            return false;
        }
        return true;
    });
    // Marked enemies decide if any were met: all of those must be dead. Otherwise one standing
    // enemy with the 0x200 flag is enough. That enemy ends the walk, so marked ones later in the
    // list are not counted. A door that no enemy names stays shut.
    return sawMarked ? allDead : endedOnHit;
}

bool doorCheckOpenDeadEnemyDoor(Mscobj* d) {
    int carried = 0;
    bool sawMarked = false, allDead = true;
    forDoorEnemies(d, [&](Npc* n, bool marked) {
        carried++;
        if (marked) {
            sawMarked = true;
            if (n->life.hitPoints > 0.0f) allDead = false;
        }
        return true;
    });
    // At least one marked enemy must still be in the object list, dead. With none found the door
    // stays shut, so the bodies must not be removed before this has seen them.
    if (!sawMarked || !allDead) return false;
    if (carried >= 2) sysStatus::Warning("%d NPCs had the Fortress door ID!", carried);
    return true;
}

bool doorAlertEnemies(Mscobj* d) {
    const float radius = game_tune.getData(209);
    const Point4d* at = d->getPosition();
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        _Obj* o = h->obj;
        if (!o || o->objClass != kObjNpc) continue;
        Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(o));
        if (n->posture != kPostureStand || !msc_checkCylinderVolume(at, n->getPosition(), radius, 10.0f)) continue;
        if (n->alertState != kAlertNone) continue;
        // This runs inside the door's own trigger, so the current path is put aside while the
        // enemy's threads are replaced, and brought back afterwards.
        path_pushCurrent();
        n->path.killAllThreads();
        n->path.spawnThread(npcThread_CautiousAlert, 4);
        path_popCurrent();
    }
    return true;
}

bool doorCheckVuduveCanOpen(Mscobj* d) {
    Player* p = levobjPlayer();
    if (!p || !d || flag(d, kDoorFlagDisabled)) return false;
    // The player must be within 2.0 of the icon point on the ground, while the height of 100.0
    // hardly limits anything.
    if (!msc_checkCylinderVolume(&d->iconPos, p->getPosition(), 2.0f, 100.0f)) return false;
    // The player must face the door: the opposite of its heading, give or take 45 degrees. For a
    // door facing 0 that is 135 to 225 degrees.
    return msc_getAngleDiff(p->getFacing(), msc_normalizeAngle(d->getFacing() + kPi)) <= kPi / 4.0f;
}

bool doorHiLight(Mscobj* d, float fade) {
    EngModel* m = d ? d->getEngModel() : nullptr;
    if (!m || !d->lobBase) return false;
    float depth, width, height;
    modelSize(d, &depth, &width, &height);
    Point4d front;
    float s = 0.0f;
    door_frontPoint(d, width, depth, d->objId == 806, &front, &s);
    // Rows 0 and 2 of the model's matrix are its sideways and forward axes, and row 3 is its
    // position. along(sx) is the point sx to the side and one and a half depths in front, so the
    // overlay stands clear of the leaf.
    const Matrix& w = m->matrix;
    const Point4d t(w.m[3][0], w.m[3][1], w.m[3][2], 1.0f);
    auto along = [&](float sx) {
        return Point4d(t.x + sx * w.m[0][0] + 1.5f * depth * w.m[2][0], t.y + sx * w.m[0][1] + 1.5f * depth * w.m[2][1],
                       t.z + sx * w.m[0][2] + 1.5f * depth * w.m[2][2], 1.0f);
    };
    Point4d c1 = along(0.0f), c2 = along(s), c3 = along(s), c4 = along(0.0f);
    // The first two corners are raised to the top of the model; the other two stay at its base.
    c1.y = c2.y = t.y + height;
    game.sfxManager.DoorOverlay(&c1, &c2, &c3, &c4, &front, fade);
    return true;
}

// Moves the door by its state, then applies the rules that may signal it, then sees to the icon,
// the button and the held sounds. A rule here does not start a movement itself: its signal runs a
// trigger, whose thread sets the opening or closing state that a later call acts on.
bool doorUpdate(Mscobj* d) {
    levobjDrawDebugCrosses(d);
    switch (d->state) {
    // Snapped on each frame, so a door at rest keeps its exact place.
    case kSwitchOpen: doorMoveTo(d, 1, true); break;
    case kSwitchClosed: doorMoveTo(d, 0, true); break;
    case kSwitchOpening:
        if (!doorCheckTextureSwitch(d)) break;
        // The texture door's camera cut is made here and not in doorThread_Open, because its
        // movement starts after the countdown, long after the thread has begun.
        if (d->objId == 812 && !levobjInWayposCamera() && !levobjSetCameraToWaypos(d->handle))
            sysStatus::Warning("Door camera cut waypos missing!");
        doorMoveTo(d, 1, false);
        if (doorAt(d, 1)) {
            d->state = kSwitchOpen;
            if (gSoundManager) d->stopAllSounds();
        }
        break;
    case kSwitchClosing:
        doorMoveTo(d, 0, false);
        if (doorAt(d, 0)) {
            doorCheckTurnOffVisibleGroups(d);
            d->stopAllSounds();
            // Marks the eagle door as having done its round. The texture door waits for this flag.
            if (doorIsEagleDoorType(d)) setFlag(d, kDoorFlagFinished);
            d->state = kSwitchClosed;
        }
        break;
    default: break;
    }
    doorCheckEagleDoor(d);
    const u32 k = d->objId, r = recordKind(d);
    const bool sliding = !doorIsSwingingType(d);
    // Leaves out the swinging doors that the player, their enemies or the ferry open. A sliding
    // door without switches also comes here, but its word of 0 ends the check at once.
    if (!doorIsEagleDoorType(d) && (k == 809 || k == 805 || sliding || r == 804 || r == 807)) doorCheckSwitches(d);
    if (doorCheckEnemyDoor(d)) {
        if (doorCheckOpenEnemyDoor(d)) signal(d, kSignalActivate);
        d->data[7] = std::fmax(d->data[7] - game.frameTime, 0.0f);
        // A positive timer closes the door when it runs out. The slot is then set to exactly 0, so
        // the closing signal is raised once.
        if (d->data[6] > 0.0f) {
            d->data[6] -= game.frameTime;
            if (d->data[6] <= 0.0f) {
                d->data[6] = 0.0f;
                signal(d, kSignalDeactivate);
                // Outside arena levels the door stays shut after this. The flag does not stop the
                // closing just signalled, since doorClose_Trigger, unlike doorOpen_Trigger, does
                // not refuse a disabled door; it goes on to remove both triggers.
                if (!level_isArenaLevel()) setFlag(d, kDoorFlagDisabled);
                clearFlag(d, kDoorFlagOpen);
            }
        }
    }
    if (k == 813 && !opening(d) && doorCheckOpenDeadEnemyDoor(d)) signal(d, kSignalActivate);
    if (d->state == kSwitchClosing || d->state == kSwitchOpening) d->flags2 |= kFlags2Moving;
    else d->flags2 &= ~kFlags2Moving;

    Player* p = levobjPlayer();
    if (doorIsPlayerType(d) && d->actionIconState != kActionIconUsed) {
        if (d->state != kSwitchClosed) {
            d->actionIconState = kActionIconNone;
        } else if (d->actionIconState == kActionIconInUse) {
            // The icon stays in use while the player is in animation 103 or 104. If the player
            // leaves them and the door is still shut, the prompt can return.
            if (!p || (p->anim != 103 && p->anim != 104)) d->actionIconState = kActionIconNone;
        } else if (k == 810 && ((level_isInnLevel() && (Game::sFlags >> 60) & 1) ||
                                (!level_isInnLevel() && (Game::sFlags >> 61) & 1))) {
            // A locked inn door shows no icon, and without the white icon the button does nothing.
            // Bit 60 counts on the inn level and bit 61 elsewhere, the same bits that lockInnDoor
            // sets.
            d->actionIconState = kActionIconNone;
        } else if (p && msc_checkCylinderVolume(&d->iconPos, p->getPosition(), 10.0f, 5.0f)) {
            // White when the player stands and faces right to open the door, grey when merely
            // near. The highlight is drawn for both.
            d->actionIconState = doorCheckVuduveCanOpen(d) ? kActionIconWhite : kActionIconGrey;
            doorHiLight(d, k == 806 ? 34.0f : 68.0f);
        } else {
            d->actionIconState = kActionIconNone;
        }
    }
    if (d->actionIconState == kActionIconWhite && p) {
        EngObj3D* e = p->getEngObj3D();
        if (!(e && e->isGrabAnim(0)) && mscai_isButtonPressed(0, 16)) {
            // Takes the press, so that it is not acted on a second time. The in-use icon set below
            // then keeps this branch from running again on the next frame.
            pad_clearTapKey(0, 16);
            vuduve_openDoor(p, d->handle);
            d->actionIconState = kActionIconInUse;
        }
    }
    // Held loops start silent and become audible here; the volume follows the door's distance
    // between 40 and 100.
    if (gSoundManager && d->soundCount) {
        int vol = 0, pan = 0;
        SoundManager::calculateVolumePan(d->getPosition(), 40.0f, 100.0f, vol, pan);
        for (u32 i = 0; i < d->soundCount; i++) gSoundManager->setSoundVolumePan(d->getSoundHandle(i), vol, pan);
    }
    return true;
}

// ---- signals and threads --------------------------------------------------------------------

void doorOpen_Trigger() {
    Mscobj* d = triggerDoor();
    if (!d || flag(d, kDoorFlagDisabled)) return;
    if (d->objId == 812 || d->objId == 800) doorAlertEnemies(d);
    // The flag is set before the test for a door already opening, so the record remembers it as
    // open even when no new thread is needed.
    setFlag(d, kDoorFlagOpen);
    if (opening(d)) return;
    // The groups are shown before the door starts to move, so that what lies behind it is there
    // when the first gap appears.
    doorCheckTurnOnVisibleGroups(d);
    d->path.spawnThread(doorThread_Open);
}

void doorClose_Trigger() {
    Mscobj* d = triggerDoor();
    if (!d) return;
    clearFlag(d, kDoorFlagOpen);
    if (opening(d)) d->path.spawnThread(doorThread_Close);
    // Object 800 is done after its first closing: once disabled, it loses both triggers and
    // signals no longer reach it. The closing thread spawned above still finishes.
    if (d->objId == 800) setFlag(d, kDoorFlagDisabled);
    if (flag(d, kDoorFlagDisabled)) {
        d->path.killTrigger(kSignalActivate);
        d->path.killTrigger(kSignalDeactivate);
    }
}

bool doorStartOpen(Mscobj* d) {
    if (d->objId == 810) Game::sFlags &= ~(1ull << 62);
    if (gSoundManager) playDoorSound(d, kDoorSoundRows[doorSoundRow(d)].open);
    d->state = kSwitchOpening;
    return true;
}

bool doorStartClose(Mscobj* d) {
    if (gSoundManager) {
        // Must come before the closing sounds, or a loop just started by the row would be stopped
        // with the old ones.
        d->stopAllSounds();
        const DoorSoundRow& row = kDoorSoundRows[doorSoundRow(d)];
        playDoorSound(d, row.close);
        playDoorSound(d, row.close2);
    }
    d->state = kSwitchClosing;
    return true;
}

void doorThread_Close() {
    _Thread* t = g_curr_thread;
    Mscobj* d = threadDoor();
    if (!d) return;
    if (t->step == 0) {
        doorStartClose(d);
        t->step = 1;
        return;
    }
    // The thread moves nothing itself; doorUpdate swings or slides the door and sets this state on
    // arrival.
    if (d->state == kSwitchClosed) t->terminate();
}

namespace {

// The cut's length: GameTune 461, or 472 for the enemy doors; 5.0 when out of range.
float cutLimit(const Mscobj* d) {
    float limit = game_tune.getData(doorCheckEnemyDoor(d) ? 472 : 461);
    if (limit <= 0.0f || limit > 600.0f) {
        limit = 5.0f;
        // The clock stands at exactly 1.0 just until it first advances, so a bad tuned value is
        // reported at the start of a cut and not on each frame of it.
        if (d->data[4] == 1.0f)
            sysStatus::Warning("Door %d camera cut time invalid! Possibly corrupt data from GameTune!", static_cast<int>(d->objId));
    }
    return limit;
}

}  // namespace

// Step 0 starts the movement, or first waits for two special doors, which start it in step 1.
// Later steps wait for doorUpdate to bring the door to its open state and then give the camera
// back.
void doorThread_Open() {
    _Thread* t = g_curr_thread;
    Mscobj* d = threadDoor();
    if (!d) return;
    const u32 k = d->objId, r = recordKind(d);
    const int l = level();
    if (t->step == 0) {
        if (l == 22 && k == 809) {
            // From here on the gate cannot be signalled open again, so the delay is not restarted.
            d->path.killTrigger(kSignalActivate);
            for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
                Mscobj* s = mscobj_of(h);
                // Takes the first switch in the list whose slot 0 has reached 1.0, and gives it a
                // tuned value in slot 1.
                if (!s || !mscobj_isSwitchId(recordKind(s)) || !(s->data[0] >= 1.0f)) continue;
                s->data[1] = game_tune.getData(476);
                break;
            }
            t->sleep = 25;
            t->step = 1;
            return;
        }
        if (l == 23 && k == 803) {
            d->path.killTrigger(kSignalActivate);
            d->state = kSwitchOpening;
            // While another waypoint camera is on, the thread stays at step 0 and tries again, so
            // this door's own cut is not lost.
            if (levobjInWayposCamera()) return;
            t->sleep = 25;
            t->step = 1;
            return;
        }
        doorStartOpen(d);
        const bool cut = r == 807 || r == 805 || r == 811 || (r == 804 && (l == 22 || l == 27)) || k == 813 || k == 814;
        // With another cut running none is made now and slot 4 keeps its value; if that is 0.0,
        // the waiting part below makes the cut as soon as the camera is free.
        if (cut && !levobjInWayposCamera()) cutToDoor(d);
        t->step = kStepIdle;
        return;
    }
    if (t->step == 1) {
        if (l == 23 && k == 803 && !levobjInWayposCamera()) cutToDoor(d);
        if (!doorStartOpen(d)) {
            sysStatus::Warning("Unable to open door!");
            t->terminate();
            return;
        }
        t->step = 2;
        return;
    }
    if (timedCutDoor(d)) {
        float& cut = d->data[4];
        // Without a waypoint there is no cut to time, so the thread ends at once. The door still
        // opens, as doorUpdate moves it by its state.
        if (cut == kNoCut) {
            t->terminate();
            return;
        }
        if (cut == 0.0f && !levobjInWayposCamera()) cutToDoor(d);
        // The clock stands still until the door is fully open, so the cut lasts through the whole
        // movement however slow it is.
        if (d->state != kSwitchOpen) return;
        const float limit = cutLimit(d);
        // The clock starts at 1.0, so a limit of 5.0 leaves the camera on the open door for about
        // 4.0 of frame time.
        if (cut + game.frameTime >= limit) {
            levobjSetToNormalCamera();
            t->terminate();
            return;
        }
        cut += game.frameTime;
        return;
    }
    if (d->state != kSwitchOpen) return;
    // These two have no timed cut: the camera goes back in the first run that finds the door open.
    if (r == 811 || r == 812) levobjSetToNormalCamera();
    t->terminate();
}

// ---- finds and alerts -----------------------------------------------------------------------

Mscobj* mscobj_findDoorWithInstanceId(u32 id) {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        Mscobj* o = mscobj_of(h);
        if (o && mscobj_isDoorId(o->objId) && doorGetId(o) == id) return o;
    }
    return nullptr;
}

bool mscobj_alertEnemyDoor(u8 id) {
    bool any = false;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        Mscobj* o = mscobj_of(h);
        if (!o || o->objId != 803 || o->state != kSwitchClosed) continue;
        // Id 0 also reaches doors that have no record. Just doors at rest and shut are signalled,
        // and the result tells whether there was one.
        if (doorGetId(o) == id || (id == 0 && !o->lobBase)) {
            signal(o, kSignalActivate);
            any = true;
        }
    }
    return any;
}

bool mscobj_alertEnemyDoors(const Point4d* p, float radius, float height) {
    bool any = false;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        Mscobj* o = mscobj_of(h);
        if (!o || o->objId != 803 || o->state != kSwitchClosed || !msc_checkCylinderVolume(p, o->getPosition(), radius, height))
            continue;
        signal(o, kSignalActivate);
        any = true;
    }
    return any;
}

// ---- range removal --------------------------------------------------------------------------

bool levobjCheckRangeRemoveEnemyDoor(Mscobj* d, const Point4d* p, float halfXZ, float halfY) {
    // An enemy door that is open or moving is never removed, however far away it is.
    if (d->state != kSwitchClosed) return false;
    const u32 id = doorGetId(d), w = levobjGetSwitchId(d);
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        Mscobj* o = mscobj_of(h);
        if (!o || o == d || !mscobj_isDoorId(o->objId)) continue;
        // Doors with the same id, or without an id the same switch word, stay together: one of
        // them inside the box keeps this one too. With no id and no switch, every other door whose
        // switch word is 0 counts as a partner.
        const bool same = id ? doorGetId(o) == id : levobjGetSwitchId(o) == w;
        if (same && msc_checkBoxVolume(p, o->getPosition(), halfXZ, halfY)) return false;
    }
    return !msc_checkBoxVolume(p, d->getPosition(), halfXZ, halfY);
}

bool levobjCheckRangeRemove(Mscobj* o, const Point4d* p, float halfXZ, float halfY) {
    if (!o || !p) return false;
    const u32 k = o->objId;
    if (k == 800 || k == 803) return levobjCheckRangeRemoveEnemyDoor(o, p, halfXZ, halfY);
    if (o->flags2 & kFlags2Moving) return false;
    if (mscobj_isDrawBridgeId(k) || mscobj_isFerryId(k) || mscobj_isBirdLadderId(k)) {
        // These travel far from where they were made, so their current position is not used. Both
        // the place of creation and waypoint 1 must lie outside the box before the object may go;
        // without a waypoint the first decides alone.
        const Point4d made(o->creationPos.x, o->creationPos.y, o->creationPos.z, 1.0f);
        Point4d lowered;
        const bool hasEnd = levobjGetWayposPosition(o, 1, &lowered);
        return !msc_checkBoxVolume(p, &made, halfXZ, halfY) && !(hasEnd && msc_checkBoxVolume(p, &lowered, halfXZ, halfY));
    }
    return !msc_checkBoxVolume(p, o->getPosition(), halfXZ, halfY);
}

// ---- the inn door ---------------------------------------------------------------------------

bool lockInnDoor(bool outside) {
    // Bit 61 locks the door as seen from outside, bit 60 from within the inn level. The two are
    // independent, so unlocking one side leaves the other locked.
    Game::sFlags |= 1ull << (outside ? 61 : 60);
    return true;
}

bool unlockInnDoor(bool outside) {
    Game::sFlags &= ~(1ull << (outside ? 61 : 60));
    return true;
}

Mscobj* findInnDoor() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        Mscobj* o = mscobj_of(h);
        if (o && recordKind(o) == 810) return o;
    }
    return nullptr;
}

int InnDoorStatus() {
    const Mscobj* d = findInnDoor();
    // 0 for an inn door that is open or opening, 1 for one that is shut or closing. With no inn
    // door in the object list the answer is also 1.
    return d && opening(d) ? 0 : 1;
}

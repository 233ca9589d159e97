// Ferries: set-up and restore, the crossing thread with its cut, the arrival,
// the rocking, the switch link, the end railings and the bank strips, and
// what a saved game keeps.
#include "levelobj/ferry.h"

#include <algorithm>
#include <cmath>

#include "camera/camera.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "env/envBase.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "levelobj/door.h"
#include "levelobj/drawbridge.h"
#include "levelobj/levobj_util.h"
#include "mod/engModel.h"
#include "mod/modModel.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "sound/sound.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr float kPi = 3.14159265f;
// Values of data[2], the camera cut's state: 0 means not tried yet, kCutRunning means the cut is
// on, and kNoCut means this ferry crosses without one. data[3] holds the seconds the cut has run;
// data[0] and data[1] hold the X and Z velocity toward bank 1.
constexpr float kNoCut = -999.0f;
constexpr float kCutRunning = 1.0f;
constexpr u32 kStatusFerry = 0x1000000 | 0x800000 | 0x100;
constexpr u32 kFlags2Moving = 0x8;
constexpr u32 kStatusKeepTilt = 0x200000;
constexpr u32 kSlotSpeed = 458, kSlotCutTime = 463, kSlotBigFightSpeed = 468, kSlotSpecialCutTime = 475;
constexpr u8 kStripBank0End = 24, kStripBank1End = 25;
constexpr u8 kStripOpen = 0x8;
constexpr u32 kButtonHold = 8;
constexpr u32 kFerryDoor = 814;
constexpr int kCells = 16;
constexpr int SND_BOATMOVING_LOOP = 358;

// The waves and the player's weight, shared by every ferry.
float wave_index_x = 0.0f, wave_index_z = 0.0f;
// x is the pitch part and z the roll part. It outlives a crossing so that the ferry can level out
// gradually after landing.
Vector3d tilt(0.0f, 0.0f, 0.0f);

// For code that runs as a thread, where the owner comes from g_curr_thread. Triggers have to use
// triggerFerry, which goes through g_curr_path. Callers must check both for null.
Mscobj* threadFerry() {
    _Thread* t = g_curr_thread;
    return t ? mscobj_of(t->owner) : nullptr;
}
Mscobj* triggerFerry() { return g_curr_path ? mscobj_of(g_curr_path->owner) : nullptr; }

bool flag(const Mscobj* f, u8 bits) { return f->checkLobBaseFlagBit(bits); }

// The XZ direction from bank 0 to bank 1; zero for equal banks or no record.
Vector3d bankDirection(const Mscobj* f) {
    // The height difference is ignored and the result has length 1. Banks at (0, 0) and (30, 40)
    // in XZ are 50 apart and give (0.6, 0, 0.8). The zero vector for a missing record or equal
    // banks makes the stored velocity zero, without a division by zero.
    Point4d a, b;
    if (!levobjGetWayposPosition(f, 0, &a) || !levobjGetWayposPosition(f, 1, &b)) return Vector3d(0.0f, 0.0f, 0.0f);
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float len = std::sqrt(dx * dx + dz * dz);
    if (!(len > 0.0f)) return Vector3d(0.0f, 0.0f, 0.0f);
    return Vector3d(dx / len, 0.0f, dz / len);
}

// Stores the velocity toward bank 1 without moving the ferry; ferryMoveTo applies it, negated for
// the way back.
void setVelocityPerFrame(Mscobj* f, float v) {
    const Vector3d d = bankDirection(f);
    f->data[0] = v * d.x;
    f->data[1] = v * d.z;
}

// The big-fight ferry's speed once it lies at a bank: slot 458 a frame.
void bigFightSpeed(Mscobj* f) {
    // Replaces the slot 468 speed that ferryInit stored. The frame time of this one call is baked
    // into the stored velocity until the next call.
    if (f->objId == 837) setVelocityPerFrame(f, game_tune.getData(kSlotSpeed) * game.frameTime);
}

// The handle is kept on the ferry so that ferryUpdate can adjust its volume while it moves and
// silence it on arrival.
void holdLoop(Mscobj* f) {
    if (gSoundManager)
        f->addSoundHandle(gSoundManager->playSound(SND_BOATMOVING_LOOP, 0, 0, &SoundManager::defaultAdvancedSettings),
                          SND_BOATMOVING_LOOP);
}

// The player comes to rest with the ferry.
void steadyPlayer() {
    Player* p = levobjPlayer();
    if (!p) return;
    p->velocity = Vector3d(0.0f, 0.0f, 0.0f);
    // With this status bit set, the player's pitch and roll are left as they are; the velocity is
    // cleared either way.
    if (!(p->status & kStatusKeepTilt)) {
        p->setPitch(0.0f);
        p->setRoll(0.0f);
    }
}

bool envReady() {
    envBase* env = envBase::pTheEnvironmentBase;
    return env && env->GetType() == ENV_TYPE_Y && envBase::pTheCollideBase;
}

// Covers a square of side 2r centred on the bank with 16 by 16 boxes, each 8 units high from the
// bank's height. With r = 8 a cell is 1 wide and the boxes run from at.x - 8 to at.x + 8.
void markBank(const Point4d& at, float r, bool block) {
    const float c = 2.0f * r / kCells;
    for (int j = 0; j < kCells; j++)
        for (int k = 0; k < kCells; k++) {
            const Point4d lo(at.x - r + static_cast<float>(j) * c, at.y, at.z - r + static_cast<float>(k) * c, 1.0f);
            const Point4d hi(lo.x + c, lo.y + 8.0f, lo.z + c, 1.0f);
            drawBridgeChangePolys(lo, hi, block);
        }
}

// Starts the cut at the ferry's camera position. On failure data[2] becomes kNoCut, which makes
// ferryThread_OtherBank end instead of trying and warning again each frame.
bool tryCut(Mscobj* f) {
    if (levobjSetCameraToWaypos(f->handle)) {
        f->data[2] = kCutRunning;
        // Each crossing times its cut from the start.
        f->data[3] = 0.0f;
        return true;
    }
    sysStatus::Warning("Ferry camera cut waypos missing!");
    f->data[2] = kNoCut;
    return false;
}

void signal(Mscobj* f, u32 bits) { f->path.setSignal(bits, f->handle); }

}  // namespace

// These values belong to the file and not to a ferry, so setting up a single ferry does not clear
// them.
void ferry_resetStatics() {
    wave_index_x = wave_index_z = 0.0f;
    tilt = Vector3d(0.0f, 0.0f, 0.0f);
}

// ---- ends, banks and doors ----------------------------------------------------------------

bool ferrySetEndCollision(Mscobj* f, u8 end, bool closed) {
    // Without a model nothing changes, not even Game::fFerryBackClosed. That is why several
    // callers also write that global themselves.
    EngModel* m = f ? f->getEngModel() : nullptr;
    if (!m) return false;
    const u8 type = end == 0 ? kStripBank0End : kStripBank1End;
    modStripHeader* strips[32];
    const int n = m->model.CollectStrips(strips, 32, type, type);
    for (int i = 0; i < n; i++) {
        // The bit means open: clearing it makes the railing block, setting it lets the player
        // through.
        if (closed) strips[i]->flags &= static_cast<u8>(~kStripOpen);
        else strips[i]->flags |= kStripOpen;
    }
    // The global follows end 0 alone; changes to end 1 leave it untouched.
    if (end == 0) Game::fFerryBackClosed = closed ? 1 : 0;
    return true;
}

bool ferryChangeBlockingPolys(Mscobj* f) {
    EngModel* m = f ? f->getEngModel() : nullptr;
    const modModelResources* res = m ? m->model.GetResources() : nullptr;
    if (!res || !envReady()) return false;
    // The side is read from the record's flag and not from the state, so a caller that has just
    // landed the ferry must update kFerryFlagAtBank1 first.
    const bool atBank1 = flag(f, kFerryFlagAtBank1);
    for (u8 bank = 0; bank < 2; bank++) {
        Point4d at;
        // A bank without a stored position is skipped, and the other one is still handled.
        if (!levobjGetWayposPosition(f, bank, &at)) continue;
        // At bank 1 the water's edge of bank 0 is closed, and the other way round.
        markBank(at, res->radius, atBank1 ? bank == 0 : bank == 1);
    }
    return true;
}

bool ferryCheckOpenDoor() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        Mscobj* d = mscobj_of(h);
        if (!d || d->objId != kFerryDoor || !d->lobBase) continue;
        // Doors in other states are passed over, so one that is already open gets no second
        // signal. The search ends at the first door that qualifies.
        if (d->state != kSwitchClosing && d->state != kSwitchClosed) continue;
        d->path.setSignal(kSignalActivate, d->handle);
        return true;
    }
    return false;
}

// ---- life ---------------------------------------------------------------------------------

bool ferryInit(Mscobj* f) {
    // The ferry follows a straight line between its banks, so its own collision with the
    // environment is switched off.
    f->collider.enableEnvCollision(false);
    f->status |= kStatusFerry;
    const float speed = game_tune.getData(f->objId == 837 ? kSlotBigFightSpeed : kSlotSpeed);
    // Uses a fixed step of 0.02 instead of the current frame time: a tuned speed of 5 is stored as
    // 0.1.
    setVelocityPerFrame(f, speed * 0.02f);
    f->data[2] = f->data[3] = 0.0f;
    return ferryReset(f);
}

// Puts state, railings and bank strips in the resting condition but does not move the ferry. The
// position and the saved flags are dealt with later by ferryInitMainThread.
bool ferryReset(Mscobj* f) {
    f->state = kFerryAtBank0;
    f->velocity = Vector3d(0.0f, 0.0f, 0.0f);
    ferrySetEndCollision(f, 0, false);
    Game::fFerryBackClosed = 0;
    ferrySetEndCollision(f, 1, true);
    ferryChangeBlockingPolys(f);
    return true;
}

void ferryThread_Main() {
    _Thread* t = g_curr_thread;
    Mscobj* f = threadFerry();
    // The set-up runs on the thread's first step; later runs return here, and the crossing itself
    // is driven by ferryUpdate.
    if (!f || t->step != 0) return;
    // Both triggers stay armed because the ferry can be sent across more than once.
    f->path.addTrigger(kSignalActivate, ferryBank1_Trigger, kTriggerStayArmed);
    f->path.addTrigger(kSignalDeactivate, ferryBank0_Trigger, kTriggerStayArmed);
    ferryInitMainThread(f);
    t->step = 1;
}

bool ferryInitMainThread(Mscobj* f) {
    // For a restored ferry the record decides where it lies. Otherwise a switch that is on also
    // puts it at bank 1; a switch id of 0 means that no switch is consulted.
    const bool restored = flag(f, kFerryFlagBack | kFerryFlagSavedBank0 | kFerryFlagSavedBank1);
    const u32 id = levobjGetSwitchId(f);
    const bool atBank1 = restored ? flag(f, kFerryFlagAtBank1)
                                  : (id && game.levelManager.isSwitchOn(id)) || flag(f, kFerryFlagAtBank1);
    bool noCut = true;
    if (atBank1) {
        ferryMoveTo(f, 1, true);
        f->state = kFerryAtBank1;
        f->setLobBaseFlagBit(kFerryFlagAtBank1);
        ferrySetEndCollision(f, 1, false);
        ferrySetEndCollision(f, 0, true);
        Game::fFerryBackClosed = 1;
        // Comes after the position has been set, and changes the stored velocity of ferry 837
        // alone.
        bigFightSpeed(f);
        ferryCheckOpenDoor();
        ferryChangeBlockingPolys(f);
    } else if (!flag(f, kFerryFlagSavedBank0 | kFerryFlagSavedBank1)) {
        ferryMoveTo(f, 0, true);
        f->state = kFerryAtBank0;
        f->clearLobBaseFlagBit(kFerryFlagAtBank1);
        ferrySetEndCollision(f, 1, true);
        ferrySetEndCollision(f, 0, false);
        Game::fFerryBackClosed = 0;
        ferryChangeBlockingPolys(f);
        // Only this fresh start at bank 0 leaves the camera cut available; the other three
        // branches end with kNoCut.
        noCut = false;
    } else if (flag(f, kFerryFlagSavedBank1)) {
        // The ferry continues a crossing, so no position is set here. The loop sound is started
        // directly because no trigger runs to spawn the crossing thread.
        f->state = kFerryToBank1;
        ferrySetEndCollision(f, 1, true);
        ferrySetEndCollision(f, 0, false);
        Game::fFerryBackClosed = 0;
        holdLoop(f);
    } else {
        bigFightSpeed(f);
        f->state = kFerryToBank0;
        ferrySetEndCollision(f, 1, false);
        ferrySetEndCollision(f, 0, true);
        Game::fFerryBackClosed = 1;
        holdLoop(f);
    }
    if (noCut) f->data[2] = kNoCut;
    // The saved marks must go once they have been used: ferryUpdate returns early while they are
    // set, and the ferry would never move again.
    f->clearLobBaseFlagBit(kFerryFlagSavedBank0 | kFerryFlagSavedBank1 | kFerryFlagPlayerOnBoard);
    return true;
}

void ferryBank1_Trigger() {
    Mscobj* f = triggerFerry();
    // ferryUpdate may send the signal on consecutive frames. Ignoring it once the ferry is under
    // way or has arrived prevents a second thread and a second loop sound.
    if (!f || f->state == kFerryToBank1 || f->state == kFerryAtBank1) return;
    // Changing the state is what starts the movement, since ferryUpdate acts on it. The thread
    // spawned below adds just the sound and the camera cut.
    f->state = kFerryToBank1;
    ferrySetEndCollision(f, 0, true);
    Game::fFerryBackClosed = 1;
    f->path.spawnThread(ferryThread_OtherBank);
}

void ferryBank0_Trigger() {
    Mscobj* f = triggerFerry();
    if (!f || f->state == kFerryToBank0 || f->state == kFerryAtBank0) return;
    f->state = kFerryToBank0;
    ferrySetEndCollision(f, 1, true);
    f->path.spawnThread(ferryThread_OtherBank);
}

void ferryThread_OtherBank() {
    _Thread* t = g_curr_thread;
    Mscobj* f = threadFerry();
    if (!f) return;
    if (t->step == 0) {
        holdLoop(f);
        // If another waypoint camera is active, the cut is not forced over it; the later steps try
        // again once that camera is gone.
        if (f->data[2] != kNoCut && !levobjInWayposCamera()) tryCut(f);
        t->step = 1;
        return;
    }
    if (f->data[2] == kNoCut) {
        t->terminate();
        return;
    }
    // The cut has not started yet, so the thread keeps waiting for the camera to become free.
    if (f->data[2] != kCutRunning) {
        if (!levobjInWayposCamera()) tryCut(f);
        return;
    }
    float length = game_tune.getData(f->objId == 837 ? kSlotSpecialCutTime : kSlotCutTime);
    // Written as a negated range test so that NaN is rejected too. Lengths outside 0 to 600
    // seconds fall back to 5.
    if (!(length > 0.0f && length <= 600.0f)) {
        sysStatus::Warning("Ferry %d camera cut time invalid! Possibly corrupt data from GameTune!", static_cast<int>(f->objId));
        length = 5.0f;
    }
    // The coming frame is counted before the comparison. With a length of 5 and frames of 0.5, the
    // cut ends when data[3] stands at 4.5.
    if (f->data[3] + game.frameTime >= length) {
        levobjSetToNormalCamera();
        t->terminate();
        return;
    }
    f->data[3] += game.frameTime;
}

// ---- moving -------------------------------------------------------------------------------

bool ferryMoveTo(Mscobj* f, u8 bank, bool hold) {
    if (!f || bank > 1) return false;
    // Holding snaps the ferry onto the bank's stored position, which removes the distance left
    // over from ferryAt's tolerance. The velocity is cleared even if the position is missing.
    if (hold) {
        Point4d at;
        if (levobjGetWayposPosition(f, bank, &at)) f->setPosition(at.x, at.y, at.z);
        f->velocity = Vector3d(0.0f, 0.0f, 0.0f);
        return true;
    }
    if (bank == 0) {
        // The stored velocity points toward bank 1, so the way back is its negative.
        f->velocity = Vector3d(-f->data[0], 0.0f, -f->data[1]);
    } else if (f->objId == 837 && mscai_isButtonHeld(0, kButtonHold)) {
        // The big-fight ferry waits while the button is held, on the way over only.
        f->velocity = Vector3d(0.0f, 0.0f, 0.0f);
    } else {
        f->velocity = Vector3d(f->data[0], 0.0f, f->data[1]);
    }
    return true;
}

bool ferryAt(Mscobj* f, u8 bank) {
    Point4d at;
    // Without a record there is nowhere to go: it is there.
    if (!f || !levobjGetWayposPosition(f, bank, &at)) return true;
    // The tolerance is one frame's travel at the slot 458 speed but at least 1.0. A speed of 100
    // with a frame of 0.02 gives 2.0; a speed of 5 would give 0.1 and is raised to 1.0. Height
    // does not count.
    const float reach = std::max(game_tune.getData(kSlotSpeed) * game.frameTime, 1.0f);
    return msc_getXZDistanceSqr(f->getPosition(), &at) <= reach * reach;
}

// Pitch reaches its limit 2 units from the centre along z, roll 1 unit along x. A player at x =
// 0.5, z = 1 gives a pitch of -0.05 and a roll of -0.075.
Vector3d ferryTiltFor(const Point4d& local) {
    return Vector3d(std::clamp(-0.05f * local.z, -0.1f, 0.1f), 0.0f, std::clamp(-0.15f * local.x, -0.15f, 0.15f));
}

// ---- each frame ---------------------------------------------------------------------------

bool ferryUpdate(Mscobj* f) {
    // Marked for a saved game: it idles until it is set up again.
    if (flag(f, kFerryFlagSavedBank0 | kFerryFlagSavedBank1)) return true;
    // The velocity is set anew each frame, which lets ferry 837 stop and go with the held button.
    // Arrival is tested afterwards.
    if (f->state == kFerryToBank1) {
        ferryMoveTo(f, 1, false);
        if (ferryAt(f, 1)) {
            f->stopAllSounds();
            ferrySetEndCollision(f, 1, false);
            f->velocity = Vector3d(0.0f, 0.0f, 0.0f);
            f->state = kFerryAtBank1;
            ferryMoveTo(f, 1, true);
            steadyPlayer();
            if (f->objId == 837) {
                bigFightSpeed(f);
                ferryCheckOpenDoor();
            }
            // Must precede the next call, which reads this flag to decide which bank to block.
            f->setLobBaseFlagBit(kFerryFlagAtBank1);
            ferryChangeBlockingPolys(f);
        }
    } else if (f->state == kFerryToBank0) {
        ferryMoveTo(f, 0, false);
        if (ferryAt(f, 0)) {
            f->stopAllSounds();
            ferryMoveTo(f, 0, true);
            ferrySetEndCollision(f, 0, false);
            // From now on the switch test below is skipped. Without this, a switch that is still
            // on would send the ferry straight back to bank 1.
            f->setLobBaseFlagBit(kFerryFlagBack);
            f->state = kFerryAtBank0;
            f->velocity = Vector3d(0.0f, 0.0f, 0.0f);
            steadyPlayer();
            f->clearLobBaseFlagBit(kFerryFlagAtBank1);
        }
    }
    // The waves, and the player's weight while crossing.
    const float a = std::sin(wave_index_x) * 0.035f;
    const float b = std::sin(wave_index_z) * 0.07f;
    // The phases advance by a fixed amount per call, not by elapsed time. As they are shared, each
    // ferry that updates in a frame moves them on.
    wave_index_x += 0.02f;
    wave_index_z += 0.04f;
    if (wave_index_x > 6.28f) wave_index_x -= 6.28f;
    if (wave_index_z > 6.28f) wave_index_z -= 6.28f;
    const bool crossing = f->state == kFerryToBank0 || f->state == kFerryToBank1;
    if (crossing) {
        Player* p = levobjPlayer();
        // Without a player or a model the last tilt stays. Otherwise the inverse matrix turns his
        // world position into the ferry's own frame, so the tilt does not depend on its heading.
        if (p && f->model) {
            const Point4d local = *p->getPosition() * Inverse(f->model->matrix);
            tilt = ferryTiltFor(local);
        }
    } else {
        // Moves 0.01 toward zero per update and snaps to zero within 0.02. The snap also catches a
        // value of exactly 0, which the first line pushes to 0.01; without it the ferry would
        // jitter around level.
        auto settle = [](float& v) {
            v += v > 0.0f ? -0.01f : 0.01f;
            if (v >= -0.02f && v <= 0.02f) v = 0.0f;
        };
        settle(tilt.x);
        settle(tilt.z);
    }
    // Wave and weight are added and halved, so pitch stays within about 0.0675 and roll within
    // 0.11.
    f->setPitch((a + tilt.x) * 0.5f);
    f->setRoll((b + tilt.z) * 0.5f);
    const u32 id = levobjGetSwitchId(f);
    if (id && !flag(f, kFerryFlagBack)) {
        const bool on = game.levelManager.isSwitchOn(id);
        // A signal goes out only when the resting bank disagrees with the switch. During a
        // crossing the switch is ignored until the ferry lands.
        if (f->state == kFerryAtBank0 && on) signal(f, kSignalActivate);
        else if (f->state == kFerryAtBank1 && !on) signal(f, kSignalDeactivate);
    }
    // Uses the value computed before the switch was read, so a departure signalled just above
    // shows in this bit on the next update.
    if (crossing) f->flags2 |= kFlags2Moving;
    else f->flags2 &= ~kFlags2Moving;
    if (gSoundManager && f->soundCount) {
        int vol = 0, pan = 0;
        SoundManager::calculateVolumePan(f->getPosition(), 40.0f, 100.0f, vol, pan);
        for (u32 i = 0; i < f->soundCount; i++) gSoundManager->setSoundVolumePan(f->getSoundHandle(i), vol, pan);
    }
    if (levobjDrawDebugCrosses(f))
        sysStatus::Print("ferry id: %d switch id: %d state %d\n", static_cast<int>(f->objId),
                         static_cast<int>(levobjGetSwitchId(f)), static_cast<int>(f->state));
    return true;
}

// ---- saved games and actors ---------------------------------------------------------------

Point4d* ferry_SaveToMc(ObjHandle* h, bool playerOnBoard) {
    Mscobj* f = mscobj_of(h);
    if (!f || !f->lobBase) return nullptr;
    u8 mark = 0;
    // A moving ferry is marked with its destination, a resting one with its bank and only if the
    // player is on board. At bank 1 with the player aboard, the record gains 0x80 and 0x20.
    if (f->state == kFerryToBank0) mark = kFerryFlagSavedBank0;
    else if (f->state == kFerryToBank1) mark = kFerryFlagSavedBank1;
    else if (playerOnBoard) mark = f->state == kFerryAtBank1 ? kFerryFlagSavedBank1 : kFerryFlagSavedBank0;
    if (!mark) {
        sysStatus::Warning("Not necessary to save ferry!");
        return nullptr;
    }
    // This acts on the live ferry: ferryUpdate idles from here until ferryInitMainThread clears
    // the mark.
    f->setLobBaseFlagBit(mark);
    if (!f->model) return nullptr;
    if (playerOnBoard) f->setLobBaseFlagBit(kFerryFlagPlayerOnBoard);
    return f->getPosition();
}

bool ferryGetTargetPosAndDir(Mscobj* f, ObjHandle* actor) {
    _Obj* o = actor ? actor->obj : nullptr;
    // The class test guards the cast to Obj3D below; lower classes are refused.
    if (!f || !o || o->objClass < kObjAmbient) return false;
    Obj3D* a = static_cast<Obj3D*>(o);
    // The target lies one unit from the ferry's centre, opposite its facing, at the actor's own
    // height. With facing 0 that is z - 1, and the actor is to look along the ferry's facing.
    const float h = msc_normalizeAngle(f->getFacing() + kPi);
    a->targetDir = f->getFacing();
    const Point4d* at = f->getPosition();
    a->setTargetPos(at->x + std::sin(h), a->getPosition()->y, at->z + std::cos(h));
    return true;
}

void ferryPlayerEnds(const Obj3D* p) {
    const int level = static_cast<int>(game.levelManager.level);
    // Runs on one frame in eight, which limits the cost of walking the whole object list.
    if ((level != 22 && level != 23) || (game.frameCounter & 7) || !p) return;
    Mscobj* nearest = nullptr;
    float best = 0.0f;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        Mscobj* f = mscobj_of(h);
        if (!f || !mscobj_isFerryId(f->objId)) continue;
        const float d = msc_getXZDistanceSqr(const_cast<Obj3D*>(p)->getPosition(), f->getPosition());
        if (!nearest || d < best) nearest = f, best = d;
    }
    if (!nearest || !msc_checkCylinderVolume(const_cast<Obj3D*>(p)->getPosition(), nearest->getPosition(), 30.0f, 10.0f))
        return;
    // Game::fFerryBackClosed is one value for all ferries, so it can disagree with the ferry
    // nearest the player. When it does, both railings are set again from that ferry's state.
    if (nearest->state == kFerryAtBank1 && !Game::fFerryBackClosed) {
        ferrySetEndCollision(nearest, 0, true);
        ferrySetEndCollision(nearest, 1, false);
    } else if (nearest->state == kFerryAtBank0 && Game::fFerryBackClosed) {
        ferrySetEndCollision(nearest, 0, false);
        ferrySetEndCollision(nearest, 1, true);
    }
}

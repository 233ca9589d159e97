// The player's dealings with the world: doors, levers, the level's exit,
// getting up, the free look, whether the game may be saved, and the
// training levels' checks.
#include <cmath>

#include "camera/camera.h"
#include "char/chrHier.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "levelobj/mscobj.h"
#include "levelobj/switch.h"
#include "npc/npc.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/vuduve.h"
#include "player/vuduve_env.h"
#include "player/vuduve_hooks.h"
#include "player/vuduve_internal.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "tSystem/sysControl.h"

namespace {

constexpr float kPi = 3.14159265f;

// vuduve_canSave compares against 101 as a bare number, so a change to kAnimPullLever must be made
// there too.
enum : u32 {
    kAnimPullLever = 101,
    kAnimOpenDoor = 103,
    kAnimWalkOut = 105,
    kAnimEndPose = 106,
    kAnimGetUpBack = 80,
    kAnimGetUpFront = 81,
};

Obj3D* obj3dOf(ObjHandle* h) { return h && h->obj && h->obj->is3D() ? static_cast<Obj3D*>(h->obj) : nullptr; }
// Gives null for anything that isn't an Mscobj, which the door and lever threads take as their cue
// to end.
Mscobj* mscobjOf(ObjHandle* h) {
    return h && h->obj && h->obj->objClass == kObjMscobj ? static_cast<Mscobj*>(h->obj) : nullptr;
}
Camera* camera() { return gCameraManager ? gCameraManager->getCamera() : nullptr; }

float xzDist(const Point4d* a, const Point4d* b) { return std::sqrt(msc_getXZDistanceSqr(a, b)); }

bool within(const Point4d* centre, const Point4d* p, float radius, float halfHeight) {
    return msc_checkCylinderVolume(centre, p, radius, halfHeight);
}

// The thread's player and thread; the thread ends at once without a target object.
struct Ctx {
    Player* p;
    _Thread* t;
};
Ctx context() { return Ctx{vuduve_threadPlayer(), g_curr_thread}; }

// Each call covers a quarter of the remaining ground distance: from 1 unit away he is at 0.75,
// then 0.56, then 0.42. He never quite arrives, so a caller that needs the exact spot must set it
// afterwards, as the exit thread does. Height is left alone.
void slideToTarget(Player* p) {
    const Point4d* at = p->getPosition();
    p->setPosition(at->x + (p->targetPos.x - at->x) * 0.25f, at->y, at->z + (p->targetPos.z - at->z) * 0.25f);
}

// The weapon goes on the back in a child thread, which keeps the one to
// bring back afterwards; true when the caller must wait for that child.
bool putAwayWeapon(Player* p) {
    if (p->currWeapon == kWeaponNone) {
        // Cleared so that bringBackWeapon finds nothing to draw; an older entry would otherwise
        // put a weapon in hands that were empty before.
        p->prevWeapon = kWeaponNone;
        return false;
    }
    // A failed spawn gives false, so the caller carries on instead of waiting for a child that
    // doesn't exist.
    return p->path.spawnThread(vuduveThread_PutAwayWeapon, 0, 0) != nullptr;
}

void bringBackWeapon(Player* p, float delay) {
    if (p->prevWeapon != kWeaponNone && !(p->flags3 & kPlayerFlags3WeaponChange)) p->pullOutPrevWeapon(true, delay);
}

// The lever's pitch and the arm's goal follow the hand (joints 17 to 21).
void aimArmAtLever(Player* p, Obj3D* lever) {
    const Point4d* hand = p->getJointPosition(21);
    const Point4d* lp = lever->getPosition();
    Mscobj* m = lever->objClass == kObjMscobj ? static_cast<Mscobj*>(lever) : nullptr;
    // The icon's position marks the handle: its ground distance from the lever's origin is the
    // length d and its direction the heading. A lever that isn't an Mscobj falls back to its own
    // position, so d is 0 and the function returns below.
    const Point4d ref = m ? m->iconPos : *lp;
    const float d = xzDist(lp, &ref);
    if (!hand || d <= 0.0f) return;
    float s = (hand->y - lp->y) / d;
    // Keeps asin within its domain: a hand further than d above or below the lever would otherwise
    // give a NaN pitch. With d at 1 and the hand 0.5 higher, s is 0.5 and the pitch 30 degrees.
    s = std::fmax(-1.0f, std::fmin(1.0f, s));
    const float pitch = std::asin(s);
    const float heading = msc_getAngle(lp, &ref);
    lever->setPitch(pitch);
    EngObj3D* e = p->getEngObj3D();
    if (!e || !e->hierCount) return;
    // The goal lies on a circle of radius d around the lever's origin, so the hand follows the
    // handle's arc. In the 30 degree example it is 0.87 out and 0.5 up.
    const Vector3d goal(lp->x + d * std::cos(pitch) * std::sin(heading), lp->y + d * std::sin(pitch),
                        lp->z + d * std::cos(pitch) * std::cos(heading));
    Hier& h = e->hiers[0];
    // 21 is the highest joint used, so this one test covers all four indices.
    if (h.jointCount > 21) e->setIKChain(0, &h.joints[21], &h.joints[17], &h.joints[18], &h.joints[19], 0);
    e->setIKGoalPos(0, goal, 0);
    e->enableIK(0, true);
}

}  // namespace

// ---- doors -------------------------------------------------------------------------------

bool vuduve_isDoubleDoorPartner(const Mscobj* door, const Mscobj* other) {
    // State 2 is the closed state, so a partner that is already opening isn't picked again.
    if (!door || !other || other == door || !doorIsDoubleDoorType(other) || other->state != 2) return false;
    return msc_getDistanceSqr(const_cast<Mscobj*>(door)->getPosition(), const_cast<Mscobj*>(other)->getPosition()) <= 300.0f;
}

bool vuduve_openDoor(Player* p, ObjHandle* door) {
    Mscobj* d = mscobjOf(door);
    if (!p || !d) return true;
    p->path.killAllThreads();
    p->target = door;
    const float facing = d->getFacing();
    const Point4d* model = p->getPosition();
    // He is to stand one unit out from the icon along the door's facing, and w holds the opposite
    // heading, towards the door. For a door facing 0 that is z plus 1 and a heading of pi. His own
    // height is kept.
    p->targetPos = Point4d(d->iconPos.x + std::sin(facing), model->y, d->iconPos.z + std::cos(facing),
                           msc_normalizeAngle(facing + kPi));
    p->path.spawnThread(vuduveThread_OpenDoor);
    return true;
}

// Step 0 puts the weapon away, step 1 turns him and starts the animation, and step 2 slides him
// into place, signals the door and cleans up. Each return waits for the thread's next run.
// vuduve_openDoor must have set target and targetPos before the spawn.
void vuduveThread_OpenDoor() {
    Ctx c = context();
    if (!c.p || !c.t) return;
    Player* p = c.p;
    _Thread* t = c.t;
    Mscobj* door = mscobjOf(p->target);
    if (!door) {
        t->terminate();
        return;
    }
    switch (t->step) {
    case 0:
        // Contact reactions are off while he works this close to the door; step 2 adds the trigger
        // again at the end.
        p->path.killTrigger(kSignalObjContact);
        // The step moves on before the child is spawned, so that the thread resumes at step 1 when
        // the child is done. Set afterwards, the early return would skip it and the weapon would
        // be put away again.
        t->step = 1;
        if (putAwayWeapon(p)) return;
        [[fallthrough]];
    case 1:
        if (!vuduve_setAnim(p, kAnimOpenDoor, 0, 4, 0, 1.0f)) {
            t->terminate();
            return;
        }
        p->targetDir = p->targetPos.w;
        p->lookAtTgtDir(99999.0f);
        slideToTarget(p);
        p->flags2 |= kPlayerFlags2Scripted;
        t->step = 2;
        return;
    case 2: {
        const u32 frame = vuduve_currFrame(p);
        if (frame < 9) slideToTarget(p);
        // The test is for frame 12 or later, not 12 exactly, so a skipped frame can't lose the
        // signal. Once the door has left state 2 the signal isn't sent again.
        if (door->state == 2 && frame >= 12) {
            door->path.setSignal(kSignalActivate, p->handle);
            door->actionIconState = kActionIconUsed;
            if (doorIsDoubleDoorType(door)) {
                for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
                    Mscobj* o = mscobjOf(h);
                    if (!vuduve_isDoubleDoorPartner(door, o)) continue;
                    o->path.setSignal(kSignalActivate, p->handle);
                    // Only the first partner in the object list is opened along with this door.
                    break;
                }
            }
        }
        // What follows waits for the animation to end: contact comes back, the weapon is drawn and
        // the scripted flag is cleared.
        if (!vuduve_animDone(p)) return;
        p->path.addTrigger(kSignalObjContact, vuduveObjCollide_trigger, 3);
        bringBackWeapon(p, game_tune.getData(169));
        p->flags2 &= ~kPlayerFlags2Scripted;
        t->terminate();
        return;
    }
    default: t->terminate(); return;
    }
}

// ---- levers ------------------------------------------------------------------------------

bool vuduve_turnSwitchOn(Player* p, ObjHandle* lever) {
    Mscobj* s = mscobjOf(lever);
    if (!p || !s) return true;
    p->path.killAllThreads();
    p->target = lever;
    const Point4d* me = p->getPosition();
    // The spot is one unit from the icon on the side he comes from, where a door's spot depends on
    // the door's own facing.
    const float toPlayer = msc_getAngle(&s->iconPos, me);
    p->targetPos = Point4d(s->iconPos.x + std::sin(toPlayer), me->y, s->iconPos.z + std::cos(toPlayer),
                           msc_normalizeAngle(s->getFacing() + kPi));
    p->path.spawnThread(vuduveThread_PullLever);
    return true;
}

// Step 0 turns him to the lever, 1 puts the weapon away, 2 walks him up, 3 starts the pull, and 4
// and 5 tie his arm to the lever until the animation ends. Only then is the lever marked as used,
// so a pull that is cut short leaves it as it was.
void vuduveThread_PullLever() {
    Ctx c = context();
    if (!c.p || !c.t) return;
    Player* p = c.p;
    _Thread* t = c.t;
    Mscobj* lever = mscobjOf(p->target);
    if (!lever) {
        t->terminate();
        return;
    }
    switch (t->step) {
    case 0: {
        p->path.killTrigger(kSignalObjContact);
        t->step = 1;
        const float heading = msc_getAngle(p->getPosition(), &lever->iconPos);
        // 0.43633 radians is 25 degrees. A larger difference gets a turning thread of its own,
        // after which this one resumes at step 1; a smaller one is left to the look and walk of
        // step 2.
        if (msc_getAngleDiff(heading, p->getFacing()) > 0.43633f) {
            p->path.spawnThread(vuduveThread_MoveTurn, static_cast<u32>(vuduve_turnDegrees(heading)));
            return;
        }
        [[fallthrough]];
    }
    case 1:
        t->step = 2;
        if (putAwayWeapon(p)) return;
        [[fallthrough]];
    case 2:
        // He walks until he is within 1.5 units on the ground. The half height of 100 keeps the
        // icon's height above his feet from mattering.
        if (!within(&lever->iconPos, p->getPosition(), 1.5f, 100.0f)) {
            // The walk is started only if it isn't playing yet; starting it on every run would
            // hold it at its first frame.
            if (p->anim != kAnimWalk) vuduve_setAnim(p, kAnimWalk, 0x10000, 4, 0, 1.0f);
            p->lookAtPos(lever->iconPos.x, lever->iconPos.y, lever->iconPos.z, 99999.0f);
            p->targetDir = msc_getAngle(p->getPosition(), &lever->iconPos);
            return;
        }
        t->step = 3;
        [[fallthrough]];
    case 3:
        if (!vuduve_setAnim(p, kAnimPullLever, 0, 4, 0, 1.0f)) {
            t->terminate();
            return;
        }
        t->step = 4;
        return;
    case 4:
        // The hand takes hold at frame 5. Until then the arm follows the animation alone.
        if (vuduve_currFrame(p) < 5) return;
        aimArmAtLever(p, lever);
        t->step = 5;
        return;
    case 5:
        // From frame 21 on, the lever's pitch and the arm's goal stay as the last call left them.
        if (vuduve_currFrame(p) < 21) aimArmAtLever(p, lever);
        if (!vuduve_animDone(p)) return;
        p->path.addTrigger(kSignalObjContact, vuduveObjCollide_trigger, 3);
        lever->state = 3;
        // Bit 8 is added to the flags already in the lever's record, so the others survive. A
        // lever without a record skips this.
        if (lever->lobBase) lob_setFlags(lever->lobBase, static_cast<u8>(lob_flags(lever->lobBase) | 8));
        lever->actionIconState = kActionIconUsed;
        switchSetLevelSwitch(lever);
        bringBackWeapon(p, 0.25f);
        // Without this the arm would go on reaching for the lever in the animations that follow.
        if (EngObj3D* e = p->getEngObj3D(); e && e->hierCount) e->enableIK(0, false);
        t->terminate();
        return;
    default: t->terminate(); return;
    }
}

// ---- the level's exit --------------------------------------------------------------------

bool vuduve_endEnemiesAllow(int level, u32 endEnemies, u32 endEnemiesDead) {
    if (endEnemiesDead < endEnemies) return false;
    // With no end enemies, 0 of 0 dead passes the test above, so most levels open their exit at
    // once. The levels listed here refuse that case: level 13 with none gives false, with 2 of 2
    // dead gives true.
    const bool needsOne = level == 13 || level == 15 || level == 20 || level == 21 || level == 25;
    return !needsOne || endEnemies > 0;
}

// The level number is the bit's index, so level 13 gives 8192, while 28 to 31 give 0. The shift
// needs the 64-bit one, since levels 32 to 37 lie beyond a 32-bit value.
u64 vuduve_levelExitFlag(int level) {
    if ((level >= 13 && level <= 27) || (level >= 32 && level <= 37)) return u64{1} << level;
    return 0;
}

u64 vuduve_levelExitFlags(u64 flags, int level) {
    flags |= vuduve_levelExitFlag(level);
    // The mark the inn characters leave is cleared at these exits.
    if (level == 13 || level == 15 || level == 18 || level == 21 || level == 25) flags &= ~(u64{1} << 63);
    return flags;
}

namespace {

// The end-of-level thread's wait for the top face button ("no exit level").
constexpr u32 kStepAwaitExitButton = 6;

// The exit's music cue and its column run once a level: the effect manager
// holds the sound's handle and the started word, cleared when a level starts.
void startExitCue() {
    SfxManager& fx = game.sfxManager;
    // Without a sound manager it returns before anything is marked, so a later call can still
    // start the cue.
    if (fx.endOfLevelActive || !gSoundManager) return;
    // The settings' first field is 1.
    sndAdvancedSettings s{};
    s.Default();
    s.trackPosition = 1;
    const int handle = gSoundManager->playSound(497, &fx.endOfLevelPoint, &s);
    // Handle 0 is the first sound record's: only a request that started nothing leaves none.
    fx.endOfLevelSound = handle >= 0 ? handle : SfxManager::kNoEndOfLevelSound;
    // Set even when the sound failed to start, so the cue isn't tried again on each check.
    fx.endOfLevelActive = 1;
}

}  // namespace

bool vuduveCheckSpawnEndOfLevel(Actor* a) {
    Player* p = a && a->objClass == kObjPlayer ? static_cast<Player*>(a) : nullptr;
    LevelManager& lm = game.levelManager;
    // The check walks the whole object list, so it runs on one frame in four. An endWaypoint of
    // 9999 means that there is no exit to reach.
    if (!p || (game.frameCounter & 3) != 0 || lm.level == 28 || lm.endWaypoint == 9999) return false;
    u32 ends = 0, dead = 0;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        if (!h->obj || h->obj->objClass != kObjNpc) continue;
        Npc* n = static_cast<Npc*>(h->obj);
        if (!mscai_npcIsEndOfLevelEnemy(n)) continue;
        ends++;
        // An end enemy counts as dead from 0 hit points down, even while its object is still in
        // the list.
        if (n->life.hitPoints <= 0.0f) dead++;
    }
    if (!vuduve_endEnemiesAllow(lm.level, ends, dead)) return false;
    const Point4d& exitAt = lm.endWaypointPosition;
    // The cue starts within 50 units of the exit, but the level ends only within 5. Both come
    // after the enemy test, so a closed exit gives no cue.
    if (within(&exitAt, p->getPosition(), 50.0f, 50.0f)) startExitCue();
    if (!within(&exitAt, p->getPosition(), 5.0f, 5.0f)) return false;
    // The progress bits stay as they are while the level cheat is active and bit 41 is set.
    if (!(Game::fLevelCheatActive && (Game::sFlags & (u64{1} << 41))))
        Game::sFlags = vuduve_levelExitFlags(Game::sFlags, lm.level);
    // His header is taken away before his threads are killed, so that his ordinary control doesn't
    // run beside the exit thread.
    if (p->handle) p->handle->setHeader(nullptr);
    p->path.killAllThreads();
    const Waypos* exitMarker = game.wayposManager.getWaypos(static_cast<u16>(lm.endWaypoint));
    // w carries the exit marker's facing, or 0 without a marker. The thread turns him to it before
    // the last animation and sets it exactly afterwards.
    p->targetPos = Point4d(exitAt.x, exitAt.y, exitAt.z, exitMarker ? exitMarker->getFacing() : 0.0f);
    p->path.spawnThread(vuduveThread_EndOfLevel);
    startExitCue();
    return true;
}

// Step 0 starts the walk to the exit, 1 waits for his arrival and places the camera, 2 starts the
// walk out, 3 sets him on the spot and asks for the autosave, and 4 fades the sound. Step 5 has no
// case of its own: it runs through default, which leaves the level or moves on to the wait for the
// button.
void vuduveThread_EndOfLevel() {
    Ctx c = context();
    if (!c.p || !c.t) return;
    Player* p = c.p;
    _Thread* t = c.t;
    const Point4d exitAt(p->targetPos.x, p->targetPos.y, p->targetPos.z, 1.0f);
    switch (t->step) {
    case 0:
        // The exit's column fades out from now.
        game.sfxManager.endOfLevelPhase = 1;
        game.sfxManager.endOfLevelPhaseStart = game.sfxManager.now();
        if (!vuduve_setAnim(p, kAnimWalk, 0x10000, 4, 0, 1.0f)) {
            t->terminate();
            return;
        }
        p->lookAtPos(exitAt.x, exitAt.y, exitAt.z, 99999.0f);
        p->flags3 |= kPlayerFlags3NoEndOfLevel;
        // With these two triggers gone, a blow or an obstacle can't break off the walk.
        p->path.killTrigger(kSignalHit);
        p->path.killTrigger(kSignalBlocked);
        p->status |= kPlayerStatusNoControl;
        t->step = 1;
        return;
    case 1: {
        p->targetDir = msc_getAngle(p->getPosition(), &exitAt);
        if (!within(&exitAt, p->getPosition(), 1.0f, 2.0f)) return;
        // With both a camera and a look position the view cuts there at once in mode 14. With a
        // camera position alone it gets a target and mode 15, and with neither the camera is left
        // as it was.
        Point4d camAt, lookAt;
        Camera* cam = camera();
        if (cam && game.levelManager.getEndOfLevelCameraPosition(&camAt)) {
            if (game.levelManager.getEndOfLevelCameraLookPosition(&lookAt)) {
                cam->setTargetPosition(camAt.x, camAt.y, camAt.z);
                cam->setLookTargetPosition(lookAt.x, lookAt.y, lookAt.z);
                cam->cutTo(&camAt, &lookAt);
                cam->setMode(14, true);
            } else {
                cam->setTargetPosition(camAt.x, camAt.y, camAt.z);
                cam->setMode(15, true);
            }
        }
        p->stopLookAt();
        t->step = 2;
        // The walk out is played with the sword or bare hands, so another weapon is changed first.
        // Step 2 is already set and follows once the change is done.
        if (p->currWeapon != kWeaponSword && p->currWeapon != kWeaponNone)
            p->path.spawnThread(vuduveThread_ChangeWeapon, kWeaponSword);
        return;
    }
    case 2:
        p->targetDir = p->targetPos.w;
        p->lookAtTgtDir(99999.0f);
        if (!vuduve_setAnim(p, kAnimWalkOut, 0, 4, 0, 1.0f)) {
            // If the animation can't start, the thread goes straight to the exit step instead of
            // ending, so the level still finishes.
            t->step = 5;
            return;
        }
        p->velocity = Vector3d(0, 0, 0);
        p->flags2 |= 0x31000000u;
        t->step = 3;
        return;
    case 3:
        slideToTarget(p);
        if (!vuduve_animDone(p)) return;
        // The slide only comes close to the spot, so the exact place and facing are set here,
        // before the autosave is requested.
        p->setPosition(exitAt.x, exitAt.y, exitAt.z);
        p->setFacing(p->targetPos.w);
        vuduve_setupAutoSave();
        vuduve_setAnim(p, kAnimEndPose, 0, 4, 0, 1.0f);
        // This wait holds the end pose; the shorter one in step 4 gives the sound time to fade
        // before the level is left.
        t->sleep = 200;
        t->step = 4;
        return;
    case 4:
        if (gSoundManager) gSoundManager->startGlobalFade(gSoundManager->getGlobalFade(), 0.0f, 1.0f);
        t->sleep = 50;
        t->step = 5;
        return;
    case kStepAwaitExitButton:
        // "no exit level": the level ends when the top face button is pressed.
        if (!mscai_isButtonPressed(0, kPadTriangle, false)) return;
        game.exitLevel(2);
        t->terminate();
        return;
    default:
        // Set again because step 2 can come here without passing through step 3.
        p->setPosition(exitAt.x, exitAt.y, exitAt.z);
        // "no exit level" keeps the level: no end reason either, which the
        // frame loop would leave the level on at once.
        if (game.debug.noExitLevel) {
            t->step = kStepAwaitExitButton;
            return;
        }
        game.demoEndReason = kDemoEndLevelDone;
        game.exitRequested = 4;
        t->terminate();
        return;
    }
}

bool vuduve_setupAutoSave() {
    LevelManager& lm = game.levelManager;
    if (!lm.autoSaver || Game::fLevelCheatActive) return false;
    const int l = lm.level;
    // Only these four levels and 25 ask for a save; on the others the answer is false, which the
    // exit thread ignores.
    if (l == 13 || l == 15 || l == 18 || l == 21) lm.autoSaver->RequestAutoSave(80, 1.0f, 40);
    else if (l == 25) lm.autoSaver->RequestAutoSave(32, 4.0f, 26);
    else return false;
    return true;
}

// ---- getting up and looking round --------------------------------------------------------

void vuduveThread_Resurrect() {
    Ctx c = context();
    if (!c.p || !c.t) return;
    Player* p = c.p;
    _Thread* t = c.t;
    if (t->step == 0) {
        p->life.hitPoints = p->life.maxHitPoints;
        // Blows are ignored while he gets up. vuduveAddTriggers puts his triggers back in the last
        // step.
        p->path.killTrigger(kSignalHit);
        // Face down when joint 1's z axis points down.
        EngObj3D* e = p->getEngObj3D();
        // The count tests keep the joint lookup within bounds; a player without a usable model
        // counts as lying on his back.
        const bool faceDown = e && e->hierCount && e->hiers[0].jointCount > 1 && e->hiers[0].joints[1].world.m[2][1] < 0.0f;
        if (!vuduve_setAnim(p, faceDown ? kAnimGetUpFront : kAnimGetUpBack, 0, 4, 0, 1.0f)) {
            t->terminate();
            return;
        }
        p->setPosture(static_cast<ePosture>(8), false);
        t->step = 1;
        return;
    }
    if (!vuduve_animDone(p)) return;
    // Posture 8 lasts for the getting up and 0 follows it, but a 2 set in the meantime is kept.
    if (p->posture != static_cast<ePosture>(2)) p->setPosture(static_cast<ePosture>(0), false);
    vuduveAddTriggers(p->handle);
    t->terminate();
}

// Step 0 sets up camera, pose and look angles. Every later run steers the look, then either ends
// it because the look key was let go or hands over to the arrow thread.
void vuduveThread_Look() {
    Ctx c = context();
    if (!c.p || !c.t) return;
    Player* p = c.p;
    _Thread* t = c.t;
    if (t->step == 0) {
        t->threadId = 57;
        if (Camera* cam = camera()) {
            cam->target = p->handle;
            cam->setMode(8, false);
        }
        // Every mode other than normal and wall gets the stealth idle, and a raven sitting on him
        // overrides all three.
        u32 pose = p->moveMode == kMoveNormal ? kAnimIdle : p->moveMode == kMoveWall ? kAnimWallIdle : kAnimStealthIdle;
        if (spiritRaven_isOnVuduve(spirit_get())) pose = kAnimRavenIdle;
        if (p->anim != pose && !vuduve_setAnim(p, pose, 0x10000, 4, 0, 1.0f)) {
            t->terminate();
            return;
        }
        // The look starts along his own facing and level, so an earlier look's angles don't carry
        // over.
        p->lookYaw = p->getFacing();
        p->lookPitch = 0.0f;
        p->status |= kPlayerStatusAiming;
        p->setLookJoint(p->moveMode == kMoveWall || p->moveMode == kMoveLadder ? 22 : 10);
        p->constrainWeapon(true, 21);
        p->flags2 &= ~kPlayerFlags2Scripted;
        t->step = 1;
        return;
    }
    vuduve_updateLookDir(p->handle);
    const u64 held = gPadManager ? gPadManager->getKeyDown(0) : 0;
    // The look lasts only as long as the key is held. Ending it also clears the aiming status and
    // asks the camera to leave its look mode.
    if (!(held & Game::fPlayer1LookKey)) {
        mscai_actorEndLook(p);
        p->status &= ~kPlayerStatusAiming;
        if (Camera* cam = camera()) cam->requestExitLookMode();
        t->terminate();
        return;
    }
    const u64 pressed = gPadManager ? gPadManager->getNewKeyDown(0, false) : 0;
    // The thread isn't ended but turned into the arrow thread, so the cleanup above is skipped and
    // the aiming status stays on for the shot. It takes a new press, not a held button.
    if (p->inventory.getArrowCnt() > 0 && p->currWeapon == kWeaponBow && (pressed & 64)) t->reset(vuduveThread_FireArrow2);
}

// ---- saving ------------------------------------------------------------------------------

bool vuduve_canSave(Player* p) {
    if (!p || p->killComboStage != kKillComboNone) return false;
    EngObj3D* e = p->getEngObj3D();
    if (e && e->hierCount && e->isGrabAnim(0)) {
        // During a grab this answer is final, and none of the checks below are made.
        return mscai_actorIsGrabOver(p);
    }
    if (mscai_actorIsJumpingUp(p) || mscai_actorIsJumpingDown(p)) return false;
    switch (p->anim) {
    // 101 is the lever pull, whose result is written only when the animation ends; a save halfway
    // would miss it.
    case 101: case 109: case 111: case 112: case 116: return false;
    default: break;
    }
    if (_Thread* t = p->path.currThread) {
        const u32 id = t->threadId;
        // The look thread's id, 57, falls between the blocked ones, so looking round doesn't
        // prevent a save.
        if (id == 55 || (id >= 58 && id <= 63)) return false;
    }
    if (p->flags2 & 0x80) return false;
    if (Spirit* s = spirit_get()) {
        // Where the raven is going (or sits), not the perch it left.
        if ((s->state == kRavenFlyToPerch || s->state == kRavenAtPerch) && s->destWaypos != 9999 &&
            spiritRaven_getPerchType(game.wayposManager.getWaypos(s->destWaypos)) != 0)
            return false;
        // The raven's own thread can forbid a save too, whatever perch it is at.
        if (const _Thread* rt = s->path.currThread)
            if (rt->threadId == 6 || rt->threadId == 18) return false;
    }
    return true;
}

// ---- training checks ---------------------------------------------------------------------

bool vuduve_training4CanHitSquare() {
    // The limits below apply only to sword practice on level 5; anywhere else the hit is allowed.
    if (!(game.levelManager.level == 5 && vuduve_training4SwordPractice())) return true;
    Player* p = vuduve_playerOf(gPlayer1Handle);
    if (!p) return false;
    const Point4d& c1 = p->locks[1].centerPoint;
    const Point4d& c0 = p->locks[0].centerPoint;
    if (!within(&c1, p->getPosition(), 3.0f, 1.0f)) return false;
    // He must stand on the side of group 1's centre that faces group 0, up to 90 degrees either
    // way. With group 1 at the origin and group 0 along z, (1, 0, 1) is 45 degrees off and passes,
    // while (1, 0, -1) is 135 off and fails.
    return msc_getAngleDiff(msc_getAngle(&c1, p->getPosition()), msc_getAngle(&c1, &c0)) <= 1.5708f;
}

// The first trainer's saved position (declared with the trainers' services).
Point4d g_Training1_saved_pos(0, 0, 0, 1);

void vuduve_setTraining1SavedPos(const Point4d& at) { g_Training1_saved_pos = at; }

// True when he has moved closer to the dummy, the first member of lock group 1, than the saved
// position was. vuduve_setTraining1SavedPos must be called first, or he is measured against the
// origin.
bool vuduveSpecialCaseTraining1() {
    Player* p = vuduve_playerOf(gPlayer1Handle);
    if (!p || !p->locks[1].count) return false;
    Obj3D* dummy = obj3dOf(p->locks[1].members[0]);
    if (!dummy || dummy->objId != kObjIdDummy) return false;
    // Stays in force for a weapon the switch doesn't name. The tuning values are plain distances
    // and are squared below to match s and d.
    float r = 100.0f;
    switch (p->currWeapon) {
    case kWeaponSword: r = game_tune.getData(132); break;
    case kWeaponTaiaha: r = game_tune.getData(149); break;
    case kWeaponAxe: r = game_tune.getData(150); break;
    case kWeaponBow: r = game_tune.getData(152); break;
    case kWeaponNone: r = game_tune.getData(151); break;
    default: break;
    }
    const float s = msc_getXZDistanceSqr(dummy->getPosition(), &g_Training1_saved_pos);
    const float d = msc_getXZDistanceSqr(dummy->getPosition(), p->getPosition());
    // If the saved place was out of range he must now be in range and clearly closer. With r at 3,
    // a saved distance of 4 and a present one of 2.5 give 16 and 6.25: 6.25 is below 9 and the
    // gain is 9.75, so true.
    if (r * r < s) return d < r * r && s - d > 0.5f;
    // A saved place already in range asks only for a small gain. From 2 units to 1.9 is 4 against
    // 3.61, a gain of 0.39, so true; to 1.95 gains just under 0.2 and fails.
    return s - d > 0.2f;
}

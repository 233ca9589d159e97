// The player's fighting outside the animation-command combos: holding a
// block and taking blocked blows, the bow's locked and free-aim shots,
// drawing, putting away, changing and picking up weapons, the weapon
// glancing off or sticking in the level, and the answer to a counter-throw.
#include <cmath>
#include <cstring>

#include "char/chrHier.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/anmcmd.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "levelobj/arrow.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/vuduve.h"
#include "player/vuduve_env.h"
#include "player/vuduve_internal.h"
#include "script/frontend.h"

namespace {

// Tuning slots are read again at each call, so a value changed in game_tune while the player is
// aiming takes effect the next time the slot is asked for.
float tune(u32 slot) { return game_tune.getData(slot); }

// Both key readers give 0 without a pad manager. With no pad, holding a block or the bow then
// reads as the key let go, and the threads below run on to their normal exits.
u64 heldKeys() { return gPadManager ? gPadManager->getKeyDown(0) : 0; }
u64 newKeys() { return gPadManager ? gPadManager->getNewKeyDown(0, false) : 0; }
bool blockHeld() { return (heldKeys() & Game::fPlayer1BlockKey) != 0; }
bool lookHeld() { return (heldKeys() & Game::fPlayer1LookKey) != 0; }

Camera* camera() { return gCameraManager ? gCameraManager->getCamera() : nullptr; }

void setDeadZone(float v) {
    if (gPadManager) gPadManager->setStickDeadZone(0, v);
}

Obj3D* obj3dOf(ObjHandle* h) {
    return h && h->obj && h->obj->is3D() ? static_cast<Obj3D*>(h->obj) : nullptr;
}

void end(_Thread* t) { t->terminate(); }

// Parameters past paramCount give the fallback, so a thread spawned with fewer words still runs:
// vuduveThread_PullOutWeapon falls back to the sword, the two flags of vuduveThread_PutAwayWeapon
// to off.
u32 param(const _Thread* t, u32 i, u32 absent = 0) { return i < t->paramCount ? t->params[i] : absent; }

// The nocked arrow is a separate object made by vuduve_nockArrow. This switches off the drawing of
// the bow's own hierarchy on the player, and does nothing when there is none.
void hideBowArrow(Player* p) {
    if (Hier* h = p->getWeaponHier(kWeaponBow)) h->drawn = 0;
}

bool cameraWatchesRaven() {
    Camera* c = camera();
    Obj3D* o = c ? obj3dOf(c->target) : nullptr;
    return o && o->objId == 30;
}

void postTextOnce(s32 id, float delay) {
    if (!IngameTextMessageDone(id)) game.levelManager.postTextMessage(id, delay);
}

// The "text message on" switch of the developer pages (on unless turned off).
bool textMessagesOn() { return game.debug.textMessageOn != 0; }

}  // namespace

// ---- tables -------------------------------------------------------------------------------

u32 vuduve_blockIdleAnimOfDir(int relDir) {
    // An enemy in front and no enemy at all share 230, which vuduve_blockAnimFor treats as its
    // first column.
    switch (relDir) {
    case kDirRight: return 247;
    case kDirBack: return 242;
    case kDirLeft: return 250;
    default: return 230;
    }
}

// The row is the defend height, the column the idle block still playing. Height 2 with idle 247
// gives 236. Idle 242, an enemy behind, has no column of its own and takes the last one, so height
// 1 gives 245.
u32 vuduve_blockAnimFor(u32 h, u32 idle) {
    static const u32 kByIdle[4][4] = {
        // idle 230, 247, 250, other
        {231, 231, 231, 231},
        {231, 233, 232, 245},
        {234, 236, 235, 242},
        {234, 236, 235, 245},
    };
    // This must stay ahead of the lookup: the table has four rows, and the height for "none" is 4.
    if (h > 3) return 0;
    const u32 col = idle == 230 ? 0 : idle == 247 ? 1 : idle == 250 ? 2 : 3;
    return kByIdle[h][col];
}

// Blocks without a case of their own, 242 and 245 among them, take 270. That number matters later,
// because vuduveSetBlockToIdleAnim leads back to idle from 245 and 270 alone.
u32 vuduve_blockHitAnimFor(bool heavy, u32 block) {
    if (heavy) return 241;
    switch (block) {
    case 231: return 254;
    case 232: return 256;
    case 233: return 258;
    case 234: return 260;
    case 235: return 262;
    case 236: return 264;
    case 239: return 266;
    case 240: return 268;
    case 248: return 272;
    case 252: return 274;
    default: return 270;
    }
}

bool vuduve_blockHitHeavy(u32 kind, bool attackerHasAxe, u32 playerWeapon) {
    return kind == 15 || kind == 54 || (attackerHasAxe && playerWeapon == kWeaponSword);
}

bool vuduve_weaponSticks(u32 surface, u32 weapon) {
    return (surface == 13 || surface == 15) && (weapon == kWeaponSword || weapon == kWeaponAxe);
}

// Only the taiaha and the axe have separate left and right animations. The sword ignores the side:
// 118 when stuck, 119 when it bounces.
u32 vuduve_weaponHitAnim(u32 weapon, bool stuck, bool left) {
    if (stuck) return weapon == kWeaponAxe ? (left ? 125 : 126) : 118;
    if (weapon == kWeaponTaiaha) return left ? 91 : 92;
    if (weapon == kWeaponAxe) return left ? 127 : 128;
    return 119;
}

// Taking 0.1 off the count makes the n-th arrow overshoot slightly, so rounding can't leave a
// sliver of life. With 100 hit points and a count of 2 each arrow does 100 / 1.9 = 52.6: one
// leaves 47.4, two make 105.2. The default of 2 also keeps a count of 0 from giving a negative
// divisor.
float vuduve_arrowBodyDamage(float maxHitPoints, u32 arrowHits) {
    const float n = arrowHits ? static_cast<float>(arrowHits) : 2.0f;
    return maxHitPoints / (n - 0.1f);
}

float vuduve_arrowHeadDamage(float maxHitPoints) { return 1.25f * maxHitPoints; }

// The frame of animation 104 at which vuduveThread_PutAwayWeapon puts the weapon back. The early
// exits for a quick change lie one or two frames later and have to stay behind these.
u32 vuduve_putAwayFrame(u32 weapon) { return weapon == kWeaponTaiaha ? 17 : weapon == kWeaponAxe ? 24 : 16; }

u32 vuduve_pullOutAnim(u32 weapon) {
    switch (weapon) {
    case kWeaponTaiaha: return 84;
    case kWeaponAxe: return 85;
    case kWeaponBow: return 86;
    default: return 62;
    }
}

// The frame at which vuduveThread_PullOutWeapon puts the weapon in the hand. The quick start
// frames there must stay below these numbers, or the weapon would appear at once.
u32 vuduve_pullOutFrame(u32 weapon) { return weapon == kWeaponSword ? 13 : weapon == kWeaponTaiaha ? 21 : 15; }

// ---- blocks -------------------------------------------------------------------------------

bool vuduveSetBlockIdleAnim(ObjHandle* h) {
    Player* p = vuduve_playerOf(h);
    if (!p) return false;
    ObjHandle* near = mscai_findNearestObj(kObjNpc, p->getPosition(), 50.0f, 5.0f, 99999.0f, 99999.0f, kSearchStanding);
    Obj3D* n = obj3dOf(near);
    const int dir = n ? msc_getRelDir4(p->getFacing(), msc_getAngle(p->getPosition(), n->getPosition())) : kDirNone;
    const u32 anim = vuduve_blockIdleAnimOfDir(dir);
    // vuduveThread_DefendBlockIdle calls this every frame. Leaving a matching loop alone keeps it
    // from starting over at frame 0 each time.
    if (vuduve_currAnim(p) == anim) return true;
    return vuduve_setAnim(p, anim, kAnimLoop, 4, 0, 1.0f);
}

// The idle block is read from the animation now playing, so this has to run before anything
// replaces it. A height above 3 changes nothing and returns false, on which
// vuduveThread_DefendBlock ends.
bool vuduveSetBlockAnim(ObjHandle* h) {
    Player* p = vuduve_playerOf(h);
    if (!p) return false;
    const u32 height = p->getDefendHeight(p->target);
    if (height > 3) return false;
    return vuduve_setAnim(p, vuduve_blockAnimFor(height, vuduve_currAnim(p)), 0, 1, 0, 1.0f);
}

bool vuduveSetBlockHitAnim(ObjHandle* h) {
    Player* p = vuduve_playerOf(h);
    Obj3D* att = p ? obj3dOf(p->target) : nullptr;
    if (!att) return false;
    // The weapon is a field of Actor, so the attacker is cast only after isActor(). One that isn't
    // an actor can still strike heavily through its object id.
    const Actor* a = att->isActor() ? static_cast<const Actor*>(att) : nullptr;
    const bool heavy = vuduve_blockHitHeavy(att->objId, a && a->currWeapon == kWeaponAxe, p->currWeapon);
    return vuduve_setAnim(p, vuduve_blockHitAnimFor(heavy, vuduve_currAnim(p)), 0, 4, 0, 1.0f);
}

// False means that the block playing has no way back through 271. The callers take it as the sign
// to end at once instead of waiting for an animation.
bool vuduveSetBlockToIdleAnim(ObjHandle* h) {
    Player* p = vuduve_playerOf(h);
    if (!p) return false;
    const u32 cur = vuduve_currAnim(p);
    if (cur != 245 && cur != 270) return false;
    return vuduve_setAnim(p, 271, 0, 4, 0, 1.0f);
}

namespace {

// An attacker about to strike turns the thread into a block.
bool autoBlock(Player* p, _Thread* t) {
    // After a true result the caller must return immediately: its thread has already been reset to
    // vuduveThread_DefendBlock, and touching the step again would disturb the new state.
    ObjHandle* a = mscai_checkAutoBlock(p->handle);
    if (!a) return false;
    p->target = a;
    t->reset(vuduveThread_DefendBlock);
    return true;
}

// Block key let go: back to idle through 271 where there is one.
void leaveBlock(Player* p, _Thread* t, u32 nextStep) {
    // Status bit 0x8 is set by both block threads when they start and is dropped here before the
    // closing animation. nextStep must be a step of the caller that waits for that animation and
    // then ends.
    p->stopLookAt();
    p->status &= ~0x8u;
    if (vuduveSetBlockToIdleAnim(p->handle)) t->step = static_cast<u8>(nextStep);
    else end(t);
}

}  // namespace

void vuduveThread_DefendBlockIdle() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    if (t->step == 0) {
        t->threadId = 11;
        if (!vuduveSetBlockIdleAnim(p->handle)) return end(t);
        p->status |= 0x8u;
        t->step = 1;
        return;
    }
    // The stance is chosen anew each frame, so it turns as the nearest standing enemy moves around
    // the player.
    vuduveSetBlockIdleAnim(p->handle);
    // The incoming blow is tested before the key, so a strike in the very frame the key is let go
    // is still blocked.
    if (autoBlock(p, t)) return;
    if (!blockHeld()) {
        p->status &= ~0x8u;
        end(t);
    }
}

void vuduveThread_DefendBlock() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    if (!p->target) return end(t);
    switch (t->step) {
    case 0:
        t->threadId = 12;
        if (!vuduveSetBlockAnim(p->handle)) return end(t);
        p->status |= 0x8u;
        t->step = 1;
        return;
    case 1:
        if (!mscai_checkStopBlock(p->handle)) return;
        // With the key still down the thread goes back to holding the block, and status bit 0x8
        // stays set through the change.
        if (blockHeld()) {
            t->reset(vuduveThread_DefendBlockIdle);
            return;
        }
        leaveBlock(p, t, 2);
        return;
    default:
        if (vuduve_animDone(p)) end(t);
        return;
    }
}

void vuduveThread_DefendBlockHit() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    switch (t->step) {
    case 0:
        t->threadId = 13;
        if (!vuduveSetBlockHitAnim(p->handle)) return end(t);
        p->countdowns[0] = 0.13f;
        t->step = 1;
        return;
    case 1:
        // This comes before the wait for the animation, so a second blow can be blocked while the
        // reaction to the first is still playing.
        if (autoBlock(p, t)) return;
        if (!vuduve_animDone(p)) return;
        if (blockHeld()) {
            t->reset(vuduveThread_DefendBlockIdle);
            return;
        }
        if (vuduveSetBlockToIdleAnim(p->handle)) t->step = 2;
        else end(t);
        return;
    default:
        if (!vuduve_animDone(p)) return;
        p->stopLookAt();
        end(t);
        return;
    }
}

void vuduveThread_CounterThrowDefended() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    if (t->step == 0) {
        // Only kind 1 looks at the weapon: 91 for the taiaha, 128 for the axe, 119 for the rest.
        // Other kinds play 119 whatever is in the hand.
        u32 anim = 119;
        if (param(t, 0) == 1) anim = p->currWeapon == kWeaponTaiaha ? 91 : p->currWeapon == kWeaponAxe ? 128 : 119;
        if (!vuduve_setAnim(p, anim, 0, 4, 0, 1.0f)) return end(t);
        mscai_actorPlayVocalSound(p, 187, p->getPosition(), nullptr);
        p->lookAtTarget(99999.0f);
        t->step = 1;
        return;
    }
    if (vuduve_animDone(p)) end(t);
}

// ---- the bow ------------------------------------------------------------------------------

// A new arrow on the bow's string as the player's only child.
ObjHandle* vuduve_nockArrow(Player* p) {
    ObjHandle* h = game.objManager.createThreadObj(kObjMscobj, "ARROW", arrowThread_Main, kObjIdArrowShot,
                                                   "models\\arrowvud.mod", nullptr, 0);
    Obj3D* a = obj3dOf(h);
    if (!a) return nullptr;
    a->status |= kStatusNoGravity;
    // The list is emptied first so that the new arrow is child 0, the place where
    // vuduve_releaseArrow looks for it.
    p->removeAllChild();
    p->addChild(h);
    a->parent = p->handle;
    a->attachToParent(p->getWeaponHierIdx(kWeaponBow), 0, 1);
    // Of these two bits vuduve_afterLaunch clears 0x1000000 again; 0x80000 is left set.
    a->flags2 |= 0x1080000u;
    return h;
}

namespace {

// The aim point of a locked shot: the middle of the target's body, 2.0
// further on for a fighter close by; 20.0 ahead without one.
void lockedAimPoint(Player* p, Obj3D* tgt) {
    const Point4d* me = p->getPosition();
    if (tgt && tgt->objClass >= kObj3D) {
        const Point4d* at = tgt->getPosition();
        Point4d aim(at->x, tgt->getBottomY() + 0.5f * tgt->getCurrHeight(), at->z, 1.0f);
        // For a fighter within 3.0 the point is pushed 2.0 further along the heading from player
        // to target, so it can't lie almost on top of the player. At heading 0 that adds 2.0 to z
        // and nothing to x; the height stays at mid-body.
        if (tgt->objClass >= kObjNpc && msc_checkCylinderVolume(me, at, 3.0f, 100.0f)) {
            const float h = msc_getAngle(me, at);
            aim.x += 2.0f * std::sin(h);
            aim.z += 2.0f * std::cos(h);
        }
        p->aimPos = aim;
        return;
    }
    const float f = p->getFacing();
    p->aimPos = Point4d(me->x + 20.0f * std::sin(f), me->y, me->z + 20.0f * std::cos(f), 1.0f);
}

}  // namespace

// Let go of the string: the arrow leaves the bow with its collision on.
Obj3D* vuduve_releaseArrow(Player* p) {
    // The arrow is still the player's child after this and leaves the list in vuduve_afterLaunch.
    // The three calls belong in order: release, fire, after-launch.
    Obj3D* a = obj3dOf(p->getChild(0));
    if (!a) return nullptr;
    a->detachFromParent();
    a->status &= ~0x1000000u;
    // Collision with the level is off from here until vuduve_afterLaunch turns it back on, so the
    // launch call in between runs without it.
    a->collider.enableEnvCollision(false);
    return a;
}

// Call this once per arrow fired, since it takes one from the inventory. Emptying the child list
// also keeps the flying arrow out of reach of the killAllChild() that closes
// vuduveThread_FireArrow2.
void vuduve_afterLaunch(Player* p, Obj3D* a) {
    a->flags2 &= ~0x1000000u;
    a->collider.enableEnvCollision(true);
    p->inventory.removeArrow();
    p->removeAllChild();
}

namespace {

Obj3D* npcOf(ObjHandle* h) {
    Obj3D* o = obj3dOf(h);
    return o && o->objClass == kObjNpc ? o : nullptr;
}

// The cast holds because the callers pass what npcOf let through. Without character data the
// result is 0, which vuduve_arrowBodyDamage counts as 2 hits.
u32 arrowHitsOf(Obj3D* npc) {
    const Actor* a = static_cast<const Actor*>(npc);
    return a->characterData ? a->characterData->info.arrowKillCount : 0;
}

}  // namespace

// The locked shot takes two steps: draw animation 303 starts with an arrow nocked, and when it has
// finished the arrow is released, aimed at the lock and launched. Unlike the free aim it reads no
// keys, so once started it goes through to the shot.
void vuduveThread_FireArrow() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    if (t->step == 0) {
        t->threadId = 55;
        vuduve_setAnim(p, 303, 0, 4, 0, 1.0f);
        p->lookAtLock(99999.0f);
        p->status |= 0x420000u;
        hideBowArrow(p);
        if (!vuduve_nockArrow(p)) return end(t);
        t->step = 1;
        return;
    }
    if (!vuduve_animDone(p)) return;
    Obj3D* a = vuduve_releaseArrow(p);
    if (!a) return end(t);
    // kLockNone is tested before locks is indexed. Without a lock the target stays null and the
    // shot goes 20.0 straight ahead.
    ObjHandle* tgtH = p->lock != kLockNone ? p->locks[p->lock].centerObj : nullptr;
    Obj3D* tgt = obj3dOf(tgtH);
    lockedAimPoint(p, tgt);
    // The damage is replaced for enemies alone; against other targets the arrow keeps the value it
    // already had.
    if (Obj3D* n = npcOf(tgtH)) a->impactDamage = vuduve_arrowBodyDamage(n->life.maxHitPoints, arrowHitsOf(n));
    // Slot 134 is scaled by 0.02 here and in vuduveThread_FireArrow2 alike, so 100 gives 2.0.
    // Change both places together to keep the two shots equal.
    mscai_actorFireProjectile3(p, a->handle, tune(134) * 0.02f);
    vuduve_afterLaunch(p, a);
    p->status &= ~kPlayerStatusStringHeld;
    p->stopLookAt();
    end(t);
}

// Only a fresh press counts, so a button held since before the string was drawn doesn't loose the
// arrow. With a lock the button follows the target's own lock slot: 128 for the first, 32 for the
// second, 64 otherwise. Without one it is 64.
bool vuduve_checkFireArrow2Release(Player* p) {
    if (p->status & kPlayerStatusNoControl) return false;
    const u64 pressed = newKeys();
    Obj3D* aim = obj3dOf(p->aimTarget);
    if (p->lock != kLockNone && aim) {
        const u32 button = aim->lock == kLock1 ? 128u : aim->lock == kLock2 ? 32u : 64u;
        return (pressed & button) != 0;
    }
    return (pressed & 64) != 0;
}

bool vuduve_checkBowLock(Player* p, ObjHandle* h) {
    Obj3D* o = obj3dOf(h);
    if (!p || !o || o->objClass < kObjMscobj || p->currWeapon != kWeaponBow) return false;
    const u32 k = o->objId;
    if (k != 836 && k != 26 && k != 97 && k != 93 && k != 66) return false;
    Camera* c = camera();
    if (!c) return false;
    // Sight is tested from the camera to the middle of the object's height, not from the player,
    // so an object the player faces can fail when something stands before the camera.
    Point4d from = c->position;
    const Point4d* at = o->getPosition();
    Point4d mid(at->x, o->getBottomY() + 0.5f * o->getCurrHeight(), at->z, 1.0f);
    return mscai_checkClearLineOfSight(&from, &mid);
}

namespace {

// The closing step is the default case of vuduveThread_FireArrow2. Steps 0 to 6 have their own
// cases, so a new one needs a number that stays clear of this.
enum : u8 { kAimFinal = 7 };

void endFreeLook(Player* p) { mscai_actorEndLook(p); }

}  // namespace

// Free aim loops while the look key is held: 1 starts the draw, 2 waits for it, 3 holds until the
// shot, 4 nocks the next arrow, 5 lets the animation finish and returns to 1. Step 6 waits for the
// key to come up after the last arrow. Letting go in 1, 2, 3 or 6 leads to the closing step, which
// undoes the camera, the dead zone and the nocked arrow.
void vuduveThread_FireArrow2() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    switch (t->step) {
    case 0:
        t->threadId = 56;
        // Nocking comes first, so a failure ends the thread before the aiming status and the
        // camera have been changed.
        if (!vuduve_nockArrow(p)) return end(t);
        p->stopLookAt();
        p->lookYaw = p->getFacing();
        p->lookPitch = 0.0f;
        p->setPitch(0.0f);
        p->setLookJoint(255);
        p->status |= kPlayerStatusAiming;
        if (p->lock == kLockNone)
            if (Camera* c = camera()) c->setMode(6, false);
        hideBowArrow(p);
        p->flags3 |= 0x4u;
        t->step = 1;
        return;
    case 1:
        if (!lookHeld()) {
            endFreeLook(p);
            t->step = kAimFinal;
            return;
        }
        if (!vuduve_setAnim(p, 303, 0, 4, 0, 1.0f)) return end(t);
        p->status |= kPlayerStatusStringHeld;
        t->step = 2;
        return;
    case 2:
        // Testing for an empty aimTarget makes this run once for a lock, also when the lock comes
        // during the draw. The target is filled in before the snap helpers, which are handed
        // nothing but the player's handle.
        if (p->lock != kLockNone && !p->aimTarget) {
            p->aimTarget = p->locks[p->lock].centerObj;
            p->aimSnapTimer = 0.25f;
            p->aimIconState = kAimIconNone;
            // The d-pad speeds start again and the bow snaps to the lock.
            vuduve_resetBowDpadSpeeds();
            vuduve_setBowInitialSnapPitch(p->handle);
            p->flags2 |= kPlayerFlags2BowSnap;
            vuduve_updateBowLookDir(p->handle);
        }
        if (!lookHeld()) {
            endFreeLook(p);
            t->step = kAimFinal;
            return;
        }
        if (!vuduve_animDone(p)) return;
        // While the camera follows the raven, neither its mode nor the stick's dead zone is
        // touched.
        if (!cameraWatchesRaven()) {
            if (Camera* c = camera()) c->setMode(6, false);
            setDeadZone(tune(142));
        }
        p->flags2 |= kPlayerFlags2BowSnap;
        t->step = 3;
        return;
    case 3:
        if (!lookHeld()) {
            endFreeLook(p);
            p->flags2 &= ~kPlayerFlags2BowSnap;
            t->step = kAimFinal;
            return;
        }
        if (!vuduve_checkFireArrow2Release(p)) return;
        {
            Obj3D* a = vuduve_releaseArrow(p);
            p->flags2 &= ~kPlayerFlags2BowSnap;
            if (a) {
                // Damage follows the aim icon at the moment of release. A head shot on an enemy
                // with no hit points left, or another icon, leaves the arrow's own damage as it
                // was.
                if (Obj3D* n = npcOf(p->aimTarget)) {
                    if (p->aimIconState == kAimIconBody)
                        a->impactDamage = vuduve_arrowBodyDamage(n->life.maxHitPoints, arrowHitsOf(n));
                    else if (p->aimIconState == kAimIconHead && n->life.hitPoints > 0.0f)
                        a->impactDamage = vuduve_arrowHeadDamage(n->life.maxHitPoints);
                }
                // The arrow flies along its own facing and pitch, whereas the locked shot works
                // out a point in aimPos beforehand.
                mscai_actorFireProjectile2(p, a->handle, a->getFacing(), a->getPitch(), tune(134) * 0.02f);
                vuduve_afterLaunch(p, a);
            }
        }
        vuduve_setAnim(p, 305, 0, 4, 0, 1.0f);
        p->status &= ~kPlayerStatusStringHeld;
        t->step = 4;
        return;
    case 4:
        // vuduve_afterLaunch has already taken the arrow just shot, so 0 here means that was the
        // last one. The look key isn't read in this step or the next; letting go takes effect back
        // in step 1.
        if (p->inventory.getArrowCnt() == 0) {
            if (vuduve_currFrame(p) >= 3) {
                p->status |= 0x80u;
                t->step = 6;
            }
            return;
        }
        if (vuduve_currFrame(p) < 16) return;
        // Animation 305 covers both the shot and the reach for the next arrow: the new one appears
        // at frame 16, and step 5 waits for the rest.
        if (!vuduve_nockArrow(p)) return end(t);
        t->step = 5;
        return;
    case 5:
        if (vuduve_animDone(p)) t->step = 1;
        return;
    case 6:
        if (lookHeld()) return;
        endFreeLook(p);
        t->step = kAimFinal;
        return;
    default: {
        // This removes an arrow still on the string when aiming stops. Arrows already launched
        // have left the child list and fly on.
        p->killAllChild();
        hideBowArrow(p);
        p->status &= ~0x10u;
        if (cameraWatchesRaven()) {
            setDeadZone(tune(506));
            return end(t);
        }
        if (Camera* c = camera()) {
            if (c->mode == 15) c->target = p->handle;
            c->setMode(1, false);
        }
        setDeadZone(tune(506));
        end(t);
        return;
    }
    }
}

// ---- weapons ------------------------------------------------------------------------------

void vuduveThread_ChangeWeapon() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    const u32 next = param(t, 0, kWeaponNone);
    switch (t->step) {
    case 0:
        t->threadId = 62;
        // The step moves on before the spawn, so this thread continues with the pull-out when it
        // next runs. That step relies on the prevWeapon left by vuduveThread_PutAwayWeapon.
        t->step = 1;
        if (p->currWeapon != kWeaponNone) p->path.spawnThread(vuduveThread_PutAwayWeapon, 1, 1);
        else p->prevWeapon = kWeaponNone;
        return;
    case 1:
        t->step = 2;
        // Changing to no weapon ends with the put-away, and prevWeapon is cleared so that nothing
        // is left to restore.
        if (next == kWeaponNone) {
            p->prevWeapon = kWeaponNone;
            return;
        }
        {
            // The draw is shortened only after a weapon other than the bow was put away. Axe to
            // sword starts animation 62 at frame 7; bow to sword, or empty hands to sword, plays
            // it from 0.
            const bool quick = p->prevWeapon != kWeaponNone && p->prevWeapon != kWeaponBow;
            p->path.spawnThread(vuduveThread_PullOutWeapon, next, quick ? 1 : 0);
        }
        return;
    default: end(t); return;
    }
}

void vuduveThread_PutAwayWeapon() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    const bool hint = param(t, 0) == 1;
    const bool quick = param(t, 1) == 1;
    switch (t->step) {
    case 0:
        t->threadId = 63;
        if (p->currWeapon == kWeaponNone) return end(t);
        if (!vuduve_setAnim(p, 104, 0, 4, 0, 1.0f)) return end(t);
        p->stopLookAt();
        t->step = 1;
        return;
    case 1:
        // The end of the animation counts as well as the frame, so the thread can't hang if the
        // frame is missed.
        if (vuduve_currFrame(p) < vuduve_putAwayFrame(p->currWeapon) && !vuduve_animDone(p)) return;
        p->putBackWeapon();
        // currWeapon still names the weapon until the last step sets it to none, which is why the
        // frame tests and this copy can rely on it.
        p->prevWeapon = p->currWeapon;
        if (p->currWeapon == kWeaponBow)
            if (Obj3D* b = obj3dOf(p->bow)) b->status |= kStatusNotDrawn;
        t->step = 2;
        return;
    default: {
        bool go = vuduve_animDone(p);
        // When another weapon is already asked for, a quick put-away may stop early: frame 17 for
        // the sword, just after it went back at 16. The bow gets 99999, a frame it won't reach, so
        // its animation plays out.
        if (!go && quick && p->requestedWeapon != kWeaponNone && p->requestedWeapon != kWeaponBow) {
            const u32 w = p->prevWeapon;
            const u32 at = w == kWeaponSword ? 17 : w == kWeaponTaiaha ? 19 : w == kWeaponAxe ? 25 : 99999;
            go = vuduve_currFrame(p) >= at;
        }
        if (!go) return;
        const eWeapon was = p->prevWeapon;
        p->setWeaponType(kWeaponNone, false);
        // Setting none records the weapon in hand; the one put away stays the one to restore.
        p->prevWeapon = was;
        if (hint && p->requestedWeapon == kWeaponNone && game.levelManager.level == 13) postTextOnce(1, 0.0f);
        end(t);
        return;
    }
    }
}

void vuduveThread_PullOutWeapon() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    const eWeapon w = static_cast<eWeapon>(param(t, 0, kWeaponSword));
    const bool quick = param(t, 1) == 1;
    switch (t->step) {
    case 0:
        t->threadId = 61;
        vuduve_setAnim(p, kAnimIdle, 0, 4, 0, 1.0f);
        p->pullOutPrevWeapon(false, 0.0f);
        t->step = 1;
        return;
    case 1: {
        p->setWeaponType(w, false);
        if (p->moveMode == kMoveStealth || p->moveMode == kMoveWall || p->moveMode == kMoveRoof) p->endStealthMode();
        p->putBackWeapon();
        // The inventory follows the animation in two stages: on the back now, in the hand when
        // step 2 reaches the pull-out frame. The bound keeps kWeaponNone and other values beyond
        // the table out.
        if (w < Inventory::kWeapons) p->inventory.setWeaponStatus(w, kWeaponOnBack);
        const u32 anim = vuduve_pullOutAnim(w);
        if (w == kWeaponBow)
            if (Obj3D* b = obj3dOf(p->bow)) b->status |= 0x10u;
        const u32 start = !quick ? 0 : w == kWeaponTaiaha ? 9 : (w == kWeaponSword || w == kWeaponAxe) ? 7 : 0;
        if (w != kWeaponBow) p->setWeaponVisible(false);
        if (!vuduve_setAnim(p, anim, 0, 0, start, 1.0f)) return end(t);
        p->stopLookAt();
        t->step = 2;
        return;
    }
    case 2:
        if (vuduve_currFrame(p) < vuduve_pullOutFrame(w) && !vuduve_animDone(p)) return;
        p->pullOutWeapon(w);
        if (w < Inventory::kWeapons) p->inventory.setWeaponStatus(w, kWeaponInHand);
        p->setMoveMode(kMoveNormal);
        // Drawing a weapon drops the stealth-kill state as a whole: each locked actor loses its
        // mark, and its slot, the count and the combo stage are cleared with it. The reference in
        // the loop is needed so that the null lands in the array itself.
        for (ObjHandle*& h : p->stealthLocks) {
            if (Actor* a = actor_of(h)) a->setStealthLock(kStealthLockNone);
            h = nullptr;
        }
        p->stealthLockCnt = 0;
        p->killComboStage = kKillComboNone;
        t->step = 3;
        return;
    default:
        if (!vuduve_animDone(p)) return;
        if (w == kWeaponTaiaha || w == kWeaponAxe) p->constrainWeapon(false, 21);
        if (w == kWeaponBow) {
            Obj3D* b = obj3dOf(p->bow);
            EngObj3D* bm = b ? b->getEngObj3D() : nullptr;
            Hier* h0 = p->getHier(0);
            // The bow is a model of its own, so its first hierarchy is tied to the player's joint
            // 16 once the draw has finished; the null tests skip this when either model isn't
            // there.
            if (bm && bm->hierCount && h0)
                if (Joint* j = h0->GetJoint(16)) bm->hiers[0].ConstrainToJointFull(j, nullptr);
        }
        end(t);
        return;
    }
}

void vuduveThread_PickupWeapon() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    if (t->step == 0) {
        // With a weapon in hand the first run only spawns the put-away, and the pickup follows on
        // the next run. Empty hands go straight on to the pickup in the same frame.
        t->step = 1;
        if (p->currWeapon != kWeaponNone) {
            p->path.spawnThread(vuduveThread_PutAwayWeapon, 0, 0);
            return;
        }
        p->prevWeapon = kWeaponNone;
    }
    p->inventory.pickupWeapon(static_cast<eWeapon>(param(t, 0)));
    vuduveSetIdleAnim(p->handle, true);
    end(t);
}

// ---- the weapon against the level ----------------------------------------------------------

namespace {

// Sets one arm reaching for a point: four joints from `first` and the one after them as the tip.
// First 17 gives joints 17 to 20 with tip 21, first 12 gives 12 to 15 with tip 16. The two arms
// need different chain numbers to be held together.
void aimArm(EngObj3D* m, Hier* h0, u32 first, int chain, const Point4d& at) {
    Joint* js[4];
    for (u32 i = 0; i < 4; i++) js[i] = h0->GetJoint(first + i);
    Joint* tip = h0->GetJoint(first + 4);
    if (!tip || !js[0]) return;
    m->setIKChain(0, tip, js, 4, chain);
    m->setIKGoalPos(0, Vector3d(at.x, at.y, at.z), chain);
}

// A small spark at `at`, or at the hand's joint 21 when null.
void sparkAt(Player* p, Point4d* at) {
    if (!gSfxManager) return;
    // Declared outside the branch because `at` may point to it until createSpark has run.
    Point4d where;
    if (!at) {
        const Point4d* hand = p->getJointPosition(21);
        if (!hand) return;
        where = *hand;
        at = &where;
    }
    Vector3d still(0.0f, 0.0f, 0.0f);
    gSfxManager->createSpark(at, 2, &still, 2, 0);
}

}  // namespace

void vuduveThread_WeaponHitEnv() {
    _Thread* t = g_curr_thread;
    Player* p = vuduve_threadPlayer();
    if (!p) return;
    const u32 w = p->currWeapon;
    // scratch: 0 stuck, 1 timer
    switch (t->step) {
    case 0: {
        const bool stuck = vuduve_weaponSticks(param(t, 0), w);
        const bool left = p->activeHitCase && mscai_isLeftAttack(p->activeHitCase->attackHeight());
        // Kept for the later steps, so that they undo what was set up here without judging the
        // surface again.
        t->scratch[0] = stuck ? 1 : 0;
        if (!stuck) p->constrainWeapon(false, 21);
        const u32 anim = vuduve_weaponHitAnim(w, stuck, left);
        if (stuck) {
            if (textMessagesOn()) postTextOnce(20, 0.25f);
        } else {
            if (textMessagesOn()) postTextOnce(19, 0.25f);
            const int vocal = w == kWeaponTaiaha ? 333 : w == kWeaponAxe ? 332 : 331;
            mscai_actorPlayVocalSound(p, vocal, p->getPosition(), nullptr);
        }
        if (!vuduve_setAnim(p, anim, 0, 4, (!stuck && w == kWeaponTaiaha) ? 5 : 0, 1.0f)) return end(t);
        if (stuck) {
            const Point4d at = p->collider.weaponWallPoint;
            EngObj3D* m = p->getEngObj3D();
            Hier* h0 = p->getHier(0);
            p->constrainWeapon(true, 21);
            if (m && h0) {
                // The sword holds one arm to the wall point, the axe both, the second on chain 1.
                aimArm(m, h0, 17, 0, at);
                if (w == kWeaponAxe) aimArm(m, h0, 12, 1, at);
                Vector3d offset(0.0f, 0.0f, w == kWeaponAxe ? 3.0f : 0.5f);
                m->useIKWeaponHack(0, true, 0, &offset);
                m->enableIK(0, true);
            }
            sparkAt(p, w == kWeaponAxe ? &p->collider.weaponWallPoint : nullptr);
        }
        p->flags2 |= 0x4000u;
        // The timer is a float kept in the bits of an integer scratch word, hence the memcpy both
        // ways; all bits zero reads as 0.0.
        std::memset(&t->scratch[1], 0, sizeof t->scratch[1]);
        t->step = 1;
        return;
    }
    case 1: {
        const bool stuck = t->scratch[0] != 0;
        // After a bounce flag 0x800 is dropped once 0.13 has passed, and the timer then stops.
        // With a frameTime of 1/60 that is the eighth frame.
        if (!stuck && (p->flags2 & 0x800u)) {
            float timer;
            std::memcpy(&timer, &t->scratch[1], sizeof timer);
            timer += game.frameTime;
            std::memcpy(&t->scratch[1], &timer, sizeof timer);
            if (timer >= 0.13f) p->flags2 &= ~0x800u;
        }
        if (stuck && w == kWeaponAxe) {
            const Point4d* me = p->getPosition();
            const Point4d& at = p->collider.weaponWallPoint;
            const float d = msc_getXZDistance(me, &at);
            // While the axe is stuck the player is eased back to 2.5 from the wall point at half
            // the missing distance: at 1.5 the speed is 0.5, and it shrinks to nothing as he nears
            // 2.5. The vertical speed is left alone.
            if (d < 2.5f) {
                const float away = msc_getAngle(&at, me), s = (2.5f - d) * 0.5f;
                p->velocity.x = s * std::sin(away);
                p->velocity.z = s * std::cos(away);
            } else {
                p->velocity.x = p->velocity.z = 0.0f;
            }
        }
        const u32 last = w == kWeaponAxe ? 47 : 50;
        if (!vuduve_animDone(p) && vuduve_currFrame(p) < last) return;
        if (stuck) {
            // The arms are let go before the animation ends, so its remaining frames in step 2
            // play without the pull toward the wall.
            if (EngObj3D* m = p->getEngObj3D()) m->enableIK(0, false);
            sparkAt(p, nullptr);
            if (w == kWeaponAxe) p->constrainWeapon(false, 21);
        }
        t->step = 2;
        return;
    }
    default:
        if (vuduve_animDone(p)) end(t);
        return;
    }
}


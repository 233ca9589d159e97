// The two-actor grab: starting it with the partner's matching animation,
// pulling both into the places the grab animation prescribes, ending it;
// the checks that let a stealth kill start (nail to a wall, neck break,
// jump down, key combo) and the jump-down kill's flight.
#include <algorithm>
#include <cmath>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "collis/collider.h"
#include "collis/collision.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "npc/npc.h"
#include "obj/actor.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "pad/pad.h"
#include "player/player.h"

namespace {

constexpr float kPiF = 3.14159265f;

// Landing point of the latest jump-down kill, written by mscai_actorComputeGrabJumpDownVelocity.
// mscai_grabJumpDownLandPos hands out its address, so a pointer kept by a caller shows the new
// point after the next computation.
Point4d fLandPos(0.0f, 0.0f, 0.0f, 1.0f);

Actor* actorOf(ObjHandle* h) { return actor_of(h); }

EngObj3D* modelOf(Actor* a) {
    EngObj3D* m = a ? a->getEngObj3D() : nullptr;
    // A model without hierarchies counts as no model, which is what lets
    // mscai_actorConstrainEnemyWeaponToJoint index hiers[0] without a test of its own.
    return m && m->hierCount ? m : nullptr;
}

bool playFromStart(Actor* a, u32 anim) { return a->setAnimation(anim, 0, 4, 0, 0, 1.0f); }

// Heading 0 points along +z and a quarter turn along +x; the height is kept. From (2, 0, 3) with
// heading 0 and distance 1.5 the result is (2, 0, 4.5).
Point4d along(const Point4d* from, float heading, float d) {
    return Point4d(from->x + d * std::sin(heading), from->y, from->z + d * std::cos(heading), 1.0f);
}

// A wall between two points, both raised by 1.0.
bool wallBetween(const Point4d* a, const Point4d* b) {
    Point4d from(a->x, a->y + 1.0f, a->z, 1.0f), to(b->x, b->y + 1.0f, b->z, 1.0f);
    gameCollideResult r{};
    return evcollis_check(kEnvCollisWall, &from, &to, 99999.0f, &r, 0);
}

// Both grab frames defined and the frame outside the window, as the
// positioning steps read it.
bool pastGrabEnd(EngObj3D* m, u32 frame) {
    const int s = m->getGrabStartFrame(), e = m->getGrabEndFrame();
    // A frame before the start does not count as past the end: with a window of 10 to 40, frames 5
    // and 40 give false and 41 gives true. A negative start or end switches the test off.
    return s >= 0 && e >= 0 && static_cast<int>(frame) > e;
}

void bloodyWeapon(Actor* a) {
    if (a->objClass != kObjPlayer) return;
    Inventory& inv = static_cast<Player*>(a)->inventory;
    switch (a->currWeapon) {
    case kWeaponTaiaha:
        // Animation 309 raises the taiaha to stage 2 the first time and to stage 4 once stage 2 is
        // on; any other grab goes straight to 4.
        if (a->anim == 309 && !inv.isWeaponBloodStageOn(kWeaponTaiaha, 2)) inv.setWeaponBloodStage(kWeaponTaiaha, 2);
        else inv.setWeaponBloodStage(kWeaponTaiaha, 4);
        break;
    case kWeaponAxe:
        if (a->anim == 370) inv.setWeaponBloodStage(kWeaponAxe, 4);
        break;
    case kWeaponSword:
        if (inv.isWeaponBloodStageOn(kWeaponSword, 4)) inv.setWeaponBloodStage(kWeaponSword, 4);
        break;
    default: break;
    }
}

}  // namespace

// ---- pure rules ---------------------------------------------------------------------------

bool mscai_grabStartsNow(int grabStartFrame, u32 currFrame, u32 anim) {
    // This animation pairs at once, whatever its frame.
    if (anim == 377) return true;
    // Pairing may begin shortly before the marked frame, and the comparison is strict: a start of
    // 20 gives 16, so frame 17 is the first to pass. A start of 2 is clamped to 0 and passes from
    // frame 1. An undefined start becomes -1, which lets even frame 0 through.
    const int s = grabStartFrame < 0 ? -1 : std::max(grabStartFrame - 4, 0);
    return s < static_cast<int>(currFrame);
}

// A defined end frame takes precedence over the end of the animation, so a grab can be over while
// its animation still plays on. An animation that is not a grab counts as over.
bool mscai_grabOverAt(bool grabAnim, int grabEndFrame, u32 currFrame, bool animDone) {
    if (!grabAnim) return true;
    if (grabEndFrame >= 0) return static_cast<int>(currFrame) >= grabEndFrame;
    return animDone;
}

// Solves y + v*t - 9.81*t*t = h for the time of landing, with v being vy scaled by 60. When there
// is no real solution, t is left unwritten.
bool mscai_jumpDownFlight(float y, float vy, float h, float* t) {
    const float v = vy * 60.0f;
    const float disc = v * v + 39.24f * (y - h);
    // A target above the arc has no landing, and a flight of no time no
    // speed: the caller then leaves the horizontal velocity alone.
    if (disc < 0.0f) return false;
    const float s = std::sqrt(disc);
    // An arc can cross the target height twice, and the later crossing is the landing. From y 5
    // with vy 0 and h 0, disc is 196.2 and the roots are about 0.71 and -0.71, so the flight takes
    // 0.71.
    const float t1 = (-v - s) / -19.62f, t2 = (-v + s) / -19.62f;
    *t = std::max(t1, t2);
    return *t > 0.0f;
}

// With two victims the landing height is halfway between them: heights 2 and 4 give 3.
float mscai_jumpDownLandHeight(const Point4d* t1, const Point4d* t2) { return t2 ? (t1->y + t2->y) * 0.5f : t1->y; }

const Point4d* mscai_grabJumpDownLandPos() { return &fLandPos; }

// ---- starting and ending ------------------------------------------------------------------

bool mscai_actorInitGrab(Actor* actor, unsigned anim, unsigned partnerAnim) {
    // Both animations have to be accepted before any status bit, velocity or placement record is
    // touched, so a refusal leaves those as they were.
    if (!actor) return false;
    Actor* partner = actorOf(actor->target);
    if (!partner) return false;
    EngObj3D* m = modelOf(actor);
    bool started = false;
    // An actor already in the grab animation is not restarted; its partner joins it midway, unless
    // the grab has already run out.
    if (actor->anim == anim) {
        if (mscai_actorIsGrabOver(actor)) return false;
    } else {
        if (!playFromStart(actor, anim)) return false;
        started = true;
    }
    // The partner starts on the actor's current frame so that the paired motions line up: an actor
    // on frame 17 puts the partner on 17 too.
    u32 frame = started ? 0 : actor->getCurrFrame();
    if (!started && anim == 364 && m) {
        // For 364 the partner enters no later than four frames before the grab start, even if the
        // actor is further on: a start of 30 and a current frame of 40 give 26.
        const int s = std::max(m->getGrabStartFrame() - 4, 0);
        frame = std::min(frame, static_cast<u32>(s));
    }
    if (!partner->setAnimation(partnerAnim, 0, 4, frame, 0, 1.0f)) return false;
    actor->stopLookAt();
    actor->status |= 0x88000u;
    actor->flags2 |= 0x4000u;
    // Speed left over from walking would carry the pair off the places the grab prescribes; the
    // vertical part is kept.
    actor->velocity.x = actor->velocity.z = 0.0f;
    actor->collider.setSize(0.5f, 2.5f);
    if (actor->objClass == kObjPlayer) static_cast<Player*>(actor)->grabTime = 0.0f;
    partner->stopLookAt();
    // The partner's path learns of the grab as a hit signal that carries the actor's handle.
    partner->path.setSignal(kSignalHit, actor->handle);
    partner->status |= kStatusHeld;
    partner->velocity.x = partner->velocity.z = 0.0f;
    if (partner->objId == kObjIdDummy) partner->flags2 &= ~kFlags2Frozen;
    bloodyWeapon(actor);
    // Both models get the same speed, otherwise the paired animations would drift apart. This is
    // left out when the game's time scale is not 1.
    if (actor->moveMode >= kMoveStealth && actor->moveMode <= kMoveRoof && game.timeScale == 1.0f) {
        if (m) m->setAnimSpeed(20);
        if (EngObj3D* pm = modelOf(partner)) pm->setAnimSpeed(20);
    }
    if (!(partner->flags3 & 0x6000u) && partner->lobBase) {
        partner->setLobBaseFlagBit(2);
        if (partner->objClass == kObjNpc) {
            // The way the victim lies when the grab begins is recorded here: 4 when
            // mscai_actorIsProneDown says so, otherwise 2.
            lob_write<u32>(partner->lobBase, kLobDeathState, mscai_actorIsProneDown(partner) ? 4u : 2u);
        }
    }
    return true;
}

// Starts the partner's half once the actor's grab animation has come far enough. False can simply
// mean that the frame has not been reached, so a later call may still succeed.
bool mscai_actorCheckStartGrabSequence(Actor* a, unsigned anim, unsigned partnerAnim) {
    if (!a || (a->status & kStatusGrabbing)) return false;
    EngObj3D* m = modelOf(a);
    if (!m || !m->isGrabAnim(0)) return false;
    if (!mscai_grabStartsNow(m->getGrabStartFrame(), a->getCurrFrame(), a->anim)) return false;
    return mscai_actorInitGrab(a, anim, partnerAnim);
}

bool mscai_actorCheckGrab(Actor* player, unsigned anim) {
    if (!player || player->objClass != kObjPlayer) return false;
    Actor* t = actorOf(player->target);
    if (!t || t->objClass != kObjNpc || !player->activeHeader || !player->activeHeader->reactionAnim) return false;
    // The result reports just whether the player's animation started. Only 377 pairs the enemy
    // right here, with the reaction from the active header; for other numbers the enemy is not
    // touched.
    const bool ok = playFromStart(player, anim);
    if (anim == 377) mscai_actorInitGrab(player, 377, player->activeHeader->reactionAnim);
    return ok;
}

bool mscai_actorPrepareForGrabSequence(Actor* a, unsigned anim) { return a && playFromStart(a, anim); }

bool mscai_actorIsGrabOver(Actor* a) {
    // No actor counts as a finished grab, so code waiting for the end is not held up.
    if (!a) return true;
    EngObj3D* m = modelOf(a);
    const bool grab = m && m->isGrabAnim(0);
    // The end frame and the end of the animation are asked for only when a grab animation is
    // playing. Otherwise -1 and false are passed, and the rule answers that the grab is over.
    return mscai_grabOverAt(grab, grab ? m->getGrabEndFrame() : -1, a->getCurrFrame(), grab && a->isAnimDone());
}

bool mscai_actorEndGrab(Actor* a) {
    if (!a) return true;
    // The partner has to be fetched before a player's target is cleared below, or its status bits
    // could not be reset.
    Actor* partner = actorOf(a->target);
    if (a->objClass == kObjPlayer) {
        static_cast<Player*>(a)->grabTime = 0.0f;
        // This finds the enemy through the grabber's target, so it must run before the target is
        // cleared. The joint number plays no part when detaching.
        mscai_actorConstrainEnemyWeaponToJoint(a, false, 255);
        a->target = nullptr;
    }
    // Takes back the 0x88000 set by mscai_actorInitGrab, together with bit 0x100.
    a->status &= ~0x88100u;
    if (partner) partner->status &= ~0x10100u;
    return true;
}

bool mscai_actorInitGrabJumpDown(Actor* a) {
    (void)a;
    return true;
}

bool mscai_actorNailToWallGrabbing(Actor* a) {
    if (!a) return false;
    switch (a->anim) {
    case 345:
    case 373:
    case 380:
    case 381:
    case 383:
    case 384: return true;
    default: return false;
    }
}

// Moves the grabbed NPC's weapon between its owner's automatic constraint and a joint of the
// grabber. Weapons numbered from the bow upward are refused.
bool mscai_actorConstrainEnemyWeaponToJoint(Actor* grabber, bool attach, unsigned joint) {
    Actor* n = grabber ? actorOf(grabber->target) : nullptr;
    if (!n || n->objClass != kObjNpc || n->currWeapon >= kWeaponBow) return false;
    Hier* w = n->getCurrWeaponHier();
    EngObj3D* nm = modelOf(n);
    if (!w || !nm) return false;
    if (!attach) {
        // Detaching returns the weapon to its owner: the automatic constraint is switched on again
        // and the explicit one removed.
        nm->enableAutoWeaponConstrain(true, 1);
        w->ConstrainToJointFull(nullptr, nullptr);
        return true;
    }
    EngObj3D* gm = modelOf(grabber);
    // Joint 16 is used when asked for; every other number means 21.
    Joint* j = gm ? gm->hiers[0].GetJoint(joint == 16 ? 16 : 21) : nullptr;
    // Tested before the weapon is released, so a missing joint leaves it where it was.
    if (!j) return false;
    w->ConstrainToJointFull(nullptr, nullptr);
    // With the automatic constraint still on, the owner's model would compete with the grabber's
    // joint for the weapon.
    nm->enableAutoWeaponConstrain(false, 1);
    w->ConstrainToJointPos(j, nullptr);
    return true;
}

// ---- positioning --------------------------------------------------------------------------

bool mscai_actorGetGrabbedTargetPosAndFacing(Actor* grabbed, Actor* grabber) {
    EngObj3D* m = modelOf(grabber);
    if (!grabbed || !m || !m->isGrabAnim(0) || pastGrabEnd(m, grabber->getCurrFrame())) return false;
    const float f = grabber->getFacing();
    // The grab animation gives the partner's place relative to the grabber: facing 0, direction 0
    // and distance 1.2 put the target 1.2 further along +z. The w of the target position carries
    // the facing to take.
    const Point4d p = along(grabber->getPosition(), msc_sumAngles(f, m->getTargetDirection()), m->getTargetDistance());
    grabbed->setTargetPos(p.x, p.y, p.z);
    grabbed->targetPos.w = msc_sumAngles(f, m->getTargetHeading());
    return true;
}

bool mscai_actorGetGrabberTargetPosAndFacing(Actor* grabbed, Actor* grabber) {
    EngObj3D* m = modelOf(grabber);
    if (!grabbed || !m || !m->isGrabAnim(0) || pastGrabEnd(m, grabber->getCurrFrame())) return false;
    const float f = grabber->getFacing();
    // The same offset walked backwards, hence the half turn. With the grabbed actor at the origin,
    // facing 0, direction 0 and distance 1.2, the grabber belongs at z -1.2.
    const float a = msc_sumAngles(msc_sumAngles(f, m->getTargetDirection()), kPiF);
    const Point4d p = along(grabbed->getPosition(), a, m->getTargetDistance());
    grabber->setTargetPos(p.x, p.y, p.z);
    grabber->targetPos.w = msc_sumAngles(f, m->getTargetHeading());
    return true;
}

bool mscai_actorPrepositionGrabber(Actor* grabber, Actor* grabbed) {
    if (!grabber || !grabbed) return false;
    if (grabber->anim != 362 && grabber->anim != 364 && grabber->anim != 382) return false;
    const Point4d* g = grabbed->getPosition();
    const Point4d* me = grabber->getPosition();
    // The place to reach lies 1.0 from the grabbed actor, on the side where the grabber already
    // is, so it need not circle round.
    const Point4d p = along(g, msc_getAngle(g, me), 1.0f);
    // Covers a quarter of the gap: a grabber 2.0 away along x has 1.0 to go and gets an x velocity
    // of 0.25. The height is closed in the same way, since the point takes the grabbed actor's y.
    grabber->velocity.x = (p.x - me->x) * 0.25f;
    grabber->velocity.y = (p.y - me->y) * 0.25f;
    grabber->velocity.z = (p.z - me->z) * 0.25f;
    return true;
}

bool mscai_actorPrepositionGrabbed(Actor* grabber, Actor* grabbed) {
    (void)grabber;
    // Held still, so that the point the grabber is heading for does not move away.
    if (grabbed) grabbed->velocity = Vector3d(0.0f, 0.0f, 0.0f);
    return true;
}

namespace {

// The velocity toward the desired point of the grab, stopped by a wall
// (any but tag 27) along the move.
bool steerInGrab(Actor* self, Actor* grabber, Actor* other, bool selfIsGrabber) {
    EngObj3D* gm = modelOf(grabber);
    if (!self || !other || !gm || (self->collider.flags & 0x40u) || !gm->isGrabAnim(0)) return false;
    const int s = gm->getGrabStartFrame(), e = gm->getGrabEndFrame();
    const int f = static_cast<int>(grabber->getCurrFrame());
    // Both limits belong to the window. If either is undefined, steering goes on for the whole
    // grab animation.
    if (s >= 0 && e >= 0 && (f < s || f > e)) return false;
    const float d = gm->getTargetDistance();
    const float dir = gm->getTargetDirection();
    const Point4d* op = other->getPosition();
    EngObj3D* om = modelOf(other);
    const Vector4d ov = om ? om->getVelocity() : Vector4d(0, 0, 0, 0);
    const float a = selfIsGrabber ? msc_sumAngles(msc_sumAngles(grabber->getFacing(), dir), kPiF)
                                  : msc_sumAngles(grabber->getFacing(), dir);
    // The other actor's own velocity is added, so the aim is where it is about to be rather than
    // where it was.
    const Point4d want(op->x + ov.x + d * std::sin(a), op->y, op->z + ov.z + d * std::cos(a), 1.0f);
    const Point4d* me = self->getPosition();
    float mx = want.x - me->x, mz = want.z - me->z;
    EngObj3D* sm = modelOf(self);
    // Only the horizontal part is steered; the vertical speed is passed through so falling or
    // rising goes on.
    const float vy = sm ? sm->getVelocity().y : self->velocity.y;
    const float h = std::atan2(mx, mz);
    const float r = self->collider.radius;
    Point4d from(me->x, me->y + 1.0f, me->z, 1.0f);
    // The probe reaches one collider radius beyond the move, so the body's edge stops at the wall
    // and not its centre: a move of 0.4 with radius 0.5 is tested over 0.9.
    Point4d to(me->x + mx + r * std::sin(h), me->y + 1.0f, me->z + mz + r * std::cos(h), 1.0f);
    gameCollideResult res{};
    // A blocked move is dropped entirely instead of shortened, and the call still reports true.
    if (evcollis_check(kEnvCollisWall, &from, &to, 99999.0f, &res, 0) && (res.modelSurface & 0x1F) != 27) mx = mz = 0.0f;
    if (sm) sm->setVelocity(Vector4d(mx, vy, mz, 1.0f));
    return true;
}

}  // namespace

bool mscai_actorAdjustGrabVelocity(Actor* grabber) {
    return grabber && steerInGrab(grabber, grabber, actorOf(grabber->target), true);
}

bool mscai_actorAdjustGrabbedVelocity(Actor* grabbed) {
    Actor* p = actorOf(gPlayer1Handle);
    // Player one serves both as the grabber and as the other actor, so this steers victims of that
    // player's grabs only.
    return grabbed && p && steerInGrab(grabbed, p, p, false);
}

bool mscai_actorComputeGrabJumpDownVelocity(Actor* player) {
    if (!player || player->objClass != kObjPlayer) return false;
    Player* p = static_cast<Player*>(player);
    Actor* t1 = actorOf(p->stealthLocks[0]);
    if (!t1) return false;
    // With exactly two locks the second victim is in slot 1, otherwise it is looked for in slot 2.
    // It may be missing, and then the first victim alone sets the height.
    Actor* t2 = actorOf(p->stealthLockCnt == 2 ? p->stealthLocks[1] : p->stealthLocks[2]);
    const Point4d* me = p->getPosition();
    const float h = mscai_jumpDownLandHeight(t1->getPosition(), t2 ? t2->getPosition() : nullptr);
    // The landing point lies 1.5 from the first victim on the player's side. It is stored before
    // the flight is worked out, so it is fresh even if the velocity is left alone.
    fLandPos = along(t1->getPosition(), msc_getAngle(t1->getPosition(), me), 1.5f);
    float t = 0.0f;
    if (!mscai_jumpDownFlight(me->y, p->velocity.y, h, &t)) return true;
    // Spreads the horizontal gap over the flight time: 3.0 to cover in 0.75 gives 4.0, and scaled
    // by 0.02 a velocity of 0.08.
    p->velocity.x = (fLandPos.x - me->x) / t * 0.02f;
    p->velocity.z = (fLandPos.z - me->z) / t * 0.02f;
    return true;
}

// ---- stealth-kill checks ------------------------------------------------------------------

bool mscai_actorCheckGrabNailToWall(Actor* player, Actor* enemy) {
    if (!player || !enemy) return false;
    const Point4d* pp = player->getPosition();
    const Point4d* ep = enemy->getPosition();
    if (!msc_checkCylinderVolume(pp, ep, game_tune.getData(178), 2.0f)) return false;
    // The enemy must stand in a ring: within the reach of tune value 178 but outside that of 182.
    if (msc_checkCylinderVolume(pp, ep, game_tune.getData(182), 2.0f)) return false;
    const float f = player->getFacing();
    const bool left = msc_towardLeft(f, msc_getAngle(pp, ep));
    // A quarter turn to the left or, as three quarters, to the right, whichever side the enemy is
    // on.
    const float side = msc_sumAngles(f, left ? kPiF / 2.0f : 3.0f * kPiF / 2.0f);
    // The wall test starts from a point beside the player, not from the player, so a wall next to
    // the player need not block the kill. With flag 0x100 the point is nearer, 0.5 instead of 1.5.
    const Point4d from = along(pp, side, (player->flags3 & 0x100u) ? 0.5f : 1.5f);
    return !wallBetween(&from, ep);
}

bool mscai_actorCheckBreakNeck(Actor* player, Actor* enemy) {
    if (!player || !enemy) return false;
    // Enemies whose placement record marks the close single kill have a reach of their own, tune
    // value 197.
    const float reach = game_tune.getData(mscai_actorCheckCloseSingleStealth(enemy) ? 197 : 179);
    const Point4d* pp = player->getPosition();
    if (!msc_checkCylinderVolume(pp, enemy->getPosition(), reach, 2.0f)) return false;
    // The wall test runs from one collider radius in front of the enemy, so a wall between that
    // point and the player rules the kill out.
    const Point4d front = along(enemy->getPosition(), enemy->getFacing(), enemy->collider.currRadius);
    return !wallBetween(&front, pp);
}

bool mscai_actorCheckGrabJumpDown(Actor* player, Actor* enemy) {
    if (!player || !enemy || player->objClass != kObjPlayer) return false;
    const bool training = level_isTrainingLevel();
    const Point4d* pp = player->getPosition();
    // Training levels allow half as much distance again, both across and in height.
    if (!msc_checkCylinderVolume(pp, enemy->getPosition(), training ? 12.0f : 8.0f, training ? 30.0f : 20.0f))
        return false;
    const u32 tag = player->collider.wallTag & 0x1Fu;
    // The low five bits of the wall tag must be 10 to 13; on any other wall the jump is not
    // offered.
    if (tag < 10 || tag > 13) return false;
    const float cliff = static_cast<Player*>(player)->cliffDir;
    // The enemy has to lie within 35 degrees of the cliff's direction as seen from the player.
    if (msc_getAngleDiff(msc_getAngle(pp, enemy->getPosition()), cliff) > 0.61086524f) return false;
    // An enemy facing up to 135 degrees away from that direction is accepted; one looking more
    // squarely back toward the player is not.
    return msc_getAngleDiff(enemy->getFacing(), cliff) <= 3.0f * kPiF / 4.0f;
}

bool mscai_actorCheckStealthCombo(Actor* player, unsigned kind, bool* wrongKey) {
    *wrongKey = false;
    if (!player || player->objClass != kObjPlayer || !gPadManager) return false;
    // Type 0xFFFF: no controller in port 0.
    if (!gPadManager->getKeyRecord(0, 0) || !gPadManager->getKeyRecord(0, 1) || gPadManager->getPadType(0) == 0xFFFF)
        return false;
    const u64 pressed = gPadManager->getNewKeyDown(0, false);
    // No new key is not a mistake: wrongKey stays false and the player may still answer.
    if (!pressed) return false;
    Player* p = static_cast<Player*>(player);
    if (kind > 2) return false;
    // The victim for a kind sits one slot further on, so kinds 0 to 2 read slots 1 to 3.
    Actor* victim = actorOf(p->stealthLocks[kind + 1]);
    if (!victim) return false;
    // A value with one bit set has nothing in common with itself less one: 8 and 7 give 0, while
    // 12 and 11 give 8. So one single key other than the victim's first is wrong, but several at
    // once go on to the full key check.
    if ((pressed & (pressed - 1)) == 0 && pressed != victim->stealthKeys[0]) {
        *wrongKey = true;
        return false;
    }
    if (!victim->checkStealthAttackKeys()) return false;
    p->setAimTarget(victim->handle, 0.0f);
    return true;
}

bool mscai_actorCheckNoDamage(Actor* a, float damage) {
    if (!a || a->objClass != kObjPlayer) return false;
    if (Game::fPlayer1SecretCodeActiveFlags0 & 0x400u) return true;
    // Only a fatal blow during a running grab is held off: with 10 hit points left, a damage of 10
    // gives true and 9 gives false. Outside a grab animation the grab counts as over, so the blow
    // lands.
    return a->life.hitPoints - damage <= 0.0f && !mscai_actorIsGrabOver(a);
}

// ---- state queries ------------------------------------------------------------------------

bool mscai_actorIsProneDown(Actor* a) {
    EngObj3D* m = modelOf(a);
    if (!m) return false;
    const bool body = a->objClass == kObjPlayer || a->objClass == kObjNpc;
    // The joint to read depends on the skeleton: 11 for players and NPCs, 1 for other classes. A
    // facing of -1 is what counts as prone.
    return m->getJointFacing(body ? 11 : 1, 0) == -1;
}

bool mscai_actorHasArmorLeft(Actor* a) {
    if (!a || (a->objClass != kObjPlayer && a->objClass != kObjNpc)) return false;
    Inventory* inv = a->getInventory();
    // Armour must remain in the inventory, and bit 0x8000 of the cut-off parts must be clear; with
    // that bit set, the count no longer matters.
    return inv && inv->armorCount != 0 && !(a->cutOffParts & 0x8000u);
}

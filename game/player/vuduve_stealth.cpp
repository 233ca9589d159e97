// The player's stealth victims: a lone unaware enemy or a close group,
// ordered from left to right, each with the keys that kill it in the kill
// combo; their release, the eighth-frame checks, the grab target a stealth
// grab would take and the key flash that cycles over the victims.
#include <cmath>

#include "camera/camera.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "npc/npc.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/vuduve.h"
#include "sound/sound.h"
#include "tSystem/sysStatus.h"

namespace {

// Up to four victims sit in stealthLocks, each actor holding its own slot number in stealthLock,
// with the number taken in stealthLockCnt. The single and group checks fill an empty set, from one
// enemy or from the two left-most of a group. updateStealthLocks then drops the whole set on the
// release button or, on one frame in eight, once a victim no longer qualifies. The grab target and
// the key flash read the slots without changing them, so they follow whatever a release leaves
// behind.
constexpr float kPiF = 3.14159265f;
constexpr u32 kReleaseButton = 1024;
// The hit enemy takes entry 0, so at most 63 neighbours fit; the scan stops once the list is full.
constexpr u32 kMaxCandidates = 64;

Actor* victimOf(ObjHandle* h) { return actor_of(h); }

// Relies on the order of the move mode values: a mode added between kMoveStealth and kMoveRoof
// counts as stealth too.
bool stealthMode(u32 m) { return m >= kMoveStealth && m <= kMoveRoof; }

bool enemyOrDummy(const _Obj* o) { return o && (o->objClass == kObjNpc || o->objId == kObjIdDummy); }

void playAt(const Point4d* at) {
    if (gSoundManager && at) gSoundManager->playSound(0, at, nullptr);
}

// Puts an actor into the next slot.
bool takeVictim(Player* p, ObjHandle* h) {
    // The slot is the count itself, not the first empty one, so the filled slots must be 0 to
    // count - 1. Both callers start from a count of 0.
    Actor* a = victimOf(h);
    if (!a || p->stealthLockCnt >= 4) return false;
    const u8 slot = p->stealthLockCnt;
    p->stealthLocks[slot] = h;
    a->setStealthLock(static_cast<eStealthLock>(slot));
    p->stealthLockCnt++;
    return true;
}

bool dummySees(Actor* a, Player* p) { return a->objId == kObjIdDummy && mscai_actorDummyCanSeeVud(a, p); }

}  // namespace

// ---- slots --------------------------------------------------------------------------------

bool Player::initStealthLocks() {
    // Clears the player's side only: no actor is told, unlike in releaseStealthLocks, and
    // killComboStage stays as it is.
    for (ObjHandle*& s : stealthLocks) s = nullptr;
    stealthLockCnt = 0;
    return true;
}

// Empties one slot without moving the others down, so a victim in slot 1 stays there with a count
// of 1. Changes nothing when the handle yields no actor or the actor holds no lock.
bool Player::removeStealthLock(ObjHandle* h) {
    Actor* a = victimOf(h);
    if (!a || a->stealthLock == kStealthLockNone) return false;
    a->endStealthAttackKeyFlash();
    // Read before the lock is set to none, since it tells which slot to empty.
    const u32 slot = a->stealthLock;
    a->setStealthLock(kStealthLockNone);
    if (slot < 4) stealthLocks[slot] = nullptr;
    if (stealthLockCnt > 0) stealthLockCnt--;
    return true;
}

bool vuduve_removeStealthLock(Player* p, eStealthLock s) {
    if (!p || s >= 4 || !p->stealthLocks[s]) return false;
    return p->removeStealthLock(p->stealthLocks[s]);
}

// Gives up the whole set and ends the kill combo stage. A slot whose actor is gone is cleared as
// well. The flash state is reset by updateStealthLockFlash when it next sees a count of 0.
bool Player::releaseStealthLocks() {
    for (ObjHandle*& s : stealthLocks) {
        if (Actor* a = victimOf(s)) a->setStealthLock(kStealthLockNone);
        s = nullptr;
    }
    stealthLockCnt = 0;
    killComboStage = kKillComboNone;
    return true;
}

bool Player::removeStealthLocks() { return releaseStealthLocks(); }

// ---- taking victims -----------------------------------------------------------------------

bool Player::checkSingleStealthLock(ObjHandle* h) {
    // The tests come before the sound and the end of the path threads, so a refusal changes
    // nothing. With a count of 0 and an actor at hand, takeVictim then succeeds in slot 0.
    _Obj* o = h ? h->obj : nullptr;
    if (!enemyOrDummy(o) || stealthLockCnt != 0) return false;
    Actor* a = victimOf(h);
    if (!a || a->alertState == kAlertCombat) return false;
    if (moveMode == kMoveRoof && !vuduve_canRoofLock(this, h)) return false;
    if (moveMode == kMoveStealth && dummySees(a, this)) return false;
    playAt(a->getPosition());
    path.killAllThreads();
    return takeVictim(this, h);
}

// Bits 19 to 21 of word236 must be exactly 0: a word of 0x80000 reads as 1 there and rules out the
// swap. vuduve_doubleVariantOfWord reads the same bit positions but also maps 2 to 7 onto 0.
bool vuduve_secondVictimSwapsKeys(bool hasTaiaha, s32 testStealthCombo, bool training, bool placedEnemy,
                                  u32 word236) {
    return hasTaiaha && testStealthCombo != 0 && !training && placedEnemy && ((word236 >> 19) & 7u) == 0;
}

// Gathers h and its qualifying neighbours, sorts them from left to right and takes the first two.
// h is not sure of a slot: with two neighbours further left, those two are taken instead. Fewer
// than two candidates returns false before a slot, a sound or the path is touched.
bool Player::checkGroupStealthLock(ObjHandle* h) {
    _Obj* o = h ? h->obj : nullptr;
    if (!enemyOrDummy(o) || stealthLockCnt != 0 || !gObjManager) return false;
    Actor* first = victimOf(h);
    if (!first || !mscai_actorCheckGroupStealthKillable(first)) return false;
    // The hit enemy meets the rule its neighbours meet (alive, not fighting):
    // an enemy in combat is never taken, in a group or alone.
    if (first->objClass == kObjNpc && (first->life.hitPoints <= 0.0f || first->alertState == kAlertCombat)) return false;
    if (moveMode == kMoveRoof && !vuduve_canRoofLock(this, h)) return false;
    ObjHandle* list[kMaxCandidates];
    unsigned char count = 0;
    list[count++] = h;
    const float reach = game_tune.getData(148);
    for (ObjHandle* c = gObjManager->getFirstObj(); c && count < kMaxCandidates; c = obj_next(c)) {
        if (c == h || !enemyOrDummy(c->obj)) continue;
        Actor* a = victimOf(c);
        if (!a || !mscai_actorCheckGroupStealthKillable(a)) continue;
        if (a->objId == kObjIdDummy && (mscai_actorDummyCanSeeVud(a, this) || a->posture == kPosturePinned)) continue;
        if (a->objClass == kObjNpc && (a->life.hitPoints <= 0.0f || a->alertState == kAlertCombat)) continue;
        // Measured from the hit enemy, not from the neighbour found last, so a chain of close
        // enemies does not stretch the group.
        if (!msc_checkCylinderVolume(first->getPosition(), a->getPosition(), reach, 1.0f)) continue;
        list[count++] = c;
    }
    if (count < 2) return false;
    ObjHandle* ordered[kMaxCandidates];
    unsigned char n = 0;
    while (count > 0) ordered[n++] = vuduve_groupStealthRemoveLeftMost(list, &count);
    // Stops at two although four slots exist; the key sets below cover slots 0 and 1 only.
    for (unsigned char i = 0; i < n && stealthLockCnt < 2; i++) takeVictim(this, ordered[i]);
    if (Actor* v0 = victimOf(stealthLocks[0])) v0->setStealthAttackKeys(64, kNoKey, kNoKey, kNoKey);
    if (Actor* v1 = victimOf(stealthLocks[1])) {
        // The word is read through lobBase, so a dummy or an NPC without one passes placed as
        // false, which rules out the swap by itself.
        const bool placed = v1->objClass == kObjNpc && v1->lobBase;
        const u32 word = placed ? lob_word(v1->lobBase, kLobOffRespawn) : 0;
        if (vuduve_secondVictimSwapsKeys(inventory.hasWeapon(kWeaponTaiaha), game.debug.testStealthCombo,
                                         level_isTrainingLevel(), placed, word))
            v1->setStealthAttackKeys(128, 64, kNoKey, kNoKey);
        else
            v1->setStealthAttackKeys(32, 128, kNoKey, kNoKey);
    }
    if (Actor* v0 = victimOf(stealthLocks[0])) playAt(v0->getPosition());
    path.killAllThreads();
    return true;
}

// Repeated calls yield the list from left to right. The loop in checkGroupStealthLock ends because
// a call on a non-empty list lowers count by one.
ObjHandle* vuduve_groupStealthRemoveLeftMost(ObjHandle** list, unsigned char* count) {
    if (!list || !count || *count == 0) return nullptr;
    Player* p = gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
                    ? static_cast<Player*>(gPlayer1Handle->obj)
                    : nullptr;
    Camera* cam = gCameraManager ? gCameraManager->getCamera() : nullptr;
    Point4d view(0.0f, 0.0f, 0.0f, 1.0f);
    float ref = 0.0f;
    if (p && p->moveMode == kMoveRoof) {
        // On the roof, left and right are judged from the player along cliffDir, whatever the
        // camera shows.
        view = *p->getPosition();
        ref = p->cliffDir;
    } else if (cam) {
        // Left and right as the player sees them on the screen.
        view = *cam->getPosition();
        ref = cam->getLookDir();
    }
    auto rel = [&](ObjHandle* h) {
        _Obj* o = h ? h->obj : nullptr;
        // Without a 3D object the viewpoint stands in, so the angle call still gets a point to
        // work on.
        const Point4d* at = o && o->is3D() ? static_cast<Obj3D*>(o)->getPosition() : &view;
        return msc_getSignedAngleDiff(msc_getAngle(&view, at), ref);
    };
    unsigned char best = 0;
    float bestR = rel(list[0]);
    for (unsigned char i = 1; i < *count; i++) {
        const float r = rel(list[i]);
        if (msc_towardLeft(bestR, r)) {
            best = i;
            bestR = r;
        }
    }
    ObjHandle* out = list[best];
    // Closes the gap and keeps the order of the rest: with three handles and best at 1, entry 2
    // moves to 1 and count drops to 2.
    for (unsigned char i = best; i + 1 < *count; i++) list[i] = list[i + 1];
    (*count)--;
    return out;
}

// ---- every frame --------------------------------------------------------------------------

bool Player::updateStealthLocks() {
    if (stealthLockCnt == 0) return true;
    const u64 pressed = gPadManager ? gPadManager->getNewKeyDown(0, false) : 0;
    // Looked at on every frame with victims, ahead of the eighth-frame test. In stealth mode the
    // button waits until the grab is over, and in no mode does it break a kill combo that has
    // started.
    if (!(flags2 & kPlayerFlags2Hidden) && (pressed & kReleaseButton) && killComboStage == kKillComboNone &&
        (moveMode != kMoveStealth || mscai_actorIsGrabOver(this))) {
        releaseStealthLocks();
        if (lookAtMode == kLookAtLock || lookAtMode == kLookAtTgtLock) stopLookAt();
        return true;
    }
    // Passes on frames 2, 10, 18 and so on, so a victim can stay locked for some frames after it
    // stopped qualifying.
    if ((game.frameCounter & 7) != 2) return true;
    if (!isAttacking() && !(status & kPlayerStatusGrab) && !stealthMode(moveMode)) {
        releaseStealthLocks();
        return true;
    }
    for (u32 i = 0; i < 4; i++) {
        ObjHandle* h = stealthLocks[i];
        if (!h) continue;
        Actor* a = victimOf(h);
        bool fail = false;
        if (vuduve_checkRemoveStealthLock(this, h)) {
            // Goes first because it ends the victim's key flash, a call releaseStealthLocks does
            // not make itself. One failing victim then costs the whole set.
            removeStealthLock(h);
            fail = true;
        } else if (a && moveMode == kMoveStealth && dummySees(a, this)) {
            // This test also runs during a kill combo, whereas vuduve_checkRemoveStealthLock
            // returns false once a combo has begun.
            fail = true;
        }
        if (fail) {
            releaseStealthLocks();
            break;
        }
    }
    return true;
}

// Demands a lock already held, so it chooses among victims and takes no new one. The move mode
// then decides which kind of grab must be possible.
bool Player::checkStealthGrab(ObjHandle* h) {
    _Obj* o = h ? h->obj : nullptr;
    Actor* a = victimOf(h);
    if (!enemyOrDummy(o) || !a || a->stealthLock == kStealthLockNone || a->life.hitPoints <= 0.0f) return false;
    if (!msc_checkCylinderVolume(getPosition(), a->getPosition(), 10.0f, 30.0f)) return false;
    switch (moveMode) {
    case kMoveStealth: return mscai_actorCheckBreakNeck(this, a);
    case kMoveWall: return mscai_actorCheckGrabNailToWall(this, a);
    case kMoveRoof: return mscai_actorCheckGrabJumpDown(this, a);
    default: return false;
    }
}

bool Player::updateGrabTarget() {
    // Cleared first, so leaving the stealth modes or failing the checks drops the old target.
    grabTarget = nullptr;
    if (!stealthMode(moveMode)) return true;
    if (stealthLocks[0]) {
        if (checkStealthGrab(stealthLocks[0])) grabTarget = stealthLocks[0];
    } else if (gObjManager) {
        // Slot 0 can be empty while slot 1 is held, after a single removal. The scan still finds
        // that victim, because checkStealthGrab rejects whatever has no lock; the first match in
        // object order wins.
        for (ObjHandle* c = gObjManager->getFirstObj(); c; c = obj_next(c)) {
            if (checkStealthGrab(c)) {
                grabTarget = c;
                break;
            }
        }
    }
    if (game.debug.debugPlayer)
        sysStatus::Print("grab target %d\n", grabTarget && grabTarget->obj ? static_cast<int>(grabTarget->obj->objId) : -1);
    return true;
}

// Runs through three states: slot 255 means no flash is chosen, a time above 0 is the pause before
// the chosen slot flashes, and a time of 0 with a chosen slot means waiting for its flash to
// finish.
bool Player::updateStealthLockFlash() {
    if (stealthLockCnt == 0) {
        stealthFlashSlot = 255;
        stealthFlashTime = 0.0f;
        return true;
    }
    if (stealthFlashTime > 0.0f) {
        stealthFlashTime -= game.frameTime;
        if (stealthFlashTime < 0.0f) {
            stealthFlashTime = 0.0f;
            if (stealthFlashSlot < 4)
                if (Actor* a = victimOf(stealthLocks[stealthFlashSlot])) a->startStealthAttackKeyFlash();
        }
        return true;
    }
    if (stealthFlashSlot != 255) {
        const u32 s = stealthFlashSlot;
        Actor* cur = s < 4 ? victimOf(stealthLocks[s]) : nullptr;
        // A victim that has gone leaves cur null, so the cycle moves on at once instead of waiting
        // for its flash.
        if (cur && !cur->isStealthAttackKeyFlashDone()) return true;
        if (cur) cur->endStealthAttackKeyFlash();
        // The search wraps to slot 0 once s + 1 reaches 3, so slot 3 is
        // only reached from a search starting at 0.
        const u32 next = s + 1 >= 3 ? 0 : s + 1;
        // With victims in 0 and 1, the search from 0 starts at 1 and finds it; from 1 it starts at
        // 2, finds nothing, and the second loop goes back to 0. A lone victim in 0 is found again
        // by that second loop and so flashes repeatedly.
        int found = -1;
        for (u32 i = next; i <= 3 && found < 0; i++)
            if (stealthLocks[i]) found = static_cast<int>(i);
        if (found < 0 && next != 0)
            for (u32 i = 0; i <= s && i < 4 && found < 0; i++)
                if (stealthLocks[i]) found = static_cast<int>(i);
        if (found >= 0) {
            stealthFlashSlot = static_cast<u8>(found);
            stealthFlashTime = 0.25f;
        } else {
            stealthFlashSlot = 255;
            stealthFlashTime = 0.0f;
            for (ObjHandle* h : stealthLocks)
                if (Actor* a = victimOf(h)) a->endStealthAttackKeyFlash();
        }
        return true;
    }
    // The first flash starts without the pause, and only from slot 0.
    if (Actor* a = victimOf(stealthLocks[0])) {
        stealthFlashSlot = 0;
        stealthFlashTime = 0.0f;
        a->startStealthAttackKeyFlash();
    }
    return true;
}

// ---- the roof and removal -----------------------------------------------------------------

bool vuduve_canRoofLock(Player* p, ObjHandle* enemy) {
    // Measures from a point 0.5 ahead of the player along cliffDir and accepts what lies within 90
    // degrees of that direction. With cliffDir 0 and the player at x 0, z 0, an enemy at z 2
    // passes and one at z 0.3 does not.
    _Obj* o = enemy ? enemy->obj : nullptr;
    if (!p || !o || !o->is3D()) return false;
    const Point4d* pp = p->getPosition();
    const Point4d edge(pp->x + 0.5f * std::sin(p->cliffDir), pp->y, pp->z + 0.5f * std::cos(p->cliffDir), 1.0f);
    const float h = msc_getAngle(&edge, static_cast<Obj3D*>(o)->getPosition());
    return msc_getAngleDiff(h, p->cliffDir) <= kPiF / 2.0f;
}

// True means the victim must go. A started kill combo or a handle without a 3D object gives false,
// so neither costs a lock here.
bool vuduve_checkRemoveStealthLock(Player* p, ObjHandle* enemy) {
    if (!p || p->killComboStage != kKillComboNone) return false;
    _Obj* o = enemy ? enemy->obj : nullptr;
    if (!o || !o->is3D()) return false;
    Obj3D* e = static_cast<Obj3D*>(o);
    // Tested before distance and mode, so a dead actor is dropped in whichever move mode the
    // player is.
    if (victimOf(enemy) && e->life.hitPoints <= 0.0f) return true;
    const float r = game_tune.getData(124) + 2.0f;
    const Point4d* pp = p->getPosition();
    switch (p->moveMode) {
    case kMoveWall: return !msc_checkCylinderVolume(pp, e->getPosition(), r, 10.0f);
    case kMoveStealth: return !msc_checkCylinderVolume(pp, e->getPosition(), r, 100.0f);
    case kMoveRoof:
        return !msc_checkCylinderVolume(pp, e->getPosition(), r, 100.0f) || !vuduve_canRoofLock(p, enemy);
    // Other modes are not judged by distance; updateStealthLocks releases the set itself when the
    // player is not attacking, grabbing or in a stealth mode.
    default: return false;
    }
}

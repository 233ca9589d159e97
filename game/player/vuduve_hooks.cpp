/*
 * Answers what other systems ask about player 1 and applies the switches and saved state they hand
 * him. Most functions fetch him afresh through gPlayer1Handle and have a fixed answer for when he
 * is absent, so no pointer to him is kept here. Trainer switches go either into his training block
 * or into three file-scope flags, which need a reset of their own. Dummy results live in the
 * Extras of the level's objects and are read and cleared by walking the object list. Weapon
 * restore and pickup meet in the inventory: a weapon restored as stolen is one the pickup check
 * later looks for.
 */
#include "player/vuduve_hooks.h"

#include <algorithm>
#include <cmath>

#include "camera/camera.h"
#include "char/chrHier.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/anmcmd.h"
#include "flow/game.h"
#include "flow/levelload.h"
#include "levelobj/extras.h"
#include "levelobj/ladder.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/combosfx.h"
#include "player/player.h"
#include "player/vuduve.h"
#include "player/vuduve_internal.h"
#include "script/frontend.h"

namespace {

constexpr float kPi = 3.14159265f;

bool fVuduveTraining4SwordPractice = false;
bool fVuduveTraining4DirToFCombo = false;
bool fVuduveTraining2SingleStealthPractice = false;
Point4d fVuduveLadderDetectPos(0, 0, 0, 1);

Player* player() { return vuduve_playerOf(gPlayer1Handle); }

// The is3D test has to come before the static_cast, which checks nothing at run time.
Obj3D* obj3dOf(ObjHandle* h) { return h && h->obj && h->obj->is3D() ? static_cast<Obj3D*>(h->obj) : nullptr; }

float xzDistSq(const Point4d* a, const Point4d* b) {
    const float dx = a->x - b->x, dz = a->z - b->z;
    return dx * dx + dz * dz;
}

// The first practice dummy of a lock group; null for a group of 3 or more or
// one without a dummy.
Obj3D* firstLockedDummy(Player* p, unsigned int g) {
    if (!p || g >= 3) return nullptr;
    const PlayerLock& l = p->locks[g];
    for (u32 i = 0; i < l.count; i++)
        if (Obj3D* o = obj3dOf(l.members[i]); o && o->objId == kObjIdDummy) return o;
    return nullptr;
}

// The dummy's hit flag: 1 once the player's blow or arrow landed.
u32 dummyHitCount(Obj3D* o) {
    const Extras* e = o ? extras_of(o->handle) : nullptr;
    return e ? e->dummyLockedHit : 0;
}

// All three enemy senses share this answer. Nobody notices a hidden player or one in a kill combo.
// A grab made in a mode from stealth to roof hides him only from the objects in target and
// grabTarget, so other enemies may still notice him.
bool senses(Npc* n) {
    Player* p = player();
    if (!p) return true;
    if ((p->flags2 & kPlayerFlags2Hidden) || p->killComboStage != kKillComboNone) return false;
    EngObj3D* m = p->getEngObj3D();
    const bool grab = m && m->hierCount && m->isGrabAnim(0);
    if (p->moveMode < kMoveStealth || p->moveMode > kMoveRoof || !grab) return true;
    ObjHandle* h = n ? n->handle : nullptr;
    return h != p->target && h != p->grabTarget;
}

}  // namespace

// Assigning a fresh value wipes every field, so the two settings that must outlive a reset are
// copied out first and put back. The permission arrays then get 1, the value that vuduveMaxLock(3)
// and vuduveOnlyCombo(-1) also write to open their groups and combos.
void PlayerTraining::reset() {
    const u32 keepMax = maxStealthLocks, keepStealthBreak = stealthBreakForbidden;
    *this = PlayerTraining{};
    maxStealthLocks = keepMax;
    stealthBreakForbidden = keepStealthBreak;
    for (u32& g : groupEnabled) g = 1;
    for (u32& c : comboEnabled) c = 1;
    for (u32& s : stealthEnabled) s = 1;
    weaponSelectAllowed = 1;
}

void PlayerTraining::resetCollisions() { mscobj_clearAllGongHitCnt(); }

// These three flags lie outside PlayerTraining, so its reset() doesn't reach them and a player
// reset has to call this too.
void vuduve_resetTrainingSwitches() {
    fVuduveTraining4SwordPractice = fVuduveTraining4DirToFCombo = fVuduveTraining2SingleStealthPractice = false;
}

// ---- trainers ----------------------------------------------------------------------------

bool vuduveMotionFreeze(bool on) {
    Player* p = player();
    if (!p) return false;
    p->training.motionFreeze = on ? 1 : 0;
    return true;
}

// n is how many lock groups stay open, counted from group 0: 1 gives 1, 0, 0 and 2 gives 1, 1, 0.
// Any other value but 0, negatives included, opens all three. Only 0 also drops the locks he
// holds; 1 and 2 leave existing locks alone.
bool vuduveMaxLock(int n) {
    Player* p = player();
    if (!p) return false;
    u32* g = p->training.groupEnabled;
    if (n == 0) {
        bool any = false;
        for (const PlayerLock& l : p->locks) any = any || l.count;
        if (any) p->removeLocks();
        g[0] = g[1] = g[2] = 0;
    } else if (n == 1) {
        g[0] = 1, g[1] = g[2] = 0;
    } else if (n == 2) {
        g[0] = g[1] = 1, g[2] = 0;
    } else {
        g[0] = g[1] = g[2] = 1;
    }
    return true;
}

// -1 opens all ten combos and 0 to 9 leaves just that one open. Any other number changes nothing
// but still returns true.
bool vuduveOnlyCombo(int n) {
    Player* p = player();
    if (!p) return false;
    if (n == -1) {
        for (u32& c : p->training.comboEnabled) c = 1;
    } else if (n >= 0 && n <= 9) {
        for (int i = 0; i < 10; i++) p->training.comboEnabled[i] = i == n ? 1 : 0;
    }
    return true;
}

// Trainers say what is allowed while the field holds what is forbidden, hence the inversion here
// and in the next three setters. They return true even without a player, unlike
// vuduveMotionFreeze.
bool vuduveLockBreak(bool allowed) {
    if (Player* p = player()) p->training.lockBreakForbidden = !allowed;
    return true;
}
bool vuduveStealthBreak(bool allowed) {
    if (Player* p = player()) p->training.stealthBreakForbidden = !allowed;
    return true;
}
bool vuduveEnableFarAttacks(bool allowed) {
    if (Player* p = player()) p->training.farAttacksForbidden = !allowed;
    return true;
}
// This writes stealthBreakForbidden as well, so it overrides an earlier vuduveStealthBreak, and
// the later of the two calls wins.
bool vuduveStealthLockBreak(bool allowed) {
    if (Player* p = player()) p->training.stealthLockBreakForbidden = p->training.stealthBreakForbidden = !allowed;
    return true;
}
bool vuduveWeaponSelect(bool on) {
    if (Player* p = player()) p->training.weaponSelectAllowed = on;
    return true;
}

bool vuduve_training4EnableSwordPractice(bool on) {
    fVuduveTraining4SwordPractice = on;
    return true;
}
bool vuduve_training4EnableDirToFCombo(bool on) {
    fVuduveTraining4DirToFCombo = on;
    return true;
}
bool vuduve_training2EnableSingleStealthPractice(bool on) {
    fVuduveTraining2SingleStealthPractice = on;
    return true;
}
// The switch counts only on level 5 with sword practice on; everywhere else the answer is true,
// whatever the switch holds.
bool vuduve_training4DirToFComboEnabled() {
    if (game.levelManager.level == 5 && fVuduveTraining4SwordPractice) return fVuduveTraining4DirToFCombo;
    return true;
}
bool vuduve_training2SingleStealthPractice() { return fVuduveTraining2SingleStealthPractice; }
bool vuduve_training4SwordPractice() { return fVuduveTraining4SwordPractice; }

bool vuduveNearLockedDummy(unsigned int g) {
    Player* p = player();
    Obj3D* d = firstLockedDummy(p, g);
    return d && xzDistSq(d->getPosition(), p->getPosition()) < 4.0f;
}

// Groups 3 and up hold nothing: answered 0, as the dummy-near check does, rather than read past the three groups.
u32 vuduveLockedDummyHit(unsigned int g) { return dummyHitCount(firstLockedDummy(player(), g)); }

// Takes the largest value of either counter over all objects: one with 2 and 1 and another with 0
// and 3 give 3. vuduveResetDummyHit must zero both counters, or the old maximum would stay.
u32 vuduveHighestDummyBodyHitCnt() {
    u32 most = 0;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (const Extras* e = extras_of(h)) most = std::max({most, u32{e->dummyHighHits}, u32{e->animIdx}});
    return most;
}
bool vuduveDummyHeadHit() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (const Extras* e = extras_of(h); e && e->dummyHighHits) return true;
    return false;
}
// Clears the counters of every object that has Extras, not only of dummies, and does so even when
// there is no player.
bool vuduveResetDummyHit() {
    if (Player* p = player()) p->training.enemyHits = 0;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (Extras* e = extras_of(h)) {
            e->dummyLockedHit = 0;
            e->dummyHighHits = e->animIdx = 0;
        }
    return true;
}
bool vuduveResetDummies() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        Obj3D* o = obj3dOf(h);
        // The class test makes the cast to Actor below valid. A dummy that has a parent is left as
        // it is.
        if (!o || o->objId != kObjIdDummy || o->objClass < kObjActor || o->parent) continue;
        Actor* a = static_cast<Actor*>(o);
        a->reset();
        a->setAnimation(0, 0x10000, 4, 0, 0, 1.0f);
        if (Extras* e = extras_of(h)) practiceDummy_reset(e);
    }
    return true;
}

bool vuduveIsIdle() {
    Player* p = player();
    return p && (p->anim == kAnimIdle || p->anim == kAnimStealthIdle);
}

bool vuduveAddRaven() {
    Player* p = player();
    ObjHandle* h = game.objManager.createObj(kObjSpirit, "RAVEN", spiritRavenThread_Main, static_cast<eObjId>(30),
                                             "characters\\raven\\simple.nim");
    if (!h) return false;
    // Without a player, or with his spirit list full, the raven still exists but isn't added to
    // him, and the answer stays true.
    if (p && p->spiritCount < Player::kMaxSpirits) p->addSpirit(h);
    return true;
}

// ---- front end ---------------------------------------------------------------------------

bool vuduveCanSelectWeapon(eWeapon w) {
    Player* p = player();
    if (!p || !p->inventory.hasWeapon(w)) return false;
    // Having the weapon isn't enough: it must be on his back or in his hand, which rules out
    // dropped and stolen ones. The bow also needs at least one arrow.
    const eWeaponStatus s = p->inventory.getWeaponStatus(w);
    if (s != kWeaponOnBack && s != kWeaponInHand) return false;
    return w != kWeaponBow || p->inventory.getArrowCnt() > 0;
}

bool vuduveCanChangeWeapon() { return true; }

// ---- enemies -----------------------------------------------------------------------------

bool vuduve_npcCanSee(Npc* n) { return senses(n); }
bool vuduve_npcCanSense(Npc* n) { return senses(n); }
bool vuduve_npcCanHear(Npc* n) { return senses(n); }

bool vuduve_checkNpcKilledLevelChallenge(Npc* n) {
    if (!n || n->lock == kLockNone) return false;
    // This call counts the kill as well as reading the counter, so the function must run once for
    // each kill. Enemies that weren't locked return earlier and don't count.
    if (game.levelManager.raiseChallengeCounter(LevelManager::kCounterLockedKills) < 9) return false;
    game.levelManager.setLevelChallengeDone(4, true, 0.25f);
    return true;
}

// ---- saved games -------------------------------------------------------------------------

bool vuduve_loadWeaponStatus(Player* p, eWeapon w, eWeaponStatus s, Point4d position, float facing) {
    if (!p || !p->inventory.hasWeapon(w)) return false;
    if (s == kWeaponDropped || s == kWeaponStolen) {
        p->inventory.dropWeapon(w);
        // Only a stolen weapon keeps its saved facing; a dropped one lies at yaw 0.
        const float yaw = s == kWeaponStolen ? facing : 0.0f;
        if (Hier* h = p->inventory.getWeaponHier(w)) {
            // It lies where it was saved: the free hierarchy's own place, which
            // every update builds the joints from, not the drop at his feet.
            h->freePosition = Vector4d(position.x, position.y, position.z, 1.0f);
            h->freeAngles[0] = h->freeAngles[2] = 0.0f;
            h->freeAngles[1] = yaw;
            h->freeVelocity = Vector4d(0.0f, 0.0f, 0.0f, 0.0f);
            // Its root joint shows it there at once, before the next update.
            if (h->jointCount) {
                // vuduve_checkPickupWeapon reads a stolen weapon's place from this matrix. The
                // rows hold the axes and row 3 the position: a yaw of pi/2 turns row 2, the z
                // axis, to (1, 0, 0).
                Matrix& m = h->joints[0].world;
                m = Matrix::Identity();
                m.m[0][0] = m.m[2][2] = std::cos(yaw);
                m.m[0][2] = -std::sin(yaw);
                m.m[2][0] = std::sin(yaw);
                m.m[3][0] = position.x, m.m[3][1] = position.y, m.m[3][2] = position.z, m.m[3][3] = 1.0f;
            }
        }
    }
    // Written after the drop, so that the saved status is the one that stands.
    p->inventory.setWeaponStatus(w, s);
    return true;
}

// Puts him straight into ladder mode, with no climbing on. vuduve_setLadderDetectPos must run
// first, or the alignment gets the initial (0, 0, 0, 1) or an earlier ladder's spot.
bool vuduve_restoreLadderMode(Player* p) {
    if (!p) return false;
    p->moveMode = kMoveLadder;
    p->setAnimation(kAnimLadderIdle, 0x90000, 4, 0, 0, 1.0f);
    p->status |= 0x2000100u;
    p->flags2 |= 64u;
    p->velocity = Vector3d(0, 0, 0);
    mscai_actorAlignToLadder(p, &fVuduveLadderDetectPos);
    return true;
}

bool vuduve_setLadderDetectPos(float x, float y, float z, float w) {
    fVuduveLadderDetectPos = Point4d(x, y, z, w);
    return true;
}
Point4d vuduve_getLadderDetectPos() { return fVuduveLadderDetectPos; }
// Hands out the variable itself, so a write through the pointer changes what
// vuduve_restoreLadderMode uses.
Point4d* vuduve_ladderDetectPos() { return &fVuduveLadderDetectPos; }

// ---- the player's own update -------------------------------------------------------------

u32 vuduveDefend_SelectThread() {
    Player* p = player();
    if (!p || p->currWeapon == kWeaponBow || p->currWeapon == kWeaponNone) return 999;
    Camera* c = gCameraManager ? gCameraManager->getCamera() : nullptr;
    if (!c || c->target != p->handle) return 999;
    const u64 held = gPadManager ? gPadManager->getKeyDown(0) : 0;
    return (held & Game::fPlayer1BlockKey) ? 11 : 999;
}

bool vuduve_checkPickupWeapon(Player* p, eWeapon w) {
    if (!p || p->inventory.getWeaponStatus(w) != kWeaponStolen) return false;
    Point4d at;
    // The bow is an object of its own and has a position; the other weapons are placed by their
    // hierarchy's root joint.
    if (w == kWeaponBow) {
        Obj3D* b = obj3dOf(p->bow);
        if (!b || !b->getEngObj3D() || !b->getEngObj3D()->hierCount) return false;
        at = *b->getPosition();
    } else {
        Hier* h = p->inventory.getWeaponHier(w);
        if (!h || !h->jointCount) return false;
        const Matrix& m = h->joints[0].world;
        at = Point4d(m.m[3][0], m.m[3][1], m.m[3][2], 1.0f);
    }
    const Point4d* me = p->getPosition();
    // 16 is squared, so the weapon must lie within 4 units on the ground and 4 in height. The
    // angle test below then accepts only the half circle in front of him, 90 degrees to either
    // side.
    if (xzDistSq(&at, me) > 16.0f || std::fabs(at.y - me->y) > 4.0f) return false;
    return msc_getAngleDiff(p->getFacing(), msc_getAngle(me, &at)) <= kPi / 2.0f;
}

bool vuduveCheckSpawnPickupWeapon(Actor* a) {
    Player* p = a && a->objClass == kObjPlayer ? static_cast<Player*>(a) : nullptr;
    if (!p) return false;
    bool spawned = false;
    for (eWeapon w : {kWeaponSword, kWeaponTaiaha, kWeaponAxe, kWeaponBow}) {
        if (p->inventory.getWeaponStatus(w) != kWeaponStolen || !vuduve_checkPickupWeapon(p, w)) continue;
        // Stealth must end before moveMode is overwritten, because this test reads the old mode.
        if (p->moveMode >= kMoveStealth && p->moveMode <= kMoveRoof) p->endStealthMode();
        p->moveMode = kMoveNormal;
        path_pushCurrent();
        p->path.killAllThreads();
        spawned = p->path.spawnThread(vuduveThread_PickupWeapon, w) != nullptr;
        path_popCurrent();
    }
    return spawned;
}

bool vuduve_exitHeader(Player* p) {
    if (!p) return false;
    if (gPadManager) gPadManager->resetKeyRecords(0);
    if (game.debug.textMessageOn && IngameTextMessageDone(3) && !IngameTextMessageDone(4) &&
        !gPlayerMoveCheckList.isDone(33))
        game.levelManager.postTextMessage(4, 0.25f);
    // The vertical speed is kept, so only his movement along the ground stops.
    p->velocity.x = p->velocity.z = 0.0f;
    anmcmd_exitHeader();
    return true;
}

// The aim beam of the right stick and its sweep sounds, and the player's
// lock groups.
#include <cmath>
#include <initializer_list>

#include "char/engObj3D.h"
#include "collis/msc.h"
#include "combat/anmcmd.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/vuduve.h"
#include "player/vuduve_hooks.h"
#include "player/playerlock.h"
#include "sound/sound.h"

namespace {

// Turns the right stick into a beam that sweeps round the player and gathers what it touches into
// three lock groups. PlayerLockBeam::update turns and lengthens the beam, then checkHit walks the
// object list and passes new hits through canAddLock, resolveLock and addLock. Player::updateLocks
// works on the same groups from the other side: it drops members that are lost and picks the
// current group. Membership is held twice, in a group's member list and in the object's own lock
// field, so the two must change together. The beam's init has to run first, since it reads reach,
// fan and height from the tuning table.
constexpr float kStickCentred = 99999.0f;
constexpr float kPi = 3.14159265f;
constexpr u32 kKindDummy = 66;

u32 vud_weapon(Player* p) { return p->currWeapon; }
u32 vud_anim(Player* p) { return p->anim; }
u32 vud_moveMode(Player* p) { return p->moveMode; }
bool vud_header(Player* p) { return p->activeHeader != nullptr; }
bool vud_grabAnim(Player* p) {
    EngObj3D* m = p->getEngObj3D();
    return m && m->hierCount && m->isGrabAnim(0);
}
// The class test has to come first, because the cast to Npc is only valid once it has passed.
bool vud_canBeTargeted(Obj3D* o) { return o->objClass == kObjNpc && static_cast<Npc*>(o)->canBeTargeted != 0; }

// In degrees the centres are 67.5, 292.5 and 180 with half-widths of 112.5, 112.5 and 135,
// measured from the player's facing. The zones overlap, so two or more can sound at once. Handle
// -3 means that no sound is playing.
constexpr PlayerLockBeamSound::Zone aBeamZones[PlayerLockBeamSound::kZones] = {
    {138, -3, 1.1780972f, 1.9634954f},
    {139, -3, 5.1050882f, 1.9634954f},
    {140, -3, 3.1415927f, 2.3561945f},
};

}  // namespace

// ---- sweep sounds ----------------------------------------------------------

bool PlayerLockBeamSound::stop() {
    // The handles are cleared even without a sound manager, so a later update starts fresh sounds
    // instead of steering old ones.
    for (Zone& z : zones) {
        if (z.handle != -3 && gSoundManager) gSoundManager->stopSound(z.handle, 99999u);
        z.handle = -3;
    }
    return true;
}

bool PlayerLockBeamSound::init() {
    // Must come before the table is copied in below: the copy overwrites the handles with -3, and
    // a sound still running could then no longer be stopped.
    stop();
    owner = nullptr;
    lastAngle = 0.0f;
    lastActive = 0;
    for (int i = 0; i < kZones; i++) zones[i] = aBeamZones[i];
    return true;
}

// Gives 0 outside the zone, and inside it a volume that climbs from just above 512 at the edge to
// 1024 at the centre. Straight ahead in the first zone d is 67.5 of 112.5 degrees, so v is 0.4 and
// the volume 716. Exactly on the edge v is 0 and the zone is silent.
int PlayerLockBeamSound::zoneVolume(const Zone& z, float relAngle) {
    const float d = msc_getAngleDiff(relAngle, z.centre);
    if (!(d <= z.halfWidth)) return 0;
    float v = 1.0f - d / z.halfWidth;
    if (v > 1.0f) v = 1.0f;
    return v > 0.0f ? static_cast<int>(v * 512.0f + 512.0f) : 0;
}

// Starts, steers or stops one sound per zone. The angle is taken relative to the owner's facing,
// so owner must be set before the call; without an owner, or with the stick centred, it counts as
// 0.
bool PlayerLockBeamSound::update(bool active, float stickAngle) {
    if (!gSoundManager) return false;
    float r = 0.0f;
    if (stickAngle != kStickCentred && owner)
        r = msc_normalizeAngle(msc_getSignedAngleDiff(stickAngle, owner->getFacing()));
    // The sweep is measured only when the previous call was active too. Otherwise lastAngle
    // belongs to an earlier sweep, and the first frame would jump in pitch.
    const float s = active && lastActive ? msc_getAngleDiff(r, lastAngle) : 0.0f;
    float pitch = std::fabs(s) / 0.3f;
    if (pitch > 1.0f) pitch = 1.0f;
    // A sweep of 0.3 radians or more per call gives the full 65535. Less 32768 below, no movement
    // bends the pitch to -32768, 0.15 radians to about the middle and 0.3 to 32767.
    const int p = static_cast<int>(pitch * 65535.0f);
    for (Zone& z : zones) {
        const int volume = active ? zoneVolume(z, r) : 0;
        if (volume > 0) {
            if (z.handle != -3) {
                gSoundManager->setSoundTargetVolume(z.handle, volume, 4);
                gSoundManager->setSoundTargetPitchBend(z.handle, p - 32768, 4);
            } else {
                // Volume and pitch are first set on the next call, once there is a handle. If the
                // start yields -3, the zone simply tries again next time.
                z.handle = gSoundManager->playSound(z.soundId, 0, -1, &SoundManager::defaultAdvancedSettings);
            }
        } else if (z.handle != -3) {
            gSoundManager->stopSound(z.handle, 99999u);
            z.handle = -3;
        }
    }
    lastActive = active ? 1u : 0u;
    lastAngle = r;
    return true;
}

// ---- beam ------------------------------------------------------------------

float PlayerLockBeam::easeLength(float curr, float full, float speed, float deadZone) {
    // A dead zone of the whole stick or more would divide by zero or turn the
    // reach round; such a stick does not reach out at all.
    const float f = deadZone < 1.0f ? (speed - deadZone) / (1.0f - deadZone) : 0.0f;
    // Each call closes a quarter of the gap to the wanted reach, whatever the frame time. With a
    // full reach of 10, speed 0.6 and dead zone 0.2, f is 0.5 and the goal 5, so from 0 the length
    // goes to 1.25 and then 2.19.
    return curr + (full * f - curr) * 0.25f;
}
// ---- what the player's record answers ----------------------------------------

namespace {

constexpr u64 kKeyDropAll = 1024;
// Indexed by group, as are the tints below: group 0 answers to 64, group 1 to 128 and group 2 to
// 32. The order has to follow kLock0 to kLock2.
constexpr u32 aGroupKeys[3] = {64, 128, 32};
constexpr Rgba aGroupTints[3] = {Rgba(128, 255, 128, 128), Rgba(255, 200, 200, 128), Rgba(255, 128, 128, 128)};

// Gives null for a null handle, for a handle whose object is gone and for an object that is not
// 3D, so one test by the caller covers all three.
Obj3D* obj3dOf(ObjHandle* h) {
    _Obj* o = h ? h->obj : nullptr;
    return o && o->is3D() ? static_cast<Obj3D*>(o) : nullptr;
}

// Null when there is no player object yet or the handle holds something else, so callers test the
// result before use.
Player* thePlayer() {
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    return o && o->objClass == kObjPlayer ? static_cast<Player*>(o) : nullptr;
}

// True on one frame in eight (0, 8, 16 and so on). The costlier tests share this one clock, so the
// groups and the player check on the same frames.
bool isCheckFrame() { return (game.frameCounter & 7u) == 0; }

// Members a group of this weapon may hold.
u32 lockCapacity(u32 weapon) {
    // With three groups this makes at most 3, 6 or 9 locks in all. A weapon not listed gets 0,
    // which makes canAddLock refuse everything.
    switch (weapon) {
    case kWeaponSword: case kWeaponBow: case kWeaponNone: return 1;
    case kWeaponTaiaha: return 2;
    case kWeaponAxe: return 3;
    default: return 0;
    }
}

bool lockBreakForbidden() {
    const Player* p = thePlayer();
    return p && p->training.lockBreakForbidden;
}
bool groupEnabled(u32 g) {
    // Without a player, or for a value that is no group, the answer is yes. resolveLock asks this
    // only in a training level.
    const Player* p = thePlayer();
    return !p || g >= 3 || p->training.groupEnabled[g];
}
bool buttonPressed(u64 mask) {
    // Counts only a key that went down this frame, and none on the frame the game is unpaused. One
    // bit of the mask is enough.
    return gPadManager && !game_unpausedThisFrame() && (gPadManager->getNewKeyDown(0, false) & mask) != 0;
}
void challengeDone(int challenge) { game.levelManager.setLevelChallengeDone(challenge, true, 0.25f); }

}  // namespace

// ---- one group ---------------------------------------------------------------

bool PlayerLock::init() {
    // Touches only the group. Objects that were members keep their own lock mark, so clearGroups
    // resets those marks before it calls this.
    for (ObjHandle*& m : members) m = nullptr;
    centerObj = nullptr;
    centerPoint = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    count = 0;
    return true;
}

bool PlayerLock::setCenter() {
    // Stores a copy of the position, so the point goes stale as the object moves and needs
    // renewing through update. With no centre object it falls back to the world origin.
    Obj3D* c = obj3dOf(centerObj);
    centerPoint = c ? *c->getPosition() : Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    return true;
}

// Compares squared distances on the ground plane, so height plays no part and no root is needed.
// On a tie the earlier member wins; with no fitting member the result is null.
ObjHandle* PlayerLock::findNearest(bool aliveOnly) {
    Player* p = thePlayer();
    if (!p || count == 0) return nullptr;
    ObjHandle* best = nullptr;
    float bestSqr = 0.0f;
    for (u32 i = 0; i < count; i++) {
        Obj3D* o = obj3dOf(members[i]);
        if (!o || (aliveOnly && o->life.hitPoints <= 0.0f)) continue;
        const float d = msc_getXZDistanceSqr(p->getPosition(), o->getPosition());
        if (!best || d < bestSqr) {
            best = members[i];
            bestSqr = d;
        }
    }
    return best;
}

// Measures an angle seen from the player, not a distance. If the tuned limit were 45 degrees, a
// centre at 10 and a member at 60 would count as too far, however close they stand to each other.
// If the player or either object is missing, nothing is too far.
bool PlayerLock::checkTooFarFromCenterObj(ObjHandle* h) {
    Player* p = thePlayer();
    Obj3D* o = obj3dOf(h);
    Obj3D* c = obj3dOf(centerObj);
    if (!p || !o || !c) return false;
    const float degrees = game_tune.getData(vud_weapon(p) == kWeaponTaiaha ? 145 : 144);
    const float limit = msc_normalizeAngle(degrees * kPi / 180.0f);
    return !msc_isAngleDiffLessThan(msc_getAngle(p->getPosition(), c->getPosition()),
                                    msc_getAngle(p->getPosition(), o->getPosition()), limit);
}

// Keeps a centre for as long as the group has members, and on check frames lets go of members that
// have drifted too far round the player from that centre.
bool PlayerLock::update() {
    if (count == 0) centerObj = nullptr;
    auto choose = [&] {
        centerObj = findNearest(true);
        // A group in which everyone is dead still needs a centre, so the nearest dead member is
        // taken when no living one is left.
        if (!centerObj) centerObj = findNearest(false);
    };
    if (count && !centerObj) choose();
    Player* p = thePlayer();
    if (count && isCheckFrame() && p) {
        Obj3D* c = obj3dOf(centerObj);
        // The limit of 36 is a squared distance, so the centre is chosen again once it is more
        // than 6 units away: at 7 units the value is 49.
        if (!c || c->life.hitPoints <= 0.0f || msc_getXZDistanceSqr(p->getPosition(), c->getPosition()) > 36.0f)
            choose();
    }
    if (isCheckFrame() && p && !(level_isTrainingLevel() && lockBreakForbidden())) {
        const u32 w = vud_weapon(p);
        if ((w == kWeaponTaiaha || w == kWeaponAxe) && centerObj && count >= 2) {
            // The members to drop are collected first, because removeLock closes up the member
            // list and changes count while the loop would still be reading them. It also calls
            // update again, which may drop some of the same handles; those are then refused, since
            // their lock is already kLockNone.
            ObjHandle* far[kMaxMembers];
            u32 n = 0;
            for (u32 i = 0; i < count; i++)
                if (members[i] != centerObj && checkTooFarFromCenterObj(members[i])) far[n++] = members[i];
            for (u32 i = 0; i < n; i++) p->removeLock(far[i]);
        }
    }
    return setCenter() || true;
}

// Rebuilds the list without h in the old order and fills the tail with null. Callers normally go
// through Player::removeLock, which also releases the player's current and target lock when a
// group runs empty.
bool PlayerLock::remove(ObjHandle* h) {
    ObjHandle* kept[kMaxMembers] = {};
    u32 n = 0;
    bool found = false;
    for (u32 i = 0; i < count; i++) {
        if (members[i] == h) {
            found = true;
            continue;
        }
        kept[n++] = members[i];
    }
    if (Obj3D* o = obj3dOf(h); o && found) {
        o->setLock(kLockNone);
        o->lockTime = 0.0f;
    }
    // Has to be cleared before update runs below, so that update picks a new centre from the
    // remaining members at once.
    if (centerObj == h) centerObj = nullptr;
    if (!found) return false;
    for (u32 i = 0; i < kMaxMembers; i++) members[i] = kept[i];
    count = static_cast<u8>(n);
    update();
    return true;
}

// ---- the player's groups -----------------------------------------------------

bool Player::initLocks() {
    setLock(kLockNone);
    timeInLock = 0.0f;
    for (PlayerLock& l : locks) l.init();
    return true;
}

// Says only that some group has room, not that a given object may join it; resolveLock settles
// that.
bool Player::canAddLock() {
    const u32 cap = lockCapacity(vud_weapon(this));
    for (const PlayerLock& l : locks)
        if (l.count < cap) return true;
    return false;
}

// Puts the object into group g and keeps list and mark in step. The tint and the sound come before
// the room check, so they happen even if the group turns out to be full and the result is false.
bool Player::addLock(ObjHandle* h, eLock g) {
    Obj3D* o = obj3dOf(h);
    if (g >= kLock3 || !o) return false;
    o->setColor(aGroupTints[g], 12);
    if (gSoundManager) gSoundManager->playSound(0, o->getPosition(), &SoundManager::defaultAdvancedSettings);
    bool added = false;
    PlayerLock& l = locks[g];
    if (l.count < PlayerLock::kMaxMembers) {
        l.members[l.count++] = h;
        // Runs while the newcomer's mark is still unset. If it arrives unlocked, the angle check
        // in update therefore cannot throw it out in this same call, because removeLock refuses an
        // object that names no group.
        l.update();
        o->lockTime = 0.0f;
        o->setLock(g);
        // The first lock of all becomes the current one. Later additions leave the player's choice
        // alone.
        if (lock == kLockNone) {
            lockChangeTimer = 0.5f;
            setLock(g);
        }
        added = true;
    }
    u32 all = 0;
    for (const PlayerLock& k : locks) all += k.count;
    const u32 w = vud_weapon(this);
    // These totals mean that all three groups are full: three of two for the taiaha, three of
    // three for the axe.
    if (w == kWeaponTaiaha && all == 6) challengeDone(18);
    if (w == kWeaponAxe && all == 9) challengeDone(22);
    return added;
}

// True when h and at least one member of g fit into the beam's fan together, each taken as a
// circle of 0.5. An empty group gives false, so callers test for that case separately.
bool Player::findSameLock(ObjHandle* h, eLock g) {
    Obj3D* o = obj3dOf(h);
    if (!o || g >= kLock3) return false;
    // The beam's full reach, not how far it has grown this sweep.
    const Fan fan(*getPosition(), lockBeam.direction, lockBeam.length, lockBeam.fanAngle);
    const Circle mine(*o->getPosition(), 0.5f);
    const PlayerLock& l = locks[g];
    for (u32 i = 0; i < l.count; i++) {
        Obj3D* m = obj3dOf(l.members[i]);
        if (!m) continue;
        const Circle other(*m->getPosition(), 0.5f);
        if (msc_areCirclesWithinFan(&mine, &other, &fan)) return true;
    }
    return false;
}

// Earlier groups win. If group 0 is empty, h opens it even when it stands right beside a member of
// group 1. If group 0 has room but h does not fit in with it, group 1 is tried, then group 2, and
// after that h stays unlocked.
eLock Player::resolveMultipleLock(ObjHandle* h) {
    const u32 cap = vud_weapon(this) == kWeaponTaiaha ? 2u : 3u;
    for (eLock g : {kLock0, kLock1})
        if (locks[g].count < cap && (locks[g].count == 0 || findSameLock(h, g))) return g;
    if (locks[2].count >= cap) return kLockNone;
    if (locks[2].count == 0) return kLock2;
    return findSameLock(h, kLock2) ? kLock2 : kLockNone;
}

eLock Player::resolveLock(ObjHandle* h) {
    const u32 w = vud_weapon(this);
    eLock g = kLockNone;
    if (w == kWeaponTaiaha || w == kWeaponAxe) {
        g = resolveMultipleLock(h);
    } else {
        // The other weapons lock one object per group, so the first empty group is taken and
        // nearness does not matter.
        for (eLock k : {kLock0, kLock1, kLock2})
            if (locks[k].count == 0) {
                g = k;
                break;
            }
    }
    // A group that the training has switched off ends the search; no other group is tried in its
    // place.
    if (g != kLockNone && level_isTrainingLevel() && !groupEnabled(g)) return kLockNone;
    return g;
}

// The object's own mark decides which group is searched, so an object whose mark does not match
// the list is left where it is.
bool Player::removeLock(ObjHandle* h) {
    Obj3D* o = obj3dOf(h);
    if (!o) return false;
    const eLock g = o->lock;
    if (g >= kLock3) return false;
    if (!locks[g].remove(h)) return false;
    // An empty group must not stay current or targeted, or later code would aim at its centre,
    // which has fallen back to the origin.
    if (locks[g].count == 0) {
        if (g == lock) setLock(kLockNone);
        if (g == tgtLock) {
            setTgtLock(kLockNone);
            if (lookAtMode == kLookAtTgtLock) stopLookAt();
        }
    }
    return true;
}

namespace {

// Empties group g (any group for kLockNone) through every object that names it.
void clearGroups(Player* p, eLock g) {
    // The first pass goes through removeLock, so the player's current and target lock are released
    // as groups empty.
    if (gObjManager)
        for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
            Obj3D* o = obj3dOf(h);
            if (!o || o->lock >= kLock3) continue;
            if (g == kLockNone || o->lock == g) p->removeLock(h);
        }
    for (int i = 0; i < 3; i++) {
        if (g != kLockNone && i != g) continue;
        // The second pass catches members the first one missed, such as one whose mark named a
        // different group, and then resets the group itself.
        PlayerLock& l = p->locks[i];
        for (u32 k = 0; k < l.count; k++)
            if (Obj3D* o = obj3dOf(l.members[k])) o->setLock(kLockNone);
        l.init();
    }
}

}  // namespace

bool Player::removeLock(eLock g) {
    // kLockNone is refused here, although clearGroups would read it as all groups. Dropping
    // everything goes through removeLocks.
    if (g >= kLock3) return false;
    clearGroups(this, g);
    return true;
}

bool Player::removeLocks() {
    setLock(kLockNone);
    clearGroups(this, kLockNone);
    return true;
}

bool Player::changeLock(eLock g) {
    // An empty group can't become current, since it has no centre to face.
    if (g >= kLock3 || locks[g].count == 0) return false;
    setLock(g);
    return true;
}

// Points into the player's own group, so the caller must not keep it as a snapshot: the next
// update writes a new centre there. Null without a current lock.
Point4d* Player::getLockCenter() { return lock < kLock3 ? &locks[lock].centerPoint : nullptr; }

float Player::getLockLookTargetDir() {
    return lock < kLock3 ? msc_getAngle(getPosition(), &locks[lock].centerPoint) : getFacing();
}

float Player::getTgtLockLookTargetDir() {
    return tgtLock < kLock3 ? msc_getAngle(getPosition(), &locks[tgtLock].centerPoint) : targetDir;
}

float vuduve_getMaxAttackDistance(Player* p) {
    switch (vud_weapon(p)) {
    case kWeaponSword: return game_tune.getData(132);
    case kWeaponTaiaha: return game_tune.getData(149);
    case kWeaponAxe: return game_tune.getData(150);
    case kWeaponBow: return game_tune.getData(152);
    case kWeaponNone: return game_tune.getData(151);
    default: return 100.0f;
    }
}

// True when the lock on h should go. The order matters: height and distance drop even a living
// object, then an active header can hold the lock, and only after that does death count.
bool vuduve_checkRemoveLock(Player* p, ObjHandle* h) {
    Obj3D* o = obj3dOf(h);
    if (!p || !o || o == p || o->lock == kLockNone) return false;
    const Point4d* pp = p->getPosition();
    const Point4d* op = o->getPosition();
    if (!(p->flags2 & kPlayerFlags2OnStairs) && std::fabs(op->y - pp->y) > 10.0f) return true;
    const bool bow = vud_weapon(p) == kWeaponBow;
    // A training level that forbids breaking locks switches off this distance test, but neither
    // the height test above nor the bow's own test below.
    if (!(level_isTrainingLevel() && lockBreakForbidden()) && !bow &&
        !msc_checkCylinderVolume(pp, op, game_tune.getData(121), game_tune.getData(122)))
        return true;
    if (bow) {
        // The bow measures to the object's foot and allows twice its beam reach, so with a reach
        // of 20 the lock lasts out to 40.
        const Point4d base(op->x, o->getBottomY(), op->z, 1.0f);
        if (!msc_checkCylinderVolume(pp, &base, 2.0f * game_tune.getData(127), 8.0f * game_tune.getData(123)))
            return true;
    }
    if (vud_header(p)) {
        Actor* a = o->objClass >= kObjNpc ? static_cast<Actor*>(o) : nullptr;
        // While a header is active the lock holds, unless the object is an actor in posture 6 or
        // 2.
        if (!a || (a->posture != 6 && a->posture != 2)) return false;
    }
    if (o->life.hitPoints > 0.0f) return false;
    if (bow) return true;
    if (o->objClass < kObjNpc) return false;
    const u32 posture = static_cast<Actor*>(o)->posture;
    // A dead actor stays locked in postures 0, 1, 4 and 7 and is dropped in the others. With the
    // bow, death alone has already been enough.
    return !(posture == 0 || posture == 1 || posture == 4 || posture == 7);
}

// Runs in a fixed order: the drop key, lost members, the state of the current group, then the
// choice of a new one. A dead player keeps the locks as they are.
bool Player::updateLocks() {
    if (life.hitPoints <= 0.0f) return true;
    if (!(status & kPlayerStatusNoControl) && !(level_isTrainingLevel() && lockBreakForbidden()) &&
        !(status & kPlayerStatusDropAllBlocked) && lock != kLockNone && buttonPressed(kKeyDropAll)) {
        removeLocks();
        if (lookAtMode == kLookAtLock || lookAtMode == kLookAtTgtLock) stopLookAt();
        if (gSoundManager) gSoundManager->playSound(469, getPosition(), &SoundManager::defaultAdvancedSettings);
    }
    if (isCheckFrame() && gObjManager)
        for (ObjHandle* h = gObjManager->getFirstObj(); h;) {
            // The next handle is fetched before the removal, so the walk does not depend on what
            // removeLock and resetKeys do.
            ObjHandle* next = obj_next(h);
            if (vuduve_checkRemoveLock(this, h)) {
                removeLock(h);
                resetKeys();
            }
            h = next;
        }
    bool changed = false;
    if (lock != kLockNone) {
        timeInLock += game.frameTime;
        // removeLock already clears lock when it empties the current group, so this catches a
        // group that was emptied some other way. Only then does the new choice below start the
        // change timer.
        if (lock < kLock3 && locks[lock].count == 0) {
            changed = true;
            setLock(kLockNone);
        }
    }
    for (eLock g : {kLock0, kLock1, kLock2}) {
        locks[g].update();
        // The first group with members wins, because lock is no longer kLockNone for the later
        // ones. They are still updated all the same.
        if (!vud_header(this) && lock == kLockNone && locks[g].count) {
            setLock(g);
            if (changed) lockChangeTimer = 0.5f;
        }
    }
    if (isCheckFrame() && !vud_header(this) && lock < kLock3) {
        auto anyAlive = [](const PlayerLock& l) {
            for (u32 i = 0; i < l.count; i++)
                if (Obj3D* o = obj3dOf(l.members[i]); o && o->life.hitPoints > 0.0f) return true;
            return false;
        };
        // When the current group holds only dead members, the first other group with a living one
        // takes over. If there is none, the current group stays.
        if (!anyAlive(locks[lock]))
            for (eLock g : {kLock0, kLock1, kLock2})
                if (g != lock && anyAlive(locks[g])) {
                    setLock(g);
                    lockChangeTimer = 0.5f;
                    break;
                }
    }
    lockChangeTimer -= game.frameTime;
    if (lockChangeTimer < 0.0f) lockChangeTimer = 0.0f;
    if (lockChangeTimer > 100.0f) lockChangeTimer = 100.0f;
    return true;
}

// Succeeds when the current group's key is pressed and its centre lies in direction dir. Only then
// does that group become the target lock; a failed check leaves tgtLock alone. Without a current
// lock, only direction 0 with key 64 passes.
bool vuduve_checkAttackOnCurrLock(Player* p, eDir dir) {
    if (p->lock >= kLock3) return dir == 0 && buttonPressed(64);
    const Point4d* centre = &p->locks[p->lock].centerPoint;
    if (game.debug.turnIfFarOn && dir != 0 &&
        !msc_checkCylinderVolume(p->getPosition(), centre, vuduve_getMaxAttackDistance(p), 2.0f))
        return false;
    if (vud_weapon(p) == kWeaponNone) return false;
    const u32 key = aGroupKeys[p->lock];
    // The key the animation-command code saved counts as a press.
    if (!(anmcmd_getKeySaved() & key) && !buttonPressed(key)) return false;
    if (mscai_getRelDir6(p->getFacing(), msc_getAngle(p->getPosition(), centre)) != dir) return false;
    p->setTgtLock(p->lock);
    return true;
}

// True when the target group's centre is out of the weapon's range, which is tested only with the
// debug switch on. With no weapon in hand it is true for any target group.
bool vuduve_checkChangeLockTurn(Player* p) {
    if (p->tgtLock >= kLock3) return false;
    if (vud_weapon(p) == kWeaponNone) return true;
    if (!game.debug.turnIfFarOn) return false;
    return !msc_checkCylinderVolume(p->getPosition(), &p->locks[p->tgtLock].centerPoint,
                                    vuduve_getMaxAttackDistance(p), 2.0f);
}
// ---- beam --------------------------------------------------------------------

namespace {

// The weapon's slots: reach, fan angle.
void beamSlots(u32 weapon, u32* reach, u32* fan) {
    switch (weapon) {
    case kWeaponAxe: *reach = 125; *fan = 129; break;
    case kWeaponTaiaha: *reach = 126; *fan = 130; break;
    case kWeaponBow: *reach = 127; *fan = 131; break;
    default: *reach = 124; *fan = 128; break;
    }
}

// Relies on the order of the move modes: a new one placed between kMoveStealth and kMoveRoof would
// count as stealth too.
bool stealthMode(u32 m) { return m >= kMoveStealth && m <= kMoveRoof; }
bool beamPaused(Player* p) {
    const u32 a = vud_anim(p);
    return a == 109 || a == 111 || a == 112 || a == 116;
}
bool stealthGrab(Player* p) { return vud_moveMode(p) == kMoveStealth && vud_grabAnim(p); }

}  // namespace

bool PlayerLockBeam::init(u32 weapon) {
    sound.init();
    u32 reachSlot, fanSlot;
    beamSlots(weapon, &reachSlot, &fanSlot);
    length = game_tune.getData(reachSlot);
    // The tuning table holds degrees, while the fan tests work in radians.
    fanAngle = msc_normalizeAngle(game_tune.getData(fanSlot) * kPi / 180.0f);
    height = game_tune.getData(123);
    direction = currLength = 0.0f;
    halfWidth = 1.0f;
    // This is 15 degrees per call, so a half turn of the beam takes 12 calls.
    turnSpeed = 0.2617994f;
    targetDirection = 0.0f;
    active = 0;
    return true;
}

bool PlayerLockBeam::activate() {
    active = 1;
    Player* p = thePlayer();
    if (gObjManager)
        for (ObjHandle* h = gObjManager->getFirstObj(); h;) {
            ObjHandle* next = obj_next(h);
            if (Obj3D* o = obj3dOf(h)) {
                if (o->objClass >= kObjNpc) o->beamTime = 0.0f;
                if (p && o->lock != kLockNone && o->life.hitPoints <= 0.0f) p->removeLock(h);
            }
            h = next;
        }
    return true;
}

bool PlayerLockBeam::deactivate() {
    // An inactive update gives all zones volume 0, which stops their sounds and makes the next
    // sweep start without a pitch jump.
    sound.update(false, 0.0f);
    active = 0;
    return true;
}

bool PlayerLockBeam::update() {
    Player* p = thePlayer();
    if (!p) return false;
    if (vuduve_isFlying()) {
        if (active) deactivate();
        return false;
    }
    // Returns without switching the beam off, so it carries on from the same direction and length
    // once the animation is over.
    if (beamPaused(p)) return false;
    if ((p->status & kPlayerStatusNoControl) || vud_moveMode(p) == kMoveLadder || p->killComboStage != 5) {
        if (active) deactivate();
        return false;
    }
    if (stealthGrab(p)) {
        if (active) deactivate();
        return false;
    }
    const float angle = gPadManager ? gPadManager->getRStickAngle(0) : kStickCentred;
    const float speed = gPadManager ? gPadManager->getRStickSpeed(0) : 0.0f;
    const bool aiming = (p->status & kPlayerStatusAiming) != 0;
    const bool wasActive = active != 0;
    if (!active && !aiming && angle != kStickCentred && speed >= 0.0f) {
        if (!(stealthMode(vud_moveMode(p)) && p->stealthLockCnt > 0)) {
            // The beam starts where the stick points; otherwise it would first swing round from
            // the last direction and touch everything on the way.
            direction = angle;
            activate();
        }
    }
    if ((wasActive || active) && (angle == kStickCentred || speed == 0.0f || aiming)) deactivate();
    // The owner must be known before the call, since the zones are measured from its facing. They
    // follow the stick itself, not the beam, which lags behind it.
    sound.owner = p;
    sound.update(active != 0, angle);
    if (!active) return true;
    targetDirection = angle == kStickCentred ? 0.0f : angle;
    direction = msc_normalizeAngle(direction);
    // Turns at most one step the shorter way, and takes the exact target once it is within a step,
    // so the beam can't swing to and fro across it.
    if (msc_getAngleDiff(direction, targetDirection) > turnSpeed)
        direction = msc_towardLeft(direction, targetDirection) ? msc_rotateLeft(direction, turnSpeed)
                                                               : msc_rotateRight(direction, turnSpeed);
    else
        direction = targetDirection;
    const float deadZone = gPadManager ? gPadManager->getStickDeadZone(0) : 0.0f;
    currLength = easeLength(currLength, length, speed, deadZone);
    checkHit();
    return true;
}

// Sorts out what can't be locked, tests the rest against the beam and locks new hits. beamTime is
// the time an object has been in the beam without a break, so leaving the beam sets it back to 0.
bool PlayerLockBeam::checkHit() {
    Player* p = thePlayer();
    if (!p || !gObjManager) return false;
    if (stealthGrab(p) || beamPaused(p)) return false;
    const u32 mode = vud_moveMode(p);
    const bool stealth = stealthMode(mode);
    const u32 weapon = vud_weapon(p);
    const Point4d* pp = p->getPosition();
    for (ObjHandle* h = gObjManager->getFirstObj(); h;) {
        ObjHandle* next = obj_next(h);
        Obj3D* o = obj3dOf(h);
        const ObjHandle* self = h;
        h = next;
        if (!o || o == p || o->objClass < kObjMscobj) continue;
        // The bow takes gongs, boars, targets and dummies in clear sight.
        if (o->objClass < kObjNpc && o->objId != kKindDummy && !vuduve_checkBowLock(p, const_cast<ObjHandle*>(self)))
            continue;
        if (o->life.hitPoints <= 0.0f) continue;
        if (mode != kMoveWall && mode != kMoveRoof && o->objClass == kObjNpc && !vud_canBeTargeted(o)) continue;
        if (o->parent == p->handle) continue;
        const float bottom = o->getBottomY();
        const float top = bottom + o->getCurrHeight();
        // An object counts if its height overlaps this band anywhere. In the normal modes
        // something lying less than 0.3 above the player's feet is passed over; sneaking reaches
        // far down and 4 units up.
        const float lo = stealth ? pp->y - 100.0f : pp->y + 0.3f;
        const float hi = stealth ? pp->y + 4.0f : pp->y + height;
        if (!(top >= lo && bottom <= hi)) {
            o->beamTime = 0.0f;
            continue;
        }
        if (!stealth && !(p->flags2 & kPlayerFlags2OnStairs) && std::fabs(bottom - pp->y) > 10.0f) {
            o->beamTime = 0.0f;
            continue;
        }
        const Circle circle(*o->getPosition(), 0.5f);
        bool hit = false;
        if (weapon == kWeaponSword || weapon == kWeaponBow || weapon == kWeaponNone) {
            const bool practice = game.levelManager.level == 3 && vuduve_training2SingleStealthPractice();
            const Ray ray(*pp, direction, practice ? 8.0f : currLength, 1.0f);
            hit = msc_checkRay2CircleCollision(&ray, &circle);
        } else if (weapon == kWeaponTaiaha || weapon == kWeaponAxe) {
            const Fan fan(*pp, direction, currLength, fanAngle);
            hit = msc_checkFan2CircleCollision(&fan, &circle);
        }
        // When sneaking, only the half circle in front of the player counts, 90 degrees to each
        // side.
        if (hit && mode == kMoveStealth)
            hit = msc_getAngleDiff(p->getFacing(), msc_getAngle(pp, o->getPosition())) <= kPi / 2.0f;
        if (!hit) {
            o->beamTime = 0.0f;
            continue;
        }
        if (stealth) {
            ObjHandle* h = const_cast<ObjHandle*>(self);
            // A group lock is tried first, and a single one only if that fails.
            if (!p->checkGroupStealthLock(h)) p->checkSingleStealthLock(h);
        } else {
            if (o->lock == kLockNone) o->setColor(Rgba(200, 200, 200, 128), 1);
            // Only the first frame of contact can lock. An object that enters while all groups are
            // full is not tried again when one frees up; the beam has to leave it and return.
            if (p->canAddLock() && o->lock == kLockNone && o->beamTime <= 0.0f) {
                const eLock g = p->resolveLock(const_cast<ObjHandle*>(self));
                if (g != kLockNone) p->addLock(const_cast<ObjHandle*>(self), g);
            }
        }
        o->beamTime += game.frameTime;
        if (o->beamTime > 5.0f) o->beamTime = 5.0f;
    }
    return true;
}

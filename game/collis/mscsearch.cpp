// Object searches over the object manager's lists, lines of sight, group,
// door and arena queries, and the controller and display-clock wrappers.
#include <cmath>

#include "collis/collision.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "env/envBase.h"
#include "flow/game.h"
#include "flow/levelload.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "obj/actor.h"
#include "obj/lobrecord.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"
#include "tSystem/sysDisplayEnv.h"
#include "player/spirit.h"

namespace {

// As a limit this switches a test off; as a heading it means "no direction".
constexpr float kIgnored = 99999.0f;

Point4d* positionOf(_Obj* o) { return o->is3D() ? static_cast<Obj3D*>(o)->getPosition() : o->getPosition(); }

// A fighting character (class 13 and up) that is attacking now.
bool attacking(_Obj* o) { return o->objClass >= kObjNpc && static_cast<Actor*>(o)->isAttacking(); }

float headingTo(const Point4d* from, const Point4d* to) {
    return msc_normalizeAngle(std::atan2(to->x - from->x, to->z - from->z));
}

// The height, distance and direction tests of the searches; a test is
// skipped when its limit (for the direction, the heading) is 99999.0 and
// `always` does not force it.
bool withinReach(const Point4d* pos, const Point4d* at, float maxDistance, float maxHeight, float heading,
                 float maxAngle, bool always) {
    // Limits are inclusive, so a point exactly at the maximum still passes. Distances are compared
    // squared to avoid the square root.
    if ((always || maxHeight != kIgnored) && std::fabs(pos->y - at->y) > maxHeight) return false;
    if ((always || maxDistance != kIgnored) && msc_getXZDistanceSqr(pos, at) > maxDistance * maxDistance) return false;
    // The angle is measured from the heading to the line running from pos to the candidate, so
    // maxAngle is half the width of the search cone.
    if (heading != kIgnored && msc_getAngleDiff(heading, headingTo(pos, at)) > maxAngle) return false;
    return true;
}

// Keeps the nearer candidate, the earlier on a tie; with the attack
// preference an attacker beats a non-attacker whatever their distances.
void consider(ObjHandle* h, float d, bool attacks, bool prefer, ObjHandle*& best, float& bestD, bool& bestAttacks) {
    if (best && prefer) {
        // Once an attacker is held, only a nearer attacker can replace it; the first attacker
        // found replaces a non-attacker even when it is farther away.
        if (attacks && !bestAttacks) {
            best = h, bestD = d, bestAttacks = attacks;
            return;
        }
        if (!attacks && bestAttacks) return;
    }
    if (!best || d < bestD) best = h, bestD = d, bestAttacks = attacks;
}

}  // namespace

bool mscai_searchCheck(ObjHandle* h, eSearch filter) {
    _Obj* o = h ? h->obj : nullptr;
    if (!o) return false;
    // The class or type is tested before each cast, since posture, hit points and attacks exist
    // only on the derived types. A value outside the list accepts every object, which the ladder
    // check relies on with -1.
    switch (filter) {
    case kSearchAny: return true;
    case kSearchStanding: return o->objClass >= kObjNpc && static_cast<Actor*>(o)->posture == kPostureStand;
    case kSearchLiving: return o->objClass >= kObjNpc && static_cast<Obj3D*>(o)->life.hitPoints > 0.0f;
    case kSearchGroundAttackable: return o->isActor() && mscai_actorIsGroundAttackable(static_cast<Actor*>(o));
    case kSearchGrabbable: return o->isActor() && mscai_actorIsGrabbable(static_cast<Actor*>(o));
    case kSearchAttacking: return attacking(o);
    default: return true;
    }
}

ObjHandle* mscai_findNearestObj(eObj type, Point4d* pos, float maxDistance, float maxHeight, float heading,
                                float maxAngle, eSearch filter) {
    // Classes below kObj3D are refused outright and find nothing, as do a null position and a
    // missing object manager.
    if (!gObjManager || !pos || type < kObj3D) return nullptr;
    ObjHandle* best = nullptr;
    float bestD = 0.0f;
    bool bestAttacks = false;
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
        _Obj* o = h->obj;
        if (o->objClass != type) continue;
        const Point4d* at = positionOf(o);
        if (!withinReach(pos, at, maxDistance, maxHeight, heading, maxAngle, false)) continue;
        if (!mscai_searchCheck(h, filter)) continue;
        // Attackers are preferred only when standing characters are searched for; otherwise
        // distance alone decides. The distance handed over is squared, which keeps the order the
        // same.
        consider(h, msc_getXZDistanceSqr(pos, at), filter == kSearchStanding && attacking(o),
                 filter == kSearchStanding, best, bestD, bestAttacks);
    }
    return best;
}

// Differs from the search by class in that the distance and height limits are enforced whatever
// their value. Only a heading of 99999.0 skips a test.
ObjHandle* mscai_findNearestObjWithId(eObjId kind, Point4d* pos, float maxDistance, float maxHeight, float heading,
                                      float maxAngle, eSearch filter) {
    if (!gObjManager || !pos) return nullptr;
    ObjHandle* best = nullptr;
    float bestD = 0.0f;
    bool bestAttacks = false;
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
        _Obj* o = h->obj;
        if (o->objId != kind || !o->is3D()) continue;
        const Point4d* at = positionOf(o);
        if (!withinReach(pos, at, maxDistance, maxHeight, heading, maxAngle, true)) continue;
        if (!mscai_searchCheck(h, filter)) continue;
        // The preference for attackers depends on the candidate's class here, not on the filter.
        consider(h, msc_getXZDistanceSqr(pos, at), attacking(o), o->objClass >= kObjNpc, best, bestD, bestAttacks);
    }
    return best;
}

// Looks for the living, standing guard nearest to the player's position, with no limit on
// distance, height or direction.
ObjHandle* mscai_findNearestNecroGuardToAttackVud() {
    if (!gObjManager || !gPlayer1Handle || !gPlayer1Handle->obj) return nullptr;
    const Point4d* p = positionOf(gPlayer1Handle->obj);
    ObjHandle* best = nullptr;
    float bestD = 0.0f;
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
        _Obj* o = h->obj;
        if (o->objClass != kObjNpc || !mscai_isNecroGuard(h)) continue;
        Actor* a = static_cast<Actor*>(o);
        if (a->life.hitPoints <= 0.0f || a->posture != kPostureStand) continue;
        const float d = msc_getXZDistanceSqr(positionOf(o), p);
        if (!best || d < bestD) best = h, bestD = d;
    }
    return best;
}

// True as soon as one living enemy or boss in the combat state passes all the tests, so the order
// of the list does not affect the answer.
bool mscai_checkNonArcherNmeInCombatStateNearPos(Point4d* pos, float radius, float halfHeight, eAlertState state,
                                                 bool needSight) {
    (void)state;  // only the combat state counts
    if (!gObjManager || !pos) return false;
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
        _Obj* o = h->obj;
        if (o->objClass != kObjNpc && o->objClass != kObjBoss) continue;
        Actor* a = static_cast<Actor*>(o);
        if (a->life.hitPoints <= 0.0f || a->alertState != kAlertCombat) continue;
        const Point4d* at = positionOf(o);
        if (!msc_checkCylinderVolume(pos, at, radius, halfHeight)) continue;
        // An archer is not left out altogether: it still counts within a radius of 10 and a height
        // of 3, on top of the caller's own limits.
        if (o->objClass == kObjNpc && static_cast<Npc*>(o)->isArcher() && !msc_checkCylinderVolume(pos, at, 10.0f, 3.0f))
            continue;
        // Sight is asked of class kObjNpc only; a boss within range counts without it.
        if (needSight && o->objClass == kObjNpc && !static_cast<Npc*>(o)->vuduveInLineOfSight()) continue;
        return true;
    }
    return false;
}

bool mscai_checkClearLineOfSight(Point4d* from, Point4d* to) {
    // With no environment loaded nothing can block the view, so the line counts as clear.
    if (!envBase::GetEnvironmentBase()) return true;
    CollideInput in{};
    in.start = *from;
    // The far end is raised by 1 so that the line does not end at the target's feet, where the
    // floor could block it. The start is used as given.
    in.end = Point4d(to->x, to->y + 1.0f, to->z, to->w);
    in.options = 1;
    return !game.envCollisionManager.TestLongSegment(in);
}

bool mscai_checkAllNpcsWithGroupIdDead(unsigned group) {
    // A group without any member gives false, so "all dead" is not reported for a wrong number or
    // before the group exists.
    bool any = false;
    for (ObjHandle* h = gObjManager ? gObjManager->getFirstObj() : nullptr; h; h = obj_next(h)) {
        if (h->obj->objClass != kObjNpc || static_cast<Npc*>(h->obj)->groupId != group) continue;
        any = true;
        if (static_cast<Obj3D*>(h->obj)->life.hitPoints > 0.0f) return false;
    }
    return any;
}

bool mscai_npcDeadAndNotMoving(Npc* n) {
    // Both conditions are needed: the pinned posture and the frozen flag. A null pointer gives
    // false.
    return n && n->posture == kPosturePinned && (n->flags2 & kFlags2Frozen);
}

// Unlike the group query, this is true when the list holds no character of the class at all.
bool mscai_npcAllDeadAndNotMoving() {
    for (ObjHandle* h = gObjManager ? gObjManager->getFirstObj() : nullptr; h; h = obj_next(h))
        if (h->obj->objClass == kObjNpc && !mscai_npcDeadAndNotMoving(static_cast<Npc*>(h->obj))) return false;
    return true;
}

bool mscai_isRavenTarget(ObjHandle* h) {
    Spirit* s = spirit_get();
    return h && s && s->target == h;
}

bool mscai_npcSetDoorEnemyStartingPos(Npc* n) {
    if (!mscai_actorIsEnemyDoorNpc(n) || !n->model) return false;
    // The door is matched by the id in the character's own record and must be near its present
    // position. If it or either of its two places is not found, the character is left where it is.
    Mscobj* door = mscobj_findNearestDoorWithInstanceId(lob_doorId(n->lobBase), n->getPosition(), 5.0f, 5.0f);
    Point4d a, b;
    if (!door || !levobjGetWayposPosition(door, 0, &a) || !levobjGetWayposPosition(door, 1, &b)) return false;
    // Between the door's two stored places, lifted clear of the floor.
    n->setPosition((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f + 0.1f, (a.z + b.z) * 0.5f);
    return true;
}

bool mscai_checkOtherDoorsOpen(unsigned doorId) {
    for (ObjHandle* h = gObjManager ? gObjManager->getFirstObj() : nullptr; h; h = obj_next(h)) {
        if (h->obj->objClass != kObjMscobj) continue;
        Mscobj* door = static_cast<Mscobj*>(static_cast<Obj3D*>(h->obj));
        // The door with the given id is skipped, so a door can ask this about the others without
        // its own state counting.
        if (!mscobj_isDoorId(static_cast<eObjId>(door->objId)) || doorGetId(door) == doorId) continue;
        // Opening, open, or told to open.
        if (door->state == 1 || door->state == 3 || (door->path.signals & kSignalActivate)) return true;
    }
    return false;
}

// Says whether another enemy may come out, judged by the number still alive. The two outputs are
// only ever set to true here, so the caller must start them at false. Either may be null.
bool mscai_letArenaDoorEnemyOut(bool* tooMany, bool* few) {
    if (Game::fArenaTimeAttack || !level_isArenaLevel()) return false;
    u32 living = 0;
    for (ObjHandle* h = gObjManager ? gObjManager->getFirstObj() : nullptr; h; h = obj_next(h))
        if (h->obj->objClass == kObjNpc && static_cast<Obj3D*>(h->obj)->life.hitPoints > 0.0f) living++;
    // Nine or more living sets tooMany and refuses. Seven or eight allows it with no flag set, and
    // six or fewer allows it and sets few.
    if (living >= 9) {
        if (tooMany) *tooMany = true;
        return false;
    }
    if (living < 7 && few) *few = true;
    return true;
}

bool mscai_isUndead(ObjHandle* h) {
    if (!h || !h->obj) return false;
    const u32 k = h->obj->objId;
    return (k >= 47 && k <= 50) || k == 70;
}

bool mscai_isLeftAttack(unsigned height) { return height == 1 || height == 2 || height == 3 || height == 4 || height == 7; }

unsigned mscai_actorGetAttackDir(Actor* a, Point4d* point) {
    // The facing and the heading to the point are passed on together, so the result is relative to
    // the actor, not to the world.
    return mscai_getRelDir6(a->getFacing(), headingTo(a->getPosition(), point));
}

bool mscai_isButtonPressed(unsigned char pad, unsigned long mask, bool flag) {
    // The press that closed a pause does not count.
    return gPadManager && !game_unpausedThisFrame() && (gPadManager->getNewKeyDown(pad, flag) & mask) != 0;
}

bool mscai_isButtonTapped(unsigned char pad, unsigned long mask) {
    // The pad module keeps the previous keys of controller 0 only.
    (void)pad;
    // A tap is reported on release: a button of the mask was down before and none of the mask's
    // buttons is down now. Holding a second button of the same mask delays it.
    return gPadManager && (fPrevKeyDown & mask) && !(gPadManager->getKeyDown(0) & mask);
}

unsigned mscai_getVblankCnt() {
    const sysDisplayEnv* d = sysDisplayEnv::DisplayEnv();
    // Without a display environment the answer is 1 rather than 0, so code that advances by this
    // count still moves on.
    return d ? static_cast<unsigned>(d->GetRecentVblanks()) : 1;
}

// The enemy's senses and limits: hearing and seeing the player, the
// background sight search, creatures and arrows heard, the hearing buffer,
// the leash, free steps, the archer's aim and the walk height.
#include <cmath>

#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/vuduve_hooks.h"
#include "tSystem/sysDisplayEnv.h"

namespace {

// Decides what an enemy hears and sees, how far it may stray and whether it can step or climb on
// the way to its target. Most ranges come from numbered tuning slots read through this helper, and
// distances are mostly compared squared to avoid a root. Sight takes two steps:
// updateVuduveVisibility runs a line search over several frames and stores the result, and
// canSeeVuduve combines that stored answer with distance, height and angle. Walking height works
// in a similar way, with initWalkY recording the start of a walk and computeWalkY using it
// afterwards.
float tuneOf(u32 slot) { return game_tune.getData(slot); }
constexpr float kDegPerRad = 57.2957795f;

Actor* player() { return actor_of(gPlayer1Handle); }
// A range test on the enumeration, so a mode inserted between kMoveStealth and kMoveRoof becomes a
// stealth mode too.
bool stealthMode(const Actor* p) { return p->moveMode >= kMoveStealth && p->moveMode <= kMoveRoof; }
const Point4d* posOf(_Obj* o) { return o && o->is3D() ? static_cast<Obj3D*>(o)->getPosition() : nullptr; }

}  // namespace

bool Npc::canHearVuduve(float dist) {
    Actor* p = player();
    if (!p || !game.debug.npcHearing || mscai_actorEnemyDoorNpcComingOut(this) || !vuduve_npcCanHear(this)) return false;
    const unsigned m = mscai_actorCheckMove(p);
    if (stealthMode(p) || p->moveMode == kMoveLadder || p->anim == 111 || p->anim == 116) return false;
    // Movement results 0 and 3 are not heard at all; result 1 is heard only from an armed player,
    // as the next test shows.
    if (m == 0 || m == 3) return false;
    const bool unarmed = p->currWeapon == kWeaponNone;
    if (unarmed && m == 1) return false;
    const Point4d* me = getPosition();
    const Point4d* at = p->getPosition();
    const float d2 = msc_getDistanceSqr(me, at);
    // Positive when the enemy stands higher than the player; the height tests depend on this sign.
    const float dy = me->y - at->y;
    float low, high;
    // A non-zero argument replaces both tuned ranges; 0 asks for the tuned ones.
    if (dist != 0.0f) {
        low = high = dist;
    } else if (isArcher()) {
        low = tuneOf(219), high = tuneOf(220);
    } else if (objId == 71) {
        low = tuneOf(235), high = tuneOf(236);
    } else {
        low = tuneOf(202), high = tuneOf(203);
    }
    const float above = tuneOf(isArcher() ? 221 : 215), below = tuneOf(isArcher() ? 222 : 216);
    // The two limits are separate: with 6 below and 3 above, a player 5 lower can be heard but one
    // 4 higher cannot.
    const bool inWindow = (dy >= 0.0f && dy <= below) || (dy < 0.0f && -dy <= above);
    const float instant = tuneOf(206);
    // Inside the instant radius the enemy hears the player whatever the low range says, and the
    // signal is raised on its path as well. The earlier tests still apply, so a stealthy player is
    // not noticed here.
    if (d2 < instant * instant && inWindow) {
        path.setSignal(0x20000000, nullptr);
        return true;
    }
    if (!inWindow) return false;
    // The long range needs both a drawn weapon and movement result 2; whatever else is heard falls
    // back to the short one.
    if (!unarmed && m == 2) return d2 <= high * high;
    return d2 <= low * low;
}

bool Npc::canSeeVuduve() {
    Actor* p = player();
    if (!p || !game.debug.npcSeeing || mscai_actorEnemyDoorNpcComingOut(this) || !vuduve_npcCanSee(this)) return false;
    const Point4d* me = getPosition();
    const Point4d* at = p->getPosition();
    const float d = msc_getDistance(me, at);
    const float dy = me->y - at->y;
    u32 see, above, below;
    // Tested before stealth, so once an enemy is in alert state 2 sneaking no longer selects the
    // stealth slots.
    if (alertState == 2) {
        if (isArcher()) see = 265, above = 268, below = 269;
        else see = 264, above = 266, below = 267;
    } else if (stealthMode(p)) {
        see = 237, above = 238, below = 239;
    } else if (isArcher()) {
        see = 217, above = 205, below = 218;
    } else {
        see = 200, above = 201, below = 214;
    }
    const float seeDist = tuneOf(see);
    const float heading = std::atan2(at->x - me->x, at->z - me->z);
    const float a = msc_getAngleDiff(getFacing(), heading);
    // The tuned angle is in degrees and applies to each side of the facing, so 60 would span 120
    // in all.
    if (a > tuneOf(234) * 3.14159265f / 180.0f || d > seeDist) return false;
    if (dy >= 0.0f && dy > tuneOf(below)) return false;
    if (dy < 0.0f && -dy > tuneOf(above)) return false;
    // vuduveVisible comes from the last finished search and can be some frames old; without calls
    // to updateVuduveVisibility it would not change.
    return npc_insideSightArea(isArcher(), seeDist, d, a) && vuduveVisible != 0;
}

bool npc_insideSightArea(bool archer, float see, float d, float a) {
    const float deg = a * kDegPerRad;
    // For an archer the distance passed as see is not used. Up to 22 degrees there is no limit
    // here; beyond that the reach shrinks from 91, to about 45.5 at 52 degrees and about 3 at 80.
    if (archer) return d <= 3.0f || a <= 0.383972f || d <= 91.0f - (deg - 22.0f) * 1.5172f;
    // Full reach up to 45 degrees, then a straight fall to four ninths of it at 80. With a reach
    // of 45, near is 20 and the limit at 62.5 degrees is 32.5.
    const float near = see * 0.444444f;
    return d <= near || a <= 0.785398f || d <= see - ((see - near) / 35.0f) * (deg - 45.0f);
}

float npc_aimSpread(u32 accuracy, float d) {
    // Accuracy must be 0 to 100, as the subtraction is unsigned. Closer than 18 half of the
    // missing accuracy is made up: 60 becomes 80 and the spread drops from 2.0 to 1.4. Closer than
    // 10 there is no spread.
    if (d < 18.0f) accuracy += (100 - accuracy) / 2;
    return d < 10.0f ? 0.0f : static_cast<float>(100 - static_cast<s32>(accuracy)) * 0.03f + 0.8f;
}

bool Npc::updateVuduveVisibility() {
    VisibilityManager& vm = game.visibilityManager;
    // An enemy has one search open at a time, and -1 means none. While one runs, no new search is
    // started.
    if (visSearchId != -1) {
        vmSearchResult r;
        r.Clear();
        if (vm.Update(visSearchId, r)) {
            // The search is released before its id is forgotten, since nothing else here could
            // release it afterwards.
            vm.KillSearch(visSearchId);
            vuduveVisible = r.visible;
            visSearchId = -1;
            visSearchFrames = 0;
        }
        return true;
    }
    // Steps of 3 modulo 32 pass through all 32 values before repeating, so the waits differ and
    // enemies do not all start searches in the same frame.
    gNpcVisStagger = (gNpcVisStagger + 3) % 32;
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    visSearchFrames += d ? d->GetRecentVblanks() : 1;
    Actor* p = player();
    // The wait is 60 frames plus a stagger of 0 to 31, counted in display frames where a display
    // exists.
    if (visSearchFrames > static_cast<s32>(gNpcVisStagger) + 60 && p) {
        const Point4d* me = getPosition();
        const Point4d* at = p->getPosition();
        const float dy = me->y - at->y;
        const float h = std::fabs(dy) > 4.0f ? 2.5f : tuneOf(177);
        vmSearchInput in;
        in.from = Point4d(me->x, me->y + 2.0f, me->z, 1.0f);
        in.to = Point4d(at->x, at->y + h, at->z, 1.0f);
        visSearchId = vm.StartSearch(in);
    }
    return true;
}

bool Npc::canSenseVuduve() {
    Actor* p = player();
    if (!p || !vuduve_npcCanSense(this)) return false;
    const float instant = tuneOf(206);
    // Beyond the instant radius nothing is sensed; within it the enemy must still be able to hear
    // the player, with the tuned ranges.
    if (msc_getDistanceSqr(getPosition(), p->getPosition()) > instant * instant) return false;
    return canHearVuduve(0.0f);
}

bool Npc::canHearAmbient() {
    if (!game.debug.npcHearing || !game.debug.npcAmbientHearing) return false;
    // Reset on each search so that an arrow heard earlier is not reported again.
    heardArrow = 0;
    const Point4d* me = getPosition();
    Player* pl = gPlayer1Handle && gPlayer1Handle->obj ? static_cast<Player*>(gPlayer1Handle->obj) : nullptr;
    const bool aimedAt = pl && pl->objClass == kObjPlayer && pl->aimTarget == handle;
    for (ObjHandle* h = gObjManager ? gObjManager->getFirstObj() : nullptr; h; h = obj_next(h)) {
        _Obj* o = h->obj;
        const Point4d* at = posOf(o);
        if (!at) continue;
        const float d2 = msc_getDistanceSqr(me, at);
        bool heard = false;
        if (o->objId == 2 || o->objId == 7) {
            const float r = tuneOf(208);
            // An object still attached to a parent makes no noise. If the player is aiming at this
            // enemy, the object also needs its status bit set before it is heard.
            heard = !static_cast<Obj3D*>(o)->checkAttachToParent() && d2 <= r * r &&
                    (!aimedAt || (o->status & 0x1000000));
            if (heard) heardArrow = 1;
        } else if (o->objId == 3 || o->objId == 4) {
            const u32 an = o->isActor() ? static_cast<Actor*>(o)->anim : 0;
            // These creatures are noticed only while playing certain animations, which differ
            // between the two ids.
            const bool startled = o->objId == 3 ? (an == 3 || an == 8 || an == 9) : (an == 3 || an == 4);
            const float r = tuneOf(isArcher() ? 230 : 207);
            heard = startled && d2 <= r * r;
        }
        if (heard) {
            // The position is copied, so it stays usable when the object moves or goes. The first
            // match in object order wins, not the nearest.
            soundPos = Point4d(at->x, at->y, at->z, 1.0f);
            return true;
        }
    }
    return false;
}

bool Npc::canHearTrackingAmbient() {
    if (!game.debug.npcHearing || !game.debug.npcAmbientHearing) return false;
    const Point4d* me = getPosition();
    const float aboveLimit = tuneOf(isArcher() ? 221 : 215);
    const float r = tuneOf(isArcher() ? 230 : 207);
    for (ObjHandle* h = gObjManager ? gObjManager->getFirstObj() : nullptr; h; h = obj_next(h)) {
        _Obj* o = h->obj;
        if (!o || !o->isActor()) continue;
        const u32 an = static_cast<Actor*>(o)->anim;
        const bool follows = (o->objId == 93 && an == 1) || (o->objId == 26 && (an == 0 || an == 5 || an == 7)) ||
                             (o->objId == 97 && (an == 10 || an == 11));
        if (!follows) continue;
        const Point4d* at = posOf(o);
        // Only creatures too far above are left out; there is no limit for those below.
        if (at->y - me->y > aboveLimit) continue;
        if (msc_getDistanceSqr(me, at) > r * r) continue;
        soundPos = Point4d(at->x, at->y, at->z, 1.0f);
        // The handle is kept besides the position, so the source can be followed as it moves.
        trackedAmbient = h;
        return true;
    }
    return false;
}

bool Npc::doHearingReaction() {
    // [not built yet: npcThread_ExploreSound, npcThread_CautiousAlert] the threads of the noise reaction.
    return hasHearingWaypoints();
}

bool Npc::updateHearingBuffer() {
    if (!(combatState & kNpcCombatHearingBuffer)) return false;
    hearingBufferTime += game.frameTime;
    // The frame on which the time runs out still returns true; the next call finds the flag
    // cleared and returns false.
    if (hearingBufferTime >= tuneOf(261)) {
        hearingBufferTime = 0.0f;
        combatState &= ~kNpcCombatHearingBuffer;
    }
    return true;
}

namespace {
bool playerWithinXZ(Npc* n, float r) {
    Actor* p = player();
    // Height is ignored, and without a player the answer is false.
    return p && msc_getXZDistanceSqr(n->getPosition(), p->getPosition()) <= r * r;
}
}  // namespace
bool Npc::hearingBufferFreeZone() { return playerWithinXZ(this, tuneOf(263)); }
bool Npc::preChargeFreeZone() { return playerWithinXZ(this, tuneOf(270)); }

u32 Npc::getRange() {
    // A directional-attack fight holds an enforcer that may not go in within 5.
    NpcMaster* m = gNpcMaster;
    if (m && !level_isUndeadLevel() && isEnforcer() && m->isDirAttackFight() &&
        ((isStatic() && !m->isAttacker(handle)) || !m->enforcerCanAttack(this)))
        return 5;
    return range;
}

bool Npc::outside(const Point4d* p, u32 r) {
    Point4d home;
    getOriginalPos(&home);
    const float R = static_cast<float>(r);
    // Measured from where the enemy was first placed, not from where it stands now, and without
    // height.
    return msc_getXZDistanceSqr(&home, p) > R * R;
}
bool Npc::outOfRange() {
    const u32 r = getRange();
    // A range of 1 means no leash, so the distance is not looked at.
    return r != 1 && outside(getPosition(), r);
}
bool Npc::vuduveOutOfRange() {
    Actor* p = player();
    const u32 r = getRange();
    return p && r != 1 && outside(p->getPosition(), r);
}
bool Npc::nearRangeBorder() {
    const u32 r = getRange();
    if (r == 1) return false;
    Point4d home;
    getOriginalPos(&home);
    const float d2 = msc_getXZDistanceSqr(&home, getPosition());
    const float R2 = static_cast<float>(r) * static_cast<float>(r);
    // The margin is 100 in squared units, so its width depends on the range: with 50 it begins
    // about 49 units out, with 20 about 17.3. At 10 or less any step away from home counts as near
    // the border.
    return d2 > R2 || R2 - d2 < 100.0f;
}

bool Npc::canMove(float heading) {
    // Indexed by the relative direction in eighths of a turn; the order must match that of
    // dirWallNormals.
    static constexpr u32 kDirBits[8] = {0x100, 0x8000, 0x800, 0x4000, 0x400, 0x2000, 0x200, 0x1000};
    const u32 c = collider.flags;
    // A heading of 99999 means no particular direction and goes on to the general wall test below.
    if (heading != 99999.0f && (c & kCollWallDetect)) {
        const int r = static_cast<int>(msc_getRelDir8(getFacing(), heading)) & 7;
        if (!(c & kDirBits[r])) return true;
        const Vector3d& n = collider.dirWallNormals[r];
        const float wall = std::atan2(n.x, n.z);
        setFlagBit(kNpcFlagWallMet);
        // A wall stops the step only when the heading is within about 25 degrees of straight into
        // it. At 150 degrees from the wall's normal the enemy may still slide along, though the
        // wall flag is set all the same.
        return msc_getAngleDiff(heading, wall) < 2.70526f;
    }
    if (c & kCollWall) {
        // Headings more than 45 degrees away from the blocked one stay free.
        if (msc_getAngleDiff(heading, collider.blockedHeading) > 0.785398f) return true;
        setFlagBit(kNpcFlagWallMet);
        return false;
    }
    return true;
}

bool Npc::canMove(eDir dir) {
    const float f = getFacing();
    switch (static_cast<int>(dir)) {
    case 0: return canMove(f);
    case 2: return canMove(f + 4.712389f);
    case 6: return canMove(f + 1.570796f);
    // Takes direction 4 and also the diagonals, which are all tested as a step back.
    default: return canMove(f + 3.14159265f);
    }
}

Point4d* Npc::adjustAimPos() {
    Actor* p = player();
    // Without a player the enemy's own position serves as the target, so a valid point is still
    // returned.
    Point4d t = p ? *p->getPosition() : *getPosition();
    t.y += 1.7f;
    const float d = msc_getXZDistance(getPosition(), &t);
    const float s = npc_aimSpread(archerAccuracy, d);
    // One draw per axis, so shots spread over a cube rather than a sphere; a spread of 0 aims
    // exactly at the raised point.
    const float x = mscai_getRandomFloat(-s, s);
    const float y = mscai_getRandomFloat(-s, s);
    const float z = mscai_getRandomFloat(-s, s);
    aimPos = Point4d(t.x + x, t.y + y, t.z + z, 1.0f);
    // Points at a member that the next call overwrites, so a caller that needs the value longer
    // must copy it.
    return &aimPos;
}

bool Npc::walkYExempt() const {
    return isUndead() || isNecroGuard() || game.debug.npcIdleGravity || fixedHeight;
}

bool Npc::initWalkY() {
    walkYStart = getPosition()->y;
    walkYDist = msc_getXZDistance(getPosition(), &targetPos);
    // The inverse is stored so that later frames only multiply; a zero distance gives 0 instead of
    // a division, and computeWalkY stops early in that case.
    walkYInvDist = walkYDist != 0.0f ? 1.0f / walkYDist : 0.0f;
    return true;
}
bool Npc::resetWalkY() { return walkYExempt() ? false : initWalkY(); }
bool Npc::recomputeWalkY() { return walkYExempt() ? false : computeWalkY(); }
bool Npc::resetYVelocity() {
    if (walkYExempt()) return false;
    velocity.y = 0.0f;
    return true;
}

bool Npc::computeWalkY() {
    if (walkYDist == 0.0f || (velocity.x == 0.0f && velocity.z == 0.0f)) return false;
    const float d = msc_getXZDistance(getPosition(), &targetPos);
    if (d == 0.0f) {
        // Clearing the distance switches the height steering off until initWalkY records a new
        // walk.
        walkYDist = 0.0f;
        velocity.y = 0.0f;
        return false;
    }
    // Farther away than at the start, there is no progress to measure, so the vertical speed is
    // dropped.
    if (d > walkYDist) {
        velocity.y = 0.0f;
        return false;
    }
    // The share of the walk already covered: starting 10 away with 4 left gives 0.6, and between
    // heights 2 and 7 the line is then at 5.
    float t = (walkYDist - d) * walkYInvDist;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    velocity.y = (walkYStart * (1.0f - t) + targetPos.y * t - getPosition()->y) * game.frameTime;
    return true;
}

bool Npc::closeToBigHorn() {
    const float r = tuneOf(211);
    for (ObjHandle* h = gObjManager ? gObjManager->getFirstObj() : nullptr; h; h = obj_next(h)) {
        _Obj* o = h->obj;
        if (!o || o->objClass != kObjMscobj || o->objId != kMscobjIdHorn) continue;
        const Point4d* at = posOf(o);
        // The first horn in range is taken, not the nearest; bigHornPos keeps its old value when
        // none is found.
        if (msc_getDistanceSqr(getPosition(), at) > r * r) continue;
        bigHornPos = Point4d(at->x, at->y, at->z, 1.0f);
        return true;
    }
    return false;
}

/*
 * Turns a blow on an actor into a reaction, described by a type, a power and a side. Pure rules
 * work out height, power and direction from plain input structs, and the functions that take an
 * Actor gather those inputs from live objects. knockb_execute copies the caller's blow into one
 * shared KnockbParam, fills in the height band and goes on to knockb_posture, which takes a
 * snapshot of the victim, lets the chooser for its posture decide, and starts the reaction. The
 * gathering functions read the sender from that shared blow, so it must be set before they are
 * called.
 */
#include "combat/knockb.h"

#include "flow/gametune.h"
#include "collis/colvolume.h"
#include "collis/mscai.h"
#include "obj/obj.h"
#include "obj/objmanager.h"

namespace {

KnockbBlockList fBlockList;

constexpr float kPi = 3.14159265f;

enum : u32 { kWeaponUnarmed = 5, kWeaponTaiahaHeld = 1, kWeaponSwordHeld = 0, kWeaponAxeHeld = 2 };

// Height to band, in the order of eAttackHeight (0 to 16).
constexpr eAttackHeight kBandOfHeight[17] = {
    kAttackHighCenter, kAttackHighCenter, kAttackMidCenter, kAttackLowCenter, kAttackLowCenter,  // 0-4
    kAttackMidCenter,  kAttackMidCenter,  kAttackMidCenter, kAttackMidCenter,                    // 5-8
    kAttackHighCenter, kAttackMidCenter,  kAttackLowCenter, kAttackLowCenter,                    // 9-12
    kAttackHighCenter, kAttackMidCenter,  kAttackLowCenter, kAttackLowCenter,                    // 13-16
};

// Heights whose direction is where the attacker stands, not the swing's line.
constexpr bool kHeightByPosition[17] = {true,  false, false, false, false, true, true, true, true,
                                        false, false, false, false, true,  true, true, true};

// Face-down lying animations: the player's, then the others'.
constexpr u32 kFaceDownPlayer[] = {5, 58, 179};
constexpr u32 kFaceDownOther[] = {4, 46, 143};

// Flinch animations by hit direction 0 to 7 (front, right, back, left; the
// eighths between count as back, as every direction but 0, 2 and 6 does).
constexpr u32 kFlinchAnim[8] = {130, 141, 132, 141, 141, 141, 139, 141};

// N is deduced from the array, so a list can grow without a count to keep in step.
template <size_t N>
bool among(const u32 (&list)[N], u32 v) {
    for (u32 x : list)
        if (x == v) return true;
    return false;
}

KnockbChoice pick(eKnockbReaction t, u32 power, u32 side) { return KnockbChoice{t, power, side}; }

enum Facing { kFront, kRight, kLeft, kBack };
// Reduces eight directions to four. The eighths in between fall to the default and count as back.
Facing facingOf(eDir d) {
    switch (d) {
    case kDirFront: return kFront;
    case kDirRight: return kRight;
    case kDirLeft: return kLeft;
    default: return kBack;
    }
}

// The blow being handled, read by the reaction threads.
KnockbParam fKnockbParam;

}  // namespace

// Hands out the shared blow itself, not a copy, so a write through the pointer changes what every
// later reader sees.
KnockbParam* knockb_getParam() { return &fKnockbParam; }

// ---- KnockbParam ------------------------------------------------------------------------

KnockbParam::KnockbParam()
    : weapon(0), posture(kPostureStanding), attackHeight(kAttackHighLeft), hitPower(kHitNormal), hitDir(kDirFront),
      band(kAttackHighLeft), sender(nullptr) {}

// The band is stored as given. knockb_execute works it out again in its own copy, so a band passed
// here matters only to code that reads this object directly.
void KnockbParam::set(ePosture p, eAttackHeight h, eHitPower power, eDir dir, eAttackHeight b, u32 w, ObjHandle* s) {
    posture = p;
    attackHeight = h;
    hitPower = power;
    hitDir = dir;
    band = b;
    weapon = w;
    sender = s;
}

// A sender can be released while its blow is still being handled. The stale pointer is cleared on
// the first look, and a non-null result has an object, which is why callers read s->obj without a
// test.
ObjHandle* KnockbParam::getSender() {
    if (sender && (sender->node.isFree || !sender->obj)) sender = nullptr;
    return sender;
}

// ---- classification ---------------------------------------------------------------------

eAttackHeight knockb_getHeightBand(eAttackHeight h) { return h <= 16 ? kBandOfHeight[h] : kAttackLowCenter; }

bool knockb_isTripHeight(eAttackHeight h) {
    return h == kAttackTripLeft || h == kAttackTripRight || h == kAttackTripCenter;
}

// Works in both directions: inside the radius a low blow becomes a trip, outside it a trip becomes
// a low blow, and the side is kept. Other heights come back unchanged, kAttackTripCenter among
// them.
eAttackHeight knockb_tripOrLow(eAttackHeight h, bool inside) {
    if (h == kAttackLowLeft || h == kAttackTripLeft) return inside ? kAttackTripLeft : kAttackLowLeft;
    if (h == kAttackLowRight || h == kAttackTripRight) return inside ? kAttackTripRight : kAttackLowRight;
    return h;
}

// The radius is tuning value 133. A missing point counts as outside, which makes knockb_tripOrLow
// choose the low blow.
bool knockb_insideTripRadius(const Point4d* attacker, const Point4d* victim) {
    if (!attacker || !victim) return false;
    return msc_checkCylinderVolume(attacker, victim, game_tune.getData(133), 3.0f);
}

eHitPower knockb_hitPowerRule(const KnockbPowerIn& in) {
    // Comes before the kill test, so a victim with this bit gets a normal hit even from a killing
    // blow.
    if (in.noPowerBit) return kHitNormal;
    const bool kills = in.victimHitPoints <= 0;
    if (in.levelObjectSender) return kills ? kHitHeavy : kHitNormal;
    if (kills) return kHitHeavy;
    // The kill case has already returned, so a player who survives the blow never gets a heavy one
    // from this rule.
    if (in.victimIsPlayer || !in.hasSender || !in.senderIsActor) return kHitNormal;
    // The stunning punch: the player unarmed in animation 352.
    return in.senderIsPlayer && in.senderWeapon == kWeaponUnarmed && in.senderAnim == 352 ? kHitHeavy : kHitNormal;
}

eDir knockb_hitDirRule(const KnockbDirIn& in) {
    const eDir byPosition = msc_getRelDir4(in.victimFacing, in.senderAngle);
    if (in.levelObjectSender) return byPosition;
    if (in.victimPosture == kPostureFloor || in.victimPosture == kPostureKilled) {
        // A lying victim's direction depends on how it lies, not on where the attacker stands:
        // face down is hit in the back, otherwise in the front. The player and the others have
        // separate animation lists.
        const bool faceDown = in.victimIsPlayer ? among(kFaceDownPlayer, in.victimAnim) : among(kFaceDownOther, in.victimAnim);
        return faceDown ? kDirBack : kDirFront;
    }
    if (!in.hasSender) return kDirFront;
    if (!in.senderIsFighter || in.senderUnarmed) return byPosition;
    // The bound has to be tested before the table is read. A height above 16 falls back to the
    // attacker's position.
    if (in.height > 16 || kHeightByPosition[in.height]) return byPosition;
    // Left blows (1 to 4) travel along the attacker's facing + pi/2, right
    // blows along facing + 3pi/2.
    const bool leftBlow = in.height >= kAttackHighLeft && in.height <= kAttackTripLeft;
    const float line = msc_sumAngles(in.senderFacing, leftBlow ? kPi / 2.0f : 3.0f * kPi / 2.0f);
    // Compares the way the blow travels with the way the victim faces. With an attacker facing 0,
    // a left blow travels along pi/2; a victim also facing pi/2 gives d = 0, so the blow comes
    // from behind. From 3pi/4 up the two are opposed and the hit is frontal.
    const float d = msc_getAngleDiff(in.victimFacing, line);
    if (d < kPi / 4.0f) return kDirBack;
    if (d >= 3.0f * kPi / 4.0f) return kDirFront;
    // The answer is the side the blow came from, so one travelling toward the victim's left has
    // struck the right.
    return msc_towardLeft(in.victimFacing, line) ? kDirRight : kDirLeft;
}

// ---- choice -----------------------------------------------------------------------------

KnockbChoice knockb_chooseStanding(const KnockbParam& p, const KnockbVictim& v) {
    // The special reactions below are tested before the height bands and return at once, so their
    // order decides which one wins when several fit.
    const u32 power = p.hitPower;
    const eAttackHeight h = p.attackHeight;
    const Facing f = facingOf(p.hitDir);
    // A leg gone (sword or axe in the player's hand) or a leg reaction
    // running (taiaha): the legless reactions.
    const bool legGone = (v.cutMask & (kCutLeftLeg | kCutRightLeg)) != 0 &&
                         (v.playerWeapon == kWeaponSwordHeld || v.playerWeapon == kWeaponAxeHeld);
    const bool legReaction = v.anim >= 133 && v.anim <= 136 && v.playerWeapon == kWeaponTaiahaHeld;
    if (v.isEnemy && (legGone || legReaction)) {
        // A low blow on a victim in this state trips it from any direction.
        if (p.band == kAttackLowCenter) return pick(kKbTrip, power, 0);
        // Switches on the raw direction, not on Facing, so the eighths in between go to the front
        // reaction here, while the rest of this method treats them as back.
        switch (p.hitDir) {
        case kDirBack: return pick(kKbBackWithLegsMissing, power, 0);
        case kDirRight: return pick(kKbRightWithLegsMissing, power, 0);
        case kDirLeft: return pick(kKbLeftWithLegsMissing, power, 0);
        default: return pick(kKbFrontWithLegsMissing, power, 0);
        }
    }
    // Heavy power also marks a killing blow, so the alive test keeps a dying victim from being
    // made dizzy instead.
    if (v.alive && (v.isEnemy || v.isPlayer) && p.weapon == kWeaponUnarmed && p.hitPower == kHitHeavy)
        return pick(kKbGetDizzy, power, 0);
    if (f != kBack && v.isEnemy && v.attackerIsPlayer && v.playerWeapon == kWeaponTaiahaHeld && v.playerAnim == 304)
        return pick(kKbHitInBalls, power, 0);
    const bool trip = knockb_isTripHeight(h);
    if (p.band == kAttackHighCenter) {
        // An overhead blow gives the same reaction from every side, so it is settled before the
        // facing.
        if (h == kAttackOverhead) return pick(kKbTopHead, power, 0);
        switch (f) {
        case kFront: return pick(kKbFrontHead, power, 0);
        // Side values follow the direction numbers: 6 is left and 2 is right.
        case kLeft: return pick(kKbSideHead, power, 6);
        case kRight: return pick(kKbSideHead, power, 2);
        case kBack: return pick(kKbBehindHead, power, 0);
        }
    }
    // A band that is neither kAttackHighCenter nor kAttackMidCenter passes this test too and is
    // handled as low.
    if (p.band == kAttackMidCenter) {
        switch (f) {
        case kFront:
            if (h == kAttackSlashLeft) return pick(kKbDcutTorso, power, 6);
            if (h == kAttackSlashRight) return pick(kKbDcutTorso, power, 2);
            if (h == kAttackUpcutLeft) return pick(kKbUpcutTorso, power, 6);
            if (h == kAttackUpcutRight) return pick(kKbUpcutTorso, power, 2);
            // Any other mid height from the front uses the down cut with side 2, the same result
            // as a right slash.
            return pick(kKbDcutTorso, power, 2);
        case kLeft: return pick(kKbSideTorso, power, 6);
        case kRight: return pick(kKbSideTorso, power, 2);
        case kBack: return pick(kKbBehindTorso, power, 2);
        }
    }
    // Low: trips and leg blows.
    switch (f) {
    case kFront:
        // An enemy trips only while both its arms are on.
        if (trip && (!v.isEnemy || !(v.cutMask & (kCutRightArm | kCutLeftArm)))) return pick(kKbTrip, power, 0);
        // From the front the forward leg takes the blow: left foot forward gives 6, otherwise 2.
        return pick(kKbLeg, power, v.leftFootForward ? 6 : 2);
    case kLeft:
        // The side of a trip depends on the forward foot, not on the blow, so left and right blows
        // share the same pair of values.
        if (trip) return pick(kKbTrip, power, v.leftFootForward ? 4 : 0);
        return pick(kKbLeg, power, 6);
    case kRight:
        if (trip) return pick(kKbTrip, power, v.leftFootForward ? 4 : 0);
        return pick(kKbLeg, power, 2);
    case kBack:
        if (trip) return pick(kKbTrip, power, 4);
        // The reverse of the front case, because from behind the rear leg is the one in reach:
        // left foot forward gives 2.
        return pick(kKbLeg, power, v.leftFootForward ? 2 : 6);
    }
    return pick(kKbNone, 0, 0);
}

KnockbChoice knockb_chooseGetup(const KnockbParam& p, const KnockbVictim& v) {
    const u32 power = p.hitPower;
    const eAttackHeight h = p.attackHeight;
    const eAttackHeight band = p.band;
    switch (facingOf(p.hitDir)) {
    case kFront:
        if (band == kAttackMidCenter) {
            // Sides are mirrored against knockb_chooseStanding: a left slash gives 2 here and 6
            // there. Keep this in mind when carrying values from one chooser to the other.
            if (h == kAttackSlashLeft) return pick(kKbKneeDcut, power, 2);
            if (h == kAttackSlashRight) return pick(kKbKneeDcut, power, 6);
            // For the player, any mid height that is neither a slash nor an upcut becomes a down
            // cut; for others it joins the upcuts below.
            if (v.isPlayer && !(h == kAttackUpcutLeft || h == kAttackUpcutRight)) return pick(kKbKneeDcut, power, 4);
            return pick(kKbKneeUpcut, power, 4);
        }
        // The only choice that uses nearAttacker: a low frontal blow lifts a close victim and cuts
        // down at a distant one.
        if (band == kAttackLowCenter) return v.nearAttacker ? pick(kKbKneeUpcut, power, 4) : pick(kKbKneeDcut, power, 2);
        return pick(kKbKneeUpcut, power, h == kAttackOverhead ? 0 : 4);
    case kLeft:
    case kRight: {
        // facingOf yields left or right only for those exact directions, so testing for kDirRight
        // settles both. The values are again the opposite of the standing ones.
        const u32 side = p.hitDir == kDirRight ? 6 : 2;
        if (band == kAttackHighCenter && h == kAttackOverhead) return pick(kKbKneeUpcut, power, 0);
        return pick(kKbKneeDcut, power, side);
    }
    case kBack: return pick(kKbKneeUpcut, power, band == kAttackLowCenter ? 4 : 0);
    }
    return pick(kKbNone, 0, 0);
}

KnockbChoice knockb_choosePosture(const KnockbParam& p, const KnockbVictim& v) {
    switch (static_cast<u32>(p.posture)) {
    case kPostureStanding:
    case kPostureStandingMscobj: return knockb_chooseStanding(p, v);
    case kPostureStaggered:
    case kPostureKneeling:
    case kPostureGettingUp: return knockb_chooseGetup(p, v);
    // For floor and crawl the side field carries the hit direction number itself, not a side
    // picked from the height of the blow.
    case kPostureFloor: return pick(kKbFloor, p.hitPower, static_cast<u32>(p.hitDir));
    case kPostureCrawling: return pick(kKbCrawl, p.hitPower, static_cast<u32>(p.hitDir));
    default: return pick(kKbNone, 0, 0);
    }
}

// Both ends are checked before indexing; an invalid direction gets 141, the value most of the
// table holds.
u32 knockb_flinchAnim(eDir dir) { return dir >= 0 && dir < 8 ? kFlinchAnim[dir] : 141; }

u32 knockb_flinchAimTurn(eDir dir) { return dir == kDirFront || dir == kDirLeft ? 345 : 15; }

bool knockb_runAwayTrips(u32 anim, float speed, eDir attackerDir) {
    return (anim == 42 || anim == 43) && speed >= 1.0f && attackerDir == kDirBack;
}

// ---- counters -----------------------------------------------------------------------------

bool KnockbBlockList::add(u32 id) {
    // An id counts once; adding it again changes nothing and returns false.
    for (u32 i = 0; i < count; i++)
        if (ids[i] == id) return false;
    if (count >= kMax) return false;
    ids[count++] = id;
    // True only for the addition that brings the count to kDoneAt. Additions before and after it
    // return false, so a caller sees completion once.
    return count == kDoneAt;
}

KnockbBlockList* knockb_getBlockList() { return &fBlockList; }

void knockb_countDummyArrowHit(u8 counters[2], eAttackHeight h) {
    u8& c = counters[h == kAttackHighLeft || h == kAttackHighRight ? 0 : 1];
    // Stops at 255, since one more step would wrap the byte to zero.
    if (c < 255) c++;
}

// ---- on actors ------------------------------------------------------------------------------

namespace {

enum : u32 { kStatus2NoPower = 0x4 };

// Relies on the order of the class numbers: everything from kObjActor up is taken to be an Actor.
// isFighter is narrower and accepts only NPCs and the player.
Actor* fighterOf(ObjHandle* h) {
    _Obj* o = h ? h->obj : nullptr;
    return o && o->objClass >= kObjActor ? static_cast<Actor*>(o) : nullptr;
}
bool isFighter(const _Obj* o) { return o && (o->objClass == kObjNpc || o->objClass == kObjPlayer); }

// The victim may stand in either slot of the collision. obj2 is returned when obj1 is empty or is
// the victim.
ObjHandle* otherOf(const ObjCollision* c, const Actor* victim) {
    if (!c) return nullptr;
    return c->obj1 && c->obj1->obj != victim ? c->obj1 : c->obj2;
}

Actor* thePlayer() { return fighterOf(gPlayer1Handle); }

}  // namespace

bool knockb_checkHitByMscobj() {
    ObjHandle* s = fKnockbParam.getSender();
    return s && s->obj->objClass == kObjMscobj;
}

// The same animation range as the leg reaction test in knockb_chooseStanding; the two have to
// change together.
bool knockb_doingLegFarReaction(Actor* a) { return a && a->anim >= 133 && a->anim <= 136; }

eAttackHeight knockb_getAttackHeight(Actor* v) {
    // Only the first collision is read. Without one the height is kAttackHighLeft.
    const ObjCollision* c = v && v->collisionCount ? v->getObjCollision(0) : nullptr;
    const eAttackHeight h = c ? static_cast<eAttackHeight>(c->attackType) : kAttackHighLeft;
    // Only the low and trip heights depend on distance. Blows from level objects keep the height
    // that the collision gave.
    if (knockb_checkHitByMscobj() || !(h == 3 || h == 4 || h == 11 || h == 12)) return h;
    ObjHandle* other = otherOf(c, v);
    Obj3D* o = other && other->obj && other->obj->objClass >= kObj3D ? static_cast<Obj3D*>(other->obj) : nullptr;
    return knockb_tripOrLow(h, o && knockb_insideTripRadius(o->getPosition(), v->getPosition()));
}

eHitPower knockb_getHitPower(Actor* v) {
    if (!v) return kHitNormal;
    ObjHandle* s = fKnockbParam.getSender();
    Actor* sa = fighterOf(s);
    KnockbPowerIn in{};
    in.noPowerBit = (v->flags2 & kStatus2NoPower) != 0;
    in.levelObjectSender = knockb_checkHitByMscobj();
    // The cast drops the fraction: 0.4 becomes 0, which knockb_hitPowerRule would take for a kill,
    // so it is raised to 1 below. A true zero stays a kill.
    in.victimHitPoints = static_cast<s32>(v->life.hitPoints);
    // A fraction of a hit point left still counts as alive.
    if (v->life.hitPoints > 0.0f && in.victimHitPoints <= 0) in.victimHitPoints = 1;
    in.victimIsPlayer = v->objClass == kObjPlayer;
    in.hasSender = s != nullptr;
    in.senderIsActor = sa != nullptr;
    in.senderIsPlayer = sa && sa->objClass == kObjPlayer;
    in.senderWeapon = sa ? static_cast<u32>(sa->currWeapon) : 0;
    in.senderAnim = sa ? sa->anim : 0;
    return knockb_hitPowerRule(in);
}

eDir knockb_getHitDir(Actor* v) {
    if (!v) return kDirFront;
    ObjHandle* s = fKnockbParam.getSender();
    Obj3D* so = s && s->obj->objClass >= kObj3D ? static_cast<Obj3D*>(s->obj) : nullptr;
    Actor* sa = fighterOf(s);
    KnockbDirIn in{};
    in.levelObjectSender = knockb_checkHitByMscobj();
    // Stricter than in knockb_getHitPower, where any live sender counts: a direction needs a
    // sender with a position, so one that is not 3D is treated as absent.
    in.hasSender = so != nullptr;
    in.senderIsFighter = isFighter(sa);
    in.senderUnarmed = sa && sa->currWeapon == kWeaponNone;
    in.victimPosture = v->posture;
    in.victimIsPlayer = v->objClass == kObjPlayer;
    in.victimAnim = v->anim;
    in.victimFacing = v->getFacing();
    in.senderFacing = so ? so->getFacing() : 0.0f;
    in.senderAngle = so ? msc_getAngle(v->getPosition(), so->getPosition()) : 0.0f;
    // Taken from the shared blow, not from the collision, so attackHeight must be stored there
    // before this is called.
    in.height = fKnockbParam.attackHeight;
    return knockb_hitDirRule(in);
}

// The result tells only whether an attacker handle was given; a missing victim still returns true,
// with nothing written.
bool knockb_calcNormalImpactVelocity(Actor* v, ObjHandle* attacker) {
    if (!attacker) return false;
    if (!v) return true;
    Obj3D* o = attacker->obj && attacker->obj->objClass >= kObj3D ? static_cast<Obj3D*>(attacker->obj) : nullptr;
    // A standing attacker has no velocity: the guarded normalise keeps it zero.
    v->impactVelocity = o && isFighter(o) ? o->velocity.Normalized() : Vector3d(0.02f, 0.02f, 0.02f);
    return true;
}

KnockbVictim knockb_victimOf(Actor* v) {
    KnockbVictim k{};
    // A null victim leaves everything zeroed, so it is neither player nor enemy and not alive.
    if (!v) return k;
    Actor* player = thePlayer();
    Actor* sender = fighterOf(fKnockbParam.getSender());
    k.isPlayer = v->objClass == kObjPlayer;
    k.isEnemy = v->objClass == kObjNpc;
    k.alive = v->life.hitPoints > 0.0f;
    k.cutMask = v->cutOffParts;
    k.leftFootForward = mscai_actorIsLeftFootForward(v);
    k.anim = v->anim;
    // Weapon and animation come from the player even when someone else struck the blow. Rules that
    // need the player as attacker must test attackerIsPlayer as well.
    k.playerWeapon = player ? static_cast<u32>(player->currWeapon) : 0;
    k.playerAnim = player ? player->anim : 0;
    k.attackerIsPlayer = sender && sender == player;
    if (Obj3D* s = sender) {
        const Point4d* a = s->getPosition();
        const Point4d* p = v->getPosition();
        const float dy = a->y - p->y;
        // Near means at most 2 units across and at most 2 up or down, measured separately: 1.9
        // across and 2 up still counts.
        k.nearAttacker = msc_getXZDistance(a, p) <= 2.0f && dy <= 2.0f && dy >= -2.0f;
    }
    return k;
}

KnockbChoice knockb_posture(Actor* v) {
    // Reads the shared blow, so power, height and band must already be final.
    const KnockbChoice c = knockb_choosePosture(fKnockbParam, knockb_victimOf(v));
    knockb_startReaction(v, c);
    return c;
}

KnockbChoice knockb_execute(Actor* v, KnockbParam* p) {
    if (!v || !p) return KnockbChoice{kKbNone, 0, 0};
    // Copied by value, so the power and band changed below do not reach a caller's own param.
    fKnockbParam = *p;
    // Has to come before the head test further down, which looks for kHitSevering: a high left
    // blow in this posture takes the head whatever power the caller passed.
    if (fKnockbParam.posture == kPostureStandingMscobj) fKnockbParam.hitPower = kHitSevering;
    if (knockb_checkHitByMscobj()) {
        const ObjCollision* c = v->collisionCount ? v->getObjCollision(0) : nullptr;
        // For a level object the collision's attack type is used as the band directly, without the
        // height table.
        fKnockbParam.band = c ? static_cast<eAttackHeight>(c->attackType) : fKnockbParam.attackHeight;
    } else {
        fKnockbParam.band = knockb_getHeightBand(fKnockbParam.attackHeight);
    }
    // Overwrites any impact velocity set before this call, so a value from
    // knockb_calcNormalImpactVelocity lasts only if it is worked out afterwards.
    v->impactVelocity = Vector3d(0.02f, 0.02f, 0.02f);
    if (v->objClass == kObjNpc) v->setAlertState(kAlertCombat);
    const eAttackHeight h = fKnockbParam.attackHeight;
    if ((h == kAttackHighLeft || h == kAttackHighRight) && fKnockbParam.hitPower == kHitSevering)
        knockb_dislocateHead(v->handle);
    // Runs last, so the snapshot of the victim is taken after the alert state and the head have
    // been dealt with.
    return knockb_posture(v);
}

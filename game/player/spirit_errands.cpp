// The raven's errands around the player: landing on his shoulder after an
// orbit, being recalled, flying away and following him, circling and
// avoiding walls, fetching and bringing a pickup, pushing a switch, lowering
// a bird ladder and flying to his body when he dies.
#include <cmath>
#include <cstring>

#include "collis/collider.h"
#include "collis/collision.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "levelobj/mscobj.h"
#include "levelobj/switch.h"
#include "obj/engObjBase.h"
#include "obj/path.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/spirit_internal.h"
#include "sound/sound.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTurnAtOnce = 99999.0f;

// A null player counts as not calm, so checkStopOrbit ends an orbit at once when there is no
// player to land on.
bool playerAnimCalm(const Player* p) {
    return p && (p->anim == kAnimIdle || p->anim == kAnimRavenIdle || p->anim == kAnimRavenArm);
}

// The thread's own timer, kept in its scratch words.
float getTimer(const _Thread* t) {
    // The float's bits are copied in and out of the first scratch word, so a thread that uses this
    // timer must keep nothing else in scratch[0]. The recall thread keeps its fading alpha there
    // instead of a time.
    float v;
    std::memcpy(&v, &t->scratch[0], sizeof v);
    return v;
}
void setTimer(_Thread* t, float v) { std::memcpy(&t->scratch[0], &v, sizeof v); }

void setTarget(Spirit* s, const Point4d& p) { s->setTargetPos(p.x, p.y, p.z); }

// Heading 0 points along +z and a quarter turn along +x: from (0, 0, 0) a heading of pi/2 and a
// distance of 2 give (2, up, 0). Angles from atan2(x, z) fit this convention and can be passed
// straight in.
Point4d offsetFrom(const Point4d* p, float heading, float distance, float up) {
    return Point4d(p->x + distance * std::sin(heading), p->y + up, p->z + distance * std::cos(heading), 1.0f);
}

// The orbit step: a point ahead on a circle of the radius behind the player.
void orbitToLand(Spirit* s, const Point4d& point, float radius, float height) {
    // The centre lies one radius behind the player, seen from the landing point, so that point is
    // on the circle's edge and the raven passes over it on its way round. The goal is set again on
    // each run, 315 degrees on from the raven's own bearing, that is 45 degrees back the other
    // way, so it stays ahead and the raven keeps circling.
    Player* p = spirit_player();
    const float behind = (p ? p->getFacing() : 0.0f) + kPi;
    const Point4d centre = offsetFrom(&point, behind, radius, height);
    const float around = msc_getAngle(&centre, s->getPosition()) + 7.0f * kPi / 4.0f;
    const Point4d goal = offsetFrom(&centre, around, radius, 0.0f);
    s->setTargetPos(goal.x, centre.y, goal.z);
    s->setLeanTargetPos(centre.x, centre.y, centre.z);
    // About 5 degrees, which keeps the circle wide. The code that runs after the orbit has to
    // raise it again for a direct approach.
    s->turnSpeed = 0.0872665f;
}

// Tells whether the raven may leave the circle. A player who is no longer calm ends the orbit at
// once, with the turn speed left as it was, which is why the threads that start an orbit set their
// own speed afterwards.
bool checkStopOrbit(Spirit* s, const Point4d& point) {
    Player* p = spirit_player();
    if (!playerAnimCalm(p)) return true;
    const Point4d* at = s->getPosition();
    const float dx = at->x - point.x, dz = at->z - point.z;
    // Within 1 unit of the point, measured flat, the bearing to it swings too quickly to be of
    // use, so the raven goes round further.
    if (dx * dx + dz * dz < 1.0f) return false;
    // The raven leaves the circle once it heads within 25 degrees of the point, and gets a turn
    // speed of 45 degrees for the straight run in.
    if (std::fabs(msc_getAngleDiff(s->getFacing(), msc_getAngle(at, &point))) <= 0.4363323f) {
        s->turnSpeed = 0.7853982f;
        return true;
    }
    return false;
}

}  // namespace

bool spiritRaven_getLandingPosOnActor(Spirit* s, Actor* a, Point4d* out) {
    (void)s;
    const Point4d* ap = a->getPosition();
    // The joints are used just in the two raven animations. In others, or when a joint is missing,
    // the spot is a fixed one, 70 degrees round from the actor's facing, 1 unit out and 2.5 up.
    const Point4d* j14 = a->anim == kAnimRavenIdle || a->anim == kAnimRavenArm ? a->getJointPosition(14) : nullptr;
    const Point4d* j15 = j14 ? a->getJointPosition(15) : nullptr;
    if (j14 && j15) {
        // The middle of the two joints plus 0.1, but no lower than 2 units above the actor. With
        // the actor at height 0 and joints at 1.6 and 1.8 the sum is 1.8, so 2.0 is used.
        const float y = std::fmax((j14->y + j15->y) * 0.5f + 0.1f, ap->y + 2.0f);
        *out = Point4d((j14->x + j15->x) * 0.5f, y, (j14->z + j15->z) * 0.5f, 1.0f);
        return true;
    }
    *out = offsetFrom(ap, a->getFacing() + 1.2217305f, 1.0f, 2.5f);
    return true;
}

// The raven sits at right angles to the line from joint 14 to joint 15: 270 degrees are added to
// that line's angle. Without the joints the two terms add up to the actor's facing plus 180
// degrees. The sum isn't wrapped, so it can exceed a full turn.
float spiritRaven_getOnActorFacing(Spirit* s, Actor* a) {
    (void)s;
    const Point4d* j14 = a->getJointPosition(14);
    const Point4d* j15 = a->getJointPosition(15);
    const float h = j14 && j15 ? msc_getAngle(j14, j15) : a->getFacing() - kPi / 2.0f;
    return h + 3.0f * kPi / 2.0f;
}

// Tests against targetPos and not the actor, so the caller must have set the landing spot as the
// target first. The raven has to be within 1 unit of it both flat and in height and head within 45
// degrees of it, while the actor holds one of the raven animations.
bool spiritRaven_checkLandOnActor(Spirit* s, Actor* a) {
    if (a->anim != kAnimRavenIdle && a->anim != kAnimRavenArm) return false;
    const Point4d* p = s->getPosition();
    const float dx = s->targetPos.x - p->x, dz = s->targetPos.z - p->z;
    if (dx * dx + dz * dz > 1.0f || std::fabs(s->targetPos.y - p->y) > 1.0f) return false;
    return std::fabs(msc_getAngleDiff(s->getFacing(), msc_getAngle(p, &s->targetPos))) <= kPi / 4.0f;
}

void spiritRavenThread_FlyAndLandOnVuduve() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    Player* p = spirit_player();
    if (!s || !p) return;
    // The first run sets up state and triggers and hands the flight to an orbit. The step is
    // advanced before the orbit is spawned, so the next run goes on with the homing below and
    // doesn't start another orbit.
    if (t->step == 0) {
        t->threadId = 10;
        s->moved = 1;
        spiritRaven_setState(s, kRavenFlyToPlayer);
        // A raven with a target, such as a pickup it carries, gets no fly-away trigger here, so
        // this thread doesn't add a way for an attack to break off the delivery.
        if (!s->target) s->path.addTrigger(kSignalAttack, spiritRavenTrigger_FlyAway, 0);
        s->path.addTrigger(kSignalActivate, spiritRavenTrigger_FlyToWaypos, 0);
        spiritRaven_getLandingPosOnActor(s, p, &gSpiritFlight.landingPos);
        t->step = 1;
        // 50 frames of orbit at least; the 1 makes the orbit follow the player's landing spot as
        // he moves.
        s->path.spawnThread(spiritRavenThread_OrbitToLand, 50, 1);
        return;
    }
    s->turnSpeed = 0.7853982f;
    Point4d at;
    // The spot is worked out afresh on each run because the player may move or change animation
    // during the approach. It must be the target before the landing check, which measures against
    // it.
    spiritRaven_getLandingPosOnActor(s, p, &at);
    setTarget(s, at);
    s->lookAtTgtPos(kTurnAtOnce);
    spiritRaven_computeFlightYSpeed(s, 0.0f);
    if (spiritRaven_checkLandOnActor(s, p)) {
        t->reset(spiritRavenThread_LandOnVuduve);
        return;
    }
    // With an item to deliver and a player who is busy, the raven stops trying to land and hovers
    // in front of him. That thread switches back here when landing becomes possible.
    if (spiritRaven_checkBringItemToVuduve(s) && !playerAnimCalm(p)) t->reset(spiritRavenThread_BringItemToVuduve);
}

void spiritRavenThread_LandOnVuduve() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    Player* p = spirit_player();
    if (!s || !p) return;
    Point4d at;
    spiritRaven_getLandingPosOnActor(s, p, &at);
    if (t->step == 0) {
        s->moved = 1;
        if (!spiritRaven_setAnim(s, kRavenAnimLand, false)) {
            t->terminate();
            return;
        }
        // With the velocity at zero, the slide below is what carries the raven to its place while
        // the landing animation plays.
        s->velocity = Vector3d(0.0f, 0.0f, 0.0f);
        setTarget(s, at);
        // Ignored while a fly-to-waypoint trigger is registered: that one keeps its handler.
        s->path.addTrigger(kSignalActivate, spiritRavenTrigger_FlyAway, 0);
        s->lookAtTgtPos(kTurnAtOnce);
        t->step = 1;
        return;
    }
    s->status |= kSpiritStatusSlide;
    // The goal is the spot computed on this run, so the raven stays with a player who moves during
    // the landing.
    mscai_obj3dSlideToLocation(s, &at, 1.0f / 8.0f);
    s->targetDir = spiritRaven_getOnActorFacing(s, p);
    s->lookAtTgtDir(kTurnAtOnce);
    // The state changes to kRavenOnPlayer after the landing animation has ended, and the slide
    // flag is cleared first so that it doesn't outlast the slide.
    if (!spiritRaven_animDone(s)) return;
    s->status &= ~kSpiritStatusSlide;
    spiritRaven_setState(s, kRavenOnPlayer);
    s->path.addTrigger(kSignalActivate, spiritRavenTrigger_FlyToWaypos, 0);
    spiritRaven_setAnim(s, kRavenAnimPerched, true);
    t->terminate();
}

void spiritRavenThread_OrbitToLand() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    // With 1 the landing point is read from the player on each run. With 0 the point the caller
    // stored in gSpiritFlight.landingPos stays fixed, so the caller must fill it in before the
    // spawn.
    const bool track = t->params[1] == 1;
    Player* p = spirit_player();
    if (track && p) spiritRaven_getLandingPosOnActor(s, p, &gSpiritFlight.landingPos);
    // This has to come before the first step, whose lookAtTgtPos and climb speed work from the
    // target set here.
    orbitToLand(s, gSpiritFlight.landingPos, 3.0f, 0.5f);
    if (t->step == 0) {
        t->threadId = 15;
        s->moved = 1;
        s->lookAtTgtPos(kTurnAtOnce);
        // The length comes in frames of 0.02 seconds: 50 give 1 second, 100 give 2.
        setTimer(t, static_cast<float>(t->params[0]) * 0.02f);
        spiritRaven_computeFlightYSpeed(s, 0.0f);
        t->step = 1;
        return;
    }
    setTimer(t, getTimer(t) - game.frameTime);
    spiritRaven_glideNowAndThen(s);
    spiritRaven_computeFlightYSpeed(s, 0.0f);
    // The time is a minimum. The stop check isn't made until it has run out, and the raven then
    // circles on until it is lined up with the point or the player stops being calm.
    if (getTimer(t) < 0.0f && checkStopOrbit(s, gSpiritFlight.landingPos)) t->terminate();
}

void spiritRavenThread_Recall() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    // With 1 the raven fades out; with any other value it flies off and is put off screen when
    // that flight is over.
    const bool fadeOut = t->params[0] == 1;
    float alpha = getTimer(t);
    switch (t->step) {
    case 0: {
        s->moved = 1;
        spiritRaven_setState(s, kRavenRecalled);
        spiritRaven_backToVuduveCamera(s);
        // The old triggers go before the new one is added, or it would be removed with them. Until
        // the recall ends, an attack can still turn it into a fly-away.
        s->path.killAllTriggers();
        s->path.addTrigger(kSignalAttack, spiritRavenTrigger_FlyAway, kTriggerStayArmed);
        if (Player* p = spirit_player()) {
            const Point4d* at = s->getPosition();
            // A point 20 units off in the player's direction and 30 up, so the raven leaves
            // upwards over him and doesn't come down to him.
            const Point4d goal = offsetFrom(at, msc_getAngle(at, p->getPosition()), 20.0f, 30.0f);
            setTarget(s, goal);
        }
        s->currWaypos = 9999;
        // Step 2 is set before the flight is spawned, so this thread's next run skips the fade and
        // goes to the final step.
        if (!fadeOut) {
            t->step = 2;
            s->path.spawnThread(spiritRavenThread_FlyToTgtPos, 0, 1);
            return;
        }
        setTimer(t, 128.0f);
        t->step = 1;
        return;
    }
    case 1:
        // From 128 down by 16 a run, alpha reaches 0 on the eighth run, which falls through to the
        // final step without waiting for another. The clamp comes before the cast to u8, which
        // can't hold a negative value.
        alpha -= 16.0f;
        if (alpha <= 0.0f) {
            alpha = 0.0f;
            t->step = 2;
        }
        setTimer(t, alpha);
        s->setColor(Rgba{128, 128, 128, static_cast<u8>(alpha)}, 1);
        if (t->step == 1) return;
        [[fallthrough]];
    default:
        spiritRaven_setState(s, kRavenOffScreen);
        // Alpha goes back to 128 after the fade, or the raven would still be invisible when it is
        // next brought in.
        s->setColor(Rgba{128, 128, 128, 128}, 1);
        t->terminate();
        return;
    }
}

void spiritRavenThread_FlyAway() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    if (t->step == 0) {
        s->moved = 1;
        spiritRaven_setState(s, kRavenFollowing);
        spirit_playSoundAt(s, 130);
        setTarget(s, offsetFrom(s->getPosition(), s->getFacing(), 10.0f, 5.0f));
        {
            Point4d at = *s->getPosition();
            Vector3d posVar(0.5f, 0.5f, 0.5f), velVar(0.0f, 0.0f, 0.0f), gravity(0.0f, -0.07f, 0.0f);
            game.sfxManager.BirdFeathersEffect(&at, &posVar, &velVar, &gravity, 3.5f, 0.1f);
        }
        t->step = 1;
        s->path.spawnThread(spiritRavenThread_FlyToTgtPos, 0, 1);
        return;
    }
    // Once the burst of flight is over, the same thread turns into the follow thread, which sets
    // up its own state and triggers.
    t->reset(spiritRavenThread_Follow);
}

void spiritRavenThread_Follow() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    Player* p = spirit_player();
    if (!s || !p) return;
    if (t->step == 0) {
        s->moved = 1;
        spiritRaven_setState(s, kRavenFollowing);
        if (s->anim != kRavenAnimFlap) spiritRaven_setAnim(s, kRavenAnimFlap, true);
        s->path.addTrigger(kSignalActivate, spiritRavenTrigger_FlyToWaypos, 0);
        t->step = 1;
        return;
    }
    // Turns toward the target left by an earlier run, since the new one is set further down.
    s->lookAtTgtPos(kTurnAtOnce);
    if (t->step == 1) {
        // Step 1 follows the player and step 2 climbs away from him. The vertical speed is zeroed
        // between them so that the climb builds up from level flight.
        if (spiritRaven_checkStopFollow(s)) {
            s->velocity.y = 0.0f;
            spiritRaven_setAnim(s, kRavenAnimFlap, true);
            t->step = 2;
            return;
        }
        // The check has already put the target clear of the wall. The step stays at 1, so
        // following resumes after the avoiding thread.
        if (spiritRaven_checkAvoidWall(s)) {
            s->path.spawnThread(spiritRavenThread_AvoidWall);
            return;
        }
        const Point4d* pp = p->getPosition();
        const float toRaven = msc_getAngle(pp, s->getPosition());
        float heading = p->getFacing() + kPi;
        // A raven more than 45 degrees off the player's facing is sent to a point 45 degrees to
        // the side it is on. One already in front is sent behind him. With the player facing 0, a
        // raven at 20 degrees gets heading 180 and one at 90 degrees on the left gets 45. So the
        // goal keeps changing and the raven weaves about him.
        if (std::fabs(msc_getAngleDiff(p->getFacing(), toRaven)) > kPi / 4.0f)
            heading = p->getFacing() + (msc_towardLeft(p->getFacing(), toRaven) ? kPi / 4.0f : 7.0f * kPi / 4.0f);
        setTarget(s, offsetFrom(pp, heading, 2.0f, 3.5f));
        spiritRaven_glideNowAndThen(s);
        spiritRaven_computeFlightYSpeed(s, 0.0f);
        if (spiritRaven_checkFlyAndLandOnVuduve(s)) {
            t->reset(spiritRavenThread_FlyAndLandOnVuduve);
            return;
        }
        // No circle is started while the collider has its wall flag set.
        if (s->collider.flags & kCollWallDetect) return;
        const Point4d* at = s->getPosition();
        const float dx = s->targetPos.x - at->x, dz = s->targetPos.z - at->z;
        // Within 2 units, measured flat, the raven circles for 50 frames, with the direction
        // picked by an even chance.
        if (dx * dx + dz * dz < 4.0f)
            s->path.spawnThread(spiritRavenThread_FlyAndCircle, 50, mscai_isDiceRollLessThan(50, 100) ? 6 : 2);
        return;
    }
    // Landing is tried first even while the raven is leaving, so a player who becomes ready in
    // time still gets it back.
    if (spiritRaven_checkFlyAndLandOnVuduve(s)) {
        t->reset(spiritRavenThread_FlyAndLandOnVuduve);
        return;
    }
    if (spiritRaven_checkAvoidWall(s)) {
        s->path.spawnThread(spiritRavenThread_AvoidWall);
        return;
    }
    // The raven is parked off screen once it isn't drawn, so it doesn't vanish in view.
    if (s->status & kStatusNotDrawn) {
        spiritRaven_setState(s, kRavenOffScreen);
        s->velocity = Vector3d(0.0f, 0.0f, 0.0f);
        t->terminate();
        return;
    }
    const Point4d* at = s->getPosition();
    const float dx = at->x - p->getPosition()->x, dz = at->z - p->getPosition()->z;
    // The target rises with the flat distance to the player, up to 50: at 20 units away it is 20
    // above the raven. The climb steepens as the raven gets further off.
    const float up = std::fmin(std::sqrt(dx * dx + dz * dz), 50.0f);
    setTarget(s, offsetFrom(at, s->getFacing(), 10.0f, up));
    // The climb gains 0.1 for each second of frame time and stops at 0.4, so from level flight it
    // takes about 4 seconds to reach its limit.
    s->velocity.y = std::fmin(s->velocity.y + 0.1f * game.frameTime, 0.4f);
}

void spiritRavenThread_BringItemToVuduve() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    Player* p = spirit_player();
    if (!s || !p) return;
    if (t->step == 0) {
        spiritRaven_setState(s, kRavenBringItem);
        spiritRaven_setAnim(s, kRavenAnimFlap, true);
        t->step = 1;
    }
    const Point4d* pp = p->getPosition();
    // The raven waits 2 units in front of the player at half his height. The target is set on each
    // run, so it keeps its place when he turns or moves.
    setTarget(s, offsetFrom(pp, p->getFacing(), 2.0f, p->getCurrHeight() * 0.5f));
    s->lookAtTgtPos(kTurnAtOnce);
    spiritRaven_glideNowAndThen(s);
    spiritRaven_computeFlightYSpeed(s, 0.0f);
    // An empty target means there is nothing left to bring, so the raven goes back to following.
    if (!s->target) t->reset(spiritRavenThread_Follow);
    else if (spiritRaven_checkFlyAndLandOnVuduve(s)) t->reset(spiritRavenThread_FlyAndLandOnVuduve);
}

void spiritRavenThread_VuduveDead() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    Player* p = spirit_player();
    if (!s || !p) return;
    switch (t->step) {
    case 0: {
        s->moved = 1;
        if (s->anim != kRavenAnimFlap) spiritRaven_setAnim(s, kRavenAnimFlap, true);
        const Point4d* pp = p->getPosition();
        const Point4d* head = p->getJointPosition(23);
        const Point4d h = head ? *head : *pp;
        const Point4d at = offsetFrom(&h, msc_getAngle(pp, &h), 1.0f, 0.0f);
        // The landing spot is 1 unit past joint 23, on the line from the player's position through
        // it, and at the player's own height. It must be stored before the orbit is spawned,
        // because the 0 passed there keeps the orbit from updating it.
        gSpiritFlight.landingPos = Point4d(at.x, pp->y, at.z, 1.0f);
        t->step = 1;
        s->path.spawnThread(spiritRavenThread_OrbitToLand, 100, 0);
        return;
    }
    case 1:
        // The orbit left a slow turn speed and a target on its circle. Both are replaced once
        // here, and the next step flies straight on with them.
        s->turnSpeed = 0.7853982f;
        setTarget(s, gSpiritFlight.landingPos);
        s->lookAtTgtPos(kTurnAtOnce);
        spiritRaven_computeFlightYSpeed(s, 0.0f);
        t->step = 2;
        return;
    case 2:
        spiritRaven_computeFlightYSpeed(s, 0.0f);
        // Brings the stored distance up to date for the arrival test that follows.
        s->updateTgtPosDistSqr();
        if (s->atTgtPos(1.0f, 1.0f)) {
            spiritRaven_setAnim(s, kRavenAnimLand, false);
            s->velocity = Vector3d(0.0f, 0.0f, 0.0f);
            t->step = 3;
        }
        return;
    default:
        // Slides the raven onto the spot while the landing animation plays, which makes up for the
        // distance of up to 1 unit allowed on arrival.
        s->status |= kSpiritStatusSlide;
        mscai_obj3dSlideToLocation(s, &gSpiritFlight.landingPos, 1.0f / 16.0f);
        if (!spiritRaven_animDone(s)) return;
        if (gSoundManager)
            gSoundManager->playSound(static_cast<int>(0xFFFF0000u), s->getPosition(), &SoundManager::defaultAdvancedSettings);
        s->status &= ~kSpiritStatusSlide;
        spiritRaven_setState(s, kRavenResting);
        t->terminate();
        return;
    }
}

// ---- circling and walls ---------------------------------------------------------------------

bool spiritRaven_checkAvoidWall(Spirit* s) {
    Point4d from = *s->getPosition();
    from.w = 1.0f;
    // Looks 2 units ahead along the raven's facing, level with it.
    Point4d to = offsetFrom(&from, s->getFacing(), 2.0f, 0.0f);
    gameCollideResult hit{};
    if (!evcollis_check(kEnvCollisWall, &from, &to, 99999.0f, &hit, 1)) return false;
    // A hit has a side effect: the target becomes a point 5 units out from the wall along its
    // normal. A normal of (1, 0, 0) gives a heading of 90 degrees and so a point at x + 5. A
    // caller that gets true must not set another target before the raven has turned.
    setTarget(s, offsetFrom(&hit.point, std::atan2(hit.normal[0], hit.normal[2]), 5.0f, 0.0f));
    return true;
}

void spiritRavenThread_AvoidWall() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    // Has no target of its own and relies on the one checkAvoidWall set just before the spawn. The
    // raven turns toward it for a quarter of a second at a turn speed of 10 degrees.
    if (t->step == 0) {
        t->threadId = 16;
        s->moved = 1;
        s->lookAtTgtPos(kTurnAtOnce);
        s->turnSpeed = 0.1745329f;
        setTimer(t, 0.25f);
        t->step = 1;
        return;
    }
    setTimer(t, getTimer(t) - game.frameTime);
    if (getTimer(t) < 0.0f) t->terminate();
}

bool spiritRaven_setCircleTargetPos(Spirit* s, u32 direction) {
    // Direction 2 gives the side at minus 90 degrees and any other value the one at plus 90.
    const float side = direction == 2 ? -kPi / 2.0f : kPi / 2.0f;
    setTarget(s, offsetFrom(s->getPosition(), s->getFacing() + side, 2.0f, 0.25f));
    return true;
}

// Params: the circle's length in frames and its direction (2 or 6).
void spiritRavenThread_FlyAndCircle() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    if (t->step == 0) {
        s->moved = 1;
        // First flies 5 units straight on, so that the circle starts clear of the spot where the
        // raven was.
        setTarget(s, offsetFrom(s->getPosition(), s->getFacing(), 5.0f, 0.25f));
        s->lookAtTgtPos(kTurnAtOnce);
        spiritRaven_computeFlightYSpeed(s, 0.0f);
        t->step = 1;
        return;
    }
    if (spiritRaven_checkAvoidWall(s)) {
        t->terminate();
        return;
    }
    spiritRaven_glideNowAndThen(s);
    spiritRaven_computeFlightYSpeed(s, 0.0f);
    s->updateTgtPosDistSqr();
    // The height limit is so large that in practice the flat distance decides.
    if (!s->atTgtPos(1.0f, 99999.0f)) return;
    const u32 frames = t->params[0], direction = t->params[1];
    // The sideways target must be in place before the reset, because the circle thread turns
    // toward it on its first run and sets none itself.
    spiritRaven_setCircleTargetPos(s, direction);
    t->reset(spiritRavenThread_Circle, frames, direction);
}

void spiritRavenThread_Circle() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    if (t->step == 0) {
        s->moved = 1;
        s->lookAtTgtPos(kTurnAtOnce);
        setTimer(t, static_cast<float>(t->params[0]) * 0.02f);
        spiritRaven_computeFlightYSpeed(s, 0.0f);
        t->step = 1;
        return;
    }
    setTimer(t, getTimer(t) - game.frameTime);
    // A wall ends the circle early. The target already points away from it when the thread that
    // started the circle carries on.
    if (spiritRaven_checkAvoidWall(s)) {
        t->terminate();
        return;
    }
    spiritRaven_glideNowAndThen(s);
    spiritRaven_computeFlightYSpeed(s, 0.0f);
    if (getTimer(t) < 0.0f) t->terminate();
}

// ---- fetching a pickup ----------------------------------------------------------------------

void spiritRavenTrigger_HitObj() {
    // The trigger keeps the threads, so the current thread may be another object's: the path tells.
    _Obj* owner = g_curr_path && g_curr_path->owner ? g_curr_path->owner->obj : nullptr;
    // Yields null unless the path belongs to a spirit object, so a trigger run for another owner
    // does nothing.
    Spirit* s = owner && owner->objClass == kObjSpirit ? static_cast<Spirit*>(static_cast<Obj3D*>(owner)) : nullptr;
    if (!s) return;
    _Obj* o = s->getCollisionObj(0);
    if (!o || !o->is3D()) return;
    Obj3D* item = static_cast<Obj3D*>(o);
    if (!mscai_obj3dIsPickup(item)) return;
    const u32 kind = item->objId;
    // Kinds up to 403 are left lying when the player can't take a power; higher kinds are fetched
    // regardless.
    if (kind <= 403 && !vuduve_canPickupPower()) return;
    if (gSoundManager)
        gSoundManager->playSound(kind == 405 ? 181 : 182, item->getPosition(), &SoundManager::defaultAdvancedSettings);
    if (kind == 405) game.levelManager.setLevelChallengeDone(2, true, 0.0f);
    item->setLobBaseFlagBit(1);
    // The target is set before the threads are swapped because the fetch thread finds its item
    // through it. The running flight is killed so that it doesn't steer the raven against the
    // fetch.
    s->target = item->handle;
    s->path.killAllThreads();
    s->path.spawnThread(spiritRavenThread_RetrieveItem);
}

void spiritRavenThread_RetrieveItem() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    if (t->step == 0) {
        t->step = 1;
        return;
    }
    s->moved = 1;
    // The item is looked up again through its handle, since it may have gone since the hit. In
    // that case the raven is recalled with nothing.
    if (s->target && s->target->obj && s->target->obj->is3D()) {
        Obj3D* item = static_cast<Obj3D*>(s->target->obj);
        // The parent must be set before attachToParent, which ties the item to it.
        item->parent = s->handle;
        item->attachToParent(0, 1, 255);
        // The pickup's ring marker comes down while the raven carries it.
        if (Mscobj* m = mscobj_of(item->handle); m && m->icon) {
            game.objManager.removeIcon(m->icon);
            m->icon = nullptr;
        }
    }
    // The 0 picks the recall that flies off, so the raven leaves with the item and doesn't fade
    // out on the spot.
    t->reset(spiritRavenThread_Recall, 0);
}

// ---- switches and ladders -------------------------------------------------------------------

namespace {

// Null when there is no target, when its handle is empty or when it is of another class. The
// switch and ladder threads call this on each run and keep no pointer between runs, so an object
// that goes away is noticed.
Mscobj* targetLevelObj(Spirit* s) {
    ObjHandle* h = s->target;
    return h && h->obj && h->obj->objClass == kObjMscobj ? static_cast<Mscobj*>(static_cast<Obj3D*>(h->obj)) : nullptr;
}

constexpr u8 kStepLast = 4;

}  // namespace

// Turns the switch one step and moves the raven along with it. The model and both stored points
// are needed; without them nothing moves and the result is false.
bool spiritRaven_moveSwitch(Spirit* s, Obj3D* sw) {
    Point4d handleEnd, pulledEnd;
    if (!sw || !sw->model || !levobjGetWayposPosition(sw, 0, &handleEnd) || !levobjGetWayposPosition(sw, 1, &pulledEnd))
        return false;
    const Point4d* at = sw->getPosition();
    const float goal = msc_getPitch(at, &pulledEnd);
    // The tuned top speed is given in degrees and is brought into the range from 0 up to a full
    // turn in radians.
    float top = std::fmod(game_tune.getData(457) * kPi / 180.0f, 2.0f * kPi);
    if (top < 0.0f) top += 2.0f * kPi;
    // A tenth of the top speed is added on each call: a top of 5 degrees gives 0.5 on the first
    // call and 5 from the tenth on. The speed is an angle per call and isn't scaled by the frame
    // time.
    gSpiritFlight.switchSpeed = std::fmin(gSpiritFlight.switchSpeed + top / 10.0f, top);
    bool done = false;
    // When the rest of the way is no more than one step, the pitch is set to the goal exactly, so
    // the switch doesn't overshoot and swing back.
    if (std::fabs(msc_getAngleDiff(sw->getPitch(), goal)) <= gSpiritFlight.switchSpeed) {
        xyzAngle r = sw->model->getRotation();
        r.x = goal;
        sw->model->setRotation(r, true);
        done = true;
    } else {
        sw->model->rotateXTo(goal, gSpiritFlight.switchSpeed);
    }
    // The raven rides the handle's end: the offset to the first stored point
    // swung up by the switch's pitch about the switch.
    const float dx = handleEnd.x - at->x, dy = handleEnd.y - at->y, dz = handleEnd.z - at->z;
    const float reach = std::sqrt(dx * dx + dz * dz), heading = std::atan2(dx, dz);
    // Read after the turn above, so the raven's place goes with the new pitch. The flat reach and
    // the height are rotated together: a reach of 2 with no height at a pitch of 90 degrees gives
    // 0 along and 2 up.
    const float pitch = sw->getPitch();
    const float along = reach * std::cos(pitch) - dy * std::sin(pitch);
    const float up = reach * std::sin(pitch) + dy * std::cos(pitch);
    s->setPosition(at->x + along * std::sin(heading), at->y + up, at->z + along * std::cos(heading));
    return done;
}

void spiritRavenThread_ActivateSwitch() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    Mscobj* sw = targetLevelObj(s);
    // If the switch is gone the thread skips to the recall, so the steps before that can use sw
    // without a null check.
    if (!sw && t->step < kStepLast) t->step = kStepLast;
    switch (t->step) {
    case 0: {
        t->threadId = 6;
        // Look and recall are taken away while the raven works the switch, so that neither trigger
        // breaks off the push halfway.
        s->path.killTrigger(kSignalRavenLook);
        s->path.killTrigger(kSignalRavenRecall);
        s->moved = 1;
        s->status |= kSpiritStatusSlide;
        if (!spiritRaven_setAnim(s, kRavenAnimLand, false)) {
            t->terminate();
            return;
        }
        Point4d end;
        if (levobjGetWayposPosition(sw, 0, &end)) setTarget(s, end);
        s->velocity = Vector3d(0.0f, 0.0f, 0.0f);
        s->lookAtTgtPos(kTurnAtOnce);
        spirit_setLevelObjState(sw, 1);
        t->step = 1;
        return;
    }
    case 1: {
        Point4d goal(s->targetPos.x, s->targetPos.y, s->targetPos.z, 1.0f);
        mscai_obj3dSlideToLocation(s, &goal, 1.0f / 16.0f);
        if (!spiritRaven_animDone(s)) return;
        s->status &= ~kSpiritStatusSlide;
        spiritRaven_setAnim(s, kRavenAnimPerched, true);
        spiritRaven_setState(s, kRavenAtPerch);
        s->stopLookAt();
        t->sleep = 25;
        t->step = 2;
        return;
    }
    case 2:
        // The speed is module-wide and still holds the value from the last switch, so it is zeroed
        // here for moveSwitch to build up again from rest.
        gSpiritFlight.switchSpeed = 0.0f;
        spirit_playSoundAt(s, 268);
        t->step = 3;
        return;
    case 3:
        // Runs again until the switch reaches its goal. Its effect is set off after that, once,
        // because the step moves on in the same run.
        if (!spiritRaven_moveSwitch(s, sw)) return;
        switchSetLevelSwitch(sw);
        sw->setLobBaseFlagBit(8);
        s->target = nullptr;
        t->sleep = 25;
        t->step = kStepLast;
        return;
    default: t->reset(spiritRavenThread_Recall, 0); return;
    }
}

void spiritRavenThread_ActivateLadder() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    Mscobj* ladder = targetLevelObj(s);
    // As with the switch, a ladder that is gone leads straight to the recall, and the earlier
    // steps rely on the pointer being set.
    if (!ladder && t->step < 3) t->step = 3;
    switch (t->step) {
    case 0: {
        t->threadId = 18;
        s->moved = 1;
        if (!spiritRaven_setAnim(s, kRavenAnimLand, false)) {
            t->terminate();
            return;
        }
        s->status |= kSpiritStatusSlide;
        const Point4d* at = ladder->getPosition();
        s->setTargetPos(at->x, at->y, at->z);
        s->velocity = Vector3d(0.0f, 0.0f, 0.0f);
        s->lookAtTgtPos(kTurnAtOnce);
        t->step = 1;
        return;
    }
    case 1: {
        Point4d goal(s->targetPos.x, s->targetPos.y, s->targetPos.z, 1.0f);
        mscai_obj3dSlideToLocation(s, &goal, 1.0f / 16.0f);
        if (!spiritRaven_animDone(s)) return;
        spiritRaven_setAnim(s, kRavenAnimLand, true);
        spiritRaven_setState(s, kRavenAtPerch);
        s->stopLookAt();
        // The ladder isn't moved here: it gets a signal from the raven and the next step waits for
        // its state to change.
        ladder->path.setSignal(kSignalDeactivate, s->handle);
        t->step = 2;
        return;
    }
    case 2: {
        const Point4d* at = ladder->getPosition();
        // Puts the raven back on the ladder's position on each run, so it rides down with it until
        // the state is 3.
        s->setPosition(at->x, at->y, at->z);
        if (spirit_levelObjState(ladder) != 3) return;
        t->sleep = 25;
        t->step = 3;
        return;
    }
    default: t->reset(spiritRavenThread_Recall, 0); return;
    }
}

bool spiritRaven_lowerLadder(Spirit* s, ObjHandle* ladder) {
    if (!s) return false;
    // The raven's other threads are stopped first so that one errand steers it at a time, and the
    // target is set before the spawn because the new thread reads it. The ladder handle isn't
    // checked: with a null one the thread goes straight to the recall and the result is still
    // true.
    s->path.killAllThreads();
    s->target = ladder;
    s->path.spawnThread(spiritRavenThread_ActivateLadder);
    return true;
}

// Works like spiritRaven_lowerLadder: true means that the errand was started, not that the switch
// has been turned.
bool spiritRaven_turnSwitchOn(Spirit* s, ObjHandle* sw) {
    if (!s) return false;
    s->path.killAllThreads();
    s->target = sw;
    s->path.spawnThread(spiritRavenThread_ActivateSwitch);
    return true;
}

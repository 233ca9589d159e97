// The raven's errands around the player: landing on his shoulder after an
// orbit, being recalled, flying away and following him, circling, bringing
// a pickup and flying to his body when he dies.
#include <cmath>
#include <cstring>

#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "obj/path.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/spirit_internal.h"
#include "sound/sound.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTurnAtOnce = 99999.0f;

bool playerAnimCalm(const Player* p) {
    return p && (p->anim == kAnimIdle || p->anim == kAnimRavenIdle || p->anim == kAnimRavenArm);
}

// The thread's own timer, kept in its scratch words.
float getTimer(const _Thread* t) {
    float v;
    std::memcpy(&v, &t->scratch[0], sizeof v);
    return v;
}
void setTimer(_Thread* t, float v) { std::memcpy(&t->scratch[0], &v, sizeof v); }

void setTarget(Spirit* s, const Point4d& p) { s->setTargetPos(p.x, p.y, p.z); }

Point4d offsetFrom(const Point4d* p, float heading, float distance, float up) {
    return Point4d(p->x + distance * std::sin(heading), p->y + up, p->z + distance * std::cos(heading), 1.0f);
}

// The orbit step: a point ahead on a circle of the radius behind the player.
void orbitToLand(Spirit* s, const Point4d& point, float radius, float height) {
    Player* p = spirit_player();
    const float behind = (p ? p->getFacing() : 0.0f) + kPi;
    const Point4d centre = offsetFrom(&point, behind, radius, height);
    const float around = msc_getAngle(&centre, s->getPosition()) + 7.0f * kPi / 4.0f;
    const Point4d goal = offsetFrom(&centre, around, radius, 0.0f);
    s->setTargetPos(goal.x, centre.y, goal.z);
    s->setLeanTargetPos(centre.x, centre.y, centre.z);
    s->turnSpeed = 0.0872665f;
}

bool checkStopOrbit(Spirit* s, const Point4d& point) {
    Player* p = spirit_player();
    if (!playerAnimCalm(p)) return true;
    const Point4d* at = s->getPosition();
    const float dx = at->x - point.x, dz = at->z - point.z;
    if (dx * dx + dz * dz < 1.0f) return false;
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
    const Point4d* j14 = a->anim == kAnimRavenIdle || a->anim == kAnimRavenArm ? a->getJointPosition(14) : nullptr;
    const Point4d* j15 = j14 ? a->getJointPosition(15) : nullptr;
    if (j14 && j15) {
        const float y = std::fmax((j14->y + j15->y) * 0.5f + 0.1f, ap->y + 2.0f);
        *out = Point4d((j14->x + j15->x) * 0.5f, y, (j14->z + j15->z) * 0.5f, 1.0f);
        return true;
    }
    *out = offsetFrom(ap, a->getFacing() + 1.2217305f, 1.0f, 2.5f);
    return true;
}

float spiritRaven_getOnActorFacing(Spirit* s, Actor* a) {
    (void)s;
    const Point4d* j14 = a->getJointPosition(14);
    const Point4d* j15 = a->getJointPosition(15);
    const float h = j14 && j15 ? msc_getAngle(j14, j15) : a->getFacing() - kPi / 2.0f;
    return h + 3.0f * kPi / 2.0f;
}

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
    if (t->step == 0) {
        t->threadId = 10;
        s->moved = 1;
        spiritRaven_setState(s, kRavenFlyToPlayer);
        if (!s->target) s->path.addTrigger(kSignalAttack, spiritRavenTrigger_FlyAway, 0);
        s->path.addTrigger(kSignalActivate, spiritRavenTrigger_FlyToWaypos, 0);
        spiritRaven_getLandingPosOnActor(s, p, &gSpiritFlight.landingPos);
        t->step = 1;
        s->path.spawnThread(spiritRavenThread_OrbitToLand, 50, 1);
        return;
    }
    s->turnSpeed = 0.7853982f;
    Point4d at;
    spiritRaven_getLandingPosOnActor(s, p, &at);
    setTarget(s, at);
    s->lookAtTgtPos(kTurnAtOnce);
    spiritRaven_computeFlightYSpeed(s, 0.0f);
    if (spiritRaven_checkLandOnActor(s, p)) {
        t->reset(spiritRavenThread_LandOnVuduve);
        return;
    }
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
        s->velocity = Vector3d(0.0f, 0.0f, 0.0f);
        setTarget(s, at);
        // Ignored while a fly-to-waypoint trigger is registered: that one keeps its handler.
        s->path.addTrigger(kSignalActivate, spiritRavenTrigger_FlyAway, 0);
        s->lookAtTgtPos(kTurnAtOnce);
        t->step = 1;
        return;
    }
    s->status |= kSpiritStatusSlide;
    mscai_obj3dSlideToLocation(s, &at, 1.0f / 8.0f);
    s->targetDir = spiritRaven_getOnActorFacing(s, p);
    s->lookAtTgtDir(kTurnAtOnce);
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
    const bool track = t->params[1] == 1;
    Player* p = spirit_player();
    if (track && p) spiritRaven_getLandingPosOnActor(s, p, &gSpiritFlight.landingPos);
    orbitToLand(s, gSpiritFlight.landingPos, 3.0f, 0.5f);
    if (t->step == 0) {
        t->threadId = 15;
        s->moved = 1;
        s->lookAtTgtPos(kTurnAtOnce);
        setTimer(t, static_cast<float>(t->params[0]) * 0.02f);
        spiritRaven_computeFlightYSpeed(s, 0.0f);
        t->step = 1;
        return;
    }
    setTimer(t, getTimer(t) - game.frameTime);
    spiritRaven_glideNowAndThen(s);
    spiritRaven_computeFlightYSpeed(s, 0.0f);
    if (getTimer(t) < 0.0f && checkStopOrbit(s, gSpiritFlight.landingPos)) t->terminate();
}

void spiritRavenThread_Recall() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    const bool fadeOut = t->params[0] == 1;
    float alpha = getTimer(t);
    switch (t->step) {
    case 0: {
        s->moved = 1;
        spiritRaven_setState(s, kRavenRecalled);
        spiritRaven_backToVuduveCamera(s);
        s->path.killAllTriggers();
        s->path.addTrigger(kSignalAttack, spiritRavenTrigger_FlyAway, kTriggerStayArmed);
        if (Player* p = spirit_player()) {
            const Point4d* at = s->getPosition();
            const Point4d goal = offsetFrom(at, msc_getAngle(at, p->getPosition()), 20.0f, 30.0f);
            setTarget(s, goal);
        }
        s->currWaypos = 9999;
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
        // [not built yet: SfxManager::BirdFeathersEffect] the feathers of the take-off.
        t->step = 1;
        s->path.spawnThread(spiritRavenThread_FlyToTgtPos, 0, 1);
        return;
    }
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
    s->lookAtTgtPos(kTurnAtOnce);
    if (t->step == 1) {
        if (spiritRaven_checkStopFollow(s)) {
            s->velocity.y = 0.0f;
            spiritRaven_setAnim(s, kRavenAnimFlap, true);
            t->step = 2;
            return;
        }
        // [not built yet: spiritRaven_checkAvoidWall, spiritRavenThread_AvoidWall, spiritRavenThread_FlyAndCircle]
        const Point4d* pp = p->getPosition();
        const float toRaven = msc_getAngle(pp, s->getPosition());
        float heading = p->getFacing() + kPi;
        if (std::fabs(msc_getAngleDiff(p->getFacing(), toRaven)) > kPi / 4.0f)
            heading = p->getFacing() + (msc_towardLeft(p->getFacing(), toRaven) ? kPi / 4.0f : 7.0f * kPi / 4.0f);
        setTarget(s, offsetFrom(pp, heading, 2.0f, 3.5f));
        spiritRaven_glideNowAndThen(s);
        spiritRaven_computeFlightYSpeed(s, 0.0f);
        if (spiritRaven_checkFlyAndLandOnVuduve(s)) t->reset(spiritRavenThread_FlyAndLandOnVuduve);
        return;
    }
    if (spiritRaven_checkFlyAndLandOnVuduve(s)) {
        t->reset(spiritRavenThread_FlyAndLandOnVuduve);
        return;
    }
    if (s->status & kStatusNotDrawn) {
        spiritRaven_setState(s, kRavenOffScreen);
        s->velocity = Vector3d(0.0f, 0.0f, 0.0f);
        t->terminate();
        return;
    }
    const Point4d* at = s->getPosition();
    const float dx = at->x - p->getPosition()->x, dz = at->z - p->getPosition()->z;
    const float up = std::fmin(std::sqrt(dx * dx + dz * dz), 50.0f);
    setTarget(s, offsetFrom(at, s->getFacing(), 10.0f, up));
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
    setTarget(s, offsetFrom(pp, p->getFacing(), 2.0f, p->getCurrHeight() * 0.5f));
    s->lookAtTgtPos(kTurnAtOnce);
    spiritRaven_glideNowAndThen(s);
    spiritRaven_computeFlightYSpeed(s, 0.0f);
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
        gSpiritFlight.landingPos = Point4d(at.x, pp->y, at.z, 1.0f);
        t->step = 1;
        s->path.spawnThread(spiritRavenThread_OrbitToLand, 100, 0);
        return;
    }
    case 1:
        s->turnSpeed = 0.7853982f;
        setTarget(s, gSpiritFlight.landingPos);
        s->lookAtTgtPos(kTurnAtOnce);
        spiritRaven_computeFlightYSpeed(s, 0.0f);
        t->step = 2;
        return;
    case 2:
        spiritRaven_computeFlightYSpeed(s, 0.0f);
        s->updateTgtPosDistSqr();
        if (s->atTgtPos(1.0f, 1.0f)) {
            spiritRaven_setAnim(s, kRavenAnimLand, false);
            s->velocity = Vector3d(0.0f, 0.0f, 0.0f);
            t->step = 3;
        }
        return;
    default:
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

bool spiritRaven_lowerLadder(Spirit* s, ObjHandle* ladder) {
    if (!s) return false;
    s->path.killAllThreads();
    s->target = ladder;
    // [not built yet: spiritRavenThread_ActivateLadder] the raven working the bird ladder.
    return true;
}

bool spiritRaven_turnSwitchOn(Spirit* s, ObjHandle* sw) {
    if (!s) return false;
    s->path.killAllThreads();
    s->target = sw;
    // [not built yet: spiritRavenThread_ActivateSwitch] the raven pushing the switch.
    return true;
}

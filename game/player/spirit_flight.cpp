// The raven's state machine: the per-frame decisions, the main thread that
// dispatches its behaviours, the flight along the waypoint graph with its
// spline hops, take-off, landing and the shared flight rules; and its
// errands around the player.
#include <cmath>
#include <cstring>

#include "camera/camera.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "obj/engObjBase.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/scene.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/spirit_internal.h"
#include "sound/sound.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"

// Steers the raven with path threads that are started by signals. Once a frame spiritRaven_update
// runs its checks, which may choose a waypoint or note a pending perch, and raises a signal on the
// raven's path; the trigger registered for it spawns a thread that flies, lands, looks or returns.
// Flight threads set targetPos, the animation and the vertical speed, and the update derives turn
// speed and attitude from them. gSpiritFlight holds what outlives a single thread, such as the
// pending perch, the previous waypoint and the spline points. The value 9999 means no waypoint.
SpiritFlight gSpiritFlight = {9999, 0.0f, 0, 0, 9999, 0, {}, Point4d(0.0f, 0.0f, 0.0f, 1.0f)};

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTurnAtOnce = 99999.0f;
// Limit on the vertical speed in both directions. spiritRaven_computeFlightYSpeed also uses it
// outright when the target lies straight above or below.
constexpr float kMaxClimb = 0.16f;

// Ids compared with _Thread::threadId. 10, 15 and 16 are looked for on the raven's path, 56 on the
// player's. spirit_view.cpp tests 18 and 56 as bare numbers, so a renumbering has to reach both
// files.
enum : u16 {
    kThreadActivateSwitch = 6,
    kThreadFlyAndLand = 10,
    kThreadOrbit = 15,
    kThreadAvoidWall = 16,
    kThreadActivateLadder = 18,
    kThreadBowAim = 56,
};

float tune(u32 slot) { return game_tune.getData(slot); }

Path* pathOf(Spirit* s) { return &s->path; }

float horizDist(const Point4d* a, const Point4d* b) {
    const float dx = a->x - b->x, dz = a->z - b->z;
    return std::sqrt(dx * dx + dz * dz);
}

// When the waypoint has no position this returns false and leaves the old target in place, so the
// raven would keep heading for its previous goal.
bool setTargetToWaypos(Spirit* s, u16 w) {
    Point4d p;
    if (!game.wayposManager.getPosition(w, &p)) return false;
    s->setTargetPos(p.x, p.y, p.z);
    return true;
}

// The w is forced to 1 because msc_CatmullRom blends all four components of its control points.
Point4d wayposPos(u16 w) {
    Point4d p(0.0f, 0.0f, 0.0f, 1.0f);
    game.wayposManager.getPosition(w, &p);
    p.w = 1.0f;
    return p;
}

void turnToTarget(Spirit* s) { s->lookAtTgtPos(kTurnAtOnce); }

bool playerAnimCalm(Player* p) { return p && (p->anim == kAnimIdle || p->anim == kAnimRavenIdle || p->anim == kAnimRavenArm); }

// Gives a perched raven its ways out: recall, flight to another waypoint and the look view. The
// recall and fly triggers kill the look trigger when they fire, so it has to be put back on
// arrival; spiritRavenThread_Land and spiritRaven_loadAtPerch do that through here.
void addPerchTriggers(Spirit* s) {
    Path* p = pathOf(s);
    p->addTrigger(kSignalRavenRecall, spiritRavenTrigger_Recall, 0);
    p->addTrigger(kSignalActivate, spiritRavenTrigger_FlyToWaypos, 0);
    p->addTrigger(kSignalRavenLook, spiritRavenTrigger_Look, 0);
}

}  // namespace

// The class test guards the downcast. The raven's triggers and threads call this first and return
// on null, so they do nothing when run without a current thread or on another object's path.
Spirit* spirit_threadRaven() {
    _Thread* t = g_curr_thread;
    _Obj* o = t ? t->obj() : nullptr;
    return o && o->objClass == kObjSpirit ? static_cast<Spirit*>(static_cast<Obj3D*>(o)) : nullptr;
}

bool spirit_birdKeyPressed() { return mscai_isButtonPressed(0, Game::fPlayer1BirdKey, false); }

void spirit_clearKeyHistory() { fKeyDown = fPrevKeyDown = 0; }

// The null test on gPlayer1Handle keeps a camera without a target from counting as being on the
// player while no player exists.
bool spirit_cameraOnPlayer() {
    Camera* c = game.cameraManager.getCurrCamera();
    return c && gPlayer1Handle && c->target == gPlayer1Handle;
}

void spirit_playSoundAt(Spirit* s, int id) {
    if (gSoundManager) gSoundManager->playSound(id, s->getPosition(), &SoundManager::defaultAdvancedSettings);
}

bool spiritRaven_setAnim(Spirit* s, u32 anim, bool loop) {
    return s->setAnimation(anim, loop ? static_cast<u32>(kAnimLoop) : 0u, 4, 0, 0, 1.0f);
}

// A raven without a character never plays an animation out.
bool spiritRaven_animDone(Spirit* s) {
    // Without a model, or with a zero hierCount, the answer is true at once. The take-off and
    // landing threads wait on this result and would otherwise never finish.
    EngObj3D* m = s->getEngObj3D();
    return !m || !m->hierCount || s->isAnimDone();
}

// ---- states ---------------------------------------------------------------------------------

bool spiritRaven_setState(Spirit* s, eRavenState st) {
    if (!s) return false;
    // The counter restarts only on entering the look state. Setting the same state again keeps it,
    // so the gradual aiming in zoomToObject, which is weighted by lookFrames, does not start over.
    if (st == kRavenLooking && s->state != kRavenLooking) s->lookFrames = 0;
    s->state = st;
    if (st == kRavenOffScreen) spiritRaven_setOffScreenPosition(s);
    return true;
}

// Parks the raven two units behind the current camera at the camera's height. Direction 0 points
// along +z, as sine feeds x and cosine feeds z: a look direction of 0 gives an angle of pi and an
// offset of about (0, 0, -2). Without a camera the position stays and only the velocity is
// cleared.
bool spiritRaven_setOffScreenPosition(Spirit* s) {
    Camera* c = game.cameraManager.getCurrCamera();
    if (c) {
        const float a = c->getLookDir() + kPi;
        const Point4d* p = c->getPosition();
        s->setPosition(p->x + 2.0f * std::sin(a), p->y, p->z + 2.0f * std::cos(a));
    }
    s->velocity = Vector3d(0.0f, 0.0f, 0.0f);
    return true;
}

bool spiritRaven_reset(Spirit* s) {
    s->collider.setSize(0.3f, 0.5f);
    // The state leaves kRavenLooking before the camera goes back, so spiritRaven_activateVuduveCam
    // does not end a look and put the state to kRavenAtPerch over this reset.
    s->state = kRavenInit;
    spiritRaven_backToVuduveCamera(s);
    s->parent = gPlayer1Handle;
    s->baseTurnSpeed = s->turnSpeed = tune(406);
    gSpiritFlight.nextInitialPerch = 9999;
    return true;
}

bool spiritRaven_loadAtPerch(Spirit* s, u16 w) {
    const Waypos* wp = game.wayposManager.getWaypos(w);
    // An unknown waypoint is refused before anything is changed, so a failed call leaves the raven
    // as it was.
    if (!s || !wp) return false;
    spiritRaven_setAnim(s, kRavenAnimPerched, true);
    s->setPosition(wp->getX(), wp->getY(), wp->getZ());
    s->setFacing(wp->getFacing());
    // Old threads and triggers must go before addPerchTriggers below; in the other order the new
    // perch triggers would be wiped out as well.
    pathOf(s)->killAllThreads();
    pathOf(s)->killAllTriggers();
    s->state = kRavenAtPerch;
    s->setCurrPerchWaypos(w);
    // Equal current and destination waypoints mean that no further leg is left to fly.
    s->currWaypos = s->destWaypos = w;
    addPerchTriggers(s);
    s->velocity = Vector3d(0.0f, 0.0f, 0.0f);
    return true;
}

// ---- flight rules -----------------------------------------------------------------------------

void msc_CatmullRom(const Point4d& p0, const Point4d& p1, const Point4d& p2, const Point4d& p3, float t, Point4d* out) {
    // The weights add up to 1. The curve passes through p1 at t = 0 and p2 at t = 1, while p0 and
    // p3 only bend it. At t = 0.5 the weights are -0.0625, 0.5625, 0.5625 and -0.0625.
    const float t2 = t * t, t3 = t2 * t;
    const float a = -0.5f * t3 + t2 - 0.5f * t;
    const float b = 1.5f * t3 - 2.5f * t2 + 1.0f;
    const float c = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
    const float d = 0.5f * t3 - 0.5f * t2;
    out->x = p0.x * a + p1.x * b + p2.x * c + p3.x * d;
    out->y = p0.y * a + p1.y * b + p2.y * c + p3.y * d;
    out->z = p0.z * a + p1.z * b + p2.z * c + p3.z * d;
    out->w = p0.w * a + p1.w * b + p2.w * c + p3.w * d;
}

// Picks the vertical speed that brings the raven to the target's height just as it gets there
// horizontally. With a horizontal speed of 0.1, 10 units to go and 5 to climb it gives 5 * 0.1 /
// 10 = 0.05; with 20 to climb the result of 0.2 is cut to 0.16. Without horizontal speed it
// returns false and leaves velocity.y alone.
bool spiritRaven_computeFlightYSpeed(Spirit* s, float minimum) {
    const Vector4d* m = s->model ? &s->model->velocity : nullptr;
    const float h = m ? std::sqrt(m->x * m->x + m->z * m->z) : 0.0f;
    if (h <= 0.0f) return false;
    const Point4d* p = s->getPosition();
    const float dy = s->targetPos.y - p->y;
    const float d = horizDist(p, &s->targetPos);
    // At zero horizontal distance the ratio is undefined, so the raven climbs or dives at the full
    // limit, or holds its height if it is already level.
    float vy = d > 0.0f ? dy * h / d : (dy > 0.0f ? kMaxClimb : dy < 0.0f ? -kMaxClimb : 0.0f);
    // A minimum speeds up a shallow climb or dive but keeps its sign: with 0.08, a speed of -0.03
    // becomes -0.08. A speed of exactly 0 turns into a climb.
    if (minimum > 0.0f && std::fabs(vy) < minimum) vy = vy < 0.0f ? -minimum : minimum;
    if (vy > kMaxClimb) vy = kMaxClimb;
    if (vy < -kMaxClimb) vy = -kMaxClimb;
    s->velocity.y = vy;
    return true;
}

// Below the target the raven flaps all the time, since it has to climb. At or above it, flapping
// and gliding take turns, each held until timeInAnim reaches about 1. The result tells whether it
// glides now.
bool spiritRaven_glideNowAndThen(Spirit* s) {
    if (s->getPosition()->y < s->targetPos.y) {
        if (s->anim != kRavenAnimFlap) spiritRaven_setAnim(s, kRavenAnimFlap, true);
        return false;
    }
    if (s->anim == kRavenAnimFlap) {
        if (s->timeInAnim >= 1.0f) spiritRaven_setAnim(s, kRavenAnimGlide, true);
    } else if (s->anim == kRavenAnimGlide) {
        if (s->timeInAnim > 1.0f) spiritRaven_setAnim(s, kRavenAnimFlap, true);
    } else {
        spiritRaven_setAnim(s, kRavenAnimGlide, true);
    }
    return s->anim == kRavenAnimGlide;
}

namespace {

// Leaves turnSpeed as it is when no thread runs or when the orbit, fly-and-land or wall-avoiding
// thread is current. Otherwise the state and the leg being flown decide it anew each frame.
void updateTurnSpeed(Spirit* s) {
    _Thread* t = pathOf(s)->currThread;
    if (!t) return;
    if (t->threadId == kThreadOrbit || t->threadId == kThreadFlyAndLand || t->threadId == kThreadAvoidWall) return;
    const bool lastLeg = s->currWaypos == s->destWaypos;
    if (s->state == kRavenFollowing) {
        s->turnSpeed = tune(407);
    } else if (s->state == kRavenBringItem || (s->state == kRavenFlyToPerch && s->currWaypos != 9999 && lastLeg)) {
        const float far = tune(417);
        float d = horizDist(s->getPosition(), &s->targetPos);
        if (d > far) d = far;
        // Turning gets quicker as the target comes near, so the raven does not circle it. At the
        // far distance or beyond, the base speed applies; at the target the whole of slot 418 is
        // added. With a far distance of 10, a slot 418 of 5 and 4 units to go, (10 - 4) * 5 / 10
        // adds 3.
        s->turnSpeed = far > 0.0f ? s->baseTurnSpeed + (far - d) * tune(418) / far : s->baseTurnSpeed;
    } else if (s->state == kRavenFlyToPerch && s->currWaypos != 9999) {
        // On the way between waypoints there are just two speeds, chosen by whether the facing is
        // within slot 412 of the wanted direction.
        s->turnSpeed = std::fabs(msc_getAngleDiff(s->getFacing(), s->targetDir)) <= tune(412) ? tune(411) : tune(413);
    } else {
        s->turnSpeed = s->baseTurnSpeed;
    }
}

void updateAttitude(Spirit* s) {
    if (!s->model) return;
    Point4d target = s->targetPos;
    // With a lean target, pitch follows the point being flown to while roll follows a point
    // further along the route, so the raven banks into a curve early. Further than slot 416 from
    // the current waypoint the bank is eased out instead; both sides of that comparison are
    // squared.
    if (s->useLeanTarget) {
        mscai_obj3dSetPitchToPos(s, &target);
        Point4d way;
        if (s->currWaypos != 9999 && game.wayposManager.getPosition(s->currWaypos, &way) &&
            msc_getXZDistanceSqr(s->getPosition(), &way) > tune(416) * tune(416))
            s->model->slideZTo(0.0f, tune(415));
        else
            mscai_obj3dSetRollToPos(s, &s->leanTarget);
    } else if (s->anim == kRavenAnimFlap || s->anim == kRavenAnimGlide) {
        mscai_obj3dSetPitchToPos(s, &target);
        mscai_obj3dSetRollToPos(s, &target);
    } else {
        // In other animations, such as perched or landing, the tilt left over from flight is eased
        // back to level.
        s->model->slideXTo(0.0f, 0.25f);
        s->model->slideZTo(0.0f, 0.25f);
    }
}

}  // namespace

// ---- checks ---------------------------------------------------------------------------------

bool spiritRaven_checkBossFlyAway(Spirit* s) {
    // Only these levels pay for the object search. The answer is true while the nearest object
    // with id 15 is an actor that has hit points left and is in combat.
    const s32 l = game.levelManager.level;
    if (l != 19 && l != 26 && l != 27) return false;
    ObjHandle* b = mscai_findNearestObjWithId(static_cast<eObjId>(15), s->getPosition(), 1000.0f, 1000.0f, 99999.0f,
                                              99999.0f, kSearchAny);
    if (!b || !b->obj || !b->obj->isActor()) return false;
    Actor* a = static_cast<Actor*>(static_cast<Obj3D*>(b->obj));
    return a->life.hitPoints > 0.0f && a->alertState == kAlertCombat;
}

// A pending perch comes first and lets the raven follow even when the boss check would forbid it,
// since spiritRaven_checkGotoInitialPerch uses that perch up only near the player.
bool spiritRaven_checkFollow(Spirit* s) {
    if (gSpiritFlight.nextInitialPerch != 9999) return true;
    if (spiritRaven_checkBossFlyAway(s)) return false;
    Player* p = spirit_player();
    return p && p->moveMode == kMoveNormal;
}

// The exact opposite of spiritRaven_checkFollow for the same inputs. A condition changed in one
// has to change in the other, or the raven could be told to start and stop at once.
bool spiritRaven_checkStopFollow(Spirit* s) {
    if (gSpiritFlight.nextInitialPerch != 9999) return false;
    if (spiritRaven_checkBossFlyAway(s)) return true;
    Player* p = spirit_player();
    return !p || p->moveMode != kMoveNormal;
}

bool spiritRaven_checkFlyAndLandOnVuduve(Spirit* s) {
    if (s->state != kRavenOffScreen && s->state != kRavenFollowing && s->state != kRavenBringItem) return false;
    if (spiritRaven_checkBossFlyAway(s) || !s->parent) return false;
    Player* p = spirit_player();
    if (!p || (p->status & kPlayerStatusAiming)) return false;
    // The player must have kept the calm animation for more than 1 on its clock, so a short pause
    // between two moves does not bring the raven in.
    return playerAnimCalm(p) && p->animTime > 1.0f;
}

bool spiritRaven_checkRecall(Spirit* s) {
    const bool press = spirit_birdKeyPressed();
    // Without a key press the check runs on one frame in eight, at counter values such as 5, 13
    // and 21. The perch check uses remainder 6 and the death check 4, which spreads the work; a
    // press is handled on its own frame.
    if ((game.frameCounter & 7) != 5 && !press) return false;
    Player* p = spirit_player();
    if (!p) return false;
    Camera* cam = game.cameraManager.getCurrCamera();
    const bool story = cam && cam->mode == kCamStory;
    // From a perch the player chose, a press calls the raven back at once. Clearing currPerch and
    // currWaypos makes it forget that perch.
    if ((s->status & kSpiritStatusPerchView) && s->playerChosen()) {
        if (press && !story) {
            s->currPerch = 9999;
            s->currWaypos = 9999;
            return true;
        }
    }
    const bool onPlayer = spirit_cameraOnPlayer();
    const bool perchState = s->state == kRavenFlyToPerch || s->state == kRavenAtPerch || s->state == kRavenLooking;
    // A press near another active initial perch sends the raven there by way of a recall: the
    // perch is stored here, and spiritRaven_checkGotoInitialPerch picks it up later. This has to
    // come before the leash test, which clears the stored perch.
    if (press && onPlayer && !story && !gSpiritFlight.fadingToLook && !game.sfxManager.birdEyeActive) {
        const u16 ip = s->getActiveInitialPerch();
        if (perchState && ip != 9999 && ip != s->currPerch && ip != s->destWaypos) {
            gSpiritFlight.nextInitialPerch = ip;
            return true;
        }
    }
    const bool inLeash = msc_checkCylinderVolume(p->getPosition(), s->getPosition(), tune(404), tune(405));
    const bool atPlayer = msc_checkCylinderVolume(p->getPosition(), s->getPosition(), 1.5f, 1.0f);
    // Both ends of the leash recall the raven without a key: having left the cylinder of slots 404
    // and 405, or being right beside the player. Any pending perch is dropped.
    if (!inLeash || atPlayer) {
        gSpiritFlight.nextInitialPerch = 9999;
        return true;
    }
    if (!onPlayer || gSpiritFlight.fadingToLook) return false;
    if (game.sfxManager.birdEyeActive) {
        s->recallArmed = 0;
        return false;
    }
    // A press arms the recall, and while the raven stays in a perch state the later polls repeat
    // it without the key. The recall trigger disarms it, as do an active bird's-eye view and
    // leaving the perch states.
    if ((press || s->recallArmed) && perchState) {
        s->recallArmed = 1;
        return true;
    }
    s->recallArmed = 0;
    return false;
}

bool spiritRaven_checkGotoInitialPerch(Spirit* s) {
    const bool press = spirit_birdKeyPressed();
    if ((game.frameCounter & 7) != 6 && !press) return false;
    if (gSpiritFlight.fadingToLook) return false;
    // A raven at a perch or on its way to one cannot start here; it has to be recalled first.
    switch (s->state) {
    case kRavenOffScreen:
    case kRavenRecalled:
    case kRavenFlyToPlayer:
    case kRavenSwooping:
    case kRavenOnPlayer:
    case kRavenFollowing:
    case kRavenBringItem: break;
    default: return false;
    }
    Player* p = spirit_player();
    u16 goal = 9999;
    // A stored perch is used only once the raven is within the 5 by 5 cylinder around the player,
    // and it is cleared as it is taken. Until then a key press can still choose the active initial
    // perch.
    if (gSpiritFlight.nextInitialPerch != 9999 && p &&
        msc_checkCylinderVolume(s->getPosition(), p->getPosition(), 5.0f, 5.0f)) {
        goal = gSpiritFlight.nextInitialPerch;
        gSpiritFlight.nextInitialPerch = 9999;
    } else if (press) {
        goal = s->getActiveInitialPerch();
    }
    if (goal == 9999 || s->atWaypos(goal, 1.0f, 100.0f)) return false;
    const u16 start = s->getPathStartWaypos(goal, kWayposInitialPathStart);
    // Without an entry point to the path, the goal serves as both waypoints, which
    // spiritRavenThread_FlyToWaypos treats as one direct flight.
    s->currWaypos = start == 9999 ? goal : start;
    s->destWaypos = goal;
    // A hidden raven starts from behind the camera, so that it comes into the picture from there
    // and not from wherever it was left.
    if (s->status & kStatusNotDrawn) spiritRaven_setOffScreenPosition(s);
    return true;
}

// The raven leaves when the player drops out of the calm animations. Aiming drives it off only
// while it is still flying in, not once it sits on the player. A pending perch or an item to bring
// comes before either.
bool spiritRaven_checkFlyAway(Spirit* s) {
    if (gSpiritFlight.nextInitialPerch != 9999 || spiritRaven_checkBringItemToVuduve(s)) return false;
    if (s->state != kRavenOnPlayer && s->state != kRavenFlyToPlayer) return false;
    Player* p = spirit_player();
    if (!p) return false;
    if (!playerAnimCalm(p)) return true;
    return s->state == kRavenFlyToPlayer && (p->status & kPlayerStatusAiming);
}

// ---- per frame ------------------------------------------------------------------------------

bool spiritRaven_update(Spirit* s) {
    Path* path = pathOf(s);
    if (s->state == kRavenFlyToPerch) {
        game.sfxManager.InsertMoBlurSprites(s->getPosition(), 3.5f, 2.5f, 1, 0.0f);
    }
    // A resting raven skips all that follows: signals, visibility, the view button and player
    // control stay untouched.
    if (s->state == kRavenResting) return true;
    if (s->state == kRavenAtPerch || s->state == kRavenLooking) s->velocity = Vector3d(0.0f, 0.0f, 0.0f);
    // The fly-away bit 0x20000000 is left pending for the path's trigger handling.
    path->signals &= ~kSpiritSignalsDecided;
    // The request is turned into a signal after the clearing above, which would otherwise be free
    // to wipe it, and is then used up.
    if (gSpiritFlight.recallRequest) {
        path->signals |= kSignalRavenRecall;
        gSpiritFlight.recallRequest = 0;
    }
    Player* p = spirit_player();
    bool decided = false;
    if ((game.frameCounter & 7) == 4 && s->state != kRavenPlayerDead && p && p->life.hitPoints <= 0.0f &&
        p->posture > kPostureStand) {
        spiritRaven_setState(s, kRavenPlayerDead);
        path->killAllThreads();
        path->killAllTriggers();
        if (!spirit_cameraOnPlayer()) spiritRaven_backToVuduveCamera(s);
        decided = true;
    }
    if (!decided) {
        // The order is the priority, and one success stops the chain. That matters because the
        // checks have side effects: spiritRaven_checkGotoInitialPerch overwrites the waypoints and
        // can use up the pending perch.
        if (spiritRaven_checkRecall(s)) path->setSignal(kSignalRavenRecall, s->handle);
        else if (spiritRaven_checkGotoInitialPerch(s)) path->setSignal(kSignalActivate, s->handle);
        else if (spiritRaven_checkFlyAway(s)) path->setSignal(kSignalAttack, s->handle);
    }
    // Visibility follows from the state anew each frame. The looking raven is hidden too, as the
    // camera then looks out from its place.
    if (s->state == kRavenOffScreen || s->state == kRavenLooking) s->status |= kStatusNotDrawn;
    else s->status &= ~kStatusNotDrawn;
    if (s->state == kRavenOffScreen) spiritRaven_setOffScreenPosition(s);
    // The raven is put back on its spot on the player each frame, so it follows the player's
    // movement with no velocity of its own.
    if (s->state == kRavenOnPlayer && p) {
        Point4d at;
        spiritRaven_getLandingPosOnActor(s, p, &at);
        s->setPosition(at.x, at.y, at.z);
        s->velocity = Vector3d(0.0f, 0.0f, 0.0f);
        s->stopLookAt();
        s->targetDir = spiritRaven_getOnActorFacing(s, p);
        s->lookAtTgtDir(kTurnAtOnce);
    }
    // The button comes before the control update, so that player control is settled by the camera
    // the button has just chosen.
    spiritRaven_updateViewButton(s);
    spiritRaven_updatePlayerControl(s);
    // The view code, including a fader callback, leaves its wish in this flag. Raising the signal
    // here, after the clearing at the top, keeps it from being lost.
    if (s->lookRequest) {
        s->lookRequest = 0;
        path->setSignal(kSignalRavenLook, s->handle);
    }
    updateTurnSpeed(s);
    updateAttitude(s);
    if (game.debug.debugRaven) {
        // Indexed by the state's number, so the entries must keep the order of eRavenState; states
        // 3, 10 and 11 print an empty line of text.
        static const char* const kNames[13] = {"state: init\n", "state: off screen\n", "state: flying to perch\n",
                                               "", "state: flying to vuduve\n", "state: swooping\n",
                                               "state: on vuduve\n", "state: at perch\n", "state: looking\n",
                                               "state: following\n", "", "", "state: bringing item\n"};
        if (s->state < 13) Printf("%s", kNames[s->state]);
        Printf("visible %d\n", (s->status & kStatusNotDrawn) ? 0 : 1);
        Printf("turn speed %f\n", static_cast<double>(s->turnSpeed));
        if (path->currThread) Printf("thread id %d\n", path->currThread->threadId);
        Printf("use lean tgt pos %d\n", s->useLeanTarget);
        const Point4d* at = s->getPosition();
        Printf("pos %f %f %f\n", static_cast<double>(at->x), static_cast<double>(at->y),
                          static_cast<double>(at->z));
    }
    return true;
}

// ---- triggers -------------------------------------------------------------------------------

void spiritRavenTrigger_FlyToWaypos() {
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    // No look may begin during the flight. The landing thread registers this trigger again.
    s->path.killTrigger(kSignalRavenLook);
    s->path.spawnThread(spiritRavenThread_FlyToWaypos);
}

void spiritRavenTrigger_Recall() {
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    s->path.killTrigger(kSignalRavenLook);
    s->recallArmed = 0;
    for (int t = ObjManager::kVisibleToRaven; t <= ObjManager::kVisibleToCamera; t++)
        for (u8& g : game.objManager.visibleGroups[t]) g = 0;
    if (gSoundManager) gSoundManager->playSound(130, -1, -1, &SoundManager::defaultAdvancedSettings);
    // The argument tells the recall thread whether an initial perch is waiting, in which case the
    // player is only a stop on the way.
    s->path.spawnThread(spiritRavenThread_Recall, gSpiritFlight.nextInitialPerch != 9999 ? 1 : 0);
}

void spiritRavenTrigger_Look() {
    Spirit* s = spirit_threadRaven();
    if (s) s->path.spawnThread(spiritRavenThread_Look);
}

void spiritRavenTrigger_FlyAway() {
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    // Unlike the other triggers this one clears the running threads first, so nothing is left that
    // could go on steering toward the player.
    s->path.killAllThreads();
    s->path.spawnThread(spiritRavenThread_FlyAway);
}

// ---- main thread ----------------------------------------------------------------------------

void spiritRavenThread_Main() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    // Step 0 sets the raven up, step 1 corrects its facing on the player, step 2 chooses
    // behaviours on each run and step 3 does nothing more after the player's death.
    switch (t->step) {
    case 0: {
        s->moved = 1;
        s->collider.enableEnvCollision(false);
        s->flags2 |= kFlags2NoGravity;
        // A raven placed by spiritRaven_loadAtPerch already has its pose and triggers, so the
        // set-up that would move it to the player or off screen is skipped.
        if (s->state == kRavenAtPerch) {
            t->step = 2;
            return;
        }
        s->path.addTrigger(kSignalAttack, spiritRavenTrigger_FlyAway, 0);
        s->path.addTrigger(kSignalActivate, spiritRavenTrigger_FlyToWaypos, 0);
        if (spiritRaven_checkBringItemToVuduve(s)) {
            t->step = 2;
            return;
        }
        if (!spiritRaven_setAnim(s, kRavenAnimPerched, true)) {
            t->terminate();
            return;
        }
        const s32 l = game.levelManager.level;
        const bool training = l >= kLevelTraining1 && l <= kLevelTraining5;
        Player* p = spirit_player();
        if (!training && gSpiritSettings.ravenOnVuduve && p) {
            spiritRaven_setState(s, kRavenOnPlayer);
            p->setAnimation(kAnimRavenIdle, kAnimLoop, 4, 0, 0, 1.0f);
        } else {
            spiritRaven_setState(s, kRavenOffScreen);
        }
        t->step = 1;
        return;
    }
    case 1:
        if (s->state == kRavenOnPlayer)
            if (Player* p = spirit_player()) s->setFacing(spiritRaven_getOnActorFacing(s, p));
        t->step = 2;
        return;
    case 2:
        if (s->state == kRavenPlayerDead) {
            s->path.spawnThread(spiritRavenThread_VuduveDead);
            t->step = 3;
            return;
        }
        // Bringing an item comes before landing on the player, and that before following. With
        // none of them due, the raven is brought into the perched pose, and once in it the fly
        // trigger is registered.
        if (spiritRaven_checkBringItemToVuduve(s)) {
            s->path.spawnThread(spiritRavenThread_BringItemToVuduve);
        } else if (spiritRaven_checkFlyAndLandOnVuduve(s)) {
            s->path.spawnThread(spiritRavenThread_FlyAndLandOnVuduve);
        } else if (s->state == kRavenOffScreen && spiritRaven_checkFollow(s)) {
            s->path.spawnThread(spiritRavenThread_Follow);
        } else if (s->anim == kRavenAnimPerched) {
            s->path.addTrigger(kSignalActivate, spiritRavenTrigger_FlyToWaypos, 0);
        } else {
            spiritRaven_setAnim(s, kRavenAnimPerched, true);
        }
        return;
    default: return;
    }
}

// ---- flight to a perch ----------------------------------------------------------------------

void spiritRavenThread_FlyToWaypos() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    // The caller must have set currWaypos and destWaypos. Step 0 prepares the flight and deals
    // with the camera; later runs start one leg at a time until the destination is near.
    if (t->step == 0) {
        gSpiritFlight.nextInitialPerch = 9999;
        s->moved = 1;
        setTargetToWaypos(s, s->currWaypos);
        s->updateTgtPosDistSqr();
        if (s->status & kStatusNotDrawn) s->setFacing(msc_getAngle(s->getPosition(), &s->targetPos));
        Player* p = spirit_player();
        const bool alert = p && p->alertState != kAlertNone;
        // The camera goes with the raven if the setting asks for it or the player is not alert.
        // Otherwise the player keeps camera and control, and only the texture set is noted for a
        // later switch.
        if (gSpiritSettings.ravenCamera || !alert) {
            spiritRaven_cutToRavenFollowCamera(s);
            if (p) p->setControl(false);
            spirit_clearKeyHistory();
        } else if (spirit_cameraOnPlayer()) {
            s->playerTextureSet = static_cast<s8>(spirit_envTextureSet());
        }
        gSpiritFlight.prevWaypos = s->currWaypos;
        float timer = 0.0f;
        if (s->currWaypos == s->destWaypos) {
            timer = 1.0f;
            turnToTarget(s);
        }
        // Despite its name the value is never counted down. It is 1 for a flight with a single
        // direct leg and 0 for a route over several waypoints, kept in the thread's scratch space
        // between runs.
        std::memcpy(&t->scratch[0], &timer, sizeof timer);
        // The old state is saved before it is overwritten, since it decides whether a take-off
        // thread is needed.
        const eRavenState before = s->state;
        spiritRaven_setState(s, kRavenFlyToPerch);
        t->step = 1;
        if (before == kRavenOnPlayer || before == kRavenAtPerch || before == kRavenLooking)
            s->path.spawnThread(spiritRavenThread_TakeOff);
        else
            spirit_playSoundAt(s, 135);
        return;
    }
    float timer;
    std::memcpy(&timer, &t->scratch[0], sizeof timer);
    if (s->atWaypos(s->destWaypos, 1.5f, 100.0f)) {
        s->setCurrPerchWaypos(s->destWaypos);
        const Waypos* w = game.wayposManager.getWaypos(s->destWaypos);
        setTargetToWaypos(s, s->destWaypos);
        // The landing thread reads the wanted facing from targetPos.w, so it must be filled in
        // before the reset.
        s->targetPos.w = w ? w->getFacing() : 0.0f;
        t->reset(spiritRavenThread_Land, 0);
        return;
    }
    if (timer > 0.0f) {
        spiritRaven_glideNowAndThen(s);
        turnToTarget(s);
        spiritRaven_computeFlightYSpeed(s, 0.0f);
        return;
    }
    const u16 next = s->getPathNextWaypos(s->destWaypos);
    if (next == 9999) {
        t->terminate();
        return;
    }
    // At the end of the route the last waypoint is used twice, so the spline still gets four
    // control points. On a route 3, 7, 9 the legs are (3, 3, 7, 9) and then (3, 7, 9, 9).
    u16 after = game.wayposManager.getPathNextWaypos(next, s->destWaypos);
    if (after == 9999) after = next;
    const u16 prev = gSpiritFlight.prevWaypos;
    gSpiritFlight.prevWaypos = s->currWaypos;
    s->path.spawnThread(spiritRavenThread_FlyToNextWaypos, prev, s->currWaypos, next, after);
}

void spiritRavenThread_FlyToNextWaypos() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    const u16 p0 = static_cast<u16>(t->params[0]), p1 = static_cast<u16>(t->params[1]);
    const u16 p2 = static_cast<u16>(t->params[2]), p3 = static_cast<u16>(t->params[3]);
    // Four equal waypoints mean one point to reach, two equal pairs such as (3, 3, 7, 7) a
    // straight leg, and anything else a spline from p1 to p2.
    const bool allSame = p0 == p1 && p1 == p2 && p2 == p3;
    const bool direct = !allSame && p0 == p1 && p2 == p3;
    if (t->step == 0) {
        if (s->anim != kRavenAnimFlap && !spiritRaven_setAnim(s, kRavenAnimFlap, true)) {
            t->terminate();
            return;
        }
        gSpiritFlight.pathIndex = 0;
        if (allSame || direct) {
            const u16 at = allSame ? p2 : p1;
            const Point4d q = wayposPos(at);
            s->setTargetPos(q.x, q.y, q.z);
            s->setLeanTargetPos(q.x, q.y, q.z);
            s->currWaypos = at;
        } else {
            const Point4d a = wayposPos(p0), b = wayposPos(p1), c = wayposPos(p2), d = wayposPos(p3);
            gSpiritFlight.path[0] = b;
            // The loop fills t = 0.125 to 0.875; both ends are copied exactly, which makes nine
            // points from p1 to p2.
            for (int i = 1; i < 8; i++) msc_CatmullRom(a, b, c, d, 0.125f * static_cast<float>(i), &gSpiritFlight.path[i]);
            gSpiritFlight.path[8] = c;
            for (Point4d& q : gSpiritFlight.path) q.w = 1.0f;
            s->setTargetPos(b.x, b.y, b.z);
            s->setLeanTargetPos(d.x, d.y, d.z);
            // The end of the leg becomes the current waypoint before the raven gets there. Turn
            // speed and banking rely on it, and so does spiritRavenThread_FlyToWaypos when it asks
            // for the next leg.
            s->currWaypos = p2;
        }
        s->useLeanTarget = 1;
        turnToTarget(s);
        spiritRaven_computeFlightYSpeed(s, 0.0f);
        t->step = 1;
        return;
    }
    spiritRaven_glideNowAndThen(s);
    spiritRaven_computeFlightYSpeed(s, 0.0f);
    const float margin = s->currWaypos == s->destWaypos ? 1.0f : tune(allSame ? 420 : 419);
    s->updateTgtPosDistSqr();
    if (!s->atTgtPos(margin, 100.0f)) return;
    // Each arrival hands out the next stored point, the first being p1 itself. Once all nine are
    // used, the next arrival ends the thread.
    if (!allSame && !direct && gSpiritFlight.pathIndex < 9) {
        const Point4d& q = gSpiritFlight.path[gSpiritFlight.pathIndex++];
        s->setTargetPos(q.x, q.y, q.z);
        return;
    }
    // A straight leg first heads for p1; on arrival there it is aimed at p2, unless p1 was already
    // the destination.
    if (direct && s->currWaypos != s->destWaypos) {
        const Point4d q = wayposPos(p2);
        s->setTargetPos(q.x, q.y, q.z);
        s->setLeanTargetPos(q.x, q.y, q.z);
        s->currWaypos = p2;
        s->velocity.y = 0.0f;
        return;
    }
    s->velocity.y = 0.0f;
    t->terminate();
}

void spiritRavenThread_FlyToTgtPos() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    // The spawner must have set targetPos. The first parameter asks for a landing at the end, the
    // second for a flight out of sight.
    const bool land = t->params[0] == 1, hide = t->params[1] == 1;
    switch (t->step) {
    case 0:
        s->moved = 1;
        turnToTarget(s);
        t->step = 1;
        if (s->state == kRavenOnPlayer || s->state == kRavenAtPerch) s->path.spawnThread(spiritRavenThread_TakeOff);
        return;
    case 1:
        if (s->anim != kRavenAnimFlap && !spiritRaven_setAnim(s, kRavenAnimFlap, true)) {
            t->terminate();
            return;
        }
        turnToTarget(s);
        t->step = 2;
        return;
    default: break;
    }
    spiritRaven_glideNowAndThen(s);
    spiritRaven_computeFlightYSpeed(s, hide ? 0.08f : 0.0f);
    // A flight out of sight ends as soon as the raven is not drawn, wherever it is. If it stays in
    // view, the wide distance of 100 below ends it.
    if (hide && (s->status & kStatusNotDrawn)) {
        spiritRaven_setState(s, kRavenOffScreen);
        t->terminate();
        return;
    }
    s->updateTgtPosDistSqr();
    if (!s->atTgtPos(hide ? 100.0f : 1.0f, 1.0f)) return;
    if (land) {
        // There is no waypoint to give a facing here, so the raven lands facing the way it came
        // in.
        s->targetPos.w = msc_getAngle(s->getPosition(), &s->targetPos);
        t->reset(spiritRavenThread_Land, 0);
        return;
    }
    t->terminate();
}

void spiritRavenThread_TakeOff() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    // Runs on each pass, so the bird's-eye view is off and the raven visible for the whole
    // take-off.
    spiritRaven_requestBirdEye(false);
    if (t->step == 0) {
        s->moved = 1;
        if (!spiritRaven_setAnim(s, kRavenAnimTakeOff, false)) {
            t->terminate();
            return;
        }
        turnToTarget(s);
        spirit_playSoundAt(s, 135);
        {
            Point4d at = *s->getPosition();
            Vector3d posVar(0.5f, 0.5f, 0.5f), velVar(0.0f, 0.0f, 0.0f), gravity(0.0f, -0.07f, 0.0f);
            game.sfxManager.BirdFeathersEffect(&at, &posVar, &velVar, &gravity, 3.5f, 0.1f);
        }
        t->step = 1;
        return;
    }
    // Only a higher target gives vertical speed during take-off; for a lower one the descent waits
    // for the flight thread.
    if (s->getPosition()->y < s->targetPos.y) spiritRaven_computeFlightYSpeed(s, 0.0f);
    if (spiritRaven_animDone(s)) {
        spiritRaven_setAnim(s, kRavenAnimFlap, true);
        t->terminate();
    }
}

void spiritRavenThread_Land() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    if (t->step == 0) {
        s->moved = 1;
        s->path.addTrigger(kSignalObjContact, spiritRavenTrigger_HitObj, kTriggerKeepThreads);
        if (!spiritRaven_setAnim(s, kRavenAnimLand, false)) {
            t->terminate();
            return;
        }
        s->velocity = Vector3d(0.0f, 0.0f, 0.0f);
        s->targetDir = s->targetPos.w;
        s->lookAtTgtDir(kTurnAtOnce);
        const Waypos* w = game.wayposManager.getWaypos(s->currPerch);
        // Tells the look thread to open this perch's story camera on the coming look.
        if (w && w->getStory0() > 0) s->storyPerch = 1;
        t->step = 1;
        return;
    }
    s->status |= kSpiritStatusSlide;
    Point4d goal(s->targetPos.x, s->targetPos.y, s->targetPos.z, 1.0f);
    // The velocity is zero, so the slide alone carries the raven the last stretch onto the perch
    // while the landing animation plays.
    mscai_obj3dSlideToLocation(s, &goal, 1.0f / 16.0f);
    if (!spiritRaven_animDone(s)) return;
    s->status &= ~kSpiritStatusSlide;
    spiritRaven_setState(s, kRavenAtPerch);
    s->stopLookAt();
    addPerchTriggers(s);
    spirit_playSoundAt(s, 135);
    Camera* cam = game.cameraManager.getCurrCamera();
    if (cam && cam->target == s->handle) {
        Player* p = spirit_player();
        _Thread* pt = p ? p->path.currThread : nullptr;
        // If the bow thread is still running, its control is suspended and the dead zone set for
        // looking; spiritRaven_activateVuduveCam restores the bow's value on the way back.
        if (p && pt && pt->threadId == kThreadBowAim && (p->status & kPlayerStatusAiming)) {
            if (gPadManager) gPadManager->setStickDeadZone(0, tune(506));
            p->setControl(false);
        }
        // With the camera already on the raven the look starts in this same thread, with no signal
        // needed.
        t->reset(spiritRavenThread_Look);
        return;
    }
    t->terminate();
}

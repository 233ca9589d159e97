// The birds: hops between the waypoints of their subset, alarms, take-off,
// curved flight legs with gliding, and landing on the other subset. Humming
// birds share the per-frame update.
#include <cmath>

#include "camera/camera.h"

#include "collis/msc.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "flow/training.h"
#include "char/engObj3D.h"
#include "levelobj/ambient_family.h"
#include "npc/waypos.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "player/player.h"
#include "player/spirit.h"
#include "sound/sound.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr int SND_BIRDTAKEOFF = 262;
constexpr int SND_PELICAN_GETHIT = 500;
constexpr u32 kLoop = 0x10000;
constexpr u32 kAlignRoot = 0x180000;
constexpr float kAnyTurn = 99999.0f;

// The pelican has its own flap, take-off and landing but shares the idle. flying() knows just the
// small birds' numbers, so it does not recognise a pelican in the air.
enum : u32 {
    kBirdIdle = 0,
    kBirdHop = 2,
    kBirdFlap = 3,
    kBirdGlide = 4,
    kBirdTakeOff = 5,
    kBirdLand = 6,
    kBirdWalk = 7,
    kPelicanFlap = 10,
    kPelicanTakeOff = 11,
    kPelicanLand = 12,
};

// For code running as a thread; triggers have to use triggerSelf(), which goes through the current
// path instead.
Ambient* self() { return g_curr_thread ? ambient_of(g_curr_thread->owner) : nullptr; }
Ambient* triggerSelf() { return g_curr_path ? ambient_of(g_curr_path->owner) : nullptr; }

float tune(unsigned slot) { return game_tune.getData(slot); }

// The alarm is a small frame counter packed into ambientFlags beside the other flags.
u32 alarmCount(const Ambient* a) { return (a->ambientFlags & kAmbientAlarmMask) >> kAmbientAlarmShift; }
void setAlarm(Ambient* a, u32 n) {
    // Masked again after the shift so that a large count cannot spill into neighbouring flags; its
    // excess bits are lost.
    a->ambientFlags = (a->ambientFlags & ~kAmbientAlarmMask) | ((n << kAmbientAlarmShift) & kAmbientAlarmMask);
}

bool flying(const Ambient* a) { return a->anim == kBirdFlap || a->anim == kBirdGlide || a->anim == kBirdTakeOff; }

bool pelican(const Ambient* a) { return a->objId == kAmbientPelican; }

void play(Ambient* a, u32 anim, u32 flags) { a->setAnimation(anim, flags, 0, 0, 0, 1.0f); }

// Within radius of the target, height ignored.
bool nearTarget(Ambient* a, float radius) { return msc_getXZDistanceSqr(a->getPosition(), &a->targetPos) <= radius * radius; }

// Flapping while below the target, gliding now and then when level or
// descending; the ordinal varies how long a bird flaps first.
void glide(Ambient* a) {
    // Humming birds and pelicans also come through here but keep their flapping animation.
    if (a->objId != kAmbientBird) return;
    if (a->getPosition()->y < a->targetPos.y) {
        if (a->anim != kBirdFlap) play(a, kBirdFlap, kLoop);
        return;
    }
    // The low two bits of the ordinal give a wait of 1 to 4. Ordinal 6 has 6 & 3 = 2, so that bird
    // flaps for more than 3 before gliding, and a flock does not glide in step.
    if (a->anim == kBirdFlap && a->animTime > static_cast<float>((a->ordinal() & 3) + 1)) play(a, kBirdGlide, kLoop);
    else if (a->anim == kBirdGlide && a->animTime > 1.0f) play(a, kBirdFlap, kLoop);
}

// The pitch and roll of a flying bird lean toward its target.
void leanToTarget(Ambient* a) {
    const Point4d* p = a->getPosition();
    const float xz = msc_getXZDistance(p, &a->targetPos);
    const float dy = a->targetPos.y - p->y;
    // Half the true angle: a target 2 above and 2 away lies at 45 degrees and gives a pitch of
    // -22.5. On the exact spot there is no direction, so the pitch is 0.
    a->setPitch(xz > 0.0f || dy != 0.0f ? -std::atan2(dy, xz) * 0.5f : 0.0f);
    a->setRoll(0.0f);
}

// A neighbour counts as alarmed while its counter runs or its run-away signal is still pending.
// Just kAmbientBird spreads alarm, and a bird cannot alarm itself.
bool alarmedBy(Ambient* a, Ambient* other) {
    if (other == a || other->objId != kAmbientBird) return false;
    if (!alarmCount(other) && !(other->path.signals & kSignalActivate)) return false;
    const float r = tune(353);
    const Point4d* p = a->getPosition();
    const Point4d* q = other->getPosition();
    const float dy = q->y - p->y;
    // Height and ground distance are tested apart, which makes the range an upright cylinder. With
    // r at 5, a bird 4 away but 6 higher is out of range.
    return msc_getXZDistanceSqr(p, q) <= r * r && dy * dy <= r * r;
}

// The current set position, found from the current waypoint when unknown.
u16 knownSetPos(Ambient* a) {
    // The index is looked up once and kept in setPos for later calls.
    if (a->setPos == kAmbientNoPos) a->setPos = a->wayposSet.getWayposSetIdx(a->currWaypos);
    return a->setPos;
}

}  // namespace

// Runs each frame, apart from the threads. In the air it just steers the lean and the sounds; on
// the ground it watches for threats and raises the signal that birdTrigger_RunAway answers for
// birds.
void bird_update(Ambient* a) {
    a->setColor(a->colour, 0);
    // Counted down before new alarms are judged. A bird set to 3 shows 3, 2, 1 and then 0 over its
    // next updates, which gives its neighbours time to notice whatever order they are updated in.
    if (u32 n = alarmCount(a)) setAlarm(a, n - 1);
    if (flying(a)) {
        leanToTarget(a);
        a->turnSpeed = tune(351);
        // A bird in the air still carries its sounds with it.
        ambient_soundsFollowCamera(a, 5.0f, 7.0f);
        return;
    }
    // A threat seen directly leaves kAmbientFleeing unset, so this bird gives the take-off call.
    // Birds startled by a neighbour set the flag below and leave silently.
    if (ambient_checkThreatDistance(a, tune(352))) {
        a->path.setSignal(kSignalActivate, a->threat);
        setAlarm(a, 3);
    } else if (a->objId == kAmbientBird && gObjManager) {
        // Walks the whole object list but stops at the first alarmed neighbour; one is enough.
        for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
            Ambient* other = ambient_of(h);
            if (!other || !alarmedBy(a, other)) continue;
            a->path.setSignal(kSignalActivate, h);
            setAlarm(a, 3);
            a->ambientFlags |= kAmbientFleeing;  // no take-off call
            break;
        }
    }
    // Levels out the lean left over from flight and returns to the normal turning speed.
    a->setPitch(0.0f);
    a->setRoll(0.0f);
    a->turnSpeed = a->baseTurnSpeed;
    ambient_soundsFollowCamera(a, 5.0f, 7.0f);
}

void ambient_soundsFollowCamera(Ambient* a, float nearDist, float farDist) {
    Camera* cam = gCameraManager ? gCameraManager->getCamera() : nullptr;
    if (!cam || !gSoundManager) return;
    // Bounded by the handle array as well as by the count, so a larger count cannot read past the
    // array.
    for (u32 i = 0; i < a->soundCount && i < Obj3D::kMaxSounds; i++) {
        int volume = 0, pan = 0;
        SoundManager::calculateVolumePan(a->getPosition(), cam->getPosition(), cam->getLookDir(), nearDist, farDist,
                                         volume, pan);
        gSoundManager->setSoundVolumePan(a->soundHandles[i], volume, pan);
    }
}

// The first step arms the run-away trigger and starts the idle. Later steps hand over to
// birdThread_ActionAndMove, or hold the idle while the AI is switched off.
void birdThread_Main() {
    _Thread* t = g_curr_thread;
    Ambient* a = self();
    if (!a) return;
    if (t->step == 0) {
        a->stopLookAt();
        a->path.addTrigger(kSignalActivate, birdTrigger_RunAway, kTriggerStayArmed);
        play(a, kBirdIdle, kLoop);
        t->step = 1;
        return;
    }
    if (game.debug.aiOn) {
        a->path.spawnThread(birdThread_ActionAndMove, kBirdIdle);
        return;
    }
    if (a->anim != kBirdIdle) play(a, kBirdIdle, kLoop);
}

// Plays the action once, then takes the next waypoint of the subset and
// hops there when it changed. A bird never walks to an 'n' waypoint.
void birdThread_ActionAndMove() {
    _Thread* t = g_curr_thread;
    Ambient* a = self();
    if (!a) return;
    if (t->step == 0) {
        // Played without the loop flag, because the next step waits for the animation to finish.
        play(a, t->params[0], 0);
        t->step = 1;
        return;
    }
    if (!a->isAnimDone()) return;
    // Kept because the call below overwrites currWaypos; an unchanged value means there is nowhere
    // new to go.
    const u16 before = a->currWaypos;
    if (!ambient_gotoNextWaypos(a->handle) || a->currWaypos == before) {
        t->terminate();
        return;
    }
    const Waypos* w = game.wayposManager.getWaypos(a->currWaypos);
    // currWaypos has already advanced by now; just the walk to it is dropped.
    if (w && w->getType() == 'n') {
        t->terminate();
        return;
    }
    // The same thread carries on as the mover, so no second thread is started.
    t->reset(birdThread_MoveToWaypos);
}

void birdThread_MoveToWaypos() {
    _Thread* t = g_curr_thread;
    Ambient* a = self();
    if (!a) return;
    if (t->step == 0) {
        // About three legs in ten are hopped and the rest walked; the choice holds for the whole
        // leg.
        play(a, mscai_isDiceRollLessThan(30, 100) ? kBirdHop : kBirdWalk, kLoop);
        ambient_beginLeg(a);
        a->lookAtTgtPos(kAnyTurn);
        t->step = 1;
        return;
    }
    ambient_computeWalkY(a);
    // Both sides are squared, which spares a square root.
    if (a->targetDistSqr <= a->arriveDist * a->arriveDist) {
        a->velocity.y = 0.0f;
        a->stopLookAt();
        t->terminate();
    }
}

// Flight to the other subset: 1 from subset 0, otherwise 0.
void birdTrigger_RunAway() {
    Ambient* a = triggerSelf();
    if (!a) return;
    // The set position may still be unknown here, so it goes through knownSetPos before the subset
    // is asked for.
    const u16 sub = a->wayposSet.getCurrSubset(knownSetPos(a));
    if (!ambient_gotoWayposSubset(a->handle, sub == 0 ? 1 : 0)) {
        // Without a destination the trigger is removed, so later alarms do not repeat the warning.
        a->path.killTrigger(kSignalActivate);
        sysStatus::Warning("Ambient bird missing destination waypoint!\nBird can no longer fly away!");
        return;
    }
    a->path.spawnThread(birdThread_FlyToSubset);
    if (level_isTrainingLevel()) {
        // The class is checked before the cast, as the handle may hold something other than a
        // Player.
        if (gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer)
            static_cast<Player*>(static_cast<Obj3D*>(gPlayer1Handle->obj))->training.birdsDisturbed++;
        // While no dialogue plays the trainer hears of it.
        ObjHandle* trainer = training_getTrainer();
        if (trainer && trainer->obj && !game.soundManager.isDialogPlaying())
            trainer->obj->path.setSignal(kSignalActivate, a->handle);
    }
}

// The master thread of a flight. Step 0 hands over to the take-off, and from then on each run
// either lands, steers straight for the goal or starts the next curved leg.
void birdThread_FlyToSubset() {
    _Thread* t = g_curr_thread;
    Ambient* a = self();
    if (!a) return;
    // Kept in the thread's scratch memory because a local would be lost between runs.
    u32& straight = t->scratch[0];
    if (t->step == 0) {
        // Makes the first leg start with p0 equal to p1, as no earlier waypoint exists to shape
        // the curve.
        a->prevWaypos = a->currWaypos;
        // When the current waypoint already is the goal there is no path to follow, so the bird
        // steers directly at its target.
        straight = a->currWaypos == a->destWaypos;
        if (straight) a->lookAtTgtPos(kAnyTurn);
        // Advanced before the take-off is started, so this thread goes on to choosing legs when it
        // next runs.
        t->step = 1;
        a->path.spawnThread(pelican(a) ? pelicanThread_TakeOff : birdThread_TakeOff);
        return;
    }
    // Tested before a new leg is chosen, so the end of the last leg leads into the landing. The
    // two animations passed on become params 0 and 1 of birdThread_Land.
    if (a->atWaypos(a->destWaypos, 1.0f, 99999.0f)) {
        a->velocity = Vector3d(0.0f, 0.0f, 0.0f);
        if (pelican(a)) t->reset(birdThread_Land, kPelicanLand, kBirdIdle);
        else t->reset(birdThread_Land, kBirdLand, kBirdIdle);
        return;
    }
    if (straight) {
        a->lookAtTgtPos(kAnyTurn);
        glide(a);
        ambient_computeWalkY(a);
        return;
    }
    const u16 next = game.wayposManager.getPathNextWaypos(a->currWaypos, a->destWaypos);
    if (next == kAmbientNoPos) {
        sysStatus::Warning("Bird's waypoints improperly terminated! (Waypoint %d)\n", static_cast<int>(a->destWaypos));
        t->terminate();
        return;
    }
    u16 after = game.wayposManager.getPathNextWaypos(next, a->destWaypos);
    // On the last leg there is no waypoint beyond, so the end point is doubled.
    if (after == kAmbientNoPos) after = next;
    // Saved before prevWaypos moves on. A path 1, 2, 3, 4 is flown as legs (1, 1, 2, 3), (1, 2, 3,
    // 4) and (2, 3, 4, 4); a path of 1, 2 gives (1, 1, 2, 2), which is flown straight.
    const u16 from = a->prevWaypos;
    a->prevWaypos = a->currWaypos;
    ambient_beginLeg(a);
    a->path.spawnThread(birdThread_FlyToNextWaypos, from, a->currWaypos, next, after);
}

// Shared by birds and pelicans, with pelican() choosing animation and sound. It waits for the
// take-off animation, switches to flapping and ends, leaving the route to birdThread_FlyToSubset.
void birdThread_TakeOff() {
    _Thread* t = g_curr_thread;
    Ambient* a = self();
    if (!a) return;
    if (t->step == 0) {
        play(a, pelican(a) ? kPelicanTakeOff : kBirdTakeOff, 0);
        a->status |= 0x100;
        a->velocity = Vector3d(0.0f, 0.0f, 0.0f);
        a->lookAtTgtPos(kAnyTurn);
        if (pelican(a)) {
            if (gSoundManager)
                gSoundManager->playSound(SND_PELICAN_GETHIT, a->getPosition(), &SoundManager::defaultAdvancedSettings);
        } else if (a->ambientFlags & kAmbientFleeing) {
            // The flag is used up in place of the call, so a later take-off is heard again unless
            // a neighbour caused that one too.
            a->ambientFlags &= ~kAmbientFleeing;
        } else if (gSoundManager) {
            gSoundManager->playSound(SND_BIRDTAKEOFF, a->getPosition(), &SoundManager::defaultAdvancedSettings);
        }
        if (mscai_isDiceRollLessThan(30, 100)) {
            // Feathers attached to the bird, in its colour (the pelican's: 16, 16, 16).
            Point4d at = *a->getPosition();
            Vector3d posVar(0.5f, 0.5f, 0.5f), velVar(0.0f, 0.0f, 0.0f), gravity(0.0f, -0.07f, 0.0f);
            const bool grey = pelican(a);
            game.sfxManager.AmbientBirdFeathersEffect(&at, &posVar, &velVar, &gravity, 4.5f, 0.1f, a->getEngObj3D(),
                                                      grey ? 16 : a->colour.r, grey ? 16 : a->colour.g,
                                                      grey ? 16 : a->colour.b);
        }
        t->step = 1;
        return;
    }
    if (!a->isAnimDone()) return;
    ambient_beginLeg(a);
    if (pelican(a)) play(a, kPelicanFlap, 0x190000);
    else play(a, kBirdFlap, kLoop);
    t->terminate();
}

void pelicanThread_FlyToSubset() { birdThread_FlyToSubset(); }
void pelicanThread_TakeOff() { birdThread_TakeOff(); }

// One curved leg from p1 to p2 through three Catmull-Rom points, p0 and p3
// shaping the curve; a leg with p0 = p1 and p2 = p3 is flown straight.
void birdThread_FlyToNextWaypos() {
    _Thread* t = g_curr_thread;
    Ambient* a = self();
    if (!a) return;
    // The four waypoints in the order birdThread_FlyToSubset passes them: before, start, end and
    // after.
    const u16 p[4] = {static_cast<u16>(t->params[0]), static_cast<u16>(t->params[1]), static_cast<u16>(t->params[2]),
                      static_cast<u16>(t->params[3])};
    // The target has to be set first, since the new leg and the turn both work toward it. Vertical
    // speed from the previous stretch is dropped.
    auto aimAt = [a](const Point4d& q) {
        a->setTargetPos(q.x, q.y, q.z);
        a->velocity.y = 0.0f;
        ambient_beginLeg(a);
        a->lookAtTgtPos(kAnyTurn);
    };
    if (t->step == 0) {
        Point4d w[4];
        // A waypoint without a position is replaced by the bird's own, so the curve can still be
        // computed.
        for (int i = 0; i < 4; i++)
            if (!game.wayposManager.getPosition(p[i], &w[i])) w[i] = *a->getPosition();
        // Filling each slot with the end point also serves the straight leg, which aims at slot 4
        // and computes no curve.
        for (Point4d& q : a->flightPts) q = w[2];
        if (p[0] == p[1] && p[2] == p[3]) {
            a->flightSeg = 4;
        } else {
            // Slot 0 is the start, 1 to 3 lie on the curve at a quarter, half and three quarters,
            // and 4 is the end. The flight begins with slot 1, as the bird is already at the
            // start.
            a->flightPts[0] = w[1];
            const float ts[3] = {0.25f, 0.5f, 0.75f};
            for (int i = 0; i < 3; i++) msc_CatmullRom(w[0], w[1], w[2], w[3], ts[i], &a->flightPts[i + 1]);
            a->flightPts[4] = w[2];
            a->flightSeg = 1;
        }
        aimAt(a->flightPts[a->flightSeg]);
        t->step = 1;
        return;
    }
    glide(a);
    ambient_computeWalkY(a);
    // Passing within 1.0 on the ground plane is enough, so the bird need not match the height of
    // each point.
    if (!nearTarget(a, 1.0f)) return;
    if (a->flightSeg >= 4) {
        // Moves the bird's current waypoint to the end of the leg, which is where
        // birdThread_FlyToSubset looks for the next one.
        a->setCurrWaypos(p[2]);
        t->terminate();
        return;
    }
    a->flightSeg++;
    aimAt(a->flightPts[a->flightSeg]);
}

void birdThread_Land() {
    _Thread* t = g_curr_thread;
    Ambient* a = self();
    if (!a) return;
    const u32 landAnim = t->params[0], endAnim = t->params[1];
    if (t->step == 0) {
        // Ends the flight's silence flag in case it is still set.
        a->ambientFlags &= ~kAmbientFleeing;
        play(a, landAnim, kAlignRoot);
        a->stopLookAt();
        // Just a pelican with a level record writes its new set position back to that record.
        if (pelican(a) && a->lobBase) lob_write<u16>(a->lobBase, kLobOffAmbientStart, a->setPos);
        t->step = 1;
        return;
    }
    const Point4d* p = a->getPosition();
    const Point4d& g = a->targetPos;
    const float dy = g.y - p->y;
    const bool there = msc_getXZDistance(p, &g) <= 0.125f && std::fabs(dy) <= 0.125f;
    // The approach goes on while the animation runs and the spot is not reached; either one ends
    // it.
    if (!a->isAnimDone() && !there) {
        auto step = [](float from, float to) {
            // Each axis closes an eighth of its gap per run, at most 0.125. A gap of 4 would give
            // 0.5 and is cut to 0.125, while a gap of 0.8 moves 0.1, so the bird slows as it
            // settles.
            float d = (to - from) * 0.125f;
            if (d > 0.125f) d = 0.125f;
            if (d < -0.125f) d = -0.125f;
            return from + d;
        };
        a->setPosition(step(p->x, g.x), step(p->y, g.y), step(p->z, g.z));
        return;
    }
    a->walkDist = 0.0f;
    a->velocity = Vector3d(0.0f, 0.0f, 0.0f);
    // Placed exactly on the target, since the animation may have ended before the approach did.
    a->setPosition(g.x, g.y, g.z);
    play(a, endAnim, a->objId == kAmbientHummingBird ? 0x190000u : kLoop);
    t->terminate();
}

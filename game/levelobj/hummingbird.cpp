// The humming bird: hovers buzzing at its waypoint, darts to the next one
// now and then, and flies off to its other subset when scared. Its
// per-frame update is the bird's.
#include "camera/camera.h"
#include "collis/msc.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "levelobj/ambient_family.h"
#include "npc/waypos.h"
#include "sound/sound.h"
#include "tSystem/sysStatus.h"

namespace {

// Runs the bird as a set of path threads that share the Ambient's waypoint and target fields. The
// main thread arms the flee trigger once, then spawns an action thread that plays one animation
// and, on a lucky roll, resets itself into the move thread, which hands over to the landing thread
// on arrival. The trigger starts a separate flight, hop by hop, to the other subset. The threads
// that animate or fly do their set-up at step 0 and wait or move on later calls.
constexpr int SND_HUMMINGBIRD_BUZZ_LOOP = 264;
constexpr u32 kLoop = 0x10000;
constexpr u32 kAlignRootLoop = 0x190000;
constexpr f32 kAnyTurn = 99999.0f;
constexpr f32 kBuzzRangeSqr = 4.0f;  // the camera within 2.0
enum : u32 { kHumIdle = 0, kHumSit = 1, kHumFly = 3, kHumHover = 10 };

// A waypoint that cannot be found counts as no perch, so the bird hovers there.
bool onPerch(const Ambient* a) {
    const Waypos* w = game.wayposManager.getWaypos(a->currWaypos);
    return w && w->getType() == 'n';
}

bool nearTarget(Ambient* a) { return msc_getXZDistanceSqr(a->getPosition(), &a->targetPos) <= 1.0f; }

// The buzz starts silent; the bird update gives it volume and pan.
void buzz(Ambient* a) {
    Camera* cam = gCameraManager ? gCameraManager->getCamera() : nullptr;
    // A sound already held blocks a second one, so repeated hovers do not stack loops.
    if (a->soundCount || !cam || !gSoundManager) return;
    if (msc_getXZDistanceSqr(a->getPosition(), cam->getPosition()) > kBuzzRangeSqr) return;
    const int h = gSoundManager->playSound(SND_HUMMINGBIRD_BUZZ_LOOP, 0, 0, &SoundManager::defaultAdvancedSettings);
    if (h >= 0) a->addSoundHandle(h, SND_HUMMINGBIRD_BUZZ_LOOP);
}

}  // namespace

void hummingBirdThread_Main() {
    _Thread* t = g_curr_thread;
    Ambient* a = ambient_threadSelf();
    if (!a) return;
    if (t->step == 0) {
        a->stopLookAt();
        a->path.addTrigger(kSignalActivate, hummingBirdTrigger_FlyAway, kTriggerStayArmed);
        ambient_play(a, kHumIdle, kLoop);
        t->step = 1;
        return;
    }
    if (!game.debug.aiOn) {
        if (a->anim != kHumIdle) ambient_play(a, kHumIdle, kLoop);
        return;
    }
    // The coin toss travels as params[0] and is itself the animation number, 1 to sit or 0 to
    // idle; away from a perch it is ignored.
    a->path.spawnThread(hummingBirdThread_ActionAndMove, mscai_isDiceRollLessThan(50, 100) ? 1u : 0u);
}

// Hovers (or, perched, plays the thread's animation) until a frame of its
// own rhythm, then darts on with 15 % chance.
void hummingBirdThread_ActionAndMove() {
    _Thread* t = g_curr_thread;
    Ambient* a = ambient_threadSelf();
    if (!a) return;
    if (t->step == 0) {
        const u32 anim = onPerch(a) ? t->params[0] : kHumHover;
        ambient_play(a, anim, kLoop);
        if (anim == kHumHover) buzz(a);
        t->step = 1;
        return;
    }
    // The low three bits of the ordinal pick one of eight rhythms from 32 to 256 frames, which
    // spreads the birds' decisions: ordinal 10 gives 10 & 7 = 2, then 3 * 32 = 96.
    const u32 rhythm = ((a->ordinal() & 7) + 1) * 32;
    if (game.frameCounter % rhythm) return;
    if (mscai_isDiceRollLessThan(15, 100) && ambient_gotoNextWaypos(a->handle)) {
        a->stopAllSounds();
        t->reset(hummingBirdThread_MoveToWaypos);
        return;
    }
    t->terminate();
}

void hummingBirdThread_MoveToWaypos() {
    _Thread* t = g_curr_thread;
    Ambient* a = ambient_threadSelf();
    if (!a) return;
    // Tested before the step 0 set-up as well, so a threat already near ends the move before the
    // flight starts.
    if (ambient_checkThreatDistance(a, game_tune.getData(352))) {
        t->terminate();
        return;
    }
    if (t->step == 0) {
        ambient_play(a, kHumFly, kLoop);
        ambient_beginLeg(a);
        a->lookAtTgtPos(kAnyTurn);
        t->step = 1;
        return;
    }
    ambient_computeWalkY(a);
    if (!nearTarget(a)) return;
    a->velocity = Vector3d(0.0f, 0.0f, 0.0f);
    if (onPerch(a)) {
        t->reset(birdThread_Land, kHumFly, kHumSit);
        return;
    }
    a->stopLookAt();
    t->reset(birdThread_Land, kHumFly, kHumHover);
}

// Hop by hop along the path to the other subset.
void hummingBirdThread_FlyToSubset() {
    _Thread* t = g_curr_thread;
    Ambient* a = ambient_threadSelf();
    if (!a) return;
    if (t->step == 0) {
        a->prevWaypos = a->currWaypos;
        ambient_play(a, kHumFly, kAlignRootLoop);
        ambient_beginLeg(a);
        a->lookAtTgtPos(kAnyTurn);
        t->step = 1;
        return;
    }
    ambient_computeWalkY(a);
    if (!nearTarget(a)) return;
    if (a->currWaypos == a->destWaypos) {
        t->reset(birdThread_Land, kHumFly, onPerch(a) ? kHumIdle : kHumHover);
        return;
    }
    const u16 next = a->getPathNextWaypos(a->destWaypos);
    // With no next hop the bird settles into a hover where it is, rather than keep testing a
    // target it has already reached.
    if (next == kAmbientNoPos) {
        t->reset(birdThread_Land, kHumFly, kHumHover);
        return;
    }
    // The old waypoint has to be saved before setCurrWaypos replaces it, and the target set before
    // the leg begins and the bird turns to it.
    a->prevWaypos = a->currWaypos;
    a->setCurrWaypos(next);
    a->setTargetPosToWaypos(next);
    ambient_beginLeg(a);
    a->lookAtTgtPos(kAnyTurn);
}

void hummingBirdTrigger_FlyAway() {
    Ambient* a = ambient_triggerSelf();
    if (!a) return;
    if (!ambient_gotoWayposSubset(a->handle, ambient_otherSubset(a))) {
        sysStatus::Warning("Hummingbird missing destination waypoint!");
        return;
    }
    a->path.spawnThread(hummingBirdThread_FlyToSubset);
}

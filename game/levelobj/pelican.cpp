// The pelican vulture: idles on its perch, takes off for its other subset
// when the player comes near or an arrow hits it; a sword it ignores.
#include "collis/msc.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "levelobj/ambient_family.h"
#include "obj/path.h"
#include "sound/sound.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr int SND_PELICAN_IDLE = 499;
constexpr int SND_PELICAN_GETHIT = 500;
constexpr u32 kLoop = 0x10000;

Ambient* self() { return g_curr_thread ? ambient_of(g_curr_thread->owner) : nullptr; }
Ambient* triggerSelf() { return g_curr_path ? ambient_of(g_curr_path->owner) : nullptr; }

void sound(Ambient* a, int id) {
    if (gSoundManager) gSoundManager->playSound(id, a->getPosition(), &SoundManager::defaultAdvancedSettings);
}

// Off to the other subset: 1 from subset 0, otherwise 0.
void flee(Ambient* a) {
    if (a->setPos == kAmbientNoPos) a->setPos = a->wayposSet.getWayposSetIdx(a->currWaypos);
    const u16 sub = a->wayposSet.getCurrSubset(a->setPos);
    if (!ambient_gotoWayposSubset(a->handle, sub == 0 ? 1 : 0)) {
        sysStatus::Warning("Pelican vulture missing destination waypoint!");
        return;
    }
    a->ambientFlags |= kAmbientFleeing;
    a->path.spawnThread(pelicanThread_FlyToSubset);
}

}  // namespace

void pelican_update(Ambient* a) {
    const bool flying = a->anim == 10 || a->anim == 11;
    if (!flying && !(a->ambientFlags & kAmbientFleeing) && ambient_checkThreatDistance(a, game_tune.getData(365))) {
        a->path.setSignal(kSignalActivate, a->threat);
        a->ambientFlags |= kAmbientFleeing;
    }
    ambient_soundsFollowCamera(a, 2.0f, 16.0f);
}

void pelicanThread_Main() {
    _Thread* t = g_curr_thread;
    Ambient* a = self();
    if (!a) return;
    if (t->step == 0) {
        a->stopLookAt();
        a->path.addTrigger(kSignalActivate, pelicanTrigger_RunAway, kTriggerStayArmed);
        a->path.addTrigger(kSignalHit, pelicanKnockb_trigger, kTriggerStayArmed | kTriggerKeepThreads);
        a->setAnimation(0, kLoop, 0, 0, 0, 1.0f);
        t->step = 1;
        return;
    }
    if (!game.debug.aiOn) {
        if (a->anim != 0) a->setAnimation(0, kLoop, 0, 0, 0, 1.0f);
        return;
    }
    u32 anim = 0;
    if (mscai_isDiceRollLessThan(30, 100)) anim = 1;
    else if (mscai_isDiceRollLessThan(30, 100)) anim = 9;
    else if (mscai_isDiceRollLessThan(10, 100)) sound(a, SND_PELICAN_IDLE);
    a->path.spawnThread(pelicanThread_ActionAndMove, anim);
}

// The pelican's action only plays: it never walks.
void pelicanThread_ActionAndMove() {
    _Thread* t = g_curr_thread;
    Ambient* a = self();
    if (!a) return;
    if (t->step == 0) {
        if (!a->setAnimation(t->params[0], 0, 0, 0, 0, 1.0f)) {
            t->terminate();
            return;
        }
        t->step = 1;
        return;
    }
    if (a->isAnimDone()) t->terminate();
}

void pelicanTrigger_RunAway() {
    if (Ambient* a = triggerSelf()) flee(a);
}

// Only arrows scare it by a hit; hit again while fleeing it cries out.
void pelicanKnockb_trigger() {
    Ambient* a = triggerSelf();
    if (!a) return;
    ObjHandle* sender = g_curr_trigger ? g_curr_trigger->sender : nullptr;
    a->target = sender;
    const u32 k = sender && sender->obj ? sender->obj->objId : 0;
    if (k != kObjIdArrow && k != kObjIdArrowShot) return;
    if (a->ambientFlags & kAmbientFleeing) {
        sound(a, SND_PELICAN_GETHIT);
        return;
    }
    a->path.killAllThreads();  // as the run-away trigger would
    flee(a);
}

#include "levelobj/extras.h"

#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "sound/sound.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr int SND_SNORE_LOOP = 462;
constexpr u32 kWalkAnim = 30;
constexpr u32 kLoop = 0x10000;
constexpr u32 kTalkButton = 16;
constexpr u32 kNoAnim = 99999;

// The talkable characters: talk cylinder radius (half height 2.0), icon
// height (0: none), the animations during which no talk starts, whether the
// update raises the talk signal, whether it walks, and its default
// animation.
struct TalkRow {
    u32 kind;
    f32 radius;
    f32 iconHeight;
    u32 excluded[2];
    bool raisesTalk;
    bool walks;
    u32 defaultAnim;
};

constexpr TalkRow kTalkRows[] = {
    {kExtraInnkeeper, 5.0f, 3.0f, {10, kNoAnim}, true, true, 0},
    {kExtraPatronA, 6.0f, 0.0f, {kNoAnim, kNoAnim}, false, true, 0},
    {kExtraDrunk, 6.0f, 2.5f, {kNoAnim, kNoAnim}, true, true, 0},
    {kExtraPatronC, 6.0f, 0.0f, {kNoAnim, kNoAnim}, false, true, 10},
    {kExtraSage, 9.0f, 2.0f, {kNoAnim, kNoAnim}, true, false, 0},
    {kExtraTrainer, 4.6f, 3.0f, {30, 21}, true, false, 0},
    {kExtraZivo, 3.6f, 2.1f, {30, 59}, true, true, 11},
    {kExtraVadozur, 4.0f, 2.5f, {30, kNoAnim}, true, false, 0},
    {kExtraZazavod, 9.0f, 3.0f, {kNoAnim, kNoAnim}, true, false, 0},
    {kExtraGypsy, 9.0f, 2.5f, {kNoAnim, kNoAnim}, true, false, 10},
};

const TalkRow* talkRowOf(u32 kind) {
    for (const TalkRow& r : kTalkRows)
        if (r.kind == kind) return &r;
    return nullptr;
}


Extras* self() { return g_curr_thread ? extras_of(g_curr_thread->owner) : nullptr; }

_Obj* playerObj() { return gPlayer1Handle ? gPlayer1Handle->obj : nullptr; }

// Plays an animation; the drunk snores through its animation 10 and falls
// silent for any other.
bool play(Extras* e, u32 anim, u32 flags) {
    if (e->objId == kExtraDrunk) {
        if (anim == 10) {
            if (gSoundManager && !e->soundCount)
                e->addSoundHandle(gSoundManager->playSound(SND_SNORE_LOOP, 0, 0, &SoundManager::defaultAdvancedSettings),
                                  SND_SNORE_LOOP);
        } else {
            e->stopAllSounds();
        }
    }
    return e->setAnimation(anim, flags, 4, 0, 0, 1.0f);
}

bool excludedAnim(const Extras* e, const TalkRow& r) { return e->anim == r.excluded[0] || e->anim == r.excluded[1]; }

// The talk handling of the characters the player speaks to.
void talkUpdate(Extras* e, const TalkRow& r) {
    if (e->objId == kExtraDrunk && e->anim >= 451 && e->anim <= 453) e->talking = 1;
    // [not built yet: the extras' talk icon] the talk icon at the row's height above the
    // character, unless it talks or plays an excluded animation.
    if (e->nearPlayer && e->talkRequest && !excludedAnim(e, r)) {
        if (!e->talking) {
            if (r.raisesTalk) e->path.setSignal(kSignalActivate, e->handle);
        } else {
            e->talkRequest = 0;
        }
    } else {
        e->talkRequest = 0;
    }
    if (!e->nearPlayer && e->talking && gSoundManager) gSoundManager->fadeOutDialog(0.5f);
}

}  // namespace

Extras* extras_of(ObjHandle* h) {
    return h && h->obj && h->obj->objClass == kObjExtras ? static_cast<Extras*>(static_cast<Obj3D*>(h->obj)) : nullptr;
}

// ---- life cycle --------------------------------------------------------------------------

bool Extras::init(const char* file) {
    nearPlayer = dummyLockedHit = talking = talkRequest = 0;
    debugTalkAnim = 450;
    // [not built yet: the movie characters' skins and animation sets by the
    // game's movie number] kind 4000 loads its character file as the others.
    const bool ok = Actor::init(file);
    setPos = homeWaypos = animWaypos = kExtraNoWaypos;
    dummyHighHits = animIdx = 0;
    talkTimer = 0.0f;
    savedAnim = 0;
    if (!ok) return false;
    wayposSet.init(0);
    switch (objId) {
    case kExtraInnkeeper: arriveDist = 0.5f; break;
    case kExtraDummy:
        flags2 |= 0x200000;
        if (EngObj3D* m = getEngObj3D()) m->lodDistance = 90;
        break;
    case kExtraTrainingTrainer:
        status |= kStatusNotDrawn;
        flags2 |= 0x33200000;
        break;
    case kExtraMovie1:
    case kExtraMovie2:
    case kExtraMovie3:
    case kExtraMovie4: flags2 |= 0x31000000; break;
    case kExtraTorso:
        // [not built yet: the upper body's setup and thread]
        break;
    default: break;
    }
    switch (objId) {
    case kExtraInnkeeper:
    case kExtraPatronA:
    case kExtraDrunk:
    case kExtraPatronC:
    case kExtraTrainer:
    case kExtraZivo:
    case kExtraSage:
    case kExtraVadozur:
    case kExtraZazavod:
    case kExtraGypsy:
    case kExtraSageDogAsleep:
    case kExtraSageDog0:
    case kExtraSageDog1:
        collider.enableEnvCollision(false);
        flags2 |= 0x30000000;
        break;
    default: break;
    }
    // [not built yet: the collision mass of Obj3D] every kind weighs 99999.0.
    return true;
}

bool Extras::reset() { return true; }

bool Extras::update() {
    Actor::update();
    updateTgtPosDistSqr();
    if (mscai_isButtonPressed(0, kTalkButton, false)) talkRequest = 1;
    const TalkRow* r = talkRowOf(objId);
    if (r && objId != kExtraPatronA && objId != kExtraPatronC && objId != kExtraSage) talkUpdate(this, *r);
    // [not built yet: the innkeeper's, trainer's, zivo's, vadozur's,
    // zazavod's, gypsy's and inn sage's own talk threads, the upper body's
    // removal check] their talk signal waits for its trigger.
    return true;
}

bool Extras::draw() { return Shape::draw(); }

bool Extras::destroy() { return Actor::destroy(); }

bool Extras::removeReference(ObjHandle* dying) { return Actor::removeReference(dying); }

// ---- queries -----------------------------------------------------------------------------

u32 closestCharToVuduve() {
    _Obj* p = playerObj();
    if ((game.stateFlags & 1) || !p || (p->flags2 & 0x1000) || !gObjManager) return 0;
    const Point4d* at = p->getPosition();
    Extras* best = nullptr;
    float bestD = 0.0f;
    Extras* holder = nullptr;
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
        Extras* e = extras_of(h);
        if (!e) continue;
        const u32 k = e->objId;
        if (k == kExtraSageDog0 || k == kExtraSageDog1 || k == kExtraSageDogAsleep || k == kExtraMovie1 ||
            k == kExtraMovie2)
            continue;
        const TalkRow* r = talkRowOf(k);
        if (!r) {
            sysStatus::Error("Unknown ID for object!\n");
            return 0;
        }
        const bool inside = msc_checkCylinderVolume(e->getPosition(), at, r->radius, 2.0f);
        if (e->nearPlayer) holder = e;
        if (!inside) {
            e->nearPlayer = 0;
            continue;
        }
        const float d = msc_getXZDistanceSqr(e->getPosition(), at);
        if (!best || d < bestD) {
            best = e;
            bestD = d;
        }
    }
    if (!best) return 0;
    if (holder && holder != best) holder->nearPlayer = 0;
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h))
        if (Extras* e = extras_of(h); e && e != best) e->nearPlayer = 0;
    best->nearPlayer = 1;
    return best->objId;
}

Extras* findInnChar(eObjId kind) {
    if (!gObjManager) return nullptr;
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h))
        if (Extras* e = extras_of(h); e && e->objId == kind) return e;
    return nullptr;
}

bool isInnCharTalking(eObjId kind) {
    const Extras* e = findInnChar(kind);
    return e && e->talking;
}

void stopInnCharTalking(eObjId kind) {
    Extras* e = findInnChar(kind);
    if (!e) return;
    e->talking = 0;
    if (kind == kExtraTrainer && gSoundManager) gSoundManager->playDialog(99999);
    e->talkRequest = 0;
    if (kind == kExtraTrainer) e->setAnimation(21, 0, 4, 0, 0, 1.0f);
    if (kind == kExtraSage && e->anim == 6) e->setAnimation(0, kLoop, 4, 0, 0, 1.0f);
}

u32 LastCompletedLevel() {
    const u64 f = Game::sFlags;
    if ((f >> 28) & 1) return 26;
    if ((f >> 24) & 1) return 22;
    if ((f >> 21) & 1) return 20;
    if ((f >> 18) & 1) return 16;
    if ((f >> 15) & 1) return 14;
    if ((f >> 13) & 1) return 13;
    return 40;
}

// ---- waypoints ---------------------------------------------------------------------------

bool extra_gotoNextWaypos(ObjHandle* h) {
    Extras* e = extras_of(h);
    if (!e || e->wayposSet.posCnt < 2) return false;
    if (e->setPos == kExtraNoWaypos) e->setPos = e->wayposSet.getWayposSetIdx(e->currWaypos);
    const u16 next = e->wayposSet.getSubsetNextPosAmbient(e->setPos, false);
    if (next == kExtraNoWaypos) return false;
    e->setPos = next;
    const u16 w = e->wayposSet.getWayposIdx(next);
    e->setDestWaypos(w);
    e->setCurrWaypos(w);
    e->setTargetPosToWaypos(w);
    return true;
}

bool extra_getNextWayposAnim(Extras* e, u32* anim) {
    const u16 w = e->currWaypos != kExtraNoWaypos ? e->currWaypos : e->homeWaypos;
    const Waypos* wp = game.wayposManager.getWaypos(w);
    if (!wp) return false;
    // A list claims at most the three animation words after its count.
    s32 count = wp->getParam(0);
    if (count > 3) count = 3;
    if (count < 0) count = 0;
    if (e->animWaypos == w) {
        if (e->animIdx >= count) return false;
        e->animIdx++;
        *anim = static_cast<u32>(wp->getParam(e->animIdx));
        return true;
    }
    if (count > 0) {
        e->animWaypos = w;
        e->animIdx = 1;
        *anim = static_cast<u32>(wp->getParam(1));
        return true;
    }
    e->animIdx = 0;
    e->animWaypos = kExtraNoWaypos;
    return false;
}

// ---- patrons -----------------------------------------------------------------------------

void patronThread_Main() {
    _Thread* t = g_curr_thread;
    Extras* e = self();
    if (!e) return;
    const TalkRow* r = talkRowOf(e->objId);
    const u32 fallback = r ? r->defaultAnim : 0;
    if (t->step == 0) {
        e->path.addTrigger(kSignalActivate, patronTalk_Trigger, kTriggerStayArmed);
        // [not built yet: patronCollide_trigger, patronThread_PauseWalk] patron
        // 92 steps aside when the player walks into it.
        e->stopLookAt();
        t->step = 1;
        u32 anim = 0;
        if (extra_getNextWayposAnim(e, &anim)) {
            play(e, anim, 0);
        } else if (extra_gotoNextWaypos(e->handle)) {
            e->path.spawnThread(patronThread_MoveToWaypos);
        } else {
            play(e, fallback, 0);
        }
        return;
    }
    if (e->anim != kWalkAnim && !e->isAnimDone()) return;
    u32 moveOn = 0;
    const u16 w = e->currWaypos != kExtraNoWaypos ? e->currWaypos : e->homeWaypos;
    if (e->animWaypos == w) {
        const Waypos* wp = game.wayposManager.getWaypos(w);
        s32 count = wp ? wp->getParam(0) : 0;
        if (count > 3) count = 3;
        if (e->animIdx >= count) {
            e->animIdx = 0;
            moveOn = 1;
        }
    }
    u32 anim = 0;
    if (!extra_getNextWayposAnim(e, &anim)) {
        anim = e->objId == kExtraPatronC ? 0 : fallback;
        moveOn = 1;
    }
    e->path.spawnThread(patronThread_Action, anim, moveOn);
}

// With the walk or the move-on flag it goes on to the next waypoint;
// otherwise it plays the animation once.
void patronThread_Action() {
    _Thread* t = g_curr_thread;
    Extras* e = self();
    if (!e) return;
    const u32 anim = t->params[0], moveOn = t->params[1];
    if (t->step == 0) {
        if (e->objId == kExtraDrunk && anim >= 451 && anim <= 453)
            sysStatus::Warning("Drunk should not be triggering anim %d from waypoints!", static_cast<int>(anim));
        if (anim == kWalkAnim || moveOn == 1) {
            if (extra_gotoNextWaypos(e->handle)) t->reset(patronThread_MoveToWaypos);
            else t->terminate();
            return;
        }
        if (!play(e, anim, 0)) {
            t->terminate();
            return;
        }
        t->step = 1;
        return;
    }
    if (e->isAnimDone()) t->terminate();
}

void patronThread_MoveToWaypos() {
    _Thread* t = g_curr_thread;
    Extras* e = self();
    if (!e) return;
    if (t->step == 0) {
        play(e, kWalkAnim, kLoop);
        e->lookAtTgtPos(99999.0f);
        t->step = 1;
        return;
    }
    if (e->targetDistSqr <= e->arriveDist * e->arriveDist) {
        e->stopLookAt();
        t->terminate();
    }
}

void patronTalk_Trigger() {
    Extras* e = g_curr_path ? extras_of(g_curr_path->owner) : nullptr;
    if (e) e->path.spawnThread(patronThread_LookAtVuduve);
}

void patronThread_LookAtVuduve() {
    _Thread* t = g_curr_thread;
    Extras* e = self();
    if (!e) return;
    if (t->step == 0) {
        u32 anim;
        if (game.debug.innCharDebug) anim = e->debugTalkAnim;
        else if (mscai_isDiceRollLessThan(30, 100)) anim = 451;
        else anim = mscai_isDiceRollLessThan(50, 100) ? 452 : 453;
        if (gSoundManager) gSoundManager->playDialog(99999);
        if (e->objId == kExtraDrunk) e->stopAllSounds();
        e->talking = 1;
        e->lookAtObj(gPlayer1Handle, 99999.0f);
        if (!play(e, anim, 0)) {
            e->talking = e->talkRequest = 0;
            t->terminate();
            return;
        }
        t->step = 1;
        return;
    }
    const bool left = !e->nearPlayer;
    if (!left && !e->isAnimDone()) return;
    e->stopLookAt();
    if (left) {
        if (e->animIdx > 0) e->animIdx--;
        u32 anim = 0;
        const TalkRow* r = talkRowOf(e->objId);
        if (!extra_getNextWayposAnim(e, &anim)) anim = r ? r->defaultAnim : 0;
        play(e, anim, 0);
    }
    e->talking = e->talkRequest = 0;
    t->terminate();
}

/*
 * Drives the inn and story characters, the practice dummy, the cut-off upper body and the movie
 * actors, one path thread function per kind. closestCharToVuduve marks at most one character as
 * nearPlayer; Extras::update then notes the talk button, and talkUpdate turns the press into a
 * signal whose trigger spawns the talk thread. While no talk runs, extrasMain works through the
 * animation list of the current waypoint and spawns short threads for the actions and walks
 * between. The talk is picked from tables by kind and last completed level, or by dice for the
 * patrons. The threads, the update and the front end meet in the fields talking, talkRequest,
 * nearPlayer, animWaypos and animIdx, so a change to one of them has to be followed through all
 * three.
 */
#include "levelobj/extras.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "collis/render.h"
#include "combat/knockb.h"
#include "flow/game.h"
#include "flow/levelload.h"
#include "levelobj/door.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "player/player.h"
#include "script/frontend.h"
#include "sound/sound.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr int SND_SNORE_LOOP = 462;
constexpr u32 kWalkAnim = 30;
constexpr u32 kLoop = 0x10000;
constexpr u32 kTalkButton = 16;
constexpr u32 kMovieButton = 1;
// Fills an unused slot in TalkRow::excluded, so that the comparison in excludedAnim has a number
// no played animation uses.
constexpr u32 kNoAnim = 99999;
constexpr u32 kTrainerGreeting = 19;
constexpr u32 kPlayerTalkLocked = 0x4000000;  // the player's status: no talk with the trainer
// Set when startTalk requests a movie. innkeeperHint requires it, so the hint waits until a talk
// movie has been requested.
constexpr u64 kFlagTalkMovie = 1ull << 63;
constexpr u32 kDummyThreadId = 501;
constexpr u32 kDummyHitAnim = 113;
constexpr float kTorsoLife = 4.0f;
constexpr float kTorsoFade = 0.6f;
// Taken off the height once per run of the thread, not scaled by frame time: 320 runs sink the
// body by one unit.
constexpr float kTorsoSink = 0.003125f;
constexpr float kTorsoMaxAge = 5.0f;
constexpr float kKillDelay = 0.0199f;

using Fn = void (*)();

// The characters the player may speak to: talk cylinder radius (half height
// 2.0), icon height (0: none), the animations during which no talk starts,
// whether the update raises the talk signal, whether it walks, its default
// animation (the first one; `laterAnim` after), its talk trigger and thread.
struct TalkRow {
    u32 kind;
    f32 radius;
    f32 iconHeight;
    u32 excluded[2];
    bool raisesTalk;
    bool walks;
    u32 defaultAnim;
    u32 laterAnim;
    Fn trigger;
    Fn talk;
};

// A kind without a row has no talk: extrasMain returns at once for it, kindUpdate skips its talk
// handling, and closestCharToVuduve reports an error unless it passes over that kind beforehand. A
// new talking character therefore needs its row here before it is placed in a level.
constexpr TalkRow kTalkRows[] = {
    {kExtraInnkeeper, 5.0f, 3.0f, {10, kNoAnim}, true, true, 0, 0, innkeeperTalk_Trigger, innkeeperThread_LookAtVuduve},
    {kExtraPatronA, 6.0f, 0.0f, {kNoAnim, kNoAnim}, false, true, 0, 0, patronTalk_Trigger, patronThread_LookAtVuduve},
    {kExtraDrunk, 6.0f, 2.5f, {kNoAnim, kNoAnim}, true, true, 0, 0, patronTalk_Trigger, patronThread_LookAtVuduve},
    {kExtraPatronC, 6.0f, 0.0f, {kNoAnim, kNoAnim}, false, true, 10, 0, patronTalk_Trigger, patronThread_LookAtVuduve},
    {kExtraSage, 9.0f, 2.0f, {kNoAnim, kNoAnim}, true, false, 0, 0, sageinnTalk_Trigger, sageinnThread_LookAtVuduve},
    {kExtraTrainer, 4.6f, 3.0f, {30, 21}, true, false, 0, 0, trainerTalk_Trigger, trainerThread_LookAtVuduve},
    {kExtraZivo, 3.6f, 2.1f, {30, 59}, true, true, 11, 11, zivoTalk_Trigger, zivoThread_LookAtVuduve},
    {kExtraVadozur, 4.0f, 2.5f, {30, kNoAnim}, true, false, 0, 12, vadozurTalk_Trigger, vadozurThread_LookAtVuduve},
    {kExtraZazavod, 9.0f, 3.0f, {kNoAnim, kNoAnim}, true, false, 0, 0, zazavodTalk_Trigger, zazavodThread_LookAtVuduve},
    // Gypsy starts its talk from its update, without a trigger.
    {kExtraGypsy, 9.0f, 2.5f, {kNoAnim, kNoAnim}, true, false, 10, 10, nullptr, gypsyThread_LookAtVuduve},
};

const TalkRow* talkRowOf(u32 kind) {
    for (const TalkRow& r : kTalkRows)
        if (r.kind == kind) return &r;
    return nullptr;
}

// The talks by the last completed level: 13, 14, 16 to 18, 20, none (40),
// then any other.
using T = ExtrasTalk;
constexpr T A(u16 a) { return {T::kAnim, a}; }
constexpr T M(u16 m) { return {T::kMovie, m}; }
constexpr T kEnd{T::kEnd, 0};
struct LevelTalkRow {
    u32 kind;
    ExtrasTalk talk[6];
};
// The column comes from levelColumn. For the trainer, last level 16 gives column 2 and animation
// 454, while 20 gives column 3, which unlocks the inn door and ends without a talk. The patrons
// and the sage have no row, because chooseTalk decides for them.
constexpr LevelTalkRow kLevelTalks[] = {
    {kExtraInnkeeper, {A(451), A(452), A(453), A(454), M(1), {T::kAnimWarn, 0}}},
    {kExtraTrainer, {A(452), A(453), A(454), {T::kUnlockEnd, 0}, A(451), A(0)}},
    {kExtraZivo, {A(452), A(453), A(454), A(455), A(451), kEnd}},
    {kExtraVadozur, {M(3), A(451), A(452), A(453), {T::kAnimKeepDialog, 6}, {T::kAnimKeepDialog, 6}}},
    {kExtraZazavod, {kEnd, M(5), kEnd, kEnd, kEnd, kEnd}},
    {kExtraGypsy, {A(0), A(0), M(7), A(0), A(0), A(0)}},
};

// The result indexes LevelTalkRow::talk, so it has to stay within 0 to 5 and in the order of the
// table. LastCompletedLevel can also return 22 and 26; both fall into the default column 5.
int levelColumn(u32 last) {
    switch (last) {
    case 13: return 0;
    case 14: return 1;
    case 16:
    case 17:
    case 18: return 2;
    case 20: return 3;
    case 40: return 4;
    default: return 5;
    }
}

// The character that owns the running thread. It is null outside a thread or when the owner is of
// another class, which is why the thread functions test it first.
Extras* self() { return g_curr_thread ? extras_of(g_curr_thread->owner) : nullptr; }

Player* player() {
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    return o && o->objClass == kObjPlayer ? static_cast<Player*>(static_cast<Obj3D*>(o)) : nullptr;
}

// The sage on its own level is run by sageThread_Main on requests from outside. It gets no
// waypoint set in init and no talk handling in kindUpdate.
bool sageAtHome(const Extras* e) { return e->objId == kExtraSage && game.levelManager.level == kLevelSage; }

// Plays an animation; the drunk snores through its animation 10 and falls
// silent for any other.
bool play(Extras* e, u32 anim, u32 flags) {
    if (e->objId == kExtraDrunk) {
        if (anim == 10) {
            // The sound count keeps a repeated animation 10 from starting a second loop over the
            // first.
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

// Starts a thread on the character as its triggers do: the running ones end
// and the main thread waits for it.
void startOwnThread(Extras* e, Fn fn) {
    // The push and pop put the caller's current path back once the threads of this character's
    // path have been replaced.
    path_pushCurrent();
    e->path.killAllThreads();
    e->path.spawnThread(fn);
    path_popCurrent();
}

// The talk handling of the characters the player speaks to.
void talkUpdate(Extras* e, const TalkRow& r) {
    if (e->objId == kExtraDrunk && e->anim >= 451 && e->anim <= 453) e->talking = 1;
    if (r.iconHeight > 0.0f && !e->talking && !excludedAnim(e, r)) drawIcon(e->getPosition(), r.iconHeight, e->nearPlayer);
    // A press counts only while the player is near and the animation allows a talk. In the other
    // cases it is dropped below, so a press made far away does not start a talk on a later
    // approach. During a talk a further press is dropped too, except in the trainer's greeting,
    // where lookAtVuduve clears it as the greeting ends.
    if (e->nearPlayer && e->talkRequest && !excludedAnim(e, r)) {
        if (!e->talking) {
            if (!r.raisesTalk) {
            } else if (!r.trigger) {
                startOwnThread(e, r.talk);
            } else {
                e->path.setSignal(kSignalActivate, e->handle);
            }
        } else if (!(e->objId == kExtraTrainer && e->anim == kTrainerGreeting)) {
            e->talkRequest = 0;
        }
    } else {
        e->talkRequest = 0;
    }
    // Repeats on each update until the talk thread sees that the player has left and endTalk
    // clears the talking mark.
    if (!e->nearPlayer && e->talking && gSoundManager) gSoundManager->fadeOutDialog(0.5f);
    if (e->objId == kExtraSage && e->nearPlayer && Game::fPlayer1ShowInGameHints && !IngameTextMessageDone(26))
        game.levelManager.postTextMessage(26, 0.0f);
}

// The kind's update after the actor's.
void kindUpdate(Extras* e) {
    switch (e->objId) {
    case kExtraPatronA: return;
    case kExtraPatronC:
        // Raised on every update while the player is near; patronCollide_trigger ignores it unless
        // the patron is walking.
        if (e->nearPlayer) e->path.setSignal(kSignalObjContact, e->handle);
        return;
    case kExtraTorso:
        // A second way out beside the thread's own timer. upperBodyPartThread_Main starts its
        // countdown after the body has touched the ground, so one that does not land is still
        // removed here once it is older than 5.
        if (e->isAnimDone() && e->age > kTorsoMaxAge) {
            e->velocity = Vector3d(0.0f, 0.0f, 0.0f);
            e->kill(kKillDelay);
        }
        return;
    case kExtraDrunk:
        // The snore follows the camera.
        if (gSoundManager && e->soundCount) {
            int vol = 0, pan = 0;
            SoundManager::calculateVolumePan(e->getPosition(), 8.0f, 30.0f, vol, pan);
            for (u32 i = 0; i < e->soundCount; i++) gSoundManager->setSoundVolumePan(e->getSoundHandle(i), vol, pan);
        }
        break;
    default: break;
    }
    if (sageAtHome(e)) return;
    if (const TalkRow* r = talkRowOf(e->objId)) talkUpdate(e, *r);
}

}  // namespace

// The common way from a handle to a character: null for a null handle, for a handle without an
// object and for an object of another class. The class has to be tested before the cast, since
// static_cast checks nothing at run time.
Extras* extras_of(ObjHandle* h) {
    return h && h->obj && h->obj->objClass == kObjExtras ? static_cast<Extras*>(static_cast<Obj3D*>(h->obj)) : nullptr;
}

// ---- life cycle --------------------------------------------------------------------------

namespace {

// The first movie character's skins and animation sets by the movie number.
struct MovieSkins {
    int movie;
    const char* skins[2];
    const char* anims[2];
};
// The row for movie 0 must stay last: movieSkins returns the last row for a number it does not
// find, so movie 3 gets the plain skin with no second model.
constexpr MovieSkins kMovieSkins[] = {
    {1, {"vuduvehoodmovieskin.amd", "taiaha.amd"}, {"vuduvemovies.anm", "taiaha.anm"}},
    {5, {"vuduvehoodmovieskin.amd", "fruit.amd"}, {"vuduvemovies.anm", "fruit.anm"}},
    {7, {"vuduvemovieskin.amd", "axe.amd"}, {"vuduvemovies.anm", "axemovie.anm"}},
    {0, {"vuduvemovieskin.amd", nullptr}, {"vuduvemovies.anm", nullptr}},
};

const MovieSkins& movieSkins(int movie) {
    for (const MovieSkins& m : kMovieSkins)
        if (m.movie == movie) return m;
    return kMovieSkins[std::size(kMovieSkins) - 1];
}

bool loadMovieSkins(Extras* e) {
    EngObj3D* m = e->getEngObj3D();
    if (!m) return false;
    const MovieSkins& s = movieSkins(game.debug.fmvId);
    // The name pointers lead into these buffers, so the skin paths must stay unchanged until init
    // has returned. Only then does the second loop write the animation paths over them.
    char paths[2][96];
    char* names[2];
    int n = 0;
    // Stops at the first null skin, so n is 1 for the fallback row and 2 for the others. Skin i
    // and animation set i belong together, and a row needs an animation name for each of its
    // skins.
    for (int i = 0; i < 2 && s.skins[i]; i++, n++) {
        std::snprintf(paths[i], sizeof paths[i], "characters\\moviechar1\\%s", s.skins[i]);
        names[i] = paths[i];
    }
    if (!m->init(names, n, 2)) return false;
    for (int i = 0; i < n; i++) {
        std::snprintf(paths[i], sizeof paths[i], "characters\\moviechar1\\%s", s.anims[i]);
        m->loadAnimSet(i, paths[i], 1, 1, 0);
    }
    return true;
}

// The upper body shows its chest and head only.
void setUpTorso(Extras* e) {
    constexpr u32 kHidden = 0x20000 | 0x8000 | 0x10000 | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x80000;
    if (Hier* h = e->getHier(0)) h->DrawEnable(kHidden, false);
    for (u32 i = 1; i <= 2; i++)
        if (Hier* h = e->getHier(i)) h->drawn = 0;
    // Alpha 128 is also where upperBodyPartThread_Main starts its fade, so the body does not jump
    // in brightness when the fade begins.
    if (EngObj3D* m = e->getEngObj3D()) m->setColor(128, 128, 128, 128);
}

}  // namespace

bool Extras::init(const char* file) {
    nearPlayer = dummyLockedHit = talking = talkRequest = 0;
    debugTalkAnim = 450;
    debugFreeze = 0;
    debugFreezeBits = 0;
    const bool movie = objId == kExtraMovie1;
    // The first movie character passes no file, because its skins depend on the movie number;
    // loadMovieSkins loads them afterwards, and a failure there fails the whole init.
    bool ok = Actor::init(movie ? nullptr : file);
    setPos = homeWaypos = animWaypos = kExtraNoWaypos;
    // animIdx has two uses: the position in a waypoint's animation list for the talking
    // characters, and the count of the lower arrow hits for the practice dummy. They do not clash,
    // since the dummy's thread reads no waypoints.
    dummyHighHits = animIdx = 0;
    talkTimer = 0.0f;
    savedAnim = 0;
    if (ok && movie) ok = loadMovieSkins(this);
    if (!ok) return false;
    switch (objId) {
    case kExtraInnkeeper:
        wayposSet.init(0);
        // extrasThread_MoveToWaypos compares squares, so the innkeeper has arrived at a squared
        // distance of 0.25.
        arriveDist = 0.5f;
        break;
    case kExtraPatronA:
    case kExtraDrunk:
    case kExtraPatronC:
    case kExtraTrainer:
    case kExtraZivo:
    case kExtraVadozur:
    case kExtraZazavod:
    case kExtraGypsy:
    case kExtraSageDogAsleep:
    case kExtraSageDog0:
    case kExtraSageDog1: wayposSet.init(0); break;
    case kExtraSage:
        if (!sageAtHome(this)) wayposSet.init(0);
        break;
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
    case kExtraTorso: setUpTorso(this); break;
    default: break;
    }
    // The upper body is left out of this list on purpose of its thread: it needs the environment
    // collision to find the ground, and upperBodyPartThread_Main turns it off after the landing.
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
    shakeScale = 99999.0f;  // the push weight: no object collision pushes a character aside
    return true;
}

bool Extras::reset() { return true; }

bool Extras::update() {
    // Frozen, the object step neither advances its animation nor moves it, from the next frame on. The
    // dummy and the trainer carry these bits of their own: the switch takes off only what it added.
    constexpr u32 kFreezeBits = kFlags2NoAnimate | kFlags2Frozen;
    if (debugFreeze) {
        // The bits are added to the record rather than stored over it. On the second frozen frame
        // both are already in flags2, the expression gives 0, and a plain assignment would lose
        // what the first frame had recorded.
        debugFreezeBits |= kFreezeBits & ~flags2;
        flags2 |= kFreezeBits;
    } else if (debugFreezeBits) {
        flags2 &= ~debugFreezeBits;
        debugFreezeBits = 0;
    }
    Actor::update();
    updateTgtPosDistSqr();
    // Each character notes the press for itself, and it must do so before kindUpdate for the press
    // to count in the same frame. talkUpdate drops it again for a character the player is not
    // near.
    if (mscai_isButtonPressed(0, kTalkButton, false)) talkRequest = 1;
    kindUpdate(this);
    if (game.debug.debugObjCollision) render_drawCrossHair(&creationPos, 1.0f, Rgba(255, 0, 0, 128));
    return true;
}

bool Extras::draw() { return Shape::draw(); }

bool Extras::destroy() { return Actor::destroy(); }

bool Extras::removeReference(ObjHandle* dying) { return Actor::removeReference(dying); }

// Gives the main thread for a kind, or null for a kind that has none, which the caller has to
// allow for. For the sage the level decides, by the same test as sageAtHome, so the two must be
// changed together.
void (*extrasMainThread(u32 kind))() {
    switch (kind) {
    case kExtraInnkeeper: return innkeeperThread_Main;
    case kExtraPatronA:
    case kExtraDrunk:
    case kExtraPatronC: return patronThread_Main;
    case kExtraSageDogAsleep:
    case kExtraSageDog0:
    case kExtraSageDog1: return sageDogInnThread_Main;
    case kExtraSage: return game.levelManager.level == kLevelSage ? sageThread_Main : sageInnThread_Main;
    case kExtraTrainer: return trainerThread_Main;
    case kExtraZivo: return zivoThread_Main;
    case kExtraZivo2: return zivo2Thread_Main;
    case kExtraTorso: return upperBodyPartThread_Main;
    case kExtraDummy: return practiceDummyThread_Main;
    case kExtraVadozur: return vadozurThread_Main;
    case kExtraZazavod: return zazavodThread_Main;
    case kExtraGypsy: return gypsyThread_Main;
    case kExtraMovie1: return moviechar1Thread_Main;
    case kExtraMovie2:
    case kExtraMovie3:
    case kExtraMovie4: return moviechar2Thread_Main;
    default: return nullptr;
    }
}

// ---- queries -----------------------------------------------------------------------------

u32 closestCharToVuduve() {
    Player* p = player();
    if ((game.stateFlags & 1) || !p || (p->flags2 & 0x1000) || !gObjManager) return 0;
    const Point4d* at = p->getPosition();
    Extras* best = nullptr;
    float bestD = 0.0f;
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
        Extras* e = extras_of(h);
        if (!e) continue;
        const u32 k = e->objId;
        if (k == kExtraSageDog0 || k == kExtraSageDog1 || k == kExtraSageDogAsleep || k == kExtraMovie1 ||
            k == kExtraMovie2)
            continue;
        const TalkRow* r = talkRowOf(k);
        // One character of a kind that is neither passed over above nor listed in kTalkRows ends
        // the whole search with 0, so this must run only where the characters present are of known
        // kinds.
        if (!r) {
            sysStatus::Error("Unknown ID for object!\n");
            return 0;
        }
        // The radius belongs to the character, not to the player: at a distance of 6 from both,
        // the player is near the sage with radius 9 but not near the innkeeper with radius 5.
        if (!msc_checkCylinderVolume(e->getPosition(), at, r->radius, 2.0f)) {
            e->nearPlayer = 0;
            continue;
        }
        const float d = msc_getXZDistanceSqr(e->getPosition(), at);
        // On equal distances the character found first in the object list is kept.
        if (!best || d < bestD) {
            best = e;
            bestD = d;
        }
    }
    if (!best) return 0;
    // The first pass clears only those out of range. This one clears the others that were in range
    // but further away, so that one button press cannot start two talks.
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

// Clearing the talking mark is what ends the inn sage's talk: its thread sees it on the next run
// and calls endTalk. The trainer goes into animation 21, one of its excluded animations, so no new
// talk starts while that plays.
void stopInnCharTalking(eObjId kind) {
    Extras* e = findInnChar(kind);
    if (!e) return;
    e->talking = 0;
    if (kind == kExtraTrainer && gSoundManager) gSoundManager->playDialog(99999);
    e->talkRequest = 0;
    if (kind == kExtraTrainer) e->setAnimation(21, 0, 4, 0, 0, 1.0f);
    if (kind == kExtraSage && e->anim == 6) e->setAnimation(0, kLoop, 4, 0, 0, 1.0f);
}

// Tests the flags from the latest level down, so the highest one set wins: with bits 13 and 15
// both set the result is 14. The bit number is not the level number, for bit 18 stands for 16 and
// bit 28 for 26. 40 means that none is set.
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

// A kind without a row gets kEnd, with which startTalk clears the request and starts nothing.
ExtrasTalk extras_levelTalk(u32 kind, u32 lastLevel) {
    for (const LevelTalkRow& r : kLevelTalks)
        if (r.kind == kind) return r.talk[levelColumn(lastLevel)];
    return kEnd;
}

void drawIcon(Point4d* pos, f32 height, bool near) {
    if (!game.debug.talkIcon || !pos) return;
    Point4d at(pos->x, pos->y + height, pos->z, 1.0f);
    const u8 c = near ? 255 : 128, a = near ? 128 : 64;
    game.sfxManager.DrawSprite(&at, 2, c, c, c, a, 12.0f, 12.0f, 0);
}

// ---- waypoints ---------------------------------------------------------------------------

bool extra_gotoNextWaypos(ObjHandle* h) {
    Extras* e = extras_of(h);
    if (!e || e->wayposSet.posCnt < 2) return false;
    // setPos counts within the character's own set, while currWaypos is an index into the
    // manager's waypoints, so the first call has to translate from one to the other.
    if (e->setPos == kExtraNoWaypos) e->setPos = e->wayposSet.getWayposSetIdx(e->currWaypos);
    const u16 next = e->wayposSet.getSubsetNextPosAmbient(e->setPos, false);
    if (next == kExtraNoWaypos) return false;
    e->setPos = next;
    const u16 w = e->wayposSet.getWayposIdx(next);
    e->setDestWaypos(w);
    // The waypoint becomes current at departure, not on arrival. The walk thread holds the main
    // thread back until then, so extrasMain reads the animation list of the place where the
    // character stands.
    e->setCurrWaypos(w);
    e->setTargetPosToWaypos(w);
    return true;
}

namespace {

// A waypoint's animation count; a list claims at most the three words after it.
s32 wayposAnimCount(const Waypos* wp) {
    s32 count = wp ? wp->getParam(0) : 0;
    if (count > 3) count = 3;
    return count < 0 ? 0 : count;
}

u16 animWayposOf(const Extras* e) { return e->currWaypos != kExtraNoWaypos ? e->currWaypos : e->homeWaypos; }

}  // namespace

// Steps through the waypoint's list and returns false at its end, leaving the output unwritten.
// With the parameters 2, 10, 22 the first call gives 10, the second 22 and the third false. The
// index stays at the end; extrasMain sets it back to 0 to begin the list again.
bool extra_getNextWayposAnim(Extras* e, u32* anim) {
    const u16 w = animWayposOf(e);
    const Waypos* wp = game.wayposManager.getWaypos(w);
    if (!wp) return false;
    const s32 count = wayposAnimCount(wp);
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

// ---- main threads of the inn characters --------------------------------------------------

namespace {

bool walksAtStart(u32 kind) {
    return kind == kExtraInnkeeper || kind == kExtraPatronA || kind == kExtraDrunk || kind == kExtraPatronC;
}

// The innkeeper's hint to talk to it, once, before any story level.
void innkeeperHint(Extras* e) {
    const Player* p = player();
    // A running timer is enough to go on, so the hint still comes when the player steps away after
    // the count has begun.
    if (!(e->nearPlayer || e->talkTimer > 0.0f) || LastCompletedLevel() != 40 || !(Game::sFlags & kFlagTalkMovie) ||
        !Game::fPlayer1ShowInGameHints || IngameTextMessageDone(22) || (p && (p->status & kPlayerTalkLocked)))
        return;
    // With 0.0167 seconds added per call, the first two calls bring the timer to 0.033 and the
    // third posts the message.
    if (e->talkTimer >= 0.02f) game.levelManager.postTextMessage(22, 0.0f);
    else e->talkTimer += game.frameTime;
}

// The main thread of the talking characters: the waypoint animations in
// turn, walking on between them for those that walk.
void extrasMain() {
    _Thread* t = g_curr_thread;
    Extras* e = self();
    const TalkRow* r = e ? talkRowOf(e->objId) : nullptr;
    if (!r) return;
    // The first run arms the triggers and picks a start: the waypoint's first animation, otherwise
    // a walk for those that begin walking, otherwise the default animation.
    if (t->step == 0) {
        if (r->trigger) e->path.addTrigger(kSignalActivate, r->trigger, kTriggerStayArmed);
        // The contact trigger keeps the running threads, because its handler looks for the walk
        // thread among them and turns it into the pause.
        if (e->objId == kExtraPatronC)
            e->path.addTrigger(kSignalObjContact, patronCollide_trigger, kTriggerStayArmed | kTriggerKeepThreads);
        e->stopLookAt();
        if (e->objId == kExtraInnkeeper) e->talkTimer = 0.0f;
        t->step = 1;
        u32 anim = 0;
        if (extra_getNextWayposAnim(e, &anim)) play(e, anim, 0);
        else if (walksAtStart(e->objId) && extra_gotoNextWaypos(e->handle)) e->path.spawnThread(extrasThread_MoveToWaypos);
        else play(e, r->defaultAnim, 0);
        return;
    }
    // The walk animation is looped and is left on when the walk thread ends, so waiting for its
    // end would hold the character at the waypoint for good.
    if (e->anim != kWalkAnim && !e->isAnimDone()) return;
    if (e->objId == kExtraInnkeeper) innkeeperHint(e);
    u32 moveOn = 0;
    const u16 w = animWayposOf(e);
    // The list is used up. A walking character goes on to the next waypoint, while one that stays
    // in place ignores the mark and begins the list again, so that 10, 22 repeats as 10, 22, 10,
    // 22.
    if (e->animWaypos == w && e->animIdx >= wayposAnimCount(game.wayposManager.getWaypos(w))) {
        e->animIdx = 0;
        moveOn = 1;
    }
    u32 anim = 0;
    if (!extra_getNextWayposAnim(e, &anim)) {
        anim = e->objId == kExtraPatronC ? 0 : r->laterAnim;
        if (r->walks) moveOn = 1;
    }
    if (r->walks) e->path.spawnThread(extrasThread_Action, anim, moveOn);
    else if (e->objId == kExtraTrainer) e->path.spawnThread(trainerThread_Action, anim);
    else play(e, anim, 0);
}

}  // namespace

void innkeeperThread_Main() { extrasMain(); }
void patronThread_Main() { extrasMain(); }
void trainerThread_Main() { extrasMain(); }
void zivoThread_Main() { extrasMain(); }
void vadozurThread_Main() { extrasMain(); }
void zazavodThread_Main() { extrasMain(); }
void gypsyThread_Main() { extrasMain(); }
void sageInnThread_Main() { extrasMain(); }

// With the walk or the move-on flag it goes on to the next waypoint;
// otherwise it plays the animation once.
void extrasThread_Action() {
    _Thread* t = g_curr_thread;
    Extras* e = self();
    if (!e) return;
    const u32 anim = t->params[0], moveOn = t->params[1];
    if (t->step == 0) {
        if (e->objId == kExtraDrunk && anim >= 451 && anim <= 453)
            sysStatus::Warning("Drunk should not be triggering anim %d from waypoints!", static_cast<int>(anim));
        if (anim == kWalkAnim || moveOn == 1) {
            // The reset turns this same thread into the walk, so the main thread keeps waiting
            // without a gap in which it could choose another action.
            if (extra_gotoNextWaypos(e->handle)) t->reset(extrasThread_MoveToWaypos);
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

void trainerThread_Action() {
    _Thread* t = g_curr_thread;
    Extras* e = self();
    if (!e) return;
    const u32 anim = t->params[0];
    if (t->step == 0) {
        if (anim == kWalkAnim) sysStatus::Warning("Radadiz not allowed to have walk anims in waypoints!");
        // An entry that cannot be played ends the thread at once, and extrasMain takes the next
        // entry of the list when it runs again.
        if (anim == kWalkAnim || !play(e, anim, 0)) {
            t->terminate();
            return;
        }
        t->step = 1;
        return;
    }
    if (e->isAnimDone()) t->terminate();
}

// Walks to the target that extra_gotoNextWaypos has set beforehand, and ends within the arrival
// distance. It leaves the walk animation on for extrasMain to replace.
void extrasThread_MoveToWaypos() {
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

// ---- patron 92 steps aside ---------------------------------------------------------------

void patronCollide_trigger() {
    Extras* e = g_curr_path ? extras_of(g_curr_path->owner) : nullptr;
    if (!e || e->anim != kWalkAnim) return;
    for (_Thread& t : e->path.threads) {
        if (!t.inUse || t.function != extrasThread_MoveToWaypos) continue;
        path_pushCurrent();
        e->path.setCurrThread(&t);
        t.reset(patronThread_PauseWalk);
        path_popCurrent();
        return;
    }
}

// Disarms the contact trigger, plays animation 10 and repeats it while the player stays within
// radius 6. Then it arms the trigger again and becomes the walk once more. The waypoint is not
// advanced, so the patron goes on to the same target as before.
void patronThread_PauseWalk() {
    _Thread* t = g_curr_thread;
    Extras* e = self();
    if (!e) return;
    if (t->step == 0) {
        play(e, 10, 0);
        e->path.killTrigger(kSignalObjContact);
        t->step = 1;
        return;
    }
    if (!e->isAnimDone()) return;
    Player* p = player();
    if (p && msc_checkCylinderVolume(e->getPosition(), p->getPosition(), 6.0f, 1.8f)) {
        play(e, 10, 0);
        return;
    }
    e->path.addTrigger(kSignalObjContact, patronCollide_trigger, kTriggerStayArmed | kTriggerKeepThreads);
    t->reset(extrasThread_MoveToWaypos);
}

// ---- talking -----------------------------------------------------------------------------

namespace {

void clearTalk(Extras* e) { e->talking = e->talkRequest = 0; }

// Runs as a trigger, so the character is taken from the current path and not from a thread as in
// self().
void spawnTalk() {
    Extras* e = g_curr_path ? extras_of(g_curr_path->owner) : nullptr;
    const TalkRow* r = e ? talkRowOf(e->objId) : nullptr;
    if (r) e->path.spawnThread(r->talk);
}

// Starts a talk; false when the thread has nothing more to do (a movie, a
// talk that ends at once, an animation that would not start).
bool startTalk(Extras* e, ExtrasTalk talk) {
    switch (talk.kind) {
    case ExtrasTalk::kMovie:
        Game::sFlags |= kFlagTalkMovie;
        game.movieManager.request(talk.value, mmSettings{1, 1, 60, 1, 60, 2});
        unlockInnDoor(false);
        clearTalk(e);
        return false;
    case ExtrasTalk::kUnlockEnd: unlockInnDoor(false); [[fallthrough]];
    case ExtrasTalk::kEnd: clearTalk(e); return false;
    case ExtrasTalk::kAnimWarn: sysStatus::Warning("Inkeeper should not be present here!"); [[fallthrough]];
    case ExtrasTalk::kAnim:
        if (gSoundManager) gSoundManager->playDialog(99999);
        [[fallthrough]];
    case ExtrasTalk::kAnimKeepDialog:
        // Marked before the animation is started, so a failed start has to take the mark back, or
        // the character would count as talking with no thread to end it.
        e->talking = 1;
        // The sage's animation loops and has no end of its own, which is why lookAtVuduve waits
        // for the talking mark in its case.
        if (!play(e, talk.value, e->objId == kExtraSage ? kLoop : 0)) {
            clearTalk(e);
            return false;
        }
        return true;
    }
    return false;
}

ExtrasTalk chooseTalk(Extras* e) {
    if (game.debug.innCharDebug) return {ExtrasTalk::kAnim, static_cast<u16>(e->debugTalkAnim)};
    switch (e->objId) {
    case kExtraPatronA:
    case kExtraDrunk:
    case kExtraPatronC:
        // The second roll happens only when the first fails, so 451 comes in about 30 of 100 talks
        // and 452 and 453 in about 35 each.
        if (mscai_isDiceRollLessThan(30, 100)) return {ExtrasTalk::kAnim, 451};
        return {ExtrasTalk::kAnim, static_cast<u16>(mscai_isDiceRollLessThan(50, 100) ? 452 : 453)};
    case kExtraSage: return {ExtrasTalk::kAnimKeepDialog, 0};
    default: return extras_levelTalk(e->objId, LastCompletedLevel());
    }
}

// The end of a talk; `left` when the player walked away from it.
void endTalk(_Thread* t, Extras* e, bool left) {
    e->stopLookAt();
    const TalkRow* r = talkRowOf(e->objId);
    const u32 k = e->objId;
    if (k == kExtraTrainer) {
        if (Player* p = player()) p->setControl(true);
    }
    if (left && (k == kExtraPatronA || k == kExtraDrunk || k == kExtraPatronC || k == kExtraZivo || k == kExtraVadozur)) {
        // Steps back by one so that the entry the talk interrupted is played again: with the index
        // at 2 it becomes 1, and the next call returns entry 2 once more.
        if (e->animIdx > 0) e->animIdx--;
        u32 anim = 0;
        if (!extra_getNextWayposAnim(e, &anim)) anim = r ? r->laterAnim : 0;
        if (k == kExtraZivo) {
            e->setPosition(e->creationPos.x, e->creationPos.y, e->creationPos.z);
            e->setFacing(e->creationPos.w);
        }
        play(e, anim, 0);
    }
    clearTalk(e);
    if (k == kExtraInnkeeper) {
        u32 anim = 0;
        if (!extra_getNextWayposAnim(e, &anim)) anim = e->savedAnim;
        if (anim == kWalkAnim) {
            // The thread lives on as the action thread with the move-on mark, so it must not reach
            // the terminate below.
            t->reset(extrasThread_Action, kWalkAnim, 1);
            return;
        }
        play(e, anim, 0);
    }
    t->terminate();
}

// The talk thread of every talking character.
void lookAtVuduve() {
    _Thread* t = g_curr_thread;
    Extras* e = self();
    if (!e) return;
    const u32 k = e->objId;
    if (t->step == 0) {
        if (k == kExtraTrainer) {
            Player* p = player();
            if (p && (p->status & kPlayerTalkLocked)) {
                e->talkRequest = 0;
                t->terminate();
                return;
            }
            // Every way out of the trainer's talk after this has to return control: the failed
            // start just below does it itself, and the later exits do it through endTalk.
            if (p) p->setControl(false);
        }
        // Has to be stored before startTalk replaces the animation; endTalk returns to it when the
        // waypoint has no further entry.
        if (k == kExtraInnkeeper) e->savedAnim = e->anim;
        if (k == kExtraDrunk) e->stopAllSounds();
        e->lookAtObj(gPlayer1Handle, 99999.0f);
        const bool greet = k == kExtraTrainer && !game.debug.innCharDebug;
        if (!startTalk(e, greet ? ExtrasTalk{ExtrasTalk::kAnim, kTrainerGreeting} : chooseTalk(e))) {
            if (k == kExtraTrainer) {
                if (Player* p = player()) p->setControl(true);
            }
            e->stopLookAt();
            t->terminate();
            return;
        }
        t->step = greet ? 1 : 2;
        return;
    }
    if (k == kExtraSage && !sageAtHome(e)) {
        // The sage talks until the front end stops it.
        if (!e->talking) endTalk(t, e, false);
        return;
    }
    // The player's leaving cuts off the greeting as well as the talk; otherwise the thread waits
    // until the animation is over.
    const bool left = !e->nearPlayer;
    if (!left && !e->isAnimDone()) return;
    if (t->step == 1 && !left) {
        // The trainer's greeting is over: now its talk.
        e->talkRequest = 0;
        // The talk may end here without an animation: after level 20 the trainer greets, then the
        // row unlocks the inn door and control goes back to the player.
        if (!startTalk(e, extras_levelTalk(k, LastCompletedLevel()))) {
            endTalk(t, e, false);
            return;
        }
        t->step = 2;
        return;
    }
    endTalk(t, e, left);
}

}  // namespace

void innkeeperTalk_Trigger() { spawnTalk(); }
void patronTalk_Trigger() { spawnTalk(); }
void trainerTalk_Trigger() { spawnTalk(); }
void zivoTalk_Trigger() { spawnTalk(); }
void vadozurTalk_Trigger() { spawnTalk(); }
void zazavodTalk_Trigger() { spawnTalk(); }
void sageinnTalk_Trigger() { spawnTalk(); }
void innkeeperThread_LookAtVuduve() { lookAtVuduve(); }
void patronThread_LookAtVuduve() { lookAtVuduve(); }
void trainerThread_LookAtVuduve() { lookAtVuduve(); }
void zivoThread_LookAtVuduve() { lookAtVuduve(); }
void vadozurThread_LookAtVuduve() { lookAtVuduve(); }
void zazavodThread_LookAtVuduve() { lookAtVuduve(); }
void gypsyThread_LookAtVuduve() { lookAtVuduve(); }
void sageinnThread_LookAtVuduve() { lookAtVuduve(); }

// ---- the sage at home, the dogs, the second zivo -----------------------------------------

namespace {
// One slot shared between sageSetAnimation_SAGE and the sage's thread: a second request made
// before the thread has taken the first replaces it.
u32 sSageRequest = 0;
bool sSageNewRequest = false;
}  // namespace

void sageSetAnimation_SAGE(int anim) {
    sSageRequest = static_cast<u32>(anim);
    sSageNewRequest = true;
}

void sageThread_Main() {
    _Thread* t = g_curr_thread;
    Extras* e = self();
    if (!e) return;
    if (t->step == 0) {
        if (!sSageNewRequest) return;
        // While 429 is the current animation, a request that arrives in step 0 is taken off
        // without being played.
        if (e->anim != 429) {
            e->setAnimation(sSageRequest, 0x20000, 4, 0, 0, 1.0f);
            t->step = 1;
        }
        sSageNewRequest = false;
        return;
    }
    // Only 429 may break into a running animation. Another request stays pending until the
    // animation is done and step 0 takes it on the following run.
    if (sSageNewRequest && sSageRequest == 429) {
        sSageNewRequest = false;
        e->setAnimation(429, 0x20000, 4, 0, 0, 1.0f);
        return;
    }
    if (!e->isAnimDone()) return;
    e->setAnimation(0, kLoop, 4, 0, 0, 1.0f);
    t->step = 0;
}

void sageDogInnThread_Main() {
    Extras* e = self();
    if (!e || e->objId == kExtraSageDogAsleep) return;
    // The animation is started without the loop flag, so it has to be started again each time it
    // is done.
    if (g_curr_thread->step == 0 || e->isAnimDone()) {
        e->setAnimation(0, 0, 4, 0, 0, 1.0f);
        g_curr_thread->step = 1;
    }
}

void zivo2Thread_Main() {
    Extras* e = self();
    if (!e || g_curr_thread->step) return;
    e->stopLookAt();
    e->setAnimation(22, kLoop, 4, 0, 0, 1.0f);
    g_curr_thread->step = 1;
}

// ---- the practice dummy ------------------------------------------------------------------

void practiceDummy_reset(Extras* e) {
    if (e) e->flags2 |= 0x200000;
}

void practiceDummyThread_Main() {
    Extras* e = self();
    if (!e || g_curr_thread->step) return;
    e->setAnimation(0, kLoop, 4, 0, 0, 1.0f);
    e->path.addTrigger(kSignalHit, knockb_trigger, kTriggerStayArmed | kTriggerKeepThreads);
    g_curr_thread->step = 1;
}

namespace {

void dummyHit(bool arrow) {
    _Thread* t = g_curr_thread;
    Extras* e = self();
    if (!e) return;
    if (t->step == 0) {
        t->threadId = kDummyThreadId;
        if (arrow) {
            const ObjCollision* c = e->collisionCount ? e->getObjCollision(0) : nullptr;
            // Without a collision record the hit counts as height 1 and so goes to the high hits.
            const u32 height = c ? c->attackType : 1;
            u8& count = height == 1 || height == 9 ? e->dummyHighHits : e->animIdx;
            // The counter is one byte wide; without the stop at 255 the next hit would wrap it to
            // 0.
            if (count < 255) count++;
        }
        e->setAnimation(kDummyHitAnim, 0, 4, 0, 0, 1.0f);
        e->dummyLockedHit = 1;
        e->posture = ePosture(0);
        e->stopLookAt();
        t->step = 1;
        return;
    }
    if (e->isAnimDone()) t->terminate();
}

}  // namespace

void knockb_pDummyThread_Hit() { dummyHit(false); }
void knockb_pDummyThread_ArrowHit() { dummyHit(true); }

// ---- the cut-off upper body --------------------------------------------------------------

float extras_torsoAlpha(float alpha, u32 vblanks) {
    alpha -= vblanks >= 2 ? 2.0f * kTorsoFade : kTorsoFade;
    return alpha < 0.0f ? 0.0f : alpha;
}

void upperBodyPartThread_Main() {
    _Thread* t = g_curr_thread;
    Extras* e = self();
    if (!e) return;
    // The remaining time and the alpha are kept as floats in the thread's scratch words, because
    // local variables do not last from one run to the next. They hold nothing useful until step 0
    // has written them.
    float* left = reinterpret_cast<float*>(&t->scratch[0]);
    float* alpha = reinterpret_cast<float*>(&t->scratch[1]);
    if (t->step == 0) {
        // The countdown begins only when the falling animation is over and the body lies on the
        // ground. The environment collision must stay on until then, since it is what reports the
        // ground.
        if (!e->isAnimDone() || !(e->collider.flags & kCollGround)) return;
        e->flags2 |= 0x30000000;
        e->velocity = Vector3d(0.0f, 0.0f, 0.0f);
        e->collider.enableEnvCollision(false);
        *left = kTorsoLife;
        *alpha = 128.0f;
        t->step = 1;
        return;
    }
    *left -= game.frameTime;
    e->velocity = Vector3d(0.0f, 0.0f, 0.0f);
    *alpha = extras_torsoAlpha(*alpha, mscai_getVblankCnt());
    if (EngObj3D* m = e->getEngObj3D()) m->setColor(128, 128, 128, static_cast<u8>(*alpha));
    if (level_isUndeadLevel()) {
        const Point4d* at = e->getPosition();
        e->setPosition(at->x, at->y - kTorsoSink, at->z);
    }
    if (*left < 0.0f) e->kill(kKillDelay);
}

// ---- the movie characters ----------------------------------------------------------------

bool extras_grabMovieChar2(Extras* e) {
    if (!e || !gObjManager) return false;
    Extras* best = nullptr;
    // A squared limit: partners further away than 1000 units are not taken. At equal distances the
    // one found later wins.
    float bestD = 1000.0f * 1000.0f;
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
        Extras* c = extras_of(h);
        if (!c || c->objId != kExtraMovie2) continue;
        const float d = msc_getDistanceSqr(c->getPosition(), e->getPosition());
        if (d <= bestD) best = c, bestD = d;
    }
    // Nothing to grab: the recording goes on without a partner.
    if (!best) return false;
    best->setAnimation(static_cast<u32>(game.debug.grabbedAnim), 0, 4, 0, 0, 1.0f);
    best->status |= 0x10100;
    // The two point at each other. The partner's thread follows its target, and the first
    // character needs its own to find and release the partner at the end.
    best->target = e->handle;
    e->target = best->handle;
    e->status |= kStatusGrabbing;
    if (mscai_actorGetGrabbedTargetPosAndFacing(best, e)) {
        best->setPosition(best->targetPos.x, best->targetPos.y, best->targetPos.z);
        best->setFacing(best->targetPos.w);
    }
    return true;
}

void moviechar1Thread_Main() {
    _Thread* t = g_curr_thread;
    Extras* e = self();
    if (!e) return;
    if (t->step == 0) {
        e->setFacing(e->creationPos.w);
        if (!game.debug.startMovie || !mscai_isButtonPressed(0, kMovieButton, false)) return;
        e->setAnimation(static_cast<u32>(game.debug.movieAnim), 0, 4, 0, 0, 1.0f);
        if (game.debug.fmvId != 1) extras_grabMovieChar2(e);
        t->step = 1;
        return;
    }
    if (!mscai_isButtonPressed(0, kMovieButton, false)) return;
    // Has to be read before the grab is ended and the target cleared, or the partner could no
    // longer be found to be released.
    Extras* partner = extras_of(e->target);
    mscai_actorEndGrab(e);
    e->status &= ~kStatusGrabbing;
    e->target = nullptr;
    if (partner) {
        partner->target = nullptr;
        partner->setAnimation(0, kLoop, 4, 0, 0, 1.0f);
    }
    e->setPosition(e->creationPos.x, e->creationPos.y, e->creationPos.z);
    e->setFacing(e->creationPos.w);
    e->setAnimation(0, kLoop, 4, 0, 0, 1.0f);
    // Cleared so that the next press of the button does not start the recording again until the
    // debug switch is set anew.
    game.debug.startMovie = 0;
    t->step = 0;
}

void moviechar2Thread_Main() {
    _Thread* t = g_curr_thread;
    Extras* e = self();
    if (!e) return;
    if (t->step == 0) {
        e->setPosition(e->creationPos.x, e->creationPos.y, e->creationPos.z);
        t->step = 1;
    }
    // The class is tested before the cast, on the rule that the classes from kObjActor upward are
    // actors. Without a grabber the character turns to its starting facing.
    Actor* grabber = e->target && e->target->obj && e->target->obj->objClass >= kObjActor
                         ? static_cast<Actor*>(static_cast<Obj3D*>(e->target->obj))
                         : nullptr;
    // Repeated on each run, so the partner stays fixed to the grabber while that one's animation
    // moves on.
    if ((e->status & 0x10000) && grabber && mscai_actorGetGrabbedTargetPosAndFacing(e, grabber)) {
        e->setPosition(e->targetPos.x, e->targetPos.y, e->targetPos.z);
        e->setFacing(e->targetPos.w);
        return;
    }
    e->setFacing(e->creationPos.w);
}

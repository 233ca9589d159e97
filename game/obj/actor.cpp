/*
 * Drives an actor from start-up through its per-frame step to the record it leaves in the level
 * data when destroyed. The update turns animation triggers into sound, particles and rumble, then
 * refreshes the look direction, timers, weapon tip, stealth icon and last grounded point.
 * Animation, hit case and header belong together: starting an animation drops the old hit case and
 * header, and attack queries read the header at the current frame. Stealth locks, their keys and
 * the move mode are shared with the player, so their setters also release his locks. On
 * destruction the fate is written to the placement record before the object is torn down.
 */
#include "obj/actor.h"

#include "obj/bridge.h"

#include <cmath>
#include <cstdlib>

#include "camera/camera.h"
#include "char/chrHier.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "player/vuduve.h"
#include "env/envBase.h"
#include "env/envObjectData.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "fx/sfx.h"
#include "npc/npc.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"
#include "particle/particle.h"
#include "player/spirit.h"
#include "sound/sound.h"
#include "sprite/spriteEd.h"
#include "tSystem/sysStatus.h"
#include "player/vuduve_env.h"

namespace {

constexpr float kPi = 3.14159265f;

// fmod keeps the sign of its input, so a negative remainder gets one full turn added: -0.5 becomes
// about 5.78 and 7.0 becomes about 0.72. Angles stored here and in the placement record use this
// positive form.
float wrapAngle(float a) {
    const float t = 2.0f * kPi;
    a = std::fmod(a, t);
    return a < 0.0f ? a + t : a;
}

bool isLying(ePosture p) { return p == 2 || p == 3 || p == 6 || p == 7 || p == 9; }

// Animations whose header the player takes from his data when none runs.
constexpr u32 kPlayerAutoHeaderAnims[] = {345, 362, 363, 364, 373, 379, 380, 381, 382, 383, 384};

}  // namespace

// Accepts a null handle or a handle whose object is gone and gives null for both, as it does for
// objects that are not actors, so callers need a single check.
Actor* actor_of(ObjHandle* h) {
    return h && h->obj && h->obj->isActor() ? static_cast<Actor*>(static_cast<Obj3D*>(h->obj)) : nullptr;
}

// Only the low four bits of the attack code count: 0x2B has the low digit 11 and gives 3. Codes 2,
// 5 to 8, 10 and 14 fall to the default of 2.
u32 actor_defendHeightOfCode(u32 code) {
    switch (code & 0xF) {
    case 0: return 0;
    case 1:
    case 9:
    case 13: return 1;
    case 3:
    case 4:
    case 11:
    case 12:
    case 15: return 3;
    default: return 2;
    }
}

// ---- life ----

bool Actor::init(const char* file) {
    if (!Obj3D::init(file)) return false;
    // The volume table is emptied by hand because destroy() walks through removal of the volumes,
    // and must find no stale pointers in an actor that never got any.
    volumeCount = 0;
    for (_CollisionVolume*& v : volumes) v = nullptr;
    Shape::reset();
    characterData = nullptr;
    initBackpack();
    backpack.Clear();
    activeHeader = nullptr;
    pendingGroundAttackCase = nullptr;
    activeHitCase = lastHitCase = nullptr;
    anim = prevAnim = 0;
    currFrame = 0;
    animTime = 0.0f;
    animStatus = 0;
    float0 = 2.0f;
    animRate = 30.0f;
    currWeapon = prevWeapon = kWeaponNone;
    // Both choke fields must hold their "none" values before reset() runs below, because reset()
    // calls stopChokeSound(), which would otherwise unlock and stop whatever handle the memory
    // happened to contain.
    chokeSound = kActorNoSoundHandle;
    chokeSoundId = kActorNoSoundId;
    onBridge = 0;
    word1 = 0;
    reset();
    weaponTrail.Init();
    lastGroundedPos = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    prevPosture = kPostureStand;
    return true;
}

// Returns the actor to a standing, unalerted, unlocked state without reloading anything. It goes
// through the setters so that their side effects happen too, such as the not-alerted flag of an
// NPC. init() relies on it for the fields it does not set itself.
bool Actor::reset() {
    Shape::reset();
    lookYaw = wrapAngle(model ? model->getRotationY() : 0.0f);
    lookPitch = 0.0f;
    // The check is off, so a pinned actor is brought back to standing as well; with it on,
    // setPosture would refuse.
    setPosture(kPostureStand, false);
    setAnimHit(nullptr);
    EngObj3D* m = getEngObj3D();
    if (m) m->enableTranslation(true);
    headerCase.init();
    commandWords[0] = commandWords[1] = 0;
    setMoveMode(kMoveNormal);
    setAlertState(kAlertNone);
    setStealthLock(kStealthLockNone);
    word0 = 0;
    requestedWeapon = kWeaponNone;
    setWeaponVisible(true);
    prevWeaponTip = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    weaponTipVelocity = Vector3d(0.0f, 0.0f, 0.0f);
    resetPoint = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    status &= ~kStatusActorResetClears;
    keyCount = 0;
    for (u32& k : stealthKeys) k = kNoKey;
    keyFlashTimer = 0.0f;
    keyFlashIndex = 255;
    backpack.KillMotion();
    if (m && m->hierCount) m->killMotion();
    countdowns[0] = countdowns[1] = 0.0f;
    knockbWords[0] = knockbWords[1] = knockbWords[2] = 0;
    setAnimHeader(nullptr);
    stopChokeSound();
    return true;
}

bool Actor::removeReference(ObjHandle* dying) { return Obj3D::removeReference(dying); }

// The inventory is a member of the concrete classes, so the class tag picks the cast. Other
// classes get null, which storeFate tests before use.
Inventory* Actor::getInventory() {
    switch (objClass) {
    case kObjPlayer: return &static_cast<Player*>(this)->inventory;
    case kObjNpc: return &static_cast<Npc*>(this)->inventory;
    case kObjBoss: return &static_cast<Boss*>(this)->inventory;
    default: return nullptr;
    }
}

// ---- animation ----

bool Actor::setAnimation(u32 a, u32 flags, u32 blend, u32 startFrame, u32 layer, float speed) {
    // The bookkeeping is done before the play attempt and is not undone if that fails: anim then
    // names the requested animation although nothing plays, and the return value is the only sign
    // besides the warning.
    prevAnim = anim;
    anim = a;
    setAnimHit(nullptr);
    currFrame = 0;
    EngObj3D* m = getEngObj3D();
    bool ok = false;
    if (m) m->setAnimSpeed(30);
    // Bow animations 303 to 306 need the player's body and the bow object to start together, so
    // they take a path of their own and ignore the layer and speed arguments.
    if (objClass == kObjPlayer && currWeapon == kWeaponBow && a >= 303 && a <= 306) {
        ok = actor_setBowAnimation(this, a, flags, blend, startFrame);
    } else if (m && m->hierCount) {
        // 255 asks for the last frame: an animation of 40 frames starts at 39. One with no frames
        // starts at 0, which keeps the subtraction from going below zero.
        if (startFrame == 255) {
            const int n = m->getNumFramesByID(a);
            startFrame = n > 0 ? static_cast<u32>(n - 1) : 0;
        }
        ok = m->playAnimID(a, flags, blend, startFrame, layer, speed) != 0;
    }
    animTime = 0.0f;
    if (!ok) sysStatus::Warning("NO_ANIM! obj id: %d, anim id:%d", static_cast<int>(objId), static_cast<int>(a));
    // The old header's cases belong to the previous animation, so the header is cleared first and
    // then, for the listed player animations, looked up again in his data. A running activeHeader
    // suppresses that lookup.
    setAnimHeader(nullptr);
    if (!activeHeader && characterData && objClass == kObjPlayer) {
        for (u32 id : kPlayerAutoHeaderAnims)
            if (id == a) {
                if (Header* h = findAnimHeader(a)) setAnimHeader(h);
                break;
            }
    }
    return ok;
}

// Starts the player's animation first and the matching one on the bow second. The bow must be in
// his hand. If the bow's part fails the result is false, although the player's animation is
// already running.
bool actor_setBowAnimation(Actor* a, u32 anim, u32 flags, u32 blend, u32 startFrame) {
    if (!a || a->objClass != kObjPlayer) return false;
    Player* p = static_cast<Player*>(a);
    Actor* bow = actor_of(p->bow);
    if (!bow || p->inventory.getWeaponStatus(kWeaponBow) != kWeaponInHand) return false;
    EngObj3D* m = p->getEngObj3D();
    if (!m || !m->playAnimID(anim, flags, blend, startFrame, 0, 1.0f)) return false;
    // Animation 306 and any unlisted one both put the bow in animation 6; they differ in the
    // blend, 1 for 306 and 4 for the rest.
    u32 bowAnim = 6, bowBlend = 1;
    switch (anim) {
    case 303: bowAnim = 3; break;
    case 304: bowAnim = 4; break;
    case 305: bowAnim = 5; break;
    case 306: bowAnim = 6; break;
    default: bowBlend = 4; break;
    }
    // This goes back into setAnimation on the bow actor. The ids passed are 3 to 6, outside 303 to
    // 306, so the call cannot come back here again.
    return bow->setAnimation(bowAnim, flags, bowBlend, 0, 0, 1.0f);
}

bool Actor::setAnimHeader(Header* h) {
    if (h && objClass == kObjPlayer) {
        const Pad* p = gPadManager ? gPadManager->getPad(0) : nullptr;
        // The combo sound choice is sampled once, when the header is set, from the keys held at
        // that moment; releasing the key later does not change it here. Without a pad it is off.
        anmcmd_setUserTriggeredComboSfx(p && (p->getKeyDown() & Game::fPlayer1ComboSfxKey));
    }
    // The cases are rewound before the header is installed, since the same header may be set again
    // and would otherwise keep the progress of its last run. Null simply removes the header.
    if (h) anmcmd_resetCases(h);
    animHeader = h;
    return true;
}

Header* Actor::findAnimHeader(u32 a) {
    if (!characterData) return nullptr;
    // Walks the used nodes in list order and returns the first match, so with two headers for one
    // animation the earlier node wins. The cast relies on the list node lying at the start of
    // HeaderNode.
    for (memNode* n = characterData->headers.pool.usedList.head; n; n = n->next) {
        Header* h = &reinterpret_cast<HeaderNode*>(n)->rec;
        if (h->animIdx == a) return h;
    }
    return nullptr;
}

// Reads the frame from the model and caches it. While the actor is frozen, or has no hierarchy,
// the cached frame is returned unchanged, so hit case lookups stay on the frame where it stopped.
// Negative frames count as 0.
u32 Actor::getCurrFrame() {
    EngObj3D* m = getEngObj3D();
    if (m && m->hierCount && !(flags2 & kFlags2Frozen)) {
        const int f = m->getCurrentAnimFrame(0);
        currFrame = f > 0 ? static_cast<u32>(f) : 0;
    }
    return currFrame;
}

bool Actor::isAnimDone() {
    EngObj3D* m = getEngObj3D();
    return m && m->hierCount && m->isAnimDone(0);
}

// A looping animation may never report itself done, so being on frame 0 counts as the end of a
// loop. This is therefore also true on the very first frame.
bool Actor::isLoopDone() { return isAnimDone() || getCurrFrame() == 0; }

bool Actor::isAnimAvail(u32 a) {
    EngObj3D* m = getEngObj3D();
    return m && m->hierCount && m->hiers[0].GetAnimID(a) != nullptr;
}

// Null ends the active case but keeps lastHitCase, so the most recent blow can still be identified
// afterwards. For the player, a new case first clears the collision results of the one before.
bool Actor::setAnimHit(HitCase* c) {
    if (c && objClass == kObjPlayer) static_cast<Player*>(this)->resetAttackCollision();
    activeHitCase = c;
    if (c) lastHitCase = c;
    return true;
}

// Prefers this actor's own active hit case and otherwise takes the attacker's case at the
// attacker's current frame. With neither, the answer is 4, a value actor_defendHeightOfCode never
// returns.
u32 Actor::getDefendHeight(ObjHandle* attacker) {
    const HitCase* c = activeHitCase;
    if (!c) {
        Actor* a = actor_of(attacker);
        if (a && a->activeHeader) c = static_cast<const HitCase*>(a->activeHeader->findHitCase(a->getCurrFrame()));
    }
    return c ? actor_defendHeightOfCode(c->attackCode()) : 4;
}

// For a boss the animation range is enough. An NPC or the player must also be on a frame covered
// by a hit case, so the frames of a swing outside its cases do not count. Animation 450 can be an
// attack for the player but not for an NPC.
bool Actor::isAttacking() {
    switch (objClass) {
    case kObjBoss: return anim >= 300 && anim <= 399;
    case kObjNpc:
    case kObjPlayer: {
        const u32 top = objClass == kObjPlayer ? 499 : 399;
        return anim >= 300 && anim <= top && activeHeader && activeHeader->findHitCase(getCurrFrame());
    }
    default: return false;
    }
}

bool Actor::processAnimTriggers() {
    if (objClass < kObjAmbient) return true;
    EngObj3D* m = getEngObj3D();
    if (!m || !m->hiers) return true;
    for (u32 h = 0; h < m->hierCount; h++) {
        // The buffer takes five triggers for one hierarchy, and the same limit is passed to the
        // check; the two numbers must change together.
        AnimTriggerData* fired[5];
        const int n = m->checkAnimTriggers(fired, 5, static_cast<int>(h));
        for (int i = 0; i < n; i++) handleTrigger(h, *fired[i]);
    }
    return true;
}

bool Actor::handleTrigger(u32 h, const AnimTriggerData& t) {
    EngObj3D* m = getEngObj3D();
    switch (t.type) {
    case 0:
        if (m && h < m->hierCount)
            startParticleSystem(m, game.sfxManager.spriteEd, m->hiers[h].GetJoint(t.jointId), t.value);
        break;
    case 1: playTriggeredSound(&t); break;
    case 2:
        game.soundManager.playDialog(t.value);
        // dialogId is set to 1 as a mark, whatever line was played. The owner is registered only
        // when there is a handle and the stream manager is active.
        dialogId = 1;
        if (handle && game.soundManager.isStreamManagerActive()) game.soundManager.setDialogOwner(handle);
        break;
    case 3:
    // These two types are accepted and do nothing here. They are listed so that they do not reach
    // the error below.
    case 4: break;
    case 5:
        if (Game::fPlayer1ForceFeedbackOn) game.padManager.startFeedback(static_cast<u32>(t.value), 0);
        break;
    default: sysStatus::Error("Unknown anim trigger type!\n"); return false;
    }
    return true;
}

bool Actor::startParticleSystem(EngObj3D* model, SpriteEd* set, Joint* joint, int id) {
    ParticleManager* pm = game.sfxManager.particleManager;
    if (set && pm) {
        // Row 3 of the joint's world matrix is its translation. Without a joint the system starts
        // at the actor's own position.
        const Point4d at = joint ? *reinterpret_cast<const Point4d*>(joint->world.m[3]) : *getPosition();
        if (ParticleSystem* s = set->CreateParticleSystemByID(pm, id, at)) {
            // The object carries no light colour of its own to hand on: an attached
            // system keeps the particle colour of its definition.
            s->Attach(model, joint);
            return true;
        }
    }
    sysStatus::Warning("Actor::startParticleSystem-Unable to trigger particle system %i (obj_id = %i curr_anim_idx = %i)!\n",
                       id, static_cast<int>(objId), static_cast<int>(anim));
    return false;
}

bool Actor::playTriggeredSound(const AnimTriggerData* t) {
    int id = t->value;
    // The refusal comes before any other effect, so an actor who may not speak neither stops
    // running sounds nor uses up a random number.
    if (sound_isVocal(id) && !mscai_actorCanVocal(this)) return false;
    // The duration is in frames at 30 per second: 45 gives 1.5 seconds. Zero means no timed stop,
    // and the handle is then not locked.
    const float stopTime = static_cast<float>(t->duration) / 30.0f;
    // This precedes the chance roll, so sound 78 silences the actor's other sounds even when the
    // roll then keeps it from playing.
    if (id == 78) stopAllSounds();
    // A chance of 0 skips the roll and lets the sound through. Otherwise the roll is 1 to 100, so
    // 25 passes on 1 to 25, and 100 or more passes on every roll.
    if (t->chance != 0 && !(static_cast<int>(t->chance) >= std::rand() % 100 + 1)) return false;
    // Sound 506 plays only with the camera's target displacement at (0, _, 3.15).
    if (id == 506) {
        const Camera* c = gCameraManager ? gCameraManager->getCamera() : nullptr;
        if (!c || c->targetDisplacement.x != 0.0f || c->targetDisplacement.z != 3.15f) return false;
    }
    SoundManager& sm = game.soundManager;
    sndAdvancedSettings s;
    s.Default();
    s.trackPosition = 1;
    s.lockHandle = stopTime > 0.0f ? 1 : 0;
    s.nearDistance = 10.0f;
    s.farDistance = 20.0f;
    // The range settings are layered and later ones win: flags of 18 give 8 near and 15 far from
    // the first test, then 50 far from the second. Sound 328 overrides both distances whatever its
    // flags.
    const u8 flags = sm.getSoundFlags(id);
    if (flags & 14) {
        s.nearDistance = 8.0f;
        s.farDistance = 15.0f;
    }
    if (flags & 16) s.farDistance = 50.0f;
    if (id == 328) {
        s.nearDistance = 5.0f;
        s.farDistance = 7.0f;
    }
    // Sounds with flag 32 are not started from triggers, except sound 7 when it has a stop time.
    if ((flags & 32) && !(id == 7 && stopTime > 0.0f)) return false;
    Point4d* at = getPosition();
    // The extra sound is picked from the flags of the original id, before translation, and plays
    // beside the main one. It is started even if the translation below then cancels the main
    // sound.
    if (objClass == kObjNpc && static_cast<Npc*>(this)->extraSounds) {
        int extra = 0;
        switch (flags & 14) {
        case 2:
        case 4: extra = 118; break;
        case 6: extra = 119; break;
        case 8:
        case 10: extra = 121; break;
        case 12: extra = 122; break;
        default: break;
        }
        if (extra) sm.playSound(extra, at, &s);
    }
    // Translation may swap the id for one suited to this actor, and -3 means play nothing. Whether
    // it is vocal is asked again afterwards because the new id can differ from the old in that.
    id = mscai_actorTranslateSound(this, id);
    if (id == -3) return false;
    const bool vocal = sound_isVocal(id);
    // An NPC has one voice: its earlier sounds are stopped before the new line starts, and the new
    // handle is recorded below unless playing failed with -3.
    if (objClass == kObjNpc && vocal) stopAllSounds();
    const int h = sm.playSound(id, at, &s);
    if (objClass == kObjNpc && vocal && h != -3) addSoundHandle(h, static_cast<u32>(id));
    if (stopTime > 0.0f) sm.stopSoundAtTime(h, game.gameTime + stopTime, true, static_cast<u32>(id));
    return true;
}

bool Actor::stopChokeSound() {
    // The handle doubles as the "playing" mark, so repeated calls from reset, update and destroy
    // are harmless. It is cleared after the stop because both the unlock and the stop need it.
    if (chokeSound == kActorNoSoundHandle) return true;
    game.soundManager.unlockSoundHandle(chokeSound);
    game.soundManager.stopSound(chokeSound, chokeSoundId);
    chokeSound = kActorNoSoundHandle;
    chokeSoundId = kActorNoSoundId;
    return true;
}

// ---- posture, alert, movement ----

bool Actor::setPosture(ePosture p, bool check) {
    // Only a checked call respects the pinned posture; an unchecked one is the way out of it. An
    // accepted call restarts postureTime even when the posture is the same.
    if (check && posture == kPosturePinned) return false;
    posture = p;
    postureTime = 0.0f;
    return true;
}

bool Actor::setAlertState(eAlertState s) {
    // The timer restarts on a real change only, so setting the same state every frame still lets
    // alertTime grow.
    if (s != alertState) alertTime = 0.0f;
    alertState = s;
    // Combat clears the not-alerted flag and none sets it. A state between the two leaves the flag
    // as it was, so it depends on where the NPC came from.
    if (objClass == kObjNpc) {
        if (s == kAlertCombat) flags2 &= ~kFlags2NpcNotAlerted;
        if (s == kAlertNone) flags2 |= kFlags2NpcNotAlerted;
    }
    return true;
}

bool Actor::setMoveMode(eMoveMode m) {
    // The old mode is kept because the checks below concern leaving a wall or roof, after moveMode
    // has already been overwritten.
    const eMoveMode old = moveMode;
    moveMode = m;
    flags3 &= ~kFlags3MoveModeClears;
    if (objClass == kObjPlayer) {
        Player* p = static_cast<Player*>(this);
        if (m == kMoveLadder) {
            // A ladder allows no locks. removeLocks is used if an ordinary lock is held; otherwise
            // stealth locks, if there are any, are dropped on their own.
            if (lock != kLockNone) p->removeLocks();
            else if (p->stealthLockCnt) p->removeStealthLocks();
        }
        if ((old == kMoveWall || old == kMoveRoof) && m != old && p->stealthLockCnt &&
            p->killComboStage != kKillComboNone)
            p->removeStealthLocks();
    }
    return true;
}

bool Actor::startStealthMode() {
    if (objClass != kObjPlayer) return false;
    // The running threads are killed before the put-away thread is spawned; in the other order the
    // new thread would be killed with them. The result is false on every path, also after a
    // successful switch.
    path.killAllThreads();
    if (currWeapon != kWeaponNone) path.spawnThread(vuduveThread_PutAwayWeapon);
    static_cast<Player*>(this)->removeLocks();
    setMoveMode(kMoveStealth);
    return false;
}

bool Actor::endStealthMode() {
    if (objClass != kObjPlayer) return false;
    // Drawing a weapon (thread 61) ends stealth itself; a blow or a grab in
    // progress keeps its thread.
    const _Thread* running = path.currThread;
    if (!(running && running->threadId == 61) && !isAttacking() && !(status & kStatusGrabbing)) {
        path_pushCurrent();
        path.killAllThreads();
        // This reads the mode the player is leaving, so it must come before
        // setMoveMode(kMoveNormal) below; afterwards the wall case could not be recognised.
        if (moveMode == kMoveWall) path.spawnThread(vuduveThread_OffWall, 6);
        else path.spawnThread(vuduveThread_CombatIdleToNormalIdle);
        path_popCurrent();
    }
    setMoveMode(kMoveNormal);
    if (Camera* c = gCameraManager ? gCameraManager->getCamera() : nullptr) {
        // The camera is switched only if it follows this actor, and mode 14 is left alone.
        if (c->target == handle && c->mode != 14) c->setMode(11, false);
    }
    static_cast<Player*>(this)->removeStealthLocks();
    static_cast<Player*>(this)->endKillCombo();
    game.padManager.resetKeyRecords(0);
    return false;
}

// The status bit alone does not say whom he holds, so the target must match as well.
bool Actor::isGrabbing(ObjHandle* h) const { return (status & kStatusGrabbing) && target == h; }

// ---- stealth marker and keys ----

bool Actor::setStealthLock(eStealthLock s) {
    // Setting a lock snaps the marker point to 1.25 collider heights above the model, which gives
    // drawStealthIcon a fresh point to ease from. Clearing the lock leaves the point untouched.
    stealthLock = s;
    if (s != kStealthLockNone && model) {
        const Point4d* p = model->getPosition();
        lockPoint = Point4d(p->x, p->y + 1.25f * collider.height, p->z, 1.0f);
    }
    return true;
}

// The first key is stored unconditionally, so keyCount is at least 1 afterwards. The others are
// packed without gaps: 64, none, 128, none becomes 64, 128 with a count of 2.
bool Actor::setStealthAttackKeys(u32 k0, u32 k1, u32 k2, u32 k3) {
    stealthKeys[0] = k0;
    keyCount = 1;
    for (u32 k : {k1, k2, k3})
        if (k != kNoKey) stealthKeys[keyCount++] = k;
    return true;
}

// Compares in reverse: record 0 must equal the last key of the sequence. For keys 64, 128 record 0
// must hold 128 and record 1 must hold 64. No keys at all counts as a match, and a missing record
// as a failure.
bool Actor::checkStealthAttackKeys() {
    if (keyCount == 0) return true;
    for (u32 i = 0; i < keyCount; i++) {
        KeyRecord* r = game.padManager.getKeyRecord(0, i);
        if (!r || r->keys != stealthKeys[keyCount - 1 - i]) return false;
    }
    return true;
}

bool Actor::isStealthAttackKeyFlashDone() const {
    if (life.hitPoints <= 0.0f || keyFlashIndex == 255 || keyCount == 0) return true;
    return keyFlashIndex == keyCount - 1 && keyFlashTimer <= 0.0f;
}

bool Actor::updateKeyFlash(float dt) {
    if (keyFlashIndex == 255) return true;
    // The comparison is signed so that a keyCount of 0 gives -1 and stops the advance; unsigned it
    // would wrap to a huge limit. The index can step one past the last key, where no icon is lit.
    if (keyFlashTimer <= 0.0f && static_cast<int>(keyFlashIndex) <= static_cast<int>(keyCount) - 1) {
        keyFlashIndex++;
        keyFlashTimer = 0.25f;
    }
    keyFlashTimer -= dt;
    if (keyFlashTimer < 0.0f) keyFlashTimer = 0.0f;
    if (keyFlashTimer > 100.0f) keyFlashTimer = 100.0f;
    return true;
}

bool Actor::drawStealthIcon() {
    if (!model) return false;
    const Point4d* p = model->getPosition();
    const Point4d goal(p->x, p->y + 1.25f * collider.height, p->z, 1.0f);
    // Each call covers a quarter of the remaining distance, so a gap of 4.0 becomes 3.0 and then
    // 2.25. The step is per call and not scaled by frame time.
    lockPoint.x += (goal.x - lockPoint.x) * 0.25f;
    lockPoint.y += (goal.y - lockPoint.y) * 0.25f;
    lockPoint.z += (goal.z - lockPoint.z) * 0.25f;
    lockPoint.w = 1.0f;
    // Clipping works on a copy, so lockPoint keeps easing toward the true place above the actor
    // while the icon itself is held inside the camera's view.
    Point4d at = lockPoint;
    const bool clipped = mscai_clipPosToCameraVolume(&at);
    Player* pl = gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
                     ? static_cast<Player*>(gPlayer1Handle->obj)
                     : nullptr;
    const u32 stage = pl ? pl->killComboStage : kKillComboNone;
    const u32 n = pl ? pl->stealthLockCnt : 0;
    // Outside a kill combo the icon blinks, faster when he is close enough to strike.
    bool shown = true;
    if (pl && stage == kKillComboNone && !pl->grabTarget) {
        // The icon is off for four frames and on for four. Within reach in stealth mode this
        // becomes two and two. The reach comes from the tuning table, with separate entries for
        // the close single-stealth case and the rest.
        shown = (game.frameCounter & 7) >= 4;
        const float reach = game_tune.getData(mscai_actorCheckCloseSingleStealth(this) ? 196 : 183);
        if (pl->moveMode == kMoveStealth && msc_checkCylinderVolume(pl->getPosition(), getPosition(), reach, 1.0f))
            shown = (game.frameCounter & 3) >= 2;
    }
    const int marker = mscai_actorHasArmorLeft(this) && !(cutOffParts & 0x80000u) ? 7168 : 0;
    switch (stealthLock) {
    case kStealthLock0:
        if (stage == kKillComboNone && shown && gSfxManager) {
            // White marks the icon as active: with one lock when this actor is the one being
            // grabbed, with two or more while the key flash is at its first step.
            const bool white = (n == 1 && pl && pl->grabTarget == handle) || (n >= 2 && keyFlashIndex == 0);
            const Rgba colour = white ? Rgba(255, 255, 255, 128) : Rgba(128, 128, 128, 128);
            gSfxManager->drawLockIcon(&at, kLock0, colour, marker);
        }
        break;
    case kStealthLock1:
    case kStealthLock2:
    case kStealthLock3:
        // The keys show until the combo has passed this victim's stage.
        if (stage == kKillComboNone || stage < stealthLock) mscai_actorDrawStealthKeys(this, shown, &at, marker);
        break;
    default: break;
    }
    if (!clipped) mscai_drawLockMarker(&at, 4);
    return true;
}

// Returns false when nothing can be drawn and true in the hidden half of the blink, so a blink
// does not look like a failure to the caller.
bool mscai_actorDrawStealthKeys(Actor* a, bool shown, Point4d* at, int marker) {
    if (!a || a->keyCount == 0 || !gSfxManager) return false;
    Pad* pad = game.padManager.getPad(0);
    if (!pad) return false;
    const Player* pl = gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
                           ? static_cast<const Player*>(gPlayer1Handle->obj)
                           : nullptr;
    // Nothing over the target the bow is aimed at.
    if (pl && pl->aimTarget && pl->aimTarget == a->handle) return false;
    if (!shown) return true;
    // Once a key of a running kill combo has been pressed, none is lit.
    const bool highlight = !(pl && pl->killComboStage != kKillComboNone && pad->recordCount != 0);
    auto iconOf = [](u32 key) {
        switch (key) {
        case 64: return 0;
        case 128: return 1;
        case 32: return 2;
        case 16: return 4;
        default: return -1;
        }
    };
    const Rgba white(255, 255, 255, 128), grey(128, 128, 128, 128);
    if (a->keyCount == 1) {
        const int icon = iconOf(a->stealthKeys[0]);
        if (icon >= 0)
            gSfxManager->drawLockIcon(at, static_cast<eLock>(icon), highlight && a->keyFlashIndex == 0 ? white : grey,
                                      marker);
        return true;
    }
    // Two keys are set to either side of the point, at right angles to the camera's look
    // direction, which keeps them side by side from any view. With a look of 0 the first lies at x
    // + 0.25 and the second at x - 0.5. Keys beyond the second get no icon.
    const float look = gCameraManager && gCameraManager->getCamera() ? gCameraManager->getCamera()->getLookDir() : 0.0f;
    for (u32 i = 0; i < 2; i++) {
        const float d = i == 0 ? 0.25f : 0.5f;
        const float ang = look + (i == 0 ? kPi / 2.0f : 3.0f * kPi / 2.0f);
        Point4d q(at->x + d * std::sin(ang), at->y, at->z + d * std::cos(ang), 1.0f);
        const int icon = iconOf(a->stealthKeys[i]);
        if (icon >= 0)
            gSfxManager->drawLockIcon(&q, static_cast<eLock>(icon), highlight && a->keyFlashIndex == i ? white : grey,
                                      marker);
    }
    return true;
}

// ---- the per-frame step ----

bool Actor::updateWeaponTip() {
    // The velocity is the plain displacement since the last good sample, not divided by time. A
    // skipped frame leaves prevWeaponTip alone, so the next displacement spans the longer gap.
    Hier* w = getCurrWeaponHier();
    if (!w) return false;
    Point4d tip[2];
    // A tip tagged other than once gives no point to track: skip the frame.
    if (w->GetTaggedVerticesWorld(2, tip, 2) != 1) return false;
    weaponTipVelocity = Vector3d(tip[0].x - prevWeaponTip.x, tip[0].y - prevWeaponTip.y, tip[0].z - prevWeaponTip.z);
    prevWeaponTip = tip[0];
    return true;
}

// The step order matters: the look angles are set before the base update and the look joint is
// turned after it. A pinned actor gets the base update and the posture timer but leaves before the
// rest, and the bow object leaves earlier still.
bool Actor::update() {
    const float dt = game.frameTime;
    const bool enemy = objClass == kObjNpc;
    const bool player = objClass == kObjPlayer;
    // 1. A lying body slides to the ground's slope once.
    if ((enemy || objId == kObjIdDummy || objId == kObjIdSlidingExtra) && !(flags2 & kFlags2SlopeDone)) {
        // The sliding flag is rebuilt each frame until the slope is reached, so it drops by itself
        // if the body is picked up or gets to its feet. Once the done flag is set, this block is
        // skipped.
        flags2 &= ~kFlags2SlidingToSlope;
        const bool skipLevel14 = game.levelManager.level == 14 && enemy && (anim == 409 || anim == 423);
        if ((collider.flags & kCollGroundDetect) && !(status & kStatusHeld) && !skipLevel14 &&
            (life.hitPoints <= 0.0f || isLying(posture)) && model) {
            flags2 |= kFlags2SlidingToSlope;
            if (model->slideToOrientation(collider.groundNormal, 0.25f, 0.017453292f)) flags2 |= kFlags2SlopeDone;
        }
    }
    // 2. Triggers.
    if (posture != kPosturePinned && game.debug.animTriggerOn) processAnimTriggers();
    // 3. Look direction.
    if (posture != kPosturePinned && !(status & kStatusNoLookUpdate)) {
        if (status & kStatusFreeLook) {
            // The player aiming the bow in his free-aim state (56) steers it here.
            if (objClass == kObjPlayer && currWeapon == kWeaponBow && path.currThread && path.currThread->threadId == 56)
                vuduve_updateBowLookDir(handle);
        } else {
            lookYaw = wrapAngle(model ? model->getRotationY() : 0.0f);
            lookPitch = 0.0f;
        }
    }
    // 4.
    Obj3D::update();
    // Done after the base update so that the look turn is applied on top of what that update
    // leaves in the model.
    if (posture != kPosturePinned) updateLookJoint();
    // 5.
    if (objId == kObjIdBow) return true;
    // 6.
    postureTime += dt;
    if (postureTime > 10.0f) postureTime = 10.0f;
    // 7.
    if (posture == kPosturePinned) return true;
    if ((player || enemy) && currWeapon != kWeaponBow && currWeapon != kWeaponNone &&
        (activeHeader || (status & kStatusGrabbing)))
        updateWeaponTip();
    alertTime += dt;
    if (alertTime > 20.0f) alertTime = 20.0f;
    getCurrFrame();
    if (player) updateBackpack();
    if ((enemy || objId == kObjIdDummy) && stealthLock != kStealthLockNone) {
        if (keyFlashIndex != 255) updateKeyFlash(dt);
        drawStealthIcon();
    }
    if (enemy || player) {
        for (float& c : countdowns) {
            // Expired timers are skipped, so the flag is cleared once, in the frame the timer
            // crosses zero, and can be set again by others without being wiped here. Both
            // countdowns clear the same bit.
            if (c <= 0.0f) continue;
            c -= dt;
            if (c <= 0.0f) {
                c = 0.0f;
                flags2 &= ~(player ? 0x800u : 0x2u);
            }
        }
        if (player && weaponTrail.IsActive()) {
            // A weapon without joint 0 adds no sample (its matrix would be unset).
            if (Hier* w = getCurrWeaponHier())
                if (Joint* j = w->GetJoint(0)) weaponTrail.Add(&j->world, kFlareAxisZ);
        }
        if (player) weaponTrail.Update();
    }
    // A sound that ended by itself still holds a locked handle, so it is released through the same
    // routine as one that is cut short.
    if (chokeSound != kActorNoSoundHandle && !game.soundManager.isSoundPlaying(chokeSound)) stopChokeSound();
    if (activeHeader && activeHeader->reactionAnim && target)
        if (EngObj3D* gm = getEngObj3D(); gm && gm->hierCount && gm->isGrabAnim(0))
            mscai_actorCheckStartGrabSequence(this, anim, activeHeader->reactionAnim);
    if (player) bridge_actorStep(this, onBridge);
    // Recorded only with ground contact and no wall contact, and before the fall check below,
    // which uses this point as both its reference height and its destination.
    if ((player || enemy || objClass == kObjBoss) && (collider.flags & kCollGround) && !(collider.flags & kCollWall) &&
        model) {
        lastGroundedPos = *model->getPosition();
        lastGroundedPos.w = 1.0f;
    }
    // 11. An actor that fell out of the world comes back where it last stood.
    if (model && model->getPosition()->y < lastGroundedPos.y - 50.0f) {
        // A last grounded height of 12 brings the actor back once it is below -38. The collider is
        // moved along with the model and the velocity zeroed, or the fall would carry on from the
        // restored place.
        const Point4d& g = lastGroundedPos;
        setPosition(g.x, g.y, g.z);
        collider.updatePosition();
        velocity = Vector3d(0.0f, 0.0f, 0.0f);
        if (player) {
            if (Camera* c = gCameraManager ? gCameraManager->getCamera() : nullptr) c->setMode(11, true);
            // The first raven, unless at a perch or looking, is put 3.0 above the same point.
            Player* pl = static_cast<Player*>(this);
            Spirit* raven = pl->spiritCount && pl->spirits[0] && pl->spirits[0]->obj &&
                                    pl->spirits[0]->obj->objClass == kObjSpirit
                                ? static_cast<Spirit*>(static_cast<Obj3D*>(pl->spirits[0]->obj))
                                : nullptr;
            if (raven && raven->state != kRavenAtPerch && raven->state != kRavenLooking) {
                raven->setPosition(g.x, g.y + 3.0f, g.z);
                raven->collider.updatePosition();
            }
        }
    }
    return true;
}

// ---- destruction ----

namespace {

// Fields of the placement record the actor writes back.
enum : u32 {
    kLobRotation = 32,
    kLobHitPoints = 54,  // the byte between the flag word and the blood-stage bits
    kLobDoorWord = 192,
    kLobRespawnWord = 236,
};

// Offsets are in bytes from the start of the record, and the result is a reference into it, so
// assigning through it changes the level data directly. The offset must be aligned for a 32-bit
// word.
u32& recordWord(envLevelObjectBase* r, u32 offset) { return *reinterpret_cast<u32*>(reinterpret_cast<u8*>(r) + offset); }

// Moving goes through the object manager when there is one, so that it learns of the move; the
// coordinates are written directly only without it.
void moveRecord(envLevelObjectBase* r, const Point4d& at) {
    if (envObjectManager* m = envBase::GetObjectManager()) m->MoveLevelObject(2, r, at);
    else r->position[0] = at.x, r->position[1] = at.y, r->position[2] = at.z;
}

void writeRotation(envLevelObjectBase* r, const xyzAngle& a) {
    float* rot = reinterpret_cast<float*>(reinterpret_cast<u8*>(r) + kLobRotation);
    rot[0] = wrapAngle(a.x);
    rot[1] = wrapAngle(a.y);
    rot[2] = wrapAngle(a.z);
}

// A dead enemy's weapon (and a horn blower's horn) lies where it fell: each
// piece's offset from the body and its angles go into the record, where the
// enemy's init reads them back (Npc::layDroppedWeapons).
void storeWeaponPoses(envLevelObjectBase* r, const Npc& n, const EngObj3D& m, const Point4d& at) {
    auto store = [&](u32 hier, u32 posOff, u32 rotOff) {
        // A model lacking this hierarchy leaves both words of the record as they were.
        if (hier >= m.hierCount) return;
        const Hier& h = m.hiers[hier];
        const Vector4d& p = h.freePosition;
        // Three values are packed into one word, so the offset from the body is stored rather than
        // the world position: a weapon at x 101.5 by a body at 100 stores 1.5. Reading it back
        // needs the same body position.
        recordWord(r, posOff) = msc_pack6D4Triple(p.x - at.x, p.y - at.y, p.z - at.z);
        recordWord(r, rotOff) = msc_pack6D4Triple(h.freeAngles[0], h.freeAngles[1], h.freeAngles[2]);
    };
    // The weapon is normally hierarchy 1. A bow carrier with at least three hierarchies has it in
    // 2.
    store(n.currWeapon == kWeaponBow && m.hierCount >= 3 ? 2 : 1, kLobWeaponPose, kLobWeaponAngles);
    if (n.behaviorValue == kBehaviorHornBlower && m.hierCount >= 3) store(2, kLobHornPose, kLobHornAngles);
}

}  // namespace

// The fate is stored first because it reads the model, inventory and hit points that belong to the
// living object.
bool Actor::destroy() {
    storeFate();
    stopChokeSound();
    removeAllCollisionVolumes();
    return Obj3D::destroy();
}

// Writes to the placement record what must outlast the object. The result is true when the actor's
// state was carried over: a door NPC, an NPC in combat, or a dead NPC or ambient actor. Without a
// record it is false.
bool Actor::storeFate() {
    Inventory* inv = getInventory();
    envLevelObjectBase* rec = lobBase;
    if (objId == kObjIdThief) {
        const bool holding = inv && inv->holding && inv->stolenWeapon < Inventory::kWeapons;
        if (rec) {
            u32& state = recordWord(rec, kLobFlagWord);
            // The four weapon bits are cleared before one is set, so a thief who no longer holds a
            // weapon leaves none marked. His place and angles are saved only while he holds one.
            state &= ~0xF0u;
            if (holding) {
                state |= kStolenWeaponBits[inv->stolenWeapon];
                if (model) {
                    writeRotation(rec, model->getRotation());
                    moveRecord(rec, *model->getPosition());
                }
            }
        }
        if (holding) sysStatus::Warning("Dorizeza being destroyed with weapon!\n");
    }
    const bool enemy = objClass == kObjNpc;
    // An NPC that is held or in the dead posture counts as dead even with hit points left; other
    // classes are judged by hit points alone.
    const bool dead = life.hitPoints <= 0.0f || (enemy && (posture == kPostureDead || (status & kStatusHeld)));
    EngObj3D* m = getEngObj3D();
    if (enemy && rec) {
        // Clamped to a byte so a dead enemy's negative hit points do not wrap.
        const int hp = static_cast<int>(life.hitPoints);
        reinterpret_cast<u8*>(rec)[kLobHitPoints] = static_cast<u8>(hp < 0 ? 0 : (hp > 255 ? 255 : hp));
        u32& state = recordWord(rec, kLobFlagWord);
        // The blood stage takes bits 24 and 25: stage 2 is stored as 0x2000000. The other bits of
        // the word are kept, among them the death count read below.
        if (m && m->hierCount) state = (state & ~0x3000000u) | (m->getBloodStage(0) & 3u) << 24;
    }
    const bool doorNpc = enemy && rec && (recordWord(rec, kLobDoorWord) >> 21 & 0xFFu) != 0;
    const bool combatNpc = enemy && alertState == kAlertCombat;
    const bool goesOn = rec && (doorNpc || combatNpc || ((enemy || objClass == kObjAmbient) && dead));
    if (goesOn) {
        const u32 respawn = enemy ? (recordWord(rec, kLobRespawnWord) & 0xFFu) : 0u;
        const u32 deaths = recordWord(rec, kLobFlagWord) & 0x7u;
        // With a respawn value of 2, a death count of 2 still respawns and 3 does not. A value of
        // 0 rules it out.
        const bool willRespawn = respawn != 0 && respawn >= deaths;
        u32& deathState = recordWord(rec, kLobDeathState);
        // Tested before the bit is set below, so the first death stores a lying pose, 4 or 2 by
        // the joint's facing, and a later destruction of the same dead actor stores its current
        // animation instead.
        if (checkLobBaseFlagBit(kLobFlagDead)) {
            deathState = anim;
        } else if (dead) {
            setLobBaseFlagBit(kLobFlagDead);
            const u32 joint = (enemy || objClass == kObjPlayer) ? 11 : 1;
            const bool prone = m && m->hierCount && m->getJointFacing(joint, 0) == -1;
            deathState = prone ? 4 : 2;
            if (!enemy && objId == kObjIdSlidingExtra) deathState = 0;
        }
        // An actor that will respawn keeps its old placement in the record, so it returns there
        // and not where it died.
        if (!willRespawn && model) {
            writeRotation(rec, model->getRotation());
            if (enemy && m) storeWeaponPoses(rec, *static_cast<Npc*>(this), *m, *model->getPosition());
            // Arena levels keep the original position, though the rotation and weapon poses above
            // are still written.
            if (!level_isArenaLevel()) moveRecord(rec, *model->getPosition());
        }
    }
    if (doorNpc) {
        u8* flags = reinterpret_cast<u8*>(rec) + kLobFlagByte;
        *flags |= 0x8;
    }
    return goesOn;
}

// Playing game sound ids at positions or at a volume and pan, following
// moving positions, and stopping sounds now or at a game time.
#include <cmath>

#include "npc/npc.h"
#include "camera/camera.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/gametune.h"
#include "obj/obj3d.h"
#include "flow/game.h"
#include "snddrv/snddrv.h"
#include "sound/sound.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysSound.h"
#include "tSystem/sysStatus.h"
#include "vecmath.h"

// Starts, adjusts and stops game sounds, with int handles as the link to the sound system and the
// stream player. A positioned sound gets its volume and pan from the camera and then goes through
// playSound, which sends bank 0xFFFF to the streams and other banks to the sound system.
// handleInfo remembers the id each handle carries, while tracked positions and timed stops refer
// to sounds by handle and are carried forward by their update methods. The finish and fail
// callbacks lead to cleanUpSound, which resets the handle's entry. A returned -3 means nothing was
// started.
sndAdvancedSettings SoundManager::defaultAdvancedSettings = [] {
    sndAdvancedSettings s;
    s.Default();
    return s;
}();

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// The factor 0.15915494 is one over a full turn, so trunc counts whole turns: 7.0 becomes about
// 0.717 and -1.0 about 5.283. Exactly one full turn is returned unchanged, so the range includes
// kTwoPi.
float wrapAngle(float a) {
    if (a > kTwoPi) return a - std::trunc(a * 0.15915494f) * kTwoPi;
    if (a < 0.0f) return a - (std::trunc(a * 0.15915494f) - 1.0f) * kTwoPi;
    return a;
}

// The shortest signed turn from b to a, in -pi..pi.
float signedAngleDiff(float a, float b) {
    float d = mathNearTurn(a - b, kTwoPi);
    while (d > kPi) d -= kTwoPi;
    while (d < -kPi) d += kTwoPi;
    return d;
}

sysSoundSystem* soundSystem() { return sysSoundSystem::s_SoundSystem; }

}  // namespace

// Gives a volume from 0 to 1024 and a pan in whole degrees. Volume falls in a straight line
// between the two distances: with near 10 and far 50, a source 30 away has t = 0.5 and volume 512.
// Height counts for the distance but not for the pan.
void SoundManager::calculateVolumePan(const Point4d* source, const Point4d* listener, float lookAngle,
                                      float nearDistance, float farDistance, int& volume, int& pan) {
    const float dx = source->x - listener->x, dy = source->y - listener->y, dz = source->z - listener->z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Equal near and far distances would divide by zero: full volume up to
    // the distance, silence beyond it.
    float t;
    if (farDistance == nearDistance)
        t = distance <= nearDistance ? 0.0f : 1.0f;
    else
        t = (distance - nearDistance) / (farDistance - nearDistance);
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    volume = static_cast<int>((1.0f - t) * 1024.0f);
    // Within one unit on the ground plane the heading would swing with the smallest movement, so
    // the pan is fixed at 0.
    if (dx * dx + dz * dz < 1.0f) {
        pan = 0;
        return;
    }
    const float look = wrapAngle(lookAngle);
    const float heading = wrapAngle(std::atan2(dx, dz));
    // The turn from look to heading is negated and made non-negative. With look 0 and the source
    // straight along +x, the heading is pi/2, the negated turn -pi/2, and the pan about 270.
    const float p = wrapAngle(-signedAngleDiff(heading, look));
    pan = static_cast<int>(p * 180.0f / kPi);
}

void SoundManager::calculateVolumePan(const Point4d* source, float nearDistance, float farDistance, int& volume,
                                      int& pan) {
    Camera* camera = gCameraManager ? gCameraManager->getCamera() : nullptr;
    if (!camera) sysStatus::Error("SoundManager::calculateVolumePan-no camera\n");
    calculateVolumePan(source, &camera->engCamera.position, camera->getLookDir(), nearDistance, farDistance, volume,
                       pan);
}

int SoundManager::playSound(int id, const Point4d* position, const sndAdvancedSettings* settings) {
    // Without a position the volume and pan are -1 and the caller's settings give way to the
    // defaults. For streams, PlaySoundEffect turns these into effectVolume and pan 0.
    if (!position) return playSound(id, -1, -1, &defaultAdvancedSettings);
    if (!settings) settings = &defaultAdvancedSettings;
    int volume = 0, pan = 0;
    calculateVolumePan(position, settings->nearDistance, settings->farDistance, volume, pan);
    const int handle = playSound(id, volume, pan, settings);
    // Tracking must come after the start, because playSound resets the handle's entry and would
    // wipe the tracking flag.
    if (settings->trackPosition && handle != -3 && handle != -1)
        addTrackedSoundPosition(position, handle, settings->nearDistance, settings->farDistance);
    return handle;
}

int SoundManager::playSound(int id, int volume, int pan, const sndAdvancedSettings* settings) {
    if (!settings) settings = &defaultAdvancedSettings;
    // The upper 16 bits of an id choose the bank and the lower 16 the sound: 0xFFFF0005 is stream
    // track 5, and 189 is sound 189 of bank 0.
    const u32 vbank = static_cast<u32>(id) >> 16;
    const u32 index = static_cast<u32>(id) & 0xFFFF;
    trackSound(vbank, index);
    if (vbank == 0xFFFF) {
        // Streams quieter than 128 are not started. The unsigned comparison lets -1 through, since
        // it becomes the largest u32.
        if (static_cast<u32>(volume) < 128) return -3;
        const int handle = playStreamSound(static_cast<int>(index), volume, pan, settings);
        if (handle >= 0 && handle < kHandles) handleInfo[handle] = {0, 0, id};
        return handle;
    }
    const u8 flags = getSoundFlags(id);
    if (volume == 0 && (flags & kSoundFlagNoZeroVolume)) return -3;
    unsigned bank = 0, sound = 0;
    unsigned char rowFlags = 0;
    remapSound(id, bank, sound, rowFlags);
    if (bank == ~0u && sound == ~0u) return -3;
    int pitch = globalOctaveAdjustment;
    // Slow motion shifts the pitch on top of the global adjustment, except for rows marked vocal
    // or looping and while bit 0 of game.stateFlags is set.
    if (slowMotionOn && !(rowFlags & (kSoundFlagVocal | kSoundFlagLooping)) && !(game.stateFlags & 1))
        pitch += game.debug.slowMoPitchMod;
    sysSoundSystem* ss = soundSystem();
    if (!ss) return -3;
    const int handle = ss->PlaySound(static_cast<int>(bank), static_cast<int>(sound), volume, pan,
                                     settings->lockHandle != 0, pitch);
    if (handle >= 0 && handle < kHandles) handleInfo[handle] = {0, 0, id};
    return handle;
}

int SoundManager::playStreamSound(int track, int volume, int pan, const sndAdvancedSettings* settings) {
    if (!streams) return -3;
    // Only slots 0 to 2 are tried, so with all three taken the request gets -3. If the track has
    // no sector, the slot stays free and the handle returned below is its -1.
    const int slot = streams->GetFreeStreamSlot(0, 2);
    if (slot < 0) return -3;
    streams->PlaySoundEffect(slot, track, false, volume, pan, settings->loopStream != 0, settings->lockHandle != 0);
    return streams->slots[slot].handle;
}

int SoundManager::setSoundVolumePan(int handle, int volume, int pan) {
    sysSoundSystem* ss = soundSystem();
    return ss ? ss->SetSoundVolPan(handle, volume, pan) : 0;
}

int SoundManager::setSoundTargetVolume(int handle, int target, int rate) {
    sysSoundSystem* ss = soundSystem();
    return ss ? ss->SetSoundTargetVol(handle, target, rate) : 0;
}

int SoundManager::setSoundTargetPitch(int handle, int target, int rate) {
    sysSoundSystem* ss = soundSystem();
    return ss ? ss->SetSoundTargetPitch(handle, target, rate) : 0;
}

int SoundManager::setSoundPitchModifier(int handle, int modifier) {
    sysSoundSystem* ss = soundSystem();
    return ss ? ss->SetSoundPitchModifier(handle, modifier) : 0;
}

int SoundManager::setSoundPitchBend(int handle, int bend) {
    sysSoundSystem* ss = soundSystem();
    return ss ? ss->SetSoundPitchBend(handle, bend) : 0;
}

int SoundManager::setSoundTargetPitchBend(int handle, int target, int rate) {
    sysSoundSystem* ss = soundSystem();
    return ss ? ss->SetSoundTargetPitchBend(handle, target, rate) : 0;
}

int SoundManager::setSoundTargetPan(int handle, float angle, float rate, int fourth) {
    sysSoundSystem* ss = soundSystem();
    // Radians become whole degrees from 0 to 360, the scale calculateVolumePan also uses: -pi/2
    // gives about 270.
    const int degrees = static_cast<int>(wrapAngle(angle) * 180.0f / kPi);
    return ss ? ss->SetSoundTargetPan(handle, degrees, static_cast<int>(rate), fourth) : 0;
}

bool SoundManager::playRandomSound(const Point4d* position, int id1, int id2, int id3, int id4, int id5, int id6,
                                   int id7, int id8) {
    const int ids[8] = {id1, id2, id3, id4, id5, id6, id7, id8};
    int n = 0;
    // 99999 marks an unused parameter. The pick is made among the first n ids, so real ids must be
    // passed first, without gaps.
    for (int id : ids) n += id != 99999;
    if (!n) return false;
    const int r = mscai_getRandomInt(0, n - 1);
    const int handle = playSound(ids[r], position, &defaultAdvancedSettings);
    return handle != -3 && handle != -1;
}

int SoundManager::playRandomDeathSound(ObjHandle* actor) {
    _Obj* o = actor ? actor->obj : nullptr;
    if (!o || o->objClass < kObjActor) return -3;
    Obj3D* a = static_cast<Obj3D*>(o);
    if (!mscai_actorCanVocal(a)) return -3;
    // Tune entry 703 feeds the dice roll for players and 707 the one for npcs and bosses. A failed
    // roll leaves id at -1, and nothing plays.
    int id = -1;
    if (o->objClass == kObjPlayer) {
        if (mscai_isDiceRollLessThan(static_cast<unsigned>(game_tune.getData(703)), 100)) id = 189;
    } else if (o->objClass == kObjNpc || o->objClass == kObjBoss) {
        if (mscai_isDiceRollLessThan(static_cast<unsigned>(game_tune.getData(707)), 100)) {
            const bool undead = mscai_isUndead(actor);
            // Only objects of class kObjNpc are cast to Npc; a boss goes on with stature 0.
            const u8 stature = o->objClass == kObjNpc ? static_cast<Npc*>(a)->getStature() : 0;
            id = stature == kStatureMedium  ? (undead ? 440 : 302)
                 : stature == kStatureLarge  ? (undead ? 444 : 307)
                 : stature == kStatureFemale ? 355
                                             : (undead ? 370 : 280);
        }
    }
    if (id < 0) return -3;
    const int handle = playSound(id, a->getPosition(), &defaultAdvancedSettings);
    if (handle == -3) return -3;
    // The actor's older sounds are stopped only once the new one is accepted, and before its
    // handle is added, so that the stop does not reach the new sound.
    a->stopAllSounds();
    a->addSoundHandle(handle, static_cast<u32>(id));
    return handle;
}

int SoundManager::playRandomBlockSound(ObjHandle* actor) {
    _Obj* o = actor ? actor->obj : nullptr;
    const Point4d* position = o && o->objClass >= kObj3D ? static_cast<Obj3D*>(o)->getPosition() : nullptr;
    return playSound(17, position, &defaultAdvancedSettings);
}

// A handle may by now belong to another sound, so the stop goes through only while the entry still
// carries expectedId. After cleanUpSound the entry holds 99999 and a late stop just prints.
// Passing 99999 skips the check.
void SoundManager::stopSound(int handle, unsigned int expectedId) {
    if (expectedId != 99999u && handle >= 0 && handle < kHandles &&
        static_cast<u32>(handleInfo[handle].soundId) != expectedId) {
        Printf("SoundManager::stopSound-called with incorrect soundID (%i)-sound either already stopped, failed to "
               "start correctly, or all its voices were stolen.\n",
               static_cast<int>(expectedId));
        return;
    }
    if (sysSoundSystem* ss = soundSystem()) ss->StopSound(handle);
}

void SoundManager::stopSoundAtTime(int handle, float time, bool unlock, unsigned int expectedId) {
    sysSoundSystem* ss = soundSystem();
    const sysSoundHandle* h = ss ? ss->GetSoundHandle(handle) : nullptr;
    // The sound must be locked so that the handle is still its own when the time comes. A handle
    // the sound system does not know is queued all the same.
    if (h && !(h->flags & sysSoundSystem::kLocked)) {
        sysStatus::WarningHold("SoundManager::stopSoundAtTime-sound was not locked when it was started.\n");
        return;
    }
    addStopRequest(handle, time, unlock, expectedId);
}

void SoundManager::unlockSoundHandle(int handle) {
    // The pending stop goes first: once unlocked, the handle may pass to another sound, which the
    // old request would then hit.
    removeStopRequest(handle);
    if (sysSoundSystem* ss = soundSystem()) ss->UnlockSoundHandle(handle);
}

void SoundManager::stopSoundInstances(int id) {
    // Idle entries hold 99999, so this id would match every unused handle.
    if (id == 99999) return;
    for (int h = 0; h < kHandles; h++)
        if (handleInfo[h].soundId == id) stopSound(h, 99999);
}

bool SoundManager::isSoundPlaying(int handle) {
    sysSoundSystem* ss = soundSystem();
    return ss && ss->IsSoundPlaying(handle);
}

// ---- stop requests ----------------------------------------------------------------

bool SoundManager::addStopRequest(int handle, float time, bool unlock, unsigned int expectedId) {
    // A handle of -3 marks a free entry. The result is false when the table is full.
    for (sndStopRequest& r : stopRequests)
        if (r.handle == -3) {
            r = {handle, expectedId, time, static_cast<u8>(unlock)};
            return true;
        }
    return false;
}

bool SoundManager::removeStopRequest(int handle) {
    for (sndStopRequest& r : stopRequests)
        if (r.handle == handle) {
            r = {-3, 99999u, 0.0f, 0};
            return true;
        }
    return false;
}

void SoundManager::performStopRequest(sndStopRequest& r) {
    if (r.handle == -3) return;
    // The lock is given back even if stopSound then refuses because of the id.
    if (r.unlock)
        if (sysSoundSystem* ss = soundSystem()) ss->UnlockSoundHandle(r.handle);
    stopSound(r.handle, r.expectedId);
    r.handle = -3;
    r.time = 0.0f;
    r.unlock = 0;
}

void SoundManager::updateStopRequests() {
    for (sndStopRequest& r : stopRequests) {
        if (r.handle == -3) continue;
        // A request set for 12.5 waits while the game time is 12.4 and runs in the first update at
        // 12.5 or later.
        if (!(r.time > game.gameTime)) {
            performStopRequest(r);
        } else if (!isSoundPlaying(r.handle)) {
            // The sound ended before its stop time. There is nothing left to stop, but the lock
            // must be released and the entry freed.
            if (r.unlock)
                if (sysSoundSystem* ss = soundSystem()) ss->UnlockSoundHandle(r.handle);
            r.handle = -3;
            r.time = 0.0f;
            r.unlock = 0;
        }
    }
}

void SoundManager::performAllStopRequests() {
    for (sndStopRequest& r : stopRequests) performStopRequest(r);
}

void SoundManager::initStopRequests() {
    // Pending requests are dropped here without stopping or unlocking their sounds.
    for (sndStopRequest& r : stopRequests) r = {-3, 99999u, 0.0f, 0};
}

// ---- tracked positions and the log ---------------------------------------------------

void SoundManager::addTrackedSoundPosition(const Point4d* position, int handle, float nearDistance,
                                           float farDistance) {
    // The table keeps the pointer itself, so the point must stay valid until
    // removeTrackedSoundPosition is called or the sound ends. With no free entry, the sound keeps
    // its starting volume and pan.
    for (sndTrackedPosition& t : trackedSoundPositions)
        if (t.handle == -3) {
            t = {position, handle, nearDistance, farDistance};
            if (handle >= 0 && handle < kHandles) handleInfo[handle].flags |= 1;
            return;
        }
}

void SoundManager::removeTrackedSoundPosition(const Point4d* position) {
    if (!position) return;
    // Frees every entry that shares this pointer. The sounds play on with their last volume and
    // pan.
    for (sndTrackedPosition& t : trackedSoundPositions)
        if (t.position == position) {
            if (t.handle >= 0 && t.handle < kHandles) handleInfo[t.handle].flags &= ~1u;
            t.position = nullptr;
            t.handle = -3;
        }
}

void SoundManager::updateTrackedSoundPositions() {
    for (const sndTrackedPosition& t : trackedSoundPositions) {
        if (t.handle == -3 || !t.position) continue;
        int volume = 0, pan = 0;
        calculateVolumePan(t.position, t.nearDistance, t.farDistance, volume, pan);
        setSoundVolumePan(t.handle, volume, pan);
    }
}

void SoundManager::initTrackedSoundPositions() {
    for (sndTrackedPosition& t : trackedSoundPositions) t = {nullptr, -3, 0.0f, 0.0f};
}

void SoundManager::trackSound(unsigned int bank, unsigned int index) {
    for (sndTrackedSound& t : trackedSounds)
        if (!(t.active & 1)) {
            t = {static_cast<u16>(bank), static_cast<u16>(index), 1, 0.0f};
            return;
        }
}

void SoundManager::updateTrackedSounds() {
    for (sndTrackedSound& t : trackedSounds)
        if (t.active & 1) {
            t.age += game.frameTime;
            // An entry stays in the log for four seconds of summed frame time; then trackSound may
            // reuse it.
            if (t.age > 4.0f) t.active &= ~1u;
        }
}

void SoundManager::initTrackedSounds() {
    for (sndTrackedSound& t : trackedSounds) t = {};
}

// ---- end of a sound -----------------------------------------------------------------

void SoundManager::cleanUpSound(int handle) {
    if (handle < 0 || handle >= kHandles) return;
    // Bit 0 says that the table holds this handle. Its entries must go, or the next sound on the
    // same handle would be moved by the old point.
    if (handleInfo[handle].flags & 1) {
        for (sndTrackedPosition& t : trackedSoundPositions)
            if (t.handle == handle) {
                t.position = nullptr;
                t.handle = -3;
            }
        handleInfo[handle].flags &= ~1u;
    }
    handleInfo[handle].soundId = 99999;
    handleInfo[handle].octaveAdjustment = 0;
}

void soundFinishCallback(int handle) {
    if (gSoundManager) gSoundManager->cleanUpSound(handle);
}

void soundFailCallback(int handle) {
    if (!gSoundManager || handle < 0 || handle >= SoundManager::kHandles) return;
    // The id has to be printed before cleanUpSound overwrites it with 99999.
    Printf("*** soundFailCallback - sound %i (id %i) failed to start.\n", handle,
           gSoundManager->handleInfo[handle].soundId);
    gSoundManager->cleanUpSound(handle);
}

void SoundManager::setGlobalOctaveAdjustment(s16 value) {
    if (value == globalOctaveAdjustment) return;
    sysSoundSystem* ss = soundSystem();
    // Sounds already started are sent the new value one by one; later ones pick it up from
    // globalOctaveAdjustment in playSound.
    for (int h = 0; h < kHandles; h++) {
        if (handleInfo[h].soundId == 99999) continue;
        handleInfo[h].octaveAdjustment = value;
        // A start still pending has driver handle -1: nothing to send it to.
        const sysSoundHandle* sh = ss ? ss->GetSoundHandle(h) : nullptr;
        if (sh && sh->driverHandle != -1) snd_SetSoundPitchModifier(static_cast<u32>(sh->driverHandle), value);
    }
    globalOctaveAdjustment = value;
}

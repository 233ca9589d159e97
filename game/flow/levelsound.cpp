// The level's ambient sounds: each level set schedules its bed of looping
// sounds into sixteen records, and the scheduler plays them from their start
// frame, stops them at their stop frame and fades them in once their voice
// runs. The fortress and necro levels add wind by strength, the island its
// surf by the camera's distance from the water, the necro levels a chant
// while undead rise.
#include <cmath>

#include "camera/camera.h"
#include "collis/collision.h"
#include "collis/mscai.h"
#include "eng/qmMath.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "flow/levelsound.h"
#include "npc/npc_master.h"
#include "obj/actor.h"
#include "sound/sound.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysSound.h"

namespace {

constexpr int kChantAnim = 421;   // an undead rising
constexpr int kChantSound = 490;
constexpr int kNecroWindSound = 491;
constexpr int kSurfSound = 356;
constexpr float kNoWater = 1000.0f;

// The display's frame number, which the records' start and stop frames count in.
s32 displayFrame() {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    return d ? d->GetFrame() : static_cast<s32>(game.frameCounter);
}

bool gamePaused() { return (game.stateFlags & 1) != 0; }

// A looping sound at once, at its own volume and pan.
int playNow(int id) { return game.soundManager.playSound(id, -1, -1, &SoundManager::defaultAdvancedSettings); }

// Whether the voice of a playing record has really started.
bool voiceStarted(const LevelSound& r) {
    if (game.soundManager.getSoundID(r.handle) != r.soundId) return false;
    sysSoundSystem* ss = sysSoundSystem::s_SoundSystem;
    const sysSoundHandle* h = ss ? ss->GetSoundHandle(r.handle) : nullptr;
    return h && h->driverHandle != 0 && h->driverHandle != -1;
}

}  // namespace

void LevelSound::schedule(s32 now, s32 id, s32 fade) {
    if (handle != kNotPlaying || startFrame != kNoFrame) return;
    startFrame = now + 2;
    stopFrame = kNoFrame;
    soundId = id;
    fadeIn = fade;
}

void LevelSound::stop() {
    if (handle != kNotPlaying) game.soundManager.stopSound(handle, static_cast<unsigned>(soundId));
    handle = kNotPlaying;
}

// The fortress wind: the records start two display frames from now.
void playFortressWindSounds(u8 level, LevelSound& a, LevelSound& b, LevelSound& c) {
    a.stop();
    b.stop();
    c.stop();
    static constexpr s32 kWinds[4][3] = {{311, LevelSound::kNoSound, LevelSound::kNoSound},
                                         {311, 312, LevelSound::kNoSound},
                                         {311, 312, 313},
                                         {313, 314, LevelSound::kNoSound}};
    if (level > 3) return;
    const s32 start = displayFrame() + 2;
    LevelSound* records[3] = {&a, &b, &c};
    for (int i = 0; i < 3; i++) {
        if (kWinds[level][i] == LevelSound::kNoSound) continue;
        *records[i] = {LevelSound::kNotPlaying, start, LevelSound::kNoFrame, kWinds[level][i], 0};
    }
}

u16 level_surfVolumeStep(u16 volume, float waterDistance) {
    const float f = waterDistance / 50.0f;
    const float target = f < 0.0f ? 1.0f : f > 1.0f ? 0.0f : 1.0f - f;
    float v = static_cast<float>(volume) + (target * 1024.0f - static_cast<float>(volume)) * 0.2f;
    if (v < 0.0f) v = 0.0f;
    if (v > 1024.0f) v = 1024.0f;
    return static_cast<u16>(v);
}

void LevelManager::initAmbientSounds() {
    for (LevelSound& r : levelSounds) r.clear();
}

void LevelManager::killLevelSounds() {
    for (LevelSound& r : levelSounds) {
        r.stop();
        r.clear();
    }
}

void LevelManager::updateLevelSounds() {
    switch (static_cast<int>(level)) {
    case 2: case 3: case 4: case 5: case 6: updateTrainingLevelSounds(); break;
    case 13: updateRuinsLevelSounds(); break;
    case 14: updateBurialGroundLevelSounds(); break;
    case 15: updateRuinsExamLevelSounds(); break;
    case 16: case 17: case 18: updateVillageLevelSounds(); break;
    case 19: updateVillageExamLevelSounds(); break;
    case 20: updateFortressLevelSounds(); break;
    case 21: updateFortressExamLevelSounds(); break;
    case 22: case 23: updateIslandLevelSounds(); break;
    case 24: updateIslandExamLevelSounds(); break;
    case 25: updateIslandExam2LevelSounds(); break;
    case 26: case 27: updateNecroLevelSounds(); break;
    case 28: updateNecroExamLevelSounds(); break;
    default: break;
    }
    const s32 now = displayFrame();
    SoundManager& sm = game.soundManager;
    for (LevelSound& r : levelSounds) {
        if (!r.playing()) {
            if (r.startFrame >= 0 && r.soundId != LevelSound::kNoSound && now >= r.startFrame) {
                r.handle = sm.playSound(r.soundId, r.fadeIn > 0 ? 0 : -1, -1, &SoundManager::defaultAdvancedSettings);
                r.startFrame = LevelSound::kNoFrame;
            }
        } else if (r.stopFrame >= 0 && now >= r.stopFrame) {
            r.stop();
            r.stopFrame = LevelSound::kNoFrame;
        } else if (r.fadeIn > 0 && voiceStarted(r)) {
            sm.setSoundTargetVolume(r.handle, 1024, r.fadeIn);
            r.fadeIn = 0;
        }
    }
    indoorSoundPrev = indoorSound;
}

namespace {

// Records 0 to 5 with the ids from `first` on and one fade-in each.
void scheduleBed(LevelSound* records, s32 first, const s32 (&fades)[6]) {
    const s32 now = displayFrame();
    for (int i = 0; i < 6; i++)
        if (fades[i] >= 0) records[i].schedule(now, first + i, fades[i]);
}

constexpr s32 kPlainBed[6] = {0, 0, 0, 0, 0, 0};
constexpr s32 kRuinsBed[6] = {0, 480, 480, 480, 480, 480};
constexpr s32 kBurialBed[6] = {480, 480, 480, 480, -1, 480};  // nothing in record 4

}  // namespace

void LevelManager::updateTrainingLevelSounds() {
    if (gamePaused() || soundsStarted) return;
    scheduleBed(levelSounds, 270, kPlainBed);
    soundsStarted = 1;
}

void LevelManager::updateVillageLevelSounds() { updateTrainingLevelSounds(); }
void LevelManager::updateVillageExamLevelSounds() { updateTrainingLevelSounds(); }

// The ruins and burial ground: the bed stops indoors and comes back with its
// fade-in outdoors, at the first frame and whenever the switch changed.
static void updateOutdoorBed(LevelManager& m, const s32 (&fades)[6]) {
    if (gamePaused()) return;
    if (m.soundsStarted && m.indoorSound == m.indoorSoundPrev) return;
    if (m.indoorSound) {
        for (int i = 0; i < 6; i++) {
            LevelSound& r = m.levelSounds[i];
            if (r.playing() && r.startFrame == LevelSound::kNoFrame) {
                r.stop();
                r.fadeIn = 0;
            }
        }
    } else {
        scheduleBed(m.levelSounds, 270, fades);
    }
    m.soundsStarted = 1;
}

void LevelManager::updateRuinsLevelSounds() { updateOutdoorBed(*this, kRuinsBed); }
void LevelManager::updateBurialGroundLevelSounds() { updateOutdoorBed(*this, kBurialBed); }

// One record 0 sound, once.
static void scheduleFirst(LevelManager& m, s32 id) {
    if (gamePaused() || m.soundsStarted) return;
    m.levelSounds[0].schedule(displayFrame(), id, 0);
    m.soundsStarted = 1;
}

void LevelManager::updateRuinsExamLevelSounds() { scheduleFirst(*this, 297); }
void LevelManager::updateIslandExamLevelSounds() { scheduleFirst(*this, 371); }
void LevelManager::updateIslandExam2LevelSounds() { scheduleFirst(*this, 371); }

void LevelManager::updateNecroLevelSounds() {
    updateCommonNecroLevelSounds();
    scheduleFirst(*this, 487);
}

void LevelManager::updateNecroExamLevelSounds() { updateNecroLevelSounds(); }

void LevelManager::updateFortressLevelSounds() {
    if (gamePaused() || soundsStarted) return;
    levelSounds[0].schedule(displayFrame(), 310, 0);
    setWindLevel(3);
    soundsStarted = 1;
}

void LevelManager::updateFortressExamLevelSounds() {
    if (gamePaused() || soundsStarted) return;
    setWindLevel(1);
    soundsStarted = 1;
}

void LevelManager::setWindLevel(u8 newLevel) {
    if (static_cast<s32>(newLevel) == windLevel) return;
    const int l = static_cast<int>(level);
    if (l == 20 || l == 21) {
        playFortressWindSounds(newLevel, levelSounds[1], levelSounds[2], levelSounds[3]);
    } else if (l == 26 || l == 27) {
        LevelSound& r = levelSounds[1];
        if (newLevel && !r.playing()) r.handle = playNow(kNecroWindSound);
        else if (!newLevel && r.playing()) r.stop();
    }
    windLevel = newLevel;
}

// The chant while any undead of the group director rises, checked every
// eighth frame, paused or not.
void LevelManager::updateCommonNecroLevelSounds() {
    if (game.frameCounter % 8 != 0 || !gNpcMaster) return;
    int rising = 0;
    for (u32 i = 0; i < gNpcMaster->fNumNpcs && i < NpcMaster::kMaxNpcs; i++) {
        ObjHandle* h = gNpcMaster->fNpcs[i];
        _Obj* o = h ? h->obj : nullptr;
        if (!o || !o->isActor() || !mscai_isUndead(h)) continue;
        if (static_cast<Actor*>(static_cast<Obj3D*>(o))->anim == kChantAnim) rising++;
    }
    LevelSound& r = levelSounds[15];
    if (rising && !r.playing()) {
        r = {playNow(kChantSound), LevelSound::kNoFrame, LevelSound::kNoFrame, kChantSound, 0};
    } else if (!rising && r.playing()) {
        r.stop();
        r.clear();
    }
}

// The surf: a probe circles the camera at a growing radius looking for water
// below; the loudness follows the nearest water found.
void LevelManager::updateIslandLevelSounds() {
    if (gamePaused()) return;
    LevelSound& r = levelSounds[0];
    if (!soundsStarted) {
        r = {game.soundManager.playSound(kSurfSound, 0, 0, &SoundManager::defaultAdvancedSettings),
             LevelSound::kNoFrame, LevelSound::kNoFrame, kSurfSound, 0};
        soundsStarted = 1;
        surfWaterDistance = kNoWater;
        surfStep = 0;
        surfRadius = 0.0f;
    }
    EnvironmentCollisionManager* collision = evcollis_getBase();
    if (!collision || !collision->collider) return;
    const float theta = static_cast<float>(surfStep) * 6.2831855f / 16.0f;
    const float dx = surfRadius * qmCos(theta);
    const float dz = surfRadius * qmCos(theta - 1.5707964f);
    Camera* camera = gCameraManager ? gCameraManager->getCamera() : nullptr;
    const Point4d eye = camera ? camera->engCamera.position : Point4d(0, 0, 0, 1);
    CollideInput in{};
    in.start = Point4d(eye.x + dx, eye.y + 2.0f, eye.z + dz, 1.0f);
    in.end = Point4d(eye.x + dx, eye.y - 12.0f, eye.z + dz, 1.0f);
    in.options = 1;
    gameCollideResult hit{};
    if (collision->Test(in, hit) && hit.tag == 1) {
        surfWaterDistance = surfRadius;
        surfRadius = 0.0f;
    } else if (surfRadius > surfWaterDistance) {
        surfWaterDistance = surfRadius;
    }
    surfRadius += 0.75f;
    surfStep = static_cast<u8>((surfStep + 1) % 16);
    if (surfRadius > 51.0f) {
        surfRadius = 0.0f;
        surfWaterDistance = kNoWater;
    }
    surfVolume = level_surfVolumeStep(surfVolume, surfWaterDistance);
    if (r.playing()) game.soundManager.setSoundVolumePan(r.handle, surfVolume, 0);
}

// The game's sound manager: its lifecycle, the frame update and the music;
// the banks are in soundbanks.cpp, playing in soundplay.cpp. The movie
// manager keeps its settings and plays nothing.
#include "sound/sound.h"

#include <initializer_list>

#include "flow/game.h"
#include "flow/levelmanager.h"
#include "snddrv/snddrv.h"
#include "tSystem/sysSound.h"
#include "tSystem/sysStatus.h"

SoundManager* gSoundManager = nullptr;
MovieManager* gMovieManager = nullptr;

SoundManager::SoundManager()
    : music(99999), dialog(99999), globalFade(1.0f), excite(0), musicVolume(0), soundEffectVolume(0),
      dialogVolume(0), movieVolume(0), playbackMode(0), loadedContext(-1), scheduledMusic(99999),
      scheduledMusicTime(0.0f) {
    for (sndHandleInfo& h : handleInfo) h = {0, 0, 99999};
    initStopRequests();
    initTrackedSoundPositions();
    initTrackedSounds();
    for (s32& r : musicRegisters) r = -1;
    for (DeferredParam& d : deferredMusicParams) d = {-1, 0};
}

void SoundManager::startup() { AudioStreamManager::Startup(); }
void SoundManager::init() {
    if (!initialised) {
        initialised = 1;
        for (sndHandleInfo& h : handleInfo) h = {0, 0, 99999};
        globalOctaveAdjustment = 0;
        slowMotionOn = 0;
        if (sysSoundSystem* ss = sysSoundSystem::s_SoundSystem) {
            ss->SetSoundFinishCallback(soundFinishCallback);
            ss->SetSoundFailCallback(soundFailCallback);
        }
        if (!Game::transition_disable_sound_load) activeContextId = 0;
        for (SoundContext& c : contexts) c = {};
        music = dialog = 99999;
        globalFade = 1.0f;
        scheduledMusic = -1;
        scheduledMusicTime = -1.0f;
        musicHandle = -1;
    }
    for (SoundBankSetList& l : bankSetLists) l = {};
    bankReplaceInProgress = 0;
    initTrackedSounds();
    initTrackedSoundPositions();
    initStopRequests();
    for (s32& r : musicRegisters) r = -1;
    for (DeferredParam& d : deferredMusicParams) d = {-1, 0};
    deferredMusicPending = 0;
    for (int reg : {8, 9, 12}) setDeferredMusicParameter(reg, 0);
}
void SoundManager::update() {
    if (sysSoundSystem* ss = sysSoundSystem::s_SoundSystem) ss->Update();
    // [not built yet: the stream manager's update, the pause at 85 %, pending dialogue]
    updatePendingMusic();
    updateTrackedSounds();
    updateTrackedSoundPositions();
    updateStopRequests();
    updateMusicParameters();
    // [not built yet: dialogue placement and fade, the global fade, debug displays]
}
void SoundManager::destroy() {
    if (!initialised) return;
    if (Game::transition_disable_sound_load) {
        if (bankReplaceInProgress)
            sysStatus::Error(
                "SoundManager::destroy-transition via slideshow cannot be done while bank replacement is in "
                "progress.\n");
    } else {
        if (musicHandle != -1) stopSound(musicHandle, 99999);
        musicHandle = -1;
        music = dialog = 99999;
        // Stops every sound and stream and unloads every bank.
        if (sysSoundSystem::s_SoundSystem) sysSoundSystem::s_SoundSystem->Reset();
    }
    for (const SoundVirtualBank& vb : aVirtualBanks)
        for (int i = 0; i < vb.count; i++) vb.table[i].bank = vb.table[i].sound = -1;
    performAllStopRequests();
    if (sysSoundSystem* ss = sysSoundSystem::s_SoundSystem) {
        ss->SetSoundFinishCallback(nullptr);
        ss->SetSoundFailCallback(nullptr);
    }
    loadedContext = -1;
    initialised = 0;
}
int SoundManager::setMovieVolume(s64 v) {
    if (game.stateFlags & 1) return 0;
    movieVolume = v;
    return 1;
}
void SoundManager::startGlobalFade(float, float to, float) { globalFade = to; }

MovieManager::MovieManager() : requested(-1), playing(0), seen{}, lastPlayed(-1) {}
void MovieManager::init() {
    requested = -1;
    playing = 0;
}
void MovieManager::play(int movie, const mmSettings&) { lastPlayed = movie; }
void MovieManager::playIfRequested() { requested = -1; }

// ---- music --------------------------------------------------------------------

int SoundManager::chooseLevelMusic(int level) { return level >= 1 && level <= 8 ? 99999 : static_cast<int>(0x80010000u); }

bool SoundManager::playMusic(int id, bool paused) {
    if (id == kSoundDefaultMusic) id = chooseLevelMusic(gLevelManager ? gLevelManager->level : 0);
    if (static_cast<u32>(id) & 0x80000000u) {
        if (musicHandle != -1) {
            stopSound(musicHandle, 99999);
            musicHandle = -1;
        }
        musicHandle = playSound(static_cast<int>(static_cast<u32>(id) & 0x7FFFFFFFu), -1, -1, &defaultAdvancedSettings);
        if (musicHandle == -3) {
            musicHandle = -1;
            return false;
        }
        if (paused) sysStatus::Warning("SoundManager::playMusic-midi music cannot be initially paused\n");
        music = id;
        return true;
    }
    if (id == kSoundNone) {
        if (!(static_cast<u32>(music) & 0x80000000u)) return false;
        if (musicHandle != -1) {
            stopSound(musicHandle, 99999);
            musicHandle = -1;
        }
        music = 99999;
        return true;
    }
    return false;
}

void SoundManager::updatePendingMusic() {
    if (scheduledMusic != -1 && scheduledMusicTime >= 0.0f && scheduledMusicTime <= game.gameTime) {
        playMusic(scheduledMusic, false);
        scheduledMusic = -1;
        scheduledMusicTime = -1.0f;
    }
}

void SoundManager::setMusicParameter(int reg, int value) {
    sysSoundSystem* ss = sysSoundSystem::s_SoundSystem;
    const sysSoundHandle* h = ss && musicHandle != -1 ? ss->GetSoundHandle(musicHandle) : nullptr;
    if (!h) return;
    if (reg >= 0 && reg < 32) {
        if (musicRegisters[reg] == value) return;
        musicRegisters[reg] = value;
    }
    snd_SetMIDIRegister(static_cast<u32>(h->driverHandle), reg, value);
}

void SoundManager::setDeferredMusicParameter(int reg, int value) {
    for (DeferredParam& d : deferredMusicParams)
        if (d.reg == reg) {
            d.value = value;
            return;
        }
    for (DeferredParam& d : deferredMusicParams)
        if (d.reg == -1) {
            d = {reg, value};
            deferredMusicPending = 1;
            return;
        }
}

void SoundManager::updateMusicParameters() {
    if (!deferredMusicPending) return;
    sysSoundSystem* ss = sysSoundSystem::s_SoundSystem;
    const sysSoundHandle* h = ss && musicHandle != -1 ? ss->GetSoundHandle(musicHandle) : nullptr;
    if (!h || h->driverHandle == 0 || h->driverHandle == -1) return;
    for (DeferredParam& d : deferredMusicParams) {
        if (d.reg != -1) setMusicParameter(d.reg, d.value);
        d = {-1, 0};
    }
    deferredMusicPending = 0;
}

void SoundManager::setGlobalExcite(int value) {
    excite = value;
    snd_SetGlobalExcite(value);
}

void SoundManager::setPlaybackMode(int mode) {
    if (mode == playbackMode) return;
    playbackMode = mode;
    snd_SetPlaybackMode(mode);
}

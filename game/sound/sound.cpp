// The sound-and-movie subsystem builds the sound driver's banks, music,
// dialogue and the movie player into these classes; until then they keep
// their settings and play nothing.
#include "sound/sound.h"

#include "flow/game.h"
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
        scheduledMusic = 99999;
    }
    for (SoundBankSetList& l : bankSetLists) l = {};
    bankReplaceInProgress = 0;
    initTrackedSounds();
    initTrackedSoundPositions();
    initStopRequests();
}
void SoundManager::update() {
    // [not built yet: music, dialogue, pause, fades and debug displays in the frame update]
    updateTrackedSounds();
    updateTrackedSoundPositions();
    updateStopRequests();
}
void SoundManager::destroy() {
    if (!initialised) return;
    if (Game::transition_disable_sound_load) {
        if (bankReplaceInProgress)
            sysStatus::Error(
                "SoundManager::destroy-transition via slideshow cannot be done while bank replacement is in "
                "progress.\n");
    } else {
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

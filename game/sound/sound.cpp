// The game's sound manager: its lifecycle, the frame update, the pause and
// the volume groups, the music and the dialogue;
// the banks are in soundbanks.cpp, playing in soundplay.cpp; the movies in
// movie.cpp.
#include "sound/sound.h"

#include <initializer_list>
#include <new>

#include "flow/game.h"
#include "flow/levelmanager.h"
#include "camera/camera.h"
#include "debug/menu.h"
#include "obj/obj.h"
#include "tSystem/memGrabAndHold.h"
#include "snddrv/snddrv.h"
#include "tSystem/sysSound.h"
#include "tSystem/sysStatus.h"
#include "player/player.h"

SoundManager* gSoundManager = nullptr;

namespace {

// Volume groups of the sound system.
enum : int { kGroupEffects = 0, kGroupMusic = 1, kGroupDialog = 2, kGroupPauseEffects = 3, kGroupMovie = 4 };

// Carries the music across a level change through a story slide show.
struct MusicSaveData {
    // A handle of -1 stands for no music. The driver keeps this sound playing while the manager is
    // torn down and built again, so the handle must outlive the manager object.
    s32 musicHandle;
    u8 activeContextId;
    // Copy of the manager's register cache, so that the next init still knows which values the
    // carried music already has.
    s32 musicRegisters[SoundManager::kRegisters];
};
// Filled during static initialisation, so an init that takes the slide show path before any
// destroy has saved something finds no music and registers of -1 rather than zeros.
MusicSaveData musicSaveData = [] {
    MusicSaveData d;
    d.musicHandle = -1;
    d.activeContextId = 0;
    for (s32& r : d.musicRegisters) r = -1;
    return d;
}();

sysSoundSystem* soundSystem() { return sysSoundSystem::s_SoundSystem; }

// Does nothing without a sound system, so the volume functions can be called at any stage of
// startup or shutdown.
void setGroupVolume(int group, int volume) {
    if (sysSoundSystem* ss = soundSystem()) ss->SetVolume(group, volume);
}

// The sound system's record of a handle while the driver has started it.
const sysSoundHandle* startedRecord(int handle) {
    // A record can exist before the driver has a sound for it: a driver handle of 0 or -1 counts
    // as not started. Callers hand driverHandle straight to the snd_ functions, so they must skip
    // a null result.
    sysSoundSystem* ss = soundSystem();
    const sysSoundHandle* h = ss ? ss->GetSoundHandle(handle) : nullptr;
    return h && h->driverHandle != 0 && h->driverHandle != -1 ? h : nullptr;
}

// The player's combo effect or its sound-word sequence keeps the volumes up
// through a pause.
bool playerComboRunning() {
    // The class test comes before the cast because the handle may point at nothing or at an object
    // that is not a Player.
    const Player* p = gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
                          ? static_cast<const Player*>(gPlayer1Handle->obj)
                          : nullptr;
    return p && (p->comboSfx.active || p->comboSfx.words.isRunning());
}

bool cameraInStoryMode() {
    Camera* camera = gCameraManager ? gCameraManager->getCamera() : nullptr;
    return camera && camera->mode == 16;
}

// Sounds that a pause holds: the sweeps, gates, drawbridge, horn, the sword
// pulled out, stone doors, the snore, the big door, the ladder slide and the
// double doors.
bool pausesWithTheGame(int id) {
    // These ids have a zero upper half, so they are rows of virtual bank 0. A sound that isn't
    // listed plays on through a pause, unless it is a stream, which pauseSomeSounds judges by
    // other rules.
    static const int kIds[] = {138, 139, 140, 260, 261, 289, 324, 336, 449, 450, 462, 482, 489, 502, 503};
    for (int k : kIds)
        if (k == id) return true;
    return false;
}

// Gives null for a bank or row out of range and for a bank without a table. showDebugDisplays
// relies on this: an id with bank 0xFFFF must yield null here before its stream branch is tried.
const char* remapRowName(u32 bank, u32 index) {
    if (bank >= kNumVirtualBanks || !aVirtualBanks[bank].table || index >= static_cast<u32>(aVirtualBanks[bank].count))
        return nullptr;
    return aVirtualBanks[bank].table[index].name;
}

}  // namespace

SoundManager::SoundManager() {
    // 99999 marks a handle as carrying no sound; destroy and the debug display both test for it.
    for (sndHandleInfo& h : handleInfo) h = {0, 0, 99999};
    initPausedSoundHandles();
    initStopRequests();
    initTrackedSoundPositions();
    initTrackedSounds();
    for (s32& r : musicRegisters) r = 0;
    for (DeferredParam& d : deferredMusicParams) d = {0, 0};
}

void SoundManager::startup() { AudioStreamManager::Startup(); }

// The first part runs once per lifetime and is armed again by destroy; the resets after it run on
// every call. After a slide show transition the music handle, context and register cache come back
// from musicSaveData, and the driver's volumes, voice ranges and reverb are left as they are
// because the music is still playing.
bool SoundManager::init() {
    bool fromSlideShow = false;
    if (!initialised) {
        initialised = 1;
        if (Game::transition_disable_sound_load) {
            musicHandle = musicSaveData.musicHandle;
            activeContextId = musicSaveData.activeContextId;
            for (int r = 0; r < kRegisters; r++) musicRegisters[r] = musicSaveData.musicRegisters[r];
            fromSlideShow = true;
        } else {
            activeContextId = 0;
            // Music gets voices 24 to 47 and the other seven groups share 0 to 23, so effects and
            // dialogue can't use up the voices the music needs.
            for (int g = 0; g < 8; g++) snd_SetGroupVoiceRange(g, g == kGroupMusic ? 24 : 0, g == kGroupMusic ? 47 : 23);
            // Both values must be set before the volume calls below. Those multiply by globalFade,
            // apply the pause percentage while volumesReduced is set, and setMovieVolume refuses
            // to act in that state.
            globalFade = 1.0f;
            volumesReduced = 0;
            setMusicVolume(1000);
            setSoundEffectVolume(1024);
            setDialogVolume(1024);
            setMovieVolume(1024);
            setPlaybackMode(0);
            savedEffectVolume = 1024;
            savedMusicVolume = 1000;
            musicHandle = -1;
            savedDialogVolume = 1024;
        }
        // The stream manager lives in the level's arena; running out of it
        // stops like the context tables do, with the size.
        void* at = memGetGrabAndHold(sizeof(AudioStreamManager), 16);
        if (!at)
            sysStatus::Error("SoundManager::init-out of memory allocating the stream manager (%i bytes)\n",
                             static_cast<int>(sizeof(AudioStreamManager)));
        // Placement new into the arena block: destroy has to run the destructor by hand and must
        // not delete the pointer.
        streams = new (at) AudioStreamManager;
        streams->Init();
        // For the pending requests -1 means none, for the id as well as for the frame or time; the
        // update functions test both halves before they start anything.
        pendingDialogFrame = -1;
        pendingMusicTime = -1.0f;
        pendingMusicId = -1;
        pendingDialogId = -1;
        paused = 0;
        slowMotionOn = 0;
        if (!Game::transition_disable_sound_load) {
            setReverb(sndReverbCategory(0), 0, 0, 0);
            setReverb(sndReverbCategory(1), 0, 0, 0);
        }
        if (sysSoundSystem* ss = soundSystem()) {
            ss->SetSoundFinishCallback(soundFinishCallback);
            ss->SetSoundFailCallback(soundFailCallback);
        }
        for (sndHandleInfo& h : handleInfo) h = {0, 0, 99999};
        for (SoundContext& c : contexts) c = {};
        initPausedSoundHandles();
        globalOctaveAdjustment = 0;
        dialogFade = 1.0f;
        globalFade = 1.0f;
        globalFadeFrom = globalFadeTo = globalFadeTime = globalFadeElapsed = 0.0f;
        dialogFadeTime = dialogFadeElapsed = 0.0f;
    }
    for (SoundBankSetList& l : bankSetLists) l = {};
    bankReplaceInProgress = 0;
    initTrackedSounds();
    initTrackedSoundPositions();
    initStopRequests();
    // Setting the cache to -1 makes the next write of a register reach the driver, even a write of
    // 0. The slide show path keeps its restored values, which describe the music still playing.
    if (!fromSlideShow)
        for (s32& r : musicRegisters) r = -1;
    // This must come before the calls below, since setDeferredMusicParameter takes only entries
    // with register -1 as free. The zeros left by the constructor would count as entries for
    // register 0.
    for (DeferredParam& d : deferredMusicParams) d = {-1, 0};
    deferredMusicPending = 0;
    // These wait in the table until the driver has started the music. For music carried over with
    // 0 already cached in 8 and 12, setMusicParameter later finds those values unchanged and sends
    // nothing for them.
    for (int reg : {8, 9, 12}) setDeferredMusicParameter(reg, 0);
    return true;
}

// Two ways out. In a slide show transition the music alone survives and its state is copied to
// musicSaveData; otherwise the sound system is reset as a whole. Both then drop the streams, the
// bank rows, the stop requests and the callbacks, and clear initialised so that init does its full
// setup again.
bool SoundManager::destroy() {
    if (!initialised) return true;
    if (Game::transition_disable_sound_load) {
        if (bankReplaceInProgress)
            sysStatus::Error(
                "SoundManager::destroy-transition via slideshow cannot be done while bank replacement is in "
                "progress.\n");
        for (int h = 0; h < kHandles; h++)
            if (h != musicHandle && handleInfo[h].soundId != 99999) stopSound(h, 99999);
        // Excite and registers 8 and 12 are zeroed before the cache is copied below. Done
        // afterwards, the saved cache would still hold the old values while the driver holds 0.
        setGlobalExcite(0);
        setMusicParameter(8, 0);
        setMusicParameter(12, 0);
        musicSaveData.musicHandle = musicHandle;
        musicSaveData.activeContextId = activeContextId;
        for (int r = 0; r < kRegisters; r++) musicSaveData.musicRegisters[r] = musicRegisters[r];
    } else {
        if (musicHandle != -1) {
            stopSound(musicHandle, 99999);
            musicHandle = -1;
        }
        // Stops every sound and stream and unloads every bank.
        if (sysSoundSystem* ss = soundSystem()) ss->Reset();
    }
    if (streams) {
        // The object was built with placement new, so only the destructor runs here.
        streams->~AudioStreamManager();  // its memory goes with the arena
        streams = nullptr;
    }
    // Puts the rows back to bank and sound -1, so none keeps pointing at a bank from the level
    // being left. Only count guards the loop, so a virtual bank with a null table must have a
    // count of 0.
    for (const SoundVirtualBank& vb : aVirtualBanks)
        for (int i = 0; i < vb.count; i++) vb.table[i].bank = vb.table[i].sound = -1;
    performAllStopRequests();
    if (sysSoundSystem* ss = soundSystem()) {
        ss->SetSoundFinishCallback(nullptr);
        ss->SetSoundFailCallback(nullptr);
    }
    initialised = 0;
    return true;
}

// The order matters within a frame. Pending dialogue and music start before updateDialog and
// updateMusicParameters, so a line begun in this frame can get its volume and pan at once, and new
// music can receive its deferred registers as soon as the driver has started it.
bool SoundManager::update() {
    if (sysSoundSystem* ss = soundSystem()) ss->Update();
    if (streams) {
        streams->Update();
        updatePause();
        updatePendingDialog();
    }
    updatePendingMusic();
    updateTrackedSounds();
    updateTrackedSoundPositions();
    updateStopRequests();
    updateMusicParameters();
    updateDialog();
    updateGlobalFade();
    if (!(game.stateFlags & 1)) showDebugDisplays();
    return true;
}

// ---- the game pause ----------------------------------------------------------------

void SoundManager::updatePause() {
    // A pause is either an open menu or bit 0 of the state flags. The body runs only when this
    // differs from the last frame, so the volumes are saved once per pause and never overwritten
    // with the reduced ones.
    const u8 pausedNow = (menu_on() || (game.stateFlags & 1)) ? 1 : 0;
    if (pausedNow == paused) return;
    if (pausedNow) {
        streams->SetPauseState(true);
        pauseSomeSounds();
        // The levels must be read before the reduction below, because they are what the end of the
        // pause restores.
        savedDialogVolume = static_cast<s32>(snd_GetMasterVolume(kGroupDialog));
        savedEffectVolume = static_cast<s32>(snd_GetMasterVolume(kGroupEffects));
        savedMusicVolume = static_cast<s32>(snd_GetMasterVolume(kGroupMusic));
        if (!playerComboRunning()) {
            setGroupVolume(kGroupDialog, savedDialogVolume * kPauseVolumePercent / 100);
            setGroupVolume(kGroupMusic, savedMusicVolume * kPauseVolumePercent / 100);
            setGroupVolume(kGroupEffects, savedEffectVolume * kPauseVolumePercent / 100);
            // The pause effects group takes the full effects level, so sounds in it stay loud
            // while the normal effects are turned down.
            setGroupVolume(kGroupPauseEffects, savedEffectVolume);
            // From here on, the set volume functions scale what they are given by the pause
            // percentage. With a combo running the flag stays clear and the groups keep their
            // levels.
            volumesReduced = 1;
        }
    } else {
        streams->SetPauseState(false);
        // Restored through setGroupVolume rather than setDialogVolume and its like: those would
        // multiply by globalFade and, with volumesReduced still set, by the pause percentage,
        // whereas the saved levels are the driver's own.
        setGroupVolume(kGroupDialog, savedDialogVolume);
        setGroupVolume(kGroupMusic, savedMusicVolume);
        setGroupVolume(kGroupEffects, savedEffectVolume);
        volumesReduced = 0;
        continuePausedSounds();
    }
    paused = pausedNow;
}

// Streams are held unless listed as exceptions, while other sounds are held only if
// pausesWithTheGame lists them. Each handle held is noted in pausedHandles, so
// continuePausedSounds resumes just those.
void SoundManager::pauseSomeSounds() {
    for (int h = 0; h < kHandles; h++) {
        const sysSoundHandle* record = startedRecord(h);
        if (!record) continue;
        bool pause;
        if (record->flags & sysSoundSystem::kStream) {
            const u32 id = static_cast<u32>(handleInfo[h].soundId);
            // Stream ids have 0xFFFF in the upper half and the track in the lower, so tracks 3 and
            // 4 play through a pause. So does the line in the dialogue slot while the camera is in
            // mode 16.
            pause = id != 0xFFFF0003u && id != 0xFFFF0004u &&
                    !(streams && streams->slots[kDialogSlot].handle == h && cameraInStoryMode());
        } else {
            pause = pausesWithTheGame(handleInfo[h].soundId);
        }
        if (!pause) continue;
        snd_PauseSound(static_cast<u32>(record->driverHandle));
        for (s16& p : pausedHandles)
            if (p == kPausedFree) {
                p = static_cast<s16>(h);
                break;
            }
    }
}

void SoundManager::continuePausedSounds() {
    for (s16& p : pausedHandles) {
        if (p == kPausedFree) continue;
        // Looked up again because the sound may have ended or been stopped during the pause; the
        // slot is freed either way.
        if (const sysSoundHandle* record = startedRecord(p)) snd_ContinueSound(static_cast<u32>(record->driverHandle));
        p = kPausedFree;
    }
}

void SoundManager::initPausedSoundHandles() {
    for (s16& p : pausedHandles) p = kPausedFree;
}

// ---- volume groups and the global fade ------------------------------------------------

bool SoundManager::setMusicVolume(int v) {
    if (volumesReduced) v = v * kPauseVolumePercent / 100;
    setGroupVolume(kGroupMusic, static_cast<int>(globalFade * static_cast<float>(v)));
    return true;
}

bool SoundManager::setSoundEffectVolume(int v) {
    if (volumesReduced) v = v * kPauseVolumePercent / 100;
    setGroupVolume(kGroupEffects, static_cast<int>(globalFade * static_cast<float>(v)));
    // The streams receive the level after the pause reduction but without globalFade, which is
    // applied to the group volume alone.
    if (streams) streams->SetSoundEffectVolume(v);
    return true;
}

bool SoundManager::setDialogVolume(int v) {
    if (volumesReduced) v = v * kPauseVolumePercent / 100;
    setGroupVolume(kGroupDialog, static_cast<int>(globalFade * static_cast<float>(v)));
    if (streams) streams->SetDialogVolume(v);
    return true;
}

bool SoundManager::setMovieVolume(int v) {
    // Unlike the other groups, the movie volume is refused rather than scaled while the volumes
    // are reduced, and the caller sees false.
    if (volumesReduced) return false;
    setGroupVolume(kGroupMovie, static_cast<int>(globalFade * static_cast<float>(v)));
    return true;
}

void SoundManager::startGlobalFade(float from, float to, float seconds) {
    // With no duration the target applies at once, and a time of 0 also cancels a fade in
    // progress. This keeps updateGlobalFade from dividing by zero.
    if (seconds <= 0.0f) {
        globalFadeTime = 0.0f;
        globalFade = to;
        return;
    }
    globalFadeElapsed = 0.0f;
    globalFadeFrom = from;
    globalFadeTo = to;
    globalFadeTime = seconds;
    globalFade = from;
}

// Moves only the factor; the groups take it up when one of the set volume functions is next
// called. Example: from 1 to 0 over 2 seconds, 0.5 seconds in, t is 0.25 and globalFade is 0.75.
void SoundManager::updateGlobalFade() {
    if (!(globalFadeTime > 0.0f)) return;
    globalFadeElapsed += game.frameTime;
    if (globalFadeElapsed >= globalFadeTime) {
        globalFadeTime = 0.0f;
        // The target is assigned directly, so the fade ends on the exact value without rounding
        // error.
        globalFade = globalFadeTo;
        return;
    }
    float t = globalFadeElapsed / globalFadeTime;
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    globalFade = globalFadeFrom + t * (globalFadeTo - globalFadeFrom);
}

// ---- debug displays --------------------------------------------------------------------

void SoundManager::showDebugDisplays() {
    const GameDebugSwitches& d = game.debug;
    if (d.showSoundVoices)
        for (int core = 0; core < 2; core++) {
            const u32 voices = snd_GetVoiceAllocation(core);
            sysStatus::Print(core == 0 ? "CORE 0 VOICES: 0x%08x " : "CORE 1 VOICES: 0x%08x ", voices);
            int set = 0;
            // Each core has 24 voices, printed from the highest bit down with the number in use
            // after them: a mask of 0x5 ends in 101 and shows (2).
            for (int bit = 23; bit >= 0; bit--) {
                const int on = (voices >> bit) & 1;
                set += on;
                sysStatus::Print("%i", on);
            }
            sysStatus::Print(" (%i)\n", set);
        }
    if (d.showSoundHandles)
        for (int h = 0; h < kHandles; h++) {
            const u32 id = static_cast<u32>(handleInfo[h].soundId);
            // Must be tested before the id is split: 99999 is 0x1869F and would otherwise read as
            // bank 1, row 34463.
            if (id == 99999u) continue;
            if (const char* name = remapRowName(id >> 16, id & 0xFFFF)) {
                // An id holds the bank in its upper 16 bits and the row in the lower, so 0x20005
                // is row 5 of bank 2.
                sysStatus::Print("%i: %i (%s)\n", h, static_cast<int>(id), name);
            } else if ((id >> 16) == 0xFFFF && streams) {
                if (const char* file = AudioStreamManager::GetSoundEffectTrackFilename(static_cast<int>(id & 0xFFFF)))
                    sysStatus::Print("%i: STREAM %i (%s)\n", h, static_cast<int>(id & 0xFFFF), file);
            }
        }
    if (d.showMidiRegisters) {
        sysSoundSystem* ss = soundSystem();
        const sysSoundHandle* music = ss && musicHandle != -1 ? ss->GetSoundHandle(musicHandle) : nullptr;
        if (music) {
            const u32 driverHandle = static_cast<u32>(music->driverHandle);
            sysStatus::Print("MIDI REGISTERS FOR HANDLE 0x%x\n", driverHandle);
            // A switch value of 2 limits the list to registers 14 and 15; any other nonzero value
            // shows all 16.
            for (int reg = d.showMidiRegisters == 2 ? 14 : 0; reg < 16; reg++)
                sysStatus::Print("  REG %i = %i\n", reg, static_cast<int>(snd_GetMIDIRegister(driverHandle, reg)));
        }
    }
}

void SoundManager::showSoundStats() {
    sysStatus::Print("SOUND STATS\n");
    sysStatus::Print("FREE SPU MEM = %i\n", static_cast<int>(snd_SRAMGetFreeMem()));
    sysStatus::Print("MAX FREE BLOCK SIZE = %i\n", static_cast<int>(snd_SRAMMaxFreeBlockSize()));
    sysStatus::Print("\n");
    sysStatus::Print("SOUND LOG\n");
    sysStatus::Print("=========\n");
    for (const sndTrackedSound& t : trackedSounds) {
        // Only bit 0 marks an entry as in use, so the whole field must not be tested against zero.
        if (!(t.active & 1)) continue;
        if (t.bank == 0xFFFF) {
            if (!streams) continue;
            if (const char* name = AudioStreamManager::GetSoundEffectTrackName(t.index))
                sysStatus::Print("STREAM %s\n", name);
        } else if (const char* name = remapRowName(t.bank, t.index)) {
            sysStatus::Print("SOUND %s\n", name);
        }
    }
}

// ---- music --------------------------------------------------------------------

int SoundManager::chooseLevelMusic(int level) { return level >= 1 && level <= 8 ? 99999 : static_cast<int>(0x80010000u); }

bool SoundManager::playMusic(int id, bool paused) {
    // The default depends on the level: 1 to 8 give 99999, anything else, including 0 when there
    // is no level manager, gives 0x80010000.
    if (id == kSoundDefaultMusic) id = chooseLevelMusic(gLevelManager ? gLevelManager->level : 0);
    // Bit 31 marks MIDI music and is stripped before playSound: 0x80010000 plays id 0x10000, row 0
    // of bank 1. The old music is stopped first, since musicHandle can hold only one.
    if (static_cast<u32>(id) & 0x80000000u) {
        if (musicHandle != -1) {
            stopSound(musicHandle, 99999);
            musicHandle = -1;
        }
        musicHandle = playSound(static_cast<int>(static_cast<u32>(id) & 0x7FFFFFFFu), -1, -1, &defaultAdvancedSettings);
        // -3 is the failure result. It is turned into -1 because the rest of the manager tests for
        // -1 to see whether there is music.
        if (musicHandle == -3) {
            musicHandle = -1;
            return false;
        }
        if (paused) sysStatus::Warning("SoundManager::playMusic-midi music cannot be initially paused\n");
        currentMusicId = id;
        return true;
    }
    if (id == kSoundNone) {
        // Stopping applies only if the current music is MIDI; otherwise nothing changes and the
        // caller gets false.
        if (!(static_cast<u32>(currentMusicId) & 0x80000000u)) return false;
        if (musicHandle != -1) {
            stopSound(musicHandle, 99999);
            musicHandle = -1;
        }
        currentMusicId = 99999;
        return true;
    }
    return false;
}

// Holds one request: a second call before the time comes replaces the first. A time already past
// starts the music on the next update, and a negative time never does.
bool SoundManager::playMusicAtGameTime(int id, float time) {
    pendingMusicId = id;
    pendingMusicTime = time;
    return true;
}

void SoundManager::updatePendingMusic() {
    // The id is compared with -1 instead of tested for being negative, because MIDI ids have bit
    // 31 set and so are negative as an int.
    if (pendingMusicId != -1 && pendingMusicTime >= 0.0f && pendingMusicTime <= game.gameTime) {
        playMusic(pendingMusicId, false);
        pendingMusicId = -1;
        pendingMusicTime = -1.0f;
    }
}

void SoundManager::setMusicParameter(int reg, int value) {
    sysSoundSystem* ss = sysSoundSystem::s_SoundSystem;
    const sysSoundHandle* h = ss && musicHandle != -1 ? ss->GetSoundHandle(musicHandle) : nullptr;
    if (!h) return;
    if (reg >= 0 && reg < 32) {
        // The cache covers registers 0 to 31 and saves a driver call when the value is unchanged.
        // It is updated only when the music has a record, so a call without music leaves no trace;
        // setDeferredMusicParameter is the way to set a value ahead of the start.
        if (musicRegisters[reg] == value) return;
        musicRegisters[reg] = value;
    }
    snd_SetMIDIRegister(static_cast<u32>(h->driverHandle), reg, value);
}

void SoundManager::setDeferredMusicParameter(int reg, int value) {
    // An entry for the same register is looked for first, so the last value wins and a register
    // never takes two slots. A new register needs a free one; with the table full the request is
    // dropped.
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
    // The entries stay in the table until the driver has a real handle, as a register can be
    // written only to a started sound. Then all are sent and freed in one go.
    if (!h || h->driverHandle == 0 || h->driverHandle == -1) return;
    for (DeferredParam& d : deferredMusicParams) {
        if (d.reg != -1) setMusicParameter(d.reg, d.value);
        d = {-1, 0};
    }
    deferredMusicPending = 0;
}

void SoundManager::setGlobalExcite(int value) {
    globalExcite = value;
    snd_SetGlobalExcite(value);
}

void SoundManager::setPlaybackMode(int mode) {
    if (mode == playbackMode) return;
    playbackMode = mode;
    snd_SetPlaybackMode(mode);
}

// ---- dialogue ------------------------------------------------------------------

bool SoundManager::playDialog(int id) {
    if (!streams) return false;
    streams->StopStream(kDialogSlot);
    if (id != 99999) {
        // A fade left over from the previous line has to be cancelled, or updateDialog would go on
        // turning down the new one and stop it when the fade ran out.
        if (dialogFadeTime > 0.0f) {
            dialogFadeElapsed = 0.0f;
            dialogFadeTime = 0.0f;
        }
        currentDialogId = 99999;
        pendingDialogId = id;
        // Two frames ahead, wrapped at 256: from frame 10 the target is 12, from 255 it is 1.
        pendingDialogFrame = static_cast<s32>((game.frameCounter + 2) % 256);
    } else {
        pendingDialogId = 99999;
        pendingDialogFrame = -1;
        currentDialogId = 99999;
    }
    dialogFade = 1.0f;
    return true;
}

// Leaves the current line playing until the frame comes, and replaces any request already waiting.
// A frame of -1 means the line never starts.
bool SoundManager::playDialogOnGameFrame(int id, int frame) {
    pendingDialogId = id;
    pendingDialogFrame = frame;
    return true;
}

bool SoundManager::playDialogNow(int id, bool startPaused) {
    if (!streams) return false;
    if (id != 99999)
        streams->PlayDialog(kDialogSlot, id, startPaused);
    else
        streams->StopStream(kDialogSlot);
    currentDialogId = id;
    return true;
}

bool SoundManager::setDialogOwner(ObjHandle* owner) {
    if (!streams) return false;
    streams->SetStreamOwner(kDialogSlot, owner);
    return true;
}

// Without streams this gives -3, the value playMusic also takes as a failed start, so callers must
// check before using it as an index.
int SoundManager::getDialogSoundHandle() const { return streams ? streams->slots[kDialogSlot].handle : -3; }

bool SoundManager::isDialogPlaying() const {
    sysSoundSystem* ss = soundSystem();
    return streams && ss && ss->IsSoundPlaying(streams->slots[kDialogSlot].handle);
}

bool SoundManager::fadeOutDialog(float seconds) {
    if (!streams) return false;
    const int h = streams->slots[kDialogSlot].handle;
    if (h >= 0 && h < kHandles) {
        // Only arms the fade; updateDialog carries it out and stops the stream at the end. The
        // time must be above 0, since 0 means no fade is running.
        dialogFadeTime = seconds;
        dialogFadeElapsed = 0.0f;
    }
    return true;
}

const char* SoundManager::getDialogTrackName(int track) const {
    return streams ? AudioStreamManager::GetDialogTrackName(track) : nullptr;
}

int SoundManager::getNumDialogTracks() const { return streams ? AudioStreamManager::GetNumDialogTracks() : 0; }

void SoundManager::updatePendingDialog() {
    // The frame must match exactly, so a request whose frame has just gone by waits until the
    // counter shows that number again.
    if (pendingDialogId == -1 || pendingDialogFrame == -1 || static_cast<s32>(game.frameCounter) != pendingDialogFrame)
        return;
    playDialogNow(pendingDialogId, false);
    pendingDialogId = -1;
    pendingDialogFrame = -1;
}

void SoundManager::updateDialog() {
    if (!streams) return;
    const AudioStream& slot = streams->slots[kDialogSlot];
    if (slot.handle >= 0 && slot.handle < kHandles) {
        int volume = 1024, pan = 0;
        // The owner is reached through its handle every frame, so when its object is gone the line
        // falls back to full volume, 1024, and centre pan.
        const _Obj* owner = slot.owner ? slot.owner->obj : nullptr;
        // Only classes from kObj3D up are taken to have a position; for lower ones the pan must
        // not be computed.
        if (owner && owner->objClass >= kObj3D) calculateVolumePan(&owner->position, 10.0f, 20.0f, volume, pan);
        // The fade multiplies the distance volume: 1024 at a factor of 0.25 gives 256. The factor
        // is advanced further down, so a change is heard from the next frame.
        volume = static_cast<int>(static_cast<float>(volume) * dialogFade);
        setSoundVolumePan(slot.handle, volume, pan);
    }
    if (dialogFadeTime > 0.0f) {
        dialogFadeElapsed += game.frameTime;
        float t = dialogFadeElapsed / dialogFadeTime;
        if (t < 0.0f) t = 0.0f;
        if (t > 1.0f) t = 1.0f;
        dialogFade = 1.0f - t;
        if (dialogFade <= 0.0f) {
            dialogFadeTime = 0.0f;
            streams->StopStream(kDialogSlot);
            // Back to full once the stream has stopped, so the next line doesn't start silent. The
            // assignments after it also drop any line still waiting for its frame.
            dialogFade = 1.0f;
            pendingDialogId = 99999;
            pendingDialogFrame = -1;
            currentDialogId = 99999;
        }
    }
}

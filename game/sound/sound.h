// The game's sound manager and movie manager.
#pragma once
#include "plt/types.h"
#include "sound/movie.h"
#include "sound/streams.h"

// One row of a remap table (and one parsed header entry, flags unused).
struct SoundRemapInfo {
    const char* name;
    s16 bank;   // bank slot of the sound system; -1 unresolved
    s16 sound;  // sound within that bank; -1 unresolved
    u8 flags;   // bit 0 not started at volume 0, bits 1-3 footstep class, bit 4 vocal, bit 5 looping
};

enum : int {
    kNumGeneralRemap = 512,
    kNumMusicRemap = 1,
    kNumVirtualBanks = 2,
    kSoundNone = 99999,
    kSoundDefaultMusic = 99998,
    kSoundMusicId = 0x10000,
};
enum : u8 { kSoundFlagNoZeroVolume = 1, kSoundFlagStepMask = 14, kSoundFlagVocal = 16, kSoundFlagLooping = 32 };

extern SoundRemapInfo aGeneralRemap[kNumGeneralRemap];
extern SoundRemapInfo aMusicRemap[kNumMusicRemap];
struct SoundVirtualBank {
    SoundRemapInfo* table;
    int count;
};
extern const SoundVirtualBank aVirtualBanks[kNumVirtualBanks];

// Five bank names, null names skipped.
struct SoundBankSet {
    const char* names[5];
};
enum : int { kNumLevelSoundSets = 39 };
extern SoundBankSet aLevelSoundSets[kNumLevelSoundSets];
extern const SoundBankSet alternateTestBankSet;
// Whether the disc's data holds every sound bank level `level` loads; when
// it does not, the first one missing ("sounds/training.bnk") goes into
// `missing`. False for a level past the table.
bool sound_levelBanksOnDisc(int level, char* missing, unsigned size);

struct SoundPair {
    s16 bank, sound;
};
struct SoundContext {
    u8 id;
    struct {
        int count;
        SoundPair* pairs;  // in the level's arena; -1/-1 unresolved
    } banks[kNumVirtualBanks];
};
struct SoundBankSetList {
    SoundBankSet* sets[3];
    int numSets;
};

enum sndReverbCategory : int {};

struct SoundReverbPreset {
    int type, depth;
};
extern const SoundReverbPreset aReverbSettings[4];

enum : int { kSoundParseTableBytes = 120000, kSoundMaxParsed = 10000 };

struct Point4d;

struct sndAdvancedSettings {
    s32 trackPosition;  // follow the position
    s32 lockHandle;     // keep the handle until unlocked
    s32 loopStream;     // a streamed effect starts again when it ends
    float nearDistance, farDistance;
    void Default() {
        trackPosition = lockHandle = loopStream = 0;
        nearDistance = 10.0f;
        farDistance = 40.0f;
    }
};

struct sndHandleInfo {
    u8 flags;  // bit 0: a tracked position follows the sound
    s16 octaveAdjustment;
    s32 soundId;  // 99999 none
};
struct sndStopRequest {
    s32 handle;  // -3 free
    u32 expectedId;
    float time;
    u8 unlock;
};
struct sndTrackedPosition {
    const Point4d* position;
    s32 handle;  // -3 free
    float nearDistance, farDistance;
};
struct sndTrackedSound {
    u16 bank, index;
    u8 active;
    float age;
};

void soundFinishCallback(int handle);
void soundFailCallback(int handle);
bool sound_isVocal(int id);
bool sound_isAttackVocal(int id);
void changeBanksCallback(unsigned int userData);

class SoundManager {
public:
    enum { kContexts = 4, kHandles = 50, kStopRequests = 16, kTrackedPositions = 32, kRegisters = 32, kDeferred = 8 };
    enum { kPausedFree = -3, kDialogSlot = 1, kPauseVolumePercent = 85 };
    static sndAdvancedSettings defaultAdvancedSettings;

    // Members in the order the class has always declared them.
    s32 currentMusicId = 99999, currentDialogId = 99999;
    s32 initialised = 0;
    s32 musicHandle = -1;
    s32 globalExcite = 0;
    s32 pendingMusicId = -1;
    float pendingMusicTime = -1.0f;
    s32 pendingDialogId = -1;
    s32 pendingDialogFrame = -1;
    s32 playbackMode = 0;
    sndHandleInfo handleInfo[kHandles];
    u8 bankReplaceInProgress = 0;
    u8 activeContextId = 0;
    u8 paused = 0;
    u8 slowMotionOn = 0;
    s16 pausedHandles[kHandles];
    AudioStreamManager* streams = nullptr;
    SoundBankSetList bankSetLists[kContexts] = {};
    sndStopRequest stopRequests[kStopRequests];
    s32 musicRegisters[kRegisters];
    struct DeferredParam {
        s32 reg, value;
    } deferredMusicParams[kDeferred];
    s32 deferredMusicPending = 0;
    s32 volumesReduced = 0;
    s32 savedDialogVolume = 0, savedEffectVolume = 0, savedMusicVolume = 0;
    float globalFade = 0.0f, globalFadeFrom = 0.0f, globalFadeTo = 0.0f, globalFadeTime = 0.0f,
          globalFadeElapsed = 0.0f;
    float dialogFade = 1.0f, dialogFadeTime = 0.0f, dialogFadeElapsed = 0.0f;
    sndTrackedSound trackedSounds[kHandles];
    sndTrackedPosition trackedSoundPositions[kTrackedPositions];
    SoundContext contexts[kContexts] = {};
    s16 globalOctaveAdjustment = 0;

    SoundManager();
    static void startup();
    bool init();
    bool load(u8 contextId, int level);
    bool destroy();
    bool resetLevel(u8 contextId);
    bool update();

    // The game pause and the volume groups.
    void pauseSomeSounds();
    void continuePausedSounds();
    void initPausedSoundHandles();
    bool setMusicVolume(int volume);
    bool setSoundEffectVolume(int volume);
    bool setDialogVolume(int volume);
    bool setMovieVolume(int volume);
    void startGlobalFade(float from, float to, float seconds);
    void updateGlobalFade();
    float getGlobalFade() const { return globalFade; }
    void showSoundStats();
    bool isStreamManagerActive() const { return streams && streams->active; }

    // Volume and pan from positions; playing, changing and stopping.
    static void calculateVolumePan(const Point4d* source, const Point4d* listener, float lookAngle, float nearDistance,
                                   float farDistance, int& volume, int& pan);
    static void calculateVolumePan(const Point4d* source, float nearDistance, float farDistance, int& volume, int& pan);
    int playSound(int id, const Point4d* position, const sndAdvancedSettings* settings);
    int playSound(int id, int volume, int pan, const sndAdvancedSettings* settings);
    int playStreamSound(int track, int volume, int pan, const sndAdvancedSettings* settings);
    static void calculateVolumePan(const Point4d* source, const Point4d* listener, float lookAngle, int& volume,
                                   int& pan) {
        calculateVolumePan(source, listener, lookAngle, 5.0f, 100.0f, volume, pan);
    }
    // One of the ids that are not 99999, at random; false when all are.
    bool playRandomSound(const Point4d* position, int id1, int id2 = 99999, int id3 = 99999, int id4 = 99999,
                         int id5 = 99999, int id6 = 99999, int id7 = 99999, int id8 = 99999);
    // The death cry of an actor (by chance), kept with it; the clash of a block
    // at the object.
    int playRandomDeathSound(ObjHandle* actor);
    int playRandomBlockSound(ObjHandle* actor);
    int playRandomHitSound(ObjHandle*) { return -3; }
    int setSoundVolumePan(int handle, int volume, int pan);
    int setSoundTargetVolume(int handle, int target, int rate);
    int setSoundTargetPitch(int handle, int target, int rate);
    int setSoundPitchModifier(int handle, int modifier);
    int setSoundPitchBend(int handle, int bend);
    int setSoundTargetPitchBend(int handle, int target, int rate);
    int setSoundTargetPan(int handle, float angle, float rate, int fourth);
    void stopSound(int handle, unsigned int expectedId);
    void stopSoundAtTime(int handle, float time, bool unlock, unsigned int expectedId);
    void unlockSoundHandle(int handle);
    void stopSoundInstances(int id);
    bool isSoundPlaying(int handle);
    int getSoundID(int handle) const { return handle >= 0 && handle < kHandles ? handleInfo[handle].soundId : 99999; }
    bool addStopRequest(int handle, float time, bool unlock, unsigned int expectedId);
    bool removeStopRequest(int handle);
    void performStopRequest(sndStopRequest& request);
    void updateStopRequests();
    void performAllStopRequests();
    void initStopRequests();
    void addTrackedSoundPosition(const Point4d* position, int handle, float nearDistance, float farDistance);
    void removeTrackedSoundPosition(const Point4d* position);
    void updateTrackedSoundPositions();
    void initTrackedSoundPositions();
    void trackSound(unsigned int bank, unsigned int index);
    void updateTrackedSounds();
    void initTrackedSounds();
    void cleanUpSound(int handle);
    void startSlowMotionEffect() { slowMotionOn = 1; }
    void stopSlowMotionEffect() { slowMotionOn = 0; }
    bool isSlowMotionEffectOn() const { return slowMotionOn != 0; }
    s16 getGlobalOctaveAdjustment() const { return globalOctaveAdjustment; }
    void setGlobalOctaveAdjustment(s16 value);

    // Ids, remap rows and their read-only lookups.
    bool remapSound(int id, unsigned int& bank, unsigned int& sound, unsigned char& flags) const;
    bool isSoundAvailable(int id) const;
    u8 getSoundFlags(int id) const;
    static bool findSound(const char* name, const SoundRemapInfo* table, int count, int& bank, int& sound);

    // Level banks, headers, contexts and reverb.
    bool setContextId(int index, unsigned int id);
    int findContext(u8 id) const;
    bool addSoundBankSet(u8 id, SoundBankSet* set);
    bool resolveSounds();
    bool resolveContext(SoundContext& context, SoundBankSet** sets, int numSets);
    static bool parseHeader(int bank, u8* text, int size, SoundRemapInfo* table, int maxEntries, int& count);
    bool activateContext(u8 id);
    bool loadSounds(u8 id);
    void changeBanks(int request);
    bool setReverb(sndReverbCategory category, int type, int depth, int rate);
    bool setReverbContext(sndReverbCategory category, int preset, bool store);

    // Music, its registers and the excite value.
    bool playMusic(int id, bool paused);
    static int chooseLevelMusic(int level);
    bool playMusicAtGameTime(int id, float time);
    void setMusicParameter(int reg, int value);
    int getMusicParameter(int reg) const { return reg >= 0 && reg < kRegisters ? musicRegisters[reg] : 0; }
    void setDeferredMusicParameter(int reg, int value);
    void updateMusicParameters();
    void setGlobalExcite(int value);
    int getGlobalExcite() const { return globalExcite; }
    void setPlaybackMode(int mode);
    int getPlaybackMode() const { return playbackMode; }

    // Dialogue in the stream manager's slot 1.
    bool playDialog(int id);
    bool playDialogOnGameFrame(int id, int frame);
    bool playDialogNow(int id, bool startPaused);
    bool setDialogOwner(ObjHandle* owner);
    int getDialogSoundHandle() const;
    bool isDialogPlaying() const;
    bool fadeOutDialog(float seconds);
    const char* getDialogTrackName(int track) const;
    int getNumDialogTracks() const;
    void updateDialog();

private:
    void updatePause();
    void updatePendingDialog();
    void updatePendingMusic();
    void showDebugDisplays();
};

extern SoundManager* gSoundManager;

// The game's sound manager and movie manager.
#pragma once
#include "plt/types.h"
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
    enum { kContexts = 4 };
    u8 bankReplaceInProgress = 0;
    u8 activeContextId = 0;
    SoundBankSetList bankSetLists[kContexts] = {};
    SoundContext contexts[kContexts] = {};

    enum { kHandles = 50, kStopRequests = 16, kTrackedPositions = 32 };
    static sndAdvancedSettings defaultAdvancedSettings;
    static constexpr int kSlowMotionPitch = -1200;  // the game's slow-motion offset in cents
    sndHandleInfo handleInfo[kHandles];
    u8 slowMotionOn = 0;
    s16 globalOctaveAdjustment = 0;
    AudioStreamManager* streams = nullptr;
    sndStopRequest stopRequests[kStopRequests];
    sndTrackedSound trackedSounds[kHandles];
    sndTrackedPosition trackedSoundPositions[kTrackedPositions];

    // Volume and pan from positions; playing, changing and stopping.
    static void calculateVolumePan(const Point4d* source, const Point4d* listener, float lookAngle, float nearDistance,
                                   float farDistance, int& volume, int& pan);
    static void calculateVolumePan(const Point4d* source, float nearDistance, float farDistance, int& volume, int& pan);
    int playSound(int id, const Point4d* position, const sndAdvancedSettings* settings);
    int playSound(int id, int volume, int pan, const sndAdvancedSettings* settings);
    int playStreamSound(int track, int volume, int pan, const sndAdvancedSettings* settings);
    int playRandomHitSound(void*) { return -3; }
    int setSoundVolumePan(int handle, int volume, int pan);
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
    bool resetLevel(u8 contextId);

    s32 music, dialog;  // 99999: none
    float globalFade;
    s32 excite;
    s64 musicVolume, soundEffectVolume, dialogVolume, movieVolume;
    s32 playbackMode;
    s32 loadedContext;  // -1: no level sounds loaded
    s32 initialised = 0;
    s32 scheduledMusic;     // 99999: none
    float scheduledMusicTime;
    s32 pendingDialog = -1;  // a requested dialogue line not yet started; -1 none

    SoundManager();
    void startup();
    void init();
    bool load(u8 context, int level);
    void update();
    void destroy();
    bool isDialogPlaying() const { return false; }
    void setMusicVolume(s64 v) { musicVolume = v; }
    void setSoundEffectVolume(s64 v) { soundEffectVolume = v; }
    void setDialogVolume(s64 v) { dialogVolume = v; }
    int setMovieVolume(s64 v);
    void setPlaybackMode(int mode);
    int getPlaybackMode() const { return playbackMode; }
    void setGlobalExcite(int value);
    int getGlobalExcite() const { return excite; }

    // Music and its registers.
    s32 musicHandle = -1;
    s32 musicRegisters[32];
    struct DeferredParam {
        s32 reg, value;
    } deferredMusicParams[8];
    s32 deferredMusicPending = 0;
    bool playMusic(int id, bool paused);
    static int chooseLevelMusic(int level);
    void setMusicParameter(int reg, int value);
    int getMusicParameter(int reg) const { return reg >= 0 && reg < 32 ? musicRegisters[reg] : 0; }
    void setDeferredMusicParameter(int reg, int value);
    void updateMusicParameters();
    void updatePendingMusic();
    // Starts the music at the game time.
    void playMusicAtGameTime(s32 id, float time) {
        scheduledMusic = id;
        scheduledMusicTime = time;
    }
    void startGlobalFade(float from, float to, float seconds);
    float getGlobalFade() const { return globalFade; }
};

struct mmSettings {
    s32 keepTextures, a, b, c, d, exitMode;
};

class MovieManager {
public:
    s32 requested;  // -1: none
    s32 playing;
    u8 seen[64];    // movie-seen flags
    s32 lastPlayed; // the last movie play was asked for, -1 none

    MovieManager();
    void init();
    void destroy() {}
    void play(int movie, const mmSettings& settings);
    void playIfRequested();
};

extern SoundManager* gSoundManager;
extern MovieManager* gMovieManager;

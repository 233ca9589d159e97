// The game's sound manager and movie manager.
#pragma once
#include "plt/types.h"
#include "sound/streams.h"

class SoundManager {
public:
    s32 music, dialog;  // 99999: none
    float globalFade;
    s32 excite;
    s64 musicVolume, soundEffectVolume, dialogVolume, movieVolume;
    s32 playbackMode;
    s32 loadedContext;  // -1: no level sounds loaded
    s32 scheduledMusic;     // 99999: none
    float scheduledMusicTime;
    s32 pendingDialog = -1;  // a requested dialogue line not yet started; -1 none

    SoundManager();
    void startup();
    void init();
    void load(u8 context, int level);
    void update();
    void destroy();
    bool isDialogPlaying() const { return false; }
    void setMusicVolume(s64 v) { musicVolume = v; }
    void setSoundEffectVolume(s64 v) { soundEffectVolume = v; }
    void setDialogVolume(s64 v) { dialogVolume = v; }
    int setMovieVolume(s64 v);
    void setPlaybackMode(int mode) { playbackMode = mode; }
    void setGlobalExcite(int value) { excite = value; }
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

// The level manager: the current, next and previous level numbers, the
// level's start information, and the per-frame update and draw order of a
// level.
#pragma once
#include "levelstart.h"
#include "plt/types.h"
#include "scene.h"

class ScreenEffects;
class AutoSaver;
struct LevelInfo;

class LevelManager {
public:
    eLevel level;
    eLevel nextLevel;
    eLevel previousLevel;
    LevelStartInfo startInfo;
    ScreenEffects* screenEffects;  // null until the level start creates them
    AutoSaver* autoSaver;          // null when none
    u8 pendingMessage;             // 33: none
    float pendingMessageDelay;
    u8 deathState, deathStatePrev;
    s32 indoorSound;
    s32 windLevel;
    u32 updates;                   // LevelManager::update calls in this level

    LevelManager();
    void init();
    void destroy();
    bool update();
    bool draw();
    void runLevel();
    void endOfFrameDraw();
    void updateFaders();
    void exitLevel();
    // Challenges, arena mode, the death sequence and the level sounds: their
    // own parts of the level flow fill these in.
    void checkPendingChallengeEffect() {}
    void updateArena() {}
    void updateLevelChallenges() {}
    void updateDeathSequence() {}
    void updateLevelSounds() {}
    void setWindLevel(int on) { windLevel = on; }
    LevelInfo* getInfo();

    static bool convertFromLevelFile(const unsigned char* data, int size, LevelStartInfo& info);
    static int convertToLevelFile(unsigned char* data, int size, const LevelStartInfo& info);
    static bool levelNameToFilename(char* name);
};

extern LevelManager* gLevelManager;

// The steps of a level that the level loading and start complete.
void loadLevel(eLevel level, eLevel previous);
void startLevel(eLevel level);

// The level manager: the current, next and previous level numbers, the
// level's start information, and the per-frame update and draw order of a
// level.
#pragma once
#include "flow/levelload.h"
#include "flow/levelsound.h"
#include "flow/levelstart.h"
#include "plt/types.h"
#include "flow/scene.h"
#include "sprite/fader.h"

class ScreenEffects;
class Fader;
class ScreenBorder;
class AutoSaver;
class TextMessage;
struct LevelInfo;

// One of the level's optional goals.
struct LevelChallenge {
    enum : s32 { kNone = 65 };
    s32 id;          // 0..63; kNone in an empty record
    u32 done;
    u32 newlyDone;   // completed during this attempt at the level

    void init(s32 challenge);
    // Sets done; setting it marks the goal newly done too.
    void setDone(bool on, bool);
    // True while the goal is not done.
    bool update() const { return !done; }
    // The challenge's text from the string table, at most size - 1
    // characters; false (and an empty text) when the table lacks it.
    bool getDescription(char* buffer, unsigned size) const;
};

class LevelManager {
public:
    enum : u32 { kMaxChallenges = 16, kChallengeCounterPairs = 23 };
    eLevel level;
    eLevel nextLevel;
    eLevel previousLevel;
    LevelStartInfo startInfo;
    ScreenEffects* screenEffects;  // from level memory at init
    AutoSaver* autoSaver;          // from level memory at init
    u32 switches[512];             // the level's switches, all 0 at the level start
    s32 musicId;
    u32 endWaypoint;               // 9999: none
    Point4d endWaypointPosition;
    u8 lastSaveSlot, lastSaveBuffer;  // 255: none
    s32 pendingMessage;            // 33: none
    float pendingMessageDelay;
    s32 pendingChallengeEffect;    // 65: none
    float pendingChallengeDelay;
    float farDistance;             // 1000.0 after init
    Rgba clearColour;
    float initialImageTimer;
    LevelLighting lighting;        // the settings handed to the environment lighter
    u32 sconceStates;              // bit per sconce tag pair from the first: burning
    u8 deathState, deathStatePrev;
    float deathTimer = 0.0f;             // seconds in the current death state
    u32 resetFlag = 0;                   // 1 while a restart fades out
    TextMessage* deathMessages[2] = {};  // killed when the death sequence restarts the level
    // Arena rounds: the mode question (0 not asked, 1 on screen, 2 chosen), the
    // play-again question (0 not asked, 1 on screen, 2 answered), the mode kept
    // for the next round, and a new best waiting for its auto-save request.
    u8 arenaModeState = 0, arenaPlayAgainState = 0, arenaKeepMode = 0, arenaAutoSavePending = 0;
    // The round as the arena display sees it: 0 not yet running (a level start
    // or restart), 1 running, 4 over.
    enum : u8 { kArenaNotRunning = 0, kArenaRunning = 1, kArenaOver = 4 };
    u8 arenaState = kArenaNotRunning;
    s32 indoorSound;               // set and cleared by environment triggers 42 and 43
    s32 windLevel;
    // The level set's ambient bed (levelsound.cpp).
    s32 indoorSoundPrev;           // the switch as the last frame left it
    u8 soundsStarted;
    u8 surfStep;                   // 0..15
    u16 surfVolume;                // 0..1024
    float surfRadius, surfWaterDistance;
    LevelSound levelSounds[kLevelSounds];
    u32 updates;                   // LevelManager::update calls in this level
    u8 updated = 0;                // cleared when the debug menus move the player
    // The level set's goals, the reward bits their completion unlocks, and
    // counters toward them: pairs of the current count and the count saved
    // at the last level exit.
    LevelChallenge challenges[kMaxChallenges];
    u32 challengeCount;
    u32 challengeRewards[2];
    u32 challengeValues[8];
    u8 challengeFlag;
    u8 challengeCounters[kChallengeCounterPairs][2];
    // The pairs the game counts its goals in. A restart takes each back to
    // its count at the level's start, a level exit keeps it, a saved game
    // carries it. Pair 2 is never kept and pair 8 never saved: both unused.
    enum ChallengeCounter : u32 {
        kCounterHeads = 0,           // heads cut off
        kCounterLegs = 1,            // legs cut off
        kCounterTorsos = 3,          // upper bodies cut off
        kCounterSingleStealth = 4,   // single stealth kills
        kCounterTwoKillCombos = 5,   // two-enemy stealth combos
        kCounterWallKills = 6,       // stealth kills from a wall
        kCounterRoofKills = 7,       // stealth kills from a roof
        kCounterThreeKillCombos = 9, // three-enemy stealth combos
        kCounterLockedKills = 10,    // enemies killed while locked on
        kCounterArrowKills = 11,     // enemies killed by arrows
        kCounterKills = 12,          // every enemy killed: the arena's kill count
        kCounterOneArrowKills = 13,  // enemies killed by one arrow
        kCounterSpecialMoves = 14,   // 14..17: special moves 1..4
        kCounterSwordBlows = 18,     // the player's sword blows (not ground attacks)
        kCounterAxeBlows = 19,       // the player's axe blows (not ground attacks)
        kCounterCounters = 20,       // the player's landed counters
    };
    enum : u32 { kCountedSpecialMoves = 4 };
    u8& challengeCounter(u32 pair) { return challengeCounters[pair][0]; }
    u8 challengeCounter(u32 pair) const { return challengeCounters[pair][0]; }
    // Raises a current count by one, stopping at 255; the count it reaches.
    u8 raiseChallengeCounter(u32 pair);

    LevelManager();
    void init();
    eLevel getLevel() const { return level; }
    void setLevel(eLevel l) { level = l; }
    void setUpdated(bool on) { updated = on ? 1 : 0; }
    void destroy();
    bool update();
    bool draw();
    void runLevel();
    void endOfFrameDraw();
    void updateFaders();
    bool exitLevel();
    // Challenges (challenges.cpp).
    bool checkPendingChallengeEffect();
    void updateLevelChallenges();
    void updatePerfStats();  // a step of update: the warnings and the frame statistics
    void postChallengeEffect(s32 id, float delay);
    bool checkChallengeDone(u32 n) const;
    void initLevelChallenges();
    void addLevelChallenges(bool savedGame);
    u32 getLevelChallenges(s32* out, u32 size, bool savedGame);
    bool setLevelChallengeDone(s32 id, bool done, float delay);
    LevelChallenge* findLevelChallenge(s32 id, u32* index = nullptr);
    LevelChallenge* getNthLevelChallenge(u32 n);
    bool checkAllChallengeDone() const;
    bool addLevelChallenge(s32 id);
    void setLevelChallengeRewards(u32 bits, u8 which);
    bool checkLevelChallengeAlreadyAllDone();
    void checkLevelChallengeRewards();
    void resetLevelChallengeVars();
    void exitLevelChallenges();
    void resetLevelChallenges();
    // Restart without reloading, and the death sequence (levelexit.cpp).
    void startResetLevel(unsigned char kind);
    void resetLevel();
    void startDeathSequence();
    void updateDeathSequence();
    void setupBlankDrawContext();
    void restoreNormalDrawContext();
    // Arena rounds (arena.cpp).
    bool startArenaGame();
    void updateArena();
    void updateArenaState();
    bool updateArenaHud();
    bool isArenaModeValid() const;
    bool checkExitArenaGame();
    void exitArenaGame();
    // The ambient bed: scheduled per level set, played two frames later.
    void initAmbientSounds();
    void killLevelSounds();
    void updateLevelSounds();
    void setWindLevel(u8 level);
    void updateTrainingLevelSounds();
    void updateRuinsLevelSounds();
    void updateBurialGroundLevelSounds();
    void updateRuinsExamLevelSounds();
    void updateVillageLevelSounds();
    void updateVillageExamLevelSounds();
    void updateFortressLevelSounds();
    void updateFortressExamLevelSounds();
    void updateIslandLevelSounds();
    void updateIslandExamLevelSounds();
    void updateIslandExam2LevelSounds();
    void updateNecroLevelSounds();
    void updateNecroExamLevelSounds();
    void updateCommonNecroLevelSounds();
    LevelInfo* getInfo();
    const char* getName();
    const char* getDataPath();
    Fader* getFader();
    ScreenBorder* getScreenBorder();
    int getCurrentLevelIndex() const;
    bool getEndOfLevelCameraPosition(Point4d* out) const;
    bool getEndOfLevelCameraLookPosition(Point4d* out) const;
    bool getStartOfLevelCameraPosition(Point4d*) const { return false; }
    bool isSwitchOn(unsigned int i) const;
    void setSwitch(unsigned int i, bool on);
    void recordSave(u8 slot, u8 buffer);

    // Level loading and start.
    bool loadLevel(eLevel newLevel);
    void preloadObjects();
    void preloadObjectFiles();
    bool startLevel(eLevel newLevel);
    void resetSconces(u8 firstTag, u8 lastTag);

    // The initial image and the pending one-time hint.
    bool initInitialImage();
    bool drawInitialImage();
    bool killInitialImage();
    bool postTextMessage(s32 id, float delay);
    bool checkPendingTextMessage();

    static bool convertFromLevelFile(const unsigned char* data, int size, LevelStartInfo& info);
    static int convertToLevelFile(unsigned char* data, int size, const LevelStartInfo& info);
    static bool levelNameToFilename(char* name);
};

extern LevelManager* gLevelManager;

// The loading screens around the level manager's load and start.
void loadLevel(eLevel level, eLevel previous);
void startLevel(eLevel level);
int ChooseLoadType(eLevel level);
void ClearGsRam();
void InitLoadIndicator();
void ChooseMinimalImage(eLevel level, eLevel previous);
bool ChooseSlideShowImage(eLevel level);
void ShowNowLoadingScreen();
void GetMcLoadFilename(char* buffer);
bool LoadingFromMemCard();
// True when the save was loaded; on a failure the level keeps its start
// state and the front end's "ErrorLoadingGame" tells the player.
bool LoadGameDataFromMemCard();
void ChooseCameraPositionFromLoad();
struct mcgGameBufferSummary;
void SetupPreLoadData(const mcgGameBufferSummary* summary);
void LoadToSage(int slot, int bufferIndex);

// Level exit, restart and the death sequence (levelexit.cpp).
bool level_returnToPreviousInn();
bool level_returnToBeginningOfLevel();
void level_resetLevelFaderDone(FaderEvent event, unsigned int user);
void level_restartLevel(bool fromDeath);
void level_DeathFade0Done(FaderEvent event, unsigned int user);
void level_DeathFaderDone(FaderEvent event, unsigned int user);
// The latest unlocked movie from the first reward bit of the mask that has
// one (stored); 51 when none (not stored).
unsigned int level_setLatestMovieId(unsigned int mask);
// A time attack's result as the arena announces it: whole minutes and seconds ("1:01").
void arena_formatTime(float seconds, char* out, unsigned size);

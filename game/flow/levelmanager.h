// The level manager: the current, next and previous level numbers, the
// level's start information, and the per-frame update and draw order of a
// level.
#pragma once
#include "flow/levelload.h"
#include "flow/levelstart.h"
#include "plt/types.h"
#include "flow/scene.h"

class ScreenEffects;
class Fader;
class ScreenBorder;
class AutoSaver;
struct LevelInfo;

// One of the level's optional goals.
struct LevelChallenge {
    enum : s32 { kNone = 65 };
    s32 id;          // 0..63; kNone in an empty record
    u32 done;
    u32 newlyDone;   // completed during this attempt at the level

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
    s32 indoorSound;
    s32 windLevel;
    u32 updates;                   // LevelManager::update calls in this level
    u8 updated = 0;                // cleared when the debug menus move the player
    // Counters toward the level's goals: enemies killed by arrows, and by one
    // arrow whose damage was above their maximum hit points.
    u8 arrowKillCnt, oneArrowKillCnt;
    // The level set's goals, the reward bits their completion unlocks, and
    // counters toward them: pairs of the current count and the count saved
    // at the last level exit.
    LevelChallenge challenges[kMaxChallenges];
    u32 challengeCount;
    u32 challengeRewards[2];
    u32 challengeValues[8];
    u8 challengeFlag;
    u8 challengeCounters[kChallengeCounterPairs][2];
    // How often each special move was done, and the enemies killed while locked on.
    u8 specialMoveCnt[24] = {};
    u8 lockedKillCnt = 0;
    // The player's blows that were not ground attacks, with the axe and with the sword.
    u8 axeHitCnt = 0, swordHitCnt = 0;
    // Heads, legs and upper bodies cut off on this level, up to 255.
    u8 headCnt = 0, legCnt = 0, torsoCnt = 0;
    // Enemies killed on this level.
    u8 killCnt = 0;
    // The player's landed counters.
    u8 counterCnt = 0;
    // Stealth kills of this level: single, two-kill combos, wall, roof and
    // three-kill combos.
    u8 singleStealthKillCnt, twoKillComboCnt, wallKillCnt, roofKillCnt, threeKillComboCnt;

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
    void exitLevel();
    // Challenges, arena mode, the death sequence and the level sounds: their
    // own parts of the level flow fill these in.
    void checkPendingChallengeEffect() {}
    void updateArena() {}
    void updateLevelChallenges() {}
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
    void updateDeathSequence() {}
    void updateLevelSounds() {}
    void setWindLevel(int on) { windLevel = on; }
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
void LoadGameDataFromMemCard();
void ChooseCameraPositionFromLoad();
struct mcgGameBufferSummary;
void SetupPreLoadData(const mcgGameBufferSummary* summary);
void LoadToSage(int slot, int bufferIndex);

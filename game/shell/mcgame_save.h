// The memory-card save set's files as records (all little-endian, the
// layout on the card), the fresh images of them, the in-memory slot
// summaries the front end reads, and the conversions between the files and
// the running game.
#pragma once
#include <cstddef>

#include "env/envYState.h"
#include "plt/types.h"

enum : u32 {
    kMcgSlots = 3,
    kMcgMainFileSize = 272,
    kMcgSaveBufferSize = 134840,
    kMcgUnlockedItemsSize = 1024,
    kMcgMaxEnemies = 512,
    kMcgMaxObjects = 1024,
    kMcgMaxChallenges = 16,
    kMcgMessageBytes = 64,
    kMcgMessageSlots = 32,
    kMcgMoveChecks = 128,
    kMcgVisibleGroups = 256,
    kMcgSwitches = 512,
    kMcgCounterBytes = 47,   // the level manager's challenge-counter bytes
    kMcgCounterOffsets = 48, // file offsets 240..287
};

// Save flags (slot file and summary).
enum : u16 { kMcgEndOfLevel = 0x1, kMcgStoryDone = 0x2, kMcgEndOfGame = 0x4, kMcgFakeGame = 0x8 };
enum : u16 { kMcgEmptyLevel = 0xFFFF };
// The persistent unlock bits of the second code word.
enum : u32 { kMcgPersistentCodes1 = 0x001E4928 };
enum : u32 { kMcgNoPerch = 9999 };

struct GameSaveBufferSummary {
    u32 zero0;
    u16 level;  // eLevel; 0xFFFF: empty slot
    u16 flags;
    envYState envState;
    u8 soundContext;
    u8 outfitIdols;  // bits 0-2 outfit, bits 4-6 idol count
    u8 one;
    u8 zero31;
    u32 gameSeconds;
    u8 zero36[28];
};
static_assert(sizeof(GameSaveBufferSummary) == 64 &&
              offsetof(GameSaveBufferSummary, envState) == 8 &&
              offsetof(GameSaveBufferSummary, soundContext) == 28 &&
              offsetof(GameSaveBufferSummary, gameSeconds) == 32);

struct GameSaveMainFile {
    char form[4];
    u32 size;  // 264
    char bsav[4];
    u32 zero12;
    u32 zero16;
    u32 slotCount;  // 3
    u8 lastSlot;
    u8 zero25[3];
    u32 cardId;
    u8 zero32[48];
    GameSaveBufferSummary slots[kMcgSlots];
};
static_assert(sizeof(GameSaveMainFile) == kMcgMainFileSize && offsetof(GameSaveMainFile, lastSlot) == 24 &&
              offsetof(GameSaveMainFile, cardId) == 28 && offsetof(GameSaveMainFile, slots) == 80);

// One envEnemy placement record of the level.
struct GameSaveEnemyEntry {
    f32 position[3];
    f32 rotation[3];
    u32 flags;  // record byte 44, 0x40 added for an ambient creature
    u32 kind;
    u32 index;  // flat level-object index
    u32 word48;
    f32 float164;
    f32 float168;
    u32 flagWord;
    s32 simIndex;  // -1: no off-screen simulation
    f32 simPosition[3];
    f32 simTarget[3];
    f32 simFacing;
    u32 currWaypos;  // an ambient creature's: record bytes 56..59
    u32 nextWaypos;
    u32 simFlags;
    f32 simAnimTime;
    u32 simAnimFlags;
    f32 float160;
    u32 hitPoints;   // record byte 54
    u32 bloodStage;  // low two bits of record byte 55
    u8 zero116[12];
};
static_assert(sizeof(GameSaveEnemyEntry) == 128 && offsetof(GameSaveEnemyEntry, flags) == 24 &&
              offsetof(GameSaveEnemyEntry, simIndex) == 52 && offsetof(GameSaveEnemyEntry, currWaypos) == 84 &&
              offsetof(GameSaveEnemyEntry, float160) == 104 && offsetof(GameSaveEnemyEntry, bloodStage) == 112);

// One private placement record of the level.
struct GameSaveObjectEntry {
    u32 flags;
    u32 flagWord;
    u32 kind;
    u32 index;
    u8 zero16[48];
};
static_assert(sizeof(GameSaveObjectEntry) == 64);

struct GameSaveChallengeEntry {
    u16 id;
    u8 done;
    u8 newlyDone;
    u8 zero4[4];
};
static_assert(sizeof(GameSaveChallengeEntry) == 8);

struct GameSaveBufferFile {
    char form[4];
    u32 size;  // 134,832
    char game[4];
    u32 zero12;
    u32 zero16;
    u16 level;
    u16 flags;
    u64 storyFlags;
    u8 cameraStyle;
    u8 options;
    u8 levelCheatActive;
    u8 recentInnLevel;
    u32 codeFlags0;
    u32 codeFlags1;
    u32 saveScrollCnt;
    u8 zero48;
    u8 controlMethod;
    u8 music8;
    u8 music9;
    u32 gameSeconds;
    u8 music12;
    u8 screenX;
    u8 screenY;
    u8 difficulty;
    u16 soundEffectVolume;
    u16 musicVolume;
    f32 savedPlayerPos[3];
    f32 savedPlayerFace;
    // The player block.
    f32 position[3];
    f32 angles[3];
    f32 hitPoints;
    f32 maxHitPoints;
    u32 arrowCnt;
    u32 zero116;
    u32 levelChallengeDoneCnt;
    u32 npcDeadAndFlashingCnt;
    u32 weapon;
    u32 moveMode;
    f32 ladderDetectPos[4];
    f32 cliffDir;
    f32 wallWalk[2];
    u8 wallStatus;    // the player's status flag 0x100
    u8 ladderStatus;  // the player's status flag 0x2
    u8 zero166[2];
    u8 weaponStatus[4];  // sword, bow, taiaha, axe
    f32 weaponPosition[4][3];
    f32 weaponFacing[4];
    // The raven.
    u16 ravenPickupKind;  // 400..406; 0 none
    u8 perchView;
    u8 zero239;
    u8 challengeCounters[kMcgCounterOffsets];
    u32 perchWaypos;  // 9999: none
    u8 zero292[748];
    // The level part.
    u32 enemyCapacity;
    u32 enemyCount;
    GameSaveEnemyEntry enemies[kMcgMaxEnemies];
    u32 objectCapacity;
    u32 objectCount;
    GameSaveObjectEntry objects[kMcgMaxObjects];
    u32 challengeCapacity;
    u32 challengeCount;
    GameSaveChallengeEntry challenges[kMcgMaxChallenges];
    u32 moveChecks[kMcgMoveChecks];
    u8 playerVisibleGroups[kMcgVisibleGroups];
    u8 ravenVisibleGroups[kMcgVisibleGroups];
    u8 switches[kMcgSwitches];
    f32 ferryPosition[3];
    u32 activeCodes0;
    u32 activeCodes1;
    u8 zero133820[8];
    u8 levelCheatFromInn;
    u8 latestUnlockedMovieId;
    u8 zero133830[2];
    u64 movieSeenFlags;
    u8 messages[kMcgMessageBytes];
    u32 nextMessageSlot;
    u8 zero133908[932];
};
static_assert(sizeof(GameSaveBufferFile) == kMcgSaveBufferSize);
static_assert(offsetof(GameSaveBufferFile, storyFlags) == 24 &&
              offsetof(GameSaveBufferFile, codeFlags0) == 36 &&
              offsetof(GameSaveBufferFile, gameSeconds) == 52 &&
              offsetof(GameSaveBufferFile, savedPlayerPos) == 64 &&
              offsetof(GameSaveBufferFile, position) == 80 &&
              offsetof(GameSaveBufferFile, moveMode) == 132 &&
              offsetof(GameSaveBufferFile, wallStatus) == 164 &&
              offsetof(GameSaveBufferFile, weaponStatus) == 168 &&
              offsetof(GameSaveBufferFile, ravenPickupKind) == 236 &&
              offsetof(GameSaveBufferFile, challengeCounters) == 240 &&
              offsetof(GameSaveBufferFile, perchWaypos) == 288);
static_assert(offsetof(GameSaveBufferFile, enemyCapacity) == 1040 &&
              offsetof(GameSaveBufferFile, enemies) == 1048 &&
              offsetof(GameSaveBufferFile, objectCapacity) == 66584 &&
              offsetof(GameSaveBufferFile, objects) == 66592 &&
              offsetof(GameSaveBufferFile, challengeCapacity) == 132128 &&
              offsetof(GameSaveBufferFile, challenges) == 132136 &&
              offsetof(GameSaveBufferFile, moveChecks) == 132264 &&
              offsetof(GameSaveBufferFile, playerVisibleGroups) == 132776 &&
              offsetof(GameSaveBufferFile, ravenVisibleGroups) == 133032 &&
              offsetof(GameSaveBufferFile, switches) == 133288 &&
              offsetof(GameSaveBufferFile, ferryPosition) == 133800 &&
              offsetof(GameSaveBufferFile, activeCodes0) == 133812 &&
              offsetof(GameSaveBufferFile, levelCheatFromInn) == 133828 &&
              offsetof(GameSaveBufferFile, movieSeenFlags) == 133832 &&
              offsetof(GameSaveBufferFile, messages) == 133840 &&
              offsetof(GameSaveBufferFile, nextMessageSlot) == 133904);

struct UnlockedItemsFile {
    u32 codeFlags0;
    u32 codeFlags1;  // masked with kMcgPersistentCodes1
    f32 arenaBestTimes[6];
    u8 arenaBestBodyCnt[6];
    u8 zero38[2];
    u32 storyFlagsLow;   // 0
    u32 storyFlagsHigh;  // the idol flags only
    u8 zero48[976];
};
static_assert(sizeof(UnlockedItemsFile) == kMcgUnlockedItemsSize &&
              offsetof(UnlockedItemsFile, arenaBestBodyCnt) == 32 &&
              offsetof(UnlockedItemsFile, storyFlagsLow) == 40 &&
              offsetof(UnlockedItemsFile, storyFlagsHigh) == 44);

// A slot's summary as the last summary load read it from the main file.
struct mcgGameBufferSummary {
    u32 used;  // 1: the slot holds a game
    u16 level;
    u16 flags;
    envYState envState;
    u8 soundContext;
    u8 outfitIdols;  // bits 0-2 outfit, bits 4-6 idol count
    u8 loaded;
    u32 gameSeconds;
};
struct mcgGlobalSummary {
    u8 lastSlot;
    u32 cardId;
};

// The file offset of each challenge-counter byte: entry k is offset 240 + k,
// -1 where the offset holds none. Offset 240 repeats counter byte 0 but is
// not read back; counter bytes 17 and 18 are not saved.
extern const s8 kMcgChallengeCounterMap[kMcgCounterOffsets];

void mcgInitMainFile(GameSaveMainFile& file);
void mcgInitSaveBuffer(GameSaveBufferFile& file);
void mcgInitUnlockedItemsFile(UnlockedItemsFile& file);
// The in-memory summary of slot 0..2; null for any other.
mcgGameBufferSummary* mcgGetSummaryData(int slot);
mcgGlobalSummary* mcgGetGlobalSummaryData();
// The summaries as a summary load starts them: empty, the rest of the
// environment state left as it is.
void mcgResetSummaries();
// Used, level and flags 0: no card of this console, or no save set on it.
void mcgClearSummaries();
// A summary load's copy of a main file into the in-memory summaries.
void mcgReadSummaries(const GameSaveMainFile& file);
// The challenge counters into and out of a slot file.
void mcgWriteChallengeCounters(GameSaveBufferFile& save, const u8 counters[kMcgCounterBytes]);
void mcgReadChallengeCounters(const GameSaveBufferFile& save, u8 counters[kMcgCounterBytes]);

// What is wrong with a save a load read: the file at fault (its name by
// mcgSaveFileName) and a short text; `what` is null for a sound save.
enum : int { kMcgSaveFileNone = -1, kMcgSaveFileMain = 0, kMcgSaveFileSlot = 1, kMcgSaveFileUnlocked = 2 };
struct mcgSaveFault {
    int file;
    const char* what;
};
const char* mcgSaveFileName(int file);
// The slot file and unlocked-items file against the slot's summary: one
// game (the summary is the save's last write), every count, index, byte and
// float in its range.
mcgSaveFault mcgCheckSavedGame(const GameSaveBufferSummary& summary, const GameSaveBufferFile& save,
                               const UnlockedItemsFile& unl);
// What is wrong with the level a used slot's summary names (null when a
// saved game can be there): one the disc does not hold, or one no game is
// saved in (a training yard, an arena).
const char* mcgSummaryLevelFault(unsigned level);
// A slot's summary made again from its slot and unlocked-items files, for a
// main file made afresh: false, and `summary` untouched, when they hold no
// whole game (a deleted slot, one the set's creation left, one a load would
// refuse). The summary carries no environment state (all zero): the level
// starts from its own.
bool mcgRebuildSummary(GameSaveBufferSummary& summary, const GameSaveBufferFile& save, const UnlockedItemsFile& unl);
// Whether a summary carries the environment state its game was saved in
// (one rebuilt from its slot file does not).
bool mcgSummaryHasLevelState(const envYState& state);
// Whether the slot file holds a player block (a save made where the player
// was: any level's); without one nothing of the player is put back.
bool mcgSaveHasPlayer(const GameSaveBufferFile& save);
// The places a slot file gives against the running level's extent.
mcgSaveFault mcgCheckSavedGameInLevel(const GameSaveBufferFile& save);
// The one line that names a damaged save's file and its fault.
void mcgReportDamagedSave(int slot, const mcgSaveFault& fault);

// A new save set's card id (the command layer's).
int mcgGetMemoryCardId();
// Set by the save command when an unlocked-items save meets an empty slot.
extern u8 saveGameSaveFakeGame;

bool mcgBuildSaveFiles(GameSaveBufferFile& save, UnlockedItemsFile& unl, GameSaveBufferSummary& summary,
                       bool endOfLevel, bool endOfGame, bool fullGame);
void mcgBuildMainFileSummary(GameSaveBufferSummary& summary, int level, unsigned short flags, bool fullGame);
bool mcgActivateSavedGame(const GameSaveBufferFile& save, const UnlockedItemsFile& unl, bool afterDeath);
bool mcgLoadSageGame(int cardSlot, int slot);
// Reads a slot's three files from the card (blocking) and checks them as a
// load would: true when they hold one game a load may take; otherwise one
// line names the damaged file.
bool mcgCheckSlotOnCard(int cardSlot, int slot);
// Whether the title shows the slot as damaged, from the summaries loaded
// last: its summary names a level the disc does not hold or no game is
// saved in, or the main file is damaged. Such a slot can be chosen: a load
// of it is refused, a deletion clears it.
bool mcgSlotDamaged(int slot);
bool mcgSaveSageCheats(int cardSlot, int slot);
bool mcgSaveSageOutfit(int cardSlot, int slot);

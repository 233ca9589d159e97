// The save set's fresh file images, the in-memory slot summaries and the
// challenge-counter map.
#include <cstring>

#include "shell/mcgame_save.h"

// Pairs of a current counter and its kept copy are stored kept first.
const s8 kMcgChallengeCounterMap[kMcgCounterOffsets] = {
    0,  0,  2,  1,  4,  3,  -1, -1,                                              // 240..247
    6,  5,  8,  7,  10, 9,  12, 11, 14, 13, 16, 15,                              // 248..259
    20, 19, 22, 21, 24, 23, 26, 25, 28, 27, 30, 29, 32, 31, 34, 33, 36, 35, 38,  // 260..278
    37, 40, 39, 42, 41, 44, 43, 46, 45,                                          // 279..287
};

namespace {

// Indexed by slot number 0..2 and kept for the whole run. mcgGetSummaryData hands out pointers
// straight into this array, so a later reset or read changes what a holder of such a pointer sees.
mcgGameBufferSummary aSummaries[kMcgSlots];
mcgGlobalSummary globalSummary;

// The summaries at program start: empty, with the start environment of a level.
struct SummaryStart {
    SummaryStart() {
        for (mcgGameBufferSummary& s : aSummaries) {
            s = mcgGameBufferSummary{};
            s.level = kMcgEmptyLevel;
            s.envState.textureSet = 1;
            s.envState.focalLength = 400.0f;
            s.envState.fog.nearDist = 120.0f;
            s.envState.fog.farDist = 130.0f;
            s.loaded = 1;
        }
    }
} gSummaryStart;

}  // namespace

void mcgInitMainFile(GameSaveMainFile& file) {
    std::memset(&file, 0, sizeof file);
    std::memcpy(file.form, "FORM", 4);
    // The size word leaves out the tag and itself, 8 bytes together: 272 - 8 = 264.
    file.size = kMcgMainFileSize - 8;
    std::memcpy(file.bsav, "BSAV", 4);
    file.slotCount = kMcgSlots;
    file.cardId = static_cast<u32>(mcgGetMemoryCardId());
    // The zero fill would read as level 0, and mcgReadSummaries takes any level but 0xFFFF for a
    // used slot, so the empty mark must be written after the memset.
    for (GameSaveBufferSummary& s : file.slots) s.level = kMcgEmptyLevel;
}

void mcgInitSaveBuffer(GameSaveBufferFile& file) {
    std::memset(&file, 0, sizeof file);
    std::memcpy(file.form, "FORM", 4);
    file.size = kMcgSaveBufferSize - 8;
    std::memcpy(file.game, "GAME", 4);
    file.enemyCapacity = kMcgMaxEnemies;
    file.objectCapacity = kMcgMaxObjects;
    // buildLevelPart holds its challenge count to this word, so a file whose capacity stayed 0
    // would save no challenges.
    file.challengeCapacity = kMcgMaxChallenges;
}

void mcgInitUnlockedItemsFile(UnlockedItemsFile& file) { std::memset(&file, 0, sizeof file); }

mcgGameBufferSummary* mcgGetSummaryData(int slot) {
    return slot >= 0 && slot < static_cast<int>(kMcgSlots) ? &aSummaries[slot] : nullptr;
}

mcgGlobalSummary* mcgGetGlobalSummaryData() { return &globalSummary; }

void mcgResetSummaries() {
    for (mcgGameBufferSummary& s : aSummaries) {
        s.used = 0;
        s.level = kMcgEmptyLevel;
        s.flags = 0;
        s.envState.textureSet = 1;
        s.envState.skyLayerShift = 0;
        s.soundContext = 0;
        s.outfitIdols = 0;
        s.loaded = 1;
        s.gameSeconds = 0;
    }
}

void mcgClearSummaries() {
    for (mcgGameBufferSummary& s : aSummaries) {
        s.used = 0;
        // Level 0 is not the empty mark here, so only the used word tells a cleared slot from a
        // game in level 0.
        s.level = 0;
        s.flags = 0;
    }
}

void mcgReadSummaries(const GameSaveMainFile& file) {
    globalSummary.lastSlot = file.lastSlot;
    globalSummary.cardId = file.cardId;
    for (u32 i = 0; i < kMcgSlots; i++) {
        const GameSaveBufferSummary& from = file.slots[i];
        mcgGameBufferSummary& s = aSummaries[i];
        s.used = from.level != kMcgEmptyLevel ? 1 : 0;
        s.level = from.level;
        s.flags = from.flags;
        s.envState = from.envState;
        s.soundContext = from.soundContext;
        s.outfitIdols = from.outfitIdols;
        s.loaded = 1;
        s.gameSeconds = from.gameSeconds;
    }
}

// Entries of -1 leave their file byte as it was. For k = 2 and k = 3 the map gives 2 and 1, so
// offset 242 takes counter byte 2 and offset 243 takes byte 1.
void mcgWriteChallengeCounters(GameSaveBufferFile& save, const u8 counters[kMcgCounterBytes]) {
    for (u32 k = 0; k < kMcgCounterOffsets; k++)
        if (kMcgChallengeCounterMap[k] >= 0) save.challengeCounters[k] = counters[kMcgChallengeCounterMap[k]];
}

// Bytes 17 and 18 have no place in the file and keep what the caller put into the array, so it
// must be filled beforehand; mcgActivateSavedGame does this with gatherCounters.
void mcgReadChallengeCounters(const GameSaveBufferFile& save, u8 counters[kMcgCounterBytes]) {
    // Offset 240 is the written copy of counter byte 0; 241 is the one read.
    for (u32 k = 1; k < kMcgCounterOffsets; k++)
        if (kMcgChallengeCounterMap[k] >= 0) counters[kMcgChallengeCounterMap[k]] = save.challengeCounters[k];
}

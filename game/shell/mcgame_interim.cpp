// [not built yet: the save set records and their conversions] Until the save
// records land, the card layer works with these plain images: a main file
// with three empty summaries, zeroed slot and unlocked-items files, a save
// that records only the game time (slot offset 52, summary offset 32) under
// level 7, and a load that takes the game time back. The records' module
// replaces this whole file.
#include <cstring>

#include "flow/game.h"
#include "shell/mcgame_card.h"

namespace {

u8* bytes(void* p) { return static_cast<u8*>(p); }
void put32(u8* p, u32 v) { std::memcpy(p, &v, 4); }
u32 get32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

void mcgInitMainFile(GameSaveMainFile& file) {
    u8* p = bytes(&file);
    std::memset(p, 0, kMcgMainFileSize);
    std::memcpy(p, "FORM", 4);
    put32(p + 4, kMcgMainFileSize - 8);
    std::memcpy(p + 8, "BSAV", 4);
    put32(p + 20, kMcgSaveSlots);
    put32(p + 28, static_cast<u32>(mcgGetMemoryCardId()));
    for (int slot = 0; slot < kMcgSaveSlots; slot++) {
        u8* summary = p + kMcgSummaryOffset + kMcgSummarySize * slot;
        summary[kMcgSummaryLevelOffset] = summary[kMcgSummaryLevelOffset + 1] = 0xFF;
    }
}

void mcgInitSaveBuffer(GameSaveBufferFile& file) { std::memset(&file, 0, kMcgSaveFileSize); }

void mcgInitUnlockedItemsFile(UnlockedItemsFile& file) { std::memset(&file, 0, kMcgUnlockedItemsFileSize); }

bool mcgBuildSaveFiles(GameSaveBufferFile& save, UnlockedItemsFile&, GameSaveBufferSummary& summary, bool, bool,
                       bool) {
    u8* s = bytes(&save);
    u8* m = bytes(&summary);
    s[kMcgSaveLevelOffset] = m[kMcgSummaryLevelOffset] = 7;
    s[kMcgSaveLevelOffset + 1] = m[kMcgSummaryLevelOffset + 1] = 0;
    put32(s + 52, Game::gameSeconds);
    put32(m + 32, Game::gameSeconds);
    return true;
}

bool mcgActivateSavedGame(const GameSaveBufferFile& save, const UnlockedItemsFile&, bool) {
    Game::gameSeconds = get32(reinterpret_cast<const u8*>(&save) + 52);
    return true;
}

void mcgResetSummaries() {}
void mcgClearSummaries() {}
void mcgTakeSummaries(const GameSaveMainFile&) {}

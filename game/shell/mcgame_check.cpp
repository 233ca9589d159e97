// What a load takes from the card, checked before any of it reaches the
// game: the slot file must be the game its summary names (the summary is
// written last, so a save cut short leaves them apart), and every count,
// index, byte and float must lie in the range its use can take. A save that
// fails is refused whole, with one line naming the file and its fault.
#include <cmath>
#include <cstdio>

#include "env/envBase.h"
#include "env/envObjectData.h"
#include "flow/game.h"
#include "flow/levelload.h"
#include "flow/scene.h"
#include "obj/inventory.h"
#include "obj/actor.h"
#include "obj/obj3d.h"
#include "script/frontend.h"
#include "shell/mcgame_card.h"
#include "shell/mcgame_save.h"
#include "sound/sound.h"
#include "tSystem/sysPrintf.h"

namespace {

// Beyond these a value is no game's: the shell shows at most 999:59 hours, a
// volume is at most 1024, an arena record at most its 6000 s start.
constexpr u32 kMaxSeconds = 1000u * 3600u - 1u;
constexpr u32 kMaxVolume = 1024;
constexpr float kMaxHitPoints = 10000.0f;
constexpr float kMaxArenaTime = 6000.0f;
// Places and angles a level can hold; the running level's own extent is
// checked as well once it is loaded.
constexpr float kMaxCoordinate = 1.0e6f;
constexpr float kMaxAngle = 1.0e3f;
constexpr u32 kMaxControlMethod = 3, kMaxOutfit = 6, kMaxIdols = 6, kMaxMovie = 52;
constexpr u32 kFirstPickup = 400, kLastPickup = 406;
constexpr u32 kLastChallenge = 63;
constexpr u32 kIdolWordBits = 0x3Fu << 21;  // unlocked-items word 44: the six idol flags
constexpr u8 kOutfitIdolsUnused = 0x88;

bool finite(float v, float limit) { return std::isfinite(v) && std::fabs(v) <= limit; }
bool finiteAll(const f32* v, int n, float limit) {
    for (int i = 0; i < n; i++)
        if (!finite(v[i], limit)) return false;
    return true;
}
bool weaponValid(u32 w) { return w <= kWeaponBow || w == kWeaponNone; }
bool weaponStatusValid(u32 s) { return s <= kWeaponStolen || s == kWeaponNotOwned; }
bool bool8(u8 v) { return v <= 1; }

mcgSaveFault fault(int file, const char* what) { return mcgSaveFault{file, what}; }
constexpr mcgSaveFault kNoFault = {kMcgSaveFileNone, nullptr};

// The training yards and the arenas: no save names them (the pause page's
// scroll is off there, and no end-of-level save is made there).
bool levelSavedIn(unsigned level) { return !(level >= 2 && level <= 6) && !level_isArena(static_cast<int>(level)); }

mcgSaveFault checkSummary(const GameSaveBufferSummary& s) {
    if (s.level == kMcgEmptyLevel) return fault(kMcgSaveFileMain, "the slot is empty");
    if (const char* what = mcgSummaryLevelFault(s.level)) return fault(kMcgSaveFileMain, what);
    const u32 outfit = s.outfitIdols & 7u, idols = (s.outfitIdols >> 4) & 7u;
    if ((s.outfitIdols & kOutfitIdolsUnused) || outfit > kMaxOutfit || idols > kMaxIdols)
        return fault(kMcgSaveFileMain, "its outfit and idol byte is out of range");
    if (s.gameSeconds > kMaxSeconds) return fault(kMcgSaveFileMain, "its game time is out of range");
    const envYFogInfo& fog = s.envState.fog;
    if (!finite(fog.nearDist, kMaxCoordinate) || !finite(fog.farDist, kMaxCoordinate) ||
        !finite(s.envState.focalLength, kMaxCoordinate))
        return fault(kMcgSaveFileMain, "its environment state is out of range");
    return kNoFault;
}

mcgSaveFault checkUnlocked(const UnlockedItemsFile& u) {
    for (float t : u.arenaBestTimes)
        if (!std::isfinite(t) || t < 0.0f || t > kMaxArenaTime)
            return fault(kMcgSaveFileUnlocked, "an arena best time is out of range");
    if (u.storyFlagsLow != 0 || (u.storyFlagsHigh & ~kIdolWordBits))
        return fault(kMcgSaveFileUnlocked, "its story flags hold more than the idols");
    return kNoFault;
}

mcgSaveFault checkPlayerBlock(const GameSaveBufferFile& s) {
    // Saved where there was no player (the grid level): nothing of him is put back.
    if (!mcgSaveHasPlayer(s)) return kNoFault;
    if (!finiteAll(s.position, 3, kMaxCoordinate)) return fault(kMcgSaveFileSlot, "the player's position is out of range");
    if (!finiteAll(s.angles, 3, kMaxAngle)) return fault(kMcgSaveFileSlot, "the player's facing is out of range");
    if (!std::isfinite(s.maxHitPoints) || s.maxHitPoints <= 0.0f || s.maxHitPoints > kMaxHitPoints ||
        !std::isfinite(s.hitPoints) || s.hitPoints < 0.0f || s.hitPoints > s.maxHitPoints)
        return fault(kMcgSaveFileSlot, "the player's hit points are out of range");
    if (s.arrowCnt > Inventory::kMaxArrows) return fault(kMcgSaveFileSlot, "the arrow count is out of range");
    if (s.levelChallengeDoneCnt > 255 || s.npcDeadAndFlashingCnt > 255)
        return fault(kMcgSaveFileSlot, "a player count is out of range");
    if (!weaponValid(s.weapon) || s.moveMode > kMoveLadder)
        return fault(kMcgSaveFileSlot, "the weapon or move mode is out of range");
    if (!finiteAll(s.ladderDetectPos, 4, kMaxCoordinate) || !finite(s.cliffDir, kMaxAngle) ||
        !finiteAll(s.wallWalk, 2, kMaxAngle) || !bool8(s.wallStatus) || !bool8(s.ladderStatus))
        return fault(kMcgSaveFileSlot, "the climbing state is out of range");
    for (u32 i = 0; i < 4; i++)
        if (!weaponStatusValid(s.weaponStatus[i]) || !finiteAll(s.weaponPosition[i], 3, kMaxCoordinate) ||
            !finite(s.weaponFacing[i], kMaxAngle))
            return fault(kMcgSaveFileSlot, "a weapon's state is out of range");
    if (s.ravenPickupKind != 0 && (s.ravenPickupKind < kFirstPickup || s.ravenPickupKind > kLastPickup))
        return fault(kMcgSaveFileSlot, "the raven's pickup is out of range");
    if (!bool8(s.perchView) || (s.perchWaypos != kMcgNoPerch && s.perchWaypos > 0xFFFF))
        return fault(kMcgSaveFileSlot, "the raven's perch is out of range");
    return kNoFault;
}

mcgSaveFault checkLevelPart(const GameSaveBufferFile& s) {
    if (s.enemyCount > kMcgMaxEnemies || s.objectCount > kMcgMaxObjects || s.challengeCount > kMcgMaxChallenges)
        return fault(kMcgSaveFileSlot, "a table count is past its table");
    for (u32 i = 0; i < s.enemyCount; i++) {
        const GameSaveEnemyEntry& e = s.enemies[i];
        if (!finiteAll(e.position, 3, kMaxCoordinate) || !finiteAll(e.rotation, 3, kMaxAngle) || e.flags > 0xFF ||
            e.flagWord > 0xFFFF || e.hitPoints > 0xFF || e.bloodStage > 3 || !finite(e.float160, kMaxCoordinate) ||
            !finite(e.float164, kMaxCoordinate) || !finite(e.float168, kMaxCoordinate))
            return fault(kMcgSaveFileSlot, "an enemy entry is out of range");
        if (e.simIndex != -1 &&
            (e.simIndex != static_cast<s32>(e.index) || !finiteAll(e.simPosition, 3, kMaxCoordinate) ||
             !finiteAll(e.simTarget, 3, kMaxCoordinate) || !finite(e.simFacing, kMaxAngle) ||
             !finite(e.simAnimTime, kMaxCoordinate) || e.nextWaypos > 0xFFFF))
            return fault(kMcgSaveFileSlot, "an enemy's off-screen walk is out of range");
    }
    for (u32 i = 0; i < s.objectCount; i++)
        if (s.objects[i].flags > 0xFF || s.objects[i].flagWord > 0xFFFF)
            return fault(kMcgSaveFileSlot, "an object entry is out of range");
    for (u32 i = 0; i < s.challengeCount; i++) {
        const GameSaveChallengeEntry& c = s.challenges[i];
        if ((c.id > kLastChallenge && c.id != LevelChallenge::kNone) || !bool8(c.done) || !bool8(c.newlyDone))
            return fault(kMcgSaveFileSlot, "a challenge entry is out of range");
    }
    if (!finiteAll(s.ferryPosition, 3, kMaxCoordinate)) return fault(kMcgSaveFileSlot, "the ferry's place is out of range");
    return kNoFault;
}

mcgSaveFault checkSettings(const GameSaveBufferFile& s) {
    if (s.controlMethod > kMaxControlMethod || s.soundEffectVolume > kMaxVolume || s.musicVolume > kMaxVolume ||
        !bool8(s.levelCheatActive) || !bool8(s.levelCheatFromInn) || s.latestUnlockedMovieId > kMaxMovie)
        return fault(kMcgSaveFileSlot, "a setting is out of range");
    if (s.recentInnLevel >= kLevelCount && s.recentInnLevel != kLevelNone)
        return fault(kMcgSaveFileSlot, "the inn level is out of range");
    if (!finiteAll(s.savedPlayerPos, 3, kMaxCoordinate) || !finite(s.savedPlayerFace, kMaxAngle))
        return fault(kMcgSaveFileSlot, "the kept player place is out of range");
    if (s.nextMessageSlot > kTextMessageSlots) return fault(kMcgSaveFileSlot, "the hint count is out of range");
    for (u32 i = 0; i < kMcgMessageSlots; i++)
        if (s.messages[i] > kTextMessageNone) return fault(kMcgSaveFileSlot, "a hint id is out of range");
    return kNoFault;
}

// Inside the running level: across its object grid, with a cell's width of
// room round it; upright within kLevelHeightRoom of it (the grid's cells
// need not span the level's height).
constexpr float kLevelHeightRoom = 1000.0f;
bool insideLevel(const f32 p[3], const envYGridInfo& g) {
    for (int a = 0; a < 3; a++) {
        const float room = a == 1 ? kLevelHeightRoom : g.size[a];
        const float lo = g.origin[a] - room, hi = g.origin[a] + g.size[a] * static_cast<float>(g.count[a]) + room;
        if (!(p[a] >= lo && p[a] <= hi)) return false;
    }
    return true;
}

}  // namespace

const char* mcgSummaryLevelFault(unsigned level) {
    if (level >= kLevelCount || !scene_levelOnDisc(static_cast<int>(level))) return "its level is not on the disc";
    if (!levelSavedIn(level)) return "no game is saved in its level";
    return nullptr;
}

bool mcgSaveHasPlayer(const GameSaveBufferFile& save) { return save.maxHitPoints != 0.0f || save.hitPoints != 0.0f; }

const char* mcgSaveFileName(int file) {
    switch (file) {
    case kMcgSaveFileMain: return productId;
    case kMcgSaveFileSlot: return "SAVE";
    case kMcgSaveFileUnlocked: return "UNL";
    default: return "";
    }
}

mcgSaveFault mcgCheckSavedGame(const GameSaveBufferSummary& summary, const GameSaveBufferFile& save,
                               const UnlockedItemsFile& unl) {
    if (mcgSaveFault f = checkSummary(summary); f.what) return f;
    // The slot file is the game the summary names: a save cut short between
    // the slot file and its summary leaves the two apart.
    if (save.flags != summary.flags ||
        (!(summary.flags & kMcgFakeGame) && (save.level != summary.level || save.gameSeconds != summary.gameSeconds))) {
        // The level alone apart (a save cut short leaves the time apart as
        // well) is a flipped bit in one of the two: the slot file's when it
        // names a level no game of this disc is saved in, else the summary's.
        if (save.flags == summary.flags && save.gameSeconds == summary.gameSeconds &&
            !mcgSummaryLevelFault(save.level)) {
            static char what[160];
            char bank[48];
            if (sound_levelBanksOnDisc(summary.level, bank, sizeof bank))
                std::snprintf(what, sizeof what, "its level %u is not the slot file's (%u)",
                              static_cast<unsigned>(summary.level), static_cast<unsigned>(save.level));
            else
                std::snprintf(what, sizeof what,
                              "its level %u is not the slot file's (%u) and not whole on the disc (%s is missing)",
                              static_cast<unsigned>(summary.level), static_cast<unsigned>(save.level), bank);
            return fault(kMcgSaveFileMain, what);
        }
        return fault(kMcgSaveFileSlot, "it is not the game its summary names");
    }
    if (mcgSaveFault f = checkUnlocked(unl); f.what) return f;
    if (summary.flags & kMcgFakeGame) return kNoFault;  // a new game: nothing more of it is read
    if (mcgSaveFault f = checkSettings(save); f.what) return f;
    if (mcgSaveFault f = checkLevelPart(save); f.what) return f;
    if (!(summary.flags & (kMcgEndOfLevel | kMcgEndOfGame)))
        if (mcgSaveFault f = checkPlayerBlock(save); f.what) return f;
    return kNoFault;
}

mcgSaveFault mcgCheckSavedGameInLevel(const GameSaveBufferFile& save) {
    if (save.flags & (kMcgFakeGame | kMcgEndOfLevel | kMcgEndOfGame)) return kNoFault;
    envObjectManager* m = envBase::GetObjectManager();
    const envYGridInfo* grid = m ? m->world.grid : nullptr;
    if (!grid) return kNoFault;
    if (mcgSaveHasPlayer(save) && !insideLevel(save.position, *grid)) return fault(kMcgSaveFileSlot, "the player's position lies outside the level");
    // The world's placements (the sky's lie in the sky's own space).
    const u32 world = static_cast<u32>(m->world.GetTotal());
    for (u32 i = 0; i < save.enemyCount && i < kMcgMaxEnemies; i++) {
        const GameSaveEnemyEntry& e = save.enemies[i];
        if (e.index >= world) continue;
        if (!insideLevel(e.position, *grid) || (e.simIndex != -1 && !insideLevel(e.simPosition, *grid))) {
            return fault(kMcgSaveFileSlot, "an enemy lies outside the level");
        }
    }
    return kNoFault;
}

void mcgReportDamagedSave(int slot, const mcgSaveFault& f) {
    if (f.file == kMcgSaveFileMain)
        Printf("mcgGetStatus-%s/%s is damaged: slot %i: %s\n", productId, productId, slot, f.what);
    else
        Printf("mcgGetStatus-%s/%s%i is damaged: %s\n", productId, mcgSaveFileName(f.file), slot, f.what);
}

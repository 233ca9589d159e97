// The level challenges: the goals of the current level set, their
// completion, the reward bits, and the counters other parts count in.
#include <cstdio>
#include <cstring>

#include "flow/flow.h"
#include "flow/game.h"
#include "flow/levelload.h"
#include "flow/levelmanager.h"
#include "script/frontend.h"
#include "shell/StringTable.h"
#include "tSystem/sysStatus.h"

namespace {

struct ChallengeList {
    s32 ids[8];
    u32 count;
    u32 reward;
    u8 mask;  // which reward mask
};

constexpr ChallengeList kNoList = {{}, 0, 0, 0};

// The list of a story level, or of an arena by its mode.
ChallengeList listFor(int level, bool savedGame) {
    const bool full = savedGame || main_isNoInnMode();
    switch (level) {
    case 13: case 2: return {{0, 1, 2, 3, 4}, 5, 0x40, 0};
    case 14: case 3: return {{5, 6, 7, 33, 8}, 5, 0x10000000, 0};
    case 15: return full ? ChallengeList{{5, 6, 7, 33, 8}, 5, 0x10000000, 0} : kNoList;
    case 16: case 4: return {{9, 10, 11, 31, 32}, 5, 0x20000000, 0};
    case 17: case 18: return full ? ChallengeList{{9, 10, 11, 31, 32}, 5, 0x20000000, 0} : kNoList;
    case 20: case 5: return {{12, 7, 13, 14, 15, 16}, 6, 0x40000000, 0};
    case 21: return full ? ChallengeList{{12, 7, 13, 14, 15, 16}, 6, 0x40000000, 0} : kNoList;
    case 22: case 6: return {{6, 19, 20, 21}, 4, 0x80000000, 0};
    case 23: case 24: case 25: return full ? ChallengeList{{6, 19, 20, 21}, 4, 0x80000000, 0} : kNoList;
    case 26: return {{23, 24, 25, 26, 27, 28, 29, 30}, 8, 0x80, 0};
    case 27: case 28: return full ? ChallengeList{{23, 24, 25, 26, 27, 28, 29, 30}, 8, 0x80, 0} : kNoList;
    default: break;
    }
    if (!level_isArena(level)) return kNoList;
    static constexpr ChallengeList kBodyCount[6] = {
        {{35}, 1, 0x1, 0},          {{36, 37, 38}, 3, 0x2, 0},      {{42, 43, 44, 45}, 4, 0x4, 0},
        {{47, 48, 49, 38}, 4, 0x8, 0}, {{52, 53, 54, 55}, 4, 0x10, 0}, {{56, 57, 58, 59}, 4, 0x20, 0}};
    static constexpr ChallengeList kTimeAttack[6] = {
        {{34}, 1, 0x8, 1},             {{34, 3}, 2, 0x20, 1},          {{34, 39, 40, 41}, 4, 0x100, 1},
        {{34, 44, 45, 46}, 4, 0x800, 1}, {{34, 50, 51, 46}, 4, 0x4000, 1}, {{34, 26, 23, 25}, 4, 0x60000, 1}};
    return Game::fArenaTimeAttack ? kTimeAttack[level - 32] : kBodyCount[level - 32];
}

void emptyList(LevelManager& m) {
    for (LevelChallenge& c : m.challenges) c = {LevelChallenge::kNone, 0, 0};
    m.challengeCount = 0;
}

// The debug value that lets the game queue its one-time hints.
bool textMessagesOn() { return true; }

}  // namespace

void LevelManager::initLevelChallenges() {
    emptyList(*this);
    challengeRewards[0] = challengeRewards[1] = 0;
    resetLevelChallengeVars();
}

u32 LevelManager::getLevelChallenges(s32* out, u32 size, bool savedGame) {
    if (size < kMaxChallenges) sysStatus::Error("buffer too small!\n");
    const ChallengeList list = listFor(level, savedGame);
    for (u32 i = 0; i < list.count; i++) out[i] = list.ids[i];
    if (list.count) setLevelChallengeRewards(list.reward, list.mask);
    return list.count;
}

void LevelManager::addLevelChallenges(bool savedGame) {
    s32 ids[kMaxChallenges];
    const u32 n = getLevelChallenges(ids, kMaxChallenges, savedGame);
    if (n) {
        const u32 r0 = challengeRewards[0], r1 = challengeRewards[1];
        initLevelChallenges();
        challengeRewards[0] = r0;
        challengeRewards[1] = r1;
    } else if (main_isNoInnMode()) {
        initLevelChallenges();
    }
    for (u32 i = 0; i < n; i++) addLevelChallenge(ids[i]);
    checkLevelChallengeAlreadyAllDone();
    for (LevelChallenge& c : challenges) c.newlyDone = 0;
}

bool LevelManager::addLevelChallenge(s32 id) {
    if (challengeCount >= kMaxChallenges) return false;
    challenges[challengeCount++] = {id, (id == 31 && Game::fIdolCnt >= 3) ? 1u : 0u, 0};
    return true;
}

bool LevelManager::setLevelChallengeDone(s32 id, bool done, float delay) {
    if (done && level_isTrainingLevel()) return false;
    LevelChallenge* c = findLevelChallenge(id);
    if (!c) return false;
    if (!c->done && done) {
        pendingChallengeEffect = id;
        pendingChallengeDelay = delay;
    }
    c->done = done ? 1 : 0;
    if (done) c->newlyDone = 1;
    if (Game::fLevelChallengeDoneCnt != 255) Game::fLevelChallengeDoneCnt++;
    if (textMessagesOn() && !IngameTextMessageDone(18) && Game::fLevelChallengeDoneCnt == 3 && pendingMessage != 18 &&
        !level_isArena(level))
        postTextMessage(18, delay + 0.25f);
    return true;
}

LevelChallenge* LevelManager::findLevelChallenge(s32 id, u32* index) {
    for (u32 i = 0; i < challengeCount; i++)
        if (challenges[i].id == id) {
            if (index) *index = i;
            return &challenges[i];
        }
    return nullptr;
}

LevelChallenge* LevelManager::getNthLevelChallenge(u32 n) { return n < challengeCount ? &challenges[n] : nullptr; }

bool LevelManager::checkAllChallengeDone() const {
    if (!challengeCount) return false;
    for (u32 i = 0; i < challengeCount; i++)
        if (!challenges[i].done) return false;
    return true;
}

void LevelManager::setLevelChallengeRewards(u32 bits, u8 which) {
    if (which < 2) challengeRewards[which] = bits;
}

bool LevelManager::checkLevelChallengeAlreadyAllDone() {
    u32 bit = 0;
    switch (static_cast<int>(level)) {
    case 13: bit = 0x40; break;
    case 14: case 15: bit = 0x10000000; break;
    case 16: case 17: case 18: bit = 0x20000000; break;
    case 20: case 21: bit = 0x40000000; break;
    case 22: case 23: case 24: case 25: bit = 0x80000000; break;
    case 26: case 27: case 28: bit = 0x80; break;
    default: return false;
    }
    if (!(Game::fPlayer1SecretCodeFlags0 & bit)) return false;
    if (Game::fLevelChallengeDoneCnt != 255) Game::fLevelChallengeDoneCnt++;
    for (u32 i = 0; i < challengeCount; i++) challenges[i].done = 1;
    return true;
}

void LevelManager::checkLevelChallengeRewards() {
    Game::fPlayer1SecretCodeFlags0 |= challengeRewards[0];
    Game::fPlayer1SecretCodeFlags1 |= challengeRewards[1];
    static constexpr struct {
        u32 bit;
        u8 movie;
    } kMovies[] = {{0x8, 49}, {0x20, 39}, {0x100, 41}, {0x800, 43}, {0x4000, 45}, {0x20000, 47}, {0x40000, 51}};
    for (const auto& m : kMovies)
        if (challengeRewards[1] & m.bit) {
            Game::latestUnlockedMovieId = m.movie;
            break;
        }
}

void LevelManager::resetLevelChallengeVars() {
    for (u32& v : challengeValues) v = 99999;
    challengeFlag = 0;
    std::memset(challengeCounters, 0, sizeof challengeCounters);
}

void LevelManager::exitLevelChallenges() {
    for (u32 i = 0; i < kChallengeCounterPairs; i++)
        if (i != 2) challengeCounters[i][1] = challengeCounters[i][0];
}

void LevelManager::resetLevelChallenges() {
    for (LevelChallenge& c : challenges)
        if (c.newlyDone) c.done = c.newlyDone = 0;
    for (u32 i = 0; i < kChallengeCounterPairs; i++)
        if (i != 2) challengeCounters[i][0] = challengeCounters[i][1];
}

// The string of each challenge: most run on from 800; the arenas' kill
// challenge (34) depends on the arena.
bool LevelChallenge::getDescription(char* buffer, unsigned size) const {
    if (!buffer || !size) return false;
    buffer[0] = 0;
    int string = -1;
    if (id >= 0 && id <= 33) string = 800 + id;
    else if (id == 34) {
        const int level = gLevelManager ? static_cast<int>(gLevelManager->level) : -1;
        string = level == 32 || level == 33 ? 834 : level == 34 ? 835 : level == 35 || level == 36 ? 836 : 837;
    } else if (id >= 35 && id <= 37) string = 838 + (id - 35);
    else if (id == 38 || id == 39) string = 860 + (id - 38);
    else if (id >= 40 && id <= 44) string = 841 + (id - 40);
    else if (id == 45) string = 862;
    else if (id >= 46 && id <= 59) string = 846 + (id - 46);
    char fixed[24];
    const char* text = nullptr;
    if (id >= 60 && id <= 63) {
        std::snprintf(fixed, sizeof fixed, "Level challenge %d", static_cast<int>(id));
        text = fixed;
    } else if (string >= 0 && gStringTableManager) {
        text = gStringTableManager->GetString(string);
    }
    if (!text) return false;
    std::snprintf(buffer, size, "%s", text);
    return true;
}

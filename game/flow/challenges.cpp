// The level challenges: the goals of the current level set, their
// completion, the reward bits, and the counters other parts count in.
#include <cstdio>
#include <cstring>

#include "flow/challenges.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/levelload.h"
#include "flow/levelmanager.h"
#include "script/frontend.h"
#include "player/combosfx.h"
#include "player/player.h"
#include "shell/StringTable.h"
#include "shell/shell.h"
#include "tSystem/sysStatus.h"

namespace {

// One set of goals: only the first count entries of ids are valid, and reward holds the bits
// granted once all of them are done. The unused entries are zero, and 0 is itself a real challenge
// id, so a walk over the list must stop at count and never at a zero.
struct ChallengeList {
    s32 ids[8];
    u32 count;
    u32 reward;
    u8 mask;  // which reward mask
};

// A count of 0 makes getLevelChallenges return 0 and leave the stored reward bits alone.
constexpr ChallengeList kNoList = {{}, 0, 0, 0};

// The list of a story level, or of an arena by its mode.
ChallengeList listFor(int level, bool savedGame) {
    // Some levels share the goals of the level before them and get a list of their own only when a
    // game is loaded or main_isNoInnMode() holds. Otherwise they return kNoList, and
    // addLevelChallenges then leaves the list in place, done marks included.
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
    // The two tables below have six rows and are indexed with level - 32, so this test must let
    // through levels 32 to 37 and no others. Level 34, for example, takes row 2: ids 42 to 45 in
    // kBodyCount, or 34 and 39 to 41 in kTimeAttack.
    if (!level_isArena(level)) return kNoList;
    static constexpr ChallengeList kBodyCount[6] = {
        {{35}, 1, 0x1, 0},          {{36, 37, 38}, 3, 0x2, 0},      {{42, 43, 44, 45}, 4, 0x4, 0},
        {{47, 48, 49, 38}, 4, 0x8, 0}, {{52, 53, 54, 55}, 4, 0x10, 0}, {{56, 57, 58, 59}, 4, 0x20, 0}};
    // These rows use mask 1, so their bits end up in fPlayer1SecretCodeFlags1. The last row grants
    // two bits at once, 0x20000 and 0x40000; level_rewardMovieId stops at the first of them in its
    // table and so picks movie 47.
    static constexpr ChallengeList kTimeAttack[6] = {
        {{34}, 1, 0x8, 1},             {{34, 3}, 2, 0x20, 1},          {{34, 39, 40, 41}, 4, 0x100, 1},
        {{34, 44, 45, 46}, 4, 0x800, 1}, {{34, 50, 51, 46}, 4, 0x4000, 1}, {{34, 26, 23, 25}, 4, 0x60000, 1}};
    return Game::fArenaTimeAttack ? kTimeAttack[level - 32] : kBodyCount[level - 32];
}

// Every slot is cleared, not just those in use, because addLevelChallenges and
// resetLevelChallenges walk the whole array.
void emptyList(LevelManager& m) {
    for (LevelChallenge& c : m.challenges) c = {LevelChallenge::kNone, 0, 0};
    m.challengeCount = 0;
}


// A null handle, a handle without an object and an object of another class all give nullptr, so
// callers have one case to test. The class test has to come before the static_cast, which checks
// nothing itself.
Player* challengePlayer() {
    return gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
               ? static_cast<Player*>(gPlayer1Handle->obj)
               : nullptr;
}

// The player is busy while an animation command runs, a kill combo is under
// way, the combo effect plays or its words are shown: an announcement waits.
bool playerBusy(const Player& p) {
    return p.activeHeader || p.killComboStage != kKillComboNone || p.comboSfx.active || p.comboSfx.words.isRunning();
}

}  // namespace

// Unlike playerBusy, this does not look at killComboStage, so it can answer true in the middle of
// a kill combo while a pending announcement still waits.
bool level_playerIsFree() {
    const Player* p = challengePlayer();
    return p && !p->activeHeader && !p->comboSfx.active && !p->comboSfx.words.isRunning();
}

namespace {

// Whether the reward of the list is new: mask 0 first, else mask 1.
bool rewardIsNew(const u32 rewards[2]) {
    // A non-zero mask 0 decides alone, and mask 1 is looked at only when mask 0 is empty. New
    // means that none of the bits is owned yet: for 0x60000, owning either bit is enough to answer
    // false.
    if (rewards[0]) return !(rewards[0] & Game::fPlayer1SecretCodeFlags0);
    return rewards[1] && !(rewards[1] & Game::fPlayer1SecretCodeFlags1);
}

// Never returns null, because level_triggerChallengeEffectOLVA passes the result to a %s.
const char* challengeString(int id) {
    const char* s = gStringTableManager ? gStringTableManager->GetString(id) : nullptr;
    return s ? s : "";
}

}  // namespace

void LevelManager::initLevelChallenges() {
    emptyList(*this);
    challengeRewards[0] = challengeRewards[1] = 0;
    resetLevelChallengeVars();
}

// Besides filling out, this stores the list's reward bits in challengeRewards, so a call made just
// to read the ids changes them too.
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
        // getLevelChallenges has just stored the new reward bits and initLevelChallenges zeroes
        // both masks, so they are carried across the call. Reading them before the ids were
        // fetched would bring back the previous level's rewards.
        const u32 r0 = challengeRewards[0], r1 = challengeRewards[1];
        initLevelChallenges();
        challengeRewards[0] = r0;
        challengeRewards[1] = r1;
    } else if (main_isNoInnMode()) {
        initLevelChallenges();
    }
    for (u32 i = 0; i < n; i++) addLevelChallenge(ids[i]);
    checkLevelChallengeAlreadyAllDone();
    // What is done on entry must not count as newly done: resetLevelChallenges reopens the goals
    // that have newlyDone set, so clearing it here makes the present state the one a reset returns
    // to.
    for (LevelChallenge& c : challenges) c.newlyDone = 0;
}

bool LevelManager::addLevelChallenge(s32 id) {
    if (challengeCount >= kMaxChallenges) return false;
    // Goal 31 starts out done when fIdolCnt is already 3 or more. LevelChallenge::init applies the
    // same rule, so the two must change together.
    challenges[challengeCount++] = {id, (id == 31 && Game::fIdolCnt >= 3) ? 1u : 0u, 0};
    return true;
}

bool LevelManager::setLevelChallengeDone(s32 id, bool done, float delay) {
    // On a training level a goal cannot be completed, but it can still be cleared.
    if (done && level_isTrainingLevel()) return false;
    LevelChallenge* c = findLevelChallenge(id);
    if (!c) return false;
    // Only the change from open to done queues an announcement. There is a single pending slot, so
    // a goal finished before the last one was shown replaces it.
    if (!c->done && done) {
        pendingChallengeEffect = id;
        pendingChallengeDelay = delay;
    }
    c->done = done ? 1 : 0;
    if (done) c->newlyDone = 1;
    if (Game::fLevelChallengeDoneCnt != 255) Game::fLevelChallengeDoneCnt++;
    if (game.debug.textMessageOn && !IngameTextMessageDone(18) && Game::fLevelChallengeDoneCnt == 3 &&
        pendingMessage != 18 && !level_isArena(level))
        postTextMessage(18, delay + 0.25f);
    return true;
}

// index is written only when the id is found, so a caller must test the returned pointer before
// using it.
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
    // Without this test an empty list would fall through the loop and count as complete.
    if (!challengeCount) return false;
    for (u32 i = 0; i < challengeCount; i++)
        if (!challenges[i].done) return false;
    return true;
}

void LevelManager::setLevelChallengeRewards(u32 bits, u8 which) {
    if (which < 2) challengeRewards[which] = bits;
}

// When the player already owns the level's reward bit, all its goals are marked done without
// setting newlyDone or queuing an announcement. The list must be filled first, since the loop runs
// to challengeCount.
bool LevelManager::checkLevelChallengeAlreadyAllDone() {
    u32 bit = 0;
    // These levels and bits repeat the cases of listFor from 13 to 28, so a bit changed there must
    // change here too. Levels 2 to 6 and the arenas take the default and keep their goals open.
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

u8 level_rewardMovieId(u32 mask1) {
    static constexpr struct {
        u32 bit;
        u8 movie;
    } kMovies[] = {{0x8, 49}, {0x20, 39}, {0x100, 41}, {0x800, 43}, {0x4000, 45}, {0x20000, 47}, {0x40000, 51}};
    for (const auto& m : kMovies)
        if (mask1 & m.bit) return m.movie;
    return 0;
}

// Grants the rewards by adding both masks to the player's flags, so earlier ones are kept. A
// result of 0 from level_rewardMovieId leaves latestUnlockedMovieId as it was.
void LevelManager::checkLevelChallengeRewards() {
    Game::fPlayer1SecretCodeFlags0 |= challengeRewards[0];
    Game::fPlayer1SecretCodeFlags1 |= challengeRewards[1];
    if (const u8 movie = level_rewardMovieId(challengeRewards[1])) Game::latestUnlockedMovieId = movie;
}

void LevelManager::resetLevelChallengeVars() {
    for (u32& v : challengeValues) v = 99999;
    challengeFlag = 0;
    std::memset(challengeCounters, 0, sizeof challengeCounters);
}

u8 LevelManager::raiseChallengeCounter(u32 pair) {
    u8& c = challengeCounter(pair);
    // Stops at 255, since a u8 would wrap to 0 on the next count.
    if (c < 255) c++;
    return c;
}

// Saves the first value of each pair in the second, from which resetLevelChallenges restores it. A
// pair of {5, 3} becomes {5, 5}; if it then counts up to {7, 5}, a reset gives {5, 5} again. Pair
// 2 is skipped in both places and must stay so in both.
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
    // Emptied before anything can fail, so that a caller ignoring the result, as
    // updateLevelChallenges does, still has a string to append to.
    buffer[0] = 0;
    int string = -1;
    // Id 7 gives string 807. Id 34 has four strings of its own, 834 to 837, which is why the ids
    // from 35 on are shifted and start at 838. Ids 38, 39 and 45 break the run and use 860 to 862.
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

void LevelChallenge::init(s32 challenge) {
    id = challenge;
    done = (challenge == 31 && Game::fIdolCnt >= 3) ? 1 : 0;
    newlyDone = 0;
}

// Changes this goal alone: unlike LevelManager::setLevelChallengeDone, it queues no announcement
// and counts nothing. Clearing the goal leaves newlyDone as it was.
void LevelChallenge::setDone(bool on, bool) {
    done = on ? 1 : 0;
    if (on) newlyDone = 1;
}

bool LevelManager::checkChallengeDone(u32 n) const { return n < challengeCount && challenges[n].done; }

void LevelManager::postChallengeEffect(s32 id, float delay) {
    pendingChallengeEffect = id;
    pendingChallengeDelay = delay;
}

// The pending announcement, once its delay has run out and the player is
// free: one goal's title and text, or, with the whole list done, the closing
// words, the reward and a pause until the player resumes.
bool LevelManager::checkPendingChallengeEffect() {
    pendingChallengeDelay -= game.frameTime;
    if (pendingChallengeDelay < 0.0f) pendingChallengeDelay = 0.0f;
    if (pendingChallengeDelay > 0.0f || pendingChallengeEffect == LevelChallenge::kNone) return false;
    Player* p = challengePlayer();
    // The pending id is kept here and the delay stays at 0, so the announcement appears on the
    // first call that finds the player free.
    if (!p || playerBusy(*p)) return false;
    ComboSfxSoundText& words = p->comboSfx.words;
    const bool arena = level_isArena(level);
    if (!checkAllChallengeDone()) {
        u32 index;
        if (findLevelChallenge(pendingChallengeEffect, &index)) {
            level_triggerChallengeEffectOLVA(index, words);
            game.pause(true, 99999.0f);
        }
    } else {
        words.clear();
        words.addSoundText(183, challengeString(908), 0.0f);
        words.addSoundText(kComboNoSound, challengeString(915), 1.0f);
        // Has to be asked before checkLevelChallengeRewards runs below, which sets these very bits
        // in the player's flags.
        const bool newReward = rewardIsNew(challengeRewards);
        if (!arena || newReward) {
            const int line = !arena ? 911 : Game::fArenaTimeAttack ? 909 : 910;
            words.addSoundText(471, challengeString(line), 2.0f);
            words.addSoundText(472, challengeString(916), 3.0f);
        }
        words.start();
        if (arena) {
            // In an arena only a flag is left for a later save, and only for a new reward;
            // elsewhere the save is requested at once and the flag dropped.
            if (autoSaver && autoSaver->isIdle() && newReward) arenaAutoSavePending = 1;
        } else if (autoSaver) {
            autoSaver->RequestAutoSave(3, 1.0f, kLevelNone);
            arenaAutoSavePending = 0;
        }
        game.pause(true, 99999.0f);
        if (!IngameTextMessageDone(16) && pendingMessage != 16 && !arena) postTextMessage(16, 0.25f);
        checkLevelChallengeRewards();
    }
    pendingChallengeEffect = LevelChallenge::kNone;
    return true;
}

u32 level_breakChallengeLines(const char* text, char lines[kChallengeMaxLines + 1][kChallengeLineChars + 1]) {
    constexpr size_t kLine = kChallengeLineChars;
    u32 count = 0;
    const size_t length = std::strlen(text);
    size_t at = 0;
    while (at < length && count <= kChallengeMaxLines) {
        size_t take = length - at < kLine ? length - at : kLine;
        size_t next = at + take;
        // For "Kill 50 monsters in under a minute" the first 25 characters end after "under"; the
        // last space among them is the 20th character, so the line is "Kill 50 monsters in " and
        // the next starts at "under". The space stays at the end of its line.
        if (length - at > kLine - 1 && count < kChallengeMaxLines) {
            // Cut after the last space; a run of 25 without one is cut at 25.
            for (size_t i = take; i > 0; i--)
                if (text[at + i - 1] == ' ') {
                    take = i;
                    next = at + i;
                    break;
                }
        } else {
            // Ends the loop after this line. On the eighth line take is still at most 25, so text
            // beyond that is dropped.
            next = length;
        }
        std::memcpy(lines[count], text + at, take);
        lines[count][take] = 0;
        count++;
        at = next;
    }
    return count;
}

void level_triggerChallengeEffectOLVA(unsigned index, ComboSfxSoundText& words) {
    const LevelChallenge* c = gLevelManager ? gLevelManager->getNthLevelChallenge(index) : nullptr;
    char description[128];
    // Returning here leaves words untouched, so whatever they held stays.
    if (!c || !c->getDescription(description, 127)) return;
    char title[64];
    std::snprintf(title, sizeof title, "%s %d", challengeString(918), static_cast<int>(index + 1));
    words.clear();
    words.addSoundText(182, title, 0.0f);
    char lines[kChallengeMaxLines + 1][kChallengeLineChars + 1];
    const u32 n = level_breakChallengeLines(description, lines);
    // The list holds the title and seven lines; an eighth line is dropped.
    for (u32 i = 0; i < n && i < kChallengeMaxLines; i++)
        words.addSoundText(i == 0 ? 182 : 12, lines[i], static_cast<float>(i + 1));
    words.start();
}

// The debug listing: each goal and whether it is done.
void LevelManager::updateLevelChallenges() {
    if (!game.debug.debugLevelChallenge) return;
    sysStatus::Print("Level Challenges\n\n");
    for (u32 i = 0; i < challengeCount; i++) {
        // getDescription may fill 128 of the 160 bytes, which leaves room for the " X" appended
        // below.
        char line[160];
        challenges[i].getDescription(line, 128);
        if (challenges[i].done) std::strcat(line, " X");
        sysStatus::Print("%s\n", line);
    }
}

// A round in the first arena driven by the pad alone: its script answers the
// mode question with time attack, the round's clock runs while the player
// walks up to its one enemy and cuts it down with his sword, and the game
// meets the arena's only goal (challenge 34). Its closing words pause the
// game while they show, one after another in the frozen picture. Once they
// are done the pause ends, the round ends, and the new best time is
// announced in the player's sound words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/demo_level.h"
#include "fixtures/demo_text.h"
#include "fixtures/script_writer.h"
#include "collis/mscai.h"
#include "common/pad_fixture.h"
#include "flow/game.h"
#include "game/flow/demo_arena_run.h"
#include "game/flow/demo_level_fixture.h"
#include "npc/npc.h"
#include "player/combosfx.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Fields of the pad: the stick up from kWalk (toward the enemy, who comes
// for him) to kStand, the right stick raising the lock beam at kBeam, and
// the attack key every kSwingEvery fields from kFirstSwing to kLastSwing.
constexpr u64 kWalk = 60, kStand = 100, kBeam = 110, kFirstSwing = 130, kSwingEvery = 16, kLastSwing = 700;
constexpr u64 kGiveUp = 1200;  // the closing words take some 250 fields after the fall
// The closing words' first two, each looked at once it has faded in, in the
// fields after the pause began.
constexpr u64 kFirstWordLook = 30, kSecondWordLook = 80;

struct ArenaRun {
    u64 startField = 0, overField = 0;
    int modeState = 0;
    s32 timeAttack = -1;
    bool enemySeen = false;
    float bestTime = 0.0f;
    std::string words[2];
    bool wordsRunning = false;
    u64 allDeadField = 0;
    float clockAtFall = 0.0f;
    u64 pausedField = 0;          // the closing words' pause, after the fall
    float clockAtPause = 0.0f;
    std::string closing;          // the closing words' first line
    bool timeAttackDone = false;  // challenge 34: every enemy dead within the arena's limit
    u64 doneField = 0;
    u32 killsAtDone = 0;  // the arena's kill count (its challenge counter) then
    float enemyHpAtStart = 0.0f;
    std::vector<u32> firstWord, secondWord;  // the frames on show while they are shown
    int width = 0, height = 0;
} gRun;

std::vector<u32> frameOnShow() {
    std::vector<u32> f;
    for (int y = 0; y < demotest::frameHeight(); y++)
        for (int x = 0; x < demotest::frameWidth(); x++) f.push_back(demotest::shownPixel(x, y));
    return f;
}

void hook() {
    ArenaRun& r = gRun;
    const u64 field = demotest::levelField();
    LevelManager& lm = game.levelManager;
    if (!r.startField && Game::fArenaGameStarted) {
        r.startField = field;
        r.modeState = lm.arenaModeState;
        r.timeAttack = Game::fArenaTimeAttack;
    }
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        if (h->obj->objClass != kObjNpc) continue;
        if (!r.enemySeen) r.enemyHpAtStart = static_cast<Npc*>(static_cast<Obj3D*>(h->obj))->life.hitPoints;
        r.enemySeen = true;
    }
    if (!r.overField && Game::fArenaGameOver) {
        r.overField = field;
        r.bestTime = Game::fArenaBestTimes[0];
        if (Player* p = demotest::player()) {
            const ComboSfxSoundText& w = p->comboSfx.words;
            r.wordsRunning = w.isRunning();
            for (int i = 0; i < 2 && i < w.count; i++) r.words[i] = w.texts[i];
        }
    }
    if (!r.allDeadField && r.startField && mscai_npcAllDeadAndNotMoving()) {
        r.allDeadField = field;
        r.clockAtFall = Game::fArenaTimeAttackTimer;
    }
    if (r.allDeadField && !r.pausedField && !r.overField && (game.stateFlags & 1)) {
        r.pausedField = field;
        r.clockAtPause = Game::fArenaTimeAttackTimer;
        if (Player* p = demotest::player())
            if (p->comboSfx.words.count) r.closing = p->comboSfx.words.texts[0];
    }
    if (!r.timeAttackDone)
        if (const LevelChallenge* c = lm.findLevelChallenge(34)) {
            r.timeAttackDone = c->done != 0;
            if (r.timeAttackDone) {
                r.doneField = field;
                r.killsAtDone = lm.challengeCounter(LevelManager::kCounterKills);
            }
        }
    // The closing words in the frozen picture: the frames on show are drawn
    // over the few fields before each look.
    if (r.pausedField) {
        const u64 since = field - r.pausedField;
        for (u64 look : {kFirstWordLook, kSecondWordLook})
            if (since + 4 >= look && since < look) demotest::drawNextField();
        if (since == kFirstWordLook) {
            r.firstWord = frameOnShow();
            demotest::keepPicture("VORUNDEL_SHOTS", "arena-closing-word1.png");
        }
        if (since == kSecondWordLook) {
            r.secondWord = frameOnShow();
            demotest::keepPicture("VORUNDEL_SHOTS", "arena-closing-word2.png");
        }
        r.width = demotest::frameWidth(), r.height = demotest::frameHeight();
    }
    if ((r.overField && field > r.overField + 2) || field >= kGiveUp) demotest::endLevel();
}

}  // namespace

TEST(DemoArena, TheRoundEndsWithItsBestTimeShown) {
    gRun = ArenaRun{};
    const float bestBefore = Game::fArenaBestTimes[0];
    Game::fArenaBestTimes[0] = 6000.0f;
    using padtest::input;
    std::vector<fixtures::PadScriptStep> pad = {{kWalk, 0, 0, input(0, 0x80, 0x00)},
                                                {kStand, 0, 0, input(0)},
                                                {kBeam, 0, 0, input(0, 0x80, 0x80, 0x80, 0x00)},
                                                {kBeam + 10, 0, 0, input(0)}};
    for (u64 f = kFirstSwing; f < kLastSwing; f += kSwingEvery) {
        pad.push_back({f, 0, 0, input(kPadCross)});
        pad.push_back({f + 3, 0, 0, input(0)});
    }
    const int rc = demotest::runArena1(hook, false, pad);
    const ArenaRun r = gRun;
    gRun = ArenaRun{};
    Game::fArenaBestTimes[0] = bestBefore;
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(r.enemySeen);
    ASSERT_GT(r.startField, 0u) << "the mode question was not answered";
    EXPECT_EQ(r.modeState, 2);
    EXPECT_EQ(r.timeAttack, 1) << "the script chose time attack";
    ASSERT_GT(r.allDeadField, r.startField) << "the arena's enemy did not fall";
    EXPECT_GT(r.enemyHpAtStart, 0.0f);
    // The game, not the test, met the goal: as the enemy fell, well within the minute.
    ASSERT_TRUE(r.timeAttackDone) << "felled within the minute: challenge 34";
    EXPECT_LE(r.doneField, r.allDeadField + 2);
    EXPECT_EQ(r.killsAtDone, 1u) << "the kill counted";
    EXPECT_LT(r.clockAtFall, 60.0f);
    // The whole list done: the closing words pause the game, and the clock
    // stands still until they are done and the pause ends.
    ASSERT_GT(r.pausedField, r.allDeadField) << "the closing words did not pause the game";
    EXPECT_EQ(r.closing, "ALL CHALLENGES DONE");
    ASSERT_GT(r.overField, r.pausedField) << "the round did not end once the closing words were done";
    EXPECT_GE(r.overField - r.pausedField, 200u) << "the round ended while the closing words showed";
    // The clock ran on through the quarter second before the words (and the
    // swing he was in the middle of: they wait for him), not during them.
    EXPECT_GE(r.bestTime, r.clockAtFall);
    EXPECT_LT(r.bestTime, r.clockAtFall + 1.5f);
    EXPECT_NEAR(r.bestTime, r.clockAtPause, 0.05f);
    EXPECT_EQ(r.words[0], "BEST TIME");
    char shown[16];
    arena_formatTime(r.bestTime, shown, sizeof shown);
    EXPECT_EQ(r.words[1], shown);
    EXPECT_TRUE(r.wordsRunning);
    // On the picture: while the game stands still, the first closing word
    // gives way to the second, and nothing else changes: every pixel that
    // differs lies in the words' band across the lower middle of the frame.
    ASSERT_EQ(r.firstWord.size(), r.secondWord.size());
    ASSERT_FALSE(r.firstWord.empty());
    int changed = 0, top = r.height, bottom = -1, left = r.width, right = -1;
    for (int y = 0; y < r.height; y++)
        for (int x = 0; x < r.width; x++) {
            const size_t i = static_cast<size_t>(y * r.width + x);
            if (r.firstWord[i] == r.secondWord[i]) continue;
            changed++;
            top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
        }
    EXPECT_GT(changed, 200) << "the closing words are not on the picture";
    EXPECT_GT(top, r.height * 3 / 4) << top;
    EXPECT_LT(bottom - top, 24) << top << ".." << bottom;
    EXPECT_GT(left, r.width / 4) << left;
    EXPECT_LT(right, r.width * 3 / 4) << right;
}

}  // namespace VORUNDEL_TEST_FILE

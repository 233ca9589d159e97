// A round in the first arena: its script answers the mode question with time
// attack, the round's clock runs until its one enemy is dead, the arena's
// only goal (challenge 34) is met, and its closing words pause the game while
// they show. Once they are done the pause ends, the round ends, and the new
// best time is announced in the player's sound words.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/demo_level.h"
#include "fixtures/demo_text.h"
#include "fixtures/script_writer.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "game/flow/demo_arena_run.h"
#include "game/flow/demo_level_fixture.h"
#include "npc/npc.h"
#include "player/combosfx.h"
#include "player/player.h"

namespace {

constexpr u64 kFell = 60;     // the test fells the arena's enemy once the round runs this long
constexpr u64 kGiveUp = 600;  // the closing words take some 250 fields after the fall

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
} gRun;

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
        r.enemySeen = true;
        Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
        if (r.startField && field >= r.startField + kFell && n->life.hitPoints > 0.0f) n->life.setHitPoint(0.0f);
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
        if (const LevelChallenge* c = lm.findLevelChallenge(34)) r.timeAttackDone = c->done != 0;
    if ((r.overField && field > r.overField + 2) || field >= kGiveUp) demotest::endLevel();
}

}  // namespace

TEST(DemoArena, TheRoundEndsWithItsBestTimeShown) {
    gRun = ArenaRun{};
    const float bestBefore = Game::fArenaBestTimes[0];
    Game::fArenaBestTimes[0] = 6000.0f;
    const int rc = demotest::runArena1(hook, false);
    const ArenaRun r = gRun;
    gRun = ArenaRun{};
    Game::fArenaBestTimes[0] = bestBefore;
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(r.enemySeen);
    ASSERT_GT(r.startField, 0u) << "the mode question was not answered";
    EXPECT_EQ(r.modeState, 2);
    EXPECT_EQ(r.timeAttack, 1) << "the script chose time attack";
    ASSERT_GT(r.allDeadField, r.startField + kFell) << "the arena's enemy did not fall";
    EXPECT_TRUE(r.timeAttackDone) << "felled within the minute: challenge 34";
    // The whole list done: the closing words pause the game, and the clock
    // stands still until they are done and the pause ends.
    ASSERT_GT(r.pausedField, r.allDeadField) << "the closing words did not pause the game";
    EXPECT_EQ(r.closing, "ALL CHALLENGES DONE");
    ASSERT_GT(r.overField, r.pausedField) << "the round did not end once the closing words were done";
    EXPECT_GE(r.overField - r.pausedField, 200u) << "the round ended while the closing words showed";
    // The clock ran on through the quarter second before the words, not during them.
    EXPECT_GE(r.bestTime, r.clockAtFall);
    EXPECT_LT(r.bestTime, r.clockAtFall + 0.5f);
    EXPECT_NEAR(r.bestTime, r.clockAtPause, 0.05f);
    EXPECT_EQ(r.words[0], "BEST TIME");
    char shown[16];
    arena_formatTime(r.bestTime, shown, sizeof shown);
    EXPECT_EQ(r.words[1], shown);
    EXPECT_TRUE(r.wordsRunning);
}

// The arena display on the demo disc: once the round of the first arena
// runs, its timer counts up and its body count goes from 0
// to 1 when the arena's enemy falls; two shots a few seconds apart show both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "fixtures/demo_level.h"
#include "fixtures/demo_models.h"
#include "fixtures/demo_text.h"
#include "fixtures/script_writer.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/flow/demo_arena_run.h"
#include "game/flow/demo_level_fixture.h"
#include "npc/npc.h"
#include "shell/hud.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr u64 kFirstShot = 90;  // fields after the round's start
constexpr u64 kFell = 150;
constexpr u64 kSecondShot = 240;
constexpr u64 kGiveUp = 800;

struct HudShot {
    u64 field = 0;
    s32 minutes = -1, seconds = -1, bodies = -1;
    int texts = 0;
    std::vector<u32> timerBox, countBox;
};

struct HudRun {
    u64 startField = 0;
    bool scrolls = false;
    HudShot first, second;
    bool ended = false;
} gRun;

// The pixels of a box of the 640 x 448 layout, in the frame.
std::vector<u32> box(int x0, int y0, int x1, int y1) {
    std::vector<u32> out;
    const int w = demotest::frameWidth(), h = demotest::frameHeight();
    for (int y = y0 * h / 448; y < y1 * h / 448; y++)
        for (int x = x0 * w / 640; x < x1 * w / 640; x++) out.push_back(demotest::drawnPixel(x, y));
    return out;
}

HudShot take(const ArenaHud& hud, u64 field, const char* name) {
    engWaitD1();
    HudShot s;
    s.field = field;
    s.minutes = hud.lastMinutes;
    s.seconds = hud.lastSeconds;
    s.bodies = hud.lastBodyCount;
    for (TextMessage* m : hud.messages)
        if (m && game.sfxManager.fontManager->IsMessage(m)) s.texts++;
    // The timer at (90, 32) and the body count at (90, 54), about their middles.
    s.timerBox = box(40, 20, 140, 44);
    s.countBox = box(30, 46, 150, 64);
    demotest::keepPicture("VORUNDEL_SHOTS", name, true);
    return s;
}

int differing(const std::vector<u32>& a, const std::vector<u32>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) n += a[i] != b[i];
    return n;
}

void hook() {
    HudRun& r = gRun;
    const u64 field = demotest::levelField();
    if (!r.startField && Game::fArenaGameStarted) r.startField = field;
    const ArenaHud* hud = game.sfxManager.arenaHud;
    if (!r.startField || !hud) {
        if (field >= kGiveUp) demotest::endLevel();
        return;
    }
    r.scrolls = hud->leftScroll && hud->rightScroll;
    const u64 t = field - r.startField;
    // The shots read the timer's and the body count's boxes only.
    if (t == 0 && !demotest::shotsAsked() && !std::getenv("VORUNDEL_SHOTS")) {
        const int w = demotest::frameWidth(), h = demotest::frameHeight();
        demotest::drawOnlyRectangle(30 * w / 640, 20 * h / 448, 150 * w / 640 - 1, 64 * h / 448 - 1);
    }
    if (t >= kFell)
        for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
            if (h->obj->objClass != kObjNpc) continue;
            Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
            if (n->life.hitPoints > 0.0f) n->life.setHitPoint(0.0f);
        }
    const bool drawn = demotest::levelRun().drawnInARow >= 3;
    if (t >= kFirstShot && !r.first.field) {
        if (drawn) r.first = take(*hud, field, "arena_hud_first.png");
        else demotest::drawNextField();
    }
    if (t >= kSecondShot && !r.second.field) {
        if (drawn) r.second = take(*hud, field, "arena_hud_second.png");
        else demotest::drawNextField();
    }
    if ((r.second.field || field >= kGiveUp) && !r.ended) {
        r.ended = true;
        demotest::endLevel();
    }
}

TEST(DemoArenaHud, TheTimerCountsAndTheBodyCountTakesTheKill) {
    gRun = HudRun{};
    const float bestBefore = Game::fArenaBestTimes[0];
    Game::fArenaBestTimes[0] = 6000.0f;
    // The kill meets the arena's goal: its reward is taken back after the run.
    const u32 flags0 = Game::fPlayer1SecretCodeFlags0, flags1 = Game::fPlayer1SecretCodeFlags1;
    const u8 movie = Game::latestUnlockedMovieId, done = Game::fLevelChallengeDoneCnt;
    const int rc = demotest::runArena1(hook, true);
    const HudRun r = gRun;
    gRun = HudRun{};
    Game::fArenaBestTimes[0] = bestBefore;
    Game::fPlayer1SecretCodeFlags0 = flags0;
    Game::fPlayer1SecretCodeFlags1 = flags1;
    Game::latestUnlockedMovieId = movie;
    Game::fLevelChallengeDoneCnt = done;
    ASSERT_EQ(rc, 0);
    ASSERT_GT(r.startField, 0u) << "the round did not start";
    EXPECT_TRUE(r.scrolls) << "the scrolls were not made from models/menuscroll.mod";
    ASSERT_GT(r.first.field, 0u);
    ASSERT_GT(r.second.field, r.first.field);
    // Time attack: the clock counts up from the round's start, 60 fields a second.
    EXPECT_EQ(r.first.minutes, 0);
    EXPECT_NEAR(r.first.seconds, static_cast<int>(kFirstShot / 60), 1);
    EXPECT_GT(r.second.minutes * 60 + r.second.seconds, r.first.minutes * 60 + r.first.seconds);
    EXPECT_EQ(r.first.bodies, 0);
    EXPECT_EQ(r.second.bodies, 1);
    // Timer, body count, the challenge's title and the best time.
    EXPECT_EQ(r.first.texts, 4);
    EXPECT_EQ(r.second.texts, 4);
    // The shots show it: the timer's digits and the count changed.
    EXPECT_GT(differing(r.first.timerBox, r.second.timerBox), 10);
    EXPECT_GT(differing(r.first.countBox, r.second.countBox), 10);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

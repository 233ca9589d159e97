// The demo enemy's fight in the ruins, driven by the pad: the player walks
// into the start box, which lets it in, and toward it while it faces him; it
// sees him from afar, shouts its get-him bark as its alert state goes to 3
// and its main thread takes its combat stance; it runs (18) to him and moves
// about him (steps or jumps aside); it blocks his swings (13); its sweep
// takes his hit points; his blows stagger it (500 to 537) and the killing
// blow leaves it dead: posture 2, its record's dead bit, its main thread in
// step 3 and the level's kill count 1. A second run gives the same frames.
// When he walks up behind it instead (by the stick, straight on from the
// start box while it walks its patrol away from him), it notices him close
// behind it, well past the 100 degrees a run would allow, and turns to him on
// the spot (25 or 26).
// VORUNDEL_FIGHT_SHOTS=DIR keeps a picture of the frame at each stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "collis/msc.h"
#include "common/pad_fixture.h"
#include "fixtures/demo_weapon_anims.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "host/display.h"
#include "npc/npc.h"
#include "npc/npc_main.h"
#include "obj/path.h"
#include "player/player.h"
#include "sound/sound.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;
// Once the start box has let it in, he walks toward it by the stick while
// it faces him (within kFacingHim) and he is farther than kSeen: beyond its
// zone. He stops once it sees him.
constexpr float kSeen = 5.0f, kFacingHim = 0.6f;
// Fields: the run gives up at kGiveUp; it settles kSettle once dead.
constexpr u64 kGiveUp = 2400, kSettle = 10;
// His swings once it stands within kInReach: one every kEvery fields, and a
// pause of at most kPause fields once it has blocked one.
// Once it has hurt him, within kStepIn he steps in to it (their bodies keep
// them about 1.5 apart).
constexpr u64 kEvery = 16, kPause = 200;
constexpr float kInReach = 1.7f, kStepIn = 4.0f;
// The turn's run: from the start box he walks straight on toward this spot,
// beyond the enemy's place as its patrol leads it away from him.
constexpr float kPastIt[2] = {0.0f, -6.0f};

enum Stage { kStageBark, kStageRun, kStageTurn, kStageBlock, kStageHurt, kStageStagger, kStageDead, kStages };
const char* const kStageNames[kStages] = {"bark", "run", "turn", "block", "hurt", "stagger", "dead"};

// One field of the fight, as both runs must repeat it.
struct Frame {
    u32 alert, mainStep, anim, action, posture;
    float enemyHp, playerHp, x, z;
    bool operator==(const Frame& o) const {
        return alert == o.alert && mainStep == o.mainStep && anim == o.anim && action == o.action &&
               posture == o.posture && enemyHp == o.enemyHp && playerHp == o.playerHp && x == o.x && z == o.z;
    }
};

struct FightRun {
    int frame = 0;
    u64 placedField = 0;  // the field the start box let it in
    u64 alertField = 0, stanceField = 0;
    u64 lastSwing = 0, pauseFrom = 0;
    u64 stage[kStages] = {};
    bool barked = false;          // a get-him bark was heard as it alerted
    std::vector<u32> moves;       // its movement threads (17 to 37) in the order it started them
    float playerHp = 0.0f, playerHpLow = 0.0f;
    u32 staggers = 0;
    bool recordDead = false;
    u32 mainStepDead = 0, kills = 0;
    u32 lastAction = 0;
    float turnedOff = -1.0f;  // once its first turn ends: the angle between its facing and him
    std::vector<Frame> frames;
    Stage stopAt = kStages;  // a run that ends once this stage is reached (kStages: at its death)
    bool fromBehind = false;     // the turn's run: he walks up behind it
    float offAtAlert = -1.0f;    // the angle between its facing and him as it alerts
} gRun;

std::string gShots;

// Its running behaviour thread's number (0 none).
u32 actionOf(Npc* n) {
    for (const _Thread& t : n->path.threads)
        if (t.inUse && &t != n->path.mainThread) return t.threadId;
    return 0;
}

// A get-him bark among the sounds asked for in the last seconds: a stream
// sound of the barks' ranges.
bool heardGetHim() {
    static const u16 kRanges[][2] = {{0x55, 0x59}, {0x61, 0x65}, {0x6E, 0x72}, {0x7C, 0x80}};
    for (const sndTrackedSound& t : game.soundManager.trackedSounds) {
        if (!(t.active & 1) || t.bank != 0xFFFF) continue;
        for (const auto& r : kRanges)
            if (t.index >= r[0] && t.index <= r[1]) return true;
    }
    return false;
}

void keepPicture(Stage s, u64 field) {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (gShots.empty() || !d) return;
    host::GsPicture pic;
    pic.width = static_cast<u32>(d->settings.width);
    pic.height = static_cast<u32>(d->settings.height);
    for (u32 y = 0; y < pic.height; y++)
        for (u32 x = 0; x < pic.width; x++)
            pic.pixels.push_back(demotest::shownPixel(static_cast<int>(x), static_cast<int>(y)) | 0xFF000000u);
    std::string error;
    char name[48];
    std::snprintf(name, sizeof name, "/fight_%s_%04u.png", kStageNames[s], static_cast<unsigned>(field));
    host::writePng(gShots + name, pic, &error);
}

void reached(Stage s, u64 field) {
    if (gRun.stage[s]) return;
    gRun.stage[s] = field;
    keepPicture(s, field);
}

void hook() {
    FightRun& r = gRun;
    r.frame++;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    Npc* n = demotest::demoEnemy();
    if (field >= kGiveUp) demotest::endLevel();
    if (!p) return;
    // By the stick into the start box, whose record lets it in.
    if (!r.placedField) {
        if (demotest::intoStartBox(p) && n && n->characterData) {
            r.placedField = field;
            r.playerHp = r.playerHpLow = p->life.hitPoints;
        }
        return;
    }
    if (!n || !n->characterData) return;
    // The turn's run: straight on up behind it, until it notices him.
    if (r.fromBehind && !r.alertField && n->alertState != kAlertCombat)
        demotest::runTo(p->getPosition(), kPastIt[0], kPastIt[1]);
    else if (r.fromBehind)
        demotest::letGo();
    // Toward it while it faces him (on its patrol), until it sees him: it
    // sees him ahead of it, beyond its zone.
    if (!r.alertField && n->alertState != kAlertCombat && !r.fromBehind) {
        const Point4d at = *n->getPosition();
        const float toHim = msc_getAngle(n->getPosition(), p->getPosition());
        if (msc_getAngleDiff(n->getFacing(), toHim) < kFacingHim &&
            msc_getXZDistance(p->getPosition(), n->getPosition()) > kSeen)
            demotest::runTo(p->getPosition(), at.x, at.z);
        else
            demotest::letGo();
    }
    if (r.alertField) {
        // The pad, once it has come to him: a swing every kEvery fields until
        // it blocks one; none while its sweep comes (until it hurts him, or
        // kPause fields); then on until it falls. Between swings the stick
        // turns him to it with a touch, else is let go.
        const float apart = msc_getXZDistance(p->getPosition(), n->getPosition());
        const bool close = apart < kInReach;
        if (r.stage[kStageBlock] && !r.pauseFrom) r.pauseFrom = field;
        const bool pausing = r.pauseFrom && !r.stage[kStageHurt] && field < r.pauseFrom + kPause;
        const float off = msc_getAngleDiff(p->getFacing(), msc_getAngle(p->getPosition(), n->getPosition()));
        if (close && !pausing && !r.fromBehind && field >= r.lastSwing + kEvery && off <= 0.3f) {
            host::padSetInput(0, 0, padtest::input(kPadCross));
            r.lastSwing = field;
        } else if (r.lastSwing && field < r.lastSwing + 3) {
            // the button held
        } else if (r.stage[kStageHurt] && !close && apart < kStepIn && !r.fromBehind) {
            // Once it has hurt him, a step in to his sword's reach.
            demotest::runTo(p->getPosition(), n->getPosition()->x, n->getPosition()->z);
        } else if (off > 0.3f && !r.fromBehind) {
            const float heading = msc_getAngle(p->getPosition(), n->getPosition());
            Camera* c = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
            const float rel = heading - (c ? c->getLookDir() : 0.0f);
            host::padSetInput(0, 0, padtest::input(0, static_cast<u8>(128.0f - 50.0f * std::sin(rel)),
                                                  static_cast<u8>(128.0f - 50.0f * std::cos(rel))));
        } else {
            demotest::letGo();
        }
    }
    if (r.stopAt < kStages && r.stage[r.stopAt] && (r.stopAt != kStageTurn || r.turnedOff >= 0.0f)) {
        // Far enough: nothing more is recorded while the level ends.
        demotest::endLevel();
        return;
    }
    const u32 a = actionOf(n);
    const u32 step = n->path.mainThread ? n->path.mainThread->step : 0;
    if (!r.alertField && n->alertState == kAlertCombat) {
        r.alertField = field;
        r.offAtAlert = msc_getAngleDiff(n->getFacing(), msc_getAngle(n->getPosition(), p->getPosition()));
        r.barked = heardGetHim();
        if (r.barked) reached(kStageBark, field);
    }
    if (!r.stanceField && step == 2) r.stanceField = field;
    if (a != r.lastAction && a >= 17 && a <= 37) r.moves.push_back(a);
    if (a == 18) reached(kStageRun, field);
    if (a == 25 || a == 26) reached(kStageTurn, field);
    else if (r.stage[kStageTurn] && r.turnedOff < 0.0f)
        r.turnedOff = msc_getAngleDiff(n->getFacing(), msc_getAngle(n->getPosition(), p->getPosition()));
    if (a == 13 && p->isAttacking()) reached(kStageBlock, field);
    if (p->life.hitPoints < r.playerHpLow) {
        r.playerHpLow = p->life.hitPoints;
        reached(kStageHurt, field);
    }
    if (a >= 500 && a <= 537 && a != r.lastAction) {
        r.staggers++;
        reached(kStageStagger, field);
    }
    r.lastAction = a;
    const Point4d* at = n->getPosition();
    r.frames.push_back(Frame{static_cast<u32>(n->alertState), step, n->anim, a, static_cast<u32>(n->posture),
                             n->life.hitPoints, p->life.hitPoints, at->x, at->z});
    if (!r.stage[kStageDead] && static_cast<u32>(n->posture) == 2) reached(kStageDead, field);
    if (r.stage[kStageDead] && field >= r.stage[kStageDead] + kSettle) {
        r.recordDead = n->checkLobBaseFlagBit(0x2);
        r.mainStepDead = step;
        r.kills = game.levelManager.challengeCounter(LevelManager::kCounterKills);
        demotest::endLevel();
    }
    if (field >= kGiveUp) demotest::endLevel();
}

// Each run starts from the random state and the stagger of the enemies'
// sight searches a boot of the console gives them; what they were before is
// put back afterwards.
FightRun fight(Stage stopAt = kStages, bool fromBehind = false) {
    const demotest::BootRandom boot;
    gRun = FightRun{};
    gRun.stopAt = stopAt;
    gRun.fromBehind = fromBehind;
    // His sword's animation sets, for his swings. Its checks look at the state (the shots aside).
    demotest::drawNoPictures();
    EXPECT_EQ(demotest::runRuins(hook, {}, fixtures::demoWeaponAnimSetFiles()), 0);
    return gRun;
}

}  // namespace

TEST(DemoEnemyFight, ItBarksRunsBlocksHurtsHimStaggersAndFallsDead) {
    if (const char* dir = std::getenv("VORUNDEL_FIGHT_SHOTS")) gShots = dir;
    const FightRun r = fight();
    gShots.clear();
    ASSERT_GT(r.placedField, 0u);
    ASSERT_GT(r.alertField, 0u) << "never alerted";
    EXPECT_TRUE(r.barked) << "no get-him bark as it alerted";
    ASSERT_GT(r.stanceField, 0u) << "its main thread never took its combat stance";
    EXPECT_GE(r.stanceField, r.alertField);
    // It runs to its zone first (it sees him from afar), then moves about
    // him: a step, or a jump aside.
    ASSERT_FALSE(r.moves.empty());
    EXPECT_EQ(r.moves.front(), 18u);
    bool stepped = false;
    for (u32 m : r.moves) stepped |= (m >= 21 && m <= 24) || m == 27 || m == 28;
    EXPECT_TRUE(stepped);
    EXPECT_GT(r.stage[kStageRun], 0u);
    EXPECT_GT(r.stage[kStageBlock], 0u) << "it never blocked his swing";
    EXPECT_GT(r.stage[kStageHurt], 0u) << "its blows never took his hit points";
    EXPECT_LT(r.playerHpLow, r.playerHp);
    EXPECT_GT(r.playerHpLow, 0.0f) << "he fell";
    EXPECT_GE(r.staggers, 1u) << "it never staggered";
    ASSERT_GT(r.stage[kStageDead], 0u) << "it never fell dead";
    EXPECT_GT(r.stage[kStageDead], r.stage[kStageStagger]);
    EXPECT_TRUE(r.recordDead);
    EXPECT_EQ(r.mainStepDead, 3u);
    EXPECT_EQ(r.kills, 1u);
    // The same pad script gives the same fight, field by field (the second
    // run, to keep the test short, until it blocks his swing).
    const FightRun again = fight(kStageBlock);
    ASSERT_GT(again.stage[kStageBlock], 0u);
    ASSERT_LE(again.frames.size(), r.frames.size());
    for (size_t i = 0; i < again.frames.size(); i++) ASSERT_TRUE(again.frames[i] == r.frames[i]) << "field " << i;
}

TEST(DemoEnemyFight, HeWalksUpBehindItAndItTurnsToHim) {
    // Short: the run ends at its turn.
    const FightRun r = fight(kStageTurn, true);
    ASSERT_GT(r.alertField, 0u) << "never alerted";
    // It notices him behind it, beyond the angle a run to him would turn through.
    EXPECT_GT(r.offAtAlert, 1.745329f);
    ASSERT_GT(r.stage[kStageTurn], 0u) << "it never turned to him";
    EXPECT_GE(r.stage[kStageTurn], r.stanceField);
    ASSERT_FALSE(r.moves.empty());
    EXPECT_TRUE(r.moves.front() == 25u || r.moves.front() == 26u) << r.moves.front();
    // The turn leaves it facing him.
    EXPECT_LT(r.turnedOff, 0.2f);
}

}  // namespace VORUNDEL_TEST_FILE

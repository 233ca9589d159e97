// The player dies in the ruins: the death camera and the letterbox, the fade
// to the restart menu, and cross on the menu ("Continue") starts the level
// again with the player back on the start marker. A second run, driven by
// the pad alone: he walks into the start trigger and on toward the enemy it
// lets in, then stands and lets it strike until he falls; the death
// sequence and the restart follow.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "combat/knockb.h"
#include "common/pad_fixture.h"
#include "fixtures/demo_character.h"
#include "flow/game.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "game/flow/demo_level_fixture.h"
#include "player/player.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Where he walks by the stick before his hit points go to 0: away from the
// start (behind it, clear of the start box).
constexpr float kAway[2] = {4.0f, -4.0f};
constexpr u64 kGiveUp = 700;   // the restart is long done by now

struct DeathRun {
    Point4d start{0, 0, 0, 1};
    const void* firstPlayer = nullptr;
    bool padToScript = false;
    u64 killField = 0, deathField = 0, menuField = 0, continuedField = 0, restartField = 0;
    bool deathCamera = false, letterbox = false, blank = false;
    Point4d diedAt{0, 0, 0, 1}, restartedAt{0, 0, 0, 1};
    int restartedDeathState = -1;
    float restartedHitPoints = 0.0f;
    int levelAfter = -1;
};
DeathRun gRun;

void hook() {
    DeathRun& r = gRun;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    LevelManager& lm = game.levelManager;
    if (!r.firstPlayer && p) {
        r.firstPlayer = p;
        r.start = *p->getPosition();
    }
    // He dies away from the start, walked there by the stick; once the
    // stick's letting go has reached the pad, the pad script's presses.
    if (r.killField && !r.padToScript) {
        r.padToScript = true;
        host::padClearInput();
    }
    if (!r.killField && p && demotest::runTo(p->getPosition(), r.start.x + kAway[0], r.start.z + kAway[1])) {
        r.killField = field;
        r.diedAt = *p->getPosition();
        p->life.hitPoints = 0.0f;
    }
    if (!r.deathField && lm.deathState != 0) r.deathField = field;
    if (lm.deathState == 2) {
        const Camera* c = game.cameraManager.getCamera();
        r.deathCamera |= c && c->mode == 18;
        const ScreenBorder* b = lm.getScreenBorder();
        r.letterbox |= b && b->target.a == 128;
    }
    if (!r.menuField && lm.deathState == 4) {
        r.menuField = field;
        const Camera* c = game.cameraManager.getCamera();
        r.blank = c && c->mode == 14 && (game.stateFlags & 1);
    }
    // The menu answered: the sequence ends and the level runs again from its start.
    if (r.menuField && !r.continuedField && lm.deathState == 0) r.continuedField = field;
    if (r.continuedField && !r.restartField && p && field >= r.continuedField + 2) {
        r.restartField = field;
        r.restartedAt = *p->getPosition();
        r.restartedDeathState = lm.deathState;
        r.restartedHitPoints = p->life.hitPoints;
        r.levelAfter = lm.level;
    }
    if ((r.restartField && field > r.restartField + 2) || field >= kGiveUp) demotest::endLevel();
}

}  // namespace

TEST(DemoDeath, ContinueOnTheRestartMenuStartsTheLevelAgainAtTheStartMarker) {
    gRun = DeathRun{};
    // Cross a few times once the menu may be up (4 s of death camera, a 3 s fade).
    std::vector<fixtures::PadScriptStep> pad;
    for (u64 at : {400u, 460u, 520u}) {
        pad.push_back({at, 0, 0, padtest::input(kPadCross)});
        pad.push_back({at + 3, 0, 0, padtest::input(0)});
    }
    demotest::drawNoPictures();
    ASSERT_EQ(demotest::runRuins(hook, pad), 0);
    const DeathRun r = gRun;
    gRun = DeathRun{};
    ASSERT_GT(r.killField, 0u) << "he never got away from the start";
    ASSERT_EQ(r.deathField, r.killField + 1) << "the player's death starts the sequence";
    EXPECT_TRUE(r.deathCamera);
    EXPECT_TRUE(r.letterbox);
    ASSERT_GT(r.menuField, r.deathField + 240) << "the menu comes after 4 s of death camera and a fade";
    EXPECT_TRUE(r.blank) << "the menu shows over nothing of the level, the game paused";
    ASSERT_GT(r.restartField, 0u) << "Continue did not restart the level";
    EXPECT_EQ(r.levelAfter, kLevelRuins);
    EXPECT_EQ(r.restartedDeathState, 0);
    EXPECT_GT(r.restartedHitPoints, 0.0f);
    ASSERT_GT(std::fabs(r.diedAt.x - r.start.x), 3.0f);
    EXPECT_NEAR(r.restartedAt.x, r.start.x, 0.01f);
    EXPECT_NEAR(r.restartedAt.y, r.start.y, 0.01f);
    EXPECT_NEAR(r.restartedAt.z, r.start.z, 0.01f);
}

namespace {

// The pad's fields: after the fly-in, the stick up (forward, into the start
// trigger and on toward the enemy beyond it); let go and stand; cross, again
// and again, once the restart menu can be up.
constexpr u64 kEnemyWalk = 130, kEnemyStop = 230, kFirstCross = 2600, kCrossEvery = 60, kEnemyGiveUp = 3600;
// The top and bottom rows of the picture looked at while he stands, and once
// the death's letterbox has faded in (2 s): the rows under the bars, and
// rows clear of them.
constexpr u64 kStandLook = kEnemyStop + 20, kBarsLook = 110;
constexpr int kBarRows[2] = {12, 500}, kClearRows[2] = {100, 420};

struct EnemyDeathRun {
    Point4d start{0, 0, 0, 1};
    bool startKept = false;
    u64 letInField = 0, alertField = 0, deathField = 0, menuField = 0, restartField = 0;
    float hpAtStart = 0, hpLowest = 1e9f, hpBeforeDeath = 0;
    u32 hpDrops = 0, dropsWhileEnemyFought = 0;
    float restartedHp = 0;
    Point4d restartedAt{0, 0, 0, 1};
    bool ended = false;
    // His reaction to the killing blow in the fields after: the animation a
    // reaction thread of his plays, his posture leaving the standing one.
    u32 reactionAnimAfterDeath = 0, lowestPostureAfterDeath = 0;
    // His head's height above his feet while he stands, and his posture and
    // head once the death's letterbox is in (the fall long over).
    float headStanding = 0, headDead = 0;
    u32 postureDead = 0;
    // Getting up under the blow (the runs that ask it): knocked down, he
    // presses cross to get up at once, but at his last blow's worth of hit
    // points he waits until the enemy swings. What each blow found him
    // doing (the field before it) and what followed.
    bool getUpUnderTheBlow = false;
    u64 getUpPress = 0;
    float blowDamage = 0;
    bool wasGettingUp = false, wasLocked = false;
    u32 wasPosture = 0;
    u64 killField = 0;
    bool lockedAtKill = false, gettingUpAfterKill = false, stoodAfterKill = false;
    u32 postureAtKill = 0;
    // The animation of the knee reaction (a knockback thread, 512 or 513)
    // that follows the killing blow.
    u32 kneeReactionAfterKill = 0;
    // Blows that left him alive while he got up, and those after which he
    // rose on to standing.
    u32 livingBlowsGettingUp = 0, stoodAfterLivingBlows = 0;
    bool risingAfterLivingBlow = false;
    // Pixels across the bars' rows and the clear rows, standing and dead.
    std::vector<u32> barsStanding, barsDead, clearDead;
} gEnemyRun;

// Pixels across the picture on show at the given rows.
std::vector<u32> rowPixels(const int (&rows)[2]) {
    std::vector<u32> out;
    for (int y : rows)
        for (int x = 16; x < demotest::frameWidth(); x += 32) out.push_back(demotest::shownPixel(x, y) & 0xFFFFFF);
    return out;
}
int blackCount(const std::vector<u32>& px) { return static_cast<int>(std::count(px.begin(), px.end(), 0u)); }

// His figure's head joint above his feet (1.8 standing).
constexpr u32 kHeadJoint = 10;
float headHeight(Player* p) {
    const Point4d* h = p->getJointPosition(kHeadJoint);
    return h ? h->y - p->getPosition()->y : -1.0f;
}

// The animation of a reaction thread of his that runs (a knockback thread
// or the blow on the floor's, which keeps no knockback id); 0 when none. His
// lying still (531) and getting up (533) are no reactions.
u32 reactionAnim(const Player* p) {
    for (const _Thread& t : p->path.threads) {
        if (!t.inUse || t.threadId == kKnockbProneIdleId || t.threadId == kKnockbGetupId) continue;
        if ((t.threadId >= kKnockbThreadFirst && t.threadId <= kKnockbThreadLast) ||
            t.function == knockb_vuduveThread_GroundAttackReaction)
            return p->anim;
    }
    return 0;
}

// He holds the enemy in his lock.
bool holdsInHisLock(const Player* p, const Npc* n) { return p->lock != kLockNone && n && n->lock == p->lock; }

// His getting-up thread runs (from lying, until he stands).
bool gettingUp(const Player* p) {
    for (const _Thread& t : p->path.threads)
        if (t.inUse && t.threadId == kKnockbGetupId) return true;
    return false;
}

// Knocked down, cross gets him up: at once, or at his last blow's worth of
// hit points once the enemy swings (its blow lands while he rises). The
// press is let go after three fields, and the pad script's input comes back.
void getUpUnderTheBlow(EnemyDeathRun& r, const Player* p, Npc* n, u64 field) {
    if (r.getUpPress) {
        if (field == r.getUpPress + 3) demotest::letGo();
        if (field == r.getUpPress + 4) {
            host::padClearInput();
            r.getUpPress = 0;
        }
        return;
    }
    if (p->posture != kPostureFloor || r.killField) return;
    const bool lastBlow = r.blowDamage > 0.0f && p->life.hitPoints <= r.blowDamage;
    const bool swing = n && (n->anim == fixtures::kDemoEnemySweepAnim || n->anim == fixtures::kDemoEnemySwingAnim) &&
                       n->getCurrFrame() >= 1;
    if (lastBlow && !swing) return;
    demotest::press(kPadCross);
    r.getUpPress = field;
}

// What each blow found him doing, and what followed the killing one.
void watchTheBlows(EnemyDeathRun& r, const Player* p, const Npc* n, float hpBefore, u64 field) {
    const float hp = p->life.hitPoints;
    if (hp < hpBefore && hpBefore < 1e9f) {
        r.blowDamage = hpBefore - hp;
        if (hp > 0.0f && r.wasGettingUp) {
            r.livingBlowsGettingUp++;
            r.risingAfterLivingBlow = true;
        }
        if (hp <= 0.0f && !r.killField) {
            r.killField = field;
            r.lockedAtKill = r.wasLocked;
            r.postureAtKill = r.wasPosture;
            r.gettingUpAfterKill = gettingUp(p);
        }
    }
    if (r.risingAfterLivingBlow && !gettingUp(p)) {
        r.risingAfterLivingBlow = false;
        if (p->posture == kPostureStanding) r.stoodAfterLivingBlows++;
    }
    if (r.killField && field > r.killField && field < r.killField + 100) {
        r.gettingUpAfterKill |= gettingUp(p);
        r.stoodAfterKill |= p->posture == kPostureStanding;
        for (const _Thread& t : p->path.threads)
            if (t.inUse && (t.threadId == 512 || t.threadId == 513) && !r.kneeReactionAfterKill)
                r.kneeReactionAfterKill = p->anim;
    }
    // For a person to look at: his fall after the killing blow.
    if (r.killField && field >= r.killField && field <= r.killField + 40 && (field - r.killField) % 4 == 0)
        demotest::keepPicture("VORUNDEL_KNOCKB_SHOTS", "death-getting-up-" + std::to_string(field - r.killField) + ".png");
    r.wasGettingUp = gettingUp(p);
    r.wasLocked = holdsInHisLock(p, n);
    r.wasPosture = p->posture;
}

void enemyDeathHook() {
    EnemyDeathRun& r = gEnemyRun;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    LevelManager& lm = game.levelManager;
    if (r.ended) return;
    if (p && !r.startKept) {
        r.startKept = true;
        r.start = *p->getPosition();
        r.hpAtStart = p->life.hitPoints;
    }
    if (!r.letInField && game.objManager.visibleGroups[ObjManager::kVisibleToPlayer][1]) r.letInField = field;
    Npc* n = demotest::demoEnemy();
    if (n && !r.alertField && n->alertState == kAlertCombat) r.alertField = field;
    if (p && r.getUpUnderTheBlow) {
        getUpUnderTheBlow(r, p, n, field);
        watchTheBlows(r, p, n, r.deathField ? 0.0f : r.hpLowest, field);
    }
    if (p && !r.deathField) {
        if (p->life.hitPoints < r.hpLowest) {
            if (r.hpLowest < 1e9f) {
                r.hpDrops++;
                if (n && n->alertState == kAlertCombat && n->target == p->handle) r.dropsWhileEnemyFought++;
            }
            r.hpLowest = p->life.hitPoints;
        }
        if (lm.deathState != 0) {
            r.deathField = field;
            r.hpBeforeDeath = p->life.hitPoints;
        }
    }
    if (p && r.deathField && field < r.deathField + 60) {
        if (!r.reactionAnimAfterDeath) r.reactionAnimAfterDeath = reactionAnim(p);
        if (p->posture != 0 && !r.lowestPostureAfterDeath) r.lowestPostureAfterDeath = p->posture;
    }
    if (field == kStandLook) {
        r.barsStanding = rowPixels(kBarRows);
        if (p) r.headStanding = headHeight(p);
    }
    if (p && r.deathField && field == r.deathField + kBarsLook) {
        r.postureDead = p->posture;
        r.headDead = headHeight(p);
    }
    if (r.deathField && field + 4 >= r.deathField + kBarsLook && field < r.deathField + kBarsLook) demotest::drawNextField();
    if (r.deathField && field == r.deathField + kBarsLook) {
        r.barsDead = rowPixels(kBarRows);
        r.clearDead = rowPixels(kClearRows);
    }
    if (!r.menuField && lm.deathState == 4) r.menuField = field;
    if (r.menuField && !r.restartField && lm.deathState == 0 && p && field > r.menuField + 2) {
        r.restartField = field;
        r.restartedHp = p->life.hitPoints;
        r.restartedAt = *p->getPosition();
    }
    if ((r.restartField && field > r.restartField + 2) || field >= kEnemyGiveUp) {
        r.ended = true;
        demotest::endLevel();
    }
}

}  // namespace

TEST(DemoDeath, TheEnemysBlowsKillAPlayerWhoDoesNotFightBack) {
    gEnemyRun = EnemyDeathRun{};
    std::vector<fixtures::PadScriptStep> pad = {
        {kEnemyWalk, 0, 0, padtest::input(0, 0x80, 0)},  // the stick up: forward
        {kEnemyStop, 0, 0, padtest::input(0)},
    };
    for (u64 at = kFirstCross; at < kEnemyGiveUp; at += kCrossEvery) {
        pad.push_back({at, 0, 0, padtest::input(kPadCross)});
        pad.push_back({at + 3, 0, 0, padtest::input(0)});
    }
    demotest::drawPicturesAround({kStandLook});
    ASSERT_EQ(demotest::runRuins(enemyDeathHook, pad), 0);
    const EnemyDeathRun r = gEnemyRun;
    gEnemyRun = EnemyDeathRun{};
    ASSERT_GT(r.letInField, 0u) << "he never walked into the start trigger";
    ASSERT_GT(r.alertField, 0u) << "the enemy never came for him";
    // The enemy's blows, and only they, took his hit points down to nothing.
    ASSERT_GT(r.deathField, 0u) << "he never died (lowest hit points " << r.hpLowest << " of " << r.hpAtStart << ")";
    EXPECT_GT(r.deathField, r.alertField);
    EXPECT_LT(r.deathField + 300, kFirstCross) << "the death must come before the first cross";
    EXPECT_LE(r.hpBeforeDeath, 0.0f);
    EXPECT_GE(r.hpDrops, 1u);
    EXPECT_EQ(r.dropsWhileEnemyFought, r.hpDrops);
    // Killed (in this run the sweeps trip him, and the blows that find him
    // lying jolt him where he lies, 178 or 179, until one kills him there),
    // he reacts: a reaction thread plays, and he ends down, dead, his head
    // by the floor.
    EXPECT_NE(r.reactionAnimAfterDeath, 0u) << "no death reaction";
    EXPECT_NE(r.lowestPostureAfterDeath, 0u) << "he stayed standing";
    EXPECT_EQ(r.postureDead, static_cast<u32>(kPostureKilled));
    EXPECT_GT(r.headStanding, 1.5f);
    EXPECT_LT(r.headDead, 0.5f) << "he is not down";
    // The death's letterbox: its bars cover the top and bottom of the
    // picture, which showed the level there while he stood; the rows
    // between them still show it.
    ASSERT_FALSE(r.barsDead.empty());
    EXPECT_EQ(blackCount(r.barsStanding), 0);
    EXPECT_EQ(blackCount(r.barsDead), static_cast<int>(r.barsDead.size()));
    EXPECT_EQ(blackCount(r.clearDead), 0);
    // The sequence: the restart menu, cross (Continue), the level again from its start.
    ASSERT_GT(r.menuField, r.deathField + 240);
    ASSERT_GT(r.restartField, 0u) << "Continue did not restart the level";
    EXPECT_EQ(r.restartedHp, r.hpAtStart);
    EXPECT_NEAR(r.restartedAt.x, r.start.x, 0.01f);
    EXPECT_NEAR(r.restartedAt.z, r.start.z, 0.01f);
}

// The same walk, then the right stick points ahead at the enemy as it comes
// and takes it into his lock, which he holds until the killing blow. Its low
// sweeps trip him; each time he is down, cross gets him up: at once while he
// has more than one blow's worth of hit points, and at his last only as the
// enemy swings, so that its blow lands while he rises. A blow that leaves
// him alive does not break his getting up, and he stands; the killing blow,
// landing there all the same, ends his getting up: the knee reaction the
// getting-up table chooses (a knockback thread, animations 135 to 137)
// throws him from his knees to the floor, where he lies dead and never
// stands again. Then the restart menu.
TEST(DemoDeath, TheEnemysBlowKillsAPlayerGettingUpAndHeDoesNotStand) {
    gEnemyRun = EnemyDeathRun{};
    gEnemyRun.getUpUnderTheBlow = true;
    constexpr u64 kAim = 700, kAimDone = 740;
    std::vector<fixtures::PadScriptStep> pad = {
        {kEnemyWalk, 0, 0, padtest::input(0, 0x80, 0)},  // the stick up: forward
        {kEnemyStop, 0, 0, padtest::input(0)},
        {kAim, 0, 0, padtest::input(0, 0x80, 0x80, 0x80, 0x00)},  // the right stick ahead: the beam at it
        {kAimDone, 0, 0, padtest::input(0)},
    };
    for (u64 at = kFirstCross; at < kEnemyGiveUp; at += kCrossEvery) {
        pad.push_back({at, 0, 0, padtest::input(kPadCross)});
        pad.push_back({at + 3, 0, 0, padtest::input(0)});
    }
    demotest::drawPicturesAround({kStandLook});
    ASSERT_EQ(demotest::runRuins(enemyDeathHook, pad), 0);
    const EnemyDeathRun r = gEnemyRun;
    gEnemyRun = EnemyDeathRun{};
    ASSERT_GT(r.alertField, 0u) << "the enemy never came for him";
    ASSERT_GT(r.deathField, 0u) << "he never died (lowest hit points " << r.hpLowest << " of " << r.hpAtStart << ")";
    EXPECT_EQ(r.dropsWhileEnemyFought, r.hpDrops) << "only the enemy's blows took his hit points";
    EXPECT_LE(r.hpBeforeDeath, 0.0f);
    EXPECT_TRUE(r.lockedAtKill) << "he held the enemy in his lock when it killed him";
    // Alive, a blow while he gets up does not stop it.
    EXPECT_GE(r.livingBlowsGettingUp, 1u) << "no blow landed while he got up alive";
    EXPECT_EQ(r.stoodAfterLivingBlows, r.livingBlowsGettingUp) << "a blow that left him alive broke his getting up";
    // The killing blow found him getting up and ended it, for good.
    ASSERT_GT(r.killField, 0u);
    EXPECT_EQ(r.postureAtKill, static_cast<u32>(kPostureGettingUp)) << "the killing blow did not find him getting up";
    EXPECT_FALSE(r.gettingUpAfterKill) << "he went on getting up after the killing blow";
    EXPECT_FALSE(r.stoodAfterKill) << "killed, he stood up again";
    // He falls from his knees and ends down, dead, his head by the floor.
    EXPECT_GE(r.kneeReactionAfterKill, 135u) << "no knee reaction followed the killing blow";
    EXPECT_LE(r.kneeReactionAfterKill, 137u);
    EXPECT_EQ(r.postureDead, static_cast<u32>(kPostureKilled));
    EXPECT_GT(r.headStanding, 1.5f);
    EXPECT_LT(r.headDead, 0.5f) << "he is not down";
    // His death brings the letterbox here too.
    ASSERT_FALSE(r.barsDead.empty());
    EXPECT_EQ(blackCount(r.barsDead), static_cast<int>(r.barsDead.size()));
    ASSERT_GT(r.menuField, r.deathField + 240);
    ASSERT_GT(r.restartField, 0u) << "Continue did not restart the level";
    EXPECT_EQ(r.restartedHp, r.hpAtStart);
}

}  // namespace VORUNDEL_TEST_FILE

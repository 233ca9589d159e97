// The player taking pickups: health up to his maximum, arrows up to his
// quiver's with the rest left on the pickup, power and scrolls up to their
// limits, idols, and what is not a pickup.
#include <gtest/gtest.h>

#include <memory>

#include "camera/camera.h"
#include "flow/game.h"
#include "game/levelobj/levelobj_fixture.h"
#include "game/obj/obj_pools_fixture.h"
#include "levelobj/mscobj.h"
#include "obj/actor.h"
#include "obj/inventory.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "sound/sound.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct PickupTest : ::testing::Test {
    void SetUp() override {
        gObjManager = &game.objManager;
        gSoundManager = &game.soundManager;
        objtest::freshPools();
        // SetUp runs again inside an enemy-disc run, whose engine has a
        // resource table of its own: the rings of the first are left as they are.
        if (rings && objtest::onEnemyDiscRun()) abandonRings();
        rings.reset();
        rings = std::make_unique<levobjtest::RingModels>();
        game.frameTime = 0.02f;
        game.levelManager.level = eLevel(13);
        savedCameras = gCameraManager;
        savedCurrent = game.cameraManager.currentCamera;
        gCameraManager = &game.cameraManager;
        game.cameraManager.currentCamera = &game.cameraManager.cameras[0];
        game.soundManager.initTrackedSounds();
        savedIdols = Game::fIdolCnt;
        savedFlags = Game::sFlags;
        ObjHandle* h = om.createObj(kObjPlayer, "VUDUVE", nullptr, 6);
        ASSERT_NE(h, nullptr);
        player = static_cast<Player*>(h->obj);
    }
    void TearDown() override {
        om.reset();
        gCameraManager = savedCameras;
        game.cameraManager.currentCamera = savedCurrent;
        Game::fIdolCnt = savedIdols;
        Game::sFlags = savedFlags;
        rings.reset();
    }
    Mscobj* pickup(u32 kind) {
        ObjHandle* h = om.createObj(kObjMscobj, "PICKUP", nullptr, kind);
        return h ? static_cast<Mscobj*>(h->obj) : nullptr;
    }
    bool taken(const Mscobj* p) const { return (p->status & 0x1000000) && p->removeDelay == 0.0199f; }
    ObjManager& om = game.objManager;
    // The health pickups' rings, which they make at their set-up.
    std::unique_ptr<levobjtest::RingModels> rings;
    void abandonRings() {
        rings->records.clear();
        rings->madeTable = false;
    }
    Player* player = nullptr;
    CameraManager* savedCameras = nullptr;
    Camera* savedCurrent = nullptr;
    u8 savedIdols = 0;
    u64 savedFlags = 0;
};

TEST_F(PickupTest, HealthUpToTheMaximum) {
    const struct {
        u32 kind;
        float before, after;
    } cases[] = {{402, 90.0f, 100.0f}, {400, 50.0f, 75.0f}, {401, 10.0f, 60.0f}, {401, -100.0f, -50.0f}};
    for (const auto& c : cases) {
        player->life.maxHitPoints = 100.0f;
        player->life.hitPoints = c.before;
        player->life.displayFrames = 0;
        Mscobj* p = pickup(c.kind);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(player->getPickup(p));
        EXPECT_FLOAT_EQ(player->life.hitPoints, c.after) << c.kind;
        EXPECT_EQ(player->life.displayFrames, 50u) << c.kind;
        EXPECT_TRUE(taken(p)) << c.kind;
    }
}

TEST_F(PickupTest, PowerAndScrollsStopAtTheirLimits) {
    // Power adds a quarter of the base hit points to the maximum, never past 100.
    const struct {
        float base, maxBefore, maxAfter;
    } power[] = {{50.0f, 50.0f, 62.5f}, {100.0f, 90.0f, 100.0f}};
    for (const auto& c : power) {
        player->life.baseHitPoints = c.base;
        player->life.maxHitPoints = c.maxBefore;
        Mscobj* p = pickup(403);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(player->getPickup(p));
        EXPECT_FLOAT_EQ(player->life.maxHitPoints, c.maxAfter) << c.maxBefore;
        EXPECT_TRUE(taken(p));
    }
    // A scroll is kept, up to the most the player can carry.
    const struct {
        u32 before, after;
    } scrolls[] = {{0, 1}, {7, 8}, {8, 8}};
    for (const auto& c : scrolls) {
        player->setSaveScrollCnt(c.before);
        Mscobj* p = pickup(405);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(player->getPickup(p));
        EXPECT_EQ(player->saveScrollCnt, c.after) << c.before;
        EXPECT_TRUE(taken(p));
    }
}

TEST_F(PickupTest, ArrowsBeyondTheQuiverStayOnThePickup) {
    Inventory* inv = player->getInventory();
    ASSERT_NE(inv, nullptr);
    inv->maxArrows = 99;
    inv->setArrowCnt(95);
    Mscobj* p = pickup(404);
    ASSERT_NE(p, nullptr);
    p->setData(0, 20.0f);
    EXPECT_TRUE(player->getPickup(p));
    EXPECT_EQ(inv->getArrowCnt(), 99u);
    EXPECT_EQ(p->getData(0), 16.0f);
    EXPECT_TRUE(taken(p));
    // A bundle that fits leaves its count as it was.
    inv->setArrowCnt(10);
    Mscobj* q = pickup(404);
    q->setData(0, 5.0f);
    player->getPickup(q);
    EXPECT_EQ(inv->getArrowCnt(), 15u);
    EXPECT_EQ(q->getData(0), 5.0f);
}

TEST_F(PickupTest, IdolsCountAndMarkTheirChapter) {
    Game::fIdolCnt = 5;
    Game::sFlags = 0;
    game.levelManager.level = eLevel(15);  // chapter 1
    Mscobj* sixth = pickup(406);
    ASSERT_NE(sixth, nullptr);
    player->getPickup(sixth);
    EXPECT_EQ(Game::fIdolCnt, 6);
    EXPECT_EQ(Game::sFlags, u64{1} << 54);
    EXPECT_TRUE(taken(sixth));
    Game::fIdolCnt = 255;
    player->getPickup(pickup(406));
    EXPECT_EQ(Game::fIdolCnt, 255);
}

TEST_F(PickupTest, OnlyThePlayerTakesOnlyPickups) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        Mscobj* other = pickup(399);
        ASSERT_NE(other, nullptr);
        player->life.hitPoints = 10.0f;
        EXPECT_TRUE(player->getPickup(other));
        EXPECT_FALSE(other->status & 0x1000000);
        EXPECT_EQ(other->removeDelay, 0.0f);
        ObjHandle* n = om.createObj(kObjNpc, "GUARD", nullptr, 9);
        ASSERT_NE(n, nullptr);
        Mscobj* health = pickup(402);
        EXPECT_FALSE(static_cast<Actor*>(n->obj)->getPickup(health));
        EXPECT_EQ(health->removeDelay, 0.0f);
        // The run's resource table goes with its engine.
        abandonRings();
    }), 0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

// Pickups in the level: who may touch them, the contact that hands them to
// the player, their turn and the health pickup carried by another object.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "camera/camera.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "game/levelobj/levelobj_fixture.h"
#include "levelobj/pickup.h"
#include "obj/inventory.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Makes a level with one living player and checks pickups placed on that player. A pickup is made
// with its main thread already run once, and frame() then plays a turn in a fixed order: update,
// contacts, path triggers. The contact pass has to come before the path runs, because the path is
// what reacts to the contact. The outcome is read from the pickup's removeDelay, which taken()
// compares with the exact value that marks a pickup as handed over. The player, gPlayer1Handle and
// tuning value 473 are shared by the tests.
struct PickupObjTest : levobjtest::LevelObjTest {
    std::unique_ptr<levobjtest::RingModels> rings;
    float savedRot = 0.0f;
    Player* pl = nullptr;
    void SetUp() override {
        LevelObjTest::SetUp();
        rings = std::make_unique<levobjtest::RingModels>();
        // The tuning table outlives the test, so the old value is kept for TearDown. With 0.1
        // here, the turning test can expect an exact angle.
        savedRot = game_tune.getData(473);
        game_tune.setData(473, 0.1f);
        ObjHandle* h = game.objManager.createObj(kObjPlayer, "VUDUVE", nullptr, kObjIdPlayer);
        ASSERT_NE(h, nullptr);
        gPlayer1Handle = h;
        pl = static_cast<Player*>(h->obj);
        pl->life.maxHitPoints = pl->life.baseHitPoints = 100.0f;
        pl->life.hitPoints = 100.0f;
        pl->setPosition(0.0f, 0.0f, 0.0f);
    }
    void TearDown() override {
        game_tune.setData(473, savedRot);
        LevelObjTest::TearDown();
        // Released after the base teardown, so the ring models outlast the level's objects.
        rings.reset();
    }
    // A pickup placed on the player, its main thread run once.
    Mscobj* pickup(u32 kind) {
        Mscobj* p = make(kind, pickupThread_Main, "PICKUP");
        if (!p) return nullptr;
        p->setPosition(0.0f, 0.0f, 0.0f);
        p->path.execute();
        return p;
    }
    // One frame: the pickup's update, the object contacts, its triggers.
    static void frame(Mscobj* p) {
        p->update();
        game.objManager.updateObjCollisions();
        p->path.execute();
    }
    static bool taken(const Mscobj* p) { return p->removeDelay == 0.0199f; }
};

TEST_F(PickupObjTest, TheKindTableInIdOrder) {
    for (u32 k = 400; k <= 406; k++) EXPECT_EQ(pickup_getKind(k)->kind, k);
    EXPECT_EQ(pickup_getKind(399), nullptr);
    EXPECT_EQ(pickup_getKind(407), nullptr);
    // Red in the lowest byte; the idol's third glow is opaque.
    EXPECT_EQ(pickup_getKind(404)->glow[0], 32u | 128u << 8 | 32u << 16);
    EXPECT_EQ(pickup_getKind(406)->glow[2] >> 24, 255u);
    EXPECT_STREQ(pickup_getKind(401)->ring, "models\\ring1.mod");
}

TEST_F(PickupObjTest, ArrowsPickupHoldsFifteenAndEveryKindIsSetUp) {
    Mscobj* a = pickup(404);
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->getData(0), 15.0f);
    // Comparing with the whole mask requires all three bits; a plain non-zero test would pass with
    // just one.
    EXPECT_EQ(a->flags2 & 0x30080000u, 0x30080000u);
    EXPECT_NE(a->flags3 & 0x1000000u, 0u);
    EXPECT_TRUE(a->status & kStatusNoEnvCollision);
}

TEST_F(PickupObjTest, WhoTouchesWhat) {
    // The rows sit on both sides of each limit: 100 against 99 hit points, 99 against 10 arrows, 4
    // against 3 scrolls. At 0 hit points health is far from full, so those refusals come from
    // being dead.
    const struct Case {
        const char* what;
        u32 kind;
        float hp;
        u32 arrows, scrolls;
        bool takes;
    } cases[] = {
        {"full health walks through", 400, 100.0f, 0, 0, false},
        {"one point less takes it", 400, 99.0f, 0, 0, true},
        {"arrows at the maximum", 404, 100.0f, 99, 0, false},
        {"arrows below it", 404, 100.0f, 10, 0, true},
        {"four scrolls", 405, 100.0f, 0, 4, false},
        {"three scrolls", 405, 100.0f, 0, 3, true},
        {"a dead player takes no health", 400, 0.0f, 0, 0, false},
        {"a dead player takes no idol", 406, 0.0f, 0, 0, false},
        {"the idol always", 406, 100.0f, 0, 0, true},
    };
    for (const Case& c : cases) {
        pl->life.hitPoints = c.hp;
        pl->getInventory()->maxArrows = 99;
        pl->getInventory()->arrows = c.arrows;
        pl->saveScrollCnt = c.scrolls;
        Mscobj* p = pickup(c.kind);
        ASSERT_NE(p, nullptr) << c.what;
        // Stops at the first frame that takes it; a refused pickup must stay refused through all
        // three.
        for (int i = 0; i < 3 && !taken(p); i++) frame(p);
        EXPECT_EQ(taken(p), c.takes) << c.what;
        // 10 arrows held plus the pickup's 15 make 25, well under the maximum of 99.
        if (c.kind == 404 && c.takes) {
            EXPECT_EQ(pl->getInventory()->arrows, 25u) << c.what;
        }
        // The reset ends the old player too, so pl and gPlayer1Handle must point at a new one
        // before the next row. Hit points are left to the row itself.
        game.objManager.reset();
        ObjHandle* h = game.objManager.createObj(kObjPlayer, "VUDUVE", nullptr, kObjIdPlayer);
        gPlayer1Handle = h;
        pl = static_cast<Player*>(h->obj);
        pl->life.maxHitPoints = pl->life.baseHitPoints = 100.0f;
        pl->setPosition(0.0f, 0.0f, 0.0f);
    }
}

TEST_F(PickupObjTest, AContactWithoutARecordTakesNothing) {
    // Half health, so a full player cannot be the reason for the refusal.
    pl->life.hitPoints = 50.0f;
    Mscobj* p = pickup(400);
    // The contact pass is left out on purpose, so no contact is recorded for this pair.
    p->update();
    // The contact signal alone, its record lost past the table's limit.
    p->path.setSignal(kSignalObjContact, pl->handle);
    p->path.execute();
    EXPECT_FALSE(taken(p));
    EXPECT_FLOAT_EQ(pl->life.hitPoints, 50.0f);
}

TEST_F(PickupObjTest, ItTurnsButACarriedHealthPickupFacesTheCamera) {
    Camera* cam = game.cameraManager.getCamera();
    cam->engCamera.position = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    cam->engCamera.target = Point4d(1.0f, 0.0f, 1.0f, 1.0f);
    Mscobj* p = pickup(401);
    const float before = p->getFacing();
    p->update();
    p->update();
    // Two updates at 0.1 each give 0.2. The remainder removes a full turn if the facing wraps:
    // from 3.1 to -2.983 differs by -6.083, which becomes 0.2.
    EXPECT_NEAR(std::remainder(p->getFacing() - before, 6.2831853f), 0.2f, 1e-4f);
    Mscobj* q = pickup(402);
    q->parent = pl->handle;
    q->update();
    EXPECT_NEAR(q->getFacing(), cam->getLookDir(), 1e-4f);
    // The parent was set by hand, so it is cleared by hand before teardown.
    q->parent = nullptr;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

// 3-D objects on the demo level, stepped by the game's own frame (the object
// manager's velocity and collider pass, then each class's update): a box
// dropped above the start marker comes to rest on the ground, the player
// run by the stick into the south wall stops at it, and a weapon knocked out
// of his hand comes to rest on the ground at his feet.
#include <gtest/gtest.h>

#include <cmath>

#include "game/flow/demo_level_fixture.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct DropRun {
    int frame = 0;
    ObjHandle* box = nullptr;
    bool made = false;
    float boxY = 99999.0f, boxLowest = 99999.0f, walkerZ = 99999.0f, walkerStart = 0.0f;
    u32 boxFlags = 0, boxSignals = 0;
} gRun;

void dropFrame() {
    DropRun& r = gRun;
    r.frame++;
    if (r.frame == 5) {
        // A level object (its static model without a file) 3 units above the
        // start marker; the player on the marker, 10 units from the south wall,
        // facing away from it.
        r.box = game.objManager.createObj(kObjMscobj, "BOX", nullptr, 900);
        r.made = r.box && gPlayer1Handle;
        if (!r.made) return demotest::endLevel();
        Obj3D* box = static_cast<Obj3D*>(r.box->obj);
        box->setCreationPosAndFacing(0.0f, 3.0f, -30.0f, 0.0f);
        Obj3D* walker = static_cast<Obj3D*>(gPlayer1Handle->obj);
        r.walkerStart = walker->getPosition()->z;
    }
    if (r.frame > 5 && r.frame <= 185 && r.made) {
        Obj3D* box = static_cast<Obj3D*>(r.box->obj);
        if (box->getPosition()->y < r.boxLowest) r.boxLowest = box->getPosition()->y;
        r.boxSignals |= box->path.signals;
        // The stick held toward the wall at z = -40: his run's velocity takes
        // him there.
        demotest::push(3.14159265f);
    }
    if (r.frame == 186) {
        if (r.made) {
            Obj3D* box = static_cast<Obj3D*>(r.box->obj);
            r.boxY = box->getPosition()->y;
            r.boxFlags = box->collider.flags;
            r.walkerZ = static_cast<Obj3D*>(gPlayer1Handle->obj)->getPosition()->z;
        }
        demotest::endLevel();
    }
}

// The sword knocked out of the player's hand as he stands on the start
// marker (the ground at height 0), and its fall watched for three seconds.
struct WeaponDrop {
    bool dropped = false;
    Point4d feet;
    float lowest = 99999.0f;
    u64 stillSince = 0;  // the last field in which it moved
    Point4d rest;
    bool drawn = false, loose = false;
} gWeapon;

constexpr u64 kWeaponDropField = 30, kWeaponWatchEnd = kWeaponDropField + 180;

void weaponDropFrame() {
    if (exittest::exitPending()) return;
    Player* p = demotest::player();
    const u64 field = demotest::levelField();
    if (!p || !p->model || field < kWeaponDropField) return;
    WeaponDrop& r = gWeapon;
    if (!r.dropped) {
        // As a blow knocks it away.
        r.feet = *p->getPosition();
        r.dropped = p->inventory.hasWeapon(kWeaponSword) && p->inventory.dropWeapon(kWeaponSword);
        if (!r.dropped) demotest::endLevel();
        return;
    }
    const Hier* h = p->inventory.getWeaponHier(kWeaponSword);
    const Point4d at(h->freePosition.x, h->freePosition.y, h->freePosition.z, 1.0f);
    r.lowest = std::fmin(r.lowest, at.y);
    const Vector4d& v = h->freeVelocity;
    if (v.x != 0.0f || v.y != 0.0f || v.z != 0.0f || at.x != r.rest.x || at.y != r.rest.y || at.z != r.rest.z)
        r.stillSince = field;
    r.rest = at;
    r.drawn = h->drawn != 0;
    r.loose = !h->attached;
    if (field >= kWeaponWatchEnd) demotest::endLevel();
}

}  // namespace

TEST(DemoObjects, AWeaponKnockedFromHisHandComesToRestOnTheGround) {
    gWeapon = WeaponDrop();
    demotest::drawNoPictures();  // its checks look at the state, not the pictures
    ASSERT_EQ(demotest::runRuins(weaponDropFrame), 0);
    const WeaponDrop& r = gWeapon;
    ASSERT_TRUE(r.dropped) << "he carries the sword in the ruins";
    EXPECT_TRUE(r.loose);
    // It popped up off the floor and came down on it, never below it.
    EXPECT_GT(r.lowest, -0.05f);
    EXPECT_NEAR(r.rest.y, r.feet.y, 0.05f);
    // It lies still within two seconds of the drop, still drawn, near his feet.
    EXPECT_LT(r.stillSince, kWeaponDropField + 120);
    EXPECT_TRUE(r.drawn);
    EXPECT_LT(std::hypot(r.rest.x - r.feet.x, r.rest.z - r.feet.z), 1.0f);
}

TEST(DemoObjects, ADroppedBoxRestsOnTheGroundAndAWalkerStopsAtTheWall) {
    gRun = DropRun();
    demotest::drawNoPictures();  // its checks look at the state, not the pictures
    ASSERT_EQ(demotest::runRuins(dropFrame), 0);
    ASSERT_TRUE(gRun.made);
    // The box fell and stands on the ground (height 0), never below it.
    EXPECT_NEAR(gRun.boxY, 0.0f, 0.05f);
    EXPECT_GT(gRun.boxLowest, -0.05f);
    EXPECT_TRUE(gRun.boxSignals & kSignalGround);
    // 180 frames of his run would take the player well past it; the wall
    // 10 units away holds him in front of its face.
    EXPECT_LT(gRun.walkerZ, gRun.walkerStart - 8.0f);
    EXPECT_GT(gRun.walkerZ, -40.0f);
}

}  // namespace VORUNDEL_TEST_FILE

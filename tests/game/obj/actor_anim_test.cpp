// The player's animations on the demo disc's figure, weapons, bow and weapon
// animation sets, as the level start makes him: where an animation starts
// (frame 255 meaning the last) and the shot animations that the bow plays
// with him while he holds it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "char/engObj3D.h"
#include "common/file_fixture.h"
#include "engine/engine_fixture.h"
#include "eng/engUtil.h"
#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_models.h"
#include "fixtures/demo_weapon_anims.h"
#include "fixtures/gametune_writer.h"
#include "flow/game.h"
#include "flow/levelload.h"
#include "obj/actor.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The player of the level start (every weapon carried, the bow made), with
// the demo disc's character files; `fn` runs on him on the console.
int withPlayer(const std::function<void(Player*)>& fn) {
    std::vector<fixtures::WadFile> files = {{"game\\gametune.dat", fixtures::gameTuneBytes(fixtures::gameTuneTable())}};
    for (fixtures::WadFile& f : fixtures::demoCharacterWadFiles()) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoWeaponAnimSetFiles()) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoAnimationCommandWadFiles()) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoModelWadFiles()) files.push_back(std::move(f));
    engtest::mountDisc(filetest::wadOf(files));
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        gObjManager = &game.objManager;
        game.objManager.init();
        game.levelManager.level = kLevelRuins;
        game.debug.allWeapons = 1;
        ObjHandle* h = level_startVuduve(kLevelGrid);
        ASSERT_NE(h, nullptr);
        gPlayer1Handle = h;
        fn(static_cast<Player*>(h->obj));
        gPlayer1Handle = nullptr;
        game.objManager.destroy();
    });
    game.debug.allWeapons = 0;
    engtest::mountDisc();
    return rc;
}

int frameOf(EngObj3D* m) { return static_cast<int>(m->getCurrentAnimFrame(0)); }

TEST(ActorAnimation, StartFrame255IsTheLastFrame) {
    struct Case {
        const char* what;
        u32 anim, start;
        bool played;
        int frame;
    } cases[] = {
        {"the swing from its last frame", fixtures::kDemoSwingAnim, 255, true, 19},
        {"the hit from its last frame", 4, 255, true, 11},
        {"the swing from frame 5", fixtures::kDemoSwingAnim, 5, true, 5},
        {"the idle from its first frame", 0, 0, true, 0},
        {"an animation the figure lacks", 777, 255, false, -1},
    };
    const int rc = withPlayer([&](Player* p) {
        EngObj3D* m = p->getEngObj3D();
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->hierCount, 5u);
        EXPECT_EQ(p->currWeapon, kWeaponSword);
        for (const Case& c : cases) {
            p->setAnimation(0, kAnimLoop, 0, 0, 0, 1.0f);
            // Looping, so that a start past the end would wrap rather than stop on the last frame.
            EXPECT_EQ(p->setAnimation(c.anim, kAnimLoop, 0, c.start, 0, 1.0f), c.played) << c.what;
            if (!c.played) continue;
            EXPECT_EQ(m->getCurrentAnimID(0), static_cast<int>(c.anim)) << c.what;
            EXPECT_EQ(frameOf(m), c.frame) << c.what;
        }
    });
    EXPECT_EQ(rc, 0);
}

TEST(ActorAnimation, ShotAnimationsWithTheBowPlayOnTheBowToo) {
    struct Case {
        u32 anim;
        int bowAnim;
    } cases[] = {{303, 3}, {304, 4}, {305, 5}, {306, 6}};
    const int rc = withPlayer([&](Player* p) {
        Actor* bow = actor_of(p->bow);
        ASSERT_NE(bow, nullptr) << "the level start makes the bow of a player who carries it";
        EngObj3D* bm = bow->getEngObj3D();
        ASSERT_TRUE(bm && bm->hierCount);
        EngObj3D* m = p->getEngObj3D();
        // With the sword in hand the figure has no shot animation 304 (its 303
        // is a sword combo) and the bow stays as it was.
        bow->setAnimation(0, kAnimLoop, 0, 0, 0, 1.0f);
        EXPECT_FALSE(p->setAnimation(304, 0, 0, 0, 0, 1.0f));
        EXPECT_EQ(bm->getCurrentAnimID(0), 0);
        ASSERT_TRUE(p->setWeaponType(kWeaponBow, false));
        ASSERT_EQ(p->inventory.getWeaponStatus(kWeaponBow), kWeaponInHand);
        for (const Case& c : cases) {
            bow->setAnimation(0, kAnimLoop, 0, 0, 0, 1.0f);
            EXPECT_TRUE(p->setAnimation(c.anim, 0, 0, 0, 0, 1.0f)) << c.anim;
            EXPECT_EQ(m->getCurrentAnimID(0), static_cast<int>(c.anim));
            EXPECT_EQ(bow->anim, static_cast<u32>(c.bowAnim)) << c.anim;
            EXPECT_EQ(bm->getCurrentAnimID(0), c.bowAnim) << c.anim;
        }
        // Any other animation is the figure's alone.
        bow->setAnimation(4, 0, 0, 0, 0, 1.0f);
        EXPECT_TRUE(p->setAnimation(0, kAnimLoop, 0, 0, 0, 1.0f));
        EXPECT_EQ(bm->getCurrentAnimID(0), 4);
    });
    EXPECT_EQ(rc, 0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

// The grid level's start makes its seven enemies round the player (the
// level set-up of the debug switches, on by default after Game::init).
#include <gtest/gtest.h>

#include <vector>

#include "fixtures/lvl_writer.h"
#include "game/flow/demo_level_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// One frame of the running level is sampled into a global, since the hook takes no arguments, and
// the test checks that copy once the run has returned.
struct GridEnemies {
    bool seen = false;
    Point4d player;
    std::vector<Point4d> at;
    std::vector<u32> formation;
};
GridEnemies gGrid;

void firstFrame() {
    // If the hook runs again before the level stops, this keeps the same enemies from being
    // appended twice.
    if (!gGrid.seen) {
        gGrid.seen = true;
        if (Player* p = demotest::player()) gGrid.player = *p->getPosition();
        for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
            // The class is tested first because the cast to Npc below is unchecked.
            if (!h->obj || h->obj->objClass != kObjNpc || h->obj->objId != 9) continue;
            Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
            gGrid.at.push_back(n->creationPos);
            gGrid.formation.push_back(n->origCaseFormation);
        }
    }
    demotest::endLevel();
}

TEST(DemoGrid, TheStartMakesSevenEnemies) {
    gGrid = GridEnemies{};
    const std::vector<fixtures::WadFile> grid = {{"game/grid.lvl", fixtures::lvl0Bytes(fixtures::Lvl0{})}};
    demotest::drawNoPictures();
    ASSERT_EQ(demotest::runRuins(firstFrame, {}, grid, kLevelGrid), 0);
    ASSERT_TRUE(gGrid.seen);
    ASSERT_EQ(gGrid.at.size(), 7u);
    for (size_t i = 0; i < gGrid.at.size(); i++) {
        // Index i follows the object list's order: enemy 0 shares the player's x, enemy 6 stands
        // at x - 18.
        EXPECT_NEAR(gGrid.at[i].x, gGrid.player.x - 3.0f * static_cast<float>(i), 1e-3f) << i;
        EXPECT_NEAR(gGrid.at[i].z, gGrid.player.z + 10.0f, 1e-3f) << i;
        // Enemies 0, 4, 5 and 6 expect 2, enemies 1 to 3 expect 0.
        EXPECT_EQ(gGrid.formation[i], i == 0 || i >= 4 ? 2u : 0u) << i;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

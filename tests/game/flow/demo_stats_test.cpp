// The frame's statistics counted in the demo level as the player runs: the
// effects' particles and sprites (his feet raise dust) and the environment's
// triangles.
#include <gtest/gtest.h>

#include "env/envBase.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/flow/demo_level_fixture.h"
#include "particle/particle.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct StatsRun {
    bool ran = false;
    s32 mostParticles = 0, mostSprites = 0, mostTris = 0;
    int looked = 0;
} gStats;

void statsFrame() {
    if (exittest::exitPending()) return;
    const u64 f = demotest::levelField();
    if (f < 10) return;
    StatsRun& s = gStats;
    s.ran = true;
    // He runs ahead, away from the start.
    if (f == 10) demotest::push(3.14159265f);
    const ParticleManager* pm = game.sfxManager.particleManager;
    const envBase* env = envBase::GetEnvironmentBase();
    if (pm && env) {
        s.looked++;
        s.mostParticles = std::max(s.mostParticles, game.stats[kStatParticles]);
        s.mostSprites = std::max(s.mostSprites, game.stats[kStatSprites]);
        s.mostTris = std::max(s.mostTris, game.stats[kStatEnvTris]);
    }
    if (f >= 130) {
        demotest::letGo();
        demotest::endLevel();
    }
}

TEST(DemoStats, ParticlesSpritesAndTrianglesAreCounted) {
    gStats = StatsRun{};
    demotest::drawNoPictures();
    ASSERT_EQ(demotest::runRuins(statsFrame), 0);
    ASSERT_TRUE(gStats.ran);
    ASSERT_GT(gStats.looked, 0);
    EXPECT_GT(gStats.mostParticles, 0);
    EXPECT_GT(gStats.mostSprites, 0);
    EXPECT_GT(gStats.mostTris, 0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

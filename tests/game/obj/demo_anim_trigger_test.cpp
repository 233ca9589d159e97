// The actors' animation triggers in the demo level, with the developer
// switch "anim trigger on" as each level starts it and switched off: the
// player running ahead raises dust at his feet (particle triggers of his run)
// only while it is on.
#include <gtest/gtest.h>

#include "fixtures/spf_writer.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/flow/demo_level_fixture.h"
#include "particle/particle.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct TriggerRun {
    bool switchOff = false;
    int dustFields = 0, fields = 0;
} gTriggers;

void triggerFrame() {
    if (exittest::exitPending()) return;
    const u64 f = demotest::levelField();
    TriggerRun& r = gTriggers;
    // The developer page's switch, as the page leaves it.
    if (r.switchOff) game.debug.animTriggerOn = 0;
    if (f == 10) demotest::push(3.14159265f);
    if (f < 10) return;
    r.fields++;
    if (const ParticleManager* pm = game.sfxManager.particleManager) {
        bool dust = false;
        for (GenericSystem* s = pm->FirstGenericSystem(); s; s = ParticleManager::NextGenericSystem(s))
            dust |= s->id == fixtures::kDemoDustPuff;
        if (dust) r.dustFields++;
    }
    if (f >= 130) {
        demotest::letGo();
        demotest::endLevel();
    }
}

TEST(DemoAnimTriggers, TheRunRaisesDustOnlyWhileTheSwitchIsOn) {
    int dust[2] = {};
    for (int off = 0; off < 2; off++) {
        gTriggers = TriggerRun{};
        gTriggers.switchOff = off != 0;
        demotest::drawNoPictures();
        ASSERT_EQ(demotest::runRuins(triggerFrame), 0);
        ASSERT_GT(gTriggers.fields, 0);
        dust[off] = gTriggers.dustFields;
    }
    EXPECT_GT(dust[0], 0) << "no dust with the switch on";
    EXPECT_EQ(dust[1], 0) << "dust with the switch off";
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

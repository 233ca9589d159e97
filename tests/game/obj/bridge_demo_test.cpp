// The demo level's swinging bridge with the player on it: a frame hook sets
// him on the deck and steps him along it, then off the far end. The deck
// rocks more while he walks and settles after he leaves; the ember fountain
// and the river sound stand beside it.
#include <gtest/gtest.h>

#include <cmath>

#include "env/envYModel.h"
#include "flow/scene.h"
#include "fixtures/demo_bridge.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "obj/bridge.h"
#include "obj/envobj.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct BridgeRun {
    int frame = 0;
    static constexpr int kOn = 30, kOff = 130, kLast = 160;
    int framesOnBridge = 0;
    float amplitudeMid = 0.0f, amplitudeLast = 0.0f, amplitudeAfter = -1.0f;
    float deckSwing = 0.0f;  // the farthest the deck's middle moved from rest
    bool offAfter = false;
    bool fountain = false, emitter = false, emitterPlaying = false;
};

BridgeRun& run() {
    static BridgeRun r;
    return r;
}

Player* player() {
    return gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
               ? static_cast<Player*>(gPlayer1Handle->obj)
               : nullptr;
}

void place(Player* p, float x, float y, float z) {
    p->setPosition(x, y, z);
    p->collider.updatePosition();
}

void hook() {
    BridgeRun& r = run();
    r.frame++;
    Player* p = player();
    if (!p) return;
    const fixtures::DemoBridgePlace b = fixtures::demoBridgePlace();
    const float midX = (b.x0 + b.x1) / 2;
    if (r.frame == 3) {
        // The start trigger's record: group 1, where the level keeps its
        // streamed objects, set in the player's table.
        EnemyVisibilityTriggerData data{};
        data.set[0] = 1;
        data.flags = 1;
        game.sceneManager.processEnemyVisibilityTrigger(&data);
    }
    if (r.frame >= BridgeRun::kOn && r.frame < BridgeRun::kOff) {
        // A step of a tenth along the deck each frame.
        place(p, midX, b.y + 0.05f, b.zStart + 0.5f + 0.1f * static_cast<float>(r.frame - BridgeRun::kOn));
        if (p->onBridge) r.framesOnBridge++;
        const Bridge& br = bridge_get();
        if (r.frame == (BridgeRun::kOn + BridgeRun::kOff) / 2) r.amplitudeMid = br.amplitude;
        r.amplitudeLast = br.amplitude;
        if (br.callout) {
            auto* s = reinterpret_cast<envYPolysetStrip*>(static_cast<uintptr_t>((br.callout + 2)->strip));
            r.deckSwing = std::fmax(r.deckSwing, std::fabs(envYModel::GetVertices(s)[1] - b.y));
        }
    }
    if (r.frame == BridgeRun::kOff) place(p, midX, 0.5f, b.zEnd + 2.0f);
    if (r.frame == BridgeRun::kOff + 20) {
        r.amplitudeAfter = bridge_get().amplitude;
        r.offAfter = p->onBridge == 0;
    }
    if (r.frame == BridgeRun::kOff + 25) {
        // Beside the emitter and the fountain.
        place(p, b.emitter[0] - 1.0f, 0.5f, b.emitter[2]);
    }
    if (r.frame == BridgeRun::kLast - 1 && gObjManager) {

        for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
            _Obj* o = h->obj;
            if (!o) continue;
            if (o->objClass == kObjEnvParticleSystem && static_cast<EnvParticleSystem*>(o)->system) r.fountain = true;
            if (o->objClass == kObjEnvSound) {
                r.emitter = true;
                r.emitterPlaying = static_cast<EnvSound*>(o)->soundHandle >= 0;
            }
        }
    }
    if (r.frame >= BridgeRun::kLast) demotest::endLevel();
}

}  // namespace

TEST(DemoBridge, RocksWhileWalkedAndSettlesAfter) {
    demotest::drawNoPictures();  // its checks look at the state, not the pictures
    ASSERT_EQ(demotest::runRuins(hook), 0);
    const BridgeRun& r = run();
    ASSERT_GE(r.frame, BridgeRun::kLast);
    EXPECT_GT(r.framesOnBridge, 90);
    // Walking grows the swing 0.005 a frame up to 0.4.
    EXPECT_GT(r.amplitudeMid, 0.2f);
    EXPECT_GT(r.amplitudeLast, r.amplitudeMid - 1e-6f);
    EXPECT_LE(r.amplitudeLast, 0.4f);
    EXPECT_GT(r.deckSwing, 0.05f);
    // Off the bridge it dies away at 0.05 a frame and lets him go.
    EXPECT_EQ(r.amplitudeAfter, 0.0f);
    EXPECT_TRUE(r.offAfter);
    EXPECT_TRUE(r.fountain) << "the ember fountain beside the bridge";
    EXPECT_TRUE(r.emitter) << "the river sound beside the bridge";
    EXPECT_TRUE(r.emitterPlaying);
}

}  // namespace VORUNDEL_TEST_FILE

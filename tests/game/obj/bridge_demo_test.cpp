// The demo level's swinging bridge with the player on it: by the stick he
// walks into the start box (which lets the level's streamed objects in),
// round to the deck, along it and off its far end. The deck
// rocks more while he walks and settles after he leaves; the ember fountain
// and the river sound stand beside it.
#include <gtest/gtest.h>

#include <cmath>

#include "env/envYModel.h"
#include "fixtures/demo_bridge.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "obj/bridge.h"
#include "obj/envobj.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

enum Leg { kIntoBox, kToDeck, kAlongDeck, kOffDeck, kRound, kToEmitter, kDone };

struct BridgeRun {
    int frame = 0;
    Leg leg = kIntoBox;
    int offFrame = 0;  // the first frame he stood off the deck again
    int besideFrame = 0;  // he stood beside the emitter
    int framesOnBridge = 0;
    float amplitudeMid = -1.0f, amplitudeLast = 0.0f, amplitudeAfter = -1.0f;
    float deckSwing = 0.0f;  // the farthest the deck's middle moved from rest
    bool offAfter = false;
    bool fountain = false, emitter = false, emitterPlaying = false;
};

BridgeRun& run() {
    static BridgeRun r;
    return r;
}

constexpr int kGiveUp = 1500;

void hook() {
    BridgeRun& r = run();
    r.frame++;
    Player* p = demotest::player();
    if (!p) return;
    const fixtures::DemoBridgePlace b = fixtures::demoBridgePlace();
    const float midX = (b.x0 + b.x1) / 2, midZ = (b.zStart + b.zEnd) / 2;
    const Point4d* at = p->getPosition();
    switch (r.leg) {
    case kIntoBox:
        // The start box lets group 1, where the level keeps its streamed
        // objects, in; then he runs round to the deck's near end.
        if (demotest::intoStartBox(p)) r.leg = kToDeck;
        break;
    case kToDeck:
        if (demotest::runTo(at, midX, b.zStart - 1.5f)) r.leg = kAlongDeck;
        break;
    case kAlongDeck:
        // Along the deck and off its far end.
        demotest::runTo(at, midX, b.zEnd + 2.0f);
        if (p->onBridge) {
            r.framesOnBridge++;
            const Bridge& br = bridge_get();
            if (r.amplitudeMid < 0.0f && at->z >= midZ) r.amplitudeMid = br.amplitude;
            if (at->z < b.zEnd) r.amplitudeLast = br.amplitude;  // walking on it
            if (br.callout) {
                auto* s = reinterpret_cast<envYPolysetStrip*>(static_cast<uintptr_t>((br.callout + 2)->strip));
                r.deckSwing = std::fmax(r.deckSwing, std::fabs(envYModel::GetVertices(s)[1] - b.y));
            }
        } else if (r.framesOnBridge > 0) {
            r.offFrame = r.frame;
            r.leg = kOffDeck;
        }
        break;
    case kOffDeck:
        demotest::runTo(at, midX, b.zEnd + 2.0f);
        if (r.frame == r.offFrame + 20) {
            r.amplitudeAfter = bridge_get().amplitude;
            r.offAfter = p->onBridge == 0;
            r.leg = kRound;
        }
        break;
    case kRound:
        // Round the deck's side, clear of the dip.
        if (demotest::runTo(at, b.emitter[0] + 1.5f, b.zEnd)) r.leg = kToEmitter;
        break;
    case kToEmitter:
        // Beside the emitter and the fountain, standing until the river's
        // loop has started (while it finds no free voice it tries again).
        if (!r.besideFrame && demotest::runTo(at, b.emitter[0] + 1.0f, b.emitter[2])) r.besideFrame = r.frame;
        if (r.besideFrame) {
            for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
                _Obj* o = h->obj;
                if (!o) continue;
                if (o->objClass == kObjEnvParticleSystem && static_cast<EnvParticleSystem*>(o)->system) r.fountain = true;
                if (o->objClass == kObjEnvSound) {
                    r.emitter = true;
                    r.emitterPlaying = static_cast<EnvSound*>(o)->soundHandle >= 0;
                }
            }
            if (r.emitterPlaying || r.frame > r.besideFrame + 100) r.leg = kDone;
        }
        break;
    case kDone: break;
    }
    if (r.leg == kDone || r.frame >= kGiveUp) demotest::endLevel();
}

}  // namespace

TEST(DemoBridge, RocksWhileWalkedAndSettlesAfter) {
    demotest::drawNoPictures();  // its checks look at the state, not the pictures
    ASSERT_EQ(demotest::runRuins(hook), 0);
    const BridgeRun& r = run();
    ASSERT_EQ(r.leg, kDone) << "he got no further than leg " << r.leg;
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

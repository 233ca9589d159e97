// The drawbridge and a pickup on the demo disc, in a run of the level driven
// by the pad: the player walks into the start box (which lets the pickups
// in) and on up to the gap while the bridge is raised and is stopped by its
// walls; he walks round to the second lever and pulls it;
// the camera cuts to the raised bridge, which falls flat, raises its dust
// and shakes the view, and the camera comes back; the gap's walls are open
// and he walks back and over the bridge. Meanwhile the health pickup of visibility
// group 1 turns in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "camera/camera.h"
#include "env/envBase.h"
#include "env/envYCollide.h"
#include "fixtures/demo_level.h"
#include "fixtures/demo_sounds.h"
#include "fixtures/demo_weapon_anims.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/flow/demo_level_fixture.h"
#include "host/kernel.h"
#include "levelobj/drawbridge.h"
#include "levelobj/mscobj.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "particle/particle.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr u32 kAnimPull = 101;
// Fields: pushing north at the raised bridge's walls, between the two looks
// at the pickup, the end whatever has happened; the crossing gets
// kCrossFields once he stands south of the gap again.
constexpr u64 kPushFields = 30, kPickupLooks = 10, kEnd = 2500;
constexpr u64 kCrossFields = 120;
// South of the gap, facing north across it.
constexpr float kSouthOfGap = -37.5f;

enum Leg { kIntoBox, kToGap, kPushing, kToLever, kAtLever, kBackToGap, kCrossing };

struct BridgeRun {
    bool ended = false;
    Leg leg = kIntoBox;
    u64 legFrom = 0, pickupFrom = 0;
    u64 press = 0, cut = 0, switchOn = 0, lowering = 0, lowered = 0, landed = 0, cameraBack = 0;
    bool pullAnim = false, cutOnBridge = false;
    int modeBefore = -1, modeAfter = -1;
    float rollBefore = 0.0f, rollLowering = 0.0f;
    u32 systemsBefore = 0, systemsAtLanding = 0;
    float wobble = 0.0f;
    u32 stateAfter = 0;
    bool flagAfter = false;
    // The health pickup.
    bool pickupMade = false;
    float pickupFacing[2] = {0.0f, 0.0f};
    // The gap's walls (tagged, blocking) while raised and once down; how far
    // north he came while it was raised, and his crossing once down.
    int wallsRaised = 0, blockingRaised = 0, wallsLowered = 0, blockingLowered = 0;
    float northmostRaised = -100.0f;
    u64 crossFrom = 0, crossed = 0;
    float crossX = 0.0f;
    float crossY = 0.0f;
} gRun;

// The gap's tagged walls, and how many of them block.
void gapWalls(int* walls, int* blocking) {
    *walls = *blocking = 0;
    envYCollide* c = static_cast<envYCollide*>(envBase::pTheCollideBase);
    if (!c) return;
    envYPolysetStripInfo1* found[64];
    const float* lo = fixtures::kDemoBridgeGapMin;
    const float* hi = fixtures::kDemoBridgeGapMax;
    const int n = c->CollectStrips(Point4d(lo[0] - 0.1f, 0.0f, lo[1] - 0.1f, 1.0f),
                                   Point4d(hi[0] + 0.1f, fixtures::kDemoBridgeGapWallHeight, hi[1] + 0.1f, 1.0f), found, 64);
    for (int i = 0; i < n; i++) {
        const envYPolysetStrip* s = reinterpret_cast<const envYPolysetStrip*>(static_cast<uintptr_t>(found[i]->strip));
        if (s->collisionTag != kBlockingStripTag) continue;
        (*walls)++;
        if (s->flags & kBlockingStripFlag) (*blocking)++;
    }
}

Mscobj* levelObj(u32 first, u32 last) {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (Mscobj* m = mscobj_of(h); m && m->objId >= first && m->objId <= last) return m;
    return nullptr;
}

Mscobj* secondLever() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (Mscobj* m = mscobj_of(h); m && mscobj_isSwitchId(m->objId) && switchGetId(m) == fixtures::kDemoBridgeSwitchNumber)
            return m;
    return nullptr;
}

u32 liveSystems() {
    u32 n = 0;
    if (!gSfxManager || !gSfxManager->particleManager) return 0;
    for (GenericSystem* s = gSfxManager->particleManager->FirstGenericSystem(); s; s = ParticleManager::NextGenericSystem(s))
        n++;
    return n;
}

// The stick toward the spot south of the gap, by way of a point south-east
// of its corner while he is east of it; true once he stands there.
bool toSouthOfGap(const Point4d* at, float midX) {
    const float cornerX = fixtures::kDemoBridgeGapMax[0] + 1.5f, belowZ = fixtures::kDemoBridgeGapMin[1] - 2.0f;
    if (at->x > cornerX - 0.5f && at->z > belowZ + 0.5f) {
        demotest::runTo(at, cornerX, belowZ);
        return false;
    }
    return demotest::runTo(at, midX, kSouthOfGap);
}

void bridgeFrame() {
    BridgeRun& r = gRun;
    const u64 field = demotest::levelField();
    if (field > kEnd && !r.ended) {
        r.ended = true;
        demotest::endLevel();
    }
    Player* p = demotest::player();
    if (!p || r.ended) return;
    const float midX = (fixtures::kDemoBridgeGapMin[0] + fixtures::kDemoBridgeGapMax[0]) / 2;
    const Point4d* at = p->getPosition();
    auto next = [&](Leg l) {
        r.leg = l;
        r.legFrom = field;
    };
    switch (r.leg) {
    case kIntoBox:
        // The start box lets the pickups of group 1 in.
        if (demotest::intoStartBox(p)) next(kToGap);
        break;
    case kToGap:
        // South of the gap (round its south-east corner); then the stick
        // north, into the raised bridge's walls.
        if (toSouthOfGap(at, midX)) {
            gapWalls(&r.wallsRaised, &r.blockingRaised);
            next(kPushing);
        }
        break;
    case kPushing:
        demotest::push(0.0f);
        r.northmostRaised = std::max(r.northmostRaised, at->z);
        if (field >= r.legFrom + kPushFields) next(kToLever);
        break;
    case kToLever:
    case kAtLever:
    case kBackToGap:
    case kCrossing: break;
    }
    // The health pickup turns in place.
    if (Mscobj* h = levelObj(400, 400)) {
        if (!r.pickupFrom) r.pickupFrom = field;
        if (field == r.pickupFrom + 5 || field == r.pickupFrom + 5 + kPickupLooks) {
            r.pickupMade = true;
            r.pickupFacing[field == r.pickupFrom + 5 ? 0 : 1] = h->getFacing();
        }
    }
    Mscobj* bridge = levelObj(833, 833);
    Camera* cam = game.cameraManager.getCurrCamera();
    Mscobj* lever = secondLever();
    if (!bridge || !cam || !lever) return;
    if (r.leg == kToLever) {
        // Round to the second lever, toward it until it offers itself.
        const float* s = fixtures::kDemoBridgeLever;
        if (lever->actionIconState == kActionIconWhite) {
            demotest::letGo();
            next(kAtLever);
        } else if (std::hypot(at->x - s[0], at->z - (s[2] - 2.0f)) > 0.5f && field < r.legFrom + 200) {
            demotest::runTo(at, s[0], s[2] - 2.0f);
        } else {
            demotest::push(std::atan2(s[0] - at->x, s[2] - at->z));
        }
    }
    if (r.leg == kAtLever && !r.press && field >= r.legFrom + 20) {
        r.modeBefore = cam->mode;
        r.rollBefore = bridge->getRoll();
        r.press = field;
        host::padSetInput(0, 0, padtest::input(kPadTriangle));
    }
    if (r.press && field == r.press + 3) host::padSetInput(0, 0, padtest::input(0));
    if (!r.press) return;
    if (p->anim == kAnimPull) r.pullAnim = true;
    if (!r.switchOn && game.levelManager.switches[fixtures::kDemoBridgeSwitchNumber]) r.switchOn = field;
    if (!r.lowering && bridge->state == kBridgeLowering) r.lowering = field;
    if (r.lowering && field == r.lowering + 10) r.rollLowering = bridge->getRoll();
    if (!r.cut && cam->mode == kCamWaypos) {
        r.cut = field;
        r.cutOnBridge = cam->target == bridge->handle;
    }
    if (!r.lowered && bridge->state == kBridgeLowered) r.lowered = field;
    // The landing: the frames counted since touching down start again from 0.
    if (r.lowered && !r.landed) {
        if (bridge->data[3] > 0.0f) r.systemsBefore = liveSystems();
        else if (field > r.lowered + 1) {
            r.landed = field;
            r.systemsAtLanding = liveSystems();
            const Vector3d& w = cam->wobbleOffset;
            r.wobble = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
        }
    }
    if (r.cut && !r.cameraBack && cam->mode != kCamWaypos) {
        r.cameraBack = field;
        r.modeAfter = cam->mode;
    }
    if (r.leg == kAtLever && r.cameraBack) {
        r.stateAfter = bridge->state;
        r.flagAfter = bridge->checkLobBaseFlagBit(8);
        gapWalls(&r.wallsLowered, &r.blockingLowered);
        next(kBackToGap);
    }
    // Back south of the gap, then the stick north: over the bridge.
    if (r.leg == kBackToGap && toSouthOfGap(at, midX)) {
        r.crossFrom = field;
        next(kCrossing);
    }
    if (r.leg == kCrossing) demotest::push(0.0f);
    if (r.crossFrom && !r.crossed && p->getPosition()->z > fixtures::kDemoBridgeGapMax[1] + 0.5f) {
        r.crossed = field;
        r.crossY = p->getPosition()->y;
        r.crossX = p->getPosition()->x;
    }
    if (r.crossFrom && (r.crossed || field > r.crossFrom + kCrossFields)) {
        host::padSetInput(0, 0, padtest::input(0));
        r.ended = true;
        demotest::endLevel();
    }
}

}  // namespace

TEST(DemoBridge, TheSecondLeverCutsToTheBridgeWhichFallsRaisesDustAndShakesTheView) {
    gRun = BridgeRun{};
    std::vector<fixtures::WadFile> extra;
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(true))
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".bnk") == 0) extra.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoWeaponAnimSetFiles()) extra.push_back(std::move(f));
    demotest::drawNoPictures();  // its checks look at the state, not the pictures
    ASSERT_EQ(demotest::runRuins(bridgeFrame, {}, extra), 0);
    const BridgeRun& r = gRun;
    // Raised, the gap's four walls block: he comes no further than its south wall.
    EXPECT_EQ(r.wallsRaised, 4);
    EXPECT_EQ(r.blockingRaised, 4);
    EXPECT_GT(r.northmostRaised, kSouthOfGap + 0.5f) << "he walked";
    EXPECT_LT(r.northmostRaised, fixtures::kDemoBridgeGapMin[1]) << "stopped at the gap";
    // Raised at its heading, the lever pulled, level switch 2 on.
    EXPECT_NEAR(r.rollBefore, fixtures::kDemoBridgeRaised, 1e-4f);
    ASSERT_NE(r.press, 0u);
    EXPECT_TRUE(r.pullAnim);
    ASSERT_NE(r.switchOn, 0u);
    // The cut to the bridge as it starts down; it falls.
    ASSERT_NE(r.lowering, 0u);
    ASSERT_NE(r.cut, 0u);
    EXPECT_TRUE(r.cutOnBridge);
    EXPECT_LT(r.rollLowering, r.rollBefore);
    // Flat; five frames later it lands: the dust and the wobble.
    ASSERT_NE(r.lowered, 0u);
    ASSERT_NE(r.landed, 0u);
    EXPECT_GE(r.landed, r.lowered + 5);
    EXPECT_GT(r.systemsAtLanding, r.systemsBefore);
    EXPECT_GT(r.wobble, 0.0f);
    // The camera comes back; the bridge stays down, marked so.
    ASSERT_NE(r.cameraBack, 0u);
    EXPECT_GT(r.cameraBack, r.landed);
    EXPECT_EQ(r.modeAfter, r.modeBefore);
    EXPECT_EQ(r.stateAfter, static_cast<u32>(kBridgeLowered));
    EXPECT_TRUE(r.flagAfter);
    // Down, the gap's walls are open, and he walks over the bridge.
    EXPECT_EQ(r.wallsLowered, 4);
    EXPECT_EQ(r.blockingLowered, 0);
    ASSERT_NE(r.crossed, 0u) << "he crosses";
    EXPECT_NEAR(r.crossY, 0.0f, 0.2f);
    EXPECT_GT(r.crossX, fixtures::kDemoBridgeGapMin[0]) << "over the gap, not round it";
    EXPECT_LT(r.crossX, fixtures::kDemoBridgeGapMax[0]);
    // The health pickup turns by the tuning's step (0.05) a frame.
    ASSERT_TRUE(r.pickupMade);
    EXPECT_NEAR(std::remainder(r.pickupFacing[1] - r.pickupFacing[0], 6.2831853f), 0.5f, 1e-3f);
}

}  // namespace VORUNDEL_TEST_FILE

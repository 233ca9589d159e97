// The raven on the demo disc: it starts on the player's shoulder, the bird
// key sends it to the highlighted perch with the camera following it, it
// lands and looks through its eyes, and the view button brings the view back
// with the raven left on the perch and seen there; walking away past the
// leash calls it back. When the player dies it circles his body and settles
// by his head.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "camera/camera.h"
#include "flow/gametune.h"
#include "game/flow/demo_level_fixture.h"
#include "obj/path.h"
#include "plt/pad.h"
#include "player/player.h"
#include "player/spirit.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"

namespace {

constexpr u64 kBirdPress = 120;
constexpr u64 kGiveUp = 1400;
constexpr float kShortLeash = 14.0f;  // the demo level is too small for the tuned leash

struct RavenRun {
    u64 field = 0;
    std::vector<u32> states;
    bool cameraFollowed = false;
    bool lookedThroughEyes = false;
    u64 viewPress = 0;
    // The picture at the perch: the field it is taken on, and the pixels of
    // the raven's box then; a second run hides the raven for that field.
    u64 pictureField = 0;
    u64 hideOnField = 0;
    std::vector<u32> ravenBox;
    // Walking away: the field the player left the leash and the one the raven was recalled on.
    u64 walkFrom = 0, leftLeash = 0, recalled = 0;
    bool ended = false;
};

RavenRun gRun;

// The screen place of a world point in the frame being drawn.
bool onScreen(const Point4d& p, int* x, int* y) {
    tCamera* cam = gRenderEnv ? gRenderEnv->camera : nullptr;
    if (!cam) return false;
    const Point4d s = p * cam->worldToScreen;
    if (!(s.w > 0.0f)) return false;
    const u64 offset = host::gsRegister(host::kGsXyoffset_1);
    const float ox = static_cast<float>(offset & 0xFFFF) / 16.0f, oy = static_cast<float>((offset >> 32) & 0xFFFF) / 16.0f;
    *x = static_cast<int>(s.x / s.w - ox), *y = static_cast<int>(s.y / s.w - oy);
    return *x > 0 && *y > 0 && *x < 640 && *y < 448;
}

// The pixels of the box the raven's collider spans on screen.
std::vector<u32> ravenBoxPixels(Spirit* s) {
    std::vector<u32> out;
    const Point4d foot = *s->collider.getPosition();
    const Point4d mid(foot.x, foot.y + s->collider.currHeight * 0.5f, foot.z, 1.0f);
    const Point4d top(foot.x, foot.y + s->collider.currHeight, foot.z, 1.0f);
    int x, y, fx, fy, tx, ty;
    if (!onScreen(mid, &x, &y) || !onScreen(foot, &fx, &fy) || !onScreen(top, &tx, &ty)) return out;
    const int half = std::max(4, fy - ty);
    for (int py = ty - 2; py <= fy + 2; py++)
        for (int px = x - half; px <= x + half; px++)
            if (px > 0 && py > 0 && px < 640 && py < 448) out.push_back(demotest::drawnPixel(px, py));
    return out;
}

float horizontalDistance(const Point4d* a, const Point4d* b) {
    const float dx = a->x - b->x, dz = a->z - b->z;
    return std::sqrt(dx * dx + dz * dz);
}

void ravenFrame() {
    RavenRun& r = gRun;
    r.field++;
    Spirit* s = spirit_get();
    Camera* cam = game.cameraManager.getCurrCamera();
    // The demo's start box does not make group 1 visible to the player yet:
    // the perches are offered with the "visible group" debug option off.
    if (r.field == 1) game.visibleGroups = 0;
    if (r.field == kBirdPress) host::padSetInput(0, 0, padtest::input(PLT_PAD_L2));
    if (r.field == kBirdPress + 10) host::padSetInput(0, 0, padtest::input(0));
    if (s && r.hideOnField && r.field + 1 == r.hideOnField) s->status |= kStatusNotDrawn;
    if (s) {
        if (r.states.empty() || r.states.back() != s->state) r.states.push_back(s->state);
        if (s->state == kRavenFlyToPerch && cam && cam->target == s->handle) r.cameraFollowed = true;
        if (s->state == kRavenLooking) {
            r.lookedThroughEyes = true;
            if (!r.viewPress) r.viewPress = r.field + 30;
        }
        const bool picture = r.hideOnField ? r.field == r.hideOnField
                                           : r.viewPress && r.field > r.viewPress + 20 && s->state == kRavenAtPerch &&
                                                 !r.pictureField;
        if (picture) {
            engWaitD1();
            r.pictureField = r.field;
            r.ravenBox = ravenBoxPixels(s);
            // Then the player walks back, away from the perches.
            if (!r.hideOnField) {
                game_tune.setData(404, kShortLeash);
                r.walkFrom = r.field + 1;
                host::padSetInput(0, 0, padtest::input(0, 0x80, 0xFF));
            }
        }
        Player* p = spirit_get() ? static_cast<Player*>(gPlayer1Handle->obj) : nullptr;
        if (r.walkFrom && r.field >= r.walkFrom && p) {
            if (!r.leftLeash && horizontalDistance(p->getPosition(), s->getPosition()) > kShortLeash) r.leftLeash = r.field;
            if (!r.recalled && s->state == kRavenRecalled) {
                r.recalled = r.field;
                host::padSetInput(0, 0, padtest::input(0));
            }
        }
    }
    if (r.viewPress && r.field == r.viewPress) host::padSetInput(0, 0, padtest::input(PLT_PAD_TRIANGLE));
    if (r.viewPress && r.field == r.viewPress + 10) host::padSetInput(0, 0, padtest::input(0));
    const bool done = r.hideOnField ? r.field >= r.hideOnField : r.recalled || (r.walkFrom && r.field > r.walkFrom + 400);
    if ((done || r.field > kGiveUp) && !r.ended) {
        r.ended = true;
        demotest::endLevel();
    }
}

// ---- the player's death ----------------------------------------------------------------------

constexpr u64 kDeath = 60;

struct DeathRun {
    u64 field = 0;
    u64 seenDead = 0, resting = 0;
    float orbitTime = 0.0f;
    Point4d head{0, 0, 0, 1};
    Point4d restedAt{0, 0, 0, 1};
    bool ended = false;
} gDeath;

void deathFrame() {
    DeathRun& r = gDeath;
    r.field++;
    if (r.field == 1) game.visibleGroups = 0;
    Spirit* s = spirit_get();
    Player* p = s ? static_cast<Player*>(gPlayer1Handle->obj) : nullptr;
    if (p && r.field >= kDeath && !r.resting) {
        p->life.hitPoints = 0.0f;
        p->posture = kPostureDead;
        if (const Point4d* h = p->getJointPosition(23)) r.head = *h;
    }
    if (s) {
        if (!r.seenDead && s->state == kRavenPlayerDead) r.seenDead = r.field;
        bool orbiting = false;
        for (const _Thread& t : s->path.threads)
            if (t.inUse && t.threadId == 15) orbiting = true;
        if (orbiting) r.orbitTime += game.frameTime;
        if (!r.resting && s->state == kRavenResting) {
            r.resting = r.field;
            r.restedAt = *s->getPosition();
        }
    }
    if ((r.resting && r.field > r.resting + 20) || r.field > kDeath + 1500) {
        if (!r.ended) demotest::endLevel();
        r.ended = true;
    }
}

}  // namespace

TEST(DemoRaven, FliesToThePerchLooksAndHandsTheViewBack) {
    const float leash = game_tune.getData(404);
    gRun = RavenRun{};
    ASSERT_EQ(demotest::runRuins(ravenFrame), 0);
    game_tune.setData(404, leash);
    const RavenRun r = gRun;
    ASSERT_FALSE(r.states.empty());
    std::vector<u32> seen;
    for (u32 st : r.states)
        if (st != kRavenInit) seen.push_back(st);
    ASSERT_GE(seen.size(), 5u) << "states seen: " << ::testing::PrintToString(r.states);
    EXPECT_EQ(seen[0], kRavenOnPlayer);
    EXPECT_EQ(seen[1], kRavenFlyToPerch);
    // Landing puts it at the perch and, with the camera on it, straight into its eyes.
    EXPECT_EQ(seen[2], kRavenLooking);
    EXPECT_EQ(seen[3], kRavenAtPerch);
    EXPECT_TRUE(r.cameraFollowed);
    EXPECT_TRUE(r.lookedThroughEyes);
    // Walking past the leash calls it back within a cycle of eight frames.
    EXPECT_EQ(seen[4], kRavenRecalled);
    ASSERT_NE(r.leftLeash, 0u) << "the player walked out of the leash";
    ASSERT_NE(r.recalled, 0u);
    EXPECT_GE(r.recalled + 1, r.leftLeash);
    EXPECT_LE(r.recalled, r.leftLeash + 8);
    // The raven is seen at its perch: hidden for that frame, the scenery shows there instead.
    ASSERT_NE(r.pictureField, 0u);
    ASSERT_FALSE(r.ravenBox.empty()) << "the perch is on screen";
    gRun = RavenRun{};
    gRun.hideOnField = r.pictureField;
    ASSERT_EQ(demotest::runRuins(ravenFrame), 0);
    game_tune.setData(404, leash);
    ASSERT_EQ(gRun.pictureField, r.pictureField);
    ASSERT_EQ(gRun.ravenBox.size(), r.ravenBox.size());
    size_t changed = 0;
    for (size_t i = 0; i < r.ravenBox.size(); i++) changed += r.ravenBox[i] != gRun.ravenBox[i] ? 1 : 0;
    EXPECT_GE(changed, 4u) << "pixels of the raven at its perch";
}

TEST(DemoRaven, CirclesTheDeadPlayerAndRestsByHisHead) {
    gDeath = DeathRun{};
    ASSERT_EQ(demotest::runRuins(deathFrame), 0);
    const DeathRun& r = gDeath;
    ASSERT_NE(r.seenDead, 0u);
    EXPECT_LT(r.seenDead, kDeath + 8) << "seen within a cycle of eight frames";
    EXPECT_GE(r.orbitTime, 2.0f - 0.03f) << "two seconds round the body first";
    ASSERT_NE(r.resting, 0u) << "it settles";
    // It lands a unit beyond his head, on his ground.
    const float dx = r.restedAt.x - r.head.x, dz = r.restedAt.z - r.head.z;
    EXPECT_LT(std::sqrt(dx * dx + dz * dz), 2.5f);
}

// The raven on the demo disc: it starts on the player's shoulder, the bird
// key sends it to the highlighted perch with the camera following it, it
// lands and looks through its eyes, and the view button brings the view back
// with the raven left on the perch.
#include <gtest/gtest.h>

#include <vector>


#include "camera/camera.h"
#include "game/flow/demo_level_fixture.h"
#include "plt/pad.h"
#include "player/player.h"
#include "player/spirit.h"

namespace {

constexpr u64 kBirdPress = 120;
constexpr u64 kGiveUp = 1400;

struct RavenRun {
    u64 field = 0;
    std::vector<u32> states;
    bool cameraFollowed = false;
    bool lookedThroughEyes = false;
    u64 viewPress = 0;
    bool perchPicture = false;
    u32 ravenPixels = 0;
    bool ended = false;
};

RavenRun gRun;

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
    if (s) {
        if (r.states.empty() || r.states.back() != s->state) r.states.push_back(s->state);
        if (s->state == kRavenFlyToPerch && cam && cam->target == s->handle) r.cameraFollowed = true;
        if (s->state == kRavenLooking) {
            r.lookedThroughEyes = true;
            if (!r.viewPress) r.viewPress = r.field + 30;
        }
        if (r.viewPress && r.field > r.viewPress + 20 && s->state == kRavenAtPerch && !r.perchPicture) {
            // The raven drawn at its perch, seen from the player's camera: dark
            // feathers against the light walls and sky.
            r.perchPicture = true;
            const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
            for (int y = 0; y < d->settings.height; y += 2)
                for (int x = 0; x < d->settings.width; x += 2) {
                    const u32 p = demotest::shownPixel(x, y);
                    if ((p & 0xFF) < 40 && ((p >> 8) & 0xFF) < 40 && ((p >> 16) & 0xFF) < 60) r.ravenPixels++;
                }
        }
    }
    if (r.viewPress && r.field == r.viewPress) host::padSetInput(0, 0, padtest::input(PLT_PAD_TRIANGLE));
    if (r.viewPress && r.field == r.viewPress + 10) host::padSetInput(0, 0, padtest::input(0));
    if (r.perchPicture || r.field > kGiveUp) {
        r.ended = true;
        demotest::endLevel();
    }
}

}  // namespace

TEST(DemoRaven, FliesToThePerchLooksAndHandsTheViewBack) {
    gRun = RavenRun{};
    ASSERT_EQ(demotest::runRuins(ravenFrame), 0);
    const RavenRun& r = gRun;
    ASSERT_FALSE(r.states.empty());
    std::vector<u32> seen;
    for (u32 st : r.states)
        if (st != kRavenInit) seen.push_back(st);
    ASSERT_GE(seen.size(), 4u) << "states seen: " << ::testing::PrintToString(r.states);
    EXPECT_EQ(seen[0], kRavenOnPlayer);
    EXPECT_EQ(seen[1], kRavenFlyToPerch);
    // Landing puts it at the perch and, with the camera on it, straight into its eyes.
    EXPECT_EQ(seen[2], kRavenLooking);
    EXPECT_EQ(seen[3], kRavenAtPerch);
    EXPECT_TRUE(r.cameraFollowed);
    EXPECT_TRUE(r.lookedThroughEyes);
    EXPECT_TRUE(r.perchPicture);
}

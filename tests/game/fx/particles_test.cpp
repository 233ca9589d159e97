// Particles in the demo level: the level's own sprite set gives the dust
// puff, a frame hook starts it at the start marker, and the frames show it
// rise and fade, the same on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fixtures/at_writer.h"
#include "fixtures/demo_level.h"
#include "fixtures/spf_writer.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "game/flow/demo_level_fixture.h"
#include "particle/particle.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr int kStartFrame = 3;
constexpr int kLastFrame = 125;
constexpr int kShotEvery = 6;

struct Shot {
    int frame;
    int awake;         // particles shown
    float meanHeight;  // of the shown particles above the marker
    float meanAlpha;
    std::vector<u32> pixels;  // the screen around the marker
    bool operator==(const Shot&) const = default;
};

struct DustRun {
    int frame = 0;
    int lastFrame = kLastFrame;
    int pauseFrom = -1, pauseFrames = 0;  // the game paused over these frames
    size_t pictureShots = ~size_t{0};     // shots that take the screen (the first ones)
    int endedAt = -1;
    bool made = false;
    bool definitionFound = false;
    int px = 0, py = 0;  // the marker on the screen
    GenericSystem* system = nullptr;
    bool ended = false;
    std::vector<Shot> shots;
} gDust;

Point4d startMarker() {
    float eye[3], target[3];
    fixtures::demoLevelCamera(eye, target);
    // The fixed camera stands 8 behind and 6 above the marker.
    return Point4d(eye[0], eye[1] - 6.0f, eye[2] + 8.0f, 1.0f);
}

void dustFrame() {
    DustRun& r = gDust;
    r.frame++;
    SfxManager& sfx = game.sfxManager;
    tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (!sfx.particleManager || !sfx.spriteEd || !env || !env->camera) return demotest::endLevel();
    const Point4d at = startMarker();
    // The figure on the marker holds its pose: only the puff changes the picture.
    if (gPlayer1Handle && gPlayer1Handle->obj) static_cast<Obj3D*>(gPlayer1Handle->obj)->flags2 |= kFlags2NoAnimate;
    if (r.frame == kStartFrame) {
        r.definitionFound = sfx.spriteEd->FindSystemByID(fixtures::kDemoDustPuff) != nullptr;
        r.system = static_cast<GenericSystem*>(
            sfx.spriteEd->CreateParticleSystemByID(sfx.particleManager, fixtures::kDemoDustPuff, at));
        r.made = r.system != nullptr;
        const Matrix& m = env->camera->worldToScreen;
        float o[4];
        for (int k = 0; k < 4; k++) o[k] = at.x * m.m[0][k] + at.y * m.m[1][k] + at.z * m.m[2][k] + m.m[3][k];
        r.px = static_cast<int>(o[0] / o[3] - (2048.0f - static_cast<float>(d->settings.width) / 2));
        r.py = static_cast<int>(o[1] / o[3] - (2048.0f - static_cast<float>(d->settings.height) / 2));
        // The shots read the screen round the marker only.
        demotest::drawOnlyRectangle(r.px - 40, r.py - 60, r.px + 39, std::min(r.py + 19, demotest::frameHeight() - 1));
    }
    if (r.system && !r.ended && !sfx.particleManager->FindEnvID(fixtures::kDemoDustPuff)) {
        r.ended = true;  // the puff killed itself: its pointer is stale
        r.endedAt = r.frame;
        r.system = nullptr;
    }
    if (r.frame == r.pauseFrom) sfx.paused = 1;
    if (r.frame == r.pauseFrom + r.pauseFrames) sfx.paused = 0;
    // The shots that take the screen: the first pictureShots, less those
    // after the puff has ended but for the last two (the level alone).
    const auto takesScreen = [&r](int f) {
        return static_cast<size_t>((f - kStartFrame) / kShotEvery) < r.pictureShots &&
               !(r.ended && f + 2 * kShotEvery <= r.lastFrame);
    };
    // Once the level's end is asked for, the exit fades the screen: no shots then.
    if (r.frame >= kStartFrame && r.frame <= r.lastFrame && (r.frame - kStartFrame) % kShotEvery == 0) {
        Shot s{r.frame, 0, 0.0f, 0.0f, {}};
        if (r.system)
            for (u32 i = 0; i < r.system->numParticles; i++) {
                const GenericParticle* p = r.system->particles[i];
                if (!p || !p->sprite || (p->sprite->flags & SPRITE_FLAG_HIDDEN)) continue;
                s.awake++;
                s.meanHeight += p->sprite->position.y - at.y;
                s.meanAlpha += static_cast<float>(p->sprite->colour[1].a);
            }
        if (s.awake) {
            s.meanHeight /= static_cast<float>(s.awake);
            s.meanAlpha /= static_cast<float>(s.awake);
        }
        // This frame's sprites are in the frame being drawn once the chain has run.
        engWaitD1();
        // The rows of the frame only: below it lies the other buffer.
        const int bottom = std::min(r.py + 20, demotest::frameHeight());
        for (int y = r.py - 60; takesScreen(r.frame) && y < bottom; y += 4)
            for (int x = r.px - 40; x < r.px + 40; x += 4) s.pixels.push_back(demotest::drawnPixel(x, y));
        r.shots.push_back(s);
    }
    // The next frame's picture is drawn when a shot that takes the screen is
    // at most two frames after it.
    for (int f = r.frame + 1; f <= r.frame + 3; f++)
        if (f >= kStartFrame && f <= r.lastFrame && (f - kStartFrame) % kShotEvery == 0 && takesScreen(f))
            demotest::drawNextField();
    if (r.frame >= r.lastFrame) demotest::endLevel();
}

std::vector<Shot> runDust(int pauseFrom = -1, int pauseFrames = 0, size_t pictureShots = ~size_t{0},
                          const std::vector<fixtures::WadFile>& extra = {}) {
    gDust = DustRun{};
    gDust.pictureShots = pictureShots;
    gDust.pauseFrom = pauseFrom;
    gDust.pauseFrames = pauseFrames;
    gDust.lastFrame = kLastFrame + pauseFrames;
    demotest::drawNoPictures();  // but those of the shots
    EXPECT_EQ(demotest::runRuins(dustFrame, {}, extra), 0);
    EXPECT_TRUE(gDust.definitionFound);
    EXPECT_TRUE(gDust.made);
    EXPECT_TRUE(gDust.ended);
    return gDust.shots;
}

// A 64 x 64 picture of black, which a sprite draws as nothing.
fixtures::WadFile blackPicture(const std::string& name) {
    fixtures::AtImage at;
    std::string error;
    fixtures::atFromRgba("black", 64, 64, 8, std::vector<u32>(64 * 64, fixtures::rgba(0, 0, 0)), 0, &at, &error);
    return {name, fixtures::writeAt(at)};
}

int changedPixels(const Shot& a, const Shot& b) {
    int n = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); i++) n += a.pixels[i] != b.pixels[i];
    return n;
}

// The puff rises and fades; while the game is paused it stands still and
// ends as many frames later as the pause lasted. The paused run is the second
// run too: up to the pause it shows the same frames as the first, and after
// it the puff goes on as it would have.
TEST(DemoParticles, DustPuffRisesFadesAndAPauseHoldsIt) {
    const std::vector<Shot> first = runDust();
    ASSERT_GT(first.size(), 10u);
    EXPECT_EQ(first.front().awake, 0);  // taken as the puff was made: nothing shown yet
    // At the end it has gone; the screen then is the level alone.
    const Shot& after = first.back();
    EXPECT_EQ(after.awake, 0);
    EXPECT_EQ(changedPixels(first[first.size() - 2], after), 0);
    // While it is up, the particles climb, their alpha falls, and the screen
    // round the marker shows them.
    int peak = 0;
    float lastHeight = -1.0f, lastAlpha = 1000.0f;
    int rising = 0, fading = 0, visible = 0;
    for (const Shot& s : first) {
        if (!s.awake) continue;
        if (s.meanHeight > lastHeight) rising++;
        if (s.meanAlpha < lastAlpha) fading++;
        lastHeight = s.meanHeight;
        lastAlpha = s.meanAlpha;
        peak = std::max(peak, s.awake);
        if (changedPixels(after, s) > 0) visible++;
    }
    EXPECT_GE(peak, 8);
    EXPECT_GE(rising, 8);
    EXPECT_GE(fading, 8);
    EXPECT_GE(visible, 8);
    // The pause.
    const int plain = gDust.endedAt;
    // Its screen is looked at up to the pause only.
    const std::vector<Shot> paused = runDust(kStartFrame + 4 * kShotEvery, 7 * kShotEvery, 5);
    ASSERT_GT(plain, 0);
    ASSERT_GT(gDust.endedAt, 0);
    EXPECT_NEAR(gDust.endedAt - plain, 7 * kShotEvery, 2);
    ASSERT_EQ(paused.size(), first.size() + 7);
    // Before the pause the run shows the same frames as the first.
    for (size_t i = 0; i <= 4; i++) EXPECT_TRUE(first[i] == paused[i]) << "shot at frame " << first[i].frame;
    // After it, the puff of each shot is the one shown seven shots earlier
    // in the first run (its picture: the level around it has gone on).
    for (size_t i = 5; i < first.size(); i++) {
        EXPECT_EQ(paused[i + 7].awake, first[i].awake) << first[i].frame;
        EXPECT_EQ(paused[i + 7].meanHeight, first[i].meanHeight) << first[i].frame;
        EXPECT_EQ(paused[i + 7].meanAlpha, first[i].meanAlpha) << first[i].frame;
    }
    // The shots inside the pause (after its first frame) are alike.
    const Shot& held = paused[5];
    EXPECT_GT(held.awake, 0);
    for (size_t i = 6; i <= 10; i++) {
        EXPECT_EQ(paused[i].meanHeight, held.meanHeight) << paused[i].frame;
        EXPECT_EQ(paused[i].meanAlpha, held.meanAlpha) << paused[i].frame;
    }
    EXPECT_GT(paused[12].meanHeight, held.meanHeight);
    // The same run with the puff's picture black (drawn, it leaves the frame
    // as it is): the puff is light raised off the ground, so every pixel it
    // covers is at least as bright as the level alone, and it shows.
    const std::vector<Shot> unseen = runDust(-1, 0, ~size_t{0}, {blackPicture("levels/ruins/puff.at")});
    ASSERT_EQ(unseen.size(), first.size());
    int brighter = 0, darker = 0;
    for (size_t k = 0; k < first.size(); k++)
        for (size_t i = 0; i < first[k].pixels.size() && i < unseen[k].pixels.size(); i++)
            for (int c = 0; c < 3; c++) {
                const int with = static_cast<int>((first[k].pixels[i] >> (8 * c)) & 0xFF);
                const int without = static_cast<int>((unseen[k].pixels[i] >> (8 * c)) & 0xFF);
                brighter += with > without;
                darker += with < without;
            }
    EXPECT_GT(brighter, 100) << "the puff brightens the ground";
    EXPECT_EQ(darker, 0) << "the puff darkens the ground";
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

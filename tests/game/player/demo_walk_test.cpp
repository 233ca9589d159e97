// The player on the demo level driven by a pad script: he idles at the start
// marker under the held start view, walks with the stick half pushed, runs
// with it full, turns about when it is pulled back in the run and stops when
// it is let go. Frame by frame the hook records his movement thread, his
// animation, move mode and place, and the follow camera; at a walking and a
// running frame it looks at the picture for his skin where his bones are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "camera/camera.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "game/flow/demo_level_fixture.h"
#include "game/player/figure_fixture.h"
#include "host/kernel.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/vuduve.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct Sample {
    u64 field;
    u32 threadId;  // the main thread's running child; 0: none
    void (*thread)();
    u32 anim;
    u32 moveMode;
    Point4d pos;
    float facing;
    Point4d camera;
    int cameraMode;
};

struct WalkRun {
    int frame = 0;
    std::vector<Sample> samples;
    u64 shotFields[2] = {};
    u32 shots[2] = {};
};

WalkRun& run() {
    static WalkRun r;
    return r;
}

// The pad script's fields: the stick half up, full up, pulled back, let go.
constexpr u64 kWalk = 59, kRun = 149, kBack = 259, kRelease = 319, kEnd = 379;
// The pictures: well into the walk and into the run.
constexpr u64 kShotFields[2] = {129, 239};

// A coarse picture of the frame being drawn: a sum over a grid of pixels,
// inside the frame (past its right edge lies other memory).
u32 shot() {
    u32 sum = 0;
    for (int y = 40; y < std::min(440, demotest::frameHeight()); y += 20)
        for (int x = 40; x < std::min(600, demotest::frameWidth()); x += 20) sum = sum * 31 + demotest::drawnPixel(x, y);
    return sum;
}

// The movement thread the main thread waits on.
const _Thread* childThread(const Player* p) {
    for (const _Thread& t : p->path.threads)
        if (t.inUse && &t != p->path.mainThread && t.parent == p->path.mainThread) return &t;
    return nullptr;
}

void hook() {
    WalkRun& r = run();
    r.frame++;
    Player* p = figuretest::player();
    Camera* cam = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
    const u64 field = demotest::levelField();
    if (p && cam) {
        const _Thread* t = childThread(p);
        r.samples.push_back({field, t ? t->threadId : 0u, t ? t->function : nullptr, p->anim,
                             static_cast<u32>(p->moveMode), *p->getPosition(), p->getFacing(), cam->position,
                             cam->mode});
        for (int i = 0; i < 2; i++)
            if (!r.shotFields[i] && field >= kShotFields[i] && p->getModel()) {
                r.shotFields[i] = field;
                r.shots[i] = shot();
                figuretest::sampleLines(p->getModel(), i);
            }
    }
    if (field >= kEnd) demotest::endLevel();
}

host::PadInput stick(u8 ly) { return padtest::input(0, 0x80, ly); }

float xzDistance(const Point4d& a, const Point4d& b) { return std::hypot(a.x - b.x, a.z - b.z); }

float angleGap(float a, float b) {
    float d = std::fmod(std::fabs(a - b), 6.2831853f);
    return d > 3.14159265f ? 6.2831853f - d : d;
}

}  // namespace

TEST(DemoPlayer, WalksRunsTurnsAboutAndStopsWithTheCameraBehind) {
    run() = WalkRun{};
    figuretest::run() = figuretest::FigureRun{};
    const std::vector<fixtures::PadScriptStep> pad = {
        {kWalk, 0, 0, stick(70)}, {kRun, 0, 0, stick(0)}, {kBack, 0, 0, stick(0xFF)}, {kRelease, 0, 0, stick(0x80)}};
    demotest::drawPicturesAround({kShotFields[0], kShotFields[1]});
    ASSERT_EQ(demotest::runRuins(hook, pad), 0);
    const WalkRun& r = run();
    ASSERT_FALSE(r.samples.empty());
    ASSERT_LT(r.samples.front().field, kWalk - 30);
    ASSERT_GE(r.samples.back().field, kEnd - 1);
    const auto during = [&](u64 from, u64 to) {
        std::vector<Sample> out;
        for (const Sample& s : r.samples)
            if (s.field >= from && s.field < to) out.push_back(s);
        return out;
    };

    // Before the stick: idling on the start marker, no movement thread, the
    // camera held where the level start put it.
    const std::vector<Sample> idle = during(0, kWalk);
    ASSERT_GT(idle.size(), 30u);
    for (const Sample& s : idle) {
        EXPECT_EQ(s.threadId, 0u);
        // The raven starts on his arm, so he idles holding it.
        EXPECT_EQ(s.anim, kAnimRavenIdle);
        EXPECT_NEAR(xzDistance(s.pos, idle.front().pos), 0.0f, 1e-4f);
        EXPECT_NEAR(xzDistance(s.camera, idle.front().camera), 0.0f, 1e-3f);
    }

    // The half-pushed stick: the run thread (the selector's only ground
    // move without a lock) plays the walk, and he advances every frame.
    const std::vector<Sample> walk = during(kWalk + 10, kRun);
    ASSERT_GT(walk.size(), 60u);
    for (size_t i = 0; i < walk.size(); i++) {
        const Sample& s = walk[i];
        EXPECT_EQ(s.threadId, kMoveRun) << s.field;
        EXPECT_EQ(s.thread, &vuduveThread_MoveRun) << s.field;
        EXPECT_EQ(s.anim, kAnimWalk) << s.field;
        EXPECT_EQ(s.moveMode, 0u) << s.field;
        if (i) {
            EXPECT_GT(s.pos.z, walk[i - 1].pos.z) << s.field;
        }
    }
    const float walkStep = (walk.back().pos.z - walk.front().pos.z) / static_cast<float>(walk.size() - 1);

    // The full stick: the same thread changes the walk to the run, which
    // carries him at least twice as fast.
    const std::vector<Sample> running = during(kRun + 30, kBack);
    ASSERT_GT(running.size(), 60u);
    for (const Sample& s : running) {
        EXPECT_EQ(s.threadId, kMoveRun) << s.field;
        EXPECT_EQ(s.anim, kAnimRun) << s.field;
    }
    const float runStep = (running.back().pos.z - running.front().pos.z) / static_cast<float>(running.size() - 1);
    EXPECT_GT(walkStep, 0.005f);
    EXPECT_GT(runStep, 2.0f * walkStep);
    // Straight ahead all the way.
    EXPECT_NEAR(running.back().pos.x, idle.front().pos.x, 1e-3f);
    // No thread ever took the walk's own number: the selector never asks for it.
    for (const Sample& s : r.samples) EXPECT_NE(s.threadId, kMoveWalk) << s.field;

    // The follow camera behind him while he runs: opposite his facing, at
    // the tuned height, trailing the tuned distance by the blend's lag and
    // never falling further behind.
    const std::vector<Sample> followed = during(kRun + 40, kBack);
    ASSERT_GT(followed.size(), 30u);
    for (const Sample& s : followed) {
        const float bearing = std::atan2(s.camera.x - s.pos.x, s.camera.z - s.pos.z);
        const float d = xzDistance(s.camera, s.pos);
        EXPECT_EQ(s.cameraMode, kCamFollow);
        EXPECT_LT(angleGap(bearing, s.facing + 3.14159265f), 0.1f) << s.field;
        EXPECT_GE(d, game_tune.getData(2) - 0.25f) << s.field;
        EXPECT_LE(d, game_tune.getData(2) + 2.5f) << s.field;
        EXPECT_LE(d, xzDistance(followed.front().camera, followed.front().pos) + 0.1f) << s.field;
        EXPECT_NEAR(s.camera.y - s.pos.y, game_tune.getData(1), 0.5f) << s.field;
    }

    // Pulled back in the run: the turn about, his facing swung round by half a turn.
    const std::vector<Sample> back = during(kBack, kRelease);
    bool turned = false;
    float before = running.back().facing, widest = 0.0f;
    for (const Sample& s : back) {
        turned |= s.anim == 76;
        widest = std::fmax(widest, angleGap(s.facing, before));
    }
    EXPECT_TRUE(turned);
    EXPECT_GT(widest, 2.8f);

    // Let go: the thread ends, he idles and stays where he stopped.
    const std::vector<Sample> stopped = during(kRelease + 30, kEnd);
    ASSERT_GT(stopped.size(), 20u);
    for (const Sample& s : stopped) {
        EXPECT_EQ(s.threadId, 0u) << s.field;
        EXPECT_EQ(s.anim, kAnimIdle) << s.field;
        EXPECT_NEAR(xzDistance(s.pos, stopped.front().pos), 0.0f, 1e-3f) << s.field;
    }

    // The pictures: his skin where his bones are while he walks and runs,
    // and the ground moved on between them.
    const figuretest::FigureRun& f = figuretest::run();
    for (int i = 0; i < 2; i++) {
        ASSERT_NE(r.shotFields[i], 0u) << i;
        EXPECT_GT(f.linePlaces[i], 10) << i;
        EXPECT_GE(f.lineHits[i] * 10, f.linePlaces[i] * 6) << i;
    }
    EXPECT_NE(r.shots[0], r.shots[1]);
}

}  // namespace VORUNDEL_TEST_FILE

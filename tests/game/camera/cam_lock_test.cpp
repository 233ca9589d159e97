// The lock-on camera: its per-frame heading, zoom and placement, and the
// emergency grid gathered from a level built by the ENY0 writer.
#include "camera/cam_lock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/env_level_fixture.h"
#include "eng/qmMath.h"
#include "fixtures/gametune_writer.h"
#include "flow/game.h"
#include "camera/cam_reads.h"
#include "camera/camsupport.h"
#include "tSystem/sysDisplayEnv.h"

namespace VORUNDEL_TEST_FILE {

using namespace leveltest;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;

float wrap(float a) {
    while (a >= kTwoPi) a -= kTwoPi;
    while (a < 0.0f) a += kTwoPi;
    return a;
}

float angleGap(float a, float b) {
    float d = std::fabs(wrap(a) - wrap(b));
    return d > kPi ? kTwoPi - d : d;
}

// A fake world for the frame step: a fixed random value and a safe-position
// search whose answer and calls the test sets and counts.
struct Hooks {
    int rnd = 0;
    float safeAnswer = 0.0f;
    Point4d safePoint{0, 0, 0, 1};
    int safeCalls = 0;
    LockHooks hooks() {
        LockHooks h;
        h.context = this;
        h.random = [](void* c) { return static_cast<Hooks*>(c)->rnd; };
        h.newTargetHeight = [](void*) { return 0.0f; };
        h.safePos = [](void* c, const Point4d&, const Point4d&, Point4d& out) {
            Hooks* self = static_cast<Hooks*>(c);
            self->safeCalls++;
            if (self->safeAnswer != 0.0f) out = self->safePoint;
            return self->safeAnswer;
        };
        h.unblockedAngle = [](void*, const Point4d&, float, float heading, float, Point4d&) { return heading; };
        return h;
    }
};

// A slot of the demo disc's tuning.
float discTune(unsigned slot) {
    for (const fixtures::GameTuneEntry& e : fixtures::gameTuneTable())
        if (e.index == slot) return e.value;
    ADD_FAILURE() << "the disc has no tuning slot " << slot;
    return 0.0f;
}

// The player at the origin, the camera 6 behind him on +z, no groups on
// screen, with the disc's nearest and farthest lock distances.
LockFrameInput frame() {
    LockFrameInput in{};
    in.focus = Point4d(0, 0, 0, 1);
    in.groupCentre = in.focus;
    in.position = Point4d(0, 2, 6, 1);
    in.lookTarget = Point4d(0, 1.5f, 0, 1);
    in.downClearance = 100.0f;
    in.frameTime = 0.02f;
    in.tgtHeight = 1.5f;
    in.eyeHeight = 2.0f;
    in.minDist = discTune(5);
    in.maxDist = discTune(6);
    return in;
}

LockFields entered(float distance = 6.0f) {
    LockFields l{};
    lock_enter(l, distance, 0.0f);
    return l;
}

}  // namespace

// A heading far out (a damaged save's facing, a tuning slot of -1e30) wraps
// in constant time: the frame step ends and places the camera.
TEST(LockCamera, AnyHeadingWrapsInConstantTime) {
    for (float far : {1e30f, -1e30f, INFINITY, -INFINITY}) {
        LockFields l = entered();
        l.lockAngle = far;
        l.lockLostAngle = far;
        Hooks h;
        LockFrameInput in = frame();
        in.groupActive = true;
        LockFrameOutput out{};
        for (int i = 0; i < 3; i++) lock_step(l, in, h.hooks(), out);
        EXPECT_EQ(camsupport::wrapAngle(far), far == 1e30f || far == -1e30f ? wrap(std::fmod(far, kTwoPi)) : 0.0f)
            << far;
    }
}

TEST(LockCamera, NothingOnScreenZoomsInAtTheLeastRate) {
    // The player's lock centre 3 from him: the distance settles at
    // |F - C| + 4 with the zoom rate's -8 on top.
    LockFields l = entered();
    Hooks h;
    LockFrameInput in = frame();
    in.groupActive = true;
    in.groupCentre = Point4d(3, 0, 0, 1);
    l.lockCentre = in.groupCentre;
    LockFrameOutput out{};
    for (int i = 0; i < 600; i++) lock_step(l, in, h.hooks(), out);
    EXPECT_FLOAT_EQ(l.lockZoomRate, -8.0f);
    EXPECT_NEAR(l.lockDistance, 3.0f + 4.0f - 8.0f, 1e-3f);
    // The distance placed is held to the tuned range.
    const float placed = std::hypot(out.targetPosition.x, out.targetPosition.z);
    EXPECT_NEAR(placed, in.minDist, 1e-3f);

    // Groups past 0.65 of the half screen push the rate up to 8.
    in.numGroups = 2;
    in.groupOffsets[0] = 0.3f;
    in.groupOffsets[1] = -1.2f;
    for (int i = 0; i < 600; i++) lock_step(l, in, h.hooks(), out);
    EXPECT_FLOAT_EQ(l.lockZoomRate, 8.0f);
    EXPECT_NEAR(l.lockDistance, 3.0f + 4.0f + 8.0f, 1e-3f);
    EXPECT_FLOAT_EQ(l.lockLookShift, 0.25f);
    EXPECT_NEAR(std::hypot(out.targetPosition.x, out.targetPosition.z), in.maxDist, 1e-3f);
}

TEST(LockCamera, TheDiscsRangeKeepsADistanceBetweenItsEnds) {
    // Groups between half and 0.65 of the half screen leave the zoom rate
    // alone: the distance settles at |F - C| + 4 and is placed as it is
    // when the disc's range takes it in.
    LockFrameInput in = frame();
    ASSERT_LT(in.minDist, in.maxDist) << "nearest and farthest the right way round";
    struct Case {
        float spread;
    } cases[] = {{0.5f}, {1.5f}, {3.0f}};
    for (const Case& c : cases) {
        LockFields l = entered();
        Hooks h;
        in.groupActive = true;
        in.groupCentre = Point4d(c.spread, 0, 0, 1);
        l.lockCentre = in.groupCentre;
        in.numGroups = 1;
        in.groupOffsets[0] = 0.6f;
        LockFrameOutput out{};
        for (int i = 0; i < 600; i++) lock_step(l, in, h.hooks(), out);
        const float want = c.spread + 4.0f;
        ASSERT_GE(want, in.minDist);
        ASSERT_LE(want, in.maxDist);
        EXPECT_NEAR(std::hypot(out.targetPosition.x, out.targetPosition.z), want, 1e-3f) << c.spread;
    }
}

TEST(LockCamera, BlockedSidewaysSwingsBackAgainstTheLastMove) {
    struct Case {
        float lastStep;
        float swing;
    };
    for (const Case& c : {Case{0.01f, -kLockSwing}, Case{-0.01f, kLockSwing}}) {
        LockFields l = entered();
        l.lockChoiceTime = 1.01f;
        l.lastLockStep = c.lastStep;
        l.lockAngle = 0.0f;  // the camera's own heading: no turn this frame
        Hooks h;
        LockFrameInput in = frame();
        in.blockedMask = 1;  // +x
        LockFrameOutput out{};
        lock_step(l, in, h.hooks(), out);
        EXPECT_NEAR(angleGap(l.lockAngle, wrap(c.swing)), 0.0f, 1e-4f) << c.lastStep;
        EXPECT_EQ(l.lockBlockCount, 1);
        EXPECT_NEAR(l.lockChoiceTime, in.frameTime, 1e-6f);
        EXPECT_EQ(h.safeCalls, 0);
    }
    // Blocked only upward, or before a second has passed: no new heading.
    for (const auto& [mask, time] : {std::pair<u16, float>{4, 2.0f}, std::pair<u16, float>{16, 0.9f}}) {
        LockFields l = entered();
        l.lockChoiceTime = time;
        l.lockAngle = 0.0f;
        Hooks h;
        LockFrameInput in = frame();
        in.blockedMask = mask;
        LockFrameOutput out{};
        lock_step(l, in, h.hooks(), out);
        EXPECT_FLOAT_EQ(l.lockAngle, 0.0f) << mask;
    }
}

TEST(LockCamera, TheEleventhBlockedChoiceAsksForASafePosition) {
    LockFields l = entered();
    Hooks h;
    h.safeAnswer = -0.4f;
    h.safePoint = Point4d(5, 3, 5, 1);
    LockFrameInput in = frame();
    in.blockedMask = 32;
    LockFrameOutput out{};
    for (int choice = 1; choice <= 11; choice++) {
        l.lockChoiceTime = 1.5f;
        l.lastLockStep = -0.01f;  // the blocked swing alone would be positive
        lock_step(l, in, h.hooks(), out);
        EXPECT_EQ(l.lockBlockCount, choice);
        EXPECT_EQ(h.safeCalls, choice >= 11 ? 1 : 0) << choice;
    }
    // The safe side's sign wins and the camera goes straight to the point.
    EXPECT_NEAR(angleGap(l.lockAngle, wrap(-kLockSwing)), 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(out.targetPosition.x, 5.0f);
    EXPECT_FLOAT_EQ(out.targetPosition.y, 3.0f);
    EXPECT_FLOAT_EQ(out.targetPosition.z, 5.0f);
    // A free frame after a second resets the count.
    l.lockChoiceTime = 1.5f;
    in.blockedMask = 0;
    lock_step(l, in, h.hooks(), out);
    EXPECT_EQ(l.lockBlockCount, 0);
}

TEST(LockCamera, ThePracticeDummyQuartersTurnAndZoom) {
    float turn[2], zoom[2];
    for (int dummy = 0; dummy < 2; dummy++) {
        LockFields l = entered(10.0f);
        l.lockAngle = 1.0f;  // far off the camera's heading 0
        l.lockTurnSpeed = 0.95f;  // reaches 1.0 this frame
        Hooks h;
        LockFrameInput in = frame();
        in.dummy = dummy != 0;
        LockFrameOutput out{};
        lock_step(l, in, h.hooks(), out);
        turn[dummy] = out.heading;
        zoom[dummy] = l.lockZoomRate;
    }
    EXPECT_NEAR(turn[0], 0.03f, 1e-6f);  // 0.4 / 10 held to 0.03
    EXPECT_NEAR(turn[1], turn[0] * 0.25f, 1e-6f);
    EXPECT_FLOAT_EQ(zoom[0], -0.25f);
    EXPECT_FLOAT_EQ(zoom[1], zoom[0] * 0.25f);
}

TEST(LockCamera, ALostTargetMirrorsTheHeadingEveryFiveFrames) {
    LockFields l = entered();
    l.lockAngle = 0.5f;
    l.lockLostState = 0;
    Hooks h;
    h.rnd = 0;
    LockFrameInput in = frame();
    in.position = Point4d(std::sin(0.2f) * 6.0f, 2, std::cos(0.2f) * 6.0f, 1);
    in.hiddenFrames = 1;
    LockFrameOutput out{};
    lock_step(l, in, h.hooks(), out);  // the frame the target is lost
    ASSERT_EQ(l.lockLostState, 1);
    const float lost = l.lockLostAngle;
    std::vector<int> mirrored;
    for (int f = 1; f <= 10; f++) {
        l.lockLostState = 1;
        const float before = l.lockLostFrames;
        // The camera stands on the heading it had before this frame.
        lock_step(l, in, h.hooks(), out);
        if (l.lockLostFrames == 0 && before == 4) {
            mirrored.push_back(f);
            EXPECT_NEAR(l.lockChoiceTime, in.frameTime, 1e-6f);
            const float d = angleGap(out.heading, lost);
            EXPECT_NEAR(angleGap(l.lockAngle, lost), std::fmin(4.0f * d, kTwoPi - 4.0f * d), 1e-3f);
        }
    }
    EXPECT_EQ(mirrored, (std::vector<int>{5, 10}));
}

// ---- the emergency grid --------------------------------------------------------------------

namespace {

// A drawn strip of four vertices whose triangles' boxes take in every
// candidate of a gathering round the origin.
fixtures::EnyStrip everywhere() {
    return strip({vtx(-45, -45, -45), vtx(45, 45, -45), vtx(45, -45, 45), vtx(-45, 45, 45)}, 0, 0);
}
// A visible strip far from the origin.
fixtures::EnyStrip faraway() {
    return strip({vtx(40, 40, 40), vtx(40, 40, 44), vtx(44, 40, 40), vtx(44, 40, 44)}, 0, 0);
}

fixtures::EnyLayout levelOf(fixtures::EnyStrip s) {
    return fixtures::writeEnyWithCollision(oneCell({std::move(s)}), listing({0}));
}

// Gathers round `look` on the level for `frames` frames.
void gather(Level& l, const Point4d& look, int frames) {
    game.envCollisionManager.collider = l.collide;
    LockCameraView v{};
    v.position = Point4d(look.x, look.y + 2, look.z + 6, 1);
    v.lookTarget = look;
    v.targetLook = look;
    v.frameTime = 0.02f;
    lockResetEmergencyVolumes(look);
    for (int i = 0; i < frames; i++) lock_updateEmergencyVolumes(v);
}

}  // namespace

TEST(LockGrid, CandidatesAndCountedStrips) {
    struct Out {
        int searches;
        Point4d third;
        int boxAtOrigin, boxFar;
        int byFlags[5];
    } o{};
    // The strip's flag byte and whether it is counted: the blocking bit (0x04)
    // keeps it out, the others do not.
    const struct {
        u8 flags;
        int counted;
    } flagCases[5] = {{0, 1},
                      {fixtures::kEnySpecial, 1},
                      {fixtures::kEnyTextured, 1},
                      {fixtures::kEnyCollision, 0},
                      {fixtures::kEnyCollision | fixtures::kEnySpecial | fixtures::kEnyTextured, 0}};
    EXPECT_EQ(engtest::run([&] {
                  InitCosTable();
                  lockResetEmergencyVolumes(Point4d(1, 2, 3, 1));
                  o.searches = fLock.lockNumSearches;
                  o.third = fLock.aLockSearches[2];
                  Level l;
                  load(l, levelOf(faraway()));
                  o.boxAtOrigin = CountVisibleStrips(l.collide, Point4d(-1, -1, -1, 1), Point4d(1, 1, 1, 1));
                  o.boxFar = CountVisibleStrips(l.collide, Point4d(39, 39, 39, 1), Point4d(45, 41, 45, 1));
                  for (int i = 0; i < 5; i++) {
                      Level c;
                      load(c, levelOf(strip({vtx(-1, 0, -1), vtx(-1, 0, 1), vtx(1, 0, -1), vtx(1, 0, 1)}, 0,
                                            flagCases[i].flags)));
                      o.byFlags[i] = CountVisibleStrips(c.collide, Point4d(-2, -1, -2, 1), Point4d(2, 1, 2, 1));
                  }
              }),
              0);
    EXPECT_EQ(o.searches, kLockMaxSearches);  // 82 offered, the rest dropped
    // The first ring's first point: heading 0, 3.5 out, 1 up.
    EXPECT_NEAR(o.third.x, 1.0f, 1e-3f);
    EXPECT_NEAR(o.third.y, 3.0f, 1e-6f);
    EXPECT_NEAR(o.third.z, 6.5f, 1e-3f);
    EXPECT_EQ(o.boxAtOrigin, 0);
    EXPECT_EQ(o.boxFar, 1);
    for (int i = 0; i < 5; i++) EXPECT_EQ(o.byFlags[i], flagCases[i].counted) << int(flagCases[i].flags);
}

TEST(LockGrid, AGatheringWithoutAFreeCentreLeavesNoGrid) {
    struct Out {
        u8 phase, valid, emergency;
        int left;
    } o{};
    EXPECT_EQ(engtest::run([&] {
                  InitCosTable();
                  envCollideBase* saved = game.envCollisionManager.collider;
                  Level l;
                  load(l, levelOf(everywhere()));
                  fLock.lockEmergency = 0;
                  gather(l, Point4d(0, 0, 0, 1), 70);
                  o.phase = fLock.lockGatherPhase;
                  o.valid = fLock.lockEmergencyValid;
                  o.left = fLock.lockNumSearches;
                  // A lost target cannot start the emergency mode without a grid.
                  LockFields f{};
                  lock_enter(f, 6.0f, 0.0f);
                  f.lockLostState = 1;
                  LockFrameInput in = frame();
                  in.hiddenFrames = 3;
                  in.gridComplete = fLock.lockEmergencyValid != 0;
                  LockHooks h{};
                  LockFrameOutput out{};
                  lock_step(f, in, h, out);
                  o.emergency = fLock.lockEmergency;
                  game.envCollisionManager.collider = saved;
              }),
              0);
    EXPECT_EQ(o.phase, 2);
    EXPECT_EQ(o.valid, 0);
    EXPECT_EQ(o.left, 0);
    EXPECT_EQ(o.emergency, 0);
}

TEST(LockGrid, CellsAreChosenOnlyBetween3p5And9FromTheLook) {
    std::vector<int> usable, expected;
    int startX = -1, startZ = -1;
    bool filledInTime = false;
    EXPECT_EQ(engtest::run([&] {
                  InitCosTable();
                  envCollideBase* saved = game.envCollisionManager.collider;
                  Level l;
                  load(l, levelOf(faraway()));
                  fLock.lockEmergency = 0;
                  gather(l, Point4d(0, 0, 0, 1), 13);  // 1 centre frame + 36 cells at 3 a frame
                  filledInTime = fLock.lockEmergencyValid && fLock.lockGatherPhase == 2;
                  // Look points that put cells exactly at 3.5 and at 9.
                  for (const Point4d& look : {Point4d(0, 0, 0, 1), Point4d(-2, 0, 0, 1), Point4d(1, 0, 2, 1)})
                      for (int x = 0; x < 6; x++)
                          for (int z = 0; z < 6; z++) {
                              const float dx = (x - 3) * 3.5f - look.x, dz = (z - 3) * 3.5f - look.z;
                              const float d2 = dx * dx + dz * dz;
                              expected.push_back(d2 > 12.25f && d2 < 81.0f);
                              usable.push_back(lockCellIsUsable(look, x, z, -1, -1));
                          }
                  int ox = 0, oz = 0;
                  lockFindNonContiguousPoint(Point4d(0, 0, 0, 1), 3, 3, ox, oz);
                  lockStartEmergencyMode(Point4d(0, 2, 6, 1), Point4d(0, 0, 0, 1));
                  startX = fLock.lockEmergencyTargetX;
                  startZ = fLock.lockEmergencyTargetZ;
                  fLock.lockEmergency = 0;
                  game.envCollisionManager.collider = saved;
              }),
              0);
    EXPECT_TRUE(filledInTime);
    EXPECT_EQ(usable, expected);
    // x outer, z inner: (1, 2) is the first cell of the scan 7.8 away.
    EXPECT_EQ(startX, 1);
    EXPECT_EQ(startZ, 2);
}

TEST(LockGrid, EdgeNeighbourhoodsStayInsideTheGrid) {
    for (LockGridCell& c : fLock.aEmergencyGrid) c = LockGridCell{0, 0, 0, kLockCellBlocked};
    // Only the corner's in-grid neighbours are open.
    for (int i : {1, 6, 7}) fLock.aEmergencyGrid[i] = LockGridCell{5.0f, 0.0f, 0.0f, 0};
    int x = -1, z = -1;
    EXPECT_TRUE(lockFindNewPoint(Point4d(0, 0, 0, 1), 0, 0, x, z));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(z, 1);
    EXPECT_FALSE(lockAreaIsOpen(0, 0));
    for (LockGridCell& c : fLock.aEmergencyGrid) c.flags = 0;
    EXPECT_TRUE(lockAreaIsOpen(0, 0));
    EXPECT_TRUE(lockAreaIsOpen(5, 5));
    EXPECT_FALSE(lockFindNewPoint(Point4d(100, 0, 0, 1), 5, 5, x, z));
}

TEST(LockGrid, TheEmergencyModeMovesToACellHoldsAndEndsInTheOpen) {
    struct Out {
        Point4d at20, at21;
        u8 stateAt20 = 9;
        bool activeAt4s = true;
        float lift = 0.0f;
        u8 activeWhenHiddenWithoutGrid = 9;
    } o;
    Point4d cellPoint{0, 0, 0, 1};
    EXPECT_EQ(engtest::run([&] {
                  InitCosTable();
                  envCollideBase* saved = game.envCollisionManager.collider;
                  Level l;
                  load(l, levelOf(faraway()));
                  fLock.lockEmergency = 0;
                  gather(l, Point4d(0, 0, 0, 1), 13);
                  const Point4d start(0, 2, 12, 1);
                  lockStartEmergencyMode(start, Point4d(0, 0, 0, 1));
                  lockGetGridCenter(fLock.lockEmergencyTargetX, fLock.lockEmergencyTargetZ, cellPoint);
                  LockCameraView v{};
                  v.position = start;
                  v.lookTarget = v.targetLook = Point4d(0, 0, 0, 1);
                  v.frameTime = 0.02f;
                  Point4d out;
                  for (int f = 1; f <= 21; f++) {
                      lock_updateEmergency(v, out);
                      if (f == 10) o.at20 = out;
                  }
                  o.at21 = out;
                  o.stateAt20 = fLock.lockEmergencyState;
                  for (int f = 22; f <= 205; f++) lock_updateEmergency(v, out);  // past 4 s in the open
                  o.activeAt4s = fLock.lockEmergency != 0;
                  // A hidden target lifts the point; without a grid 31 hidden frames end it.
                  fLock.lockEmergency = 0;
                  lockStartEmergencyMode(start, Point4d(0, 0, 0, 1));
                  fLock.lockEmergencyValid = 0;
                  v.hiddenFrames = 31;
                  lock_updateEmergency(v, out);
                  o.lift = fLock.lockEmergencyOffset.y;
                  o.activeWhenHiddenWithoutGrid = fLock.lockEmergency;
                  game.envCollisionManager.collider = saved;
              }),
              0);
    // 20 frames from the start point to the first usable cell (half way after
    // 10), then held there.
    EXPECT_NEAR(o.at20.x, cellPoint.x * 0.5f, 1e-3f);
    EXPECT_NEAR(o.at20.z, (12.0f + cellPoint.z) * 0.5f, 1e-3f);
    EXPECT_EQ(o.stateAt20, kleHoldingAtCell);
    EXPECT_NEAR(o.at21.x, cellPoint.x, 1e-3f);
    EXPECT_NEAR(o.at21.z, cellPoint.z, 1e-3f);
    EXPECT_FALSE(o.activeAt4s);
    EXPECT_FLOAT_EQ(o.lift, 0.01f);
    EXPECT_EQ(o.activeWhenHiddenWithoutGrid, 0);
}

// A point's horizontal offset on the screen is over half the frame's width:
// 256 pixels right of the centre is the edge of the game's 512-wide frame.
TEST(LockCamera, ScreenOffsetsAreOverHalfTheFramesWidth) {
    CameraManager* savedCameras = gCameraManager;
    Camera* savedCurrent = game.cameraManager.currentCamera;
    sysDisplayEnv* savedDisplay = sysDisplayEnv::pTheDisplayEnv;
    sysDisplayEnv d;
    sysDisplayEnv::pTheDisplayEnv = &d;
    gCameraManager = &game.cameraManager;
    game.cameraManager.currentCamera = &game.cameraManager.cameras[0];
    const Matrix savedMatrix = game.cameraManager.cameras[0].engCamera.worldToScreen;
    game.cameraManager.cameras[0].engCamera.worldToScreen = Matrix::Identity();
    struct Case {
        s32 width;
        float x, offset;
    } cases[] = {{512, 2048.0f + 256.0f, 1.0f}, {512, 2048.0f - 128.0f, -0.5f}, {640, 2048.0f + 256.0f, 0.8f}};
    for (const Case& c : cases) {
        d.settings.width = c.width;
        float out = 0.0f;
        ASSERT_TRUE(camreads::screenOffsetX(Point4d(c.x, 2048.0f, 10.0f, 1.0f), out)) << c.width;
        EXPECT_NEAR(out, c.offset, 1e-4f) << c.width << " " << c.x;
    }
    game.cameraManager.cameras[0].engCamera.worldToScreen = savedMatrix;
    game.cameraManager.currentCamera = savedCurrent;
    gCameraManager = savedCameras;
    sysDisplayEnv::pTheDisplayEnv = savedDisplay;
}

}  // namespace VORUNDEL_TEST_FILE

// The player over the demo level's climbing course, driven by the pad: he
// walks by the stick from the level's start to the course's start (south
// round the birds, so that they stay on the ground), stands, then runs at
// the low ledge and climbs it, runs on and drops off its far side, turns to
// the ladder on the platform's east face and climbs it with the sword put
// away, gets off at the top and draws the sword again after the tuned
// delay, runs off the platform's drop edge, lands and holds the block key.
// Frame by frame the hook records his movement thread and its child, his
// animation, move mode, weapon and place; at one frame of each pose it
// looks at the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "flow/game.h"
#include "flow/gametune.h"
#include "fixtures/demo_level.h"
#include "game/flow/demo_level_fixture.h"
#include "game/player/figure_fixture.h"
#include "host/kernel.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/vuduve.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct Sample {
    u64 field;
    void (*thread)();   // the main thread's running child
    u32 threadId;
    void (*child)();    // that thread's own child
    u32 childId;
    u32 anim;
    u32 moveMode;
    u32 weapon;
    bool swordInHand;
    bool blocking;
    Point4d pos;
};

// The poses looked at, by the animation that shows them.
enum Pose { kPoseLedge, kPoseLadder, kPoseTop, kPoseDraw, kPoseDrop, kPoseBlock, kPoses };
constexpr u32 kPoseAnims[kPoses] = {66, 109, 111, 62, 88, 230};

// The pad's stages, each from the field it starts in.
enum Leg { kToStart, kStand, kGo, kTurn, kClimb, kRelease, kToDrop, kLanded, kBlock, kEnd, kLegs };

struct CourseRun {
    int frame = 0;
    int way = 0;
    Leg leg = kToStart;
    u64 legField[kLegs] = {};
    Point4d at{0, 0, 0, 1};  // where he stopped at the course's start
    std::vector<Sample> samples;
    u64 poseField[kPoses] = {};
    u32 shots[kPoses] = {};
    int linePlaces[kPoses] = {}, lineHits[kPoses] = {};
};

CourseRun& run() {
    static CourseRun r;
    return r;
}

// The course's start: south of the ledge, facing it; his way there (x, z)
// from the level's start, south of the start box and of the birds' scare
// distance (he stops within half a unit of the last point).
constexpr float kStart[3] = {24.3f, 0.0f, -6.0f};
constexpr float kToCourse[][2] = {{3.0f, -36.0f}, {19.0f, -36.0f}, {kStart[0], -14.0f}, {kStart[0], kStart[2] + 0.5f}};
// The pad, steering by the stick through the camera's look: he stands
// kStandFields at the course's start; runs at the ledge, over it and on
// round the platform's east side to short of the ladder's foot; runs west
// at the ladder's face, onto it and up; lets go as he gets off at the top;
// kDropAfter fields later runs south off the drop edge, lets go kLandAfter
// fields into that run, and holds the block key kBlockAfter fields into it
// until kEndAfter.
constexpr u64 kStandFields = 200, kDropAfter = 125, kLandAfter = 80, kBlockAfter = 105, kEndAfter = 155, kGiveUp = 3000;
constexpr float kOverCourse[][2] = {{26.6f, 2.0f}, {33.0f, 9.0f}, {33.0f, 15.8f}};
constexpr float kLadderFace[2] = {29.5f, 16.2f}, kBelowDropEdge[2] = {27.1f, 6.0f};

// A coarse picture of the frame being drawn: a sum over a grid of pixels
// (of the frame only: beyond its columns lies other memory).
u32 shot() {
    u32 sum = 0;
    for (int y = 40; y < std::min(440, demotest::frameHeight()); y += 20)
        for (int x = 40; x < std::min(600, demotest::frameWidth()); x += 20) sum = sum * 31 + demotest::drawnPixel(x, y);
    return sum;
}

const _Thread* childOf(const Player* p, const _Thread* parent) {
    if (!parent) return nullptr;
    for (const _Thread& t : p->path.threads)
        if (t.inUse && &t != parent && t.parent == parent) return &t;
    return nullptr;
}

void next(CourseRun& r, Leg leg, u64 field) {
    r.leg = leg;
    r.legField[leg] = field;
}

// The pad for this field's stage, and the next stage once this one is done.
void drive(CourseRun& r, Player* p, u64 field) {
    const Point4d* at = p->getPosition();
    const u64 from = r.legField[r.leg];
    switch (r.leg) {
    case kToStart:
        if (demotest::runAlong(at, kToCourse, 4, &r.way)) {
            r.at = *at;
            next(r, kStand, field);
        }
        break;
    case kStand:
        if (field >= from + kStandFields) {
            r.way = 0;
            next(r, kGo, field);
        }
        break;
    case kGo:
        if (demotest::runAlong(at, kOverCourse, 3, &r.way)) next(r, kTurn, field);
        break;
    case kTurn:
        demotest::push(std::atan2(kLadderFace[0] - at->x, kLadderFace[1] - at->z));
        if (p->moveMode == 4) next(r, kClimb, field);
        break;
    case kClimb:
        demotest::push(std::atan2(kLadderFace[0] - at->x, kLadderFace[1] - at->z));
        if (p->path.mainThread && childOf(p, p->path.mainThread) &&
            childOf(p, p->path.mainThread)->function == &vuduveThread_GetOffLadder) {
            demotest::letGo();
            next(r, kRelease, field);
        }
        break;
    case kRelease:
        if (field >= from + kDropAfter) next(r, kToDrop, field);
        break;
    case kToDrop:
        demotest::push(std::atan2(kBelowDropEdge[0] - at->x, kBelowDropEdge[1] - at->z));
        if (field >= from + kLandAfter) {
            demotest::letGo();
            next(r, kLanded, field);
        }
        break;
    case kLanded:
        if (field >= r.legField[kToDrop] + kBlockAfter) {
            demotest::press(kPadR1);
            next(r, kBlock, field);
        }
        break;
    case kBlock:
        if (field >= r.legField[kToDrop] + kEndAfter) next(r, kEnd, field);
        break;
    default: break;
    }
}

void hook() {
    CourseRun& r = run();
    r.frame++;
    Player* p = figuretest::player();
    if (!p) return;
    const u64 field = demotest::levelField();
    drive(r, p, field);
    const _Thread* t = childOf(p, p->path.mainThread);
    const _Thread* c = childOf(p, t);
    r.samples.push_back({field, t ? t->function : nullptr, t ? t->threadId : 0u, c ? c->function : nullptr,
                         c ? c->threadId : 0u, p->anim, static_cast<u32>(p->moveMode),
                         static_cast<u32>(p->currWeapon),
                         p->inventory.getWeaponStatus(kWeaponSword) == kWeaponInHand, (p->status & 0x8u) != 0,
                         *p->getPosition()});
    // The climb's last frames: within a metre below the platform's top (its
    // pictures drawn from a little lower).
    const float belowTop = fixtures::kDemoCoursePlatform[1] - p->getPosition()->y;
    for (int i = 0; i < kPoses; i++) {
        const bool looking = i == kPoseLadder ? belowTop <= 1.0f : !r.poseField[i];
        const bool drawing = i == kPoseLadder ? belowTop <= 1.25f : looking;
        // The run draws the pictures of the fields that may show a pose (its
        // animation in one of the last five samples).
        for (size_t k = r.samples.size() > 5 ? r.samples.size() - 5 : 0; k < r.samples.size(); k++)
            if (drawing && r.samples[k].anim == kPoseAnims[i]) demotest::drawNextField();
        // A few frames into the pose, once; the climb at its last frame, by
        // when the dust his run to the ladder raised has risen past him and
        // faded (the puffs stand between the camera and him early on).
        if (!looking || p->anim != kPoseAnims[i] || !p->getModel()) continue;
        const size_t n = r.samples.size();
        if (n < 6 || r.samples[n - 6].anim != kPoseAnims[i]) continue;
        r.poseField[i] = field;
        r.shots[i] = shot();
        figuretest::run() = figuretest::FigureRun{};
        figuretest::sampleLines(p->getModel(), 0);
        r.linePlaces[i] = figuretest::run().linePlaces[0];
        r.lineHits[i] = figuretest::run().lineHits[0];
    }
    if ((r.leg == kEnd && field >= r.legField[kEnd]) || field >= kGiveUp) demotest::endLevel();
}

// The first sample at or after `from` that `pred` accepts; samples.size() if none.
template <class F>
size_t firstWhere(const std::vector<Sample>& s, size_t from, F pred) {
    for (size_t i = from; i < s.size(); i++)
        if (pred(s[i])) return i;
    return s.size();
}

}  // namespace

TEST(DemoCourse, ClimbsDropsLaddersAndBlocks) {
    run() = CourseRun{};
    demotest::drawNoPictures();  // but those of the poses
    ASSERT_EQ(demotest::runRuins(hook), 0);
    const CourseRun& r = run();
    const std::vector<Sample>& s = r.samples;
    ASSERT_FALSE(s.empty());
    ASSERT_EQ(r.leg, kEnd) << "the pad's stages stopped at " << r.leg;
    ASSERT_GE(s.back().field, r.legField[kEnd] - 1);
    const u64 goField = r.legField[kGo], turnField = r.legField[kTurn], toDropField = r.legField[kToDrop],
              blockField = r.legField[kBlock];
    // He stopped at the course's start.
    EXPECT_NEAR(r.at.x, kStart[0], 0.5f);
    EXPECT_NEAR(r.at.z, kStart[2], 0.5f);
    const float ledgeTop = fixtures::kDemoCourseLedge[1], platformTop = fixtures::kDemoCoursePlatform[1];

    // Standing at the start with the sword in hand until the stick moves.
    for (const Sample& x : s) {
        if (x.field < r.legField[kStand] + 10 || x.field >= goField) continue;
        EXPECT_EQ(x.thread, nullptr) << x.field;
        EXPECT_EQ(x.weapon, static_cast<u32>(kWeaponSword)) << x.field;
        EXPECT_EQ(x.moveMode, 0u) << x.field;
    }

    // The ledge: the run thread brings him to its face, the low climb-up
    // (it keeps the id a start gives) plays 66 and lifts him onto the top,
    // where the run goes on in the normal move mode.
    const size_t up = firstWhere(s, 0, [](const Sample& x) { return x.thread == &vuduveThread_MoveJumpUp1; });
    ASSERT_LT(up, s.size());
    EXPECT_EQ(s[up - 1].thread, &vuduveThread_MoveRun);
    EXPECT_EQ(s[up - 1].threadId, kMoveRun);
    EXPECT_NEAR(s[up - 1].pos.y, 0.0f, 0.01f);
    size_t i = up;
    for (; i < s.size() && s[i].thread == &vuduveThread_MoveJumpUp1; i++) {
        EXPECT_EQ(s[i].threadId, kThreadArgNone) << s[i].field;
        EXPECT_EQ(s[i].anim, 66u) << s[i].field;
        EXPECT_EQ(s[i].moveMode, 0u) << s[i].field;
        EXPECT_LT(s[i].pos.z, 0.5f) << "at the ledge's face " << s[i].field;
    }
    ASSERT_LT(i, s.size());
    EXPECT_GT(i - up, 20u) << "the whole climb";
    const size_t onLedge = firstWhere(s, i, [&](const Sample& x) { return std::fabs(x.pos.y - ledgeTop) < 0.01f; });
    ASSERT_LT(onLedge, s.size());
    EXPECT_LT(s[onLedge].field - s[i].field, 15u);
    for (size_t k = onLedge; k < onLedge + 20; k++) {
        EXPECT_EQ(s[k].thread, &vuduveThread_MoveRun) << s[k].field;
        EXPECT_EQ(s[k].anim, static_cast<u32>(kAnimRun)) << s[k].field;
        EXPECT_EQ(s[k].moveMode, 0u) << s[k].field;
        EXPECT_NEAR(s[k].pos.y, ledgeTop, 0.01f) << s[k].field;
    }
    // Off its far side and down again, still running.
    const size_t down = firstWhere(s, onLedge, [](const Sample& x) { return x.pos.y < 0.01f; });
    ASSERT_LT(down, s.size());
    EXPECT_EQ(s[down].thread, &vuduveThread_MoveRun);

    // The ladder: its start puts the sword away first (a child thread plays
    // 104), then steps on (348) in the ladder mode and climbs (109).
    const size_t ladder =
        firstWhere(s, down, [](const Sample& x) { return x.thread == &vuduveThread_StartClimbUpLadder; });
    ASSERT_LT(ladder, s.size());
    EXPECT_GT(s[ladder].field, turnField);
    EXPECT_NEAR(s[ladder].pos.x, fixtures::kDemoCourseLadder[0] + 1.0f, 0.5f) << "before the ladder's face";
    EXPECT_NEAR(s[ladder].pos.z, fixtures::kDemoCourseLadder[2], 0.9f);
    bool putAway = false, steppedOn = false;
    for (i = ladder; i < s.size() && s[i].thread == &vuduveThread_StartClimbUpLadder; i++) {
        EXPECT_EQ(s[i].threadId, kThreadArgNone) << s[i].field;
        if (s[i].child) {
            EXPECT_EQ(s[i].child, &vuduveThread_PutAwayWeapon) << s[i].field;
            EXPECT_EQ(s[i].childId, 63u) << s[i].field;
            EXPECT_EQ(s[i].anim, 104u) << s[i].field;
            EXPECT_EQ(s[i].moveMode, 0u) << s[i].field;
            EXPECT_FALSE(steppedOn) << s[i].field;
            putAway = true;
            continue;
        }
        if (s[i].anim == 104u && !steppedOn) continue;  // the put-away's last frame
        EXPECT_TRUE(s[i].anim == 348u || s[i].anim == 109u) << s[i].field << ": " << s[i].anim;
        EXPECT_EQ(s[i].moveMode, 4u) << s[i].field;
        EXPECT_EQ(s[i].weapon, static_cast<u32>(kWeaponNone)) << s[i].field;
        EXPECT_FALSE(s[i].swordInHand) << s[i].field;
        steppedOn = true;
    }
    EXPECT_TRUE(putAway);
    EXPECT_TRUE(steppedOn);
    // Climbing: a cycle thread (48) plays 109 while the stick is up, the
    // ladder idle (110) between cycles; the ladder mode, no weapon, rising.
    const size_t climbing = i;
    int cycles = 0;
    float lastY = s[climbing].pos.y;
    for (; i < s.size() && s[i].thread != &vuduveThread_GetOffLadder; i++) {
        const Sample& x = s[i];
        EXPECT_EQ(x.moveMode, 4u) << x.field;
        EXPECT_EQ(x.weapon, static_cast<u32>(kWeaponNone)) << x.field;
        EXPECT_GE(x.pos.y, lastY - 1e-4f) << x.field;
        lastY = x.pos.y;
        if (x.thread == &vuduveThread_ClimbUpLadder) {
            EXPECT_EQ(x.threadId, static_cast<u32>(kMoveClimbUp)) << x.field;
            EXPECT_EQ(x.anim, 109u) << x.field;
            if (i && s[i - 1].thread != &vuduveThread_ClimbUpLadder) cycles++;
        } else {
            EXPECT_EQ(x.thread, nullptr) << x.field;
            EXPECT_EQ(x.anim, static_cast<u32>(kAnimLadderIdle)) << x.field;
        }
    }
    ASSERT_LT(i, s.size());
    EXPECT_GE(cycles, 2);
    EXPECT_GT(lastY, platformTop - 1.5f);
    EXPECT_LT(lastY, platformTop);

    // Off at the top (111): the move mode is the normal one at once (the
    // sword is the weapon to restore), and he ends on the platform.
    const size_t getOff = i;
    for (; i < s.size() && s[i].thread == &vuduveThread_GetOffLadder; i++) {
        EXPECT_EQ(s[i].anim, 111u) << s[i].field;
        EXPECT_EQ(s[i].moveMode, 0u) << s[i].field;
        EXPECT_EQ(s[i].weapon, static_cast<u32>(kWeaponNone)) << s[i].field;
    }
    ASSERT_LT(i, s.size());
    EXPECT_GT(i - getOff, 15u);
    const size_t offLadder = i;
    const size_t settled = offLadder + 25;
    ASSERT_LT(settled, s.size());
    EXPECT_NEAR(s[settled].pos.y, platformTop, 0.05f);
    EXPECT_LT(s[settled].pos.x, fixtures::kDemoCourseLadder[0] - 0.25f) << "on the platform";

    // The sword comes back the tuned delay after he got off: the change
    // thread (62) with its draw child (61) playing 62, then in hand.
    const size_t draw = firstWhere(s, offLadder, [](const Sample& x) { return x.thread == &vuduveThread_ChangeWeapon; });
    ASSERT_LT(draw, s.size());
    for (size_t k = offLadder; k < draw; k++) {
        EXPECT_EQ(s[k].thread, nullptr) << s[k].field;
        EXPECT_EQ(s[k].weapon, static_cast<u32>(kWeaponNone)) << s[k].field;
        EXPECT_EQ(s[k].anim, static_cast<u32>(kAnimIdle)) << s[k].field;
    }
    const float delay = static_cast<float>(s[draw].field - s[offLadder].field) / 50.0f;
    EXPECT_NEAR(delay, game_tune.getData(169), 0.1f);
    EXPECT_EQ(s[draw].threadId, 62u);
    int drawing = 0;
    for (i = draw; i < s.size() && s[i].thread == &vuduveThread_ChangeWeapon; i++) {
        if (s[i].child != &vuduveThread_PullOutWeapon) continue;
        EXPECT_EQ(s[i].childId, 61u) << s[i].field;
        drawing += s[i].anim == 62u;
    }
    EXPECT_GT(drawing, 10);
    ASSERT_LT(i, s.size());
    EXPECT_EQ(s[i].weapon, static_cast<u32>(kWeaponSword));
    EXPECT_TRUE(s[i].swordInHand);
    EXPECT_EQ(s[i].moveMode, 0u);

    // Off the drop edge: the drop thread (44) falls with 88 and lands with
    // 89, from the platform's top to the ground.
    const size_t drop = firstWhere(s, i, [](const Sample& x) { return x.thread == &vuduveThread_MoveJumpDown2; });
    ASSERT_LT(drop, s.size());
    EXPECT_GT(s[drop].field, toDropField);
    EXPECT_NEAR(s[drop].pos.y, platformTop, 0.05f);
    EXPECT_LT(s[drop].pos.z, fixtures::kDemoCoursePlatform[2] + 1.5f) << "at the south edge";
    // The run's launch: at least 0.25 s on the edge, and the fall once the
    // run has carried him off it.
    const size_t falls = firstWhere(s, drop, [](const Sample& x) { return x.anim == 88u; });
    ASSERT_LT(falls, s.size());
    const float onEdge = static_cast<float>(s[falls].field - s[drop].field) / 50.0f;
    EXPECT_GE(onEdge, 0.25f - 0.02f);
    EXPECT_LE(onEdge, 0.5f);
    for (size_t k = drop; k < falls; k++) EXPECT_EQ(s[k].anim, static_cast<u32>(kAnimRun)) << s[k].field;
    bool fell = false, landed = false;
    for (i = drop; i < s.size() && s[i].thread == &vuduveThread_MoveJumpDown2; i++) {
        EXPECT_EQ(s[i].threadId, 44u) << s[i].field;
        EXPECT_EQ(s[i].moveMode, 0u) << s[i].field;
        if (s[i].anim == 88u) {
            EXPECT_FALSE(landed) << s[i].field;
            fell = true;
        }
        if (s[i].anim == 89u) {
            EXPECT_NEAR(s[i].pos.y, 0.0f, 0.05f) << s[i].field;
            landed = true;
        }
    }
    EXPECT_TRUE(fell);
    EXPECT_TRUE(landed);
    ASSERT_LT(i, s.size());
    EXPECT_LT(s[i].pos.z, fixtures::kDemoCoursePlatform[2]) << "below the edge";

    // The block key held: the block idle (11) plays 230 (no enemy about)
    // every frame with the blocking bit up.
    const size_t block = firstWhere(s, i, [&](const Sample& x) { return x.field >= blockField + 5; });
    ASSERT_LT(block + 30, s.size());
    for (size_t k = block; k < s.size(); k++) {
        EXPECT_EQ(s[k].thread, &vuduveThread_DefendBlockIdle) << s[k].field;
        EXPECT_EQ(s[k].threadId, 11u) << s[k].field;
        EXPECT_EQ(s[k].anim, 230u) << s[k].field;
        EXPECT_TRUE(s[k].blocking) << s[k].field;
        EXPECT_EQ(s[k].weapon, static_cast<u32>(kWeaponSword)) << s[k].field;
    }

    // The pictures: in every pose his skin lies where most of his bones are,
    // and no two poses give the same picture.
    for (int k = 0; k < kPoses; k++) {
        ASSERT_NE(r.poseField[k], 0u) << k;
        EXPECT_GT(r.linePlaces[k], 10) << k;
        EXPECT_GT(r.lineHits[k] * 2, r.linePlaces[k]) << k << ": " << r.lineHits[k] << " of " << r.linePlaces[k];
        for (int m = 0; m < k; m++) EXPECT_NE(r.shots[k], r.shots[m]) << k << " and " << m;
    }
}

}  // namespace VORUNDEL_TEST_FILE

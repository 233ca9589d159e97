// Attached objects: the snap onto the tie point, the damped spring, the
// distance limit, a detached object and a missing joint.
#include "fx/attach.h"

#include <gtest/gtest.h>

#include <cmath>

#include "char/engObj3D.h"
#include "game/obj/actor_figure_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Joint 11 of the skeleton stands at (11, 1.1, 0) with the identity's axes.
struct Hanging {
    actortest::Skeleton skel;
    EngObj3D owner;
    AttachedObject pack;
    Hanging(s32 limit = 0, float maxDistance = 0.0f, s32 joint = 11) {
        owner.hierCount = 2;
        owner.hiers = skel.hiers;
        const AttachmentSettings s{&owner, 0, joint, Vector3d(0.0f, 0.0f, 0.0f), limit, maxDistance, 0.133f, 0.75f};
        pack.Attach(&s);
    }
    Vector3d at() const { return Vector3d(pack.matrix.m[3][0], pack.matrix.m[3][1], pack.matrix.m[3][2]); }
};

TEST(AttachedObject, InitDefaults) {
    AttachedObject a;
    EXPECT_EQ(a.settings.owner, nullptr);
    EXPECT_EQ(a.settings.skeleton, -1);
    EXPECT_EQ(a.settings.joint, -1);
    EXPECT_FLOAT_EQ(a.settings.stiffness, 0.133f);
    EXPECT_FLOAT_EQ(a.settings.damping, 0.75f);
    EXPECT_EQ(a.mass, 1.0f);
    EXPECT_EQ(a.box, 1);
    EXPECT_EQ(a.modelLoaded, 0);
}

TEST(AttachedObject, FirstUpdateSnapsThenTheSpringPullsAndDamps) {
    Hanging h;
    h.pack.Update();
    EXPECT_FLOAT_EQ(h.at().x, 11.0f);
    EXPECT_FLOAT_EQ(h.at().y, 1.1f);
    EXPECT_EQ(h.pack.velocity.y, 0.0f);
    EXPECT_EQ(h.pack.snap, 0);
    // At rest 1.0 below its tie point.
    h.pack.matrix.m[3][1] -= 1.0f;
    h.pack.Update();
    EXPECT_NEAR(h.at().y - (1.1f - 1.0f), 0.133f, 1e-5f);
    EXPECT_NEAR(h.pack.velocity.y, 5.985f, 1e-4f);
    EXPECT_NEAR(h.pack.motionOffset.y, 1.0f, 1e-6f);
    // KillMotion snaps it back on the next update.
    h.pack.KillMotion();
    h.pack.Update();
    EXPECT_FLOAT_EQ(h.at().y, 1.1f);
    EXPECT_EQ(h.pack.velocity.y, 0.0f);
}

TEST(AttachedObject, LimitKeepsItWithinTheMaximumDistance) {
    Hanging h(1, 0.5f);
    h.pack.Update();
    h.pack.matrix.m[3][0] += 2.0f;
    h.pack.Update();
    const Vector3d d = h.at() - Vector3d(11.0f, 1.1f, 0.0f);
    EXPECT_NEAR(d.Length(), 0.5f, 1e-5f);
    // The velocity is the move it made, damped.
    EXPECT_NEAR(h.pack.velocity.x, (11.5f - 13.0f) * AttachedObject::kSpring * 0.75f, 1e-2f);
}

TEST(AttachedObject, DetachedOrWithoutItsJointItDoesNotMove) {
    for (s32 joint : {11, 99}) {
        Hanging h(0, 0.0f, joint);
        h.pack.matrix.m[3][0] = 3.0f;
        if (joint == 11) h.pack.Detach();
        h.pack.Update();
        EXPECT_EQ(h.at().x, 3.0f) << joint;
        EXPECT_EQ(h.pack.snap, 1) << joint;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

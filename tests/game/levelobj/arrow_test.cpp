// Arrows: the flight's start, the hits on each surface, sticking in bodies
// at the nearest joint, stopping at machinery, breaking into pieces, and the
// practice target's thread.
#include "levelobj/arrow.h"
#include "game/obj/obj_pools_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "char/chrFile.h"
#include "char/chrHier.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "collis/collider.h"
#include "collis/msc.h"
#include "combat/knockb.h"
#include "fixtures/demo_character.h"
#include "game/levelobj/levelobj_fixture.h"
#include "mod/engModel.h"
#include "npc/npc.h"
#include "obj/actor.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using levobjtest::LevelObjTest;

// A skeleton of joints by id at given world points, hung on a pooled
// character's model for the length of a test.
struct Bones {
    std::vector<chrSkeletonRecord> records;
    // Joint i points at record i, and the Hier points at this vector's storage, so neither vector
    // may grow or be reassigned once the constructor has run.
    std::vector<Joint> joints;
    // Raw storage for the Hier, so it is built with placement new and ended by an explicit
    // destructor call, never by delete.
    alignas(16) u8 store[sizeof(Hier)];
    Hier* hier;
    // The borrowed model. The destructor writes through this pointer, so the actor must still
    // exist when the Bones goes out of scope.
    EngObj3D* on = nullptr;
    u32 savedCount = 0;
    Hier* savedHiers = nullptr;

    Bones(const std::vector<std::pair<u32, Point4d>>& at, Actor* a) : records(at.size()), joints(at.size()) {
        hier = new (store) Hier(false);
        for (size_t i = 0; i < at.size(); i++) {
            std::memset(&records[i], 0, sizeof records[i]);
            records[i].jointId = at[i].first;
            joints[i].record = &records[i];
            // With no rotation, a point in a joint's frame is the world point less the joint's
            // position, which keeps the expected numbers simple. The translation sits in row 3,
            // matching the point-times-matrix order used when a hit is turned back to world space.
            joints[i].world = joints[i].skin = Matrix::Identity();
            joints[i].world.m[3][0] = at[i].second.x;
            joints[i].world.m[3][1] = at[i].second.y;
            joints[i].world.m[3][2] = at[i].second.z;
        }
        hier->joints = joints.data();
        hier->jointCount = static_cast<u32>(joints.size());
        on = a->getEngObj3D();
        // The model's own list has to be saved before the next lines overwrite it, since the
        // destructor restores from these two fields.
        savedCount = on->hierCount;
        savedHiers = on->hiers;
        on->hierCount = 1;
        on->hiers = hier;
    }
    // Gives the model its own list back first, so it is not left pointing at the Hier destroyed
    // below or at joints about to be freed.
    ~Bones() {
        on->hierCount = savedCount;
        on->hiers = savedHiers;
        Hier::allowDelete = 1;
        hier->~Hier();
    }
};

struct ArrowTest : LevelObjTest {
    envCollideBase* savedCollider = nullptr;
    // Held by pointer because several tests drop the models and build them again inside an
    // onEnemyDisc run.
    std::unique_ptr<levobjtest::ArrowModels> models;
    void SetUp() override {
        LevelObjTest::SetUp();
        models = std::make_unique<levobjtest::ArrowModels>();
        savedCollider = game.envCollisionManager.collider;
        // With no level collider, contacts come from the signals the tests raise themselves. The
        // saved pointer goes back in TearDown.
        game.envCollisionManager.collider = nullptr;
    }
    void TearDown() override {
        // The base teardown runs while the models still exist; they are released after it.
        LevelObjTest::TearDown();
        models.reset();
        game.envCollisionManager.collider = savedCollider;
    }
    // An arrow of the kind after its thread's first step, flying along +z.
    static Mscobj* flying(u32 kind, Point4d at = Point4d(0, 1, 0, 1)) {
        Mscobj* a = make(kind, arrowThread_Main, "ARROW", mscobj_getKind(kind)->model);
        a->setPosition(at.x, at.y, at.z);
        a->path.execute();
        // Written after the thread's first step, so the tests get this velocity whatever that step
        // set.
        a->velocity = Vector3d(0.0f, -0.1f, 0.8f);
        // data[1] to data[3] hold the previous position, here one step of 0.8 behind in z. For the
        // default start (0, 1, 0) that is (0, 1, -0.8), which gives a shed piece its direction.
        a->data[1] = at.x, a->data[2] = at.y, a->data[3] = at.z - 0.8f;
        return a;
    }
    // Reads which of the three parts are shown: 0x7 is a whole arrow, 0x3 has lost the tail, and
    // 0x1 has the first part left.
    static u32 parts(Mscobj* a) { return a->getEngModel()->model.objectMask[0] & kArrowParts; }
    // The newest arrow piece.
    static Mscobj* lastPiece() {
        Mscobj* last = nullptr;
        // The walk does not stop at a match, so the last piece in the list wins, and null comes
        // back when there is none. Calling it the newest relies on the list running in order of
        // creation.
        for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
            if (h->obj->objId == kMscobjIdArrowPiece) last = mscobj_of(h);
        return last;
    }
    // Makes a body with no thread of its own. Null means the object could not be created, so
    // callers that go on to use it should check.
    static Actor* actor(eObj cls, u32 kind) {
        ObjHandle* h = game.objManager.createObj(cls, "BODY", nullptr, kind);
        return h ? static_cast<Actor*>(static_cast<Obj3D*>(h->obj)) : nullptr;
    }
};

TEST_F(ArrowTest, TheFlightStartsWithTheKindsDamageGravityAndThreeOneShotTriggers) {
    struct Case {
        u32 kind;
        // The expected gravities differ only in one factor, 5 against 10, and come to -0.004 and
        // -0.008.
        float damage, gravity;
    } cases[] = {{2, 10.0f, -(2.0f * 5.0f * 0.0004f)}, {7, 30.0f, -(2.0f * 10.0f * 0.0004f)}};
    for (const Case& c : cases) {
        Mscobj* a = make(c.kind, arrowThread_Main, "ARROW");
        // Set to another mode first, so that finding kLookAtNone afterwards proves the step
        // cleared it.
        a->lookAtMode = kLookAtPos;
        a->path.execute();
        EXPECT_EQ(a->impactDamage, c.damage) << c.kind;
        EXPECT_FLOAT_EQ(a->gravity, c.gravity) << c.kind;
        EXPECT_FLOAT_EQ(a->levelObjImpactFactor, 0.15f);
        EXPECT_FLOAT_EQ(a->shakeScale, 1.0f);
        EXPECT_EQ(a->lookAtMode, kLookAtNone);
        EXPECT_EQ(a->path.triggersInUse(), 3u);
        for (const Trigger& t : a->path.triggers)
            if (t.inUse) {
                EXPECT_EQ(t.flags, 0u) << "each fires once";
            }
    }
}

TEST_F(ArrowTest, EachSurfaceHasItsSoundAndStoneGlances) {
    struct Case {
        const char* what;
        u8 surface;  // the collider's surface byte; its low 5 bits count
        int sound;
        bool glances;
        float removeAfter;
    } cases[] = {
        {"water", 1, 36, false, 0.0199f},
        {"stone", 7, 34, true, 8.0f},
        {"stone, high bits set", 0x27, 34, true, 8.0f},
        {"wood", 13, 31, false, 8.0f},
        {"dirt", 2, 35, false, 8.0f},
        {"grass counts as dirt", 9, 35, false, 8.0f},
    };
    for (const Case& c : cases) {
        Mscobj* a = flying(kObjIdArrow);
        // The flare must exist before the contact, or the null check below would prove nothing.
        ASSERT_NE(a->flare, nullptr);
        // The surface has to be in place before execute handles the signal. For the 0x27 row, 0x27
        // & 0x1f is 7, the same as plain stone.
        a->collider.groundSurface = c.surface;
        // Drops sounds from the arrow's first step, so the one found below belongs to the contact.
        clearHeard();
        a->path.setSignal(kSignalGround, nullptr);
        a->path.execute();
        EXPECT_TRUE(heard(c.sound)) << c.what;
        EXPECT_EQ(a->impactDamage, 0.0f) << c.what;
        EXPECT_EQ(a->flare, nullptr) << c.what;
        EXPECT_NE(a->flags2 & 0x1000000u, 0u) << c.what;
        EXPECT_EQ((a->flags3 & 0x400) != 0, c.glances) << c.what;
        EXPECT_FLOAT_EQ(a->removeDelay, c.removeAfter) << c.what;
        // Glancing clears the tail bit, 0x7 to 0x3, and the same event accounts for the single
        // piece counted next.
        EXPECT_EQ(parts(a), c.glances ? 0x3u : 0x7u) << c.what;
        EXPECT_EQ(countKind(kMscobjIdArrowPiece), c.glances ? 1 : 0) << c.what;
        if (!c.glances) {
            // It sticks where it is.
            EXPECT_EQ(a->velocity.LengthSqr(), 0.0f) << c.what;
            EXPECT_NE(a->status & kStatusNoGravity, 0u) << c.what;
            EXPECT_EQ(a->status & (0x1000000u | kStatusPitchToVelocity | kStatusVelocityOverride), 0u) << c.what;
        }
        // Pieces are counted over the whole pool. Without the reset, the second stone row would
        // find two, its own and the one from the row before.
        game.objManager.reset();
    }
}

TEST_F(ArrowTest, StoneShedsTheTailOnceAsAPieceThatFallsAwayForTwoSeconds) {
    Mscobj* a = flying(kObjIdArrowShot);
    a->collider.groundSurface = 7;
    a->path.setSignal(kSignalWall, nullptr);
    a->path.execute();
    Mscobj* piece = lastPiece();
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(parts(piece), kArrowPart2) << "the piece shows the tail only";
    EXPECT_EQ(piece->status & 0x1100000u, 0x1100000u);
    EXPECT_EQ(piece->status & kStatusNoEnvCollision, 0u) << "pieces meet the level";
    // The piece has its own thread, and the values below are checked after that thread's first
    // step.
    piece->path.execute();
    EXPECT_FLOAT_EQ(piece->removeDelay, 2.0f);
    // The direction comes from the arrow's last two positions, z -0.8 to 0, so the speed of 0.04
    // lies along z. The velocity (0, -0.1, 0.8) scaled to that length would give about 0.0397 and
    // miss the tolerance.
    EXPECT_NEAR(piece->velocity.z, 0.04f, 1e-6f) << "on along the arrow's way";
    EXPECT_NEAR(piece->velocity.x, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(piece->gravity, -0.007848f);
    EXPECT_EQ(piece->path.triggersInUse(), 0u) << "pieces make no sound";
    // A later contact sheds nothing more.
    clearHeard();
    // Raises all three contacts at once: the first hit has used up the one-shot triggers, so there
    // is no second piece and no sound.
    a->path.setSignal(kSignalGround | kSignalWall | kSignalObjContact, nullptr);
    a->path.execute();
    EXPECT_EQ(countKind(kMscobjIdArrowPiece), 1);
    EXPECT_EQ(heardCount(), 0);
}

TEST_F(ArrowTest, APieceOfAnArrowThatDidNotMoveJustDrops) {
    Mscobj* a = make(kObjIdArrow);
    a->setPosition(2, 1, 3);
    // The previous position equals the current one, so the direction has zero length. The piece
    // must then get zero velocity, not the result of a division by zero.
    a->data[1] = 2, a->data[2] = 1, a->data[3] = 3;
    ASSERT_TRUE(arrowCreatePiece(a, 1));
    EXPECT_EQ(fmscobj_arrow_piece_vel.x, 0.0f);
    EXPECT_EQ(fmscobj_arrow_piece_vel.y, 0.0f);
    EXPECT_EQ(fmscobj_arrow_piece_vel.z, 0.0f);
    Mscobj* piece = lastPiece();
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(parts(piece), kArrowPart1);
    EXPECT_EQ(piece->getPosition()->x, 2.0f);
    // Part indexes run from 0 to 2, so 3 is refused.
    EXPECT_FALSE(arrowCreatePiece(a, 3));
}

TEST_F(ArrowTest, AnEnemyArrowInThePlayerBreaksAtThreeQuartersHalfAndAQuarter) {
    // The stand-in models go to the console run's resource table.
    models.reset();
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        // An ASSERT that fails in here leaves the lambda alone, not the whole test, and skips the
        // reset at its end.
        objtest::freshPools();
        models = std::make_unique<levobjtest::ArrowModels>();
        Actor* player = actor(kObjPlayer, kObjIdPlayer);
        ASSERT_NE(player, nullptr);
        Mscobj* a = make(kObjIdArrow);
        // Being parented to the player is what makes arrowUpdate treat the arrow as stuck in him;
        // no contact signal is needed.
        a->parent = player->handle;
        const float d = 8.0f;  // the enemy arrow's duration (tuning 243)
        // With 8 as the full time, the limits are 6, 4 and 2. The rows at 5.6, 3.6 and 1.6 each
        // shed one piece, while 4.8 and 2.4 fall between limits and shed nothing more. Paused rows
        // are below a limit yet change nothing until the same value is run again unpaused.
        struct Step {
            float left;
            bool paused;
            u32 parts;
            int pieces;
            bool removed;
        } steps[] = {
            {0.8f * d, false, 0x7, 0, false}, {0.7f * d, true, 0x7, 0, false},  {0.7f * d, false, 0x3, 1, false},
            {0.6f * d, false, 0x3, 1, false}, {0.45f * d, false, 0x1, 2, false}, {0.3f * d, false, 0x1, 2, false},
            {0.2f * d, true, 0x1, 2, false},  {0.2f * d, false, 0x1, 3, true},
        };
        for (const Step& s : steps) {
            a->removeDelay = s.left;
            // Bit 0 of stateFlags is the pause. The last row leaves it clear, which the two arrows
            // after the loop depend on.
            game.stateFlags = s.paused ? 1 : 0;
            arrowUpdate(a);
            EXPECT_EQ(parts(a), s.parts) << s.left << (s.paused ? " paused" : "");
            EXPECT_EQ(countKind(kMscobjIdArrowPiece), s.pieces) << s.left;
            // An exact comparison is right here, because the short delay is assigned, not
            // computed. On the last step the arrow still shows 0x1 and is removed through this
            // delay.
            EXPECT_EQ(a->removeDelay == 0.0199f, s.removed) << s.left;
            Mscobj* p = lastPiece();
            if (s.pieces) {
                // Parts go from the tail forward: part 2, then 1, then 0.
                EXPECT_EQ(parts(p), s.pieces == 1 ? kArrowPart2 : s.pieces == 2 ? kArrowPart1 : kArrowPart0);
            }
        }
        // The player's own arrow in him, and an enemy arrow in anything else, stay whole.
        Mscobj* own = make(kObjIdArrowShot);
        own->parent = player->handle;
        Mscobj* inEnemy = make(kObjIdArrow);
        inEnemy->parent = actor(kObjNpc, 9)->handle;
        for (Mscobj* other : {own, inEnemy}) {
            // Far below the quarter mark of 2, so an arrow that could break would do so in this
            // one call.
            other->removeDelay = 0.1f;
            arrowUpdate(other);
            EXPECT_EQ(parts(other), 0x7u) << other->objId;
            EXPECT_EQ(other->removeDelay, 0.1f);
        }
        // Dropped inside the run whose resource table they were built in; the reset in TearDown
        // then finds nothing to release.
        models.reset();
    }), 0);
}

TEST_F(ArrowTest, ArrowsStickInTheNearestJointTheEarlierOnATie) {
    // The stand-in models go to the console run's resource table.
    models.reset();
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        objtest::freshPools();
        models = std::make_unique<levobjtest::ArrowModels>();
        Actor* enemy = actor(kObjNpc, 9);
        ASSERT_NE(enemy, nullptr);
        Bones bones({{23, {0, 2.0f, 0, 1}}, {11, {0, 1.5f, 0, 1}}, {10, {0, 1.2f, 0, 1}}, {13, {0.3f, 1.4f, 0, 1}},
                     {3, {0.1f, 0.5f, 0, 1}}, {7, {-0.1f, 0.5f, 0, 1}}},
                    enemy);
        Mscobj* a = make(kObjIdArrow);
        // Worked distances: (0, 1.45, 0) is 0.05 from joint 11, and (0.3, 1.3, 0) is 0.1 from
        // joint 13 but about 0.32 from joint 10. The last point is nearly 10 units from everything
        // and still gets a joint, so there is no distance limit.
        struct Case {
            Point4d at;
            u32 joint;
        } cases[] = {{{0, 2.1f, 0, 1}, 23}, {{0, 1.45f, 0, 1}, 11}, {{0.3f, 1.3f, 0, 1}, 13},
                     {{0, 0.5f, 0, 1}, 3},  // as near 3 as 7: the earlier in the list
                     {{5, 9, 5, 1}, 23}};
        for (const Case& c : cases) {
            a->setPosition(c.at.x, c.at.y, c.at.z);
            EXPECT_EQ(arrowGetStickJointOnActor(a, enemy), c.joint) << c.at.x << " " << c.at.y;
        }
        // Killed outright: the head, wherever the arrow is.
        a->setPosition(0, 0.5f, 0);
        // At height 0.5 joints 3 and 7 are only 0.1 away, so an answer of 23 can come only from
        // this flag.
        enemy->flags3 |= 0x800;
        EXPECT_EQ(arrowGetStickJointOnActor(a, enemy), 23u);
        // A target without a joint list.
        Actor* bird = actor(kObjAmbient, 3);
        EXPECT_EQ(arrowGetStickJointOnActor(a, bird), kArrowNoJoint);
        models.reset();
    }), 0);
}

TEST_F(ArrowTest, TheLivingPlayerIsNeverHitInTheHead) {
    Actor* player = actor(kObjPlayer, kObjIdPlayer);
    Bones bones({{23, {0, 2.0f, 0, 1}}, {11, {0, 1.0f, 0, 1}}}, player);
    Mscobj* a = make(kObjIdArrow);
    // Exactly on the head joint and 1.0 from joint 11, so the living player's result shows the
    // head being passed over, not merely beaten on distance.
    a->setPosition(0, 2.0f, 0);
    player->life.hitPoints = 10.0f;
    EXPECT_EQ(arrowGetStickJointOnActor(a, player), 11u);
    // At zero hit points the exclusion ends and plain nearness decides again.
    player->life.hitPoints = 0.0f;
    EXPECT_EQ(arrowGetStickJointOnActor(a, player), 23u);
}

TEST_F(ArrowTest, AStuckArrowFollowsTheJointItWentInto) {
    // The stand-in models go to the console run's resource table.
    models.reset();
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        objtest::freshPools();
        models = std::make_unique<levobjtest::ArrowModels>();
        Actor* enemy = actor(kObjNpc, 9);
        Bones bones({{23, {0, 2.0f, 5.0f, 1}}, {11, {0, 1.5f, 5.0f, 1}}, {10, {0, 1.2f, 5.0f, 1}}}, enemy);
        enemy->posture = ePosture(6);  // lying: the joint's own height
        Mscobj* a = flying(kObjIdArrow, Point4d(0, 1.6f, 4.9f, 1));
        a->setFacing(0.0f);
        // The signal carries the handle of the body that was struck, which becomes the arrow's
        // parent.
        a->path.setSignal(kSignalObjContact, enemy->handle);
        a->path.execute();
        EXPECT_EQ(a->parent, enemy->handle);
        EXPECT_EQ(a->attachJoint, 11u);
        EXPECT_EQ(a->attachMode, 255u);
        EXPECT_FLOAT_EQ(a->removeDelay, 8.0f);
        EXPECT_NE(a->flags2 & kFlags2NoGravity, 0u);
        // The hit point and the point 1.5 back along the shaft, in the joint's frame.
        EXPECT_NEAR(a->data[4], 0.0f, 1e-5f);
        // The arrow was at (0, 1.6, 4.9) and joint 11 is at (0, 1.5, 5). Zeros here mean that the
        // stored hit point is the joint itself, not the offset (0, 0.1, -0.1).
        EXPECT_NEAR(a->data[5], 0.0f, 1e-5f);
        EXPECT_NEAR(a->data[6], 0.0f, 1e-5f);
        // Facing 0 points along +z, so the point further back on the shaft has a z of -1.5.
        EXPECT_NEAR(a->data[9], -1.5f, 1e-5f);
        // The joint moves: the arrow goes with it, along its shaft, and does not age.
        bones.joints[1].world.m[3][0] = 3.0f;
        // A nonzero age is planted so that the zero below shows update holding it back.
        a->age = 3.0f;
        a->update();
        EXPECT_NEAR(a->getPosition()->x, 3.0f, 1e-5f);
        // The height is the joint's 1.5, not the 1.6 at which the arrow arrived.
        EXPECT_NEAR(a->getPosition()->y, 1.5f, 1e-5f);
        EXPECT_NEAR(a->getFacing(), 0.0f, 1e-5f);
        EXPECT_EQ(a->age, 0.0f);
        // Standing, the arrow keeps its own height on joints 22, 11 and 10.
        bones.joints[1].world.m[3][0] = 0.0f;
        enemy->posture = kPostureStand;
        Mscobj* b = flying(kObjIdArrow, Point4d(0, 1.6f, 4.9f, 1));
        // Called directly, without a signal, so the stored points can be read before any update
        // moves the arrow.
        ASSERT_TRUE(arrowCheckStickToBody(b, enemy->handle));
        // Takes the stored point from the joint's frame back to the world. The expected 1.6 is the
        // arrow's height, 0.1 above the joint.
        const Point4d hit = Point4d(b->data[4], b->data[5], b->data[6], 1.0f) * bones.joints[1].world;
        EXPECT_NEAR(hit.y, 1.6f, 1e-5f);
        models.reset();
    }), 0);
}

TEST_F(ArrowTest, MachineryStopsAnArrowInTheAirAndOnlyBodiesTakeArrows) {
    // The stand-in models go to the console run's resource table.
    models.reset();
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        objtest::freshPools();
        models = std::make_unique<levobjtest::ArrowModels>();
        for (u32 kind : {800u, 820u, 836u}) {
            Mscobj* m = make(kind);
            Mscobj* a = flying(kObjIdArrowShot);
            a->path.setSignal(kSignalObjContact, m->handle);
            a->path.execute();
            // Machinery does not become the parent: the arrow hangs where it stopped and is not
            // carried along.
            EXPECT_EQ(a->parent, nullptr) << kind;
            EXPECT_EQ(a->velocity.LengthSqr(), 0.0f) << kind;
            EXPECT_NE(a->flags2 & kFlags2NoGravity, 0u) << kind;
            EXPECT_NE(a->status & kStatusNoEnvCollision, 0u) << kind;
            // Shorter than the 8 given to an arrow stuck in a body.
            EXPECT_FLOAT_EQ(a->removeDelay, 6.0f) << kind;
            EXPECT_EQ(a->flare, nullptr);
        }
        struct Case {
            eObj cls;
            u32 kind;
            bool takes;
            // Read only when takes is true; the 0 in the refusing rows is a filler.
            u32 joint;
        } cases[] = {// The enemy stands on the first ruins enemy's model: the arrow takes
                     // the joint of it nearest (its 23rd). The boss (its figure from the disc's boss files) the
                     // body's own frame.
                     {kObjNpc, 9, true, 23},      {kObjBoss, 19, true, 1},    {kObjPlayer, 6, true, 1},
                     {kObjAmbient, 26, true, 1},  {kObjAmbient, 3, false, 0}, {kObjExtras, 66, true, 1},
                     {kObjExtras, 21, false, 0}};
        for (const Case& c : cases) {
            Actor* t = actor(c.cls, c.kind);
            ASSERT_NE(t, nullptr) << c.kind;
            Mscobj* a = make(kObjIdArrow);
            EXPECT_EQ(arrowCheckStickToBody(a, t->handle), c.takes) << c.kind;
            // Without joints the arrow takes the body's own frame.
            if (c.takes) {
                EXPECT_EQ(a->attachJoint, c.joint) << c.kind;
            }
            // Both objects go after each row, so the rows do not pile up in the pools.
            game.objManager.removeObj(t->handle);
            game.objManager.removeObj(a->handle);
        }
        for (u32 ferry : {834u, 837u}) {
            Mscobj* f = make(ferry);
            Mscobj* a = make(kObjIdArrow);
            // Ferry at x 10 and arrow at x 11 store an offset of 1. Once the ferry is at 20,
            // update must put the arrow at 21.
            f->setPosition(10, 0, 0);
            a->setPosition(11, 1, 0);
            ASSERT_TRUE(arrowCheckStickToBody(a, f->handle)) << ferry;
            EXPECT_EQ(a->attachJoint, 1u);
            EXPECT_NEAR(a->data[4], 1.0f, 1e-5f);
            // The ferry moves and the arrow rides along.
            f->setPosition(20, 0, 0);
            a->update();
            EXPECT_NEAR(a->getPosition()->x, 21.0f, 1e-5f) << ferry;
        }
        // A null handle is a valid argument and means nothing to stick to.
        EXPECT_FALSE(arrowCheckStickToBody(make(kObjIdArrow), nullptr));
        models.reset();
    }, {}, fixtures::demoBossWadFiles()), 0);
}

TEST_F(ArrowTest, TheFirstPracticeTargetFacesThePlayerAndIsHitByBlows) {
    // The stand-in models go to the console run's resource table.
    models.reset();
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        objtest::freshPools();
        models = std::make_unique<levobjtest::ArrowModels>();
        Actor* player = actor(kObjPlayer, kObjIdPlayer);
        // Must be set before the thread runs, because the step is expected to take its look-at
        // target from the current player.
        gPlayer1Handle = player->handle;
        ObjHandle* h = game.objManager.createObj(kObjNpc, "RUINS1", dummyThread_Main, 20);
        ASSERT_NE(h, nullptr);
        Npc* n = static_cast<Npc*>(h->obj);
        // Clears triggers left from creation, so an armed one found below was set by the thread's
        // step.
        n->path.killAllTriggers();
        n->path.execute();
        EXPECT_EQ(n->path.mainThread->step, 255);
        EXPECT_EQ(n->lookAtMode, kLookAtObj);
        EXPECT_EQ(n->lookAtObjHandle, player->handle);
        // A match needs all of it: in use, the hit signal, the knockback function, and the flag
        // that keeps it armed, unlike an arrow's one-shot triggers.
        bool armed = false;
        for (const Trigger& t : n->path.triggers)
            if (t.inUse && t.mask == kSignalHit && t.function == knockb_trigger && (t.flags & kTriggerStayArmed)) armed = true;
        EXPECT_TRUE(armed);
        models.reset();
    }), 0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

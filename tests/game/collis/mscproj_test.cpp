// Projectiles and loose pieces: launch pitch and arc height tables (the flat
// arc, out of reach, aims straight up or down), the three launches and their
// flags, the deflection table, objects turning along their flight and
// settling, which pieces a struck enemy drops, and the fall of loose pieces
// until they land or are lost below their owner.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "common/sys_fixture.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "levelobj/mscobj.h"
#include "mod/engModel.h"
#include "npc/npc.h"
#include "obj/engObjBase.h"
#include "obj/obj3d.h"
#include "player/player.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Acceleration in units per update squared: one velocity pass adds it once to a loose piece's
// fall. make() stores it as the object's gravity, and the expected heights, rises and speeds are
// worked out from the same constant.
constexpr float kG = -0.007848f;
constexpr float kHalfPi = 1.5707964f;

// A 3-D object outside the pools on a model of its kind: a character of
// three hierarchies (body, weapon, extra piece) for the fighting classes, a
// plain model for the rest.
struct Thing {
    // Owns the bytes the object is placed in. The pointer o leads into this buffer, so it must
    // never be deleted by itself.
    std::unique_ptr<u8[]> storage;
    Obj3D* o = nullptr;
    EngObj3D character;
    EngModel plain;
    // Raw bytes rather than an array of Hier, so the hierarchies are constructed just for the
    // fighting classes and with the constructor argument make() wants.
    alignas(16) u8 hierStore[3 * sizeof(Hier)];
    // Stays null for an object on the plain model; the destructor reads that to know whether there
    // are hierarchies to destroy.
    Hier* hiers = nullptr;
    // Starts at 1 in all three places so that the drop tests can see a drop clear them.
    u32 autoConstraint[3] = {1, 1, 1};
    ObjHandle h{};

    // Builds a T in the buffer, ties it to its handle, picks the model by class and fills in the
    // state the helpers read. T must agree with cls, since actor() and npc() later cast without a
    // check.
    template <class T>
    static std::unique_ptr<Thing> make(eObj cls, u32 kind, Point4d at) {
        // On the heap because the object, model and handle hold addresses inside the Thing; moving
        // the returned pointer leaves those addresses valid.
        auto t = std::make_unique<Thing>();
        t->storage.reset(new u8[sizeof(T) + 16]());
        // Rounds the address up to a multiple of 16, for which 16 spare bytes were allocated. An
        // address ending in 8 is moved by 16 - 8 = 8; one already aligned gives 16 % 16 = 0 and
        // stays, which is what the outer modulo is for.
        void* p = t->storage.get() + (16 - reinterpret_cast<uintptr_t>(t->storage.get()) % 16) % 16;
        Obj3D* o = new (p) T();
        t->o = o;
        o->objClass = cls;
        o->objId = kind;
        // Handle and object point at each other, because some helpers take the object and others
        // the handle and go on to the object from there.
        o->handle = &t->h;
        t->h.obj = o;
        EngObjBase* m = &t->plain;
        // Rests on the order of the eObj values: the enemy and player classes must lie at or above
        // kObjShape and kObjMscobj below it.
        if (cls >= kObjShape) {
            t->hiers = reinterpret_cast<Hier*>(t->hierStore);
            for (int i = 0; i < 3; i++) new (&t->hiers[i]) Hier(false);
            t->character.hierCount = 3;
            t->character.hiers = t->hiers;
            t->character.autoWeaponConstraint = t->autoConstraint;
            m = &t->character;
        }
        // The identity has to come before the position is written, as it would otherwise wipe out
        // the translation row.
        m->matrix = Matrix::Identity();
        m->rotation = xyzAngle(0, 0, 0);
        m->scaleVector = Vector3d(1, 1, 1);
        o->model = m;
        // Alive and at full health by default; tests that need a dead enemy set hitPoints to 0
        // afterwards.
        o->life.hitPoints = o->life.maxHitPoints = 10.0f;
        o->collider.owner = o;
        o->collider.matrix = Matrix::Identity();
        o->gravity = kG;
        // The position is the matrix's fourth row; the w of the point passed in is not used.
        m->matrix.m[3][0] = at.x, m->matrix.m[3][1] = at.y, m->matrix.m[3][2] = at.z;
        return t;
    }
    ~Thing() {
        if (!hiers) return;
        // The hierarchies came from placement new, so their destructors are called by hand here,
        // and allowDelete is raised before the first of them runs.
        Hier::allowDelete = 1;
        for (int i = 0; i < 3; i++) hiers[i].~Hier();
    }
    Actor* actor() const { return static_cast<Actor*>(o); }
    Npc* npc() const { return static_cast<Npc*>(o); }
};

// A living enemy of kind 9 at the origin unless told otherwise. Its axe matters to the drop tests:
// with it the weapon piece is hierarchy 1, while a bow is hierarchy 2.
std::unique_ptr<Thing> enemy(Point4d at = Point4d(0, 0, 0, 1)) {
    auto t = Thing::make<Npc>(kObjNpc, 9, at);
    t->npc()->inventory.init(t->actor());
    t->actor()->currWeapon = kWeaponAxe;
    return t;
}
// The usual attacker in the drop tests. The sword counts as a blade, so its tip velocity is what
// flings a dropped weapon; a test switches to the bow to see the drop without it.
std::unique_ptr<Thing> hero(Point4d at = Point4d(0, 0, 0, 1)) {
    auto t = Thing::make<Player>(kObjPlayer, 6, at);
    static_cast<Player*>(t->o)->inventory.init(t->actor());
    t->actor()->currWeapon = kWeaponSword;
    return t;
}

// Runs fn with warnings on, and returns what reached the terminal.
template <class F>
std::string warningsOf(F fn) {
    std::unique_ptr<sysStatus> own;
    // Makes a status object for this call when none exists yet. It is declared before the capture,
    // so it is destroyed after it, and the pointer used on the next lines depends on its
    // constructor registering it.
    if (!sysStatus::pTheStatus) own = std::make_unique<sysStatus>();
    const bool was = sysStatus::pTheStatus->GetEnableWarnings();
    sysStatus::pTheStatus->SetEnableWarnings(true);
    systest::TerminalCapture terminal;
    fn();
    // The text is copied out while the capture is still alive, and then the caller's warning
    // setting is put back.
    std::string text = terminal.text();
    sysStatus::pTheStatus->SetEnableWarnings(was);
    return text;
}

TEST(Projectile, LaunchPitchTable) {
    struct Case {
        const char* what;
        Point4d target;
        float speed;
        bool warns;
        float pitch;  // NAN: the flat arc, checked by where it lands
    };
    // The first target lies sqrt(6*6 + 8*8) = 10 away, so both horizontal axes take part. At speed
    // 1 the longest level reach is 1 / 0.007848, about 127, which leaves 200 out of reach. Only
    // the unreachable targets warn; the vertical ones have a plain answer.
    const Case cases[] = {
        {"level at 10: the flat arc, not the lob", Point4d(6, 0, 8, 1), 1.0f, false, NAN},
        {"3 up at 10: the flat arc", Point4d(0, 3, 10, 1), 1.0f, false, NAN},
        {"beyond the reach of the speed", Point4d(0, 0, 200, 1), 1.0f, true, 0.0f},
        {"no speed reaches nothing", Point4d(0, 0, 10, 1), 0.0f, true, 0.0f},
        {"straight above: straight up", Point4d(0, 4, 0, 1), 1.0f, false, kHalfPi},
        {"straight below: straight down", Point4d(0, -4, 0, 1), 1.0f, false, -kHalfPi},
        {"at the object itself: level", Point4d(0, 0, 0, 1), 1.0f, false, 0.0f},
    };
    // One arrow at the origin serves all the cases, which makes each target position the offset
    // from the arrow as well.
    auto arrow = Thing::make<Mscobj>(kObjMscobj, kObjIdArrow, Point4d(0, 0, 0, 1));
    for (const Case& c : cases) {
        Point4d target = c.target;
        float pitch = 99.0f;
        const std::string text =
            warningsOf([&] { pitch = mscai_obj3dComputeProjectileLaunchPitch(arrow->o, &target, c.speed); });
        EXPECT_EQ(text.find("no solution for launch pitch") != std::string::npos, c.warns) << c.what;
        // Out of reach the arc equation has no real root, so a careless solution would yield NaN.
        // The helper has to warn and return a usable number instead.
        ASSERT_FALSE(std::isnan(pitch)) << c.what;
        if (!std::isnan(c.pitch)) {
            EXPECT_NEAR(pitch, c.pitch, 1e-6f) << c.what;
            continue;
        }
        // A few degrees up, and the arc at that pitch meets the target.
        EXPECT_GT(pitch, 0.0f) << c.what;
        // Separates the two arcs that meet a target. For the level target the lob is near 1.53 and
        // the flat arc near 0.039; the target 3 up needs about 0.33, still below the bound.
        EXPECT_LT(pitch, 0.4f) << c.what;
        const float d = std::sqrt(target.x * target.x + target.z * target.z);
        // Feeds the pitch back into the height helper: at the target's horizontal distance the arc
        // must be at the target's height. The two helpers therefore have to agree on gravity and
        // on the unit of time.
        EXPECT_NEAR(mscai_obj3dComputeProjectileHeightAtDistance(arrow->o, d, c.speed, pitch), target.y, 1e-3f)
            << c.what;
    }
    // The level target at 10: the flatter arc is about 2.25 degrees.
    Point4d level(0, 0, 10, 1);
    // On the level sin(2 * pitch) = g * d / v^2 = 0.07848, which puts the pitch near 0.0393,
    // within the tolerance.
    EXPECT_NEAR(mscai_obj3dComputeProjectileLaunchPitch(arrow->o, &level, 1.0f), 0.03935f, 2e-4f);
}

TEST(Projectile, HeightAtDistanceTable) {
    struct Case {
        const char* what;
        float y, distance, speed, pitch, height;
    };
    // The flight time is the distance over the horizontal speed, speed * cos(pitch). At 45 degrees
    // and speed 1 a distance of 1 takes sqrt(2) updates, so t^2 is 2 and the height is 1 -
    // 0.007848. Straight up, straight down or without speed the distance is never covered, and the
    // object's own height comes back.
    const Case cases[] = {
        {"level launch: y + g t^2 / 2", 2.0f, 10.0f, 1.0f, 0.0f, 2.0f + kG * 100.0f * 0.5f},
        {"level launch, twice the speed", 2.0f, 10.0f, 2.0f, 0.0f, 2.0f + kG * 25.0f * 0.5f},
        {"45 degrees up: rises d, falls g t^2 / 2", 0.0f, 1.0f, 1.0f, 0.7853982f,
         1.0f + kG * 2.0f * 0.5f},
        {"straight up: its own height", 2.0f, 10.0f, 1.0f, kHalfPi, 2.0f},
        {"straight down: its own height", 2.0f, 10.0f, 1.0f, -kHalfPi, 2.0f},
        {"no speed: its own height", 2.0f, 10.0f, 0.0f, 0.0f, 2.0f},
    };
    for (const Case& c : cases) {
        auto o = Thing::make<Mscobj>(kObjMscobj, kObjIdArrow, Point4d(0, c.y, 0, 1));
        const float h = mscai_obj3dComputeProjectileHeightAtDistance(o->o, c.distance, c.speed, c.pitch);
        EXPECT_NEAR(h, c.height, 1e-4f) << c.what;
    }
}

// Checks the launches by one table. The fixed launch takes its pitch and heading as arguments,
// while the other two work from the archer's aimPos. Each must leave the same marks: gravity on
// again, the launched flag set, and pitch following the flight for an arrow alone.
TEST(Projectile, Launches) {
    auto archer = enemy();
    struct Case {
        const char* what;
        int launch;  // 2, 3 or 4
        u32 kind;
        Point4d aim;
        Vector3d velocity;
        bool pitchFollows;
        float facing;  // NAN: unchanged
    };
    // Speed 1 over a distance of 10 takes ten updates, and vy * 10 + kG * 100 / 2 = 0 gives vy =
    // 0.03924. The rise is added on top of the flat speed, so the horizontal part stays 1, unlike
    // in the arc launch, which splits the speed.
    const float vy3 = -kG * 10.0f * 0.5f;  // the rise that cancels ten updates of fall
    const Case cases[] = {
        {"fixed: along heading and pitch", 2, kObjIdArrow, Point4d(0, 0, 0, 1),
         Vector3d(std::cos(0.5f) * std::sin(1.0f), std::sin(0.5f), std::cos(0.5f) * std::cos(1.0f)), true,
         1.0f},
        {"flat speed toward the aim", 3, kObjIdArrow, Point4d(10, 0, 0, 1), Vector3d(1, vy3, 0), true, kHalfPi},
        {"flat speed, aim straight above", 3, kObjIdArrow, Point4d(0, 5, 0, 1), Vector3d(0, 1, 0), true, NAN},
        {"flat speed, aim at the arrow", 3, kObjIdArrow, Point4d(0, 0, 0, 1), Vector3d(0, 0, 0), true, NAN},
        {"arc: an arrow faces its aim", 4, kObjIdArrow, Point4d(0, 0, -10, 1),
         Vector3d(0, std::sin(0.03935f), -std::cos(0.03935f)), true, 3.1415927f},
        {"arc: anything else keeps its facing", 4, 57, Point4d(0, 0, -10, 1),
         Vector3d(0, std::sin(0.03935f), -std::cos(0.03935f)), false, NAN},
        {"arc, aim straight below", 4, kObjIdArrow, Point4d(0, -3, 0, 1), Vector3d(0, -1, 0), true, NAN},
    };
    for (const Case& c : cases) {
        auto p = Thing::make<Mscobj>(kObjMscobj, c.kind, Point4d(0, 0, 0, 1));
        // A facing that no case expects as its result, so that a launch which should leave it
        // alone can be told from one that sets it.
        p->o->setFacing(0.25f);
        // The launch has to clear this bit. It is also the only one set, so a pitch-follows bit
        // seen later was put there by the launch.
        p->o->status = kStatusNoGravity;
        archer->o->aimPos = c.aim;
        bool ok = false;
        // The pitch is 0.5, while speed and heading are both 1. If the case names no known launch,
        // ok stays false and the check below fails.
        if (c.launch == 2) ok = mscai_actorFireProjectile2(archer->actor(), &p->h, 1.0f, 0.5f, 1.0f);
        if (c.launch == 3) ok = mscai_actorFireProjectile3(archer->actor(), &p->h, 1.0f);
        if (c.launch == 4) ok = mscai_actorFireProjectile4(archer->actor(), &p->h, 1.0f);
        EXPECT_TRUE(ok) << c.what;
        const Vector3d& v = p->o->velocity;
        // The tolerance leaves room for the arc cases, whose expected pitch of 0.03935 is rounded.
        EXPECT_NEAR(v.x, c.velocity.x, 2e-4f) << c.what;
        EXPECT_NEAR(v.y, c.velocity.y, 2e-4f) << c.what;
        EXPECT_NEAR(v.z, c.velocity.z, 2e-4f) << c.what;
        EXPECT_EQ(p->o->status & kStatusNoGravity, 0u) << c.what;
        EXPECT_EQ((p->o->status & kStatusPitchToVelocity) != 0, c.pitchFollows) << c.what;
        EXPECT_NE(p->o->flags2 & kFlags2Launched, 0u) << c.what;
        EXPECT_NEAR(p->o->getFacing(), std::isnan(c.facing) ? 0.25f : c.facing, 1e-5f) << c.what;
    }
}

TEST(Projectile, DeflectionTable) {
    struct Case {
        const char* what;
        Vector3d normal, in;
        float horizontal, vertical;
        Vector3d out;
    };
    // The results match a mirror image at the surface, scaled afterwards by horizontal in x and z
    // and by vertical in y. Into the wall, (2, 0, 0) mirrors to (-2, 0, 0) and half of it is (-1,
    // 0, 0). Along a wall the part toward the normal is 0, so nothing flips.
    const Case cases[] = {
        {"a fall off the floor", Vector3d(0, 1, 0), Vector3d(0, -1, 0), 0.5f, 0.25f, Vector3d(0, 0.25f, 0)},
        {"a glance off the floor keeps its way across", Vector3d(0, 1, 0), Vector3d(1, -1, 0), 1.0f, 1.0f,
         Vector3d(1, 1, 0)},
        {"straight into a wall", Vector3d(-1, 0, 0), Vector3d(2, 0, 0), 0.5f, 1.0f, Vector3d(-1, 0, 0)},
        {"along a wall nothing changes", Vector3d(0, 0, 1), Vector3d(1, 0, 0), 1.0f, 1.0f, Vector3d(1, 0, 0)},
    };
    for (const Case& c : cases) {
        // Starts out at 9 in each component, so one the helper failed to write would show up.
        Vector3d n = c.normal, in = c.in, out(9, 9, 9);
        EXPECT_TRUE(mscai_GetDeflectionVector(&n, &in, c.horizontal, c.vertical, &out)) << c.what;
        EXPECT_NEAR(out.x, c.out.x, 1e-6f) << c.what;
        EXPECT_NEAR(out.y, c.out.y, 1e-6f) << c.what;
        EXPECT_NEAR(out.z, c.out.z, 1e-6f) << c.what;
    }
}

TEST(Projectile, KindTestsAndArmourSizes) {
    struct Case {
        u32 kind;
        bool arrow, body, armour;
        int size;
    };
    // The kinds sit on the edges of the ranges: 55 and 60 are body parts but 54 and 61 are not, 75
    // and 91 are armour but 74 and 92 are not. Size 0 is given both to armour (76, 91) and to
    // everything else, so the size alone does not tell whether a kind is armour.
    const Case cases[] = {
        {2, true, false, false, 0},   {7, true, false, false, 0},   {54, false, false, false, 0},
        {55, false, true, false, 0},  {60, false, true, false, 0},  {61, false, false, false, 0},
        {74, false, false, false, 0}, {75, false, false, true, 1},  {76, false, false, true, 0},
        {78, false, false, true, 2},  {79, false, false, true, 2},  {80, false, false, true, 1},
        {81, false, false, true, 1},  {86, false, false, true, 2},  {87, false, false, true, 2},
        {91, false, false, true, 0},  {92, false, false, false, 0},
    };
    for (const Case& c : cases) {
        auto o = Thing::make<Mscobj>(kObjMscobj, c.kind, Point4d(0, 0, 0, 1));
        EXPECT_EQ(mscai_isArrow(&o->h), c.arrow) << c.kind;
        EXPECT_EQ(mscai_isBodyPart(&o->h), c.body) << c.kind;
        EXPECT_EQ(mscai_isArmorPart(&o->h), c.armour) << c.kind;
        EXPECT_EQ(mscai_mscobjGetArmorPartSize(static_cast<Mscobj*>(o->o)), c.size) << c.kind;
    }
}

TEST(Projectile, ArrowPitchesByTheCappedHorizontalSpeed) {
    auto arrow = Thing::make<Mscobj>(kObjMscobj, kObjIdArrow, Point4d(0, 5, 0, 1));
    arrow->o->velocity = Vector3d(0.5f * std::sin(1.0f), -0.2f, 0.5f * std::cos(1.0f));
    // Half a degree of pitch and a degree of heading an update.
    for (int i = 0; i < 200; i++) ASSERT_TRUE(mscai_obj3dSpinToVelocity(arrow->o));
    // The flight's horizontal speed is 0.5 but counts as 0.2, so the arrow dips 45 degrees and not
    // the 22 of its true path. At half a degree an update that takes about 90 updates, and the
    // heading about 58, so 200 are enough. The angle is compared in its normalized form, near 5.5.
    EXPECT_NEAR(arrow->o->getPitch(), msc_normalizeAngle(std::atan2(-0.2f, 0.2f)), 1e-4f);
    EXPECT_NEAR(arrow->o->getFacing(), 1.0f, 1e-4f);
    // One update turns it by at most the half degree.
    arrow->o->setPitch(0.0f);
    mscai_obj3dSpinToVelocity(arrow->o);
    EXPECT_NEAR(arrow->o->getPitch(), msc_normalizeAngle(-0.0087266462f), 1e-5f);
}

TEST(Projectile, TumblingPartSettlesOnTheGround) {
    auto part = Thing::make<Mscobj>(kObjMscobj, 57, Point4d(0, 1, 0, 1));
    Mscobj* m = static_cast<Mscobj*>(part->o);
    // Slots 1 and 2 hold the pitch and roll the part tumbles toward. One update covers a quarter
    // of the way: 0.6 gives 0.15 and -0.4 gives -0.1.
    m->setData(1, 0.6f);
    m->setData(2, -0.4f);
    // Flying: the pitch and roll slide toward the tumble, the heading turns
    // toward the flight's side by a tenth of a radian at full speed.
    part->o->velocity = Vector3d(0.3f, 0.0f, 0.0f);
    EXPECT_TRUE(mscai_obj3dSpinToVelocity(part->o));
    EXPECT_NEAR(part->o->getPitch(), 0.15f, 1e-5f);
    EXPECT_NEAR(part->o->getRoll(), msc_normalizeAngle(-0.1f), 1e-5f);
    EXPECT_NEAR(part->o->getFacing(), 0.17453294f, 1e-5f);
    // Slower than 0.02 off the ground: nothing turns.
    const xyzAngle before = part->o->model->rotation;
    part->o->velocity = Vector3d(0.01f, 0.0f, 0.0f);
    EXPECT_TRUE(mscai_obj3dSpinToVelocity(part->o));
    EXPECT_EQ(part->o->model->rotation.x, before.x);
    EXPECT_EQ(part->o->model->rotation.y, before.y);
    EXPECT_EQ(part->o->model->rotation.z, before.z);
    // On the ground it lies down along the ground and settles; then it is left alone.
    part->o->collider.flags |= kCollGround;
    part->o->collider.groundNormal = Vector3d(0, 1, 0);
    int updates = 0;
    // The count bounds the loop, so a part that never settles fails the check after it instead of
    // hanging the test.
    while (!(part->o->flags2 & kFlags2Settled) && updates < 200) {
        EXPECT_TRUE(mscai_obj3dSpinToVelocity(part->o));
        updates++;
    }
    EXPECT_LT(updates, 200);
    EXPECT_FALSE(mscai_obj3dSpinToVelocity(part->o));
    const float pitch = part->o->getPitch(), roll = part->o->getRoll();
    // Angles run from 0 to 2 pi, so lying almost flat can read as just above 0 or just below
    // 6.283.
    EXPECT_TRUE(pitch < 0.02f || pitch > 6.27f) << pitch;
    EXPECT_TRUE(roll < 0.02f || roll > 6.27f) << roll;
}

TEST(LoosePieces, WhichPiecesAnEnemyDrops) {
    struct Case {
        const char* what;
        float hitPoints;
        u32 fightType;
        u32 attackerAnim;
        bool counterDefended;
        bool dropped, weaponFalls, extraFalls;
    };
    // The weapon falls if the enemy is dead and the attacker's animation is not one of the
    // counters. The extra piece falls for fight type 5, alive or dead, unless a counter meets an
    // enemy that counter-defended; neither of the two prevents it alone.
    const Case cases[] = {
        {"a living enemy keeps its weapon", 5.0f, 0, 0, false, false, false, false},
        {"a dead enemy drops its weapon", 0.0f, 0, 0, false, true, true, false},
        {"a counter never drops the weapon", 0.0f, 0, 346, false, false, false, false},
        {"nor does the counter throw", 0.0f, 0, 377, false, false, false, false},
        {"fight type 5 loses its extra piece while alive", 5.0f, 5, 0, false, true, false, true},
        {"and dead, both", 0.0f, 5, 0, false, true, true, true},
        {"a counter knocks the extra piece off", 5.0f, 5, 374, false, true, false, true},
        {"unless the enemy counter-defended", 5.0f, 5, 374, true, false, false, false},
        {"a counter-defence alone does not save it", 5.0f, 5, 0, true, true, false, true},
    };
    for (const Case& c : cases) {
        auto e = enemy(Point4d(1, 2, 3, 1));
        auto h = hero();
        e->o->life.hitPoints = c.hitPoints;
        e->npc()->fightType = c.fightType;
        if (c.counterDefended) e->o->flags3 |= kFlags3CounterDefend;
        h->actor()->anim = c.attackerAnim;
        // Returns true when at least one piece came off. The detached hierarchy and the flag on
        // the owner must then agree for each piece.
        EXPECT_EQ(mscai_actorCheckDropSubHiers(e->actor(), &h->h), c.dropped) << c.what;
        EXPECT_EQ(e->hiers[1].attached == 0, c.weaponFalls) << c.what;
        EXPECT_EQ(e->hiers[2].attached == 0, c.extraFalls) << c.what;
        EXPECT_EQ((e->o->flags3 & kFlags3WeaponPieceDropped) != 0, c.weaponFalls) << c.what;
        EXPECT_EQ((e->o->flags3 & kFlags3ExtraPieceDropped) != 0, c.extraFalls) << c.what;
        // Hierarchy 0 is the body and must stay attached in every case.
        EXPECT_EQ(e->hiers[0].attached, 1u) << c.what;
        if (c.dropped) {
            // Dropping one piece clears the constraints of all three hierarchies, including those
            // that remain attached.
            EXPECT_EQ(e->autoConstraint[0] + e->autoConstraint[1] + e->autoConstraint[2], 0u) << c.what;
        }
    }
}

TEST(LoosePieces, DeadEnemyDropsItsWeaponOnce) {
    auto e = enemy(Point4d(1, 2, 3, 1));
    auto h = hero();
    e->o->life.hitPoints = 0.0f;
    // Held in the hand, 1 up and 0.5 to the side (the body's own root offset
    // is no part of it).
    e->hiers[1].weaponRootOffset = Vector4d(0.5f, 1.0f, 0, 0);
    e->hiers[1].rootOffset = Vector4d(3.0f, 3.0f, 3.0f, 0);
    // The hero's blade flings it along its tip's motion at 0.2.
    h->actor()->weaponTipVelocity = Vector3d(0.3f, 0.0f, 0.4f);
    ASSERT_TRUE(mscai_actorCheckDropSubHiers(e->actor(), &h->h));
    const Hier& w = e->hiers[1];
    EXPECT_NEAR(w.freeVelocity.x, 0.12f, 1e-6f);
    EXPECT_NEAR(w.freeVelocity.z, 0.16f, 1e-6f);
    EXPECT_EQ(w.freePosition.x, 1.5f);
    EXPECT_EQ(w.freePosition.y, 3.0f);
    EXPECT_EQ(w.freePosition.w, 1.0f);
    EXPECT_EQ(w.positionConstraint, nullptr);
    // Put back in the hand, it is not dropped a second time.
    e->hiers[1].attached = 1;
    EXPECT_FALSE(mscai_actorCheckDropSubHiers(e->actor(), &h->h));
    EXPECT_EQ(e->hiers[1].attached, 1u);
    // Dropped without a blade it only pops up.
    auto bare = enemy();
    bare->o->life.hitPoints = 0.0f;
    // The tip velocity set earlier is still there, but with a bow in hand it must be ignored,
    // leaving the fixed upward 0.02.
    h->actor()->currWeapon = kWeaponBow;
    ASSERT_TRUE(mscai_actorCheckDropSubHiers(bare->actor(), &h->h));
    EXPECT_EQ(bare->hiers[1].freeVelocity.x, 0.0f);
    EXPECT_EQ(bare->hiers[1].freeVelocity.y, 0.02f);
    EXPECT_EQ(bare->hiers[1].freeVelocity.z, 0.0f);
    // An archer drops its bow, hierarchy 2.
    auto archer = enemy();
    archer->o->life.hitPoints = 0.0f;
    archer->actor()->currWeapon = kWeaponBow;
    ASSERT_TRUE(mscai_actorCheckDropSubHiers(archer->actor(), &h->h));
    EXPECT_EQ(archer->hiers[1].attached, 1u);
    EXPECT_EQ(archer->hiers[2].attached, 0u);
}

TEST(LoosePieces, FallUntilLandedOrLost) {
    // The level is global state shared with other tests, so it is saved here and put back at the
    // end.
    const eLevel level = game.levelManager.level;
    game.levelManager.level = kLevelGrid;  // the floor at y 0, nothing above it
    struct Case {
        const char* what;
        float ownerY, pieceY;
        bool lost;
    };
    // The limit works on the height difference in both directions and includes 10 itself: 12 - 2.1
    // = 9.9 goes on falling, while 12 - 2 and 10.5 - 0.5 are lost.
    const Case cases[] = {
        {"9.9 below its owner it keeps falling", 12.0f, 2.1f, false},
        {"10 below its owner it is hidden and stops", 12.0f, 2.0f, true},
        {"10 above its owner as well", 0.5f, 10.5f, true},
    };
    for (const Case& c : cases) {
        auto e = enemy(Point4d(0, c.ownerY, 0, 1));
        e->o->life.hitPoints = 0.0f;
        // A null attacker is accepted: a dead enemy drops its weapon without anyone having struck
        // it.
        ASSERT_TRUE(mscai_actorCheckDropSubHiers(e->actor(), nullptr)) << c.what;
        Hier& w = e->hiers[1];
        // Set after the drop, because detaching the piece gives it a position and a velocity of
        // its own.
        w.freePosition = Vector4d(0, c.pieceY, 0, 1);
        w.freeVelocity = Vector4d(0.05f, -0.1f, 0, 0);
        // The order matters: the velocity pass adds gravity first, and the collision pass then
        // decides on the new speed whether the piece goes on or stops.
        EXPECT_TRUE(mscai_actorCalculateDetachedSubHierVelocities(e->actor())) << c.what;
        EXPECT_NEAR(w.freeVelocity.y, -0.1f + kG, 1e-6f) << c.what;
        EXPECT_TRUE(mscai_actorCheckDetachedSubHierCollisions(e->actor())) << c.what;
        EXPECT_EQ(w.drawn == 0, c.lost) << c.what;
        EXPECT_EQ((e->o->flags3 & kFlags3WeaponPieceLanded) != 0, c.lost) << c.what;
        // Was 0 when the velocity was set above, so the 1 comes from the passes, for lost and
        // falling pieces alike.
        EXPECT_EQ(w.freeVelocity.w, 1.0f) << c.what;
        if (c.lost) {
            EXPECT_EQ(w.freeVelocity.x, 0.0f) << c.what;
            EXPECT_EQ(w.freeVelocity.y, 0.0f) << c.what;
            // Landed, it is left out of the fall from now on.
            mscai_actorCalculateDetachedSubHierVelocities(e->actor());
            EXPECT_EQ(w.freeVelocity.y, 0.0f) << c.what;
        } else {
            EXPECT_NEAR(w.freeVelocity.y, -0.1f + kG, 1e-6f) << c.what;
        }
    }
    game.levelManager.level = level;
}

TEST(LoosePieces, APieceAtRestStaysWhereItLies) {
    const eLevel level = game.levelManager.level;
    game.levelManager.level = kLevelGrid;  // the floor at y 0
    // The hero's sword lies 0.05 above the floor, sinking slowly enough to
    // stop: every pass it comes to rest again where it lies.
    auto h = hero();
    Hier& sword = h->hiers[1];
    mscai_actorDetachSubHier(h->actor(), &sword);
    sword.freePosition = Vector4d(1, 0.05f, 2, 1);
    sword.freeVelocity = Vector4d(0, -0.01f, 0, 0);
    for (int pass = 0; pass < 30; pass++) {
        mscai_actorCalculateDetachedSubHierVelocities(h->actor());
        mscai_actorCheckDetachedSubHierCollisions(h->actor());
        // Compared exactly, for the height may not creep. If each pass moved the sword by its new
        // speed before stopping it, it would sink 0.0178 at first and 0.0078 after that, and be
        // through the floor by the sixth pass.
        ASSERT_EQ(sword.freePosition.y, 0.05f) << pass;
        EXPECT_EQ(sword.freeVelocity.y, 0.0f) << pass;
    }
    EXPECT_EQ(sword.freePosition.x, 1.0f);
    EXPECT_EQ(sword.freePosition.z, 2.0f);
    // Unlike a lost piece, one that comes to rest near its owner remains visible.
    EXPECT_NE(sword.drawn, 0u);
    game.levelManager.level = level;
}

TEST(LoosePieces, SpinAndTheHerosStolenWeapon) {
    auto h = hero(Point4d(0, 3, 0, 1));
    Hier& sword = h->hiers[1];
    mscai_actorDetachSubHier(h->actor(), &sword);
    sword.freePosition = Vector4d(0, 3, 0, 1);
    sword.freeAngles[0] = 0.4f;
    sword.freeAngles[2] = 6.0f;
    // Moving right (heading pi/2 is +x, on the left of heading 0): the yaw
    // grows by a tenth of a radian at full speed; x and z go a quarter of the
    // way back to 0, the shorter way round.
    sword.freeVelocity = Vector4d(0.3f, 0, 0, 0);
    EXPECT_TRUE(mscai_actorSpinSubHierToVelocity(h->actor(), &sword));
    EXPECT_NEAR(sword.freeAngles[1], 0.17453294f, 1e-6f);
    EXPECT_NEAR(sword.freeAngles[0], 0.3f, 1e-6f);
    EXPECT_NEAR(sword.freeAngles[2], 6.0f + 0.25f * (6.2831855f - 6.0f), 1e-5f);
    sword.freeVelocity = Vector4d(-0.1f, 0, 0, 0);
    EXPECT_TRUE(mscai_actorSpinSubHierToVelocity(h->actor(), &sword));
    // Speed 0.1 turns the yaw back by half of the full step, while 0.3 already gave the whole
    // step; the turn grows with the speed up to a cap.
    EXPECT_NEAR(sword.freeAngles[1], 0.17453294f - 0.5f * 0.17453294f, 1e-6f);
    // Nearly still: no turn.
    sword.freeVelocity = Vector4d(0.01f, 0.01f, 0, 0);
    // Returns false when too slow, whereas the object version, mscai_obj3dSpinToVelocity, returns
    // true in that case.
    EXPECT_FALSE(mscai_actorSpinSubHierToVelocity(h->actor(), &sword));
    // The thief carries the sword: its piece only stops.
    sword.freeVelocity = Vector4d(0.1f, -0.1f, 0, 0);
    static_cast<Player*>(h->o)->inventory.setWeaponStatus(kWeaponSword, kWeaponStolen);
    mscai_actorCalculateDetachedSubHierVelocities(h->actor());
    EXPECT_EQ(sword.freeVelocity.x, 0.0f);
    EXPECT_EQ(sword.freeVelocity.y, 0.0f);
    // Otherwise the fall goes on.
    static_cast<Player*>(h->o)->inventory.setWeaponStatus(kWeaponSword, kWeaponDropped);
    mscai_actorCalculateDetachedSubHierVelocities(h->actor());
    // The stolen case left the velocity at 0, so after a single pass it is exactly one update of
    // gravity.
    EXPECT_NEAR(sword.freeVelocity.y, kG, 1e-7f);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

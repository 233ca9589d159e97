// Blows landing on a scene of characters whose hit case is set directly:
// armour absorbing and breaking, blocks, half damage outside the lock groups,
// one victim per enemy blow, the countering player, the targets that only
// count hits, the sounds of each meeting; and the joint, block-sound and
// challenge tables.
#include "collis/attack.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "char/engObj3D.h"
#include "collis/colvolume.h"
#include "collis/mscai.h"
#include "common/file_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/demo_sounds.h"
#include "fixtures/demo_streams.h"
#include "flow/game.h"
#include "levelobj/extras.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "sound/sound.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// One number ties three places together: swing() writes it into the hit case and gives it to the
// sphere, and the frame table test expects it back as the record's first bone. The case holds it
// in a single byte, so it has to stay below 256.
constexpr u16 kFist = 20;  // the attack joint the volume sits on

// A character outside the pools: a bare character model, a body cylinder at
// its position and, for an attacker, one sphere on its attack joint.
struct Figure {
    // Owns the raw bytes that o points into. The object in turn points at h and model in this same
    // struct, so a Figure must stay at one address for its whole life; that is why make() hands it
    // out by unique_ptr.
    std::unique_ptr<u8[]> storage;
    Obj3D* o = nullptr;
    EngObj3D model;
    ObjHandle h{};
    _CollisionVolume fist{};
    CaseNode hitNode{};

    // Builds T by placement new in its own buffer and wires up by hand what the tests here need:
    // class, kind, handle, model, life, collider and lock. An inventory is not set up here;
    // enemy() and hero() do that afterwards.
    template <class T>
    static std::unique_ptr<Figure> make(eObj cls, u32 kind, Point4d at) {
        auto f = std::make_unique<Figure>();
        f->storage.reset(new u8[sizeof(T) + 16]());
        // Rounds the start up to a multiple of 16. An address that ends in 8 moves on by 8; one
        // already aligned gives 16 - 0 = 16, and the outer remainder turns that into 0. The shift
        // is at most 15, which the 16 spare bytes cover.
        void* p = f->storage.get() + (16 - reinterpret_cast<uintptr_t>(f->storage.get()) % 16) % 16;
        T* t = new (p) T();
        f->o = t;
        Obj3D* o = t;
        o->objClass = cls;
        o->objId = kind;
        o->handle = &f->h;
        // The link runs both ways: the object knows its handle and the handle finds the object.
        // The collision check is given handles alone, so it depends on this one.
        f->h.obj = o;
        f->model.matrix = Matrix::Identity();
        f->model.rotation = xyzAngle(0, 0, 0);
        o->model = &f->model;
        // The hit points expected in the tests below all count down from this 30.
        o->life.hitPoints = o->life.maxHitPoints = 30.0f;
        o->collider.owner = o;
        o->collider.radius = o->collider.currRadius = 0.5f;
        o->collider.height = o->collider.currHeight = 2.0f;
        o->collider.matrix = Matrix::Identity();
        o->lock = o->tgtLock = kLockNone;
        // Comes last because it writes the position into the two matrices, and setting them to
        // identity any later would put the figure back at the origin.
        f->moveTo(at);
        return f;
    }
    // An unchecked cast, so it may be called only on figures whose class derives from Actor.
    // swing() goes through it, which means a figure such as the gong can be struck but must not
    // swing.
    Actor* actor() const { return static_cast<Actor*>(o); }
    // The model and the collider each keep their own matrix with the position in row 3. Both have
    // to move together, or the body would be hit somewhere other than where its model stands.
    void moveTo(Point4d at) {
        model.matrix.m[3][0] = at.x, model.matrix.m[3][1] = at.y, model.matrix.m[3][2] = at.z;
        o->collider.matrix.m[3][0] = at.x, o->collider.matrix.m[3][1] = at.y, o->collider.matrix.m[3][2] = at.z;
    }
    // Arms a blow: the hit case with the fist's joint, the damage and the
    // type, and the fist's sphere at the point.
    void swing(u8 damage, Point4d at, u8 type = 0) {
        // The case lives inside the figure, because the actor is handed a pointer to it at the
        // end. Calling swing() again rewrites the same case and arms it anew, which the tests use
        // to strike a second time.
        HeaderCase& c = hitNode.rec;
        c.typeBits = kCaseHit;
        c.minFrame = 0;
        c.maxFrame = 30;
        c.lastCase = 1;
        c.body[0] = static_cast<u8>(kFist);
        c.body[1] = 255;
        c.body[2] = damage;
        c.body[4] = type;
        fist.init(o, kFist, kVolumeSphere, 0.4f);
        // The previous point equals the current one, so the sphere has no travel between frames
        // and touches only what lies around this point.
        fist.p1 = fist.prevP1 = at;
        Shape* s = static_cast<Shape*>(o);
        s->volumes[0] = &fist;
        s->volumeCount = 1;
        actor()->setAnimHit(static_cast<HitCase*>(&c));
    }
};

// The default axe matters only where a test looks at weapon sounds or blocks; tests in which the
// enemy strikes pass a sword instead.
std::unique_ptr<Figure> enemy(Point4d at, eWeapon w = kWeaponAxe) {
    auto f = Figure::make<Npc>(kObjNpc, 9, at);
    static_cast<Npc*>(f->o)->inventory.init(f->actor());
    f->actor()->currWeapon = w;
    return f;
}
std::unique_ptr<Figure> hero(Point4d at, eWeapon w = kWeaponSword) {
    auto f = Figure::make<Player>(kObjPlayer, 6, at);
    static_cast<Player*>(f->o)->inventory.init(f->actor());
    static_cast<Player*>(f->o)->killComboStage = kKillComboNone;
    f->actor()->currWeapon = w;
    return f;
}

const Point4d kOrigin(0, 0, 0, 1);
// A blow at the chest point reaches 0.4 around the middle line of a body standing ahead, whose
// radius is 0.5. The attacker at the origin is 1.5 away, more than 0.5 + 0.4, so his own sphere
// does not touch him.
const Point4d kAhead(0, 0, 1.5f, 1);
const Point4d kChest(0, 1.0f, 1.5f, 1);

// Runs the body with the demo's sound banks playing, so the sounds the blows
// start can be read back by id.
int onSoundDisc(const std::function<void(SoundManager&)>& fn) {
    std::vector<std::pair<std::string, std::vector<u8>>> streams;
    for (const fixtures::DemoStreamFile& f : fixtures::demoStreamFiles()) streams.push_back({f.path, f.bytes});
    filetest::mountDisc(filetest::scratch("engine"), filetest::wadOf(fixtures::demoSoundWadFiles(true)), streams);
    engtest::discMounted() = true;
    return engtest::run([&] {
        engtest::createFromDemoWad();
        // Placed sounds are heard from the game camera.
        CameraManager* savedCameras = gCameraManager;
        gCameraManager = &game.cameraManager;
        game.cameraManager.init();
        SoundManager::startup();
        SoundManager& sm = game.soundManager;
        gSoundManager = &sm;
        sm.init();
        sm.load(0, 13);
        // Clears the debug switches before each body, so an armour switch that one test turns on
        // does not carry over into the next.
        game.debug.reset();
        ObjManager* savedObjs = gObjManager;
        gObjManager = &game.objManager;
        // Starts the frame's collision table empty, so a test that cares about its fill level sets
        // the count itself.
        game.objManager.collisionCount = 0;
        fn(sm);
        gObjManager = savedObjs;
        sm.destroy();
        gSoundManager = nullptr;
        gCameraManager = savedCameras;
    });
}

// Looks through every handle, so it tells whether a sound is on somewhere, but not how many times
// or which blow started it.
bool playing(SoundManager& sm, int id) {
    for (int h = 0; h < SoundManager::kHandles; h++)
        if (sm.getSoundID(h) == id) return true;
    return false;
}
// Stops whatever is on and marks the handle as free with 99999 by hand, so playing() cannot find
// the old id straight afterwards. Loops over cases need this: the same sound id is expected in
// more than one case, and a leftover would satisfy the later check.
void silence(SoundManager& sm) {
    for (int h = 0; h < SoundManager::kHandles; h++)
        if (sm.getSoundID(h) != 99999) {
            sm.stopSound(h, 99999);
            sm.handleInfo[h].soundId = 99999;
        }
}

TEST(AttackHit, ArmourAbsorbsThenBreaks) {
    ASSERT_EQ(onSoundDisc([](SoundManager& sm) {
                  game.debug.oldArmorOn = 1;  // the head piece covers the head joint alone
                  struct Case {
                      eWeapon weapon;
                      float armour;
                      int sound;
                      float hitPoints, armourLeft;
                      bool absorbed, knockedOff;
                  } cases[] = {
                      {kWeaponSword, 20.0f, 19, 30.0f, 12.0f, true, false},  // all of it into the armour
                      {kWeaponAxe, 20.0f, 54, 30.0f, 12.0f, true, false},
                      {kWeaponSword, 5.0f, 19, 27.0f, 0.0f, false, true},    // the piece breaks, 3 get through
                  };
                  for (const Case& c : cases) {
                      SCOPED_TRACE(c.weapon);
                      silence(sm);
                      auto a = hero(kOrigin, c.weapon);
                      auto v = enemy(kAhead);
                      v->o->setFacing(3.14159265f);
                      Inventory& inv = static_cast<Npc*>(v->o)->inventory;
                      inv.addArmor(kArmorHead, c.armour);
                      a->swing(8, kChest);
                      // The hit signal is wanted in all three cases, even when armour takes the
                      // whole blow and no hit points are lost. With 20 points of armour a blow of
                      // 8 leaves 12; with 5 points the piece is used up and 8 - 5 = 3 reach the
                      // body, 30 - 3 = 27.
                      EXPECT_TRUE(collider_checkAttackCollision(&a->h, &v->h));
                      EXPECT_TRUE(v->o->path.signals & kSignalHit);
                      EXPECT_FALSE(v->o->path.signals & kSignalBlocked);
                      EXPECT_FLOAT_EQ(v->o->life.hitPoints, c.hitPoints);
                      EXPECT_FLOAT_EQ(inv.armor[kArmorHead].hitPoints, c.armourLeft);
                      // The 0x4 flag marks a blow taken wholly by the armour, so it must stay
                      // clear when the piece breaks and part of the damage gets through.
                      EXPECT_EQ((v->o->flags2 & 0x4) != 0, c.absorbed);
                      EXPECT_EQ(inv.armor[kArmorHead].stage == Armor::kKnockedOff, c.knockedOff);
                      EXPECT_TRUE(playing(sm, c.sound));
                  }
              }),
              0);
}

TEST(AttackHit, SpentArmourPieceEndsTheLoop) {
    ASSERT_EQ(onSoundDisc([](SoundManager&) {
                  game.debug.oldArmorOn = 1;
                  auto a = hero(kOrigin);
                  auto v = enemy(kAhead);
                  // The piece can take nothing off the blow, so the call has to finish without it
                  // and all 8 points land: 30 - 8 = 22.
                  static_cast<Npc*>(v->o)->inventory.addArmor(kArmorHead, 0.0f);  // worn, no points
                  a->swing(8, kChest);
                  EXPECT_TRUE(collider_checkAttackCollision(&a->h, &v->h));
                  EXPECT_FLOAT_EQ(v->o->life.hitPoints, 22.0f);
              }),
              0);
}

TEST(AttackHit, BlockGivesTheBlockSignalAndThePairSound) {
    ASSERT_EQ(onSoundDisc([](SoundManager& sm) {
                  auto a = hero(kOrigin, kWeaponSword);
                  auto v = enemy(kAhead, kWeaponAxe);
                  v->o->status |= 0x8;  // blocking
                  a->swing(8, kChest);
                  EXPECT_TRUE(collider_checkAttackCollision(&a->h, &v->h));
                  EXPECT_EQ(static_cast<Player*>(a->o)->comboSfx.hitLanded, 0u);  // blocked: not struck
                  EXPECT_TRUE(v->o->path.signals & kSignalBlocked);
                  EXPECT_FALSE(v->o->path.signals & kSignalHit);
                  EXPECT_FLOAT_EQ(v->o->life.hitPoints, 30.0f);
                  // The pair sound replaces the body hit: 123 is the light body sound that a blow
                  // under 10 would otherwise give.
                  EXPECT_TRUE(playing(sm, 68));  // sword on axe
                  EXPECT_FALSE(playing(sm, 123));
              }),
              0);
}

TEST(AttackHit, PlayerDealsHalfOutsideHisLocksAndHitsSeveral) {
    ASSERT_EQ(onSoundDisc([](SoundManager& sm) {
                  struct Case {
                      eLock playerLock, enemyLock;
                      float hitPoints;
                  } cases[] = {
                      {kLockNone, kLockNone, 20.0f},  // no lock: full
                      {kLock0, kLock0, 20.0f},        // in his group: full
                      {kLock0, kLockNone, 25.0f},     // outside it: half
                      {kLock0, kLock1, 25.0f},
                  };
                  // Each case arms a blow of 10, so full damage leaves 20 and half leaves 25. New
                  // figures are made every time, so neither lost hit points nor remembered victims
                  // pass from one case to the next.
                  for (const Case& c : cases) {
                      silence(sm);
                      auto a = hero(kOrigin);
                      // His blow turns him to the group he attacks.
                      a->o->lock = a->o->tgtLock = c.playerLock;
                      auto v = enemy(kAhead);
                      v->o->lock = c.enemyLock;
                      a->swing(10, kChest);
                      EXPECT_TRUE(collider_checkAttackCollision(&a->h, &v->h));
                      EXPECT_FLOAT_EQ(v->o->life.hitPoints, c.hitPoints) << c.playerLock << "/" << c.enemyLock;
                      EXPECT_EQ(v->o->life.displayFrames, 50u);
                      EXPECT_TRUE(playing(sm, 124));  // a heavy body hit: 10 or more
                      EXPECT_EQ(static_cast<Player*>(a->o)->comboSfx.target, &v->h);  // his last struck object
                      EXPECT_EQ(static_cast<Player*>(a->o)->comboSfx.hitLanded, 1u);
                      // The player's blow goes on: a second enemy is hit by the same case.
                      auto w = enemy(kAhead);
                      EXPECT_TRUE(collider_checkAttackCollision(&a->h, &w->h));
                      // The struck enemy is not hit twice by one blow.
                      EXPECT_FALSE(collider_checkAttackCollision(&a->h, &v->h));
                  }
              }),
              0);
}

TEST(AttackHit, EnemyBlowHitsOnceAndOnlyThePlayer) {
    ASSERT_EQ(onSoundDisc([](SoundManager& sm) {
                  auto a = enemy(kOrigin, kWeaponSword);
                  auto friendNpc = enemy(kAhead);
                  auto p = hero(kAhead);
                  a->swing(6, kChest);
                  // The other enemy stands exactly where the player does, so the sphere reaches
                  // both and the refusal cannot come from distance. It also must not use up the
                  // blow, which lands on the player next.
                  EXPECT_FALSE(collider_checkAttackCollision(&a->h, &friendNpc->h));
                  EXPECT_TRUE(collider_checkAttackCollision(&a->h, &p->h));
                  EXPECT_FLOAT_EQ(p->o->life.hitPoints, 24.0f);
                  // Landing on the player clears the enemy's hit case, and that is what makes the
                  // second check on the same player fail.
                  EXPECT_EQ(a->actor()->activeHitCase, nullptr);
                  EXPECT_FALSE(collider_checkAttackCollision(&a->h, &p->h));
                  EXPECT_TRUE(playing(sm, 123));  // a light body hit
                  // With the secret code on, enemies deal half.
                  Game::fPlayer1SecretCodeActiveFlags0 |= 0x100;
                  // The earlier blow is spent, so a new one is armed. Half of 6 is 3, and 24 - 3 =
                  // 21.
                  a->swing(6, kChest);
                  EXPECT_TRUE(collider_checkAttackCollision(&a->h, &p->h));
                  EXPECT_FLOAT_EQ(p->o->life.hitPoints, 21.0f);
                  // The flags are static and outlive this scene, so the bit is cleared again; left
                  // on, it would halve enemy damage in later tests.
                  Game::fPlayer1SecretCodeActiveFlags0 &= ~0x100u;
              }),
              0);
}

TEST(AttackHit, ACounteringPlayerIsSparedOnlyByTheEnemyHeCounters) {
    ASSERT_EQ(onSoundDisc([](SoundManager&) {
                  // Both enemies stand at the same place with the same weapon and blow, so the
                  // player's target is the only thing that can decide which of them hurts him.
                  auto countered = enemy(kOrigin, kWeaponSword);
                  auto other = enemy(kOrigin, kWeaponSword);
                  auto p = hero(kAhead);
                  p->actor()->anim = 346;  // a counter move
                  p->actor()->target = &countered->h;
                  countered->swing(6, kChest);
                  EXPECT_FALSE(collider_checkAttackCollision(&countered->h, &p->h));
                  EXPECT_FLOAT_EQ(p->o->life.hitPoints, 30.0f);
                  other->swing(6, kChest);
                  EXPECT_TRUE(collider_checkAttackCollision(&other->h, &p->h));
                  EXPECT_FLOAT_EQ(p->o->life.hitPoints, 24.0f);
              }),
              0);
}

TEST(AttackHit, DummyAndGongCountHitsOnly) {
    ASSERT_EQ(onSoundDisc([](SoundManager& sm) {
                  auto a = hero(kOrigin);
                  auto dummy = Figure::make<Extras>(kObjExtras, 66, kAhead);
                  auto gong = Figure::make<Mscobj>(kObjMscobj, 836, kAhead);
                  ComboSfx& struck = static_cast<Player*>(a->o)->comboSfx;
                  for (Figure* t : {dummy.get(), gong.get()}) {
                      // Armed afresh for each target, so the gong's hit does not depend on what
                      // the dummy's blow left behind. Both keep their 30 hit points despite a
                      // damage of 10.
                      a->swing(10, kChest);
                      EXPECT_TRUE(collider_checkAttackCollision(&a->h, &t->h));
                      EXPECT_TRUE(t->o->path.signals & kSignalHit);
                      EXPECT_FLOAT_EQ(t->o->life.hitPoints, 30.0f);
                  }
                  // The dummy became his struck object; the gong, no actor, did not.
                  EXPECT_EQ(struck.target, &dummy->h);
                  EXPECT_EQ(struck.hitLanded, 1u);
                  EXPECT_TRUE(playing(sm, 335));
              }),
              0);
}

TEST(AttackHit, TheFrameTableKeepsNoMoreThan256ButDamageStillLands) {
    ASSERT_EQ(onSoundDisc([](SoundManager&) {
                  auto a = hero(kOrigin);
                  auto v = enemy(kAhead);
                  a->swing(10, kChest);
                  // Leaves one free slot. The first hit fills it and brings the count to the
                  // limit; the second finds the table full, adds no record, and still takes 10
                  // points from its victim.
                  game.objManager.collisionCount = ObjManager::kCollisions - 1;
                  EXPECT_TRUE(collider_checkAttackCollision(&a->h, &v->h));
                  EXPECT_EQ(game.objManager.collisionCount, static_cast<u32>(ObjManager::kCollisions));
                  const ObjCollision& r = game.objManager.collisions[ObjManager::kCollisions - 1];
                  EXPECT_EQ(r.obj1, &a->h);
                  EXPECT_EQ(r.obj2, &v->h);
                  EXPECT_EQ(r.bone1, kFist);
                  EXPECT_FLOAT_EQ(r.damage, 10.0f);
                  auto w = enemy(kAhead);
                  EXPECT_TRUE(collider_checkAttackCollision(&a->h, &w->h));
                  EXPECT_EQ(game.objManager.collisionCount, static_cast<u32>(ObjManager::kCollisions));
                  EXPECT_FLOAT_EQ(w->o->life.hitPoints, 20.0f);
                  game.objManager.collisionCount = 0;
              }),
              0);
}

// Pins single entries of the three lookup tables by calling them directly, with no scene or engine
// run.
TEST(AttackTables, BlockSoundsJointsAndChallenges) {
    struct Pair {
        eWeapon a, d;
        int id;
    } pairs[] = {
        {kWeaponSword, kWeaponSword, 17}, {kWeaponSword, kWeaponTaiaha, 68}, {kWeaponSword, kWeaponAxe, 68},
        {kWeaponTaiaha, kWeaponSword, 68}, {kWeaponAxe, kWeaponSword, 52},  {kWeaponAxe, kWeaponAxe, 68},
        {kWeaponBow, kWeaponSword, -1},    {kWeaponSword, kWeaponNone, -1},
    };
    // The order of the pair counts: sword on axe gives 68, but axe on sword gives 52. A result of
    // -1 means the pair has no block sound, as with a bow or an unarmed defender.
    for (const Pair& p : pairs) EXPECT_EQ(collis_blockSoundId(p.a, p.d), p.id) << p.a << "/" << p.d;

    struct Joint {
        u32 type, rel;
        u16 joint;
    } joints[] = {
        {2, 0, 1}, {5, 2, 18}, {14, 4, 10}, {10, 6, 13}, {3, 0, 2}, {4, 2, 6}, {15, 4, 6}, {12, 6, 2}, {0, 0, 23},
        {9, 4, 23},
    };
    // The joint depends on both numbers, not on the second alone: with 4 as the second, type 14
    // gives joint 10 and type 15 gives joint 6.
    for (const Joint& j : joints) EXPECT_EQ(collis_armouredJoint(j.type, j.rel), j.joint) << j.type << "/" << j.rel;

    struct Challenge {
        u32 weapon, anim;
        int hits, id;
    } challenges[] = {
        {kWeaponTaiaha, 319, 2, 19}, {kWeaponTaiaha, 320, 3, 19}, {kWeaponTaiaha, 319, 1, 0},
        {kWeaponTaiaha, 316, 2, 20}, {kWeaponTaiaha, 317, 2, 53}, {kWeaponAxe, 357, 3, 57},
        {kWeaponAxe, 319, 2, 0},     {kWeaponSword, 319, 5, 0},
    };
    // Weapon, move and hit count must all fit, and 0 means no challenge. Move 319 with the taiaha
    // gives 19 at two hits but 0 at one, and the same move with an axe or a sword gives 0 however
    // many hits are listed here.
    for (const Challenge& c : challenges)
        EXPECT_EQ(collis_multiHitChallenge(c.weapon, c.anim, c.hits), c.id) << c.weapon << "/" << c.anim;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

// The streaming of level-placed objects: records become objects in range
// ahead of the test camera and by visibility group, one per pass after the
// first, and leave again out of range on their own frames; enemies are
// admitted under the pool budget, the farthest giving way to a nearer one.
#include <gtest/gtest.h>

#include "char/engObj3D.h"
#include "levelobj/switch.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "camera/camera.h"
#include "char/chrMem.h"
#include "env/envBase.h"
#include "env/envObjectData.h"
#include "fixtures/lob_writer.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "fx/sfx.h"
#include "collis/collider.h"
#include "collis/mscai.h"
#include "levelobj/mscobj.h"
#include "game/obj/lob_level_fixture.h"
#include "game/obj/obj_pools_fixture.h"
#include "npc/npc.h"
#include "obj/envobj.h"
#include "obj/lobrecord.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "obj/objstream.h"
#include "particle/particle.h"
#include "player/player.h"
#include "sprite/spriteEd.h"
#include "tSystem/memGrabAndHold.h"
#include "npc/npc_master.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using objtest::Level;

// Fields not set here keep the defaults of LobRecord, and tests fill in what they need. A record
// left in group 0 is refused by checkRangeCreate while game.visibleGroups is on, so tests that
// stream such records turn the switch off.
fixtures::LobRecord placed(u32 kind, float x, float z, u8 group = 0) {
    fixtures::LobRecord r;
    r.kind = kind;
    r.x = x;
    r.z = z;
    r.group = group;
    return r;
}

fixtures::LobFile grid() {
    fixtures::LobFile f;
    f.origin[0] = f.origin[1] = f.origin[2] = -400;
    f.count[0] = f.count[1] = f.count[2] = 8;
    f.size[0] = f.size[1] = f.size[2] = 100;
    f.writeMarkers = false;
    return f;
}

// Streams the records of a Level into game.objManager under a test camera at the origin looking
// along +z. A test fills its LobFiles, makes the Level from them, then calls single checks or runs
// whole frames through frame(). Record indices count the world's private records before its
// enemies, and the sky's records after the world's. The player is made first and so heads the
// object list.
struct ObjStreamTest : ::testing::Test {
    void SetUp() override {
        gObjManager = &game.objManager;
        objtest::freshPools();
        if (!chrGetNumFreeBuffers(34816)) chrMemCreate();
        game.frameTime = 0.02f;
        game.stateFlags = 0;
        // Frame 3 is neither 0 nor 1 mod 8, so a creation pass here can only be the first pass.
        game.frameCounter = 3;
        game.levelManager.level = eLevel(13);
        game.visibleGroups = 1;
        game.debug.reset();
        Game::sFlags = 0;
        Game::fPlayer1SecretCodeFlags0 = 0;
        g_curr_thread = nullptr;
        g_curr_path = nullptr;
        g_curr_trigger = nullptr;
        // Characters 40 round a centre 20 ahead of the camera, 20 high,
        // removed 10 beyond that; the same for models and particles.
        for (unsigned s : {70u, 75u, 80u}) {
            // The sets start at 70 for characters, 75 for models and 80 for particles. 60 ahead
            // and 20 behind give the centre (60 - 20) / 2 = 20 and the radius (60 + 20) / 2 = 40;
            // with 10 on top the removal radius is 50.
            game_tune.setData(s, 60.0f);
            game_tune.setData(s + 1, 20.0f);
            game_tune.setData(s + 2, 20.0f);
            game_tune.setData(s + 3, 10.0f);
            game_tune.setData(s + 4, 10.0f);
        }
        cameraManagerBefore = gCameraManager;
        cameraCountBefore = game.cameraManager.cameraCount;
        currentCameraBefore = game.cameraManager.currentCamera;
        gCameraManager = &game.cameraManager;
        game.cameraManager.cameraCount = 1;
        game.cameraManager.currentCamera = &game.cameraManager.cameras[0];
        player = om.createObj(kObjPlayer, "VUDUVE", nullptr, kObjIdPlayer);
        ASSERT_NE(player, nullptr);
        gPlayer1Handle = player;
        // With the camera on the player, creation goes by the player's group table. Tests that
        // look through the raven's eyes set mode 8 and the raven as target instead.
        camera().target = player;
        camera().mode = 0;
        lookFrom(0.0f, 0.0f);
    }
    void TearDown() override {
        gPlayer1Handle = nullptr;
        camera().target = nullptr;
        game.cameraManager.cameraCount = cameraCountBefore;
        game.cameraManager.currentCamera = currentCameraBefore;
        gCameraManager = cameraManagerBefore;
        game.visibleGroups = 0;
        obj_resetStreaming();
    }
    CameraManager* cameraManagerBefore = nullptr;
    Camera* currentCameraBefore = nullptr;
    decltype(game.cameraManager.cameraCount) cameraCountBefore = 0;
    Camera& camera() { return game.cameraManager.cameras[0]; }
    // The camera at (x, 0, z) looking along +z.
    void lookFrom(float x, float z) {
        camera().engCamera.position = Point4d(x, 0.0f, z, 1.0f);
        camera().engCamera.target = Point4d(x, 0.0f, z + 10.0f, 1.0f);
    }
    int count(u32 kind) {
        int n = 0;
        for (ObjHandle* h = om.getFirstObj(); h; h = obj_next(h)) n += h->obj->objId == kind ? 1 : 0;
        return n;
    }
    // One frame of the streaming and the removal of what it killed.
    void frame(u32 counter) {
        game.frameCounter = counter;
        om.checkRemoveObjs();
        om.checkRangeCreate();
        om.checkRangeRemove();
    }
    ObjManager& om = game.objManager;
    ObjHandle* player = nullptr;
};

// game.visibleGroups switches the gate on; om.visibleGroups holds one table per viewer, indexed by
// group. All three records are in range, so the tables decide: 501 comes in through group 3, 500
// stays out because group 0 does not count, and 502 because group 4 is set just for the raven.
TEST_F(ObjStreamTest, VisibilityGroupsGateCreation) {
    fixtures::LobFile world = grid();
    world.enemies = {placed(500, 0, 20, 0), placed(501, 2, 20, 3), placed(502, -2, 20, 4)};
    Level level(world, grid());
    om.visibleGroups[ObjManager::kVisibleToPlayer][3] = 1;
    om.visibleGroups[ObjManager::kVisibleToPlayer][0] = 1;  // group 0 is never a visible group
    om.visibleGroups[ObjManager::kVisibleToRaven][4] = 1;   // the raven's only counts off the player
    om.checkRangeCreate();
    EXPECT_EQ(count(500), 0);
    EXPECT_EQ(count(501), 1);
    EXPECT_EQ(count(502), 0);
    // With the switch off every record is taken.
    game.visibleGroups = 0;
    // Arms the first pass again; without it frame 3 would create nothing, since later passes wait
    // for a frame 0 mod 8.
    om.rangeCreateFirstPass = 0;
    om.checkRangeCreate();
    EXPECT_EQ(count(500), 1);
    EXPECT_EQ(count(502), 1);
}

TEST_F(ObjStreamTest, FirstPassFillsTheViewThenOnePerEighthFrame) {
    game.visibleGroups = 0;
    fixtures::LobFile world = grid();
    world.enemies = {placed(500, 0, 10), placed(501, 0, 20), placed(502, 0, 30), placed(503, 0, 300)};
    Level level(world, grid());
    EXPECT_TRUE(om.checkRangeCreate());  // frame 3: the first pass runs at once
    EXPECT_EQ(count(500) + count(501) + count(502), 3);
    EXPECT_EQ(count(503), 0);  // out of range
    // The env id is the record's index: 1 is the second enemy record, of kind 501. A lobKind of 2
    // stands for the enemies' list.
    const ObjHandle* h = om.getObjWithEnvId(1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->obj->lobBase, level.record(1));
    EXPECT_EQ(h->obj->lobKind, 2u);
    EXPECT_TRUE(lob_flagWord(level.record(1)) & kLobWordPlaced);
    // Everything taken away: later passes bring one back on each frame 0 mod 8.
    for (ObjHandle* o = om.getFirstObj(); o; o = obj_next(o))
        if (o != player) o->obj->kill(0.0199f);
    std::vector<int> created;
    int before = 0;
    for (u32 f = 4; f <= 24; f++) {
        game.frameTime = 0.02f;
        frame(f);
        const int now = count(500) + count(501) + count(502);
        // Only frames on which the total rises are kept; three records at one per pass need 8, 16
        // and 24.
        if (now > before) created.push_back(static_cast<int>(f));
        before = now;
    }
    EXPECT_EQ(created, (std::vector<int>{8, 16, 24}));
    // Looking through the raven's eyes the pass runs every second frame.
    for (ObjHandle* o = om.getFirstObj(); o; o = obj_next(o))
        if (o != player) o->obj->kill(0.0199f);
    // Clears the list before the raven arrives, so the final count of 1 comes from the pass of
    // frame 26 alone.
    om.checkRemoveObjs();
    om.checkRemoveObjs();
    ObjHandle* raven = om.createObj(kObjSpirit, "RAVEN", nullptr, kObjIdRaven);
    ASSERT_NE(raven, nullptr);
    camera().mode = 8;
    camera().target = raven;
    // 25 is odd and gives no pass. 26 is even but 2 mod 8, so the pass there can only come from
    // the raven's rule.
    game.frameCounter = 25;
    EXPECT_FALSE(om.checkRangeCreate());
    game.frameCounter = 26;
    EXPECT_TRUE(om.checkRangeCreate());
    EXPECT_EQ(count(500) + count(501) + count(502), 1);
}

TEST_F(ObjStreamTest, RemovalOnlyOnFramesOneModEightWithExemptions) {
    game.visibleGroups = 0;
    fixtures::LobFile world = grid();
    world.enemies = {placed(500, 0, 20)};
    fixtures::LobFile sky = grid();
    sky.enemies = {placed(501, 0, 20)};
    Level level(world, sky);
    om.checkRangeCreate();
    ASSERT_EQ(count(500), 1);
    ASSERT_EQ(count(501), 1);
    // Objects by kind that range never removes, made far away.
    const u32 exempt[] = {8, 19, 20, 25, 55, 80, 814, 834, 837, 816};
    for (u32 k : exempt) {
        // A switch stays once its main thread has given it a state.
        ObjHandle* h = om.createObj(kObjMscobj, "X", mscobj_isSwitchId(k) ? switchThread_Main : nullptr, k);
        ASSERT_NE(h, nullptr);
        h->obj->path.execute();
    }
    ObjHandle* stray = om.createObj(kObjMscobj, "STRAY", nullptr, 900);  // no record: the character set
    ASSERT_NE(stray, nullptr);
    // The objects stay near the origin while the centre moves to z = 1020, far beyond the removal
    // radius of 50.
    lookFrom(0.0f, 1000.0f);
    for (u32 f = 2; f <= 8; f++) {
        frame(f);
        EXPECT_EQ(count(500), 1) << f;
    }
    // Frame 9 is 1 mod 8 and kills what is out of range; frame 10 lets checkRemoveObjs take it off
    // the list.
    frame(9);
    frame(10);
    EXPECT_EQ(count(500), 0);
    EXPECT_EQ(count(900), 0);
    EXPECT_EQ(count(501), 1) << "a sky record stays";
    for (u32 k : exempt) EXPECT_EQ(count(k), 1) << k;
    EXPECT_EQ(om.getFirstObj(), player);
}

// A dead enemy's record may come back while fewer than a set number of its group live. The limit
// is 1 and MATE, of the same group 5, lives, so 1 < 1 fails and the record waits. At zero hit
// points MATE no longer counts, though it is still in the list; 0 < 1 holds and the record is
// free.
TEST_F(ObjStreamTest, RespawnWaitsForTheGroupToThinOut) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        fixtures::LobFile world = grid();
        fixtures::LobRecord waiting = placed(20, 0, 20);
        waiting.flags = kLobFlagDead;
        waiting.flagWord = 1;                         // died once
        waiting.enemy192 = 5;                         // group 5
        // The low bits hold the respawn count, 2, and the limit of 1 starts at bit 8. With one
        // death in flagWord the count is not used up.
        waiting.respawn236 = 2 | (1u << 8);           // twice, while fewer than 1 live
        fixtures::LobRecord mate = placed(9, 0, 300);
        mate.enemy192 = 5;
        world.enemies = {waiting, mate};
        Level level(world, grid());
        ObjHandle* alive = om.createObj(kObjNpc, "MATE", nullptr, 9, nullptr, level.record(1));
        ASSERT_NE(alive, nullptr);
        Point4d at(0, 0, 20, 1);
        EXPECT_TRUE(obj_checkRespawnWaiting(level.record(0)));
        EXPECT_FALSE(obj_checkAddNme(&at, level.record(0)));
        EXPECT_TRUE(lob_flags(level.record(0)) & kLobFlagDead);
        static_cast<Obj3D*>(alive->obj)->life.hitPoints = 0.0f;
        // This call also changes the record: once the wait is over it clears kLobFlagDead, and
        // after that obj_checkAddNme accepts the enemy. The order of these checks matters.
        EXPECT_FALSE(obj_checkRespawnWaiting(level.record(0)));
        EXPECT_FALSE(lob_flags(level.record(0)) & kLobFlagDead);
        EXPECT_TRUE(obj_checkAddNme(&at, level.record(0)));
    }, {"DOORMAN", "END", "GUARD", "MATE", "OUT", "PLAIN", "STRAY"}), 0);
}

// The pool takes 18 enemies, placed at z = 20 to 37, and the record at 25 wants in. Being nearer
// than the farthest, it has that one killed and waits until the pool has room.
TEST_F(ObjStreamTest, NineteenthEnemyTakesTheFarthestPlace) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        game.visibleGroups = 0;
        fixtures::LobFile world = grid();
        world.enemies = {placed(20, 0, 25)};
        Level level(world, grid());
        ObjHandle* farthest = nullptr;
        for (int i = 0; i < 18; i++) {
            ObjHandle* h = om.createObj(kObjNpc, "GUARD", nullptr, 9);
            ASSERT_NE(h, nullptr) << i;
            static_cast<Obj3D*>(h->obj)->setPosition(0.0f, 0.0f, 20.0f + static_cast<float>(i));
            farthest = h;
        }
        // Two at the same distance: the earlier one goes.
        static_cast<Obj3D*>(farthest->obj)->setPosition(0.0f, 0.0f, 36.0f);
        ObjHandle* tie = om.getFirstObj();
        while (tie && static_cast<Obj3D*>(tie->obj)->getPosition()->z != 36.0f) tie = obj_next(tie);
        ASSERT_NE(tie, farthest);
        Point4d from(0, 0, 0, 1);
        float score = 0.0f;
        EXPECT_EQ(mscai_findNmeWithHighestRemoveScore(&from, 0.0f, &score), tie);
        EXPECT_FLOAT_EQ(score, 36.0f * 36.0f);
        om.checkRangeCreate();
        EXPECT_EQ(count(20), 0) << "the new one waits";
        // 0 is the index of the waiting record, not an empty answer; 99999 means that no enemy
        // waits.
        EXPECT_EQ(obj_getWaitingNmeEnvId(), 0u);
        EXPECT_GT(tie->obj->removeDelay, 0.0f);
        // The removal frees the pool; the waiting enemy follows on the next pass,
        // whatever the frame.
        game.frameCounter = 5;
        om.checkRemoveObjs();
        om.checkRemoveObjs();
        om.checkRangeCreate();
        EXPECT_EQ(count(20), 1);
        EXPECT_EQ(obj_getWaitingNmeEnvId(), 99999u);
        EXPECT_EQ(om.getObjWithEnvId(0)->obj->lobBase, level.record(0));
    }, {"DOORMAN", "END", "GUARD", "MATE", "OUT", "PLAIN", "STRAY"}), 0);
}

// The new enemy at 39 is in range, as the characters' reach ends at 60, but it is farther than all
// 18 at 10. No place is freed for it: it is not created, does not wait, and no removal starts.
TEST_F(ObjStreamTest, FarthestNewEnemyDoesNothing) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        game.visibleGroups = 0;
        fixtures::LobFile world = grid();
        world.enemies = {placed(20, 0, 39)};
        Level level(world, grid());
        for (int i = 0; i < 18; i++) {
            ObjHandle* h = om.createObj(kObjNpc, "GUARD", nullptr, 9);
            ASSERT_NE(h, nullptr);
            static_cast<Obj3D*>(h->obj)->setPosition(0.0f, 0.0f, 10.0f);
        }
        om.checkRangeCreate();
        EXPECT_EQ(count(20), 0);
        EXPECT_EQ(obj_getWaitingNmeEnvId(), 99999u);
        for (ObjHandle* h = om.getFirstObj(); h; h = obj_next(h)) EXPECT_EQ(h->obj->removeDelay, 0.0f);
    }, {"DOORMAN", "END", "GUARD", "MATE", "OUT", "PLAIN", "STRAY"}), 0);
}

TEST_F(ObjStreamTest, RemoveScores) {
    Point4d from(0, 0, 0, 1), at(3, 0, 4, 1);
    // 3 * 3 + 4 * 4 = 25, the squared distance; with the last argument set it weighs a hundred
    // times as much.
    EXPECT_FLOAT_EQ(mscai_getNmeRemoveScore(&from, 0.0f, &at, false), 25.0f);
    EXPECT_FLOAT_EQ(mscai_getNmeRemoveScore(&from, 0.0f, &at, true), 2500.0f);
    // Looking away from the player the score is the angle off the heading.
    ObjHandle* raven = om.createObj(kObjSpirit, "RAVEN", nullptr, kObjIdRaven);
    ASSERT_NE(raven, nullptr);
    camera().mode = 8;
    camera().target = raven;
    // Straight to the side of a heading of 0 along +z is a quarter turn, pi / 2. The last argument
    // is set here too, but the factor of 100 does not apply to angles.
    Point4d side(10, 0, 0, 1);
    EXPECT_NEAR(mscai_getNmeRemoveScore(&from, 0.0f, &side, true), 1.5707964f, 1e-5f);
}

TEST_F(ObjStreamTest, EndOfLevelEnemyStaysToFourTimesTheRange) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        game.visibleGroups = 0;
        fixtures::LobFile world = grid();
        fixtures::LobRecord boss = placed(9, 0, 0);
        boss.enemy192 = 1u << 30;
        world.enemies = {boss, placed(9, 0, 0)};
        Level level(world, grid());
        ObjHandle* end = om.createObj(kObjNpc, "END", nullptr, 9, nullptr, level.record(0));
        ObjHandle* plain = om.createObj(kObjNpc, "PLAIN", nullptr, 9, nullptr, level.record(1));
        ASSERT_TRUE(end && plain);
        // createObj is called directly here, so the list number and env id that tie an object to
        // its record are filled in by hand.
        end->obj->lobKind = plain->obj->lobKind = 2;
        end->obj->envId = 0;
        plain->obj->envId = 1;
        om.rangeCreateFirstPass = 1;
        // Remove radius 50: the plain one goes at 120 from the camera, the end-of-level one at 4 x 50.
        for (ObjHandle* h : {end, plain}) static_cast<Obj3D*>(h->obj)->setPosition(0.0f, 0.0f, 120.0f);
        frame(9);
        EXPECT_EQ(end->obj->removeDelay, 0.0f);
        EXPECT_GT(plain->obj->removeDelay, 0.0f);
        // The reach for this one is taken from the camera, not from the centre: 201 is just over
        // 200, while from the centre at z = 20 it would be 181 and inside.
        static_cast<Obj3D*>(end->obj)->setPosition(0.0f, 0.0f, 201.0f);
        // 17 is the next frame 1 mod 8. The plain one was killed on frame 9 and may be gone by
        // now, so its handle must not be read any more.
        frame(17);
        EXPECT_GT(end->obj->removeDelay, 0.0f);
    }, {"DOORMAN", "END", "GUARD", "MATE", "OUT", "PLAIN", "STRAY"}), 0);
}

// Runs rows of level, kind, story bits and cheat bits through the filter. One input can flip the
// answer: 36 is refused on level 7, let in there by story bit 41, and let in on level 13 without
// it. Kind 404 is refused on levels 2 and 3 but not on 13.
TEST_F(ObjStreamTest, KindsAllowedByLevelAndStory) {
    struct Case {
        int level;
        u32 kind;
        u64 story;
        u32 cheats;
        bool allowed;
    } cases[] = {
        {7, 36, 0, 0, false},         {7, 36, 1ull << 41, 0, true}, {7, 64, 0, 0x100, true},
        {7, 33, 0, 0x8000, false},    {13, 36, 0, 0, true},         {2, 404, 0, 0, false},
        {3, 404, 0, 0, false},        {13, 404, 0, 0, true},        {13, 41, 0, 0, false},
        {13, 500, 0, 0, true},        {13, 9999, 0, 0, false},
    };
    for (const Case& c : cases) {
        game.levelManager.level = eLevel(c.level);
        Game::sFlags = c.story;
        Game::fPlayer1SecretCodeFlags0 = c.cheats;
        EXPECT_EQ(obj_kindAllowedHere(c.kind), c.allowed) << c.level << " " << c.kind;
    }
}

// A plain name becomes a file in the objects folder with .mod added. Names that hold a path or a
// device, as in the second and third record, are refused.
TEST_F(ObjStreamTest, ModelPathsStayInTheObjectsFolder) {
    fixtures::LobFile world = grid();
    fixtures::LobRecord a, b, c, d;
    a.name = "crate";
    b.name = "..\\..\\secret";
    c.name = "cdrom0:\\boot";
    d.name = "abcdefghijklmno";
    world.objects = {a, b, c, d};
    Level level(world, grid());
    // The last name fills all 16 bytes without a terminator.
    std::memcpy(reinterpret_cast<u8*>(level.record(3)) + 4, "abcdefghijklmnop", 16);
    char path[128];
    ASSERT_TRUE(obj_getLobModelPath(1, level.record(0), path, sizeof path));
    EXPECT_STREQ(path, "levels\\objects\\crate.mod");
    EXPECT_FALSE(obj_getLobModelPath(1, level.record(1), path, sizeof path));
    EXPECT_FALSE(obj_getLobModelPath(1, level.record(2), path, sizeof path));
    ASSERT_TRUE(obj_getLobModelPath(1, level.record(3), path, sizeof path));
    EXPECT_STREQ(path, "levels\\objects\\abcdefghijklmnop.mod");
}

TEST_F(ObjStreamTest, CentresAheadOfTheCameraAndOnItInArenas) {
    lookFrom(5.0f, 0.0f);
    Point4d ch, mo, pa;
    // Only the models' reach ahead grows: their centre goes to (100 - 20) / 2 = 40 and their
    // radius to (100 + 20) / 2 = 60, while the characters' centre stays at 20.
    game_tune.setData(75, 100.0f);
    obj_getCreateRemoveCenter(&ch, &mo, &pa);
    EXPECT_NEAR(ch.z, 20.0f, 1e-4f);
    EXPECT_NEAR(mo.z, 40.0f, 1e-4f);
    EXPECT_NEAR(ch.x, 5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(obj_getCreateRadius(kStreamModels), 60.0f);
    // On an arena level such as 33 the centre is the camera itself. The characters' radius becomes
    // 1000, while the particles keep their 40.
    game.levelManager.level = eLevel(33);
    obj_getCreateRemoveCenter(&ch, &mo, &pa);
    for (const Point4d* p : {&ch, &mo, &pa}) {
        EXPECT_FLOAT_EQ(p->x, 5.0f);
        EXPECT_FLOAT_EQ(p->z, 0.0f);
    }
    EXPECT_FLOAT_EQ(obj_getCreateRadius(kStreamCharacters), 1000.0f);
    EXPECT_FLOAT_EQ(obj_getCreateRadius(kStreamParticles), 40.0f);
}

TEST_F(ObjStreamTest, ResetClearsTheRecordFlags) {
    fixtures::LobFile world = grid();
    fixtures::LobRecord spent = placed(500, 0, 20);
    spent.flags = kLobFlagSpent | kLobFlagDead;
    world.enemies = {spent};
    fixtures::LobFile sky = grid();
    sky.enemies = {placed(501, 0, 20)};
    Level level(world, sky);
    // Spent and dead are wiped but kLobFlagSky stays. Index 1 is the sky's record, counted on
    // after the world's single one.
    om.reset();
    EXPECT_EQ(lob_flags(level.record(0)), 0);
    EXPECT_EQ(lob_flags(level.record(1)), kLobFlagSky);
}

// ---- doors and their enemies --------------------------------------------------------------

fixtures::LobRecord door(u32 kind, u32 id, float x, float z) {
    fixtures::LobRecord r = placed(kind, x, z);
    r.levobjId = id;
    // A door at x 0, z 24 gets (-1, 0, 24) and (1, 2, 24.5); the positions expected further down
    // are worked out from these offsets.
    r.privateWaypoints = {{x - 1.0f, 0.0f, z}, {x + 1.0f, 2.0f, z + 0.5f}};  // closed, open
    return r;
}

// The placed object of a record, placed where its record says.
Mscobj* placeLevelObject(ObjManager& om, envLevelObjectBase* r) {
    ObjHandle* h = om.createObj(kObjMscobj, "DOOR", nullptr, static_cast<eObjId>(r->kind), nullptr, r);
    EXPECT_NE(h, nullptr);
    if (!h) return nullptr;
    h->obj->lobKind = 0;
    Mscobj* m = static_cast<Mscobj*>(static_cast<Obj3D*>(h->obj));
    m->setPosition(r->position[0], r->position[1], r->position[2]);
    return m;
}

TEST_F(ObjStreamTest, StoredPositionsAndTheNearestDoorById) {
    fixtures::LobFile world = grid();
    // Four of the five share id 3. The last, kind 816 at z = 21, is the nearest of them to z = 20,
    // yet the search must pass it over because it is a switch, not a door.
    world.privates = {door(800, 3, 0, 30), door(800, 3, 0, 24), door(800, 4, 0, 21), door(803, 3, 0, 24),
                      door(816, 3, 0, 21)};
    Level level(world, grid());
    Mscobj* placedDoors[5];
    for (u32 i = 0; i < 5; i++) placedDoors[i] = placeLevelObject(om, level.record(i));
    placedDoors[3]->setPosition(0, 40, 24);  // the same id, high above

    Point4d p(7, 7, 7, 7);
    ASSERT_TRUE(levobjGetWayposPosition(placedDoors[0], 1, &p));
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, 30.5f);
    EXPECT_EQ(p.w, 1.0f);
    ASSERT_TRUE(levobjGetWayposPosition(placedDoors[0], 0, &p));
    EXPECT_EQ(p.x, -1.0f);
    p = Point4d(7, 7, 7, 7);
    EXPECT_FALSE(levobjGetWayposPosition(placedDoors[0], 2, &p));
    EXPECT_EQ(p.x, 7.0f) << "left untouched";
    // Without a record the door has no stored positions, and the search for id 4 further down no
    // longer finds it.
    placedDoors[2]->lobBase = nullptr;
    EXPECT_FALSE(levobjGetWayposPosition(placedDoors[2], 0, &p));
    EXPECT_EQ(p.x, 7.0f);

    struct Case {
        u32 id;
        Point4d at;
        float radius, height;
        int want;  // index into the placed doors, -1 none
    } cases[] = {
        {3, {0, 0, 20, 1}, 1000, 1000, 1},  // the nearer of the two on the ground
        {3, {0, 0, 35, 1}, 1000, 1000, 0},
        {3, {0, 0, 20, 1}, 3, 1000, -1},    // both beyond the reach
        {3, {0, 40, 23, 1}, 1000, 10, 3},   // only the high one in the height band
        {4, {0, 0, 20, 1}, 1000, 1000, -1}, // its door lost its record
        {9, {0, 0, 20, 1}, 1000, 1000, -1},
    };
    // The nearer door at z = 24 is 4 from z = 20, so a reach of 3 finds none. From height 40 a
    // band of 10 leaves out the doors on the ground, and the raised one is found.
    for (const Case& c : cases) {
        Mscobj* got = mscobj_findNearestDoorWithInstanceId(c.id, &c.at, c.radius, c.height);
        EXPECT_EQ(got, c.want < 0 ? nullptr : placedDoors[c.want]) << c.id << " at z " << c.at.z;
    }
    // On a tie the first in the list wins.
    placedDoors[1]->setPosition(0, 0, 30);
    const Point4d onTheFirst = *placedDoors[0]->getPosition();
    EXPECT_EQ(mscobj_findNearestDoorWithInstanceId(3, &onTheFirst, 1000, 1000), placedDoors[0]);

    // A switch is touched halfway toward its handle's end, at its own height.
    Mscobj* sw = placedDoors[4];
    sw->setPosition(0, 1, 21);
    // Works out the collider's place from the switch at (0, 1, 21) and its first stored position
    // (-1, 0, 21): x is halfway, -0.5, but the height stays 1 and is not averaged to 0.5.
    sw->collider.updatePosition();
    EXPECT_FLOAT_EQ(sw->collider.getPosition()->x, -0.5f);
    EXPECT_FLOAT_EQ(sw->collider.getPosition()->y, 1.0f);
    EXPECT_FLOAT_EQ(sw->collider.getPosition()->z, 21.0f);
}

TEST_F(ObjStreamTest, ADoorEnemyStartsBetweenItsDoorsPlaces) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        fixtures::LobFile world = grid();
        world.privates = {door(800, 3, 0, 24)};
        fixtures::LobRecord behind = placed(9, 0, 27);
        behind.enemy192 = 3u << 21;
        fixtures::LobRecord plain = placed(9, 0, 27);
        world.enemies = {behind, plain};
        Level level(world, grid());
        Mscobj* d = placeLevelObject(om, level.record(0));
        ASSERT_NE(d, nullptr);
        struct Case {
            u32 record;
            float z;  // where the enemy stands before
            bool placed;
        } cases[] = {{1, 27.0f, true}, {1, 29.5f, false}, {2, 27.0f, false}};
        // The door is record 0, so 1 is the enemy with a door id and 2 the one without. At 27 the
        // enemy is 3 from the door and is moved; at 29.5 it is 5.5 away and is left alone.
        for (const Case& c : cases) {
            ObjHandle* h = om.createObj(kObjNpc, "DOORMAN", nullptr, 9, nullptr, level.record(c.record));
            ASSERT_NE(h, nullptr);
            Npc* n = static_cast<Npc*>(h->obj);
            n->setPosition(0, 0, c.z);
            EXPECT_EQ(mscai_npcSetDoorEnemyStartingPos(n), c.placed) << c.record << " at " << c.z;
            const Point4d* at = n->getPosition();
            EXPECT_FLOAT_EQ(at->x, 0.0f);
            // The middle of the door's two positions is (0, 1, 24.25); the enemy is set 0.1 above
            // it.
            EXPECT_FLOAT_EQ(at->y, c.placed ? 1.1f : 0.0f);
            EXPECT_FLOAT_EQ(at->z, c.placed ? 24.25f : c.z);
        }
    }, {"DOORMAN", "END", "GUARD", "MATE", "OUT", "PLAIN", "STRAY"}), 0);
}

TEST_F(ObjStreamTest, ADoorEnemyWaitsForItsDoor) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        SetUp();
        // State 3 is open, 2 closed and 0 closing. On level 13 the enemy comes out once its door
        // is open and slot 7 has run down to zero. On arena level 34 another open door or too many
        // living enemies hold it back as well: with 6 out a door that is not open gets
        // kSignalActivate, with 7 a closed one stays shut, and with 9 even an open door lets no
        // one through.
        struct Case {
            const char* what;
            int level;
            u32 doorId;     // the door's own id (the enemy's is 3)
            u8 state;       // the door's
            float hold;     // its slot 7
            int living;     // enemies already out
            bool otherOpen; // another arena door standing open
            bool waits, letOut, signalled;
        } cases[] = {
            {"no door of its id", 13, 4, 3, 0.0f, 0, false, true, false, false},
            {"closed", 13, 3, 2, 0.0f, 0, false, true, false, false},
            {"open, hold run out", 13, 3, 3, 0.0f, 0, false, false, true, false},
            {"open, still holding", 13, 3, 3, 0.5f, 0, false, true, false, false},
            {"arena, another door open", 34, 3, 3, 0.0f, 0, true, true, false, false},
            {"arena, few out: the closed door opens", 34, 3, 2, 0.0f, 6, false, true, false, true},
            {"arena, few out: the closing door opens", 34, 3, 0, 0.0f, 6, false, true, false, true},
            {"arena, seven out: closed stays", 34, 3, 2, 0.0f, 7, false, true, false, false},
            {"arena, too many out", 34, 3, 3, 0.0f, 9, false, true, false, false},
            {"arena, open", 34, 3, 3, 0.0f, 6, false, false, true, false},
        };
        // The reset at the end of a case clears the objects, the player among them, so the global
        // handle is dropped first.
        gPlayer1Handle = nullptr;
        for (const Case& c : cases) {
            fixtures::LobFile world = grid();
            world.privates = {door(800, c.doorId, 0, 24), door(800, 8, 10, 24)};
            fixtures::LobRecord waiting = placed(9, 0, 27);
            waiting.enemy192 = 3u << 21;
            world.enemies = {waiting};
            Level level(world, grid());
            game.levelManager.level = eLevel(c.level);
            Mscobj* d = placeLevelObject(om, level.record(0));
            Mscobj* other = placeLevelObject(om, level.record(1));
            ASSERT_TRUE(d && other);
            d->state = c.state;
            d->setData(7, c.hold);
            other->state = c.otherOpen ? 3 : 2;
            for (int i = 0; i < c.living; i++) om.createObj(kObjNpc, "OUT", nullptr, 9);
            // Starts as the opposite of the expected answer, so a call that does not write it is
            // caught.
            bool openNow = !c.letOut;
            EXPECT_EQ(obj_checkEnemyDoorNpcWaiting(level.record(2), &openNow), c.waits) << c.what;
            EXPECT_EQ(openNow, c.letOut) << c.what;
            EXPECT_EQ((d->path.signals & kSignalActivate) != 0, c.signalled) << c.what;
            // The one let out holds the next back a second; the door closes three seconds on.
            EXPECT_FLOAT_EQ(d->getData(7), c.letOut ? 1.0f : c.hold) << c.what;
            EXPECT_FLOAT_EQ(d->getData(6), c.letOut ? 3.0f : 0.0f) << c.what;
            om.reset();
            EngObj3D::beginFrame();  // the next frame's start frees the characters' buffers
        }
    }, {"DOORMAN", "END", "GUARD", "MATE", "OUT", "PLAIN", "STRAY"}), 0);
}

}  // namespace

// ---- particle systems and the group gate ------------------------------------------------

namespace {

// The effects with one particle definition under `id`, for the particle
// systems placed in a test; the objects give their systems back before the
// effects go.
struct Effects {
    std::unique_ptr<SpriteEd> ed = std::make_unique<SpriteEd>();
    std::unique_ptr<ParticleManager> pm = std::make_unique<ParticleManager>();
    SfxManager* savedSfx = gSfxManager;
    explicit Effects(int id) {
        ed->definitions[0].type = PART_SYS_GENERIC;
        // The only definition, since systemCount is 1. A record of another kind gets an object
        // without a particle system, which one test below uses on purpose.
        ed->definitions[0].id = static_cast<u16>(id);
        ed->definitions[0].particleCount = 4;
        ed->systemCount = 1;
        pm->maxSystems = 8;
        pm->genericSystemPool.init(prtItemSize<GenericSystem>(), 8, nullptr);
        pm->genericParticlePool.init(prtItemSize<GenericParticle>(), kGenericParticles, nullptr);
        pm->running = 1;
        game.sfxManager.spriteEd = ed.get();
        game.sfxManager.particleManager = pm.get();
        gSfxManager = &game.sfxManager;
    }
    ~Effects() {
        // The destructor body runs before ed and pm are destroyed, so the objects can return their
        // systems to pools that still exist. Declare Effects after Level: it then goes first,
        // while the records the objects point to are still there.
        game.objManager.reset();
        game.sfxManager.spriteEd = nullptr;
        game.sfxManager.particleManager = nullptr;
        gSfxManager = savedSfx;
    }
};

fixtures::LobWaypoint waypoint(float x, float y, float z, std::vector<u16> links = {}) {
    fixtures::LobWaypoint w;
    w.x = x, w.y = y, w.z = z;
    w.links = std::move(links);
    return w;
}

}  // namespace

// A leaf system's extent box spans its first waypoint and that one's first
// link, the lower one first; without the second it is made all the same,
// its box where the system stands.
TEST_F(ObjStreamTest, ALeafSystemsBoundsAreItsTwoWaypoints) {
    struct Case {
        const char* what;
        std::vector<u16> links;
        Vector3d min, max;
    } cases[] = {
        {"two waypoints", {1}, Vector3d(4, 1, 14), Vector3d(0, 5, 10)},
        {"the second missing", {}, Vector3d(2, 0, 12), Vector3d(2, 0, 12)},
    };
    for (const Case& c : cases) {
        fixtures::LobFile world = grid();
        fixtures::LobRecord leaves = placed(24, 2, 12);
        leaves.waypointSet = 0;
        world.enemies = {leaves};
        // The points are ordered as wholes by height, not axis by axis: (4, 1, 14) is lower than
        // (0, 5, 10) and becomes the minimum, although its x and z are larger.
        world.waypoints = {waypoint(0, 5, 10, c.links), waypoint(4, 1, 14)};
        Level level(world, grid());
        Effects fx(24);
        ObjHandle* h = om.createEnvParticleSystem(2, level.record(0));
        ASSERT_NE(h, nullptr) << c.what;
        const ParticleSystem* ps = static_cast<EnvParticleSystem*>(h->obj)->system;
        ASSERT_NE(ps, nullptr) << c.what;
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ((&ps->extentsMin.x)[k], (&c.min.x)[k]) << c.what << " " << k;
            EXPECT_EQ((&ps->extentsMax.x)[k], (&c.max.x)[k]) << c.what << " " << k;
        }
    }
}

// A particle system stays while its position or any corner of its extent
// box is inside the removal box; a system without particles goes by its
// record's position.
TEST_F(ObjStreamTest, AParticleSystemStaysWhileAnyOfItsBoxIsInRange) {
    struct Case {
        const char* what;
        bool particles;
        Point4d at;      // the system's position
        Vector3d lo, hi; // its extent box
        bool removed;
    } cases[] = {
        {"standing inside", true, Point4d(5, 0, 0, 1), Vector3d(50, 0, 0), Vector3d(60, 0, 0), false},
        {"wholly outside", true, Point4d(50, 0, 0, 1), Vector3d(50, 0, 0), Vector3d(60, 0, 0), true},
        {"a corner inside", true, Point4d(50, 0, 0, 1), Vector3d(5, 0, -30), Vector3d(60, 5, -8), false},
        {"no particles, record outside", false, Point4d(), Vector3d(), Vector3d(), true},
    };
    Point4d centre(0, 0, 0, 1);
    for (const Case& c : cases) {
        fixtures::LobFile world = grid();
        world.enemies = {placed(500, 50, 0)};
        Level level(world, grid());
        Effects fx(c.particles ? 500 : 501);
        ObjHandle* h = om.createEnvParticleSystem(2, level.record(0));
        ASSERT_NE(h, nullptr) << c.what;
        auto* e = static_cast<EnvParticleSystem*>(h->obj);
        ASSERT_EQ(e->system != nullptr, c.particles) << c.what;
        if (e->system) {
            e->system->position = c.at;
            e->system->extentsMin = c.lo;
            e->system->extentsMax = c.hi;
        }
        // True means it is to be removed. In the corner case neither stored corner is inside: lo
        // has z -30 and hi has x 60. The mixed corner (5, 0, -8) is within 10 on each axis, so
        // corners have to be combined from both.
        EXPECT_EQ(checkParticleSystemExtents(e, &centre, 10.0f, 10.0f), c.removed) << c.what;
    }
    // Inside by its record: kept.
    fixtures::LobFile world = grid();
    world.enemies = {placed(500, 3, 0)};
    Level level(world, grid());
    Effects fx(501);
    ObjHandle* h = om.createEnvParticleSystem(2, level.record(0));
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(checkParticleSystemExtents(static_cast<EnvParticleSystem*>(h->obj), &centre, 10.0f, 10.0f));
}

// An enemy kept to its group's turn comes only in the director's current
// group (the group whose creature-spawned enemies may come); without a
// director, whatever its group.
TEST_F(ObjStreamTest, AGroupTurnRecordComesOnlyInTheDirectorsCurrentGroup) {
    struct Case {
        bool director;
        u32 current, group;
        bool comes;
    } cases[] = {{false, 0, 0, true}, {false, 0, 3, true}, {true, 3, 3, true}, {true, 3, 0, false}, {true, 0, 3, false}};
    NpcMaster* saved = gNpcMaster;
    for (const Case& c : cases) {
        fixtures::LobFile world = grid();
        fixtures::LobRecord r = placed(9, 0, 20);
        r.enemy192 = c.group;
        // This bit turns the rule on. With a director present the groups must then be equal: 3 and
        // 3 pass, while 0 is no wildcard on either side.
        r.enemy216 = 0x100;
        world.enemies = {r};
        Level level(world, grid());
        game.npcMaster.fUndeadSpawnGroupId = c.current;
        gNpcMaster = c.director ? &game.npcMaster : nullptr;
        Point4d at(0, 0, 20, 1);
        EXPECT_EQ(obj_checkAddNme(&at, level.record(0)), c.comes) << c.director << " " << c.current << " " << c.group;
    }
    gNpcMaster = saved;
    game.npcMaster.fUndeadSpawnGroupId = 0;
}

}  // namespace VORUNDEL_TEST_FILE

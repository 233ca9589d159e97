// The level machinery's shared services: the machinery words of a placed
// record as the writer puts them, the camera cut to an object's camera
// waypoint and back, the search for the object showing an action icon, the
// kind tests and the sage's card.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "camera/camera.h"
#include "fixtures/lob_writer.h"
#include "game/levelobj/levelobj_fixture.h"
#include "game/obj/lob_level_fixture.h"
#include "npc/waypos.h"
#include "obj/lobrecord.h"
#include "player/player.h"
#include "player/vuduve_env.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using levobjtest::LevelObjTest;

// The record shared by the cases below: only kind and place vary, the rest keeps the writer's
// defaults until a caller fills it in. The name stays "door" even for switches, so the kind alone
// tells them apart.
fixtures::LobRecord machine(u32 kind, float x, float z) {
    fixtures::LobRecord r;
    r.kind = kind;
    r.name = "door";
    r.x = x;
    r.z = z;
    return r;
}

// Builds a level of one 800-unit cell starting at -400, so it spans -400 to 400 on each axis and
// holds every record. The tests address records by number: 0 to 4 are the private ones in the
// order listed, and 5 is the shared one. A record added in the middle shifts the numbers the tests
// use.
fixtures::LobFile objectFile() {
    fixtures::LobFile f;
    f.origin[0] = f.origin[1] = f.origin[2] = -400;
    f.count[0] = f.count[1] = f.count[2] = 1;
    f.size[0] = f.size[1] = f.size[2] = 800;
    // Waypoints 0 to 3; 3 looks at the door from in front.
    for (int i = 0; i < 4; i++) {
        // Waypoints differ in x alone, so x is what tells one view from another: waypoint 3 stands
        // at (3, 2.5, -6), waypoint 2 at (2, 2.5, -6).
        fixtures::LobWaypoint w;
        w.x = static_cast<float>(i);
        w.y = 2.5f;
        w.z = -6.0f;
        f.waypoints.push_back(w);
    }
    fixtures::LobRecord door = machine(801, 0, 0);
    door.levobjId = 7;
    door.visibilityGroups = 0x04030201;
    door.switchIds = 0x0305;
    door.cameraWaypos = 3;
    // Nine different numbers, so that a wrong index or a swapped axis shows up: y of the second
    // position is 5 and nothing else is.
    door.privateWaypoints = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    fixtures::LobRecord lever = machine(816, 5, 0);
    lever.levobjId = 3;
    lever.cameraWaypos = 2;
    // Three ways to have no usable camera waypoint: number 0, the explicit none value, and 40,
    // which is past the four waypoints in the file. Waypoint 0 exists, yet a record naming it gets
    // no cut.
    fixtures::LobRecord none = machine(802, 9, 0);
    none.cameraWaypos = 0;
    fixtures::LobRecord unused = machine(803, 9, 0);
    unused.cameraWaypos = kWayposNone;
    fixtures::LobRecord missing = machine(804, 9, 0);
    missing.cameraWaypos = 40;
    f.privates = {door, lever, none, unused, missing};
    // A shared-model door: the machinery words are not its.
    fixtures::LobRecord shared = machine(805, 0, 0);
    shared.name = "crate";
    f.objects = {shared};
    return f;
}

// Adds a loaded level to the base fixture's fresh pools, so that placed records and waypoint
// numbers can be looked up, and keeps the current camera at hand in cam.
struct LevobjTest : LevelObjTest {
    std::unique_ptr<objtest::Level> level;
    Camera* cam = nullptr;
    s32 savedCollis = 0;
    envCollideBase* savedCollider = nullptr;

    void SetUp() override {
        // The base set-up comes first: it makes the pools and picks the current camera, and cam is
        // read from there below.
        LevelObjTest::SetUp();
        savedCollider = game.envCollisionManager.collider;
        // With no level collider and the camera's collision setting at 0, the camera positions
        // compared in the tests come from the waypoints and not from geometry around them.
        game.envCollisionManager.collider = nullptr;
        savedCollis = game.debug.camEnvCollis;
        game.debug.camEnvCollis = 0;
        fixtures::LobFile sky;
        sky.writeMarkers = false;
        level = std::make_unique<objtest::Level>(objectFile(), sky);
        cam = game.cameraManager.currentCamera;
    }
    void TearDown() override {
        // A cut left running is ended, so that no saved camera state outlives the test.
        if (cam->mode == kCamWaypos) levobjSetToNormalCamera();
        // The level goes before the collider is put back and before the base clears the objects
        // and restores the player handle. The return above needs all of these still in place.
        level.reset();
        game.debug.camEnvCollis = savedCollis;
        game.envCollisionManager.collider = savedCollider;
        LevelObjTest::TearDown();
    }
    // The placed object of record i, as the streaming makes it.
    Mscobj* placed(u32 i) {
        // Receives which record layout was found, 0 for a private record and 1 for a shared one.
        // The index must name a record of objectFile(), 0 to 5, as the result is used unchecked.
        int kind = -1;
        envLevelObjectBase* r = obj_getLobRecord(i, &kind);
        Mscobj* m = mscobj_of(game.objManager.createObj(kObjMscobj, "LEVOBJ", nullptr, r->kind, nullptr, r));
        // The machinery readers choose the layout by lobKind, so it has to be set before a test
        // asks for an id, a switch or a waypoint.
        m->lobKind = static_cast<u32>(kind);
        m->setPosition(r->position[0], r->position[1], r->position[2]);
        return m;
    }
    Player* player() {
        ObjHandle* h = game.objManager.createObj(kObjPlayer, "VUDUVE", nullptr, kObjIdPlayer);
        // The return from a cut falls back on this handle when no mode was saved. The base fixture
        // restores the old one.
        gPlayer1Handle = h;
        return static_cast<Player*>(h->obj);
    }
    // The camera following the player.
    Player* following() {
        // The player must exist before the camera can target his handle; the tests then expect a
        // return to bring back both this target and the follow mode.
        Player* p = player();
        cam->init(0);
        cam->setTarget(p->handle);
        cam->setMode(kCamFollow, true);
        return p;
    }
};

// ---- the record ---------------------------------------------------------------------------

TEST_F(LevobjTest, TheWritersMachineryWordsReadBackAndA108ByteRecordHasNone) {
    Mscobj* door = placed(0);
    EXPECT_EQ(door->lobKind, 0u);
    EXPECT_EQ(doorGetId(door), 7u);
    EXPECT_EQ(levobjGetSwitchId(door), 0x0305u);
    // A switch keeps its number where a door keeps its id.
    EXPECT_EQ(switchGetId(door), 7u);
    const LobMachinery m = lob_machinery(door->lobBase, door->lobKind);
    EXPECT_EQ(m.visibilityGroups, 0x04030201u);
    EXPECT_EQ(m.cameraWaypos, 3);
    EXPECT_EQ(m.zero, 0);
    EXPECT_EQ(levobjGetCameraWaypos(door), game.wayposManager.getWaypos(3));
    // Filled with nines so that a write shows: a successful read replaces all four, setting w to
    // 1, while a refused one must leave them alone.
    Point4d p(9, 9, 9, 9);
    ASSERT_TRUE(levobjGetWayposPosition(door, 0, &p));
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_EQ(p.w, 1.0f);
    ASSERT_TRUE(levobjGetWayposPosition(door, 1, &p));
    EXPECT_EQ(p.y, 5.0f);
    p = Point4d(9, 9, 9, 9);
    EXPECT_FALSE(levobjGetWayposPosition(door, 2, &p)) << "the third private waypoint is no stored position";
    EXPECT_EQ(p.x, 9.0f);
    EXPECT_EQ(doorGetId(placed(1)), 3u) << "a switch's number";

    // The 108-byte record answers as if there were none, but its flag byte works.
    Mscobj* shared = placed(5);
    EXPECT_EQ(shared->lobKind, 1u);
    EXPECT_EQ(doorGetId(shared), 0u);
    EXPECT_EQ(levobjGetSwitchId(shared), 0u);
    EXPECT_EQ(levobjGetCameraWaypos(shared), nullptr);
    EXPECT_FALSE(levobjGetWayposPosition(shared, 0, &p));
    EXPECT_EQ(p.x, 9.0f);
    // The flag byte is found in the short record too, so setting a bit through the object shows in
    // the record itself.
    shared->setLobBaseFlagBit(8);
    EXPECT_TRUE(shared->checkLobBaseFlagBit(8));
    EXPECT_EQ(lob_flags(shared->lobBase) & 8, 8);
    // No record at all.
    Mscobj* bare = make(801);
    EXPECT_EQ(doorGetId(bare), 0u);
    EXPECT_EQ(levobjGetCameraWaypos(bare), nullptr);
    EXPECT_EQ(levobjGetSwitchId(nullptr), 0u);
}

// ---- camera cuts --------------------------------------------------------------------------

TEST_F(LevobjTest, NoCameraWaypointMeansNoCut) {
    Player* p = following();
    // Records 2 to 4 carry the unusable waypoint numbers and 5 has no machinery words at all. A
    // refused cut must leave mode and target as they were, since no return will follow to restore
    // them.
    for (u32 record : {2u, 3u, 4u, 5u}) {
        Mscobj* m = placed(record);
        EXPECT_FALSE(levobjSetCameraToWaypos(m->handle)) << record;
        EXPECT_EQ(cam->mode, kCamFollow) << record;
        EXPECT_EQ(cam->target, p->handle) << record;
    }
    EXPECT_FALSE(levobjSetCameraToWaypos(make(801)->handle));
    EXPECT_FALSE(levobjSetCameraToWaypos(nullptr));
}

TEST_F(LevobjTest, ACutDuringACutKeepsTheFirstSavedModeAndOneReturnEndsThem) {
    Player* p = following();
    Mscobj* lever = placed(1);
    Mscobj* door = placed(0);
    // The lever's cut saves the follow mode. If the door's cut then saved the mode it finds, the
    // return would lead back to the waypoint camera and never to the player.
    ASSERT_TRUE(levobjSetCameraToWaypos(lever->handle));
    EXPECT_EQ(cam->mode, kCamWaypos);
    EXPECT_EQ(cam->target, lever->handle);
    // The door's cut while the switch's runs.
    ASSERT_TRUE(levobjSetCameraToWaypos(door->handle));
    EXPECT_EQ(cam->mode, kCamWaypos);
    EXPECT_EQ(cam->target, door->handle);
    // The view has to be the door's waypoint: x is 3 here, and would be 2 had the lever's view
    // stayed.
    const Point4d view = game.wayposManager.getWaypos(3)->getPosition();
    EXPECT_FLOAT_EQ(cam->targetPosition.x, view.x);
    EXPECT_FLOAT_EQ(cam->targetPosition.z, view.z);
    EXPECT_FLOAT_EQ(cam->position.x, view.x) << "a cut, not a glide";
    ASSERT_TRUE(levobjSetToNormalCamera());
    EXPECT_EQ(cam->mode, kCamFollow);
    EXPECT_EQ(cam->target, p->handle);
    EXPECT_FALSE(levobjSetToNormalCamera()) << "no cut runs";
    EXPECT_EQ(cam->mode, kCamFollow);
}

TEST_F(LevobjTest, AReturnOutsideTheWaypointCameraChangesNothingNotEvenTheSavedMode) {
    Player* p = following();
    Mscobj* door = placed(0);
    ASSERT_TRUE(levobjSetCameraToWaypos(door->handle));
    // Something else takes the camera meanwhile.
    cam->setTarget(p->handle);
    // The mode is changed directly, without levobjSetToNormalCamera, so the follow mode saved by
    // the first cut is still held when the return below is refused.
    cam->setMode(kCamFixed, true);
    EXPECT_FALSE(levobjSetToNormalCamera());
    EXPECT_EQ(cam->mode, kCamFixed);
    // The next cut keeps the follow mode saved by the first, and its return goes there.
    ASSERT_TRUE(levobjSetCameraToWaypos(door->handle));
    ASSERT_TRUE(levobjSetToNormalCamera());
    EXPECT_EQ(cam->mode, kCamFollow);
}

TEST_F(LevobjTest, AReturnWithNothingSavedFollowsThePlayer) {
    Player* p = following();
    Mscobj* door = placed(0);
    cam->setTarget(door->handle);
    // Entering the waypoint camera directly saves no mode. This holds only if no earlier test left
    // one behind, which is why TearDown ends a running cut.
    cam->setMode(kCamWaypos, true);
    ASSERT_EQ(cam->mode, kCamWaypos);
    ASSERT_TRUE(levobjSetToNormalCamera());
    EXPECT_EQ(cam->mode, kCamFollow);
    EXPECT_EQ(cam->target, p->handle);
}

// ---- action icons -------------------------------------------------------------------------

TEST_F(LevobjTest, TheFirstObjectShowingEitherIconIsFoundAndKeepsTheRavenViewShut) {
    Player* p = player();
    cam->init(0);
    cam->setTarget(p->handle);
    // Made in the order a, b, c, which is the order the search meets them in.
    Mscobj* a = make(801);
    Mscobj* b = make(816);
    Mscobj* c = make(817);
    struct Case {
        eActionIconState a, b, c;
        Mscobj* found;
    } cases[] = {
        {kActionIconNone, kActionIconUsed, kActionIconGrey, nullptr},
        {kActionIconNone, kActionIconInUse, kActionIconWhite, b},
        {kActionIconWhite, kActionIconNone, kActionIconInUse, a},
        {kActionIconUsed, kActionIconUsed, kActionIconWhite, c},
    };
    // The second row settles precedence: b shows the second icon asked for and c the first, yet b
    // is found, so list order decides and not the order of the arguments. The first row shows that
    // used and grey icons do not count.
    for (const Case& k : cases) {
        a->actionIconState = k.a;
        b->actionIconState = k.b;
        c->actionIconState = k.c;
        EXPECT_EQ(mscobj_findLevelObjWithActionIcon(kActionIconWhite, kActionIconInUse), k.found);
        // The view may open exactly when the search finds nothing, so both answers are checked
        // against the same row.
        EXPECT_EQ(vuduve_canChangeToBirdCamera(p), k.found == nullptr);
    }
}

// ---- kinds and the sage's card ------------------------------------------------------------

TEST_F(LevobjTest, KindTests) {
    // The rows sit on the edges of the ranges: doors run from 800 to 815, switches from 816 to
    // 831, ferries from 834 to 837. Drawbridges are two separate kinds, 833 and 839, with the
    // ladder at 838 between them. No kind answers to two tests.
    struct Case {
        u32 kind;
        bool door, sw, bridge, ferry, ladder;
    } cases[] = {
        {799, false, false, false, false, false}, {800, true, false, false, false, false},
        {815, true, false, false, false, false},  {816, false, true, false, false, false},
        {831, false, true, false, false, false},  {832, false, false, false, false, false},
        {833, false, false, true, false, false},  {834, false, false, false, true, false},
        {837, false, false, false, true, false},  {838, false, false, false, false, true},
        {839, false, false, true, false, false},  {840, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mscobj_isDoorId(c.kind), c.door) << c.kind;
        EXPECT_EQ(mscobj_isSwitchId(c.kind), c.sw) << c.kind;
        EXPECT_EQ(mscobj_isDrawBridgeId(c.kind), c.bridge) << c.kind;
        EXPECT_EQ(mscobj_isFerryId(c.kind), c.ferry) << c.kind;
        EXPECT_EQ(mscobj_isBirdLadderId(c.kind), c.ladder) << c.kind;
    }
}

TEST_F(LevobjTest, TheSageCardKeepsOutOfSight) {
    Mscobj* card = make(832, sageCardThread_Main);
    EXPECT_TRUE(sageCardInit(card));
    EXPECT_TRUE(sageCardUpdate(card));
    card->path.execute();
    EXPECT_EQ(card->path.mainThread->step, 1);
    // Moved after the thread has reached step 1, the card is sent back by the next execute. The
    // hiding therefore belongs to the running step and not only to the set-up, and the step stays
    // at 1 so that it goes on.
    card->setPosition(1, 2, 3);
    card->path.execute();
    EXPECT_EQ(card->getPosition()->x, -10000.0f);
    EXPECT_EQ(card->getPosition()->y, -10000.0f);
    EXPECT_EQ(card->getPosition()->z, -10000.0f);
    EXPECT_EQ(card->path.mainThread->step, 1);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

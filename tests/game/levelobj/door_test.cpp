// Doors, switches, the bird ladder and the gong, made from placed records
// through the object manager's own creation of placed models, run frame by
// frame through the object update and their paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "camera/camera.h"
#include "collis/collider.h"
#include "engine/env_level_fixture.h"
#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_character.h"
#include "fixtures/eny_writer.h"
#include "game/obj/obj_pools_fixture.h"
#include "fixtures/lob_writer.h"
#include "flow/levelload.h"
#include "game/levelobj/levelobj_fixture.h"
#include "game/obj/lob_level_fixture.h"
#include "levelobj/door.h"
#include "levelobj/drawbridge.h"
#include "levelobj/ferry.h"
#include "levelobj/ladder.h"
#include "levelobj/switch.h"
#include "mod/engModel.h"
#include "npc/npc.h"
#include "obj/lobrecord.h"
#include "obj/objstream.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/spirit.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using levobjtest::LevelObjTest;
constexpr float kPi = 3.14159265f;

// The name "door" is the same for every kind, so all of these machines use the one model file that
// DoorModel puts in the resource table. Position y and the fields not set here keep the record's
// defaults; a test fills in what its kind needs, usually privateWaypoints, whose two entries give
// the two places or headings the machine moves between.
fixtures::LobRecord machine(u32 kind, float x, float z) {
    fixtures::LobRecord r;
    r.kind = kind;
    r.name = "door";
    r.x = x;
    r.z = z;
    return r;
}

// The placed machinery's model ("door" in the level's objects folder) in
// the resource table, as the level's load would have it.
struct DoorModel : levobjtest::ArrowModels {
    DoorModel() {
        records.push_back(resManager::pTheManager->Get("\\objects\\door.mod", create, modModelResources::sDestroy, false));
    }
};

// Fixture for placed machines. A test fills file.privates, calls load() once the records are
// complete, makes machines with place() and advances them with frame(). Switches, tuning values,
// flags and the collider are global to the game, so SetUp saves or clears them and TearDown puts
// them back; a test that changes other global state must restore it itself.
struct MachineTest : LevelObjTest {
    std::unique_ptr<DoorModel> model;
    // The tuning entries saved before each test and put back after it. A test that sets an index
    // missing from this list would leave its value to the tests that run later, so add the index
    // here first.
    static constexpr unsigned kTune[] = {209, 454, 455, 456, 457, 458, 459, 461, 463, 464, 465, 466, 467, 468, 472, 474, 476};
    float savedTune[sizeof kTune / sizeof kTune[0]];
    std::unique_ptr<objtest::Level> level;
    fixtures::LobFile file;
    Camera* cam = nullptr;
    envCollideBase* savedCollider = nullptr;
    s32 savedCollis = 0;
    u64 savedFlags = 0;

    void SetUp() override {
        LevelObjTest::SetUp();
        for (size_t i = 0; i < sizeof kTune / sizeof kTune[0]; i++) savedTune[i] = game_tune.getData(kTune[i]);
        // These are starting values that a test may override before it places anything. Entry 474,
        // for example, is the length in frames of a switch's camera cut, and 60 is also what a
        // length out of range falls back to.
        game_tune.setData(456, 2.0f);
        game_tune.setData(461, 3.0f);
        game_tune.setData(466, 0.02f);
        game_tune.setData(467, 2.0f);
        game_tune.setData(474, 60.0f);
        // The pointer is saved before it is nulled, and TearDown returns it, so the tests run with
        // no level collider unless one is loaded on purpose.
        savedCollider = game.envCollisionManager.collider;
        game.envCollisionManager.collider = nullptr;
        savedCollis = game.debug.camEnvCollis;
        game.debug.camEnvCollis = 0;
        savedFlags = Game::sFlags;
        // Doors, bridges and ferries read level switches as soon as they run, so one left on by an
        // earlier test would start a machine open or send it off.
        for (u32 i = 0; i < 512; i++) game.levelManager.setSwitch(i, false);
        // A single cell from -400 to 400 on each axis, so every record the tests place near the
        // origin falls inside it.
        file.origin[0] = file.origin[1] = file.origin[2] = -400;
        file.count[0] = file.count[1] = file.count[2] = 1;
        file.size[0] = file.size[1] = file.size[2] = 800;
        // Camera waypoints for the cuts. Records name one by number in cameraWaypos; the tests use
        // 1 to 3, which lie within these four.
        for (int i = 0; i < 4; i++) {
            fixtures::LobWaypoint w;
            w.x = static_cast<float>(i);
            w.y = 2.5f;
            w.z = -6.0f;
            file.waypoints.push_back(w);
        }
        cam = game.cameraManager.currentCamera;
        model = std::make_unique<DoorModel>();
    }
    void TearDown() override {
        // A test may end in the middle of a cut whose target is a placed machine. The camera goes
        // back to normal while that object still exists, before the reset below removes it.
        if (cam->mode == kCamWaypos) levobjSetToNormalCamera();
        // Objects go first, since they were made from the level's records and show the shared
        // model; then the level goes, then the model.
        game.objManager.reset();
        level.reset();
        model.reset();
        for (u32 i = 0; i < 512; i++) game.levelManager.setSwitch(i, false);
        Game::sFlags = savedFlags;
        game.debug.camEnvCollis = savedCollis;
        game.envCollisionManager.collider = savedCollider;
        for (size_t i = 0; i < sizeof kTune / sizeof kTune[0]; i++) game_tune.setData(kTune[i], savedTune[i]);
        LevelObjTest::TearDown();
    }
    // Builds the level from file as it stands now, so records must be added before the call.
    // make_unique finishes the new level before the old one is destroyed, so a test that loads
    // more than once calls level.reset() in between.
    void load() {
        fixtures::LobFile sky;
        sky.writeMarkers = false;
        level = std::make_unique<objtest::Level>(file, sky);
    }
    // Placed record i made as the streaming makes it.
    Mscobj* place(u32 i) {
        // The index is the record's place in file.privates, and the kind comes back from the
        // record itself. Returns null when the object manager makes no object, which is why
        // callers assert on the result.
        int kind = -1;
        envLevelObjectBase* r = obj_getLobRecord(i, &kind);
        ObjHandle* h = game.objManager.createEnvModel(static_cast<unsigned>(kind), r);
        if (!h) return nullptr;
        // The object is told its record number and then bound to the record by obj_initLobBase,
        // after which flag bits read or set on it are those of the record.
        h->obj->envId = static_cast<s32>(i);
        obj_initLobBase(h);
        return mscobj_of(h);
    }
    // One frame of the objects: the type update, then the paths.
    static void frame(int n = 1) {
        // All updates run before all paths, so a signal sent by an update is taken up by a thread
        // later in the same frame. A signal sent by a test between frames is also seen on the next
        // path pass.
        for (int i = 0; i < n; i++) {
            game.frameCounter++;
            // Only machines get a type update. The player and the raven stay where a test puts
            // them and keep the animation it gives them, and nothing here applies an object's
            // velocity.
            for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
                if (Mscobj* m = mscobj_of(h)) m->update();
            for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) h->obj->path.execute();
        }
    }
    // Makes the player and publishes him as player one, which is how machines find him. He stands
    // at y 0, and the arguments are x, z and then the facing, not x, y, z.
    Player* player(float x, float z, float facing) {
        ObjHandle* h = game.objManager.createObj(kObjPlayer, "VUDUVE", nullptr, kObjIdPlayer);
        gPlayer1Handle = h;
        Player* p = static_cast<Player*>(h->obj);
        p->setPosition(x, 0.0f, z);
        p->setFacing(facing);
        return p;
    }
};

// ---- doors --------------------------------------------------------------------------------

TEST_F(MachineTest, TheKindTableSaysWhichSwingAndHowFastTheySlide) {
    const struct {
        u32 kind;
        bool swings;
        float speed;  // units a frame at 0.02 s
    } cases[] = {{800, false, 0.3f}, {801, true, 0}, {802, false, 0.4f}, {803, true, 0}, {804, true, 0},
                 {805, true, 0},      {806, true, 0}, {807, true, 0},      {808, false, 0.1f}, {809, true, 0},
                 {810, true, 0},      {811, false, 0.1f}, {812, false, 0.1f}, {813, true, 0}, {814, true, 0},
                 {815, false, 0.1f}};
    // Speeds are units a second, and a frame is 0.02 s: 15 gives 0.3 a frame for kind 800, and 20
    // gives 0.4 for kind 802. The other sliding kinds come to 0.1 a frame, which is 5 a second.
    game_tune.setData(454, 15.0f);
    game_tune.setData(455, 20.0f);
    for (const auto& c : cases) {
        // The table is indexed by kind minus 800, so its rows must stay dense and in order of
        // kind. The records are pushed in the same order, so record i below belongs to cases[i].
        EXPECT_EQ(kDoorKinds[c.kind - 800].kind, c.kind);
        EXPECT_EQ(kDoorKinds[c.kind - 800].swinging, c.swings) << c.kind;
        file.privates.push_back(machine(c.kind, 0, 0));
    }
    load();
    for (u32 i = 0; i < 16; i++) {
        Mscobj* d = place(i);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(doorIsSwingingType(d), cases[i].swings) << cases[i].kind;
        // Only sliding kinds have their speed checked; the 0 in the rows of the swinging kinds is
        // a filler.
        if (!cases[i].swings) {
            EXPECT_NEAR(doorGetSpeed(d), cases[i].speed, 1e-5f) << cases[i].kind;
        }
        // The mask is three bits, 8, 23 and 24, and all of them must be set whatever the kind.
        EXPECT_EQ(d->status & 0x1800100u, 0x1800100u);
    }
}

// State 3 is open and 2 is shut. The start rule compares the whole switch word with one switch
// number: 5 with switch 5 on starts open, but 0x0105 lists switches 5 and 1, is no single number
// that is on, and starts shut. Flag 0x8 opens without any switch, and flag 0x2 keeps the door shut
// even with its switch on.
TEST_F(MachineTest, ADoorStartsOpenFromItsFlagOrItsWholeWordSwitchUnlessDisabled) {
    const struct {
        u8 flags;
        u32 switchWord;
        bool switchOn;
        u8 state;
    } cases[] = {{0x8, 0, false, 3}, {0, 5, true, 3}, {0, 5, false, 2}, {0x2, 5, true, 2}, {0, 0x0105, true, 2}};
    for (const auto& c : cases) {
        fixtures::LobRecord r = machine(808, 0, 0);
        r.flags = c.flags;
        r.switchIds = c.switchWord;
        r.privateWaypoints = {{0, 0, 0}, {0, 3, 0}};
        file.privates.push_back(r);
    }
    load();
    for (u32 i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        // The switch is set before the door is made, because the door picks its start state in its
        // first frame. Three more frames then show that the state holds and is not the beginning
        // of a move.
        game.levelManager.setSwitch(5, cases[i].switchOn);
        Mscobj* d = place(i);
        frame();
        EXPECT_EQ(d->state, cases[i].state) << i;
        frame(3);
        EXPECT_EQ(d->state, cases[i].state) << i;
        // Open, it stands at its open place at once.
        EXPECT_FLOAT_EQ(d->getPosition()->y, cases[i].state == 3 ? 3.0f : 0.0f) << i;
        // Every case stands at the same spot, so each door is removed before the next is made.
        game.objManager.removeObj(d->handle);
    }
}

// A lever numbered 0 names no level switch: marked on, it sets none, and a
// door made after it without switches starts shut. Nor does a level switch 0
// left on (a saved game's) open such a door.
TEST_F(MachineTest, ALeverNumberedZeroSetsNoSwitchAndDoorsWithoutSwitchesStayShut) {
    // No levobjId is given, which leaves the lever numbered 0; flag 0x8 marks it as already on.
    fixtures::LobRecord lever0 = machine(816, 5, 0);
    lever0.flags = 0x8;
    lever0.privateWaypoints = {{5, 1, -1}, {5, 1.5f, 0.5f}};
    fixtures::LobRecord door = machine(808, 0, 0);
    door.privateWaypoints = {{0, 0, 0}, {0, 3, 0}};
    file.privates = {lever0, door};
    load();
    Mscobj* sw = place(0);
    frame();
    EXPECT_EQ(sw->state, 3) << "on from its flag";
    EXPECT_FALSE(game.levelManager.isSwitchOn(0));
    Mscobj* d = place(1);
    frame(3);
    EXPECT_EQ(d->state, 2);
    // The start state is decided when a door is made, so the first door is removed and a new one
    // made with switch 0 on. Merely setting the switch under the old door would not test the
    // start.
    game.objManager.removeObj(d->handle);
    game.levelManager.setSwitch(0, true);
    d = place(1);
    frame(3);
    EXPECT_EQ(d->state, 2) << "switch 0 names no switch";
    game.levelManager.setSwitch(0, false);
}

// The ways a lever is turned on, each down the game's own path: marked on
// in its record (its start), pulled by the player (the button pressed at the
// lever, his pull animation played out) and turned by the raven perched at
// it (its errand: the landing, the lever swung under its weight). Numbered
// 3, each way sets level switch 3; numbered 0, no way sets any switch.
TEST_F(MachineTest, ALeverSetsItsSwitchWhicheverWayItIsTurnedAndLeverZeroSetsNone) {
    enum Way { kStartState, kPlayerPull, kRavenErrand };
    const struct {
        const char* what;
        Way way;
        u32 id;
    } rows[] = {{"start state, lever 3", kStartState, 3}, {"start state, lever 0", kStartState, 0},
                {"player's pull, lever 3", kPlayerPull, 3},  {"player's pull, lever 0", kPlayerPull, 0},
                {"raven's errand, lever 3", kRavenErrand, 3}, {"raven's errand, lever 0", kRavenErrand, 0}};
    // The player's figure and the raven with their animations.
    std::vector<fixtures::WadFile> characters = fixtures::demoCharacterWadFiles();
    for (fixtures::WadFile& f : fixtures::demoAnimationCommandWadFiles()) characters.push_back(std::move(f));
    alignas(64) static sysController controller;
    PadManager* savedPads = gPadManager;
    game_tune.setData(457, 90.0f);  // the lever's top speed under the raven, degrees a frame
    for (const auto& r : rows) {
        // The fixture's model is released here and made again inside the run after the pools are
        // fresh, so that it lives in the resource table the run uses. Every row repeats this, and
        // drops its model at the end of the lambda.
        model.reset();
        ASSERT_EQ(objtest::onEnemyDisc(
                      [&] {
                          objtest::freshPools();
                          model = std::make_unique<DoorModel>();
                          for (u32 i = 0; i < 512; i++) game.levelManager.setSwitch(i, false);
                          // A cleared controller for each row, so a button pressed in one row
                          // cannot be read in the next.
                          controller = sysController{};
                          gPadManager = &game.padManager;
                          Pad& pad = game.padManager.pads[0];
                          pad.controller = &controller;
                          pad.disableKeyMask = 0;
                          game.padManager.padCount = 1;
                          fixtures::LobRecord lever = machine(816, 0, 0);
                          lever.levobjId = r.id;
                          if (r.way == kStartState) lever.flags = 0x8;
                          lever.privateWaypoints = {{0, 1, -1}, {0, 1.5f, 0.5f}};
                          file.privates = {lever};
                          load();
                          Mscobj* sw = place(0);
                          ASSERT_NE(sw, nullptr);
                          // The player 2 short of the lever, facing it; the raven his.
                          ObjHandle* ph = game.objManager.createObj(kObjPlayer, "VUDUVE", nullptr, kObjIdPlayer);
                          ASSERT_NE(ph, nullptr);
                          gPlayer1Handle = ph;
                          Player* p = static_cast<Player*>(ph->obj);
                          ASSERT_NE(p->getEngObj3D(), nullptr);
                          p->setPosition(0.0f, 0.0f, -2.0f);
                          p->setFacing(0.0f);
                          ObjHandle* rh = game.objManager.createObj(kObjSpirit, "RAVEN", nullptr, kObjIdRaven,
                                                                    "characters\\raven\\simple.nim");
                          ASSERT_NE(rh, nullptr);
                          p->addSpirit(rh);
                          Spirit* raven = static_cast<Spirit*>(static_cast<Obj3D*>(rh->obj));
                          auto step = [] {
                              // Unlike frame(), this runs the object manager's own update of all
                              // objects. The player's pull animation and the raven's errand both
                              // need it, since frame() updates machines alone.
                              game.frameCounter++;
                              game.objManager.updateAllObj();
                          };
                          step();  // the lever's main thread: its start state and handle
                          step();  // its update: the player near, its icon
                          if (r.way == kPlayerPull) {
                              ASSERT_EQ(sw->actionIconState, kActionIconWhite) << r.what;
                              // newButtons is set for a single step and then cleared, as a real
                              // press is new in one frame only. The icon must already be white,
                              // which the assertion checks first.
                              controller.newButtons = kPadTriangle;  // the action button
                              step();
                              controller.newButtons = 0;
                          } else if (r.way == kRavenErrand) {
                              // Sent to the lever, the raven perches at its handle.
                              raven->setPosition(sw->iconPos.x, sw->iconPos.y, sw->iconPos.z);
                              raven->state = kRavenAtPerch;
                          }
                          // Stops as soon as the lever's record is marked on, with 600 steps as
                          // the limit for a pull or errand that never finishes. The start-state
                          // rows are marked already and do not loop.
                          for (int f = 0; f < 600 && !sw->checkLobBaseFlagBit(8); f++) step();
                          EXPECT_TRUE(sw->checkLobBaseFlagBit(8)) << r.what << ": the lever is turned on";
                          // All 512 switches are looked at, not just the lever's own. With number
                          // 3 exactly switch 3 may be on; with number 0 the expected value is
                          // false for each i, switch 0 included.
                          for (u32 i = 0; i < 512; i++)
                              EXPECT_EQ(game.levelManager.isSwitchOn(i), r.id != 0 && i == r.id)
                                  << r.what << ": switch " << i;
                          // The pad and the player handle are cleared before their objects go, and
                          // everything made in the run is dropped inside it, so no pointer into
                          // the run's pools reaches the next row.
                          game.padManager.pads[0].controller = nullptr;
                          gPlayer1Handle = nullptr;
                          game.objManager.reset();
                          level.reset();
                          model.reset();
                      },
                      {}, characters),
                  0)
            << r.what;
    }
    gPadManager = savedPads;
}

// The word 0x0302 holds two switch numbers, 2 in the low byte and 3 in the next. The door opens
// when both are on and closes as soon as one goes off, and record flag 8 follows the door in both
// directions.
TEST_F(MachineTest, ATwoSwitchDoorFollowsBothSwitchesBothWays) {
    fixtures::LobRecord r = machine(808, 0, 0);
    r.switchIds = 0x0302;
    r.privateWaypoints = {{0, 0, 0}, {0, 3, 0}};
    file.privates = {r};
    load();
    Mscobj* d = place(0);
    frame(2);
    game.levelManager.setSwitch(2, true);
    frame(5);
    EXPECT_EQ(d->state, 2) << "one of two";
    game.levelManager.setSwitch(3, true);
    frame(2);
    EXPECT_EQ(d->state, 1);
    // At 0.1 a frame the 3 units take about 30 frames, so 40 are enough for the door to arrive and
    // settle.
    frame(40);
    EXPECT_EQ(d->state, 3);
    EXPECT_NEAR(d->getPosition()->y, 3.0f, 0.1f);
    EXPECT_TRUE(d->checkLobBaseFlagBit(8));
    game.levelManager.setSwitch(2, false);
    frame(2);
    EXPECT_EQ(d->state, 0);
    frame(40);
    EXPECT_EQ(d->state, 2);
    EXPECT_NEAR(d->getPosition()->y, 0.0f, 0.1f);
    EXPECT_FALSE(d->checkLobBaseFlagBit(8));
}

// Kind 811 reads the same two-byte word differently from an ordinary door: in 0x0201 the low byte,
// switch 1, opens it, and the second byte, switch 2, closes it although switch 1 is still on. Flag
// 0x10 then marks it finished, which the texture door of kind 812 waits for.
TEST_F(MachineTest, TheEagleDoorOpensOnItsFirstSwitchAndClosesForGoodOnItsSecond) {
    fixtures::LobRecord eagle = machine(811, 0, 0);
    eagle.switchIds = 0x0201;
    eagle.privateWaypoints = {{0, 0, 0}, {0, 1, 0}};
    file.privates = {eagle};
    load();
    Mscobj* e = place(0);
    frame(3);
    EXPECT_EQ(e->state, 2);
    game.levelManager.setSwitch(1, true);
    frame(40);
    EXPECT_EQ(e->state, 3);
    game.levelManager.setSwitch(2, true);
    frame(40);
    EXPECT_EQ(e->state, 2);
    EXPECT_TRUE(e->checkLobBaseFlagBit(0x10)) << "finished";
}

// The texture door waits for the eagle door to finish, then counts down its
// tuning seconds before it moves: 2.0 s of 1/64 s frames (exact in floats,
// where 0.02 s frames would leave a crumb above 0 and add a frame) are 128
// frames, the first one in the frame that saw the eagle door finish.
TEST_F(MachineTest, TheTextureDoorCountsDownItsTuningSecondsOnceTheEagleDoorHasFinished) {
    fixtures::LobRecord eagle = machine(811, 0, 0);
    eagle.switchIds = 0x0201;
    eagle.privateWaypoints = {{0, 0, 0}, {0, 1, 0}};
    fixtures::LobRecord tex = machine(812, 5, 0);
    tex.switchIds = 3;
    tex.privateWaypoints = {{5, 0, 0}, {5, 1, 0}};
    file.privates = {eagle, tex};
    load();
    Mscobj* e = place(0);
    Mscobj* t = place(1);
    frame(3);
    ASSERT_EQ(t->state, 2);
    game.levelManager.setSwitch(3, true);
    // 200 frames of 0.02 s are 4 seconds, twice the countdown. The door still standing at 0
    // therefore shows that it waits for the eagle door and is not just slow.
    frame(200);
    EXPECT_EQ(t->state, 1) << "asked to open";
    EXPECT_FLOAT_EQ(t->getPosition()->y, 0.0f) << "held while the eagle door is not finished";
    EXPECT_EQ(t->data[3], 0.0f) << "no countdown yet";
    game.levelManager.setSwitch(1, true);
    frame(40);
    game.levelManager.setSwitch(2, true);
    // Changed only after the eagle door has opened, so that the whole countdown runs in exact
    // steps.
    game.frameTime = 1.0f / 64.0f;
    int closing = 0;
    while (!e->checkLobBaseFlagBit(0x10) && closing < 100) {
        frame();
        closing++;
    }
    ASSERT_TRUE(e->checkLobBaseFlagBit(0x10)) << "the eagle door finished";
    int held = 0;
    // Counts frames while the door is at exactly 0, its start height. The 400 limit ends the loop
    // if it never moves.
    while (t->getPosition()->y == 0.0f && held < 400) {
        frame();
        held++;
    }
    EXPECT_EQ(held, 128);
    EXPECT_EQ(t->data[2], 0.0f);
    EXPECT_EQ(t->data[3], 1.0f);
    EXPECT_TRUE(t->checkLobBaseFlagBit(0x10)) << "the countdown ended";
    frame(100);
    EXPECT_EQ(t->state, 3);
}

// An enemy names the door it waits behind in the word at 196 (bits 16-23)
// and marks itself as one that must die first (bit 24); the word at 192
// holds other fields (its group, the door it comes out of).
u32 alertDoorWord(u32 door, bool mustDie) { return door << 16 | (mustDie ? 1u << 24 : 0u); }

TEST_F(MachineTest, DoorsThatWaitForEnemiesOpenTheFrameAfterTheLastMarkedOneDiesAndNeverWithNone) {
    // The stand-in models go to the console run's resource table.
    model.reset();
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        objtest::freshPools();
        model = std::make_unique<DoorModel>();
        // A Fortress door and an enemy door, both door 9; a Fortress door 2 that no enemy names.
        fixtures::LobRecord fort = machine(813, 0, 0);
        // The door's own number is levobjId, and it is what an enemy's word names. Two doors may
        // share a number, and both then wait for the same enemies.
        fort.levobjId = 9;
        fort.privateWaypoints = {{0, 0, 1}, {1, 0, 0}};
        fixtures::LobRecord gate = machine(803, 10, 0);
        gate.levobjId = 9;
        gate.privateWaypoints = {{10, 0, 1}, {11, 0, 0}};
        fixtures::LobRecord lone = machine(813, 20, 0);
        lone.levobjId = 2;
        file.privates = {fort, gate, lone};
        load();
        Mscobj* d = place(0);
        Mscobj* g = place(1);
        Mscobj* none = place(2);
        // Two marked enemies and an unmarked one name door 9, a marked one
        // door 10; a fifth is made without a record. Their words at 192 name
        // group 9 and door 2 as the door they come out of, which the rule does not read.
        static u8 records[4][kEnvObjEnemySize];
        // With door 9 and the mark, the word is 9 << 16 plus 1 << 24, or 0x01090000; without the
        // mark it is 0x00090000. The fourth enemy's 0x010A0000 belongs to door 10 and must not
        // hold door 9 shut.
        const u32 words[4] = {alertDoorWord(9, true), alertDoorWord(9, false), alertDoorWord(9, true),
                              alertDoorWord(10, true)};
        Npc* foes[5];
        for (int i = 0; i < 5; i++) {
            foes[i] = static_cast<Npc*>(game.objManager.createObj(kObjNpc, "FOE", nullptr, eObjId(9))->obj);
            foes[i]->life.hitPoints = 10.0f;
            if (i < 4) {
                std::memset(records[i], 0, sizeof records[i]);
                envLevelObjectBase* r = reinterpret_cast<envLevelObjectBase*>(records[i]);
                // The value is 0x00400009: door 2 in the bits from 21 up and group 9 at the
                // bottom. If the doors read this word by mistake, the door numbered 2 would find
                // enemies to wait for, and it is expected to stay shut to the end.
                lob_write<u32>(r, kLobOffEnemy0, 2u << 21 | 9);
                lob_write<u32>(r, kLobOffEnemy1, words[i]);
                foes[i]->lobBase = r;
            }
        }
        // Eight frames include one look by the enemy door, which checks only every eighth frame,
        // so its unchanged state means it looked and found a living enemy.
        frame(8);
        EXPECT_EQ(d->state, 2);
        EXPECT_EQ(g->state, 2);
        foes[0]->life.hitPoints = 0.0f;
        frame(8);
        EXPECT_EQ(d->state, 2) << "one marked enemy lives";
        EXPECT_EQ(g->state, 2) << "one marked enemy lives";
        // Hit points below 0 count as dead just as 0 does. The unmarked enemy, the one for door 10
        // and the one without a record are all still alive when the doors open.
        foes[2]->life.hitPoints = -5.0f;
        frame();
        frame();
        EXPECT_EQ(d->state, 1) << "open signal in the update, the opening thread on the path";
        // The enemy door looks on every eighth frame.
        frame(8);
        EXPECT_NE(g->state, 2) << "the enemy door opens too";
        EXPECT_EQ(none->state, 2);
        frame(200);
        EXPECT_EQ(none->state, 2);
        // The enemies' records are this test's own arrays, not part of the level, so the enemies
        // let go of them before the level and the model are dropped.
        for (Npc* n : foes) n->lobBase = nullptr;
        level.reset();
        model.reset();
    }), 0);
}

// Closed after letting its enemies out, an enemy door is disabled for good.
// On an arena level the countdown leaves it enabled, so a kind-803 door opens
// again; a kind-800 door's own close signal disables it even there.
TEST_F(MachineTest, AnEnemyDoorThatHasClosedIsDisabledAndAn803OpensAgainInArenas) {
    // 5 units a second is 0.1 a frame for the kind-800 door, so its 2 units take about 20 frames,
    // well inside the 60 given to each move.
    game_tune.setData(454, 5.0f);
    const eLevel savedLevel = game.levelManager.level;
    struct Case {
        u32 kind;
        int level;
    };
    for (const Case c : {Case{800, 13}, Case{800, 32}, Case{803, 13}, Case{803, 34}}) {
        // Levels from 32 up are the arenas among these cases. Only kind 803 there may open a
        // second time; kind 800 on level 32 is the case that separates the rule for the kind from
        // the rule for the level.
        const bool again = c.level >= 32 && c.kind == 803;
        game.levelManager.level = eLevel(c.level);
        file.privates = {machine(c.kind, 0, 0)};
        file.privates[0].privateWaypoints = {{0, 0, 0}, {0, 2, 0}};
        load();
        Mscobj* d = place(0);
        frame();
        d->path.setSignal(kSignalActivate, nullptr);
        frame(60);
        ASSERT_EQ(d->state, 3) << c.kind << " " << c.level;
        // Gives the open door a short countdown, 0.1 s or about 5 frames, so that it closes by
        // itself within the next 60 frames.
        d->setData(6, 0.1f);
        frame(60);
        EXPECT_EQ(d->state, 2) << c.kind << " " << c.level;
        EXPECT_EQ(d->checkLobBaseFlagBit(kDoorFlagDisabled), !again) << c.kind << " " << c.level;
        // The same signal that opened the door before. A disabled door ignores it and stays at 2,
        // while one left enabled runs to 3 again.
        d->path.setSignal(kSignalActivate, nullptr);
        frame(60);
        EXPECT_EQ(d->state, again ? 3 : 2) << c.kind << " " << c.level;
        game.objManager.reset();
        level.reset();
    }
    game.levelManager.level = savedLevel;
}

TEST_F(MachineTest, APlayerDoorShowsItsIconWithin10AndWhiteWithin2Facing) {
    fixtures::LobRecord r = machine(801, 0, 0);
    r.privateWaypoints = {{1, 0, 0}, {0, 0, 1}};
    file.privates = {r};
    load();
    Mscobj* d = place(0);
    frame();
    // Taken after the first frame, when the door has started and set its icon's place. The
    // distances in the table are measured from this point, not from the door's hinge.
    const Point4d at = d->iconPos;
    // Facing the door is facing against its heading.
    const float facing = msc_normalizeAngle(d->getFacing() + kPi);
    // Each row changes one condition. Beyond 10 there is no icon, within 10 it is grey, and within
    // 2 it turns white if the player faces the door; the last two rows put the limit on the facing
    // between 0.7 and 0.9 radians off.
    const struct {
        float dx, dz, facing;
        eActionIconState icon;
    } cases[] = {{0, 12, facing, kActionIconNone},
                 {0, 8, facing, kActionIconGrey},
                 {0, 1.5f, facing, kActionIconWhite},
                 {0, 1.5f, msc_normalizeAngle(facing + 0.7f), kActionIconWhite},
                 {0, 1.5f, msc_normalizeAngle(facing + 0.9f), kActionIconGrey}};
    Player* p = player(0, 0, 0);
    for (const auto& c : cases) {
        p->setPosition(at.x + c.dx, 0.0f, at.z + c.dz);
        p->setFacing(c.facing);
        frame();
        EXPECT_EQ(d->actionIconState, c.icon) << c.dz << " " << c.facing;
    }
}

TEST_F(MachineTest, ATimedCutWithTune461ZeroLastsFourSecondsAfterTheDoorIsOpen) {
    // SetUp gives 3.0 here; 0 makes the door use its own 4 seconds instead. At 0.02 s a frame that
    // is 200 frames, counted from the frame in which the door reaches open and not from the start
    // of the cut.
    game_tune.setData(461, 0.0f);
    fixtures::LobRecord r = machine(805, 0, 0);
    r.cameraWaypos = 2;
    r.switchIds = 4;
    r.privateWaypoints = {{1, 0, 0}, {0, 0, 1}};
    file.privates = {r};
    load();
    Mscobj* d = place(0);
    Player* p = player(0, 0, 0);
    // The camera is first put behind the player in follow mode, so there is a mode other than the
    // cut's to return to.
    cam->init(0);
    cam->setTarget(p->handle);
    cam->setMode(kCamFollow, true);
    frame();
    game.levelManager.setSwitch(4, true);
    int openAt = 0, backAt = 0;
    for (int f = 1; f <= 600 && !backAt; f++) {
        frame();
        if (!openAt && d->state == 3) openAt = f;
        // The camera's return is looked for only after the door is open, because before the cut
        // begins the mode is not the cut's either and would be taken for a return.
        if (openAt && cam->mode != kCamWaypos) backAt = f;
    }
    ASSERT_GT(openAt, 0);
    EXPECT_NEAR(backAt - openAt, 200, 2) << "4.0 s";
}

TEST_F(MachineTest, AnOpenDoorRemovedAndMadeAgainComesBackOpenWithoutMoving) {
    fixtures::LobRecord r = machine(809, 0, 0);
    r.switchIds = 1;
    r.privateWaypoints = {{1, 0, 0}, {0, 0, 1}};
    file.privates = {r};
    load();
    Mscobj* d = place(0);
    frame();
    game.levelManager.setSwitch(1, true);
    frame(200);
    ASSERT_EQ(d->state, 3);
    // The heading of the first door once open. The second must stand at it after a single frame,
    // which rules out a door that starts shut and swings.
    const float open = d->getFacing();
    game.levelManager.setSwitch(1, false);  // the flag alone brings it back open
    game.objManager.removeObj(d->handle);
    // The object is new, but the record is the same one, and the open mark set on it by the first
    // door outlives the object.
    Mscobj* again = place(0);
    frame();
    EXPECT_EQ(again->state, 3);
    EXPECT_NEAR(again->getFacing(), open, 1e-4f);
    EXPECT_EQ(again->flags2 & 0x8u, 0u) << "not moving";
}

// ---- switches -----------------------------------------------------------------------------

TEST_F(MachineTest, TheSconceBoxComesFromTheMarkers) {
    // With no marker the box is a fixed one. One marker is taken as the centre, reaching 10 in x
    // and z and 5 in y: (1, 1, 3) gives -9 to 11, -4 to 6 and -7 to 13. Two markers are opposite
    // corners, used as they are.
    const struct {
        int markers;
        Point4d lo, hi;
    } cases[] = {{0, Point4d(213.8f, -5.0f, -75.8f, 1), Point4d(233.8f, 5.0f, -55.8f, 1)},
                 {1, Point4d(-9, -4, -7, 1), Point4d(11, 6, 13, 1)},
                 {2, Point4d(1, 1, 3, 1), Point4d(4, 2, 8, 1)}};
    for (const auto& c : cases) {
        file.markers.clear();
        // A start marker always comes first, so the sconce markers must be found by their kind and
        // not by their place in the list.
        fixtures::LobMarker start;
        start.kind = 1;
        file.markers.push_back(start);
        if (c.markers >= 1) file.markers.push_back(fixtures::lobSconceMarker(1, 1, 3));
        if (c.markers >= 2) file.markers.push_back(fixtures::lobSconceMarker(4, 2, 8));
        load();
        Point4d lo, hi;
        level_sconceBox(&lo, &hi);
        EXPECT_NEAR(lo.x, c.lo.x, 1e-4f) << c.markers;
        EXPECT_NEAR(lo.y, c.lo.y, 1e-4f) << c.markers;
        EXPECT_NEAR(lo.z, c.lo.z, 1e-4f) << c.markers;
        EXPECT_NEAR(hi.x, c.hi.x, 1e-4f) << c.markers;
        EXPECT_NEAR(hi.y, c.hi.y, 1e-4f) << c.markers;
        EXPECT_NEAR(hi.z, c.hi.z, 1e-4f) << c.markers;
        // The start marker is still found by its kind byte.
        Point4d p;
        float facing;
        EXPECT_TRUE(level_fileStartPosition(&p, &facing));
        level.reset();
    }
}

struct SwitchTest : MachineTest {
    Mscobj* sw = nullptr;
    Player* p = nullptr;
    // Puts the lever in front of whatever records the test has already listed, so the lever is
    // place(0) and the test's own gates become place(1), place(2) and so on. Call it after filling
    // file.privates, because it also loads the level. The player stands 2 short of the lever,
    // facing it.
    void make() {
        fixtures::LobRecord lever = machine(816, 0, 0);
        lever.levobjId = 3;
        lever.privateWaypoints = {{0, 1, -1}, {0, 1.5f, 0.5f}};
        file.privates.insert(file.privates.begin(), lever);
        load();
        sw = place(0);
        p = player(0, -2, 0);
        frame();
    }
    // The player at the lever pressing the button, in the animation given.
    void startPull() {
        // Only the icon is changed, as if the button had been taken. The caller sets p->anim next,
        // since the lever's update judges from that animation whether the pull is under way, still
        // being walked to or broken off.
        sw->actionIconState = kActionIconInUse;
    }
};

// While the player walks to the lever the pull stays pending for about 500 frames and is then
// dropped, with data[1] set to -999. The second attempt must get the full time again, which fails
// if the count is not started afresh.
TEST_F(SwitchTest, AWalkingPlayerHas500FramesOfGraceTwice) {
    make();
    for (int attempt = 0; attempt < 2; attempt++) {
        startPull();
        p->anim = 6;  // walking to the lever
        int cancelled = 0;
        for (int f = 1; f <= 600 && !cancelled; f++) {
            frame();
            if (sw->actionIconState == kActionIconNone) cancelled = f;
        }
        EXPECT_GE(cancelled, 500) << attempt;
        EXPECT_LE(cancelled, 502) << attempt;
        EXPECT_FLOAT_EQ(sw->data[1], -999.0f);
        // Moves the player far off for one frame so that the lever comes to rest between attempts.
        // He is not brought back, since startPull() sets the icon whatever his distance.
        p->setPosition(0, 0, -20);
        frame();
    }
}

// data[1] is 999 while a pull is running and -999 once it has been broken off. A hit reaction ends
// the pull in the next frame, without the 500 frames allowed to a walking player.
TEST_F(SwitchTest, AKnockedOutPullSwingsTheLeverBackAtOnce) {
    make();
    startPull();
    p->anim = 101;
    frame();
    EXPECT_FLOAT_EQ(sw->data[1], 999.0f);
    // Tilts the lever by hand, so that the return to its off pitch below is a change that can be
    // seen.
    sw->setPitch(1.0f);
    p->anim = 520;  // a hit reaction
    frame();
    EXPECT_EQ(sw->actionIconState, kActionIconNone);
    EXPECT_FLOAT_EQ(sw->data[1], -999.0f);
    // The off position is the lever's first private waypoint from make(); the pitch towards it is
    // the lever's pitch at rest.
    const Point4d off(0, 1, -1, 1);
    EXPECT_NEAR(sw->getPitch(), msc_getPitch(sw->getPosition(), &off), 1e-4f);
}

TEST_F(SwitchTest, TwoGatesListingTheSwitchGetOneCutAndABadLengthGives60) {
    // The first gate lists switch 3 in its second byte (0x0305) and the other in its first, and
    // both must be recognised. The cut goes to the first gate found, which is why the target
    // checked below is place(1).
    fixtures::LobRecord a = machine(809, 10, 0), b = machine(809, 20, 0);
    a.switchIds = 0x0305;
    b.switchIds = 3;
    a.cameraWaypos = 2;
    b.cameraWaypos = 3;
    file.privates = {a, b};
    // 700 is out of range for a cut's length, so data[1], which holds the length, must read 60.
    // data[0] counts the frames of the cut and starts at 1.
    game_tune.setData(474, 700.0f);
    make();
    Mscobj* first = place(1);
    place(2);
    cam->init(0);
    cam->setTarget(p->handle);
    cam->setMode(kCamFollow, true);
    EXPECT_TRUE(switchCameraCut(sw, true));
    EXPECT_EQ(cam->mode, kCamWaypos);
    EXPECT_EQ(cam->target, first->handle);
    EXPECT_FLOAT_EQ(sw->data[0], 1.0f);
    EXPECT_FLOAT_EQ(sw->data[1], 60.0f);
}

TEST_F(SwitchTest, ThePulledSwitchCutsToItsGateAndCountsTheCutOut) {
    fixtures::LobRecord gate = machine(809, 10, 0);
    gate.switchIds = 3;
    gate.cameraWaypos = 2;
    file.privates = {gate};
    make();
    place(1);
    cam->init(0);
    cam->setTarget(p->handle);
    cam->setMode(kCamFollow, true);
    startPull();
    p->anim = 101;
    frame();
    // The pull ends: the player's thread turns it on.
    sw->state = 3;
    game.levelManager.setSwitch(3, true);
    frame();
    EXPECT_EQ(cam->mode, kCamWaypos);
    EXPECT_FLOAT_EQ(sw->data[1], 60.0f);
    // The cut's first frame was the one above, so 9 more bring the count to 10. Another 60 pass
    // the length of 60, and the count goes back to 0 with the camera released.
    frame(9);
    EXPECT_FLOAT_EQ(sw->data[0], 10.0f);
    frame(60);
    EXPECT_FLOAT_EQ(sw->data[0], 0.0f);
    EXPECT_NE(cam->mode, kCamWaypos);
}

// ---- the bird ladder and the gong ----------------------------------------------------------

TEST_F(MachineTest, ABirdLadderFallsStraightDownFasterEachFrameOnce) {
    fixtures::LobRecord r = machine(838, 0, 0);
    r.y = 6;
    r.privateWaypoints = {{0, 6, 0}, {0, 0, 0}};
    file.privates = {r};
    load();
    Mscobj* l = place(0);
    frame();
    EXPECT_EQ(l->state, 2);
    EXPECT_FLOAT_EQ(l->getPosition()->y, 6.0f);
    l->path.setSignal(kSignalDeactivate, nullptr);
    frame();
    EXPECT_EQ(l->state, 1);
    // The frame that took the signal is over, so the first step measured is 0.02 + 0.007848 =
    // 0.027848, and each later one is 0.007848 longer. Ten steps add up to about 0.63 of the 6
    // units, so the ladder is still falling throughout the loop.
    float y = l->getPosition()->y, speed = 0.02f;
    for (int f = 0; f < 10; f++) {
        frame();
        speed += 0.007848f;
        EXPECT_NEAR(y - l->getPosition()->y, speed, 1e-4f) << f;
        EXPECT_FLOAT_EQ(l->getPosition()->x, 0.0f);
        EXPECT_FLOAT_EQ(l->getPosition()->z, 0.0f);
        y = l->getPosition()->y;
    }
    // The whole drop takes under forty frames at this rate, so 100 more leave no doubt that it has
    // landed.
    frame(100);
    EXPECT_EQ(l->state, 3);
    EXPECT_TRUE(l->checkLobBaseFlagBit(8));
    l->path.setSignal(kSignalDeactivate, nullptr);
    frame();
    EXPECT_EQ(l->state, 3) << "a second signal is ignored";
}

// The raven is set perching at the locked ladder's own place, so flag 2 is the one thing left to
// refuse it. The open ladder accepts it a unit to the side and a unit up, so an exact position is
// not required.
TEST_F(MachineTest, ABirdLadderWithFlag2IsNeverLoweredByTheRaven) {
    fixtures::LobRecord r = machine(838, 0, 0);
    r.flags = 0x2;
    file.privates = {r, machine(838, 5, 0)};
    load();
    Mscobj* locked = place(0);
    Mscobj* open = place(1);
    frame();
    ObjHandle* h = game.objManager.createObj(kObjSpirit, "RAVEN", nullptr, kObjIdRaven);
    ASSERT_NE(h, nullptr);
    Spirit* s = static_cast<Spirit*>(static_cast<Obj3D*>(h->obj));
    s->state = kRavenAtPerch;
    s->setPosition(0, 0, 0);
    EXPECT_FALSE(birdLadderCheckRavenCanLower(s, locked));
    const Point4d* at = open->getPosition();
    s->setPosition(at->x + 1.0f, at->y + 1.0f, at->z);
    EXPECT_TRUE(birdLadderCheckRavenCanLower(s, open));
}

TEST_F(MachineTest, AGongSwingsToBetweenAQuarterAndAThirdOfPiAndIsPushedToTheTop) {
    // With no gongs in the level the answer is false; an empty set does not count as all hit.
    EXPECT_FALSE(mscobj_checkAllGongHit()) << "no gongs";
    Mscobj* g = make(kMscobjIdGong, gongThread_Main, "GONG");
    Mscobj* other = make(kMscobjIdGong, gongThread_Main, "GONG");
    frame();
    EXPECT_FALSE(mscobj_checkAllGongHit());
    // The size of a swing may differ from hit to hit within the range, so it is tried 20 times.
    // data[3], the swing, is cleared each time so that the value checked comes from the new hit.
    for (int i = 0; i < 20; i++) {
        g->data[3] = 0.0f;
        g->data[1] = 2.0f;  // at rest
        g->path.setSignal(kSignalHit, nullptr);
        frame(2);  // the hit on the path, then the swing in the update
        EXPECT_GE(g->data[3], kPi / 4.0f - 1e-6f);
        EXPECT_LE(g->data[3], kPi / 3.0f + 1e-6f);
    }
    // 1.2 is above a third of pi, about 1.047. A hit on a gong already swinging that far brings it
    // to exactly that limit, not beyond it.
    g->data[3] = 1.2f;
    g->data[1] = 2.0f;
    g->path.setSignal(kSignalHit, nullptr);
    frame(2);
    EXPECT_FLOAT_EQ(g->data[3], kPi / 3.0f);
    // One frame is enough here, because the hit is counted on the path and the check does not need
    // the swing that follows. The first gong still counts as hit from before.
    other->path.setSignal(kSignalHit, nullptr);
    frame();
    EXPECT_TRUE(mscobj_checkAllGongHit());
    EXPECT_TRUE(mscobj_clearAllGongHitCnt());
    EXPECT_FALSE(mscobj_checkAllGongHit());
}

}  // namespace

// ---- drawbridges --------------------------------------------------------------------------

namespace {

// Flag 0x8 marks the bridge as already lowered. The switch word 4 is the number that lever()
// carries, so the two records belong together.
fixtures::LobRecord bridge(u32 kind, u32 switchIds, u8 flags = 0) {
    fixtures::LobRecord r = machine(kind, 0, 0);
    r.switchIds = switchIds;
    r.flags = flags;
    // Raised at the heading from point 1 to point 0: 45 degrees.
    r.privateWaypoints = {{5, 0, 5}, {0, 0, 0}};
    return r;
}

// The lever that works it: switch number 4.
fixtures::LobRecord lever() {
    fixtures::LobRecord r = machine(816, 0, 8);
    r.levobjId = 4;
    r.privateWaypoints = {{0, 0, 8}, {0, 1, 8}};
    return r;
}

}  // namespace

TEST_F(MachineTest, ABridgeLowersOnceOnItsSwitchAndTurnsBackFromWhereItIs) {
    game_tune.setData(465, 1.0f);
    game_tune.setData(464, 2.0f);
    file.privates = {bridge(833, 4), lever()};
    load();
    Mscobj* b = place(0);
    ASSERT_NE(place(1), nullptr);
    ASSERT_NE(b, nullptr);
    frame();
    EXPECT_EQ(b->state, kBridgeRaised);
    // Raised from stored point 1 towards point 0: heading 0 along +z.
    EXPECT_NEAR(b->getRoll(), b->data[0], 1e-5f);
    game.levelManager.setSwitch(4, true);
    frame(2);
    EXPECT_EQ(b->state, kBridgeLowering);
    int lowering = 0;
    // The switch stays on for several frames, and the bridge must not start a second lowering
    // thread on each of them, since two would both turn it.
    for (const _Thread& t : b->path.threads)
        if (t.inUse && t.function == drawBridgeThread_Lower) lowering++;
    EXPECT_EQ(lowering, 1) << "one lowering";
    // The roll is the angle above flat: it falls towards 0 as the bridge lowers and grows as it
    // rises, so the comparisons give the direction of the movement.
    const float part = b->getRoll();
    frame(3);
    EXPECT_LT(b->getRoll(), part);
    // Off while it falls: it turns back from where it is.
    game.levelManager.setSwitch(4, false);
    frame(2);
    EXPECT_EQ(b->state, kBridgeRaising);
    const float back = b->getRoll();
    frame();
    EXPECT_GT(b->getRoll(), back);
    // The lowering thread must be gone once the bridge turns back, or it would pull the roll down
    // against the raising.
    for (const _Thread& t : b->path.threads) EXPECT_FALSE(t.inUse && t.function == drawBridgeThread_Lower);
}

TEST_F(MachineTest, ABridgeMarkedLoweredStartsFlatWithoutCutOrLanding) {
    // Both were down when the level was left: the lever's record is on too.
    fixtures::LobRecord on = lever();
    // The lever sets switch 4 from this flag as it starts. With the switch off, the lowered bridge
    // would take it as the order to go up.
    on.flags = 0x8;
    file.privates = {bridge(833, 4, 0x8), on};
    load();
    Mscobj* b = place(0);
    ASSERT_NE(place(1), nullptr);
    frame(8);
    EXPECT_EQ(b->state, kBridgeLowered);
    EXPECT_FLOAT_EQ(b->getRoll(), 0.0f);
    EXPECT_NE(cam->mode, kCamWaypos);
    EXPECT_EQ(b->data[3], 0.0f) << "no landing";
}

TEST_F(MachineTest, TheFallSpeedsUpEvenWithoutTuning) {
    // With no tuned speed the fall still gathers pace by a fixed amount each frame, so the bridge
    // cannot hang in the air.
    game_tune.setData(465, 0.0f);
    file.privates = {bridge(833, 4), lever()};
    load();
    Mscobj* b = place(0);
    ASSERT_NE(place(1), nullptr);
    frame();
    game.levelManager.setSwitch(4, true);
    frame(2);
    float r = b->getRoll(), lastStep = 0.0f;
    for (int i = 1; i <= 3; i++) {
        frame();
        const float step = r - b->getRoll();
        EXPECT_GT(step, lastStep) << i;
        // data[2] is the fall's speed in roll a frame. The two frames above hold one step of the
        // fall, so in the first round it has grown twice: 2 * 0.007848 * 0.02, about 0.000314.
        EXPECT_NEAR(b->data[2], (i + 1) * 0.007848f * 0.02f, 1e-6f) << i;
        lastStep = step;
        r = b->getRoll();
    }
}

TEST_F(MachineTest, ABridgeLandsFiveFramesAfterTouchingDown) {
    game_tune.setData(465, 20.0f);
    game_tune.setData(464, 2.0f);
    file.privates = {bridge(833, 4), lever()};
    load();
    Mscobj* b = place(0);
    ASSERT_NE(place(1), nullptr);
    frame();
    game.levelManager.setSwitch(4, true);
    int f = 0;
    while (b->state != kBridgeLowered && f < 200) frame(), f++;
    ASSERT_EQ(b->state, kBridgeLowered);
    // data[3] counts down to the landing: still above 0 after four frames and 0 after two more.
    // State and landing are separate, so the bridge is already in the lowered state while this
    // runs.
    frame(4);
    EXPECT_GT(b->data[3], 0.0f);
    frame(2);
    EXPECT_EQ(b->data[3], 0.0f) << "landed";
    EXPECT_EQ(b->data[2], 0.0f);
    EXPECT_TRUE(b->checkLobBaseFlagBit(0x8));
}

TEST_F(MachineTest, TheLandingWobbleFollowsTheOption) {
    // The wobble is 0.375 plus 0.125 for each step of the option, and stops at 0.75: option 2
    // gives 0.625, and 9 gives the same as 3.
    const float cases[][2] = {{0, 0.375f}, {1, 0.5f}, {2, 0.625f}, {3, 0.75f}, {9, 0.75f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(drawBridgeWobble(static_cast<u32>(c[0])), c[1]);
}

TEST_F(MachineTest, ABadCutTimeCountsAsTwoSeconds) {
    // A cut time is accepted above 0 and up to 600 inclusive. 0, -1 and 601 lie just outside and
    // give 2 seconds, while 600 itself is kept.
    for (float t : {0.0f, -1.0f, 601.0f}) {
        game_tune.setData(464, t);
        EXPECT_FLOAT_EQ(drawBridgeCutTime(false), 2.0f) << t;
    }
    game_tune.setData(464, 600.0f);
    EXPECT_FLOAT_EQ(drawBridgeCutTime(true), 600.0f);
}

TEST_F(MachineTest, ASlidingBridgeCoversItsAxesInProportionAndArrivesOnAllTogether) {
    game_tune.setData(459, 3.0f);
    fixtures::LobRecord r = machine(839, 0, 0);
    r.switchIds = 4;
    // x has 4 to cover and z 2, so at any moment of the slide x is twice z. If each axis moved at
    // the full speed, z would arrive first and the bridge would travel along a bent line.
    r.privateWaypoints = {{0, 0, 0}, {4, 0, 2}};
    file.privates = {r, lever()};
    load();
    Mscobj* b = place(0);
    ASSERT_NE(place(1), nullptr);
    frame();
    EXPECT_FLOAT_EQ(b->getPosition()->x, 0.0f);
    game.levelManager.setSwitch(4, true);
    int f = 0;
    bool checked = false;
    while (b->state != kBridgeLowered && f < 400) {
        frame();
        f++;
        const Point4d* p = b->getPosition();
        // One sample from the middle of the slide; checked makes sure that it was really taken and
        // that the bridge did not jump straight to its end.
        if (!checked && p->z > 0.0f && p->z < 1.5f) {
            EXPECT_NEAR(p->x, 2.0f * p->z, 1e-3f);
            checked = true;
        }
    }
    ASSERT_EQ(b->state, kBridgeLowered);
    EXPECT_TRUE(checked);
    EXPECT_NEAR(b->getPosition()->x, 4.0f, 0.07f);
    EXPECT_NEAR(b->getPosition()->z, 2.0f, 0.07f);
}

// A sliding bridge that has gone up again clears its lowered mark as a
// hinged one does: made afresh from its record, it starts raised.
TEST_F(MachineTest, ARaisedSlidingBridgeIsMadeAgainRaised) {
    game_tune.setData(459, 10.0f);
    fixtures::LobRecord r = machine(839, 0, 0);
    r.switchIds = 4;
    r.privateWaypoints = {{0, 0, 0}, {3, 0, 0}};
    file.privates = {r, lever()};
    load();
    Mscobj* b = place(0);
    ASSERT_NE(place(1), nullptr);
    frame();
    game.levelManager.setSwitch(4, true);
    for (int f = 0; f < 200 && b->state != kBridgeLowered; f++) frame();
    ASSERT_EQ(b->state, kBridgeLowered);
    frame();
    EXPECT_TRUE(b->checkLobBaseFlagBit(kDoorFlagOpen)) << "lowered";
    game.levelManager.setSwitch(4, false);
    for (int f = 0; f < 200 && b->state != kBridgeRaised; f++) frame();
    ASSERT_EQ(b->state, kBridgeRaised);
    frame();
    EXPECT_FALSE(b->checkLobBaseFlagBit(kDoorFlagOpen)) << "raised again";
    // A new object from the same record shows what the record kept. Switch 4 is off by now too, so
    // nothing else would lower the bridge.
    game.objManager.removeObj(b->handle);
    b = place(0);
    frame();
    EXPECT_EQ(b->state, kBridgeRaised);
    EXPECT_FLOAT_EQ(b->getPosition()->x, 0.0f);
}

TEST_F(MachineTest, ASlidingBridgeWithEqualPointsHasArrived) {
    fixtures::LobRecord r = machine(839, 0, 0);
    r.switchIds = 4;
    // Both points are the same, so the distance to slide is 0 and there is no direction. The
    // bridge must count as arrived once switched on, and its position must stay finite, which a
    // division by that distance would spoil.
    r.privateWaypoints = {{1, 0, 1}, {1, 0, 1}};
    file.privates = {r, lever()};
    load();
    Mscobj* b = place(0);
    ASSERT_NE(place(1), nullptr);
    EXPECT_EQ(b->data[3], 0.0f);
    frame();
    game.levelManager.setSwitch(4, true);
    frame(4);
    EXPECT_EQ(b->state, kBridgeLowered);
    EXPECT_TRUE(std::isfinite(b->getPosition()->x));
}

// The strips at a raised bridge's place as the level has them: a wall of
// tag 23 written open, a wall of another tag, the ground under both, and a
// wall of tag 23 beyond the bridge's reach. Only the first blocks while it
// is up, and it lets actors through once the bridge is down. The level's
// collider is loaded inside the console run, beside the machinery's models.
TEST_F(MachineTest, OnlyTheTaggedWallsAtTheBridgeBlockAndTheyClearOnceItIsDown) {
    game_tune.setData(465, 20.0f);
    game_tune.setData(464, 2.0f);
    // The results are copied out of the run and compared after it, since the level and its strips
    // are gone by then. They start at 0, so a run that stops early fails on found or state.
    u8 raised[4] = {}, lowered[4] = {};
    int found = 0;
    u8 state = 0;
    // The stand-in models go to the console run's resource table.
    model.reset();
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        objtest::freshPools();
        model = std::make_unique<DoorModel>();
        file.privates = {bridge(833, 4), lever()};
        load();
        Mscobj* b = place(0);
        if (!place(1) || !b) return;
        const Point4d at = *b->getPosition();
        // The model's radius is the bridge's reach: the first two walls and the ground lie within
        // it, and the last wall starts 5 units past it.
        const float r = b->getEngModel()->model.GetResources()->radius;
        // Overwrites the strip's flags, so these walls start without the blocking bit. If the
        // tagged wall blocks later, it is the bridge that set it.
        auto open = [](fixtures::EnyStrip s) {
            s.flags = fixtures::kEnySpecial;
            return s;
        };
        using fixtures::enyWallAcrossZ;
        fixtures::EnyStrip ground = fixtures::enyFloor(at.x - r, at.z - r, at.x + r, at.z + r, at.y);
        ground.flags = fixtures::kEnyCollision;
        using fixtures::enyBlockingWall;
        const float lo = at.y - 1, hi = at.y + 1;
        // The order matters: the infos are sorted back into it, and the rows of expected values
        // below follow it too.
        const std::vector<fixtures::EnyStrip> strips = {
            open(enyBlockingWall(enyWallAcrossZ(at.z, at.x - r / 2, at.x + r / 2, lo, hi, true))),
            open(enyWallAcrossZ(at.z, at.x - r / 2, at.x + r / 2, lo, hi, false, 22)), ground,
            open(enyBlockingWall(enyWallAcrossZ(at.z, at.x + r + 5, at.x + r + 6, lo, hi, true)))};
        {
            leveltest::Level l;
            const fixtures::EnyFile cell = leveltest::oneCell(strips);
            leveltest::load(l, fixtures::writeEnyWithCollision(cell, leveltest::listing({0, 1, 2, 3})));
            envYPolysetStripInfo1* infos[8];
            found = l.collide->CollectStrips(Point4d(-49, -49, -49, 1), Point4d(49, 49, 49, 1), infos, 8);
            if (found == 4) {
                // The infos lie in the strips' order.
                std::sort(infos, infos + 4);
                auto flags = [&](int i) {
                    return reinterpret_cast<envYPolysetStrip*>(static_cast<uintptr_t>(infos[i]->strip))->flags;
                };
                // One frame with the bridge raised is enough for it to close its own wall. The
                // flags are read here and again after the lowering.
                frame();
                for (int i = 0; i < 4; i++) raised[i] = flags(i);
                game.levelManager.setSwitch(4, true);
                for (int f = 0; f < 200 && b->state != kBridgeLowered; f++) frame();
                state = b->state;
                for (int i = 0; i < 4; i++) lowered[i] = flags(i);
            }
        }
        level.reset();
        model.reset();
    }), 0);
    ASSERT_EQ(found, 4);
    ASSERT_EQ(state, kBridgeLowered);
    const struct {
        const char* what;
        bool raised, lowered;
    } cases[] = {{"the tagged wall", true, false},
                 {"the wall of tag 22", false, false},
                 {"the ground", true, true},
                 {"the tagged wall beyond", false, false}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ((raised[i] & kBlockingStripFlag) != 0, cases[i].raised) << cases[i].what;
        EXPECT_EQ((lowered[i] & kBlockingStripFlag) != 0, cases[i].lowered) << cases[i].what;
        // Apart from the blocking bit, no flag of a strip may change, whether the strip belongs to
        // the bridge or not.
        EXPECT_EQ(raised[i] & ~kBlockingStripFlag, lowered[i] & ~kBlockingStripFlag) << cases[i].what;
    }
}

// ---- ferries ------------------------------------------------------------------------------

namespace {

// Bank 0 is at the origin and bank 1 is 10 along x. A switch word of 0 means that no switch works
// the ferry.
fixtures::LobRecord ferry(u32 kind, u32 switchIds, u8 flags = 0) {
    fixtures::LobRecord r = machine(kind, 0, 0);
    r.switchIds = switchIds;
    r.flags = flags;
    r.privateWaypoints = {{0, 0, 0}, {10, 0, 0}};
    return r;
}

}  // namespace

TEST_F(MachineTest, AFerryCrossesOnItsSwitchAndOnceBackTheSwitchSendsItNoMore) {
    // 5 units a second is 0.1 a frame, so the 10 units between the banks take about 100 frames,
    // inside the 200 that cross allows.
    game_tune.setData(458, 5.0f);
    game_tune.setData(463, 1.0f);
    file.privates = {ferry(834, 4), lever()};
    load();
    Mscobj* f = place(0);
    ASSERT_NE(place(1), nullptr);
    frame();
    EXPECT_EQ(f->state, kFerryAtBank0);
    EXPECT_FALSE(f->checkLobBaseFlagBit(kFerryFlagAtBank1));
    game.levelManager.setSwitch(4, true);
    frame(2);
    EXPECT_EQ(f->state, kFerryToBank1);
    // The flag goes up when the ferry leaves bank 0 and comes down only once it is back there.
    EXPECT_EQ(Game::fFerryBackClosed, 1u);
    // The object base moves it by its velocity; here each frame moves it by hand.
    auto cross = [&](u8 state) {
        for (int i = 0; i < 200 && f->state == state; i++) {
            const Point4d* p = f->getPosition();
            f->setPosition(p->x + f->velocity.x, p->y, p->z + f->velocity.z);
            frame();
        }
    };
    cross(kFerryToBank1);
    EXPECT_EQ(f->state, kFerryAtBank1);
    EXPECT_TRUE(f->checkLobBaseFlagBit(kFerryFlagAtBank1));
    // Exactly 10, although the ferry counts as arrived up to a unit away: on arrival it is set
    // onto the bank's own point.
    EXPECT_FLOAT_EQ(f->getPosition()->x, 10.0f);
    game.levelManager.setSwitch(4, false);
    frame(2);
    EXPECT_EQ(f->state, kFerryToBank0);
    cross(kFerryToBank0);
    EXPECT_EQ(f->state, kFerryAtBank0);
    // The mark left by the return trip. It makes the ferry ignore its switch from then on, so
    // turning switch 4 on again below leaves it at bank 0.
    EXPECT_TRUE(f->checkLobBaseFlagBit(kFerryFlagBack));
    EXPECT_EQ(Game::fFerryBackClosed, 0u);
    game.levelManager.setSwitch(4, true);
    frame(3);
    EXPECT_EQ(f->state, kFerryAtBank0) << "back once, the switch sends it no more";
}

TEST_F(MachineTest, AFerryArrivesWithinASpeedStepOrOneUnit) {
    game_tune.setData(458, 5.0f);
    file.privates = {ferry(834, 0)};
    load();
    Mscobj* f = place(0);
    // Bank 1 is at 10. A distance of exactly 1 still counts and 1.05 does not. When a frame's step
    // is longer than a unit, the step is the limit instead, so that a fast ferry cannot jump past
    // its bank: with 2.0 a frame, 1.5 away counts as there.
    const struct {
        float x;
        bool at;
    } cases[] = {{9.05f, true}, {9.0f, true}, {8.95f, false}};
    for (const auto& c : cases) {
        f->setPosition(c.x, 0.0f, 0.0f);
        EXPECT_EQ(ferryAt(f, 1), c.at) << c.x;
    }
    game_tune.setData(458, 100.0f);  // 2.0 a frame
    f->setPosition(8.5f, 0.0f, 0.0f);
    EXPECT_TRUE(ferryAt(f, 1));
}

TEST_F(MachineTest, ThePlayersWeightPitchesAndRollsTheFerryToItsLimits) {
    // The cases fit a pitch of -0.05 for each unit of z, held at 0.1, and a roll of -0.15 for each
    // unit of x, held at 0.15. So z -1 gives 0.05 and x -0.5 gives 0.075, while 10 on either axis
    // is at the limit.
    const struct {
        float x, z, tx, tz;
    } cases[] = {{0, 10, -0.1f, 0}, {0, -1, 0.05f, 0}, {10, 0, 0, -0.15f}, {-0.5f, 0, 0, 0.075f}};
    for (const auto& c : cases) {
        const Vector3d t = ferryTiltFor(Point4d(c.x, 0, c.z, 1));
        EXPECT_NEAR(t.x, c.tx, 1e-6f);
        EXPECT_NEAR(t.z, c.tz, 1e-6f);
    }
    // Halved on the model: at most 0.05 of pitch and 0.075 of roll beyond the waves.
    EXPECT_FLOAT_EQ(0.5f * std::fabs(ferryTiltFor(Point4d(0, 0, 100, 1)).x), 0.05f);
    EXPECT_FLOAT_EQ(0.5f * std::fabs(ferryTiltFor(Point4d(100, 0, 0, 1)).z), 0.075f);
}

TEST_F(MachineTest, AFerryIsRestoredFromItsRecordFlags) {
    const struct {
        u8 flags;
        u8 state;
    } cases[] = {{kFerryFlagAtBank1, kFerryAtBank1},
                 {kFerryFlagSavedBank0, kFerryToBank0},
                 {kFerryFlagSavedBank1, kFerryToBank1},
                 {kFerryFlagSavedBank1 | kFerryFlagPlayerOnBoard, kFerryToBank1}};
    for (const auto& c : cases) file.privates.push_back(ferry(834, 0, c.flags));
    load();
    for (u32 i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        Mscobj* f = place(i);
        // Only the path runs, not a whole frame, so what is checked is the state the ferry
        // restores from its record before any update can move it on.
        f->path.execute();
        EXPECT_EQ(f->state, cases[i].state) << i;
        EXPECT_EQ(f->data[2], -999.0f) << i;
        // The saved marks are used up by the restore. Left in the record, they would send the
        // ferry off again the next time it is made.
        EXPECT_FALSE(f->checkLobBaseFlagBit(kFerryFlagSavedBank0 | kFerryFlagSavedBank1 | kFerryFlagPlayerOnBoard)) << i;
        game.objManager.removeObj(f->handle);
    }
}

TEST_F(MachineTest, ADockedFerryWithoutThePlayerSavesNothingAndAMarkedOneIdles) {
    file.privates = {ferry(834, 0)};
    load();
    Mscobj* f = place(0);
    f->path.execute();
    EXPECT_EQ(f->state, kFerryAtBank0);
    // A ferry lying at a bank without the player needs nothing saved: its record already tells
    // which bank it is at. A crossing one gives back its own position and is marked with the bank
    // it is heading for.
    EXPECT_EQ(ferry_SaveToMc(f->handle, false), nullptr);
    EXPECT_FALSE(f->checkLobBaseFlagBit(kFerryFlagSavedBank0 | kFerryFlagSavedBank1));
    // Crossing, it is marked and its place handed back; marked, it idles.
    f->state = kFerryToBank1;
    EXPECT_EQ(ferry_SaveToMc(f->handle, true), f->getPosition());
    EXPECT_TRUE(f->checkLobBaseFlagBit(kFerryFlagSavedBank1 | kFerryFlagPlayerOnBoard));
    f->velocity = Vector3d(0, 0, 0);
    f->update();
    EXPECT_EQ(f->state, kFerryToBank1);
    EXPECT_EQ(f->velocity.x, 0.0f);
}

TEST_F(MachineTest, EqualBanksGiveAFerryNoSpeed) {
    fixtures::LobRecord r = ferry(834, 0);
    r.privateWaypoints = {{2, 0, 2}, {2, 0, 2}};
    file.privates = {r};
    load();
    Mscobj* f = place(0);
    // data[0] and data[1] are the speed's parts along x and z. With both banks at one point there
    // is no direction, so both must be 0 and not the result of dividing by a distance of 0.
    EXPECT_EQ(f->data[0], 0.0f);
    EXPECT_EQ(f->data[1], 0.0f);
    f->path.execute();
    EXPECT_TRUE(ferryAt(f, 1)) << "at bank 0, it is at bank 1 too";
}

TEST_F(MachineTest, TheButtonHoldsTheBigFightFerryOnlyOnItsWayOver) {
    game_tune.setData(458, 5.0f);
    game_tune.setData(468, 5.0f);
    file.privates = {ferry(837, 0), ferry(834, 0)};
    load();
    Mscobj* big = place(0);
    Mscobj* plain = place(1);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(plain, nullptr);
    // The controller is local to this test, so the pad's old pointer is put back at the end,
    // before it goes out of scope.
    alignas(64) sysController controller{};
    PadManager* savedPads = gPadManager;
    gPadManager = &game.padManager;
    Pad* pad = game.padManager.getPad(0);
    sysController* savedController = pad->controller;
    pad->controller = &controller;
    // Bank 1 is the way over and bank 0 the way back. Button value 8 stops only the kind-837
    // ferry, and only on the way over; 4 stands for any other key.
    const struct {
        const char* what;
        Mscobj* f;
        u8 bank;
        u64 buttons;
        bool moves;
    } cases[] = {{"big fight, over, held", big, 1, 8, false},  {"big fight, over, free", big, 1, 0, true},
                 {"big fight, over, other key", big, 1, 4, true}, {"big fight, back, held", big, 0, 8, true},
                 {"plain, over, held", plain, 1, 8, true},        {"plain, back, held", plain, 0, 8, true}};
    for (const auto& c : cases) {
        controller.buttons = c.buttons;
        // Cleared so that a speed left from the previous row cannot pass for movement. The ferries
        // stay at bank 0 throughout, so the rows for bank 0 show that the speed is given whatever
        // the distance left.
        c.f->velocity = Vector3d(0.0f, 0.0f, 0.0f);
        ferryMoveTo(c.f, c.bank, false);
        EXPECT_EQ(c.f->velocity.x != 0.0f, c.moves) << c.what;
    }
    pad->controller = savedController;
    gPadManager = savedPads;
}

// The player touching a ferry's model at bank 0: the plain ferry without a
// switch sets off; the big-fight ferry and one with a switch wait.
TEST_F(MachineTest, AContactSendsOnlyAPlainFerryWithoutASwitchFromBank0) {
    file.privates = {ferry(834, 0), ferry(837, 0), ferry(834, 4), lever()};
    load();
    Mscobj* ferries[3] = {place(0), place(1), place(2)};
    ASSERT_NE(place(3), nullptr);
    frame();
    Player* p = player(0.0f, 0.0f, 0.0f);
    vuduveAddTriggers(p->handle);
    const u8 expected[3] = {kFerryToBank1, kFerryAtBank0, kFerryAtBank0};
    // All three ferries lie on one spot with the player, so the contact is made by calling the
    // collision check on one model at a time. Each is first confirmed to be waiting, which shows
    // that the contacts before it did not send it off.
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(ferries[i]->state, kFerryAtBank0) << i;
        ASSERT_TRUE(collis_checkLevelObjCollision(p, ferries[i]->getEngModel())) << i;
        frame(2);
        EXPECT_EQ(ferries[i]->state, expected[i]) << i;
    }
}

TEST_F(MachineTest, EveryCrossingTimesItsCutFromTheStart) {
    // At half a unit a frame the crossing takes about 20 frames, longer than the 10 of the cut, so
    // the cut can run its full time before the ferry arrives.
    game_tune.setData(458, 25.0f);  // half a unit a frame
    game_tune.setData(463, 0.2f);   // ten frames of cut
    fixtures::LobRecord r = ferry(834, 4);
    r.cameraWaypos = 1;
    file.privates = {r, lever()};
    load();
    Mscobj* f = place(0);
    ASSERT_NE(place(1), nullptr);
    frame();
    auto cross = [&](u8 state) {
        int cutFrames = 0;
        // Goes on until the crossing and the cut are both over, so a cut that outlasts the
        // crossing is still counted in full.
        for (int i = 0; i < 200 && (f->state == state || cam->mode == kCamWaypos); i++) {
            const Point4d* p = f->getPosition();
            f->setPosition(p->x + f->velocity.x, p->y, p->z + f->velocity.z);
            frame();
            if (cam->mode == kCamWaypos) cutFrames++;
        }
        return cutFrames;
    };
    game.levelManager.setSwitch(4, true);
    frame(2);
    ASSERT_EQ(f->state, kFerryToBank1);
    const int first = cross(kFerryToBank1);
    ASSERT_EQ(f->state, kFerryAtBank1);
    game.levelManager.setSwitch(4, false);
    frame(2);
    ASSERT_EQ(f->state, kFerryToBank0);
    const int second = cross(kFerryToBank0);
    // 9 and not 10, as the cut may already have begun in the two frames before the counting
    // starts. The second crossing must reach the same number, which fails if the cut's timer is
    // not started afresh.
    EXPECT_GE(first, 9);
    EXPECT_GE(second, 9) << "the second crossing's cut lasts as long";
}

}  // namespace VORUNDEL_TEST_FILE

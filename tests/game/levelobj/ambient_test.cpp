// The ambient animals: their setup per kind, the threat tracking that every
// kind shares, the walking along their waypoint set and the far test that
// lets the object manager take them away.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "char/chrMem.h"
#include "common/sys_fixture.h"
#include "char/engObj3D.h"
#include "fixtures/demo_character.h"
#include "fixtures/lob_writer.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "host/snd.h"
#include "game/levelobj/levelobj_fixture.h"
#include "game/obj/lob_level_fixture.h"
#include "game/obj/obj_pools_fixture.h"
#include "levelobj/ambient.h"
#include "levelobj/ambient_family.h"
#include "npc/npc.h"
#include "obj/lobrecord.h"
#include "obj/objstream.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/vuduve.h"
#include "snddrv/snddrv.h"
#include "tSystem/sysSound.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Base fixture for the animals. The frame counter and tuning slot 350 are program-wide, so SetUp
// saves them before writing and TearDown puts them back. Frame 0 is a multiple of every throttle
// step, so the first character look of a test is not skipped unless the test moves the counter
// itself.
struct AmbientTest : levobjtest::LevelObjTest {
    u32 savedFrame = 0;
    float savedSlots[3] = {};
    // The arrows' models (a run on a console of its own makes its own), and
    // the bowman of the tests whose arrows have no shooter of their own.
    std::unique_ptr<levobjtest::ArrowModels> arrowModels;
    Obj3D* bowman = nullptr;
    void SetUp() override {
        LevelObjTest::SetUp();
        if (!chrGetNumFreeBuffers(10240)) chrMemCreate();
        savedFrame = game.frameCounter;
        game.frameCounter = 0;
        savedSlots[0] = game_tune.getData(350);
        game_tune.setData(350, 0.3f);
        arrowModels = std::make_unique<levobjtest::ArrowModels>();
    }
    void TearDown() override {
        game.frameCounter = savedFrame;
        game_tune.setData(350, savedSlots[0]);
        // The base teardown runs while the arrow models still exist, so arrows left alive by a
        // test do not lose their models first.
        LevelObjTest::TearDown();
        arrowModels.reset();
    }
    // The third argument is null where placedAnimal passes the kind's main thread, so an animal
    // made here runs no behaviour of its own and the test calls the ambient functions directly. It
    // also has no level record, hence no waypoint set. Returns null when the creation fails.
    static Ambient* animal(u32 kind, float x = 0.0f, float z = 0.0f) {
        Ambient* a = ambient_of(game.objManager.createObj(kObjAmbient, "ANIMAL", nullptr, kind));
        if (a) a->setPosition(x, 0.0f, z);
        return a;
    }
    // The player: a fighting character.
    static Obj3D* foe(float x, float z) {
        // Creating the character does not make it the current player: a test whose animal looks at
        // gPlayer1Handle has to set that itself. A test may make several of these, as the bowman
        // is one too.
        ObjHandle* h = game.objManager.createObj(kObjPlayer, "VUDUVE", nullptr, kObjIdPlayer);
        Obj3D* o = h ? static_cast<Obj3D*>(h->obj) : nullptr;
        if (o) o->setPosition(x, 0.0f, z);
        return o;
    }
    // An arrow in flight at (x, 0, z), shot as the player's bow shoots: let
    // go of the string and launched, its shooter still its parent. Without
    // a shooter a bowman far off shoots it.
    Obj3D* arrow(float x, float z, Obj3D* shooter = nullptr) {
        if (!shooter) {
            // The bowman is made once per test and shared by later arrows. At (500, 500) its
            // squared distance from the origin is 500000, far beyond the tests' scare distance of
            // 5. It is still a live object, so it takes a place in the list and counts for the
            // throttle.
            if (!bowman) bowman = foe(500.0f, 500.0f);
            shooter = bowman;
        }
        Player* p = static_cast<Player*>(shooter);
        if (!vuduve_nockArrow(p)) return nullptr;
        Obj3D* a = vuduve_releaseArrow(p);
        if (!a) return nullptr;
        vuduve_afterLaunch(p, a);
        // Set after the launch, so that the arrow stands where the test asked whatever position
        // nocking and launching gave it.
        a->setPosition(x, 0.0f, z);
        return a;
    }
    // Where an object stands in the live list.
    static u32 index(const Obj3D* o) {
        // Counts from 0 at the head, the same numbering scanPos and arrowScanPos use. An object
        // that is not in the list gives the list's length, not an error.
        u32 i = 0;
        for (ObjHandle* h = game.objManager.getFirstObj(); h && h != o->handle; h = obj_next(h)) i++;
        return i;
    }
};

TEST_F(AmbientTest, EachKindIsSetUpByItsRow) {
    struct Row {
        u32 kind;
        float radius, height, arrive, hp;
        u32 flags2;
    };
    // Boar: three arrows (damage 30) less one.
    const Row rows[] = {
        {kAmbientBird, 0.25f, 0.5f, 0.5f, -1.0f, 0x31000000},
        {kAmbientWeasel, 0.4f, 0.6f, 0.5f, 99999.0f, 0x31000000},
        {kAmbientBoar, 0.8f, 1.0f, 0.5f, 89.0f, 0x30000000},
        {kAmbientHummingBird, 0.125f, 0.25f, 0.15f, -1.0f, 0x31000000},
        {kAmbientFrog, 0.3f, 0.5f, 0.1f, -1.0f, 0x31000000},
        {kAmbientBaboon, 0.8f, 1.0f, 0.5f, 99999.0f, 0x30000000},
        {kAmbientPelican, 0.8f, 1.0f, 0.5f, 99999.0f, 0x30000000},
        {kAmbientSageDog0, -1.0f, -1.0f, -1.0f, -1.0f, 0x31000000},
    };
    // A negative number in a row means that value is not checked for the kind. The sage dog's row
    // therefore tests only its flags, its collision mass and the unset positions and threat.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        Ambient* a = animal(r.kind);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->setPos, kAmbientNoPos);
        EXPECT_EQ(a->prevWaypos, kAmbientNoPos);
        EXPECT_EQ(a->threat, nullptr);
        EXPECT_EQ(a->flags2 & 0x31000000u, r.flags2);
        if (r.radius > 0.0f) {
            EXPECT_FLOAT_EQ(a->collider.radius, r.radius);
            EXPECT_FLOAT_EQ(a->collider.height, r.height);
            EXPECT_FLOAT_EQ(a->arriveDist, r.arrive);
        }
        if (r.hp > 0.0f) {
            EXPECT_FLOAT_EQ(a->life.hitPoints, r.hp);
        }
        // Being heavy does not follow the flag 0x01000000: the weasel is heavy and has that bit,
        // while the boar, the baboon and the pelican are heavy without it.
        const bool heavy = r.kind == kAmbientWeasel || r.kind == kAmbientBoar || r.kind == kAmbientBaboon ||
                           r.kind == kAmbientPelican;
        EXPECT_FLOAT_EQ(a->shakeScale, heavy ? 99999.0f : 50.0f) << "collision mass";
        const bool turns = r.kind == kAmbientBird || r.kind == kAmbientHummingBird || r.kind == kAmbientPelican;
        if (turns) {
            // 0.3 is the value SetUp writes to tuning slot 350, before any animal is created.
            EXPECT_FLOAT_EQ(a->baseTurnSpeed, 0.3f);
        }
    }
    Ambient* bird = animal(kAmbientBird);
    EXPECT_EQ(bird->ambientFlags & kAmbientBackward, kAmbientBackward);
    EXPECT_FLOAT_EQ(bird->model->scaleVector.x, 2.0f);
    EXPECT_EQ(bird->colour.a, 128);
    EXPECT_EQ(bird->colour.r, bird->colour.g);
    EXPECT_EQ(bird->getEngObj3D()->lodDistance, 10);
    EXPECT_EQ(animal(kAmbientFrog)->getEngObj3D()->lodDistance, 15);
    EXPECT_EQ(animal(kAmbientHummingBird)->status & 0x140u, 0x140u);
}

TEST_F(AmbientTest, TheBowShowsOnlyWhileItsStatusIsHeld) {
    ObjHandle* p = game.objManager.createObj(kObjPlayer, "VUDUVE", nullptr, kObjIdPlayer);
    ASSERT_NE(p, nullptr);
    gPlayer1Handle = p;
    Player* player = static_cast<Player*>(static_cast<Obj3D*>(p->obj));
    Ambient* bow = animal(kAmbientBow);
    ASSERT_NE(bow, nullptr);
    EXPECT_EQ(bow->flags2 & 0x31000000u, 0x31000000u);
    // The status bit is a negative one: clear means the bow is shown. Of the six weapon statuses
    // 1, 2 and 3 show it, while 0, 4 and 5 hide it. One update is enough to follow a change in
    // either direction.
    for (u32 s : {0u, 1u, 2u, 3u, 4u, 5u}) {
        player->inventory.weaponStatus[kWeaponBow] = eWeaponStatus(s);
        bow->update();
        EXPECT_EQ((bow->status & kStatusNotDrawn) == 0, s >= 1 && s <= 3) << s;
    }
}

// ---- threats ---------------------------------------------------------------------------

TEST_F(AmbientTest, WithoutLevelObjectsOnlyCharactersAreSeen) {
    Ambient* a = animal(kAmbientWeasel);
    Obj3D* f = foe(3.0f, 0.0f);
    ASSERT_TRUE(a && f);
    // The foe stands 3 away, and 3 * 3 = 9 is under 5 * 5 = 25. The list holds the weasel at 0 and
    // the foe at 1, so scanPos ends on the foe, while arrowScanPos stays 0 because no arrow was
    // found.
    EXPECT_TRUE(ambient_checkThreatDistance(a, 5.0f));
    EXPECT_EQ(a->threat, f->handle);
    EXPECT_FLOAT_EQ(a->threatDistSqr, 9.0f);
    EXPECT_EQ(a->scanPos, 1u);
    EXPECT_EQ(a->arrowScanPos, 0u);
}

// An arrow is kept only while its squared distance shrinks. It goes from 9 to 4 and stays, then to
// 16 and is dropped, although 16 is still under 25. In the same call the bowman becomes the threat
// and the result is false: false means nothing is within the distance, not that the threat is
// null.
TEST_F(AmbientTest, AnArrowThatStopsApproachingIsDroppedInsideTheScareDistance) {
    Ambient* a = animal(kAmbientWeasel);
    Obj3D* arr = arrow(3.0f, 0.0f);
    ASSERT_TRUE(a && arr);
    ASSERT_EQ(arr->parent, bowman->handle) << "the shooter stays its parent";
    EXPECT_TRUE(ambient_checkThreatDistance(a, 5.0f));
    EXPECT_EQ(a->threat, arr->handle);
    arr->setPosition(2.0f, 0.0f, 0.0f);  // coming nearer: kept
    EXPECT_TRUE(ambient_checkThreatDistance(a, 5.0f));
    EXPECT_FLOAT_EQ(a->threatDistSqr, 4.0f);
    arr->setPosition(4.0f, 0.0f, 0.0f);  // going away, still inside 5
    EXPECT_FALSE(ambient_checkThreatDistance(a, 5.0f));
    EXPECT_NE(a->threat, arr->handle);
    EXPECT_EQ(a->threat, bowman->handle) << "the bowman is seen next, far beyond 5";
}

// An arrow on the string is no threat; shot, it is one until its flight
// ends (the arrow's hit marks its second status word).
TEST_F(AmbientTest, AnArrowIsAThreatFromItsShotUntilItsFlightEnds) {
    Ambient* a = animal(kAmbientWeasel);
    Obj3D* pl = foe(40.0f, 40.0f);
    ASSERT_TRUE(a && pl);
    Player* p = static_cast<Player*>(pl);
    Obj3D* arr = static_cast<Obj3D*>(vuduve_nockArrow(p)->obj);
    arr->setPosition(1.0f, 0.0f, 0.0f);
    EXPECT_FALSE(ambient_checkThreatDistance(a, 5.0f)) << "on the string";
    EXPECT_NE(a->threat, arr->handle);
    // The first look may have taken the player as its threat. Clearing it makes the second look
    // start fresh, so the arrow is judged by its flight alone.
    a->threat = nullptr;
    ASSERT_EQ(vuduve_releaseArrow(p), arr);
    vuduve_afterLaunch(p, arr);
    arr->setPosition(1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(ambient_checkThreatDistance(a, 5.0f)) << "in flight, its shooter its parent";
    EXPECT_EQ(a->threat, arr->handle);
    // It strikes the ground: its own trigger ends the flight.
    arr->path.execute();
    // The signal goes in between two executes: the first lets the arrow's own thread arm its
    // trigger, the second delivers the signal to it. Without the first there would be no trigger
    // to answer.
    arr->path.setSignal(kSignalGround, nullptr);
    arr->path.execute();
    ASSERT_NE(arr->flags2 & 0x1000000u, 0u);
    // Called for its side effect: measuring the distance is also what lets go of a threat whose
    // flight has ended. The returned distance is not needed here.
    ambient_getThreatDistanceSqr(a);
    EXPECT_EQ(a->threat, nullptr) << "a stopped arrow is let go";
    game.frameCounter = 1;  // no character look this frame
    EXPECT_FALSE(ambient_checkThreatDistance(a, 5.0f));
    EXPECT_NE(a->threat, arr->handle);
}

// For a baboon the result and the stored threat can speak of different objects. The player at 3
// (9, under 25) makes the result true, while the arrow at 20 stays the threat with its own 400.
// With the player at 10 (100, over 25) the result turns false and the arrow is still kept.
TEST_F(AmbientTest, ABaboonKeepsAFarArrowWhileThePlayerDecides) {
    Ambient* a = animal(kAmbientBaboon);
    Obj3D* pl = foe(3.0f, 0.0f);
    Obj3D* arr = arrow(20.0f, 0.0f, pl);
    ASSERT_TRUE(a && arr && pl);
    gPlayer1Handle = pl->handle;
    EXPECT_TRUE(ambient_checkThreatDistance(a, 5.0f));
    EXPECT_EQ(a->threat, arr->handle);
    EXPECT_FLOAT_EQ(a->threatDistSqr, 400.0f) << "the player's distance is not stored";
    pl->setPosition(10.0f, 0.0f, 0.0f);
    EXPECT_FALSE(ambient_checkThreatDistance(a, 5.0f));
    EXPECT_EQ(a->threat, arr->handle);
}

TEST_F(AmbientTest, TheCharacterPassIsThrottledByTheLiveObjects) {
    struct Case {
        u32 live, ordinal, step;
    };
    // The step is the number of frames between looks, and it shrinks as the list grows: 4 for one
    // or two live objects, 3 for three to six, 2 for seven to ten, and 1 for the cases from 11 up.
    // The two cases with an ordinal other than 0 come out one higher: {2, 1} gives 5, and {11, 3}
    // gives 2, not 4.
    const Case cases[] = {{1, 0, 4}, {2, 0, 4},  {3, 0, 3}, {6, 0, 3},  {7, 0, 2},
                          {10, 0, 2}, {11, 0, 1}, {40, 0, 1}, {2, 1, 5}, {11, 3, 2}};
    for (const Case& c : cases) EXPECT_EQ(ambient_threatThrottle(c.live, c.ordinal), c.step) << c.live;
    // Two live objects: only every fourth frame looks.
    Ambient* a = animal(kAmbientWeasel);
    foe(1.0f, 0.0f);
    game.frameCounter = 2;
    EXPECT_FALSE(ambient_checkThreatDistance(a, 5.0f));
    EXPECT_EQ(a->threat, nullptr);
    game.frameCounter = 4;
    EXPECT_TRUE(ambient_checkThreatDistance(a, 5.0f));
}

TEST_F(AmbientTest, BirdsSeeTheRavenOnlyOnItsWayToAPerchOrOnIt) {
    ObjHandle* r = game.objManager.createObj(kObjSpirit, "RAVEN", nullptr, kObjIdRaven);
    ASSERT_NE(r, nullptr);
    Spirit* raven = static_cast<Spirit*>(static_cast<Obj3D*>(r->obj));
    raven->life.init(1.0f);
    raven->setPosition(1.0f, 0.0f, 0.0f);
    Ambient* bird = animal(kAmbientBird);
    Ambient* weasel = animal(kAmbientWeasel);
    for (u32 s = 0; s <= 11; s++) {
        raven->state = eRavenState(s);
        // Both threats and the frame counter are reset for each state, so no result depends on
        // what was tracked in the state before. The raven stays 1 away throughout, well inside 5,
        // so only its state and the kind of the animal decide: the bird reacts in states 2 and 7,
        // the weasel in none.
        bird->threat = weasel->threat = nullptr;
        game.frameCounter = 0;
        EXPECT_EQ(ambient_checkThreatDistance(bird, 5.0f), s == 2 || s == 7) << s;
        EXPECT_FALSE(ambient_checkThreatDistance(weasel, 5.0f)) << s;
    }
}

TEST_F(AmbientTest, AResumeIndexPastTheShrunkListWalksTheWholeList) {
    Ambient* a = animal(kAmbientWeasel);
    Obj3D* first = arrow(30.0f, 0.0f);
    Obj3D* second = arrow(2.0f, 0.0f);
    ASSERT_TRUE(a && first && second);
    a->threat = first->handle;
    a->threatDistSqr = 900.0f;
    // Both resume positions are forced out of step with the list, which has far fewer than 40
    // objects. The search must then start again at the head instead of finding nothing, and reach
    // the second arrow at 2 (4, under 25) in place of the tracked one at 30.
    a->arrowScanPos = 1;
    a->scanPos = 40;  // the list was longer once
    EXPECT_TRUE(ambient_checkThreatDistance(a, 5.0f));
    EXPECT_EQ(a->threat, second->handle);
    EXPECT_EQ(a->arrowScanPos, index(second));
}

// With an arrow tracked, the arrow pass resumes after `scanPos`, not after
// the tracked arrow's own index: the first other arrow met from there wins.
TEST_F(AmbientTest, TheArrowPassResumesAfterTheScanPosition) {
    Ambient* a = animal(kAmbientWeasel);
    Obj3D* arrows[3] = {arrow(3.0f, 0.0f), arrow(2.0f, 0.0f), arrow(40.0f, 0.0f)};
    ASSERT_TRUE(a && arrows[0] && arrows[1] && arrows[2]);
    struct Case {
        int resumeAfter, wins;
    };
    // The order of the list decides, not the nearest arrow. Resuming after arrow 0 meets arrow 1
    // first. Resuming after arrow 1 passes the tracked arrow 2, wraps to the head and takes arrow
    // 0, although arrow 1 is nearer (4 against 9).
    const Case cases[] = {{0, 1}, {1, 0}};  // the far arrow 2 is tracked in both
    for (const Case& c : cases) {
        a->threat = arrows[2]->handle;
        a->threatDistSqr = 1600.0f;
        a->arrowScanPos = index(arrows[2]);
        a->scanPos = index(arrows[c.resumeAfter]);
        game.frameCounter = 0;
        ambient_checkThreatDistance(a, 5.0f);
        EXPECT_EQ(a->threat, arrows[c.wins]->handle) << c.resumeAfter;
        EXPECT_EQ(a->arrowScanPos, index(arrows[c.wins])) << c.resumeAfter;
    }
}

TEST_F(AmbientTest, ADeadOrStuckThreatIsLetGoButMeasured) {
    Ambient* a = animal(kAmbientWeasel);
    Obj3D* arr = arrow(0.0f, 0.0f);
    // From the origin the XZ part is 1 + 4 = 5 and the height part 3 * 3 = 9. The result is the
    // larger of the two, not their sum of 14.
    arr->setPosition(1.0f, 3.0f, 2.0f);
    a->threat = arr->handle;
    EXPECT_FLOAT_EQ(ambient_getThreatDistanceSqr(a), 9.0f) << "the larger of XZ and height";
    EXPECT_EQ(a->threat, arr->handle);
    // It strikes a wall and stops there.
    arr->path.execute();
    arr->path.setSignal(kSignalWall, nullptr);
    arr->path.execute();
    // The call that lets go of the threat still returns the distance it measured to it. A caller
    // that needs a live threat has to look at a->threat afterwards and not at the number.
    EXPECT_FLOAT_EQ(ambient_getThreatDistanceSqr(a), 9.0f);
    EXPECT_EQ(a->threat, nullptr);
}

// ---- waypoints -------------------------------------------------------------------------

fixtures::LobWaypoint point(float x, float z, std::vector<u16> links = {}, std::vector<u16> dests = {}) {
    fixtures::LobWaypoint w;
    w.x = x;
    w.z = z;
    w.links = std::move(links);
    w.dests = std::move(dests);
    return w;
}

// subset1 and saved are positions in the list, not waypoint numbers; with the list 0 to 4 the two
// happen to agree. A subset1 of 3 splits that list into positions 0 to 2 and 3 to 4, while 0 means
// there is no second subset.
fixtures::LobRecord placed(u32 kind, std::vector<s32> list, u8 subset1, u16 saved) {
    fixtures::LobRecord r;
    r.kind = kind;
    r.waypointSet = 0;
    r.waypointList = std::move(list);
    r.subsetStarts[0] = subset1;
    r.savedPos = saved;
    return r;
}

// Adds a small waypoint world and animals made from level records, so that their saved position,
// subsets and main thread are in play.
struct AmbientWayTest : AmbientTest {
    // Waypoints 0-2 along x near the origin, 3 and 4 far off (linked; 0 goes
    // toward 3 by way of 1).
    fixtures::LobFile world() {
        fixtures::LobFile f;
        // Links and destinations go in pairs: link i is the next hop toward destination i.
        // Waypoint 0 has the links 1, 1 for the destinations 1, 3, so both journeys start by way
        // of waypoint 1. A test may change the returned file before it builds its Level from it.
        f.waypoints = {point(0, 0, {1, 1}, {1, 3}), point(2, 0, {0, 2}), point(4, 0, {1, 3}), point(50, 0, {2, 4}),
                       point(52, 0, {3})};
        return f;
    }
    Ambient* placedAnimal(objtest::Level& level, u32 envId) {
        // The object manager's creation with the record (the kinds' files are
        // not on this disc).
        envLevelObjectBase* r = level.record(envId);
        const u32 kind = lob_kind(r);
        ObjHandle* h = game.objManager.createObj(kObjAmbient, "ANIMAL", ambientMainThread(kind), kind, nullptr, r);
        if (!h) return nullptr;
        // obj_initLobBase is given only the handle, so the record, its id and its kind have to be
        // stored in the object before the call.
        h->obj->envId = static_cast<s32>(envId);
        h->obj->lobBase = r;
        h->obj->lobKind = 2;
        obj_initLobBase(h);
        return ambient_of(h);
    }
};

TEST_F(AmbientWayTest, ACreatureStartsAtItsSavedSetPosition) {
    fixtures::LobFile w = world();
    w.enemies = {placed(kAmbientBird, {0, 1, 2, 3, 4}, 3, 1)};
    objtest::Level level(w, fixtures::LobFile{});
    Ambient* a = placedAnimal(level, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->wayposSet.posCnt, 5);
    EXPECT_EQ(a->wayposSet.subsetCnt, 2);
    // Saved position 1 is list entry 1, waypoint 1 at x = 2. Current, destination and previous
    // waypoint all start there, so no journey is under way, unlike an animal without a record,
    // whose previous waypoint is kAmbientNoPos.
    EXPECT_EQ(a->currWaypos, 1);
    EXPECT_EQ(a->destWaypos, 1);
    EXPECT_EQ(a->prevWaypos, 1);
    EXPECT_FLOAT_EQ(a->getPosition()->x, 2.0f);
    EXPECT_EQ(a->path.mainThread != nullptr, true);
}

TEST_F(AmbientWayTest, HeadingForASubsetSavesItsStartUnlessTheKindKeepsIt) {
    fixtures::LobFile w = world();
    w.enemies = {placed(kAmbientBird, {0, 1, 2, 3, 4}, 3, 0), placed(kAmbientBaboon, {0, 1, 2, 3, 4}, 3, 0),
                 placed(kAmbientBird, {0, 1, 2}, 0, 0)};
    objtest::Level level(w, fixtures::LobFile{});
    Ambient* bird = placedAnimal(level, 0);
    Ambient* baboon = placedAnimal(level, 1);
    Ambient* lone = placedAnimal(level, 2);
    ASSERT_TRUE(bird && baboon && lone);
    // Subset 1 starts at list position 3, and that is stored in setPos at once for both kinds. The
    // record differs: the bird's changes to 3 immediately, the baboon's stays at 0. The
    // destination is waypoint 3, yet the target is only the next hop, waypoint 1 at x = 2.
    EXPECT_TRUE(ambient_gotoWayposSubset(bird->handle, 1));
    EXPECT_EQ(bird->setPos, 3);
    EXPECT_EQ(lob_ambientStart(level.record(0)), 3);
    EXPECT_EQ(bird->destWaypos, 3);
    EXPECT_EQ(bird->currWaypos, 1) << "the next hop from waypoint 0 toward 3";
    EXPECT_FLOAT_EQ(bird->targetPos.x, 2.0f);
    EXPECT_TRUE(ambient_gotoWayposSubset(baboon->handle, 1));
    EXPECT_EQ(baboon->setPos, 3);
    EXPECT_EQ(lob_ambientStart(level.record(1)), 0) << "a baboon writes it on arrival";
    EXPECT_FALSE(ambient_gotoWayposSubset(lone->handle, 1)) << "a set of one subset";
    // The set has subsets 0 and 1, so a request for subset 4 is refused.
    EXPECT_FALSE(ambient_gotoWayposSubset(bird->handle, 4));
}

TEST_F(AmbientWayTest, TheNextWaypointStepsWithinTheSubset) {
    fixtures::LobFile w = world();
    w.enemies = {placed(kAmbientBird, {0, 1, 2, 3, 4}, 3, 1), placed(kAmbientWeasel, {0, 1, 2, 3, 4}, 3, 1)};
    objtest::Level level(w, fixtures::LobFile{});
    Ambient* bird = placedAnimal(level, 0);
    Ambient* weasel = placedAnimal(level, 1);
    ASSERT_TRUE(bird && weasel);
    // Both animals start at position 1 of subset 0, so only the direction of their kind separates
    // them: the bird goes back to 0 and the weasel on to 2, waypoint 2 at x = 4. The bird's new
    // position also goes into its record.
    EXPECT_TRUE(ambient_gotoNextWaypos(bird->handle));
    EXPECT_EQ(bird->setPos, 0) << "birds step backward";
    EXPECT_EQ(bird->currWaypos, 0);
    EXPECT_EQ(lob_ambientStart(level.record(0)), 0);
    EXPECT_TRUE(ambient_gotoNextWaypos(weasel->handle));
    EXPECT_EQ(weasel->setPos, 2);
    EXPECT_EQ(weasel->destWaypos, 2);
    EXPECT_FLOAT_EQ(weasel->targetPos.x, 4.0f);
}

TEST_F(AmbientWayTest, OneWaypointInsideTheBoxKeepsTheCreature) {
    fixtures::LobFile w = world();
    w.enemies = {placed(kAmbientBird, {0, 1, 2, 3, 4}, 3, 3)};
    objtest::Level level(w, fixtures::LobFile{});
    Ambient* a = placedAnimal(level, 0);
    ASSERT_NE(a, nullptr);
    // True means the creature may be taken away, which needs both the creature and its waypoints
    // outside the box. The first box holds waypoint 0 although the creature is 50 away. The
    // second, around x = -20, holds neither. In the third the creature stands at the centre.
    a->setPosition(50.0f, 0.0f, 0.0f);
    Point4d centre(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_FALSE(checkAmbientFarWaypoints(a->handle, &centre, 1.0f, 1.0f)) << "waypoint 0 lies inside";
    centre = Point4d(-20.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(checkAmbientFarWaypoints(a->handle, &centre, 10.0f, 1.0f));
    centre = Point4d(50.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_FALSE(checkAmbientFarWaypoints(a->handle, &centre, 0.5f, 0.5f)) << "the creature itself inside";
}

TEST_F(AmbientTest, WalkHeightReachesTheTargetAsItArrives) {
    Ambient* a = animal(kAmbientWeasel);
    a->targetPos = Point4d(4.0f, 0.2f, 0.0f, 1.0f);
    // The leg's length is taken in the XZ plane: 4, without the 0.2 of height. Its inverse, 0.25,
    // is stored along with it.
    ambient_beginLeg(a);
    EXPECT_FLOAT_EQ(a->walkDist, 4.0f);
    EXPECT_FLOAT_EQ(a->walkDistInv, 0.25f);
    ASSERT_NE(a->model, nullptr);
    a->model->velocity = Vector4d(0.1f, 0.0f, 0.0f, 1.0f);  // the last frame's root motion
    a->ambientFlags = kAmbientBlocked | kAmbientHeadingBack | kAmbientFleeing;
    EXPECT_TRUE(ambient_computeWalkY(a));
    // At 0.1 a frame the leg of 4 takes 40 frames, so the climb of 0.2 is spread as 0.005 a frame.
    // With a target height of 100 the same sum gives 2.5, which is cut to 0.16. The call also
    // clears the blocked and heading-back flags but leaves the fleeing flag alone.
    EXPECT_FLOAT_EQ(a->velocity.y, 0.2f / 40.0f);
    EXPECT_EQ(a->ambientFlags, kAmbientFleeing);
    a->targetPos.y = 100.0f;
    ambient_computeWalkY(a);
    EXPECT_FLOAT_EQ(a->velocity.y, 0.16f) << "clamped";
    a->model->velocity = Vector4d(0.0f, 0.0f, 0.0f, 1.0f);
    // The object's own velocity is set on purpose: the model's root motion alone decides whether
    // the animal walks, so the result is false in spite of the 0.1 here.
    a->velocity = Vector3d(0.1f, 0.0f, 0.0f);
    EXPECT_FALSE(ambient_computeWalkY(a)) << "the model standing still";
}

}  // namespace

namespace {

// ---- birds -----------------------------------------------------------------------------

struct BirdTest : AmbientWayTest {
    float savedBird[3] = {};
    void SetUp() override {
        AmbientWayTest::SetUp();
        for (unsigned i = 0; i < 3; i++) savedBird[i] = game_tune.getData(351 + i);
        game_tune.setData(352, 5.0f);  // scare distance
        game_tune.setData(353, 10.0f);  // alarm distance
    }
    void TearDown() override {
        for (unsigned i = 0; i < 3; i++) game_tune.setData(351 + i, savedBird[i]);
        AmbientWayTest::TearDown();
    }
    // One frame of the animal: its update, then its signals and threads.
    static void frame(Ambient* a) {
        a->update();
        a->path.execute();
    }
};

// The bird is placed at waypoint 0 with the player 1 away. The first frame only arms the trigger,
// so the take-off is awaited for up to four frames. It then heads for subset 1, list position 3,
// and the first hop is again waypoint 1.
TEST_F(BirdTest, ABirdScaredByThePlayerCallsAndFliesForTheOtherSubset) {
    fixtures::LobFile w = world();
    w.enemies = {placed(kAmbientBird, {0, 1, 2, 3, 4}, 3, 0)};
    objtest::Level level(w, fixtures::LobFile{});
    Ambient* a = placedAnimal(level, 0);
    Obj3D* pl = foe(1.0f, 0.0f);
    ASSERT_TRUE(a && pl);
    gPlayer1Handle = pl->handle;
    clearHeard();
    // The main thread arms the trigger; a threat that stands still is seen
    // again every other look.
    for (int i = 0; i < 4 && a->anim != 5u; i++) frame(a);
    EXPECT_TRUE(heard(262));
    EXPECT_EQ(a->anim, 5u) << "taking off";
    EXPECT_EQ(a->setPos, 3);
    EXPECT_EQ(a->wayposSet.getCurrSubset(lob_ambientStart(level.record(0))), 1) << "the saved position";
    EXPECT_EQ(a->destWaypos, 3);
    EXPECT_EQ(a->prevWaypos, 1) << "the first hop toward it";
}

TEST_F(BirdTest, ABirdAlarmedByABirdTakesOffSilently) {
    fixtures::LobFile w = world();
    w.enemies = {placed(kAmbientBird, {0, 1, 2, 3, 4}, 3, 0), placed(kAmbientBird, {0, 1, 2, 3, 4}, 3, 2)};
    objtest::Level level(w, fixtures::LobFile{});
    Ambient* scared = placedAnimal(level, 0);
    Ambient* other = placedAnimal(level, 1);
    Obj3D* pl = foe(1.0f, -3.0f);
    ASSERT_TRUE(scared && other && pl);
    gPlayer1Handle = pl->handle;
    // The second bird must have its trigger armed before the first one takes off, or it would have
    // nothing to answer the alarm with.
    frame(other);  // armed
    for (int i = 0; i < 4 && scared->anim != 5u; i++) frame(scared);
    ASSERT_EQ(scared->anim, 5u);
    // At (1, -3) the player is also within 5 of the second bird at x = 4 (9 + 9 = 18, under 25),
    // so it has to leave before that bird is updated again. What remains is the first bird taking
    // off about 4 away, inside the alarm distance of 10.
    pl->setPosition(1.0f, 0.0f, -300.0f);  // the player is gone
    clearHeard();
    // The frame is split in two here to see the handover: update raises the fleeing flag, then the
    // path's trigger starts the take-off and clears the flag again.
    other->update();
    EXPECT_EQ(other->ambientFlags & kAmbientFleeing, kAmbientFleeing);
    other->path.execute();
    EXPECT_EQ(other->anim, 5u);
    EXPECT_FALSE(heard(262)) << "no take-off call";
    EXPECT_EQ(other->ambientFlags & kAmbientFleeing, 0u);
}

// The list is one subset, so there is nowhere to flee to. The bird then gives up its trigger and
// no longer reacts, where a baboon in the same place keeps its triggers.
TEST_F(BirdTest, ABirdWithoutASecondSubsetStaysAndStopsListening) {
    fixtures::LobFile w = world();
    w.enemies = {placed(kAmbientBird, {0, 1, 2}, 0, 0)};
    objtest::Level level(w, fixtures::LobFile{});
    Ambient* a = placedAnimal(level, 0);
    Obj3D* pl = foe(1.0f, 0.0f);
    ASSERT_TRUE(a && pl);
    gPlayer1Handle = pl->handle;
    for (int i = 0; i < 4; i++) frame(a);
    EXPECT_NE(a->anim, 5u);
    EXPECT_EQ(a->path.triggersInUse(), 0u) << "the run-away trigger is gone";
}

}  // namespace

namespace {

TEST_F(BirdTest, APelicanIgnoresTheSwordButFleesAnArrow) {
    fixtures::LobFile w = world();
    w.enemies = {placed(kAmbientPelican, {0, 1, 2, 3, 4}, 3, 0)};
    objtest::Level level(w, fixtures::LobFile{});
    Ambient* a = placedAnimal(level, 0);
    Obj3D* pl = foe(40.0f, 40.0f);  // far beyond the scare distance
    ASSERT_TRUE(a && pl);
    gPlayer1Handle = pl->handle;
    frame(a);  // armed
    // The handle sent with the hit signal tells the animal what struck it: the player's own handle
    // stands for the sword, an arrow's handle for a shot. The player is some 56 away, so distance
    // cannot cause a flight here.
    a->path.setSignal(kSignalHit, pl->handle);
    frame(a);
    EXPECT_EQ(a->setPos, kAmbientNoPos) << "the sword: no flight";
    EXPECT_EQ(a->ambientFlags & kAmbientFleeing, 0u);
    Obj3D* arr = arrow(1.0f, 0.0f, pl);
    a->path.setSignal(kSignalHit, arr->handle);
    clearHeard();
    frame(a);
    // Until this flight setPos was still kAmbientNoPos. It now holds position 3, while the record
    // keeps 0 until the landing.
    EXPECT_EQ(a->setPos, 3) << "an arrow: off to subset 1";
    EXPECT_EQ(a->ambientFlags & kAmbientFleeing, kAmbientFleeing);
    EXPECT_EQ(a->anim, 11u);
    EXPECT_TRUE(heard(500));
    EXPECT_EQ(lob_ambientStart(level.record(0)), 0) << "a pelican saves its place on landing";
}

}  // namespace

namespace {

TEST_F(AmbientTest, AFrogRarelyMovesOnBeforeTwoCroaks) {
    Ambient* frog = animal(kAmbientFrog);
    ASSERT_NE(frog, nullptr);
    EXPECT_EQ(frog->data[0], 0.0f);
    // Sets the croak count and returns the share of 4000 rolls that say move on. The rolls are
    // random, so the limits lie far from the expected shares: 2 % is about 80 hits against a limit
    // of 240, and 21.6 % about 864 against a limit of 480.
    auto rate = [frog](float croaks) {
        frog->data[0] = croaks;
        int n = 0;
        for (int i = 0; i < 4000; i++) n += frog_rollMoveOn(frog) ? 1 : 0;
        return static_cast<float>(n) / 4000.0f;
    };
    EXPECT_LT(rate(0.0f), 0.06f);  // 2 %
    EXPECT_LT(rate(1.0f), 0.06f);
    EXPECT_GT(rate(2.0f), 0.12f);  // 21.6 %
}

}  // namespace

namespace {

// ---- boar, baboon, weasel, fish, humming bird, sage dogs -------------------------------

struct KindTest : BirdTest {
    float savedScares[4] = {};
    static constexpr unsigned kScares[4] = {360, 370, 390, 395};
    GameDebugSwitches savedSwitches{};
    void SetUp() override {
        BirdTest::SetUp();
        for (unsigned i = 0; i < 4; i++) {
            savedScares[i] = game_tune.getData(kScares[i]);
            game_tune.setData(kScares[i], 5.0f);
        }
        // The switches as the game's start leaves them (the creatures choose their actions).
        savedSwitches = game.debug;
        game.debug.reset();
    }
    void TearDown() override {
        game.debug = savedSwitches;
        for (unsigned i = 0; i < 4; i++) game_tune.setData(kScares[i], savedScares[i]);
        BirdTest::TearDown();
    }
    // Unlike foe, this also makes the character the current player through gPlayer1Handle. A null
    // result leaves the old handle in place.
    Obj3D* player(float x, float z) {
        Obj3D* pl = foe(x, z);
        if (pl) gPlayer1Handle = pl->handle;
        return pl;
    }
    // On the creatures' disc the object manager makes the animal from its
    // record with the kind's character file.
    Ambient* placedAnimal(objtest::Level& level, u32 envId) {
        if (!objtest::onEnemyDiscRun()) return AmbientWayTest::placedAnimal(level, envId);
        envLevelObjectBase* r = level.record(envId);
        ObjHandle* h = game.objManager.createEnvCharacter(2, r);
        if (!h) return nullptr;
        h->obj->envId = static_cast<s32>(envId);
        h->obj->lobBase = r;
        h->obj->lobKind = 2;
        obj_initLobBase(h);
        return ambient_of(h);
    }
    // The baboon's, the boar's and the fish's character files: the first
    // ruins enemy's figure with the animations these kinds play that it
    // lacks (it has 0, 2, 3 and 4), each run or walk a still pose, so that
    // a creature that runs stays where it is unless the test moves it.
    static std::vector<fixtures::WadFile> creatureFiles() {
        using fixtures::DemoReaction;
        const std::vector<DemoReaction> more = {{1, "run", 16, fixtures::kDemoLieBack, 0},
                                                {5, "flight", 16, fixtures::kDemoLieBack, 0},
                                                {7, "hit", 12, fixtures::kDemoStagger, 0},
                                                {8, "walk", 16, fixtures::kDemoLieBack, 0}};
        const std::vector<u8> body = fixtures::writeChr(fixtures::demoEnemyWithReactions("ruins1", more)).bytes;
        std::vector<u8> texture;
        for (const fixtures::WadFile& f : fixtures::demoEnemyWadFiles())
            if (f.name.find("_tex0.at") != std::string::npos) texture = f.bytes;
        std::vector<fixtures::WadFile> files;
        // All four kinds get the same body, and the texture keeps the ruins1 name because the
        // figure was written under that name. The kinds therefore differ in behaviour only, not in
        // their animations.
        for (const std::string dir : {"baboon", "boar", "koifish", "bird"}) {
            files.push_back({"characters\\" + dir + "\\simple.nim", body});
            files.push_back({"characters\\" + dir + "\\ruins1_tex0.at", texture});
        }
        return files;
    }
    // Runs fn on the console with the creatures' files on the disc, the
    // pools made afresh (the arrows' models in its resource table).
    void onCreatureDisc(const std::function<void()>& fn) {
        // The outer arrow models must go before the pools are made afresh, and the inner ones
        // before the console run ends. None are left afterwards, so a test has to shoot its arrows
        // inside fn. A failed ASSERT in fn returns from fn alone, so the inner reset still runs.
        arrowModels.reset();
        EXPECT_EQ(objtest::onEnemyDisc(
                      [&] {
                          objtest::freshPools();
                          if (!chrGetNumFreeBuffers(10240)) chrMemCreate();
                          arrowModels = std::make_unique<levobjtest::ArrowModels>();
                          fn();
                          arrowModels.reset();
                      },
                      {}, creatureFiles()),
                  0);
    }
    // One frame of the object manager: the models' animations, the
    // updates, then the signals and threads.
    static void worldFrame() { game.objManager.updateAllObj(); }
};

// Placed in subset 0 with the player far away, then the player steps next
// to it: whether it leaves for subset 1 within a few frames.
bool fleesWhenNear(KindTest& k, u32 kind) {
    fixtures::LobFile w = k.world();
    w.enemies = {placed(kind, {0, 1, 2, 3, 4}, 3, 0)};
    objtest::Level level(w, fixtures::LobFile{});
    Ambient* a = k.placedAnimal(level, 0);
    Obj3D* pl = k.player(-300.0f, 0.0f);
    if (!a || !pl) return false;
    // The player is 300 away during these frames, so arming the triggers cannot itself start a
    // flight.
    for (int i = 0; i < 2; i++) KindTest::frame(a);  // the main thread arms its triggers
    pl->setPosition(1.0f, 0.0f, 0.0f);
    for (u32 i = 0; i < 12 && a->setPos != 3; i++) {
        // Here the counter is advanced by hand, because the character look is throttled: with two
        // live objects it happens on frames 0, 4 and 8 of the twelve.
        game.frameCounter = i;
        KindTest::frame(a);
    }
    // The flight heads for list position 3. The record must agree with the kind: already 3 where
    // the kind saves its position on departure, still 0 where it saves on arrival, as the baboon
    // does.
    return a->setPos == 3 && lob_ambientStart(level.record(0)) == (a->savesSetPos() ? 3 : 0);
}

TEST_F(KindTest, AScaredFishSwimsForTheOtherSubset) { EXPECT_TRUE(fleesWhenNear(*this, kAmbientFish)); }
TEST_F(KindTest, AScaredHummingBirdFliesForTheOtherSubset) {
    EXPECT_TRUE(fleesWhenNear(*this, kAmbientHummingBird));
}
// A bird in the air carries its sounds along with the camera, as one on
// the ground does: scared off, the humming bird flies with its buzz's
// volume and pan still sent to the sound driver every frame.
constexpr u32 kSndSetVolPan = 27;  // the driver's command that sets a sound's volume and pan

TEST_F(KindTest, AHummingBirdInTheAirStillCarriesItsSound) {
    fixtures::LobFile w = world();
    w.enemies = {placed(kAmbientHummingBird, {0, 1, 2, 3, 4}, 3, 0)};
    objtest::Level level(w, fixtures::LobFile{});
    Ambient* a = placedAnimal(level, 0);
    Obj3D* pl = player(-300.0f, 0.0f);
    ASSERT_TRUE(a && pl);
    for (int i = 0; i < 2; i++) frame(a);
    pl->setPosition(1.0f, 0.0f, 0.0f);
    // Waits for the flying animation before any sound is set up, so that the update measured below
    // is one made in the air.
    for (u32 i = 0; i < 40 && a->anim != 3u; i++) {
        game.frameCounter = i;
        frame(a);
    }
    ASSERT_EQ(a->anim, 3u) << "flying";
    u32 sent = 0;
    EXPECT_EQ(systest::runOnConsole([&] {
                  host::sndDriverLoaded(nullptr);
                  sysSoundSystem ss;
                  ss.InitSoundSystem();
                  // Its buzz playing: a sound record the driver has answered.
                  constexpr int kBuzz = 7;
                  ss.GetSoundHandle(kBuzz)->driverHandle = 0x5A5A;
                  a->addSoundHandle(kBuzz, 264);
                  // Empties the command queue first, so that commands left from starting the sound
                  // system and adding the sound are not counted. One update follows, the queue is
                  // emptied again, and the difference is what that single update sent: one command
                  // for one sound.
                  while (snd_FlushSoundCommands()) {
                  }
                  const u32 before = host::sndCommandsServed(kSndSetVolPan);
                  a->update();
                  while (snd_FlushSoundCommands()) {
                  }
                  sent = host::sndCommandsServed(kSndSetVolPan) - before;
                  // The sound is dropped while its system still exists, since the animal outlives
                  // the local ss.
                  a->stopAllSounds();
                  ss.DestroySoundSystem();
              }),
              0);
    EXPECT_EQ(sent, 1u);
}

TEST_F(KindTest, AScaredBaboonRunsForTheOtherSubset) { EXPECT_TRUE(fleesWhenNear(*this, kAmbientBaboon)); }
// The weasel does notice a character within the distance, as the threat tests show, but it has no
// flight to answer with.
TEST_F(KindTest, TheWeaselNeverFlees) { EXPECT_FALSE(fleesWhenNear(*this, kAmbientWeasel)); }

TEST_F(KindTest, ABaboonFleesAnyHitAndCriesOutWhenHitAgain) {
    onCreatureDisc([&] {
        fixtures::LobFile w = world();
        w.enemies = {placed(kAmbientBaboon, {0, 1, 2, 3, 4}, 3, 0)};
        objtest::Level level(w, fixtures::LobFile{});
        Ambient* a = placedAnimal(level, 0);
        Obj3D* pl = player(40.0f, 40.0f);
        ASSERT_TRUE(a && pl);
        frame(a);
        clearHeard();
        // For a baboon the player's hit is enough, where a pelican needs an arrow. The player
        // stands far beyond the scare distance, so the signal alone starts the flight.
        a->path.setSignal(kSignalHit, pl->handle);
        frame(a);
        EXPECT_EQ(a->ambientFlags & kAmbientFleeing, kAmbientFleeing);
        EXPECT_EQ(a->anim, 1u) << "running";
        EXPECT_EQ(a->setPos, 3);
        EXPECT_EQ(a->prevWaypos, 0) << "the waypoint it left";
        EXPECT_EQ(lob_ambientStart(level.record(0)), 0) << "written on arrival";
        EXPECT_TRUE(heard(319));
        clearHeard();
        // A second hit on the run brings only the cry: the target position stays 3 and no new
        // flight is chosen.
        a->path.setSignal(kSignalHit, pl->handle);
        frame(a);
        EXPECT_TRUE(heard(319)) << "hit again while fleeing";
        EXPECT_EQ(a->setPos, 3);
    });
}

TEST_F(KindTest, ABaboonWithoutSecondaryWaypointsStays) {
    fixtures::LobFile w = world();
    w.enemies = {placed(kAmbientBaboon, {0, 1, 2}, 0, 0)};
    objtest::Level level(w, fixtures::LobFile{});
    Ambient* a = placedAnimal(level, 0);
    Obj3D* pl = player(40.0f, 40.0f);
    ASSERT_TRUE(a && pl);
    frame(a);
    const u16 at = a->currWaypos;
    a->path.setSignal(kSignalHit, pl->handle);
    frame(a);
    // With one subset there is no flight, and the baboon's place and current waypoint are
    // unchanged. Its two triggers stay armed, so a later hit is still answered.
    EXPECT_EQ(a->ambientFlags & kAmbientFleeing, 0u);
    EXPECT_EQ(a->setPos, 0) << "still its saved place";
    EXPECT_EQ(a->currWaypos, at);
    EXPECT_EQ(a->path.triggersInUse(), 2u) << "it keeps listening";
}

// Stuck on its flight (its run is a still pose), the baboon runs back toward
// the waypoint it left and turns for the other end after six cycles of the
// run.
TEST_F(KindTest, ABlockedBaboonSwitchesEndsAfterSixCycles) {
    onCreatureDisc([&] {
        fixtures::LobFile w = world();
        w.enemies = {placed(kAmbientBaboon, {0, 1, 2, 3, 4}, 3, 0)};
        objtest::Level level(w, fixtures::LobFile{});
        Ambient* a = placedAnimal(level, 0);
        Obj3D* pl = player(40.0f, 40.0f);
        ASSERT_TRUE(a && pl);
        worldFrame();
        // Waypoints 0 and 1 are at x = 0 and x = 2 on the axis, so from (1, 3) each is about 3.2
        // away, well over the baboon's arrival distance of 0.5. Neither can count as reached while
        // the still pose holds it in place.
        a->setPosition(1.0f, 0.0f, 3.0f);  // between its waypoints, far from both
        a->path.setSignal(kSignalHit, pl->handle);
        int n = 0;
        for (; n < 20 && !(a->ambientFlags & kAmbientRunningAround); n++) worldFrame();
        ASSERT_EQ(a->ambientFlags & kAmbientRunningAround, kAmbientRunningAround);
        EXPECT_EQ(a->ambientFlags & kAmbientHeadingBack, kAmbientHeadingBack);
        EXPECT_FLOAT_EQ(a->targetPos.x, 0.0f) << "back toward waypoint 0";
        // Half of the 16-frame run, the middle that the cycle count below is measured against.
        EXPECT_EQ(a->runHalfFrames, 8u);
        // A cycle is counted each time the frame crosses the run's middle
        // one way and then the other: two a loop of the 16-frame run, which
        // lasts 26.7 game frames at 30 frames a second.
        u32 most = 0;
        int n2 = 0;
        for (; n2 < 400 && (a->ambientFlags & kAmbientHeadingBack); n2++) {
            // The cycle count sits above the two lowest bits of runCycles, hence the shift. It is
            // read before each frame, so the sixth cycle, which ends the heading back, is never
            // seen and the highest value read is 5.
            most = std::max(most, static_cast<u32>(a->runCycles >> 2));
            worldFrame();
        }
        EXPECT_EQ(most, 5u) << "the switch comes with the sixth";
        // Six cycles at two a loop are three loops, about 80 game frames. The limits of 54 and 108
        // allow one loop either way for where in the run the count begins.
        EXPECT_GE(n2, 2 * 27);
        EXPECT_LE(n2, 4 * 27);
        EXPECT_EQ(a->ambientFlags & (kAmbientHeadingBack | kAmbientRunningAround), kAmbientRunningAround);
        EXPECT_FLOAT_EQ(a->targetPos.x, 2.0f) << "on to waypoint 1 again";
        EXPECT_EQ(a->ambientFlags & kAmbientFleeing, kAmbientFleeing);
    });
}

// After its action a bird takes the next waypoint of its subset (stepping
// backward, to waypoint 0) and hops there, unless that waypoint is of type
// 'n': then the action just ends where the bird stands.
TEST_F(KindTest, ABirdNeverWalksToAnNWaypoint) {
    struct Case {
        u8 type;
        bool walks;
    };
    const Case cases[] = {{0, true}, {'n', false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        onCreatureDisc([&] {
            fixtures::LobFile w = world();
            // Changed before the Level is built, since the level's records are made from this
            // description. Only waypoint 0 gets the type, and it is the one the bird steps back to
            // from position 1.
            w.waypoints[0].type = c.type;
            w.enemies = {placed(kAmbientBird, {0, 1, 2, 3, 4}, 3, 1)};
            objtest::Level level(w, fixtures::LobFile{});
            Ambient* a = placedAnimal(level, 0);
            ASSERT_TRUE(a && player(-300.0f, 0.0f));
            const float x = a->getPosition()->x;
            for (int i = 0; i < 200 && a->setPos != 0; i++) worldFrame();
            ASSERT_EQ(a->setPos, 0) << "the action's next waypoint";
            EXPECT_EQ(a->currWaypos, 0);
            // Choosing the waypoint and starting the hop are separate steps: setPos is already 0
            // when the loop ends, and this further frame shows whether a walking animation (2 or
            // 7) follows.
            worldFrame();
            EXPECT_EQ(a->anim == 2u || a->anim == 7u, c.walks) << a->anim;
            if (!c.walks) {
                EXPECT_FLOAT_EQ(a->getPosition()->x, x);
            }
        });
    }
}

TEST_F(KindTest, ABoarKilledByAnArrowIsKeptDeadAndComesBackLying) {
    onCreatureDisc([&] {
        fixtures::LobFile w = world();
        w.enemies = {placed(kAmbientBoar, {0, 1, 2, 3, 4}, 3, 0)};
        objtest::Level level(w, fixtures::LobFile{});
        Ambient* a = placedAnimal(level, 0);
        Obj3D* pl = player(40.0f, 40.0f);
        ASSERT_TRUE(a && pl);
        frame(a);
        Obj3D* arr = arrow(1.0f, 0.0f, pl);
        // Two arrows leave it alive and running.
        a->life.hitPoints = game_tune.getData(135) - 1.0f;
        // The signal takes no life by itself, so the test sets the hit points as the arrows would
        // have left them: 89 less two hits of 30 is 29, and a third hit makes it -1.
        a->path.setSignal(kSignalHit, arr->handle);
        frame(a);
        EXPECT_EQ(a->ambientFlags & kAmbientFleeing, kAmbientFleeing);
        EXPECT_EQ(a->setPos, 3);
        EXPECT_EQ(a->anim, 7u) << "struck from the front";
        EXPECT_EQ(lob_flags(level.record(0)) & kLobFlagDead, 0);
        // The third.
        a->life.hitPoints = -1.0f;
        a->path.setSignal(kSignalHit, arr->handle);
        // Only worldFrame advances the model's animation, and the record is marked dead once the
        // death has played, so frame would not do here.
        for (int i = 0; i < 200 && !(lob_flags(level.record(0)) & kLobFlagDead); i++) worldFrame();
        EXPECT_EQ(lob_flags(level.record(0)) & kLobFlagDead, kLobFlagDead);
        EXPECT_EQ(lob_read<u32>(level.record(0), 48), 0u) << "the death animation";
        EXPECT_EQ(a->path.triggersInUse(), 0u);
        EXPECT_EQ(a->flags2 & 0x30000000u, 0u);
        EXPECT_EQ(a->posture, kPosturePinned);
        EXPECT_EQ(a->path.threadsInUse(), 1u) << "only the idle main thread";
        // Re-created from its record: dead, lying in the last frame, idle for good.
        Ambient* again = placedAnimal(level, 0);
        ASSERT_NE(again, nullptr);
        EXPECT_FLOAT_EQ(again->life.hitPoints, 0.0f);
        EXPECT_EQ(again->posture, kPosturePinned);
        EXPECT_EQ(again->anim, 0u);
        EngObj3D* m = again->getEngObj3D();
        ASSERT_TRUE(m && m->hierCount);
        EXPECT_EQ(m->getCurrentAnimFrame(0), static_cast<float>(m->getNumFramesByID(0) - 1));
        EXPECT_EQ(again->flags2 & 0x2780000u, 0x2780000u);
        EXPECT_EQ(again->flags2 & 0x8000000u, 0u);
        // Running it for a few frames shows that its main thread does not arm the triggers of a
        // living boar.
        for (int i = 0; i < 3; i++) frame(again);
        EXPECT_EQ(again->path.triggersInUse(), 0u);
    });
}

TEST_F(KindTest, ASwordHitTurnsABoarAndAnythingElseOnlyAimsIt) {
    onCreatureDisc([&] {
        fixtures::LobFile w = world();
        w.enemies = {placed(kAmbientBoar, {0, 1, 2, 3, 4}, 3, 0)};
        objtest::Level level(w, fixtures::LobFile{});
        Ambient* a = placedAnimal(level, 0);
        Obj3D* pl = player(40.0f, 40.0f);
        Ambient* other = animal(kAmbientFrog, 2.0f, 0.0f);
        ASSERT_TRUE(a && pl && other);
        frame(a);
        // The frog is neither the player nor an arrow. Such a hit makes it the boar's target but
        // the flight is given up; the player's hit that follows changes the target and does start
        // one.
        a->path.setSignal(kSignalHit, other->handle);
        frame(a);
        EXPECT_EQ(a->ambientFlags & kAmbientFleeing, 0u) << "a new flight given up";
        EXPECT_EQ(a->target, other->handle);
        a->path.setSignal(kSignalHit, pl->handle);
        frame(a);
        EXPECT_EQ(a->target, pl->handle);
        EXPECT_EQ(a->ambientFlags & kAmbientFleeing, kAmbientFleeing);
        EXPECT_TRUE(a->anim == 1u || a->anim == 7u) << "a hit animation";
        EXPECT_FALSE(lob_flags(level.record(0)) & kLobFlagDead);
    });
}

TEST_F(KindTest, TheSageDogsKeepTheirRequestsAndTheirIdle) {
    Ambient* dog = animal(kAmbientSageDog0);
    ASSERT_NE(dog, nullptr);
    // animal() creates the dog without a main thread, so the kind's thread is given to its path
    // here. Otherwise the frames below would have nothing to run and would prove nothing about the
    // idle.
    dog->path.init(dog->handle, ambientMainThread(kAmbientSageDog0));
    dog0SetAnimation_SAGE(7);
    dog1SetAnimation_SAGE(9);
    int fresh = 0;
    // The setters take no handle: each dog number has its own stored request outside the object.
    // Asking for dog 1 after dog 0 must not overwrite the 7, and the request is reported as fresh
    // when it is read.
    EXPECT_EQ(sageDog_requestedAnim(0, &fresh), 7);
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(sageDog_requestedAnim(1, &fresh), 9);
    for (int i = 0; i < 3; i++) frame(dog);
    EXPECT_EQ(dog->anim, 0u) << "nothing plays the request";
    EXPECT_EQ(dog->path.triggersInUse(), 0u);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

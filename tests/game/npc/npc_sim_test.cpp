// Off-screen groups: the director's records walk their members' waypoints,
// wait at waypoints with animations and for the group at its meeting
// waypoints, are made for a created member's absent fellows, and are flagged
// through the raven's eyes.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/lob_writer.h"
#include "flow/game.h"
#include "game/npc/director_field_fixture.h"
#include "game/obj/lob_level_fixture.h"
#include "npc/npc.h"
#include "obj/lobrecord.h"
#include "player/spirit.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using npctest::Field;
using npctest::onField;

constexpr u32 kArrived = 0x800000, kOnTheWay = 0x1000000;

fixtures::LobFile emptyGrid() {
    fixtures::LobFile f;
    f.origin[0] = f.origin[1] = f.origin[2] = -400;
    f.count[0] = f.count[1] = f.count[2] = 8;
    f.size[0] = f.size[1] = f.size[2] = 100;
    f.writeMarkers = false;
    return f;
}

// Waypoints 0 (the group meets there), 1 and 2 (three animations) along +z;
// four enemies of group 7, a group of four: 0 to 2 walk 0, 1, 2 and back,
// 3 has no waypoints.
fixtures::LobFile patrolFile() {
    fixtures::LobFile f = emptyGrid();
    for (int i = 0; i < 3; i++) {
        fixtures::LobWaypoint w;
        w.z = 10.0f * static_cast<float>(i + 1);
        w.y = 1.0f;
        if (i == 0) w.sync = 1;
        if (i == 2) w.param[0] = 3;
        f.waypoints.push_back(w);
    }
    for (int m = 0; m < 4; m++) {
        fixtures::LobRecord r;
        r.kind = 9;
        r.z = 10.0f;
        r.enemy192 = 7;
        r.enemy232 = 4;
        if (m < 3) r.waypointList = {0, 1, 2};
        f.enemies.push_back(r);
    }
    return f;
}

// A field with the patrol's level; the simulation switch as Game::init leaves it.
void onPatrol(const std::vector<std::pair<float, float>>& at, const std::function<void(Field&, objtest::Level&)>& fn) {
    onField(at, [&](Field& f) {
        objtest::Level level(patrolFile(), emptyGrid());
        gWayposManager = &game.wayposManager;
        game.debug.npcSimulation = 1;
        game.frameTime = 0.02f;
        fn(f, level);
        game.npcMaster.reset();
        for (ObjHandle* h : f.foes) h->obj->lobBase = nullptr;
    });
}

// A live member of group 7 standing for placement `envId`.
void asMember(Npc* n, objtest::Level& level, u32 envId) {
    n->lobBase = level.record(envId);
    n->envId = static_cast<s32>(envId);
    n->groupId = 7;
    n->patrolNum = 4;
    n->wayposSet.init(0);
    n->wayposSet.load(envId);
}

}  // namespace

TEST(NpcSim, SwitchedOffNothingWalks) {
    onPatrol({}, [](Field&, objtest::Level& level) {
        NpcMaster& m = game.npcMaster;
        SimEntry* s = m.addSimEntry(level.record(0), 0);
        ASSERT_TRUE(s);
        s->fPos.z = 0.0f;
        game.debug.npcSimulation = 0;
        EXPECT_FALSE(m.updateSimData());
        EXPECT_EQ(s->fPos.z, 0.0f);
        game.debug.npcSimulation = 1;
        EXPECT_TRUE(m.updateSimData());
        EXPECT_GT(s->fPos.z, 0.0f);
    });
}

// 0.03 a frame along the 3-D direction, whatever the frame time; within 1.5
// (across the ground) it has arrived and takes the next waypoint.
TEST(NpcSim, ARecordWalksThreeHundredthsAFrame) {
    onPatrol({}, [](Field&, objtest::Level& level) {
        NpcMaster& m = game.npcMaster;
        SimEntry* s = m.addSimEntry(level.record(1), 1);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->fFlags, 0x4000000u) << "a member never created goes on from its waypoint";
        s->fPos = Point4d(0, 1, 0, 1);
        m.updateSimData();
        EXPECT_NEAR(s->fPos.z, 0.03f, 1e-6f);
        EXPECT_EQ(s->fCurrWaypos, 0);
        s->fPos.z = 10.0f - 1.51f;
        m.updateSimData();
        EXPECT_EQ(s->fCurrWaypos, 0) << "not yet within 1.5";
        s->fPos.z = 10.0f - 1.49f;
        m.updateSimData();
        EXPECT_TRUE(s->fFlags & kArrived);
        EXPECT_EQ(s->fCurrWaypos, 0) << "it waits there for its group";
        EXPECT_FLOAT_EQ(s->fPos.z, 10.0f - 1.49f);
    });
}

TEST(NpcSim, ThreeAnimationsWaitSixSeconds) {
    onPatrol({}, [](Field&, objtest::Level& level) {
        NpcMaster& m = game.npcMaster;
        SimEntry* s = m.addSimEntry(level.record(0), 0);
        ASSERT_TRUE(s);
        m.setSimTargetPosToWaypos(s, 2);
        s->fCurrWaypos = s->fNextWaypos = 2;
        s->fPos = s->fTargetPos;
        s->fFlags = 0;
        game.frameTime = 0.5f;
        m.updateSimData();  // the wait starts
        EXPECT_FLOAT_EQ(s->fAnimTime, 6.0f);
        EXPECT_TRUE(m.simHasCurWayposAnims(s));
        for (int i = 0; i < 11; i++) m.updateSimData();
        EXPECT_FALSE(s->fFlags & kArrived) << "half a second left";
        m.updateSimData();
        EXPECT_TRUE(s->fFlags & kArrived);
        EXPECT_FALSE(m.simHasCurWayposAnims(s));
        EXPECT_EQ(s->fAnimFlags, 2u);
        // The next frame it walks on (turning back at the end of its waypoints).
        m.updateSimData();
        EXPECT_EQ(s->fCurrWaypos, 1);
        EXPECT_TRUE(s->fFlags & 0x400000);
    });
}

// A group of four at its meeting waypoint: two live members there and two
// records arrived go on; with one record still walking the other waits.
TEST(NpcSim, TheGroupMeetsLiveAndRecordsTogether) {
    struct Case {
        bool secondWalking;
        bool goesOn;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        onPatrol({{0, 3}, {0, 4}}, [&](Field& f, objtest::Level& level) {
            NpcMaster& m = game.npcMaster;
            for (u32 i = 0; i < 2; i++) {
                asMember(f.foe(i), level, i);
                f.foe(i)->flagBits |= kArrived;
            }
            m.updateNpcArray();
            SimEntry* a = m.addSimEntry(level.record(2), 2);
            ASSERT_TRUE(a);
            if (c.secondWalking) {
                // The fourth member's record is still on its way there.
                SimEntry* b = m.addSimEntry(level.record(0), 0);
                b->fPos.z = 0.0f;
                b->fEnvId = 3;
            } else {
                m.addSimEntry(level.record(1), 1);
            }
            for (int i = 0; i < 3; i++) m.updateSimData();
            EXPECT_EQ(a->fCurrWaypos != 0, c.goesOn) << c.secondWalking;
            EXPECT_EQ(m.groupReadyToContinue(f.foe(0)), c.goesOn) << c.secondWalking;
        });
    }
}

TEST(NpcSim, GroupCountsClearTogether) {
    onPatrol({{0, 3}, {0, 4}}, [](Field& f, objtest::Level& level) {
        NpcMaster& m = game.npcMaster;
        for (u32 i = 0; i < 2; i++) asMember(f.foe(i), level, i);
        m.updateNpcArray();
        EXPECT_FALSE(m.groupReadyToStart(f.foe(0)));
        SimEntry* a = m.addSimEntry(level.record(2), 2);
        SimEntry* b = m.addSimEntry(level.record(3), 3);
        EXPECT_EQ(b, nullptr) << "a member without waypoints";
        b = m.addSimEntry(a);
        ASSERT_TRUE(b);
        EXPECT_EQ(m.simGetNumInGroup(7), 2u);
        EXPECT_TRUE(m.groupReadyToStart(f.foe(0)));
        for (u32 i = 0; i < 2; i++) f.foe(i)->flagBits |= kArrived | kOnTheWay;
        a->fFlags |= kArrived | kOnTheWay;
        EXPECT_FALSE(m.groupClearArrival(f.foe(0)));
        b->fFlags |= kOnTheWay;
        EXPECT_EQ(m.simGetGroupContinueNum(7), 2u);
        EXPECT_TRUE(m.groupClearArrival(b));
        EXPECT_EQ(f.foe(1)->flagBits & (kArrived | kOnTheWay), 0u);
        EXPECT_EQ(m.simGetGroupArrivalNum(7) + m.simGetGroupContinueNum(7), 0u);
    });
}

// A created member brings records for its absent fellows that have
// waypoints; a saved record finds its placement again by its index.
TEST(NpcSim, AbsentFellowsAndSavedRecords) {
    onPatrol({{0, 3}}, [](Field& f, objtest::Level& level) {
        NpcMaster& m = game.npcMaster;
        asMember(f.foe(0), level, 0);
        m.updateNpcArray();
        EXPECT_TRUE(m.addGroupSims(f.foe(0)));
        EXPECT_FALSE(m.isSimmed(0)) << "itself";
        EXPECT_TRUE(m.isSimmed(1));
        EXPECT_TRUE(m.isSimmed(2));
        EXPECT_FALSE(m.isSimmed(3)) << "no waypoints: no record";
        EXPECT_TRUE(m.isCreated(0));
        EXPECT_FALSE(m.addGroupSims(f.foe(0))) << "nobody left to add";
        f.foe(0)->patrolNum = 1;
        EXPECT_FALSE(m.addGroupSims(f.foe(0))) << "the whole group is live";

        SimEntry saved = *m.firstSimEntry();
        saved.fEnemy = reinterpret_cast<envLevelObjectBase*>(0x10);  // another run's pointer
        SimEntry* back = m.addSimEntry(&saved);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->fEnemy, level.record(saved.fEnvId));
        saved.fEnvId = 99;
        EXPECT_EQ(m.addSimEntry(&saved), nullptr) << "no placement there";
        EXPECT_TRUE(m.removeSimEntry(back));
    });
}

// Entering the raven's view flags every simable live enemy, once per entry.
TEST(NpcSim, TheRavensViewFlagsOncePerEntry) {
    onPatrol({{0, 3}}, [](Field& f, objtest::Level& level) {
        NpcMaster& m = game.npcMaster;
        Npc* n = f.foe(0);
        asMember(n, level, 0);
        n->setAlertState(kAlertNone);
        ObjHandle* rh = game.objManager.createObj(kObjSpirit, "RAVEN", nullptr, kObjIdRaven);
        ASSERT_TRUE(rh);
        Spirit* raven = static_cast<Spirit*>(rh->obj);
        f.self()->spirits[0] = rh;
        f.self()->spiritCount = 1;
        m.updateNpcArray();
        struct Step {
            eRavenState state;
            bool flagged;
        } steps[] = {{kRavenAtPerch, false}, {kRavenLooking, true}, {kRavenLooking, false}, {kRavenAtPerch, false},
                     {kRavenLooking, true}};
        for (const Step& s : steps) {
            n->clearSimFlag();
            raven->state = s.state;
            m.updateSimData();
            EXPECT_EQ(n->checkSimFlag(), s.flagged) << s.state;
        }
        f.self()->spiritCount = 0;
    });
}

}  // namespace VORUNDEL_TEST_FILE

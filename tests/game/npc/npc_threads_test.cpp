// The enemy's behaviour threads on the first ruins enemy of the demo disc:
// the alerts and their hearing buffer, the gong trigger, rising from the
// ground, getting back into range, the archer's way to its attack point,
// and the combat turns, the run-in, the side jump and sinking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "char/engObj3D.h"
#include "common/sys_fixture.h"
#include "collis/collider.h"
#include "collis/msc.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "game/combat/knockb_fixture.h"
#include "game/obj/lob_level_fixture.h"
#include "game/obj/obj_pools_fixture.h"
#include "fixtures/lob_writer.h"
#include "fixtures/chr_writer.h"
#include "fixtures/demo_animcmds.h"
#include "combat/anmcmd.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_models.h"
#include "fixtures/demo_sounds.h"
#include "obj/lobrecord.h"
#include "levelobj/door.h"
#include "levelobj/mscobj.h"
#include "npc/waypos.h"
#include "npc/npc.h"
#include "npc/npc_main.h"
#include "npc/npc_master.h"
#include "npc/npc_threads.h"
#include "npc/npcai.h"
#include "obj/objmanager.h"
#include "obj/path.h"
#include "player/player.h"
#include "sound/sound.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;

struct Scene {
    Player* p;
    Npc* n;
};

// The player at the origin facing +z, still and unarmed; one living enemy
// at (0, 0, z) facing him, unaware, without a main thread (the test starts
// the thread under test as the main thread would).
void onScene(float z, const std::function<void(Scene&)>& fn, std::vector<fixtures::WadFile> files = {}) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
                  objtest::freshPools();
                  gObjManager = &game.objManager;
                  gNpcMaster = &game.npcMaster;
                  game.npcMaster.init();
                  game.debug.reset();
                  const float savedFrameTime = game.frameTime;
                  game.frameTime = 0.02f;
                  ObjHandle* ph = game.objManager.createObj(kObjPlayer, "SELF", nullptr, 6);
                  ObjHandle* nh = game.objManager.createObj(kObjNpc, "FOE", nullptr, 9);
                  ASSERT_TRUE(ph && nh);
                  gPlayer1Handle = ph;
                  Scene s{static_cast<Player*>(ph->obj), static_cast<Npc*>(static_cast<Obj3D*>(nh->obj))};
                  s.p->setPosition(0, 0, 0);
                  s.p->setFacing(0.0f);
                  s.p->life.init(100.0f);
                  s.p->life.setHitPoint(100.0f);
                  s.p->killComboStage = kKillComboNone;
                  s.n->setPosition(0, 0, z);
                  s.n->setFacing(kPi);
                  s.n->creationPos = Point4d(0, 0, z, kPi);
                  s.n->life.init(10.0f);
                  s.n->life.setHitPoint(10.0f);
                  s.n->target = ph;
                  game.npcMaster.updateNpcArray();
                  fn(s);
                  gPlayer1Handle = nullptr;
                  game.frameTime = savedFrameTime;
              }, {}, std::move(files)),
              0);
}

// The enemy's figure with more animations, and, with `horn`, a third part (a
// copy of its weapon) for a horn.
fixtures::WadFile figureWith(const std::vector<fixtures::DemoReaction>& anims, bool horn) {
    fixtures::ChrFile f = fixtures::demoEnemyWithReactions("ruins1", anims);
    if (horn) f.hiers.push_back(f.hiers[1]);
    return {"characters\\ruins1\\simple.nim", fixtures::writeChr(f).bytes};
}

// Starts a thread on the enemy's path as its top thread.
_Thread* start(Npc* n, void (*fn)(), u32 p1 = kThreadArgNone) {
    path_pushCurrent();
    n->path.setCurrThread(nullptr);
    _Thread* t = n->path.spawnThread(fn, p1);
    path_popCurrent();
    return t;
}
bool runs(const Npc* n, void (*fn)()) {
    for (const _Thread& t : n->path.threads)
        if (t.inUse && t.function == fn) return true;
    return false;
}
bool runsNumber(const Npc* n, u32 id) {
    for (const _Thread& t : n->path.threads)
        if (t.inUse && t.threadId == id) return true;
    return false;
}
// One frame: the model steps on, then the path runs.
void frame(Npc* n) {
    if (EngObj3D* m = n->getEngObj3D()) m->advanceFrame();
    path_pushCurrent();
    n->path.execute();
    path_popCurrent();
    game.frameCounter++;
}

struct TuneSlots {
    std::vector<std::pair<u32, float>> saved;
    explicit TuneSlots(std::initializer_list<std::pair<u32, float>> slots) {
        for (auto [i, v] : slots) {
            saved.push_back({i, game_tune.getData(i)});
            game_tune.setData(i, v);
        }
    }
    ~TuneSlots() {
        for (auto [i, v] : saved) game_tune.setData(i, v);
    }
};

}  // namespace

// ---- alerts ----

// Heard from beyond the free distance, an idle enemy reacts only when its
// hearing buffer reaches the pre-hearing time; a buffer that reaches the
// reset time first starts over.
TEST(NpcAlert, TheHearingBufferDelaysTheReactionAndRestarts) {
    struct Case {
        float preHearing, reset;
        int reactsBy;  // frames; -1 never within the run
    } cases[] = {{1.0f, 4.0f, 60}, {2.0f, 1.0f, -1}};
    for (const Case& c : cases) {
        onScene(-8.0f, [&](Scene& s) {
            TuneSlots tune{{260, c.preHearing}, {261, c.reset}, {263, 4.0f}, {206, 2.5f}, {202, 10.0f}, {203, 12.0f}};
            // He runs armed behind the enemy: heard at 8.0, not seen.
            s.n->setFacing(kPi);
            s.p->currWeapon = kWeaponSword;
            s.p->anim = 40;
            s.n->idleAnims[0] = s.n->idleAnims[1] = s.n->idleAnims[2] = s.n->idleAnims[3] = 0;
            start(s.n, npcThread_Idle);
            int reacted = -1;
            float lastBuffer = 0.0f;
            bool restarted = false;
            for (int f = 0; f < 150 && reacted < 0; f++) {
                frame(s.n);
                if (s.n->hearingBufferTime < lastBuffer) restarted = true;
                lastBuffer = s.n->hearingBufferTime;
                if (runsNumber(s.n, 47)) reacted = f;
            }
            if (c.reactsBy < 0) {
                EXPECT_EQ(reacted, -1);
                EXPECT_TRUE(restarted);
            } else {
                ASSERT_GE(reacted, 0);
                EXPECT_LE(reacted, c.reactsBy + 50);  // after its first random sleep
                EXPECT_EQ(s.n->hearingBufferTime, 0.0f);
            }
        });
    }
}

// The cautious alert: a sound gives one look round, the player three; after
// them a standing enemy is unaware again.
TEST(NpcAlert, CautiousRoundsBySoundOrPlayer) {
    struct Case {
        u32 param;
        int rounds;
    } cases[] = {{1, 1}, {0, 3}};
    for (const Case& c : cases) {
        onScene(-50.0f, [&](Scene& s) {
            TuneSlots tune{{262, 0.2f}};
            s.n->waitTime = 0.0f;
            _Thread* t = start(s.n, npcThread_CautiousAlert, c.param);
            EXPECT_EQ(t->threadId, 47u);
            EXPECT_EQ(s.n->alertState, 1u);
            int looks = 0;
            u32 last = 9999;
            for (int f = 0; f < 2000 && runs(s.n, npcThread_CautiousAlert); f++) {
                frame(s.n);
                if (s.n->anim == 400 && last != 400) looks++;
                last = s.n->anim;
            }
            EXPECT_FALSE(runs(s.n, npcThread_CautiousAlert));
            // Each round looks round once (standing, it has no second look).
            EXPECT_EQ(looks, c.rounds) << c.param;
            EXPECT_EQ(s.n->alertState, 0u);
        });
    }
}

// An agitated enemy that is not permanently agitated calms down to cautious;
// a permanently agitated one repeats its rounds.
TEST(NpcAlert, AgitatedRoundsEndInCautionUnlessPermanent) {
    for (bool permanent : {false, true}) {
        onScene(-50.0f, [&](Scene& s) {
            if (permanent) s.n->flagBits |= kNpcFlagAgitated;
            start(s.n, npcThread_AgitatedAlert, 0);
            EXPECT_EQ(s.n->alertState, 2u);
            bool cautious = false;
            for (int f = 0; f < 1500 && !cautious; f++) {
                frame(s.n);
                cautious = runsNumber(s.n, 47);
            }
            EXPECT_EQ(cautious, !permanent);
            EXPECT_EQ(runsNumber(s.n, 48), permanent);
        });
    }
}

// The idle enemy's gong trigger fires once.
TEST(NpcAlert, TheGongTriggerFiresOnce) {
    onScene(-50.0f, [](Scene& s) {
        start(s.n, npcThread_Idle);
        const u32 armed = s.n->path.triggersInUse();
        s.n->path.setSignal(kSignalHeardGong, nullptr);
        frame(s.n);
        EXPECT_TRUE(runs(s.n, npcThread_RespondToGong) || runs(s.n, npcThread_GongReact) ||
                    runs(s.n, npcThread_GongLookAround));
        EXPECT_EQ(s.n->path.triggersInUse(), armed - 1 + 2);  // the gong's gone; the attack alert and second gong armed
        s.n->path.killAllThreads();
        const u32 after = s.n->path.triggersInUse();
        s.n->path.setSignal(kSignalHeardGong, nullptr);
        frame(s.n);
        EXPECT_FALSE(runs(s.n, npcThread_RespondToGong));
        EXPECT_EQ(s.n->path.triggersInUse(), after);
    });
}

// A rising undead stays hidden until the player is in its line of sight.
TEST(NpcAlert, ARisingUndeadWaitsForLineOfSight) {
    onScene(-5.0f, [](Scene& s) {
        s.n->vuduveVisible = 0;
        start(s.n, npcThread_ComeOutOfGround);
        for (int f = 0; f < 20; f++) frame(s.n);
        EXPECT_TRUE(s.n->status & 0x10);
        EXPECT_TRUE(runsNumber(s.n, 51));
        s.n->vuduveVisible = 1;
        for (int f = 0; f < 3; f++) frame(s.n);
        EXPECT_FALSE(s.n->status & 0x10);
    });
}

// Getting back into range steps towards the original position, trying back,
// front, left and right in that order.
TEST(NpcAlert, GetInRangeStepsTowardsHome) {
    struct Case {
        float hx, hz;  // home from the enemy, which faces +z
        u32 anim;
    } cases[] = {{0, -3, 32}, {0, 3, 31}, {3, 0, 33}, {-3, 0, 34}, {0, 0, 32}};
    for (const Case& c : cases) {
        onScene(-10.0f, [&](Scene& s) {
            s.n->setFacing(0.0f);
            s.n->creationPos = Point4d(c.hx, 0, -10.0f + c.hz, 0.0f);
            start(s.n, npcThread_GetInRange);
            EXPECT_EQ(s.n->anim, c.anim) << c.hx << "," << c.hz;
            EXPECT_TRUE(runsNumber(s.n, 49));
        });
    }
}

// An archer already fighting that is sent to an attack point skips its
// begin attack.
TEST(NpcAlert, AnArcherInCombatSkipsItsBeginAttack) {
    for (bool fighting : {false, true}) {
        onScene(-10.0f, [&](Scene& s) {
            s.n->behaviorValue = kBehaviorStaticArcher;
            if (fighting) s.n->combatState |= kNpcCombatInCombat;
            start(s.n, npcThread_RunArcherAttackPoints);
            EXPECT_EQ(runsNumber(s.n, 43), !fighting);
        });
    }
}

// Without the horn animation the horn blower yells instead and raises no
// horn events.
TEST(NpcAlert, NoHornEventsWithoutTheHornAnimation) {
    onScene(-10.0f, [](Scene& s) {
        s.n->behaviorValue = kBehaviorHornBlower;
        start(s.n, npcThread_BlowHorn);
        for (int f = 0; f < 200 && runs(s.n, npcThread_BlowHorn); f++) frame(s.n);
        EXPECT_EQ(s.n->flagBits & 0x2000000u, 0u);
        EXPECT_EQ(s.n->anim, 410u);
    });
}

// A waypoint's count of animations above 3 plays its three.
TEST(NpcAlert, AWaypointPlaysAtMostThreeAnimations) {
    struct Case {
        s32 count;
        u32 plays;
    } cases[] = {{0, 0}, {1, 1}, {3, 3}, {4, 3}, {9, 3}, {-2, 0}};
    for (const Case& c : cases) EXPECT_EQ(npc_wayposAnimCount(c.count), c.plays) << c.count;
}

// Four waypoints half a unit apart, all within the 1.5 at which a walk to one
// ends: standing among them the patrol thread walks them one after the other
// without a step. With the wrap flag it runs on from the last to the first;
// without it it turns back at the last and again at the first.
fixtures::LobFile patrolLine() {
    fixtures::LobFile f;
    f.origin[0] = f.origin[1] = f.origin[2] = -400;
    f.count[0] = f.count[1] = f.count[2] = 8;
    f.size[0] = f.size[1] = f.size[2] = 100;
    f.writeMarkers = false;
    for (int i = 0; i < 4; i++) {
        fixtures::LobWaypoint w;
        w.z = -5.0f + 0.5f * static_cast<float>(i);
        w.links = {static_cast<u16>((i + 1) % 4), static_cast<u16>((i + 3) % 4)};
        f.waypoints.push_back(w);
    }
    fixtures::LobRecord r;
    r.kind = 9;
    r.z = -4.25f;
    r.waypointList = {0, 1, 2, 3};
    f.enemies.push_back(r);
    return f;
}

TEST(NpcAlert, APatrolWrapsOrTurnsBackAtTheEnds) {
    struct Case {
        bool wrap;
        const char* visits;  // its current waypoints in turn, from the second
    } cases[] = {{true, "123012301"}, {false, "123210123"}};
    for (const Case& c : cases) {
        onScene(-4.25f, [&](Scene& s) {
            fixtures::LobFile empty = patrolLine();
            empty.waypoints.clear();
            empty.enemies.clear();
            objtest::Level level(patrolLine(), empty);
            WayposManager* savedWaypos = gWayposManager;
            gWayposManager = &game.wayposManager;
            s.n->lobBase = level.record(0);
            s.n->envId = 0;
            s.n->wayposSet.init(0);
            ASSERT_TRUE(s.n->wayposSet.load(0));
            s.n->setWrapWaypoints(c.wrap);
            s.p->setPosition(0, 0, 60.0f);  // far off, behind it
            start(s.n, npcThread_Patrol);
            std::string seen;
            for (int f = 0; f < 300 && seen.size() < 14; f++) {
                const char w = static_cast<char>('0' + s.n->currWaypos);
                if (s.n->currWaypos < 4 && (seen.empty() || seen.back() != w)) seen += w;
                frame(s.n);
            }
            const size_t first = seen.find('1');
            ASSERT_NE(first, std::string::npos) << seen;
            EXPECT_EQ(seen.substr(first, 9), c.visits) << c.wrap << " " << seen;
            EXPECT_TRUE(runsNumber(s.n, 45)) << "it patrols on";
            s.n->lobBase = nullptr;
            gWayposManager = savedWaypos;
        });
    }
}

// At a sync waypoint the patrol waits for its group, asking only on every
// 15th frame.
TEST(NpcAlert, TheGroupWaitAsksOnFifteenthFrames) {
    struct Case {
        u64 startFrame;
        int frames;  // frames the wait runs
    } cases[] = {{1, 15}, {14, 2}, {15, 1}, {29, 2}, {31, 15}};
    for (const Case& c : cases) {
        onScene(-50.0f, [&](Scene& s) {
            const u64 saved = game.frameCounter;
            game.frameCounter = c.startFrame;
            start(s.n, npcThread_WaitForGroupToContinue);
            int ran = 0;
            while (ran < 40 && runs(s.n, npcThread_WaitForGroupToContinue)) {
                frame(s.n);
                ran++;
            }
            EXPECT_EQ(ran, c.frames) << c.startFrame;
            EXPECT_EQ(s.n->anim, 30u);  // it walks on
            game.frameCounter = saved;
        });
    }
}

// The horn blower's thread over its horn animation: the horn comes off its
// hand at frame 12; at frame 54 (not before) the troops are alerted, the
// enemy door its placement names opens, its horn counts as blown and its
// placement as begun; at frame 155 the horn goes back on hand joint 2.
TEST(NpcAlert, TheHornAlertsAtFrame54AndGoesBackAt155) {
    onScene(
        10.0f,
        [](Scene& s) {
            alignas(16) static u8 record[252];
            std::memset(record, 0, sizeof record);
            s.n->lobBase = reinterpret_cast<envLevelObjectBase*>(record);
            s.n->behaviorValue = kBehaviorHornBlower;
            // It names enemy door 9 (bits 16-23 of its word at 196); door 10 is another's.
            lob_write<u32>(s.n->lobBase, kLobOffEnemy1, 9u << 16);
            alignas(16) static u8 doorRecords[2][kLobPrivateSize];
            Mscobj* doors[2] = {};
            for (int i = 0; i < 2; i++) {
                std::memset(doorRecords[i], 0, kLobPrivateSize);
                envLevelObjectBase* r = reinterpret_cast<envLevelObjectBase*>(doorRecords[i]);
                LobMachinery m{};
                m.id = 9u + static_cast<u32>(i);
                lob_write<LobMachinery>(r, kLobOffMachinery, m);
                ObjHandle* h = game.objManager.createObj(kObjMscobj, "DOOR", nullptr, eObjId(803));
                ASSERT_TRUE(h);
                doors[i] = static_cast<Mscobj*>(static_cast<Obj3D*>(h->obj));
                doors[i]->lobBase = r;
                doors[i]->lobKind = 0;
                doors[i]->state = kSwitchClosed;
                doors[i]->path.signals = 0;
            }
            u32 openedAt = 0;
            bool otherOpened = false;
            Hier* horn = s.n->getHier(2);
            ASSERT_TRUE(horn);
            EngObj3D* m = s.n->getEngObj3D();
            Joint* hand = m->hiers[0].GetJoint(2);
            horn->ConstrainToJointPos(hand, nullptr);
            start(s.n, npcThread_BlowHorn);
            u32 blownAt = 0, freedAt = 0, backAt = 0;
            for (int f = 0; f < 400 && runs(s.n, npcThread_BlowHorn); f++) {
                frame(s.n);
                if (s.n->anim != 57) continue;
                const u32 at = s.n->getCurrFrame();
                if (!freedAt && !horn->positionConstraint) freedAt = at;
                if (!blownAt && (s.n->flagBits & 0x2000000u)) {
                    blownAt = at;
                    EXPECT_EQ(s.n->alertState, kAlertCombat);
                    EXPECT_NE(lob_flags(s.n->lobBase) & 0x40, 0);
                }
                if (freedAt && !backAt && horn->positionConstraint == hand) backAt = at;
                if (!openedAt && (doors[0]->path.signals & kSignalActivate)) openedAt = at;
                otherOpened |= (doors[1]->path.signals & kSignalActivate) != 0;
            }
            EXPECT_EQ(freedAt, 12u);
            EXPECT_EQ(blownAt, 54u);
            EXPECT_EQ(openedAt, 54u) << "the door it names opens with the blast";
            EXPECT_FALSE(otherOpened);
            EXPECT_EQ(backAt, 155u);
            s.n->lobBase = nullptr;
            for (Mscobj* d : doors) d->lobBase = nullptr;
        },
        {figureWith({{57, "blowing the horn", 170, fixtures::kDemoHeadSnap, 0}}, true)});
}

// ---- combat ----

// Walls on both sides: the close attacker's uncornering finds no side and
// ends; with both sides free it steps aside.
TEST(NpcCombat, UncorneringEndsWhenNoSideIsFree) {
    for (bool walled : {true, false}) {
        onScene(-1.5f, [&](Scene& s) {
            s.n->setFacing(0.0f);
            if (walled) {
                // A wall kept in every direction, each facing the enemy.
                s.n->collider.flags |= kCollWallDetect | 0xFF00u;
                for (int r = 0; r < 8; r++) {
                    const float wall = -static_cast<float>(r) * kPi / 4.0f + kPi;
                    s.n->collider.dirWallNormals[r] = Vector3d(std::sin(wall), 0.0f, std::cos(wall));
                }
            }
            start(s.n, npcThread_UncornerCloseAttacker);
            EXPECT_EQ(runsNumber(s.n, 36), !walled);
            if (!walled) {
                EXPECT_TRUE(s.n->anim == 33 || s.n->anim == 34) << s.n->anim;
            }
        });
    }
}

// A right turn of more than 158 degrees turns round (55); a left one of the
// same size plays its quarter turn (38).
TEST(NpcCombat, ALargeRightTurnTurnsRound) {
    struct Case {
        u32 dir;
        float at;  // the player's heading from the enemy
        u32 anim, number;
    } cases[] = {{2, -170.0f, 55, 26}, {6, 170.0f, 38, 25}, {2, -90.0f, 39, 26}};
    for (const Case& c : cases) {
        onScene(0.0f, [&](Scene& s) {
            s.n->setPosition(0, 0, 0);
            s.n->setFacing(0.0f);
            s.n->flagBits |= kNpcFlagWallMet;  // it turns to its target
            const float h = c.at * kPi / 180.0f;
            s.p->setPosition(5.0f * std::sin(h), 0, 5.0f * std::cos(h));
            start(s.n, npcThread_MoveCombatTurn, c.dir);
            EXPECT_EQ(s.n->anim, c.anim) << c.at;
            EXPECT_TRUE(runsNumber(s.n, c.number)) << c.at;
        });
    }
}

// The run-in gives up after 75 frames, or at once when blocked.
TEST(NpcCombat, TheRunInGivesUp) {
    for (bool blocked : {false, true}) {
        onScene(-60.0f, [&](Scene& s) {
            s.n->attackRange = 1.0f;
            start(s.n, npcThread_RunInAttack);
            EXPECT_EQ(s.n->anim, 35u);
            int ended = -1;
            for (int f = 0; f < 100 && ended < 0; f++) {
                if (blocked) {
                    s.n->collider.flags |= kCollWall;
                    s.n->collider.blockedHeading = s.n->getFacing();
                }
                frame(s.n);
                if (!runsNumber(s.n, 7)) ended = f + 1;
            }
            EXPECT_EQ(ended, blocked ? 1 : 75);
        });
    }
}

// A step forward or back is a moment the AI may choose in, so when he swings
// the enemy's per-frame defence (its data blocks every blow and never
// counters) ends the step and blocks; a side step is no such moment and goes
// on. The frames run as the object manager runs them: each object's update
// (its AI last), then the paths.
TEST(NpcCombat, AStepForwardOrBackGivesWayToABlockAgainstHisBlow) {
    fixtures::ChaFile blocker = fixtures::demoEnemyCha();
    blocker.info[5] = static_cast<u8>((blocker.info[5] & 0x0F) | 0xA0);    // defend (several) 10
    blocker.info[6] = static_cast<u8>((blocker.info[6] & 0xF0) | 0x0A);    // unready defend 10
    blocker.info[7] = static_cast<u8>(blocker.info[7] & 0x0F);             // counter 0
    blocker.info[33] = static_cast<u8>((blocker.info[33] & 0x0F) | 0xA0);  // defend (single) 10
    struct Move {
        s32 type;
        u32 anim;
        bool givesWay;
    } moves[] = {{kExpertStepForward, 31, true}, {kExpertStepBack, 32, true}, {kExpertStepLeft, 33, false}};
    const auto tick = [](Npc* n) {
        if (EngObj3D* m = n->getEngObj3D()) m->advanceFrame();
        game.objManager.updateObj(n->handle);
        path_pushCurrent();
        n->path.execute();
        path_popCurrent();
    };
    ASSERT_EQ(knockbtest::withFighters(
                  [&](knockbtest::World& w) {
                      w.n->setPosition(30.0f, 0.0f, 30.0f);  // the fixture's own enemy far off
                      // It is made with its main thread, as the level makes its enemies.
                      ObjHandle* h = game.objManager.createObj(kObjNpc, "RUINSDEF", npcThread_Main, eObjId(9),
                                                               knockbtest::kEnemyFile);
                      ASSERT_TRUE(h);
                      Npc* n = static_cast<Npc*>(static_cast<Actor*>(h->obj));
                      n->setPosition(0, 0, 1.5f);
                      n->setFacing(kPi);
                      n->life.init(50.0f);
                      EXPECT_EQ(n->getBlockSingleRate(), 100u);
                      const GameDebugSwitches savedSwitches = game.debug;
                      game.debug.reset();  // the AI, its senses and its defence on, as in play
                      NpcMaster* savedMaster = gNpcMaster;
                      gNpcMaster = &game.npcMaster;
                      game.npcMaster.init();
                      game.npcMaster.updateNpcArray();
                      // He stands before it: it sees him and takes its combat stance.
                      for (int f = 0; f < 200 && !(n->combatState & kNpcCombatInCombat); f++) tick(n);
                      ASSERT_TRUE(n->combatState & kNpcCombatInCombat);
                      Header* attacks = w.p->characterData ? w.p->characterData->getHeader(3) : nullptr;
                      ASSERT_TRUE(attacks);
                      for (const Move& m : moves) {
                          anmcmd_exitHeader();
                          w.p->handle->setHeader(nullptr);
                          n->path.killAllThreads();
                          Expert e;
                          e.id = m.type;
                          e.weight = 100;
                          ASSERT_EQ(npc_executeExpert(n->handle, &e), 1);
                          tick(n);
                          ASSERT_TRUE(runsNumber(n, static_cast<u32>(m.type))) << m.type;
                          EXPECT_EQ(n->anim, m.anim) << m.type;
                          // He swings.
                          anmcmd_gotoNextHeader(gPlayer1Handle, attacks->getFirstCase());
                          ASSERT_TRUE(w.p->isAttacking()) << m.type;
                          tick(n);
                          EXPECT_EQ(runsNumber(n, kExpertBlock), m.givesWay) << m.type;
                          EXPECT_EQ(runsNumber(n, static_cast<u32>(m.type)), !m.givesWay) << m.type;
                      }
                      n->path.killAllThreads();
                      game.npcMaster.destroy();
                      gNpcMaster = savedMaster;
                      game.debug = savedSwitches;
                  },
                  {{"game\\RUINSDEF.cha", fixtures::chaBytes(blocker)}}),
              0);
}

// A side jump goes left or right; any other way ends at once.
TEST(NpcCombat, AJumpOtherThanLeftOrRightEnds) {
    struct Case {
        u32 dir;
        bool runs;
        u32 anim;
    } cases[] = {{6, true, 42}, {2, true, 43}, {0, false, 0}, {4, false, 0}};
    for (const Case& c : cases) {
        onScene(-5.0f, [&](Scene& s) {
            const u32 status2 = s.n->flags2 = 0x2;
            start(s.n, npcThread_MoveCombatJump, c.dir);
            EXPECT_EQ(runs(s.n, npcThread_MoveCombatJump), c.runs) << c.dir;
            if (c.runs) {
                EXPECT_EQ(s.n->anim, c.anim);
                EXPECT_EQ(s.n->flags2 & 0x3u, status2 & 0x3u);  // the jump leaves the second status word alone
            }
        });
    }
}

// Lying when sent into the ground, an undead sinks at once for 4.0 s by
// 0.003125 a frame, and is removed after it.
TEST(NpcCombat, ALyingUndeadSinksForFourSeconds) {
    onScene(-5.0f, [](Scene& s) {
        s.n->setPosture(kPosturePinned, true);
        start(s.n, npcUndeadThread_EnterGround);
        EXPECT_TRUE(runsNumber(s.n, 52));
        for (int f = 0; f < 10; f++) frame(s.n);
        EXPECT_NEAR(s.n->getPosition()->y, -10 * 0.003125f, 1e-4f);
        int removed = -1;
        for (int f = 10; f < 260 && removed < 0; f++) {
            frame(s.n);
            if (s.n->removeDelay > 0.0f) removed = f + 1;
        }
        EXPECT_NEAR(removed, 201, 1);
    });
}

// The bow is drawn at frame 8 and the arrow leaves at frame 48, once though
// the frame stays 48, at slot 244 x 0.02; odd frames raise nothing.
TEST(NpcCombat, TheArrowLeavesOnceAtFrame48) {
    const u32 frames[] = {0, 2, 7, 8, 8, 9, 10, 47, 48, 48, 48, 49, 48, 50, 60};
    float last = 0.0f;
    std::vector<u32> events;
    for (u32 f : frames)
        if (u32 e = npc_bowEvent(f, &last)) events.push_back(e);
    EXPECT_EQ(events, (std::vector<u32>{8, 48}));
    EXPECT_EQ(npc_bowEvent(49, &last), 0u);
    TuneSlots tune{{244, 40.0f}};
    EXPECT_FLOAT_EQ(npc_arrowSpeed(), 0.8f);
}

// A block waits for his frame m - 4, m being the first frame his blow can
// land; a first hit frame below 5 counts as 0 so the block rises at once.
TEST(NpcCombat, ABlockWaitsForHisFrameMMinus4) {
    struct Case {
        u32 frame, m;
        bool rises;
    } cases[] = {{0, 10, false}, {5, 10, false}, {6, 10, true}, {9, 10, true}, {0, 4, true},
                 {0, 5, false}, {1, 5, true},   {20, 30, false}, {26, 30, true}};
    for (const Case& c : cases) EXPECT_EQ(npc_blockRises(c.frame, c.m), c.rises) << c.frame << " " << c.m;
}

// Standing when sent into the ground, an undead plays its way down, then
// sinks 1.0 s more by 0.003125 a frame before it is removed.
TEST(NpcCombat, AStandingUndeadSinksForASecondAfterItsAnimation) {
    onScene(-5.0f, [](Scene& s) {
        s.n->setPosture(kPostureStand, true);
        start(s.n, npcUndeadThread_EnterGround);
        ASSERT_TRUE(runsNumber(s.n, 52)) << "no way down";
        const u32 down = s.n->anim;
        int f = 0;
        while (f < 600 && !s.n->isAnimDone()) {
            frame(s.n);
            f++;
        }
        ASSERT_LT(f, 600);
        EXPECT_EQ(s.n->anim, down);
        frame(s.n);  // it starts sinking
        const float y0 = s.n->getPosition()->y;
        int sank = 0;
        while (sank < 200 && s.n->removeDelay <= 0.0f) {
            frame(s.n);
            sank++;
        }
        EXPECT_NEAR(sank, 51, 1);
        EXPECT_NEAR(s.n->getPosition()->y, y0 - sank * 0.003125f, 1e-3f);
    });
}

// ---- the enemy's update ----

// Out of its range (and not in combat) it warns once a life, naming itself
// by its address, kind and placement.
TEST(NpcUpdate, OutOfRangeItWarnsOnceWithItsAddress) {
    onScene(-5.0f, [](Scene& s) {
        sysStatus::pTheStatus->SetEnableWarnings(true);
        systest::TerminalCapture term;
        s.n->range = 5;
        s.n->creationPos = Point4d(0, 0, -5.0f, kPi);
        s.n->setPosition(0, 0, -20.0f);
        s.n->update();
        s.n->update();
        char line[96];
        std::snprintf(line, sizeof line, "NPC %p, obj ID 9, env ID %d: Out of range!", static_cast<void*>(s.n),
                      static_cast<int>(s.n->envId));
        const std::string& text = term.text();
        const size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "once a life";
        EXPECT_EQ(s.n->outOfRangeWarned, 1u);
        sysStatus::pTheStatus->SetEnableWarnings(false);
    });
}

// A thread that runs alongside, every frame, doing nothing.
void alongside() {}

// A whistler's update reads the thread it runs as its behaviour, not the one
// its path happened to run last: idle it whistles on (its running whistle is
// left to play) though another thread ran after the idle one; doing anything
// else it stops its sounds.
TEST(NpcUpdate, AnIdleWhistlerWhistlesOnWhicheverThreadRanLast) {
    struct Case {
        const char* what;
        bool idle;
        bool kept;
    } cases[] = {{"idle, another thread run after it", true, true}, {"not idle", false, false}};
    for (const Case& c : cases) {
        std::vector<fixtures::WadFile> sounds = fixtures::demoSoundWadFiles(true);
        onScene(
            -5.0f,
            [&](Scene& s) {
                CameraManager* savedCameras = gCameraManager;
                gCameraManager = &game.cameraManager;
                game.cameraManager.init();
                SoundManager::startup();
                SoundManager& sm = game.soundManager;
                gSoundManager = &sm;
                sm.init();
                sm.load(0, 13);
                alignas(16) static u8 record[252];
                std::memset(record, 0, sizeof record);
                s.n->lobBase = reinterpret_cast<envLevelObjectBase*>(record);
                lob_write<u32>(s.n->lobBase, kLobOffEnemy1, 0x80000000u);  // it whistles
                if (c.idle) start(s.n, npcThread_Idle);
                start(s.n, alongside);
                path_pushCurrent();
                s.n->path.execute();
                path_popCurrent();
                ASSERT_TRUE(s.n->path.currThread);
                EXPECT_NE(s.n->path.currThread->function, npcThread_Idle) << "another thread ran last";
                // Its sound running, as a whistle it started plays on.
                ASSERT_EQ(s.n->playHuhSound(), 1) << c.what;
                const s32 running = s.n->getSoundHandle(0);
                ASSERT_GE(running, 0) << c.what;
                ASSERT_TRUE(sm.isSoundPlaying(running)) << c.what;
                s.n->update();
                EXPECT_EQ(s.n->getSoundHandle(0) == running, c.kept) << c.what;
                s.n->stopAllSounds();
                s.n->lobBase = nullptr;
                sm.destroy();
                gSoundManager = nullptr;
                gCameraManager = savedCameras;
            },
            sounds);
    }
}

// In the sweep of his axe: its update (on every fourth frame) marks an enemy
// whose lock group holds at least two enemies, a boss among them counting.
TEST(NpcUpdate, ALockGroupOfItAndABossPutsItInTheAxesSweep) {
    onScene(-5.0f, [](Scene& s) {
        TuneSlots tune{{146, 5.0f}};
        const u64 savedCounter = game.frameCounter;
        s.p->currWeapon = kWeaponAxe;
        s.n->lock = kLock0;
        s.n->lockTime = 0.0f;
        game.frameCounter = 4;
        s.n->update();
        EXPECT_EQ(s.n->flagBits & 0x4000u, 0u) << "alone in its group";
        ObjHandle* bh =
            game.objManager.createObj(kObjBoss, "FOE", nullptr, eObjId(9), "characters\\ruins1\\simple.nim");
        ASSERT_TRUE(bh);
        static_cast<Obj3D*>(bh->obj)->lock = kLock0;
        s.n->update();
        EXPECT_NE(s.n->flagBits & 0x4000u, 0u) << "with a boss in its group";
        game.frameCounter = savedCounter;
    });
}

// The archer's draw and shot as the AI starts them: it draws (8) and holds
// its bow (7) with an arrow prepared; with the player in its sight it shoots
// (9), the arrow made on its bow and loosed at frame 48, once; out of his
// sight it holds its bow and shoots nothing; away from its firing point it
// first runs there (35) whatever its path flag says, in his sight or out of
// it, and draws nothing on the way.
// The archer's figure and the arrow's model.
std::vector<fixtures::WadFile> archerFiles(const std::vector<fixtures::DemoReaction>& bow) {
    std::vector<fixtures::WadFile> files = {figureWith(bow, false)};
    for (fixtures::WadFile& f : fixtures::demoModelWadFiles())
        if (f.name.find("arrownpc") != std::string::npos) files.push_back(std::move(f));
    return files;
}

TEST(NpcCombat, AnArcherDrawsAndLoosesOneArrowAtFrame48InHisSight) {
    const std::vector<fixtures::DemoReaction> bow = {{7, "holding the bow", 20, fixtures::kDemoHeadSnap, 0},
                                                     {8, "drawing", 20, fixtures::kDemoHeadSnap, 0},
                                                     {9, "shooting", 70, fixtures::kDemoHeadSnap, 0}};
    struct Case {
        const char* what;
        bool inSight, atItsPoint, onItsPath;
        u32 arrows;
        u32 anim;  // at the end of the shot's first steps
    } cases[] = {
        {"in his sight at its point", true, true, false, 1, 7},
        {"out of his sight", false, true, false, 0, 7},
        {"away from its point", true, false, false, 0, 35},
        {"away from its point, on its path", true, false, true, 0, 35},
        {"out of his sight away from its point, on its path", false, false, true, 0, 35},
    };
    for (const Case& c : cases) {
        onScene(
            8.0f,
            [&](Scene& s) {
                Npc* n = s.n;
                n->behaviorValue = kBehaviorStaticArcher;
                if (c.onItsPath) n->combatState |= 0x4;
                n->creationPos = c.atItsPoint ? Point4d(0, 0, 8.0f, kPi) : Point4d(6.0f, 0, 8.0f, kPi);
                // Its sight of him, as its update searches for it.
                for (int f = 0; f < 200 && c.inSight && !n->vuduveVisible; f++) n->updateVuduveVisibility();
                ASSERT_EQ(n->vuduveVisible != 0, c.inSight) << c.what;
                start(n, npcThread_AttackPrepareArrow);
                EXPECT_TRUE(runsNumber(n, 9)) << c.what;
                for (int f = 0; f < 60 && runs(n, npcThread_AttackPrepareArrow); f++) frame(n);
                EXPECT_NE(n->flagBits & 0x80u, 0u) << c.what;
                EXPECT_EQ(n->anim, 7u) << c.what;
                start(n, npcThread_AttackShootArrow);
                u32 loosedAt = 0, arrows = 0;
                bool drew = false;
                ObjHandle* made = nullptr;
                for (int f = 0; f < 120 && runs(n, npcThread_AttackShootArrow); f++) {
                    frame(n);
                    drew |= n->anim == 9;
                    if (ObjHandle* a = n->getChild(0); a && a != made) {
                        made = a;
                        arrows++;
                    }
                    if (made && !loosedAt && !n->getChild(0)) loosedAt = n->getCurrFrame();
                    if (!c.atItsPoint && f == 5) break;
                }
                EXPECT_EQ(arrows, c.arrows) << c.what;
                EXPECT_EQ(drew, c.arrows != 0) << c.what;
                if (c.arrows) {
                    EXPECT_EQ(loosedAt, 48u) << c.what;
                    Obj3D* a = made && made->obj ? static_cast<Obj3D*>(made->obj) : nullptr;
                    ASSERT_TRUE(a) << c.what;
                    EXPECT_EQ(a->objId, u32{kObjIdArrow});
                    EXPECT_EQ(a->status & 0x10u, 0u) << "it shows once loosed";
                }
                EXPECT_EQ(n->anim, c.anim) << c.what;
            },
            archerFiles(bow));
    }
}

}  // namespace VORUNDEL_TEST_FILE

// The two bosses on fixture discs of our own, each in the level that loads its
// figures before the level starts: in the necro exam (28) the undead-raising
// boss raises its undead round the player wave after wave, and, with its
// guards on its platform, runs its whole fight against his pad-driven
// swings, to its guards leaping down and the fight's end; in the necro
// level (26) the weapon-stealing creature, seeing him, rushes him and takes
// his sword (the test holds him against it while it rushes, as if he had run
// up to it), and once the undead of its cue group are dead (the test fells
// them as his blows would) it teleports away and drops the sword.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "camera/camera.h"
#include "collis/msc.h"
#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_level.h"
#include "fixtures/demo_models.h"
#include "fixtures/demo_weapon_anims.h"
#include "fixtures/eny_writer.h"
#include "fixtures/gametune_writer.h"
#include "fixtures/chr_writer.h"
#include "fixtures/lob_writer.h"
#include "fixtures/lvl_writer.h"
#include "fixtures/spf_writer.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "npc/boss.h"
#include "npc/dorizeza.h"
#include "npc/necro.h"
#include "npc/npc_main.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;
constexpr eLevel kNecroExam = eLevel(28), kNecroLevel = eLevel(26);
constexpr u64 kGiveUp = 700;  // the runs end near fields 220 and 360

struct BossRun {
    u32 maxUndead = 0;          // undead alive round him at once
    float nearestUndead = 1e9f;  // the smallest distance of a risen undead from him
    std::set<std::pair<u32, u32>> waves;  // (stage, wave) the boss ran with slots
    u64 stolenField = 0;        // his sword taken (status 2) and carried by the creature
    u64 felledField = 0;        // the test felled the undead
    u64 goneField = 0;          // the creature teleported away (its record marked gone)
    u32 swordAfter = 99;        // his sword's status once it is gone
    bool creatureSeen = false;
    bool teleported = false;  // its teleport (action 26) ran
    u64 rushField = 0;        // its first rush
    bool letIn = false;  // visibility group 1 (the creature's and its undead's) is let in, as a start trigger would
    size_t stopAtWaves = 0;  // a run of the raising alone ends once it has seen this many waves
} gRun;

Boss* bossOf(u32 kind) {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (h->obj->objClass == kObjBoss && h->obj->objId == kind) return boss_of(h);
    return nullptr;
}

template <class F>
void eachUndead(F f) {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (h->obj->objClass == kObjNpc && (h->obj->objId == 47 || h->obj->objId == 49 || h->obj->objId == 50))
            f(static_cast<Npc*>(static_cast<Obj3D*>(h->obj)));
}

fixtures::LobRecord placed(u32 kind, const char* name, float dx, float dz, float facing, float dy = 0.0f) {
    fixtures::LobRecord r;
    r.kind = kind;
    r.name = name;
    r.x = dx, r.y = dy, r.z = dz;
    r.rotation[1] = facing;
    return r;
}

void hook() {
    BossRun& r = gRun;
    const u64 field = demotest::levelField();
    if (field == 3 && r.letIn) demotest::letInEnemyGroup1();
    Player* p = demotest::player();
    if (!p) return;
    p->life.setHitPoint(p->life.maxHitPoints);  // he outlasts the run
    if (Boss* necro = bossOf(kObjIdNecro); necro && necro->numUndeadSlots)
        r.waves.insert({necro->stage, necro->wave});
    u32 alive = 0;
    eachUndead([&](Npc* n) {
        if (n->life.hitPoints <= 0.0f) return;
        alive++;
        r.nearestUndead = std::min(r.nearestUndead, msc_getXZDistance(n->getPosition(), p->getPosition()));
    });
    r.maxUndead = std::max(r.maxUndead, alive);
    Boss* creature = bossOf(kObjIdDorizeza);
    if (creature) {
        r.creatureSeen = true;
        for (const _Thread& t : creature->path.threads)
            if (t.inUse && t.threadId == kDorizezaTeleport) r.teleported = true;
    }
    // While it rushes he stands against it, just ahead of it (he has run up to it), until it strikes him.
    if (creature && (creature->flagBits & kDorizezaRushing) && !r.stolenField) {
        if (!r.rushField) r.rushField = field;
        const Point4d at = *creature->getPosition();
        const float f = creature->getFacing();
        p->setPosition(at.x + std::sin(f) * 0.9f, at.y, at.z + std::cos(f) * 0.9f);
        p->setFacing(msc_sumAngles(f, kPi));
        p->collider.updatePosition();
    }
    if (!r.stolenField && creature && creature->inventory.holding &&
        p->inventory.getWeaponStatus(kWeaponSword) == kWeaponDropped)
        r.stolenField = field;
    if (r.stopAtWaves && r.waves.size() >= r.stopAtWaves) {
        demotest::endLevel();
        return;
    }
    // Once the sword is taken, the undead fall.
    if (r.stolenField && !r.felledField) r.felledField = field;
    if (r.felledField && !r.goneField)
        eachUndead([](Npc* n) { n->life.setHitPoint(0.0f); });
    if (r.felledField && !r.goneField && r.creatureSeen && !creature) {
        r.goneField = field;
        r.swordAfter = p->inventory.getWeaponStatus(kWeaponSword);
    }
    if ((r.goneField && field > r.goneField + 2) || field >= kGiveUp) demotest::endLevel();
}

std::vector<fixtures::WadFile> bossDisc(const char* dir, const char* start,
                                        const std::vector<fixtures::LobRecord>& enemies) {
    // Short fight types and quick raising keep the run short (the shortest
    // fight type its tuning page allows).
    std::vector<fixtures::GameTuneEntry> tune = fixtures::gameTuneTable();
    for (fixtures::GameTuneEntry& e : tune) {
        if (e.index == 300) e.value = 1.0f;
        if (e.index == 303) e.value = 0.05f;
    }
    std::vector<fixtures::WadFile> files = {{"game\\gametune.dat", fixtures::gameTuneBytes(tune)},
                                            {start, fixtures::lvl0Bytes(demotest::ruinsStart())}};
    for (fixtures::WadFile& f : fixtures::demoArenaWadFiles(dir, enemies)) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoLevelSpriteFiles(dir)) files.push_back(std::move(f));
    std::vector<std::string> have;
    for (const fixtures::WadFile& f : fixtures::demoAnimationCommandWadFiles()) have.push_back(f.name);
    for (fixtures::WadFile& f : fixtures::characterSetWadFiles())
        if (std::find(have.begin(), have.end(), f.name) == have.end()) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoBossWadFiles()) files.push_back(std::move(f));
    // The player thrown down by the creature's blow (143) and lying (144).
    files.push_back({"characters\\vuduve\\vuduve.amd",
                     fixtures::writeChr(fixtures::demoFigureWithReactions(
                                            "vuduve", {{143, "thrown down", 16, fixtures::kDemoFallBack, 0},
                                                       {144, "lying thrown down", 16, fixtures::kDemoLieBack, 0}}))
                         .bytes});
    // The necro exam's loading slide.
    picturetest::addPicture(files, "load/ssnecroexam0", fixtures::rgba(40, 40, 60));
    return files;
}

// ---- the undead boss's fight ----

// The boss's platform before him (from the start: x -5 to 5, z 11 to 17),
// 0.5 high, its top of surface 11 and its front edge an invisible wall.
constexpr float kPlatformTop = 0.5f;
constexpr float kReach = 1.6f;  // his sword's reach at an undead
constexpr u64 kNecroGiveUp = 4000;

struct NecroRun {
    std::set<std::pair<u32, u32>> waves;  // (stage, wave) the boss ran with slots
    std::set<u32> fightIds;               // the fight indices seen in a wave
    u32 maxUndead = 0;
    float nearestUndead = 1e9f;
    bool castingHeldCamera = false;  // the camera on the boss in mode 4 while it cast
    std::set<ObjHandle*> fallenSeen, sunkSeen, leftOverSunk;  // the last: standing undead a new wave left out
    u32 fallen = 0, sunk = 0;
    bool refilled = false;  // a slot emptied by a fallen one filled again
    std::set<u32> emptiedSlots;
    bool laughed = false;
    float playerStart = 0.0f, playerLowest = 1e9f;
    std::set<ObjHandle*> guardsJumped;
    u32 guardsDown = 0;
    u64 releasedField = 0, overField = 0;
    s32 cameraModeAtEnd = -1;
    ObjHandle* cameraTargetAtEnd = nullptr;
    ObjHandle* player = nullptr;
    int swingFrame = 0;  // fields the pad holds its input
    bool guarding = false;  // he holds the block button
    std::string guards;  // the guards at the end, as they stood
} gNecro;

void necroHook() {
    NecroRun& r = gNecro;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    Boss* b = bossOf(kObjIdNecro);
    Camera* cam = game.cameraManager.getCurrCamera();
    if (!p || !b || !cam) {
        if (field >= kNecroGiveUp) demotest::endLevel();
        return;
    }
    r.player = p->handle;
    if (r.playerStart == 0.0f) r.playerStart = p->life.hitPoints;
    r.playerLowest = std::min(r.playerLowest, p->life.hitPoints);
    if (b->numUndeadSlots && b->stage < 3) {
        r.waves.insert({b->stage, b->wave});
        r.fightIds.insert(b->fightId);
    }
    for (const _Thread& t : b->path.threads) {
        if (!t.inUse) continue;
        if (t.function == necroThread_Laugh) r.laughed = true;
        if (t.function == necroThread_RaiseUndeads && cam->mode == 4 && cam->target == b->handle)
            r.castingHeldCamera = true;
    }
    u32 alive = 0;
    eachUndead([&](Npc* n) {
        if (n->life.hitPoints > 0.0f) {
            if (npc_getActionNumber(n->handle) == 52 && !necro_isUndeadAssigned(b, n->handle))
                r.leftOverSunk.insert(n->handle);
            alive++;
            r.nearestUndead = std::min(r.nearestUndead, msc_getXZDistance(n->getPosition(), p->getPosition()));
            return;
        }
        if (r.fallenSeen.insert(n->handle).second) r.fallen++;
        if (npc_getActionNumber(n->handle) == 52 && r.sunkSeen.insert(n->handle).second) r.sunk++;
    });
    r.maxUndead = std::max(r.maxUndead, alive);
    // A slot left empty in the middle of a wave (its undead gone) that takes a new one.
    for (u32 i = 0; i < b->numUndeadSlots; i++) {
        if (!b->undeads[i] && b->resetDirAttackDone) r.emptiedSlots.insert(b->stage * 1000 + b->wave * 100 + i);
        else if (b->undeads[i] && r.emptiedSlots.count(b->stage * 1000 + b->wave * 100 + i)) r.refilled = true;
    }
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        if (h->obj->objClass != kObjNpc || h->obj->objId < 51 || h->obj->objId > 53) continue;
        Npc* g = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
        if (g->anim == 58) r.guardsJumped.insert(h);
        if ((g->combatState & 0x400) && !r.releasedField) r.releasedField = field;
    }
    r.guardsDown = 0;
    for (ObjHandle* h : r.guardsJumped) {
        Npc* g = h->obj ? static_cast<Npc*>(static_cast<Obj3D*>(h->obj)) : nullptr;
        if (g && (g->combatState & 0x400) && g->getPosition()->y < kPlatformTop / 2) r.guardsDown++;
    }
    // While a fallen one still holds its slot, before any slot has filled again, he stands on guard: the
    // block button holds the fight type's clock, so the wave lasts until the fallen one has sunk and its
    // slot has taken a new one.
    bool fallenInSlot = false;
    for (u32 i = 0; i < b->numUndeadSlots; i++)
        if (b->undeads[i] && b->undeads[i]->obj &&
            static_cast<Npc*>(static_cast<Obj3D*>(b->undeads[i]->obj))->life.hitPoints <= 0.0f)
            fallenInSlot = true;
    const bool guard = !r.refilled && (fallenInSlot || r.guarding) && b->resetDirAttackDone;
    if (guard) {
        demotest::press(static_cast<u16>(Game::fPlayer1BlockKey));
        r.guarding = true;
        r.swingFrame = 0;
    } else if (r.guarding) {
        demotest::letGo();
        r.guarding = false;
    // He runs to the nearest undead, turns to it and swings at it, by the pad.
    } else if (r.swingFrame > 0) {
        if (--r.swingFrame == 0) demotest::letGo();
    } else if (field >= 60) {
        Npc* near = nullptr;
        float best = 1e9f;
        eachUndead([&](Npc* n) {
            const float d = msc_getXZDistance(n->getPosition(), p->getPosition());
            if (n->life.hitPoints > 0.0f && npc_getActionNumber(n->handle) != 52 && d < best) best = d, near = n;
        });
        if (near && p->posture == ePosture(0)) {
            const float to = msc_getAngle(p->getPosition(), near->getPosition());
            if (best > kReach) {
                demotest::push(to);
            } else if (msc_getAngleDiff(p->getFacing(), to) > 0.4f) {
                demotest::push(to);
                r.swingFrame = 1;
            } else {
                demotest::press(kPadCross);
                r.swingFrame = 20;
            }
        } else {
            demotest::letGo();
        }
    }
    if (b->stage >= 3 && !r.overField) r.overField = field;
    if ((r.overField && field > r.overField + 10) || field >= kNecroGiveUp) {
        for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
            if (h->obj->objClass != kObjNpc || h->obj->objId < 51 || h->obj->objId > 53) continue;
            Npc* g = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
            char line[160];
            std::snprintf(line, sizeof line, "guard %u: anim %u action %u contact %x surface %u y %.2f state %x\n",
                          h->obj->objId, g->anim, npc_getActionNumber(h), g->collider.flags,
                          g->collider.groundSurface, g->getPosition()->y, g->combatState);
            if (r.guards.find(line) == std::string::npos) r.guards += line;
        }
        r.cameraModeAtEnd = cam->mode;
        r.cameraTargetAtEnd = cam->target;
        demotest::endLevel();
    }
}

// The necro exam's disc with the boss's platform in the level and the
// undead's data: 10 hit points (a blow fells one), a blow of 1 (he outlasts
// the fight) and no blocks. Short fight types, quick raising and a boss that
// laughs at every change of his hit points keep the run short.
std::vector<fixtures::WadFile> necroDisc(const std::vector<fixtures::LobRecord>& enemies) {
    std::vector<fixtures::WadFile> files = bossDisc("levels/necro_exam", "game/necro_exam.lvl", enemies);
    std::vector<fixtures::GameTuneEntry> tune = fixtures::gameTuneTable();
    for (fixtures::GameTuneEntry& e : tune) {
        if (e.index == 300) e.value = 1.0f;
        if (e.index == 301) e.value = 100.0f;
        if (e.index == 303) e.value = 0.02f;
    }
    fixtures::EnyFile world = fixtures::demoLevelWorld();
    // The platform's top is of stone of surface 11 (its own material), and its front edge, toward him, an
    // invisible wall: a guard let go walks to that edge and, meeting it, leaps down through it.
    fixtures::EnyMaterial platformStone = world.materials[0];
    platformStone.surface = 11;
    const u16 stone = static_cast<u16>(world.materials.size());
    world.materials.push_back(platformStone);
    // The two halves, each in the world cell that holds it (cells of 20 from -40, four a row).
    for (int half = 0; half < 2; half++) {
        const float x0 = half ? 0.0f : -5.0f, x1 = half ? 5.0f : 0.0f;
        std::vector<fixtures::EnyStrip>& cell = world.polysets[1 * 4 + 1 + half].strips;
        cell.push_back(fixtures::enyFloor(x0, -19, x1, -13, kPlatformTop));
        cell.back().material = stone;
        cell.push_back(fixtures::enyInvisible(fixtures::enyWallAcrossZ(-19, x0, x1, 0, 3, false)));
    }
    const std::vector<u8> undead = fixtures::chaBytes(fixtures::demoEnemyCha(0, 10, 1, false));
    for (fixtures::WadFile& f : files) {
        if (f.name == "game\\gametune.dat") f.bytes = fixtures::gameTuneBytes(tune);
        if (f.name == "levels/necro_exam/envview.env") f.bytes = fixtures::demoLevelWorldBytes(world, fixtures::EnyTriggers());
        for (const char* set : {"UNDEADS1", "UNDEADA1", "UNDEADT1"})
            if (f.name == std::string("game\\") + set + ".cha") f.bytes = undead;
    }
    // His sword's swing, that its blade may strike, and the undead's limbs it may cut off (the ruins enemy's).
    for (fixtures::WadFile& f : fixtures::demoWeaponAnimSetFiles()) files.push_back(std::move(f));
    std::vector<fixtures::DemoModel> parts;
    const std::string ruins = "models/parts_ruins1/";
    for (const fixtures::DemoModel& m : fixtures::demoModels())
        if (m.name.compare(0, ruins.size(), ruins) == 0)
            for (const char* kind : {"undeads1", "undeada1", "undeadt1"}) {
                parts.push_back(m);
                parts.back().name = std::string("models/parts_") + kind + "/" + m.name.substr(ruins.size());
            }
    for (fixtures::WadFile& f : fixtures::demoModelFilesOf(parts)) files.push_back(std::move(f));
    return files;
}

}  // namespace

TEST(DemoBosses, UndeadRiseRoundHimWaveAfterWave) {
    gRun = BossRun{};
    gRun.stopAtWaves = 2;
    demotest::drawNoPictures();
    // The boss stands 14 ahead of him.
    ASSERT_EQ(demotest::runRuins(hook, {},
                                 bossDisc("levels/necro_exam", "game/necro_exam.lvl",
                                          {placed(kObjIdNecro, "NECRO", 0, 14, kPi)}),
                                 kNecroExam),
              0);
    const BossRun r = gRun;
    gRun = BossRun{};
    EXPECT_GE(r.maxUndead, 3u) << "undead never rose round him";
    EXPECT_LT(r.nearestUndead, 8.0f) << "they rise round him, not round the boss";
    EXPECT_GE(r.waves.size(), 2u) << "no second wave";
    EXPECT_TRUE(r.waves.count({0, 0}));
}

TEST(DemoBosses, TheCreatureTakesHisSwordAndTeleportsDroppingItOnceTheUndeadAreDead) {
    gRun = BossRun{};
    demotest::drawNoPictures();
    // The creature 12 ahead and to the side, facing him, its steal list his sword alone (n = 1 at bit 9, the
    // sword 0 at bit 13) and its cue group 1, that of two undead beside it.
    fixtures::LobRecord creature = placed(kObjIdDorizeza, "DORIZEZA", 6, 11, kPi);
    creature.enemy216 = 1u | (1u << 9) | (0u << 13);
    fixtures::LobRecord a = placed(47, "UNDEADS1", -4, 8, kPi), b = placed(47, "UNDEADS1", -6, 9, kPi);
    a.enemy192 = b.enemy192 = 1;  // group 1
    creature.group = a.group = b.group = 1;
    gRun.letIn = true;
    ASSERT_EQ(demotest::runRuins(hook, {}, bossDisc("levels/necro", "game/necro.lvl", {creature, a, b}), kNecroLevel),
              0);
    const BossRun r = gRun;
    gRun = BossRun{};
    ASSERT_TRUE(r.creatureSeen);
    ASSERT_GT(r.rushField, 0u) << "it never rushed";
    ASSERT_GT(r.stolenField, 0u) << "his sword was never taken";
    EXPECT_GE(r.stolenField, r.rushField);
    ASSERT_GT(r.goneField, 0u) << "the creature never went";
    EXPECT_TRUE(r.teleported) << "it went without teleporting";
    EXPECT_GE(r.goneField, r.felledField);
    EXPECT_EQ(r.swordAfter, static_cast<u32>(kWeaponStolen)) << "the sword was not dropped";
}

// The undead boss's whole fight, on its own AI and the player's swings (the
// pad alone: he runs to the nearest undead and swings, and holds the block
// while a fallen one's slot waits to fill): the stage casting holds the
// camera on the boss, each stage's waves rise round him and run their fight
// types, the undead a new wave leaves out go into the ground, fallen undead
// sink and their slots fill again, the boss laughs as his hit points fall,
// after the last stage's casting the guards walk to their platform's edge and
// leap down, which hands the camera back to him in follow mode, and after the
// last wave the fight is over (stage 3).
TEST(DemoBosses, TheUndeadBossRunsEveryStageAndItsGuardsJumpDown) {
    NecroRun& r = gNecro;
    r = NecroRun{};
    demotest::drawNoPictures();
    // The boss on its platform 14 ahead of him, its three guards before it.
    std::vector<fixtures::LobRecord> enemies = {placed(kObjIdNecro, "NECRO", 0, 15, kPi, kPlatformTop)};
    const float guards[3][2] = {{-3, 13}, {3, 13}, {0, 12.5f}};
    for (u32 i = 0; i < 3; i++)
        enemies.push_back(placed(51 + i, "UNDEADG1", guards[i][0], guards[i][1], kPi, kPlatformTop));
    ASSERT_EQ(demotest::runRuins(necroHook, {}, necroDisc(enemies), kNecroExam), 0);
    demotest::letGo();
    const NecroRun n = r;
    r = NecroRun{};
    for (const auto& w : std::vector<std::pair<u32, u32>>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}})
        EXPECT_TRUE(n.waves.count(w)) << "stage " << w.first << " wave " << w.second;
    EXPECT_EQ(n.fightIds, (std::set<u32>{0, 1, 2, 3})) << "the fight types of a wave";
    EXPECT_GE(n.maxUndead, 8u) << "a wave stood round him";
    EXPECT_LT(n.nearestUndead, 8.0f) << "they rise round him, not round the boss";
    EXPECT_TRUE(n.castingHeldCamera) << "the casting watched from the boss";
    EXPECT_GT(n.fallen, 0u) << "none of them fell to his swings";
    EXPECT_GT(n.sunk, 0u) << "no fallen one sank";
    EXPECT_TRUE(n.refilled) << "a fallen one's slot was never filled again";
    EXPECT_FALSE(n.leftOverSunk.empty()) << "no undead left out of a new wave went into the ground";
    EXPECT_TRUE(n.laughed) << "the boss never laughed";
    EXPECT_LT(n.playerLowest, n.playerStart) << "his hit points never fell";
    EXPECT_EQ(n.guardsDown, 3u) << "the guards did not all jump down\n" << n.guards;
    EXPECT_GT(n.releasedField, 0u);
    ASSERT_GT(n.overField, 0u) << "the fight never ended (stage 3)";
    EXPECT_GT(n.overField, n.releasedField);
    EXPECT_EQ(n.cameraModeAtEnd, 11) << "the camera is not back following him";
    EXPECT_EQ(n.cameraTargetAtEnd, n.player);
}

}  // namespace VORUNDEL_TEST_FILE

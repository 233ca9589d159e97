// The two bosses on fixture discs of our own, each in the level that loads its
// figures before the level starts, on their own AI against a player driven
// by the pad alone: in the necro exam (28) the undead-raising boss raises its
// undead round the player wave after wave, and, with its guards on its
// platform, runs its whole fight against his swings, to its guards leaping
// down and the fight's end; in the necro level (26), whose box round his
// start shows the creature's group, the weapon-stealing creature, seeing
// him, rushes him as he runs to meet it, and its strike takes his sword,
// which cues the undead of its group out of the ground; unarmed, he punches
// them down, and once they are dead it teleports away and drops the sword.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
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
#include "npc/npc.h"
#include "npc/npc_main.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;
constexpr eLevel kNecroExam = eLevel(28), kNecroLevel = eLevel(26);
// The demo level's start marker, where he stands at the level's start.
constexpr float kStart[3] = {0, 0, -30};

// The generators as the program starts with them, whatever ran before in
// the process (the enemies' choices follow them), and back as they were
// once the run is over.
struct ProgramStartGenerators {
    mmRand random = game.random;
    u32 stagger = gNpcVisStagger;
    ProgramStartGenerators() {
        std::srand(1);
        game.random.randSeed(1091009922u);
        gNpcVisStagger = 0;
    }
    ~ProgramStartGenerators() {
        game.random = random;
        gNpcVisStagger = stagger;
    }
};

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

// The bosses' discs: the demo level's world under the level's name, the
// bosses' figures and data, and the undead's data: 10 hit points (a blow
// fells one), a blow of 1 (he outlasts their fight) and no blocks. His
// figure has the creature's blow's reactions (thrown down 143, lying 144)
// and his punch, and the unarmed set his own unarmed moves.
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
    const std::vector<u8> undead = fixtures::chaBytes(fixtures::demoEnemyCha(0, 10, 1, false));
    for (fixtures::WadFile& f : fixtures::characterSetWadFiles()) {
        for (const char* set : {"UNDEADS1", "UNDEADA1", "UNDEADT1"})
            if (f.name == std::string("game\\") + set + ".cha") f.bytes = undead;
        if (std::find(have.begin(), have.end(), f.name) == have.end()) files.push_back(std::move(f));
    }
    for (fixtures::WadFile& f : fixtures::demoBossWadFiles()) files.push_back(std::move(f));
    // The meshes the undead boss's guards switch to far from the camera.
    for (fixtures::WadFile& f : fixtures::demoFallbackMeshWadFiles()) files.push_back(std::move(f));
    fixtures::ChrFile figure = fixtures::demoFigureWithReactions(
        "vuduve", {{143, "thrown down", 16, fixtures::kDemoFallBack, 0},
                   {144, "lying thrown down", 16, fixtures::kDemoLieBack, 0}});
    fixtures::addDemoFigurePunch(figure);
    files.push_back({"characters\\vuduve\\vuduve.amd", fixtures::writeChr(figure).bytes});
    files.push_back({"game\\VUDUVEUA.cha", fixtures::chaBytes(fixtures::demoUnarmedPlayerCha())});
    // The necro exam's loading slide.
    picturetest::addPicture(files, "load/ssnecroexam0", fixtures::rgba(40, 40, 60));
    return files;
}

// ---- the undead rising round him ----

constexpr u64 kRaiseGiveUp = 700;  // the second wave comes near field 220

struct RaiseRun {
    u32 maxUndead = 0;           // undead alive round him at once
    float nearestUndead = 1e9f;  // the smallest distance of a risen undead from him
    std::set<std::pair<u32, u32>> waves;  // (stage, wave) the boss ran with slots
} gRaise;

void raiseHook() {
    RaiseRun& r = gRaise;
    Player* p = demotest::player();
    if (!p) return;
    if (Boss* necro = bossOf(kObjIdNecro); necro && necro->numUndeadSlots) r.waves.insert({necro->stage, necro->wave});
    u32 alive = 0;
    eachUndead([&](Npc* n) {
        if (n->life.hitPoints <= 0.0f) return;
        alive++;
        r.nearestUndead = std::min(r.nearestUndead, msc_getXZDistance(n->getPosition(), p->getPosition()));
    });
    r.maxUndead = std::max(r.maxUndead, alive);
    if (r.waves.size() >= 2 || demotest::levelField() >= kRaiseGiveUp) demotest::endLevel();
}

// ---- the weapon-stealing creature ----

constexpr u64 kCreatureGiveUp = 900;  // the run ends near field 670
constexpr float kPunchReach = 1.7f;   // his punch's reach at an undead his body stands against
constexpr float kMeetRush = 4.0f;     // he runs to meet its rush and stands once it is this near

struct CreatureRun {
    bool seen = false;
    bool teleported = false;   // its teleport (action 26) ran
    u64 rushField = 0;         // its first rush
    u64 stolenField = 0;       // his sword taken (dropped by him) and carried by the creature
    u64 goneField = 0;         // the creature gone (teleported away)
    u32 swordAfter = 99;       // his sword's status once it is gone
    u32 undeadBeforeTheft = 0;  // undead made before the theft
    u32 undeadMade = 0;
    u32 felledByPunch = 0;     // undead whose last hit points went while his punch ran
    u64 felledField = 0;       // the last of them
    float lowestHitPoints = 1e9f;
    std::map<ObjHandle*, float> hitPoints;  // each undead's, the field before
    int padFields = 0;  // fields the pad holds its input
    Point4d was = Point4d(0, 0, 0, 0);  // where he stood the field before
    int stuck = 0;                      // fields he has not moved while running at an undead
} gCreature;

// By the pad alone: he stands while the creature circles, runs to meet its
// rush and stands again as it comes near; thrown down by its strike, he gets
// up at once, runs to the nearest undead in the fight, takes it into his
// lock group with the right stick and punches it.
void creatureHook() {
    CreatureRun& r = gCreature;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    if (!p) return;
    r.lowestHitPoints = std::min(r.lowestHitPoints, p->life.hitPoints);
    Boss* c = bossOf(kObjIdDorizeza);
    if (c) {
        r.seen = true;
        for (const _Thread& t : c->path.threads)
            if (t.inUse && t.threadId == kDorizezaTeleport) r.teleported = true;
        if ((c->flagBits & kDorizezaRushing) && !r.rushField) r.rushField = field;
        if (!r.stolenField && c->inventory.holding && p->inventory.getWeaponStatus(kWeaponSword) == kWeaponDropped)
            r.stolenField = field;
    }
    Npc* near = nullptr;
    float best = 1e9f, fallenDist = 1e9f, fallenAt = 0.0f;
    eachUndead([&](Npc* n) {
        const auto [at, made] = r.hitPoints.try_emplace(n->handle, n->life.hitPoints);
        if (made) {
            r.undeadMade++;
            if (!r.stolenField) r.undeadBeforeTheft++;
        }
        if (at->second > 0.0f && n->life.hitPoints <= 0.0f && p->anim == fixtures::kDemoPunchAnim) {
            r.felledByPunch++;
            r.felledField = field;
        }
        at->second = n->life.hitPoints;
        const float d = msc_getXZDistance(n->getPosition(), p->getPosition());
        if (n->life.hitPoints > 0.0f && n->alertState == kAlertCombat && d < best) best = d, near = n;
        if (n->life.hitPoints <= 0.0f && d < fallenDist)
            fallenDist = d, fallenAt = msc_getAngle(p->getPosition(), n->getPosition());
    });
    if (r.padFields > 0) {
        if (--r.padFields == 0) demotest::letGo();
    } else if (!r.stolenField && c && (c->flagBits & kDorizezaRushing) &&
               msc_getXZDistance(c->getPosition(), p->getPosition()) > kMeetRush) {
        // He runs to meet its rush.
        demotest::push(msc_getAngle(p->getPosition(), c->getPosition()));
    } else if (r.stolenField && p->posture != ePosture(0)) {
        // Thrown down, he gets up at once (a button pressed cuts his lying short).
        demotest::press(kPadCross);
        r.padFields = 1;
    } else if (r.stolenField && near) {
        const float to = msc_getAngle(p->getPosition(), near->getPosition());
        const Point4d at = *p->getPosition();
        r.stuck = best > kPunchReach && msc_getXZDistance(&at, &r.was) < 0.01f ? r.stuck + 1 : 0;
        r.was = at;
        if (r.stuck > 8) {
            // Held up by a fallen one between them, he steps round it, on the side away from it.
            const float left = msc_sumAngles(to, 1.2f), right = msc_sumAngles(to, -1.2f);
            demotest::push(msc_getAngleDiff(left, fallenAt) > msc_getAngleDiff(right, fallenAt) ? left : right);
            r.padFields = 12;
        } else if (best > kPunchReach || (near->lock == kLockNone && msc_getAngleDiff(p->getFacing(), to) > 0.4f)) {
            demotest::push(to);
        } else if (near->lock == kLockNone) {
            // The right stick's beam takes it into his lock group (unarmed, he strikes only at his group).
            demotest::aim(to);
            r.padFields = 4;
        } else {
            demotest::press(kPadCross);
            r.padFields = 20;
        }
    } else {
        demotest::letGo();
    }
    if (r.seen && !c && !r.goneField) {
        r.goneField = field;
        r.swordAfter = p->inventory.getWeaponStatus(kWeaponSword);
    }
    if ((r.goneField && field > r.goneField + 2) || field >= kCreatureGiveUp) demotest::endLevel();
}

// The necro level's disc with a box round his start that shows visibility
// group 1, the creature's and its undead's (the level hides its groups).
std::vector<fixtures::WadFile> creatureDisc(const std::vector<fixtures::LobRecord>& enemies) {
    const char* dir = "levels/necro";
    std::vector<fixtures::WadFile> files = bossDisc(dir, "game/necro.lvl", enemies);
    fixtures::EnyTriggers triggers;
    triggers.origin[0] = triggers.origin[1] = triggers.origin[2] = -100;
    triggers.size[0] = triggers.size[1] = triggers.size[2] = 200;
    triggers.cells = {{0}};
    float lo[3], hi[3];
    for (int i = 0; i < 3; i++) lo[i] = kStart[i] - 3, hi[i] = kStart[i] + 3;
    triggers.triggers = {fixtures::enyVisibilityTrigger(lo, hi, 1)};
    for (fixtures::WadFile& f : files)
        if (f.name == std::string(dir) + "/envview.env")
            f.bytes = fixtures::demoLevelWorldBytes(fixtures::demoLevelWorld(), triggers);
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

// The necro exam's disc with the boss's platform in the level. Short fight
// types, quick raising and a boss that laughs at every change of his hit
// points keep the run short.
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
    for (fixtures::WadFile& f : files) {
        if (f.name == "game\\gametune.dat") f.bytes = fixtures::gameTuneBytes(tune);
        if (f.name == "levels/necro_exam/envview.env") f.bytes = fixtures::demoLevelWorldBytes(world, fixtures::EnyTriggers());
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
    gRaise = RaiseRun{};
    demotest::drawNoPictures();
    // The boss stands 14 ahead of him.
    ASSERT_EQ(demotest::runRuins(raiseHook, {},
                                 bossDisc("levels/necro_exam", "game/necro_exam.lvl",
                                          {placed(kObjIdNecro, "NECRO", 0, 14, kPi)}),
                                 kNecroExam),
              0);
    const RaiseRun r = gRaise;
    gRaise = RaiseRun{};
    EXPECT_GE(r.maxUndead, 3u) << "undead never rose round him";
    EXPECT_LT(r.nearestUndead, 8.0f) << "they rise round him, not round the boss";
    EXPECT_GE(r.waves.size(), 2u) << "no second wave";
    EXPECT_TRUE(r.waves.count({0, 0}));
}

// The creature on its own AI, the player driven by the pad alone: the box
// round his start shows the creature's group; seeing him, it rushes him (he
// runs to meet it), and its strike throws him down and takes his sword,
// which cues its group's undead out of the ground; they come for him, and
// unarmed he punches them down; only once both are dead does the creature
// teleport away, dropping the sword. The undead's light blows (the disc's)
// leave him standing.
TEST(DemoBosses, TheCreatureTakesHisSwordAndTeleportsDroppingItOnceTheUndeadAreDead) {
    gCreature = CreatureRun{};
    demotest::drawNoPictures();
    const ProgramStartGenerators generators;
    // The creature 12 ahead and to the side, facing him, its steal list his sword alone (n = 1 at bit 9, the
    // sword 0 at bit 13), its cue group 1 and its rush 30 frames after it sees him; two undead of group 1 a
    // little ahead of him that wait for its cue (current group only, bit 8).
    fixtures::LobRecord creature = placed(kObjIdDorizeza, "DORIZEZA", 6, 11, kPi);
    creature.enemy216 = 1u | (1u << 9) | (0u << 13);
    creature.attackDelays[0] = 1;
    fixtures::LobRecord a = placed(47, "UNDEADS1", -2, 5, kPi), b = placed(47, "UNDEADS1", 2, 6, kPi);
    a.enemy192 = b.enemy192 = 1;  // enemy group 1
    a.enemy216 = b.enemy216 = 1u << 8;
    creature.group = a.group = b.group = 1;
    ASSERT_EQ(demotest::runRuins(creatureHook, {}, creatureDisc({creature, a, b}), kNecroLevel), 0);
    demotest::letGo();
    const CreatureRun r = gCreature;
    gCreature = CreatureRun{};
    ASSERT_TRUE(r.seen) << "the creature was never made";
    ASSERT_GT(r.rushField, 0u) << "it never rushed";
    ASSERT_GT(r.stolenField, 0u) << "his sword was never taken";
    EXPECT_GE(r.stolenField, r.rushField);
    EXPECT_EQ(r.undeadBeforeTheft, 0u) << "its undead came before its cue";
    EXPECT_EQ(r.undeadMade, 2u) << "its cue did not bring its undead";
    EXPECT_EQ(r.felledByPunch, 2u) << "his punches did not fell its undead";
    ASSERT_GT(r.goneField, 0u) << "the creature never went";
    EXPECT_GT(r.goneField, r.felledField) << "it went before its undead were dead";
    EXPECT_TRUE(r.teleported) << "it went without teleporting";
    EXPECT_EQ(r.swordAfter, static_cast<u32>(kWeaponStolen)) << "the sword was not dropped";
    EXPECT_GT(r.lowestHitPoints, 0.0f) << "he did not outlast the fight";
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
    const ProgramStartGenerators generators;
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

// The two bosses on fixture discs of our own, each in the level that loads its
// figures before the level starts: in the necro exam (28) the undead-raising
// boss raises its undead round the player wave after wave; in the necro
// level (26) the weapon-stealing creature, seeing him, rushes him and takes
// his sword (the test holds him against it while it rushes, as if he had run
// up to it), and once the undead of its cue group are dead (the test fells
// them as his blows would) it teleports away and drops the sword.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "collis/msc.h"
#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_level.h"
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
#include "obj/objmanager.h"
#include "player/player.h"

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

fixtures::LobRecord placed(u32 kind, const char* name, float dx, float dz, float facing) {
    fixtures::LobRecord r;
    r.kind = kind;
    r.name = name;
    r.x = dx, r.z = dz;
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

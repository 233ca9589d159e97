// The weapon-stealing creatures on a fixture disc of our own, in the necro
// level (26, which loads their figure before the level starts), on their own
// AI, the player driven by the stick alone: a box round his start shows their
// visibility group; seeing him, they run to their places on the 11.0 ring
// round him and step in, out and round him there as he moves, then one
// rushes him while he stands, and its strike throws him down and takes his
// sword.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "collis/msc.h"
#include "fixtures/chr_writer.h"
#include "fixtures/demo_animcmds.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_level.h"
#include "fixtures/eny_writer.h"
#include "fixtures/lob_writer.h"
#include "fixtures/lvl_writer.h"
#include "fixtures/spf_writer.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "npc/boss.h"
#include "npc/dorizeza.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;
constexpr eLevel kNecroLevel = eLevel(26);
constexpr u64 kGiveUp = 900;

struct CreatureRun {
    bool seen = false;
    std::set<u32> actions;            // the creature's thread numbers
    float ring = 0.0f;                // the distance of its place round him
    float nearestBeforeRush = 1e9f;   // how near it came to him before its rush
    u64 rushField = 0;                // its first rush
    u64 thrownField = 0;              // he was thrown down by its strike
    u64 stolenField = 0;              // his sword taken and carried by the creature
    u32 count = 0;                    // its attack count once the sword was taken
    Point4d walkFrom = Point4d(0, 0, 0, 0);  // where he stood when both stood near their places
    bool out = false, walked = false;  // his run 6 ahead and back by the stick
    Point4d stoodAt = Point4d(0, 0, 0, 0);  // where he stood once back
    float playerMoved = 0.0f;         // the farthest he got from there before the strike
} gRun;

std::vector<Boss*> creatures() {
    std::vector<Boss*> out;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (h->obj->objClass == kObjBoss && h->obj->objId == kObjIdDorizeza) out.push_back(boss_of(h));
    return out;
}

void hook() {
    CreatureRun& r = gRun;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    if (!p) return;
    const std::vector<Boss*> all = creatures();
    bool atPlaces = all.size() == 2;
    for (Boss* c : all) {
        r.seen = true;
        for (const _Thread& t : c->path.threads)
            if (t.inUse && t.threadId != 999) r.actions.insert(t.threadId);
        if ((c->flagBits & kDorizezaRushing) && !r.rushField) r.rushField = field;
        if (c->alertState == kAlertCombat && !r.rushField) {
            r.ring = std::max(r.ring, c->assignedPos.distance);
            r.nearestBeforeRush = std::min(r.nearestBeforeRush, msc_getXZDistance(c->getPosition(), p->getPosition()));
        }
        atPlaces &= (c->flagBits & kDorizezaNearPlace) != 0;
        if (!r.stolenField && c->inventory.holding && p->inventory.getWeaponStatus(kWeaponSword) == kWeaponDropped) {
            r.stolenField = field;
            r.count = c->attackCount;
        }
    }
    // Once both stand near their places he runs 6 ahead and back, then stands.
    if (atPlaces && !r.walkFrom.w) r.walkFrom = *p->getPosition();
    if (r.walkFrom.w && !r.out) r.out = demotest::runTo(p->getPosition(), r.walkFrom.x, r.walkFrom.z + 6.0f);
    else if (r.out && !r.walked) r.walked = demotest::runTo(p->getPosition(), r.walkFrom.x, r.walkFrom.z);
    if (r.walked && !r.thrownField) {
        if (!r.stoodAt.w) r.stoodAt = *p->getPosition();
        r.playerMoved = std::max(r.playerMoved, msc_getXZDistance(&r.stoodAt, p->getPosition()));
        for (const _Thread& t : p->path.threads)
            if (t.inUse && t.threadId == 501) r.thrownField = field;  // his reaction to its blow
    }
    if ((r.stolenField && field > r.stolenField + 5) || field >= kGiveUp) demotest::endLevel();
}

fixtures::LobRecord placed(u32 kind, const char* name, float x, float z, float facing) {
    fixtures::LobRecord r;
    r.kind = kind;
    r.name = name;
    r.x = x, r.z = z;
    r.rotation[1] = facing;
    return r;
}

// The necro level's disc: the demo level's world with a box round the
// player's start that shows visibility group 1 (the level hides its groups),
// the bosses' figures and data, and his figure with the creature's blow's
// reactions (thrown down 143, lying 144).
std::vector<fixtures::WadFile> creatureDisc(const std::vector<fixtures::LobRecord>& enemies) {
    const char* dir = "levels/necro";
    std::vector<fixtures::WadFile> files = {{"game/necro.lvl", fixtures::lvl0Bytes(demotest::ruinsStart())}};
    for (fixtures::WadFile& f : fixtures::demoArenaWadFiles(dir, enemies)) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoLevelSpriteFiles(dir)) files.push_back(std::move(f));
    std::vector<std::string> have;
    for (const fixtures::WadFile& f : fixtures::demoAnimationCommandWadFiles()) have.push_back(f.name);
    for (fixtures::WadFile& f : fixtures::characterSetWadFiles())
        if (std::find(have.begin(), have.end(), f.name) == have.end()) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoBossWadFiles()) files.push_back(std::move(f));
    files.push_back({"characters\\vuduve\\vuduve.amd",
                     fixtures::writeChr(fixtures::demoFigureWithReactions(
                                            "vuduve", {{143, "thrown down", 16, fixtures::kDemoFallBack, 0},
                                                       {144, "lying thrown down", 16, fixtures::kDemoLieBack, 0}}))
                         .bytes});
    fixtures::EnyTriggers triggers;
    triggers.origin[0] = triggers.origin[1] = triggers.origin[2] = -100;
    triggers.size[0] = triggers.size[1] = triggers.size[2] = 200;
    triggers.cells = {{0}};
    fixtures::EnyTrigger box;
    box.shape = 2;
    box.kind = 35;
    const float start[3] = {0, 0, -30};
    for (int i = 0; i < 3; i++) box.min[i] = start[i] - 3, box.max[i] = start[i] + 3;
    box.data.assign(32, 0);
    box.data[0] = 1;   // the group to show
    box.data[24] = 1;  // applied by the player, in his table
    triggers.triggers = {box};
    for (fixtures::WadFile& f : files)
        if (f.name == std::string(dir) + "/envview.env")
            f.bytes = fixtures::demoLevelWorldBytes(fixtures::demoLevelWorld(), triggers);
    return files;
}

}  // namespace

TEST(DemoCreature, TheyCircleHimOnTheirRingThenOneRushesThrowsHimDownAndTakesHisSword) {
    gRun = CreatureRun{};
    demotest::drawNoPictures();
    // Two creatures of one group, their steal list his sword alone (n = 1 at bit 9, the sword 0 at bit 13),
    // first attack 12 x 30 frames after they see him, in formation case 1: the lead (the later placed, the
    // first made) 17 ahead has its place 11 ahead of him, the other 70 degrees round to his right.
    fixtures::LobRecord c = placed(kObjIdDorizeza, "DORIZEZA", 13, 13, 3.9270f);  // facing him
    fixtures::LobRecord d = placed(kObjIdDorizeza, "DORIZEZA", 0, 9, kPi);
    for (fixtures::LobRecord* e : {&c, &d}) {
        e->enemy216 = (1u << 9) | (0u << 13);
        e->enemy192 = 3;
        e->group = 1;
        e->formationCase = 1;
        e->attackDelays[0] = 12;
    }
    ASSERT_EQ(demotest::runRuins(hook, {}, creatureDisc({d, c}), kNecroLevel), 0);
    const CreatureRun r = gRun;
    gRun = CreatureRun{};
    ASSERT_TRUE(r.seen) << "the creature was never made";
    EXPECT_FLOAT_EQ(r.ring, 11.0f) << "its place on the ring round him";
    EXPECT_TRUE(r.actions.count(kDorizezaRun)) << "it never ran to its place";
    EXPECT_TRUE(r.actions.count(kDorizezaStepLeft) || r.actions.count(kDorizezaStepRight))
        << "it never stepped round him on its ring";
    EXPECT_TRUE(r.actions.count(kDorizezaStepForward) || r.actions.count(kDorizezaStepBack))
        << "it never stepped in or out to its ring";
    EXPECT_GT(r.nearestBeforeRush, 5.0f) << "it kept off him before its rush";
    ASSERT_GT(r.rushField, 0u) << "it never rushed";
    ASSERT_GT(r.thrownField, 0u) << "its strike never threw him down";
    EXPECT_TRUE(r.walked);
    EXPECT_LT(r.playerMoved, 1.0f) << "he stood (his stop and the lunge's push aside) while it rushed";
    ASSERT_GT(r.stolenField, 0u) << "his sword was never taken";
    EXPECT_GE(r.thrownField, r.rushField);
    EXPECT_GE(r.stolenField, r.thrownField);
    EXPECT_EQ(r.count, 1u) << "the rush counted once";
}

namespace {

// ---- cornered ----

struct CornerRun {
    bool cornered = false;      // it stood cornered against the wall behind him before it uncornered
    u64 uncorneredField = 0;    // its uncorner thread ran
    std::set<u32> sideSteps;    // the side steps it played in that thread
    float leastZ = 1e9f;        // how far back it got (the wall stands at -40)
} gCorner;

void cornerHook() {
    CornerRun& r = gCorner;
    const u64 field = demotest::levelField();
    std::vector<Boss*> all = creatures();
    if (!all.empty()) {
        Boss* c = all[0];
        r.leastZ = std::min(r.leastZ, c->getPosition()->z);
        bool uncornering = false;
        for (const _Thread& t : c->path.threads) uncornering |= t.inUse && t.threadId == kDorizezaUncorner;
        if (!r.uncorneredField && c->isCornered()) r.cornered = true;
        if (uncornering) {
            if (!r.uncorneredField) r.uncorneredField = field;
            if (c->anim == 33 || c->anim == 34) r.sideSteps.insert(c->anim);
        }
    }
    if ((r.uncorneredField && field > r.uncorneredField + 60) || field >= 500) demotest::endLevel();
}

}  // namespace

// A creature behind him, near the level's back wall: its place on the ring
// lies beyond the wall, and backing to it, it stands cornered against the
// wall; its uncorner thread runs at him and side-steps out along the wall,
// on the side the enemies' rule gives from where he stands and looks.
TEST(DemoCreature, CorneredAgainstTheWallItRunsOutAndSideSteps) {
    gCorner = CornerRun{};
    demotest::drawNoPictures();
    fixtures::LobRecord c = placed(kObjIdDorizeza, "DORIZEZA", 3, -8, 0);  // facing him
    c.enemy216 = (1u << 9) | (0u << 13);
    c.group = 1;
    c.attackDelays[0] = 20;  // no rush in the run
    ASSERT_EQ(demotest::runRuins(cornerHook, {}, creatureDisc({c}), kNecroLevel), 0);
    const CornerRun r = gCorner;
    gCorner = CornerRun{};
    EXPECT_TRUE(r.cornered) << "it never stood cornered";
    ASSERT_GT(r.uncorneredField, 0u) << "it never uncornered";
    // He stands facing +z and sees it behind him on his left: it steps out to
    // its right (34), as every enemy does, whatever its own facing says.
    EXPECT_EQ(r.sideSteps, std::set<u32>{34}) << "the side step out of the corner";
    EXPECT_GT(r.leastZ, -40.0f) << "it went through the wall";
}

}  // namespace VORUNDEL_TEST_FILE

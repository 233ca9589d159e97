// The developer pages' switches on the demo level: the pad opens the debug
// menus, turns a switch on its page, closes the menus, then walks the player
// into the start trigger and stands while the enemy it lets in comes for
// him. Each switch changes what it names -- the fight, its blood, the dust
// of his run, the raven's readout, the pad's motors, the view's focal length,
// the level's debug drawing -- against the run with no switch turned.
// A run whose row looks at the fight's end (who came, who was struck, who
// died) lasts until he dies or the enemy has long had time to kill him; a
// run that looks only at what the menus, his walk or his first wound show
// ends once that has had time to show (the run with no switch shows it
// has). The rows are split over three suites, each run on its own: the
// enemy's blows, its moves and senses, and what else the switches show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "common/sys_fixture.h"
#include "debug/menu.h"
#include "debug/menu1.h"
#include "env/envYEnvironment.h"
#include "fixtures/spf_writer.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "game/debug/demo_menu_driver.h"
#include "game/flow/demo_level_fixture.h"
#include "npc/npc.h"
#include "particle/particle.h"
#include "player/player.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using demomenu::press;

// How long the player walks, and stands once the menus are closed: the
// enemy has killed him by then with nothing switched (near 1270 fields after
// the menus close; kDeathMargin fields before kGiveUp at the latest). With
// the death's restart off his hit points run out later (kGiveUpDown).
// kSettle: the fields after his first wound by which its blood (the splat
// on the ground the last) and the pad's shake have all shown.
constexpr u64 kWalk = 100, kGiveUp = 1500, kGiveUpDown = 2000, kDeathMargin = 150, kSettle = 60;

struct Fight {
    const char* page = nullptr;  // the main menu's line of the page
    const char* line = nullptr;  // null: the page opened and closed, nothing turned
    const char* line2 = nullptr;  // a second line turned, or null
    u16 key = 0;
    bool approach = false;  // once in, he runs up to 5 of the enemy while it has not come
    bool toTheEnd = true;   // false: the run ends once what it shows has had time to show
    bool waitRaven = false;  // ... and the raven's readout has printed
    bool wound = false;      // ... and his first wound's blood and shake (and his run's dust)
    u64 giveUp = kGiveUp;    // the fields after the menus close at which the run ends at the latest
    // What the run saw.
    int step = 0;
    u64 closedField = 0, alertField = 0, deathField = 0;
    u64 dustField = 0, woundField = 0;  // the first dust of his run; his first wound
    float focalBefore = 0.0f;  // the view's focal length as the line is turned
    bool noticed = false;  // the enemy left its calm
    float hpAtStart = 0.0f, hpLowest = 1e9f;
    u32 hpDrops = 0;
    int dustFields = 0;  // fields with the dust of his feet up
    bool ravenSaid = false;  // the raven's readout printed
    float focal = 0.0f;      // the view's focal length as the page closes
    std::string levelDrawn;  // what the level's drawing adds once the menus are closed
    bool shaken = false;     // the pad's motors were started
    // The most blood effects alive at once: impact, weapon, planar.
    u32 blood[3] = {0, 0, 0};
    // The blood and the shake kSettle fields after his first wound.
    u32 bloodSettled[3] = {0, 0, 0};
    bool shakenSettled = false;
};
Fight gRun;
const systest::TerminalCapture* gTerminal = nullptr;
size_t gTerminalRead = 0;  // how much of the terminal's text the run has looked at

// Whether the raven's readout has printed since the run's last look.
bool ravenReadout() {
    const std::string& text = gTerminal->text();
    const size_t from = gTerminalRead > 6 ? gTerminalRead - 6 : 0;  // a line printed over two looks
    gTerminalRead = text.size();
    return text.find("state: ", from) != std::string::npos;
}

// Whether the run has seen what it looks at: the menus closed and the
// level's drawing read; his run's dust raised, his first wound's blood and
// shake settled and the raven's readout printed, where it looks at those.
bool seenEnough(const Fight& r, u64 field) {
    if (r.toTheEnd || field < r.closedField + 3) return false;
    if (r.waitRaven && !r.ravenSaid) return false;
    return !r.wound || (field >= r.closedField + 10 + kWalk && r.woundField && field >= r.woundField + kSettle);
}

void hook() {
    Fight& r = gRun;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    if (!r.closedField) {
        // The menus: open the main menu, the page, turn the line, close both.
        if (field > 600) {
            demotest::endLevel();
            return;
        }
        if (demomenu::waiting() || field < 20) return;
        switch (r.step) {
        case 0:
            demomenu::openTopMenu();
            r.step++;
            break;
        case 1: demomenu::pressOn(r.page, kMenuKeyBottom, r.step); break;
        case 2:
            if (tRenderEnv* env = tRenderEnv::pTheRenderEnv; env && env->camera) r.focalBefore = env->camera->screenDistance;
            if (r.line) demomenu::pressOn(r.line, r.key, r.step);
            else r.step++;
            break;
        case 3:
            if (r.line2) demomenu::pressOn(r.line2, r.key, r.step);
            else r.step++;
            break;
        case 4:
            if (tRenderEnv* env = tRenderEnv::pTheRenderEnv; env && env->camera) r.focal = env->camera->screenDistance;
            press(kMenuKeyTop);  // the page closes
            r.step++;
            break;
        case 5:
            press(kMenuKeySelect);  // and the main menu
            r.step++;
            break;
        default:
            if (!menu_on()) r.closedField = field;
            break;
        }
        return;
    }
    if (field == r.closedField + 2 && gEnvironment) {
        const envYDrawState& d = static_cast<envYEnvironment*>(gEnvironment)->world.drawState;
        r.levelDrawn = std::string(d.drawInvisible ? " invisible" : "") + (d.drawCollide ? " collision" : "") +
                       (d.drawNormals ? " normals" : "");
    }
    // The stick up (forward, into the start trigger), then he stands.
    if (field == r.closedField + 10) host::padSetInput(0, 0, padtest::input(0, 0x80, 0));
    if (field == r.closedField + 10 + kWalk) demotest::letGo();
    if (p && r.hpLowest == 1e9f) r.hpAtStart = r.hpLowest = p->life.hitPoints;
    Npc* n = demotest::demoEnemy();
    if (r.approach && p && n && field > r.closedField + 10 + kWalk && !r.alertField) {
        const Point4d* at = p->getPosition();
        const Point4d* to = n->getPosition();
        const float dx = to->x - at->x, dz = to->z - at->z;
        if (dx * dx + dz * dz > 25.0f) demotest::push(std::atan2(dx, dz));
        else demotest::letGo();
    }
    const Pad& pad = game.padManager.pads[0];
    r.shaken |= field > r.closedField && (pad.smallDuration > 0.0f || pad.largeDuration > 0.0f);
    r.noticed |= n && n->alertState != 0;
    if (n && !r.alertField && n->alertState == kAlertCombat) r.alertField = field;
    if (p && p->life.hitPoints < r.hpLowest) {
        r.hpDrops++;
        r.hpLowest = p->life.hitPoints;
    }
    const SfxManager& sfx = game.sfxManager;
    if (const ParticleManager* pm = sfx.particleManager) {
        bool dust = false;
        for (GenericSystem* s = pm->FirstGenericSystem(); s; s = ParticleManager::NextGenericSystem(s))
            dust |= s->id == fixtures::kDemoDustPuff;
        r.dustFields += dust ? 1 : 0;
        if (dust && !r.dustField) r.dustField = field;
    }
    const u32 alive[3] = {sfx.impactBloodCount, sfx.weaponBloodCount, sfx.planarBloodCount};
    for (int i = 0; i < 3; i++) r.blood[i] = std::max(r.blood[i], alive[i]);
    if (!r.woundField && r.hpDrops) r.woundField = field;
    if (r.woundField && field == r.woundField + kSettle) {
        std::copy(r.blood, r.blood + 3, r.bloodSettled);
        r.shakenSettled = r.shaken;
    }
    if (!r.ravenSaid) r.ravenSaid = ravenReadout();
    if (!r.deathField && game.levelManager.deathState != 0) r.deathField = field;
    if (r.deathField || field >= r.closedField + r.giveUp || seenEnough(r, field)) demotest::endLevel();
}

// A run with the lines of `setup` turned; what it saw.
Fight fight(const Fight& setup) {
    gRun = Fight{};
    gRun.page = setup.page, gRun.line = setup.line, gRun.line2 = setup.line2;
    gRun.key = setup.key, gRun.approach = setup.approach;
    gRun.toTheEnd = setup.toTheEnd, gRun.waitRaven = setup.waitRaven, gRun.wound = setup.wound;
    gRun.giveUp = setup.giveUp;
    const GameDebugSwitches saved = game.debug;
    const u8 feedback = Game::fPlayer1ForceFeedbackOn, language = Game::language;
    {
        systest::TerminalCapture terminal;
        gTerminal = &terminal, gTerminalRead = 0;
        EXPECT_EQ(demomenu::runRuins(hook), 0) << (setup.line ? setup.line : setup.page);
        if (!gRun.ravenSaid) gRun.ravenSaid = ravenReadout();
        gTerminal = nullptr;
    }
    game.debug = saved;
    Game::fPlayer1ForceFeedbackOn = feedback, Game::language = language;
    const Fight r = gRun;
    gRun = Fight{};
    return r;
}

// The enemy's part (it came to fight, it only took notice, or it stayed
// calm) and the player's.
std::string outcome(const Fight& r) {
    return std::string(r.alertField ? "came" : r.noticed ? "noticed" : "stayed") + (r.hpDrops ? ", struck" : ", unhurt") +
           (r.deathField ? ", died" : (r.hpLowest <= 0.0f ? ", down without dying" : ", alive"));
}

// What else the run showed: the dust of his run, the raven's readout, the
// pad's motors.
std::string shown(const Fight& r) {
    std::string out = r.dustFields ? "dust" : "no dust";
    return out + (r.ravenSaid ? ", raven readout" : "") + (r.shaken ? ", pad shaken" : "");
}

// The blood his wounds showed (`most`: r.blood or r.bloodSettled).
std::string blood(const u32 (&most)[3]) {
    const char* const kBlood[3] = {"impact", "weapon", "planar"};
    std::string out;
    for (int i = 0; i < 3; i++)
        if (most[i]) out += std::string(out.empty() ? "" : " ") + kBlood[i];
    return out.empty() ? "none" : out;
}
std::string blood(const Fight& r) { return blood(r.blood); }

// A row of a table: the line (and a second) turned on its page, and what
// the run shows.
struct Row {
    const char* page;
    const char* line;
    const char* line2;
    bool approach;
    const char* outcome;  // null where it may go either way
    const char* blood;
    const char* shown = nullptr;
    float focalStep = 0.0f;  // how far the view's focal length moves while the menus are up
    const char* drawn = nullptr;  // what the level's drawing adds
    u64 giveUp = kGiveUp;
};

// Runs each row and checks what it shows. A row with no outcome ends once
// its blood, dust, shake, readout, focal length and drawing have shown.
void expectRows(const Row* rows, size_t count) {
    for (const Row& row : std::span(rows, count)) {
        Fight setup;
        setup.page = row.page, setup.line = row.line, setup.line2 = row.line2, setup.key = kMenuKeyDpadRight;
        setup.approach = row.approach, setup.giveUp = row.giveUp;
        setup.toTheEnd = row.outcome != nullptr;
        setup.wound = row.blood || row.shown;
        setup.waitRaven = row.shown && std::string(row.shown).find("raven") != std::string::npos;
        const Fight r = fight(setup);
        const std::string what = std::string(row.line) + (row.line2 ? std::string(" + ") + row.line2 : "") +
                                 (row.approach ? ", running up" : "");
        ASSERT_GT(r.closedField, 0u) << what << ": the menus stopped at step " << r.step;
        if (row.outcome) {
            EXPECT_EQ(outcome(r), row.outcome) << what << " (alert " << r.alertField << ", lowest " << r.hpLowest
                                               << ", death " << r.deathField << ")";
        }
        if (row.blood) {
            EXPECT_EQ(blood(r), row.blood) << what;
        }
        if (row.shown) {
            EXPECT_EQ(shown(r), row.shown) << what;
        }
        EXPECT_GT(r.focalBefore, 0.0f) << what;
        EXPECT_FLOAT_EQ(r.focal - r.focalBefore, row.focalStep) << what;
        EXPECT_EQ(r.levelDrawn, row.drawn ? row.drawn : "") << what;
    }
}

}  // namespace

// The enemy's blows: they land and bleed but take nothing, never land, or
// take all his hit points without ending the level.
TEST(DemoDeveloperSwitchesBlows, EachSwitchChangesTheBlows) {
    const Row rows[] = {
        // The blows land and bleed, but take nothing.
        {"velmo debug", "damage off", nullptr, false, "came, unhurt, alive", "impact weapon planar"},
        {"velmo debug", "vuduve damage off", nullptr, false, "came, unhurt, alive", "impact weapon planar"},
        // It comes for him but never strikes.
        {"velmo debug", "attack on", nullptr, false, "came, unhurt, alive", "none"},
        // His hit points run out and the level goes on.
        {"dorvo debug", "disable death restart", nullptr, false, "came, struck, down without dying", nullptr, nullptr,
         0.0f, nullptr, kGiveUpDown},
    };
    expectRows(rows, std::size(rows));
}

// The enemy's moves and senses: it comes for him but never strikes, or it
// never notices him.
TEST(DemoDeveloperSwitchesSenses, EachSwitchChangesTheEnemysMovesAndSenses) {
    const Row rows[] = {
        // It comes for him but never strikes.
        {"velmo debug", "ai on", nullptr, false, "came, unhurt, alive", "none"},
        {"velmo debug", "move on", nullptr, false, "came, unhurt, alive", "none"},
        // Blind, it never notices him where he stands; it hears him run up
        // to it, unless it is deaf too.
        {"quillo debug", "npc seeing", nullptr, false, "stayed, unhurt, alive", "none"},
        {"quillo debug", "npc seeing", nullptr, true, "noticed, unhurt, alive", "none"},
        {"quillo debug", "npc seeing", "npc hearing", true, "stayed, unhurt, alive", "none"},
    };
    expectRows(rows, std::size(rows));
}

// The run with no switch turned, to its end; and the switches that change
// what else the run shows: the blood, the dust, the raven's readout, the
// pad's shake, the focal length and the level's drawing.
TEST(DemoDeveloperSwitches, EachSwitchChangesWhatItNames) {
    Fight plain;
    plain.page = "velmo debug";
    const Fight none = fight(plain);
    ASSERT_GT(none.closedField, 0u);
    ASSERT_EQ(outcome(none), "came, struck, died");
    // The runs that end alive or down outlast the death.
    ASSERT_LT(none.deathField + kDeathMargin, none.closedField + kGiveUp);
    ASSERT_EQ(blood(none), "impact weapon planar");
    ASSERT_EQ(shown(none), "dust, pad shaken");
    ASSERT_GT(none.focal, 0.0f);
    ASSERT_FLOAT_EQ(none.focal, none.focalBefore);
    ASSERT_EQ(none.levelDrawn, "");
    // What the shorter runs below wait for: every kind of blood and the
    // shake have shown by kSettle fields after his first wound, and the
    // dust of his run before it.
    ASSERT_GT(none.dustField, 0u);
    ASSERT_GT(none.woundField, std::max(none.dustField, none.closedField + 10 + kWalk));
    ASSERT_EQ(blood(none.bloodSettled), "impact weapon planar");
    ASSERT_TRUE(none.shakenSettled);
    const Row rows[] = {
        // The blows' blood, each kind on its own (a splat on the ground follows the impact's).
        {"umbrel debug", "impact blood", nullptr, false, nullptr, "weapon"},
        {"umbrel debug", "weapon blood", nullptr, false, nullptr, "impact planar"},
        {"umbrel debug", "planar blood", nullptr, false, nullptr, "impact weapon"},
        // The dust his feet raise comes from his run's animation triggers.
        {"velmo debug2", "anim trigger on", nullptr, false, nullptr, nullptr, "no dust, pad shaken"},
        {"velmo debug", "debug raven", nullptr, false, nullptr, nullptr, "dust, raven readout, pad shaken"},
        // The blows shake the pad.
        {"faltrin debug", "force feedback", nullptr, false, nullptr, nullptr, "dust"},
        {"dorvo debug", "camera focal length", nullptr, false, nullptr, nullptr, nullptr, 1.0f},
        // The level's drawing of its hidden and collision faces, and of its normals.
        {"velmo debug", "debug level", nullptr, false, nullptr, nullptr, nullptr, 0.0f, " invisible collision"},
        {"velmo debug", "debug level normals", nullptr, false, nullptr, nullptr, nullptr, 0.0f, " normals"},
    };
    expectRows(rows, std::size(rows));
}

}  // namespace VORUNDEL_TEST_FILE

// The developer pages' enemy and combat switches: each flipped on its page
// with controller 0 changes what the enemies, the group director, the undead
// boss and the player's combat code do.
#include "debug/menu_dev.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "collis/msc.h"
#include "combat/anmcmd.h"
#include "flow/game.h"
#include "game/debug/menu_fixture.h"
#include "fixtures/demo_character.h"
#include "npc/boss.h"
#include "npc/npc_master.h"
#include "npc/npcai.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "plt/devcons.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using menutest::printed;
using menutest::printsAfter;


// The director in place for fn, as the level start makes it, with the enemy
// in combat against the player; put back afterwards.
template <typename Fn>
std::string withDirector(knockbtest::World& w, Fn fn) {
    NpcMaster* saved = gNpcMaster;
    gNpcMaster = &game.npcMaster;
    game.npcMaster.init();
    w.n->target = gPlayer1Handle;
    w.n->combatState |= kNpcCombatInCombat;
    w.n->setAlertState(kAlertCombat);
    game.npcMaster.updateNpcArray();
    const std::string out = fn(game.npcMaster);
    game.npcMaster.destroy();
    gNpcMaster = saved;
    return out;
}

// The defence the enemy chooses, ready, against the player's first swing:
// "block", another expert's number, or "none".
std::string defenceChosen(knockbtest::World& w) {
    return withDirector(w, [&](NpcMaster&) {
        Header* attacks = w.p->characterData ? w.p->characterData->getHeader(3) : nullptr;
        if (!attacks) return std::string("no attacks");
        anmcmd_gotoNextHeader(gPlayer1Handle, attacks->getFirstCase());
        if (!w.p->isAttacking()) return std::string("no swing");
        // It blocks a single attacker's blows every time and never counters.
        w.n->defendFreqSingle = 100;
        w.n->counterFreq = 0;
        const Expert* e = npcai_checkDefendExpert(w.n->handle, true);
        anmcmd_exitHeader();
        w.p->handle->setHeader(nullptr);
        if (!e) return std::string("none");
        return e->id == kExpertBlock ? std::string("block") : std::to_string(e->id);
    });
}

// The enemy's tint once the director has chosen it as the first directional
// attacker, positioned it and moved on to show the attackers.
std::string attackerTint(knockbtest::World& w) {
    return withDirector(w, [&](NpcMaster& m) {
        if (!m.assignDirAttack(4)) return std::string("not chosen");
        m.setGroupStatus(GS_POSITION, true);
        m.updateStatus();  // positioned
        m.updateStatus();  // the attackers shown
        const Rgba c = w.n->getEngObj3D()->hiers[0].colour;
        const std::string tint = std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
                                 "," + std::to_string(c.a) + " for " + std::to_string(w.n->colorHoldFrames);
        w.n->flagBits &= ~4u;
        return tint;
    });
}

// What the object manager's step prints with the undead boss in the level.
std::string bossStepPrints(knockbtest::World&) {
    NpcMaster* saved = gNpcMaster;
    gNpcMaster = &game.npcMaster;
    game.npcMaster.init();
    std::string out = "no boss";
    if (ObjHandle* h = game.objManager.createObj(kObjBoss, "NECRO", nullptr, eObjId(kObjIdNecro))) {
        printed();
        game.objManager.update();
        out = printed().find("Necro Debug") != std::string::npos ? "shown" : "none";
        game.objManager.removeObj(h);
    }
    game.npcMaster.destroy();
    gNpcMaster = saved;
    return out;
}

// The undead boss's figure and data, for the disc.
std::vector<fixtures::WadFile> necroFiles() {
    std::vector<fixtures::WadFile> files;
    for (const fixtures::WadFile& f : fixtures::demoBossWadFiles())
        if (f.name.rfind("characters\\necro\\", 0) == 0) files.push_back(f);
    files.push_back({"game\\NECRO.cha", fixtures::chaBytes(fixtures::demoEnemyCha())});
    return files;
}

// A key test's case (command code 0, frames 0 to 9).
CommandCase keyCase() {
    CommandCase c;
    std::memset(&c, 0, sizeof c);
    c.typeBits = kCaseCommand;
    c.maxFrame = 9;
    return c;
}

// The combo's key F test with the player in the attack list, sword in hand,
// locked to group 0 behind him, its key pressed: "goes on" when the combo
// takes the press, "gives way" when a directional attack takes it.
std::string comboKeyTest(knockbtest::World& w) {
    Player* p = w.p;
    p->currWeapon = kWeaponSword;
    p->locks[0].centerPoint = Point4d(0.0f, 0.0f, -3.0f, 1.0f);
    p->locks[0].count = 1;
    p->lock = kLock0;
    // Entered by the attack-list command.
    CommandCase entry = keyCase();
    entry.body[0] = 3;
    std::memcpy(&p->headerCase, &entry, sizeof entry);
    p->resetKeys();
    Pad* pad = game.padManager.getPad(0);
    pad->resetKeyRecords();
    pad->addKeyRecord(64, 10);
    CommandCase key = keyCase();
    const bool goesOn = command_checkKeyF(p, &key);
    pad->resetKeyRecords();
    p->lock = kLockNone;
    p->locks[0].count = 0;
    return goesOn ? "goes on" : "gives way";
}

// The player, sword in hand, locked to group 0 whose centre stands 20 to
// his right, its key pressed: whether he attacks it where it stands and
// whether a change to it turns him first.
std::string farGroupTurning(knockbtest::World& w) {
    Player* p = w.p;
    p->currWeapon = kWeaponSword;
    p->locks[0].centerPoint = Point4d(20.0f, 0.0f, 0.0f, 1.0f);
    p->locks[0].count = 1;
    p->lock = kLock0;
    p->setTgtLock(kLock0);
    anmcmd_setKeySaved(64);
    const eDir dir = static_cast<eDir>(
        mscai_getRelDir6(p->getFacing(), msc_getAngle(p->getPosition(), &p->locks[0].centerPoint)));
    const bool attacks = vuduve_checkAttackOnCurrLock(p, dir);
    const bool turns = vuduve_checkChangeLockTurn(p);
    anmcmd_setKeySaved(0);
    p->lock = kLockNone;
    p->setTgtLock(kLockNone);
    p->locks[0].count = 0;
    return std::string(attacks ? "attacks" : "holds") + ", " + (turns ? "turns" : "keeps facing");
}

}  // namespace

// The enemy and combat switches of the developer pages, each flipped from its
// level-start value on its page with controller 0, the page then closed: the
// code that reads the switch behaves otherwise.
TEST(DeveloperPages, EnemyAndCombatSwitchesChangeWhatTheyName) {
    const std::vector<menutest::SwitchCase> cases = {
        // Off, enemies choose no defence.
        {menu_velmoDebugMenu, "defend on", kMenuKeyDpadRight, "defendOn", defenceChosen, "none"},
        // The director tints the enemies it sends in red for 50 frames.
        {menu_quilloDebugMenu, "flash attackers", kMenuKeyDpadRight, "flashAttackers", attackerTint,
         "255,0,0,64 for 50"},
        // The undead boss's readout while the menus are closed.
        {menu_velmoDebugMenu, "debug boss", kMenuKeyDpadRight, "necroDebug", bossStepPrints, "shown",
         necroFiles()},
        // A directional attack started inside the combo takes the press.
        {menu_velmoDebugMenu2, "dir attack in combo", kMenuKeyDpadRight, "dirAttackInCombo", comboKeyTest,
         "gives way"},
        // A group out of reach is not attacked where it stands: he turns to it.
        {menu_velmoDebugMenu, "turn if far on", kMenuKeyDpadRight, "turnIfFarOn", farGroupTurning,
         "holds, turns"},
    };
    menutest::expectSwitchesChange(cases);
}

}  // namespace VORUNDEL_TEST_FILE

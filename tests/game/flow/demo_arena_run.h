// The demo level run as the first arena: its files, its script and the
// ruins' start file under the arena's name, one enemy 8 units ahead facing
// the start, with no pictures drawn (but those the hook asks for); the pads
// follow `pad` when it has steps.
#pragma once
#include <utility>
#include <vector>

#include "fixtures/demo_level.h"
#include "fixtures/demo_models.h"
#include "fixtures/demo_text.h"
#include "fixtures/demo_weapon_anims.h"
#include "fixtures/script_writer.h"
#include "game/flow/demo_level_fixture.h"

namespace demotest {

// The run's exit code; the HUD's files are on the disc too when `hud`.
inline int runArena1(void (*hook)(), bool hud, const std::vector<fixtures::PadScriptStep>& pad = {}) {
    fixtures::LobRecord enemy;
    enemy.kind = 9;
    enemy.z = 8.0f;
    enemy.rotation[1] = 3.14159265f;
    std::vector<fixtures::WadFile> extra = fixtures::demoArenaWadFiles("levels/arena1", {enemy});
    for (fixtures::WadFile& f : fixtures::demoLevelSpriteFiles("levels/arena1")) extra.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoStringTableFiles()) extra.push_back(std::move(f));
    if (hud)
        for (fixtures::WadFile& f : fixtures::demoArenaHudFiles()) extra.push_back(std::move(f));
    // A player the pad drives swings the sword with its animation sets, as the demo disc has them.
    if (!pad.empty())
        for (fixtures::WadFile& f : fixtures::demoWeaponAnimSetFiles()) extra.push_back(std::move(f));
    extra.push_back({fixtures::levelScriptName("arena1"), fixtures::demoArenaScript()});
    extra.push_back({"game/arena1.lvl", fixtures::lvl0Bytes(ruinsStart())});
    drawNoPictures();
    return runRuins(hook, pad, extra, kLevelArena1);
}

}  // namespace demotest

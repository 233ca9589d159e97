// The demo level run as a training level of the demo disc's yard (the first
// by default): the trainer's files, the ruins' start file under the first
// training level's name, the weapons' animation sets (the bow lesson puts
// the bow in his hand) and the demo streams, with no pictures drawn.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "fixtures/demo_level.h"
#include "fixtures/demo_streams.h"
#include "fixtures/demo_weapon_anims.h"
#include "game/flow/demo_level_fixture.h"

namespace demotest {

// The run's exit code.
inline int runTraining(eLevel level, void (*hook)()) {
    std::vector<fixtures::WadFile> extra = fixtures::demoTrainingWadFiles("levels/training1");
    extra.push_back({"game/training1.lvl", fixtures::lvl0Bytes(fixtures::demoTrainingStart())});
    for (fixtures::WadFile& f : fixtures::demoWeaponAnimSetFiles()) extra.push_back(std::move(f));
    std::vector<std::pair<std::string, std::vector<u8>>> streams;
    for (const fixtures::DemoStreamFile& f : fixtures::demoStreamFiles()) streams.push_back({f.path, f.bytes});
    drawNoPictures();
    return runRuins(hook, {}, extra, level, streams);
}
inline int runTraining1(void (*hook)()) { return runTraining(kLevelTraining1, hook); }

}  // namespace demotest

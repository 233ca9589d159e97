// The demo level run as the first training level: the trainer's files, the
// ruins' start file under the training level's name and the demo streams,
// with no pictures drawn.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "fixtures/demo_level.h"
#include "fixtures/demo_streams.h"
#include "game/flow/demo_level_fixture.h"

namespace demotest {

// The run's exit code.
inline int runTraining1(void (*hook)()) {
    std::vector<fixtures::WadFile> extra = fixtures::demoTrainingWadFiles("levels/training1");
    extra.push_back({"game/training1.lvl", fixtures::lvl0Bytes(fixtures::demoTrainingStart())});
    std::vector<std::pair<std::string, std::vector<u8>>> streams;
    for (const fixtures::DemoStreamFile& f : fixtures::demoStreamFiles()) streams.push_back({f.path, f.bytes});
    drawNoPictures();
    return runRuins(hook, {}, extra, kLevelTraining1, streams);
}

}  // namespace demotest

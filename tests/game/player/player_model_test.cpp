// The player's character on the demo level: built from the body and weapon
// files at the level start, standing at the start marker, idling (its joints
// move from frame to frame), and drawn lit and textured by the character batch.
#include <gtest/gtest.h>

#include "game/flow/demo_level_fixture.h"
#include "game/player/figure_fixture.h"

namespace {

TEST(PlayerModel, TheFigureIdlesAtTheStartMarkerLitAndTextured) {
    figuretest::run() = figuretest::FigureRun{};
    ASSERT_EQ(demotest::runRuins(figuretest::frameHook), 0);
    figuretest::expectIdlingFigure();
}

}  // namespace

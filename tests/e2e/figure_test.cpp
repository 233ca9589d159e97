// The demo disc built by mkdemo, its level run through the game's own level
// loop for 300 fields: the player's figure, loaded from the disc's character
// files, idles on the start marker and is drawn lit and textured through the
// character microprogram; its joints move between two looks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/launch.h"
#include "common/pad_fixture.h"
#include "common/scratch_dir.h"
#include "eng/engUtil.h"
#include "engine/engine_fixture.h"
#include "game/player/figure_fixture.h"
#include "host/iop.h"

namespace VORUNDEL_TEST_FILE {

namespace {

TEST(DemoFigure, IdlesOnTheStartMarkerForThreeHundredFields) {
    const scratchdir::Dir work("e2e-figure");
    const std::string dir = work.path() + "/disc";
    ASSERT_TRUE(e2etest::copyDemoDisc(dir));
    padtest::resetHost("figure");
    std::string error;
    ASSERT_TRUE(host::discMount(dir, &error)) << error;
    engtest::discMounted() = true;
    figuretest::run() = figuretest::FigureRun{};
    figuretest::run().shots[0] = 150;
    figuretest::run().shots[1] = 300;
    figuretest::run().last = 300;
    // The GS draws only the few frames up to each look: the figure's run
    // is the same without the pictures.
    gLevelFrameHook = [] {
        figuretest::frameHook();
        const figuretest::FigureRun& r = figuretest::run();
        bool soon = false;
        for (int shot : r.shots) soon = soon || (r.frame + 1 <= shot && r.frame + 5 >= shot);
        host::gsSetDrawing(soon);
    };
    s_playMode = kPlayModeFinal;
    const int rc = engtest::run([] {
        engSettings s = engtest::gameSettings();
        s.useWadFile = 1;
        s.wadFileName = "\\VORUNDL\\demo.wad";
        engCreate(s);
        engAntiAliasOn(1);  // the game's 512-wide frame, as its start-up sets it
        runLevels(kLevelRuins);
    });
    gLevelFrameHook = nullptr;
    host::gsSetDrawing(true);
    s_playMode = kPlayModeDebug;
    engtest::mountDisc();
    ASSERT_EQ(rc, 0);
    figuretest::expectIdlingFigure();
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

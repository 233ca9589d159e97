// The player's character on the demo level: built from the body and weapon
// files at the level start, standing at the start marker, idling (its joints
// move from frame to frame), and drawn lit and textured by the character batch.
#include <gtest/gtest.h>

#include "game/flow/demo_level_fixture.h"
#include "game/player/figure_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

TEST(PlayerModel, TheFigureIdlesAtTheStartMarkerLitAndTextured) {
    figuretest::run() = figuretest::FigureRun{};
    demotest::drawNoPictures();  // but the few frames up to each look
    ASSERT_EQ(demotest::runRuins([] {
                  figuretest::FigureRun& r = figuretest::run();
                  for (int shot : r.shots)
                      if (r.frame + 1 == shot) demotest::expectDrawn("the figure's skin");
                  figuretest::frameHook();
                  // The shots read the figure's bones: his column of the screen, top to bottom (the rows above reach his).
                  int x0, y0, x1, y1;
                  if (r.frame == 10 && figuretest::figureRectangle(figuretest::player() ? figuretest::player()->getModel() : nullptr,
                                                                   24, &x0, &y0, &x1, &y1))
                      demotest::drawOnlyRectangle(x0, 0, x1, demotest::frameHeight() - 1);
                  for (int shot : r.shots)
                      if (r.frame + 1 <= shot && r.frame + 5 >= shot) demotest::drawNextField();
              }),
              0);
    figuretest::expectIdlingFigure();
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

// The loading screen on the demo disc: with the disc built by mkdemo and the
// game's display (anti-aliased, 512 x 512), the progress bar is drawn from
// the vertical-blank handler while a large file of the data WAD loads, and
// the pictures of the display show the title and a growing bar.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/launch.h"
#include "common/scratch_dir.h"
#include "eng/engLoadIndicator.h"
#include "engine/engine_fixture.h"
#include "host/gs.h"
#include "host/iop.h"
#include "plt/kernel.h"
#include "tSystem/sysFile.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The bar's fill in a picture: bright pixels along the bar's middle row.
unsigned fillLength(const host::GsPicture& p) {
    const unsigned y = p.height * 424 / 448, x0 = p.width * 196 / 640, x1 = p.width * 446 / 640;
    unsigned n = 0;
    for (unsigned x = x0; x < x1; x++)
        if (((p.pixels[y * p.width + x] >> 16) & 0xFF) > 40) n++;
    return n;
}

TEST(LoadingScreen, DrawnDuringALargeLoadFromTheDemoDisc) {
    const scratchdir::Dir work("e2e-load");
    const std::string dir = work.path() + "/disc";
    ASSERT_TRUE(e2etest::copyDemoDisc(dir));
    std::string error;
    ASSERT_TRUE(host::discMount(dir, &error)) << error;
    engtest::discMounted() = true;
    int vblanks = 0;
    std::vector<unsigned> fills;
    u32 title = 0;
    ASSERT_EQ(engtest::run([&] {
                  engSettings s = engtest::gameSettings();
                  s.useWadFile = 1;
                  s.wadFileName = "\\VORUNDL\\demo.wad";
                  engCreate(s);
                  engAntiAliasOn(1);
                  engBeginFrame();
                  engEndFrame();
                  engLoadIndicator& li = theIndicator;
                  li.Init({25600});
                  li.SetScreenBorderHeights(58, 58);
                  li.Activate(engLoadIndicator::kStyleFullScreen, false);
                  li.MoveTo(25600, 300);
                  const int before = li.vblankCount;
                  FileInterface* fs = FileInterface::pFileSystem;
                  const int size = fs->GetFileSize("load/demo.bin", -1);
                  EXPECT_GT(size, 2 << 20);
                  EXPECT_NE(fs->LoadFile("load/demo.bin", -1, pltMainRam(), nullptr, nullptr), nullptr);
                  vblanks = li.vblankCount - before;
                  for (int i = 0; i < 3; i++) {
                      host::GsPicture picture;
                      host::gsComposePicture(&picture);
                      fills.push_back(fillLength(picture));
                      if (i == 0) title = picture.pixels[picture.height * 60 / 448 * picture.width + picture.width / 2];
                      for (int f = 0; f < 10; f++) pltGsSyncV(0);
                  }
                  li.WaitUntilFinished();
                  li.Deactivate();
              }),
              0);
    host::discUnmount();
    engtest::discMounted() = false;
    EXPECT_GE(vblanks, 5);
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_GT(fills[0], 0u);
    EXPECT_GT(fills[1], fills[0]);
    EXPECT_GT(fills[2], fills[1]);
    // The title's gradient: blue above red near its top.
    EXPECT_GT((title >> 16) & 0xFF, title & 0xFF);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

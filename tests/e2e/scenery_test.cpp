// The demo level's moving scenery in a run of the demo disc: pictures of two
// fields late in the run differ where the pond ripples and the foliage
// sways, and the three glass panes on one line of sight show that the
// nearest was drawn first. On the way, the title's tattoo comes up through
// its shimmer as its swing grows.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/launch.h"
#include "common/scratch_dir.h"
#include "host/display.h"
#include "support/test_paths.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct Picture {
    host::GsPicture p;
    int width() const { return static_cast<int>(p.width); }
    int height() const { return static_cast<int>(p.height); }
    // R, G, B of a pixel.
    const u8* at(int x, int y) const { return reinterpret_cast<const u8*>(&p.pixels[static_cast<size_t>(y * width() + x)]); }
};

bool readPng(const std::string& path, Picture* out) {
    std::string error;
    return host::readPng(path, &out->p, &error);
}

int run(const std::string& cmd) {
    const int status = std::system((e2etest::launcher() + cmd).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Warm pixels (red over blue by more than 15: the fog is grey, the tattoo's
// bands are tan) of the tattoo's place at the title's top left, above and
// below the logo's bar.
int tattooPixels(const Picture& p) {
    int n = 0;
    for (int y = 50; y < 185; y++) {
        if (y >= 95 && y < 138) continue;  // the logo
        for (int x = 50; x < 160; x++) n += p.at(x, y)[0] > p.at(x, y)[2] + 15;
    }
    return n;
}

// Pixels of the box [x0, x1) x [y0, y1) that differ between two pictures.
int differing(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if (a.at(x, y)[0] != b.at(x, y)[0] || a.at(x, y)[1] != b.at(x, y)[1] || a.at(x, y)[2] != b.at(x, y)[2]) n++;
    return n;
}

// The places below are where the camera sees the scenery in the pictures
// the run writes (512 x 512) once the script's fly-in has handed it back to
// the player: the pond lower right, the foliage
// lower left, the panes left of the middle. The player presses through the
// logo screens and the title into a new game; the level's first picture
// comes near field 830, its opening fade ends about 40 fields later and the
// camera's fly-in near field 920, so the two pictures (80 fields apart: each
// is drawn with the few fields before it) are taken well after all three.
TEST(DemoScenery, ThePondAndFoliageMoveAndThePanesBlendNearestFirst) {
    const scratchdir::Dir work("e2e-scenery");
    const std::string& dir = work.path();
    ASSERT_TRUE(e2etest::copyDemoDisc(dir + "/disc"));
    ASSERT_TRUE(fixtures::writePadScript(dir + "/title.txt", e2etest::newGameFromPowerOn()));
    ASSERT_EQ(run(std::string(kTestBinaryDir) + "/vorundel --headless --skip-drawing --gs-threads 1 --frames 1040 --disc " + dir +
                  "/disc --pad-script " + dir + "/title.txt --cards " + dir + "/cards --shots " + dir +
                  "/shots --shot-every 80 >" + dir + "/out.txt 2>&1"),
              0);
    // The title from near field 530: the shimmer draws the tattoo at an
    // alpha that grows with its swing, unseen at first, its bands plain
    // a second and a half later.
    Picture early, late;
    ASSERT_TRUE(readPng(dir + "/shots/frame_000560.png", &early));
    ASSERT_TRUE(readPng(dir + "/shots/frame_000640.png", &late));
    EXPECT_EQ(tattooPixels(early), 0);
    EXPECT_GT(tattooPixels(late), 300) << "the tattoo";

    Picture a, b;
    ASSERT_TRUE(readPng(dir + "/shots/frame_000960.png", &a));
    ASSERT_TRUE(readPng(dir + "/shots/frame_001040.png", &b));
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    ASSERT_GE(a.width(), 512);
    ASSERT_GE(a.height(), 400);

    EXPECT_GT(differing(a, b, 380, 330, 510, 390), 200) << "the pond";
    EXPECT_GT(differing(a, b, 0, 270, 125, 345), 100) << "the foliage";

    // Where all three panes overlap the last drawn, the far blue one, weighs
    // most; where only the near red one and the middle green one overlap,
    // green (drawn second) weighs more than red.
    for (const Picture* p : {&a, &b}) {
        const u8* all = p->at(192, 215);
        EXPECT_GT(all[2], all[0]) << "all three panes";
        EXPECT_GT(all[2], all[1]) << "all three panes";
        const u8* two = p->at(209, 215);
        EXPECT_GT(two[1], two[0]) << "near and middle panes";
        EXPECT_GT(two[1], two[2]) << "near and middle panes";
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

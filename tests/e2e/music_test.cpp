// vorundel on the demo disc with --audio-out: quiet through the boot, the
// shell's title music under the logo screens and the title, quiet through the
// loading screen, then the demo level's music, a held chord in the middle.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/launch.h"
#include "common/scratch_dir.h"
#include "plt/types.h"
#include "support/test_paths.h"

namespace VORUNDEL_TEST_FILE {

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Rms {
    double left = 0, right = 0;
};

// Root mean square of each channel over the frames [from, to) of a stereo WAV.
Rms rmsOf(const std::string& wav, size_t from, size_t to) {
    Rms r;
    const size_t frames = (wav.size() - 44) / 4;
    to = std::min(to, frames);
    if (from >= to) return r;
    for (size_t f = from; f < to; f++) {
        s16 s[2];
        std::memcpy(s, &wav[44 + 4 * f], 4);
        r.left += static_cast<double>(s[0]) * s[0];
        r.right += static_cast<double>(s[1]) * s[1];
    }
    r.left = std::sqrt(r.left / static_cast<double>(to - from));
    r.right = std::sqrt(r.right / static_cast<double>(to - from));
    return r;
}

// The player presses through the logo screens and the title into a new game;
// the loading screen gives way to the level at about field 830 and the music
// starts a second (50 fields) later. 1010 fields leave a second of it.
TEST(LevelMusic, DemoDiscWithAudioOut) {
    const scratchdir::Dir work("e2e-music");
    const std::string& dir = work.path();
    const std::string prefix = e2etest::launcher();
    ASSERT_TRUE(e2etest::copyDemoDisc(dir + "/disc"));
    ASSERT_TRUE(fixtures::writePadScript(dir + "/title.txt", e2etest::newGameFromPowerOn()));
    const std::string cmd = prefix + std::string(kTestBinaryDir) +
                            "/vorundel --headless --skip-drawing --gs-threads 1 --frames 1010 --disc " + dir +
                            "/disc --pad-script " + dir + "/title.txt --cards " + dir + "/cards --audio-out " + dir +
                            "/run.wav >" + dir + "/out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(dir + "/out.txt");
    const std::string wav = readFile(dir + "/run.wav");
    ASSERT_GT(wav.size(), 44u);
    const size_t frames = (wav.size() - 44) / 4;
    const size_t field = 960;
    ASSERT_GT(frames, 990 * field);
    // Nothing sounds before the shell: it starts the title music just before
    // the publisher's screen (near field 205) and stops it when the title is
    // left (near field 670).
    const Rms boot = rmsOf(wav, 0, 190 * field);
    EXPECT_EQ(boot.left, 0.0);
    EXPECT_EQ(boot.right, 0.0);
    const Rms title = rmsOf(wav, 250 * field, 650 * field);
    EXPECT_GT(title.left, 300.0);
    // Nothing sounds while the level loads.
    const Rms loading = rmsOf(wav, 690 * field, 820 * field);
    EXPECT_EQ(loading.left, 0.0);
    EXPECT_EQ(loading.right, 0.0);
    // The level's last second: the music, as loud on both sides.
    const Rms music = rmsOf(wav, frames - 50 * field, frames);
    EXPECT_GT(music.left, 300.0);
    EXPECT_NEAR(music.right / music.left, 1.0, 0.05);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

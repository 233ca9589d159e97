// vorundel on the demo disc with --audio-out: quiet through the boot and the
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

// The loading screen gives way to the level at about field 380; the music
// starts a second (50 fields) later. 560 fields leave a second of it.
TEST(LevelMusic, DemoDiscWithAudioOut) {
    const scratchdir::Dir work("e2e-music");
    const std::string& dir = work.path();
    const std::string prefix = e2etest::launcher();
    ASSERT_EQ(std::system((prefix + VORUNDEL_BINARY_DIR "/tools/mkdemo " + dir + "/disc >" + dir + "/out.txt 2>&1").c_str()),
              0);
    const std::string cmd = prefix + VORUNDEL_BINARY_DIR "/vorundel --headless --skip-drawing --gs-threads 1 --frames 560 --disc " + dir +
                            "/disc --audio-out " + dir + "/run.wav >" + dir + "/out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(dir + "/out.txt");
    const std::string wav = readFile(dir + "/run.wav");
    ASSERT_GT(wav.size(), 44u);
    const size_t frames = (wav.size() - 44) / 4;
    const size_t field = 960;
    ASSERT_GT(frames, 540 * field);
    // Nothing sounds before the level.
    const Rms boot = rmsOf(wav, 0, 370 * field);
    EXPECT_EQ(boot.left, 0.0);
    EXPECT_EQ(boot.right, 0.0);
    // The level's last second: the music, as loud on both sides.
    const Rms music = rmsOf(wav, frames - 50 * field, frames);
    EXPECT_GT(music.left, 300.0);
    EXPECT_NEAR(music.right / music.left, 1.0, 0.05);
}

}  // namespace

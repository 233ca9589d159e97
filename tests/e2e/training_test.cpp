// vorundel on the demo disc, the first training yard picked in the debug
// level select: the trainer says line 1 with its subtitle while the player
// stands frozen (the left stick pushed moves nothing); R1 held through the
// block ends the defence lesson, line 2 follows and the sword lesson opens
// with line 3. The lines are told apart in the sound by their voices: each
// dialogue track of the demo disc is a sweep over its own pitch.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "e2e/debug_script.h"
#include "e2e/launch.h"
#include "host/display.h"
#include "plt/types.h"
#include "support/test_paths.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr size_t kField = 960;  // stereo frames of the 48 kHz WAV a field
constexpr u64 kFrames = 820;
// One picture every 80 fields: each is drawn with the few fields before it
// (--skip-drawing), and a subtitle stays up 90 fields or more.
constexpr u64 kShotEvery = 80;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The presses: the play-mode buttons held at start-up and cross for DEBUG;
// on the pre-game page d-pad right 23 times from "sage" to "training 1",
// d-pad up to "start game", cross. The yard's first picture comes near field
// 340 with line 1 (the lesson stands the player on the yard's raised floor,
// facing the three dummies). The left stick pushed forward (fields 485 to
// 562) while the lesson waits for the block, then R1 held past line 2.
std::string script() {
    std::vector<std::string> lines = e2etest::levelSelectLines(23);
    lines.insert(lines.end(), {"485 ly=0", "562", "600 r1", "760"});
    return e2etest::scriptText(lines);
}

// The left channel of a 16-bit stereo WAV over the fields [from, to).
std::vector<double> leftChannel(const std::string& wav, u64 from, u64 to) {
    std::vector<double> out;
    for (size_t f = from * kField; f < to * kField && 44 + 4 * f + 4 <= wav.size(); f++) {
        s16 s;
        std::memcpy(&s, &wav[44 + 4 * f], 2);
        out.push_back(s);
    }
    return out;
}

// The power of one frequency in a stretch of samples (Goertzel).
double powerAt(const std::vector<double>& s, double hz) {
    const double c = 2 * std::cos(2 * M_PI * hz / 48000.0);
    double s1 = 0, s2 = 0;
    for (double x : s) {
        const double s0 = x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = static_cast<double>(s.size());
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / (n * n);
}

// A voice's strength: its harmonics 5 to 20 (the level's music sits on the
// lower ones).
double voice(const std::vector<double>& s, double pitch) {
    double sum = 0;
    for (int h = 5; h <= 20; h++) sum += powerAt(s, pitch * h);
    return sum;
}

// The trainer's lines on the demo disc and the pitch of each one's track.
struct Line {
    unsigned id;
    double pitch;
};
constexpr Line kLines[] = {{1, 130.0}, {2, 100.0}, {3, 104.0}};

// The first field of each line's voice: the first stretch of 10 fields (in
// steps of 5) where that voice is strong and twice any other's (130 and 104
// share every fourth and fifth harmonic). 0 when never heard.
std::vector<u64> firstHeard(const std::string& wav, u64 from, u64 to) {
    std::vector<u64> first(std::size(kLines), 0);
    for (u64 f = from; f + 10 <= to; f += 5) {
        const std::vector<double> s = leftChannel(wav, f, f + 10);
        double v[std::size(kLines)];
        for (size_t i = 0; i < std::size(kLines); i++) v[i] = voice(s, kLines[i].pitch);
        for (size_t i = 0; i < std::size(kLines); i++) {
            bool loudest = v[i] > 1e6;
            for (size_t j = 0; j < std::size(kLines); j++)
                if (j != i && v[i] < 2 * v[j]) loudest = false;
            if (loudest && !first[i]) first[i] = f;
        }
    }
    return first;
}

host::GsPicture shot(const std::string& dir, u64 field) {
    host::GsPicture p;
    std::string error;
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(field));
    EXPECT_TRUE(host::readPng(dir + name, &p, &error)) << error;
    return p;
}

// The band of the subtitle window's text lines.
constexpr u32 kBandTop = 350, kBandBottom = 395, kBandLeft = 90, kBandRight = 420;

// Light grey pixels (the subtitle's letters; the yard has no grey) in the band.
int letterPixels(const host::GsPicture& p) {
    int n = 0;
    for (u32 y = kBandTop; y < kBandBottom && y < p.height; y++)
        for (u32 x = kBandLeft; x < kBandRight && x < p.width; x++) {
            const u32 c = p.pixels[y * p.width + x];
            const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
            if (std::min({r, g, b}) >= 95 && std::max({r, g, b}) - std::min({r, g, b}) <= 3) n++;
        }
    return n;
}

// Pixels that differ by more than 24 in a channel between two pictures of
// the same size, in the rows [top, bottom) (all of them by default).
int changedPixels(const host::GsPicture& a, const host::GsPicture& b, u32 top = 0, u32 bottom = ~0u) {
    int n = 0;
    if (a.width != b.width || a.pixels.size() != b.pixels.size()) return -1;
    for (size_t i = size_t(top) * a.width; i < a.pixels.size() && i < size_t(bottom) * a.width; i++)
        for (int c = 0; c < 3; c++)
            if (std::abs(static_cast<int>((a.pixels[i] >> (8 * c)) & 0xFF) -
                         static_cast<int>((b.pixels[i] >> (8 * c)) & 0xFF)) > 24) {
                n++;
                break;
            }
    return n;
}

// The first shot 20 fields or more after `field` (a subtitle comes up to 15
// fields after its voice).
u64 shotAfter(u64 field) { return (field + 20 + kShotEvery - 1) / kShotEvery * kShotEvery; }

TEST(TrainingYard, DefenceLessonOnTheDemoDiscSaysLines1To3WithSubtitlesAndAFrozenPlayer) {
    const scratchdir::Dir work("e2e-training");
    const std::string& dir = work.path();
    const std::string prefix = e2etest::launcher();
    ASSERT_TRUE(e2etest::copyDemoDisc(dir + "/disc"));
    std::ofstream(dir + "/pad.txt") << script();
    const std::string cmd = prefix + std::string(kTestBinaryDir) + "/vorundel --headless --skip-drawing --gs-threads 1 " +
                            "--frames " + std::to_string(kFrames) + " --disc " + dir + "/disc --pad-script " + dir +
                            "/pad.txt --shots " + dir + "/shots --shot-every " + std::to_string(kShotEvery) +
                            " --audio-out " + dir + "/run.wav >" + dir + "/log.txt 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(dir + "/log.txt");
    const std::string wav = readFile(dir + "/run.wav");
    ASSERT_GT(wav.size(), 44 + 4 * kField * (kFrames - 10));

    // Heard: line 1 as the yard comes up, line 2 once R1 is held through
    // the block (pressed at field 600), line 3 after it.
    const std::vector<u64> first = firstHeard(wav, 200, kFrames);
    EXPECT_GE(first[0], 320u) << "line 1";
    EXPECT_LE(first[0], 400u) << "line 1";
    EXPECT_GT(first[1], 600u) << "line 2";
    EXPECT_GT(first[2], first[1]) << "line 3";
    ASSERT_LE(shotAfter(first[2]), kFrames) << "line 3";
    // Line 1 said once: no time-out said it again before the block.
    EXPECT_EQ(firstHeard(wav, first[0] + 60, 600)[0], 0u) << "line 1 again";

    // Seen: each line's subtitle while it is said, a new text each time.
    const std::string shots = dir + "/shots";
    const host::GsPicture said[] = {shot(shots, shotAfter(first[0])), shot(shots, shotAfter(first[1])),
                                    shot(shots, shotAfter(first[2]))};
    for (int i = 0; i < 3; i++) {
        EXPECT_GT(letterPixels(said[i]), 150) << "line " << i + 1 << "'s subtitle";
        if (i) {
            EXPECT_GT(changedPixels(said[i - 1], said[i], kBandTop, kBandBottom), 150) << "line " << i + 1;
        }
    }
    // The player frozen: with the stick pushed (fields 485 to 562) the yard
    // stays where it was: between the two pictures only edges change, where
    // the view settles by less than a pixel (about 4300 pixels, a sixtieth of
    // the picture). A walk would carry the camera along and shift the whole
    // floor.
    const host::GsPicture before = shot(shots, 480), after = shot(shots, 560);
    ASSERT_GT(before.pixels.size(), 0u);
    EXPECT_LT(changedPixels(before, after), static_cast<int>(before.pixels.size() / 12)) << "frozen";
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

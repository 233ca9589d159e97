// vorundel on the demo disc, driven by a pad script through level 13 to its
// end, plays movie 13: the pictures show the movie's numbered frames in
// order up to its last, and the WAV holds its rising tone. Start, pressed
// all through this first viewing, does not cut it short.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "fixtures/pad_script_writer.h"
#include "fixtures/pss_writer.h"
#include "host/display.h"
#include "tSystem/sysControl.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

host::PadInput stick(u8 x, u8 y, u16 buttons = 0) {
    host::PadInput in;
    in.buttons = buttons;
    in.lx = x;
    in.ly = y;
    return in;
}

// The level's first field (after the loading screen) on the demo disc.
constexpr u64 kLevel = 346;
// The level's exit fades out about field 1340; the movie follows at about
// 1370 and shows its last frame (119) by 1630.
constexpr u64 kStartFrom = 1380, kStartTo = 1600, kFields = 1640;
constexpr int kShotEvery = 10;
constexpr size_t kWavField = 960;  // stereo frames a field at 48 kHz

// The route: left of the start box (which lets the first enemy in) and of
// the sign's post, then ahead past the door and the course into the
// end-of-level box along the far wall.
std::vector<fixtures::PadScriptStep> route() {
    std::vector<fixtures::PadScriptStep> s = {{0, 0, 0, stick(128, 128)},
                                              {kLevel, 0, 0, stick(255, 128)},
                                              {kLevel + 65, 0, 0, stick(128, 0)},
                                              {kLevel + 125, 0, 0, stick(0, 128)},
                                              {kLevel + 180, 0, 0, stick(128, 0)},
                                              {kStartFrom - 40, 0, 0, stick(128, 128)}};
    // Start pressed and let go again and again through the movie.
    for (u64 f = kStartFrom; f < kStartTo; f += 4) {
        s.push_back({f, 0, 0, stick(128, 128, kPadStart)});
        s.push_back({f + 2, 0, 0, stick(128, 128)});
    }
    return s;
}

// Crossings of zero by the left channel over [from, to) stereo frames.
int crossings(const std::string& wav, size_t from, size_t to) {
    int n = 0;
    s16 last = 0;
    for (size_t f = from; f < to && 44 + 4 * f + 4 <= wav.size(); f++) {
        s16 s;
        std::memcpy(&s, &wav[44 + 4 * f], 2);
        if ((s >= 0) != (last >= 0)) n++;
        last = s;
    }
    return n;
}

double rms(const std::string& wav, size_t from, size_t to) {
    double sum = 0;
    size_t n = 0;
    for (size_t f = from; f < to && 44 + 4 * f + 4 <= wav.size(); f++, n++) {
        s16 s;
        std::memcpy(&s, &wav[44 + 4 * f], 2);
        sum += static_cast<double>(s) * s;
    }
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

TEST(DemoMovie, FinishingTheLevelPlaysMovieThirteen) {
    const scratchdir::Dir work("e2e-movie");
    const std::string& dir = work.path();
    const std::string runner = VORUNDEL_EMULATOR;
    const std::string prefix = runner.empty() ? "" : runner + " ";
    ASSERT_EQ(std::system((prefix + VORUNDEL_BINARY_DIR "/tools/mkdemo " + dir + "/disc >" + dir + "/out.txt 2>&1").c_str()),
              0);
    ASSERT_TRUE(fixtures::writePadScript(dir + "/pad.txt", route()));
    const std::string cmd = prefix + VORUNDEL_BINARY_DIR "/vorundel --headless --gs-threads 1 --frames " +
                            std::to_string(kFields) + " --disc " + dir + "/disc --pad-script " + dir +
                            "/pad.txt --shots " + dir + "/shots --shot-every " + std::to_string(kShotEvery) +
                            " --audio-out " + dir + "/run.wav >" + dir + "/out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    const std::string said = readFile(dir + "/out.txt");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;

    // The movie's frame numbers in the pictures, field by field, up to its last.
    std::vector<std::pair<int, int>> shown;  // field, frame
    for (int f = 1200; f <= static_cast<int>(kFields); f += kShotEvery) {
        char name[64];
        std::snprintf(name, sizeof name, "/shots/frame_%06d.png", f);
        host::GsPicture p;
        std::string error;
        ASSERT_TRUE(host::readPng(dir + name, &p, &error)) << name << ": " << error;
        const int n = fixtures::pssReadFrameNumber(reinterpret_cast<const u8*>(p.pixels.data()),
                                                   static_cast<int>(p.width), static_cast<int>(p.height),
                                                   static_cast<int>(p.width) * 4, 4);
        if (n >= 0) shown.push_back({f, n});
        if (n == 119) break;  // the last frame stays up after the movie
    }
    ASSERT_GE(shown.size(), 15u) << said;
    EXPECT_LT(shown.front().second, 30) << "first seen at field " << shown.front().first;
    EXPECT_GT(shown.front().first, 1300) << "after the level";
    for (size_t i = 1; i < shown.size(); i++)
        EXPECT_GT(shown[i].second, shown[i - 1].second) << "field " << shown[i].first;
    // Start never cut it short: the last frame shows, after Start was last pressed.
    EXPECT_EQ(shown.back().second, 119);
    EXPECT_GT(shown.back().first, static_cast<int>(kStartFrom) + 200);
    EXPECT_NE(said.find("finished movie"), std::string::npos) << said;

    // The sound: the tone through the movie, rising from 220 to 880 Hz.
    const std::string wav = readFile(dir + "/run.wav");
    const size_t begin = static_cast<size_t>(shown.front().first) * kWavField;
    const size_t end = static_cast<size_t>(shown.back().first) * kWavField;
    ASSERT_GT(wav.size(), 44 + 4 * end);
    EXPECT_GT(rms(wav, begin, end), 1000.0);
    const size_t tenth = 4800;  // stereo frames in a tenth of a second
    const int early = crossings(wav, begin + tenth, begin + 4 * tenth);
    const int late = crossings(wav, end - 6 * tenth, end - 3 * tenth);
    EXPECT_GT(early, 0);
    EXPECT_GT(late, 2 * early) << early;
}

}  // namespace

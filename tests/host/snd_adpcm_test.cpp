// The ADPCM writer and the driver's decoder agree: a decoded sound matches
// its source within the codec's error, and the frame flags mark its loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "fixtures/adpcm.h"
#include "host/snd.h"

namespace {

std::vector<s16> tone(int n, double freq, int amplitude) {
    std::vector<s16> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) v[static_cast<size_t>(i)] = static_cast<s16>(amplitude * std::sin(i * freq * 2 * M_PI / 48000));
    return v;
}

TEST(SndAdpcm, DecodedSoundMatchesItsSource) {
    struct Case {
        double freq;
        int amplitude;
        int maxError;
    } cases[] = {{440, 20000, 600}, {3000, 12000, 1500}, {100, 30000, 400}, {440, 0, 0}};
    for (const Case& c : cases) {
        const std::vector<s16> src = tone(28 * 40, c.freq, c.amplitude);
        const std::vector<u8> frames = fixtures::adpcmEncode(src);
        ASSERT_EQ(frames.size(), 40u * 16);
        std::vector<s16> out(src.size());
        s32 h1 = 0, h2 = 0;
        host::sndDecodeAdpcm(frames.data(), 40, out.data(), &h1, &h2);
        int worst = 0;
        for (size_t i = 0; i < src.size(); i++) worst = std::max(worst, std::abs(out[i] - src[i]));
        EXPECT_LE(worst, c.maxError) << c.freq << " Hz";
    }
}

TEST(SndAdpcm, LoopFlags) {
    const std::vector<u8> once = fixtures::adpcmEncode(tone(28 * 3, 440, 1000));
    EXPECT_EQ(once[1], 0);
    EXPECT_EQ(once[2 * 16 + 1], fixtures::kAdpcmLoopEnd);
    const std::vector<u8> loop = fixtures::adpcmEncode(tone(28 * 3, 440, 1000), 1);
    EXPECT_EQ(loop[16 + 1], fixtures::kAdpcmLoopStart);
    EXPECT_EQ(loop[2 * 16 + 1], fixtures::kAdpcmLoopEnd | fixtures::kAdpcmRepeat);
}

}  // namespace

// The ADPCM writer and the driver's decoder agree: a decoded sound matches
// its source within the codec's error, and the frame flags mark its loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "fixtures/adpcm.h"
#include "host/snd.h"

namespace VORUNDEL_TEST_FILE {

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


// The decoder against the sound chip's formula worked out by hand, not
// against our encoder. Each sample is
//   s = (nibble << 12, as a signed 16-bit value) >> shift
//       + ((h1 * f0 + h2 * f1 + 32) >> 6)
// clamped to 16 bits, with (f0, f1) = (0, 0), (60, 0), (115, -52), (98, -55),
// (122, -60) for filters 0 to 4; h1 and h2 are the last two clamped samples,
// carried from frame to frame. Nibbles are read low half first.
TEST(SndAdpcm, DecoderFollowsTheChipsFormula) {
    const u8 frames[4][16] = {
        // shift 12, filter 0: each sample is its nibble, -8 to 7.
        {0x0C, 0x00, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA},
        // shift 0, filter 1, nibble 7: 28672 + ((-5 * 60 + 32) >> 6) = 28672 - 5 (the shift
        // rounds down), then 28672 + ((28667 * 60 + 32) >> 6) passes 32767 and stays there.
        {0x10, 0x00, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77},
        // shift 4, filter 2, nibbles 8 and 0: -2048 + ((32767 * 115 - 32767 * 52 + 32) >> 6)
        // = -2048 + 32255 = 30207 from the clamped history; later it clamps at -32768.
        {0x24, 0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
        // shift 8, filter 4, nibbles 15 and 1: -16 + ((-32504 * 122 + 32768 * 60 + 32) >> 6).
        {0x48, 0x00, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F},
    };
    const s16 expected[4][28] = {
        {0, 1, 2, 3, 4, 5, 6, 7, -8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, -8, -7, -6, -5},
        {28667, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767,
         32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767},
        {30207,  27655,  23101,  19040,  13395,  8599,   2520,   -2459,  -8514,  -13301,
         -19031, -23389, -28612, -32409, -32768, -32548, -32768, -32435, -32768, -32527,
         -32768, -32452, -32768, -32513, -32768, -32463, -32768, -32504},
        {-31257, -29095, -26175, -22604, -18566, -14184, -9649, -5080, -654,  3532,
         7330,   10678,  13467,  15677,  17243,  18188,  18490, 18211, 17364, 16043,
         14287,  12210,  9865,   7374,   4792,   2238,   -242,  -2543},
    };
    // Whole, and frame by frame with the history carried by the caller.
    s16 out[4 * 28];
    s32 h1 = 0, h2 = 0;
    host::sndDecodeAdpcm(&frames[0][0], 4, out, &h1, &h2);
    for (int i = 0; i < 4 * 28; i++) EXPECT_EQ(out[i], expected[i / 28][i % 28]) << "sample " << i;
    EXPECT_EQ(h1, -2543);
    EXPECT_EQ(h2, -242);
    h1 = h2 = 0;
    for (int f = 0; f < 4; f++) {
        host::sndDecodeAdpcm(frames[f], 1, out, &h1, &h2);
        for (int i = 0; i < 28; i++) EXPECT_EQ(out[i], expected[f][i]) << "frame " << f << " sample " << i;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

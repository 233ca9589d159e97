// The movie player: its buffer size, the two-piece copy, and whole plays of
// small clips from the host folder: the pictures in order with the sound,
// the movie's length from its audio header, a missing audio track, a clip
// shorter than the frame buffers, and a header that would divide by zero.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/movie_fixture.h"
#include "plt/sif.h"

namespace {

std::vector<int> upTo(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; i++) v.push_back(i);
    return v;
}

std::vector<u8> clipOf(const fixtures::PssMovie& m) {
    std::vector<u8> out;
    std::string error;
    EXPECT_TRUE(fixtures::writePss(m, &out, &error)) << error;
    return out;
}

double rms(const std::vector<s16>& s, size_t from, size_t to) {
    double sum = 0;
    to = std::min(to, s.size());
    for (size_t i = from; i < to; i++) sum += static_cast<double>(s[i]) * s[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

TEST(MoviePlayer, BufferSize) {
    struct Case {
        movMovieBufferSettings settings;
        int size;
    } cases[] = {
        {{720, 480, 5, 32768, 32, 2048, 5}, 10010720},  // the defaults
        {{640, 576, 4, 49152, 128, 2048, 3}, 7390944},  // the game's
    };
    movMovieBufferSettings defaults;
    defaults.Default();
    EXPECT_EQ(std::memcmp(&defaults, &cases[0].settings, sizeof defaults), 0);
    for (const Case& c : cases) EXPECT_EQ(movMoviePlayer::GetBufferSize(c.settings), c.size);
}

TEST(MoviePlayer, CopyTwoPiecesIntoTwoPieces) {
    struct Case {
        int size1, size2, len1, len2, result;
    } cases[] = {
        {4, 4, 3, 5, 8},   // fills both, the source's second piece split over the destination's two
        {4, 4, 8, 0, 8},
        {8, 0, 3, 5, 8},
        {4, 4, 5, 4, 0},   // one byte over: nothing copied
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        u8 d1[8], d2[8], s1[8], s2[8];
        std::memset(d1, 0xEE, sizeof d1);
        std::memset(d2, 0xEE, sizeof d2);
        for (int i = 0; i < 8; i++) s1[i] = static_cast<u8>(i + 1), s2[i] = static_cast<u8>(i + 11);
        EXPECT_EQ(Copy2Area(d1, c.size1, d2, c.size2, s1, c.len1, s2, c.len2), c.result);
        std::vector<u8> want, got;
        for (int i = 0; i < c.len1; i++) want.push_back(s1[i]);
        for (int i = 0; i < c.len2; i++) want.push_back(s2[i]);
        for (int i = 0; i < c.size1; i++) got.push_back(d1[i]);
        for (int i = 0; i < c.size2; i++) got.push_back(d2[i]);
        if (c.result) {
            got.resize(want.size());
            EXPECT_EQ(got, want) << c.len1 << "+" << c.len2;
        } else {
            EXPECT_EQ(d1[0], 0xEE);
            EXPECT_EQ(d2[0], 0xEE);
        }
    }
}

// Twelve pictures and a second of sound: every picture decoded once, in
// order; the length from the PCM header (one second, 30 frames); the sound
// started once, the end reached when the whole body has gone to the driver.
TEST(MoviePlayer, PlaysPicturesInOrderWithTheSound) {
    const movietest::Play p = movietest::play(clipOf(movietest::smallMovie(12)));
    ASSERT_EQ(p.rc, 0) << p.terminal;
    EXPECT_TRUE(p.initialised);
    EXPECT_EQ(p.numbers, upTo(12));
    EXPECT_EQ(p.totalFrames, 30);
    EXPECT_EQ(p.movieStarts, 1u);
    EXPECT_LT(p.fields, 600);
    EXPECT_GE(p.startedAtField, 0);
    // The tone from the pre-roll's end on.
    const size_t from = static_cast<size_t>(p.startedAtField + 4) * 960 * 2;
    EXPECT_GT(rms(p.sound, from, from + 960 * 2 * 10), 1000.0);
}

// The edge cases of a stream: a track the stream does not have goes silent
// after more than 100 reader passes; a clip with fewer pictures than frame
// buffers still ends its pre-roll (at the sequence end); a header with a
// rate of 0 gives no length instead of dividing by it; a driver with no
// memory left for the movie's sound leaves the movie silent.
TEST(MoviePlayer, StreamEdgeCases) {
    {
        const movietest::Play p =
            movietest::play(clipOf(movietest::smallMovie(10)), [](movMovieSettings& s) { s.audioChannel = 3; });
        ASSERT_EQ(p.rc, 0) << p.terminal;
        EXPECT_NE(p.terminal.find("movMoviePlayer::ReadDecodeCore-no audio stream detected.\n"), std::string::npos);
        EXPECT_FALSE(p.audioOn);
        EXPECT_EQ(p.numbers, upTo(10));
        EXPECT_EQ(p.movieStarts, 0u);
    }
    {
        const movietest::Play p = movietest::play(clipOf(movietest::smallMovie(2, 0.3)));
        ASSERT_EQ(p.rc, 0) << p.terminal;
        EXPECT_EQ(p.numbers, upTo(2));
        EXPECT_LT(p.fields, 600);
    }
    {
        fixtures::PssMovie m = movietest::smallMovie(6, 0.5);
        fixtures::PssAudioTrack& t = m.tracks[0];
        t.rawHeader = true;
        std::memcpy(t.header.magic, "SShd", 4);
        std::memcpy(t.header.bodyMagic, "SSbd", 4);
        t.header.headerLength = 24;
        t.header.format = 1;
        t.header.rate = 0;
        t.header.channels = 2;
        t.header.bodyLength = static_cast<s32>(t.body.size());
        const movietest::Play p = movietest::play(clipOf(m));
        ASSERT_EQ(p.rc, 0) << p.terminal;
        EXPECT_EQ(p.totalFrames, -1);
        EXPECT_EQ(p.numbers, upTo(6));
    }
    {
        // The sound driver's I/O-processor memory is all taken, so it refuses
        // the movie's sound: the pictures play on silent and no sound is sent.
        const movietest::Play p = movietest::play(clipOf(movietest::smallMovie(6, 0.5)), [&](movMovieSettings&) {
            for (int size = 1 << 20; size >= 16; size /= 2)
                while (pltSifAllocIopHeap(size)) {
                }
        });
        ASSERT_EQ(p.rc, 0) << p.terminal;
        EXPECT_FALSE(p.audioOn);
        EXPECT_EQ(p.numbers, upTo(6));
        EXPECT_EQ(p.movieStarts, 0u);
        EXPECT_LT(rms(p.sound, 0, p.sound.size()), 1.0);
    }
}

}  // namespace

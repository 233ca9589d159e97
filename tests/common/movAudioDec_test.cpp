// The movie's audio on its way to the sound driver: the 40-byte header
// first, a PCM pre-fill of exactly 24,576 bytes, nothing while the play
// position is less than a kilobyte ahead; ADPCM pre-filled after four block
// cycles with the loop flags, channels gathered by their interleave; a
// header the player cannot play sends nothing; a short track never leaves
// the header.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/movie_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

movAudioHeader headerOf(int format, int rate, int channels, int interleave, int body) {
    movAudioHeader h{};
    std::memcpy(h.magic, "SShd", 4);
    h.headerLength = 24;
    h.format = format;
    h.rate = rate;
    h.channels = channels;
    h.interleave = interleave;
    std::memcpy(h.bodyMagic, "SSbd", 4);
    h.bodyLength = body;
    return h;
}

// Hands `bytes` (the header first, when given) to the decoder as the player does.
void feed(movAudioDec& a, const std::vector<u8>& bytes) {
    u8 *d1, *d2;
    int n1, n2;
    a.BeginPut(&d1, &n1, &d2, &n2);
    ASSERT_EQ(Copy2Area(d1, n1, d2, n2, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0),
              static_cast<int>(bytes.size()));
    a.EndPut(static_cast<int>(bytes.size()));
}

std::vector<u8> bytesOf(const movAudioHeader& h, size_t from = 0, size_t to = sizeof(movAudioHeader)) {
    u8 raw[sizeof h];
    std::memcpy(raw, &h, sizeof h);
    std::vector<u8> v;
    for (size_t i = from; i < to; i++) v.push_back(raw[i]);
    return v;
}

std::vector<u8> withHeader(const movAudioHeader& h, const std::vector<u8>& body) {
    std::vector<u8> v = bytesOf(h);
    for (u8 b : body) v.push_back(b);
    return v;
}

template <class F>
void onConsole(F f) {
    // The driver mixes (and its voices move on) while its output is taken.
    host::sndCapture(true);
    systest::runOnConsole([&] {
        host::sndDriverLoaded(nullptr);
        snd_StartSoundSystem();
        f();
    });
    host::sndCapture(false);
}

TEST(MovieAudio, PcmPrefillAndTheKilobyteBehind) {
    onConsole([] {
        static u8 ring[49152];
        movAudioDec a;
        ASSERT_TRUE(a.Create(ring, sizeof ring, PLT_MPEG_STR_PCM, 1024, 0, 4));
        EXPECT_EQ(a.iopBufferSize, 24576);
        // A track shorter than its header: still collecting it, nothing sent.
        const movAudioHeader h = headerOf(1, 48000, 2, 2, 1 << 20);
        feed(a, bytesOf(h, 0, 30));
        EXPECT_EQ(a.state, kMovAudioHeader);
        a.Send();
        EXPECT_EQ(a.sent, 0);
        feed(a, bytesOf(h, 30, 40));
        EXPECT_EQ(a.state, kMovAudioPrefill);
        EXPECT_EQ(a.header.rate, 48000);
        feed(a, std::vector<u8>(20480 + 100, 7));
        a.Send();
        EXPECT_EQ(a.sent, 20480);  // whole kilobytes only
        EXPECT_FALSE(a.IsPreset());
        feed(a, std::vector<u8>(8000, 7));
        a.Send();
        EXPECT_EQ(a.sent, 24576);
        EXPECT_TRUE(a.IsPreset());
        a.Start();
        // The driver plays from the ring's start: it is not a kilobyte ahead of the writer.
        a.Send();
        EXPECT_EQ(a.sent, 24576);
        a.Reset();
        a.Delete();
    });
}

TEST(MovieAudio, AdpcmPrefillFlagsAndInterleave) {
    onConsole([] {
        static u8 ring[49152];
        movAudioDec a;
        ASSERT_TRUE(a.Create(ring, sizeof ring, PLT_MPEG_STR_ADPCM, 1024, 0, 4));
        EXPECT_EQ(a.iopBufferSize, 1024);
        std::vector<u8> body(8192);
        // Each 512 bytes marked, and the frames' flag bytes clear (as in sound data).
        for (size_t i = 0; i < body.size(); i++) body[i] = i % 16 == 1 ? 0 : static_cast<u8>(i / 512 + 1);
        feed(a, withHeader(headerOf(2, 48000, 2, 512, 8192), std::vector<u8>(body.begin(), body.begin() + 3072)));
        a.Send();
        EXPECT_EQ(a.sent, 0);  // the pre-fill waits for 4 KB in the ring
        feed(a, std::vector<u8>(body.begin() + 3072, body.end()));
        a.Send();
        EXPECT_EQ(a.sent, 4096);  // four cycles of 1 KB a channel
        EXPECT_TRUE(a.IsPreset());
        EXPECT_EQ(a.spuOffset, 0);
        EXPECT_EQ(a.count, 0);
        // The last block: the second channel of the fourth cycle (bytes 6656-7167
        // and 7680-8191), with the loop end in its last frame's flag byte.
        EXPECT_EQ(movAudioDec::adpcmBuff[0], 14);
        EXPECT_EQ(movAudioDec::adpcmBuff[512], 16);
        EXPECT_EQ(movAudioDec::adpcmBuff[1009], 3);
        EXPECT_EQ(movAudioDec::adpcmBuff[1], 0);
        // Playing: a block a channel whenever the voice is a kilobyte on; the
        // ring's first block gets the loop start and repeat flags.
        a.Start();
        feed(a, std::vector<u8>(body.begin(), body.begin() + 2048));
        for (int field = 0; field < 20 && a.sent == 4096; field++) {
            pltGsSyncV(0);
            a.Send();
        }
        EXPECT_EQ(a.sent, 5120);
        EXPECT_EQ(movAudioDec::adpcmBuff[1], 6);
        EXPECT_EQ(movAudioDec::adpcmBuff[17], 2);
        EXPECT_EQ(movAudioDec::adpcmBuff[0], 2);  // the second channel's first 512 bytes
        a.Reset();
        a.Delete();
    });
}

// Three channels, or an interleave that does not cut a kilobyte into whole
// frames: the track stays silent instead of reading past its blocks.
TEST(MovieAudio, AdpcmHeaderOutOfRangeSendsNothing) {
    struct Case {
        int channels, interleave;
        bool sends;
    } cases[] = {{1, 16, true}, {2, 1024, true}, {3, 512, false}, {0, 512, false}, {2, 24, false}, {2, 0, false},
                 {2, 2048, false}};
    onConsole([&] {
        static u8 ring[49152];
        for (const Case& c : cases) {
            movAudioDec a;
            ASSERT_TRUE(a.Create(ring, sizeof ring, PLT_MPEG_STR_ADPCM, 1024, 0, 4));
            feed(a, withHeader(headerOf(2, 48000, c.channels, c.interleave, 12288), std::vector<u8>(12288, 9)));
            a.Send();
            EXPECT_EQ(a.sent > 0, c.sends) << c.channels << "/" << c.interleave;
            a.Reset();
            a.Delete();
        }
    });
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

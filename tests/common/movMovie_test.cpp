// The movie player: its buffer size, the two-piece copy, and whole plays of
// small clips from the host folder: the pictures in order with the sound,
// the movie's length from its audio header, a missing audio track, a clip
// shorter than the frame buffers, and a header that would divide by zero.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/movie_fixture.h"
#include "host/kernel.h"
#include "plt/sif.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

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

// Streams a worn disc or a wrong file may give: each ends when its data ends
// (a video without its closing end code shows its own pictures and none of
// the stale bytes its input ring held before them; a stream cut short, one
// without video, one whose sequence headers say 0 x 0), or stops the run
// naming the movie and its fault (an empty file, another file in its place);
// a track whose header no player could play from goes silent at once.
TEST(MoviePlayer, DamagedStreams) {
    const auto withAdpcmTrack = [](int channels, int interleave) {
        fixtures::PssMovie m = movietest::smallMovie(8, 0);
        fixtures::PssAudioTrack t;
        t.type = fixtures::kPssAudioAdpcm;
        t.channels = channels;
        t.interleave = interleave;
        std::vector<std::vector<s16>> mono(static_cast<size_t>(channels), std::vector<s16>(48000, 1000));
        t.body = fixtures::pssAdpcmBody(mono, interleave);
        m.tracks.push_back(t);
        return m;
    };
    const auto adpcm = [](movMovieSettings& s) { s.audioType = PLT_MPEG_STR_ADPCM; };
    struct Case {
        const char* what;
        std::vector<u8> clip;
        std::function<void(movMovieSettings&)> change;
        std::vector<int> pictures;  // the pictures shown, in order (for a run that plays)
        const char* line;           // a line the run prints (for a stop, the stop's)
        bool stops;
        bool silent;  // the track was turned off at once (no 100 passes)
    };
    fixtures::PssMovie noEnd = movietest::smallMovie(60, 2.0);
    noEnd.noSequenceEnd = true;
    fixtures::PssMovie noVideo = movietest::smallMovie(12, 0.5);
    noVideo.noVideo = true;
    fixtures::PssMovie zero = movietest::smallMovie(6, 0.5);
    zero.zeroSizeHeaders = true;
    std::vector<u8> cut = clipOf(movietest::smallMovie(20, 1.0));
    cut.resize(cut.size() - 100);
    fixtures::PssMovie wide = movietest::smallMovie(8, 0.5);
    wide.tracks[0].rawHeader = true;
    fixtures::PssAudioHeader& h = wide.tracks[0].header;
    std::memcpy(h.magic, "SShd", 4);
    std::memcpy(h.bodyMagic, "SSbd", 4);
    h.headerLength = 24;
    h.format = 1;
    h.rate = 48000;
    h.channels = 99;
    h.bodyLength = static_cast<s32>(wide.tracks[0].body.size());
    const std::string text = "not a movie at all, but a text file in the movie's place\n";
    std::vector<Case> cases = {
        {"no end code", clipOf(noEnd), nullptr, upTo(60), nullptr, false, false},
        {"no video", clipOf(noVideo), nullptr, {},
         "movMoviePlayer::ReadDecodeCore-host0:clip.pss holds no video stream: it shows no picture and ends with its "
         "data.\n",
         false, false},
        {"0 x 0 headers", clipOf(zero), nullptr, {}, nullptr, false, false},
        {"cut short", cut, nullptr, {}, nullptr, false, false},
        {"99 channels", clipOf(wide), nullptr, upTo(8),
         "movMoviePlayer::ReadDecodeCore-host0:clip.pss: its audio header is damaged (99 channels, 48000 Hz); the "
         "movie plays silent.",
         false, true},
        {"ADPCM interleave 7", clipOf(withAdpcmTrack(2, 7)), adpcm, upTo(8),
         "movMoviePlayer::ReadDecodeCore-host0:clip.pss: its audio header is damaged", false, true},
        {"empty", {}, nullptr, {}, "Error: movMoviePlayer::Init-host0:clip.pss is empty", true, false},
        {"another file", std::vector<u8>(text.begin(), text.end()), nullptr, {},
         "Error: movMoviePlayer::ReadDecodeCore-host0:clip.pss is not a movie stream (it does not start with a pack)",
         true, false},
    };
    for (const Case& c : cases) {
        const movietest::Play p = movietest::play(c.clip, c.change);
        if (c.line) {
            EXPECT_NE(p.terminal.find(c.line), std::string::npos) << c.what << ": " << p.terminal;
        }
        if (c.stops) {
            EXPECT_NE(p.rc, 0) << c.what;
            // The stop left the program's one player behind (a program stops whole).
            movMoviePlayer::pThePlayer = nullptr;
            continue;
        }
        ASSERT_EQ(p.rc, 0) << c.what << ": " << p.terminal;
        EXPECT_LT(p.fields, 600) << c.what << ": it did not end by itself";
        if (c.what == std::string("cut short")) {
            // The pictures before the cut, in order.
            ASSERT_FALSE(p.numbers.empty()) << c.what;
            EXPECT_EQ(p.numbers, upTo(static_cast<int>(p.numbers.size()))) << c.what;
        } else {
            EXPECT_EQ(p.numbers, c.pictures) << c.what;
        }
        if (c.silent) {
            EXPECT_FALSE(p.audioOn) << c.what;
            EXPECT_EQ(p.terminal.find("no audio stream detected"), std::string::npos) << c.what;
        }
        // A line is said once.
        if (c.line) {
            const size_t at = p.terminal.find(c.line);
            EXPECT_EQ(p.terminal.find(c.line, at + 1), std::string::npos) << c.what << ": " << p.terminal;
        }
    }
}

// The demo disc's end-of-level movie (640 x 480, 120 pictures, four seconds
// of PCM) with its audio header's channel count damaged: the track is turned
// off, the movie's length comes from its pictures, not from the header, and
// it plays every picture silent and ends by itself.
TEST(MoviePlayer, TheDemoMovieWithADamagedChannelCount) {
    const std::vector<u8> clip = clipOf(fixtures::demoMovie());
    size_t header = 0;
    while (header + 40 <= clip.size() && std::memcmp(&clip[header], "SShd", 4) != 0) header++;
    ASSERT_LE(header + 40, clip.size());
    const auto game = [](movMovieSettings& s) { s.bufferSettings = movMovieBufferSettings{640, 576, 4, 49152, 128, 2048, 3}; };
    for (const s32 channels : {3, 8, 99, 100, 1000}) {
        std::vector<u8> damaged = clip;
        std::memcpy(&damaged[header + 16], &channels, 4);
        const movietest::Play p = movietest::play(damaged, game, 600, nullptr, 640, 480);
        if (p.rc != 0) movMoviePlayer::pThePlayer = nullptr;  // a stop leaves the program's one player behind
        ASSERT_EQ(p.rc, 0) << channels << ": " << p.terminal;
        EXPECT_EQ(p.numbers, upTo(120)) << channels;
        EXPECT_FALSE(p.audioOn) << channels;
        EXPECT_EQ(p.totalFrames, -1) << channels;
        EXPECT_LT(p.fields, 600) << channels << ": it did not end by itself";
        const std::string line = "movMoviePlayer::ReadDecodeCore-host0:clip.pss: its audio header is damaged (" +
                                 std::to_string(channels) + " channels, 48000 Hz); the movie plays silent.\n";
        EXPECT_NE(p.terminal.find(line), std::string::npos) << channels << ": " << p.terminal;
    }
}

// A stop while a movie plays names the movie on the program's failure line,
// not the file the game read before it.
TEST(MoviePlayer, AStopDuringAMovieNamesIt) {
    const movietest::Play p = movietest::play(
        clipOf(movietest::smallMovie(12)), [](movMovieSettings&) { sysFileScope::NoteOpened("game\\objlst.dat"); },
        600, [](movMoviePlayer& player, movietest::Play&) {
            if (!player.started) player.Destroy();
        });
    EXPECT_NE(p.rc, 0);
    movMoviePlayer::pThePlayer = nullptr;
    EXPECT_EQ(host::exitReason(),
              "movMoviePlayer::Destroy-called when OkayToInterrupt returns false (the last file read was host0:clip.pss)");
    sysFileScope::NoteOpened(nullptr);
}

// A damaged movie's decoder complaints (FFmpeg's own log, hundreds of lines
// for a thousand flipped bits) reach the program's output as one line naming
// the movie, and nothing of them goes out raw.
TEST(MoviePlayer, TheDecodersComplaintsOnceAMovie) {
    std::vector<u8> clip = clipOf(movietest::smallMovie(20, 0.5));
    // Flip bits in the picture data (not in the packs' headers, which are left whole).
    for (size_t i = 0, flipped = 0; i + 40 < clip.size() && flipped < 1000; i += 7)
        if (clip[i] == 0 && clip[i + 1] == 0 && clip[i + 2] == 1 && clip[i + 3] == 0xE0) {
            for (size_t k = i + 40; k < i + 200 && k < clip.size(); k += 13, flipped++) clip[k] ^= 0x10;
            i += 200;
        }
    testing::internal::CaptureStderr();
    const movietest::Play p = movietest::play(clip);
    const std::string raw = testing::internal::GetCapturedStderr();
    ASSERT_EQ(p.rc, 0) << p.terminal;
    size_t lines = 0;
    const std::string named = "movVideoDec-host0:clip.pss: the movie's decoder: ";
    for (size_t at = p.terminal.find("the movie's decoder: "); at != std::string::npos;
         at = p.terminal.find("the movie's decoder: ", at + 1))
        lines++;
    EXPECT_NE(p.terminal.find(named), std::string::npos) << "the line names the movie: " << p.terminal;
    EXPECT_EQ(lines, 1u) << p.terminal;
    EXPECT_EQ(raw.find("mpeg2video"), std::string::npos) << raw;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

// The sound driver playing what the writers made, heard through the run's
// own mixing: lengths, loops, pitch, pan, disc streams and the disc reads
// served between a stream's refills.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "fixtures/bank_writer.h"
#include "fixtures/disc_writer.h"
#include "host/iop.h"
#include "host/kernel.h"
#include "host/snd.h"
#include "iop_run.h"
#include "plt/cdvd.h"
#include "snddrv/snddrv.h"

namespace {

constexpr int kToneFrames = 100;  // 2800 samples, 58 ms at 48 kHz

std::vector<s16> tone(int n, int amplitude) {
    std::vector<s16> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        v[static_cast<size_t>(i)] = static_cast<s16>(amplitude * std::sin(i * 440.0 * 2 * M_PI / 48000));
    return v;
}

void waitFields(u64 n) {
    u64 until = host::fieldCount() + n;
    host::waitUntil([](void* c) { return host::fieldCount() >= *static_cast<u64*>(c); }, &until, "fields");
}

// The captured run: first and last sounding stereo frame, and each side's energy.
struct Heard {
    long first = -1, last = -1;
    double left = 0, right = 0;
};
Heard listen(const std::vector<s16>& pcm, size_t fromFrame = 0) {
    Heard h;
    for (size_t f = fromFrame; f * 2 + 1 < pcm.size(); f++) {
        const s16 l = pcm[f * 2], r = pcm[f * 2 + 1];
        if (l || r) {
            if (h.first < 0) h.first = static_cast<long>(f);
            h.last = static_cast<long>(f);
        }
        h.left += std::abs(l);
        h.right += std::abs(r);
    }
    return h;
}

class SndDriver : public ::testing::Test {
protected:
    void SetUp() override {
        iop_test::resetOptions();
        root = iop_test::scratch("snddrv");
        fixtures::BankSoundSpec once;
        once.name = "once";
        once.samples = tone(28 * kToneFrames, 12000);
        fixtures::BankSoundSpec loop = once;
        loop.name = "loop";
        loop.loopFrame = 10;
        // Sequences of one note each: the looping sound held 50 ms, the same
        // note with no length, and the plain sound with no length.
        fixtures::BankSoundSpec held;
        held.kind = 1;
        held.loopMs = 1000;
        held.name = "held";
        held.notes = {{0, 50, 1, 0, 0, 0, 1024}};
        fixtures::BankSoundSpec endless = held, whole = held;
        endless.name = "endless";
        endless.notes[0].lengthMs = 0;
        whole.name = "whole";
        whole.notes = {{0, 0, 0, 0, 0, 0, 1024}};
        bank = fixtures::bankImage("TESTBNK", {once, loop, held, endless, whole});
        track = tone(48000 / 5, 9000);  // 200 ms
        data.resize(5 * host::kSectorSize);
        for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<u8>(i * 7 + i / 2048);
        ASSERT_TRUE(fixtures::writeDiscFile(root, "SND\\TEST.VBK", bank));
        ASSERT_TRUE(fixtures::writeDiscFile(root, "SND\\TRACK.VAG", fixtures::vagTrack(track, 48000)));
        ASSERT_TRUE(fixtures::writeDiscFile(root, "DATA\\BLOCK.BIN", data));
        std::string error;
        ASSERT_TRUE(host::discMount(root, &error)) << error;
    }
    void TearDown() override {
        host::sndCapture(false);
        host::discUnmount();
    }
    // Runs `body` with the driver started, the bank loaded and the output captured.
    void run(const std::function<void(u32 bankHandle)>& body) {
        int rc = iop_test::runOnConsole([&] {
            host::sndDriverLoaded(nullptr);
            ASSERT_EQ(snd_StartSoundSystem(), 1u);
            const host::DiscFile* f = host::discFind("SND\\TEST.VBK");
            ASSERT_NE(f, nullptr);
            const u32 handle = snd_BankLoadByLoc(static_cast<int>(f->lsn), 0);
            ASSERT_NE(handle, 0u);
            host::sndCapture(true);
            body(handle);
            snd_StopSoundSystem();
        });
        EXPECT_EQ(rc, 0);
    }
    std::string root;
    std::vector<u8> bank, data;
    std::vector<s16> track;
};

// One sound's length as heard: played once, at -1200 cents, or looping.
TEST_F(SndDriver, LengthsPitchAndLoops) {
    const long length = 28 * kToneFrames;
    struct Case {
        const char* what;
        int sound;
        int cents;
        long heard;  // sounding frames; 0: still sounding at the end
    } cases[] = {
        {"once", 0, 0, length},
        {"an octave down doubles the length", 0, -1200, 2 * length},
        {"an octave up halves it", 0, 1200, length / 2},
        {"a loop loops", 1, 0, 0},
        {"a loop an octave down loops too", 1, -1200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run([&](u32 bankHandle) {
            const u32 h = snd_PlaySoundVolPanPMPB(bankHandle, c.sound, 1024, 0, c.cents, 0);
            ASSERT_NE(h, 0u);
            waitFields(20);  // 400 ms: longer than any of the sounds once
            const Heard heard = listen(host::sndCaptured());
            ASSERT_GE(heard.first, 0);
            if (c.heard) {
                EXPECT_NEAR(heard.last - heard.first + 1, c.heard, 2 * 28);
                EXPECT_EQ(snd_SoundIsStillPlaying(h), 0u);
            } else {
                EXPECT_GE(static_cast<size_t>(heard.last) + 2 * 960, host::sndCaptured().size() / 2);
                EXPECT_EQ(snd_SoundIsStillPlaying(h), h);
                snd_StopSound(h);
                waitFields(1);
                EXPECT_EQ(snd_SoundIsStillPlaying(h), 0u);
            }
        });
    }
}

// A sequence's note sounds for its length, then is released; a note of no
// length plays its sample out (a looping one for as long as the sequence).
TEST_F(SndDriver, SequenceNotesLastTheirLength) {
    struct Case {
        const char* what;
        int sound;
        long heard;  // sounding frames; 0: still sounding at the end
    } cases[] = {
        {"a looping sample held 50 ms", 2, 48000 / 20},
        {"a looping sample without a length", 3, 0},
        {"a plain sample without a length", 4, 28 * kToneFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run([&](u32 bankHandle) {
            const u32 h = snd_PlaySoundVolPanPMPB(bankHandle, c.sound, 1024, 0, 0, 0);
            ASSERT_NE(h, 0u);
            waitFields(15);  // 300 ms: past each note, short of the sequence's loop
            const Heard heard = listen(host::sndCaptured());
            ASSERT_GE(heard.first, 0);
            if (c.heard)
                EXPECT_NEAR(heard.last - heard.first + 1, c.heard, 2 * 28);
            else
                EXPECT_GE(static_cast<size_t>(heard.last) + 2 * 960, host::sndCaptured().size() / 2);
            snd_StopSound(h);
        });
    }
}

// Pan in degrees: 90 is the right side alone, 270 the left, 0 and 180 both.
TEST_F(SndDriver, PanDegrees) {
    struct Case {
        int pan;
        double minLeftShare, maxLeftShare;
    } cases[] = {{90, 0, 0.001}, {270, 0.999, 1}, {0, 0.49, 0.51}, {180, 0.49, 0.51}, {45, 0.2, 0.4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pan);
        run([&](u32 bankHandle) {
            ASSERT_NE(snd_PlaySoundVolPanPMPB(bankHandle, 0, 1024, c.pan, 0, 0), 0u);
            waitFields(10);
            const Heard heard = listen(host::sndCaptured());
            ASSERT_GT(heard.left + heard.right, 0);
            const double share = heard.left / (heard.left + heard.right);
            EXPECT_GE(share, c.minLeftShare);
            EXPECT_LE(share, c.maxLeftShare);
        });
    }
}

// A disc stream plays its track, answers 0 once it has ended, and a disc read
// made through the driver in the middle delivers the file's bytes while the
// stream plays on.
TEST_F(SndDriver, DiscStreamAndStreamSafeReads) {
    for (bool readMidway : {false, true}) {
        SCOPED_TRACE(readMidway);
        run([&](u32) {
            ASSERT_EQ(snd_InitVAGStreamingEx(1, 0x8000, 0, 0), 1u);
            const host::DiscFile* t = host::discFind("SND\\TRACK.VAG");
            ASSERT_NE(t, nullptr);
            const u32 h = snd_PlayVAGStreamByLoc(static_cast<int>(t->lsn), 0, 0, 0, 1024, 0, 0, 0, 0);
            ASSERT_NE(h, 0u);
            if (readMidway) {
                waitFields(3);
                const host::DiscFile* d = host::discFind("DATA\\BLOCK.BIN");
                ASSERT_NE(d, nullptr);
                static u8 buffer[5 * 2048];
                std::memset(buffer, 0, sizeof buffer);
                const PltCdRMode mode{0, 1, 0, 0};
                ASSERT_EQ(snd_StreamSafeCdRead(static_cast<int>(d->lsn) + 1, 4, buffer, &mode), 1);
                EXPECT_EQ(snd_StreamSafeCdSync(0), 0);
                EXPECT_EQ(snd_StreamSafeCdGetError(), 0);
                EXPECT_TRUE(std::equal(buffer, buffer + 4 * 2048, data.begin() + 2048));
                EXPECT_EQ(snd_SoundIsStillPlaying(h), h);
            }
            waitFields(15);  // 300 ms: past the track's end
            EXPECT_EQ(snd_SoundIsStillPlaying(h), 0u);
            const Heard heard = listen(host::sndCaptured());
            ASSERT_GE(heard.first, 0);
            // The whole track was heard, the read notwithstanding.
            EXPECT_NEAR(heard.last - heard.first + 1, static_cast<long>(track.size()), 28);
            snd_CloseVAGStreaming();
        });
    }
}

}  // namespace

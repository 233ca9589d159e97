// The sound driver playing what the writers made, heard through the run's
// own mixing: lengths, loops, pitch, pan, disc streams and the disc reads
// served between a stream's refills.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "fixtures/adpcm.h"
#include "fixtures/bank_writer.h"
#include "fixtures/disc_writer.h"
#include "host/iop.h"
#include "host/kernel.h"
#include "host/snd.h"
#include "iop_run.h"
#include "plt/cdvd.h"
#include "snddrv/snddrv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr int kToneFrames = 100;  // 2800 samples, 58 ms at 48 kHz

// A 440 Hz sine starting at sin 0, so its first sample is 0 and a played tone is first heard one
// frame after it starts. One period is 48000 / 440, about 109 samples, so a window of two fields
// holds some 17 periods and its energy hardly depends on where the window falls.
std::vector<s16> tone(int n, int amplitude) {
    std::vector<s16> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        v[static_cast<size_t>(i)] = static_cast<s16>(amplitude * std::sin(i * 440.0 * 2 * M_PI / 48000));
    return v;
}

void waitFields(u64 n) {
    // The target is an absolute count taken now. The callback captures nothing and reaches it
    // through the context pointer, so `until` has to stay alive for the whole wait. The tests
    // count a field as 20 ms, or 960 frames at 48 kHz.
    u64 until = host::fieldCount() + n;
    host::waitUntil([](void* c) { return host::fieldCount() >= *static_cast<u64*>(c); }, &until, "fields");
}

// The captured run: first and last sounding stereo frame, and each side's energy.
struct Heard {
    // -1 means nothing sounded; callers check `first` before they subtract, because the span last
    // - first + 1 would otherwise read as 1.
    long first = -1, last = -1;
    // Sums of absolute sample values, held in doubles so that silence compares equal to exactly 0.
    double left = 0, right = 0;
};
// Walks the interleaved left and right samples. The frame numbers in the result count from the
// start of the capture even when `fromFrame` is not 0, so they can be used directly with energy()
// and as indexes into the PCM.
Heard listen(const std::vector<s16>& pcm, size_t fromFrame = 0) {
    Heard h;
    // The f * 2 + 1 bound ends the loop before an incomplete pair, and makes an empty capture or a
    // start past its end give the silent result.
    for (size_t f = fromFrame; f * 2 + 1 < pcm.size(); f++) {
        const s16 l = pcm[f * 2], r = pcm[f * 2 + 1];
        // Either side counts as sounding, so a sound panned hard to one side keeps its full
        // length. Zero frames inside the sound do no harm: only the outermost non-zero frames set
        // the span.
        if (l || r) {
            if (h.first < 0) h.first = static_cast<long>(f);
            h.last = static_cast<long>(f);
        }
        h.left += std::abs(l);
        h.right += std::abs(r);
    }
    return h;
}

// Writes a small disc with one bank, one track and one data file, then lets a test start the
// driver over it as often as it likes through run(). Tests with a table of cases call run() once
// for each case, so voices, volumes and reverb left by one case do not reach the next.
class SndDriver : public ::testing::Test {
protected:
    void SetUp() override {
        iop_test::resetOptions();
        root = iop_test::scratch("snddrv");
        fixtures::BankSoundSpec once;
        once.name = "once";
        once.samples = tone(28 * kToneFrames, 12000);
        // Copied after `once` has its samples, so both sounds hold the same tone and differ only
        // in the name and the loop.
        fixtures::BankSoundSpec loop = once;
        loop.name = "loop";
        loop.loopFrame = 10;
        // Sequences of one note each: the looping sound held 50 ms, the same
        // note with no length, and the plain sound with no length.
        fixtures::BankSoundSpec held;
        held.kind = 1;
        // The sequence comes round after one second. Tests that must hear a single pass stay below
        // 50 fields; the MIDI register case waits for the second pass on purpose.
        held.loopMs = 1000;
        held.name = "held";
        // The 50 is the note's length in milliseconds and the 1 after it the bank index of the
        // sound it plays, here `loop`. `whole` below puts 0 in both places: the plain sound, with
        // no length.
        held.notes = {{0, 50, 1, 0, 0, 0, 1024}};
        // Both copies are taken once the note is in place, so `endless` only has to clear the
        // length to become the same note held for as long as the sequence.
        fixtures::BankSoundSpec endless = held, whole = held;
        endless.name = "endless";
        endless.notes[0].lengthMs = 0;
        whole.name = "whole";
        whole.notes = {{0, 0, 0, 0, 0, 0, 1024}};
        // Reverb-flagged sounds on core 0 (group 0) and on core 1 (group 1,
        // voices 24 to 47), a sound at half the rate with user data, a
        // sequence whose note opens at excite 1, and a cross-reference.
        fixtures::BankSoundSpec wet = once, wet1 = once, slow = once;
        wet.name = "wet";
        wet.reverb = wet1.reverb = true;
        wet1.name = "wet1";
        // With the game's voice ranges, group 1 gets voices 24 to 47, which puts this sound on
        // core 1 while `wet` stays on core 0.
        wet1.group = 1;
        slow.name = "slow";
        slow.rate = 24000;
        slow.userData[0] = 7;
        slow.userData[1] = 77;
        // Taken from `endless` after its length was cleared, so once its track is open the note
        // goes on sounding and a test need not hit a 50 ms window.
        fixtures::BankSoundSpec excited = endless;
        excited.name = "excited";
        excited.notes[0].excite = 1;
        fixtures::BankSoundSpec xref;
        xref.name = "xref";
        xref.kind = 2;
        // The reference names this very bank and its sound 0, so resolving it needs no second
        // bank. Until then, playing it answers 0.
        xref.xrefBank = "TESTBNK";
        xref.xrefIndex = 0;
        // A sound's place in this list is its index in the bank. The tests use 0 to 4 as plain
        // numbers and 5 to 9 through kWet to kXref, so a new sound belongs at the end.
        bank = fixtures::bankImage("TESTBNK", {once, loop, held, endless, whole, wet, wet1, slow, excited, xref});
        // 9600 samples are 342 whole ADPCM frames of 28 and 24 samples more, so the track's last
        // frame is a partly filled one.
        track = tone(48000 / 5, 9000);  // 200 ms
        data.resize(5 * host::kSectorSize);
        // i * 7 alone repeats every 256 bytes and would make all five sectors alike. Adding the
        // sector number tells them apart: byte 0 of sector 0 is 0, byte 0 of sector 1 is 14336 +
        // 1, which is 1 as a byte. A read from the wrong sector therefore fails the comparison.
        for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<u8>(i * 7 + i / 2048);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a
        // half-written disc.
        ASSERT_TRUE(fixtures::writeDiscFile(root, "SND\\TEST.VBK", bank));
        ASSERT_TRUE(fixtures::writeDiscFile(root, "SND\\TRACK.VAG", fixtures::vagTrack(track, 48000)));
        ASSERT_TRUE(fixtures::writeDiscFile(root, "DATA\\BLOCK.BIN", data));
        std::string error;
        ASSERT_TRUE(host::discMount(root, &error)) << error;
    }
    void TearDown() override {
        // run() switches the capture on and leaves it on, so it is ended here, before the disc
        // goes away.
        host::sndCapture(false);
        host::discUnmount();
    }
    // Runs `body` with the driver started, the bank loaded and the output captured.
    void run(const std::function<void(u32 bankHandle)>& body) {
        // An ASSERT only returns from the function or lambda it stands in. One that fails here
        // skips the body and the stop below; one that fails inside `body` comes back to this
        // lambda, and the driver is still stopped. For the same reason every body must return
        // void.
        int rc = iop_test::runOnConsole([&] {
            host::sndDriverLoaded(nullptr);
            ASSERT_EQ(snd_StartSoundSystem(), 1u);
            // Loading goes by sector, not by name: the file's first sector is looked up and handed
            // to the driver, as the stream tests do with the track.
            const host::DiscFile* f = host::discFind("SND\\TEST.VBK");
            ASSERT_NE(f, nullptr);
            const u32 handle = snd_BankLoadByLoc(static_cast<int>(f->lsn), 0);
            ASSERT_NE(handle, 0u);
            // Switched on after the bank is loaded and before the body runs. Tests that listen
            // from frame 0 rely on each run beginning with an empty capture.
            host::sndCapture(true);
            body(handle);
            snd_StopSoundSystem();
        });
        EXPECT_EQ(rc, 0);
    }
    std::string root;
    // `bank` keeps the image as written, so a test can damage a copy of it; `data` is what a disc
    // read must deliver.
    std::vector<u8> bank, data;
    std::vector<s16> track;
};

// One sound's length as heard: played once, at -1200 cents, or looping.
TEST_F(SndDriver, LengthsPitchAndLoops) {
    // 2800 frames at the sound's own pitch. 1200 cents are an octave, a factor of 2 in rate: -1200
    // gives 5600 frames and +1200 gives 1400.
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
            // Must hold before the span is worked out: with nothing heard, `first` and `last` are
            // both -1.
            ASSERT_GE(heard.first, 0);
            if (c.heard) {
                // Two ADPCM frames of slack for the tone's silent first sample and for the edges
                // of the resampled sound.
                EXPECT_NEAR(heard.last - heard.first + 1, c.heard, 2 * 28);
                EXPECT_EQ(snd_SoundIsStillPlaying(h), 0u);
            } else {
                // A looping sound has no length to compare, so its last sounding frame must lie
                // within two fields, 1920 frames, of the capture's end.
                EXPECT_GE(static_cast<size_t>(heard.last) + 2 * 960, host::sndCaptured().size() / 2);
                // The answer for a live sound is its own handle, not 1, and 0 once it is gone.
                EXPECT_EQ(snd_SoundIsStillPlaying(h), h);
                snd_StopSound(h);
                // The stop is given a field to take effect before the handle is asked about.
                waitFields(1);
                EXPECT_EQ(snd_SoundIsStillPlaying(h), 0u);
            }
        });
    }
}

// A sequence's note sounds for its length, then is released; a note of no
// length plays its sample out (a looping one for as long as the sequence).
TEST_F(SndDriver, SequenceNotesLastTheirLength) {
    // The expected lengths are 2400 frames for the 50 ms note, no end for the looping note without
    // a length, and the plain sample's own 2800.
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
            // 300 ms are 14400 frames, well past the 2800 of the longest note that ends, and well
            // short of the 1000 ms at which the sequence would start its note again and stretch
            // the span.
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
    // The share is the left side's part of the energy of both. 45 degrees lies between both sides
    // (0.5) and the right alone (0); halfway would be 0.25, and the range from 0.2 to 0.4 leaves
    // room for the exact curve.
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
            // Also keeps the division below from becoming 0 / 0 when nothing was heard.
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
    // The same checks are made with and without the read, so the second pass shows that the read
    // costs the stream none of its length.
    for (bool readMidway : {false, true}) {
        SCOPED_TRACE(readMidway);
        run([&](u32) {
            // Must come before any stream is played: while streaming is closed, the play call
            // answers 0.
            ASSERT_EQ(snd_InitVAGStreamingEx(1, 0x8000, 0, 0), 1u);
            const host::DiscFile* t = host::discFind("SND\\TRACK.VAG");
            ASSERT_NE(t, nullptr);
            const u32 h = snd_PlayVAGStreamByLoc(static_cast<int>(t->lsn), 0, 0, 0, 1024, 0, 0, 0, 0);
            ASSERT_NE(h, 0u);
            if (readMidway) {
                // 60 ms into a 200 ms track, so the stream still has to play on after the read.
                waitFields(3);
                const host::DiscFile* d = host::discFind("DATA\\BLOCK.BIN");
                ASSERT_NE(d, nullptr);
                // Static, so it outlives the call that queues the read. The second pass of a run
                // would find old bytes in it, hence the clearing below.
                static u8 buffer[5 * 2048];
                std::memset(buffer, 0, sizeof buffer);
                const PltCdRMode mode{0, 1, 0, 0};
                // Starts one sector into the file and takes four, so the bytes must equal `data`
                // from offset 2048 on; a read that began at the file's first sector would not
                // match.
                ASSERT_EQ(snd_StreamSafeCdRead(static_cast<int>(d->lsn) + 1, 4, buffer, &mode), 1);
                // With 0 the sync comes back when the read is done. The comparison below depends
                // on that.
                EXPECT_EQ(snd_StreamSafeCdSync(0), 0);
                EXPECT_EQ(snd_StreamSafeCdGetError(), 0);
                EXPECT_TRUE(std::equal(buffer, buffer + 4 * 2048, data.begin() + 2048));
                // Asked straight after the read, while the track still has time left: the stream
                // has to have survived it.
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


// ---- what the tests below share -----------------------------------------------------------

// The frames captured so far.
long heardFrames() { return static_cast<long>(host::sndCaptured().size() / 2); }

// Energy of the captured frames [from, to) of each side.
struct Energy {
    // Kept apart by side so that pan tests can ask for exact silence on one of them; both() is for
    // tests where only loudness matters.
    double left = 0, right = 0;
    double both() const { return left + right; }
};
// A negative `to` stands for the end of the capture as it is now, a negative `from` is raised to
// 0, and a range past the end adds nothing. An empty range gives 0 on both sides.
Energy energy(long from, long to = -1) {
    const std::vector<s16>& pcm = host::sndCaptured();
    Energy e;
    if (to < 0) to = heardFrames();
    for (long f = std::max(0L, from); f < to && static_cast<size_t>(f) * 2 + 1 < pcm.size(); f++) {
        e.left += std::abs(pcm[static_cast<size_t>(f) * 2]);
        e.right += std::abs(pcm[static_cast<size_t>(f) * 2 + 1]);
    }
    return e;
}

// Every queued command reaches the driver and is answered.
void settle() {
    // One flush may leave commands outstanding, so it is repeated until it answers 0. A mark taken
    // before this could lie ahead of commands still on their way, and a window meant to be silent
    // would then include sound from before a pause or a stop.
    while (snd_FlushSoundCommands()) {
    }
}

// Energy heard over the next `fields` fields.
Energy heardOver(u64 fields) {
    // The order matters: settle first, then mark, then wait. The window then opens with the
    // commands given so far already in force and covers about fields * 960 frames.
    settle();
    const long from = heardFrames();
    waitFields(fields);
    return energy(from);
}

// The groups' voices as the game sets them: music on core 1, the rest on core 0.
void gameVoiceRanges() {
    // Both ends are included and voices are numbered across the cores, 0 to 23 on core 0 and 24 to
    // 47 on core 1. Groups 0 and 2 to 7 share core 0, so an effect and a line of dialogue compete
    // for the same 24 voices.
    for (int g = 0; g < 8; g++) snd_SetGroupVoiceRange(g, g == 1 ? 24 : 0, g == 1 ? 47 : 23);
}

// Indexes into the list SetUp hands to bankImage; they have to change together with its order.
constexpr int kWet = 5, kWet1 = 6, kSlow = 7, kExcited = 8, kXref = 9;
// 2800 output frames for the sounds made from `once` that play at their own pitch and at 48 kHz;
// `slow`, at half the rate, is not among them.
constexpr long kToneLength = 28 * kToneFrames;

// A one-shot sound's tail: what is heard after its own frames have ended.
double tailOf(u32 bankHandle, int sound) {
    settle();
    // Taken after settling, so the search for the sound's first frame does not pick up an earlier
    // sound. The tail of an earlier reverb would still be found, which is why a test that measures
    // two tails waits between them.
    const long mark = heardFrames();
    EXPECT_NE(snd_PlaySoundVolPanPMPB(bankHandle, sound, 1024, 0, 0, 0), 0u);
    // 11520 frames, so some 8700 are left for the tail after the sound's 2800.
    waitFields(12);  // 240 ms
    const Heard h = listen(host::sndCaptured(), static_cast<size_t>(mark));
    if (h.first < 0) return 0;
    // Starts 56 frames after the sound's own end, which keeps its last samples out of the sum.
    // That margin lets callers ask for exactly 0 when there is no reverb.
    return energy(h.first + kToneLength + 2 * 28).both();
}

// A reverb-flagged sound has a tail on the core its voices sit on when that
// core's reverb is on: each core argument the game sends (2 both, 1 the
// music's core) and core 0; none with the reverb off or at depth 0.
TEST_F(SndDriver, ReverbTailsByCore) {
    // Each row is run with a sound on core 0 and with one on core 1, so it shows that the reverb
    // reaches the named core and also that it leaves the other one dry.
    struct Case {
        const char* what;
        int core, type, depth;
        bool autoReverb;
        bool tail0, tail1;  // the core-0 sound's tail, the core-1 sound's
    } cases[] = {
        {"off", 2, 0, 20000, false, false, false},
        {"depth 0", 2, 4, 0, false, false, false},
        {"both cores (category 0)", 2, 4, 20000, false, true, true},
        {"core 1 (category 1)", 1, 4, 20000, false, false, true},
        {"core 0", 0, 4, 20000, false, true, false},
        {"AutoReverb on both", 2, 4, 20000, true, true, true},
        {"AutoReverb to 0", 2, 4, 0, true, false, false},
    };
    for (const Case& c : cases)
        for (int sound : {kWet, kWet1}) {
            SCOPED_TRACE(testing::Message() << c.what << ", sound " << sound);
            run([&](u32 bankHandle) {
                // Without these ranges the two sounds would not be sure to sit on different cores,
                // and the tail0 and tail1 columns would say nothing about the core argument.
                gameVoiceRanges();
                snd_SetReverbType(c.core, c.type);
                if (c.autoReverb) snd_AutoReverb(c.core, c.depth, 24, 3);
                else snd_SetReverbDepth(c.core, c.depth, c.depth);
                const double tail = tailOf(bankHandle, sound);
                // No tail means exact silence. A tail is a sum over thousands of samples, so 1000
                // is a low bar that still rules out a stray sample or two.
                if (sound == kWet ? c.tail0 : c.tail1) EXPECT_GT(tail, 1000.0);
                else EXPECT_EQ(tail, 0.0);
            });
        }
}

// The first frame heard again after the gap that follows the sound's own
// frames: where its echo begins, counted from the sound's first frame.
long echoAt(u32 bankHandle, int sound) {
    settle();
    const long mark = heardFrames();
    EXPECT_NE(snd_PlaySoundVolPanPMPB(bankHandle, sound, 1024, 0, 0, 0), 0u);
    // 19200 frames: enough for the longest echo the tests expect, which begins 12000 frames after
    // the sound and lasts another 2800.
    waitFields(20);
    const std::vector<s16>& pcm = host::sndCaptured();
    const Heard h = listen(pcm, static_cast<size_t>(mark));
    if (h.first < 0) return -1;
    // The search starts 28 frames past the sound's end, so only echoes later than 2828 frames can
    // be told from the sound itself. The expected 4800 and 12000 both lie beyond that. -1 means
    // that nothing was heard or that no echo followed.
    for (size_t f = static_cast<size_t>(h.first + kToneLength + 28); f * 2 + 1 < pcm.size(); f++)
        if (pcm[f * 2] || pcm[f * 2 + 1]) return static_cast<long>(f) - h.first;
    return -1;
}

// Every command of the driver's set, each with what it does: what is heard,
// what it answers, or the voices and memory it takes.
TEST_F(SndDriver, EveryCommandDoesWhatItsNameSays) {
    struct Ctx {
        // What the checks need from the run. They capture nothing, so the bank's handle and the
        // track's place reach them through this.
        u32 bank;
        u32 track;  // the stream's first sector
    };
    // `id` is the command's number in the driver, used to ask how often that command was served;
    // `check` does the work and holds the expectations.
    struct Case {
        int id;
        const char* what;
        std::function<void(Ctx&)> check;
    };
    // Being static, it can be used by the lambdas below although they capture nothing, and it is
    // still there when a queued read finishes.
    static u8 readBuffer[2 * 2048];
    // The rows must stand in the order of commandSet below, one for each id. Most checks play
    // sound 1, the looping one, because a steady sound cannot end by itself and be mistaken for
    // one that was silenced.
    const Case cases[] = {
        {0, "start: the status block is taken", [](Ctx&) { EXPECT_EQ(snd_StartSoundSystem(), 1u); }},
        {1, "stop: every voice falls silent",
         [](Ctx& c) {
             snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             EXPECT_GT(host::sndActiveVoices(), 0);
             snd_StopSoundSystem();
             EXPECT_EQ(host::sndActiveVoices(), 0);
             // Started again so that the settling after the check and the stop at the end of the
             // run find a running driver.
             snd_StartSoundSystem();
         }},
        {6, "unload a bank: its sounds stop, its memory is free, it plays no more",
         [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             // Taken with the bank still loaded, so the free memory has to grow once the bank is
             // gone.
             const u32 free = snd_SRAMGetFreeMem();
             EXPECT_EQ(snd_UnloadBank(c.bank), 1u);
             // The looping sound would never end by itself, so a 0 here can only come from the
             // unload.
             EXPECT_EQ(snd_SoundIsStillPlaying(h), 0u);
             EXPECT_GT(snd_SRAMGetFreeMem(), free);
             EXPECT_EQ(snd_PlaySoundVolPanPMPB(c.bank, 0, 1024, 0, 0, 0), 0u);
         }},
        {7, "unload an MMD: there is none to unload", [](Ctx&) { EXPECT_EQ(snd_UnloadMMD(5), 0u); }},
        {8, "cross-references: resolved only when asked",
         [](Ctx& c) {
             // The same call is made before and after resolving, so the change from 0 to a handle
             // comes from the resolve command alone.
             EXPECT_EQ(snd_PlaySoundVolPanPMPB(c.bank, kXref, 1024, 0, 0, 0), 0u);
             snd_ResolveBankXREFS();
             EXPECT_NE(snd_PlaySoundVolPanPMPB(c.bank, kXref, 1024, 0, 0, 0), 0u);
         }},
        {9, "a group's master volume: half the volume, half the sound",
         [](Ctx& c) {
             snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             // Both windows are two fields of the same steady tone, so their ratio is the ratio of
             // the volumes, 512 / 1024. The 0.02 allows for the windows falling at different
             // points of the wave.
             const double full = heardOver(2).both();
             snd_SetMasterVolume(0, 512);
             const double half = heardOver(2).both();
             EXPECT_NEAR(half / full, 0.5, 0.02);
         }},
        {10, "a group's master volume asked", [](Ctx&) {
             EXPECT_EQ(snd_GetMasterVolume(3), 1024u);
             snd_SetMasterVolume(3, 300);
             EXPECT_EQ(snd_GetMasterVolume(3), 300u);
         }},
        {11, "playback mode 1: a sound on the right is heard on both sides",
         [](Ctx& c) {
             snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 90, 0, 0);
             const Energy stereo = heardOver(2);
             // The right-only sound must leave the left at exactly 0 first; otherwise the energy
             // found there in mode 1 would prove nothing.
             EXPECT_EQ(stereo.left, 0.0);
             snd_SetPlaybackMode(1);
             const Energy mono = heardOver(2);
             EXPECT_GT(mono.left, 0.0);
             EXPECT_EQ(mono.left, mono.right);
         }},
        {12, "playback mode asked", [](Ctx&) {
             EXPECT_EQ(snd_GetPlaybackMode(), 0u);
             snd_SetPlaybackMode(1);
             EXPECT_EQ(snd_GetPlaybackMode(), 1u);
         }},
        {13, "mixer mode: a core's voices taken out of the output",
         [](Ctx& c) {
             snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             EXPECT_GT(heardOver(2).both(), 0.0);
             snd_SetMixerMode(0, 2);
             EXPECT_EQ(heardOver(2).both(), 0.0);
             snd_SetMixerMode(2, 3);
             // Sound coming back shows that the silence was the mixer's doing and that the voice
             // played on underneath.
             EXPECT_GT(heardOver(2).both(), 0.0);
         }},
        {14, "reverb type: a tail with a type, none with type 0",
         [](Ctx& c) {
             // The depth is set while the type is still 0 and gives no tail. It is kept, so
             // choosing a type afterwards is enough to hear one.
             snd_SetReverbDepth(0, 20000, 20000);
             EXPECT_EQ(tailOf(c.bank, kWet), 0.0);
             snd_SetReverbType(0, 4);
             EXPECT_GT(tailOf(c.bank, kWet), 0.0);
         }},
        {15, "reverb depth: a deeper reverb, a louder tail",
         [](Ctx& c) {
             snd_SetReverbType(0, 4);
             snd_SetReverbDepth(0, 5000, 5000);
             const double light = tailOf(c.bank, kWet);
             waitFields(40);  // the first tail dies away
             snd_SetReverbDepth(0, 20000, 20000);
             // The tail grows in proportion to the depth: 20000 / 5000 = 4.
             EXPECT_NEAR(tailOf(c.bank, kWet) / light, 4.0, 0.1);
         }},
        {16, "AutoReverb: the depth glides to its target on the sides its mode names",
         [](Ctx& c) {
             snd_SetReverbType(2, 4);
             snd_AutoReverb(2, 20000, 24, 1);  // the left side only
             snd_FlushSoundCommands();
             settle();
             // The flushes above let the reverb commands reach the driver before the mark, so the
             // sound starts with the glide already under way.
             const long mark = heardFrames();
             snd_PlaySoundVolPanPMPB(c.bank, kWet, 1024, 0, 0, 0);
             waitFields(12);
             // Counted from the mark and not from the sound's first frame, so the margin is two
             // fields rather than the 56 frames tailOf uses.
             const Energy tail = energy(mark + kToneLength + 2 * 960);
             EXPECT_GT(tail.left, 0.0);
             EXPECT_EQ(tail.right, 0.0);
         }},
        {17, "play: a handle, and the sound is heard",
         [](Ctx& c) {
             EXPECT_NE(snd_PlaySoundVolPanPMPB(c.bank, 0, 1024, 0, 0, 0), 0u);
             EXPECT_GT(heardOver(2).both(), 0.0);
         }},
        {18, "play without an answer: heard all the same",
         [](Ctx& c) {
             // There is no handle to check here; the settling in heardOver sends the command, and
             // only the sound shows that it was served.
             snd_PlaySoundVolPanPMPB_A(c.bank, 0, 1024, 0, 0, 0);
             EXPECT_GT(heardOver(2).both(), 0.0);
         }},
        {19, "pause: silent, still playing",
         [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             snd_PauseSound(h);
             // Silence alone could also mean a stopped sound; the handle asked for below tells the
             // two apart.
             EXPECT_EQ(heardOver(2).both(), 0.0);
             EXPECT_EQ(snd_SoundIsStillPlaying(h), h);
         }},
        {20, "continue: heard again",
         [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             snd_PauseSound(h);
             snd_ContinueSound(h);
             EXPECT_GT(heardOver(2).both(), 0.0);
         }},
        {21, "stop: gone",
         [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             snd_StopSound(h);
             EXPECT_EQ(heardOver(2).both(), 0.0);
             EXPECT_EQ(snd_SoundIsStillPlaying(h), 0u);
         }},
        {22, "pause a group: its sounds silent, another group's heard",
         [](Ctx& c) {
             // Puts group 1 on voices of its own, so the second sound can start while the paused
             // one still holds its voice on core 0.
             gameVoiceRanges();
             snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             snd_PauseAllSoundsInGroup(0);
             EXPECT_EQ(heardOver(2).both(), 0.0);
             snd_PlaySoundVolPanPMPB(c.bank, kWet1, 1024, 0, 0, 0);
             // A single field is enough and lies well inside this one-shot sound's 58 ms.
             EXPECT_GT(heardOver(1).both(), 0.0);
         }},
        {23, "continue a group",
         [](Ctx& c) {
             snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             snd_PauseAllSoundsInGroup(0);
             snd_ContinueAllSoundsInGroup(0);
             EXPECT_GT(heardOver(2).both(), 0.0);
         }},
        {24, "stop all sounds: the sounds stop, a stream plays on",
         [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             // Works because each case is started with VAG streaming already open.
             const u32 st = snd_PlayVAGStreamByLoc(static_cast<int>(c.track), 0, 0, 0, 1024, 0, 0, 0, 0);
             snd_StopAllSounds();
             settle();
             EXPECT_EQ(snd_SoundIsStillPlaying(h), 0u);
             EXPECT_EQ(snd_SoundIsStillPlaying(st), st);
         }},
        {25, "still playing: the handle, then 0",
         [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 0, 1024, 0, 0, 0);
             EXPECT_EQ(snd_SoundIsStillPlaying(h), h);
             // 200 ms against the sound's 58 ms.
             waitFields(10);
             EXPECT_EQ(snd_SoundIsStillPlaying(h), 0u);
         }},
        {26, "is a looper: the looping sample and a sequence, not the one-shot",
         [](Ctx& c) {
             EXPECT_EQ(snd_IsSoundALooper(c.bank, 0), 0u);
             EXPECT_EQ(snd_IsSoundALooper(c.bank, 1), 1u);
             // Index 2 is a sequence. It counts as a looper because it comes round, whatever its
             // notes do; an index the bank does not have answers 0.
             EXPECT_EQ(snd_IsSoundALooper(c.bank, 2), 1u);
             EXPECT_EQ(snd_IsSoundALooper(c.bank, 99), 0u);
         }},
        {27, "volume and pan: pan 90 heard on the right alone",
         [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             snd_SetSoundVolPan(h, 1024, 90);
             const Energy e = heardOver(2);
             EXPECT_EQ(e.left, 0.0);
             EXPECT_GT(e.right, 0.0);
         }},
        {28, "original pitch: the sound's own rate",
         [](Ctx& c) {
             EXPECT_EQ(snd_GetSoundOriginalPitch(c.bank, 0), 48000u);
             EXPECT_EQ(snd_GetSoundOriginalPitch(c.bank, kSlow), 24000u);
         }},
        {29, "current pitch: pitch, modifier and bend together",
         [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, -100, 0);
             snd_SetSoundPitchBend(h, 30);
             // -100 + 0 + 30 = -70 cents. The answer arrives as an unsigned word, so it is cast
             // back before comparing.
             EXPECT_EQ(static_cast<s32>(snd_GetSoundCurrentPitch(h)), -70);
         }},
        {30, "pitch: an octave up plays the sound in half the time",
         [](Ctx& c) {
             settle();
             // Marked before the play call, as the pitch is changed by a second command. Any
             // frames heard at the old rate in between lengthen the sound, which is why the slack
             // here is three ADPCM frames.
             const long mark = heardFrames();
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 0, 1024, 0, 0, 0);
             snd_SetSoundPitch(h, 1200);
             waitFields(10);
             const Heard heard = listen(host::sndCaptured(), static_cast<size_t>(mark));
             EXPECT_NEAR(heard.last - heard.first + 1, kToneLength / 2, 3 * 28);
         }},
        {31, "pitch bend: an octave up plays the sound in half the time",
         [](Ctx& c) {
             settle();
             const long mark = heardFrames();
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 0, 1024, 0, 0, 0);
             snd_SetSoundPitchBend(h, 1200);
             waitFields(10);
             const Heard heard = listen(host::sndCaptured(), static_cast<size_t>(mark));
             EXPECT_NEAR(heard.last - heard.first + 1, kToneLength / 2, 3 * 28);
         }},
        {32, "pitch modifier",
         [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             snd_SetSoundPitchModifier(h, 250);
             EXPECT_EQ(snd_GetSoundCurrentPitch(h), 250u);
         }},
        {33, "sound parameters: volume 0 silences it; an unknown handle is refused",
         [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             // The mask chooses which of the values that follow count: 1 the volume and 4 the
             // pitch. The volume of 0 silences the sound while the pitch becomes 500.
             EXPECT_EQ(snd_SetSoundParams(h, 1 | 4, 0, 0, 500, 0), 1u);
             EXPECT_EQ(heardOver(2).both(), 0.0);
             EXPECT_EQ(snd_GetSoundCurrentPitch(h), 500u);
             // No sound has this handle, so the call must answer 0 and not pretend to have set
             // anything.
             EXPECT_EQ(snd_SetSoundParams(h + 100, 1, 0, 0, 0, 0), 0u);
         }},
        {34, "AutoVol: glides to silence",
         [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             snd_AutoVol(h, 0, 1, 2);
             waitFields(2);  // 1024 samples to glide down
             EXPECT_EQ(heardOver(2).both(), 0.0);
         }},
        {35, "AutoPan: glides to the right",
         [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             snd_AutoPan(h, 90, 1, 1, 2);
             // One field for the glide to finish; the left side has to be exactly silent in the
             // window that follows.
             waitFields(1);
             const Energy e = heardOver(2);
             EXPECT_EQ(e.left, 0.0);
             EXPECT_GT(e.right, 0.0);
         }},
        {36, "AutoPitch: the pitch reaches its target",
         [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             snd_AutoPitch(h, 600, 1, 2);
             waitFields(1);
             EXPECT_EQ(snd_GetSoundCurrentPitch(h), 600u);
         }},
        {37, "AutoPitchBend: the bend reaches its target",
         [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             snd_AutoPitchBend(h, -300, 1, 2);
             waitFields(1);
             EXPECT_EQ(static_cast<s32>(snd_GetSoundCurrentPitch(h)), -300);
         }},
        {38, "global excite asked", [](Ctx&) {
             EXPECT_EQ(snd_GetGlobalExcite(), 0u);
             snd_SetGlobalExcite(2);
             EXPECT_EQ(snd_GetGlobalExcite(), 2u);
         }},
        {39, "global excite: a track that opens at 1 is heard",
         [](Ctx& c) {
             snd_PlaySoundVolPanPMPB(c.bank, kExcited, 1024, 0, 0, 0);
             EXPECT_EQ(heardOver(2).both(), 0.0);
             snd_SetGlobalExcite(1);
             // Played anew because the first one's note came up at its start, while the excite was
             // still 0, and would not come up again for a second.
             snd_PlaySoundVolPanPMPB(c.bank, kExcited, 1024, 0, 0, 0);
             EXPECT_GT(heardOver(2).both(), 0.0);
         }},
        {40, "MIDI register asked", [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, kExcited, 1024, 0, 0, 0);
             snd_SetMIDIRegister(h, 5, 42);
             EXPECT_EQ(snd_GetMIDIRegister(h, 5), 42u);
         }},
        {41, "MIDI register 0 opens the sound's own tracks",
         [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, kExcited, 1024, 0, 0, 0);
             EXPECT_EQ(heardOver(1).both(), 0.0);
             snd_SetMIDIRegister(h, 0, 1);
             // The first field and these 45 make 920 ms. The ten that follow cover 920 to 1120 ms,
             // so the sequence's restart at 1000 ms falls inside the window.
             waitFields(45);  // the sequence's second comes round
             EXPECT_GT(heardOver(10).both(), 0.0);
         }},
        {42, "VAG streaming: a stream plays only once it has started",
         [](Ctx& c) {
             // Each case begins with streaming open, so it has to be closed before the refusal can
             // be seen.
             snd_CloseVAGStreaming();
             EXPECT_EQ(snd_PlayVAGStreamByLoc(static_cast<int>(c.track), 0, 0, 0, 1024, 0, 0, 0, 0), 0u);
             EXPECT_EQ(snd_InitVAGStreamingEx(1, 0x8000, 0, 0), 1u);
             EXPECT_NE(snd_PlayVAGStreamByLoc(static_cast<int>(c.track), 0, 0, 0, 1024, 0, 0, 0, 0), 0u);
         }},
        {44, "play a stream: heard",
         [](Ctx& c) {
             EXPECT_NE(snd_PlayVAGStreamByLoc(static_cast<int>(c.track), 0, 0, 0, 1024, 0, 0, 0, 0), 0u);
             EXPECT_GT(heardOver(2).both(), 0.0);
         }},
        {45, "pause a stream",
         [](Ctx& c) {
             const u32 h = snd_PlayVAGStreamByLoc(static_cast<int>(c.track), 0, 0, 0, 1024, 0, 0, 0, 0);
             snd_PauseVAGStream(h);
             EXPECT_EQ(heardOver(2).both(), 0.0);
         }},
        {46, "continue a stream",
         [](Ctx& c) {
             const u32 h = snd_PlayVAGStreamByLoc(static_cast<int>(c.track), 0, 0, 0, 1024, 0, 0, 0, 0);
             snd_PauseVAGStream(h);
             snd_ContinueVAGStream(h);
             EXPECT_GT(heardOver(2).both(), 0.0);
         }},
        {47, "stop a stream",
         [](Ctx& c) {
             const u32 h = snd_PlayVAGStreamByLoc(static_cast<int>(c.track), 0, 0, 0, 1024, 0, 0, 0, 0);
             snd_StopVAGStream(h);
             EXPECT_EQ(heardOver(2).both(), 0.0);
             EXPECT_EQ(snd_SoundIsStillPlaying(h), 0u);
         }},
        {48, "stream queue: the sectors still to read, fewer as it plays",
         [](Ctx& c) {
             const u32 h = snd_PlayVAGStreamByLoc(static_cast<int>(c.track), 0, 0, 0, 1024, 0, 0, 0, 0);
             const u32 atStart = snd_GetVAGStreamQueueCount(h);
             // A 16-byte header, 342 whole frames of 16 bytes and one more for the last 24 samples
             // make 5504 bytes. Rounded up to sectors of 2048 that is 3, so nothing has been read
             // from the queue yet.
             EXPECT_EQ(atStart, (16u + 9600 / 28 * 16 + 16 + 2047) / 2048);
             waitFields(5);
             EXPECT_LT(snd_GetVAGStreamQueueCount(h), atStart);
             // An unknown handle has nothing queued and answers 0.
             EXPECT_EQ(snd_GetVAGStreamQueueCount(h + 50), 0u);
         }},
        {49, "stream location: the sector read next",
         [](Ctx& c) {
             const u32 h = snd_PlayVAGStreamByLoc(static_cast<int>(c.track), 0, 0, 0, 1024, 0, 0, 0, 0);
             // Before the first refill the next sector is still the track's own first one.
             EXPECT_EQ(snd_GetVAGStreamLoc(h), c.track);
             waitFields(5);
             EXPECT_GT(snd_GetVAGStreamLoc(h), c.track);
         }},
        {50, "stream time remaining: less as it plays",
         [](Ctx& c) {
             const u32 h = snd_PlayVAGStreamByLoc(static_cast<int>(c.track), 0, 0, 0, 1024, 0, 0, 0, 0);
             EXPECT_NEAR(snd_GetVAGStreamTimeRemaining(h), 200u, 2u);
             waitFields(5);
             // Five fields are 100 ms, which leaves about 100 of the 200. The range allows for a
             // start that was a little late.
             EXPECT_GE(snd_GetVAGStreamTimeRemaining(h), 95u);
             EXPECT_LE(snd_GetVAGStreamTimeRemaining(h), 125u);
         }},
        {51, "stream total time", [](Ctx& c) {
             const u32 h = snd_PlayVAGStreamByLoc(static_cast<int>(c.track), 0, 0, 0, 1024, 0, 0, 0, 0);
             EXPECT_NEAR(snd_GetVAGStreamTotalTime(h), 200u, 2u);
         }},
        {52, "stop all streams: the stream stops, a sound plays on",
         [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             const u32 st = snd_PlayVAGStreamByLoc(static_cast<int>(c.track), 0, 0, 0, 1024, 0, 0, 0, 0);
             snd_StopAllStreams();
             settle();
             EXPECT_EQ(snd_SoundIsStillPlaying(st), 0u);
             EXPECT_EQ(snd_SoundIsStillPlaying(h), h);
         }},
        {53, "close VAG streaming: no stream starts",
         [](Ctx& c) {
             snd_CloseVAGStreaming();
             EXPECT_EQ(snd_PlayVAGStreamByLoc(static_cast<int>(c.track), 0, 0, 0, 1024, 0, 0, 0, 0), 0u);
         }},
        {54, "CD idle: not while a read waits for its turn",
         [](Ctx& c) {
             EXPECT_EQ(snd_StreamSafeCheckCDIdle(0), 1u);
             ASSERT_EQ(snd_StreamSafeCdRead(static_cast<int>(c.track), 1, readBuffer, nullptr), 1);
             // The read is only queued at this point, and a waiting read already counts as busy.
             // The sync below lets it finish, and the drive is idle again.
             EXPECT_EQ(snd_StreamSafeCheckCDIdle(0), 0u);
             EXPECT_EQ(snd_StreamSafeCdSync(0), 0);
             EXPECT_EQ(snd_StreamSafeCheckCDIdle(0), 1u);
         }},
        {55, "CD break: the read ends at once",
         [](Ctx& c) {
             ASSERT_EQ(snd_StreamSafeCdRead(static_cast<int>(c.track), 1, readBuffer, nullptr), 1);
             EXPECT_EQ(snd_StreamSafeCdBreak(), 1);
             // Gives the break time to be served before the sync, called with 1 this time, must
             // find nothing pending.
             settle();
             EXPECT_EQ(snd_StreamSafeCdSync(1), 0);
         }},
        {56, "CD read: the sectors arrive",
         [](Ctx& c) {
             // The other read cases fetch the same sector into the same buffer, so without
             // clearing it their bytes could pass for this read's.
             std::memset(readBuffer, 0, sizeof readBuffer);
             ASSERT_EQ(snd_StreamSafeCdRead(static_cast<int>(c.track), 1, readBuffer, nullptr), 1);
             EXPECT_EQ(snd_StreamSafeCdSync(0), 0);
             EXPECT_EQ(std::memcmp(readBuffer, "VAGt", 4), 0);
         }},
        {59, "movie sound set-up: a buffer, or -1 for none",
         [](Ctx&) {
             // A size of 0 gives no buffer, answered as -1 in an unsigned word.
             EXPECT_EQ(snd_InitMovieSoundEx(0, 1024, 0, 0, 2), 0xFFFFFFFFu);
             const u32 free = snd_SRAMGetFreeMem();
             // The answer is an address in the I/O processor's 2 MB of memory, so it must be below
             // 0x200000. The set-up takes sound memory as well, as the free count shows.
             EXPECT_LT(snd_InitMovieSoundEx(1024, 1024, 0, 0, 3), 0x200000u);
             EXPECT_LT(snd_SRAMGetFreeMem(), free);
         }},
        {60, "movie sound closed: its memory is free, nothing heard",
         [](Ctx&) {
             const u32 free = snd_SRAMGetFreeMem();
             snd_InitMovieSoundEx(1024, 1024, 0, 0, 3);
             snd_CloseMovieSound();
             // Compared with the count before the set-up, so whatever the set-up took must come
             // back.
             EXPECT_EQ(snd_SRAMGetFreeMem(), free);
         }},
        {61, "movie sound reset: it stops, back at the ring's start",
         [](Ctx&) {
             const u32 buffer = snd_InitMovieSoundEx(4096, 1024, 0, 0, 2);
             snd_StartMovieSoundEx(buffer, 4096, static_cast<int>(buffer), 0, 0);
             waitFields(1);
             snd_ResetMovieSound();
             // The status is the play address. Asking again a field later shows that the sound
             // stands still and was not merely moved back.
             EXPECT_EQ(snd_GetTransStatus(), buffer);
             waitFields(1);
             EXPECT_EQ(snd_GetTransStatus(), buffer);
         }},
        {62, "movie sound: PCM from its ring is heard",
         [](Ctx&) {
             // 4096 bytes are 1024 stereo pairs of 4 bytes, a little more than the 960 played in
             // one field.
             const u32 buffer = snd_InitMovieSoundEx(4096, 1024, 0, 0, 2);
             u8* ring = host::iopMemory(buffer, 4096);
             ASSERT_NE(ring, nullptr);
             for (int i = 0; i < 1024; i++) {
                 // Opposite signs with the same size: the energy sums absolute values, so the two
                 // sides still have to come out equal.
                 const s16 pair[2] = {4000, -4000};
                 std::memcpy(ring + i * 4, pair, 4);
             }
             // A filled ring must stay silent until the start command.
             EXPECT_EQ(heardOver(1).both(), 0.0);
             snd_StartMovieSoundEx(buffer, 4096, static_cast<int>(buffer), 0, 0);
             const Energy e = heardOver(1);
             // 960 frames at a constant 4000 make 3,840,000. The tolerance is five frames' worth,
             // for a start that does not fall exactly on the window's edge.
             EXPECT_NEAR(e.left, 4000.0 * 960, 4000.0 * 5);
             EXPECT_EQ(e.left, e.right);
         }},
        {63, "movie sound paused: its position, and silence",
         [](Ctx&) {
             // 65536 bytes are 16384 pairs, about 340 ms, so the play address cannot wrap within
             // the field waited and a later address is always a larger one.
             const u32 buffer = snd_InitMovieSoundEx(1 << 16, 1024, 0, 0, 2);
             snd_StartMovieSoundEx(buffer, 1 << 16, static_cast<int>(buffer), 0, 0);
             waitFields(1);
             settle();
             const u32 at = snd_PauseMovieSound();
             EXPECT_GT(at, buffer);
             // The position always stands on a whole pair of two 16-bit samples.
             EXPECT_EQ((at - buffer) % 4, 0u);
             waitFields(1);
             EXPECT_EQ(snd_GetTransStatus(), at);
         }},
        {64, "transfer status: the PCM play address moves on 4 bytes a sample",
         [](Ctx&) {
             const u32 buffer = snd_InitMovieSoundEx(1 << 16, 1024, 0, 0, 2);
             snd_StartMovieSoundEx(buffer, 1 << 16, static_cast<int>(buffer), 0, 0);
             const u32 a = snd_GetTransStatus();
             waitFields(1);
             EXPECT_EQ(snd_GetTransStatus() - a, 960u * 4);
         }},
        {65, "tick: one a field", [](Ctx&) {
             const u32 t = snd_GetTick();
             waitFields(3);
             EXPECT_EQ(snd_GetTick() - t, 3u);
         }},
        {66, "voice allocation: a playing sound's voice",
         [](Ctx& c) {
             EXPECT_EQ(snd_GetVoiceAllocation(0), 0u);
             snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             // One bit for each voice of the core: the first sound took voice 0.
             EXPECT_EQ(snd_GetVoiceAllocation(0), 1u);
         }},
        {67, "voice allocator locked: no sound gets a voice",
         [](Ctx& c) {
             EXPECT_EQ(snd_LockVoiceAllocator(), 1u);
             EXPECT_EQ(snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0), 0u);
         }},
        {68, "external voice: taken, shown, never given to a sound",
         [](Ctx& c) {
             gameVoiceRanges();
             // Leaves group 0 with voice 3 alone, so once that is taken from outside there is no
             // other voice for the sound to fall back on.
             snd_SetGroupVoiceRange(0, 3, 3);
             EXPECT_EQ(snd_ExternVoiceAlloc(0, 3), 3u);
             // Voice 3 shows as 1 << 3 = 8.
             EXPECT_EQ(snd_GetVoiceAllocation(0), 8u);
             EXPECT_EQ(snd_ExternVoiceAlloc(0, 3), 0xFFFFFFFFu);
             EXPECT_EQ(snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0), 0u);
             // -1 asks for whichever voice of core 1 is free; the first of them is 24, as voices
             // are numbered across both cores.
             EXPECT_EQ(snd_ExternVoiceAlloc(1, static_cast<int>(0xFFFFFFFF)), 24u);
         }},
        {69, "external voice freed: a sound can have it",
         [](Ctx& c) {
             snd_SetGroupVoiceRange(0, 3, 3);
             snd_ExternVoiceAlloc(0, 3);
             // Freed by its number alone. The range is still voice 3 only, so the sound below can
             // play only if that voice really came back.
             snd_ExternVoiceFree(3);
             EXPECT_EQ(snd_GetVoiceAllocation(0), 0u);
             EXPECT_NE(snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0), 0u);
         }},
        {70, "voice allocator unlocked: sounds play again",
         [](Ctx& c) {
             snd_LockVoiceAllocator();
             snd_UnlockVoiceAllocator();
             EXPECT_NE(snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0), 0u);
         }},
        {71, "sound memory taken", [](Ctx&) {
             const u32 free = snd_SRAMGetFreeMem();
             EXPECT_NE(snd_SRAMMalloc(1000), 0u);
             // Blocks are taken in units of 16 bytes: 1000 is rounded up to 63 * 16 = 1008.
             EXPECT_EQ(snd_SRAMGetFreeMem(), free - 1008);
         }},
        {72, "sound memory marked used; an overlap is refused", [](Ctx&) {
             const u32 free = snd_SRAMGetFreeMem();
             EXPECT_EQ(snd_SRAMMarkUsed(0x100000, 64), 0x100000u);
             EXPECT_EQ(snd_SRAMGetFreeMem(), free - 64);
             // The first block covers 0x100000 to 0x10003F, so one that begins at 0x100020
             // overlaps it and is refused with 0.
             EXPECT_EQ(snd_SRAMMarkUsed(0x100020, 64), 0u);
         }},
        {73, "sound memory freed", [](Ctx&) {
             const u32 free = snd_SRAMGetFreeMem();
             const u32 a = snd_SRAMMalloc(4096);
             snd_SRAMFree(a, 4096);
             EXPECT_EQ(snd_SRAMGetFreeMem(), free);
         }},
        {74, "free sound memory: all but the cores' area and the bank", [](Ctx&) {
             EXPECT_LT(snd_SRAMGetFreeMem(), host::kSndMemorySize - host::kSndMemoryReserved);
             EXPECT_GT(snd_SRAMGetFreeMem(), host::kSndMemorySize / 2);
         }},
        {75, "largest free block: split by a block taken in the middle", [](Ctx&) {
             const u32 before = snd_SRAMMaxFreeBlockSize();
             snd_SRAMMarkUsed(0x100000, 16);
             EXPECT_LT(snd_SRAMMaxFreeBlockSize(), before);
             // From the end of the marked block, 0x100010, to 0x200000 there are 0x100000 - 16
             // bytes, and that stretch has to remain whole.
             EXPECT_GE(snd_SRAMMaxFreeBlockSize(), 0x100000u - 16);
         }},
        {76, "extern call: the routine's answer, -1 for none",
         [](Ctx& c) {
             // Asked once with nothing playing and again with one sound, so the answer must follow
             // the driver's state.
             EXPECT_EQ(snd_DoExternCall(0, 0, 0, 0, 0, 0, 0), 0u);
             snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             EXPECT_EQ(snd_DoExternCall(0, 0, 0, 0, 0, 0, 0), 1u);
             EXPECT_EQ(snd_DoExternCall(1, 0, 0, 0, 0, 0, 0), 1u);
             EXPECT_EQ(snd_DoExternCall(2, 0, 0, 0, 0, 0, 0), snd_SRAMGetFreeMem());
             EXPECT_EQ(snd_DoExternCall(9, 0, 0, 0, 0, 0, 0), 0xFFFFFFFFu);
         }},
        {78, "group voice range: the sound takes a voice of its group's range",
         [](Ctx& c) {
             snd_SetGroupVoiceRange(0, 30, 30);
             snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             // Voice 30 is the seventh of core 1: bit 30 - 24 = 6.
             EXPECT_EQ(snd_GetVoiceAllocation(1), 1u << 6);
         }},
        {79, "a playing stream is buffered",
         [](Ctx& c) {
             const u32 h = snd_PlayVAGStreamByLoc(static_cast<int>(c.track), 0, 0, 0, 1024, 0, 0, 0, 0);
             EXPECT_EQ(snd_IsVAGStreamBuffered(h), 1u);
             EXPECT_EQ(snd_IsVAGStreamBuffered(h + 9), 0u);
         }},
        {80, "SetReverbEx: one echo 30 ms late, none after it (no feedback)",
         [](Ctx& c) {
             snd_SetReverbEx(0, 7, 20000, 30, 0);
             settle();
             const long mark = heardFrames();
             snd_PlaySoundVolPanPMPB(c.bank, kWet, 1024, 0, 0, 0);
             waitFields(12);
             const Heard heard = listen(host::sndCaptured(), static_cast<size_t>(mark));
             // The last echo ends 30 ms, 48 * 30 = 1440 frames, after the sound does: 2800 + 1440
             // = 4240 frames in all. A repeated echo would lengthen the span by another 1440.
             EXPECT_NEAR(heard.last - heard.first + 1, kToneLength + 48 * 30, 28);
         }},
        {81, "reverb work area: the echo's full 250 ms, in sound memory of its own",
         [](Ctx& c) {
             snd_SetReverbType(0, 7);
             snd_SetReverbDepth(0, 20000, 20000);
             EXPECT_NEAR(echoAt(c.bank, kWet), 4800, 28);  // the core's own 100 ms
             const u32 free = snd_SRAMGetFreeMem();
             // The size is in bytes, at 4 for each frame of delay: 12000 frames are 250 ms and
             // take 48000 bytes, which the free count must show.
             snd_PreAllocReverbWorkArea(0, 12000 * 4);
             EXPECT_EQ(snd_SRAMGetFreeMem(), free - 48000);
             EXPECT_NEAR(echoAt(c.bank, kWet), 12000, 28);
             // A size of 0 gives the work area back.
             snd_PreAllocReverbWorkArea(0, 0);
             EXPECT_EQ(snd_SRAMGetFreeMem(), free);
         }},
        {82, "last load error: a bank that does not fit in sound memory",
         [](Ctx&) {
             EXPECT_EQ(snd_GetLastLoadError(), 0u);
             // Taking the largest free block leaves no room for a second copy of the bank, so the
             // load fails for lack of memory and not because of the file.
             snd_SRAMMalloc(snd_SRAMMaxFreeBlockSize());
             const host::DiscFile* f = host::discFind("SND\\TEST.VBK");
             EXPECT_EQ(snd_BankLoadByLoc(static_cast<int>(f->lsn), 0), 0u);
             EXPECT_EQ(snd_GetLastLoadError(), 1u);
         }},
        {83, "pan mode 1: equal power, the centre lower on each side",
         [](Ctx& c) {
             snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             const double linear = heardOver(2).both();
             snd_SetPanMode(1);
             // At the centre the linear law leaves each side at full level, while equal power
             // gives each side 0.707, the cosine of 45 degrees.
             EXPECT_NEAR(heardOver(2).both() / linear, 0.707, 0.01);
         }},
        {86, "user data: by bank and index, or by names",
         [](Ctx& c) {
             // Fixed-size, zero-filled name fields; TESTBNK and its closing zero fill the 8 bytes
             // exactly.
             const char bankName[8] = "TESTBNK", soundName[16] = "slow";
             EXPECT_EQ(snd_GetSoundUserData(c.bank, nullptr, kSlow, nullptr, 0), 7u);
             // Here the bank handle is 0 and the index -1, so the names alone have to find the
             // sound.
             EXPECT_EQ(snd_GetSoundUserData(0, bankName, 0xFFFFFFFF, soundName, 1), 77u);
             EXPECT_EQ(snd_GetSoundUserData(c.bank, nullptr, 0, nullptr, 0), 0u);
         }},
        {88, "movie sound volume and pan: on the right alone",
         [](Ctx&) {
             const u32 buffer = snd_InitMovieSoundEx(4096, 1024, 0, 0, 2);
             u8* ring = host::iopMemory(buffer, 4096);
             // The same value on both sides, so silence on the left can only come from the pan.
             for (int i = 0; i < 2048; i++) {
                 const s16 v = 3000;
                 std::memcpy(ring + i * 2, &v, 2);
             }
             snd_StartMovieSoundEx(buffer, 4096, static_cast<int>(buffer), 0, 0);
             snd_SetMovieSoundVolPan(1024, 90);
             const Energy e = heardOver(1);
             EXPECT_EQ(e.left, 0.0);
             EXPECT_GT(e.right, 0.0);
         }},
        {90, "ADPCM moved into the movie's rings is heard, and the voice moves on",
         [](Ctx&) {
             const u32 buffer = snd_InitMovieSoundEx(1024, 1024, 0, 0, 3);
             // 64 frames of 16 bytes fill the 1024-byte ring exactly.
             const std::vector<u8> frames = fixtures::adpcmEncode(tone(28 * 64, 8000), 0);
             std::memcpy(host::iopMemory(buffer, 1024), frames.data(), 1024);
             EXPECT_EQ(snd_UpdateMovieADPCM(1024, 0), 1u);
             // An offset that is refused; the answer 0 tells it from the move that was made.
             EXPECT_EQ(snd_UpdateMovieADPCM(1024, 8192), 0u);
             const u32 nax = snd_GetMovieNAX();
             snd_StartMovieSoundEx(buffer, 1024, 0, 48000, 1);
             EXPECT_GT(heardOver(1).both(), 0.0);
             // A field needs 960 samples: 34 whole ADPCM frames give 952, so a 35th is begun and
             // the address has moved 35 * 16 = 560 bytes. The remainder by 4096 keeps the
             // difference right if the voice wraps in its ring.
             EXPECT_EQ((snd_GetMovieNAX() - nax) % 4096, (960u / 28 + 1) * 16);
         }},
        {91, "the movie's voice: its next address in sound memory",
         [](Ctx&) {
             snd_InitMovieSoundEx(1024, 1024, 0, 0, 3);
             const u32 nax = snd_GetMovieNAX();
             EXPECT_EQ(nax % 4096, 0u);
             snd_StartMovieSoundEx(0, 1024, 2048, 48000, 2);
             // The start offset of 2048 shows up directly as the distance from the address noted
             // after the set-up.
             EXPECT_EQ(snd_GetMovieNAX(), nax + 2048);
         }},
        {92, "play by name: by the bank's handle or its name",
         [](Ctx& c) {
             EXPECT_NE(snd_PlaySoundByNameVolPanPMPB(c.bank, nullptr, "loop", 1024, 0, 0, 0), 0u);
             EXPECT_NE(snd_PlaySoundByNameVolPanPMPB(0, "TESTBNK", "once", 1024, 0, 0, 0), 0u);
             // The bank exists but the name does not: refused with 0, with no other sound played
             // in its place.
             EXPECT_EQ(snd_PlaySoundByNameVolPanPMPB(0, "TESTBNK", "nosuch", 1024, 0, 0, 0), 0u);
             EXPECT_GT(heardOver(1).both(), 0.0);
         }},
        {93, "sound register asked", [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             EXPECT_EQ(snd_GetSoundReg(h, 3), 0u);
         }},
        {94, "sound register set, sign-extended", [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             snd_SetSoundReg(h, 3, 0xFF);
             // Registers are signed bytes: 0xFF is -1 and comes back as a full word of ones.
             EXPECT_EQ(snd_GetSoundReg(h, 3), 0xFFFFFFFFu);
         }},
        {95, "all sound registers", [](Ctx& c) {
             const u32 h = snd_PlaySoundVolPanPMPB(c.bank, 1, 1024, 0, 0, 0);
             s8 regs[16];
             // The largest value is 15 * 3 = 45, so each fits a signed byte and no two registers
             // are alike.
             for (int i = 0; i < 16; i++) regs[i] = static_cast<s8>(i * 3);
             snd_SetAllSoundReg(h, regs);
             EXPECT_EQ(snd_GetSoundReg(h, 15), 45u);
         }},
    };
    // Every command id the library sends to the command server.
    const std::vector<int> commandSet = {0,  1,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                         23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
                                         42, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 59, 60, 61, 62, 63,
                                         64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 78, 79, 80, 81, 82, 83,
                                         86, 88, 90, 91, 92, 93, 94, 95};
    std::vector<int> covered;
    for (const Case& c : cases) covered.push_back(c.id);
    // Compares order as well as content, so a missing, doubled or misplaced row fails here. A new
    // command needs an entry in both lists.
    EXPECT_EQ(covered, commandSet);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << ": " << c.what);
        run([&](u32 bankHandle) {
            // Opened for every case, as the stream, disc read and break cases need it; the two
            // cases about closed streaming shut it themselves.
            snd_InitVAGStreamingEx(1, 0x8000, 0, 0);
            Ctx ctx{bankHandle, host::discFind("SND\\TRACK.VAG")->lsn};
            // Counted after the set-up above, so the start, the bank load and the streaming
            // command sent there cannot stand in for the check's own use of them.
            const u32 served = host::sndCommandsServed(static_cast<u32>(c.id));
            c.check(ctx);
            // Some commands are sent without waiting for an answer; they have to be served before
            // the count below is taken.
            settle();
            EXPECT_GT(host::sndCommandsServed(static_cast<u32>(c.id)), served);
        });
    }
}


// A line of dialogue (a stream in the dialogue group) with thirty looping
// effects started over it on the game's voice ranges: the effects take the
// other 23 voices and steal among themselves; the line plays to its end.
TEST_F(SndDriver, DialogueUnderLoad) {
    run([&](u32 bankHandle) {
        gameVoiceRanges();
        ASSERT_EQ(snd_InitVAGStreamingEx(1, 0x8000, 0, 0), 1u);
        const host::DiscFile* t = host::discFind("SND\\TRACK.VAG");
        const u32 line = snd_PlayVAGStreamByLoc(static_cast<int>(t->lsn), 0, 0, 0, 1024, 0, 2, 0, 0);
        ASSERT_NE(line, 0u);
        std::vector<u32> effects;
        for (int i = 0; i < 30; i++) {
            // All 30 starts succeed although only 23 voices are left: once those are full, a new
            // effect takes the voice of an earlier one. The line is asked about after each start,
            // to catch the very effect that would take its voice.
            effects.push_back(snd_PlaySoundVolPanPMPB(bankHandle, 1, 200, 0, 0, 0));
            EXPECT_NE(effects.back(), 0u) << i;
            EXPECT_EQ(snd_SoundIsStillPlaying(line), line) << i;
        }
        int playing = 0;
        // Adds 1 for each effect whose handle still answers with itself; the seven whose voices
        // were taken answer 0.
        for (u32 h : effects) playing += snd_SoundIsStillPlaying(h) == h;
        EXPECT_EQ(playing, 23);
        // All 24 voices of core 0 are busy: 23 effects and the line.
        EXPECT_EQ(snd_GetVoiceAllocation(0), 0xFFFFFFu);
        // The line goes on under the effects, its time running down, until its
        // 200 ms have run out and it ends by itself.
        u32 left = snd_GetVAGStreamTimeRemaining(line);
        // Eight fields are 160 ms, inside the line's 200. The four more waited below bring it to
        // 240 ms, past its end.
        for (int f = 0; f < 8; f++) {
            waitFields(1);
            EXPECT_EQ(snd_SoundIsStillPlaying(line), line) << f;
            const u32 now = snd_GetVAGStreamTimeRemaining(line);
            // Strictly less each time: a stream that stalled under the load would repeat its
            // remaining time.
            EXPECT_LT(now, left);
            left = now;
        }
        waitFields(4);
        EXPECT_EQ(snd_SoundIsStillPlaying(line), 0u);
        // Only bit 0 is clear, since the line was started first and had voice 0.
        EXPECT_EQ(snd_GetVoiceAllocation(0), 0xFFFFFEu);  // the line's voice is free, the effects play on
    });
}

// A sample whose last frame lost its end flag stops at its bank's end, never
// playing the bank loaded after it; and a bank whose offsets point past its
// own sounds is refused whole.
TEST_F(SndDriver, BankEndAndCheckedOffsets) {
    fixtures::BankSoundSpec quiet;
    quiet.name = "open";
    quiet.samples = tone(28 * kToneFrames, 8000);
    std::vector<u8> open = fixtures::bankImage("OPEN", {quiet});
    // The places used here follow the bank image: the word at 28 is where the data area begins,
    // and 64-byte sound entries start at 32. Within an entry, 28 is the sound's offset in the data
    // area, 32 its size in bytes and 36 its loop start in samples.
    u32 dataOffset, soundOffset, soundSize;
    std::memcpy(&dataOffset, &open[28], 4);
    std::memcpy(&soundOffset, &open[32 + 28], 4);
    std::memcpy(&soundSize, &open[32 + 32], 4);
    // The last 16-byte frame of the sound; byte 1 of a frame holds its flags.
    open[dataOffset + soundOffset + soundSize - 16 + 1] = 0;  // no end flag
    fixtures::BankSoundSpec loud = quiet;
    loud.name = "next";
    // Longer and louder than the first sound and looping from its start, so if playback ran on
    // into this bank the sound would not end in time.
    loud.samples = tone(28 * 400, 30000);
    loud.loopFrame = 0;
    const std::vector<u8> next = fixtures::bankImage("NEXT", {loud});

    // Refused: a loop start past the sound's frames; a sequence counting more
    // notes than it holds; a sound's data beyond the bank.
    std::vector<u8> badLoop = open, badNotes = bank, badData = open;
    const u32 frames = soundSize / 16;
    // The first sample past the end: with 100 frames, 2800, while the last valid one is 2799.
    const s32 loopAt = static_cast<s32>(frames * 28);
    std::memcpy(&badLoop[32 + 36], &loopAt, 4);
    u32 bankData, heldAt;
    std::memcpy(&bankData, &bank[28], 4);
    // Entry 2 is `held`, the sequence with one note; its data begins with the note count, which
    // the 2 written below overstates by one.
    std::memcpy(&heldAt, &bank[32 + 64 * 2 + 28], 4);
    const u32 notes = 2;
    std::memcpy(&badNotes[bankData + heldAt], &notes, 4);
    // One ADPCM frame more than the sound has, which is enough to reach past a bank that holds
    // nothing after it.
    const u32 past = soundSize + 16;
    std::memcpy(&badData[32 + 32], &past, 4);

    // The driver reads banks from the console's main memory, as the game
    // hands them over: each image is placed there, one after another.
    u32 placed = 0;
    // Each call takes the next free place, moved up to a multiple of 64 so that the images never
    // overlap; a 100-byte image would move it on by 128. The driver is given a 32-bit address, so
    // main memory has to lie where one can reach it.
    auto inMainRam = [&](const std::vector<u8>& image) {
        u8* at = static_cast<u8*>(pltMainRam()) + placed;
        std::memcpy(at, image.data(), image.size());
        placed += (static_cast<u32>(image.size()) + 63) & ~63u;
        return static_cast<u32>(reinterpret_cast<uintptr_t>(at));
    };
    run([&](u32) {
        EXPECT_EQ(snd_BankLoadFromEE(inMainRam(badLoop)), 0u);
        EXPECT_EQ(snd_BankLoadFromEE(inMainRam(badNotes)), 0u);
        EXPECT_EQ(snd_BankLoadFromEE(inMainRam(badData)), 0u);
        // Loaded in this order so that `next` comes into sound memory after `open`, where a sample
        // that ran on would reach it.
        const u32 first = snd_BankLoadFromEE(inMainRam(open));
        const u32 second = snd_BankLoadFromEE(inMainRam(next));
        ASSERT_NE(first, 0u);
        ASSERT_NE(second, 0u);
        settle();
        const long mark = heardFrames();
        const u32 h = snd_PlaySoundVolPanPMPB(first, 0, 1024, 0, 0, 0);
        ASSERT_NE(h, 0u);
        waitFields(15);
        EXPECT_EQ(snd_SoundIsStillPlaying(h), 0u);
        const Heard heard = listen(host::sndCaptured(), static_cast<size_t>(mark));
        // The span is the first sound's own 2800 frames within a single ADPCM frame; running on
        // into the next bank would add thousands.
        EXPECT_NEAR(heard.last - heard.first + 1, kToneLength, 28);
    });
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

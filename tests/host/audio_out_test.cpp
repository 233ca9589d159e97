// --audio-out: a PCM WAV (16-bit stereo, 48 kHz) as long as the run's fields,
// silence while no voice plays.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <cmath>

#include "fixtures/bank_writer.h"
#include "fixtures/disc_writer.h"
#include "host/iop.h"
#include "host/options.h"
#include "host/snd.h"
#include "iop_run.h"
#include "snddrv/snddrv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Folds the bytes in from the highest offset down, so s[at] ends up lowest: 80 BB 00 00 gives
// 0xBB80, or 48000. The cast to u8 stops a byte of 0x80 or more from sign-extending over the
// higher bits. There is no bounds check, so the caller must know that four bytes follow.
u32 le32(const std::string& s, size_t at) {
    u32 v = 0;
    for (int i = 3; i >= 0; i--) v = (v << 8) | static_cast<u8>(s[at + i]);
    return v;
}
u16 le16(const std::string& s, size_t at) { return static_cast<u16>(static_cast<u8>(s[at]) | static_cast<u8>(s[at + 1]) << 8); }

TEST(AudioOut, TheWavLastsTheFieldsRun) {
    const std::string path = iop_test::scratch("audio") + "/run.wav";
    host::sndSetAudioOut(path);
    struct Case {
        host::eVideoMode mode;
        u64 fields;
        // Five NTSC fields are the fewest that come to whole frames: 5 * 800.8 is 4004, while
        // dropping the fraction at each field would give 4000.
        u32 frames;  // 48000 / 50 a field in PAL; 800.8 in NTSC, the remainder carried
    } cases[] = {{host::kVideoPal, 100, 96000}, {host::kVideoNtsc, 5, 4004}, {host::kVideoPal, 1, 960}};
    // The cases share one path, so the size check also proves that a shorter run replaces the
    // longer file before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        int rc = iop_test::runOnConsole(
            [&] {
                host::setVideoMode(c.mode);
                host::sndDriverLoaded(nullptr);
                // The condition is never true, which leaves the field limit to end the run.
                host::waitUntil([](void*) { return false; }, nullptr, "the field limit");
            },
            c.fields);
        EXPECT_EQ(rc, 0);
        std::ifstream in(path, std::ios::binary);
        std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Must be an ASSERT, because le32 and le16 below read fixed offsets unchecked. One PAL
        // field gives 44 + 960 * 4 = 3884 bytes.
        ASSERT_EQ(wav.size(), 44u + c.frames * 4u);
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(wav, 4), wav.size() - 8);
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le32(wav, 16), 16u);
        EXPECT_EQ(le16(wav, 20), 1);       // PCM
        EXPECT_EQ(le16(wav, 22), 2);       // stereo
        EXPECT_EQ(le32(wav, 24), 48000u);  // rate
        EXPECT_EQ(le32(wav, 28), 48000u * 4);
        EXPECT_EQ(le16(wav, 32), 4);
        EXPECT_EQ(le16(wav, 34), 16);
        EXPECT_EQ(wav.substr(36, 4), "data");
        EXPECT_EQ(le32(wav, 40), c.frames * 4u);
        EXPECT_EQ(wav.find_first_not_of('\0', 44), std::string::npos);  // silence
    }
    host::sndSetAudioOut("");
}

// Two runs of the same fields with the same sounds write the same bytes: the
// mixing follows virtual time alone, however the host thread is scheduled.
TEST(AudioOut, TwoRunsGiveTheSameBytes) {
    const std::string root = iop_test::scratch("audio-same");
    fixtures::BankSoundSpec tone;
    tone.name = "tone";
    for (int i = 0; i < 28 * 200; i++)
        tone.samples.push_back(static_cast<s16>(8000 * std::sin(i * 330.0 * 2 * M_PI / 48000)));
    tone.loopFrame = 50;
    tone.reverb = true;
    ASSERT_TRUE(fixtures::writeDiscFile(root, "SND\\SAME.VBK", fixtures::bankImage("SAME", {tone})));
    std::string error;
    ASSERT_TRUE(host::discMount(root, &error)) << error;
    const u64 fields = 12;
    const bool wasHeadless = host::options().headless;
    host::options().headless = true;
    std::string wavs[2];
    for (std::string& wav : wavs) {
        // The pointer difference is the index, 0 or 1, so the second run does not overwrite the
        // first one's file.
        const std::string path = root + "/run" + std::to_string(&wav - wavs) + ".wav";
        host::sndSetAudioOut(path);
        int rc = iop_test::runOnConsole(
            [&] {
                host::sndDriverLoaded(nullptr);
                // A failed ASSERT in here returns from the lambda only; the checks after
                // runOnConsole still execute.
                ASSERT_EQ(snd_StartSoundSystem(), 1u);
                snd_SetReverbType(0, 4);
                snd_SetReverbDepth(0, 5000, 5000);
                const u32 bank = snd_BankLoadByLoc(static_cast<int>(host::discFind("SND\\SAME.VBK")->lsn), 0);
                ASSERT_NE(bank, 0u);
                snd_PlaySoundVolPanPMPB(bank, 0, 1024, 45, -300, 0);
                snd_PlaySoundVolPanPMPB(bank, 0, 700, 300, 500, 0);
                host::waitUntil([](void*) { return false; }, nullptr, "the field limit");
            },
            fields);
        EXPECT_EQ(rc, 0);
        std::ifstream in(path, std::ios::binary);
        wav.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // 12 fields of 960 frames at 4 bytes are 46080 bytes, 46124 with the header.
        ASSERT_EQ(wav.size(), 44u + fields * 960 * 4);
        // Two silent files would also be equal, so without this check the comparison at the end
        // could pass with nothing mixed.
        EXPECT_NE(wav.find_first_not_of('\0', 44), std::string::npos);  // the sounds were heard
    }
    host::sndSetAudioOut("");
    host::discUnmount();
    host::options().headless = wasHeadless;
    // Comparing inside EXPECT_TRUE keeps a failure from printing both binary strings.
    EXPECT_TRUE(wavs[0] == wavs[1]);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

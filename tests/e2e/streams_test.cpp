// The demo disc's streamed dialogue and effects through the stream manager
// and the host's driver into the --audio-out WAV: each sound at the time it
// was started, as long as its track, and its slot free after the end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/launch.h"
#include "common/scratch_dir.h"
#include "common/sys_fixture.h"
#include "host/iop.h"
#include "host/kernel.h"
#include "host/snd.h"
#include "plt/cdvd.h"
#include "plt/kernel.h"
#include "snddrv/snddrv.h"
#include "sound/streams.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysSound.h"

namespace VORUNDEL_TEST_FILE {

namespace {

void waitFields(u64 n) {
    u64 until = host::fieldCount() + n;
    host::waitUntil([](void* c) { return host::fieldCount() >= *static_cast<u64*>(c); }, &until, "fields");
}

void frame(sysSoundSystem& ss, AudioStreamManager& m) {
    ss.Update();
    m.Update();
    waitFields(1);
    while (snd_FlushSoundCommands()) {
    }
}

// The non-silent stretches of a stereo 16-bit WAV's data, in frames.
struct Span {
    u64 start, length;
};
std::vector<Span> sounding(const std::string& wav) {
    std::vector<Span> spans;
    const size_t frames = (wav.size() - 44) / 4;
    bool on = false;
    u64 last = 0;
    for (size_t f = 0; f < frames; f++) {
        s16 l, r;
        std::memcpy(&l, &wav[44 + 4 * f], 2);
        std::memcpy(&r, &wav[44 + 4 * f + 2], 2);
        if (!l && !r) continue;
        // Gaps shorter than a field belong to the sound (quiet zero crossings).
        if (!on || f - last > 960) spans.push_back({f, 0});
        on = true;
        last = f;
        spans.back().length = f - spans.back().start + 1;
    }
    return spans;
}

TEST(Streams, DialogueAndATakenEffectInTheWav) {
    const scratchdir::Dir work("e2e-streams");
    const std::string& dir = work.path();
    ASSERT_TRUE(e2etest::copyDemoDisc(dir + "/disc"));
    std::string error;
    ASSERT_TRUE(host::discMount(dir + "/disc", &error)) << error;
    host::sndSetAudioOut(dir + "/streams.wav");
    u64 dialogueAt = 0, effectAt = 0;
    double effectSeconds = 0;
    int rc = systest::runOnConsole([&] {
        memCreate();
        pltCdInit(0);
        sysCDFile fs;
        FileInterface::SetFileInterface(&fs);
        host::sndDriverLoaded(nullptr);
        sysSoundSystem ss;
        ss.InitSoundSystem();
        AudioStreamManager::Startup();
        {
            AudioStreamManager m;
            m.Init();
            for (int i = 0; i < 10; i++) frame(ss, m);
            // Dialogue line 0: half a second.
            dialogueAt = host::sndSamplesMixed();
            m.PlayDialog(1, 0, false);
            int frames = 0;
            for (; frames < 100 && m.GetActiveStream(1)->handle != -1; frames++) frame(ss, m);
            EXPECT_EQ(m.GetActiveStream(1)->handle, -1);
            EXPECT_GE(frames, 25);
            for (int i = 0; i < 10; i++) frame(ss, m);
            // Effect 5: the track or take 2 or 3, 0.30, 0.35 or 0.40 s long.
            pltSrand(11);
            effectSeconds = 0.30 + 0.05 * (pltRand() % 3);
            pltSrand(11);
            effectAt = host::sndSamplesMixed();
            m.PlaySoundEffect(0, 5, false, -1, -1, false, false);
            for (frames = 0; frames < 100 && m.GetActiveStream(0)->handle != -1; frames++) frame(ss, m);
            EXPECT_EQ(m.GetActiveStream(0)->handle, -1);
            for (int i = 0; i < 10; i++) frame(ss, m);
        }
        ss.DestroySoundSystem();
        FileInterface::SetFileInterface(nullptr);
    });
    host::sndSetAudioOut("");
    host::discUnmount();
    ASSERT_EQ(rc, 0);
    std::ifstream in(dir + "/streams.wav", std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(wav.size(), 44u);
    const std::vector<Span> spans = sounding(wav);
    ASSERT_EQ(spans.size(), 2u);
    const struct {
        u64 at;
        double seconds;
    } expected[] = {{dialogueAt, 0.5}, {effectAt, effectSeconds}};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        // It starts with the next field's mix, and lasts its track give or
        // take the fade-in's quiet first samples.
        EXPECT_GE(spans[i].start, expected[i].at);
        EXPECT_LE(spans[i].start, expected[i].at + 2 * 960);
        EXPECT_NEAR(static_cast<double>(spans[i].length), expected[i].seconds * 48000, 480);
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

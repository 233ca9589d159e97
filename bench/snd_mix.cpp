// The sound driver's mixer with every voice busy: 48 looping voices at
// different pitches and pans, reverb on in both cores. "voices" is the
// number of voices that could be mixed in real time (voice-seconds of output
// a second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "fixtures/bank_writer.h"
#include "fixtures/disc_writer.h"
#include "host/iop.h"
#include "host/kernel.h"
#include "host/options.h"
#include "host/snd.h"
#include "snddrv/snddrv.h"

namespace {

// Times host::sndMix writing 960 stereo frames while every voice plays. BM_SndMix48 builds and
// mounts a folder holding a two-sound bank, then runs body under the host kernel, handing it the
// benchmark state through fState. body starts the driver, loads the bank, turns on reverb and
// starts the voices, all before the timed loop.
constexpr int kFrames = 960;  // one PAL field

benchmark::State* fState;
std::vector<s16> fOut(kFrames * 2);

int body(int, char**) {
    benchmark::State& state = *fState;
    host::sndDriverLoaded(nullptr);
    snd_StartSoundSystem();
    const host::DiscFile* f = host::discFind("SND\\MIX.VBK");
    const u32 bank = f ? snd_BankLoadByLoc(static_cast<int>(f->lsn), 0) : 0;
    if (!bank) {
        state.SkipWithError("the bank did not load");
        return 1;
    }
    for (int c = 0; c < 2; c++) {
        snd_SetReverbType(c, 4);
        snd_SetReverbDepth(c, 6000, 6000);
    }
    // With 48 voices the last argument runs from -1200 to 1150 in steps of 50, and the pans (0,
    // 37, 74 and so on, modulo 360) are all different.
    for (int v = 0; v < host::kSndVoices; v++)
        snd_PlaySoundVolPanPMPB(bank, v % 2, 600, (v * 37) % 360, (v - 24) * 50, 0);
    // The "voices" counter multiplies by kSndVoices, so a voice that failed to start would inflate
    // the result.
    if (host::sndActiveVoices() != host::kSndVoices) {
        state.SkipWithError("not every voice is playing");
        return 1;
    }
    for (auto _ : state) {
        host::sndMix(fOut.data(), kFrames);
        benchmark::DoNotOptimize(fOut.data());
    }
    state.counters["voices"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * host::kSndVoices * kFrames / host::kSndRate,
        benchmark::Counter::kIsRate);
    snd_StopSoundSystem();
    return 0;
}

void BM_SndMix48(benchmark::State& state) {
    // The benchmark library may call this function several times, so the bank is written and
    // mounted once; a failed mount leaves the flag false and the next call tries again.
    static bool mounted = false;
    if (!mounted) {
        const std::string root = scratchdir::folder("bench-snd");
        std::vector<fixtures::BankSoundSpec> sounds(2);
        sounds[0].name.push_back('a');
        sounds[1].name.push_back('b');
        for (int s = 0; s < 2; s++) {
            sounds[s].reverb = true;
            sounds[s].loopFrame = 0;
            // 400 whole ADPCM blocks of 28 samples, looped from frame 0 so that the voices don't
            // run out during timing.
            for (int i = 0; i < 28 * 400; i++)
                sounds[s].samples.push_back(
                    static_cast<s16>(6000 * std::sin(i * (220.0 + 110 * s) * 2 * M_PI / 48000)));
        }
        fixtures::writeDiscFile(root, "SND\\MIX.VBK", fixtures::bankImage("MIX", sounds));
        std::string error;
        mounted = host::discMount(root, &error);
    }
    host::options().headless = true;
    fState = &state;
    host::KernelConfig config;
    host::run(body, 0, nullptr, config);
}
BENCHMARK(BM_SndMix48)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Skeleton updates per frame: many demo figures (23 joints each) playing
// the demo walk (5-byte keys) or idle (8-byte keys), each figure one
// animation step and one hierarchy update a frame, as the character object
// runs them.
//
// Recorded on the 8-core build machine under qemu-i386 (a RelWithDebInfo
// build): about 54 us a walking figure a frame (64 figures: 3.4 ms a frame,
// 295 frames/s); idling figures with 8-byte keys about 49 us.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "char/chrHier.h"
#include "char/chrMem.h"
#include "fixtures/demo_character.h"
#include "tSystem/memGrabAndHold.h"

namespace {

// The figure's skeleton and animations as the loader leaves them in memory.
struct FigureData {
    // info and the Anim slots point into these vectors, so none may be resized after the
    // constructor, and a copied FigureData would still point into the first.
    std::vector<chrSkeletonRecord> skeleton;
    std::vector<AnimHeader> headers;
    std::vector<std::vector<AnimFrame>> frames;
    std::vector<std::vector<u8>> keys;
    std::vector<u8> slotBlock;  // the track count word, 4 bytes, then the Anim slots
    HierInfo info{};

    FigureData() {
        const fixtures::ChrFile file = fixtures::demoFigure("vuduve");
        const fixtures::ChrHier& h = file.hiers[0];
        for (const fixtures::ChrJoint& j : h.joints) {
            chrSkeletonRecord r{};
            std::memcpy(r.boneOffset, j.offset.data(), 16);
            std::memcpy(r.bindRotation0, j.bind0.data(), 16);
            std::memcpy(r.bindRotation1, j.bind1.data(), 16);
            std::memcpy(r.inverseBind, j.inverseBind.data(), 64);
            r.childCount = j.childCount;
            r.jointId = j.id;
            skeleton.push_back(r);
        }
        const u32 tracks = static_cast<u32>(skeleton.size());
        headers.resize(h.anims.size());
        for (size_t a = 0; a < h.anims.size(); a++) {
            const fixtures::ChrAnim& in = h.anims[a];
            const u32 n = static_cast<u32>(in.frames.size());
            AnimHeader& hd = headers[a];
            hd = AnimHeader{};
            hd.id = in.id;
            hd.frames = n;
            hd.bitDepth = in.bitDepth;
            std::vector<AnimFrame> fr(n);
            for (u32 f = 0; f < n; f++) {
                std::memcpy(fr[f].motion, in.frames[f].motion.data(), 16);
                fr[f].rootHeight = in.frames[f].rootHeight;
            }
            frames.push_back(fr);
            const u32 size = chrKeySize(in.bitDepth);
            // One key for each track and frame, so in.keys may hold at most tracks * n; the zero
            // fill matters because the 5-byte packing ORs into its last byte.
            std::vector<u8> k(tracks * n * size, 0);
            for (size_t i = 0; i < in.keys.size(); i++) {
                u8* at = &k[i * size];
                if (in.bitDepth == 0) {
                    // Each component becomes a signed 10-bit number, its low 8 bits in byte c and
                    // its top two in byte 4 from bit 2c. For c = 2 and -0.5, -255.5 rounds to
                    // -256, masked to 0x300: byte 2 is 0 and byte 4 gains 0x30.
                    for (int c = 0; c < 4; c++) {
                        const s32 v = static_cast<s32>(std::lround(in.keys[i][c] * 511.0f));
                        const u32 raw = static_cast<u32>(v < -512 ? -512 : v > 511 ? 511 : v) & 0x3FF;
                        at[c] = static_cast<u8>(raw);
                        at[4] = static_cast<u8>(at[4] | ((raw >> 8) << (2 * c)));
                    }
                } else {
                    for (int c = 0; c < 4; c++) {
                        // There is no clamp here, so components must lie within -1 to 1; 1.0 gives
                        // 32767.
                        const s16 v = static_cast<s16>(std::lround(in.keys[i][c] * 32767.0f));
                        std::memcpy(at + 2 * c, &v, 2);
                    }
                }
            }
            keys.push_back(k);
        }
        slotBlock.assign(8 + headers.size() * sizeof(Anim) + 16, 0);
        // Pads so that base + 8, the first slot, falls on a 16-byte boundary. If data() + 8 ends
        // in 0x8 the pad is 8; if it is already aligned, the outer mask turns 16 into 0. The 16
        // spare bytes cover the largest pad, 15.
        u8* base = slotBlock.data() + ((16 - (reinterpret_cast<uintptr_t>(slotBlock.data() + 8) & 15)) & 15);
        std::memcpy(base, &tracks, 4);
        Anim* slots = reinterpret_cast<Anim*>(base + 8);
        for (size_t a = 0; a < headers.size(); a++) {
            slots[a] = Anim{};
            slots[a].header = &headers[a];
            slots[a].frames = frames[a].data();
            slots[a].keys = keys[a].data();
        }
        info.jointCount = tracks;
        info.skeleton = skeleton.data();
        info.animCount = static_cast<u32>(headers.size());
        info.anims = slots;
    }
};

void updateFigures(benchmark::State& state, u32 animId) {
    // Built on the first call and shared by later runs, so the key packing stays out of the timed
    // loop.
    static FigureData data;
    const int count = static_cast<int>(state.range(0));
    const u32 perFigure = 16384;
    std::unique_ptr<u8[]> raw(new u8[count * perFigure + 16]);
    memGrabAndHoldBuffer memory;
    // The extra 16 bytes let the start move up for alignment and still leave count * perFigure
    // bytes, 1 MiB for 64 figures.
    memory.Init(raw.get() + ((16 - (reinterpret_cast<uintptr_t>(raw.get()) & 15)) & 15), count * perFigure);
    chrMemSetCurrentGrabAndHoldBuffer(&memory);
    // Raw bytes, as the hierarchies are constructed in place; the array frees only memory, so
    // their destructors are called by hand at the end.
    std::unique_ptr<u8[]> hierStorage(new u8[count * sizeof(Hier) + 16]);
    Hier* hiers = reinterpret_cast<Hier*>(hierStorage.get() +
                                          ((16 - (reinterpret_cast<uintptr_t>(hierStorage.get()) & 15)) & 15));
    for (int i = 0; i < count; i++) {
        new (&hiers[i]) Hier(false);  // the blood pattern of a first hier reads a console timer
        hiers[i].Init(&data.info, nullptr, 0, 2);
        // Start frames cycle through 0 to 7 to spread the figures over the animation: figure 10
        // starts at frame 2.
        hiers[i].PlayAnimID(animId, kAnimLoop, 0, static_cast<float>(i % 8), 0.0f);
    }
    // The buffer is a local, so it must not stay current after this function returns.
    chrMemSetCurrentGrabAndHoldBuffer(nullptr);
    Vector3d scale(1, 1, 1);
    for (auto _ : state) {
        for (int i = 0; i < count; i++) {
            Matrix world = Matrix::Identity();
            world.m[3][0] = static_cast<float>(i);
            hiers[i].UpdateAnim(1.0f / 50.0f);
            hiers[i].Update(world, &scale, true);
        }
        // Keeps the compiler from dropping the updates; needs at least one figure and 23 joints.
        benchmark::DoNotOptimize(hiers[count - 1].joints[22].world);
    }
    // An item is one figure's update, while frames/s counts whole iterations.
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    for (int i = 0; i < count; i++) hiers[i].~Hier();
}

void BM_WalkingFigures(benchmark::State& state) { updateFigures(state, 1); }
void BM_IdlingFigures(benchmark::State& state) { updateFigures(state, 0); }

}  // namespace

BENCHMARK(BM_WalkingFigures)->Arg(1)->Arg(16)->Arg(64);
BENCHMARK(BM_IdlingFigures)->Arg(16);
BENCHMARK_MAIN();

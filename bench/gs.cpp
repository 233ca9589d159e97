// GS fill rates of the fast path: Mpixels/s for common drawing states, and
// the ratio to the reference path measured in the same run, on one drawing
// thread and on four.
#include <benchmark/benchmark.h>
#include <time.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "fixtures/gs_capture_writer.h"
#include "host/gs.h"
#include "host/gs_capture.h"

using namespace host;
using fixtures::GifPacket;

namespace {

void setupFrame(GifPacket& p, bool depth) {
    p.adTag(8);
    p.ad(kGsFrame_1, 0 | (u64{10} << 16) | (u64{kPsmCt32} << 24));
    p.ad(kGsZbuf_1, 140 | (u64{0} << 24) | (u64{depth ? 0u : 1u} << 32));
    p.ad(kGsTest_1, depth ? ((1u << 16) | (2u << 17)) : ((1u << 16) | (1u << 17)));
    p.ad(kGsScissor_1, (u64{639} << 16) | (u64{447} << 48));
    p.ad(kGsXyoffset_1, 0);
    p.ad(kGsPrmodecont, 1);
    p.ad(kGsColclamp, 1);
    p.ad(kGsAlpha_1, 0x44);
}

// The calling thread's CPU time in seconds.
double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Draws `draw` once per iteration on the fast path. The reference path first
// draws the same packets for a fixed time in this run; "x reference" is the
// fast path's rate over the reference's. With one drawing thread both rates
// are taken on the thread's CPU time, which a loaded machine disturbs far
// less than the clock on the wall; with more, on the wall clock.
// The argument is the number of drawing threads of the fast path.
void run(benchmark::State& state, const GifPacket& setup, const GifPacket& draw, double pixelsPerDraw) {
    gsSetThreads(1);
    gsReset();
    static std::vector<u128> buffer;
    buffer = setup.data();
    gsGifInput(kGifPath3, buffer.data(), static_cast<u32>(buffer.size()));
    buffer = draw.data();
    auto send = [] { gsGifInput(kGifPath3, buffer.data(), static_cast<u32>(buffer.size())); };
    const bool oneThread = state.range(0) == 1;
    using Clock = std::chrono::steady_clock;
    auto seconds = [&] {
        return oneThread ? threadSeconds() : std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    };
    gsSetFastPath(false);
    const double start = seconds();
    double referenceSeconds = 0;
    s64 referenceDraws = 0;
    while (referenceSeconds < 0.3 || referenceDraws < 2) {
        send();
        referenceDraws++;
        referenceSeconds = seconds() - start;
    }
    gsSetFastPath(true);
    gsSetThreads(static_cast<u32>(state.range(0)));
    const double fastStart = seconds();
    // Each draw ends with a read of CSR, which waits for the bands to finish.
    for (auto _ : state) {
        send();
        benchmark::DoNotOptimize(gsPrivRead(kGsCsr));
    }
    const double fastSeconds = seconds() - fastStart;
    gsSetThreads(1);
    double referenceRate = static_cast<double>(referenceDraws) / referenceSeconds;
    state.counters["Mpixels/s"] =
        benchmark::Counter(pixelsPerDraw * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["x reference"] = static_cast<double>(state.iterations()) / fastSeconds / referenceRate;
}

// (a) Flat untextured 64x64 sprites into PSMCT32.
void BM_FlatSprites(benchmark::State& state) {
    GifPacket setup;
    setupFrame(setup, false);
    GifPacket draw;
    constexpr u32 kSprites = 64;
    draw.tag(kSprites, true, 0, 3, 0x551, true, 6);
    for (u32 i = 0; i < kSprites; i++) {
        u32 x = (i % 8) * 64, y = (i / 8) * 48;
        draw.rgba(i * 4, 255 - i, 128, 128).xyz2(x << 4, y << 4, 0).xyz2((x + 64) << 4, (y + 64) << 4, 0);
    }
    run(state, setup, draw, kSprites * 64.0 * 64.0);
}

// Textures and their palettes sit past the 640x448 frame and Z buffer.
constexpr u32 kTextureBlock = 300 * 32, kClutBlock = 310 * 32;

// (b) Bilinear, alpha-blended 128x128 sprites from a PSMT8 texture with a 32-bit CLUT.
void BM_BilinearClutSprites(benchmark::State& state) {
    GifPacket setup;
    setupFrame(setup, false);
    // A 256x256 8-bit texture and a 256-entry palette.
    std::vector<u8> texels(256 * 256), palette(256 * 4);
    for (u32 i = 0; i < texels.size(); i++) texels[i] = static_cast<u8>(i * 7 + (i >> 8));
    for (u32 i = 0; i < 256; i++) {
        palette[4 * i] = static_cast<u8>(i);
        palette[4 * i + 1] = static_cast<u8>(255 - i);
        palette[4 * i + 2] = static_cast<u8>(i * 3);
        palette[4 * i + 3] = static_cast<u8>(i / 2);
    }
    setup.upload(kTextureBlock, 4, kPsmT8, 0, 0, 256, 256, texels);
    setup.upload(kClutBlock, 1, kPsmCt32, 0, 0, 16, 16, palette);
    setup.adTag(2);
    setup.ad(kGsTex0_1, kTextureBlock | (u64{4} << 14) | (u64{kPsmT8} << 20) | (u64{8} << 26) | (u64{8} << 30) |
                            (u64{1} << 34) | (u64{kClutBlock} << 37) | (u64{1} << 61));
    setup.ad(kGsTex1_1, 1 | (1 << 5) | (1 << 6));
    GifPacket draw;
    constexpr u32 kSprites = 16;
    // PRIM: sprite, textured, blended, UV.
    draw.tag(kSprites, true, 0, 5, 0x53531, true, 6 | (1 << 4) | (1 << 6) | (1 << 8));
    for (u32 i = 0; i < kSprites; i++) {
        u32 x = (i % 4) * 128 + 8, y = (i / 4) * 96;
        draw.rgba(128, 128, 128, 128).uv(8, 8).xyz2(x << 4, y << 4, 0).uv(128 * 16 + 8, 128 * 16 + 8)
            .xyz2((x + 128) << 4, (y + 128) << 4, 0);
    }
    run(state, setup, draw, kSprites * 128.0 * 128.0);
}

// (c) Gouraud, depth-tested triangle strips covering 512x256.
void BM_GouraudDepthStrips(benchmark::State& state) {
    GifPacket setup;
    setupFrame(setup, true);
    GifPacket draw;
    constexpr u32 kRows = 8, kCols = 16;
    for (u32 r = 0; r < kRows; r++) {
        draw.tag(2 * (kCols + 1), r + 1 == kRows, 0, 2, 0x51, true, 4 | (1 << 3));
        for (u32 c = 0; c <= kCols; c++)
            for (u32 k = 0; k < 2; k++) {
                u32 x = c * 32, y = (r + k) * 32;
                draw.rgba(x / 2, y, 255 - x / 2, 128).xyz2(x << 4, y << 4, 1000 + r * 10 + k + c);
            }
    }
    run(state, setup, draw, kRows * kCols * 32.0 * 32.0);
}

// (d) Blended, textured (perspective, bilinear, 8-bit CLUT), depth-tested
// triangles: 16 x 8 quads of 32x32 covering 512x256.
void BM_BlendedTexturedDepthTriangles(benchmark::State& state) {
    GifPacket setup;
    setupFrame(setup, true);
    std::vector<u8> texels(256 * 256), palette(256 * 4);
    for (u32 i = 0; i < texels.size(); i++) texels[i] = static_cast<u8>(i * 13 + (i >> 8) * 5);
    for (u32 i = 0; i < 256; i++) {
        palette[4 * i] = static_cast<u8>(i);
        palette[4 * i + 1] = static_cast<u8>(255 - i);
        palette[4 * i + 2] = static_cast<u8>(i * 3);
        palette[4 * i + 3] = static_cast<u8>(0x40 + i / 4);
    }
    setup.upload(kTextureBlock, 4, kPsmT8, 0, 0, 256, 256, texels);
    setup.upload(kClutBlock, 1, kPsmCt32, 0, 0, 16, 16, palette);
    setup.adTag(2);
    setup.ad(kGsTex0_1, kTextureBlock | (u64{4} << 14) | (u64{kPsmT8} << 20) | (u64{8} << 26) | (u64{8} << 30) |
                            (u64{1} << 34) | (u64{kClutBlock} << 37) | (u64{1} << 61));
    setup.ad(kGsTex1_1, (1 << 5) | (1 << 6));  // LOD from Q, bilinear, no mip levels
    GifPacket draw;
    constexpr u32 kRows = 8, kCols = 16;
    // PRIM: triangle strip, Gouraud, textured (STQ), blended.
    for (u32 r = 0; r < kRows; r++) {
        draw.tag(2 * (kCols + 1), r + 1 == kRows, 0, 3, 0x512, true, 4 | (1 << 3) | (1 << 4) | (1 << 6));
        for (u32 c = 0; c <= kCols; c++)
            for (u32 k = 0; k < 2; k++) {
                u32 x = c * 32, y = (r + k) * 32;
                f32 q = 1.0f / (1.0f + static_cast<f32>(y) / 512.0f);
                draw.st(static_cast<f32>(x) / 512.0f * q, static_cast<f32>(y) / 256.0f * q, q)
                    .rgba(x / 2, y, 255 - x / 2, 128)
                    .xyz2(x << 4, y << 4, 1000 + r * 10 + k + c);
            }
    }
    run(state, setup, draw, kRows * kCols * 32.0 * 32.0);
}

// (e) The two full-screen clears of a field: 512x512 colour and Z.
void BM_Clears(benchmark::State& state) {
    GifPacket setup;
    setup.adTag(7);
    setup.ad(kGsFrame_1, 0 | (u64{8} << 16) | (u64{kPsmCt32} << 24));
    setup.ad(kGsZbuf_1, 256 | (u64{kPsmZ16S & 0xF} << 24));
    setup.ad(kGsTest_1, (1u << 16) | (1u << 17));
    setup.ad(kGsScissor_1, (u64{511} << 16) | (u64{511} << 48));
    setup.ad(kGsXyoffset_1, 0);
    setup.ad(kGsPrmodecont, 1);
    setup.ad(kGsFrame_2, 128 | (u64{8} << 16) | (u64{kPsmCt32} << 24));
    GifPacket draw;
    draw.tag(2, true, 0, 1, 0x5, true, 6);
    draw.xyz2(0, 0, 0).xyz2(512 << 4, 512 << 4, 0);
    draw.adTag(5);
    draw.ad(kGsZbuf_2, 256 | (u64{kPsmZ16S & 0xF} << 24) | (u64{1} << 32));
    draw.ad(kGsTest_2, (1u << 16) | (1u << 17));
    draw.ad(kGsScissor_2, (u64{511} << 16) | (u64{511} << 48));
    draw.ad(kGsXyoffset_2, 0);
    draw.ad(kGsRgbaq, 0x80102030);
    draw.tag(2, true, 0, 1, 0x5, true, 6 | (1 << 9));
    draw.xyz2(0, 0, 0).xyz2(512 << 4, 512 << 4, 0);
    run(state, setup, draw, 2 * 512.0 * 512.0);
}

// (f) One whole field as the game drew it: a capture made with
// `vorundel --gs-capture FILE` (both clears, the full 512x512 frame, every
// upload and primitive), named by VORUNDEL_GS_CAPTURE. Each iteration puts
// back the memory and registers of the field's start (not timed) and replays
// its GIF stream. "x real time" is fields a second over 50; "x reference" as
// in run(), here per field.
void BM_CapturedField(benchmark::State& state, const GsCapture* capture) {
    GsCapture start = *capture;
    start.records.clear();
    const bool oneThread = state.range(0) == 1;
    auto seconds = [&] {
        return oneThread ? threadSeconds()
                         : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    // One field's drawing time, from the field's start.
    auto field = [&] {
        gsCaptureReplay(start);
        const double t0 = seconds();
        for (const GsCaptureRecord& r : capture->records)
            gsGifInput(r.path, r.data.data(), static_cast<u32>(r.data.size()));
        benchmark::DoNotOptimize(gsPrivRead(kGsCsr));
        return seconds() - t0;
    };
    gsSetThreads(1);
    gsSetFastPath(false);
    double referenceSeconds = 0;
    s64 referenceFields = 0;
    while (referenceSeconds < 0.3 || referenceFields < 2) {
        referenceSeconds += field();
        referenceFields++;
    }
    gsSetFastPath(true);
    gsSetThreads(static_cast<u32>(state.range(0)));
    double fastSeconds = 0;
    for (auto _ : state) {
        const double t = field();
        fastSeconds += t;
        state.SetIterationTime(t);
    }
    gsSetThreads(1);
    const double fieldsPerSecond = static_cast<double>(state.iterations()) / fastSeconds;
    state.counters["fields/s"] = fieldsPerSecond;
    state.counters["x real time"] = fieldsPerSecond / 50.0;
    state.counters["x reference"] = fieldsPerSecond / (static_cast<double>(referenceFields) / referenceSeconds);
}

}  // namespace

BENCHMARK(BM_BlendedTexturedDepthTriangles)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_Clears)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_FlatSprites)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_BilinearClutSprites)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_GouraudDepthStrips)->Arg(1)->Arg(4)->UseRealTime();
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    static GsCapture capture;
    if (const char* path = std::getenv("VORUNDEL_GS_CAPTURE")) {
        std::string error;
        if (!gsCaptureLoad(path, &capture, &error)) {
            std::fprintf(stderr, "bench_gs: %s\n", error.c_str());
            return 1;
        }
        benchmark::RegisterBenchmark("BM_CapturedField", BM_CapturedField, &capture)->Arg(1)->Arg(4)->UseManualTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

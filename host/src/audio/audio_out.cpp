// The WAV file behind --audio-out. The header's sizes are written when the
// run ends; the samples go out field by field.
#include "host/audio_out.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/kernel.h"
#include "host/options.h"

namespace host {
namespace {

struct AudioOut {
    FILE* file = nullptr;
    u64 frames = 0;        // sample frames written
    u64 owed = 0;          // rate x ticks not yet a whole frame
};
AudioOut fOut;

void put32(u8* p, u32 v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (8 * i));
}
void put16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

// The 44-byte header of a PCM WAV holding `frames` sample frames.
void header(u8* h, u64 frames) {
    const u32 align = kAudioChannels * 2;
    u64 bytes = frames * align;
    // A WAV counts bytes in 32 bits: a longer run keeps the largest size.
    u32 data = bytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<u32>(bytes);
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, kAudioChannels);
    put32(h + 24, kAudioRate);
    put32(h + 28, kAudioRate * align);
    put16(h + 32, static_cast<u16>(align));
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data);
}

void onField(void*) {
    AudioOut& o = fOut;
    if (!o.file) return;
    Ticks period = videoMode() == kVideoPal ? kPalField : kNtscField;
    o.owed += static_cast<u64>(period) * kAudioRate;
    u64 frames = o.owed / kTicksPerSecond;
    o.owed %= kTicksPerSecond;
    static const std::vector<u8> silence(4096 * kAudioChannels * 2, 0);
    for (u64 left = frames; left;) {
        u64 n = left < 4096 ? left : 4096;
        std::fwrite(silence.data(), kAudioChannels * 2, n, o.file);
        left -= n;
    }
    o.frames += frames;
}

void onExit(void*) {
    AudioOut& o = fOut;
    if (!o.file) return;
    u8 h[44];
    header(h, o.frames);
    std::fseek(o.file, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, o.file);
    std::fclose(o.file);
    o = AudioOut{};
}

void onReset(void*) {
    if (fOut.file) onExit(nullptr);
    const std::string& path = options().audioOut;
    if (path.empty()) return;
    fOut.file = std::fopen(path.c_str(), "wb");
    if (!fOut.file) {
        message("audio: cannot write %s", path.c_str());
        return;
    }
    u8 h[44];
    header(h, 0);
    std::fwrite(h, 1, sizeof h, fOut.file);
    addVblankHook(onField, nullptr);
    addExitHook(onExit, nullptr);
}

}  // namespace

void audioOutInstall() { addResetHook(onReset, nullptr); }

}  // namespace host

/*
 * Opens, feeds and closes the sound outputs through one shared record, fOut. Each block given to
 * outputWrite goes in turn to the capture vector, the WAV file and the SDL queue, whichever of
 * them are active. The path has to be set before outputOpen, which reads it there, while the
 * capture flag is read at every write. outputClose empties the record, so a later open starts from
 * zero bytes and no device.
 */
#include "snd_output.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/kernel.h"
#include "host/options.h"
#include "host/sdl_lib.h"
#include "host/snd.h"

namespace host {
namespace {

std::string fPath;  // a host setting: lasts across runs
bool fCapture = false;
std::vector<s16> fCaptured;

const SdlLib* fSdl = nullptr;  // loaded when a window run opens the sound device

struct Output {
    FILE* wav = nullptr;
    u32 dataBytes = 0;
    SDL_AudioDeviceID device = 0;
};
Output fOut;

void put32(u8* p, u32 v) { std::memcpy(p, &v, 4); }
void put16(u8* p, u16 v) { std::memcpy(p, &v, 2); }

// Rebuilds the whole header from dataBytes, then seeks back to the end so the next samples append.
// After 1,000 frames dataBytes is 4,000 and the RIFF size 4,036, which leaves out the first 8
// bytes.
void writeHeader() {
    u8 h[44];
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + fOut.dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, 2);
    put32(h + 24, kSndRate);
    put32(h + 28, kSndRate * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, fOut.dataBytes);
    std::fseek(fOut.wav, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, fOut.wav);
    std::fseek(fOut.wav, 0, SEEK_END);
}

}  // namespace

void sndSetAudioOut(const std::string& path) { fPath = path; }
void sndCapture(bool on) {
    fCapture = on;
    fCaptured.clear();
}
const std::vector<s16>& sndCaptured() { return fCaptured; }

void outputOpen() {
    outputClose();
    if (!fPath.empty()) {
        fOut.wav = std::fopen(fPath.c_str(), "wb");
        if (!fOut.wav) {
            message("snd: cannot write the audio file %s", fPath.c_str());
            stop(1);
        }
        writeHeader();
        std::fflush(fOut.wav);
    }
    std::string why;
    // A failed load is reported and the run goes on without a device; fSdl stays null, so the next
    // open tries again.
    if (!options().headless && !fSdl && !(fSdl = sdlLib("sound", &why))) message("snd: %s", why.c_str());
    if (!options().headless && fSdl && fSdl->SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{};
        want.freq = kSndRate;
        want.format = AUDIO_S16LSB;
        want.channels = 2;
        want.samples = 1024;
        fOut.device = fSdl->SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        // SDL opens a device paused; 0 sets it playing.
        if (fOut.device) fSdl->SDL_PauseAudioDevice(fOut.device, 0);
    }
}

void outputWrite(const s16* stereo, int frames) {
    if (fCapture) fCaptured.insert(fCaptured.end(), stereo, stereo + frames * 2);
    if (fOut.wav) {
        std::fwrite(stereo, 4, static_cast<size_t>(frames), fOut.wav);
        fOut.dataBytes += static_cast<u32>(frames) * 4;
        writeHeader();
        std::fflush(fOut.wav);
    }
    // Never more than a quarter second queued: a window run keeps pace.
    if (fOut.device && fSdl->SDL_GetQueuedAudioSize(fOut.device) < kSndRate)
        fSdl->SDL_QueueAudio(fOut.device, stereo, static_cast<u32>(frames) * 4);
}

void outputClose() {
    if (fOut.wav) {
        writeHeader();
        std::fclose(fOut.wav);
    }
    if (fOut.device) {
        fSdl->SDL_CloseAudioDevice(fOut.device);
        fSdl->SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // Clearing the handles makes a second close do nothing.
    fOut = Output{};
}

}  // namespace host

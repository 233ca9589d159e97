// The sound driver on the I/O processor: a command server (single calls and
// batches), a loader server (banks by sector, by name, from main or
// I/O-processor memory), 2 MB of sound memory, 48 voices decoding ADPCM on
// two cores with a reverb each, VAG streams read from the disc by sector,
// the movie's sound, and a mixer advanced with virtual time: 960 stereo
// samples at 48 kHz for every PAL field.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <vector>

#include "../sif/iop_run.h"
#include "host/iop.h"
#include "host/kernel.h"
#include "host/snd.h"
#include "plt/kernel.h"
#include "plt/sif.h"
#include "snd_output.h"

extern "C" char __executable_start[];
extern "C" char _end[];

namespace host {
namespace {

constexpr u32 kCommandServer = 0x123456, kLoaderServer = 0x123457;
constexpr u32 kMarker = 0xFFFFFFFFu;
constexpr u32 kNone = 0xFFFFFFFFu;  // an answer of -1
constexpr int kVoicesPerCore = 24;
constexpr int kGroups = 32;
constexpr int kCores = 2;
constexpr int kReverbOwnFrames = 4800;  // the cores' own work areas: 100 ms of echo each
constexpr u32 kAllCores = 2;            // a core argument of 2 sets both cores
constexpr u32 kBankMagic = 0x314B4256;  // "VBK1"
constexpr u32 kVagMagic = 0x74474156;   // "VAGt"
constexpr int kSectorFrames = 2048 / 16;

struct BankSound {
    char name[16];
    u8 kind;  // 0 sample, 1 sequence, 2 cross-reference
    u8 group;
    u16 volume;
    u16 pan;
    u16 flags;  // bit 0 reverb send
    u32 rate;
    u32 dataOffset;
    u32 dataSize;
    s32 loopStart;
    u16 attack, release;  // ms
    char xrefBank[8];
    u32 xrefIndex;
    u32 userData[2];  // what the game keeps with the sound (command 86)
};
static_assert(sizeof(BankSound) == 64);

struct BankHeader {
    u32 magic;
    u32 size;
    char name[16];
    u32 soundCount;
    u32 dataOffset;
};
static_assert(sizeof(BankHeader) == 32);

struct SeqNote {
    u32 startMs, lengthMs;
    u16 sound;
    u8 track, excite;
    s16 cents;
    u16 volume;
};
static_assert(sizeof(SeqNote) == 16);

struct Bank {
    u32 handle = 0;
    char name[16] = {};
    u32 sram = 0, sramSize = 0;
    std::vector<BankSound> sounds;
    std::vector<u8> seqData;  // the data block (sequences read their notes here)
    std::vector<const BankSound*> resolved;  // per sound: the sound a cross-reference names
    std::vector<const Bank*> resolvedBank;
};

struct Glide {
    bool on = false;
    s32 target = 0, rate = 0;
};

struct Sound;

struct Voice {
    bool on = false;
    bool external = false;  // taken by command 68: never mixed, never stolen
    u32 owner = 0;  // the sound's handle
    u64 age = 0;
    u32 addr = 0, loopAddr = 0;  // sound-memory byte addresses
    u32 end = 0;                 // a sample's bank ends here: the voice never plays past it
    bool stream = false;
    s32 h1 = 0, h2 = 0;
    s16 frame[28] = {};
    int index = 28;
    u8 flags = 0;
    s32 prev = 0, cur = 0;
    u32 pos = 0, step = 65536;
    int env = 1024, attack = 0, release = 0;  // envelope steps per sample (1024 << 10 scale)
    s32 envFine = 1 << 20;
    bool releasing = false;
    u32 holdLeft = 0;  // a sequence note's samples before its release; 0: held until it ends
    bool reverb = false;
    int gainL = 0, gainR = 0;
    s32 noteCents = 0, noteVolume = 1024;  // a sequence note's own pitch and volume, kept through refreshes
    // The mixer's last look-up of the owner (see State::soundErasures).
    const Sound* sound = nullptr;
    u64 soundAt = 0;
};

struct Sound {
    u32 handle = 0;
    int group = 0;
    s32 volume = 1024, pan = 0;
    s32 baseCents = 0, pitchMod = 0, bend = 0;
    u32 rate = 48000;
    bool paused = false;
    int voice = -1;
    Glide vol, panGlide, pitch, pitchBend;
    s32 panDir = 0;
    s8 regs[16] = {};
    u8 midi[16] = {};
    bool reverb = false;
    // a sequence
    const Bank* bank = nullptr;
    const BankSound* seq = nullptr;
    u64 seqTime = 0;  // samples since the start
    u32 seqNext = 0;
    std::vector<int> seqVoices;
    // a stream
    bool stream = false;
    u32 sector[2] = {}, size[2] = {}, read[2] = {};
    int streamVoice[2] = {-1, -1};
};

// The reverb of our types: the echo's delay and how much of it is fed back
// (of 32768). Type 0 is off.
struct ReverbType {
    int delayMs;
    int feedback;
};
constexpr ReverbType kReverbTypes[] = {
    {0, 0},        // 0 off
    {20, 9830},    // 1 room
    {35, 11468},   // 2 small studio
    {55, 13107},   // 3 studio
    {80, 16384},   // 4 large studio
    {110, 18022},  // 5 hall
    {180, 21299},  // 6 space
    {250, 16384},  // 7 echo
    {250, 0},      // 8 delay
    {12, 22937},   // 9 pipe
};
constexpr int kReverbTypeCount = static_cast<int>(sizeof kReverbTypes / sizeof kReverbTypes[0]);

// One core's effect unit and mixer.
struct Core {
    int type = 0;
    s32 depthL = 0, depthR = 0;  // 0 .. 0x7FFF of the echo returned to the output
    Glide autoL, autoR;          // AutoReverb's glides of the depths
    int delayMs = 0;             // SetReverbEx's delay; 0: the type's
    int feedback = -1;           // SetReverbEx's feedback; -1: the type's
    u32 workArea = 0, workBytes = 0;  // a work area taken from sound memory (command 81); 0: the core's own
    std::vector<s32> line;       // the echo line, stereo
    int length = 0, at = 0;      // frames of echo in use; the next one
    int mixer = 3;               // bit 0 the voices heard dry, bit 1 the echo heard
};

// A movie's sound: 16-bit stereo PCM played from a ring in I/O-processor
// memory, or ADPCM played by its own voices from a 4 KB looping ring per
// channel in sound memory.
constexpr u32 kMovieRing = 4096;
struct MovieSound {
    bool open = false, playing = false;
    u32 type = 0;                  // 3 ADPCM; any other PCM
    u32 iopBuffer = 0, iopSize = 0;
    u32 sramTaken = 0, sram = 0;   // the rings' block, and its first ring (on a 4 KB boundary)
    s32 volume = 1024, pan = 0;
    u32 ring = 0, ringSize = 0, at = 0;  // PCM: the ring played and the byte played next
    int channels = 0;
    Voice voices[2];               // ADPCM
};

struct SsRead {
    bool pending = false;
    u32 sector = 0, count = 0, buffer = 0;
};

struct State {
    u32* stats = nullptr;
    std::vector<u8> sram = std::vector<u8>(kSndMemorySize);
    std::map<u32, u32> used;  // sound-memory blocks: address -> size
    std::list<Bank> banks;  // lists: sounds and voices keep pointers into them
    std::list<Sound> sounds;
    Voice voices[kSndVoices];
    u32 nextHandle = 1;
    u64 nextAge = 1;
    s32 master[kGroups];
    int groupFirst[kGroups], groupLast[kGroups];
    s32 excite = 0;
    Core cores[kCores];
    int playbackMode = 0;  // 0 stereo, 1 mono
    int panMode = 0;       // 0 each side full to the centre, 1 equal power
    bool streaming = false;
    bool voiceLock = false;
    u32 tick = 0;
    u32 lastLoadError = 0;
    SsRead ssRead;
    MovieSound movie;
    u64 mixed = 0;
    u32 served[128] = {};  // commands served, by number (tests)
    // Bumped whenever a mixed voice starts: the mixer scans the voices again
    // only then (it runs for every output sample).
    u32 voiceStarts = 0;
    std::vector<u32> seqScratch;  // the sequences stepped this sample
    // Bumped whenever a sound leaves the list: a voice's remembered sound is
    // good while it has not changed (the list's elements stay where they are).
    u64 soundErasures = 0;
    State() {
        for (int g = 0; g < kGroups; g++) {
            master[g] = 1024;
            groupFirst[g] = 0;
            groupLast[g] = kSndVoices - 1;
        }
        used[0] = kSndMemoryReserved;
    }
};
State* fState = nullptr;
RunState fRun;

void resetState() {
    outputClose();
    delete fState;
    fState = nullptr;
}

void onField(void*);
void readDone(void*);

State& S() {
    fRun.reset = resetState;
    if (!fRun.armed) {
        useRunState(fRun);
        addVblankHook(onField, nullptr);
    }
    if (!fState) fState = new State;
    return *fState;
}

// ---- main-memory checks ---------------------------------------------------------------
// The game hands the driver whole 32-bit addresses (a bank, a read's buffer);
// they are the game's memory wherever it lies (the C heap of a sanitized
// build lies above the 28 bits a DMA tag reaches), as long as it is mapped.

bool pageMapped(u32 page) {
    unsigned char v;
    return mincore(reinterpret_cast<void*>(page), 1, &v) == 0;
}

void* mainMemory(u32 a, u32 bytes) {
    const u32 end = a + bytes;
    if (end < a || a == 0 || (a & 3)) return nullptr;
    const u32 ram = static_cast<u32>(reinterpret_cast<uintptr_t>(pltMainRam()));
    if (a >= ram && end <= ram + kMainRamSize) return reinterpret_cast<void*>(static_cast<uintptr_t>(a));
    const u32 s = static_cast<u32>(reinterpret_cast<uintptr_t>(__executable_start));
    const u32 e = static_cast<u32>(reinterpret_cast<uintptr_t>(_end));
    if (a >= s && end <= e) return reinterpret_cast<void*>(static_cast<uintptr_t>(a));
    const u32 pageSize = static_cast<u32>(sysconf(_SC_PAGESIZE));
    for (u32 p = a & ~(pageSize - 1); p < end; p += pageSize)
        if (!pageMapped(p)) return nullptr;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(a));
}

// ---- sound memory ----------------------------------------------------------------------

u32 sramAlloc(State& s, u32 size) {
    size = (size + 15) & ~15u;
    if (!size) return 0;
    u32 at = 0;
    for (const auto& [a, n] : s.used) {
        if (a >= at && a - at >= size) break;
        at = std::max(at, a + n);
    }
    if (at + size > kSndMemorySize || at + size < at) return 0;
    s.used[at] = size;
    return at;
}
void sramFree(State& s, u32 address) {
    if (address) s.used.erase(address);
}
u32 sramFreeBytes(const State& s) {
    u32 n = kSndMemorySize;
    for (const auto& [a, len] : s.used) n -= len;
    return n;
}
u32 sramLargest(const State& s) {
    u32 at = 0, best = 0;
    for (const auto& [a, n] : s.used) {
        if (a > at) best = std::max(best, a - at);
        at = std::max(at, a + n);
    }
    return std::max(best, kSndMemorySize - at);
}

// ---- the cores' reverb -------------------------------------------------------------------

int reverbFeedback(const Core& k) { return k.feedback >= 0 ? k.feedback : kReverbTypes[k.type].feedback; }

// The echo's length: the type's delay (or SetReverbEx's), cut to what the
// core's work area holds. A new length starts from a silent line.
void reverbLength(Core& k) {
    const int ms = k.delayMs > 0 ? k.delayMs : kReverbTypes[k.type].delayMs;
    const int holds = k.workArea ? static_cast<int>(k.workBytes / 4) : kReverbOwnFrames;
    const int length = k.type ? std::clamp(ms * (kSndRate / 1000), 1, std::max(1, holds)) : 0;
    if (length == k.length) return;
    k.length = length;
    k.at = 0;
    k.line.assign(static_cast<size_t>(length) * 2, 0);
}

// Core argument 0 or 1 names a core, 2 both; any other names none.
template <class F>
void forCores(State& s, u32 core, F f) {
    for (u32 c = 0; c < kCores; c++)
        if (core == c || core == kAllCores) f(s.cores[c]);
}

void setReverbType(Core& k, u32 type) {
    if (type >= static_cast<u32>(kReverbTypeCount)) return;
    k.type = static_cast<int>(type);
    k.delayMs = 0;
    k.feedback = -1;
    k.length = -1;  // a new type starts from a silent line
    reverbLength(k);
}

void setWorkArea(State& s, Core& k, u32 bytes) {
    sramFree(s, k.workArea);
    k.workArea = bytes ? sramAlloc(s, bytes) : 0;
    k.workBytes = k.workArea ? (bytes + 15) & ~15u : 0;
    reverbLength(k);
}

// ---- sounds and voices ----------------------------------------------------------------

Sound* findSound(State& s, u32 handle) {
    if (!handle) return nullptr;
    for (Sound& x : s.sounds)
        if (x.handle == handle) return &x;
    return nullptr;
}

u32 newHandle(State& s) {
    u32 h = s.nextHandle++;
    if (!s.nextHandle) s.nextHandle = 1;
    return h;
}

const Bank* findBank(const State& s, u32 handle) {
    for (const Bank& b : s.banks)
        if (b.handle == handle) return &b;
    return nullptr;
}

void voiceOff(State& s, int v) {
    s.voices[v] = Voice{};
}

// Our pan laws: degrees with 0 ahead, 90 right, 180 behind, 270 left. Mode
// 0: each side is full up to the centre and falls linearly to 0 at the far
// side; mode 1: equal power (the centre 3 dB down on each side).
void panGains(int mode, s32 pan, int* left, int* right) {
    int p = ((pan % 360) + 360) % 360;
    int pos = p <= 90 ? p : p <= 270 ? 180 - p : p - 360;  // -90 left .. 90 right
    if (mode == 1) {
        const double a = (pos + 90) * M_PI / 360.0;
        *left = static_cast<int>(std::lround(1024.0 * std::cos(a)));
        *right = static_cast<int>(std::lround(1024.0 * std::sin(a)));
        return;
    }
    *left = std::min(1024, (90 - pos) * 1024 / 90);
    *right = std::min(1024, (90 + pos) * 1024 / 90);
}

u32 pitchStep(u32 rate, s32 cents) {
    const double step = static_cast<double>(rate) * 65536.0 / kSndRate * std::exp2(cents / 1200.0);
    return static_cast<u32>(std::clamp(std::llround(step), 1LL, 65536LL * 16));
}

void updateVoice(State& s, Sound& x, int v, s32 extraCents, s32 noteVolume) {
    if (v < 0) return;
    Voice& vo = s.voices[v];
    vo.noteCents = extraCents;
    vo.noteVolume = noteVolume;
    int l, r;
    panGains(s.panMode, x.pan, &l, &r);
    const s64 vol = static_cast<s64>(std::clamp(x.volume, 0, 1024)) * std::clamp(s.master[x.group % kGroups], 0, 1024) /
                    1024 * std::clamp(noteVolume, 0, 1024) / 1024;
    vo.gainL = static_cast<int>(vol * l / 1024);
    vo.gainR = static_cast<int>(vol * r / 1024);
    vo.step = pitchStep(x.rate, x.baseCents + x.pitchMod + x.bend + extraCents);
    vo.reverb = x.reverb;
}

void refreshSound(State& s, Sound& x) {
    if (x.stream) {
        for (int v : x.streamVoice) updateVoice(s, x, v, 0, 1024);
    } else if (x.seq) {
        // Notes that ended (their voices free or taken by another sound) are
        // dropped; the rest keep their own pitch and volume.
        std::erase_if(x.seqVoices, [&](int v) { return !s.voices[v].on || s.voices[v].owner != x.handle; });
        for (int v : x.seqVoices) updateVoice(s, x, v, s.voices[v].noteCents, s.voices[v].noteVolume);
    } else {
        updateVoice(s, x, x.voice, 0, 1024);
    }
}

void dropSound(State& s, u32 handle) {
    for (auto it = s.sounds.begin(); it != s.sounds.end(); ++it)
        if (it->handle == handle) {
            for (int v = 0; v < kSndVoices; v++)
                if (s.voices[v].on && s.voices[v].owner == handle) voiceOff(s, v);
            s.sounds.erase(it);
            s.soundErasures++;
            return;
        }
}

// A voice in the group's range: a free one, else the oldest is stolen and
// its sound ends. A stream's voices and the external voices are never stolen,
// so no sound effect, however many play, cuts a line of dialogue.
int takeVoice(State& s, int group) {
    // While the game holds the allocator locked (command 67) no voice is handed out.
    if (s.voiceLock) return -1;
    const int first = s.groupFirst[group % kGroups], last = s.groupLast[group % kGroups];
    int oldest = -1;
    for (int v = first; v <= last; v++) {
        const Voice& vo = s.voices[v];
        if (!vo.on) return v;
        if (vo.stream || vo.external) continue;
        if (oldest < 0 || vo.age < s.voices[oldest].age) oldest = v;
    }
    if (oldest < 0) return -1;
    dropSound(s, s.voices[oldest].owner);
    return oldest;
}

int startVoice(State& s, Sound& x, const BankSound& bs, const Bank& bank, s32 cents, s32 volume) {
    const u32 handle = x.handle;
    const int v = takeVoice(s, x.group);
    // Stealing may have ended the sound itself (a sequence's own note).
    if (v < 0 || !findSound(s, handle)) return -1;
    Voice& vo = s.voices[v];
    vo = Voice{};
    vo.on = true;
    s.voiceStarts++;
    vo.owner = x.handle;
    vo.age = s.nextAge++;
    vo.addr = vo.loopAddr = bank.sram + bs.dataOffset;
    vo.end = bank.sram + bank.sramSize;
    const int ms = kSndRate / 1000;
    vo.attack = bs.attack ? static_cast<int>((1 << 20) / (bs.attack * ms)) : 0;
    vo.release = bs.release ? static_cast<int>((1 << 20) / (bs.release * ms)) : (1 << 20);
    vo.envFine = vo.attack ? 0 : (1 << 20);
    updateVoice(s, x, v, cents, volume);
    return v;
}

const BankSound* resolve(const Bank& bank, u32 index, const Bank** owner) {
    if (index >= bank.sounds.size()) return nullptr;
    const BankSound* bs = &bank.sounds[index];
    *owner = &bank;
    if (bs->kind == 2) {
        *owner = bank.resolvedBank[index];
        return bank.resolved[index];
    }
    return bs;
}

u32 playSound(State& s, u32 bankHandle, u32 index, s32 volume, s32 pan, s32 pm, s32 pb) {
    const Bank* bank = findBank(s, bankHandle);
    if (!bank) return 0;
    const Bank* owner = nullptr;
    const BankSound* bs = resolve(*bank, index, &owner);
    if (!bs || !owner) return 0;
    Sound x;
    x.handle = newHandle(s);
    x.group = bs->group % kGroups;
    x.volume = volume < 0 ? bs->volume : volume;
    x.pan = pan < 0 ? bs->pan : pan;
    x.pitchMod = pm;
    x.bend = pb;
    x.rate = bs->rate ? bs->rate : kSndRate;
    x.reverb = bs->flags & 1;
    if (bs->kind == 1) {
        x.bank = owner;
        x.seq = bs;
        s.sounds.push_back(x);
        return x.handle;
    }
    s.sounds.push_back(x);
    Sound& in = s.sounds.back();
    in.voice = startVoice(s, in, *bs, *owner, 0, 1024);
    if (in.voice < 0) {
        s.sounds.pop_back();
        s.soundErasures++;
        return 0;
    }
    return in.handle;
}

u32 playByName(State& s, const u8* block) {
    u32 flags, bankHandle = 0;
    std::memcpy(&flags, block + 40, 4);
    const Bank* bank = nullptr;
    if (flags & 1) {
        std::memcpy(&bankHandle, block, 4);
        bank = findBank(s, bankHandle);
    } else {
        for (const Bank& b : s.banks)
            if (!strncasecmp(b.name, reinterpret_cast<const char*>(block), 8)) bank = &b;
    }
    if (!bank) return 0;
    char name[17] = {};
    std::memcpy(name, block + 16, 16);
    s32 volume, pan;
    s16 pm, pb;
    std::memcpy(&volume, block + 8, 4);
    std::memcpy(&pan, block + 12, 4);
    std::memcpy(&pm, block + 32, 2);
    std::memcpy(&pb, block + 34, 2);
    for (size_t i = 0; i < bank->sounds.size(); i++)
        if (!strncasecmp(bank->sounds[i].name, name, 16))
            return playSound(s, bank->handle, static_cast<u32>(i), volume, pan, pm, pb);
    return 0;
}

// ---- banks ---------------------------------------------------------------------------------

// Checks a bank image and takes it into sound memory; its handle, 0 when refused.
u32 takeBank(State& s, const u8* image, u32 available) {
    BankHeader h;
    if (available < sizeof h) return 0;
    std::memcpy(&h, image, sizeof h);
    if (h.magic != kBankMagic || h.size > available || h.size < sizeof h) return 0;
    if (h.soundCount > 4096 || sizeof h + static_cast<u64>(h.soundCount) * sizeof(BankSound) > h.dataOffset ||
        h.dataOffset > h.size)
        return 0;
    Bank b;
    std::memcpy(b.name, h.name, 16);
    b.sounds.resize(h.soundCount);
    if (h.soundCount) std::memcpy(b.sounds.data(), image + sizeof h, h.soundCount * sizeof(BankSound));
    const u32 dataSize = h.size - h.dataOffset;
    for (const BankSound& bs : b.sounds) {
        if (bs.kind > 2) return 0;
        if (bs.kind != 2 && (bs.dataOffset > dataSize || bs.dataSize > dataSize - bs.dataOffset)) return 0;
        if (bs.kind == 0 && (bs.dataOffset % 16 || bs.dataSize % 16 || !bs.dataSize)) return 0;
        // A loop start past the sound's own frames would play other memory.
        if (bs.kind == 0 && bs.loopStart >= 0 && static_cast<u32>(bs.loopStart) / 28 * 16 >= bs.dataSize) return 0;
        if (bs.kind == 1) {
            if (bs.dataSize < 8) return 0;
            u32 notes;
            std::memcpy(&notes, image + h.dataOffset + bs.dataOffset, 4);
            if (notes > (bs.dataSize - 8) / sizeof(SeqNote)) return 0;
        }
    }
    b.sram = dataSize ? sramAlloc(s, dataSize) : 0;
    if (dataSize && !b.sram) {
        s.lastLoadError = 1;
        return 0;
    }
    b.sramSize = dataSize;
    std::memcpy(s.sram.data() + b.sram, image + h.dataOffset, dataSize);
    b.seqData.assign(image + h.dataOffset, image + h.size);
    b.resolved.assign(b.sounds.size(), nullptr);
    b.resolvedBank.assign(b.sounds.size(), nullptr);
    b.handle = newHandle(s);
    s.banks.push_back(std::move(b));
    return s.banks.back().handle;
}

u32 loadBankFromDisc(State& s, u32 sector) {
    std::vector<u8> first(kSectorSize);
    if (!discReadSectors(sector, 1, first.data())) return 0;
    BankHeader h;
    std::memcpy(&h, first.data(), sizeof h);
    if (h.magic != kBankMagic || h.size > kSndMemorySize * 2) return 0;
    const u32 sectors = (h.size + kSectorSize - 1) / kSectorSize;
    std::vector<u8> image(static_cast<size_t>(sectors) * kSectorSize);
    if (!discReadSectors(sector, sectors, image.data())) return 0;
    return takeBank(s, image.data(), static_cast<u32>(image.size()));
}

void unloadBank(State& s, u32 handle) {
    for (auto it = s.banks.begin(); it != s.banks.end(); ++it)
        if (it->handle == handle) {
            const Bank* gone = &*it;
            // Sounds playing from the bank stop with it.
            std::vector<u32> stop;
            for (const Sound& x : s.sounds)
                if (x.bank == gone) stop.push_back(x.handle);
            for (int v = 0; v < kSndVoices; v++) {
                const Voice& vo = s.voices[v];
                if (vo.on && !vo.stream && vo.addr >= gone->sram && vo.addr < gone->sram + gone->sramSize)
                    stop.push_back(vo.owner);
            }
            for (u32 h : stop) dropSound(s, h);
            sramFree(s, gone->sram);
            // Cross-references into the bank are gone with it.
            for (Bank& b : s.banks)
                for (size_t k = 0; k < b.resolved.size(); k++)
                    if (b.resolvedBank[k] == gone) {
                        b.resolved[k] = nullptr;
                        b.resolvedBank[k] = nullptr;
                    }
            s.banks.erase(it);
            return;
        }
}

void resolveXrefs(State& s) {
    for (Bank& b : s.banks)
        for (size_t i = 0; i < b.sounds.size(); i++) {
            const BankSound& bs = b.sounds[i];
            b.resolved[i] = nullptr;
            b.resolvedBank[i] = nullptr;
            if (bs.kind != 2) continue;
            for (const Bank& t : s.banks)
                if (!strncasecmp(t.name, bs.xrefBank, 8) && bs.xrefIndex < t.sounds.size() &&
                    t.sounds[bs.xrefIndex].kind != 2) {
                    b.resolved[i] = &t.sounds[bs.xrefIndex];
                    b.resolvedBank[i] = &t;
                }
        }
}

// ---- streams --------------------------------------------------------------------------------

u32 playStream(State& s, const u32* w) {
    if (!s.streaming) return 0;
    Sound x;
    x.stream = true;
    x.handle = newHandle(s);
    x.volume = static_cast<s32>(w[2] >> 16);
    x.pan = static_cast<s32>(w[3] >> 16);
    x.group = static_cast<int>(w[4] % kGroups);
    x.paused = w[6] & 1;
    x.reverb = (w[6] & 2) != 0;
    int tracks = 0;
    for (int t = 0; t < 2; t++) {
        const u32 sector = w[t];
        if (!sector) continue;
        u8 head[kSectorSize];
        if (!discReadSectors(sector, 1, head)) continue;
        u32 magic, size, rate;
        std::memcpy(&magic, head, 4);
        std::memcpy(&size, head + 4, 4);
        std::memcpy(&rate, head + 8, 4);
        if (magic != kVagMagic || size % 16 || !rate) continue;
        x.sector[t] = sector;
        x.size[t] = size;
        x.rate = rate;
        tracks++;
    }
    if (!tracks) return 0;
    s.sounds.push_back(x);
    Sound& in = s.sounds.back();
    for (int t = 0; t < 2; t++) {
        if (!in.sector[t]) continue;
        const int v = takeVoice(s, in.group);
        if (v < 0) break;
        Voice& vo = s.voices[v];
        vo = Voice{};
        vo.on = true;
        s.voiceStarts++;
        vo.stream = true;
        vo.owner = in.handle;
        vo.age = s.nextAge++;
        vo.addr = static_cast<u32>(t);  // the track
        in.streamVoice[t] = v;
        updateVoice(s, in, v, 0, 1024);
    }
    return in.handle;
}

// ---- the movie's sound -------------------------------------------------------------------

void movieClose(State& s) {
    MovieSound& m = s.movie;
    if (m.iopBuffer) pltSifFreeIopHeap(reinterpret_cast<void*>(static_cast<uintptr_t>(m.iopBuffer)));
    sramFree(s, m.sramTaken);
    m = MovieSound{};
}

// Its buffer in I/O-processor memory (the answer), and for ADPCM two rings in
// sound memory; -1 when either cannot be had.
u32 movieInit(State& s, u32 size, s32 volume, u32 type) {
    movieClose(s);
    MovieSound& m = s.movie;
    if (!size || size > kIopMemorySize) return kNone;
    void* buffer = pltSifAllocIopHeap(static_cast<int>(size));
    if (!buffer) return kNone;
    m.open = true;
    m.iopBuffer = static_cast<u32>(reinterpret_cast<uintptr_t>(buffer));
    m.iopSize = size;
    m.type = type;
    m.volume = std::clamp(volume, 0, 1024);
    if (type == 3) {
        m.sramTaken = sramAlloc(s, 3 * kMovieRing - 16);
        if (!m.sramTaken) {
            movieClose(s);
            return kNone;
        }
        m.sram = (m.sramTaken + kMovieRing - 1) & ~(kMovieRing - 1);
        std::memset(s.sram.data() + m.sram, 0, 2 * kMovieRing);
    }
    return m.iopBuffer;
}

// ring, size, start, rate, channels: PCM plays the ring from the start
// address; ADPCM plays each channel's ring from the start offset at the rate.
void movieStart(State& s, const u8* p) {
    MovieSound& m = s.movie;
    u32 w[5];
    std::memcpy(w, p, sizeof w);
    if (!m.open) return;
    if (m.type == 3) {
        m.channels = static_cast<int>(std::clamp<u32>(w[4], 1, 2));
        for (int c = 0; c < m.channels; c++) {
            Voice& vo = m.voices[c];
            vo = Voice{};
            vo.on = true;
            vo.loopAddr = m.sram + static_cast<u32>(c) * kMovieRing;
            vo.addr = vo.loopAddr + (w[2] % kMovieRing & ~15u);
            vo.end = vo.loopAddr + kMovieRing;
            vo.step = pitchStep(w[3] ? w[3] : kSndRate, 0);
        }
    } else {
        const u32 ring = w[0], size = w[1] & ~3u;
        if (ring < m.iopBuffer || !size || ring + size > m.iopBuffer + m.iopSize || w[2] < ring ||
            w[2] >= ring + size)
            return;
        m.ring = ring;
        m.ringSize = size;
        m.at = (w[2] - ring) & ~3u;
    }
    m.playing = true;
}

// The ADPCM voice's next address, or the PCM ring's play address.
u32 moviePosition(const MovieSound& m) {
    if (m.type == 3) return m.channels ? m.voices[0].addr : m.sram;
    return m.ring + m.at;
}

// ---- the mixer -------------------------------------------------------------------------------

bool decodeNext(State& s, Voice& vo) {
    if (vo.stream) {
        Sound* x = findSound(s, vo.owner);
        if (!x) return false;
        const int t = static_cast<int>(vo.addr);
        if (x->read[t] >= x->size[t]) return false;
        // 16-byte header, then frames; a sector is read when a frame in it is needed.
        const u32 at = 16 + x->read[t];
        u8 sector[kSectorSize];
        if (!discReadSectors(x->sector[t] + at / kSectorSize, 1, sector)) return false;
        sndDecodeAdpcm(sector + at % kSectorSize, 1, vo.frame, &vo.h1, &vo.h2);
        vo.flags = sector[at % kSectorSize + 1];
        x->read[t] += 16;
        vo.index = 0;
        return true;
    }
    if (vo.flags & 1) {  // the frame just played ends a loop or the sound
        if (!(vo.flags & 2)) return false;
        vo.addr = vo.loopAddr;
    }
    // A sample without an end flag stops at its bank's end, never in the next bank.
    if (vo.addr + 16 > vo.end || vo.addr + 16 > kSndMemorySize) return false;
    const u8* f = s.sram.data() + vo.addr;
    if (f[1] & 4) vo.loopAddr = vo.addr;
    sndDecodeAdpcm(f, 1, vo.frame, &vo.h1, &vo.h2);
    vo.flags = f[1];
    vo.addr += 16;
    vo.index = 0;
    return true;
}

void stepSequences(State& s) {
    std::vector<u32>& seqs = s.seqScratch;
    seqs.clear();
    for (const Sound& x : s.sounds)
        if (x.seq && !x.paused) seqs.push_back(x.handle);
    for (u32 handle : seqs) {
        Sound* xp = findSound(s, handle);
        if (!xp) continue;
        Sound& x = *xp;
        const u8* data = x.bank->seqData.data() + x.seq->dataOffset;
        u32 count, loopMs;
        std::memcpy(&count, data, 4);
        std::memcpy(&loopMs, data + 4, 4);
        if (static_cast<u64>(count) * sizeof(SeqNote) + 8 > x.seq->dataSize || !loopMs) continue;
        const u64 loopSamples = static_cast<u64>(loopMs) * kSndRate / 1000;
        const u64 t = x.seqTime % loopSamples;
        if (t == 0) x.seqNext = 0;
        while (x.seqNext < count) {
            SeqNote n;
            std::memcpy(&n, data + 8 + x.seqNext * sizeof n, sizeof n);
            if (static_cast<u64>(n.startMs) * kSndRate / 1000 > t) break;
            x.seqNext++;
            // A track opens when the global excite (or the sound's own register 0) reaches its level.
            if (n.excite > std::max<s32>(s.excite, x.midi[0])) continue;
            const Bank* owner = nullptr;
            const BankSound* bs = resolve(*x.bank, n.sound, &owner);
            if (!bs || bs->kind == 1 || !owner) continue;
            const int v = startVoice(s, x, *bs, *owner, n.cents, n.volume);
            Sound* again = findSound(s, handle);  // a stolen voice may have ended this sound
            if (!again) break;
            if (v >= 0) {
                s.voices[v].stream = false;
                again->seqVoices.push_back(v);
                s.voices[v].releasing = false;
                s.voices[v].age = s.nextAge++;
                // The note's length: the voice is released after it.
                s.voices[v].pos = 0;
                if (n.lengthMs)
                    s.voices[v].holdLeft =
                        static_cast<u32>(std::max<u64>(1, static_cast<u64>(n.lengthMs) * kSndRate / 1000));
            }
        }
        if (findSound(s, handle)) x.seqTime++;
    }
}

void stepGlides(State& s) {
    for (Core& k : s.cores) {
        for (int side = 0; side < 2; side++) {
            Glide& g = side ? k.autoR : k.autoL;
            s32& depth = side ? k.depthR : k.depthL;
            if (!g.on) continue;
            const s32 d = g.target - depth;
            const s32 step = g.rate > 0 ? g.rate : std::abs(d);
            depth = std::abs(d) <= step ? g.target : depth + (d > 0 ? step : -step);
            if (depth == g.target) g.on = false;
        }
    }
    for (Sound& x : s.sounds) {
        bool changed = false;
        auto glide = [&](Glide& g, s32& value) {
            if (!g.on) return;
            const s32 d = g.target - value;
            const s32 step = std::max(1, g.rate);
            value = std::abs(d) <= step ? g.target : value + (d > 0 ? step : -step);
            if (value == g.target) g.on = false;
            changed = true;
        };
        glide(x.vol, x.volume);
        glide(x.pitch, x.baseCents);
        glide(x.pitchBend, x.bend);
        if (x.panGlide.on) {
            const s32 step = std::max(1, x.panGlide.rate);
            s32 d = ((x.panGlide.target - x.pan) % 360 + 360) % 360;
            if (x.panDir < 0 || (x.panDir == 0 && d > 180)) d -= 360;
            x.pan = std::abs(d) <= step ? x.panGlide.target : ((x.pan + (d > 0 ? step : -step)) % 360 + 360) % 360;
            if (x.pan == x.panGlide.target) x.panGlide.on = false;
            changed = true;
        }
        if (changed) refreshSound(s, x);
    }
}

s32 voiceSample(State& s, Voice& vo, bool* ended) {
    vo.pos += vo.step;
    while (vo.pos >= 65536) {
        vo.pos -= 65536;
        if (vo.index >= 28 && !decodeNext(s, vo)) {
            *ended = true;
            return 0;
        }
        vo.prev = vo.cur;
        vo.cur = vo.frame[vo.index++];
    }
    const s32 smp = vo.prev + static_cast<s32>((static_cast<s64>(vo.cur - vo.prev) * (vo.pos >> 4)) >> 12);
    if (vo.holdLeft && !vo.releasing && --vo.holdLeft == 0) vo.releasing = true;
    if (vo.releasing) {
        vo.envFine -= vo.release;
        if (vo.envFine <= 0) {
            *ended = true;
            return 0;
        }
    } else if (vo.envFine < (1 << 20)) {
        vo.envFine = std::min(1 << 20, vo.envFine + vo.attack);
    }
    return static_cast<s32>((static_cast<s64>(smp) * vo.envFine) >> 20);
}

// The movie's sound, at the movie group's volume; its ring loops until fed
// or stopped.
void mixMovie(State& s, s32* l, s32* r) {
    MovieSound& m = s.movie;
    if (!m.playing) return;
    s32 left = 0, right = 0;
    if (m.type == 3) {
        for (int c = 0; c < m.channels; c++) {
            Voice& vo = m.voices[c];
            bool ended = false;
            s32 smp = voiceSample(s, vo, &ended);
            if (ended) {
                vo.addr = vo.loopAddr;
                vo.flags = 0;
                vo.index = 28;
                vo.envFine = 1 << 20;
                smp = 0;
            }
            if (c == 0) left = right = smp;
            else right = smp;
        }
    } else {
        const u8* at = iopMemory(m.ring + m.at, 4);
        if (!at) return;
        s16 pair[2];
        std::memcpy(pair, at, 4);
        left = pair[0];
        right = pair[1];
        m.at = (m.at + 4) % m.ringSize;
    }
    int gl, gr;
    panGains(s.panMode, m.pan, &gl, &gr);
    const s64 volume = static_cast<s64>(m.volume) * std::clamp(s.master[4], 0, 1024) / 1024;
    *l += static_cast<s32>(left * volume * gl >> 20);
    *r += static_cast<s32>(right * volume * gr >> 20);
}

// A mixed voice's sound: the one found last time while no sound has left
// the list since.
const Sound* voiceSound(State& s, Voice& vo) {
    if (!vo.sound || vo.soundAt != s.soundErasures || vo.sound->handle != vo.owner) {
        vo.sound = findSound(s, vo.owner);
        vo.soundAt = s.soundErasures;
    }
    return vo.sound;
}

// The voices that are on (a voice is one bit).
u64 voicesOn(const State& s) {
    u64 on = 0;
    for (int v = 0; v < kSndVoices; v++)
        if (s.voices[v].on) on |= 1ull << v;
    return on;
}

}  // namespace

void mixInto(s16* out, int frames) {
    static_assert(kSndVoices <= 64, "the mixer keeps the voices that are on in one word");
    State& s = S();
    std::vector<u32> endedSounds;
    // Every voice that is on has its bit here (a voice that goes off may keep
    // it a while): the voices are scanned again when one starts.
    u32 seen = s.voiceStarts;
    u64 on = voicesOn(s);
    // Sequences start and pause by commands, between calls.
    const bool sequences = std::any_of(s.sounds.begin(), s.sounds.end(), [](const Sound& x) { return x.seq && !x.paused; });
    for (int i = 0; i < frames; i++) {
        if (sequences) stepSequences(s);
        s32 dry[kCores][2] = {}, send[kCores][2] = {};
        auto mixVoice = [&](int v) {
            Voice& vo = s.voices[v];
            if (!vo.on || vo.external) {
                on &= ~(1ull << v);
                return;
            }
            const Sound* x = voiceSound(s, vo);
            if (!x) {
                voiceOff(s, v);
                on &= ~(1ull << v);
                return;
            }
            if (x->paused) return;
            bool ended = false;
            const s32 smp = voiceSample(s, vo, &ended);
            if (ended) {
                const u32 owner = vo.owner;
                voiceOff(s, v);
                on &= ~(1ull << v);
                if (!x->seq) endedSounds.push_back(owner);
                return;
            }
            const s32 vl = (smp * vo.gainL) >> 10, vr = (smp * vo.gainR) >> 10;
            const int c = v / kVoicesPerCore;
            dry[c][0] += vl;
            dry[c][1] += vr;
            if (vo.reverb) {
                send[c][0] += vl;
                send[c][1] += vr;
            }
        };
        if (s.voiceStarts != seen) seen = s.voiceStarts, on = voicesOn(s);
        for (u64 left = on; left;) {
            const int v = std::countr_zero(left);
            left &= left - 1;
            mixVoice(v);
            // A voice started meanwhile is mixed this sample if it comes later.
            if (s.voiceStarts != seen) {
                seen = s.voiceStarts;
                on = voicesOn(s);
                left = on & (v + 1 < 64 ? ~0ull << (v + 1) : 0);
            }
        }
        s32 l = 0, r = 0;
        for (int c = 0; c < kCores; c++) {
            Core& k = s.cores[c];
            if (k.mixer & 1) {
                l += dry[c][0];
                r += dry[c][1];
            }
            if (!k.type || !k.length) continue;
            s32* at = k.line.data() + k.at * 2;
            const s32 el = at[0], er = at[1];
            if (k.mixer & 2) {
                l += static_cast<s32>((static_cast<s64>(el) * k.depthL) >> 15);
                r += static_cast<s32>((static_cast<s64>(er) * k.depthR) >> 15);
            }
            const int fb = reverbFeedback(k);
            at[0] = std::clamp(send[c][0] + static_cast<s32>((static_cast<s64>(el) * fb) >> 15), -32768 * 4, 32767 * 4);
            at[1] = std::clamp(send[c][1] + static_cast<s32>((static_cast<s64>(er) * fb) >> 15), -32768 * 4, 32767 * 4);
            k.at = (k.at + 1) % k.length;
        }
        mixMovie(s, &l, &r);
        if (s.playbackMode == 1) l = r = (l + r) / 2;
        out[i * 2] = static_cast<s16>(std::clamp(l, -32768, 32767));
        out[i * 2 + 1] = static_cast<s16>(std::clamp(r, -32768, 32767));
        if (!endedSounds.empty()) {
            for (u32 h : endedSounds) {
                Sound* x = findSound(s, h);
                if (!x) continue;
                bool any = false;
                for (int v = 0; v < kSndVoices; v++)
                    if (s.voices[v].on && s.voices[v].owner == h) any = true;
                if (!any) dropSound(s, h);
            }
            endedSounds.clear();
        }
    }
    s.mixed += static_cast<u64>(frames);
}

namespace {

// Stream-safe reads are served between refills: at the field's mix.
void serveRead(State& s) {
    if (!s.ssRead.pending) return;
    s.ssRead.pending = false;
    u32 error = 0;
    void* to = mainMemory(s.ssRead.buffer, s.ssRead.count * kSectorSize);
    if (!to || !s.ssRead.count || !discReadSectors(s.ssRead.sector, s.ssRead.count, to)) error = 0x32;
    if (s.stats) {
        s.stats[4] = error;
        s.stats[0] = 0;
    }
}

void readDone(void*) {
    if (fState) serveRead(*fState);
}

void onField(void*) {
    if (!fState) return;
    State& s = *fState;
    s.tick++;
    // Whole samples up to this field's start, in exact integers.
    const u64 t = static_cast<u64>(now());
    const u64 target = t / kTicksPerSecond * kSndRate + t % kTicksPerSecond * kSndRate / kTicksPerSecond;
    while (s.mixed < target) {
        s16 block[2 * 960];
        const int n = static_cast<int>(std::min<u64>(960, target - s.mixed));
        for (int k = 0; k < n; k++) stepGlides(s);
        mixInto(block, n);
        outputWrite(block, n);
    }
}

// ---- the command server ----------------------------------------------------------------

u32 word(const u8* p, int i) {
    u32 w;
    std::memcpy(&w, p + i * 4, 4);
    return w;
}

bool soundLoops(const State& s, const Bank& bank, const BankSound& bs) {
    if (bs.kind == 1) return true;
    for (u32 at = bs.dataOffset; at + 16 <= bs.dataOffset + bs.dataSize; at += 16) {
        const u8 flags = s.sram[bank.sram + at + 1];
        if (flags & 1) return (flags & 2) != 0;
    }
    return false;
}

// A stream's queries, from its first track: the disc sectors still to be
// read (48), the sector read next (49), the time left (50) and in all (51) in
// milliseconds.
u32 streamAnswer(const Sound& x, u32 id) {
    const int t = x.sector[0] ? 0 : 1;
    const u64 frameMs = 28ull * 1000;
    switch (id) {
    case 48: {
        u32 n = 0;
        for (int k = 0; k < 2; k++)
            if (x.sector[k]) n += (16 + x.size[k] + kSectorSize - 1) / kSectorSize - (16 + x.read[k]) / kSectorSize;
        return n;
    }
    case 49: return x.sector[t] + (16 + x.read[t]) / kSectorSize;
    case 50: return static_cast<u32>((x.size[t] - x.read[t]) / 16 * frameMs / x.rate);
    default: return static_cast<u32>(x.size[t] / 16 * frameMs / x.rate);
    }
}

// The driver's external routines: 0 the sounds playing, 1 the voices taken on
// a core, 2 the free sound memory; -1 for a routine it does not have.
u32 externCall(const State& s, u32 routine, u32 arg) {
    switch (routine) {
    case 0: return static_cast<u32>(s.sounds.size());
    case 1: {
        u32 n = 0;
        for (int v = 0; v < kVoicesPerCore && arg < kCores; v++) n += s.voices[arg * kVoicesPerCore + v].on;
        return n;
    }
    case 2: return sramFreeBytes(s);
    default: return kNone;
    }
}

// A sound's user data: bank handle (0: by its 8-character name), index (-1:
// by its 16-character name), bank name, sound name, which of the two words.
u32 soundUserData(const State& s, const u8* p) {
    u32 handle, index, which;
    std::memcpy(&handle, p, 4);
    std::memcpy(&index, p + 4, 4);
    std::memcpy(&which, p + 32, 4);
    const Bank* bank = handle ? findBank(s, handle) : nullptr;
    if (!handle)
        for (const Bank& b : s.banks)
            if (!strncasecmp(b.name, reinterpret_cast<const char*>(p + 8), 8)) bank = &b;
    if (!bank || which > 1) return 0;
    if (index == kNone)
        for (u32 i = 0; i < bank->sounds.size() && index == kNone; i++)
            if (!strncasecmp(bank->sounds[i].name, reinterpret_cast<const char*>(p + 16), 16)) index = i;
    return index < bank->sounds.size() ? bank->sounds[index].userData[which] : 0;
}

u32 command(State& s, u32 id, const u8* p, u32 size) {
    if (id < 128) s.served[id]++;
    auto need = [&](u32 words) { return size >= words * 4; };
    switch (id) {
    case 0: {
        if (!need(1)) return 0;
        s.stats = static_cast<u32*>(mainMemory(word(p, 0), 64));
        return s.stats ? 1 : 0;
    }
    case 1:
        movieClose(s);
        s.sounds.clear();
        s.soundErasures++;
        for (int v = 0; v < kSndVoices; v++) voiceOff(s, v);
        s.streaming = false;
        return 0;
    case 6:
        if (need(1)) unloadBank(s, word(p, 0));
        return 1;
    case 7: return 0;  // MMD files are not ours: nothing to unload
    case 8: resolveXrefs(s); return 0;
    case 9:
        if (need(2) && word(p, 0) < kGroups) {
            s.master[word(p, 0)] = std::clamp(static_cast<s32>(word(p, 1)), 0, 1024);
            for (Sound& x : s.sounds) refreshSound(s, x);
        }
        return 0;
    case 10: return need(1) && word(p, 0) < kGroups ? static_cast<u32>(s.master[word(p, 0)]) : 0;
    case 11:
        if (need(1)) s.playbackMode = static_cast<int>(word(p, 0));
        return 0;
    case 12: return static_cast<u32>(s.playbackMode);
    case 13:
        if (need(2)) forCores(s, word(p, 0), [&](Core& k) { k.mixer = static_cast<int>(word(p, 1) & 3); });
        return 0;
    case 14:
        if (need(2)) forCores(s, word(p, 0), [&](Core& k) { setReverbType(k, word(p, 1)); });
        return 0;
    case 15:
        if (need(3))
            forCores(s, word(p, 0), [&](Core& k) {
                k.autoL.on = k.autoR.on = false;
                k.depthL = std::clamp(static_cast<s32>(word(p, 1)), 0, 0x7FFF);
                k.depthR = std::clamp(static_cast<s32>(word(p, 2)), 0, 0x7FFF);
            });
        return 0;
    case 16:
        // AutoReverb: the depth glides to its target by `rate` a sample (0: at
        // once); mode bit 0 the left side, bit 1 the right, neither both.
        if (need(4))
            forCores(s, word(p, 0), [&](Core& k) {
                const Glide g{true, std::clamp(static_cast<s32>(word(p, 1)), 0, 0x7FFF), static_cast<s32>(word(p, 2))};
                const u32 mode = word(p, 3) & 3 ? word(p, 3) & 3 : 3;
                if (mode & 1) k.autoL = g;
                if (mode & 2) k.autoR = g;
            });
        return 0;
    case 17:
    case 18:
        if (!need(6)) return 0;
        return playSound(s, word(p, 0), word(p, 1), static_cast<s32>(word(p, 2)), static_cast<s32>(word(p, 3)),
                         static_cast<s32>(word(p, 4)), static_cast<s32>(word(p, 5)));
    case 19:
    case 20:
    case 45:
    case 46:
        if (need(1))
            if (Sound* x = findSound(s, word(p, 0))) x->paused = id == 19 || id == 45;
        return 0;
    case 21:
    case 47:
        if (need(1)) dropSound(s, word(p, 0));
        return 0;
    case 22:
    case 23:
        if (need(1))
            for (Sound& x : s.sounds)
                if (static_cast<u32>(x.group) == word(p, 0)) x.paused = id == 22;
        return 0;
    case 24:
        s.sounds.remove_if([](const Sound& x) { return !x.stream; });
        s.soundErasures++;
        for (int v = 0; v < kSndVoices; v++)
            if (s.voices[v].on && !s.voices[v].external && !findSound(s, s.voices[v].owner)) voiceOff(s, v);
        return 0;
    case 25: return need(1) && findSound(s, word(p, 0)) ? word(p, 0) : 0;
    case 26:
    case 28: {
        // A bank's sound: whether it loops (a sequence, or a sample whose end
        // repeats), and its original pitch as its sample rate in Hz.
        const Bank* bank = need(2) ? findBank(s, word(p, 0)) : nullptr;
        const Bank* owner = nullptr;
        const BankSound* bs = bank ? resolve(*bank, word(p, 1), &owner) : nullptr;
        if (!bs || !owner) return 0;
        if (id == 28) return bs->rate ? bs->rate : kSndRate;
        return soundLoops(s, *owner, *bs) ? 1 : 0;
    }
    case 27:
        if (need(3))
            if (Sound* x = findSound(s, word(p, 0))) {
                x->volume = std::clamp(static_cast<s32>(word(p, 1)), 0, 1024);
                x->pan = static_cast<s32>(word(p, 2));
                refreshSound(s, *x);
            }
        return 0;
    case 29:
        if (Sound* x = need(1) ? findSound(s, word(p, 0)) : nullptr)
            return static_cast<u32>(x->baseCents + x->pitchMod + x->bend);
        return 0;
    case 30:
    case 31:
    case 32:
        if (need(2))
            if (Sound* x = findSound(s, word(p, 0))) {
                (id == 30 ? x->baseCents : id == 31 ? x->bend : x->pitchMod) = static_cast<s32>(word(p, 1));
                refreshSound(s, *x);
            }
        return 0;
    case 33:
        // Sound parameters: handle, which (bit 0 volume, 1 pan, 2 pitch
        // modifier, 3 pitch bend), then the four values; 1 when applied.
        if (Sound* x = need(6) ? findSound(s, word(p, 0)) : nullptr) {
            const u32 which = word(p, 1);
            if (which & 1) x->volume = std::clamp(static_cast<s32>(word(p, 2)), 0, 1024);
            if (which & 2) x->pan = static_cast<s32>(word(p, 3));
            if (which & 4) x->pitchMod = static_cast<s32>(word(p, 4));
            if (which & 8) x->bend = static_cast<s32>(word(p, 5));
            refreshSound(s, *x);
            return 1;
        }
        return 0;
    case 34:
    case 36:
    case 37:
        if (need(3))
            if (Sound* x = findSound(s, word(p, 0)))
                (id == 34 ? x->vol : id == 36 ? x->pitch : x->pitchBend) = {true, static_cast<s32>(word(p, 1)),
                                                                            static_cast<s32>(word(p, 2))};
        return 0;
    case 35:
        if (need(4))
            if (Sound* x = findSound(s, word(p, 0))) {
                x->panGlide = {true, static_cast<s32>(word(p, 1)) % 360, static_cast<s32>(word(p, 3))};
                x->panDir = static_cast<s32>(word(p, 2));
            }
        return 0;
    case 38: return static_cast<u32>(s.excite);
    case 39:
        if (need(1)) s.excite = static_cast<s32>(word(p, 0));
        return 0;
    case 40:
        if (Sound* x = need(2) ? findSound(s, word(p, 0)) : nullptr) return word(p, 1) < 16 ? x->midi[word(p, 1)] : 0;
        return 0;
    case 41:
        if (Sound* x = need(3) ? findSound(s, word(p, 0)) : nullptr)
            if (word(p, 1) < 16) x->midi[word(p, 1)] = static_cast<u8>(word(p, 2));
        return 0;
    case 42: s.streaming = true; return 1;
    case 44: return need(7) ? playStream(s, reinterpret_cast<const u32*>(p)) : 0;
    case 48:
    case 49:
    case 50:
    case 51: {
        const Sound* x = need(1) ? findSound(s, word(p, 0)) : nullptr;
        return x && x->stream ? streamAnswer(*x, id) : 0;
    }
    case 52:
        s.sounds.remove_if([](const Sound& x) { return x.stream; });
        s.soundErasures++;
        for (int v = 0; v < kSndVoices; v++)
            if (s.voices[v].on && !s.voices[v].external && !findSound(s, s.voices[v].owner)) voiceOff(s, v);
        return 0;
    case 53: s.streaming = false; return 0;
    case 54: return s.ssRead.pending ? 0 : 1;
    case 55: s.ssRead.pending = false; if (s.stats) s.stats[0] = 0; return 0;
    case 56:
        if (!need(3) || !mainMemory(word(p, 2), word(p, 1) * kSectorSize) || word(p, 1) > 0x10000) {
            if (s.stats) {
                s.stats[4] = 0x32;
                s.stats[0] = 0;
            }
            return 0;
        }
        s.ssRead = {true, word(p, 0), word(p, 1), word(p, 2)};
        // The read fits between the streams' refills: it ends after the drive's time.
        scheduleEvent(now() + discReadTime(word(p, 0), word(p, 1)), readDone, nullptr);
        return 0;
    case 59: return need(5) ? movieInit(s, word(p, 0), static_cast<s32>(word(p, 1)), word(p, 4)) : kNone;
    case 60: movieClose(s); return 0;
    case 61:
        s.movie.playing = false;
        s.movie.at = 0;
        s.movie.channels = 0;
        return 0;
    case 62:
        if (need(5)) movieStart(s, p);
        return 0;
    case 63: {
        // The position to resume from: the ring offset (ADPCM) or the play address (PCM).
        MovieSound& m = s.movie;
        m.playing = false;
        return m.type == 3 ? (moviePosition(m) - m.sram) % kMovieRing : moviePosition(m);
    }
    case 64: return moviePosition(s.movie) & 0xFFFFFF;
    case 65: return s.tick;
    case 66: {
        if (!need(1) || word(p, 0) > 1) return 0;
        u32 mask = 0;
        for (int v = 0; v < kVoicesPerCore; v++)
            if (s.voices[word(p, 0) * kVoicesPerCore + v].on) mask |= 1u << v;
        return mask;
    }
    case 67: s.voiceLock = true; return 1;
    case 68: {
        // An external voice: core, then the voice within it or -1 for any free
        // one; the voice's number, or -1 when none is free.
        if (!need(2) || word(p, 0) >= kCores) return kNone;
        const int core = static_cast<int>(word(p, 0)), want = static_cast<s32>(word(p, 1));
        int v = -1;
        if (want >= 0 && want < kVoicesPerCore) {
            v = core * kVoicesPerCore + want;
            if (s.voices[v].on) v = -1;
        } else if (want == -1) {
            for (int i = 0; i < kVoicesPerCore && v < 0; i++)
                if (!s.voices[core * kVoicesPerCore + i].on) v = core * kVoicesPerCore + i;
        }
        if (v < 0) return kNone;
        s.voices[v] = Voice{};
        s.voices[v].on = s.voices[v].external = true;
        return static_cast<u32>(v);
    }
    case 69:
        if (need(1) && word(p, 0) < static_cast<u32>(kSndVoices) && s.voices[word(p, 0)].external) voiceOff(s, static_cast<int>(word(p, 0)));
        return 0;
    case 70: s.voiceLock = false; return 0;
    case 71: return need(1) ? sramAlloc(s, word(p, 0)) : 0;
    case 72: {
        if (!need(2)) return 0;
        const u32 a = word(p, 0), n = (word(p, 1) + 15) & ~15u;
        if (!n || a % 16 || a + n > kSndMemorySize || a + n < a) return 0;
        for (const auto& [ua, un] : s.used)
            if (ua < a + n && a < ua + un) return 0;
        s.used[a] = n;
        return a;
    }
    case 73:
        if (need(2) && word(p, 0) >= kSndMemoryReserved) sramFree(s, word(p, 0));
        return 0;
    case 74: return sramFreeBytes(s);
    case 75: return sramLargest(s);
    case 76: return need(1) ? externCall(s, word(p, 0), need(2) ? word(p, 1) : 0) : kNone;
    case 78:
        if (need(3) && word(p, 0) < kGroups && word(p, 1) <= word(p, 2) && word(p, 2) < kSndVoices) {
            s.groupFirst[word(p, 0)] = static_cast<int>(word(p, 1));
            s.groupLast[word(p, 0)] = static_cast<int>(word(p, 2));
        }
        return 0;
    case 79: {
        // Our streams read each sector as it is needed: a playing stream is always buffered.
        const Sound* x = need(1) ? findSound(s, word(p, 0)) : nullptr;
        return x && x->stream ? 1 : 0;
    }
    case 80:
        // SetReverbEx: core, type, depth of both sides, delay in ms (0: the
        // type's), feedback of 32768.
        if (need(5))
            forCores(s, word(p, 0), [&](Core& k) {
                if (word(p, 1) >= static_cast<u32>(kReverbTypeCount)) return;
                setReverbType(k, word(p, 1));
                k.autoL.on = k.autoR.on = false;
                k.depthL = k.depthR = std::clamp(static_cast<s32>(word(p, 2)), 0, 0x7FFF);
                k.delayMs = static_cast<int>(std::min<u32>(word(p, 3), 1000));
                k.feedback = std::clamp(static_cast<s32>(word(p, 4)), 0, 0x7FFF);
                reverbLength(k);
            });
        return 0;
    case 81:
        // The reverb work area: core, bytes of sound memory for its echo line
        // (0 gives the core back its own 100 ms area).
        if (need(2)) forCores(s, word(p, 0), [&](Core& k) { setWorkArea(s, k, word(p, 1)); });
        return 0;
    case 82: return s.lastLoadError;
    case 83:
        if (need(1)) {
            s.panMode = static_cast<int>(word(p, 0));
            for (Sound& x : s.sounds) refreshSound(s, x);
        }
        return 0;
    case 86: return size >= 36 ? soundUserData(s, p) : 0;
    case 88:
        if (need(2)) {
            s.movie.volume = std::clamp(static_cast<s32>(word(p, 0)), 0, 1024);
            s.movie.pan = static_cast<s32>(word(p, 1));
        }
        return 0;
    case 90: {
        // Moves size bytes of the buffer into the ADPCM rings at spuOffset.
        MovieSound& m = s.movie;
        if (!need(2) || m.type != 3 || !m.open) return 0;
        const u32 n = word(p, 0), at = word(p, 1);
        const u8* from = iopMemory(m.iopBuffer, n);
        if (!from || n > m.iopSize || at > 2 * kMovieRing || n > 2 * kMovieRing - at) return 0;
        std::memcpy(s.sram.data() + m.sram + at, from, n);
        return 1;
    }
    case 91: return moviePosition(s.movie);
    case 92: return size >= 48 ? playByName(s, p) : 0;
    case 93:
        if (Sound* x = need(2) ? findSound(s, word(p, 0)) : nullptr)
            return word(p, 1) < 16 ? static_cast<u32>(static_cast<s32>(x->regs[word(p, 1)])) : 0;
        return 0;
    case 94:
        if (Sound* x = need(3) ? findSound(s, word(p, 0)) : nullptr)
            if (word(p, 1) < 16) x->regs[word(p, 1)] = static_cast<s8>(word(p, 2));
        return 0;
    case 95:
        if (Sound* x = size >= 20 ? findSound(s, word(p, 0)) : nullptr) std::memcpy(x->regs, p + 4, 16);
        return 0;
    default: return 0;
    }
}

// The answer block: start marker, answers, end marker.
void answer(void* receive, u32 rsize, const std::vector<u32>& values) {
    const u32 n = static_cast<u32>(values.size());
    if (!receive || rsize < (n + 2) * 4) {
        message("snd: an answer of %u words does not fit %u bytes", n, rsize);
        return;
    }
    u32* out = static_cast<u32*>(receive);
    for (u32 i = 0; i < n; i++) out[i + 1] = values[i];
    out[0] = kMarker;
    out[n + 1] = kMarker;
}

void commandServer(void*, u32 fno, const void* send, u32 ssize, void* receive, u32 rsize) {
    State& s = S();
    const u8* p = static_cast<const u8*>(send);
    if (fno != 77) {
        answer(receive, rsize, {command(s, fno, p, ssize)});
        return;
    }
    // A batch: the count, then per command a 16-bit id, a 16-bit size and the payload.
    std::vector<u32> values;
    if (ssize < 4) return answer(receive, rsize, values);
    const u32 n = word(p, 0);
    if (n > 256) {
        message("snd: a batch of %u commands refused", n);
        return;
    }
    u32 at = 4;
    for (u32 i = 0; i < n; i++) {
        if (at + 4 > ssize) {
            message("snd: command %u of a batch runs past its %u bytes", i, ssize);
            values.resize(n, 0);
            break;
        }
        u16 hdr[2];
        std::memcpy(hdr, p + at, 4);
        if (at + 4 + hdr[1] > ssize) {
            message("snd: command %u of a batch runs past its %u bytes", i, ssize);
            values.resize(n, 0);
            break;
        }
        values.push_back(command(s, hdr[0], p + at + 4, hdr[1]));
        at += (4u + hdr[1] + 3u) & ~3u;
    }
    answer(receive, rsize, values);
}

// ---- the loader server -----------------------------------------------------------------

void loaderServer(void*, u32 fno, const void* send, u32 ssize, void* receive, u32 rsize) {
    State& s = S();
    const u8* p = static_cast<const u8*>(send);
    u32 handle = 0;
    switch (fno) {
    case 2: {
        if (ssize < 5 || p[ssize - 1] != 0) break;
        const DiscFile* f = discFind(reinterpret_cast<const char*>(p + 4));
        if (f) handle = loadBankFromDisc(s, f->lsn);
        break;
    }
    case 3:
        if (ssize >= 8 && word(p, 1) == 0) handle = loadBankFromDisc(s, word(p, 0));
        break;
    case 4:
    case 5: handle = 0; break;  // MMD files are not ours
    case 87:
        if (ssize >= 4) {
            const u32 a = word(p, 0);
            BankHeader h;
            const void* head = mainMemory(a, sizeof h);
            if (!head) break;
            std::memcpy(&h, head, sizeof h);
            if (h.size < sizeof h || h.size > kSndMemorySize * 2) break;
            if (const void* image = mainMemory(a, h.size)) handle = takeBank(s, static_cast<const u8*>(image), h.size);
        }
        break;
    case 89:
        if (ssize >= 4) {
            const u32 a = word(p, 0);
            const u8* head = iopMemory(a, sizeof(BankHeader));
            if (!head) break;
            BankHeader h;
            std::memcpy(&h, head, sizeof h);
            if (const u8* image = iopMemory(a, h.size)) handle = takeBank(s, image, h.size);
        }
        break;
    default: break;
    }
    if (receive && rsize >= 4) std::memcpy(receive, &handle, 4);
}

}  // namespace

void sndDriverLoaded(void*) {
    // A reload starts the driver afresh, output included.
    resetState();
    S();
    outputOpen();
    iopRegisterServer(kCommandServer, {commandServer, nullptr});
    iopRegisterServer(kLoaderServer, {loaderServer, nullptr});
}

void sndDecodeAdpcm(const u8* frames, size_t count, s16* out, s32* h1, s32* h2) {
    static const s32 kFilter[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};
    for (size_t f = 0; f < count; f++) {
        const u8* fr = frames + f * 16;
        const int shift = fr[0] & 15;
        const int filter = std::min(fr[0] >> 4, 4);
        for (int i = 0; i < 28; i++) {
            const int nib = (fr[2 + i / 2] >> ((i & 1) * 4)) & 15;
            s32 smp = static_cast<s32>(static_cast<s16>(static_cast<u16>(nib << 12))) >> shift;
            smp += (*h1 * kFilter[filter][0] + *h2 * kFilter[filter][1] + 32) >> 6;
            smp = std::clamp(smp, -32768, 32767);
            *h2 = *h1;
            *h1 = smp;
            out[f * 28 + static_cast<size_t>(i)] = static_cast<s16>(smp);
        }
    }
}

void sndMix(s16* out, int frames) { mixInto(out, frames); }
int sndActiveVoices() {
    if (!fState) return 0;
    int n = 0;
    for (const Voice& v : fState->voices) n += v.on;
    return n;
}
u64 sndSamplesMixed() { return fState ? fState->mixed : 0; }
u32 sndCommandsServed(u32 id) { return fState && id < 128 ? fState->served[id] : 0; }

}  // namespace host

// VU0 and VU1: data and micro memory, the register files, microprograms as
// registered C++ functions, micro images, and XGKICK (PATH1).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../dma/models.h"
#include "host/dma.h"
#include "host/gs.h"
#include "host/kernel.h"
#include "plt/vu.h"

namespace host {
namespace {

// Every instruction of a micro image: low word the image's name hash, high
// word this marker in its upper half and the instruction's own micro address
// in its lower half.
constexpr u32 kImageMarker = 0x564d0000u;

alignas(16) u128 fVu0Data[kVu0DataQwc];
alignas(16) u128 fVu1Data[kVu1DataQwc];
u64 fVu0Micro[kVu0MicroInstrs];
u64 fVu1Micro[kVu1MicroInstrs];
PltVu fVu[2];
// VU1's microprograms make what the GS draws and nothing else (their output
// leaves by XGKICK): while the GS draws no pictures (gsSetDrawing) they do not
// run. A program left out leaves its continuation (MSCNT) out too, up to the
// next MSCAL that runs.
bool fVu1LeftOut = false;

struct Registration {
    u32 image;
    u32 entry;
    PltVuMicroprogram fn;
};

std::vector<Registration>& registry() {
    static std::vector<Registration> r;
    return r;
}

std::vector<std::pair<u32, std::string>>& imageNames() {
    static std::vector<std::pair<u32, std::string>> n;
    return n;
}

u32 nameHash(const char* name) {
    u32 h = 2166136261u;
    for (const char* p = name; *p; p++) h = (h ^ static_cast<u8>(*p)) * 16777619u;
    return h ? h : 1;
}

void rememberName(const char* name) {
    const u32 h = nameHash(name);
    for (auto& [hash, text] : imageNames()) {
        if (hash != h) continue;
        if (text != name) message("vu: micro images '%s' and '%s' share a name hash", text.c_str(), name);
        return;
    }
    imageNames().emplace_back(h, name);
}

std::string imageName(u32 hash) {
    for (const auto& [h, text] : imageNames())
        if (h == hash) return text;
    char buf[32];
    std::snprintf(buf, sizeof buf, "#%08x", hash);
    return buf;
}

void resetVu(PltVu& vu, int unit) {
    std::memset(&vu, 0, sizeof vu);
    vu.unit = unit;
    vu.data = unit ? fVu1Data : fVu0Data;
    vu.dataQwc = unit ? kVu1DataQwc : kVu0DataQwc;
    vu.micro = unit ? fVu1Micro : fVu0Micro;
    vu.microInstrs = unit ? kVu1MicroInstrs : kVu0MicroInstrs;
    vu.vf[0][3] = 1.0f;
    std::memset(vu.data, 0, vu.dataQwc * 16);
    std::memset(vu.micro, 0, vu.microInstrs * 8);
}

PltVu& unitVu(int unit) {
    PltVu& vu = fVu[unit & 1];
    if (!vu.data) resetVu(vu, unit & 1);
    return vu;
}

void run(int unit, u32 address) {
    PltVu& vu = unitVu(unit);
    address &= vu.microInstrs - 1;
    const u64 instr = vu.micro[address];
    const u32 hi = static_cast<u32>(instr >> 32);
    if ((hi & 0xffff0000u) != kImageMarker) {
        dmaFault("vu%d: micro memory at 0x%x holds no uploaded micro image (0x%016llx)", unit, address,
                 static_cast<unsigned long long>(instr));
        return;
    }
    const u32 image = static_cast<u32>(instr);
    const u32 entry = hi & 0xffff;
    for (const Registration& r : registry()) {
        if (r.image != image || r.entry != entry) continue;
        vu.tpc = address;
        const u32 next = r.fn(&vu);
        vu.tpc = next & (vu.microInstrs - 1);
        vu.vf[0][0] = vu.vf[0][1] = vu.vf[0][2] = 0.0f;
        vu.vf[0][3] = 1.0f;
        vu.vi[0] = 0;
        return;
    }
    dmaFault("vu%d: no microprogram registered for micro image '%s' at address 0x%x (MSCAL 0x%x)", unit,
             imageName(image).c_str(), entry, address);
}

// VU memory as the EE sees it at 0x11000000.
u8* vuBytes(u32 address, u32 bytes) {
    const u32 off = address & 0xffff;
    struct Area {
        u32 base;
        u32 size;
        u8* mem;
    };
    const Area areas[] = {
        {0x0000, kVu0MicroInstrs * 8, reinterpret_cast<u8*>(fVu0Micro)},
        {0x4000, kVu0DataQwc * 16, reinterpret_cast<u8*>(fVu0Data)},
        {0x8000, kVu1MicroInstrs * 8, reinterpret_cast<u8*>(fVu1Micro)},
        {0xc000, kVu1DataQwc * 16, reinterpret_cast<u8*>(fVu1Data)},
    };
    for (const Area& a : areas)
        if (off >= a.base && off + bytes <= a.base + a.size) return a.mem + (off - a.base);
    return nullptr;
}

u64 memRead(void*, u32 address, int bits) {
    u8* p = vuBytes(address, bits / 8);
    u64 v = 0;
    if (p) std::memcpy(&v, p, bits / 8);
    return v;
}

void memWrite(void*, u32 address, u64 value, int bits) {
    u8* p = vuBytes(address, bits / 8);
    if (p) std::memcpy(p, &value, bits / 8);
}

u32 gifTagQwords(const u128& tag) {
    const u32 nloop = tag.lo & 0x7fff;
    const u32 flg = (tag.lo >> 58) & 3;
    u32 nreg = (tag.lo >> 60) & 0xf;
    if (!nreg) nreg = 16;
    if (flg == 0) return nloop * nreg;
    if (flg == 1) return (nloop * nreg + 1) / 2;
    return nloop;
}

}  // namespace

namespace models {

void vuReset() {
    resetVu(fVu[0], 0);
    resetVu(fVu[1], 1);
    fVu1LeftOut = false;
}

void vuMapRegisters() { mapRegisters(0x11000000u, 0x10000u, RegisterModel{memRead, memWrite, nullptr}); }

void vuWriteMicro(int unit, u32 index, u64 instruction) {
    PltVu& vu = unitVu(unit);
    vu.micro[index & (vu.microInstrs - 1)] = instruction;
}

void vuStart(int unit, u32 address) {
    if (unit == 1) {
        fVu1LeftOut = !gsDrawing();
        if (fVu1LeftOut) return;
    }
    run(unit, address);
}

void vuContinue(int unit) {
    if (unit == 1) {
        fVu1LeftOut = fVu1LeftOut || !gsDrawing();
        if (fVu1LeftOut) return;
    }
    run(unit, unitVu(unit).tpc);
}

}  // namespace models
}  // namespace host

using namespace host;

PltVu* pltVu(int unit) { return unit == 0 || unit == 1 ? &unitVu(unit) : nullptr; }

u128* pltVuQword(PltVu* vu, u32 address) { return &vu->data[address & (vu->dataQwc - 1)]; }
f32* pltVuFloats(PltVu* vu, u32 address) { return reinterpret_cast<f32*>(pltVuQword(vu, address)); }
u32* pltVuWords(PltVu* vu, u32 address) { return reinterpret_cast<u32*>(pltVuQword(vu, address)); }

void pltVuXgkick(PltVu* vu, u32 address) {
    if (!vu || vu->unit != 1) {
        dmaFault("vu0: XGKICK exists on VU1 only");
        return;
    }
    // The GIF reads the packet while the VU goes on; the microprogram kicks a
    // buffer it does not touch until the next batch, so it is copied now.
    const u32 size = vu->dataQwc;
    // One buffer kept for every kick: after the first frames no kick takes memory.
    static std::vector<u128> packet;
    packet.clear();
    u32 a = address & (size - 1);
    for (;;) {
        const u128 tag = vu->data[a];
        const u32 n = gifTagQwords(tag);
        if (packet.size() + 1 + n > size) {
            dmaFault("vu1: XGKICK at 0x%x: no end of packet within VU1 data memory", address & (size - 1));
            return;
        }
        packet.push_back(tag);
        a = (a + 1) & (size - 1);
        for (u32 i = 0; i < n; i++) {
            packet.push_back(vu->data[a]);
            a = (a + 1) & (size - 1);
        }
        if ((tag.lo >> 15) & 1) break;
    }
    gifTransfer(kGifPath1, packet.data(), static_cast<u32>(packet.size()));
}

int pltVuRegisterMicroprogram(const char* image, u32 entry, PltVuMicroprogram fn) {
    if (!image || !fn) return 0;
    rememberName(image);
    const u32 h = nameHash(image);
    for (const Registration& r : registry()) {
        if (r.image == h && r.entry == entry) return r.fn == fn ? 1 : 0;
    }
    registry().push_back({h, entry, fn});
    return 1;
}

u32 pltVuMicroImageQwc(const PltVuMpgBlock* blocks, int blockCount) {
    if (!blocks || blockCount < 1) return 0;
    u32 words = 2;  // the DMA tag's own half
    for (int b = 0; b < blockCount; b++) {
        if (blocks[b].count < 1 || blocks[b].count > 256) return 0;
        words += 2 + blocks[b].count * 2;  // NOP, MPG, the instructions
    }
    return (words + 3) / 4;
}

u32 pltVuBuildMicroImage(u128* out, u32 capacityQwc, const char* image, u32 tagId, const PltVuMpgBlock* blocks,
                         int blockCount) {
    const u32 qwc = pltVuMicroImageQwc(blocks, blockCount);
    if (!qwc || !out || !image || qwc > capacityQwc) return 0;
    rememberName(image);
    const u32 h = nameHash(image);
    std::memset(out, 0, qwc * 16);
    u32* w = reinterpret_cast<u32*>(out);
    w[0] = pltDmaTagHead(tagId, qwc - 1);
    w[1] = 0;
    u32 at = 2;
    for (int b = 0; b < blockCount; b++) {
        w[at++] = pltVifCode(PLT_VIF_NOP);
        w[at++] = pltVifCode(PLT_VIF_MPG, blocks[b].count & 0xff, blocks[b].address);
        for (u32 k = 0; k < blocks[b].count; k++) {
            w[at++] = h;
            w[at++] = kImageMarker | ((blocks[b].address + k) & 0xffff);
        }
    }
    return qwc;
}

// Helpers shared by the GS tests: a clean GS, packets sent on a path, and
// pixel access.
#pragma once
#include <vector>
#include "fixtures/gs_capture_writer.h"
#include "host/gs.h"

namespace gstest {

inline void cleanGs() {
    host::gsReset();
    host::gsClearMemory();
}

inline void send(const fixtures::GifPacket& p, host::eGifPath path = host::kGifPath3) {
    // Packets reach the GS through static storage, as DMA data would.
    static std::vector<u128> buffer;
    // The buffer is shared by all calls, so a packet's data lasts only until the next send.
    buffer = p.data();
    host::gsGifInput(path, buffer.data(), static_cast<u32>(buffer.size()));
}

// Register writes as one A+D packet.
inline void writeRegs(const std::vector<std::pair<u32, u64>>& regs) {
    // Registers are written in list order, so one that starts something, such as kGsTrxdir, goes
    // last. An empty list sends no packet.
    if (regs.empty()) return;
    fixtures::GifPacket p;
    p.adTag(static_cast<u32>(regs.size()));
    for (auto& r : regs) p.ad(r.first, r.second);
    send(p);
}

inline u64 frameReg(u32 fbp, u32 fbw, u32 psm, u32 fbmsk = 0) {
    return fbp | (u64{fbw} << 16) | (u64{psm} << 24) | (u64{fbmsk} << 32);
}
inline u64 zbufReg(u32 zbp, u32 psm, bool zmsk = false) {
    // The field has four bits, so the upper bits of a depth format are dropped.
    return zbp | (u64{psm & 0xF} << 24) | (u64{zmsk} << 32);
}
inline u64 scissorReg(u32 x0, u32 x1, u32 y0, u32 y1) {
    return x0 | (u64{x1} << 16) | (u64{y0} << 32) | (u64{y1} << 48);
}
inline u64 testReg(u32 ate, u32 atst, u32 aref, u32 afail, u32 date, u32 datm, u32 zte, u32 ztst) {
    return ate | (atst << 1) | (aref << 4) | (afail << 12) | (date << 14) | (datm << 15) | (zte << 16) |
           (u64{ztst} << 17);
}
inline u64 tex0Reg(u32 tbp, u32 tbw, u32 psm, u32 tw, u32 th, u32 tcc, u32 tfx, u32 cbp = 0, u32 cpsm = 0,
                   u32 csm = 0, u32 csa = 0, u32 cld = 0) {
    // Widening before the shift matters from th on: its field spans bits 30 to 33, so a th of 10
    // would lose its top bit in 32 bits.
    return tbp | (u64{tbw} << 14) | (u64{psm} << 20) | (u64{tw} << 26) | (u64{th} << 30) | (u64{tcc} << 34) |
           (u64{tfx} << 35) | (u64{cbp} << 37) | (u64{cpsm} << 51) | (u64{csm} << 55) | (u64{csa} << 56) |
           (u64{cld} << 61);
}
// The upper word is 1.0 as a float.
inline u64 rgbaq(u32 rgba) { return rgba | (u64{0x3F800000} << 32); }
// x16 is not masked: a value above 0xFFFF would run into y.
inline u64 xyz(u32 x16, u32 y16, u32 z) { return x16 | (u64{y16} << 16) | (u64{z} << 32); }

}  // namespace gstest

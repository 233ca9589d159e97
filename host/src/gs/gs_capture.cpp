// GS captures: recording one frame (--gs-capture) and replaying a file.
#include <cstdio>
#include <cstring>
#include "gs_state.h"
#include "host/gs_capture.h"
#include "host/display.h"
#include "host/kernel.h"
#include "host/options.h"

namespace host {
namespace {

// State of one recording. captureStart takes the first snapshot, observe appends the packets that
// follow, and captureField retires the pair at each vertical blank. A frame is therefore the GS
// state at its start plus the input that came after it, which is what gsCaptureReplay needs.
struct Recorder {
    bool on = false;
    // The id addGifObserver returned, kept for removeGifObserver; -1 until one is registered.
    int observer = -1;
    GsCapture current;   // from the last vertical blank
    GsCapture complete;  // the last whole frame
    bool haveComplete = false;
    std::string note;           // what the game last said of its state
    std::string completeState;  // what it said of the last whole frame
    u64 completeField = 0;
};

Recorder& R() {
    static Recorder r;
    return r;
}

// Makes `c` the starting point of a new frame: full GS state, no records yet.
void snapshot(GsCapture& c) {
    // Queued primitives may not have reached memory yet, so they are drawn before it is copied.
    gsi::finishDraws();
    // A read only: gsi::gMem, since gsMemory() would count as a write to all of memory.
    c.memory.assign(gsi::gMem, gsi::gMem + kGsMemorySize);
    for (u32 i = 0; i < 128; i++) c.regs[i] = gsRegister(i);
    for (u32 i = 0; i < 16; i++) c.priv[i] = gsPrivRead(kGsPmode + 16 * i);
    std::memcpy(c.clut, gsClutBuffer(), sizeof c.clut);
    c.cbp[0] = gsCbp(0);
    c.cbp[1] = gsCbp(1);
    c.records.clear();
}

// Copies the quadwords, so a record does not depend on the sender's buffer afterwards. Empty
// packets leave no record.
void observe(void*, eGifPath path, const u128* data, u32 qwc) {
    Recorder& r = R();
    if (!r.on || !qwc) return;
    r.current.records.push_back({path, std::vector<u128>(data, data + qwc)});
}

bool writeCapture(const std::string& path, const GsCapture& c, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = "cannot create " + path;
        return false;
    }
    // Zeroed, because streamBytes is summed up in place below.
    GsCaptureHeader h{};
    std::memcpy(h.magic, kGsCaptureMagic, 8);
    h.version = kGsCaptureVersion;
    h.headerSize = sizeof h;
    h.memorySize = kGsMemorySize;
    h.cbp0 = c.cbp[0];
    h.cbp1 = c.cbp[1];
    h.recordCount = static_cast<u32>(c.records.size());
    // Each record takes 8 bytes of head (path, count) plus 16 a quadword: one of 3 quadwords adds
    // 56.
    for (const GsCaptureRecord& rec : c.records) h.streamBytes += 8 + 16 * static_cast<u32>(rec.data.size());
    bool ok = std::fwrite(&h, sizeof h, 1, f) == 1 && std::fwrite(c.memory.data(), 1, kGsMemorySize, f) == kGsMemorySize &&
              std::fwrite(c.regs, sizeof c.regs, 1, f) == 1 && std::fwrite(c.priv, sizeof c.priv, 1, f) == 1 &&
              std::fwrite(c.clut, sizeof c.clut, 1, f) == 1;
    for (const GsCaptureRecord& rec : c.records) {
        u32 head[2] = {static_cast<u32>(rec.path), static_cast<u32>(rec.data.size())};
        ok = ok && std::fwrite(head, sizeof head, 1, f) == 1 &&
             std::fwrite(rec.data.data(), 16, rec.data.size(), f) == rec.data.size();
    }
    // The close comes first in the expression so that it runs even after a failed write; it can
    // also report buffered data that did not reach the file.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) *error = "cannot write " + path;
    return ok;
}

}  // namespace

// Drops any earlier recording first, so without a capture path the recorder is left off.
void captureStart() {
    Recorder& r = R();
    r = Recorder{};
    if (options().gsCapture.empty()) return;
    r.on = true;
    snapshot(r.current);
    r.observer = addGifObserver(observe, nullptr);
}

void captureField() {
    Recorder& r = R();
    if (!r.on) return;
    // Swapping avoids copying all of GS memory; the older frame left in `current` is then
    // overwritten by snapshot.
    std::swap(r.complete, r.current);
    r.haveComplete = true;
    // The game's state now is the one the frame just completed was drawn from.
    r.completeField = fieldCount();
    r.completeState = r.note;
    snapshot(r.current);
}

// Writes the last whole frame, or the unfinished one with an empty state text when no vertical
// blank came. The ".state" file is attempted even if the capture could not be written.
void captureFinish() {
    Recorder& r = R();
    if (!r.on) return;
    r.on = false;
    removeGifObserver(r.observer);
    std::string error;
    if (!writeCapture(options().gsCapture, r.haveComplete ? r.complete : r.current, &error))
        std::fprintf(stderr, "gs: capture: %s\n", error.c_str());
    const std::string statePath = options().gsCapture + ".state";
    if (FILE* f = std::fopen(statePath.c_str(), "w")) {
        std::fprintf(f, "field %llu %s\n", static_cast<unsigned long long>(r.haveComplete ? r.completeField : fieldCount()),
                     r.haveComplete ? r.completeState.c_str() : "");
        if (std::fclose(f) != 0) std::fprintf(stderr, "gs: capture: cannot write %s\n", statePath.c_str());
    } else {
        std::fprintf(stderr, "gs: capture: cannot create %s\n", statePath.c_str());
    }
    // Frees both frames' memory and records.
    r = Recorder{};
}

bool gsCaptureRecording() { return R().on; }

void gsCaptureNote(const char* line) {
    Recorder& r = R();
    // Reads at most 512 characters, so a longer line is cut.
    if (r.on && line) r.note.assign(line, strnlen(line, 512));
}

// On failure `out` may already be partly overwritten, so use it only when this returns true.
bool gsCaptureLoad(const std::string& path, GsCapture* out, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = path + ": cannot open";
        return false;
    }
    // Closes the file on each error path after the open.
    auto fail = [&](const char* why) {
        std::fclose(f);
        *error = path + ": " + why;
        return false;
    };
    GsCaptureHeader h;
    if (std::fread(&h, sizeof h, 1, f) != 1 || std::memcmp(h.magic, kGsCaptureMagic, 8) != 0)
        return fail("not a GS capture file");
    if (h.version != kGsCaptureVersion) return fail("GS capture of an unknown version");
    if (h.headerSize != sizeof h || h.memorySize != kGsMemorySize) return fail("GS capture header is damaged");
    out->memory.resize(kGsMemorySize);
    if (std::fread(out->memory.data(), 1, kGsMemorySize, f) != kGsMemorySize ||
        std::fread(out->regs, sizeof out->regs, 1, f) != 1 || std::fread(out->priv, sizeof out->priv, 1, f) != 1 ||
        std::fread(out->clut, sizeof out->clut, 1, f) != 1)
        return fail("GS capture is truncated");
    out->cbp[0] = h.cbp0;
    out->cbp[1] = h.cbp1;
    out->records.clear();
    // Stream bytes not yet claimed by a record. With 56 left, a head leaves 48: a count of 3 fits,
    // while 4 needs 64 and is refused before anything is allocated.
    u64 left = h.streamBytes;
    for (u32 i = 0; i < h.recordCount; i++) {
        u32 head[2];
        if (left < 8 || std::fread(head, sizeof head, 1, f) != 1) return fail("GS capture is truncated");
        left -= 8;
        // The count comes from the file: check it against what the header promised.
        if (head[0] < 1 || head[0] > 3 || u64{head[1]} * 16 > left) return fail("GS capture has a bad record");
        GsCaptureRecord rec{static_cast<eGifPath>(head[0]), std::vector<u128>(head[1])};
        if (std::fread(rec.data.data(), 16, head[1], f) != head[1]) return fail("GS capture is truncated");
        left -= u64{head[1]} * 16;
        out->records.push_back(std::move(rec));
    }
    std::fclose(f);
    return true;
}

// Puts the state back before feeding the records, since they draw on top of it. The reset has to
// come first or it would undo the restore.
void gsCaptureReplay(const GsCapture& c) {
    gsReset();
    // No size is passed, so `c.memory` must already be full length, as snapshot and gsCaptureLoad
    // leave it.
    gsRestoreMemory(c.memory.data());
    gsi::State& s = gsi::S();
    std::memcpy(s.reg, c.regs, sizeof s.reg);
    for (u32 i = 0; i < 16; i++) s.priv[i] = c.priv[i];
    std::memcpy(s.clut, c.clut, sizeof s.clut);
    s.cbp[0] = c.cbp[0];
    s.cbp[1] = c.cbp[1];
    for (const GsCaptureRecord& rec : c.records)
        gsGifInput(rec.path, rec.data.data(), static_cast<u32>(rec.data.size()));
}

bool gsReplayToPng(const std::string& capturePath, const std::string& pngPath, std::string* error) {
    GsCapture capture;
    if (!gsCaptureLoad(capturePath, &capture, error)) return false;
    gsCaptureReplay(capture);
    GsPicture picture;
    gsComposePicture(&picture);
    return writePng(pngPath, picture, error);
}

}  // namespace host

// The host side of the I/O processor: what the host's IOP models (the sound
// driver, the MPEG decoder), main() and the tests use. Game code never
// includes it.
#pragma once
#include <string>
#include <vector>
#include "host/kernel.h"
#include "plt/mc.h"

namespace host {

// ---- RPC servers and IOP memory -------------------------------------------------

// A server model answers one call: `send` holds `ssize` bytes, the answer
// goes to `receive` (up to `rsize` bytes, main memory). It runs at a
// delivery point with interrupts disabled, like a handler.
struct IopServer {
    void (*call)(void* context, u32 fno, const void* send, u32 ssize, void* receive, u32 rsize);
    void* context;
};
// Registers (or replaces) the server of `id`. Registrations last across runs.
void iopRegisterServer(u32 id, const IopServer& server);
void iopUnregisterServer(u32 id);

// A model started when the game loads the module file `name` (the file
// name without folder or ";1", e.g. "SNDDRV.IRX"). Lasts across runs.
void iopAddModuleModel(const char* name, void (*onLoad)(void* context), void* context);

constexpr u32 kIopMemorySize = 2 * 1024 * 1024;
// I/O-processor memory [address, address + size), or null when outside it.
u8* iopMemory(u32 address, u32 size);

// ---- the disc -----------------------------------------------------------------------

constexpr u32 kSectorSize = 2048;

struct DiscFile {
    std::string path;  // upper case, '\\' separators, leading '\\', no ";1"
    u32 lsn = 0;
    u32 size = 0;
    u8 date[8] = {};   // [1] second, [2] minute, [3] hour, [4] day, [5] month, [6-7] year
};

// Mounts a disc: a folder (files laid out in sorted path order, each from a
// sector boundary) or an ISO 9660 image. false with a one-line reason.
bool discMount(const std::string& path, std::string* error);
void discUnmount();
bool discMounted();
// The mounted disc's files in sector order.
const std::vector<DiscFile>& discFiles();
// Looks a name up as pltCdSearchFile does (case, separators and ";1" free).
const DiscFile* discFind(const char* name);
// Reads whole sectors at once, without timing (for models and tests).
// Sectors between files read as zeros. false past the end of the disc.
bool discReadSectors(u32 lsn, u32 count, void* out);
u32 discSectorCount();

// The modelled drive: a seek when the head is elsewhere plus a transfer time
// per sector.
Ticks discReadTime(u32 lsn, u32 count);

// The clock pltCdReadClock reports; unset, the host's local time.
struct ClockValue {
    int year, month, day, hour, minute, second;  // year in full
};
void setClock(const ClockValue* value);  // null: back to the local time

// ---- host0: ---------------------------------------------------------------------------

// The host0: folder: options().hostDir, else "host0" beside the card folder,
// else "host0" in the working folder.
std::string hostFolder();
// Resolves a host0: path (without the device) to a host path inside the
// folder; false for "..", absolute paths and drive prefixes. Opening it
// also refuses symbolic links that lead out of the folder.
bool hostResolve(const char* path, std::string* out);
// Tests: names in the host0: and card folders are resolved by a walk of
// their components even where the host kernel would do it (openat2); both
// ways refuse the same names.
void setBeneathByWalk(bool on);

// ---- pads -------------------------------------------------------------------------

struct PadInput {
    bool connected = true;
    u16 buttons = 0;          // PLT_PAD_* bits, 1 = pressed
    u8 rx = 0x80, ry = 0x80;  // right stick
    u8 lx = 0x80, ly = 0x80;  // left stick
    bool operator==(const PadInput&) const = default;
};

constexpr int kPadPorts = 2;
constexpr int kPadSlots = 4;

// A test's direct input for a pad: it replaces the script or device input
// from the next field on. Lasts until padClearInput().
void padSetInput(int port, int slot, const PadInput& input);
void padClearInput();
// A test's pacing of the pad script: while waiting is on (until changed),
// the script holds until padScriptStart(), and its frames count from the
// field that call falls in.
void padScriptWait(bool wait);
void padScriptStart();
// Connects a multitap on a port (tests); lasts until changed.
void padSetMultitap(int port, bool connected);
// The input the pads hold in this field.
PadInput padCurrent(int port, int slot);
// The last motor values sent (small motor on/off, large motor speed).
void padMotors(int port, int slot, u8* small, u8* large);

// Pad script text: one line per change, "FRAME [pN[.S]] names... [lx=V ly=V
// rx=V ry=V]" (see tools/fixtures pad_script_writer). false with a reason.
struct PadScriptLine {
    u64 frame;
    int port, slot;
    PadInput input;
};
bool padParseScript(const std::string& text, std::vector<PadScriptLine>* out, std::string* error);
std::string padButtonName(u16 bit);

// The keyboard of the window is the first pad: one key for every control.
struct PadKey {
    int scancode;         // the key's SDL scancode
    const char* key;      // its name as the help shows it
    const char* control;  // a button name (as in pad scripts) or a stick push ("left stick up")
};
const std::vector<PadKey>& padKeys();
// The first pad's input from the keyboard state (one byte per scancode).
PadInput padKeyboardInput(const u8* keys, int count);
// The key map in lines for the help and the README.
std::string padKeyboardHelp();

// ---- memory cards -------------------------------------------------------------

// Faults a test can put on a card slot (port, slot 0).
struct McFaults {
    bool noCard = false;
    bool unformatted = false;   // reported as unformatted until formatted
    bool full = false;          // no free clusters
    bool refuse = false;        // every command refused at once
    bool failWrite = false;     // writes fail (the file keeps its old contents)
    bool shortRead = false;     // reads deliver half the bytes
    bool changed = false;       // the next get-info sees a new card
    int killAfterWriteBytes = -1;  // a write stops the program after this many bytes
    const char* killWriteFile = nullptr;  // with killAfterWriteBytes: only writes to card files of this name
    const char* failWriteFile = nullptr;  // writes to card files of this name fail (as failWrite)
    int cardType = PLT_MC_TYPE_CARD;  // the kind of card in the slot
};
// The name of a card kind in the card's messages: "game card" (the console's
// own), "foreign card A" and "foreign card B" (the other two kinds), "no card".
const char* mcCardKindName(int cardType);
void mcSetFaults(int port, const McFaults& faults);
void mcClearFaults();
// The host folder of a card slot: options().cards (default "cards") + "/slotN".
std::string mcFolder(int port, int slot);
// Polls (nowait pltMcSync calls) a command needs before it ends.
constexpr int kMcPollsToFinish = 2;

// ---- system configuration ----------------------------------------------------------

struct ScfSettings {
    int language = 1;  // English
    int aspect = 0;    // 4:3
    int dateNotation = 2;
    int timeNotation = 0;
    int timeZone = 60;
    int summerTime = 0;
};
ScfSettings& scf();  // tests may change it

}  // namespace host

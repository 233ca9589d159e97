// The pad and multitap libraries. Input advances once per field: at each
// vertical blank the pads take the test's direct input, the replayed or
// scripted input, or the devices' (window runs), and a recording gets a
// line for every change.
#include "plt/pad.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../sif/iop_run.h"
#include "host/iop.h"
#include "host/options.h"
#include "pad_input.h"

namespace host {
namespace {

// The mode change a pad is waiting for. startRequest() stores one and applyRequest() carries it
// out at the next field, so a pad holds at most one at a time.
enum eRequest { kReqNone, kReqMainMode, kReqEnterPress, kReqExitPress };

// One pad as the program sees it. The pressure flag is set only while analog is set, and leaving
// analog mode or losing the connection clears both.
struct Pad {
    bool open = false;
    bool analog = false;
    bool pressure = false;
    int lock = 0;
    // What the program polls: busy from an accepted request until applyRequest() settles it as
    // complete or failed.
    int reqState = PLT_PAD_RSTAT_COMPLETE;
    eRequest request = kReqNone;
    int requestMode = 0;
    // For each of the six bytes given to pltPadSetActDirect(), the motor it drives: 0 the small
    // one, 1 the large one. The 0xff default matches neither, so no motor runs until
    // pltPadSetActAlign() has set a mapping.
    u8 align[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    u8 small = 0, large = 0;
    PadInput input;     // this field's input
    PadInput recorded;  // the input as the recording has it
};

// Input forced on a pad by padSetInput(). While set, it wins over both the script and the devices.
struct Direct {
    bool set = false;
    PadInput input;
};

// Test settings last across runs.
Direct fDirect[kPadPorts][kPadSlots];
// Whether a multitap is plugged into the port. Without it pltPadPortOpen() refuses slots above 0.
bool fMultitap[kPadPorts] = {};
// When true, script lines are held back until padScriptStart() is called.
bool fScriptWaits = false;

// All that belongs to one run. resetState() replaces it as a whole, so anything that must outlive
// a run has to stay outside it, as the test settings above do.
struct State {
    bool inited = false;
    Pad pads[kPadPorts][kPadSlots];
    bool mtapOpen[kPadPorts] = {};
    std::vector<PadScriptLine> script;
    // Index of the first script line not yet applied; it only moves forward during a run.
    size_t scriptNext = 0;
    bool scripted = false;
    bool scriptStarted = false;  // padScriptStart() was called this run
    u64 scriptBase = 0;          // the field the script's frames count from
    bool device = false;
    FILE* record = nullptr;
};
State fState;
RunState fRun;

// The recording must be closed and the devices stopped before the assignment, which overwrites the
// file pointer and the flag that say they are in use.
void resetState() {
    if (fState.record) std::fclose(fState.record);
    if (fState.device) padDeviceStop();
    fState = State{};
}

// The library's entry points reach the state through here, so that resetState is registered with
// useRunState() before the state is touched. Helpers that run inside a field use fState directly.
State& S() {
    fRun.reset = resetState;
    useRunState(fRun);
    return fState;
}

bool validPad(int port, int slot) { return port >= 0 && port < kPadPorts && slot >= 0 && slot < kPadSlots; }

struct NamedButton {
    const char* name;
    u16 bit;
};
// The one table of button names, used for writing recordings, parsing scripts and padButtonName().
// Its order is the order in which a recorded line lists its buttons.
constexpr NamedButton kNames[] = {
    {"l2", PLT_PAD_L2},         {"r2", PLT_PAD_R2},         {"l1", PLT_PAD_L1},       {"r1", PLT_PAD_R1},
    {"triangle", PLT_PAD_TRIANGLE}, {"circle", PLT_PAD_CIRCLE}, {"cross", PLT_PAD_CROSS}, {"square", PLT_PAD_SQUARE},
    {"select", PLT_PAD_SELECT}, {"l3", PLT_PAD_L3},         {"r3", PLT_PAD_R3},       {"start", PLT_PAD_START},
    {"up", PLT_PAD_UP},         {"right", PLT_PAD_RIGHT},   {"down", PLT_PAD_DOWN},   {"left", PLT_PAD_LEFT},
};

// Writes one line in the syntax padParseScript() reads, so a recording can be replayed. Slot 0 is
// left out, and so is a stick at 0x80. Pad 1 with cross held and the left stick fully left at
// field 120 gives "120 p1 cross lx=0".
std::string formatLine(u64 frame, int port, int slot, const PadInput& in) {
    std::string s = std::to_string(frame) + " p" + std::to_string(port);
    if (slot) s += "." + std::to_string(slot);
    // A disconnected pad is recorded as "off" alone, without its buttons and sticks.
    if (!in.connected) return s + " off";
    for (const NamedButton& n : kNames)
        if (in.buttons & n.bit) s += std::string(" ") + n.name;
    const struct { const char* key; u8 v; } sticks[] = {{"lx", in.lx}, {"ly", in.ly}, {"rx", in.rx}, {"ry", in.ry}};
    for (const auto& st : sticks)
        if (st.v != 0x80) s += std::string(" ") + st.key + "=" + std::to_string(st.v);
    return s;
}

[[noreturn]] void badInput(const char* what, const std::string& file, const std::string& why) {
    fail("the %s %s: %s", what, file.c_str(), why.c_str());
}

// A recording to replay takes precedence over a pad script; both have the same format. With
// neither named, the state stays unscripted and devices may be used. A file that cannot be read or
// parsed ends in badInput(), which does not return.
void loadScript(State& s) {
    const Options& o = options();
    const std::string& file = !o.replay.empty() ? o.replay : o.padScript;
    if (file.empty()) return;
    const char* what = !o.replay.empty() ? "recording" : "pad script";
    std::ifstream in(file);
    if (!in) badInput(what, file, "cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!padParseScript(text.str(), &s.script, &error)) badInput(what, file, error);
    s.scripted = true;
}

// Carries out the pending request, called from onField() for each pad. Pressure mode can only be
// entered from analog mode, otherwise the request fails; going back to digital drops pressure mode
// too.
void applyRequest(Pad& p) {
    if (p.request == kReqNone) return;
    bool ok = true;
    switch (p.request) {
    case kReqMainMode:
        p.analog = p.requestMode == 1;
        if (!p.analog) p.pressure = false;
        break;
    case kReqEnterPress:
        ok = p.analog;
        if (ok) p.pressure = true;
        break;
    case kReqExitPress: p.pressure = false; break;
    case kReqNone: break;
    }
    p.reqState = ok ? PLT_PAD_RSTAT_COMPLETE : PLT_PAD_RSTAT_FAILED;
    p.request = kReqNone;
}

// The per-field step. Sources are applied from weakest to strongest: due script lines first, then
// the device for slot 0, with a direct input taking the place of both. Only then are requests
// settled and the result recorded, so the recording holds what the program will read.
void onField(void*) {
    State& s = fState;
    u64 field = fieldCount();
    PadInput device[kPadPorts];
    if (s.device) padDevicePoll(device);
    const bool scriptRuns = !fScriptWaits || s.scriptStarted;
    // Applies every line that is due, so when two lines for one pad fall due together the later
    // one wins. Stopping at the first future line is right because the parser insists on ascending
    // frames. With a base of 300, a line for frame 10 applies at field 310.
    while (scriptRuns && s.scriptNext < s.script.size() && s.script[s.scriptNext].frame + s.scriptBase <= field) {
        const PadScriptLine& l = s.script[s.scriptNext++];
        // A line replaces the pad's whole input: buttons it does not name are released. The input
        // then holds until another line or source replaces it.
        s.pads[l.port][l.slot].input = l.input;
    }
    for (int port = 0; port < kPadPorts; port++)
        for (int slot = 0; slot < kPadSlots; slot++) {
            Pad& p = s.pads[port][slot];
            if (fDirect[port][slot].set)
                p.input = fDirect[port][slot].input;
            else if (s.device && slot == 0)
                p.input = device[port];
            if (!p.input.connected) {
                // A pad pulled out comes back digital.
                p.analog = p.pressure = false;
                p.request = kReqNone;
            }
            applyRequest(p);
            // Only changes are written, measured against the last recorded input and not against
            // the last field's script line or device state.
            if (s.record && !(p.recorded == p.input)) {
                std::fprintf(s.record, "%s\n", formatLine(field, port, slot, p.input).c_str());
                p.recorded = p.input;
            }
        }
    // Flushed at each field so that the recording on disk is current even if the run ends
    // abruptly.
    if (s.record) std::fflush(s.record);
}

// Buttons are only on or off here, so a held one reports full pressure.
u8 pressureOf(const PadInput& in, u16 bit) { return (in.buttons & bit) ? 0xff : 0x00; }

// A word of the file as an error quotes it: short and printable, whatever
// bytes a damaged or binary file holds.
std::string quoted(const std::string& word) {
    // The limit counts bytes of the word, not characters of the result: an escaped byte takes four
    // characters. A word of exactly 24 bytes is shown whole, one of 25 ends in "...".
    constexpr size_t kMaxShown = 24;
    std::string out = "'";
    size_t shown = 0;
    for (unsigned char c : word) {
        if (shown >= kMaxShown) return out + "...'";
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
        shown++;
    }
    return out + "'";
}

// A number of decimal digits only (no sign, no space) that fits `max`.
bool parseNumber(const std::string& text, u64 max, u64* out) {
    // Twenty digits are enough for the largest 64-bit number; leading zeros count towards the
    // limit.
    if (text.empty() || text.size() > 20) return false;
    u64 v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const u64 digit = static_cast<u64>(c - '0');
        // Tests before multiplying, so v cannot overflow. With max 255, "255" reaches v = 25 and
        // digit 5, where (255 - 5) / 10 = 25 lets it pass; for "256" the bound is 24 and it is
        // refused.
        if (v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *out = v;
    return true;
}

}  // namespace

// Turns the text into one entry per line that has words left after its comment is cut. Stops at
// the first mistake with the line number in *error; *out then holds the lines before it, so
// callers must go by the return value.
bool padParseScript(const std::string& text, std::vector<PadScriptLine>* out, std::string* error) {
    out->clear();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    u64 lastFrame = 0;
    while (std::getline(lines, line)) {
        number++;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        // Hides host::fail() inside this loop: a mistake here is returned to the caller and does
        // not end the program.
        auto fail = [&](const std::string& why) {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        u64 frame = 0;
        if (!parseNumber(word, ~u64{0}, &frame)) return fail(quoted(word) + " is not a frame number");
        // Equal frames are allowed, since several pads may change in the same field.
        if (frame < lastFrame) return fail("frame " + word + " comes before the frame of the line above");
        lastFrame = frame;
        // Each line starts from pad 0, slot 0 and a default PadInput, not from the line before it.
        PadScriptLine l{frame, 0, 0, PadInput{}};
        while (words >> word) {
            // Names are matched in lower case. The cast to unsigned char is needed because
            // tolower() is undefined for negative values other than EOF.
            for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (word[0] == 'p' && word.size() > 1 && std::isdigit(static_cast<unsigned char>(word[1]))) {
                int port = word[1] - '0', slot = 0;
                // Exactly one digit each for port and slot: "p1" and "p0.1" pass, "p01" and
                // "p0.10" are refused.
                if (word.size() == 4 && word[2] == '.' && std::isdigit(static_cast<unsigned char>(word[3])))
                    slot = word[3] - '0';
                else if (word.size() != 2)
                    return fail(quoted(word) + " is not a pad (p0, p1, p0.1 ...)");
                if (!validPad(port, slot)) return fail("there is no pad " + word);
                l.port = port;
                l.slot = slot;
                continue;
            }
            if (word == "off") {
                l.input.connected = false;
                continue;
            }
            size_t eq = word.find('=');
            if (eq != std::string::npos) {
                std::string key = word.substr(0, eq), value = word.substr(eq + 1);
                u64 v = 0;
                if (!parseNumber(value, 255, &v)) return fail(quoted(word) + ": a stick value is 0 to 255");
                if (key == "lx") l.input.lx = static_cast<u8>(v);
                else if (key == "ly") l.input.ly = static_cast<u8>(v);
                else if (key == "rx") l.input.rx = static_cast<u8>(v);
                else if (key == "ry") l.input.ry = static_cast<u8>(v);
                else return fail(quoted(key) + " is not a stick (lx, ly, rx, ry)");
                continue;
            }
            bool found = false;
            for (const NamedButton& n : kNames)
                if (word == n.name) {
                    l.input.buttons |= n.bit;
                    found = true;
                }
            if (!found) return fail(quoted(word) + " is not a button name");
        }
        out->push_back(l);
    }
    return true;
}

// Needs exactly one button's bit; a combination of bits matches no entry and gives an empty
// string.
std::string padButtonName(u16 bit) {
    for (const NamedButton& n : kNames)
        if (n.bit == bit) return n.name;
    return "";
}

void padSetInput(int port, int slot, const PadInput& input) {
    if (validPad(port, slot)) fDirect[port][slot] = {true, input};
}

// Only lifts the override. A pad keeps its last input until a script line or a device supplies a
// new one.
void padClearInput() {
    for (auto& row : fDirect)
        for (Direct& d : row) d = Direct{};
}

void padScriptWait(bool wait) { fScriptWaits = wait; }

// Makes the current field frame 0 of the script and releases a script held back by
// padScriptWait().
void padScriptStart() {
    State& s = fState;
    s.scriptStarted = true;
    s.scriptBase = fieldCount();
}

void padSetMultitap(int port, bool connected) {
    if (port >= 0 && port < kPadPorts) fMultitap[port] = connected;
}

PadInput padCurrent(int port, int slot) { return validPad(port, slot) ? fState.pads[port][slot].input : PadInput{}; }

void padMotors(int port, int slot, u8* small, u8* large) {
    const Pad* p = validPad(port, slot) ? &fState.pads[port][slot] : nullptr;
    if (small) *small = p ? p->small : 0;
    if (large) *large = p ? p->large : 0;
}

}  // namespace host

using namespace host;

namespace {

// The pad if the numbers are valid and the program has opened it, otherwise null.
Pad* openPad(int port, int slot) {
    if (!validPad(port, slot)) return nullptr;
    Pad& p = S().pads[port][slot];
    return p.open ? &p : nullptr;
}

// As openPad(), but also null while nothing is plugged in; calls that need a controller present
// start here.
Pad* readyPad(int port, int slot) {
    Pad* p = openPad(port, slot);
    return p && p->input.connected ? p : nullptr;
}

}  // namespace

int pltPadInit(int) {
    State& s = S();
    if (s.inited) return 1;
    s.inited = true;
    // Only the first pad is plugged in unless the input says otherwise.
    for (int port = 0; port < kPadPorts; port++)
        for (int slot = 0; slot < kPadSlots; slot++) {
            s.pads[port][slot].input.connected = port == 0 && slot == 0;
            // Starting out equal keeps the initial state out of the recording; a replay begins
            // from the same state.
            s.pads[port][slot].recorded = s.pads[port][slot].input;
        }
    // Reads the whole file before the recording is opened below, which empties its target, so
    // replaying and recording under one name still gets the old contents.
    loadScript(s);
    const Options& o = options();
    // Controllers and the keyboard are read in window runs only.
    bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    // A scripted run leaves the devices alone, because onField() would let them overwrite slot 0
    // of each port.
    if (!s.scripted && !o.headless && display) s.device = padDeviceStart();
    if (!o.record.empty()) {
        s.record = std::fopen(o.record.c_str(), "w");
        if (!s.record) badInput("recording", o.record, "cannot be written");
        std::fprintf(s.record, "# vorundel pad recording: FRAME pPORT[.SLOT] buttons... sticks (lx= ly= rx= ry=)\n");
    }
    addVblankHook(onField, nullptr);
    return 1;
}

int pltPadEnd() {
    S();
    return 1;
}

// The area must hold PLT_PAD_DMA_AREA bytes. It is only cleared here; pltPadRead() takes its
// reports from the pad's state.
int pltPadPortOpen(int port, int slot, void* area) {
    State& s = S();
    if (!validPad(port, slot) || !area) return 0;
    if (slot > 0 && !fMultitap[port]) return 0;
    Pad& p = s.pads[port][slot];
    p.open = true;
    std::memset(area, 0, PLT_PAD_DMA_AREA);
    return 1;
}

int pltPadPortClose(int port, int slot) {
    Pad* p = openPad(port, slot);
    if (!p) return 0;
    p->open = false;
    p->small = p->large = 0;
    if (S().device && slot == 0) padDeviceRumble(port, 0, 0);
    return 1;
}

int pltPadGetState(int port, int slot) {
    return readyPad(port, slot) ? PLT_PAD_STATE_STABLE : PLT_PAD_STATE_DISCONN;
}

int pltPadGetReqState(int port, int slot) {
    Pad* p = openPad(port, slot);
    return p ? p->reqState : PLT_PAD_RSTAT_FAILED;
}

// For the mode table, index -1 asks for the number of entries and 0 or 1 for the entry itself.
int pltPadInfoMode(int port, int slot, int term, int index) {
    Pad* p = readyPad(port, slot);
    if (!p) return 0;
    switch (term) {
    case PLT_PAD_MODECURID: return p->analog ? PLT_PAD_TYPE_ANALOG : PLT_PAD_TYPE_DIGITAL;
    case PLT_PAD_MODECUREXID: return 0;
    case PLT_PAD_MODECUROFFS: return p->analog ? 1 : 0;
    case PLT_PAD_MODETABLE:
        if (index == -1) return 2;
        if (index == 0) return PLT_PAD_TYPE_DIGITAL;
        if (index == 1) return PLT_PAD_TYPE_ANALOG;
        return 0;
    }
    return 0;
}

// Fills PLT_PAD_REPORT bytes from this field's input and returns that size, or returns 0 and
// leaves the buffer alone when no pad is ready.
int pltPadRead(int port, int slot, u8* data) {
    Pad* p = readyPad(port, slot);
    if (!p || !data) return 0;
    const PadInput& in = p->input;
    std::memset(data, 0, PLT_PAD_REPORT);
    data[0] = 0;
    // Pressure is tested first because a pad in pressure mode is also analog.
    data[1] = p->pressure ? 0x79 : p->analog ? 0x73 : 0x41;
    // Buttons are active low, high byte first: with only bit 0x0001 held, data[2] is 0xff and
    // data[3] is 0xfe.
    data[2] = static_cast<u8>(~(in.buttons >> 8));
    data[3] = static_cast<u8>(~in.buttons);
    // A digital pad has no sticks: the bytes read as centred.
    data[4] = p->analog ? in.rx : 0x80;
    data[5] = p->analog ? in.ry : 0x80;
    data[6] = p->analog ? in.lx : 0x80;
    data[7] = p->analog ? in.ly : 0x80;
    if (p->pressure) {
        // The order of the pressure bytes in the report, 8 to 19, which differs from that of
        // kNames.
        const u16 order[12] = {PLT_PAD_RIGHT, PLT_PAD_LEFT, PLT_PAD_UP, PLT_PAD_DOWN, PLT_PAD_TRIANGLE, PLT_PAD_CIRCLE,
                               PLT_PAD_CROSS, PLT_PAD_SQUARE, PLT_PAD_L1, PLT_PAD_R1, PLT_PAD_L2, PLT_PAD_R2};
        for (int i = 0; i < 12; i++) data[8 + i] = pressureOf(in, order[i]);
    }
    return PLT_PAD_REPORT;
}

namespace {

// Queues a request and marks the pad busy; a second one is refused until the first is settled. A
// program that wants pressure mode must therefore wait for the switch to analog to complete before
// asking.
int startRequest(int port, int slot, eRequest request, int mode) {
    Pad* p = readyPad(port, slot);
    if (!p || p->reqState == PLT_PAD_RSTAT_BUSY) return 0;
    // Mode changes take effect at the next field, as the controller needs time.
    p->request = request;
    p->requestMode = mode;
    p->reqState = PLT_PAD_RSTAT_BUSY;
    return 1;
}

}  // namespace

int pltPadSetMainMode(int port, int slot, int mode, int lock) {
    if (mode != 0 && mode != 1) return 0;
    int ok = startRequest(port, slot, kReqMainMode, mode);
    // A successful request means the pad is ready, so the pointer cannot be null here.
    if (ok) readyPad(port, slot)->lock = lock;
    return ok;
}

int pltPadInfoPressMode(int port, int slot) { return readyPad(port, slot) ? 1 : 0; }
int pltPadEnterPressMode(int port, int slot) { return startRequest(port, slot, kReqEnterPress, 0); }
int pltPadExitPressMode(int port, int slot) { return startRequest(port, slot, kReqExitPress, 0); }

int pltPadInfoAct(int port, int slot, int actuator, int) {
    if (!readyPad(port, slot)) return 0;
    if (actuator == -1) return 2;
    return actuator == 0 || actuator == 1 ? 1 : 0;
}

int pltPadSetActAlign(int port, int slot, const u8* align) {
    Pad* p = readyPad(port, slot);
    if (!p || !align) return 0;
    std::memcpy(p->align, align, 6);
    return 1;
}

// Sets both motors anew on each call, so one that no byte is mapped to stops. With a mapping of 0,
// 1 and four 0xff, the values 5 and 200 give small 1 and large 200: the small motor is only on or
// off, the large one takes a strength.
int pltPadSetActDirect(int port, int slot, const u8* values) {
    Pad* p = readyPad(port, slot);
    if (!p || !values) return 0;
    p->small = p->large = 0;
    for (int i = 0; i < 6; i++) {
        if (p->align[i] == 0) p->small = values[i] ? 1 : 0;
        if (p->align[i] == 1) p->large = values[i];
    }
    if (S().device && slot == 0) padDeviceRumble(port, p->small, p->large);
    return 1;
}

int pltMtapInit() {
    S();
    return 1;
}

int pltMtapPortOpen(int port) {
    if (port < 0 || port >= kPadPorts) return 0;
    S().mtapOpen[port] = true;
    return 1;
}

int pltMtapPortClose(int port) {
    if (port < 0 || port >= kPadPorts) return 0;
    S().mtapOpen[port] = false;
    return 1;
}

// Answers from the test's setting, whether or not the port has been opened.
int pltMtapGetConnection(int port) {
    if (port < 0 || port >= kPadPorts) return 0;
    S();
    return fMultitap[port] ? 1 : 0;
}

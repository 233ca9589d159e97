// Pads: a script drives the 32-byte reports field by field, a recording
// replays to the same reports, mode requests, pressures, motors, multitap.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/pad_script_writer.h"
#include "host/iop.h"
#include "host/options.h"
#include "iop_run.h"
#include "plt/kernel.h"
#include "plt/pad.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using iop_test::runOnConsole;
using Report = std::array<u8, 32>;

// One area per pad that a test holds open at the same time: startPads hands over gArea[0] for port
// 0, slot 0, so a test that opens a second pad must pass gArea[1].
alignas(64) u8 gArea[2][256];
// Holds -1 until startPads creates the semaphore. onVblank signals whatever handle is here, so it
// has to be set before the handler is added.
int gVblankSema = -1;

// Runs in interrupt context, which is why it signals with the i-prefixed call; plain SignalSema is
// for threads.
int onVblank(int) {
    iSignalSema(gVblankSema);
    return 1;
}

// The semaphore starts at count 0, so the first wait blocks until a vertical blank has been
// signalled. Call startPads first, on the console thread.
void waitField() { WaitSema(gVblankSema); }

// To be called inside runOnConsole, before waitField. A failed ASSERT here leaves only this
// helper, and the calling test body carries on with the failure recorded.
void startPads() {
    SemaParam sp{};
    sp.maxCount = 1;
    gVblankSema = CreateSema(&sp);
    AddIntcHandler(INTC_VBLANK_START, onVblank, -1);
    ASSERT_EQ(pltPadInit(0), 1);
    ASSERT_EQ(pltPadPortOpen(0, 0, gArea[0]), 1);
}

// Reads pad 0 for `fields` fields, asking for analog mode on the second.
std::vector<Report> readFields(int fields) {
    std::vector<Report> out;
    runOnConsole([&] {
        startPads();
        // Index i holds field i + 1, so a script step for frame 2 first shows in out[1].
        for (int i = 0; i < fields; i++) {
            waitField();
            // The request goes out before this field's read, so out[1] still carries the digital
            // id and out[2] is the first analog report.
            if (i == 1) {
                EXPECT_EQ(pltPadSetMainMode(0, 0, 1, 3), 1);
            }
            Report r{};
            // Without a stable pad the report is filled with 0xff. Its first byte then differs
            // from the 0 of a successful read, which is how a test recognises an unplugged pad.
            if (pltPadGetState(0, 0) == PLT_PAD_STATE_STABLE)
                EXPECT_EQ(pltPadRead(0, 0, r.data()), 32);
            else
                r.fill(0xff);
            out.push_back(r);
        }
    });
    return out;
}

// Options, pad input and the script's wait flag belong to the host library and outlive a test, so
// the fixture clears input and options on both sides of each one.
class PadTest : public ::testing::Test {
protected:
    void SetUp() override {
        iop_test::resetOptions();
        host::options().headless = true;
        host::padClearInput();
        // Multitap flags are cleared on both ports here and not in TearDown, so this is what stops
        // one test's multitap from reaching the next.
        for (int p = 0; p < 2; p++) host::padSetMultitap(p, false);
        dir = iop_test::scratch("pad");
    }
    void TearDown() override {
        host::padClearInput();
        host::padScriptWait(false);
        iop_test::resetOptions();
    }
    std::string dir;
};

// Builds a connected pad's input with the sticks centred at 0x80. The mask is active high, while
// the report is active low with the mask's high byte in report byte 2 and the low byte in byte 3.
// The sticks are given left first, but the report has the right stick first.
host::PadInput pad(u16 buttons, u8 lx = 0x80, u8 ly = 0x80, u8 rx = 0x80, u8 ry = 0x80) {
    host::PadInput in;
    in.buttons = buttons;
    in.lx = lx;
    in.ly = ly;
    in.rx = rx;
    in.ry = ry;
    return in;
}

// Each step starts with its frame number, and its input holds until the next step. Cross at frame
// 2 shows in r[1], start and up at frame 3 in r[2] and r[3], the release at frame 5 in r[4] and
// the unplugging at frame 6 in r[5].
TEST_F(PadTest, ScriptDrivesReportsFieldByField) {
    std::vector<fixtures::PadScriptStep> steps = {
        {2, 0, 0, pad(PLT_PAD_CROSS)},
        {3, 0, 0, pad(PLT_PAD_START | PLT_PAD_UP, 0, 255, 10, 20)},
        {5, 0, 0, pad(0)},
    };
    host::PadInput off;
    off.connected = false;
    steps.push_back({6, 0, 0, off});
    host::options().padScript = dir + "/script.txt";
    ASSERT_TRUE(fixtures::writePadScript(host::options().padScript, steps));
    std::vector<Report> r = readFields(7);
    ASSERT_EQ(r.size(), 7u);
    // Field 1: nothing pressed, digital.
    EXPECT_EQ(r[0][0], 0);
    EXPECT_EQ(r[0][1], 0x41);
    EXPECT_EQ(r[0][2], 0xff);
    EXPECT_EQ(r[0][3], 0xff);
    EXPECT_EQ(r[0][6], 0x80);
    // Field 2: cross (second byte bit 6, active low); the analog request is still busy.
    EXPECT_EQ(r[1][3], 0xbf);
    EXPECT_EQ(r[1][1], 0x41);
    // Field 3: analog now; start and up in the first byte; sticks right then left.
    EXPECT_EQ(r[2][1], 0x73);
    // Start and up make 0x18 in this byte, and inverting it gives 0xe7. The cast is needed because
    // ~ works on an int and would otherwise leave the upper bits set.
    EXPECT_EQ(r[2][2], static_cast<u8>(~0x18));
    EXPECT_EQ(r[2][3], 0xff);
    // The step gave lx 0, ly 255, rx 10 and ry 20, so bytes 4 to 7 read 10, 20, 0, 255.
    EXPECT_EQ(r[2][4], 10);
    EXPECT_EQ(r[2][5], 20);
    EXPECT_EQ(r[2][6], 0);
    EXPECT_EQ(r[2][7], 255);
    EXPECT_EQ(r[3], r[2]);  // held until the next line
    // The step for frame 5 presses nothing and uses the default sticks, so the buttons return to
    // 0xff and the left stick to 0x80.
    EXPECT_EQ(r[4][2], 0xff);
    EXPECT_EQ(r[4][6], 0x80);
    // Field 6: unplugged.
    EXPECT_EQ(r[5][0], 0xff);
}

TEST_F(PadTest, AWaitingScriptCountsFromItsStart) {
    // Cross from the script's frame 0, circle from its frame 3; the script is
    // started in the sixth field read.
    const std::vector<fixtures::PadScriptStep> steps = {{0, 0, 0, pad(PLT_PAD_CROSS)}, {3, 0, 0, pad(PLT_PAD_CIRCLE)}};
    host::options().padScript = dir + "/script.txt";
    ASSERT_TRUE(fixtures::writePadScript(host::options().padScript, steps));
    // Has to be set before the console run, or the script's frames would count from the start of
    // the run.
    host::padScriptWait(true);
    std::vector<u8> buttons;  // the report's second button byte, active low
    runOnConsole([&] {
        startPads();
        for (int i = 0; i < 12; i++) {
            waitField();
            // The sixth read, index 5, counts as frame 0 but still sees no button. Indexes 6 and 7
            // are frames 1 and 2 with cross held, and index 8 is frame 3, where circle takes over.
            if (i == 5) host::padScriptStart();
            Report r{};
            ASSERT_EQ(pltPadRead(0, 0, r.data()), 32);
            buttons.push_back(r[3]);
        }
    });
    host::padScriptWait(false);
    const u8 none = 0xff, cross = 0xbf, circle = 0xdf;
    const std::vector<u8> expected = {none, none, none, none, none, none, cross, cross, circle, circle, circle, circle};
    EXPECT_EQ(buttons, expected);
}

TEST_F(PadTest, RecordThenReplayGivesTheSameReports) {
    host::options().padScript = dir + "/script.txt";
    std::vector<fixtures::PadScriptStep> steps;
    // Gives seven steps, at frames 1, 4, 7, 10, 13, 16 and 19. The bit numbers f % 16 are all
    // different, so every step changes the report, and f * 13 peaks at 247, within a byte. Frame
    // 16, for instance, presses bit 0 with lx 208 and ly 239.
    for (u64 f = 1; f < 20; f += 3)
        steps.push_back({f, 0, 0, pad(static_cast<u16>(1u << (f % 16)), static_cast<u8>(f * 13), static_cast<u8>(255 - f))});
    ASSERT_TRUE(fixtures::writePadScript(host::options().padScript, steps));
    host::options().record = dir + "/record.txt";
    // 22 fields reach past the last step at frame 19. Both runs use readFields, so the analog
    // request falls in the same field and the stick bytes can be compared.
    std::vector<Report> scripted = readFields(22);

    // With script and record cleared, the recording is the second run's only source of input and
    // is not being written while it is replayed.
    host::options().padScript.clear();
    host::options().record.clear();
    host::options().replay = dir + "/record.txt";
    std::vector<Report> replayed = readFields(22);
    EXPECT_EQ(scripted, replayed);

    // The recording holds one line per change.
    host::options().replay.clear();
    std::vector<host::PadScriptLine> lines;
    std::ifstream in(dir + "/record.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    ASSERT_TRUE(host::padParseScript(text.str(), &lines, &error)) << error;
    EXPECT_EQ(lines.size(), steps.size());
}

TEST_F(PadTest, BadScriptsAreRejectedWithTheLine) {
    // Each why is only the start of the expected message. Comment lines count towards the line
    // number, as the second case shows. 18446744073709551616 is 2 to the 64th, one more than a u64
    // holds. The literal "\x7f" "ELF" is split because E is a hex digit and would otherwise join
    // the escape; the message quotes the word in lower case.
    struct Case {
        const char* text;
        const char* why;
    } cases[] = {
        {"1 p0 jump\n", "line 1: 'jump' is not a button name"},
        {"# c\n5 p0 cross\n3 p0 cross\n", "line 3: frame 3 comes before"},
        {"x p0\n", "line 1: 'x' is not a frame number"},
        {"1 p0 lx=300\n", "line 1: 'lx=300': a stick value is 0 to 255"},
        {"1 p2\n", "line 1: there is no pad p2"},
        {"1 p0 zz=4\n", "line 1: 'zz' is not a stick"},
        // Numbers are plain digits within their range.
        {"+5 p0\n", "line 1: '+5' is not a frame number"},
        {"100000000000000000000000 p0\n", "line 1: '100000000000000000000000' is not a frame number"},
        {"18446744073709551616 p0\n", "line 1: '18446744073709551616' is not a frame number"},
        {"1 p0 lx=+5\n", "line 1: 'lx=+5': a stick value is 0 to 255"},
        {"1 p0 ly=99999999999999999999999\n", "line 1: 'ly=999999999999999999999...': a stick value"},
        // A binary file is quoted as a short, printable excerpt.
        {"\x01\x02\x03 p0\n", "line 1: '\\x01\\x02\\x03' is not a frame number"},
        {"1 p0 \x7f" "ELF" "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n",
         "line 1: '\\x7felfxxxxxxxxxxxxxxxxxxxx...' is not a button name"},
    };
    for (const Case& c : cases) {
        std::vector<host::PadScriptLine> lines;
        std::string error;
        EXPECT_FALSE(host::padParseScript(c.text, &lines, &error)) << c.text;
        // rfind with position 0 can match only at the very start, so this is a "starts with" test
        // and the message may go on after why.
        EXPECT_EQ(error.rfind(c.why, 0), 0u) << error;
    }
}

TEST_F(PadTest, ModesPressuresAndMotors) {
    // Set directly on the host without a script, so cross and L1 stay held through the whole run.
    host::padSetInput(0, 0, pad(PLT_PAD_CROSS | PLT_PAD_L1));
    runOnConsole([] {
        startPads();
        waitField();
        EXPECT_EQ(pltPadInfoMode(0, 0, PLT_PAD_MODECURID, 0), PLT_PAD_TYPE_DIGITAL);
        EXPECT_EQ(pltPadInfoMode(0, 0, PLT_PAD_MODECUREXID, 0), 0);
        // Index -1 asks for the number of entries in the mode table; an index from 0 up asks for
        // one entry.
        EXPECT_EQ(pltPadInfoMode(0, 0, PLT_PAD_MODETABLE, -1), 2);
        EXPECT_EQ(pltPadInfoMode(0, 0, PLT_PAD_MODETABLE, 1), PLT_PAD_TYPE_ANALOG);
        // Pressure mode needs analog mode first.
        ASSERT_EQ(pltPadEnterPressMode(0, 0), 1);
        // Accepting a request, shown by the 1 above, says nothing about its outcome. It stays busy
        // until the next field, so each result is checked after a waitField.
        EXPECT_EQ(pltPadGetReqState(0, 0), PLT_PAD_RSTAT_BUSY);
        waitField();
        EXPECT_EQ(pltPadGetReqState(0, 0), PLT_PAD_RSTAT_FAILED);
        ASSERT_EQ(pltPadSetMainMode(0, 0, 1, 3), 1);
        // The refused second call leaves the first request in place, which still completes in the
        // next field.
        EXPECT_EQ(pltPadSetMainMode(0, 0, 1, 3), 0);  // one request at a time
        waitField();
        EXPECT_EQ(pltPadGetReqState(0, 0), PLT_PAD_RSTAT_COMPLETE);
        EXPECT_EQ(pltPadInfoMode(0, 0, PLT_PAD_MODECURID, 0), PLT_PAD_TYPE_ANALOG);
        EXPECT_EQ(pltPadInfoPressMode(0, 0), 1);
        ASSERT_EQ(pltPadEnterPressMode(0, 0), 1);
        waitField();
        EXPECT_EQ(pltPadGetReqState(0, 0), PLT_PAD_RSTAT_COMPLETE);
        u8 r[32];
        ASSERT_EQ(pltPadRead(0, 0, r), 32);
        EXPECT_EQ(r[1], 0x79);
        // Pressures: right, left, up, down, triangle, circle, cross, square, L1, R1, L2, R2.
        const u8 want[12] = {0, 0, 0, 0, 0, 0, 0xff, 0, 0xff, 0, 0, 0};
        // Pressures start at report byte 8, so cross is r[14] and L1 is r[16]. A button held
        // without a pressure of its own reports the full 0xff.
        for (int i = 0; i < 12; i++) EXPECT_EQ(r[8 + i], want[i]) << i;
        ASSERT_EQ(pltPadExitPressMode(0, 0), 1);
        waitField();
        ASSERT_EQ(pltPadRead(0, 0, r), 32);
        // Leaving pressure mode goes back to the analog id, not to the digital one.
        EXPECT_EQ(r[1], 0x73);

        // The alignment decides which byte of the direct values drives which motor, so it is sent
        // first. Here byte 0 goes to the small motor and byte 1 to the large one.
        const u8 align[6] = {0, 1, 0xff, 0xff, 0xff, 0xff};
        const u8 values[6] = {1, 200, 0xff, 0xff, 0xff, 0xff};
        EXPECT_EQ(pltPadSetActAlign(0, 0, align), 1);
        EXPECT_EQ(pltPadSetActDirect(0, 0, values), 1);
        u8 small = 0, large = 0;
        host::padMotors(0, 0, &small, &large);
        EXPECT_EQ(small, 1);
        EXPECT_EQ(large, 200);
        EXPECT_EQ(pltPadPortClose(0, 0), 1);
        host::padMotors(0, 0, &small, &large);
        // The sum is computed as int and cannot wrap, so 0 means that both motors are off.
        EXPECT_EQ(small + large, 0);  // motors stop on close
    });
}

// The first run has no multitap and shows which opens are refused; the second has one on port 0
// with a pad in slot 2. The plugs are changed between the runs.
TEST_F(PadTest, MultitapSlotsOpenOnlyWithAMultitap) {
    runOnConsole([] {
        ASSERT_EQ(pltMtapInit(), 1);
        ASSERT_EQ(pltMtapPortOpen(0), 1);
        pltPadInit(0);
        EXPECT_EQ(pltMtapGetConnection(0), 0);
        EXPECT_EQ(pltPadPortOpen(0, 1, gArea[1]), 0);
        EXPECT_EQ(pltPadPortOpen(2, 0, gArea[1]), 0);
        // Opening succeeds on an empty port. Only the state tells that no pad is there, so callers
        // must not take an open port for a connected pad.
        EXPECT_EQ(pltPadPortOpen(1, 0, gArea[1]), 1);
        EXPECT_EQ(pltPadGetState(1, 0), PLT_PAD_STATE_DISCONN);  // nothing plugged in
    });
    host::padSetMultitap(0, true);
    host::padSetInput(0, 2, pad(PLT_PAD_TRIANGLE));
    runOnConsole([] {
        startPads();
        EXPECT_EQ(pltMtapGetConnection(0), 1);
        EXPECT_EQ(pltPadPortOpen(0, 2, gArea[1]), 1);
        waitField();
        EXPECT_EQ(pltPadGetState(0, 2), PLT_PAD_STATE_STABLE);
        u8 r[32];
        ASSERT_EQ(pltPadRead(0, 2, r), 32);
        // Triangle is in the mask's low byte, the one that report byte 3 carries, so the cast
        // keeps just the bits to compare.
        EXPECT_EQ(r[3], static_cast<u8>(~PLT_PAD_TRIANGLE));
    });
}

}  // namespace

namespace {

// The window's keyboard is a whole pad: every button and both directions of
// each stick axis have one key of their own, and each key gives just that.
TEST(PadKeyboard, EveryControlHasItsOwnKey) {
    // Key states indexed by scancode, 1 for held. The loop sets one entry, samples the pad and
    // clears it again, so each sample sees a single key.
    std::vector<u8> keys(512, 0);
    u16 buttons = 0;
    int stickPushes = 0;
    std::set<int> scancodes;
    for (const host::PadKey& k : host::padKeys()) {
        SCOPED_TRACE(k.key);
        EXPECT_TRUE(scancodes.insert(k.scancode).second) << "two controls on one key";
        ASSERT_LT(k.scancode, static_cast<int>(keys.size()));
        keys[k.scancode] = 1;
        host::PadInput in = host::padKeyboardInput(keys.data(), static_cast<int>(keys.size()));
        keys[k.scancode] = 0;
        std::string control = k.control;
        // Stick controls are named like "left stick up": the first word selects the stick and the
        // last one the direction. Any other name is taken as a button.
        if (control.find(" stick ") != std::string::npos) {
            EXPECT_EQ(in.buttons, 0);
            bool left = control.rfind("left stick", 0) == 0;
            std::string dir = control.substr(control.rfind(' ') + 1);
            bool vertical = dir == "up" || dir == "down";
            const u8 axis = left ? (vertical ? in.ly : in.lx) : (vertical ? in.ry : in.rx);
            EXPECT_EQ(axis, dir == "up" || dir == "left" ? 0x00 : 0xff);
            // The sum is an int, so removing the pushed axis must leave three centred ones, 3 *
            // 128 = 384.
            EXPECT_EQ(in.lx + in.ly + in.rx + in.ry - axis, 3 * 0x80);  // the other axes stay centred
            stickPushes++;
            continue;
        }
        ASSERT_EQ(__builtin_popcount(in.buttons), 1) << control;
        EXPECT_EQ(host::padButtonName(in.buttons), control);
        // Together with the single bit checked above, this shows that no button is reached from
        // two keys.
        EXPECT_EQ(buttons & in.buttons, 0);
        buttons |= in.buttons;
    }
    EXPECT_EQ(buttons, 0xFFFF);  // L3 and R3 included
    // Two sticks with two axes and two directions each make eight.
    EXPECT_EQ(stickPushes, 8);
    // The help names every key.
    std::string help = host::padKeyboardHelp();
    for (const host::PadKey& k : host::padKeys()) EXPECT_NE(help.find(k.control), std::string::npos) << k.control;
    EXPECT_NE(help.find("Escape"), std::string::npos);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

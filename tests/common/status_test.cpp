/*
 * Drives a sysStatus through its prints, warnings, errors and assertions, and checks what reaches
 * the debug terminal, the console grids and the display. The fixture installs hooks that record
 * terminal text, console draws and frame calls in globals, and each test compares those records
 * after calling Draw. Calls that end the run go through runOnConsole, so the test can look at the
 * exit code and the records afterwards. The numbers to keep in mind are the hold time in draws,
 * 240 after Init, and the cell size of 8 pixels or 128 GS units.
 */
#include "tSystem/sysStatus.h"

#include <gtest/gtest.h>

#include <string>

#include "sys_fixture.h"
#include "tSystem/sysDevCons.h"
#include "tSystem/sysPrintf.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using systest::DrawCapture;
using systest::runOnConsole;
using systest::shown;
using systest::TerminalCapture;

// Counts the display calls of the hold and halt loops.
struct FrameLog {
    int begins = 0, ends = 0, syncs = 0;
    std::string order;  // b, e, s and d (a console drawn)
};
// Global because the display hooks are plain functions with no object to write to; FrameCapture
// empties it for each test.
FrameLog gFrames;
void logBegin() {
    gFrames.begins++;
    gFrames.order += 'b';
}
void logEnd() {
    gFrames.ends++;
    gFrames.order += 'e';
}
// Adds nothing to the order string, so the strings compared below hold b and e alone and syncs are
// checked by their count.
void logSync() { gFrames.syncs++; }
bool exists() { return true; }
// Puts the view's centre at 32768 on both axes, which is pixel 2048 at 16 GS units a pixel. The
// left edge is then pixel 2048 - 320 = 1728 and the top 2048 - 112 = 1936.
void view(int* ox, int* oy, int* w, int* h) {
    *ox = 32768;
    *oy = 32768;
    *w = 640;
    *h = 224;
}

// Starts each test with an empty log and its own display hooks. The table is static so that the
// pointer handed over stays valid after the constructor returns.
struct FrameCapture {
    FrameCapture() {
        gFrames = FrameLog{};
        static const sysConsoleDisplay d = {logBegin, logEnd, logSync, exists, view};
        sysSetConsoleDisplay(&d);
    }
    ~FrameCapture() { sysSetConsoleDisplay(nullptr); }
};

// The top-left corner sysCreate gives with the default view and a console
// position of (16, 16) pixels: GS units.
constexpr int kX = 32768 - 320 * 16 + 16 * 16;
// kX comes to 27904 and kY to 31232. The 320 and 112 are half the view's 640 by 224 pixels.
constexpr int kY = 32768 - 112 * 16 + 16 * 16;

// A status console as sysCreate leaves it, with its draws and frames recorded.
struct StatusTest : ::testing::Test {
    // Members are built in this order and destroyed in reverse, so the recording hooks are in
    // place before the status exists and stay until it is gone. Keep status last.
    TerminalCapture terminal;
    DrawCapture draws;
    FrameCapture frames;
    sysStatus status;
    void SetUp() override { status.Init(kX, kY, 40); }

    // A draw belongs to a console when its grid is the one behind the console's handle. The text
    // must match the whole grid as gridText joins it, not just one line.
    int countShown(const sysConsole& c, const std::string& text) const {
        int n = 0;
        for (const auto& s : shown())
            if (s.grid == pltDevConsGet(c.handle) && s.text == text) n++;
        return n;
    }
    int countShown(const sysConsole& c) const {
        int n = 0;
        for (const auto& s : shown())
            if (s.grid == pltDevConsGet(c.handle)) n++;
        return n;
    }
    // Reads the grid as it stands now, whereas countShown looks at draws already made. A line that
    // was shown and then cleared therefore reads empty here.
    std::string line(const sysConsole& c, int row) const {
        char out[300];
        pltDevConsLine(c.handle, row, out, sizeof out);
        return out;
    }
};

TEST_F(StatusTest, InitOpensTheThreeConsoles) {
    EXPECT_EQ(sysStatus::Status(), &status);
    struct Case {
        const sysConsole* c;
        int lines;
        ConsoleMode mode;
        bool backdrop;
        // Red is the low byte, then green, blue and alpha: 0x80002800 is a dark green and
        // 0x80280000 a dark blue, both with alpha 128.
        u32 colour;
    } cases[] = {
        {&status.printConsole, 20, kConsoleOnce, false, 0x80000000u},
        {&status.warningConsole, 3, kConsoleTimed, true, 0x80002800u},
        {&status.errorConsole, 3, kConsoleHold, true, 0x80280000u},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.c->IsOpen());
        EXPECT_EQ(c.c->x, kX);
        EXPECT_EQ(c.c->y, kY);
        EXPECT_EQ(c.c->columns, 40);
        EXPECT_EQ(c.c->lines, c.lines);
        EXPECT_EQ(c.c->mode, c.mode);
        // Bit 0 of the flags asks for a backdrop; the other bits are left out of the comparison.
        EXPECT_EQ((c.c->flags & 1) != 0, c.backdrop);
        EXPECT_EQ(c.c->backdropColour, c.colour);
        // In GS units, so 64 is 4 pixels on each side.
        EXPECT_EQ(c.c->margin, 64);
        EXPECT_EQ(c.c->holdTime, 240);
        const pltDevConsGrid* g = pltDevConsGet(c.c->handle);
        // Entry 0 is fully transparent and entry 1 opaque.
        EXPECT_EQ(g->palette[0].a, 0);
        EXPECT_EQ(g->palette[1].r, 255);
        EXPECT_EQ(g->palette[1].a, 255);
    }
    EXPECT_EQ(status.warningsEnabled, 0);
    EXPECT_EQ(status.errorsOnScreen, 0);
    EXPECT_EQ(status.printLines, 20);
}

// Warnings start disabled after Init. The held one must be dropped too, or the Draw would enter
// the hold loop and end a frame.
TEST_F(StatusTest, WarningsOffPrintNothingAnywhere) {
    sysStatus::Warning("Thing::check-off %i\n", 1);
    sysStatus::WarningHold("Thing::check-held\n");
    status.Draw(true);
    EXPECT_EQ(terminal.text(), "");
    EXPECT_EQ(line(status.warningConsole, 0), "");
    EXPECT_EQ(countShown(status.warningConsole), 0);
    EXPECT_EQ(countShown(status.errorConsole), 0);
    EXPECT_EQ(gFrames.ends, 0);  // no hold
    EXPECT_FALSE(status.GetEnableWarnings());
}

TEST_F(StatusTest, WarningShowsForTheHoldTimeAndASecondRestartsIt) {
    status.SetEnableWarnings(true);
    sysStatus::Warning("Thing::check-first %i\n", 7);
    // The terminal gets one newline more than the message has; the console text below shows that
    // the extra one does not reach the grid.
    EXPECT_EQ(terminal.text(), "Warning: Thing::check-first 7\n\n");
    EXPECT_EQ(line(status.warningConsole, 0), "Warning: Thing::check-first 7");
    EXPECT_EQ(status.warningConsole.countdown, 240);
    // Each Draw takes one off the countdown, so 100 draws leave 240 - 100 = 140. The second
    // warning puts it back to 240 for both lines together.
    for (int i = 0; i < 100; i++) status.Draw(false);
    EXPECT_EQ(status.warningConsole.countdown, 140);
    sysStatus::Warning("Thing::check-second\n");
    EXPECT_EQ(status.warningConsole.countdown, 240);
    const std::string both = "Warning: Thing::check-first 7\nWarning: Thing::check-second";
    int frames = 0;
    // The limit of 1000 ends the loop if the console is never cleared, and the frame count below
    // then fails.
    while (line(status.warningConsole, 0) != "" && frames < 1000) {
        status.Draw(false);
        frames++;
    }
    EXPECT_EQ(frames, 240);
    EXPECT_EQ(countShown(status.warningConsole, both), 240);
    // 100 draws with the first message alone plus 240 with both.
    EXPECT_EQ(countShown(status.warningConsole), 340);
    // The backdrop sits a margin outside the text.
    const auto& s = shown().back();
    EXPECT_TRUE(s.backdrop);
    EXPECT_EQ(s.x0, kX - 64);
    EXPECT_EQ(s.y0, kY - 64);
    // 40 columns and 3 lines of 128 units each. The backdrop covers the whole grid, however little
    // of it holds text.
    EXPECT_EQ(s.x1, kX + 40 * 128 + 64);
    EXPECT_EQ(s.y1, kY + 3 * 128 + 64);
    // Cleared at 0; one more empty frame, then nothing while the countdown reads -1.
    status.Draw(false);
    status.Draw(false);
    EXPECT_EQ(countShown(status.warningConsole), 341);
}

TEST_F(StatusTest, TimedConsoleHoldsForItsDisplayTime) {
    for (int hold : {1, 5, 240}) {
        status.SetDisplayTime(hold);
        EXPECT_EQ(status.errorConsole.holdTime, hold);
        // The log is emptied for each hold time so that the count starts at 0. The 10 extra draws
        // would expose text that stays too long.
        shown().clear();
        status.warningConsole.Clear();
        status.warningConsole.Printf("text");
        for (int i = 0; i < hold + 10; i++) status.Draw(false);
        EXPECT_EQ(countShown(status.warningConsole, "text"), hold) << hold;
    }
}

// WarningHold writes to the error console and only marks the pause; the next Draw runs it as a
// loop with frames of its own. With a hold of 5 the order is e, five times be, then b, so the
// caller is back inside an open frame when Draw returns.
TEST_F(StatusTest, WarningHoldPausesAtTheNextDraw) {
    status.SetEnableWarnings(true);
    status.SetDisplayTime(5);
    sysStatus::WarningHold("Thing::load-slow\n");
    // Returns at once: nothing drawn, no frames.
    EXPECT_EQ(terminal.text(), "Warning: Thing::load-slow\n\n");
    EXPECT_EQ(gFrames.ends, 0);
    EXPECT_EQ(countShown(status.errorConsole), 0);
    EXPECT_EQ(status.errorConsole.mode, kConsoleHold);
    EXPECT_EQ(status.errorConsole.backdropColour, 0x80280000u);

    status.Draw(false);
    EXPECT_EQ(countShown(status.errorConsole, "Warning: Thing::load-slow"), 5);
    EXPECT_EQ(gFrames.order, "ebebebebebeb");  // ends the frame, 5 frames of its own, a new frame
    EXPECT_EQ(gFrames.syncs, 10);  // before each show, and inside it
    EXPECT_EQ(status.errorConsole.countdown, 0);
    EXPECT_EQ(line(status.errorConsole, 0), "");
    status.Draw(false);  // once only
    EXPECT_EQ(countShown(status.errorConsole), 5);
}

TEST_F(StatusTest, HoldWithNoHoldTimeOnlyEndsAndBeginsAFrame) {
    status.SetEnableWarnings(true);
    status.SetDisplayTime(0);
    sysStatus::WarningHold("x\n");
    EXPECT_EQ(status.errorConsole.countdown, 0);  // below 1: nothing to do
    status.Draw(false);
    EXPECT_EQ(gFrames.order, "");
    // Set by hand because a print leaves 0 here when the display time is 0. With 1 the Draw does
    // enter the hold: it closes the caller's frame and opens a new one, with no frame of its own
    // between them.
    status.errorConsole.countdown = 1;
    status.Draw(false);
    EXPECT_EQ(gFrames.order, "eb");
    EXPECT_EQ(countShown(status.errorConsole), 0);
}

// Print text lives until the next Draw, whose argument decides whether it is shown before it is
// cleared. Code that wants it to stay has to print it again each frame.
TEST_F(StatusTest, PrintTextIsShownOnceOrDiscarded) {
    sysStatus::Print("fps %i\n", 50);
    sysStatus::Print(3, 2, "at %s", "cell");
    status.Draw(false);  // discards without showing
    EXPECT_EQ(countShown(status.printConsole), 0);
    EXPECT_EQ(line(status.printConsole, 0), "");

    sysStatus::Print("fps %i\n", 50);
    sysStatus::Print(3, 2, "at %s", "cell");
    status.Draw(true);
    ASSERT_EQ(countShown(status.printConsole), 1);
    // The fps text starts at column 0 of row 0. The other print goes to column 3 of row 2, which
    // leaves row 1 empty.
    EXPECT_EQ(shown()[0].text, "fps 50\n\n   at cell");
    EXPECT_FALSE(shown()[0].backdrop);
    EXPECT_EQ(line(status.printConsole, 2), "");
    // The print console is drawn even with nothing in it, so this adds one image with empty text.
    status.Draw(true);
    EXPECT_EQ(countShown(status.printConsole, ""), 1);
    EXPECT_EQ(terminal.text(), "");
}

TEST_F(StatusTest, PrintAtA3dPoint) {
    // Identity transform: a point's x and y are its screen pixels. The view's
    // left edge is pixel 1728, its top 1936; the console starts 2 cells in.
    struct Case {
        // Cells are 8 pixels wide and high and the console begins 16 pixels into the view. An
        // offset of 24, 8 therefore lands in column 3, row 1, and an offset of 7 is still column
        // 0.
        float x, y;
        int column, row;  // -1: not printed
    } cases[] = {
        {1728 + 16 + 24, 1936 + 16 + 8, 3, 1},
        {1728 + 16 + 7, 1936 + 16, 0, 0},
        {1728 + 16 + 39 * 8, 1936 + 16 + 19 * 8, 39, 19},
        {1728 + 16 + 40 * 8, 1936 + 16, -1, -1},
        {1728 + 16, 1936 + 16 + 20 * 8, -1, -1},
        {1728 + 7, 1936 + 16, -1, -1},  // column (-1) rounds to 0 - 2 = -2... off the console
    };
    const Matrix id = Matrix::Identity();
    for (const Case& c : cases) {
        status.printConsole.Clear();
        const Point4d p(c.x, c.y, 0, 1);
        sysStatus::Print(&p, &id, "*");
        // Every row is checked, so a star printed in the wrong place also fails. For a row of -1
        // the first branch is not taken, and the -1 column never becomes a string length.
        for (int r = 0; r < 20; r++) {
            const std::string l = line(status.printConsole, r);
            if (r == c.row) EXPECT_EQ(l, std::string(c.column, ' ') + "*") << c.x << "," << c.y;
            else EXPECT_EQ(l, "") << c.x << "," << c.y << " row " << r;
        }
    }
}

TEST_F(StatusTest, ClosedConsoleDoesNothing) {
    sysConsole c;
    EXPECT_FALSE(c.IsOpen());
    // A width of 0 columns makes the open fail. The calls after it must then leave the countdown
    // alone and draw nothing.
    c.Init(kX, kY, 0, 3, kConsoleTimed);  // cannot open: stays closed
    EXPECT_EQ(c.handle, -1);
    c.Printf("lost");
    EXPECT_EQ(c.countdown, 65535);
    c.Draw();
    c.ShowConsole();
    EXPECT_TRUE(shown().empty());
}

TEST_F(StatusTest, MessagesAreCutAt512Bytes) {
    status.SetEnableWarnings(true);
    const std::string longText(600, 'x');
    // On the terminal the 9 characters of the prefix leave room for 502 x's. On the console 511
    // characters are 12 full rows of 40 and 31 more, and the grid keeps the last 3 rows.
    sysStatus::Warning("%s", longText.c_str());
    // The message is cut to 511 bytes, then the terminal line to 511 in all.
    EXPECT_EQ(terminal.text(), ("Warning: " + std::string(511, 'x')).substr(0, 511));
    // The console line is cut the same way: 511 characters in 40 columns
    // leave 31 on the last line after scrolling.
    EXPECT_EQ(line(status.warningConsole, 2), std::string(31, 'x'));
}

TEST_F(StatusTest, ErrorWithoutOnScreenErrorsStopsAndDrawsNothing) {
    // Set after the Error call, so it stays false only if Error does not come back. It belongs to
    // the test because the console thread's stack is abandoned when the run stops.
    bool returned = false;
    const int rc = runOnConsole([&] {
        sysStatus::Error("Thing::load-bad version %i\n", 3);
        returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(terminal.text(), "Error: Thing::load-bad version 3\n\n");
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(gFrames.order, "");
}

TEST_F(StatusTest, ErrorOnScreenShowsTheMessageAndStops) {
    status.errorsOnScreen = 1;
    bool returned = false;
    const int rc = runOnConsole([&] {
        sysStatus::Error("Thing::load-missing %s\n", "a.bin");
        returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(terminal.text(), "Error: Thing::load-missing a.bin\n\n");
    ASSERT_EQ(shown().size(), 1u);
    // The on-screen error goes to the error console, switched from hold to halt mode and given a
    // different backdrop colour. The frame in progress is ended first, so the message gets a
    // complete frame.
    EXPECT_EQ(shown()[0].grid, pltDevConsGet(status.errorConsole.handle));
    EXPECT_EQ(shown()[0].text, "Error: Thing::load-missing a.bin");
    EXPECT_TRUE(shown()[0].backdrop);
    EXPECT_EQ(shown()[0].colour, 0x80141440u);  // dark red (64, 20, 20, 128)
    EXPECT_EQ(status.errorConsole.mode, kConsoleHalt);
    EXPECT_EQ(gFrames.order, "ebe");  // the frame in progress ends; the halt frame
}

// A fatal error ends the run with one failure line for the program to print
// on stderr: the message on one line, naming the file being read when the
// message does not, or else the last file opened; ids quoted printably.
TEST_F(StatusTest, TheFailureLineNamesTheFileBeingRead) {
    // The scope's name is added only if the message lacks it. That comparison ignores letter case
    // and the direction of slashes: chr\fig.nim is found in CHR/FIG.NIM.
    struct Case {
        const char* what;
        const char* scope;
        const char* message;
        const char* line;
    } cases[] = {
        {"named by the scope", "levels/ruins/sprites.spr", "Unable to open sprite file!",
         "Unable to open sprite file! (in levels/ruins/sprites.spr)"},
        {"already named", "chr\\fig.nim", "Thing::load - bad skin in CHR/FIG.NIM\n",
         "Thing::load - bad skin in CHR/FIG.NIM"},
        {"two lines become one", "a.bin", "first\nsecond\n", "first second (in a.bin)"},
        {"no scope: the last file opened", nullptr, "Error setting default font!",
         "Error setting default font! (the last file read was fonts\\shellS.sdb)"},
    };
    for (const Case& c : cases) {
        std::string reason;
        const int rc = runOnConsole([&] {
            // Noted in every case, so the cases with a scope also show that the scope wins over
            // the last file opened.
            sysFileScope::NoteOpened("fonts\\shellS.sdb");
            if (c.scope) {
                // The scope object must still be alive when Error is called. As Error does not
                // return, the call below the block is reached only by the case without a scope.
                const sysFileScope reading(c.scope);
                sysStatus::Error("%s", c.message);
            }
            sysStatus::Error("%s", c.message);
        });
        reason = host::exitReason();
        EXPECT_EQ(rc, 1) << c.what;
        EXPECT_EQ(reason, c.line) << c.what;
    }
    // Drops the file name noted above, which is held outside the fixture and would otherwise
    // outlast this test.
    sysFileScope::NoteOpened(nullptr);
    // Four bytes at up to four characters each, two quotes and the terminator need 19, so 24 is
    // enough.
    char quoted[24];
    const u8 id[4] = {'S', 'K', 0, 0xFF};
    EXPECT_STREQ(sysQuoteId(id, quoted), "'SK\\x00\\xFF'");
    EXPECT_STREQ(sysQuoteId("SKN2", quoted), "'SKN2'");
}

TEST_F(StatusTest, ErrorWithNothingToShowStillStops) {
    // A display time of 0 leaves the halt console nothing to draw; the error
    // must stop all the same.
    status.errorsOnScreen = 1;
    status.SetDisplayTime(0);
    bool returned = false;
    const int rc = runOnConsole([&] {
        sysStatus::Error("late\n");
        returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(terminal.text(), "Error: late\n\n");
    EXPECT_TRUE(shown().empty());
}

TEST_F(StatusTest, AssertOrdersItsTextsDifferently) {
    struct Case {
        bool twoTexts;
        const char* terminal;
        const char* console;
    } cases[] = {
        {true, "Assert failed - line 12 of f.cpp: second (first)\n", "Assert failed - line 12 of f.cpp: first (second)"},
        {false, "Assert failed - line 12 of f.cpp: (first)\n", "Assert failed - line 12 of f.cpp: (first)"},
    };
    // Init again with 60 columns: the longer text has 48 characters and the shorter 41, so both
    // would wrap in the fixture's 40 and no longer compare as one line.
    status.Init(kX, kY, 60);
    status.errorsOnScreen = 1;
    for (const Case& c : cases) {
        systest::terminal().clear();
        shown().clear();
        status.errorConsole.Clear();
        // A condition that holds must print nothing and return. It comes after the clearing, so
        // any output from it would spoil the comparisons below.
        sysStatus::Assert("f.cpp", 12, true, "never", "shown");
        const int rc = runOnConsole([&] {
            // With two texts the terminal puts the second one first and the first in brackets,
            // while the console keeps them in the order given. With one text both show it in
            // brackets.
            if (c.twoTexts) sysStatus::Assert("f.cpp", 12, false, "first", "second");
            else sysStatus::Assert("f.cpp", 12, false, "first");
        });
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(terminal.text(), c.terminal);
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_EQ(shown()[0].text, c.console);
    }
}

TEST_F(StatusTest, ASecondStatusFailsItsAssertion) {
    const int rc = runOnConsole([] { sysStatus second; });
    EXPECT_EQ(rc, 1);
    // Only the end of the line is compared, so the source file and line number of the assertion
    // are free to change.
    EXPECT_NE(terminal.text().find(": (!pTheStatus)\n"), std::string::npos) << terminal.text();
    EXPECT_EQ(sysStatus::Status(), &status);
}

// A plain TEST without the fixture, since no status may exist here. Prints and warnings need one
// to do anything; an error still writes to the terminal and ends the run.
TEST(StatusBeforeCreation, PrintsAndWarningsAreIgnoredErrorsStillStop) {
    TerminalCapture terminal;
    ASSERT_EQ(sysStatus::Status(), nullptr);
    sysStatus::Print("x");
    sysStatus::Warning("x");
    EXPECT_EQ(terminal.text(), "");
    const int rc = runOnConsole([] { sysStatus::Error("early\n"); });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(terminal.text(), "Error: early\n\n");
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

// The pads on the real chain: host pad input (a pad script or a test's
// direct input) -> controller system -> PadManager, one frame per field.
#include "pad/pad.h"
#include "pad/ffevents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/pad_fixture.h"
#include "common/sys_fixture.h"
#include "fixtures/pad_script_writer.h"
#include "flow/gametune.h"
#include "host/kernel.h"
#include "plt/pad.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysDevCons.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using padtest::input;

constexpr float kPi = 3.14159265f;

// What the pads read of the game, set by each test.
struct Game {
    // The default of 0.02 s is one field at 50 Hz. Tests that add up time replace it with 0.125 s,
    // which floats hold exactly.
    float lookDir = 0.0f;
    float frameTime = 0.02f;
    bool feedback = true;
    bool dialogue = false;
    bool padDebug = false;
    // Reasons passed to the exit link, in call order; the size serves as a count of exits.
    std::vector<int> exits;
};
// The lambdas in kLinks capture nothing, so the state they read has to be a global. SetUp replaces
// it before the test body runs.
Game gGame;

// The entries are positional, and padDebug comes before dialogue here, unlike in Game. Both return
// bool, so swapping them would still compile and feed the pads the wrong flag.
const padGameLinks kLinks = {
    [] { return gGame.lookDir; },
    [] { return gGame.frameTime; },
    [] { return gGame.feedback; },
    [] { return gGame.padDebug; },
    [] { return gGame.dialogue; },
    [](int reason) { gGame.exits.push_back(reason); },
};

struct PadTest : ::testing::Test {
    std::string dir;
    void SetUp() override {
        dir = padtest::resetHost("pads");
        gGame = Game{};
        pad_setGameLinks(&kLinks);
        // The tap words are globals that outlive a test, so they start from zero here; otherwise a
        // press of an earlier test could show up as a tap.
        fKeyDown = fPrevKeyDown = 0;
    }
    void TearDown() override {
        pad_setGameLinks(nullptr);
        padtest::resetHost("pads");
        // PadRecordsTest points gPadManager at managers of its own, so gPads must not stay
        // registered after a test of this fixture.
        gPadManager = nullptr;
    }
};

// The controller system is made anew by each withPads call, while gPads is one object for the
// whole run. Tests may therefore still read its pads and records after withPads returns.
sysControlSystem* gSystem;
PadManager gPads;

// One frame of the game: a field passes, the controllers are read, the pads update.
void frame() {
    // The order matters: the field brings the new input, Update reads it into the controllers, and
    // the pads then work from those controllers. Updating the pads first would show input one
    // frame late.
    padtest::waitField();
    gSystem->Update();
    gPads.update();
}

// Runs `fn` with the controller system and the pad manager started.
void withPads(const std::function<void()>& fn) {
    int rc = systest::runOnConsole([&] {
        padtest::startFields();
        gSystem = new sysControlSystem;
        gSystem->Init();
        // A failed ASSERT returns from this lambda alone. `fn` is then skipped, but the clean-up
        // below still runs and the test goes on, so tests that collect samples check their number
        // before indexing them.
        ASSERT_TRUE(gPads.init());
        fn();
    });
    // The system must not outlive the run: InitWithoutAControlSystem requires s_ControlSystem to
    // be null.
    delete gSystem;
    gSystem = nullptr;
    EXPECT_EQ(rc, 0);
}

// Sets pad 0's input and runs one frame.
void press(u16 buttons, u8 lx = 0x80, u8 ly = 0x80, u8 rx = 0x80, u8 ry = 0x80) {
    // This is the whole state of the pad, so buttons left out are up and press(0) is a release
    // with centred sticks (0x80). Repeating the same buttons holds them and makes no new press.
    host::padSetInput(0, 0, input(buttons, lx, ly, rx, ry));
    frame();
}

TEST_F(PadTest, ScriptedButtonsFrameByFrame) {
    host::options().padScript = dir + "/script.txt";
    // Each entry gives a field, port, slot and input, and stays in force until the next entry.
    // Cross from field 10 is therefore still down at 11, and at 13 letting go of it leaves up
    // held.
    ASSERT_TRUE(fixtures::writePadScript(host::options().padScript,
                                         {
                                             {10, 0, 0, input(kPadCross)},
                                             {12, 0, 0, input(kPadCross | kPadUp)},
                                             {13, 0, 0, input(kPadUp)},
                                             {15, 0, 0, input(0)},
                                             {16, 0, 0, input(kPadStart | kPadSelect, 0, 128)},
                                             {18, 0, 0, input(0)},
                                         }));
    struct Row {
        u64 field;
        // `held` follows the buttons and `pressed` lasts one frame. `tapped` is fKeyDown, which
        // keeps the latest press after its release: up is pressed at field 12, let go at 15, and
        // stays there until start and select replace it at 16.
        u64 held, pressed, tapped;
        int records;
        u32 newestFrames;  // kAny: frames since the pads started, not checked
        float angle;
    };
    constexpr u32 kAny = ~0u;
    const float none = kPadNoAngle;
    // A record's frames are those since the press before it: up at field 12 after cross at 10
    // gives 2, and start with select at 16 after 12 gives 4. The angle at 16 comes from the left
    // stick, pushed fully left.
    const Row want[] = {
        {9, 0, 0, 0, 0, 0, none},
        {10, kPadCross, kPadCross, kPadCross, 1, kAny, none},
        {11, kPadCross, 0, kPadCross, 1, kAny, none},
        {12, kPadCross | kPadUp, kPadUp, kPadUp, 2, 2, 0.0f},
        {13, kPadUp, 0, kPadUp, 2, 2, 0.0f},
        {14, kPadUp, 0, kPadUp, 2, 2, 0.0f},
        {15, 0, 0, kPadUp, 2, 2, none},
        {16, kPadStart | kPadSelect, kPadStart | kPadSelect, kPadStart | kPadSelect, 3, 4, kPi / 2},
        {17, kPadStart | kPadSelect, 0, kPadStart | kPadSelect, 3, 4, kPi / 2},
        {18, 0, 0, kPadStart | kPadSelect, 3, 4, none},
        {19, 0, 0, kPadStart | kPadSelect, 3, 4, none},
    };
    std::vector<Row> got;
    std::vector<size_t> exitsAt;
    withPads([&] {
        while (host::fieldCount() < 19) {
            frame();
            u64 f = host::fieldCount();
            // Fields that pass while the system starts are not compared. Sampling begins at 9, one
            // field before the first script entry, and ends at 19, which makes 11 rows.
            if (f < 9) continue;
            // Index 0 is the newest record. At field 9 there is none yet, but the empty slot is
            // still returned and reads as zero.
            KeyRecord* newest = gPadManager->getKeyRecord(0, 0);
            got.push_back({f, gPadManager->getKeyDown(0), gPadManager->getNewKeyDown(0, false), fKeyDown,
                           gPadManager->getPad(0)->recordCount, newest->frames, gPadManager->getAngle(0)});
            exitsAt.push_back(gGame.exits.size());
        }
    });
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); i++) {
        const Row& w = want[i];
        EXPECT_EQ(got[i].field, w.field);
        EXPECT_EQ(got[i].held, w.held) << "field " << w.field;
        EXPECT_EQ(got[i].pressed, w.pressed) << "field " << w.field;
        EXPECT_EQ(got[i].tapped, w.tapped) << "field " << w.field;
        EXPECT_EQ(got[i].records, w.records) << "field " << w.field;
        if (w.newestFrames != kAny) {
            EXPECT_EQ(got[i].newestFrames, w.newestFrames) << "field " << w.field;
        }
        EXPECT_FLOAT_EQ(got[i].angle, w.angle) << "field " << w.field;
    }
    // Start and select held end the demo segment with reason 5, every frame they are held.
    EXPECT_EQ(exitsAt[6], 0u);
    // Sample i belongs to field 9 + i, so indices 6, 7 and 8 are fields 15, 16 and 17: none, one
    // and two exits.
    EXPECT_EQ(exitsAt[7], 1u);
    EXPECT_EQ(exitsAt[8], 2u);
    EXPECT_EQ(gGame.exits, std::vector<int>({5, 5}));
    // Of the three records the highest index is the oldest, here cross from field 10.
    EXPECT_EQ(gPads.getPad(0)->records[2].keys, u64(kPadCross));
}

TEST_F(PadTest, KeyRecordsOfPresses) {
    int heldRecords = 0, bothRecords = 0;
    u64 both = 0;
    int full = 0, framesAfterLost = -1;
    u64 newestAfterLost = 0, tapAfterLost = 0;
    withPads([&] {
        press(kPadCross);
        press(kPadCross);
        press(kPadCross);
        heldRecords = gPads.getPad(0)->recordCount;  // held: one record
        press(0);
        // Two buttons that go down in the same frame share one record, which brings the count to
        // 2.
        press(kPadCircle | kPadSquare);
        bothRecords = gPads.getPad(0)->recordCount;
        both = gPads.getKeyRecord(0, 0)->keys;
        // Each press needs a release before it to count as new. Fourteen of them on top of the two
        // records fill the queue of 16.
        for (int i = 0; i < 14; i++) {
            press(kPadL1);
            press(0);
        }
        full = gPads.getPad(0)->recordCount;
        press(0);
        press(kPadR2);  // the 17th press
        newestAfterLost = gPads.getKeyRecord(0, 0)->keys;
        // The press before, L1, left the counter at 1 and the two released frames took it to 3.
        // Without a restart this frame would read 4, so 1 shows that a press restarts the count
        // even when the queue has no room for it.
        framesAfterLost = gPads.getPad(0)->framesSincePress;
        // The tap word does not depend on the queue, so it holds R2 although no record was made.
        tapAfterLost = fKeyDown;
    });
    EXPECT_EQ(heldRecords, 1);
    EXPECT_EQ(bothRecords, 2);
    EXPECT_EQ(both, u64(kPadCircle | kPadSquare));
    EXPECT_EQ(full, 16);
    EXPECT_EQ(newestAfterLost, u64(kPadL1));  // lost
    EXPECT_EQ(framesAfterLost, 1);             // restarted at 0, then this frame
    EXPECT_EQ(tapAfterLost, u64(kPadR2));
}

TEST_F(PadTest, DialogueMask) {
    struct Seen {
        u64 held, fresh, raw;
        float lx, angle;
    };
    Seen during{}, after{};
    withPads([&] {
        gGame.dialogue = true;
        // During dialogue the keys named here are the ones let through; the other buttons and the
        // left stick read as untouched.
        gPads.waitDialog(0, kPadCross);
        press(kPadCross | kPadCircle, 0, 128);
        // With true as its second argument getNewKeyDown skips the dialogue mask, so circle shows
        // up in `raw` but not in `fresh`.
        during = {gPads.getKeyDown(0), gPads.getNewKeyDown(0, false), gPads.getNewKeyDown(0, true),
                  gPads.getLStickDx(0), gPads.getAngle(0)};
        gGame.dialogue = false;
        // Without this release the buttons would still be held from the dialogue, and the next
        // frame would bring no new press.
        press(0);
        press(kPadCross | kPadCircle, 0, 128);
        after = {gPads.getKeyDown(0), gPads.getNewKeyDown(0, false), gPads.getNewKeyDown(0, true),
                 gPads.getLStickDx(0), gPads.getAngle(0)};
    });
    EXPECT_EQ(during.held, u64(kPadCross));
    EXPECT_EQ(during.fresh, u64(kPadCross));
    EXPECT_EQ(during.raw, u64(kPadCross | kPadCircle));
    EXPECT_EQ(during.lx, 0.0f);
    EXPECT_EQ(during.angle, kPadNoAngle);
    EXPECT_EQ(after.held, u64(kPadCross | kPadCircle));
    EXPECT_EQ(after.fresh, u64(kPadCross | kPadCircle));
    EXPECT_FLOAT_EQ(after.lx, 1.0f);
    EXPECT_FLOAT_EQ(after.angle, kPi / 2);
}

TEST_F(PadTest, DPadDirectionsAndAngles) {
    struct Case {
        u16 buttons;
        float look;
        int dir;
        // Directions count clockwise from up in eighths, while angles grow toward the left:
        // direction d stands for (8 - d) % 8 times pi/4, plus the look direction, wrapped below 2
        // pi. Up-right with look 1.0 gives 5.498 + 1.0 - 6.283 = 0.215. `dx` is positive to the
        // left, and neither it nor `dir` turns with the camera.
        float angle, dx, dy;
    } cases[] = {
        {kPadUp, 0, 0, 0.0f, 0, 1},
        {kPadUp | kPadRight, 0, 1, 7 * kPi / 4, -1, 1},
        {kPadUp | kPadRight, 0.5f, 1, 7 * kPi / 4 + 0.5f, -1, 1},
        {kPadUp | kPadRight, 1.0f, 1, 7 * kPi / 4 + 1.0f - 2 * kPi, -1, 1},  // wrapped
        {kPadRight, 0, 2, 3 * kPi / 2, -1, 0},
        {kPadDown | kPadRight, 0, 3, 5 * kPi / 4, -1, -1},
        {kPadDown, 0, 4, kPi, 0, -1},
        {kPadDown | kPadLeft, 0, 5, 3 * kPi / 4, 1, -1},
        {kPadLeft, 1.0f, 6, kPi / 2 + 1.0f, 1, 0},
        {kPadUp | kPadLeft, 0, 7, kPi / 4, 1, 1},
        {kPadLeft | kPadRight, 0, 6, kPi / 2, 1, 0},  // left wins
        {kPadUp | kPadDown, 0, 0, 0.0f, 0, 1},
        {kPadCross, 0, kPadDirNone, kPadNoAngle, 0, 0},
    };
    struct Seen {
        int dir;
        float angle, dx, dy;
    };
    std::vector<Seen> seen;
    withPads([&] {
        for (const Case& k : cases) {
            gGame.lookDir = k.look;
            // No release comes between the cases, so up with right stays held over three of them;
            // direction and angle follow held buttons, not new presses.
            press(k.buttons);
            seen.push_back({gPads.getDir(0), gPads.getAngle(0), gPads.getDPadDx(0), gPads.getDPadDy(0)});
        }
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_EQ(seen[i].dir, cases[i].dir) << i;
        EXPECT_NEAR(seen[i].angle, cases[i].angle, 1e-5f) << i;
        EXPECT_EQ(seen[i].dx, cases[i].dx) << i;
        EXPECT_EQ(seen[i].dy, cases[i].dy) << i;
    }
}

TEST_F(PadTest, SticksRelativeToTheCamera) {
    struct Case {
        u8 lx, ly;
        float look, deadZone;
        // Byte 0 reads as +1 and 255 as -1, so left and up are positive. Speed is the length of
        // (dx, dy) and is not capped at 1: a corner gives the square root of 2. A value must
        // exceed the dead zone to count, and then passes unscaled, as 0.51 does with a zone of
        // 0.5.
        float dx, dy, speed, angle;
        int dir;
    } cases[] = {
        {0, 128, 0, 0, 1, 0, 1, kPi / 2, 6},                    // left
        {0, 128, kPi / 2, 0, 1, 0, 1, kPi, 6},                  // relative to the look direction
        {255, 128, 0, 0, -1, 0, 1, 3 * kPi / 2, 2},             // right
        {128, 0, 1.0f, 0, 0, 1, 1, 1.0f, 0},                    // up
        {128, 255, 0, 0, 0, -1, 1, kPi, 4},                     // down
        {0, 0, 0, 0, 1, 1, std::sqrt(2.0f), kPi / 4, 7},
        {57, 128, 0, 0.5f, 0, 0, 0, kPadNoAngle, kPadDirNone},  // 0.50: equal to the dead zone
        {55, 128, 0, 0.5f, 0.51f, 0, 0.51f, kPi / 2, 6},
        {128, 128, 0, 0, 0, 0, 0, kPadNoAngle, kPadDirNone},
    };
    struct Seen {
        float dx, dy, speed, angle;
        int dir;
    };
    std::vector<Seen> seen;
    withPads([&] {
        for (const Case& k : cases) {
            gGame.lookDir = k.look;
            // The field is written directly because setStickDeadZone also changes the controller's
            // own zone, and these cases test the pad's zone alone.
            gPads.getPad(0)->stickDeadZone = k.deadZone;
            press(0, k.lx, k.ly);
            seen.push_back({gPads.getLStickDx(0), gPads.getLStickDy(0), gPads.getLStickSpeed(0),
                            gPads.getLStickAngle(0), gPads.getDir(0)});
        }
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_FLOAT_EQ(seen[i].dx, cases[i].dx) << i;
        EXPECT_FLOAT_EQ(seen[i].dy, cases[i].dy) << i;
        EXPECT_FLOAT_EQ(seen[i].speed, cases[i].speed) << i;
        EXPECT_NEAR(seen[i].angle, cases[i].angle, 1e-5f) << i;
        EXPECT_EQ(seen[i].dir, cases[i].dir) << i;
    }
}

TEST_F(PadTest, RightStickAndDisabledSticks) {
    // The speeds start at -1 so that the expected 0 has to come from the disabled sticks and not
    // from a run that stopped early.
    float rdx = 0, rdy = 0, rAngle = 0, lOff = -1, rOff = -1;
    withPads([&] {
        press(0, 128, 128, 0, 255);
        rdx = gPads.getRStickDx(0);
        rdy = gPads.getRStickDy(0);
        rAngle = gPads.getRStickAngle(0);
        gPads.enableLStick(0, false);
        gPads.enableRStick(0, false);
        // Both sticks are pushed into a corner, which would give a speed of about 1.41 if they
        // were still enabled.
        press(0, 0, 0, 0, 0);
        lOff = gPads.getLStickSpeed(0);
        rOff = gPads.getRStickSpeed(0);
    });
    EXPECT_FLOAT_EQ(rdx, 1.0f);
    EXPECT_FLOAT_EQ(rdy, -1.0f);
    EXPECT_FLOAT_EQ(rAngle, 3 * kPi / 4);
    EXPECT_EQ(lOff, 0.0f);
    EXPECT_EQ(rOff, 0.0f);
}

TEST_F(PadTest, OutOfRangePads) {
    withPads([&] {
        // Pad 0 gets buttons and a pushed stick, so a query for a bad index that fell back to pad
        // 0 would not return the neutral values below.
        press(kPadCross | kPadUp, 0, 0);
        // For an index out of range getAngle gives 0, which is also the angle of up, whereas an
        // unplugged pad 1 gives kPadNoAngle. Callers cannot tell a bad index by looking for
        // kPadNoAngle.
        EXPECT_EQ(gPads.getAngle(5), 0.0f);
        EXPECT_EQ(gPads.getDir(5), kPadDirNone);
        EXPECT_EQ(gPads.getNewKeyDown(5, true), 0u);
        EXPECT_EQ(gPads.getKeyDown(2), 0u);
        EXPECT_EQ(gPads.getPad(2), nullptr);
        // A pad has 16 records, so 16 is the first index past the end.
        EXPECT_EQ(gPads.getKeyRecord(0, 16), nullptr);
        EXPECT_EQ(gPads.getKeyRecord(2, 0), nullptr);
        EXPECT_EQ(gPads.getLStickAngle(2), kPadNoAngle);
        EXPECT_EQ(gPads.getPadType(2), kPadTypeNone);
        // Pad 1 has no controller plugged in: no buttons, centred sticks.
        EXPECT_EQ(gPads.getPadType(1), kPadTypeNone);
        EXPECT_EQ(gPads.getKeyDown(1), 0u);
        EXPECT_EQ(gPads.getAngle(1), kPadNoAngle);
        EXPECT_EQ(gPads.getPadType(0), kPadTypeAnalog);
    });
}

TEST_F(PadTest, ForceFeedbackFromTuningSlots) {
    // From the slot passed to startFeedback on, the values are the small motor's seconds, the
    // large motor's seconds and the large motor's strength, cut to a whole number: 200.9 runs at
    // 200. A time of 0 leaves that motor off.
    game_tune.setData(600, 0.0f);
    game_tune.setData(601, 0.5f);
    game_tune.setData(602, 200.9f);
    game_tune.setData(610, 0.25f);
    game_tune.setData(611, 0.0f);
    struct Motors {
        u8 small, large;
    };
    std::vector<Motors> seen;
    bool started = false, offStarted = true, smallStarted = false;
    Motors offMotors{}, smallMotors{};
    auto motors = [] {
        Motors m{};
        host::padMotors(0, 0, &m.small, &m.large);
        return m;
    };
    withPads([&] {
        gGame.frameTime = 0.125f;
        started = gPads.startFeedback(600, 0);
        // The motor runs as soon as startFeedback returns, before the next frame. Samples 0 to 3
        // therefore show 200, and the fourth frame, which completes 0.5 s, switches it off.
        seen.push_back(motors());
        for (int i = 0; i < 4; i++) {
            frame();
            seen.push_back(motors());
        }
        gGame.feedback = false;
        // With feedback turned off in the game the call returns false and leaves the motors still.
        offStarted = gPads.startFeedback(600, 0);
        offMotors = motors();
        gGame.feedback = true;
        // The argument is a slot number, not an index into the event table; 610 is not the first
        // slot of an event there.
        smallStarted = gPads.startFeedback(610, 0);
        smallMotors = motors();
        // The small motor still has its 0.25 s to run here, so the last sample shows that reset
        // stops it at once.
        gPads.reset();  // motors off
        seen.push_back(motors());
    });
    EXPECT_TRUE(started);
    // Only the large motor, at strength 200, for half a second (4 frames of 0.125 s).
    const Motors want[] = {{0, 200}, {0, 200}, {0, 200}, {0, 200}, {0, 0}, {0, 0}};
    ASSERT_EQ(seen.size(), std::size(want));
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_EQ(seen[i].small, want[i].small) << i;
        EXPECT_EQ(seen[i].large, want[i].large) << i;
    }
    EXPECT_FALSE(offStarted);
    EXPECT_EQ(offMotors.large, 0);
    EXPECT_TRUE(smallStarted);
    EXPECT_EQ(smallMotors.small, 1);
    EXPECT_EQ(smallMotors.large, 0);
    // The tuning table is a global, so the slots set above are put back to their defaults for the
    // tests that follow.
    game_tune = GameTune();
}

TEST_F(PadTest, DemoExitNeedsStartAndSelectThroughTheMask) {
    struct Case {
        u16 buttons;
        // The disable mask is applied before the buttons are compared, so masking select breaks
        // the pair. Further buttons held with start and select do not prevent the exit.
        u64 disabled;
        bool armed;
        size_t exits;
    } cases[] = {
        {kPadStart | kPadSelect, 0, true, 1},
        {kPadStart, 0, true, 0},
        {kPadStart | kPadSelect | kPadCross, 0, true, 1},
        {kPadStart | kPadSelect, kPadSelect, true, 0},
        {kPadStart | kPadSelect, 0, false, 0},
    };
    for (const Case& k : cases) {
        gGame.exits.clear();
        // A fresh start per case and a single frame limit the count to one exit, since a held pair
        // would report again each frame.
        withPads([&] {
            gPads.setDisableKeyMask(0, k.disabled);
            gPads.demoExitArmed = k.armed;
            press(k.buttons);
        });
        EXPECT_EQ(gGame.exits.size(), k.exits) << k.buttons;
    }
}

TEST_F(PadTest, IdleTimeAndDeadZoneSetting) {
    float idle2 = -1, idlePressed = -1, idleHeld = -1, dz = -1, dzHigh = -1;
    int controllerZone = -1;
    withPads([&] {
        gGame.frameTime = 0.125f;
        press(0);
        press(0);
        // Idle time adds the frame time of each frame without a counted button: two frames of
        // 0.125 s make 0.25, and the cross press then sets it back to 0.
        idle2 = gPads.getPad(0)->idleTime;
        press(kPadCross);
        idlePressed = gPads.getPad(0)->idleTime;
        gPads.setDisableKeyMask(0, kPadCross);
        press(kPadCross);  // a masked button does not count
        idleHeld = gPads.getPad(0)->idleTime;
        gPads.setStickDeadZone(0, 0.3f);
        dz = gPads.getStickDeadZone(0);
        // The controller keeps its zone in hundredths, so 0.3 on the pad becomes 30 there.
        controllerZone = gSystem->GetController(0)->deadZone;
        // Values above 1 are limited to 1.
        gPads.setStickDeadZone(0, 1.5f);
        dzHigh = gPads.getStickDeadZone(0);
    });
    EXPECT_EQ(idle2, 0.25f);
    EXPECT_EQ(idlePressed, 0.0f);
    EXPECT_EQ(idleHeld, 0.125f);
    EXPECT_FLOAT_EQ(dz, 0.3f);
    EXPECT_EQ(controllerZone, 30);
    EXPECT_EQ(dzHigh, 1.0f);
}

TEST_F(PadTest, ADigitalPadIsAskedForAnalogAgain) {
    std::vector<u16> types;
    withPads([&] {
        // This puts pad 0 into digital mode behind the pad manager's back. Should it fail, the
        // lambda ends with no types collected, and the size check below stops the test before
        // types[0] is read.
        ASSERT_EQ(pltPadSetMainMode(0, 0, 0, 0), 1);
        for (int i = 0; i < 5; i++) {
            frame();
            types.push_back(gPads.getPadType(0));
        }
    });
    ASSERT_EQ(types.size(), 5u);
    EXPECT_EQ(types[0], kPadTypeDigital);
    // The switch back to analog takes several steps, so the test fixes the first and last type and
    // not the frame in which it happens.
    EXPECT_EQ(types.back(), kPadTypeAnalog);
}

TEST_F(PadTest, PadDebugLines) {
    // Declared outside withPads because the lines are read from its console after the run has
    // ended.
    sysStatus status;
    status.Init(0, 0, 60);
    withPads([&] {
        gPads.getPad(0)->stickDeadZone = 0.25f;
        press(kPadCross);
        press(0);
        press(kPadCircle);
        // Debug printing is on for the last frame alone, so the rows show the state after both
        // presses.
        gGame.padDebug = true;
        press(0);
    });
    std::vector<std::string> lines;
    // Two dead zone rows and one row for each of pad 0's 16 records, used or not, make 18.
    for (int r = 0; r < 18; r++) {
        char out[300];
        pltDevConsLine(status.printConsole.handle, r, out, sizeof out);
        lines.push_back(out);
    }
    // The dead zone rows number the pads from 1 and the record rows from 0, so "pad1" here and
    // "pad0" below are the same pad.
    EXPECT_EQ(lines[0], "pad1 dead zone 0.250000");
    EXPECT_EQ(lines[1], "pad2 dead zone 0.000000");
    // Every record prints as "rec0", newest first.
    EXPECT_EQ(lines[2], "pad0 key rec0 -  val:32  time:2");
    // The first press counts its frames from the start of the pads, which is not a fixed number,
    // so the expected time is read back from the record.
    EXPECT_EQ(lines[3], "pad0 key rec0 -  val:64  time:" + std::to_string(gPads.getPad(0)->records[1].frames));
    EXPECT_EQ(lines[4], "pad0 key rec0 -  val:0  time:0");
    EXPECT_EQ(lines[17], "pad0 key rec0 -  val:0  time:0");
}

TEST(PadRecordsTest, QueueHelpers) {
    static Pad p;
    p.init(0, nullptr);
    EXPECT_EQ(p.getFirstKeyRecord(), nullptr);
    EXPECT_FALSE(p.removeFirstKeyRecord());
    // New records go in at index 0 and push the older ones up, so after 16 calls index 0 holds 16
    // and index 15 holds 1. "First" in the helper names means the oldest, the one at the highest
    // used index.
    for (u32 i = 1; i <= 16; i++) ASSERT_TRUE(p.addKeyRecord(i, i * 10));
    // A full queue refuses the new record and keeps the old ones as they are.
    EXPECT_FALSE(p.addKeyRecord(17, 170));
    EXPECT_EQ(p.records[0].keys, 16u);
    EXPECT_EQ(p.getFirstKeyRecord()->keys, 1u);
    EXPECT_TRUE(p.removeFirstKeyRecord());
    EXPECT_EQ(p.recordCount, 15);
    EXPECT_EQ(p.getFirstKeyRecord()->keys, 2u);
    EXPECT_EQ(p.getKeyRecord(15)->keys, 0u);  // beyond the count: zero

    // The record just before the first checked one.
    EXPECT_EQ(p.findFirstUncheckedKeyRecord(), nullptr);  // none checked
    p.records[3].checked = 1;
    // The search gives the next newer neighbour of the newest checked record: 3 is checked, so 2
    // comes back. Once record 0 is checked nothing newer exists and the result is null, the same
    // as when none is checked.
    EXPECT_EQ(p.findFirstUncheckedKeyRecord(), &p.records[2]);
    p.records[0].checked = 1;
    EXPECT_EQ(p.findFirstUncheckedKeyRecord(), nullptr);
    p.clearKeyFlags();
    for (const KeyRecord& r : p.records) EXPECT_EQ(r.checked, 0u);
    p.resetKeyRecords();
    EXPECT_EQ(p.recordCount, 0);
    EXPECT_EQ(p.records[0].keys, 0u);
}

TEST(PadRecordsTest, TapKeysAndUnpause) {
    static PadManager pm;
    pm.pads[0].init(0, nullptr);
    pm.pads[1].init(1, nullptr);
    // pad_unpauseGame takes no pad argument and reaches the records of both pads through this
    // pointer.
    gPadManager = &pm;
    fKeyDown = kPadCross | kPadCircle;
    fPrevKeyDown = kPadCross | kPadSquare;
    // The button is taken out of the current and the previous tap word, and their other bits stay.
    pad_clearTapKey(1, kPadCross);
    EXPECT_EQ(fKeyDown, u64(kPadCircle));
    EXPECT_EQ(fPrevKeyDown, u64(kPadSquare));
    pm.pads[0].addKeyRecord(kPadCross, 3);
    pm.pads[1].addKeyRecord(kPadCross, 3);
    pad_unpauseGame();
    EXPECT_EQ(fKeyDown, 0u);
    EXPECT_EQ(fPrevKeyDown, 0u);
    EXPECT_EQ(pm.pads[0].recordCount, 0);
    EXPECT_EQ(pm.pads[1].recordCount, 0);
    gPadManager = nullptr;
}

TEST(PadRecordsTest, InitWithoutAControlSystem) {
    static PadManager pm;
    ASSERT_EQ(sysControlSystem::s_ControlSystem, nullptr);
    EXPECT_FALSE(pm.init());
    // destroy succeeds even though init failed before it.
    EXPECT_TRUE(pm.destroy());
}

}  // namespace

// Each event owns three tuning slots; together the 14 events fill 600..641
// without sharing one.
TEST(ForceFeedbackEventsTest, NamesAndSlots) {
    ASSERT_EQ(g_nNumForceFeedbackEvents, 14u);
    EXPECT_STREQ(g_ForceFeedbackEvents[0].name, "Low Rumble");
    EXPECT_STREQ(g_ForceFeedbackEvents[12].name, "Normal Knockback");
    EXPECT_EQ(g_ForceFeedbackEvents[12].firstSlot, 636u);
    // The table's order is not the slot order: event 12 sits at 600 + 3 * 12 = 636, but event 6 is
    // at 630, the eleventh group. The slot has to be read from the entry, not worked out from its
    // index.
    EXPECT_EQ(g_ForceFeedbackEvents[6].firstSlot, 630u);
    bool used[14] = {};
    for (const ForceFeedbackEvent& e : g_ForceFeedbackEvents) {
        // This check comes first because the slot is unsigned: a value below 600 would wrap to a
        // huge number in the subtraction. The limit of 14 below likewise guards the index into
        // `used`.
        ASSERT_GE(e.firstSlot, 600u);
        ASSERT_EQ((e.firstSlot - 600) % 3, 0u);
        ASSERT_LT((e.firstSlot - 600) / 3, 14u);
        EXPECT_FALSE(used[(e.firstSlot - 600) / 3]) << e.name;
        used[(e.firstSlot - 600) / 3] = true;
    }
}

}  // namespace VORUNDEL_TEST_FILE

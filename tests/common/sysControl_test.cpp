// The controller system over the host pads: dead-zoned sticks, button
// words, the mode-change machine, motors, ports and multitaps.
#include "tSystem/sysControl.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pad_fixture.h"
#include "plt/pad.h"
#include "sys_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using padtest::input;
using padtest::waitField;
using systest::runOnConsole;

// The host pads are state outside the controller system, so they are reset on both sides of each
// test.
struct ControlTest : ::testing::Test {
    void SetUp() override { padtest::resetHost("sysctl"); }
    void TearDown() override { padtest::resetHost("sysctl"); }
};

// Runs `fn` with an initialised controller system whose controller 0 is in
// analog mode.
void withControllers(const std::function<void(sysControlSystem&)>& fn) {
    // Static and allocated, not a local of the lambda, because the console thread's stack is lost
    // if a fatal error stops the run. It is deleted here once the run has ended.
    static sysControlSystem* cs;
    int rc = runOnConsole([&] {
        padtest::startFields();
        cs = new sysControlSystem;
        cs->Init();
        // The -1 makes the request wait until the mode change is over, so fn begins with the
        // machine idle and the sticks readable.
        cs->GetController(0)->SetAnalog(1, 3, -1);
        fn(*cs);
    });
    delete cs;
    // A fatal error inside fn shows up here as a nonzero code. Callers copy what they need into
    // their own variables during fn, because the system no longer exists afterwards.
    EXPECT_EQ(rc, 0);
}

TEST_F(ControlTest, DeadZoneTable) {
    // The controller holds a DMA area that has to lie on a 64-byte boundary, hence the alignment.
    alignas(64) static sysController c;
    // Entry i is (i - dead zone) x 101 / (128 - dead zone) in whole numbers, and 0 up to the dead
    // zone itself. With 15, entry 17 is 2 x 101 / 113 = 1. The factor 101 lets entry 127 reach 100
    // despite the rounding down.
    struct Case {
        int deadZone;
        int index;
        int value;
    } cases[] = {
        {15, 0, 0}, {15, 15, 0}, {15, 16, 0}, {15, 17, 1}, {15, 127, 100},  // 1 x 101 / 113 = 0; 112 x 101 / 113 = 100
        {0, 0, 0},  {0, 64, 50}, {0, 127, 100},                            // i x 101 / 128
        {200, 126, 0}, {200, 127, 0},                                     // cut to 127
    };
    for (const Case& k : cases) {
        // Setting the dead zone refills the table, so one controller can serve all the cases.
        c.SetDeadzone(k.deadZone);
        EXPECT_EQ(c.deadZoneTable[k.index], k.value) << "dead zone " << k.deadZone << " index " << k.index;
    }
    c.SetDeadzone(200);
    EXPECT_EQ(c.deadZone, 127);
    c.SetDeadzone(15);
    // A byte of 0 is 128 away from the centre, one more than the largest distance on the other
    // side; taken as 1 it reads entry 127. Byte 113 is 15 away and so still inside the dead zone.
    EXPECT_FLOAT_EQ(c.rescale(0), c.rescale(1));  // a byte of 0 counts as 1
    EXPECT_FLOAT_EQ(c.rescale(0), 1.0f);
    EXPECT_FLOAT_EQ(c.rescale(113), 0.0f);
}

TEST_F(ControlTest, StickBytesThroughTheHostPad) {
    struct Case {
        u8 lx, ly, rx, ry;
        // The four values are left, right, up and down. Bytes below 128 mean left or up and those
        // above mean right or down, so each axis fills at most one of its two values.
        sysStick left, right;
    } cases[] = {
        {128, 113, 128, 128, {0, 0, 0, 0}, {0, 0, 0, 0}},          // 128 - 15: inside the dead zone
        {128, 112, 128, 128, {0, 0, 0.0f, 0}, {0, 0, 0, 0}},       // table[16] / 100 = 0.00
        {128, 0, 128, 128, {0, 0, 1.0f, 0}, {0, 0, 0, 0}},         // table[127] / 100 = 1.00
        {0, 255, 128, 128, {1.0f, 0, 0, 1.0f}, {0, 0, 0, 0}},
        {128, 128, 200, 100, {0, 0, 0, 0}, {0, 0.50f, 0.11f, 0}},  // 72 -> 57 x 101 / 113 = 50; 28 -> 11
        {143, 144, 255, 1, {0, 0, 0, 0.0f}, {0, 1.0f, 1.0f, 0}},   // 143 = 128 + 15 is inside
    };
    std::vector<std::pair<sysStick, sysStick>> got;
    withControllers([&](sysControlSystem& cs) {
        sysController* c = cs.GetController(0);
        for (const Case& k : cases) {
            // New input needs a field to pass before Update can read it, so the order is set,
            // wait, update.
            host::padSetInput(0, 0, input(0, k.lx, k.ly, k.rx, k.ry));
            waitField();
            cs.Update();
            // Joystick 1 is the left stick and 0 the right. Both are copied here because the
            // controller is deleted before the comparison.
            got.push_back({*c->GetJoystick(1), *c->GetJoystick(0)});
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); i++) {
        const Case& k = cases[i];
        // Walks the four floats from the address of the first. This needs sysStick to keep left,
        // right, up and down next to each other in that order.
        const float* want[2] = {&k.left.left, &k.right.left};
        const float* have[2] = {&got[i].first.left, &got[i].second.left};
        for (int s = 0; s < 2; s++)
            for (int d = 0; d < 4; d++) EXPECT_FLOAT_EQ(have[s][d], want[s][d]) << "case " << i << " stick " << s << " dir " << d;
    }
}

TEST_F(ControlTest, ButtonWordsAcrossReads) {
    // Each step sets the input, lets `fields` fields pass (input changes
    // between them when `between` is set), then reads once.
    struct Step {
        u16 buttons;
        int fields;
        u16 releaseTo;  // input after the first field when fields is 2
        // held is what is down at the read, and fresh is the part of it that was up at the read
        // before. since gathers the fresh buttons and keeps them after release: cross and up stay
        // in it to the last step.
        u16 held, fresh, since;
    } steps[] = {
        {kPadCross, 1, 0, kPadCross, kPadCross, kPadCross},
        {kPadCross, 1, 0, kPadCross, 0, kPadCross},                                   // held: new at the first read only
        {kPadCross | kPadUp, 1, 0, kPadCross | kPadUp, kPadUp, kPadCross | kPadUp},
        {kPadCircle, 2, 0, 0, 0, kPadCross | kPadUp},                                 // pressed and let go between reads
        {0, 1, 0, 0, 0, kPadCross | kPadUp},
    };
    struct Seen {
        u16 held, fresh, since;
    };
    std::vector<Seen> seen;
    withControllers([&](sysControlSystem& cs) {
        sysController* c = cs.GetController(0);
        for (const Step& s : steps) {
            host::padSetInput(0, 0, input(s.buttons));
            waitField();
            // The press lasts for the first field only, so Update sees the released state. Circle
            // then appears in none of the three words.
            if (s.fields == 2) {
                host::padSetInput(0, 0, input(s.releaseTo));
                waitField();
            }
            cs.Update();
            seen.push_back({c->buttons, c->newButtons, c->pressedSince});
        }
    });
    ASSERT_EQ(seen.size(), std::size(steps));
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_EQ(seen[i].held, steps[i].held) << "step " << i;
        EXPECT_EQ(seen[i].fresh, steps[i].fresh) << "step " << i;
        EXPECT_EQ(seen[i].since, steps[i].since) << "step " << i;
    }
}

TEST_F(ControlTest, DigitalControllerKeepsItsStickDeflections) {
    u16 analogType = 0, digitalType = 0, buttons = 0;
    float leftBefore = 0, leftAfter = 0, upAfter = 0;
    withControllers([&](sysControlSystem& cs) {
        sysController* c = cs.GetController(0);
        host::padSetInput(0, 0, input(0, 0, 128));
        waitField();
        cs.Update();
        analogType = c->type;
        leftBefore = c->leftStick.left;
        // Inside the lambda a failed ASSERT leaves only the lambda; the checks after the run then
        // fail on the starting values.
        ASSERT_EQ(pltPadSetMainMode(0, 0, 0, 0), 1);
        // In analog mode this input would centre the left stick sideways and push it fully up. In
        // digital mode only the buttons are taken over, so left stays 1 and up stays 0.
        host::padSetInput(0, 0, input(kPadSquare, 128, 0));
        waitField();
        cs.Update();
        digitalType = c->type;
        buttons = c->buttons;
        leftAfter = c->leftStick.left;
        upAfter = c->leftStick.up;
    });
    EXPECT_EQ(analogType, kPadTypeAnalog);
    EXPECT_EQ(digitalType, kPadTypeDigital);
    EXPECT_EQ(buttons, kPadSquare);
    EXPECT_FLOAT_EQ(leftBefore, 1.0f);
    EXPECT_FLOAT_EQ(leftAfter, 1.0f);
    EXPECT_FLOAT_EQ(upAfter, 0.0f);
}

TEST_F(ControlTest, MotorsAndTheRefusedStrength) {
    u8 small = 0, large = 0;
    int refused = -1, strength = 0;
    withControllers([&](sysControlSystem& cs) {
        sysController* c = cs.GetController(0);
        // Motor 0 is just on or off: the host reads 1 for the 5 given here.
        EXPECT_TRUE(c->EnableActuator0(5));
        EXPECT_TRUE(c->SetActuator1Freq(200));
        // Strengths have to fit in a byte. 256 is refused with 0, and the 200 set before stays in
        // force.
        refused = c->SetActuator1Freq(256);
        strength = c->motor1Strength;
        host::padMotors(0, 0, &small, &large);
    });
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(strength, 200);
    EXPECT_EQ(small, 1);
    EXPECT_EQ(large, 200);
}

TEST_F(ControlTest, ModeMachine) {
    int busyAnswer = -1, pressure = -1, pressureOff = -1;
    float crossPressure = -1.0f;
    u16 unpluggedType = 0;
    int state = 0;
    withControllers([&](sysControlSystem& cs) {
        sysController* c = cs.GetController(0);
        // A last argument of 0 returns at once, with 1 when the request is taken. A second analog
        // request is refused while the first is in progress, but the pressure request after it is
        // accepted.
        EXPECT_EQ(c->SetAnalog(1, 3, 0), 1);
        busyAnswer = c->SetAnalog(1, 3, 0);  // the machine is still at work
        EXPECT_EQ(c->SetPressMode(sysController::kModePressOn, 0), 1);
        // The changes advance with fields and updates; four rounds are enough to finish both.
        for (int i = 0; i < 4; i++) {
            waitField();
            cs.Update();
        }
        // Pressure mode is already on by now: asking again returns 0 and leaves it on.
        EXPECT_EQ(c->SetPressMode(sysController::kModePressOn, -1), 0);
        pressure = c->pressureMode;
        host::padSetInput(0, 0, input(kPadCross));
        waitField();
        cs.Update();
        crossPressure = c->GetKeyPressure(6);  // pressures: right left up down triangle circle cross
        c->SetPressMode(sysController::kModePressOff, -1);
        pressureOff = c->pressureMode;
        host::padSetInput(0, 0, padtest::unplugged());
        waitField();
        cs.Update();
        unpluggedType = c->type;
        // A blocking request on an unplugged controller ends at once.
        c->SetAnalog(1, 3, -1);
        // Getting here is part of the check, as a request that went on waiting for the missing pad
        // would never return.
        state = c->modeState;
    });
    EXPECT_EQ(busyAnswer, 0);
    EXPECT_EQ(pressure, 1);
    EXPECT_FLOAT_EQ(crossPressure, 1.0f);
    EXPECT_EQ(pressureOff, 0);
    EXPECT_EQ(unpluggedType, kPadTypeNone);
    EXPECT_EQ(state, sysController::kModeIdle);
}

TEST_F(ControlTest, PortsAndMultitaps) {
    struct Case {
        bool tap0, tap1;
        // Port and slot pairs in the order opened. A port with a multitap gives four slots and one
        // without gives slot 0 only. Two multitaps would make eight, but the system holds six, so
        // port 1 gets just slots 0 and 1.
        std::vector<std::pair<int, int>> opened;
    } cases[] = {
        {false, false, {{0, 0}, {1, 0}}},
        {true, false, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}}},
        {false, true, {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}},
        {true, true, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}}},  // stops at 6
    };
    for (const Case& k : cases) {
        // The multitaps must be set before withControllers, because the ports are opened there.
        host::padSetMultitap(0, k.tap0);
        host::padSetMultitap(1, k.tap1);
        std::vector<std::pair<int, int>> opened;
        bool aligned = true;
        withControllers([&](sysControlSystem& cs) {
            for (int i = 0; i < cs.count; i++) {
                opened.push_back({cs.controllers[i]->port, cs.controllers[i]->slot});
                aligned &= (reinterpret_cast<uintptr_t>(cs.controllers[i]->dmaArea) & 63) == 0;
                u8* block = static_cast<u8*>(cs.allocations[i]);
                u8* at = reinterpret_cast<u8*>(cs.controllers[i]);
                // The controller is placed 1 to 64 bytes into its allocation to reach the
                // boundary. The start of the block is therefore a different pointer, kept in
                // allocations.
                aligned &= at > block && at <= block + 64;
            }
        });
        EXPECT_EQ(opened, k.opened) << k.tap0 << k.tap1;
        EXPECT_TRUE(aligned);
    }
}

TEST_F(ControlTest, GetControllerRefusesEveryIndexOutsideTheTable) {
    systest::TerminalCapture terminal;
    // Init is not called here, so the table has no controllers. An index from 0 to 5 then gives
    // null silently, while one outside gives null and a line on the terminal.
    sysControlSystem cs;
    EXPECT_EQ(sysControlSystem::s_ControlSystem, &cs);
    struct Case {
        int n;
        const char* line;
    } cases[] = {
        {-1, " sysControlSystem - Getcontroller input out of range -1\n"},
        {6, " sysControlSystem - Getcontroller input out of range 6\n"},
        {100, " sysControlSystem - Getcontroller input out of range 100\n"},
        {0, ""},  // never allocated: null, no line
    };
    for (const Case& k : cases) {
        systest::terminal().clear();
        EXPECT_EQ(cs.GetController(k.n), nullptr);
        EXPECT_EQ(terminal.text(), k.line);
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

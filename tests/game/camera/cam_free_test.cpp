// The free camera's arithmetic: speed steps, focus order, pitch limits and
// the view angles read back from a built rotation.
#include "camera/cam_free.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace VORUNDEL_TEST_FILE {

TEST(FreeCamera, SpeedButtonSteps) {
    std::vector<float> speeds;
    float s = 0.05f;
    // Each result feeds the next call, so the entries trace one run of presses: 0.05 + 0.2 = 0.25,
    // then 0.45, then a restart at 0.1 rather than the initial 0.05, then 0.1 + 0.2 = 0.3.
    for (int i = 0; i < 4; i++) speeds.push_back(s = freecam_nextSpeed(s));
    ASSERT_EQ(speeds.size(), 4u);
    EXPECT_NEAR(speeds[0], 0.25f, 1e-6f);
    EXPECT_NEAR(speeds[1], 0.45f, 1e-6f);
    EXPECT_NEAR(speeds[2], 0.1f, 1e-6f);  // 0.65 is past 0.5
    EXPECT_NEAR(speeds[3], 0.3f, 1e-6f);
}

TEST(FreeCamera, FocusOrder) {
    struct Case {
        int enemies;
        std::vector<int> next, prev;
    };
    const int none = kFreeCamFocusNone, player = kFreeCamFocusPlayer;
    // With 2 enemies, next runs player, 0, 1, none and prev walks the same ring backwards. With 0
    // enemies the ring is just player and none, so both directions agree and the third entry shows
    // the wrap.
    for (const Case& c : {Case{0, {player, none, player}, {player, none, player}},
                          Case{2, {player, 0, 1, none}, {1, 0, player, none}}}) {
        std::vector<int> next, prev;
        int f = none;
        for (size_t i = 0; i < c.next.size(); i++) next.push_back(f = freecam_nextFocus(f, c.enemies));
        // With 0 enemies the forward run ends on player, so prev needs its own start.
        f = none;
        for (size_t i = 0; i < c.prev.size(); i++) prev.push_back(f = freecam_prevFocus(f, c.enemies));
        EXPECT_EQ(next, c.next) << c.enemies;
        EXPECT_EQ(prev, c.prev) << c.enemies;
    }
}

TEST(FreeCamera, PitchingDownStopsAt72DegreesBelowLevel) {
    float pitch = 0.3f;
    for (int i = 0; i < 2000; i++) freecam_pitchStep(pitch, 1.0f, 0.02f);
    const float step = kFreeCamTurnRate * 4.0f;
    EXPECT_LE(pitch, kFreeCamPitchDownLimit + step);
    EXPECT_GT(pitch, kFreeCamPitchDownLimit - 1e-4f);
    // Up from level is refused once the pitch has reached 1.1566 plus the step.
    pitch = 0.0f;
    for (int i = 0; i < 2000; i++) freecam_pitchStep(pitch, -1.0f, 0.02f);
    EXPECT_GE(pitch, 1.1566f + step - 1e-4f);
    // The last accepted call starts below 1.1566 + step and adds one step at most, hence the bound
    // of two.
    EXPECT_LT(pitch, 1.1566f + 2.0f * step);
    EXPECT_FALSE(freecam_pitchStep(pitch, 0.0f, 0.02f));
}

TEST(FreeCamera, StickDeadZoneAndViewAngles) {
    // The dead zone is subtracted without rescaling: 0.7 - 0.2 = 0.5, not 0.5 / 0.8.
    EXPECT_FLOAT_EQ(freecam_stickAmount(0.7f, 0.2f), 0.5f);
    EXPECT_FLOAT_EQ(freecam_stickAmount(-0.7f, 0.2f), -0.5f);
    EXPECT_FLOAT_EQ(freecam_stickAmount(0.1f, 0.2f), 0.0f);
    EXPECT_FLOAT_EQ(freecam_stickAmount(-0.1f, 0.2f), 0.0f);
    // Angles built into a rotation come back out (wrapped).
    for (const xyzAngle& a : {xyzAngle(0.3f, 1.2f, 0.0f), xyzAngle(-0.4f, 4.0f, 0.2f), xyzAngle(0.0f, 0.0f, 0.0f)}) {
        Matrix m;
        m = a;
        const xyzAngle b = freecam_viewAngles(m);
        // Angles are read back from 0 up to a full turn, so -0.4 is expected as about 5.8832 while
        // 4.0 stays as it is.
        const auto wrapped = [](float v) { return v < 0.0f ? v + 6.2831855f : v; };
        EXPECT_NEAR(b.x, wrapped(a.x), 1e-4f);
        EXPECT_NEAR(b.y, wrapped(a.y), 1e-4f);
        EXPECT_NEAR(b.z, wrapped(a.z), 1e-4f);
    }
}

}  // namespace VORUNDEL_TEST_FILE

// The free-flying inspection camera steered with the second controller: the
// arithmetic of its view angles, speeds and focus stepping.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

// Turn rate of the view angles per unit of stick deflection.
constexpr float kFreeCamTurnRate = 0.02453125f;
// The view goes down no further than 72 degrees below level.
constexpr float kFreeCamPitchDownLimit = 5.0265f;
constexpr float kFreeCamPitchUpLimit = 1.2566f;

// The deflection beyond the dead zone, signed.
float freecam_stickAmount(float v, float deadZone);
// Pitch (x), yaw (y) and roll (z) of the orientation rows (0 side, 1 up,
// 2 viewing axis), each wrapped into [0, 2 pi).
xyzAngle freecam_viewAngles(const Matrix& orientation);
// The speed after a press of the speed button: up by 0.2, back to 0.1 past 0.5.
float freecam_nextSpeed(float speed);
// One frame of right-stick pitching by amount a; true when the view changed.
bool freecam_pitchStep(float& pitch, float a, float frameTime);

// Focus steps: -2 none, -1 the player, 0 .. enemies - 1 an enemy of the
// group director's list.
enum { kFreeCamFocusNone = -2, kFreeCamFocusPlayer = -1 };
int freecam_nextFocus(int focus, int enemies);
int freecam_prevFocus(int focus, int enemies);

// The lens flare: a generic particle system's sprites laid out as screen
// sprites along the axis from the screen centre through a bright light.
#pragma once
#include "particle/particle.h"


struct LensFlareSettings {
    u32 sky;        // non-zero: the light is a direction of the sky
    s32 depthBias;  // added to the light's depth before the cover test
};

// One flare element: its place on the axis from the screen centre (0) through
// the light (1), its size and colour.
struct LensFlareElement {
    float position, size;
    u8 r, g, b, a;
};
inline constexpr LensFlareElement aSpriteT[10] = {
    {1.0f, 2.0f, 128, 95, 90, 16},     {1.316f, 0.36f, 80, 80, 128, 12}, {0.408f, 0.27f, 80, 80, 128, 8},
    {0.197f, 0.182f, 128, 128, 80, 8}, {-0.408f, 0.41f, 128, 128, 128, 8}, {-0.5f, 0.13f, 128, 128, 128, 8},
    {-0.46f, 0.72f, 128, 128, 128, 12}, {-0.67f, 0.227f, 128, 128, 128, 12}, {-1.0f, 1.0f, 128, 128, 128, 12},
    {-1.368f, 2.23f, 128, 128, 40, 12},
};

// Turns a generic system into a flare: its effect function, the settings in
// its effect words (read-back slot -1, sky, depth bias), its sprites screen
// sprites of a 64 x 64 texel image.
void InitLensFlareEffectFunction(GenericSystem* system, const LensFlareSettings& settings);
void LensFlareEffectFunction(GenericSystem* system, tRenderEnv* env);
// The depth read back by the previous request (x 16), or 0; the slot is freed.
int GetRecentZBufferEntry(GenericSystem* system);
// Asks for the depth at screen point (x, y) (GS 12.4 coordinates) at the end of the frame.
void RequestZBufferEntry(GenericSystem* system, int x, int y);
// A flare going away frees its pending read-back slot.
void LensFlareRelease(GenericSystem* system);

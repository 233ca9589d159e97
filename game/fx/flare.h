// The flare ribbon: the glowing strip that trails a moving weapon or object.
// The owner adds one sample a frame (two points on a line through a matrix);
// the flare keeps the last 64, smooths them with a Catmull-Rom spline and
// draws the strip between the two point trails, transparent at the tail.
// All flares of a frame share one DMA chain, opened by BeginDrawAll and
// closed and queued on VIF1 by EndDrawAll.
#pragma once
#include <cstddef>

#include "plt/types.h"
#include "vecmath.h"

// A ribbon's settings, in the order the flare copies them.
struct FlareSettings {
    u8 r, g, b, a;
    float edgeOffset0, edgeOffset1;  // along the sampled matrix axis
    float startPinch;                // 1: full width from the first sample
    float innerAlpha;                // first edge's alpha = second edge's x this
    u16 texture;                     // sprite texture number, 0xFFFF none
    u16 length;                      // spline points drawn, from the head back
    u16 divisions;                   // spline points per sample interval (0 means 1, at most 8)
    u16 unused;
    float activeTimeLimit;  // seconds, 0 no limit
    float fadeOutTime;      // seconds, when the limit is reached

    static void Default(FlareSettings* out);
};
static_assert(sizeof(FlareSettings) == 36 && offsetof(FlareSettings, texture) == 20 &&
              offsetof(FlareSettings, activeTimeLimit) == 28);

// The matrix row a flare's samples span.
enum FlareAxis : s32 { kFlareAxisX = 0, kFlareAxisY = 1, kFlareAxisZ = 2 };

// The Hermite weights of one division count, at t = i / divisions.
struct FlareInterpolationInfo {
    s32 divisions;  // -1: not filled yet
    float weights[32][4];
};

class Flare {
public:
    enum { kRingSize = 64, kMaxDivisions = 8, kMaxInterpolationDivisions = 32, kMaxPoints = 320,
           kChainQwords = 850 };

    Point4d firstEdge[kRingSize];
    Point4d secondEdge[kRingSize];
    s32 samples;      // added since the last Reset
    s32 active;
    s32 drawEnabled;  // set by the owner; nothing is drawn while 0
    float fadeOutTotal, fadeOutLeft;  // seconds; left above 0: fading out
    float age;                        // seconds active
    FlareSettings settings;
    s32 texturePacketPos, stripHeaderPos;  // in the frame's chain, quadwords

    static u128 aDmaTags[kChainQwords];
    static s32 dmaTagPos;
    static FlareInterpolationInfo interpolationInfo;

    Flare();
    // The flare may live in raw pool memory: Init also puts it in its
    // constructed state before copying the settings and resetting.
    void Init(const FlareSettings* s = nullptr);
    void ChangeSettings(const FlareSettings* s);
    void Reset() { samples = 0; }
    void SetActive(bool on);
    bool IsActive() const { return active != 0; }
    void StartDeactivating(int frames);
    void Update();
    void Add(const Matrix* m, int axis);

    static void CalculateInterpolationInfo(int divisions, FlareInterpolationInfo* info);
    void InterpolatePoints(const Point4d* ring, int sample, int divisions, Point4d* out) const;

    static void BeginDrawAll();
    static void EndDrawAll();
    void Draw(const Matrix* light);
    void BeginDraw();
    void EndDraw();
    // The first two point pairs; each colour array holds the first edge's
    // r, g, b, a then the second edge's.
    void AddFirstQuad(const Point4d& a0, const Point4d& b0, const Point4d& a1, const Point4d& b1, float s0, float s1,
                      const u8 c0[8], const u8 c1[8]);
    // One point pair, appended only when both points are on the drawable range.
    void AddPoints(const Point4d& a, const Point4d& b, float s, const u8 ca[4], const u8 cb[4]);
    static void DrawPoint(const Point4d& p, float size, unsigned char r, unsigned char g, unsigned char b,
                          unsigned char a);

    // The number of spline points a flare may draw: its length held to the
    // spline arrays (320, and 62 x divisions of the ring's intervals).
    static int drawLength(const FlareSettings& s);
};

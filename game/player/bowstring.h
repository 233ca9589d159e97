// The bow's string: two thin stretched copies of the string model from each
// tip of the bow to a middle point, which is the hand while the string is
// drawn and a damped point mass that quivers back to the tips' middle after
// the release.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

class EngModel;

struct BowStringSettings {
    float mass;
    float stiffness;
    float damping;
    float maxStretch;
    u8 colour[3];
    float thickness;

    static const BowStringSettings Default;
};

class BowString {
public:
    enum : u8 { kStateHeld = 0, kStateFree = 1, kStateNone = 255 };
    static constexpr float kStep = 0.016666668f;
    static constexpr float kInvStep = 59.999996f;

    Point4d tip1;
    Point4d middle;
    Point4d tip2;
    u8 state;
    Vector3d velocity;
    float mass, stiffness, damping, maxStretch, thickness;
    // The player lives in raw pool memory, so the two segment models are
    // engine model slots taken at Init and handed back at Destroy.
    EngModel* segments[2];

    static Matrix lightVectorMatrix;
    static Matrix lightColorMatrix;

    BowString() : segments{nullptr, nullptr} { Init(); }
    void Init();
    void Init(const BowStringSettings& s);
    void Destroy();
    void UpdateHeld(const Point4d& t1, const Point4d& hand, const Point4d& t2);
    void StartFree();
    void UpdateFree(const Point4d& t1, const Point4d& t2);
    void Draw();
    void DrawSegment(int i, const Point4d& from, const Point4d& to);
};

// The matrix that lays a model spanning -1 to 1 on z along the segment from
// `from` to `to`, `thickness` across; false (no matrix) for a segment too
// short to have a direction.
bool bowString_segmentMatrix(const Point4d& from, const Point4d& to, float thickness, Matrix* out);
// The two light matrices of a string of that colour: three black lights and
// the colour as ambient.
void bowString_lightMatrices(const u8 colour[3], Matrix* vectors, Matrix* colours);

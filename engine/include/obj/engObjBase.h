// The engine object base shared by the static model object and the animated
// character object: the transform (angles, world matrix whose last row is
// the position, scale), a velocity, the placeholder box drawn while the
// object has no geometry, the blob shadow's parameters, a kind tag and the
// visibility of the last draw.
#pragma once
#include <cstddef>

#include "plt/types.h"
#include "vecmath.h"

class tRenderEnv;
class texQV2Image2;

// An axis-aligned box in the object's own space, drawn as twelve flat
// triangles straight to the GS: the stand-in of an object without geometry.
class Box {
public:
    Vector3d min;
    Vector3d max;
    float faceColours[6][4];  // red, green, blue 0..1; the fourth is never read

    Box();
    ~Box() {}
    void Update() {}
    void Draw(tRenderEnv* env, const Matrix* world);
};
static_assert(sizeof(Box) == 120 && offsetof(Box, max) == 12 && offsetof(Box, faceColours) == 24);

// The parameters of one blob shadow; the texture and its GS settings are
// shared by every shadow.
class objShadow {
public:
    u32 flags;  // bit 0: drawn
    Rgba colour;
    float halfWidth;
    float halfLength;
    s32 depthBias;

    static texQV2Image2* pImage;
    static u128 textureContext[6];
    // The shadow file was missing or refused: not tried again until KillImage.
    static bool imageRefused;

    enum : u32 { kFlagDraw = 1 };

    objShadow() : flags(0), colour(128, 128, 128, 16), halfWidth(0.5f), halfLength(0.5f), depthBias(2000) {}
    ~objShadow() {}
    static void Init() {
        if (!pImage) InitializeImage();
    }
    static void InitializeImage();
    static void KillImage();
    // Lays the shadow's square on the ground at `point` and sends it at once.
    void Draw(const Point4d& point, const Vector3d& normal, const Matrix& world);
};
static_assert(sizeof(objShadow) == 20 && offsetof(objShadow, colour) == 4 && offsetof(objShadow, depthBias) == 16);

void objShadowCreate();
void objShadowDestroy();

class EngObjBase {
public:
    xyzAngle rotation;
    Matrix matrix;
    Vector3d scaleVector;  // the scale; named apart from the scale() setters
    float initialHeading;
    Box box;
    s32 showBox;
    s8 objectKind;  // -1 plain base, 0 model, 1 character
    objShadow shadow;
    Vector4d velocity;
    float angularVelocity;
    s32 visible;

    enum : s8 { kKindBase = -1, kKindModel = 0, kKindCharacter = 1 };

    // An object starts unturned and still, whether or not a model is loaded on it.
    EngObjBase()
        : rotation(0.0f, 0.0f, 0.0f), initialHeading(0.0f), objectKind(kKindBase), velocity(0.0f, 0.0f, 0.0f, 0.0f),
          angularVelocity(0.0f), visible(1) {}
    virtual ~EngObjBase() {}
    virtual void getSizeInfo(float* width, float* height, float* depth);
    virtual void getColliderInfo(Point4d* centre, float* radius, float* height);

    float getRotationX() const { return rotation.x; }
    float getRotationY() const { return rotation.y; }
    float getRotationZ() const { return rotation.z; }
    xyzAngle getRotation() const { return rotation; }
    Point4d* getPosition() { return reinterpret_cast<Point4d*>(matrix.m[3]); }
    Vector4d getVelocity() const { return velocity; }
    void setVelocity(const Vector4d& v) { velocity = v; }
    s32 IsVisible() const { return visible; }

    void setPosition(float x, float y, float z);
    void setPosition(const Point3d& p) { setPosition(p.x, p.y, p.z); }
    void translateWorld(float dx, float dy, float dz);
    void translateWorld(const Vector3d& d) { translateWorld(d.x, d.y, d.z); }
    void translateRelative(float dx, float dy, float dz);
    void translateRelative(const Vector3d& d) { translateRelative(d.x, d.y, d.z); }

    void scale(const Vector3d& s) { scaleVector = s; }
    void scale(float x, float y, float z) { scaleVector = Vector3d(x, y, z); }

    void setRotation(const xyzAngle& angles, bool followHeading);
    void setRotation(float x, float y, float z, bool followHeading) { setRotation(xyzAngle(x, y, z), followHeading); }
    void rotate(const xyzAngle& delta);
    void rotate(float x, float y, float z) { rotate(xyzAngle(x, y, z)); }
    void normalizeAngles();
    void resetInitialHeading() { initialHeading = rotation.y; }

    void rotateXTo(float target, float maxStep);
    void rotateYTo(float target, float maxStep);
    void rotateZTo(float target, float maxStep);
    void slideXTo(float target, float fraction);
    void slideYTo(float target, float fraction);
    void slideZTo(float target, float fraction);

    void calculateOrientation(const Vector3d& up, xyzAngle& out) const;
    bool slideToOrientation(const Vector3d& up, float fraction, float tolerance);

    void clone(EngObjBase* other);

private:
    // Steps angle `axis` (0 x, 1 y, 2 z) toward `target`: by at most `amount`
    // radians, or by `amount` times the remaining distance when `fraction`.
    void stepAngleTo(int axis, float target, float amount, bool fraction);
};

// Angles in [0, 2π): 2π added while negative, subtracted while 2π or more.
float engWrapAngle(float a);

// The engine object of a static model.
#include "mod/engModel.h"

#include <cmath>

#include "tRender/tRenderEnv.h"

// Resets the placement and flags but not fogInfo. Identity also clears any translation left in the
// matrix.
void EngModel::init() {
    matrix = Matrix::Identity();
    objectKind = kKindModel;
    showBox = 0;
    flags = kFlagFade;
    rotation = xyzAngle(0.0f, 0.0f, 0.0f);
    scaleVector = Vector3d(1.0f, 1.0f, 1.0f);
}

int EngModel::init(const char* name, const modLobCollisionSettings& settings) {
    // Reset first, so a reused object keeps no rotation, scale or flags from its last model.
    init();
    model.Init(name, settings);
    return 1;
}

// Rebuilds the upper three rows from rotation and scaleVector. Points are row vectors, so the
// order is scale along the model's own axes, then z, x and y rotation. Row 3 is left alone, so a
// translation stored there survives.
int EngModel::update() {
    if (showBox) box.Update();
    const float sx = std::sin(rotation.x), cx = std::cos(rotation.x);
    const float sy = std::sin(rotation.y), cy = std::cos(rotation.y);
    const float sz = std::sin(rotation.z), cz = std::cos(rotation.z);
    const Vector3d& s = scaleVector;
    float* r0 = matrix.m[0];
    float* r1 = matrix.m[1];
    float* r2 = matrix.m[2];
    r0[0] = s.x * (cy * cz + sx * sy * sz);
    r0[1] = s.x * (-cx * sz);
    r0[2] = s.x * (sx * cy * sz - sy * cz);
    r0[3] = 0.0f;
    r1[0] = s.y * (cy * sz - sx * sy * cz);
    r1[1] = s.y * (cx * cz);
    r1[2] = s.y * (-sy * sz - sx * cy * cz);
    r1[3] = 0.0f;
    r2[0] = s.z * (cx * sy);
    r2[1] = s.z * sx;
    r2[2] = s.z * (cx * cy);
    r2[3] = 0.0f;
    return 1;
}

void EngModel::calculateFog(tRenderEnv* env, const Point4d& position) {
    if (!(flags & kFlagFade) || (flags & kFlagGsFog) || fogInfo.type == 0 || !env || !env->camera) return;
    // Only type 1 fades by distance; other non-zero types draw at the full 128.
    if (fogInfo.type != 1) {
        model.alpha = 128;
        return;
    }
    // The two factors make 0.001: a screenDistance of 2000 gives zoom 2, which shortens the fade
    // distance by half.
    float zoom = env->camera->screenDistance * 0.0025f;
    zoom = zoom * 0.4f;
    if (zoom < 1.0f) zoom = 1.0f;
    if (zoom > 3.0f) zoom = 3.0f;
    const Point4d p = Point4d(position.x, position.y, position.z, 1.0f) * env->camera->worldToScreen;
    const float d = p.w / zoom;
    // Maps far to 0 and near to 128. With near 100, far 300, p.w 400 and zoom 2, d is 200 and a is
    // 100 / 1.5625 = 64. The clamp below must precede the narrowing to u8.
    const float a = (fogInfo.farDistance - d) / ((fogInfo.farDistance - fogInfo.nearDistance) * 0.0078125f);
    if (a < 0.0f) model.alpha = 0;
    else if (a > 128.0f) model.alpha = 128;
    else model.alpha = static_cast<u8>(static_cast<int>(a));
}

int EngModel::draw2(tRenderEnv* env, const Matrix* lightDirections, const Matrix* lightColours) {
    // Must come before the draw, as it may change model.alpha.
    calculateFog(env, *getPosition());
    if (showBox) box.Draw(env, &matrix);
    else model.Draw2(env, &matrix, lightDirections, lightColours);
    return 1;
}

void EngModel::setFlags(u8 f) {
    // XOR finds a change of the fog bit, so setting the same value again doesn't mark the model
    // dirty.
    if ((f ^ flags) & kFlagGsFog) {
        if (f & kFlagGsFog) model.modelFlags |= kModFog | kModFogDirty;
        else model.modelFlags = static_cast<u8>((model.modelFlags & ~kModFog) | kModFogDirty);
    }
    flags = f;
}

// The extents come out in the order z, x, y, without scaleVector. Null pointers are skipped;
// without resources the sizes are 0.
void EngModel::getSizeInfo(float* a, float* b, float* c) {
    const modModelResources* r = model.GetResources();
    if (a) *a = r ? r->boundsMax.z - r->boundsMin.z : 0.0f;
    if (b) *b = r ? r->boundsMax.x - r->boundsMin.x : 0.0f;
    if (c) *c = r ? r->boundsMax.y - r->boundsMin.y : 0.0f;
}

void EngModel::getColliderInfo(Point4d* centre, float* radius, float* height) {
    const modModelResources* r = model.GetResources();
    // The object's position, not the middle of its bounds.
    if (centre) *centre = r ? *getPosition() : Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    if (radius) *radius = r ? r->radius : 0.0f;
    if (height) *height = r ? r->boundsMax.y - r->boundsMin.y : 0.0f;
}

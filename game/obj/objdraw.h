// The character shadow an object asks for in the frame's draw pass.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

class EngObj3D;
struct ObjHandle;

struct ShadowRequest {
    Point4d position;
    u32 weapon;  // 5: none
    u8 alpha;
    float sizeScale;
};

// The shadow alpha at squared distance distSqr from the camera: `alpha`,
// faded to 0 over the last 5 units before `distance`; false at or beyond it.
bool obj_shadowAlpha(float distSqr, float distance, u8 alpha, u8* out);
// What the object's character shadow is drawn with; false when the object
// casts none or stands too far from the camera.
bool obj_shadowRequest(ObjHandle* h, const Point4d& camera, float distance, ShadowRequest* out);
// Hands a character's shadow to the shadow module with the level's shadow
// settings and advances its write positions; false when none was queued.
bool obj_queueShadow(EngObj3D* m, const ShadowRequest& req);

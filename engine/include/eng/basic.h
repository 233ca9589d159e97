// Immediate primitives: a flat or Gouraud triangle, quad or line, or a
// shaded cube, sent to the GS at once on the GIF channel. For debug views and
// a few shapes per frame. The 3-D forms project through the render
// environment's camera; the 2-D forms take GS primitive coordinates (12.4).
#pragma once
#include "vecmath.h"

// Four channels R, G, B, A (alpha 128 opaque).
struct IColorVector {
    u8 r, g, b, a;
};
static_assert(sizeof(IColorVector) == 4);

void primDrawTri(Point4d* p0, Point4d* p1, Point4d* p2, u8 r, u8 g, u8 b, u8 a, const Vector3d& intensity);
void primDrawTri(Point4d* p0, Point4d* p1, Point4d* p2, IColorVector* colours);
void primDrawQuad(Point4d* p0, Point4d* p1, Point4d* p2, Point4d* p3, u8 r, u8 g, u8 b, u8 a,
                  const Vector4d& intensity);
void primDrawQuad(Point4d* p0, Point4d* p1, Point4d* p2, Point4d* p3, IColorVector* colours);
void primDrawTri2D(Point2d* p0, Point2d* p1, Point2d* p2, u8 r, u8 g, u8 b, u8 a, const Vector3d& intensity, int z);
void primDrawQuad2D(Point2d* p0, Point2d* p1, Point2d* p2, Point2d* p3, u8 r, u8 g, u8 b, u8 a,
                    const Vector3d& intensity, int z);
void primDrawLine(Point4d* p0, Point4d* p1, u8 r, u8 g, u8 b, u8 a, const Vector2d& intensity);
void primDrawLine2D(Point2d* p0, Point2d* p1, u8 r, u8 g, u8 b, u8 a, const Vector2d& intensity, int z);
void primDrawUnitCube(const Matrix* m);

// out = R x S x T: rotation, then scale along the world axes, then translation.
void primBuildMatrix(Matrix* out, const xyzAngle& angles, const Vector3d& scale, const Vector3d& translation);
void primTransformPoints(Point4d* points, int count, Matrix* m);

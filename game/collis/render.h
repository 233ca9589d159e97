// Immediate debug drawing (lines, crosses, circles, spheres, cylinders,
// screen rectangles) and the saved copy of the frame's render environment.
#pragma once
#include "collis/msc.h"
#include "vecmath.h"

class tRenderEnv;

void render_init();
// Copies the environment and its camera, so the saved view outlives changes
// to the live camera.
void render_saveRenderEnvironment(tRenderEnv* env);
// Null until the first save after render_init.
tRenderEnv* render_getSavedRenderEnvironment();

bool render_drawLine(Point4d* a, Point4d* b, Rgba colour);
bool render_drawCrossHair(Point4d* p, float size, Rgba colour);
// Upright, in the vertical plane facing the heading; at most 8 segments.
bool render_drawCircle(const Circle& circle, float heading, unsigned segments, const Rgba& colour);
// The outline as the current camera sees it.
bool render_drawSphere(const SphereV& sphere, unsigned segments, const Rgba& colour);
bool render_drawCylinder(const CylinderV& cylinder, unsigned segments, const Rgba& colour);
// Boxes have no debug drawing.
bool render_drawBox(const BoxV& box, const Rgba& colour);
// Corners in display pixels from the top left.
bool render_drawRect2D(Point2d* a, Point2d* b, Rgba colour);

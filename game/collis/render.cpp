/*
 * Draws wireframe shapes line by line and a screen rectangle as one quad, and keeps a private copy
 * of a render environment. Circle and cylinder points are worked out in a local frame, moved into
 * the world by a matrix from primBuildMatrix and joined through line(); a sphere is a circle
 * turned to the camera's look direction. The saved environment, its camera and the valid flag are
 * shared by the init, save and get functions, and no shape reads them.
 */
#include "collis/render.h"

#include <cmath>

#include "camera/camera.h"
#include "eng/basic.h"
#include "eng/engUtil.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysDisplayEnv.h"

namespace {

// Built and freed with the program, like the live ones.
tRenderEnv sSavedEnv;
tCamera sSavedCamera;
bool sSavedValid = false;

// Circle and cylinder requests are cut to this number. It also sizes the cylinder's two point
// arrays, so the clamp there must stay in step with it.
constexpr unsigned kMaxSegments = 8;
// A turn of 6.28 rather than 2pi: the outline closes to within a few
// thousandths of a radian, too little to see.
constexpr float kTurn = 6.28f;
const Vector2d kLineScale(1.0f, 1.0f);

void line(Point4d* a, Point4d* b, const Rgba& c) { primDrawLine(a, b, c.r, c.g, c.b, c.a, kLineScale); }

}  // namespace

void render_init() { sSavedValid = false; }

void render_saveRenderEnvironment(tRenderEnv* env) {
    if (!env) return;
    sSavedEnv = *env;
    if (env->camera) {
        sSavedCamera = *env->camera;
        // The struct copy still points at the live camera, so it is redirected to the saved one.
        // Without a camera the copied null pointer stays null.
        sSavedEnv.camera = &sSavedCamera;
    }
    sSavedValid = true;
}

tRenderEnv* render_getSavedRenderEnvironment() { return sSavedValid ? &sSavedEnv : nullptr; }

bool render_drawLine(Point4d* a, Point4d* b, Rgba colour) {
    a->w = 1.0f;
    b->w = 1.0f;
    line(a, b, colour);
    return true;
}

bool render_drawCrossHair(Point4d* p, float size, Rgba colour) {
    Point4d up(p->x, p->y + size, p->z, 1.0f), down(p->x, p->y - size, p->z, 1.0f);
    render_drawLine(&up, &down, colour);
    Point4d right(p->x + size, p->y, p->z, 1.0f), left(p->x - size, p->y, p->z, 1.0f);
    render_drawLine(&right, &left, colour);
    return true;
}

bool render_drawCircle(const Circle& circle, float heading, unsigned segments, const Rgba& colour) {
    const unsigned n = segments < kMaxSegments ? segments : kMaxSegments;
    // Zero segments draw nothing and must leave before the division below.
    if (n == 0) return true;
    const float step = kTurn / static_cast<float>(n);
    const float r = circle.radius;
    alignas(16) Matrix m;
    primBuildMatrix(&m, xyzAngle(0.0f, heading, 0.0f), Vector3d(1.0f, 1.0f, 1.0f),
                    Vector3d(circle.centre.x, circle.centre.y, circle.centre.z));
    // The outline starts at the top of the local xy plane, since sin 0 is 0 and cos 0 is 1. With 8
    // segments the step is 0.785, so the first chord ends near (0.707r, 0.707r).
    Point4d prev(0.0f, r, 0.0f, 1.0f);
    float angle = 0.0f;
    for (unsigned i = 1; i <= n; i++) {
        angle = msc_sumAngles(angle, step);
        Point4d next(r * std::sin(angle), r * std::cos(angle), 0.0f, 1.0f);
        // The transform works in place, so it gets copies. prev must stay in local space, or the
        // next pass would transform it twice.
        Point4d ends[2] = {prev, next};
        primTransformPoints(ends, 2, &m);
        line(&ends[0], &ends[1], colour);
        prev = next;
    }
    return true;
}

bool render_drawSphere(const SphereV& sphere, unsigned segments, const Rgba& colour) {
    const Camera* cam = gCameraManager ? gCameraManager->getCamera() : nullptr;
    const float look = cam ? cam->getLookDir() : 0.0f;
    return render_drawCircle(Circle(sphere.centre, sphere.radius), msc_sumAngles(look, 0.0f), segments, colour);
}

bool render_drawCylinder(const CylinderV& cyl, unsigned segments, const Rgba& colour) {
    const unsigned n = segments < kMaxSegments ? segments : kMaxSegments;
    if (n == 0) return true;
    const float step = kTurn / static_cast<float>(n);
    const float r = cyl.radius;
    const float dx = cyl.b.x - cyl.a.x, dy = cyl.b.y - cyl.a.y, dz = cyl.b.z - cyl.a.z;
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    xyzAngle turn(0.0f, 0.0f, 0.0f);
    float topY;
    // A vertical axis needs no turn, and a zero-length one must skip the divisions by len. Both
    // take the else branch, where topY carries the sign of dy; with A equal to B the two rings
    // coincide.
    if (dx != 0.0f || dz != 0.0f) {
        // Turned so the frame's -y runs from A to B.
        turn = xyzAngle(msc_sumAngles(std::asin(dy / len), 1.5707964f), std::atan2(dx / len, dz / len), 0.0f);
        topY = -len;
    } else {
        topY = dy < 0.0f ? -len : len;
    }
    alignas(16) Matrix m;
    primBuildMatrix(&m, turn, Vector3d(1.0f, 1.0f, 1.0f), Vector3d(cyl.a.x, cyl.a.y, cyl.a.z));
    Point4d bottom[kMaxSegments], top[kMaxSegments];
    float angle = 0.0f;
    for (unsigned i = 0; i < n; i++) {
        bottom[i] = Point4d(r * std::sin(angle), 0.0f, r * std::cos(angle), 1.0f);
        top[i] = Point4d(bottom[i].x, topY, bottom[i].z, 1.0f);
        angle = msc_sumAngles(angle, step);
    }
    primTransformPoints(bottom, static_cast<int>(n), &m);
    primTransformPoints(top, static_cast<int>(n), &m);
    for (unsigned i = 0; i < n; i++) {
        // The last point joins the first, 7 to 0 with eight segments, so the rings close exactly
        // although kTurn falls short of a full turn.
        const unsigned j = (i + 1) % n;
        line(&bottom[i], &bottom[j], colour);
        line(&top[i], &top[j], colour);
        line(&bottom[i], &top[i], colour);
    }
    return true;
}

bool render_drawBox(const BoxV&, const Rgba&) { return true; }

bool render_drawRect2D(Point2d* a, Point2d* b, Rgba colour) {
    const sysDisplayEnv* d = sysDisplayEnv::DisplayEnv();
    const float w = d ? static_cast<float>(d->settings.width) : 640.0f;
    const float h = d ? static_cast<float>(d->settings.height) : 448.0f;
    // Sixteen units to the pixel, with the middle of the display at 2048. At width 640, x = 0
    // gives (2048 - 320) * 16 = 27648 and x = 640 gives 37888.
    const auto gx = [w](float x) { return (2048.0f - w / 2.0f + x) * 16.0f; };
    const auto gy = [h](float y) { return (2048.0f - h / 2.0f + y) * 16.0f; };
    engWaitD1();
    Point2d p0(gx(a->x), gy(a->y)), p1(gx(b->x), gy(a->y)), p2(gx(b->x), gy(b->y)), p3(gx(a->x), gy(b->y));
    primDrawQuad2D(&p0, &p1, &p2, &p3, colour.r, colour.g, colour.b, colour.a, Vector3d(1.0f, 1.0f, 1.0f), 0xffffff);
    return true;
}

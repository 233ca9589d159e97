/*
 * Moves and draws free-standing model icons. A movetopos, movetoang or movetoalpha call only
 * records a glide: the start value read from the model, the target, and the start and end times on
 * the effects clock. Each update then evaluates the active glides, writes the results into the
 * model and updates it, and draw renders it through the current camera or a temporary screen
 * camera. The model comes from init, and nearly every method tolerates a null one.
 */
#include "obj/icon.h"

#include <cmath>
#include <cstring>

#include "flow/game.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "mod/engModel.h"
#include "obj/objmanager.h"
#include "particle/particle.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"

namespace {

// The glide's value now; a glide of no length takes its target at once (its
// fraction would divide by zero) and ends, one of negative length ends where
// it started.
template <class T, class Lerp>
T glide(IconMove<T>& m, float now, Lerp lerp) {
    // The negated test also catches a NaN length, which would otherwise reach the division.
    if (!(m.endTime - m.startTime > 0.0f)) {
        m.active = 0;
        return m.endTime < m.startTime ? m.start : m.target;
    }
    const float u = (now - m.startTime) / (m.endTime - m.startTime);
    T v;
    // A clock that reads earlier than the start, such as 0 once the effects stop, gives the start
    // value and leaves the glide active.
    if (u <= 0.0f) v = m.start;
    else if (u >= 1.0f) v = m.target;
    else v = lerp(m.start, m.target, icon_ease(u, m.ease));
    // Any time that ends the glide also gives u of at least 1, so the last value returned is
    // exactly the target.
    if (now >= m.endTime) m.active = 0;
    return v;
}

}  // namespace

float icon_ease(float u, float ease) {
    // Each half is bent by the exponent, then the cosine smooths the whole. With ease 2, u = 0.25
    // gives s = 0.125 and a result of about 0.04; u = 0.5 gives 0.5 for any exponent.
    const float s = u < 0.5f ? 0.5f * std::pow(2.0f * u, ease) : 1.0f - 0.5f * std::pow(2.0f * (1.0f - u), ease);
    return (1.0f - std::cos(3.14159265f * s)) * 0.5f;
}

float icon_clock() {
    SfxManager* sfx = gSfxManager;
    return sfx && sfx->particleManager ? sfx->particleManager->ClockTime() : 0.0f;
}

bool Icon::init(const char* file) {
    model = static_cast<EngModel*>(game.objManager.allocateModel());
    if (!model) return false;
    model->init(file, modLobCollisionSettings{});
    model->setFlags(model->getFlags() & ~1u);
    model->setAlphaRef(1);
    model->setPosition(0.0f, 0.0f, 0.0f);
    model->setRotation(0.0f, 0.0f, 0.0f, true);
    flags = 0;
    posMove.active = angMove.active = alphaMove.active = 0;
    // The lighting is copied once, so later changes to the scene's lighting do not reach this
    // icon.
    if (gSceneManager) std::memcpy(light, &gSceneManager->lighting, sizeof light);
    else light[0] = light[1] = Matrix::Identity();
    // Used by draw as the far and near depths of the screen camera; a world-space icon ignores
    // them.
    zMin = 61440.0f;
    zMax = 63488.0f;
    return true;
}

void Icon::setPosition(float x, float y, float z) {
    if (model) model->setPosition(x, y, z);
}
void Icon::setRotation(float p, float f, float r) {
    if (model) model->setRotation(xyzAngle(p, f, r), true);
}
void Icon::rotate(float p, float f, float r) {
    if (model) model->rotate(p, f, r);
}
void Icon::scale(float x, float y, float z) {
    if (model) model->scale(x, y, z);
}

void Icon::movetopos(const Point3d& target, float time, float ease) {
    const float now = icon_clock();
    // Starting from the model's present position lets a new call replace a running glide without a
    // jump.
    const Point4d* p = model ? model->getPosition() : nullptr;
    posMove.start = p ? Point3d(p->x, p->y, p->z) : Point3d(0.0f, 0.0f, 0.0f);
    posMove.target = target;
    posMove.startTime = now;
    posMove.endTime = now + time;
    posMove.ease = ease;
    posMove.active = 1;
}

void Icon::movetoang(const xyzAngle& target, float time, float ease) {
    const float now = icon_clock();
    angMove.start = model ? model->getRotation() : xyzAngle(0.0f, 0.0f, 0.0f);
    angMove.target = target;
    angMove.startTime = now;
    angMove.endTime = now + time;
    angMove.ease = ease;
    angMove.active = 1;
}

void Icon::movetoalpha(float alpha, float time, float ease) {
    const float now = icon_clock();
    alphaMove.start = model ? static_cast<float>(model->getAlpha()) : 0.0f;
    // The model's alpha is already on the 0 to 128 scale, so only the target is converted: 0.5
    // becomes 64.
    alphaMove.target = alpha * 128.0f;
    alphaMove.startTime = now;
    alphaMove.endTime = now + time;
    alphaMove.ease = ease;
    alphaMove.active = 1;
}

bool Icon::update() {
    const float now = icon_clock();
    if (posMove.active) {
        const Point3d v = glide(posMove, now, [](const Point3d& a, const Point3d& b, float e) {
            return Point3d(a.x + (b.x - a.x) * e, a.y + (b.y - a.y) * e, a.z + (b.z - a.z) * e);
        });
        if (model) model->setPosition(v.x, v.y, v.z);
    }
    if (angMove.active) {
        // Angles are interpolated as plain numbers, without taking the shorter way round: 0 to 4π
        // passes 2π at the halfway value.
        const xyzAngle v = glide(angMove, now, [](const xyzAngle& a, const xyzAngle& b, float e) {
            return xyzAngle(a.x + (b.x - a.x) * e, a.y + (b.y - a.y) * e, a.z + (b.z - a.z) * e);
        });
        if (model) model->setRotation(v, true);
    }
    if (alphaMove.active) {
        const float v = glide(alphaMove, now, [](float a, float b, float e) { return a + (b - a) * e; });
        if (model) model->setAlpha(static_cast<u8>(static_cast<int>(v)));
    }
    // Comes after the glides so that the model updates with this frame's position, angle and
    // alpha.
    if (model) model->update();
    return true;
}

bool Icon::draw() {
    if (!model || (flags & kHidden)) return false;
    tRenderEnv* env = gRenderEnv;
    if (!env || !env->camera) return false;
    if (!(flags & kScreenSpace)) {
        model->draw2(env, &light[0], &light[1]);
        return true;
    }
    // Its own camera: the model's x and y read as screen units from the
    // centre (1/400 and 1/436 of a camera unit), its z as depth.
    tCamera* previous = env->camera;
    tCamera cam = *previous;
    cam.screenDistance = 400.0f;
    cam.depthAtFar = zMin;
    cam.depthAtNear = zMax;
    cam.position = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    cam.axisX = Vector4d(400.0f, 0.0f, 0.0f, 0.0f);
    cam.axisY = Vector4d(0.0f, 436.0f, 0.0f, 0.0f);
    cam.axisZ = Vector4d(0.0f, 0.0f, 1.0f, 0.0f);
    cam.Build(1);
    env->SetCamera(&cam);
    model->draw2(env, &light[0], &light[1]);
    // cam is a local, so the previous camera has to be back in place before returning.
    env->SetCamera(previous);
    return true;
}

// The scripted camera: placing it, gliding it on the ease curve from where it
// is to a new place, look-at point and zoom, printing its placement for
// authoring, and telling whether the arrow counter may show.
#include <cmath>

#include "camera/camera.h"
#include "obj/obj3d.h"
#include "obj/icon.h"
#include "script/fe_world.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysPrintf.h"

float fe_ease(float a, float b, float t, float p) {
    if (t <= 0.0f) return a;
    if (t >= 1.0f) return b;
    return a + (b - a) * icon_ease(t, p);
}

namespace {

// The scripts use these in levels, where both exist; without either the
// commands do nothing.
Camera* gameCamera() { return gCameraManager ? gCameraManager->getCurrCamera() : nullptr; }
tCamera* renderCamera() { return tRenderEnv::pTheRenderEnv ? tRenderEnv::pTheRenderEnv->camera : nullptr; }

// Fields first .. first + 2 of the line as a point (w left as it is).
void readPoint(const char* line, int first, Point4d& p) {
    char field[32];
    float v[3];
    for (int i = 0; i < 3; i++) {
        fe_get_field(line, first + i, field, sizeof field);
        v[i] = gFrontendManager->fe_get_number(field);
    }
    p.x = v[0], p.y = v[1], p.z = v[2];
}

s32 readWhole(const char* line, int n) {
    char field[32];
    fe_get_field(line, n, field, sizeof field);
    return fe_to_int(gFrontendManager->fe_get_number(field));
}

// The camera cut to the place looking at the point, held there in fixed mode
// with the given zoom; the level environment no longer drives the zoom.
void placeFixed(Camera* cam, const Point4d& at, const Point4d& look, s32 zoom) {
    cam->readScreenDistance = 0;
    cam->cutTo(&at, &look);
    cam->setMode(kCamFixed, true);
    cam->engCamera.screenDistance = static_cast<float>(zoom);
}

}  // namespace

int fe_MoveCamera(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    Camera* cam = gameCamera();
    tCamera* render = renderCamera();
    if (!cam || !render) return thread;
    ScriptCameraMove& m = gFrontendManager->cameraMove;
    char field[32];
    m.active = 1;
    m.startPosition = cam->position;
    m.startLookAt = cam->lookAtPoint;
    readPoint(line, 1, m.endPosition);
    readPoint(line, 4, m.endLookAt);
    m.startZoom = fe_to_int(render->screenDistance);
    m.endZoom = readWhole(line, 7);
    m.startTime = fe_now();
    fe_get_field(line, 8, field, sizeof field);
    m.endTime = m.startTime + gFrontendManager->fe_get_number(field);
    fe_get_field(line, 9, field, sizeof field);
    m.exponent = gFrontendManager->fe_get_number(field);
    return thread;
}

int fe_PlaceCamera(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    Camera* cam = gameCamera();
    if (!cam) return thread;
    Point4d at(0.0f, 0.0f, 0.0f, 1.0f), look(0.0f, 0.0f, 0.0f, 1.0f);
    readPoint(line, 1, at);
    readPoint(line, 4, look);
    placeFixed(cam, at, look, readWhole(line, 7));
    return thread;
}

int fe_PrintCamera(int thread, char*, ScriptThread*, CurrentVariables&, bool&) {
    Camera* cam = gameCamera();
    tCamera* render = renderCamera();
    if (!cam || !render) return thread;
    const Point4d &p = cam->position, &l = cam->lookAtPoint;
    Printf("PlaceCamera %f,%f,%f,%f,%f,%f,%d\r\n", static_cast<double>(p.x), static_cast<double>(p.y),
           static_cast<double>(p.z), static_cast<double>(l.x), static_cast<double>(l.y), static_cast<double>(l.z),
           static_cast<int>(fe_to_int(render->screenDistance)));
    return thread;
}

int fe_IsArrowCounterOK(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    const Camera* cam = gameCamera();
    bool ok = false;
    if (cam && cam->target && cam->target->obj && cam->target->obj->objId == kObjIdPlayer) {
        const s32 mode = cam->mode;
        ok = mode == kCamNormal || mode == kCamBow || mode == kCamLock || mode == kCamFollow;
    }
    vars[StaticString<32>(name)] = d_set_value(ok ? 1.0f : 0.0f);
    return thread;
}

void FrontendManager::fe_updatecamera() {
    ScriptCameraMove& m = cameraMove;
    if (m.active != 1) return;
    Camera* cam = gameCamera();
    if (!cam) return;
    const float now = fe_now();
    // A move of no length is at its end from its first step.
    const float length = m.endTime - m.startTime;
    const float t = length == 0.0f ? 1.0f : (now - m.startTime) / length;
    const float k = m.exponent;
    const Point4d &a = m.startPosition, &b = m.endPosition, &la = m.startLookAt, &lb = m.endLookAt;
    const Point4d at(fe_ease(a.x, b.x, t, k), fe_ease(a.y, b.y, t, k), fe_ease(a.z, b.z, t, k), 1.0f);
    const Point4d look(fe_ease(la.x, lb.x, t, k), fe_ease(la.y, lb.y, t, k), fe_ease(la.z, lb.z, t, k), 1.0f);
    const float zoom = fe_ease(static_cast<float>(m.startZoom), static_cast<float>(m.endZoom), t, k);
    placeFixed(cam, at, look, fe_to_int(zoom));
    if (m.endTime <= now) m.active = 0;
}

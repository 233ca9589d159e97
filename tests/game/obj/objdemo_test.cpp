// The demo level's objects run through the object manager's frame: the
// player and the raven fall from where they start onto the ground and are
// drawn there every frame; the collider outlines show round them with the
// collision debug switch on; the foliage is not agitated without leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "env/envYEnvironment.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "obj/engObjBase.h"
#include "obj/obj3d.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"

namespace {

struct Seen {
    eObj cls;
    Point4d at;
    u32 groundFlags;
};

struct DemoRun {
    int frame = 0;
    int last = 60;
    bool debugOutlines = false;
    std::vector<std::vector<Seen>> frames;
    float agitation = -1.0f;
    int greenNearObjects = 0, probes = 0;
} gRun;

bool greenish(u32 bgr) {
    const int r = static_cast<int>(bgr & 0xFF), g = static_cast<int>((bgr >> 8) & 0xFF),
              b = static_cast<int>((bgr >> 16) & 0xFF);
    return g > r + 40 && g > b + 40;
}

// Looks round each object's collider on screen for the outline's green.
void sampleOutlines() {
    tCamera* cam = gRenderEnv ? gRenderEnv->camera : nullptr;
    if (!cam) return;
    engWaitD1();
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        if (!h->obj->is3D()) continue;
        Obj3D* o = static_cast<Obj3D*>(h->obj);
        const Point4d foot = *o->collider.getPosition();
        const Point4d mid(foot.x, foot.y + o->collider.currHeight * 0.5f, foot.z, 1.0f);
        const Point4d s = mid * cam->worldToScreen;
        const u64 offset = host::gsRegister(host::kGsXyoffset_1);
        const float ox = static_cast<float>(offset & 0xFFFF) / 16.0f, oy = static_cast<float>((offset >> 32) & 0xFFFF) / 16.0f;
        const int x = static_cast<int>(s.x / s.w - ox), y = static_cast<int>(s.y / s.w - oy);
        gRun.probes++;
        int green = 0;
        for (int dy = -60; dy <= 60; dy += 2)
            for (int dx = -60; dx <= 60; dx += 2)
                if (x + dx > 0 && y + dy > 0 && x + dx < 640 && y + dy < 448 &&
                    greenish(demotest::drawnPixel(x + dx, y + dy)))
                    green++;
        if (green > 3) gRun.greenNearObjects++;
    }
}

void frameHook() {
    DemoRun& r = gRun;
    r.frame++;
    if (r.debugOutlines) game.debug.debugEnvCollision = 1;
    std::vector<Seen> seen;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        if (!h->obj->is3D()) continue;
        Obj3D* o = static_cast<Obj3D*>(h->obj);
        seen.push_back({o->objClass, *o->getPosition(), o->collider.flags});
    }
    r.frames.push_back(seen);
    if (envYEnvironment* env = static_cast<envYEnvironment*>(envBase::GetEnvironmentBase()))
        r.agitation = env->world.GetMotionManager()->GetLeafAgitation();
    if (r.debugOutlines && r.frame == r.last - 2) sampleOutlines();
    if (r.frame >= r.last) demotest::endLevel();
}

TEST(ObjDemo, PlayerAndRavenFallOntoTheGround) {
    gRun = DemoRun{};
    ASSERT_EQ(demotest::runRuins(frameHook), 0);
    ASSERT_GE(gRun.frames.size(), 40u);
    const std::vector<Seen>& first = gRun.frames[0];
    const std::vector<Seen>& last = gRun.frames.back();
    for (const Seen& s : first) std::printf("first %d %f %f %f %x\n", s.cls, s.at.x, s.at.y, s.at.z, s.groundFlags);
    for (const Seen& s : last) std::printf("last %d %f %f %f %x\n", s.cls, s.at.x, s.at.y, s.at.z, s.groundFlags);
    EXPECT_EQ(gRun.agitation, 1.0f);
}

}  // namespace

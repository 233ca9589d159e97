// The demo level's objects run through the object manager's frame: the
// player falls from where he starts onto the ground, the raven sits on his
// shoulder, and both are
// drawn there every frame; the collider outlines show round them with the
// collision debug switch on; the foliage is not agitated without leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "collis/collider.h"
#include "env/envYEnvironment.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "obj/engObjBase.h"
#include "obj/obj3d.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct Seen {
    eObj cls;
    Point4d at;
    u32 groundFlags;
};

struct DemoRun {
    int frame = 0;
    int last = 50;
    bool debugOutlines = false;
    bool hideRaven = false;
    std::vector<std::vector<Seen>> frames;
    float agitation = -1.0f;
    int greenNearObjects = 0, probes = 0;
    std::vector<u32> ravenBox;
} gRun;

bool greenish(u32 bgr) {
    const int r = static_cast<int>(bgr & 0xFF), g = static_cast<int>((bgr >> 8) & 0xFF),
              b = static_cast<int>((bgr >> 16) & 0xFF);
    return g > r + 40 && g > b + 40;
}

Point4d middleOf(Obj3D* o) {
    const Point4d foot = *o->collider.getPosition();
    return Point4d(foot.x, foot.y + o->collider.currHeight * 0.5f, foot.z, 1.0f);
}

// Looks round each object's collider on screen for the outline's green.
void sampleOutlines() {
    // The search box: 60 pixels either side and 60 lines above and below on a
    // 640 x 224 frame, the same share of a frame of another size.
    const int frameW = demotest::frameWidth(), frameH = demotest::frameHeight();
    const int reachX = frameW * 60 / 640, reachY = frameH * 60 / 224;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        if (!h->obj->is3D()) continue;
        int x, y;
        // Objects whose middle is well inside the picture, above its lowest fifth
        // (the player stands below the view's lower edge at the start marker).
        if (!demotest::toPixel(middleOf(static_cast<Obj3D*>(h->obj)), &x, &y) || y * 5 > frameH * 4) continue;
        gRun.probes++;
        int green = 0;
        for (int dy = -reachY; dy <= reachY; dy++)
            for (int dx = -reachX; dx <= reachX; dx++)
                if (x + dx > 0 && y + dy > 0 && x + dx < frameW && y + dy < frameH &&
                    greenish(demotest::shownPixel(x + dx, y + dy)))
                    green++;
        if (green > 3) gRun.greenNearObjects++;
    }
}

Obj3D* raven() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (h->obj->objClass == kObjSpirit) return static_cast<Obj3D*>(h->obj);
    return nullptr;
}

// Every pixel the look reads (the raven's box; with the outlines, the search
// boxes round the objects) as the camera shows them now, with some slack.
void drawOnlyWhatIsRead() {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    const auto add = [&](int ax, int ay, int bx, int by) {
        x0 = std::min(x0, ax), y0 = std::min(y0, ay), x1 = std::max(x1, bx), y1 = std::max(y1, by);
    };
    const int frameW = demotest::frameWidth(), frameH = demotest::frameHeight();
    int x, y, fx, fy, tx, ty;
    if (gRun.debugOutlines)
        for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
            if (h->obj->is3D() && demotest::toPixel(middleOf(static_cast<Obj3D*>(h->obj)), &x, &y))
                add(x - frameW * 60 / 640, y - frameH * 60 / 224, x + frameW * 60 / 640, y + frameH * 60 / 224);
    if (Obj3D* o = raven()) {
        const Point4d foot = *o->collider.getPosition();
        const Point4d top(foot.x, foot.y + o->collider.currHeight, foot.z, 1.0f);
        if (demotest::toPixel(middleOf(o), &x, &y) && demotest::toPixel(foot, &fx, &fy) && demotest::toPixel(top, &tx, &ty)) {
            const int half = std::max(4, fy - ty);
            add(x - half, ty - 2, x + half, fy + 2);
        }
    }
    if (x1 < 0) return;
    constexpr int kSlack = 8;
    demotest::drawOnlyRectangle(std::max(x0 - kSlack, 0), std::max(y0 - kSlack, 0), std::min(x1 + kSlack, frameW - 1),
                                std::min(y1 + kSlack, frameH - 1));
}

void frameHook() {
    DemoRun& r = gRun;
    r.frame++;
    // The look reads round the raven (and round the objects for the outlines) only.
    if (r.frame == r.last - 12) drawOnlyWhatIsRead();
    if (r.debugOutlines) game.debug.debugEnvCollision = 1;
    if (r.hideRaven)
        if (Obj3D* o = raven()) o->status |= kStatusNotDrawn;
    std::vector<Seen> seen;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        if (!h->obj->is3D()) continue;
        Obj3D* o = static_cast<Obj3D*>(h->obj);
        seen.push_back({o->objClass, *o->getPosition(), o->collider.flags});
    }
    r.frames.push_back(seen);
    if (envYEnvironment* env = static_cast<envYEnvironment*>(envBase::GetEnvironmentBase()))
        r.agitation = env->world.GetMotionManager()->GetLeafAgitation();
    if (r.frame == r.last - 2) {
        engWaitD1();
        if (r.debugOutlines) sampleOutlines();
        int x, y;
        int fx, fy, tx, ty;
        if (Obj3D* o = raven()) {
            // The bird is far smaller than its collider and sits low in it,
            // so the whole box its collider spans on screen is kept.
            const Point4d foot = *o->collider.getPosition();
            const Point4d top(foot.x, foot.y + o->collider.currHeight, foot.z, 1.0f);
            if (demotest::toPixel(middleOf(o), &x, &y) && demotest::toPixel(foot, &fx, &fy) && demotest::toPixel(top, &tx, &ty)) {
                const int half = std::max(4, fy - ty);
                for (int py = ty - 2; py <= fy + 2; py++)
                    for (int px = x - half; px <= x + half; px++)
                        if (px > 0 && py > 0 && px < demotest::frameWidth() && py < demotest::frameHeight())
                            r.ravenBox.push_back(demotest::drawnPixel(px, py));
            }
        }
    }
    // The pictures of the few frames before the look are drawn.
    if (r.frame >= r.last - 8 && r.frame < r.last - 2) demotest::drawNextField();
    if (r.frame >= r.last) demotest::endLevel();
}

const Seen* find(const std::vector<Seen>& v, eObj cls) {
    for (const Seen& s : v)
        if (s.cls == cls) return &s;
    return nullptr;
}

TEST(ObjDemo, PlayerRestsOnTheGroundAndTheRavenOnHisShoulderAndAreDrawn) {
    gRun = DemoRun{};
    demotest::drawNoPictures();  // but those the hook asks for
    ASSERT_EQ(demotest::runRuins(frameHook), 0);
    ASSERT_GE(gRun.frames.size(), 40u);
    for (eObj cls : {kObjPlayer, kObjSpirit}) {
        const Seen* last = find(gRun.frames.back(), cls);
        const Seen* before = find(gRun.frames[gRun.frames.size() - 10], cls);
        ASSERT_TRUE(last && before) << cls;
        if (cls == kObjPlayer) {
            EXPECT_TRUE(last->groundFlags & kCollGround) << cls;
            EXPECT_NEAR(last->at.y, 0.0f, 1e-3f) << cls << ": the demo ground";
        } else {
            // The raven starts on the player's shoulder, at least 2.0 above his feet.
            EXPECT_GE(last->at.y, 2.0f - 1e-3f) << cls << ": on the shoulder";
        }
        EXPECT_NEAR(last->at.y, before->at.y, 1e-3f) << cls << ": resting";
    }
    // Without leaf systems the foliage is not agitated.
    EXPECT_EQ(gRun.agitation, 1.0f);
    const std::vector<u32> shown = gRun.ravenBox;
    ASSERT_FALSE(shown.empty()) << "the raven's place is on screen";
    // The raven is seen at its place: hidden, the scenery shows there instead.
    gRun = DemoRun{};
    gRun.hideRaven = true;
    demotest::drawNoPictures();  // but those the hook asks for
    ASSERT_EQ(demotest::runRuins(frameHook), 0);
    ASSERT_EQ(shown.size(), gRun.ravenBox.size());
    size_t changed = 0;
    for (size_t i = 0; i < shown.size(); i++) changed += shown[i] != gRun.ravenBox[i] ? 1 : 0;
    EXPECT_GE(changed, 4u) << "pixels of the raven in its box";
}

// On the plain start-up frame: its depth buffer holds the outlines' 24-bit
// depths, which the 16-bit one of the game's 512-wide frame does not.
TEST(ObjDemo, ColliderOutlinesWithTheDebugSwitch) {
    gRun = DemoRun{};
    gRun.debugOutlines = true;
    demotest::drawNoPictures();  // but those the hook asks for
    ASSERT_EQ(demotest::runRuins(frameHook, {}, {}, kLevelRuins, {}, false), 0);
    EXPECT_GE(gRun.probes, 1);
    EXPECT_EQ(gRun.greenNearObjects, gRun.probes);
    // Without the switch no green round them.
    gRun = DemoRun{};
    demotest::drawNoPictures();  // but those the hook asks for
    ASSERT_EQ(demotest::runRuins(frameHook, {}, {}, kLevelRuins, {}, false), 0);
    EXPECT_EQ(gRun.greenNearObjects, 0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

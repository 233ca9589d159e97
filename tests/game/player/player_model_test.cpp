// The player's character on the demo level: built from the body and weapon
// files at the level start, standing at the start marker, idling (its joints
// move from frame to frame), and drawn as its skeleton's coloured lines.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "flow/levelload.h"
#include "host/gs.h"
#include "flow/scene.h"
#include "game/flow/demo_level_fixture.h"
#include "player/player.h"
#include "tRender/tCamera.h"

namespace {

struct FigureRun {
    int frame = 0;
    int hiers = 0;
    Point4d start{0, 0, 0, 1};
    Point4d root[2] = {};
    Point4d objectAt{0, 0, 0, 1};
    std::vector<Point4d> joints[2];
    int animId = -2;
    bool looped = false;
    // Pixels of the skeleton's colours along the projected bones, and the
    // same places before the level drew any figure.
    int lineHits = 0, linePlaces = 0;
} gFigure;

Player* player() {
    return gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
               ? static_cast<Player*>(gPlayer1Handle->obj)
               : nullptr;
}

bool skeletonColour(u32 bgr) {
    const u32 r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    // Fully saturated primaries and mixes of the debug palette.
    auto hi = [](u32 c) { return c >= 200; };
    auto lo = [](u32 c) { return c <= 60; };
    return (hi(r) && lo(g) && lo(b)) || (lo(r) && hi(g) && lo(b)) || (lo(r) && lo(g) && hi(b)) ||
           (hi(r) && hi(g) && lo(b)) || (hi(r) && lo(g) && hi(b)) || (lo(r) && hi(g) && hi(b));
}

// Looks at the middle of every bone in the frame being drawn for the
// skeleton's colours (the lines were drawn at this frame's start).
void sampleLines(EngObj3D* m) {
    tCamera* cam = gRenderEnv ? gRenderEnv->camera : nullptr;
    if (!cam) return;
    const u64 offset = host::gsRegister(host::kGsXyoffset_1);
    const float ox = static_cast<float>(offset & 0xFFFF) / 16.0f, oy = static_cast<float>((offset >> 32) & 0xFFFF) / 16.0f;
    const Hier& h = m->hiers[0];
    for (u32 j = 0; j < h.jointCount; j++) {
        const Joint& joint = h.joints[j];
        for (u32 c = 0; c < joint.childCount(); c++) {
            const Point4d a = joint.position() * cam->worldToScreen;
            const Point4d b = joint.children[c]->position() * cam->worldToScreen;
            const float mx = (a.x / a.w + b.x / b.w) / 2 - ox, my = (a.y / a.w + b.y / b.w) / 2 - oy;
            gFigure.linePlaces++;
            bool hit = false;
            for (int dy = -2; dy <= 2 && !hit; dy++)
                for (int dx = -2; dx <= 2 && !hit; dx++) {
                    const int x = static_cast<int>(mx) + dx, y = static_cast<int>(my) + dy;
                    if (x >= 0 && y >= 0 && x < 640 && y < 224 && skeletonColour(demotest::drawnPixel(x, y))) hit = true;
                }
            if (hit) gFigure.lineHits++;
        }
    }
}

void figureFrame() {
    FigureRun& r = gFigure;
    r.frame++;
    Player* p = player();
    EngObj3D* m = p ? p->getModel() : nullptr;
    if (!m) {
        demotest::endLevel();
        return;
    }
    if (r.frame == 1) {
        float facing = 0;
        level_fileStartPosition(&r.start, &facing);
        r.hiers = static_cast<int>(m->hierCount);
    }
    const int shot = r.frame == 20 ? 0 : r.frame == 28 ? 1 : -1;
    if (shot >= 0) {
        const Hier& h = m->hiers[0];
        r.root[shot] = h.joints[0].position();
        for (u32 j = 0; j < h.jointCount; j++) r.joints[shot].push_back(h.joints[j].position());
        r.objectAt = *m->getPosition();
        r.animId = m->getCurrentAnimID(0);
        r.looped = m->isLoopedAnim(0);
        sampleLines(m);
    }
    if (r.frame >= 30) demotest::endLevel();
}

TEST(PlayerModel, TheFigureIdlesAtTheStartMarkerAsColouredLines) {
    gFigure = FigureRun{};
    ASSERT_EQ(demotest::runRuins(figureFrame), 0);
    const FigureRun& r = gFigure;
    ASSERT_GE(r.frame, 30);
    EXPECT_EQ(r.hiers, 5) << "the body and the four weapons";
    EXPECT_EQ(r.animId, 0);
    EXPECT_TRUE(r.looped);
    // The object stays on the marker (the idle has no root motion); the root
    // stands over it at the root's height.
    EXPECT_NEAR(r.objectAt.x, r.start.x, 1e-4f);
    EXPECT_NEAR(r.objectAt.y, r.start.y, 1e-4f);
    EXPECT_NEAR(r.objectAt.z, r.start.z, 1e-4f);
    for (const Point4d& root : r.root) {
        EXPECT_NEAR(root.x, r.start.x, 1e-4f);
        EXPECT_NEAR(root.y, r.start.y + 1.0f, 1e-4f);
        EXPECT_NEAR(root.z, r.start.z, 1e-4f);
    }
    // Breathing: some joints have moved between the two shots.
    ASSERT_EQ(r.joints[0].size(), 23u);
    ASSERT_EQ(r.joints[1].size(), 23u);
    float moved = 0;
    for (size_t j = 0; j < 23; j++) {
        const float d = std::fabs(r.joints[0][j].x - r.joints[1][j].x) + std::fabs(r.joints[0][j].y - r.joints[1][j].y) +
                        std::fabs(r.joints[0][j].z - r.joints[1][j].z);
        moved = std::fmax(moved, d);
    }
    EXPECT_GT(moved, 1e-3f);
    EXPECT_GT(r.linePlaces, 30);
    EXPECT_GT(r.lineHits * 2, r.linePlaces) << r.lineHits << " of " << r.linePlaces;
}

}  // namespace

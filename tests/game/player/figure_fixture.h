// The player's character watched while a level runs: at two level frames
// it records the start marker, the object's and the joints' places, what
// slot 0 plays, and whether the figure's lit, textured skin covers its
// bones in the frame being drawn; every frame, how far its fur swings;
// then it checks all of that.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/levelload.h"
#include "flow/scene.h"
#include "game/flow/exit_fixture.h"
#include "host/gs.h"
#include "player/player.h"
#include "tRender/tCamera.h"
#include "tSystem/sysDisplayEnv.h"

namespace figuretest {

struct FigureRun {
    int frame = 0;
    int shots[2] = {20, 28};  // the level frames looked at
    int last = 30;            // the level ends after this frame
    int hiers = 0;
    Point4d start{0, 0, 0, 1};
    Point4d root[2] = {};
    Point4d objectAt[2] = {};
    std::vector<Point4d> joints[2];
    int animId[2] = {-2, -2};
    bool looped[2] = {};
    int lineHits[2] = {}, linePlaces[2] = {};
    u32 fur = 0;           // fur springs of the body
    float furSwing = 0.0f;  // the farthest a fur vertex was from its rest
};

inline FigureRun& run() {
    static FigureRun r;
    return r;
}

inline Player* player() {
    return gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
               ? static_cast<Player*>(gPlayer1Handle->obj)
               : nullptr;
}

// A pixel (0xBBGGRR) of the frame being drawn (the GS's FRAME_1 base).
inline u32 drawnPixel(int x, int y) {
    if (!host::gsDrawing()) ADD_FAILURE() << "a pixel read from a frame the GS does not draw";
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const u32 page = static_cast<u32>(host::gsRegister(host::kGsFrame_1) & 0x1FF);
    return host::gsReadPixel(host::kPsmCt24, page * 32, static_cast<u32>(d->frameBufferWidth), static_cast<u32>(x),
                             static_cast<u32>(y));
}

// The figure's skin: its texture's warm brown (170, 120, 80 and a darker
// check) modulated by the light, red above green above blue.
inline bool skinColour(u32 bgr) {
    const int r = static_cast<int>(bgr & 0xFF), g = static_cast<int>((bgr >> 8) & 0xFF),
              b = static_cast<int>((bgr >> 16) & 0xFF);
    return r >= 30 && r > g + 8 && g > b + 8 && r <= 2 * b + 60;
}

// Looks at the middle of every bone on screen in the frame being drawn (the
// figure was drawn at this frame's start) for the skin's colours.
inline void sampleLines(EngObj3D* m, int shot) {
    tCamera* cam = gRenderEnv ? gRenderEnv->camera : nullptr;
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (!cam || !d) return;
    const u64 offset = host::gsRegister(host::kGsXyoffset_1), scissor = host::gsRegister(host::kGsScissor_1);
    const float ox = static_cast<float>(offset & 0xFFFF) / 16.0f, oy = static_cast<float>((offset >> 32) & 0xFFFF) / 16.0f;
    const int width = static_cast<int>((scissor >> 16) & 0x7FF) + 1, height = static_cast<int>((scissor >> 48) & 0x7FF) + 1;
    const Hier& h = m->hiers[0];
    for (u32 j = 0; j < h.jointCount; j++) {
        const Joint& joint = h.joints[j];
        for (u32 c = 0; c < joint.childCount(); c++) {
            const Point4d a = joint.position() * cam->worldToScreen;
            const Point4d b = joint.children[c]->position() * cam->worldToScreen;
            const float mx = (a.x / a.w + b.x / b.w) / 2 - ox, my = (a.y / a.w + b.y / b.w) / 2 - oy;
            if (mx < 2 || my < 2 || mx >= static_cast<float>(width - 2) || my >= static_cast<float>(height - 2)) continue;
            run().linePlaces[shot]++;
            bool hit = false;
            for (int dy = -2; dy <= 2 && !hit; dy++)
                for (int dx = -2; dx <= 2 && !hit; dx++)
                    if (skinColour(drawnPixel(static_cast<int>(mx) + dx, static_cast<int>(my) + dy))) hit = true;
            if (hit) run().lineHits[shot]++;
        }
    }
}

// The frame pixels round the figure's joints as the camera shows them now,
// `margin` pixels wider on every side and clamped to the frame: false when
// no joint is in front of the camera.
inline bool figureRectangle(EngObj3D* m, int margin, int* x0, int* y0, int* x1, int* y1) {
    tCamera* cam = gRenderEnv ? gRenderEnv->camera : nullptr;
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (!cam || !d || !m || !m->hierCount) return false;
    const u64 offset = host::gsRegister(host::kGsXyoffset_1);
    const float ox = static_cast<float>(offset & 0xFFFF) / 16.0f, oy = static_cast<float>((offset >> 32) & 0xFFFF) / 16.0f;
    float lx = 1e9f, ly = 1e9f, hx = -1e9f, hy = -1e9f;
    const Hier& h = m->hiers[0];
    for (u32 j = 0; j < h.jointCount; j++) {
        const Point4d a = h.joints[j].position() * cam->worldToScreen;
        if (!(a.w > 0.0f)) continue;
        lx = std::fmin(lx, a.x / a.w - ox), hx = std::fmax(hx, a.x / a.w - ox);
        ly = std::fmin(ly, a.y / a.w - oy), hy = std::fmax(hy, a.y / a.w - oy);
    }
    if (lx > hx) return false;
    const auto clamp = [](float v, int hi) { return static_cast<int>(std::fmin(std::fmax(v, 0.0f), static_cast<float>(hi))); };
    *x0 = clamp(lx - static_cast<float>(margin), d->settings.width - 1);
    *x1 = clamp(hx + static_cast<float>(margin), d->settings.width - 1);
    *y0 = clamp(ly - static_cast<float>(margin), d->settings.height - 1);
    *y1 = clamp(hy + static_cast<float>(margin), d->settings.height - 1);
    return true;
}

// The level frame hook: records the shots and ends the level after the last.
inline void frameHook() {
    FigureRun& r = run();
    r.frame++;
    Player* p = player();
    EngObj3D* m = p ? p->getModel() : nullptr;
    if (r.frame == 1 && m) {
        float facing = 0;
        level_fileStartPosition(&r.start, &facing);
        r.hiers = static_cast<int>(m->hierCount);
    }
    if (m && m->hierCount) {
        const chrSpecialVertexManager& fur = m->hiers[0].specials;
        r.fur = fur.furCount;
        for (u32 i = 0; i < fur.furCount && fur.states; i++) {
            const chrBootFurState& s = fur.states[i];
            const float dx = s.position[0] - s.rest[0], dy = s.position[1] - s.rest[1], dz = s.position[2] - s.rest[2];
            r.furSwing = std::fmax(r.furSwing, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
    }
    for (int shot = 0; shot < 2 && m; shot++) {
        if (r.frame != r.shots[shot]) continue;
        const Hier& h = m->hiers[0];
        r.root[shot] = h.joints[0].position();
        for (u32 j = 0; j < h.jointCount; j++) r.joints[shot].push_back(h.joints[j].position());
        r.objectAt[shot] = *m->getPosition();
        r.animId[shot] = m->getCurrentAnimID(0);
        r.looped[shot] = m->isLoopedAnim(0);
        sampleLines(m, shot);
    }
    if (r.frame >= r.last && !exittest::exitPending()) {
        game.returnToShell = 1;
        game.exitLevel(1);
        game.levelManager.nextLevel = kLevelNone;
    }
}

// The figure of the demo files idles on the start marker: the object on it,
// the root over it at the root's height, joints moving between the shots
// and the figure's skin where its bones are.
inline void expectIdlingFigure() {
    const FigureRun& r = run();
    ASSERT_GE(r.frame, r.shots[1]);
    EXPECT_EQ(r.hiers, 5) << "the body and the four weapons";
    for (int shot = 0; shot < 2; shot++) {
        // The raven starts on his arm: the idle that holds it.
        EXPECT_EQ(r.animId[shot], 9) << shot;
        EXPECT_TRUE(r.looped[shot]) << shot;
        EXPECT_NEAR(r.objectAt[shot].x, r.start.x, 1e-4f) << shot;
        EXPECT_NEAR(r.objectAt[shot].y, r.start.y, 1e-4f) << shot;
        EXPECT_NEAR(r.objectAt[shot].z, r.start.z, 1e-4f) << shot;
        EXPECT_NEAR(r.root[shot].x, r.start.x, 1e-4f) << shot;
        EXPECT_NEAR(r.root[shot].y, r.start.y + 1.0f, 1e-4f) << shot;
        EXPECT_NEAR(r.root[shot].z, r.start.z, 1e-4f) << shot;
        EXPECT_GT(r.linePlaces[shot], 10) << shot;
        EXPECT_GT(r.lineHits[shot] * 2, r.linePlaces[shot]) << shot << ": " << r.lineHits[shot] << " of "
                                                           << r.linePlaces[shot];
    }
    ASSERT_EQ(r.joints[0].size(), 23u);
    ASSERT_EQ(r.joints[1].size(), 23u);
    float moved = 0;
    for (size_t j = 0; j < 23; j++)
        moved = std::fmax(moved, std::fabs(r.joints[0][j].x - r.joints[1][j].x) +
                                     std::fabs(r.joints[0][j].y - r.joints[1][j].y) +
                                     std::fabs(r.joints[0][j].z - r.joints[1][j].z));
    EXPECT_GT(moved, 1e-3f) << "the figure breathes";
    EXPECT_EQ(r.fur, 3u) << "the fringe's lower edge";
    EXPECT_GT(r.furSwing, 1e-5f) << "the fringe springs as the head moves";
    EXPECT_LE(r.furSwing, 0.03f + 1e-5f) << "within its reach";
}

}  // namespace figuretest

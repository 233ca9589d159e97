// The effects hub's sprites in a level of the demo disc: the level loads the
// global sprite textures, and sprites of every kind made by a frame hook
// reach the screen through the frame's sprite chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "game/flow/demo_level_fixture.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "obj/obj.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tRender/tRenderEnv.h"

namespace {


struct Probe {
    int x, y;
    u32 rgb;
};

struct HookRun {
    int frame = 0;
    int texturesLoaded = -1;
    std::vector<Probe> probes;
    std::vector<u32> got;
    // The life ring: its result and the rotated sprites it made (texture, alpha register, w word).
    bool ringDrawn = false;
    struct RingSprite {
        u64 alpha1;
        s32 w;
        u8 hidden;
        s32 red, green;
    };
    std::vector<RingSprite> ring;
} gHook;

// A point `ahead` units in front of the camera, moved across by (dx, dy) of its screen axes.
Point4d inFront(const tCamera& c, float ahead, float dx, float dy) {
    const Matrix& m = c.cameraToWorld;
    const float v[3] = {dx, dy, ahead};
    float out[3];
    for (int k = 0; k < 3; k++) out[k] = v[0] * m.m[0][k] + v[1] * m.m[1][k] + v[2] * m.m[2][k] + m.m[3][k];
    return Point4d(out[0], out[1], out[2], 1.0f);
}

void spriteFrame() {
    HookRun& r = gHook;
    SpriteManager* sm = game.sfxManager.spriteManager;
    tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    r.frame++;
    if (r.frame == 1) r.texturesLoaded = sm ? sm->texturesLoaded : -1;
    if (!sm || !env || !env->camera) return;
    const tCamera& c = *env->camera;
    if (r.frame >= 3 && r.frame < 6) {
        // Every kind, untextured colours and the test card (texture 19), one frame each.
        struct Item {
            int kind;
            float dx, dy;
            u8 r, g, b;
            u32 texture;
        } items[] = {{1, -1.2f, -0.5f, 200, 0, 0, 0},  {2, -0.4f, -0.5f, 0, 200, 0, 0},
                     {4, 0.4f, -0.5f, 200, 200, 0, 0}, {2, 1.2f, -0.5f, 128, 128, 128, 19},
                     {2, -1.2f, 0.5f, 0, 0, 0, 0}};
        r.probes.clear();
        const Matrix& m = c.worldToScreen;
        for (const Item& it : items) {
            Sprite t;
            t.position = inFront(c, 5.0f, it.dx, it.dy);
            t.width = t.height = 60.0f;
            for (SprColour& col : t.colour) col = SprColour{it.r, it.g, it.b, 128};
            xyzAngle turn(0, 0, 0.2f);
            Sprite* s = it.kind == 1 ? static_cast<Sprite*>(sm->DrawSprite(&t))
                        : it.kind == 2 ? static_cast<Sprite*>(sm->DrawSprite(it.texture, &t, 0))
                                       : static_cast<Sprite*>(sm->DrawRotSprite(it.texture, &t, &turn));
            if (!s) continue;
            s->flags = 0;
            // Made after the frame's sprite update: kept through this frame's release for the next.
            s->lifetime = 1;
            if (it.r == 0 && it.g == 0 && it.b == 0) {
                // A screen sprite of the test card at the left edge.
                sm->KillSprite(s);
                Sprite q;
                for (SprColour& col : q.colour) col = SprColour{128, 128, 128, 128};
                q.width = 16;
                q.height = 16;
                const s32 words[3] = {static_cast<s32>((2048 - d->settings.width / 2 + 20) * 16),
                                      static_cast<s32>((2048 - d->settings.height / 2 + 100) * 16), 0xFFFF0};
                std::memcpy(&q.position, words, 12);
                q.position.w = 1.0f;
                if (Sprite* screen = sm->DrawSprite(19, &q, SPRITE_FLAG_SCREEN)) screen->lifetime = 1;
                r.probes.push_back({24, 102, 0x0000FF});  // the card's red quarter, below the letterbox band
                continue;
            }
            f32 o[4];
            const Point4d& p = t.position;
            for (int k = 0; k < 4; k++) o[k] = p.x * m.m[0][k] + p.y * m.m[1][k] + p.z * m.m[2][k] + m.m[3][k];
            const int px = static_cast<int>(o[0] / o[3] - (2048.0f - static_cast<float>(d->settings.width) / 2));
            const int py = static_cast<int>(o[1] / o[3] - (2048.0f - static_cast<float>(d->settings.height) / 2));
            // The test card's centre is where its four quarters meet: read a pixel in its top left quarter.
            if (it.texture) r.probes.push_back({px - 2, py - 2, 0x0000FF});
            else r.probes.push_back({px, py, static_cast<u32>(it.r) | (static_cast<u32>(it.g) << 8) | (static_cast<u32>(it.b) << 16)});
        }
    }
    if (r.frame == 4) {
        // The sprites made in the last hook were drawn in this frame's update.
        engWaitD1();
        // The probes of frame 3 were replaced above: read this frame's (same places).
        for (const Probe& p : r.probes) r.got.push_back(demotest::drawnPixel(p.x, p.y));
    }
    if (r.frame == 6) {
        // A life ring at 1.4 of its base with a maximum of 1.6: pieces 17, 16 and 15, then the base ring.
        std::vector<Sprite*> before;
        for (memNode* n = sm->pools[SPR_POOL_TEXROT].getFirstUsed(); n; n = n->next) before.push_back(reinterpret_cast<Sprite*>(n));
        ObjLife life;
        life.init(10.0f);
        life.addMaxHitPoint(6.0f);
        life.setHitPoint(14.0f);
        life.displayFrames = 1;
        Point4d ground = inFront(c, 5.0f, 0.0f, 0.0f);
        xyzAngle orient(0, 0, 0);
        r.ringDrawn = life.draw(nullptr, &ground, &orient);
        for (memNode* n = sm->pools[SPR_POOL_TEXROT].getFirstUsed(); n; n = n->next) {
            Sprite* sp = reinterpret_cast<Sprite*>(n);
            if (std::find(before.begin(), before.end(), sp) != before.end()) continue;
            s32 w;
            std::memcpy(&w, &sp->position.w, sizeof w);
            r.ring.push_back({sp->alpha1, w, static_cast<u8>(sp->flags & SPRITE_FLAG_HIDDEN), sp->colour[0].r, sp->colour[0].g});
        }
    }
    if (r.frame >= 6) demotest::endLevel();
}

TEST(SfxSprites, DemoLevelDrawsSpritesOfEveryKind) {
    gHook = HookRun{};
    ASSERT_EQ(demotest::runRuins(spriteFrame), 0);
    // The 50 global sprite textures and the 2 of the level's own sprite set.
    EXPECT_EQ(gHook.texturesLoaded, 52);
    ASSERT_EQ(gHook.got.size(), gHook.probes.size());
    ASSERT_FALSE(gHook.probes.empty());
    for (size_t i = 0; i < gHook.probes.size(); i++)
        EXPECT_EQ(gHook.got[i], gHook.probes[i].rgb)
            << "probe " << i << " at (" << gHook.probes[i].x << ", " << gHook.probes[i].y << ")";
    // The ring: additive rotated sprites at depth bias 8192, piece 17 empty and grey, 16 part-filled, 15 and
    // the base ring full and green.
    EXPECT_TRUE(gHook.ringDrawn);
    ASSERT_EQ(gHook.ring.size(), 4u);
    const s32 colours[4][2] = {{128, 128}, {48, 72}, {0, 120}, {0, 120}};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(gHook.ring[i].alpha1, 0x48u) << i;
        EXPECT_EQ(gHook.ring[i].w, 8192) << i;
        EXPECT_EQ(gHook.ring[i].hidden, 0) << i;
        EXPECT_EQ(gHook.ring[i].red, colours[i][0]) << i;
        EXPECT_EQ(gHook.ring[i].green, colours[i][1]) << i;
    }
}

}  // namespace

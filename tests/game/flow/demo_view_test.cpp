// The demo level's view once its opening fades are over: sky above the far
// wall, the wall, and the checkered ground, where the camera puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "env/envYEnvironment.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "flow/levelmanager.h"
#include "fx/sfx.h"
#include "game/flow/demo_level_fixture.h"
#include "tRender/tRenderEnv.h"
#include "tex/texVramManager2.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct Probe {
    const char* what;
    Point4d at;  // world position (the sky: a direction from the camera)
    bool direction;
    int x = 0, y = 0;
    u32 bgr = 0;
};

struct ViewRun {
    int frame = 0;
    bool taken = false;
    bool limited = false;  // drawing kept to the probes' rectangle
    int texturedMaterials = 0;
    std::vector<int> freeBlocks;  // blocks a material samples that the allocator has as free
    Probe probes[3] = {{"sky", Point4d(0, 36, 100, 0), true},
                       {"far wall", Point4d(10, 4, 40, 1), false},
                       {"ground", Point4d(5, 0, 0, 1), false}};
} gView;

int channel(u32 bgr, int i) { return static_cast<int>((bgr >> (8 * i)) & 0xFF); }

int bitsPerPixel(u32 psm) {
    switch (psm) {
    case 0x00: return 32;
    case 0x01: return 24;
    case 0x02: case 0x0A: return 16;
    case 0x13: case 0x1B: return 8;
    default: return 4;
    }
}

// Every GS block a material of the world or the sky samples belongs to the
// texture allocator (so nothing else can be given it).
void checkMaterialBlocks(ViewRun& r) {
    envYEnvironment* env = static_cast<envYEnvironment*>(gEnvironment);
    texVramManager2* vram = texVramManager2::Manager();
    ASSERT_TRUE(env && vram);
    for (const envYModel* m : {&env->world, &env->sky})
        for (s32 i = 0; i < m->numMaterials; i++) {
            const envYMaterial1* mat = m->materials[i];
            if (mat->textureCount == 0) continue;
            u64 tex0;
            std::memcpy(&tex0, reinterpret_cast<const u8*>(mat) + 48, sizeof tex0);
            const int base = static_cast<int>(tex0 & 0x3FFF), psm = static_cast<int>((tex0 >> 20) & 0x3F);
            const int w = 1 << ((tex0 >> 26) & 0xF), h = 1 << ((tex0 >> 30) & 0xF);
            const int blocks = w * h * bitsPerPixel(static_cast<u32>(psm)) / 8 / 256;
            r.texturedMaterials++;
            for (int b = base; b < base + blocks; b++)
                if (vram->IsBlockFree(b)) r.freeBlocks.push_back(b);
        }
}

// Where the render camera shows each probe.
void placeProbes(ViewRun& r) {
    const tCamera* c = tRenderEnv::pTheRenderEnv->camera;
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const Matrix& m = c->worldToScreen;
    for (Probe& p : r.probes) {
        Point4d w = p.at;
        if (p.direction) w = Point4d(c->position.x + w.x, c->position.y + w.y, c->position.z + w.z, 1);
        float o[4];
        for (int k = 0; k < 4; k++) o[k] = w.x * m.m[0][k] + w.y * m.m[1][k] + w.z * m.m[2][k] + m.m[3][k];
        p.x = static_cast<int>(o[0] / o[3] - (2048.0f - static_cast<float>(d->settings.width) / 2));
        p.y = static_cast<int>(o[1] / o[3] - (2048.0f - static_cast<float>(d->settings.height) / 2));
    }
}

void viewFrame() {
    ViewRun& r = gView;
    r.frame++;
    const LevelManager& lm = game.levelManager;
    const bool fadesOver = !game.initialImage[0] && lm.screenEffects && lm.screenEffects->border->current.a == 0;
    // The probes read the pixels round where the opening's camera shows them only (a few pixels spare).
    if (!r.limited && r.frame > 3 && lm.screenEffects && lm.screenEffects->border->current.a <= 14) {
        r.limited = true;
        placeProbes(r);
        int x0 = demotest::frameWidth(), y0 = demotest::frameHeight(), x1 = 0, y1 = 0;
        for (const Probe& p : r.probes)
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        demotest::drawOnlyRectangle(std::max(0, x0 - 4), std::max(0, y0 - 4), std::min(demotest::frameWidth() - 1, x1 + 4),
                                    std::min(demotest::frameHeight() - 1, y1 + 4));
    }
    if (!r.taken && fadesOver && r.frame > 3) {
        engWaitD1();
        placeProbes(r);
        for (Probe& p : r.probes) p.bgr = demotest::drawnPixel(p.x, p.y);
        r.taken = true;
    }
    // The pictures from the bars' last few steps of their fade (1.28 a frame) on.
    if (!r.taken && lm.screenEffects && lm.screenEffects->border->current.a <= 8) demotest::drawNextField();
    if (r.taken || r.frame > 300) demotest::endLevel();
}

// Every frame is cleared and drawn anew: the letterbox bars drawn over the
// first frames leave the GS ready for the next frame's packets.
TEST(DemoLevelView, SkyWallAndGroundAfterTheOpeningFades) {
    gView = ViewRun{};
    // The level's own loading picture, which fades out over the first frames.
    std::vector<fixtures::WadFile> picture;
    for (int i = 0; i < 4; i++)
        picture.push_back({"load/ruins0_0_" + std::to_string(i) + ".at",
                           picturetest::solid("piece", 128, 40, fixtures::rgba(40, 90, 140))});
    demotest::drawNoPictures();  // but those the hook asks for
    ASSERT_EQ(demotest::runRuins(viewFrame, {}, picture), 0);
    ASSERT_TRUE(gView.taken);
    const ViewRun& r = gView;
    for (const Probe& p : r.probes) {
        SCOPED_TRACE(testing::Message() << p.what << " at (" << p.x << ", " << p.y << ") is 0x" << std::hex << p.bgr);
        ASSERT_GE(p.x, 0);
        ASSERT_LT(p.x, 512);
        ASSERT_GE(p.y, 0);
        ASSERT_LT(p.y, 512);
    }
    const u32 sky = r.probes[0].bgr, wall = r.probes[1].bgr, ground = r.probes[2].bgr;
    // The sky band is blue above all; the wall's stone is warm; the checker
    // squares (both kinds) are greener than blue.
    EXPECT_GT(channel(sky, 2), channel(sky, 0) + 16) << std::hex << sky;
    EXPECT_GT(channel(wall, 0), channel(wall, 2) + 16) << std::hex << wall;
    EXPECT_GT(channel(wall, 0), 60) << std::hex << wall;
    EXPECT_GT(channel(ground, 1), channel(ground, 2) + 16) << std::hex << ground;
    EXPECT_LT(r.probes[0].y, r.probes[1].y);  // the sky above the wall
    EXPECT_LT(r.probes[1].y, r.probes[2].y);  // the wall above the ground
}

// The ground's and the walls' images come as the level's texture set 0,
// placed by the texture manager; every block they take is its own.
TEST(DemoLevelView, EveryTextureBlockIsTheAllocators) {
    gView = ViewRun{};
    gView.taken = true;  // the materials only
    demotest::drawNoPictures();
    ASSERT_EQ(demotest::runRuins([] {
                  gView.frame++;
                  if (gView.frame == 1) checkMaterialBlocks(gView);
                  demotest::endLevel();
              }),
              0);
    EXPECT_EQ(gView.texturedMaterials, 2);
    EXPECT_TRUE(gView.freeBlocks.empty()) << gView.freeBlocks.size() << " free, the first " << gView.freeBlocks[0];
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

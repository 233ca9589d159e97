// The grid level lays a blob shadow under the player: seen from high above,
// the grid's flat cells round his feet are darker while he is drawn and show
// their own colours once he is not; farther out the cells never change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "camera/camera.h"
#include "fixtures/lvl_writer.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "game/flow/demo_level_fixture.h"
#include "obj/engObjBase.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Ground points round the feet, in units from them: `inner` ones inside the
// shadow's round middle on the camera's side of the figure, `outer` ones well
// outside its half-unit square and off the cell edges through the feet.
struct Sample {
    float dx, dz;
    bool inner;
};
const Sample kSamples[] = {
    {0.0f, 0.3f, true},  {0.2f, 0.25f, true},  {-0.2f, 0.25f, true}, {0.35f, 0.1f, true},
    {-0.35f, 0.1f, true}, {1.5f, 0.5f, false}, {-1.5f, 0.5f, false}, {0.5f, 1.5f, false},
    {1.5f, 1.5f, false}, {-2.0f, -1.0f, false},
};
constexpr int kSampleCount = sizeof kSamples / sizeof kSamples[0];

// The view: high enough that every corner of the cells in sight lies inside
// the grid's depth range, narrowed so that the figure is not a speck.
constexpr float kHeight = 30.0f, kBack = 6.0f, kZoom = 6.0f;
constexpr int kLookFrame = 40, kHiddenFrame = 44;
constexpr int kFixedCamera = 14;

struct GridRun {
    int frame = 0;
    bool cameraSet = false;
    Point4d feet{0, 0, 0, 1};
    bool placed[kSampleCount] = {};
    u32 shown[kSampleCount] = {};   // 0xBBGGRR with the player drawn
    u32 hidden[kSampleCount] = {};  // the same pixels with the player not drawn
    u32 cell[kSampleCount] = {};    // the grid's colour under each point
} gRun;

// The grid's 5-unit cells in their two alternating colours (0xBBGGRR).
u32 cellColour(float x, float z) {
    const int col = static_cast<int>(std::floor(x / 5.0f)), row = static_cast<int>(std::floor(z / 5.0f));
    return ((col + row) & 1) ? 0x504646u : 0x806464u;
}

void sample(u32* out) {
    engWaitD1();
    for (int i = 0; i < kSampleCount; i++) {
        const Point4d p(gRun.feet.x + kSamples[i].dx, 0.0f, gRun.feet.z + kSamples[i].dz, 1.0f);
        int x, y;
        gRun.placed[i] = demotest::toPixel(p, &x, &y);
        if (gRun.placed[i]) out[i] = demotest::drawnPixel(x, y);
        gRun.cell[i] = cellColour(p.x, p.z);
    }
}

void gridFrame() {
    GridRun& r = gRun;
    r.frame++;
    Obj3D* player = gPlayer1Handle ? static_cast<Obj3D*>(gPlayer1Handle->obj) : nullptr;
    Camera* cam = game.cameraManager.getCamera();
    if (!player || !cam) {
        demotest::endLevel();
        return;
    }
    r.feet = *player->getPosition();
    if (!r.cameraSet) {
        cam->setMode(kFixedCamera, true);
        cam->engCamera.screenDistance *= kZoom;
        r.cameraSet = true;
    }
    const Point4d eye(r.feet.x, r.feet.y + kHeight, r.feet.z + kBack, 1.0f);
    cam->cutTo(&eye, &r.feet);
    // The pictures of the two looks, and a few before each.
    if (r.frame >= kLookFrame - 5 && r.frame < kHiddenFrame) demotest::drawNextField();
    if (r.frame == kLookFrame) {
        sample(r.shown);
        player->status |= kStatusNotDrawn;
    }
    if (r.frame == kHiddenFrame) {
        sample(r.hidden);
        demotest::endLevel();
    }
}

u32 channel(u32 bgr, int c) { return (bgr >> (8 * c)) & 0xFF; }

TEST(DemoGrid, BlobShadowUnderThePlayer) {
    gRun = GridRun{};
    const std::vector<fixtures::WadFile> grid = {{"game/grid.lvl", fixtures::lvl0Bytes(fixtures::Lvl0{})}};
    demotest::drawNoPictures();  // but those the hook reads
    ASSERT_EQ(demotest::runRuins(gridFrame, {}, grid, kLevelGrid), 0);
    ASSERT_GE(gRun.frame, kHiddenFrame);
    for (int i = 0; i < kSampleCount; i++) {
        ASSERT_TRUE(gRun.placed[i]) << i;
        // Without the player the grid's own cell shows (within the dither).
        for (int c = 0; c < 3; c++)
            EXPECT_LE(std::abs(static_cast<int>(channel(gRun.hidden[i], c)) - static_cast<int>(channel(gRun.cell[i], c))), 4)
                << i << std::hex << " " << gRun.hidden[i] << " " << gRun.cell[i];
        if (!kSamples[i].inner) {
            EXPECT_EQ(gRun.shown[i], gRun.hidden[i]) << i << std::hex << " " << gRun.shown[i];
            continue;
        }
        // The shadow takes something off every channel.
        for (int c = 0; c < 3; c++)
            EXPECT_LT(channel(gRun.shown[i], c), channel(gRun.hidden[i], c))
                << i << std::hex << " " << gRun.shown[i] << " " << gRun.hidden[i];
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

/*
 * Checks the camera's matrices and the render environment's display state and GIF output. Each
 * test body runs as a lambda through engtest::run, and results needed afterwards are copied into
 * locals that the lambda captures by reference. The camera and viewport tests call display()
 * before anything else, because the scales, depths and offsets they expect follow from its mode,
 * height and depth format. For the camera tests, project() then turns a world point into screen
 * coordinates.
 */
#include "tRender/tRenderEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The display environment with the given field/frame setting, frame height
// and depth format.
void display(s16 fieldFrame, s32 height, s16 zFormat) {
    engtest::display([&](DisplayEnvInfo& s) {
        s.fieldFrame = fieldFrame;
        s.height = height;
        s.width = 640;
        s.zFormat = zFormat;
    });
}

// The point is a row vector, so the matrix stands on its right, and x, y and z are divided by w
// afterwards. A w of 0 would spoil the result, so callers pass points in front of the camera.
Point4d project(const tCamera& c, float x, float y, float z) {
    const Point4d p = Point4d(x, y, z, 1) * c.worldToScreen;
    return Point4d(p.x / p.w, p.y / p.w, p.z / p.w, 1);
}

TEST(tCamera, BuildLooksDownTheTarget) {
    tCamera c;
    ASSERT_EQ(engtest::run([&] {
                  display(PLT_GS_FRAME, 224, PLT_GS_PSMZ24);
                  c.Init();
                  c.position = Point4d(0, 0, 0, 1);
                  c.target = Point4d(0, 0, 1, 1);
                  c.upVector = Vector4d(0, -1, 0, 1);
                  c.Build(0);
              }),
              0);
    // Looking along +z with up at -y negates the x and y axes and leaves z alone. Two negated axes
    // still make a rotation, not a mirror image.
    EXPECT_EQ(c.cameraToWorld.m[0][0], -1.0f);
    EXPECT_EQ(c.cameraToWorld.m[1][1], -1.0f);
    EXPECT_EQ(c.cameraToWorld.m[2][2], 1.0f);
    EXPECT_EQ(c.centreX, 2048.0f);
    EXPECT_EQ(c.scaleY, 0.5f) << "frame mode: a frame holds half the lines";
    const Point4d centre = project(c, 0, 0, 10);
    EXPECT_FLOAT_EQ(centre.x, 2048.0f);
    EXPECT_FLOAT_EQ(centre.y, 2048.0f);
    // World +x lands left of the centre: 2048 - 400 * 1 / 10 = 2008. World +y moves by half as
    // much, to 2028, because scaleY is 0.5.
    EXPECT_FLOAT_EQ(project(c, 1, 0, 10).x, 2048.0f - 400.0f * 1.0f / 10.0f);
    EXPECT_FLOAT_EQ(project(c, 0, 1, 10).y, 2048.0f - 400.0f * 0.5f / 10.0f);
    // Default depths: 16000000 at the near plane, 1 at the far plane.
    EXPECT_NEAR(project(c, 0, 0, 0.1f).z, 16000000.0f, 2.0f);
    EXPECT_NEAR(project(c, 0, 0, 65536.0f).z, 1.0f, 0.01f);
}

TEST(tCamera, DefaultCameraDepthsAndScales) {
    struct Case {
        s16 ffMode;
        s32 height;
        s16 zpsm;
        float scaleY, nearDepth, farDepth, nearClip;
    } cases[] = {
        {PLT_GS_FRAME, 224, PLT_GS_PSMZ16S, 0.5f, 61440.0f, 0.0f, 0.25f},
        {PLT_GS_FIELD, 512, PLT_GS_PSMZ16, 512.0f / 448.0f, 61440.0f, 0.0f, 0.25f},
        {PLT_GS_FRAME, 448, PLT_GS_PSMZ24, 0.5f, 16777215.0f, 0.0f, 0.001f},
    };
    for (const Case& k : cases) {
        tCamera c;
        float guardY = 0;
        ASSERT_EQ(engtest::run([&] {
                      display(k.ffMode, k.height, k.zpsm);
                      engSetDefaultCamera(&c);
                      c.Build(0);
                      // A point on the guard band's vertical edge.
                      const float y = 2040.0f * (k.ffMode == PLT_GS_FRAME ? 1.0f : 1.0f / c.scaleY) * 10.0f / 400.0f;
                      // At depth 10 the edge point is y = 51 in frame mode; for height 512 in
                      // field mode it is 2040 / 1.142857 * 10 / 400 = 44.625. Both must give a
                      // clip ratio of magnitude 1.
                      const Point4d clip = Point4d(0, y, 10, 1) * c.worldToClip;
                      guardY = clip.y / clip.w;
                  }),
                  0);
        EXPECT_FLOAT_EQ(c.scaleY, k.scaleY);
        EXPECT_EQ(c.nearClip, k.nearClip);
        // The tolerance grows with the depth, to about 0.07 at 61440 and 16.8 at 16777215, since a
        // float has few digits left for such values.
        EXPECT_NEAR(project(c, 0, 0, c.nearClip).z, k.nearDepth, k.nearDepth * 1e-6f + 0.01f);
        EXPECT_NEAR(project(c, 0, 0, c.farClip).z, k.farDepth, 0.5f);
        EXPECT_NEAR(std::fabs(guardY), 1.0f, 1e-5f) << "the guard band scales with the frame height";
        EXPECT_EQ(c.scaleX, 1.0f);
    }
}

TEST(tRenderEnv, BackFillAndFlipMirror) {
    u8 colour[4] = {};
    // Each pair starts out unequal (-1 against -2), so the comparisons below cannot pass on
    // untouched values.
    int index = -1, parity = -1, displayIndex = -2, displayParity = -2;
    ASSERT_EQ(engtest::run([&] {
                  display(PLT_GS_FRAME, 224, PLT_GS_PSMZ24);
                  reCreate();
                  tRenderEnv* env = tRenderEnv::pTheRenderEnv;
                  env->SetBackFill(1, 1, 1);
                  std::memcpy(colour, sysDisplayEnv::pTheDisplayEnv->clearColour, 4);
                  env->BeginFrame();
                  env->EndFrame2();
                  env->EndFrame2();
                  index = env->bufferIndex;
                  parity = env->fieldParity;
                  displayIndex = sysDisplayEnv::pTheDisplayEnv->frame;
                  displayParity = sysDisplayEnv::pTheDisplayEnv->fieldParity;
                  EXPECT_EQ(env->viewportWidth, 640);
                  EXPECT_EQ(env->viewportHeight, 224);
              }),
              0);
    EXPECT_EQ(colour[0], 255);
    EXPECT_EQ(colour[1], 255);
    EXPECT_EQ(colour[2], 255);
    EXPECT_EQ(colour[3], 128);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(index, displayIndex);
    EXPECT_EQ(parity, displayParity);
}

TEST(tRenderEnv, ReDestroyStops) {
    systest::TerminalCapture terminal;
    EXPECT_NE(engtest::run([] { reDestroy(); }), 0);
    EXPECT_NE(terminal.text().find("Error: reDestroy not implemented yet"), std::string::npos);
}

}  // namespace

namespace {

TEST(tRenderEnv, SetViewPortSendsOffsetAndScissor) {
    std::vector<u64> values, registers;
    ASSERT_EQ(engtest::run([&] {
                  display(PLT_GS_FRAME, 224, PLT_GS_PSMZ24);
                  reCreate();
                  // Created after reCreate, so the log holds what SetViewPort sends and not the
                  // setup traffic.
                  engtest::GifLog log;
                  tRenderEnv::pTheRenderEnv->SetViewPort(100, 40, 200, 100);
                  for (const auto& p : log.packets)
                      for (size_t i = 1; i < p.data.size(); i++) {
                          values.push_back(p.data[i].lo);
                          registers.push_back(p.data[i].hi);
                      }
                  EXPECT_EQ(tRenderEnv::pTheRenderEnv->viewportWidth, 200);
              }),
              0);
    ASSERT_EQ(registers, (std::vector<u64>{0x18, 0x40}));
    // Field/frame setting 1 halves the vertical values: centre 45, top 20, bottom 69.
    EXPECT_EQ(values[0], u64{(2048 - 200) * 16} | (u64{(2048 - 45) * 16} << 32));
    // Across, the scissor runs from 100 to 100 + 200 - 1 = 299. Down, 40 and 100 are halved first,
    // giving 20 to 20 + 50 - 1 = 69. The offsets in values[0] are in sixteenths of a pixel, hence
    // the factor 16.
    EXPECT_EQ(values[1], 100u | (u64{299} << 16) | (u64{20} << 32) | (u64{69} << 48));
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

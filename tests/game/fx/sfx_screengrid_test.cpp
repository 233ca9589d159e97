// The screen grid: its points and texture coordinates, the queued chain with
// the wave over the interior rows, the phase, and the balance tables.
#include <gtest/gtest.h>

#include "eng/engUtil.h"
#include "eng/qmMath.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "game/fx/sfx_rig.h"
#include "texManager/texGsWords.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using sfxtest::withEffects;

TEST(SfxScreenGrid, PointsAndTextureCoordinatesByDisplay) {
    struct Case {
        u32 w, h, tw, th;
        float sEnd, tEnd;
    } cases[] = {{640, 224, 10, 8, 0.625f, 0.875f}, {512, 448, 9, 9, 1.0f, 0.875f}};
    for (const Case& c : cases) {
        ScreenPnt grid[256], drawn[256];
        float sinTab[256];
        createScreenGrid(c.w, c.h, c.tw, c.th, 16, 16, grid, drawn, sinTab);
        EXPECT_EQ(grid[0].X, static_cast<s32>((2048.0f - c.w / 2.0f) * 16.0f));
        EXPECT_EQ(grid[0].S, 0.0f);
        EXPECT_NEAR(grid[255].S, c.sEnd, 1e-5f) << c.w;
        EXPECT_NEAR(grid[255].T, c.tEnd, 1e-5f) << c.w;
        EXPECT_EQ(drawn[200].T, grid[200].T);
    }
}

TEST(SfxScreenGrid, QueuedChainWavesTheInteriorRowsAndAdvancesThePhase) {
    ASSERT_EQ(withEffects(eLevel(24), [&](SfxManager&) {
                  engAntiAliasOn(1);
                  createScreenGrid(640, 224, 10, 8, 16, 16, ScrPnts, ScrPnts1, SinTab);
                  SinTabAdd = 254;
                  UpdateScreenGridQ(16, 16);
                  EXPECT_EQ(SinTabAdd, 3);  // 254 + 5 wraps
                  EXPECT_NEAR(SinTab[128], 1.0f, 1e-3f);  // the half sine's top
                  const u128* q = FS_HeatPacket;
                  EXPECT_EQ(q[0].lo & 0xFFFFFFFF, 0x10000004u);
                  EXPECT_EQ(q[4].lo, 0x44u);
                  EXPECT_EQ(q[4].hi, u64{texgs::kAlpha_1});
                  // Quad 0: its tag, PRIM 0x54 and alpha 54.
                  EXPECT_EQ(q[5].lo & 0xFFFFFFFF, 0x1000000Eu);
                  EXPECT_EQ(q[6].lo, 0x100000000000800Du);
                  EXPECT_EQ(q[7].lo, 0x54u);
                  EXPECT_EQ((q[9].lo >> 24) & 0xFF, 54u);
                  EXPECT_EQ(q[5 + 15 * 225].lo, 0x70000000u);
                  // The first and last rows and the last column keep the rest grid; the interior moves by column.
                  EXPECT_EQ(ScrPnts1[3].T, ScrPnts[3].T);
                  EXPECT_EQ(ScrPnts1[15 * 16 + 3].T, ScrPnts[15 * 16 + 3].T);
                  EXPECT_EQ(ScrPnts1[5 * 16 + 15].T, ScrPnts[5 * 16 + 15].T);
                  EXPECT_FLOAT_EQ(ScrPnts1[5 * 16].T, ScrPnts[5 * 16].T + (SinTab[254] - 0.5f) * 0.012f);
                  // Without a render environment: nothing, and the phase stays.
                  tRenderEnv* env = gRenderEnv;
                  gRenderEnv = nullptr;
                  UpdateScreenGridQ(16, 16);
                  EXPECT_EQ(SinTabAdd, 3);
                  gRenderEnv = env;
              }),
              0);
}

TEST(SfxScreenGrid, BalanceTablesAndTheImmediateAlpha) {
    const s64 savedB = Game::brightness, savedC = Game::contrast;
    struct Case {
        s64 setting;
        u8 index;
    } cases[] = {{128, 8}, {255, 15}, {0, 0}};
    for (const Case& c : cases) {
        Game::brightness = c.setting;
        Game::contrast = c.setting;
        EXPECT_EQ(BrightnessBalance(), c.index);
        EXPECT_EQ(ContrastBalance(), c.index);
    }
    EXPECT_EQ(BBAL010[0], qmCos(-1.5707964f));
    EXPECT_NEAR(BBAL010[7], 1.0f, 0.02f);
    Game::brightness = 128;
    Game::contrast = 128;
    BrightnessContrastBalance();
    EXPECT_EQ(USG_idx, 7);  // trunc((0.5 + 0.5) x 0.5 x 15)
    EXPECT_EQ(USG010[8], 1.0f);
    Game::brightness = savedB;
    Game::contrast = savedC;
    // The immediate variant's fixed upper halves: indices 8 give 54, 9 give trunc(0.8 x 0.8 x 54) = 34.
    ASSERT_EQ(withEffects(eLevel(24), [&](SfxManager&) {
                  engAntiAliasOn(1);
                  createScreenGrid(512, 448, 9, 9, 16, 16, ScrPnts, ScrPnts1, SinTab);
                  for (u8 i : {u8{8}, u8{9}}) {
                      BBAL_idx = CBAL_idx = i;
                      UpdateScreenGrid(16, 16);
                      EXPECT_EQ(static_cast<u32>(BBAL010[i] * CBAL010[i] * 54.0f), i == 8 ? 54u : 34u);
                  }
                  BBAL_idx = CBAL_idx = 0;
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

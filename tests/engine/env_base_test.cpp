// The environment interface, the ground grid and the fog changer.
#include <gtest/gtest.h>

#include <new>

#include "engine/env_fixture.h"
#include "env/envFogChanger.h"
#include "env/envObjectData.h"

namespace VORUNDEL_TEST_FILE {

using namespace envtest;

// The pointer from GetEnvironmentBase follows the life of the environment: envNew publishes the
// new object, envDestroy clears it, and a later envNew can publish again.
TEST(EnvBase, GridLoadAndMessages) {
    ASSERT_EQ(fatal([] {
                  reset();
                  envGrid* g = envNew<envGrid>();
                  EXPECT_EQ(envBase::GetEnvironmentBase(), g);
                  EXPECT_EQ(g->GetType(), ENV_TYPE_GRID);
                  // A null settings pointer is accepted and leaves the grid at 24 by 24 cells of
                  // 100 units. The second Load below replaces those values on the same object.
                  EXPECT_EQ(g->Load(nullptr), 1);
                  EXPECT_EQ(g->cellWidth, 100.0f);
                  EXPECT_EQ(g->cellDepth, 100.0f);
                  EXPECT_EQ(g->cellsAcross, 24);
                  EXPECT_EQ(g->cellsDeep, 24);
                  EXPECT_EQ(g->GetStatistics()->totalVertices, 0);
                  for (int id : {0, 400, 405, 432, 999}) EXPECT_EQ(g->Message(id, 7), 0) << id;
                  envGridSettings s{5.0f, 6.0f, 10, 12};
                  EXPECT_EQ(g->Load(&s), 1);
                  EXPECT_EQ(g->cellDepth, 6.0f);
                  EXPECT_EQ(g->cellsDeep, 12);
                  envDestroy();
                  EXPECT_EQ(envBase::GetEnvironmentBase(), nullptr);
                  envGrid* again = envNew<envGrid>();
                  EXPECT_EQ(envBase::GetEnvironmentBase(), again);
                  envDestroy();
                  // A level-object manager left published without an environment
                  // ends with the next destroy.
                  alignas(envObjectManager) unsigned char storage[sizeof(envObjectManager)];
                  // Placement new puts the manager in a local array, so no heap block stands
                  // behind it. The published pointer has to be cleared before the array goes out
                  // of scope, or it would dangle.
                  envBase::pTheObjectManager = new (storage) envObjectManager();
                  envDestroy();
                  EXPECT_EQ(envBase::pTheObjectManager, nullptr);
              }),
              "");
}

// A 24 x 24 grid draws 25 x 25 cells, two flat triangles each, in the two colours.
TEST(EnvBase, GridDrawsBothEndsOfEachRange) {
    ASSERT_EQ(fatal([] {
                  reset();
                  engCreate(engtest::gameSettings());
                  envGrid* g = envNew<envGrid>();
                  envGridSettings s{5.0f, 5.0f, 24, 24};
                  g->Load(&s);
                  static tCamera camera;
                  // Divided by the cell size of 5, x 12 gives 2.4 and z -7 gives -1.4, which
                  // become 2 and -1. Rounding down would give -2 instead, make the corner cell
                  // (-10, -14) even and the dark count 312.
                  camera.position = Point4d(12.0f, 3.0f, -7.0f, 1.0f);
                  // Straight down onto the plane: x and z to the screen, a fixed depth.
                  Matrix m;
                  std::memset(&m, 0, sizeof m);
                  // With these terms screen x is 2 * x + 2048 and screen y is 2 * z + 2048, so the
                  // whole grid keeps positive screen coordinates and no cell is dropped.
                  m.m[0][0] = 2.0f;
                  m.m[2][1] = 2.0f;
                  m.m[3][0] = 2048.0f;
                  m.m[3][1] = 2048.0f;
                  m.m[3][2] = 1000.0f;
                  m.m[3][3] = 1.0f;
                  camera.worldToScreen = m;
                  static tRenderEnv renderEnv;
                  renderEnv.camera = &camera;
                  engtest::GifLog log;
                  g->Draw(&renderEnv);
                  int cells = 0, dark = 0;
                  for (const engtest::GifPacket& p : log.packets)
                      if (p.data.size() == 9 && ((p.data[0].lo >> 47) & 7) == 3) {
                          cells++;
                          if ((p.data[1].lo & 0xFF) == 70) dark++;
                      }
                  EXPECT_EQ(cells, 25 * 25);
                  EXPECT_EQ(dark, 313);  // centre (2, -1): the corner cell (-10, -13) is odd, so 313 of 625
                  envDestroy();
              }),
              "");
}

TEST(EnvBase, GridSkipsCellsOffScreen) {
    ASSERT_EQ(fatal([] {
                  reset();
                  engCreate(engtest::gameSettings());
                  // Load is not called, so the grid draws with the values it was constructed with.
                  // The cell size does not matter to the count, because the matrix below makes the
                  // sign of x and z decide.
                  envGrid* g = envNew<envGrid>();
                  static tCamera camera;
                  camera.position = Point4d(0, 0, 0, 1);
                  Matrix m;
                  std::memset(&m, 0, sizeof m);
                  m.m[0][0] = 1.0f;
                  m.m[2][1] = 1.0f;
                  m.m[3][2] = 1000.0f;  // x and y at 0 and below: off the screen
                  m.m[3][3] = 1.0f;
                  camera.worldToScreen = m;
                  static tRenderEnv renderEnv;
                  renderEnv.camera = &camera;
                  engtest::GifLog log;
                  g->Draw(&renderEnv);
                  int cells = 0;
                  for (const engtest::GifPacket& p : log.packets) cells += p.data.size() == 9;
                  // Only cells with every corner at x > 0 and y > 0: columns and rows 1 to 12.
                  EXPECT_EQ(cells, 12 * 12);
                  envDestroy();
              }),
              "");
}

// ---- fog ----------------------------------------------------------------------------------

namespace {
envYFogInfo fog(float n, float f, u8 r, u8 g, u8 b, u8 on) { return envYFogInfo{n, f, r, g, b, on}; }
}

TEST(EnvFog, ThirtyFramesEndAtHalfASecond) {
    ASSERT_EQ(fatal([] {
                  reset();
                  envFogChanger c;
                  c.Init(fog(100, 1000, 0, 0, 0, 0));
                  // Thirty frames at 60 a second take half a second. Fifteen updates are halfway:
                  // near 100 to 200 gives 150, far 1000 to 3000 gives 2000.
                  c.Start(fog(200, 3000, 200, 100, 50, 1), 30);
                  EXPECT_TRUE(c.IsActive());
                  for (int i = 0; i < 15; i++) c.Update();
                  EXPECT_NEAR(c.current.nearDist, 150.0f, 0.01f);
                  EXPECT_NEAR(c.current.farDist, 2000.0f, 0.1f);
                  // Colours are bytes, so the halfway value may be off by one from rounding.
                  EXPECT_NEAR(c.current.r, 100, 1);
                  // The flag is not blended: it already has its target value while the distances
                  // are still moving.
                  EXPECT_EQ(c.current.flags, 1);
                  for (int i = 15; i < 29; i++) c.Update();
                  EXPECT_TRUE(c.IsActive());
                  c.Update();  // frame 30: 0.5 s
                  EXPECT_FALSE(c.IsActive());
                  // An exact comparison, since the last frame must land on the target itself and
                  // not near it.
                  EXPECT_EQ(c.current.farDist, 3000.0f);
                  EXPECT_EQ(c.current.b, 50);
              }),
              "");
}

TEST(EnvFog, ZeroFramesSetAtOnceAndASecondStartBeginsWhereTheFirstGot) {
    ASSERT_EQ(fatal([] {
                  reset();
                  envFogChanger c;
                  c.Init(fog(0, 100, 0, 0, 0, 0));
                  c.Start(fog(0, 200, 0, 0, 0, 0), 60);
                  for (int i = 0; i < 30; i++) c.Update();
                  const float reached = c.current.farDist;
                  EXPECT_NEAR(reached, 150.0f, 0.01f);
                  c.Start(fog(0, 400, 0, 0, 0, 0), 60);
                  // The second change starts from the value reached, about 150, and not from the
                  // first target of 200, so the fog does not jump.
                  EXPECT_EQ(c.start.farDist, reached);
                  c.Update();
                  // One frame of 60 covers a sixtieth of the remaining 250, which brings the far
                  // distance to about 154.17.
                  EXPECT_NEAR(c.current.farDist, reached + (400 - reached) / 60.0f, 0.01f);
                  // Zero frames must not lead to a division by the duration: current and start
                  // both take the target at once, and the update that follows changes nothing.
                  c.Start(fog(5, 50, 1, 2, 3, 1), 0);
                  EXPECT_FALSE(c.IsActive());
                  EXPECT_EQ(c.current.farDist, 50.0f);
                  EXPECT_EQ(c.start.b, 3);
                  c.Update();
                  EXPECT_EQ(c.current.farDist, 50.0f);
              }),
              "");
}

}  // namespace VORUNDEL_TEST_FILE

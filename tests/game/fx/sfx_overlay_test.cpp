// Door and switch washes on a fixed camera: the fade by the player's
// distance, the pulse, the door grid's alphas, the switch's faces, the two
// packet areas of a frame and the shared pulse clock.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "eng/engUtil.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "fx/sfx_grid.h"
#include "game/fx/sfx_rig.h"
#include "game/obj/actor_figure_fixture.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using sfxtest::withEffects;

struct PlayerAt {
    actortest::Figure<Player> f{kObjPlayer, 0};
    ObjHandle* saved = gPlayer1Handle;
    explicit PlayerAt(const Point4d& at) {
        f.character.matrix.m[3][0] = at.x, f.character.matrix.m[3][1] = at.y, f.character.matrix.m[3][2] = at.z;
        gPlayer1Handle = &f.handle;
    }
    ~PlayerAt() { gPlayer1Handle = saved; }
};

// The alphas of a wash chain's cells (11 quadwords each after the 3-quadword header), four a cell.
std::vector<u32> washAlphas(const u128* area) {
    std::vector<u32> out;
    for (const u128* q = area + 3; (q[0].lo & 0xFFFF) == 10 && ((q[0].lo >> 28) & 7) == 1; q += 11)
        for (int k = 0; k < 4; k++) out.push_back(static_cast<u32>(q[3 + 2 * k].lo >> 24) & 0xFF);
    return out;
}

Point4d c0(-1, 1, 5, 1), c1(1, 1, 5, 1), c2(1, -1, 5, 1), c3(-1, -1, 5, 1);

TEST(SfxOverlay, DoorFadeByDistanceAndTheCentreAlpha) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  engAntiAliasOn(1);  // the game's 512-wide frame
                  Point4d front(0, 0, 4, 1);
                  struct Case {
                      float distance;
                      u32 centre;  // strength 128 at the pulse's top: 128 x 0.9988 x 0.85 x 0.85 x fade
                  } cases[] = {{1.0f, 92}, {8.0f, 36}, {10.2f, 0}};
                  for (const Case& c : cases) {
                      PlayerAt player(Point4d(front.x, front.y, front.z + c.distance, 1));
                      SFX_frame_count += 1;  // a frame of its own
                      frame_cnt = 80.0f;     // trunc(31 x 80 / 164) = 15: FS101[15]
                      fade_frame_size = 164;
                      timeDelta = 0.0f;
                      std::memset(OverlayPacket, 0, sizeof OverlayPacket);
                      sfx.DoorOverlay(&c0, &c1, &c2, &c3, &front, 128.0f);
                      const u128* area = OverlayPacket[0].lo ? OverlayPacket : OverlayPacket + kOverlayQwords;
                      const std::vector<u32> a = washAlphas(area);
                      ASSERT_EQ(a.size(), 64u);
                      // Cell (1, 1)'s last corner is the grid's centre vertex (2, 2).
                      EXPECT_EQ(a[(1 * 4 + 1) * 4 + 3], c.centre) << c.distance;
                      EXPECT_EQ(a[0], 0u);  // the rim
                      EXPECT_EQ(area[2].lo, 0x44u);
                  }
              }),
              0);
}

TEST(SfxOverlay, SwitchFacesOneToEightAndTheFramesTwoAreas) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  engAntiAliasOn(1);  // the game's 512-wide frame
                  Point4d front(0, 0, 4, 1);
                  PlayerAt player(front);
                  Point4d box[8] = {{-1, -1, 6, 1}, {1, -1, 6, 1}, {1, 1, 6, 1}, {-1, 1, 6, 1},
                                    {-1, -1, 5, 1}, {1, -1, 5, 1}, {1, 1, 5, 1}, {-1, 1, 5, 1}};
                  SFX_frame_count += 1;
                  frame_cnt = 80.0f;
                  fade_frame_size = 164;
                  timeDelta = 1.0f / 60.0f;
                  std::memset(OverlayPacket, 0, sizeof OverlayPacket);
                  sfx.SwitchOverlay(box, &front, 100.0f);
                  const u128* first = OverlayPacket[0].lo ? OverlayPacket : OverlayPacket + kOverlayQwords;
                  const std::vector<u32> a = washAlphas(first);
                  ASSERT_EQ(a.size(), 24u);
                  const float pulse = FS101[15];
                  EXPECT_EQ(a[0], static_cast<u32>(100.0f * 0.1f * pulse));  // face (0, 1, 2, 3)
                  EXPECT_EQ(a[4], static_cast<u32>(100.0f * 0.8f * pulse));  // face (4, 5, 6, 7)
                  // Each call advances the shared clock: two overlays a frame pulse twice as fast.
                  EXPECT_FLOAT_EQ(frame_cnt, 82.0f);
                  const u128 saved = first[0];
                  sfx.DoorOverlay(&c0, &c1, &c2, &c3, &front, 128.0f);
                  EXPECT_FLOAT_EQ(frame_cnt, 84.0f);
                  const u128* second = first == OverlayPacket ? OverlayPacket + kOverlayQwords : OverlayPacket;
                  EXPECT_EQ(washAlphas(second).size(), 64u);  // the other area
                  EXPECT_EQ(first[0].lo, saved.lo);
                  // A third call in the frame has no area left: dropped, the clock kept.
                  const std::vector<u32> before = washAlphas(first);
                  sfx.DoorOverlay(&c0, &c1, &c2, &c3, &front, 128.0f);
                  EXPECT_EQ(washAlphas(first), before);
                  EXPECT_FLOAT_EQ(frame_cnt, 84.0f);
                  timeDelta = 0.0f;
              }),
              0);
}

TEST(SfxOverlay, DoorWashOverABlackFrameIsGreenAtItsCentreOnly) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  engAntiAliasOn(1);
                  Point4d front(0, 0, 4, 1);
                  PlayerAt player(front);
                  frame_cnt = 80.0f;
                  fade_frame_size = 164;
                  timeDelta = 0.0f;
                  SFX_frame_count += 1;
                  const std::vector<u32> px =
                      sfxtest::blackFrameShot([&] { sfx.DoorOverlay(&c0, &c1, &c2, &c3, &front, 128.0f); });
                  const MoVert& centre = MoGrid4[12];
                  const u32 c = sfxtest::pixelAt(px, centre.screen.x, centre.screen.y + 8.0f);
                  const u32 red = c & 0xFF, green = (c >> 8) & 0xFF;
                  EXPECT_GT(green, 60u) << std::hex << c;
                  EXPECT_GT(green, red + 40) << std::hex << c;
                  // Outside the door's quad the frame stays black.
                  EXPECT_EQ(sfxtest::pixelAt(px, MoGrid4[0].screen.x - 160.0f, MoGrid4[0].screen.y - 160.0f), 0u);
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

// The character shadow module: its texture in the characters' temporary
// area, made once a level and released once; the frame without a level;
// the GIF packets that point the GS at the texture and back at the display,
// the clear; and the projection's packets for the strips round a character.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "char/engObj3D.h"
#include "common/sys_fixture.h"
#include "eng/engUtil.h"
#include "engine/engine_fixture.h"
#include "env/envYModel.h"
#include "fx/shad.h"
#include "fx/shadvu1.h"
#include "tSystem/sysDisplayEnv.h"
#include "tex/texQV2Image2.h"

namespace {

alignas(16) u8 gVu[kShadowBufferBytes];
alignas(16) u8 gGs[kShadowBufferBytes];

u64 lo(const u8* p, u32 q) {
    u64 v;
    std::memcpy(&v, p + 16 * q, 8);
    return v;
}
u64 hi(const u8* p, u32 q) {
    u64 v;
    std::memcpy(&v, p + 16 * q + 8, 8);
    return v;
}
u32 word(const u8* p, u32 q, u32 w) {
    u32 v;
    std::memcpy(&v, p + 16 * q + 4 * w, 4);
    return v;
}
u32 addrOf(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

// Runs `fn` on a console with the game's engine (and its characters'
// temporary texture area); the shadow module is left as it was.
int onEngine(const std::function<void()>& fn) {
    return engtest::run([&] {
        engCreate(engtest::gameSettings());
        gShad3d.SetBuffers(gVu, gGs);
        fn();
        gShad3d.Destroy();
        gShad3d.SetBuffers(nullptr, nullptr);
    });
}

TEST(Shadow, TextureIsMadeOncePerLevelOnAPageBoundary) {
    ASSERT_EQ(onEngine([] {
                  ASSERT_GE(EngObj3D::tempTextureBlock, 0);
                  EXPECT_FALSE(gShad3d.Init());  // no level: no collider
                  texQV2Image2* first = gShad3d.shadowTexture;
                  ASSERT_NE(first, nullptr);
                  EXPECT_EQ(gShad3d.textureInUse, first);
                  EXPECT_STREQ(first->name.c_str(), "SHADOW");
                  EXPECT_EQ(first->textureBlock % 32, 0);
                  EXPECT_GE(first->textureBlock, EngObj3D::tempTextureBlock);
                  EXPECT_EQ(first->width, 256);
                  EXPECT_EQ(first->height, 128);
                  // The texture's environment: five registers behind an A+D tag, clamped, blended.
                  const u8* env = reinterpret_cast<const u8*>(gShad3d.texEnvInUse);
                  EXPECT_EQ(word(env, 0, 0), 0x8005u);
                  for (u32 q = 1; q < 6; q++) {
                      if (hi(env, q) == 0x08) {
                          EXPECT_EQ(lo(env, q), 5u);
                      }
                      if (hi(env, q) == 0x42) {
                          EXPECT_EQ(lo(env, q), 0x44u);
                      }
                      if (hi(env, q) == 0x06) {
                          EXPECT_EQ(lo(env, q) & 0x3FFF, first->textureBlock);
                      }
                  }
                  EXPECT_EQ(lo(env, 6) | hi(env, 6), 0u);  // 6 of the 8 quadwords
                  // A second frame of the level keeps it.
                  gShad3d.Init();
                  EXPECT_EQ(gShad3d.shadowTexture, first);
                  EXPECT_EQ(first->refCount, 1);
              }),
              0);
}

TEST(Shadow, DestroyTwiceDropsOneReference) {
    ASSERT_EQ(onEngine([] {
                  gShad3d.Init();
                  texQV2Image2* t = gShad3d.shadowTexture;
                  t->Reference();  // someone else holds it too
                  gShad3d.Destroy();
                  gShad3d.Destroy();
                  EXPECT_EQ(t->refCount, 1);
                  EXPECT_EQ(gShad3d.shadowTexture, nullptr);
                  EXPECT_EQ(gShad3d.textureMade, 0);
                  EXPECT_FALSE(gShad3d.DrawAllShadows());
                  t->Unreference();
              }),
              0);
}

TEST(Shadow, TooSmallTemporaryAreaIsFatalWithBothCounts) {
    systest::TerminalCapture terminal;
    const int rc = onEngine([] {
        EngObj3D::tempTextureBlock += 8;  // 24 blocks lost to the page boundary
        gShad3d.Init();
    });
    EXPECT_EQ(rc, 1);
    EXPECT_NE(terminal.text().find("Shadow::get_new_shadow_texture-char temp texture buffer isn't large enough for "
                                   "shadow (488, need 512)"),
              std::string::npos)
        << terminal.text();
    gShad3d.Destroy();
    gShad3d.SetBuffers(nullptr, nullptr);
}

// Without a level Init forgets the last collider, so no shadow is drawn, and
// the frame sends nothing.
TEST(Shadow, NoLevelDrawsAndSendsNothing) {
    ASSERT_EQ(onEngine([] {
                  gShad3d.collider = reinterpret_cast<envYCollide*>(gVu);  // a collider of a level gone
                  EXPECT_FALSE(gShad3d.Init());
                  EXPECT_EQ(gShad3d.collider, nullptr);
                  u32 vu = 0, gs = 0;
                  EXPECT_TRUE(gShad3d.Render_Shadow(Point4d(0, 0, 0, 1), nullptr, gVu, &vu, gGs, &gs, 48, nullptr));
                  EXPECT_EQ(vu, 0u);
                  EXPECT_EQ(gs, 0u);
                  EXPECT_EQ(gShad3d.vuWritePos, 0u);
                  EXPECT_TRUE(gShad3d.DrawAllShadows());
                  EXPECT_EQ(gShad3d.vuWritePos, 0u);
              }),
              0);
}

// The texture target, the clear and the way back to a display of either width.
TEST(Shadow, TargetClearAndRestorePackets) {
    for (int width : {640, 512}) {
        ASSERT_EQ(onEngine([&] {
                      sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                      d->settings.width = d->settings.viewWidth = width;
                      d->settings.height = d->settings.viewHeight = 448;
                      gShad3d.Init();
                      const u32 tbp = gShad3d.textureInUse->textureBlock;
                      u32 vu = 0, gs = 0;
                      gShad3d.setup_tex2screenVU(gVu, &vu, gGs, &gs);
                      ASSERT_EQ(gs, 80u);
                      EXPECT_EQ(lo(gGs, 0), 0x1000000000008004ull);
                      EXPECT_EQ(hi(gGs, 0), 0xEull);
                      EXPECT_EQ(lo(gGs, 1), (tbp / 32) | (4ull << 16));
                      EXPECT_EQ(hi(gGs, 1), 0x4Cull);
                      EXPECT_EQ(lo(gGs, 2), 0ull);
                      EXPECT_EQ(hi(gGs, 2), 0x47ull);
                      EXPECT_EQ(lo(gGs, 3), (1920ull * 16) | ((1984ull * 16) << 32));
                      EXPECT_EQ(lo(gGs, 4), (255ull << 16) | (127ull << 48));
                      EXPECT_EQ(hi(gGs, 4), 0x40ull);
                      // VU: the double buffer reset, the packet into VU 0, the kick.
                      EXPECT_EQ(word(gVu, 0, 2), 0x03000000u);
                      EXPECT_EQ(word(gVu, 0, 3), 0x02000000u);
                      EXPECT_EQ(word(gVu, 1, 0), 0x30000005u);
                      EXPECT_EQ(word(gVu, 1, 1), addrOf(gGs));
                      EXPECT_EQ(word(gVu, 1, 3), 0x6C050000u);
                      EXPECT_EQ(word(gVu, 2, 2), 0x14000000u | kShadVuKickGifTag);

                      // The display's centre, as a frame with a level takes it.
                      gShad3d.viewport.m[3][0] = gShad3d.viewport.m[3][1] = 2048.0f;
                      vu = 0;
                      gShad3d.clear_texture(gVu, &vu);
                      ASSERT_EQ(vu, 96u);
                      EXPECT_EQ(word(gVu, 0, 0), 0x10000005u);
                      EXPECT_EQ(word(gVu, 0, 3), 0x6C040006u);
                      EXPECT_EQ(lo(gVu, 1), 0x4000000000008001ull | (1ull << 46) | (6ull << 47));
                      EXPECT_EQ(hi(gVu, 1), 0x4141ull);
                      const f32 corners[8] = {1920, 1984, 1, 0, 2176, 2112, 1, 0};
                      EXPECT_EQ(std::memcmp(gVu + 32, corners, 32), 0);
                      EXPECT_EQ(word(gVu, 4, 0), 128u);
                      EXPECT_EQ(word(gVu, 4, 3), 0u);
                      EXPECT_EQ(word(gVu, 5, 1), 0x14000000u | kShadVuClearScreenStart);
                      EXPECT_EQ(word(gVu, 5, 2), 0x11000000u);

                      vu = gs = 0;
                      gShad3d.restore_display_screenVU(gVu, &vu, gGs, &gs);
                      ASSERT_EQ(vu, 48u);
                      ASSERT_EQ(gs, 80u);
                      const PltGsDrawEnv& draw = (d->frame & 1) ? d->dbuff1.draw1 : d->dbuff1.draw0;
                      EXPECT_EQ(lo(gGs, 1), engGetDefaultTest());
                      EXPECT_EQ(hi(gGs, 1), 0x47ull);
                      EXPECT_EQ(lo(gGs, 2), (draw.frame.data & 0x1FF) | (static_cast<u64>(width / 64) << 16) |
                                                 (static_cast<u64>(d->settings.pixelFormat & 0x3F) << 24));
                      EXPECT_EQ(lo(gGs, 3), (static_cast<u64>(2048 - width / 2) * 16) | ((1824ull * 16) << 32));
                      EXPECT_EQ(lo(gGs, 4), (static_cast<u64>(width - 1) << 16) | (447ull << 48));
                      EXPECT_EQ(word(gVu, 2, 2), 0x14000000u | kShadVuKickGifTag);
                  }),
                  0)
            << width;
    }
}

// Strips with the shadow-exclusion flag, the record's flag or two vertices
// are never sent; each other strip gets its GIF tag and three quadwords.
TEST(Shadow, ProjectionPacketsForTheStrips) {
    struct FakeStrip {
        alignas(16) u8 bytes[8 + 60 + 12 * 8 + 16];
    };
    static FakeStrip strips[4];
    static envYPolysetStripInfo1 infos[4];
    const struct {
        u8 flags, info, vertices;
        bool sent;
    } cases[4] = {{0, 0, 5, true}, {0x02, 0, 5, false}, {0, 0x40, 5, false}, {0, 0, 2, false}};
    envYPolysetStripInfo1* list[4];
    for (int i = 0; i < 4; i++) {
        std::memset(&strips[i], 0, sizeof strips[i]);
        envYPolysetStrip* s = reinterpret_cast<envYPolysetStrip*>(strips[i].bytes + 8);
        s->flags = cases[i].flags;
        s->vertexCount = cases[i].vertices;
        infos[i] = envYPolysetStripInfo1{};
        infos[i].strip = addrOf(s);
        infos[i].bits = cases[i].info;
        list[i] = &infos[i];
    }
    Matrix m[5];
    for (int k = 0; k < 5; k++) {
        m[k] = Matrix::Identity();
        m[k].m[3][0] = static_cast<float>(k);
    }
    u32 vu = 0, gs = 0;
    gShad3d.draw_vu1_shadow(4, list, &m[0], &m[1], &m[2], &m[3], Point4d(1, 2, 3, 9), Point4d(4, 5, 6, 1),
                            Point4d(7, 8, 9, 1), &m[4], gVu, &vu, gGs, &gs);
    ASSERT_EQ(gs, 16u);
    EXPECT_EQ(lo(gGs, 0), 5 | (1ull << 15) | (1ull << 46) | (0x5Cull << 47) | (3ull << 60));
    EXPECT_EQ(hi(gGs, 0), 0x412ull);
    ASSERT_EQ(vu, 16u * (27 + 3));
    EXPECT_EQ(word(gVu, 0, 0), 0x1000001Au);  // cnt, 26 quadwords
    EXPECT_EQ(word(gVu, 0, 2), 0x03000020u);
    EXPECT_EQ(word(gVu, 0, 3), 0x02000200u);
    EXPECT_EQ(word(gVu, 1, 3), 0x6C180000u);
    for (int k = 0; k < 4; k++) EXPECT_EQ(std::memcmp(gVu + 32 + 64 * k, m[k].m, 64), 0) << k;
    EXPECT_EQ(word(gVu, 18, 0), 0u);
    EXPECT_EQ(word(gVu, 18, 3), 68u);
    const f32 cull[4] = {4, 5, 6, 1}, pos[4] = {7, 8, 9, 1}, box[4] = {1, 2, 3, 9};
    EXPECT_EQ(std::memcmp(gVu + 16 * 19, cull, 16), 0);
    EXPECT_EQ(std::memcmp(gVu + 16 * 20, pos, 16), 0);
    EXPECT_EQ(std::memcmp(gVu + 16 * 21, m[4].m, 64), 0);
    EXPECT_EQ(std::memcmp(gVu + 16 * 25, box, 12), 0);
    EXPECT_EQ(word(gVu, 26, 0), 0x14000000u | kShadVuShadDraw);
    EXPECT_EQ(word(gVu, 26, 1), 0x10000000u);
    // The strip: its tag to the buffer's start, its vertices in place, MSCNT.
    EXPECT_EQ(word(gVu, 27, 0), 0x30000001u);
    EXPECT_EQ(word(gVu, 27, 1), addrOf(gGs));
    EXPECT_EQ(word(gVu, 27, 3), 0x6C018000u);
    envYPolysetStrip* s = reinterpret_cast<envYPolysetStrip*>(strips[0].bytes + 8);
    EXPECT_EQ(word(gVu, 28, 0), 0x30000000u | ((12 * 5 + 19) / 16));
    EXPECT_EQ(word(gVu, 28, 1), addrOf(envYModel::GetVertices(s)) - 4);
    EXPECT_EQ(word(gVu, 29, 0), 0x10000000u);
    EXPECT_EQ(word(gVu, 29, 2), 0x17000000u);
    EXPECT_EQ(word(gVu, 29, 3), 0x11000000u);
}

}  // namespace

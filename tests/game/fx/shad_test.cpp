// The character shadow module: its texture in the characters' temporary
// area, made once a level and released once; the frame without a level;
// the GIF packets that point the GS at the texture and back at the display,
// the clear; and the projection's packets for the strips round a character.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "char/chrFile.h"
#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "collis/render.h"
#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "eng/engUtil.h"
#include "engine/engine_fixture.h"
#include "engine/env_level_fixture.h"
#include "env/envYModel.h"
#include "fixtures/chr_writer.h"
#include "fixtures/demo_models.h"
#include "fixtures/eny_writer.h"
#include "flow/game.h"
#include "fx/shad.h"
#include "fx/shadvu1.h"
#include "host/dma.h"
#include "host/gs.h"
#include "obj/objdraw.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/resManager.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "texManager/texGsWords.h"
#include "texManager/texMaterial.h"

namespace VORUNDEL_TEST_FILE {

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

// What one test changes of the game and the shadow module, put back after.
struct SavedShadowState {
    LevelShadowSettings settings = game.shadows[0];
    Vector3d lightDir = gShad3d.lightDir;
    float cubeScale = gShad3d.cubeScale;
    u8 secondHier = gShad3d.secondHier;
    float radius = MaxCharRadius;
    Point4d cull = LightCullPnt;
    ShadVuState vu = gShadVuState;
    ~SavedShadowState() {
        game.shadows[0] = settings;
        gShad3d.lightDir = lightDir;
        gShad3d.cubeScale = cubeScale;
        gShad3d.secondHier = secondHier;
        MaxCharRadius = radius;
        LightCullPnt = cull;
        gShadVuState = vu;
    }
};

// Runs `fn` on a console with the game's engine (and its characters'
// temporary texture area); the shadow module is left as it was.
int onEngine(const std::function<void()>& fn) {
    SavedShadowState saved;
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
                  {
                      // The image writes 8 quadwords of environment; 6 are kept.
                      texMaterial material(first, TEX_CONTEXT_1, TEX_MODULATE, 1, 1, 0, 0,
                                           texMaterial::kAlphaBlendFix128);
                      alignas(16) tData128 scratch[16];
                      EXPECT_EQ(first->SetTextureEnv(scratch, TEX_CONTEXT_1, &material), 8);
                  }
                  EXPECT_EQ(lo(env, 6) | hi(env, 6), 0u);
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

// The texture target, the clear and the way back to the frame: a 640 x 448
// one, and the game's anti-aliased 512 x 512 one (its view area the frame's
// own size).
TEST(Shadow, TargetClearAndRestorePackets) {
    for (bool gameFrame : {false, true}) {
        int width = 0, height = 0;
        ASSERT_EQ(onEngine([&] {
                      sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                      if (gameFrame) {
                          engAntiAliasOn(1);
                          ASSERT_EQ(d->settings.width, 512);
                          ASSERT_EQ(d->settings.viewWidth, 512);
                      } else {
                          d->settings.width = d->settings.viewWidth = 640;
                          d->settings.height = d->settings.viewHeight = 448;
                      }
                      width = d->settings.width;
                      height = d->settings.height;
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
                      EXPECT_EQ(lo(gGs, 3), (static_cast<u64>(2048 - width / 2) * 16) |
                                                 ((static_cast<u64>(2048 - height / 2) * 16) << 32));
                      EXPECT_EQ(lo(gGs, 4), (static_cast<u64>(width - 1) << 16) | (static_cast<u64>(height - 1) << 48));
                      EXPECT_EQ(word(gVu, 2, 2), 0x14000000u | kShadVuKickGifTag);
                  }),
                  0)
            << width;
    }
}

// Strips with the shadow-exclusion flag, the record's flag or two vertices
// are never sent; each other strip gets its GIF tag and three quadwords: its
// tag unpacked to the buffer's start, its vertices by reference, MSCNT. When
// the vertices end 4 or 8 bytes into a quadword (3 or 4 vertices, 7 or 8...),
// the rest of that quadword is the colours' unpack code: the last vertex
// words go in the VIF codes of a tag of their own.
TEST(Shadow, ProjectionPacketsForTheStrips) {
    struct FakeStrip {
        alignas(16) u8 bytes[8 + 60 + 12 * 8 + 16];
    };
    struct Case {
        u8 flags, info, vertices;
        bool sent;
        u32 referenced, copied;  // quadwords by reference, vertex words copied
    };
    const Case cases[] = {
        {0, 0, 5, true, 4, 0},  {0x02, 0, 5, false, 0, 0}, {0, 0x40, 5, false, 0, 0}, {0, 0, 2, false, 0, 0},
        {0, 0, 6, true, 5, 0},  {0, 0, 4, true, 3, 1},     {0, 0, 3, true, 2, 2},
    };
    constexpr int kCases = sizeof cases / sizeof cases[0];
    static FakeStrip strips[kCases];
    static envYPolysetStripInfo1 infos[kCases];
    envYPolysetStripInfo1* list[kCases];
    for (int i = 0; i < kCases; i++) {
        std::memset(&strips[i], 0, sizeof strips[i]);
        envYPolysetStrip* s = reinterpret_cast<envYPolysetStrip*>(strips[i].bytes + 8);
        s->flags = cases[i].flags;
        s->vertexCount = cases[i].vertices;
        u32* v = reinterpret_cast<u32*>(envYModel::GetVertices(s));
        for (u32 k = 0; k < 3u * cases[i].vertices; k++) v[k] = 0x100u * static_cast<u32>(i) + k + 1;
        v[3 * cases[i].vertices] = 0x6E00C000u;  // what follows the vertices is never copied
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
    gShad3d.draw_vu1_shadow(kCases, list, &m[0], &m[1], &m[2], &m[3], Point4d(1, 2, 3, 9), Point4d(4, 5, 6, 1),
                            Point4d(7, 8, 9, 1), &m[4], gVu, &vu, gGs, &gs);
    // The header: 26 quadwords of matrices and points for ShadDraw.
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
    // Each strip sent: its GIF tag, then its quadwords in the chain.
    u32 q = 27, tag = 0;
    for (int i = 0; i < kCases; i++) {
        const Case& c = cases[i];
        if (!c.sent) continue;
        envYPolysetStrip* s = reinterpret_cast<envYPolysetStrip*>(strips[i].bytes + 8);
        const u32* vertices = reinterpret_cast<const u32*>(envYModel::GetVertices(s));
        EXPECT_EQ(lo(gGs, tag), c.vertices | (1ull << 15) | (1ull << 46) | (0x5Cull << 47) | (3ull << 60)) << i;
        EXPECT_EQ(hi(gGs, tag), 0x412ull);
        EXPECT_EQ(word(gVu, q, 0), 0x30000001u) << i;
        EXPECT_EQ(word(gVu, q, 1), addrOf(gGs + 16 * tag));
        EXPECT_EQ(word(gVu, q, 3), 0x6C018000u);
        EXPECT_EQ(word(gVu, q + 1, 0), 0x30000000u | c.referenced) << i;
        EXPECT_EQ(word(gVu, q + 1, 1), addrOf(vertices) - 4);
        EXPECT_EQ(hi(gVu, q + 1), 0ull);
        q += 2;
        if (c.copied) {
            EXPECT_EQ(word(gVu, q, 0), 0x10000000u) << i;
            const u32 first = 3u * c.vertices - c.copied;
            EXPECT_EQ(word(gVu, q, 2), vertices[first]) << i;
            EXPECT_EQ(word(gVu, q, 3), c.copied == 2 ? vertices[first + 1] : 0u) << i;
            q++;
        }
        EXPECT_EQ(word(gVu, q, 0), 0x10000000u) << i;
        EXPECT_EQ(word(gVu, q, 2), 0x17000000u) << i;
        EXPECT_EQ(word(gVu, q, 3), 0x11000000u) << i;
        q++;
        tag++;
    }
    EXPECT_EQ(gs, 16u * tag);
    EXPECT_EQ(vu, 16u * q);
}

// ---- a figure over a floor ------------------------------------------------------------------

// The figure: four hiers of three joints, each with its own shadow file (a
// flat square of half size 0.25 at 0.6 above the root, on joint 0).
const char* const kShadowFiles[4] = {"chr\\h0.geo", "chr\\h1.geo", "chr\\h2.geo", "chr\\h3.geo"};

std::vector<u8> plateFile() {
    auto bits = [](float f) {
        u32 b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    const float h = 0.25f, y = 0.6f;
    return fixtures::writeShadow({{{bits(-h), bits(y), bits(-h), 0},
                                   {bits(-h), bits(y), bits(h), 0},
                                   {bits(h), bits(y), bits(-h), 0},
                                   {bits(h), bits(y), bits(h), 0}}});
}

// The level: a floor from -2 to 2 in squares of 0.5 (small enough that the
// camera sees every corner of the ones round the figure), all listed for
// collision.
fixtures::EnyLayout floorLevel() {
    std::vector<fixtures::EnyStrip> squares;
    std::vector<u16> listed;
    for (int i = 0; i < 8; i++)
        for (int k = 0; k < 8; k++) {
            const float x = -2.0f + 0.5f * static_cast<float>(i), z = -2.0f + 0.5f * static_cast<float>(k);
            listed.push_back(static_cast<u16>(squares.size()));
            squares.push_back(fixtures::enyFloor(x, z, x + 0.5f, z + 0.5f, 0.0f));
        }
    return fixtures::writeEnyWithCollision(leveltest::oneCell(std::move(squares)), leveltest::listing(listed));
}

// The figure standing at the origin of the floor level, seen from above and
// a little to the south, with the game's default shadow settings; the
// shadow module has the level, the buffers and a saved render environment.
class ShadowScene : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixtures::ChrFile figure;
        figure.memoryClass = 2;
        for (int i = 0; i < 4; i++) figure.hiers.push_back(fixtures::chrJointLine());
        std::vector<std::pair<std::string, std::vector<u8>>> files = {
            {"CHR\\FIG.NIM", fixtures::writeChr(figure).bytes},
            {"CHARACTERS\\REFMAP.AT", fixtures::demoReflectionMap()}};
        for (const char* name : kShadowFiles) {
            std::string upper = name;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            files.push_back({upper, plateFile()});
        }
        filetest::mountDisc(filetest::scratch("shadow-scene"), {}, files);
        engtest::discMounted() = true;
    }
    // The other engine tests find the disc they expect.
    static void TearDownTestSuite() { engtest::mountDisc(); }

    // Runs `fn` with the scene on the console; `animated` plays the figure's
    // animation (which gives its size).
    void run(const std::function<void(EngObj3D&)>& fn, bool animated = true) {
        SavedShadowState saved;
        systest::TerminalCapture capture;
        resManager::pTheManager = nullptr;
        const int rc = engtest::run(
            [&] {
                engCreate(engtest::gameSettings());
                if (gameFrame) engAntiAliasOn(1);
                if (!resManager::pTheManager) resCreate(64);
                static tCamera camera;
                camera = tCamera();
                engSetDefaultCamera(&camera);
                camera.position = Point4d(0.3f, 5.0f, -2.5f, 1);
                camera.target = Point4d(0.3f, 0.0f, -0.3f, 1);
                camera.Build(0);
                tRenderEnv::pTheRenderEnv->SetCamera(&camera);
                render_init();
                render_saveRenderEnvironment(tRenderEnv::pTheRenderEnv);
                leveltest::Level level;
                leveltest::load(level, floorLevel());
                game.shadows[0].Default();
                gShad3d.SetBuffers(gVu, gGs);
                {
                    EngObj3D figure;
                    figure.init(const_cast<char*>("chr\\fig.nim"), 2);
                    for (u32 i = 0; i < 4; i++) figure.setHierShadowGeometry(i, kShadowFiles[i]);
                    figure.setPosition(0, 0, 0);
                    if (animated) figure.playAnimID(10, kAnimLoop, 0, 0, 0, 1.0f);
                    figure.updateAnim(1.0f / 50.0f);
                    figure.calcVelocity(0.0f);
                    figure.update(true);
                    fn(figure);
                    figure.destroy();
                }
                gShad3d.Destroy();
                gShad3d.SetBuffers(nullptr, nullptr);
                render_init();
                resDestroy();
            },
            [] { Hier::allowDelete = 1; });
        EXPECT_EQ(rc, 0) << capture.text();
        text = capture.text();
        resManager::pTheManager = nullptr;
        memUnlockTempBuffer();
        for (texQV2Image*& image : texQV2Image::s_qv2_image_list) image = nullptr;
        texQV2Image::s_image_count = 0;
    }
    std::string text;
    bool gameFrame = false;  // the game's 512 x 512 anti-aliased frame
};

// A shadow request as the object manager makes one.
ShadowRequest request(u8 alpha = 48, u32 weapon = 5, float scale = 1.0f) {
    ShadowRequest r;
    r.position = Point4d(0, 0, 0, 1);
    r.alpha = alpha;
    r.weapon = weapon;
    r.sizeScale = scale;
    return r;
}

// One DMA tag of the VIF1 chain as the channel walks it.
struct ChainTag {
    u32 id, qwc, address, vif0, vif1;
};
std::vector<ChainTag> walk(const u8* chain, u32 bytes) {
    std::vector<ChainTag> tags;
    for (u32 at = 0; at < bytes;) {
        const u64 l = lo(chain + at, 0), h = hi(chain + at, 0);
        const ChainTag t{static_cast<u32>(l >> 28) & 7, static_cast<u32>(l & 0xFFFF), static_cast<u32>(l >> 32),
                         static_cast<u32>(h), static_cast<u32>(h >> 32)};
        tags.push_back(t);
        at += 16;
        if (t.id == texgs::kTagCnt) at += 16 * t.qwc;
        if (t.id == texgs::kTagEnd) break;
    }
    return tags;
}
bool calls(const ChainTag& t, u32 entry) {
    return t.vif0 == (0x14000000u | entry) || t.vif1 == (0x14000000u | entry);
}
int countCalls(const std::vector<ChainTag>& tags, u32 entry) {
    int n = 0;
    for (const ChainTag& t : tags) n += calls(t, entry);
    return n;
}
// Whether the chain sends the shadow lists of the hier.
bool sendsListsOf(const std::vector<ChainTag>& tags, const Hier& h) {
    const auto* g = reinterpret_cast<const chrShadowHeader*>(h.shadowGeometry);
    for (const ChainTag& t : tags)
        if (t.id == texgs::kTagRef && g && t.address == addrOf(g->lists[0].data)) return true;
    return false;
}

// Opening the frame with a level: the microprogram, the texture's
// environment, DIMX and a texture-cache flush; the light-view projection onto
// the map's texels.
TEST_F(ShadowScene, InitOpensTheFrameChain) {
    run([&](EngObj3D&) {
        gShad3d.lightDir = Vector3d(3, 4, 5);
        ASSERT_TRUE(gShad3d.Init());
        ASSERT_EQ(gShad3d.vuWritePos, 96u);
        EXPECT_EQ(gShad3d.gsWritePos, 0u);
        const u128* image = ShadCubeVu1Code();
        EXPECT_EQ(word(gVu, 0, 0), 0x30000000u | 743u);  // ref, the image's own length
        EXPECT_EQ(word(gVu, 0, 1), addrOf(image) + 16);
        EXPECT_EQ(hi(gVu, 0), image->hi);
        EXPECT_EQ(word(gVu, 0, 2), 0u);
        EXPECT_EQ(word(gVu, 0, 3) >> 24, 0x4Au);  // MPG
        EXPECT_EQ(word(gVu, 1, 0), 0x30000006u);
        EXPECT_EQ(word(gVu, 1, 1), addrOf(gShad3d.texEnvInUse));
        EXPECT_EQ(hi(gVu, 1), 0x5000000600000000ull);  // NOP, DIRECT 6
        EXPECT_EQ(word(gVu, 2, 0), 0x10000003u);
        EXPECT_EQ(hi(gVu, 2), 0x5000000300000000ull);  // NOP, DIRECT 3
        EXPECT_EQ(lo(gVu, 3), 0x1000000000008002ull);
        EXPECT_EQ(hi(gVu, 3), 0xEull);
        EXPECT_EQ(lo(gVu, 4), 0x2011203311203320ull);
        EXPECT_EQ(hi(gVu, 4), 0x44ull);
        EXPECT_EQ(lo(gVu, 5), 0ull);
        EXPECT_EQ(hi(gVu, 5), 0x3Full);

        const Vector3d l = gShad3d.lightDir;
        EXPECT_NEAR(l.x * l.x + l.y * l.y + l.z * l.z, 1.0f, 1e-5f);
        EXPECT_NEAR(l.y / l.x, -2.0f, 1e-5f);
        const tCamera* camera = tRenderEnv::pTheRenderEnv->camera;
        EXPECT_EQ(std::memcmp(gShad3d.renderCamera.m, camera->worldToScreen.m, 64), 0);
        const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
        const float ox = static_cast<float>(d->settings.offsetX / 16), oy = static_cast<float>(d->settings.offsetY / 16);
        const float viewport[4][4] = {{128, 0, 0, 0}, {0, 64, 0, 0}, {0, 0, 1, 0}, {ox, oy, 1, 1}};
        EXPECT_EQ(std::memcmp(gShad3d.viewport.m, viewport, 64), 0);
        // A light-view point (x, y, z) lands on texel (128 + 512 x / z, 64 + 371.2 y / z).
        const Point4d p = Point4d(0.5f, -0.25f, 4.0f, 1) * gShad3d.projToTexPixels;
        EXPECT_NEAR(p.x / p.w - (ox - 128), 128 + 512 * 0.5f / 4, 1e-3f);
        EXPECT_NEAR(p.y / p.w - (oy - 64), 64 - 371.2f * 0.25f / 4, 1e-3f);
    });
}

// A figure whose first hier has no shadow geometry gets its joint boxes at
// the request's scale; one with geometry never gets boxes.
TEST_F(ShadowScene, BoxesOnlyWithoutShadowGeometry) {
    run([&](EngObj3D& figure) {
        ShadowHierInfo* geometry = figure.hiers[0].shadowGeometry;
        const struct {
            const char* what;
            bool geometry;
            float scale;
            u32 weapon;
            int maps;
        } cases[] = {
            {"no geometry, full size", false, 1.0f, 5, 0},
            {"no geometry, half size", false, 0.5f, 5, 0},
            {"no geometry, a weapon in hand", false, 1.0f, 0, 0},
            {"geometry", true, 1.0f, 5, 1},
            {"geometry, half size", true, 0.5f, 5, 1},
            {"geometry, a weapon in hand", true, 1.0f, 0, 2},
        };
        for (const auto& c : cases) {
            figure.hiers[0].SetShadowGeometry(c.geometry ? geometry : nullptr);
            ASSERT_TRUE(gShad3d.Init());
            ASSERT_TRUE(obj_queueShadow(&figure, request(48, c.weapon, c.scale))) << c.what;
            const std::vector<ChainTag> tags = walk(gVu, gShad3d.vuWritePos);
            EXPECT_EQ(countCalls(tags, kShadVuShadCube), c.geometry ? 0 : 1) << c.what;
            EXPECT_EQ(countCalls(tags, kShadVuShadMap), c.maps) << c.what;
            if (c.geometry) continue;
            // The boxes' data block: the world-to-texture matrix, then the four scaled corners.
            bool found = false;
            for (const ChainTag& t : tags)
                if (t.id == texgs::kTagRef && t.vif1 == 0x6C080000u) {
                    found = true;
                    const f32* corners = reinterpret_cast<const f32*>(static_cast<uintptr_t>(t.address)) + 16;
                    const f32 s = c.scale;
                    const f32 expected[16] = {-0.12f * s, 0.08f * s, -0.1f * s, 1, 0.12f * s, 0.08f * s, -0.1f * s, 1,
                                              0.12f * s,  0.08f * s, 0.1f * s,  1, -0.12f * s, 0.08f * s, 0.1f * s, 1};
                    for (int k = 0; k < 16; k++) EXPECT_FLOAT_EQ(corners[k], expected[k]) << c.what << " " << k;
                }
            EXPECT_TRUE(found) << c.what;
        }
        figure.hiers[0].SetShadowGeometry(geometry);
    });
}

// The weapon in hand picks a second hier whose shadow is drawn as well:
// 0, 1, 2 give hiers 1, 3, 2; anything else none; an inactive hier none.
TEST_F(ShadowScene, SecondHierFollowsTheWeaponInHand) {
    run([&](EngObj3D& figure) {
        const struct {
            u32 weapon;
            int second;  // -1: none
            bool enabled;
        } cases[] = {{0, 1, true}, {1, 3, true}, {2, 2, true}, {3, -1, true}, {5, -1, true}, {0, -1, false}};
        for (u32 k = 2; k < 4; k++) figure.hiers[k].enabled = 1;  // weapons on show
        for (const auto& c : cases) {
            figure.hiers[1].enabled = c.enabled ? 1 : 0;
            ASSERT_TRUE(gShad3d.Init());
            ASSERT_TRUE(obj_queueShadow(&figure, request(48, c.weapon)));
            const std::vector<ChainTag> tags = walk(gVu, gShad3d.vuWritePos);
            EXPECT_TRUE(sendsListsOf(tags, figure.hiers[0])) << c.weapon;
            for (int k = 1; k < 4; k++) EXPECT_EQ(sendsListsOf(tags, figure.hiers[k]), k == c.second) << c.weapon << " " << k;
        }
        figure.hiers[1].enabled = 1;
    });
}

// The search box and the cull point from the figure's size: 1.8 high, so
// the box reaches 0.9 round it and 2.61 down; the box's corner and the 0.49
// texture mapping go to the microprogram.
TEST_F(ShadowScene, SearchBoxFromTheFiguresSize) {
    run([&](EngObj3D& figure) {
        MaxCharRadius = 7.0f;
        ASSERT_TRUE(gShad3d.Init());
        ASSERT_TRUE(obj_queueShadow(&figure, request()));
        EXPECT_FLOAT_EQ(MaxCharRadius, 1.8f);
        const Vector3d l = gShad3d.lightDir;
        EXPECT_NEAR(LightCullPnt.x, 0.9f * l.x, 1e-6f);
        EXPECT_NEAR(LightCullPnt.y, 0.9f * l.y, 1e-6f);
        EXPECT_NEAR(LightCullPnt.z, 0.9f * l.z, 1e-6f);
        bool found = false;
        u32 at = 0;
        for (const ChainTag& t : walk(gVu, gShad3d.vuWritePos)) {
            if (t.id == texgs::kTagCnt && t.qwc == 26 && t.vif0 == 0x03000020u) {
                found = true;
                const u8* header = gVu + at + 16;
                const float mapping[4][4] = {{0.49f, 0, 0, 0}, {0, 0.49f, 0, 0}, {0, 0, 1, 0}, {0.49f, 0.49f, 1, 1}};
                EXPECT_EQ(std::memcmp(header + 16 * (1 + 4), mapping, 64), 0);
                const f32* box = reinterpret_cast<const f32*>(header + 16 * (1 + 23));
                EXPECT_FLOAT_EQ(box[0], -0.9f);
                EXPECT_FLOAT_EQ(box[1], -2.9f * 0.9f);
                EXPECT_FLOAT_EQ(box[2], -0.9f);
            }
            at += 16 + (t.id == texgs::kTagCnt ? 16 * t.qwc : 0);
        }
        EXPECT_TRUE(found);
    });
}

// Without its size (no animation playing) a figure keeps the radius of the
// caster before it, and its cull point is its root.
TEST_F(ShadowScene, UnknownSizeKeepsTheLastRadius) {
    run(
        [&](EngObj3D& figure) {
            MaxCharRadius = 7.0f;
            ASSERT_TRUE(gShad3d.Init());
            ASSERT_TRUE(obj_queueShadow(&figure, request()));
            EXPECT_FLOAT_EQ(MaxCharRadius, 7.0f);
            EXPECT_FLOAT_EQ(LightCullPnt.x, 0.0f);
            EXPECT_FLOAT_EQ(LightCullPnt.y, 0.0f);
            EXPECT_FLOAT_EQ(LightCullPnt.z, 0.0f);
        },
        false);
}

// The level's shadow direction is used as stored: the light camera stands
// 30 times it from the root.
TEST_F(ShadowScene, LightDirectionIsUsedAsStored) {
    run([&](EngObj3D& figure) {
        game.shadows[0].dx = -0.5f;
        game.shadows[0].dy = 1.0f;
        game.shadows[0].dz = 0.5f;
        ASSERT_TRUE(gShad3d.Init());
        ASSERT_TRUE(obj_queueShadow(&figure, request()));
        EXPECT_FLOAT_EQ(gShad3d.lightDir.x, -0.5f);
        EXPECT_FLOAT_EQ(gShad3d.lightDir.y, 1.0f);
        EXPECT_FLOAT_EQ(gShad3d.lightDir.z, 0.5f);
        EXPECT_FLOAT_EQ(gShad3d.lightCamera.position.x, -15.0f);
        EXPECT_FLOAT_EQ(gShad3d.lightCamera.position.y, 30.0f);
        EXPECT_FLOAT_EQ(gShad3d.lightCamera.position.z, 15.0f);
        EXPECT_FLOAT_EQ(gShad3d.lightCamera.target.y, 10.0f);
    });
}

// A caster whose worst case might not fit what is left of either buffer is
// left out with a warning, the write positions as they were.
TEST_F(ShadowScene, CasterThatMightNotFitIsLeftOut) {
    run([&](EngObj3D& figure) {
        sysStatus::Status()->SetEnableWarnings(true);
        ASSERT_TRUE(gShad3d.Init());
        u32 vuNeed = 0, gsNeed = 0;
        ASSERT_TRUE(obj_queueShadow(&figure, request()));
        // The worst case as the queue measured it: with the second hier the
        // request chose, not one an earlier caster left.
        gShad3d.casterWorstCase(&figure, &vuNeed, &gsNeed);
        EXPECT_LE(gShad3d.vuWritePos - 96, vuNeed);
        EXPECT_LE(gShad3d.gsWritePos, gsNeed);
        const struct {
            u32 vu, gs;
            bool queued;
        } cases[] = {
            {kShadowBufferBytes - vuNeed - 16, 0, true},  // room for it and the end tag
            {kShadowBufferBytes - vuNeed, 0, false},
            {0, kShadowBufferBytes - gsNeed, true},
            {0, kShadowBufferBytes - gsNeed + 16, false},
        };
        for (const auto& c : cases) {
            gShad3d.vuWritePos = c.vu;
            gShad3d.gsWritePos = c.gs;
            EXPECT_EQ(obj_queueShadow(&figure, request()), c.queued) << c.vu << " " << c.gs;
            if (c.queued) {
                EXPECT_GT(gShad3d.vuWritePos, c.vu);
                EXPECT_LE(gShad3d.vuWritePos + 16, kShadowBufferBytes);
                EXPECT_LE(gShad3d.gsWritePos, kShadowBufferBytes);
            } else {
                EXPECT_EQ(gShad3d.vuWritePos, c.vu);
                EXPECT_EQ(gShad3d.gsWritePos, c.gs);
            }
        }
        gShad3d.vuWritePos = gShad3d.gsWritePos = 0;
    });
    EXPECT_NE(text.find("ObjManager::drawIfObj3D-no room for another character shadow"), std::string::npos) << text;
}

// ---- the frame through the GS ----

constexpr u32 kGrey = 0x808080;

// The GS's frame and depth buffers and the display's view size.
struct DrawTarget {
    u32 frameBlock, fbw, zBlock, zpsm, width, height;
};
DrawTarget drawTarget() {
    const u64 frame = host::gsRegister(host::kGsFrame_1), zbuf = host::gsRegister(host::kGsZbuf_1);
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    return DrawTarget{static_cast<u32>(frame & 0x1FF) * 32, static_cast<u32>((frame >> 16) & 0x3F),
                      static_cast<u32>(zbuf & 0x1FF) * 32, 0x30 | static_cast<u32>((zbuf >> 24) & 0xF),
                      static_cast<u32>(d->settings.viewWidth), static_cast<u32>(d->settings.viewHeight)};
}

// A drawn frame's pixels (0xBBGGRR) and where its origin lies on the GS.
struct Frame {
    std::vector<u32> pixels;
    u32 width = 0, height = 0;
    float ox = 0, oy = 0;
    // The pixel where the render camera sees a world point.
    bool at(const Point4d& world, u32* out) const {
        const Point4d s = world * tRenderEnv::pTheRenderEnv->camera->worldToScreen;
        const float x = s.x / s.w - ox, y = s.y / s.w - oy;
        if (!(s.w > 0.0f) || x < 0 || y < 0 || x >= static_cast<float>(width) || y >= static_cast<float>(height))
            return false;
        *out = pixels[static_cast<u32>(y) * width + static_cast<u32>(x)];
        return true;
    }
};
u32 brightness(u32 bgr) { return (bgr & 0xFF) + ((bgr >> 8) & 0xFF) + ((bgr >> 16) & 0xFF); }

// One frame of the figure's shadow at `alpha` over a grey frame (its depth
// at 0) and a shadow texture filled white.
Frame shadowFrame(EngObj3D& figure, u8 alpha) {
    engBeginFrame();
    const DrawTarget t = drawTarget();
    for (u32 y = 0; y < t.height; y++)
        for (u32 x = 0; x < t.width; x++) {
            host::gsWritePixel(host::kPsmCt24, t.frameBlock, t.fbw, x, y, kGrey);
            host::gsWritePixel(t.zpsm, t.zBlock, t.fbw, x, y, 0);
        }
    EXPECT_TRUE(gShad3d.Init());
    const u32 texture = gShad3d.textureInUse->textureBlock;
    for (u32 y = 0; y < 128; y++)
        for (u32 x = 0; x < 256; x++) host::gsWritePixel(host::kPsmCt32, texture, 4, x, y, 0xFFFFFFFFu);
    EXPECT_TRUE(obj_queueShadow(&figure, request(alpha)));
    EXPECT_TRUE(gShad3d.DrawAllShadows());
    engWaitD1();
    Frame f;
    f.width = t.width;
    f.height = t.height;
    const u64 offset = host::gsRegister(host::kGsXyoffset_1);
    f.ox = static_cast<float>(offset & 0xFFFF) / 16.0f;
    f.oy = static_cast<float>((offset >> 32) & 0xFFFF) / 16.0f;
    f.pixels.resize(t.width * t.height);
    for (u32 y = 0; y < t.height; y++)
        host::gsReadRow(host::kPsmCt24, t.frameBlock, t.fbw, 0, y, t.width, &f.pixels[y * t.width]);
    for (u32& p : f.pixels) p &= 0xFFFFFF;
    EXPECT_EQ(drawTarget().frameBlock, t.frameBlock) << "the shadows leave the GS on the frame";
    engEndFrame();
    return f;
}

// The texture's alpha values after the frame.
std::vector<u32> mapAlphas() {
    std::vector<u32> row(256), alphas;
    for (u32 y = 0; y < 128; y++) {
        host::gsReadRow(host::kPsmCt32, gShad3d.textureInUse->textureBlock, 4, 0, y, 256, row.data());
        for (u32 p : row) alphas.push_back(p >> 24);
    }
    return alphas;
}

// The square's shadow on the floor: its corners seen from the light camera.
std::vector<Point4d> squareShadow(EngObj3D& figure) {
    const Point4d eye = gShad3d.lightCamera.position;
    std::vector<Point4d> out;
    for (const auto& c : {std::array<float, 2>{-0.25f, -0.25f}, {-0.25f, 0.25f}, {0.25f, 0.25f}, {0.25f, -0.25f}}) {
        const Point4d p = Point4d(c[0], 0.6f, c[1], 1) * figure.hiers[0].joints[0].skin;
        const float t = eye.y / (eye.y - p.y);
        out.emplace_back(eye.x + t * (p.x - eye.x), 0.0f, eye.z + t * (p.z - eye.z), 1.0f);
    }
    return out;
}

// The map is drawn from the light and projected onto the floor's squares:
// the square's shadow darkens the frame, the floor round it keeps its
// colour; at intensity 0 the map stays clear and the frame pixel-equal.
TEST_F(ShadowScene, DarkensTheSilhouettesProjectionOnly) {
    run([&](EngObj3D& figure) {
        const Frame frame = shadowFrame(figure, 48);
        const std::vector<Point4d> shadow = squareShadow(figure);
        Point4d centre(0, 0, 0, 1);
        for (const Point4d& p : shadow) centre = Point4d(centre.x + p.x / 4, 0, centre.z + p.z / 4, 1);
        auto toward = [&](const Point4d& p, float k) {
            return Point4d(centre.x + k * (p.x - centre.x), 0, centre.z + k * (p.z - centre.z), 1);
        };
        // Inside: the centre and halfway to each corner.
        std::vector<Point4d> inside = {centre}, outside;
        for (const Point4d& p : shadow) inside.push_back(toward(p, 0.5f));
        // Outside: beyond each corner and each side, and on the light's side of the figure.
        for (size_t k = 0; k < 4; k++) {
            const Point4d& a = shadow[k];
            const Point4d& b = shadow[(k + 1) % 4];
            outside.push_back(toward(a, 1.8f));
            outside.push_back(toward(Point4d((a.x + b.x) / 2, 0, (a.z + b.z) / 2, 1), 2.0f));
        }
        const Vector3d l = gShad3d.lightDir;
        outside.emplace_back(0.6f * l.x / std::sqrt(l.x * l.x + l.z * l.z), 0, 0.6f * l.z / std::sqrt(l.x * l.x + l.z * l.z), 1);
        for (const Point4d& p : inside) {
            u32 c = 0;
            ASSERT_TRUE(frame.at(p, &c)) << p.x << " " << p.z;
            EXPECT_LT(brightness(c), brightness(kGrey) - 30) << std::hex << c << std::dec << " at " << p.x << " " << p.z;
        }
        for (const Point4d& p : outside) {
            u32 c = 0;
            ASSERT_TRUE(frame.at(p, &c)) << p.x << " " << p.z;
            EXPECT_EQ(c, kGrey) << std::hex << c << std::dec << " at " << p.x << " " << p.z;
        }
        // Nothing is lighter anywhere; the map holds the square at the intensity, clear round it.
        int darker = 0;
        for (u32 c : frame.pixels) {
            EXPECT_LE(brightness(c), brightness(kGrey));
            darker += c != kGrey;
        }
        EXPECT_GT(darker, 100);
        const std::vector<u32> alphas = mapAlphas();
        int drawn = 0;
        for (u32 a : alphas) {
            EXPECT_LE(a, 48u);  // the map's colour, or clear
            drawn += a >= 47;
        }
        EXPECT_GT(drawn, 50);
        EXPECT_EQ(alphas[0], 0u);
        EXPECT_EQ(alphas.back(), 0u);

        // Intensity 0: the clear leaves the whole map at alpha 0 and the frame keeps every pixel.
        const Frame none = shadowFrame(figure, 0);
        for (u32 a : mapAlphas()) ASSERT_EQ(a, 0u);
        for (size_t i = 0; i < none.pixels.size(); i++) ASSERT_EQ(none.pixels[i], kGrey) << i;
    });
}

// On the game's 512 x 512 frame the shadows hand context 1 back as the frame
// set it: the draw buffer 512 wide, the offset and scissor of the whole frame,
// for what the frame draws after them (the end-of-frame faders among it).
TEST_F(ShadowScene, LeaveContext1OnTheGamesWholeFrame) {
    gameFrame = true;
    run([&](EngObj3D& figure) {
        for (int frame = 0; frame < 2; frame++) {
            engBeginFrame();
            const u64 before[3] = {host::gsRegister(host::kGsFrame_1), host::gsRegister(host::kGsXyoffset_1),
                                   host::gsRegister(host::kGsScissor_1)};
            EXPECT_EQ((before[0] >> 16) & 0x3F, 8u) << "512 pixels wide";
            EXPECT_EQ(before[1], (1792ull * 16) | ((1792ull * 16) << 32));
            ASSERT_TRUE(gShad3d.Init());
            ASSERT_TRUE(obj_queueShadow(&figure, request(48)));
            ASSERT_TRUE(gShad3d.DrawAllShadows());
            engWaitD1();
            EXPECT_EQ(host::gsRegister(host::kGsFrame_1), before[0]) << frame;
            EXPECT_EQ(host::gsRegister(host::kGsXyoffset_1), before[1]) << frame;
            EXPECT_EQ(host::gsRegister(host::kGsScissor_1), (511ull << 16) | (511ull << 48)) << frame;
            engEndFrame();
        }
    });
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

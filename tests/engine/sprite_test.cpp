// The sprite manager, its sprite kinds, the frame's sprite chain and the VU1
// sprite microprogram: pools and tables, creation rules, release, animation,
// the batches of the chain, the GIF packets the microprogram kicks and the
// pixels they draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "eng/engUtil.h"
#include "engine_fixture.h"
#include "fixtures/at_writer.h"
#include "fixtures/spf_writer.h"
#include "fixtures/wad_writer.h"
#include "host/gs.h"
#include "sprite/sprVu1.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tSystem/memGrabAndHold.h"
#include "tex/texQV2Image2.h"
#include "texManager/texAlignedImage.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// ---- the rig: the engine, a camera looking down +z, one sprite manager ------------------------

tCamera& rigCamera() {
    static tCamera c;
    return c;
}

// Creates the engine first, then builds the camera's matrices before the render environment and
// the manager use it. The fog setting is static and would carry over from an earlier test, so it
// is cleared. The caller ends the manager by calling its destructor, because it is built with
// placement new.
SpriteManager* startRig() {
    engCreate(engtest::gameSettings());
    tCamera& c = rigCamera();
    c.Init();
    engSetDefaultCamera(&c);
    c.position = Point4d(0, 0, 0, 1);
    c.target = Point4d(0, 0, 10, 1);
    c.Build(0);
    tRenderEnv::pTheRenderEnv->SetCamera(&c);
    SpriteManager* sm = new (memGetGrabAndHold(sizeof(SpriteManager), 16)) SpriteManager;
    sm->Init(tRenderEnv::pTheRenderEnv);
    SpriteManager::setFog(spriteFogInfo{0, 0, 0});
    return sm;
}

// The four corner colours are equal. The default alpha of 128 counts as opaque, and tests that
// need depth bias or scale overwrite position.w after this.
Sprite tmpl(float x, float y, float z, float w, float h, u8 r = 200, u8 g = 100, u8 b = 50, u8 a = 128) {
    Sprite s;
    s.position = Point4d(x, y, z, 1.0f);
    s.width = w;
    s.height = h;
    for (SprColour& c : s.colour) c = SprColour{r, g, b, a};
    return s;
}

// One entry of the frame's chain.
struct Tag {
    u32 id, qwc, vif0, vif1;
    // Points at the tag's data and does not copy it, so read it while the frame's buffer is still
    // in place.
    const u8* data;
    // 0x6C is the VIF code that unpacks whole quadwords (V4-32). Its count is in bits 16 to 23,
    // and other codes give 0 here.
    u32 unpackNum() const { return (vif1 >> 24) == 0x6C ? (vif1 >> 16) & 0xFF : 0; }
    // The low ten bits are the target address in VU1 data memory, in quadwords.
    u32 unpackAddress() const { return vif1 & 0x3FF; }
    template <class T>
    T word(int i) const {
        // T must be four bytes in size, because four bytes are copied whatever T is.
        T v;
        std::memcpy(&v, data + 4 * i, 4);
        return v;
    }
};

// Walks the chain as the DMA controller would, and stops at an END tag or at the end of the bytes
// written.
std::vector<Tag> chain() {
    std::vector<Tag> out;
    const u8* b = SpriteManager::DmaBuffer();
    const u32 n = SpriteManager::DmaBytes();
    for (u32 i = 0; i < n;) {
        u64 lo, hi;
        std::memcpy(&lo, b + i, 8);
        std::memcpy(&hi, b + i + 8, 8);
        // The low half of a DMA tag holds the quadword count in bits 0 to 15, the id in bits 28 to
        // 30 and the address in bits 32 to 63.
        Tag t{static_cast<u32>((lo >> 28) & 7), static_cast<u32>(lo & 0xFFFF), static_cast<u32>(hi),
              static_cast<u32>(hi >> 32), nullptr};
        // A CNT tag (id 1) has its data right behind it in the buffer. For the others the address
        // field says where the data is.
        t.data = t.id == 1 ? b + i + 16 : reinterpret_cast<const u8*>(static_cast<uintptr_t>(lo >> 32));
        out.push_back(t);
        // Data kept inline must be skipped to reach the next tag: a CNT of one quadword advances
        // by 32 bytes, a REF by 16.
        i += 16 + (t.id == 1 ? 16 * t.qwc : 0);
        if (t.id == 7) break;
    }
    return out;
}

// Batch headers: single-quadword CNT unpacks into the upper half of a batch.
std::vector<Tag> headers(const std::vector<Tag>& c) {
    std::vector<Tag> out;
    for (const Tag& t : c)
        if (t.id == 1 && t.qwc == 1 && t.unpackNum() == 1 && t.unpackAddress() >= 256) out.push_back(t);
    return out;
}

// Path 1 is the route VU1 uses when it kicks a packet, so this leaves out what reaches the GIF by
// the other paths.
std::vector<engtest::GifPacket> path1(const engtest::GifLog& log) {
    std::vector<engtest::GifPacket> out;
    for (const engtest::GifPacket& p : log.packets)
        if (p.path == host::kGifPath1) out.push_back(p);
    return out;
}

// Components are read as signed 32-bit values; i runs from 0 for x to 3 for w.
s32 word(const u128& q, int i) {
    u32 w[4];
    std::memcpy(w, &q, 16);
    return static_cast<s32>(w[i]);
}

// The packet's primitive tag (after the A+D entries).
size_t primIndex(const engtest::GifPacket& p) { return static_cast<size_t>(p.data[0].lo & 0x7FFF) + 1; }

// Update builds and sends the chain. Waiting for channel 1 makes sure the packets have been drawn
// and logged before a test looks at them. It does not call Draw, so the manager refuses new
// sprites until the test does.
void frame(SpriteManager* sm, sysClock* clock = nullptr) {
    sm->Update(tRenderEnv::pTheRenderEnv, clock);
    engWaitD1();
}

// ---- textures -----------------------------------------------------------------------------

// A 64 x 8 indexed image: columns 0-15 (4, 4, 4), 16-31 (5, 0, 0), the rest (200, 100, 50).
std::vector<u8> paletteImage() {
    std::vector<u32> px(64 * 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 64; x++)
            px[static_cast<size_t>(y) * 64 + x] = x < 16 ? fixtures::rgba(4, 4, 4) : x < 32 ? fixtures::rgba(5, 0, 0)
                                                                                          : fixtures::rgba(200, 100, 50);
    fixtures::AtImage at;
    std::string error;
    EXPECT_TRUE(fixtures::atFromRgba("pal", 64, 8, 8, px, 0, &at, &error)) << error;
    return fixtures::writeAt(at);
}

std::vector<u8> solidImage(u32 colour) {
    std::vector<u32> px(64 * 64, colour);
    fixtures::AtImage at;
    std::string error;
    EXPECT_TRUE(fixtures::atFromRgba("solid", 64, 64, 32, px, 0, &at, &error)) << error;
    return fixtures::writeAt(at);
}

// Mounts a WAD with two pictures for the tests that load textures, and puts the usual disc back
// afterwards.
struct SpriteTest : ::testing::Test {
    void SetUp() override {
        engtest::mountDisc(filetest::wadOf({{"sprite/pal.at", paletteImage()},
                                            {"sprite/green.at", solidImage(fixtures::rgba(0, 200, 0))}}));
    }
    void TearDown() override { engtest::mountDisc(); }
    static int onConsole(const std::function<void()>& fn) {
        return engtest::run([&] {
            fn();
        });
    }
};

engSettings wadSettings() {
    engSettings s = engtest::gameSettings();
    s.useWadFile = 1;
    s.wadFileName = "\\VORUNDL\\demo.wad";
    return s;
}

// A store naming the given files as sprite textures 1, 2, ...
SpriteEd* store(std::initializer_list<const char*> names) {
    SpriteEd* e = new (memGetGrabAndHold(sizeof(SpriteEd), 16)) SpriteEd;
    for (const char* n : names) std::strcpy(e->localTextures[++e->localTextureCount], n);
    return e;
}

// Sets up the same scene as startRig but with the WAD in use, so that SpriteManager::Load can find
// its pictures.
SpriteManager* startWadRig() {
    engCreate(wadSettings());
    tCamera& c = rigCamera();
    c.Init();
    engSetDefaultCamera(&c);
    c.position = Point4d(0, 0, 0, 1);
    c.target = Point4d(0, 0, 10, 1);
    c.Build(0);
    tRenderEnv::pTheRenderEnv->SetCamera(&c);
    SpriteManager* sm = new (memGetGrabAndHold(sizeof(SpriteManager), 16)) SpriteManager;
    sm->Init(tRenderEnv::pTheRenderEnv);
    SpriteManager::setFog(spriteFogInfo{0, 0, 0});
    return sm;
}

// ---- animation -------------------------------------------------------------------------------

TEST(SpriteAnimation, ModesLoopAndPingPong) {
    // first 3, count 4 (end 7); one step per frame duration of 1 s.
    struct Case {
        u8 mode;
        u16 current;
        float elapsed;
        u16 expected;
        u8 modeAfter;
    } cases[] = {
        {1, 5, 2.5f, 3, 1},  // 7 is not below the end: back to 3
        {1, 5, 1.0f, 6, 1},  {1, 6, 0.5f, 6, 1},  // no step
        {2, 5, 2.0f, 7, 2},  // ping-pong shows the end frame
        {2, 7, 1.0f, 6, 3},  // 8 turns back to 6
        {3, 4, 1.0f, 3, 3},  {3, 3, 1.0f, 4, 2},  // 2 turns at 3
        {0, 5, 3.0f, 4, 0},  // 8 wraps to 4
    };
    for (const Case& c : cases) {
        SpriteAnim a{};
        a.firstFrame = 3;
        a.frameCount = 4;
        a.frameDuration = 1.0f;
        // The time now is 10 plus the elapsed time, so elapsed is measured from the last step and
        // not from zero.
        a.lastFrameTime = 10.0f;
        a.animMode = c.mode;
        a.currentFrame = c.current;
        const bool stepped = sprAdvanceAnimation(a, 10.0f + c.elapsed);
        // The result says whether a step was due, even when the frame shown would look the same.
        EXPECT_EQ(stepped, c.elapsed >= 1.0f) << int(c.mode) << " " << c.current;
        EXPECT_EQ(a.currentFrame, c.expected) << int(c.mode) << " " << c.current << " " << c.elapsed;
        EXPECT_EQ(a.animMode, c.modeAfter) << int(c.mode) << " " << c.current;
    }
    // A duration of 0 never steps.
    SpriteAnim z{};
    z.animMode = 1;
    z.frameCount = 4;
    EXPECT_FALSE(sprAdvanceAnimation(z, 100.0f));
}

TEST(SpriteKinds, ShadeAndTextureBits) {
    // The blocks normally come from the manager's tables. Here they are given by hand, aligned to
    // the 16 bytes of a quadword, so the kinds can be tested without a manager.
    alignas(16) Sprite_s block;
    Sprite_Rot r;
    r.gif = &block;
    r.Init();
    EXPECT_EQ(block.prim.lo, u64{sprgs::kPrimRot});
    r.SetShade(8);
    // The Gouraud bit has value 8 in the PRIM register, which is bit 3. The PRIM field of a GIF
    // tag starts at bit 47, so the bit ends up at 47 + 3 = 50.
    EXPECT_EQ(block.prim.lo, sprgs::kPrimRot | u64{1} << 50);
    r.SetShade(0);
    // Setting the shade replaces the old bit, so 0 brings back the value Init wrote.
    EXPECT_EQ(block.prim.lo, u64{sprgs::kPrimRot});
    alignas(16) SpriteTex_s tex;
    alignas(16) SprVertex6_s v[2];
    Sprite_TexRot t;
    t.gif = &tex;
    t.vtx = &v[0];
    t.vtx2 = &v[1];
    t.Init();
    EXPECT_EQ(tex.prim.lo, u64{sprgs::kPrimTexRot});
    EXPECT_EQ(tex.tex0.hi, 0x7Fu);  // no register until a texture is bound
    // In a packed XYZ2 this is bit 111, which stops the vertex from starting a drawing. It is set
    // on the strip's first vertex and clear on its last.
    EXPECT_EQ(static_cast<u32>(v[0].xyz1.hi >> 32), 0x8000u);
    EXPECT_EQ(static_cast<u32>(v[1].xyz2.hi >> 32), 0u);
    t.EnableTexture();
    EXPECT_EQ(tex.prim.lo, u64{sprgs::kPrimTexRotTme});
    t.DisableTexture();
    EXPECT_EQ(tex.prim.lo, u64{sprgs::kPrimTexRot});
    // NoRot's Gouraud request is fatal.
    EXPECT_NE(engtest::run([] {
                  Sprite_NoRot n;
                  n.SetShade(8);
              }),
              0);
}

// ---- the manager --------------------------------------------------------------------------

TEST(SpriteManager, CreationRulesAndWarnings) {
    systest::TerminalCapture term;
    ASSERT_EQ(engtest::run([&] {
                  SpriteManager* sm = startRig();
                  sysStatus::pTheStatus->SetEnableWarnings(true);
                  Sprite t = tmpl(0, 0, 10, 32, 32);
                  // Texture 0: untextured; above the loaded count: refused.
                  Sprite_TexNoRot* s = sm->DrawSprite(0, &t, 0);
                  ASSERT_NE(s, nullptr);
                  EXPECT_EQ(s->gif->prim.lo, u64{sprgs::kPrimTexNoRot});
                  // No textures have been loaded, so the highest valid number is 0 and 1 is
                  // refused with a warning.
                  EXPECT_EQ(sm->DrawSprite(1, &t, 0), nullptr);
                  EXPECT_NE(term.text().find("Invalid texture for sprite!"), std::string::npos);
                  // Pass follows the last colour's alpha.
                  EXPECT_EQ(s->pass, 0);
                  Sprite half = tmpl(0, 0, 10, 32, 32, 1, 2, 3, 64);
                  // An alpha of 64 is below the opaque 128, so this sprite goes into pass 1, the
                  // translucent one.
                  EXPECT_EQ(sm->DrawSprite(0, &half, 0)->pass, 1);
                  // Between Update and Draw nothing is made.
                  frame(sm);
                  EXPECT_EQ(sm->DrawSprite(&t), nullptr);
                  EXPECT_NE(term.text().find("SpriteManager drawing is only allowed between update-draw!"),
                            std::string::npos);
                  sm->Draw();
                  EXPECT_NE(sm->DrawSprite(&t), nullptr);
                  // Two untextured unrotated sprites at most; a rotated one needs table 3 empty.
                  EXPECT_NE(sm->DrawSprite(&t), nullptr);
                  EXPECT_EQ(sm->DrawSprite(&t), nullptr);
                  // The two untextured sprites just made occupy the vertex table that an
                  // untextured rotated sprite needs for itself.
                  EXPECT_EQ(sm->DrawRotSprite(&t, nullptr), nullptr);
                  EXPECT_NE(term.text().find("Failed allocating Sprite!"), std::string::npos);
                  sm->ReleaseBuffers();
                  sm->ReleaseBuffers();
                  EXPECT_EQ(sm->pools[SPR_POOL_NOROT].usedList.count, 0u);
                  // 384 textured rotated sprites fill table 4.
                  int made = 0;
                  while (made < 400 && sm->DrawRotSprite(0, &t, nullptr)) made++;
                  // The loop would go on to 400, so a table with more room than expected fails
                  // here too.
                  EXPECT_EQ(made, 384);
                  // Textured unrotated and rotated share the GIF table of 768.
                  int flat = 0;
                  while (flat < 800 && sm->DrawSprite(0, &t, 0)) flat++;
                  // The 384 rotated sprites have taken half of the shared GIF table, so 384
                  // unrotated ones still fit.
                  EXPECT_EQ(made + flat, 768);
                  sm->KillAllSprites();
                  for (const SprBlockTable& table : sm->tables) EXPECT_EQ(table.count, 0);
                  // A screen sprite without room in its tables comes back without
                  // blocks (warned once), is never drawn and goes at the next release.
                  SprBlockTable& screenGif = sm->tables[SPR_TABLE_SCREENGIF];
                  // Setting the count makes the table look full without creating sprites. It goes
                  // back to 0 before the frame, because no block was really taken.
                  screenGif.count = screenGif.capacity;
                  Sprite_TexNoRot* extra = sm->DrawSprite(0, &t, SPRITE_FLAG_SCREEN);
                  ASSERT_NE(extra, nullptr);
                  EXPECT_EQ(extra->gif, nullptr);
                  EXPECT_EQ(sm->warningLatch & 1, 1);
                  screenGif.count = 0;
                  frame(sm);
                  // A sprite without blocks has nothing to send, so Update marks it culled.
                  EXPECT_EQ(extra->culled, 1);
                  sm->ReleaseBuffers();
                  EXPECT_EQ(sm->pools[SPR_POOL_SCREEN].usedList.count, 0u);
                  // The release clears the bit, so a shortage in a later frame can warn again.
                  EXPECT_EQ(sm->warningLatch & 1, 0);
                  sm->~SpriteManager();
              }),
              0);
}

TEST(SpriteManager, LifetimesPauseAndKills) {
    systest::TerminalCapture term;
    ASSERT_EQ(engtest::run([&] {
                  SpriteManager* sm = startRig();
                  sysStatus::pTheStatus->SetEnableWarnings(true);
                  Sprite t = tmpl(0, 0, 10, 32, 32);
                  // Lifetime 0: drawn in one Update, gone at the next release.
                  Sprite_TexNoRot* once = sm->DrawSprite(0, &t, 0);
                  once->flags = 0;
                  frame(sm);
                  // Update still drew it; the lifetime counts releases and not updates.
                  EXPECT_EQ(once->culled, 0);
                  sm->Draw();
                  sm->ReleaseBuffers();
                  EXPECT_EQ(sm->pools[SPR_POOL_TEXNOROT].usedList.count, 0u);
                  // Lifetime n lasts n + 1 releases.
                  Sprite_TexNoRot* two = sm->DrawSprite(0, &t, 0);
                  // The first two releases use up the count of 2 and the third removes the sprite.
                  two->lifetime = 2;
                  for (int i = 0; i < 2; i++) sm->ReleaseBuffers();
                  EXPECT_EQ(sm->pools[SPR_POOL_TEXNOROT].usedList.count, 1u);
                  sm->ReleaseBuffers();
                  EXPECT_EQ(sm->pools[SPR_POOL_TEXNOROT].usedList.count, 0u);
                  // While paused, one-frame sprites stay, except pure screen sprites.
                  sm->DrawSprite(0, &t, 0);
                  sm->DrawSprite(0, &t, SPRITE_FLAG_SCREEN);
                  // The hidden flag makes this more than a pure screen sprite, so of the two
                  // sprites in the screen pool one is left after the paused release.
                  sm->DrawSprite(0, &t, SPRITE_FLAG_SCREEN | SPRITE_FLAG_HIDDEN);
                  sm->paused = 1;
                  sm->ReleaseBuffers();
                  EXPECT_EQ(sm->pools[SPR_POOL_TEXNOROT].usedList.count, 1u);
                  EXPECT_EQ(sm->pools[SPR_POOL_SCREEN].usedList.count, 1u);
                  // Pausing just put the end off: one ordinary release removes both remaining
                  // sprites.
                  sm->paused = 0;
                  sm->ReleaseBuffers();
                  EXPECT_EQ(sm->pools[SPR_POOL_TEXNOROT].usedList.count + sm->pools[SPR_POOL_SCREEN].usedList.count, 0u);
                  // A persistent sprite stays until killed; a second kill changes nothing.
                  Sprite* keep = sm->CreateSprite(160);
                  Sprite* other = sm->CreateSprite(170);
                  ASSERT_NE(keep, nullptr);
                  EXPECT_EQ(keep->kind, SPRITE_TEXROT);
                  sm->ReleaseBuffers();
                  // A textured rotated sprite takes two vertex blocks, so two sprites hold four.
                  EXPECT_EQ(sm->tables[SPR_TABLE_TEXROTVTX].count, 4);
                  sm->KillSprite(keep);
                  EXPECT_EQ(sm->tables[SPR_TABLE_TEXROTVTX].count, 2);
                  // Freeing its blocks again would take away those of the other sprite, so the
                  // count must stay at 2.
                  sm->KillSprite(keep);
                  EXPECT_EQ(sm->tables[SPR_TABLE_TEXROTVTX].count, 2);
                  EXPECT_EQ(sm->pools[SPR_POOL_TEXROT].usedList.count, 1u);
                  EXPECT_EQ(sm->pools[SPR_POOL_TEXROT].freeList.count, kSprPoolTexRot - 1);
                  // The table closes the gap by moving pointers and not the blocks themselves, so
                  // the surviving sprite's own pointer still names a block in use.
                  EXPECT_TRUE(sm->tables[SPR_TABLE_TEXROTVTX].InUse(static_cast<Sprite_TexRot*>(other)->vtx));
                  sm->KillSprite(other);
                  // With its table empty the textured kind says so.
                  sm->KillSprite(other);
                  EXPECT_NE(term.text().find("Last Sprite Killed Already!"), std::string::npos);
                  sm->~SpriteManager();
              }),
              0);
}

// Blocks below count are in use and the rest are free. Freeing a from [a, b, c] swaps it with the
// last used one, giving [c, b, a] with a count of 2, so the next Take returns a.
TEST(SpriteManager, FreeBlockSwapsWithTheLast) {
    ASSERT_EQ(engtest::run([&] {
                  SpriteManager* sm = startRig();
                  SprBlockTable& t = sm->tables[SPR_TABLE_TEXVTX];
                  void* a = t.Take();
                  void* b = t.Take();
                  void* c = t.Take();
                  sm->FreeBlock(SPR_TABLE_TEXVTX, a);
                  EXPECT_EQ(t.count, 2);
                  EXPECT_EQ(t.blocks[0], c);
                  EXPECT_EQ(t.blocks[1], b);
                  EXPECT_EQ(t.blocks[2], a);
                  EXPECT_FALSE(t.InUse(a));
                  EXPECT_TRUE(t.InUse(c));
                  EXPECT_EQ(t.Take(), a);
                  sm->~SpriteManager();
              }),
              0);
}

TEST_F(SpriteTest, TexturesLoadWithBlackTransparent) {
    systest::TerminalCapture term;
    std::vector<u32> got;
    ASSERT_EQ(onConsole([&] {
                  SpriteManager* sm = startWadRig();
                  sysStatus::pTheStatus->SetEnableWarnings(true);
                  sm->Load(store({"sprite/pal.at", "sprite/missing.at", "sprite/green.at"}));
                  // The missing file counts too. Otherwise green.at would move to number 2 and
                  // sprites naming texture 3 would lose it.
                  EXPECT_EQ(sm->texturesLoaded, 3);
                  ASSERT_NE(sm->Texture(1), nullptr);
                  EXPECT_EQ(sm->Texture(2), nullptr);  // its slot kept, empty
                  EXPECT_NE(term.text().find("SpriteManager::LoadSpriteTexture-cannot find texture sprite/missing.at"),
                            std::string::npos);
                  EXPECT_EQ(sm->Texture(1)->refCount, 1);
                  // The missing texture draws untextured.
                  Sprite t = tmpl(0, 0, 10, 32, 32);
                  EXPECT_EQ(sm->DrawSprite(2, &t, 0)->gif->prim.lo, u64{sprgs::kPrimTexNoRot});
                  // Removes the sprite just made, so the frame below shows the screen sprite
                  // alone.
                  sm->KillAllSprites();
                  texQV2Image2 temp("t", TEX_PSMCT32, 1, 1, 0, 0, 0, true);
                  EXPECT_FALSE(sm->LoadTempSpriteTexture("sprite/none.at", &temp));
                  // A screen sprite of the palette image over the black frame.
                  engBeginFrame();
                  Sprite s = tmpl(0, 0, 0, 32, 4, 128, 128, 128, 128);
                  const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                  // The screen's centre is at 2048, so this is pixel 100 from the left edge; y0 is
                  // pixel 50 from the top in the same way.
                  const float x0 = 2048.0f - static_cast<float>(d->settings.width) / 2 + 100;
                  const float y0 = 2048.0f - static_cast<float>(d->settings.height) / 2 + 50;
                  s.position = Point4d(0, 0, 0, 1.0f);
                  // Screen sprites hold integers in their position: x and y in 12.4 fixed point
                  // and then the depth. The bits are copied into the float fields, and the 12
                  // bytes stop short of w, which keeps its scale of 1.
                  const s32 words[3] = {static_cast<s32>(x0 * 16), static_cast<s32>(y0 * 16), 100};
                  std::memcpy(&s.position, words, 12);
                  Sprite_TexNoRot* sp = sm->DrawSprite(1, &s, SPRITE_FLAG_SCREEN);
                  ASSERT_NE(sp, nullptr);
                  frame(sm);
                  // Two frame buffers take turns, so the parity of the frame number tells which
                  // one is being drawn to. The pixels are read before engEndFrame moves on.
                  const int page = (d->frame & 1) ? d->displayPage : d->frameBufferPages;
                  // The sprite starts at pixel 100, so these columns fall into the image's three
                  // colour bands.
                  for (int x : {104, 120, 140})
                      got.push_back(host::gsReadPixel(host::kPsmCt24, static_cast<u32>(page) * 32,
                                                      static_cast<u32>(d->frameBufferWidth), static_cast<u32>(x), 52u));
                  engEndFrame();
                  sm->~SpriteManager();
              }),
              0);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], 0x000000u);  // (4, 4, 4): transparent
    // Pixels have red in the low byte, so (5, 0, 0) reads as 0x000005 and (200, 100, 50) as
    // 0x3264C8. The vertex colour of 128 leaves texture colours unchanged.
    EXPECT_EQ(got[1], 0x000005u);  // (5, 0, 0): kept
    EXPECT_EQ(got[2], 0x3264C8u);
}

// 8-bit textures take four palette blocks each from the 192 kept for
// palettes: once they run out, a texture gets no entry (drawn untextured, not
// with whatever lies past the end), and a temporary picture is refused.
TEST_F(SpriteTest, TexturesBeyondThePaletteRoomAreLeftEmpty) {
    systest::TerminalCapture term;
    ASSERT_EQ(onConsole([&] {
                  SpriteManager* sm = startWadRig();
                  sysStatus::pTheStatus->SetEnableWarnings(true);
                  SpriteEd* e = store({});
                  // The same picture under 60 numbers takes palette space 60 times, since entries
                  // do not share.
                  for (int i = 0; i < 60; i++) std::strcpy(e->localTextures[++e->localTextureCount], "sprite/pal.at");
                  sm->Load(e);
                  EXPECT_EQ(sm->texturesLoaded, 60);
                  int kept = 0;
                  for (int i = 1; i <= 60; i++) {
                      const texQV2Image2* t = sm->Texture(i);
                      if (!t) continue;
                      kept++;
                      EXPECT_TRUE(t->IsValid()) << i;
                      // GS memory has 0x4000 blocks of 256 bytes, so a palette at or above this
                      // number would lie outside it.
                      EXPECT_LT(t->paletteBlock, 0x4000) << i;
                  }
                  // 192 blocks at four each would hold 48 palettes. Fewer than that fit, as part
                  // of the room is already taken, so the test checks a range and not an exact
                  // number.
                  EXPECT_GT(kept, 40);
                  EXPECT_LT(kept, 48);
                  EXPECT_EQ(sm->Texture(60), nullptr);
                  EXPECT_NE(term.text().find("SpriteManager::LoadSpriteTexture-no GS memory for texture sprite/pal.at"),
                            std::string::npos);
                  // A sprite naming an empty entry draws untextured.
                  Sprite t = tmpl(0, 0, 10, 32, 32);
                  EXPECT_EQ(sm->DrawRotSprite(60, &t, nullptr)->gif->prim.lo, u64{sprgs::kPrimTexRot});
                  // A temporary picture without room is refused the same way.
                  alignas(16) u8 bytes[sizeof(texQV2Image2)];
                  EXPECT_FALSE(sm->LoadTempSpriteTexture("sprite/pal.at", reinterpret_cast<texQV2Image2*>(bytes)));
                  EXPECT_NE(term.text().find("SpriteManager::LoadTempSpriteTexture-no GS memory for texture sprite/pal.at"),
                            std::string::npos);
                  sm->KillAllSprites();
                  sm->~SpriteManager();
              }),
              0);
}

// ---- the chain and the microprogram ---------------------------------------------------------------

TEST(SpriteChain, GroupsAndTest1Blocks) {
    struct Case {
        u64 testA, testB;
        // Sprites that agree share a block: one packet with a loop count of 2 and six quadwords
        // for each sprite. Different TEST_1 values split them into two packets, each one quadword
        // longer for the register write and with six quadwords for its single sprite.
        size_t packets;       // texture kicks
        size_t headers;
        u32 primNloop;
        size_t packetQwc;
    } cases[] = {
        {0, 0, 1, 1, 2, 7 + 12},           // one header, a shared block
        {0x5000Du, 0x50003u, 2, 2, 1, 8 + 6},  // two blocks with TEST_1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.testA << " " << c.testB);
        std::vector<engtest::GifPacket> kicks;
        size_t headerCount = 0;
        ASSERT_EQ(engtest::run([&] {
                      SpriteManager* sm = startRig();
                      engtest::GifLog log;
                      Sprite t = tmpl(0, 0, 10, 32, 32);
                      // The frame's first sprite always writes TEST_1: an untextured one takes that.
                      Sprite_NoRot* first = sm->DrawSprite(&t);
                      first->flags = 0;
                      for (u64 test : {c.testA, c.testB}) {
                          Sprite_TexNoRot* s = sm->DrawSprite(0, &t, 0);
                          s->test1 = test;
                      }
                      frame(sm);
                      const std::vector<engtest::GifPacket> p = path1(log);
                      // Drops the untextured sprite's packet, leaving the textured ones.
                      kicks.assign(p.begin() + 1, p.end());
                      std::vector<Tag> all = chain();
                      headerCount = headers(all).size();
                      sm->~SpriteManager();
                  }),
                  0);
        ASSERT_EQ(kicks.size(), c.packets);
        EXPECT_EQ(headerCount, c.headers);
        for (const engtest::GifPacket& k : kicks) {
            ASSERT_EQ(k.data.size(), c.packetQwc);
            EXPECT_EQ(k.data[primIndex(k)].lo & 0x7FFF, c.primNloop);
        }
        if (c.testA) {
            // The entry after the leading tag is an address and data pair: the value is in the low
            // half and the register number in the high half.
            EXPECT_EQ(kicks[0].data[1].lo, c.testA);
            EXPECT_EQ(kicks[0].data[1].hi, u64{sprgs::kAddrTest1});
            EXPECT_EQ(kicks[1].data[1].lo, c.testB);
        }
    }
}

TEST(SpriteChain, FogLimitAndDepthBias) {
    std::vector<int> culled;
    s32 zPlain = 0, zBiased = 0;
    ASSERT_EQ(engtest::run([&] {
                  SpriteManager* sm = startRig();
                  const Matrix& v = rigCamera().worldToView;
                  // The position's view w, as the loops compute it.
                  f32 w = 0.0f * v.m[0][3];
                  w += 0.0f * v.m[1][3];
                  w += 1.5f * v.m[2][3];
                  w += 1.0f * v.m[3][3];
                  Sprite t = tmpl(0, 0, 1.5f, 32, 32);
                  // A limit equal to the sprite's w keeps it, and the next smaller float culls it,
                  // so the comparison is strictly greater than the limit.
                  for (float far : {w, std::nextafter(w, 0.0f)}) {
                      SpriteManager::setFog(spriteFogInfo{0, far, 1});
                      // The last frame() left the manager after Update, where creation is refused,
                      // so Draw has to come before the next sprite.
                      sm->Draw();
                      Sprite_TexNoRot* s = sm->DrawSprite(0, &t, 0);
                      frame(sm);
                      culled.push_back(s->culled);
                      sm->ReleaseBuffers();
                  }
                  SpriteManager::setFog(spriteFogInfo{0, 0, 0});
                  sm->Draw();
                  engtest::GifLog log;
                  sm->DrawSprite(0, &t, 0);
                  Sprite b = t;
                  // The bias is an integer whose bits are stored in the float w. A negative value
                  // lowers the depth by that amount.
                  const s32 bias = -131072;
                  std::memcpy(&b.position.w, &bias, 4);
                  b.width = 33;  // kept apart from the first
                  sm->DrawSprite(0, &b, 0);
                  frame(sm);
                  const std::vector<engtest::GifPacket> p = path1(log);
                  ASSERT_EQ(p.size(), 2u);
                  // Past the primitive tag the first vertex takes three quadwords, and the third
                  // holds the position, so its component 2 is the depth.
                  zPlain = word(p[0].data[primIndex(p[0]) + 3], 2);
                  zBiased = word(p[1].data[primIndex(p[1]) + 3], 2);
                  sm->~SpriteManager();
              }),
              0);
    EXPECT_EQ(culled, (std::vector<int>{0, 1}));
    // The plain depth is larger than the bias, so the biased one stays above zero and the
    // difference is not cut off.
    EXPECT_GT(zPlain, 131072);
    EXPECT_EQ(zPlain - zBiased, 131072);
}

TEST(SpriteChain, ScreenSpritesFontUploadAndSize) {
    struct Case {
        float f;
        // A sprite spans twice its width and height: 16 becomes 32 pixels, times 16 for the fixed
        // point. A scale of 0.5 halves both spans.
        s32 dx, dy;  // 12.4 span
    } cases[] = {{1.0f, 32 * 16, 16 * 16}, {0.5f, 16 * 16, 8 * 16}};
    for (const Case& c : cases) {
        std::vector<engtest::GifPacket> kicks;
        std::vector<Tag> tags;
        bool fontUploadBetween = false;
        float gx = 0, gy = 0;
        ASSERT_EQ(engtest::run([&] {
                      SpriteManager* sm = startRig();
                      gx = rigCamera().scaleX;
                      gy = rigCamera().scaleY;
                      sm->SetupFontImage(0x3000, -1);
                      static texAlignedImage font("font", 64, 8, 8, 0);
                      engtest::GifLog log;
                      Sprite t = tmpl(0, 0, 0, 16, 8);
                      const s32 words[3] = {1900 * 16, 2000 * 16, 50};
                      std::memcpy(&t.position, words, 12);
                      // For a screen sprite w holds the scale.
                      t.position.w = c.f;
                      sm->DrawSprite(0, &t, SPRITE_FLAG_SCREEN);
                      Sprite_TexNoRot* second = sm->DrawSprite(0, &t, SPRITE_FLAG_SCREEN);
                      // The font image must be uploaded before the sprite that uses it is drawn,
                      // so this sprite cannot join the first one's batch.
                      second->fontImage = &font;
                      frame(sm);
                      tags = chain();
                      // MSCAL of the first batch, then the upload, then the second batch.
                      int stage = 0;
                      // The stage moves on only when the next expected tag turns up, so it reaches
                      // 3 just when the three appear in this order.
                      for (const Tag& g : tags) {
                          // 0x14 is the VIF code that starts a microprogram, with the program's
                          // address in its low bits.
                          if (stage == 0 && g.id == 1 && g.vif0 == (0x14000000u | kSprTexNoRotScreen)) stage = 1;
                          else if (stage == 1 && g.id == 1 && g.qwc == 7 && g.vif0 == 0x13000000u) stage = 2;
                          else if (stage == 2 && g.id == 1 && g.vif0 == (0x14000000u | kSprTexNoRotScreen)) stage = 3;
                      }
                      fontUploadBetween = stage == 3;
                      // One textured sprite makes a packet of 13 quadwords, or 14 with the TEST_1
                      // entry that the frame's first sprite carries. Other sizes are left out.
                      const std::vector<engtest::GifPacket> p = path1(log);
                      for (const engtest::GifPacket& k : p)
                          if (k.data.size() == 13 || k.data.size() == 14) kicks.push_back(k);
                      sm->~SpriteManager();
                  }),
                  0);
        EXPECT_TRUE(fontUploadBetween) << c.f;
        ASSERT_EQ(kicks.size(), 2u) << c.f;
        const engtest::GifPacket& k = kicks[1];
        const size_t v = primIndex(k) + 1;
        EXPECT_EQ(word(k.data[v + 2], 0), 1900 * 16);
        EXPECT_EQ(word(k.data[v + 2], 2), 50);
        // The camera's scale is applied too and the product is cut to an integer, so the expected
        // value is computed with the same cast.
        EXPECT_EQ(word(k.data[v + 5], 0) - word(k.data[v + 2], 0), static_cast<s32>(c.dx * gx)) << c.f;
        EXPECT_EQ(word(k.data[v + 5], 1) - word(k.data[v + 2], 1), static_cast<s32>(c.dy * gy)) << c.f;
    }
}

// The signs of the size in a batch header tell the microprogram how to turn the corners. For a 20
// by 10 sprite, a textured one has both signs positive and the screen-aligned flag negates both.
// An untextured one starts with x negative, and the flag again reverses both.
TEST(SpriteChain, ScreenAlignedHeaderSigns) {
    struct Case {
        bool textured;
        u8 flags;
        float x, y;
    } cases[] = {
        {true, 0, 20, 10}, {true, SPRITE_FLAG_SCREENALIGNED, -20, -10},
        {false, 0, -20, 10}, {false, SPRITE_FLAG_SCREENALIGNED, 20, -10},
    };
    for (const Case& c : cases) {
        std::vector<float> h;
        ASSERT_EQ(engtest::run([&] {
                      SpriteManager* sm = startRig();
                      Sprite t = tmpl(0, 0, 10, 20, 10);
                      // The two calls return different types, so both are cast to the common base
                      // for the conditional.
                      Sprite* s = c.textured ? static_cast<Sprite*>(sm->DrawRotSprite(0, &t, nullptr))
                                             : static_cast<Sprite*>(sm->DrawRotSprite(&t, nullptr));
                      s->flags = c.flags;
                      frame(sm);
                      // The textured header goes to the upper half of the batch area and the
                      // untextured one to address 8. If neither is found, h stays empty and the
                      // size check below reports it.
                      for (const Tag& g : chain())
                          if (g.id == 1 && g.qwc == 1 && g.unpackNum() == 1 &&
                              (c.textured ? g.unpackAddress() >= 256 : g.unpackAddress() == 8))
                              h = {g.word<float>(0), g.word<float>(1), static_cast<float>(g.word<u32>(2))};
                      sm->~SpriteManager();
                  }),
                  0);
        ASSERT_EQ(h.size(), 3u) << c.textured << " " << int(c.flags);
        EXPECT_EQ(h[0], c.x);
        EXPECT_EQ(h[1], c.y);
        EXPECT_EQ(h[2], c.textured ? 12.0f : 8.0f);
    }
}

TEST(SpriteChain, FullBufferQueuesNothing) {
    // Starts at 1, so the check for 0 fails if the run never gets as far as counting.
    size_t kicks = 1;
    ASSERT_EQ(engtest::run([&] {
                  SpriteManager* sm = startRig();
                  engtest::GifLog log;
                  // Sprites of different sizes never share a block: a frame of them overflows the buffer.
                  for (int i = 0; i < 384; i++) {
                      // Each width is different, so each sprite needs a block of its own. The 384
                      // here fill their vertex table, and the screen sprites below add 762 more
                      // blocks.
                      Sprite t = tmpl(0, 0, 10, 10.0f + static_cast<float>(i), 10);
                      sm->DrawRotSprite(0, &t, nullptr)->flags = 0;
                  }
                  for (int i = 0; i < 762; i++) {
                      Sprite t = tmpl(0, 0, 0, 10.0f + static_cast<float>(i), 10);
                      sm->DrawSprite(0, &t, SPRITE_FLAG_SCREEN);
                  }
                  // When the chain does not fit, the whole frame is left out and not just its
                  // tail, since a chain cut off midway would have no end tag.
                  frame(sm);
                  kicks = path1(log).size();
                  sm->~SpriteManager();
              }),
              0);
    EXPECT_EQ(kicks, 0u);
}

// All four kinds, opaque and translucent, through VU1 and the GS. An
// untextured rotated sprite needs the untextured vertex table to itself, so
// it has frames of its own. Kind 5 below is kind 4 with a solid texture
// (40, 80, 160): at vertex colour 128 the texture's own colour shows.
TEST(SpriteChain, FourKindsDrawTheirPixels) {
    engtest::mountDisc(filetest::wadOf({{"sprite/blue.at", solidImage(fixtures::rgba(40, 80, 160))}}));
    struct Probe {
        int x, y;
        u32 rgb;
    };
    struct Item {
        // 1 and 2 are unrotated, untextured and textured; 3 and 4 are the rotated counterparts.
        int kind;
        float x, y;
        u8 r, g, b, a;
    };
    const std::vector<std::vector<Item>> frames = {
        {{1, -3, -1.5f, 200, 0, 0, 128}, {2, -1, -1.5f, 0, 200, 0, 128}, {4, 3, -1.5f, 200, 200, 0, 128},
         {1, -3, 1.5f, 200, 0, 0, 64}, {2, -1, 1.5f, 0, 200, 0, 64}, {4, 3, 1.5f, 200, 200, 0, 64}},
        {{3, 1, -1.5f, 0, 0, 200, 128}},
        {{3, 1, 1.5f, 0, 0, 200, 64}},
        {{5, -2, -1.5f, 128, 128, 128, 128}, {5, 2, 1.5f, 128, 128, 128, 64}},
    };
    for (const std::vector<Item>& items : frames) {
        std::vector<u32> got;
        std::vector<Probe> probes;
        ASSERT_EQ(engtest::run([&] {
                      SpriteManager* sm = startWadRig();
                      sm->Load(store({"sprite/blue.at"}));
                      ASSERT_NE(sm->Texture(1), nullptr);
                      engBeginFrame();
                      const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                      const Matrix& m = rigCamera().worldToScreen;
                      // Screen pixel of a world point.
                      auto pixel = [&](float x, float y, float z) {
                          f32 o[4];
                          for (int c = 0; c < 4; c++) o[c] = x * m.m[0][c] + y * m.m[1][c] + z * m.m[2][c] + m.m[3][c];
                          return std::pair<int, int>(
                              static_cast<int>(o[0] / o[3] - (2048.0f - static_cast<float>(d->settings.width) / 2)),
                              static_cast<int>(o[1] / o[3] - (2048.0f - static_cast<float>(d->settings.height) / 2)));
                      };
                      for (const Item& it : items) {
                          Sprite t = tmpl(it.x, it.y, 10, 100, 100, it.r, it.g, it.b, it.a);
                          // The turn is about the sprite's centre, where the probe is taken, so it
                          // does not move the expected pixel.
                          xyzAngle turn(0, 0, 0.3f);
                          Sprite* s = it.kind == 1   ? static_cast<Sprite*>(sm->DrawSprite(&t))
                                      : it.kind == 2 ? static_cast<Sprite*>(sm->DrawSprite(0, &t, 0))
                                      : it.kind == 3 ? static_cast<Sprite*>(sm->DrawRotSprite(&t, &turn))
                                      : it.kind == 4 ? static_cast<Sprite*>(sm->DrawRotSprite(0, &t, &turn))
                                                     : static_cast<Sprite*>(sm->DrawRotSprite(1, &t, &turn));
                          ASSERT_NE(s, nullptr) << it.kind;
                          s->flags = 0;
                          const auto [px, py] = pixel(it.x, it.y, 10);
                          // Translucent: half the colour over black.
                          const u32 k = it.a == 128 ? 1 : 2;
                          if (it.kind == 5)
                              probes.push_back({px, py, (40u / k) | ((80u / k) << 8) | ((160u / k) << 16)});
                          else
                              probes.push_back({px, py, (it.r / k) | ((it.g / k) << 8) | ((it.b / k) << 16)});
                      }
                      // Between the sprites the frame stays black.
                      const auto [gapX, gapY] = pixel(0, 0, 10);
                      // A sprite drawn too large or in the wrong place would cover this point at
                      // the centre of the view.
                      probes.push_back({gapX, gapY, 0});
                      frame(sm);
                      const int page = (d->frame & 1) ? d->displayPage : d->frameBufferPages;
                      for (const Probe& p : probes)
                          got.push_back(host::gsReadPixel(host::kPsmCt24, static_cast<u32>(page) * 32,
                                                          static_cast<u32>(d->frameBufferWidth), static_cast<u32>(p.x),
                                                          static_cast<u32>(p.y)));
                      engEndFrame();
                      sm->~SpriteManager();
                  }),
                  0);
        ASSERT_EQ(got.size(), probes.size());
        for (size_t i = 0; i < probes.size(); i++)
            EXPECT_EQ(got[i], probes[i].rgb) << "probe " << i << " at (" << probes[i].x << ", " << probes[i].y << ")";
    }
    engtest::mountDisc();
}

// The image's entries on the host VU1 and the frame's chain head.
TEST(SpriteChain, MicroImageAndChainHead) {
    u128* image = sprMicroImage();
    // The image starts with a DMA tag of its own, holding 253 quadwords and the END id. The
    // frame's chain refers to the same number of quadwords through a REF tag.
    EXPECT_EQ(image->lo & 0xFFFF, 253u);
    EXPECT_EQ((image->lo >> 28) & 7, 7u);
    ASSERT_EQ(engtest::run([&] {
                  SpriteManager* sm = startRig();
                  Sprite t = tmpl(0, 0, 10, 32, 32);
                  sm->DrawSprite(&t)->flags = 0;
                  frame(sm);
                  const std::vector<Tag> c = chain();
                  // Guards the fixed indices used below.
                  ASSERT_GE(c.size(), 6u);
                  EXPECT_EQ(c[0].id, 3u);  // REF to the code
                  EXPECT_EQ(c[0].qwc, 253u);
                  // Waits for VU1 to finish before its constants are replaced. The second code
                  // unpacks four quadwords to address 0, and the next tag puts four more at
                  // address 4.
                  EXPECT_EQ(c[1].vif0, 0x11000000u);  // FLUSH, world-to-screen
                  EXPECT_EQ(c[1].vif1, 0x6C040000u);
                  EXPECT_EQ(c[2].vif1, 0x6C040004u);
                  EXPECT_EQ(c[2].word<float>(3), 16.0f);
                  // Runs the program at 0x1E5 once before the first batch.
                  EXPECT_EQ(c[3].vif0, 0x140001E5u);
                  // These codes set up VIF1's double buffering with a base of 0 and an offset of
                  // 0x200 quadwords, so one buffer can be filled while the other is drawn.
                  EXPECT_EQ(c[4].vif0, 0x03000000u);
                  EXPECT_EQ(c[4].vif1, 0x02000200u);
                  EXPECT_EQ(c.back().id, 7u);
                  // The chain ends with another flush, so the last batch is finished before what
                  // follows on VIF1.
                  EXPECT_EQ(c.back().vif0, 0x11000000u);
                  sm->~SpriteManager();
              }),
              0);
}

}  // namespace

namespace {

// The store's texture list from a data file: names after the ones already
// parsed, with the sprite set's prefix.
TEST(SpriteEd, TextureNamesOfADataFile) {
    fixtures::SpfFile a;
    a.textures = {"sprite/a.at", "sprite/b.at", "sprite/c.at"};
    fixtures::SpfFile b;
    b.version = 1;
    b.textures = {"leaf.at"};
    const std::vector<u8> fa = fixtures::writeSpf(a), fb = fixtures::writeSpf(b);
    // The store parses data files without an engine run, so a local object is enough here.
    SpriteEd e;
    e.ParseData(fa.data(), static_cast<u32>(fa.size()));
    // The prefix applies to names parsed from now on; the three names already stored keep their
    // own paths.
    std::strcpy(e.prefix, "levels/ruins/");
    e.ParseData(fb.data(), static_cast<u32>(fb.size()));
    EXPECT_EQ(e.localTextureCount, 4u);
    EXPECT_STREQ(e.TextureName(0), "NONE");
    EXPECT_STREQ(e.TextureName(3), "sprite/c.at");
    EXPECT_STREQ(e.TextureName(4), "levels/ruins/leaf.at");
    EXPECT_EQ(e.FindTextureByName("SPRITE/B.AT"), 2);
    EXPECT_EQ(e.FindTextureByName("none"), 0);
    // The names checked below come back without "levels/ruins/", so the reset has to clear the
    // prefix as well as the count.
    e.resetLocalData();
    EXPECT_EQ(e.localTextureCount, 0u);
    // The demo disc's global file names the 22 fixed textures first.
    const std::vector<fixtures::WadFile> demo = fixtures::demoSpriteFiles();
    // The code below takes the last file of the list as the global one, so its place in the list
    // matters.
    ASSERT_EQ(demo.back().name, "sprite/global.spf");
    e.ParseData(demo.back().bytes.data(), static_cast<u32>(demo.back().bytes.size()));
    EXPECT_EQ(e.localTextureCount, 50u);
    for (int i = 0; i < 22; i++) EXPECT_STREQ(e.TextureName(static_cast<u32>(i + 1)), fixtures::kGlobalSpriteTextures[i]);
    EXPECT_STREQ(e.TextureName(50), "sprite/spr50.at");
}

// The weather's files load after the global file: their textures follow its
// 50, their sprites reach their own pictures and they hold the definitions the
// snow and the rain make.
TEST(SpriteEd, WeatherFilesFollowTheGlobalFile) {
    const std::vector<fixtures::WadFile> demo = fixtures::demoSpriteFiles();
    // Returns a copy of the file's bytes. An unknown name is reported as a failure and gives an
    // empty vector, so the test can go on to its own checks.
    auto bytes = [&](const std::string& name) {
        for (const fixtures::WadFile& f : demo)
            if (f.name == name) return f.bytes;
        ADD_FAILURE() << name << " is not among the demo's sprite files";
        return std::vector<u8>();
    };
    const std::vector<u8> global = bytes("sprite/global.spf");
    for (const char* picture : {"sprite/snow0.at", "sprite/snow1.at", "sprite/rain0.at", "sprite/splash0.at"})
        EXPECT_FALSE(bytes(picture).empty());
    SpriteEd e;
    e.ParseData(global.data(), static_cast<u32>(global.size()));
    // Taken before the weather files are loaded, because it is the amount by which the ids of
    // their type 2 sprites move up.
    const u32 sprites = e.spriteCount[1];
    for (const char* file : {"sprite/snow.spf", "sprite/rain.spf"}) {
        const std::vector<u8> b = bytes(file);
        ASSERT_FALSE(b.empty());
        e.ParseData(b.data(), static_cast<u32>(b.size()), file);
    }
    // Snow brings two textures and rain two more, so they follow the global 50 as 51 to 54.
    EXPECT_EQ(e.FindTextureByName("sprite/snow0.at"), 51);
    EXPECT_EQ(e.FindTextureByName("sprite/snow1.at"), 52);
    EXPECT_EQ(e.FindTextureByName("sprite/rain0.at"), 53);
    EXPECT_EQ(e.FindTextureByName("sprite/splash0.at"), 54);
    // Each file's sprite 50 is its own flake or droplet, on its own picture.
    EXPECT_EQ(e.GetSpriteTexture(static_cast<int>(50 + sprites)), 52);
    EXPECT_EQ(e.GetSpriteTexture(static_cast<int>(51 + sprites)), 54);
    for (int id : {22, 1992, 1993, 23, 25}) {
        const EdSystem* d = e.FindSystemByID(id);
        // Stops here when a definition is missing, since the next line reads through the pointer.
        ASSERT_NE(d, nullptr) << id;
        EXPECT_GT(d->particleCount, 0) << id;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

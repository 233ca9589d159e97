// The effect manager: its load, reset and tear-down by level, the pause
// machine, the impacts, the effect sprites and lists, the blood slots and the
// texture releases on a rig of the engine; and its sprites in a level of the
// demo disc, where sprites of every kind made by a frame hook reach the
// screen through the frame's sprite chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/sys_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/at_writer.h"
#include "fixtures/demo_font.h"
#include "fixtures/spf_writer.h"
#include "eng/engUtil.h"
#include "eng/qmMath.h"
#include "flow/flow.h"
#include "game/flow/demo_level_fixture.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "shell/hud.h"
#include "camera/camera.h"
#include "game/obj/actor_figure_fixture.h"
#include "npc/npc.h"
#include "obj/inventory.h"
#include "obj/obj.h"
#include "particle/particle.h"
#include "sprite/font.h"
#include "tRender/tCamera.h"
#include "game/fx/sfx_rig.h"
#include "game/fx/tex_probe.h"
#include "tex/texQV2Image2.h"
#include "tex/texVramManager2.h"
#include "texManager/texAlignedImage.h"
#include "tSystem/memGrabAndHold.h"
#include "host/kernel.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using sfxtest::effectFrame;
using sfxtest::liveSystems;
using sfxtest::newSystems;
using sfxtest::rigCamera;
using sfxtest::solidAt;
using sfxtest::withEffects;

// The textured sprites alive in the manager's pool, newest last.
std::vector<Sprite_TexNoRot*> texSprites(SpriteManager* sm) {
    std::vector<Sprite_TexNoRot*> out;
    // The cast takes the address of a list node as the address of the sprite, so it holds only
    // while the node sits at the very start of the sprite object. The walk follows the used list
    // in its own order, and the callers below rely on that order when they index the result.
    for (memNode* n = sm->pools[SPR_POOL_TEXNOROT].getFirstUsed(); n; n = n->next)
        out.push_back(reinterpret_cast<Sprite_TexNoRot*>(n));
    return out;
}

// Some sprites carry an integer in the bits of position.w, such as the depth bias 8192. Read as a
// float those bits would give a tiny number, so the four bytes are copied out unchanged; the copy
// also avoids reading a float object through an integer pointer.
s32 wWord(const Sprite* s) {
    s32 w;
    std::memcpy(&w, &s->position.w, sizeof w);
    return w;
}

// ---- the manager --------------------------------------------------------------------------------

TEST(SfxManager, LoadsTheFontsOfItsContext) {
    // Each case gives a load context, the number of fonts it must leave in the font manager and
    // the two bytes expected in each of the first five font-info records. Context 1 loads two
    // fonts, and its last three records must read as zero.
    struct Case {
        int context;
        int fonts;
        u8 info[5][2];
    } cases[] = {{0, 5, {{0, 1}, {0, 0}, {0, 1}, {0, 1}, {0, 0}}}, {1, 2, {{0, 1}, {0, 1}, {0, 0}, {0, 0}, {0, 0}}}};
    for (const Case& c : cases) {
        // The count starts at -1, which no case expects, so a body that stopped before its copy
        // cannot pass by chance. The results are copied out of the rig and compared after it has
        // returned.
        int fonts = -1;
        u8 info[5][2] = {};
        // With false as the last argument here the body makes the load call itself. That lets one
        // rig try several contexts and lets the tests below watch a load that stops half way.
        ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                      sfx.load(c.context);
                      fonts = sfx.fontManager->fontCount;
                      std::memcpy(info, sfx.fontInfo, sizeof info);
                      EXPECT_EQ(sfx.fontManager->current, 0);
                  }, {}, false),
                  0);
        EXPECT_EQ(fonts, c.fonts) << c.context;
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(info[i][0], c.info[i][0]) << c.context << " " << i;
            EXPECT_EQ(info[i][1], c.info[i][1]) << c.context << " " << i;
        }
    }
    // Any other context loads no font and still makes font 0 the default, which stops the game.
    {
        // Both halves matter: the result other than 0 says the game stopped, and the captured text
        // says it stopped for the default font and not for some other reason.
        systest::TerminalCapture term;
        EXPECT_NE(withEffects(eLevel(13), [](SfxManager& sfx) { sfx.load(2); }, {}, false), 0);
        EXPECT_NE(term.text().find("Error setting default font!"), std::string::npos) << term.text();
    }
    // A disc without one of its context's fonts stops the game with the
    // loader's line naming the missing file (it is not skipped).
    for (const Case& c : cases) {
        // Each context is tried without a font that it loads: context 0 without the first name,
        // context 1 without the second. The same name has to turn up in the exit reason below.
        const char* missing = c.context == 0 ? "fonts\\InvenSUPPL.sdb" : "fonts\\shellS.sdb";
        // The flag is set only by the statement after the load, so it tells a load that stopped
        // inside from one that returned and let something later fail.
        bool after = false;
        EXPECT_NE(withEffects(eLevel(13), [&](SfxManager& sfx) {
                      sfx.load(c.context);
                      after = true;
                  }, {}, false, {missing}),
                  0)
            << c.context;
        EXPECT_FALSE(after) << "the load went on without " << missing;
        EXPECT_EQ(host::exitReason(), std::string("FontManager::SetDefaultFont - cannot open ") + missing);
        // The stop came inside the load, with the temporary buffer lent to the image loader.
        if (memIsTempBufferLocked()) memUnlockTempBuffer();
        // These two are static members and outlive the rig, so they are cleared by hand. Otherwise
        // the next rig's image loader would start with a buffer lent by a load that did not
        // finish.
        texAlignedImage::fileLoadTempBuffer = nullptr;
        texAlignedImage::fileLoadTempBufferSize = 0;
    }
}

// A font database the disc holds but left empty is damage, named; a missing
// one leaves its font out (test discs without fonts).
TEST(SfxManager, AnEmptyFontDatabaseStopsTheGameNamingIt) {
    // An entry with no bytes puts the file on the disc with size zero, which is a different case
    // from a missing file. All three databases go through context 0, one per run, so each message
    // must name the one file that was emptied.
    for (const char* name : {"fonts\\Font8BitEurope.sdb", "fonts\\ComFontS.sdb", "fonts\\shellS.sdb"}) {
        systest::TerminalCapture term;
        EXPECT_NE(withEffects(eLevel(13), [](SfxManager& sfx) { sfx.load(0); }, {{name, {}}}, false), 0) << name;
        EXPECT_NE(term.text().find(std::string("SfxManager::load - the font database ") + name + " is empty"),
                  std::string::npos)
            << term.text();
    }
}

// Every level in the table starts a fresh rig, because the beam and blur strengths are globals
// that the effect manager sets for its level. The rows differ where the level has values of its
// own: level 24 alone has blur 2 and the others 112. Only level 28 must hold the light's image,
// which is then followed through its release.
TEST(SfxManager, LevelTablesAndTheNecromancersLight) {
    struct Case {
        int level;
        float single, pair, blur;
    } cases[] = {{13, 120, 80, 112}, {16, 100, 70, 112}, {20, 70, 70, 112}, {24, 120, 80, 2},
                 {28, 120, 90, 112}, {34, 90, 70, 112}, {37, 120, 90, 112}};
    for (const Case& c : cases) {
        ASSERT_EQ(withEffects(eLevel(c.level), [&](SfxManager& sfx) {
                      EXPECT_EQ(LockBeamAlpha, c.single) << c.level;
                      EXPECT_EQ(LockBeamPairAlpha, c.pair) << c.level;
                      EXPECT_EQ(MasterMoBlurAlpha, c.blur) << c.level;
                      EXPECT_EQ(fade_frame_size, 164u);
                      // The half-sine tables: 0 at the start, 1 in the middle.
                      EXPECT_EQ(SinTab[0], qmCos(-1.5707964f));
                      // Entry 0 is compared exactly with qmCos at minus a quarter turn, the same
                      // function's own result, while the peak at entry 128 is allowed an error of
                      // a thousandth.
                      EXPECT_NEAR(SinTab[128], 1.0f, 1e-3f);
                      EXPECT_NEAR(ScaleTab1[32], 490.0f, 0.5f);
                      EXPECT_EQ(BIscale_tab[31], 16.5f);
                      // The three squares must add up to 1, so the spread is a unit vector and
                      // changes no length when something is scaled by it.
                      EXPECT_NEAR(fx24_spread.x * fx24_spread.x + fx24_spread.y * fx24_spread.y +
                                      fx24_spread.z * fx24_spread.z, 1.0f, 1e-5f);
                      // An entry's number is the base plus its index, so entry 19 carries 18688 +
                      // 19 = 18707.
                      EXPECT_EQ(fxUnDeadList[19].id, 18688u + 19);
                      // Random distort bytes and glint values within their ranges.
                      for (const sfxDistortSprite& d : sfx.distortSprites) {
                          // The bytes are random, so the test can only hold them to their ranges:
                          // a mask from 1 to 4 and a step of at most 2.
                          EXPECT_GE(d.mask, 1);
                          EXPECT_LE(d.mask, 4);
                          EXPECT_LE(d.step, 2);
                      }
                      for (const sfxGlintFlare& g : sfx.glintFlares) {
                          // An angle lies below 6.28 radians, just short of a full turn, and an
                          // index below 64.
                          EXPECT_LT(g.angle, 6.28f);
                          EXPECT_LT(g.index, 64);
                      }
                      if (c.level == 28) {
                          ASSERT_NE(pLightNinImage, nullptr);
                          // The image table names images by their first 15 characters: the bird
                          // beams' "Sprite/birdbeam8.at", asked for later, finds this image too.
                          EXPECT_EQ(pBirdBeamImage, pLightNinImage);
                          // Two references, one for each pointer that found this image. The
                          // destroy further down has to give back both, since the image stays
                          // listed for as long as one is left.
                          EXPECT_EQ(texprobe::refCount(pLightNinImage), 2);
                          EXPECT_NEAR(fog_angle, 0.0026188665f, 1e-9f);
                          // The context: its tag counts the register pairs, ALPHA_2 additive, CLAMP_2 5.
                          u32 tag;
                          std::memcpy(&tag, NecroLight_textureContext, 4);
                          // In the tag's first word bit 15 is the end-of-packet mark and the 15
                          // bits below it count the loops, which is why the loop below masks with
                          // 0x7FFF.
                          EXPECT_EQ(tag & 0x8000u, 0x8000u);
                          bool alpha = false;
                          // Quadword 0 is the tag itself, so the pairs run from 1 up to and
                          // including the count. Each pair is 16 bytes, the value in the low eight
                          // and the register number in the high eight.
                          for (u32 k = 1; k <= (tag & 0x7FFF); k++) {
                              u64 lo, hi;
                              std::memcpy(&lo, NecroLight_textureContext + 16 * k, 8);
                              std::memcpy(&hi, NecroLight_textureContext + 16 * k + 8, 8);
                              // Register 0x43 is ALPHA_2, and 0x48 selects source colour times
                              // source alpha plus destination. Should the register appear twice
                              // the later value counts, just as it would when the packet is sent.
                              if (hi == 0x43) alpha = lo == 0x48;
                          }
                          EXPECT_TRUE(alpha);
                          EXPECT_TRUE(texprobe::listed("Sprite/birdbeam9.at"));
                          sfx.destroy();
                          EXPECT_EQ(pLightNinImage, nullptr);
                          EXPECT_FALSE(texprobe::listed("Sprite/birdbeam9.at")) << "released";
                      } else {
                          EXPECT_EQ(pLightNinImage, nullptr);
                      }
                  }),
                  0);
    }
}

// An arena's display taken from a level memory with no room left for it
// stops the game, the line naming the size it asked for.
TEST(SfxManager, AnArenaDisplayWithoutLevelMemoryStopsNamingItsSize) {
    // The flag stays false only if the game stops before post_load returns. The exit reason then
    // has to hold the size of the arena display, so a stop for another allocation would not pass.
    bool after = false;
    EXPECT_NE(withEffects(eLevel(32), [&](SfxManager& sfx) {
                  sfx.load(0);
                  memGrabAndHoldBuffer* level = memGetDefaultGrabAndHoldBuffer();
                  // What is left is the distance from the buffer's current position to its end.
                  // The test takes all but 64 bytes of it, so small requests may still fit but the
                  // display cannot.
                  const unsigned left = static_cast<unsigned>(level->end - level->current);
                  // The subtraction below is unsigned: with fewer than 64 bytes left it would wrap
                  // round to a huge request, and the stop would come from the test's own call.
                  ASSERT_GT(left, 64u);
                  memGetGrabAndHold(left - 64, 1);
                  sfx.post_load();
                  after = true;
              }, {}, false),
              0);
    EXPECT_FALSE(after) << "the level went on without its display";
    EXPECT_NE(host::exitReason().find("out of memory allocating " + std::to_string(sizeof(ArenaHud))), std::string::npos)
        << host::exitReason();
    // A stop in the allocation must leave the pointer null, not half set, for whatever looks at
    // the manager afterwards.
    EXPECT_EQ(game.sfxManager.arenaHud, nullptr);
}

// The first destroy has to clear its four service pointers and still keep the sprite definition
// store. The second finds those pointers null already and must succeed without touching the store.
// After that the manager is used in this bare state.
TEST(SfxManager, DestroyTwiceAndWhatItKeeps) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager& sfx) {
                  SpriteEd* store = sfx.spriteEd;
                  sfx.endOfLevelSound = SfxManager::kNoEndOfLevelSound;
                  EXPECT_TRUE(sfx.destroy());
                  EXPECT_EQ(sfx.particleManager, nullptr);
                  EXPECT_EQ(sfx.spriteManager, nullptr);
                  EXPECT_EQ(sfx.fontManager, nullptr);
                  EXPECT_EQ(sfx.arenaHud, nullptr);
                  // The definition store outlives it.
                  EXPECT_EQ(sfx.spriteEd, store);
                  EXPECT_TRUE(sfx.destroy());
                  EXPECT_EQ(sfx.spriteEd, store);
                  // Without its services every entry point is quiet.
                  Point4d p(0, 0, 5, 1);
                  Vector3d v(0, 0, 0);
                  // These four calls run with the sprite, particle and font managers gone. Each
                  // must notice that and report success, because callers in the game do not first
                  // ask whether the services are there.
                  EXPECT_TRUE(sfx.createSpark(&p, 2, &v, 0, 0));
                  EXPECT_TRUE(sfx.drawLockIcon(&p, kLock0, Rgba(128, 128, 128, 128), 0));
                  EXPECT_TRUE(sfx.update());
                  EXPECT_TRUE(sfx.draw());
              }),
              0);
}

// An effect picture that finds no palette room (the blocks kept for palettes
// all taken) is refused with a warning and gives its texture blocks back:
// drawn, it would name block 0x3FFF for its palette. With room it loads.
TEST(SfxManager, APictureWithoutPaletteRoomIsRefused) {
    systest::TerminalCapture term;
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager&) {
                  // The refusal is reported as a warning, and the test looks for its text in the
                  // terminal, so warnings have to be switched on before the load.
                  sysStatus::pTheStatus->SetEnableWarnings(true);
                  texVramManager* m = texVramManager::s_vram_manager;
                  ASSERT_NE(m, nullptr);
                  std::vector<int> held;
                  // Blocks are taken one at a time until the allocator answers with a negative
                  // number. Single blocks also use up the small gaps, so no palette of any size
                  // can find room afterwards. The list is kept so that exactly these blocks can be
                  // given back.
                  for (int b; (b = m->AllocBlocks(1, VRAM_SYSTEM)) >= 0;) held.push_back(b);
                  ASSERT_FALSE(held.empty());
                  // Where a 64 x 64 8-bit picture goes: the refused one leaves it free.
                  texVramManager2* v = texVramManager2::Manager();
                  const int place = v->AllocTexture(TEX_PSMT8, 64, 64, false);
                  ASSERT_GE(place, 0);
                  // Allocating and freeing at once only learns where the allocator would put such
                  // a picture. After the refused load the same request must give the same place; a
                  // different one would mean the refused picture still holds its blocks.
                  v->FreeTexture(place, TEX_PSMT8, 64, 64, 0);
                  EXPECT_EQ(TexFindOrLoad("demo/dog.at"), nullptr);
                  EXPECT_EQ(v->AllocTexture(TEX_PSMT8, 64, 64, false), place);
                  v->FreeTexture(place, TEX_PSMT8, 64, 64, 0);
                  // The refused picture must also be gone from the image table, or a later request
                  // for the name would find an image without a palette.
                  EXPECT_EQ(texQV2Image::Find("dog"), -1);
                  EXPECT_NE(term.text().find("TexFindOrLoad-no GS memory for texture demo/dog.at"), std::string::npos);
                  // With the palette blocks returned the same call must now succeed, which shows
                  // that the refusal left nothing behind to block a second try.
                  for (int b : held) m->FreeBlocks(b, 1, VRAM_SYSTEM);
                  texQV2Image2* dog = TexFindOrLoad("demo/dog.at");
                  ASSERT_NE(dog, nullptr);
                  EXPECT_TRUE(dog->IsValid());
                  // A palette's block number has 14 bits in the GS registers, so a number from
                  // 0x4000 up could not be expressed there.
                  EXPECT_LT(dog->paletteBlock, 0x4000);
                  dog->UnreferenceSafe();
              }),
              0);
}

TEST(SfxManager, RemoveAllReferenceForgetsTheObjectInEverySlot) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager& sfx) {
                  // An object below class 5 has no engine object: only the slots naming it as their actor.
                  alignas(16) static u8 thread[sizeof(Actor)];
                  // The actor is plain aligned storage with only its class filled in; no
                  // constructor runs. The call may therefore read the class and compare the
                  // address, but nothing more of the object.
                  Actor* t = reinterpret_cast<Actor*>(thread);
                  t->objClass = static_cast<eObj>(4);
                  ObjHandle h{};
                  h.obj = t;
                  EngObj3D* other = reinterpret_cast<EngObj3D*>(0x1000);
                  // Every slot starts with the same engine object, an address that is compared and
                  // must not be followed. A slot that was cleared then stands out from the ones
                  // that were left alone.
                  for (sfxJetBlood& j : sfx.jetBlood) j.engObj = other;
                  for (sfxWeaponBlood& w : sfx.weaponBlood) w.engObj = other;
                  for (sfxImpactBlood& i : sfx.impactBlood) i.engObj = other;
                  // The object is named by one jet slot and one weapon slot, at different indexes.
                  // Clearing by the wrong index, or clearing a whole list, would show in the loop
                  // below.
                  sfx.jetBlood[3].actor = t;
                  sfx.weaponBlood[5].attacker = t;
                  sfx.removeAllReference(&h);
                  for (u32 i = 0; i < SfxManager::kBloodSlots; i++) {
                      EXPECT_EQ(sfx.jetBlood[i].engObj, i == 3 ? nullptr : other) << i;
                      EXPECT_EQ(sfx.weaponBlood[i].engObj, i == 5 ? nullptr : other) << i;
                      // The impact slots were given no actor here, so all of them must keep their
                      // engine object.
                      EXPECT_EQ(sfx.impactBlood[i].engObj, other) << i;
                  }
              }),
              0);
}

TEST(SfxManager, SlotTagsAndThePlanarRequest) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager& sfx) {
                  for (u32 i = 0; i < SfxManager::kBloodSlots; i++) {
                      // Each slot has an id of its own, the base of its list plus its index:
                      // impact slot 3 has 0x4503 and weapon slot 3 has 0x4603. This lets a system
                      // be told apart by the slot that follows it.
                      EXPECT_EQ(sfx.impactBlood[i].id, 0x4500u + i);
                      EXPECT_EQ(sfx.weaponBlood[i].id, 0x4600u + i);
                      EXPECT_EQ(sfx.impactBlood[i].system, nullptr);
                      EXPECT_EQ(sfx.jetBlood[i].system, nullptr);
                  }
                  // The first request is kept; a second one in the same frame is not.
                  GenericSystem* a = reinterpret_cast<GenericSystem*>(0x100);
                  GenericSystem* b = reinterpret_cast<GenericSystem*>(0x200);
                  Point4d p(1, 2, 3, 1), q(4, 5, 6, 1);
                  // The two requests differ in source, tag and point, and all three are checked
                  // against the first. A second request that overwrote only one of them would be
                  // noticed.
                  sfx.createPlanarBlood(&p, nullptr, a, 7);
                  sfx.createPlanarBlood(&q, nullptr, b, 8);
                  EXPECT_EQ(sfx.planarBloodSource, a);
                  EXPECT_EQ(sfx.planarBloodSourceTag, 7u);
                  EXPECT_EQ(sfx.planarBloodSourcePoint.x, 1.0f);
                  sfx.destroyPlanarBlood();
                  EXPECT_EQ(sfx.planarBloodSource, nullptr);
                  // The font-info records: slot -1 is 255, past the table.
                  EXPECT_EQ(sfx.GetFontInfo(-1), nullptr);
                  // Index 8 is the first past the end and index 7 the last valid one, so the two
                  // checks together pin the table at eight records.
                  EXPECT_EQ(sfx.GetFontInfo(8), nullptr);
                  EXPECT_EQ(sfx.GetFontInfo(7), sfx.fontInfo[7]);
              }),
              0);
}

TEST(SfxManager, ReleasesDropEveryHoldersReference) {
    ASSERT_EQ(withEffects(eLevel(13), [](SfxManager& sfx) {
                  texQV2Image2* image = texprobe::load("Sprite/birdbeam9.at");
                  ASSERT_NE(image, nullptr);
                  ASSERT_TRUE(texprobe::listed("Sprite/birdbeam9.at"));
                  while (texprobe::refCount(image) < 3) texprobe::reference(image);
                  // The image has at least three references by now but only one pointer names it.
                  // The release must go on until the count is used up, since dropping a single
                  // reference would leave the image listed.
                  sfx.footPrintTexture = texprobe::base(image);
                  sfx.destroyFootPrints();
                  EXPECT_EQ(sfx.footPrintTexture, nullptr);
                  EXPECT_FALSE(texprobe::listed("Sprite/birdbeam9.at")) << "the image went";
                  // Nothing to release: quiet.
                  sfx.destroyFootPrints();
                  // These releases have nothing to let go of in this level and must accept that,
                  // the last one with a null image passed in directly.
                  sfx.birdBeamDestroy();
                  destroyBirdEye();
                  destroyTexImage(nullptr);
              }),
              0);
}

// A pixel of the frame and the colour it must have, with red in the lowest byte and blue in the
// third, as gsReadPixel's results are compared elsewhere here.
struct Probe {
    int x, y;
    u32 rgb;
};

// What the frame hook and its test share. The hook is a plain function without captures, so it
// keeps its state in this global, and the test resets it before a run. The hook counts frames,
// fills in the probes and the colours read, and the test looks at them once the level has ended.
struct HookRun {
    int frame = 0;
    // Stays at -1 if the hook found no sprite manager in its first frame.
    int texturesLoaded = -1;
    std::vector<Probe> probes;
    std::vector<u32> got;
    // The life ring: its result and the rotated sprites it made (texture, alpha register, w word).
    bool ringDrawn = false;
    // One new rotated sprite of the ring. The fields are copied at once because the sprites
    // themselves do not outlive the level, while the test reads these after it.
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
    // Points are row vectors, so the first three rows of the matrix are the camera's axes in the
    // world and the fourth is its place: the result is dx times row 0, dy times row 1 and the
    // distance times row 2, plus row 3.
    for (int k = 0; k < 3; k++) out[k] = v[0] * m.m[0][k] + v[1] * m.m[1][k] + v[2] * m.m[2][k] + m.m[3][k];
    return Point4d(out[0], out[1], out[2], 1.0f);
}

// Runs once a frame and works to a timetable. Frame 1 notes the texture count, frames 3 to 5 make
// the test sprites, frame 4 reads the pixels, and frame 6 draws the life ring and ends the level.
// A sprite made in one call is drawn by the next frame's update, so those of frame 3 are on screen
// in frame 4.
void spriteFrame() {
    HookRun& r = gHook;
    SpriteManager* sm = game.sfxManager.spriteManager;
    tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    r.frame++;
    if (r.frame < 4) demotest::drawNextField();  // the probes are read in frame 4
    if (r.frame == 1) r.texturesLoaded = sm ? sm->texturesLoaded : -1;
    if (!sm || !env || !env->camera) return;
    const tCamera& c = *env->camera;
    if (r.frame >= 3 && r.frame < 6) {
        // Every kind, untextured colours and the test card (texture 19), one frame each.
        struct Item {
            // Kind 1 takes the overload without a texture, kind 2 the one with a texture number,
            // and any other kind the rotated call. The item whose colour is all black is a marker:
            // it is replaced by a sprite given in screen coordinates.
            int kind;
            float dx, dy;
            u8 r, g, b;
            u32 texture;
        } items[] = {{1, -1.2f, -0.5f, 200, 0, 0, 0},  {2, -0.4f, -0.5f, 0, 200, 0, 0},
                     {4, 0.4f, -0.5f, 200, 200, 0, 0}, {2, 1.2f, -0.5f, 128, 128, 128, 19},
                     {2, -1.2f, 0.5f, 0, 0, 0, 0}};
        // The list is rebuilt in each of frames 3 to 5, so it holds one probe per item and not
        // three. The items keep their order, which is what lets the test pair the colours read in
        // frame 4 with the list left by frame 5.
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
            // The world sprite made above is of no use for this item, so it is killed before the
            // screen sprite is made; otherwise a black square would be drawn as well.
            if (it.r == 0 && it.g == 0 && it.b == 0) {
                // A screen sprite of the test card at the left edge.
                sm->KillSprite(s);
                Sprite q;
                for (SprColour& col : q.colour) col = SprColour{128, 128, 128, 128};
                q.width = 16;
                q.height = 16;
                // Screen positions are fixed point with four fraction bits, and the picture is
                // centred on 2048. In a picture 640 wide, 20 pixels from the left is 2048 - 320 +
                // 20 = 1748, stored as 1748 x 16 = 27968.
                const s32 words[3] = {static_cast<s32>((2048 - d->settings.width / 2 + 20) * 16),
                                      static_cast<s32>((2048 - d->settings.height / 2 + 100) * 16), 0xFFFF0};
                // The three integers go bit for bit into the float fields x, y and z, so an
                // ordinary assignment, which would convert them, cannot be used. Twelve bytes stop
                // short of w, which is a true float and is set on the next line.
                std::memcpy(&q.position, words, 12);
                q.position.w = 1.0f;
                if (Sprite* screen = sm->DrawSprite(19, &q, SPRITE_FLAG_SCREEN)) screen->lifetime = 1;
                r.probes.push_back({24, 102, 0x0000FF});  // the card's red quarter, below the letterbox band
                continue;
            }
            f32 o[4];
            const Point4d& p = t.position;
            // The same row-vector product as in inFront, now with the fourth component kept for
            // the division by depth.
            for (int k = 0; k < 4; k++) o[k] = p.x * m.m[0][k] + p.y * m.m[1][k] + p.z * m.m[2][k] + m.m[3][k];
            // After the division the point is in GS coordinates centred on 2048. Taking away 2048
            // less half the width gives the pixel: with a width of 640, x = 2048 becomes 2048 -
            // 1728 = 320, the middle.
            const int px = static_cast<int>(o[0] / o[3] - (2048.0f - static_cast<float>(d->settings.width) / 2));
            const int py = static_cast<int>(o[1] / o[3] - (2048.0f - static_cast<float>(d->settings.height) / 2));
            // The test card's centre is where its four quarters meet: read a pixel in its top left quarter.
            if (it.texture) r.probes.push_back({px - 2, py - 2, 0x0000FF});
            else r.probes.push_back({px, py, static_cast<u32>(it.r) | (static_cast<u32>(it.g) << 8) | (static_cast<u32>(it.b) << 16)});
        }
    }
    // The pixels are read in this one frame only. Waiting for the drawing channel first makes sure
    // that the sprites have reached the frame buffer before it is looked at.
    if (r.frame == 4) {
        // The sprites made in the last hook were drawn in this frame's update.
        engWaitD1();
        // The probes of frame 3 were replaced above: read this frame's (same places).
        for (const Probe& p : r.probes) r.got.push_back(demotest::drawnPixel(p.x, p.y));
    }
    if (r.frame == 6) {
        // A life ring at 1.4 of its base with a maximum of 1.6: pieces 17, 16 and 15, then the base ring.
        std::vector<Sprite*> before;
        // The pool may already hold rotated sprites of the level, so the ones present before the
        // draw are noted and skipped afterwards. What remains is what the ring made, in the order
        // of the pool's list.
        for (memNode* n = sm->pools[SPR_POOL_TEXROT].getFirstUsed(); n; n = n->next) before.push_back(reinterpret_cast<Sprite*>(n));
        ObjLife life;
        // A base of 10 raised by 6 gives the maximum of 16, and 14 points remain: 14 / 10 = 1.4
        // and 16 / 10 = 1.6 of the base. The maximum is raised before the points are set, because
        // 14 is above the base of 10.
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
    // Frame 6 is the last one the test needs, and any frame that still follows asks for the end
    // again.
    if (r.frame >= 6) demotest::endLevel();
}

// Runs a whole level with the hook in place and judges it from what the hook recorded. The global
// record is cleared first, because it would otherwise keep the frame count and pixels of an
// earlier run in the same process.
TEST(SfxSprites, DemoLevelDrawsSpritesOfEveryKind) {
    gHook = HookRun{};
    demotest::drawNoPictures();  // but those the hook reads
    ASSERT_EQ(demotest::runRuins(spriteFrame), 0);
    // The 50 global sprite textures and the 3 of the level's own sprite set (puff, ember, leaf).
    EXPECT_EQ(gHook.texturesLoaded, 53);
    // The sizes are compared before the colours are indexed in pairs, and the check for an empty
    // list keeps the loop below from passing without having looked at a pixel.
    ASSERT_EQ(gHook.got.size(), gHook.probes.size());
    ASSERT_FALSE(gHook.probes.empty());
    for (size_t i = 0; i < gHook.probes.size(); i++)
        EXPECT_EQ(gHook.got[i], gHook.probes[i].rgb)
            << "probe " << i << " at (" << gHook.probes[i].x << ", " << gHook.probes[i].y << ")";
    // The ring: additive rotated sprites at depth bias 8192, piece 17 empty and grey, 16 part-filled, 15 and
    // the base ring full and green.
    EXPECT_TRUE(gHook.ringDrawn);
    ASSERT_EQ(gHook.ring.size(), 4u);
    // The part-filled colours fit a piece that spans 1.25 to 1.5 of the base: 1.4 fills 0.15 of
    // its 0.25, which is 0.6, giving 120 x 0.4 = 48 red and 120 x 0.6 = 72 green. A full piece is
    // then 0 red and 120 green, and an empty one an even 128.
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

namespace {

// ---- impacts ------------------------------------------------------------------------------------

TEST(SfxImpacts, SparkKindsMakeTheirSystemsAndAlternatingFlashes) {
    // What one particle system of a spark must look like: its particle count, the sprite texture
    // and blend value of its first particle, its highest alpha and particle life, and the red and
    // alpha of that particle's second colour entry.
    struct System {
        u16 particles;
        u32 sprite;
        u64 blend;
        float maxAlpha, life;
        s32 red, alpha;
    };
    struct Case {
        u8 kind;
        std::vector<System> systems;
        float flash;  // 0: none
    } cases[] = {
        {0, {{32, 54, 0x48, 70, 0.2f, 128, 128}, {32, 55, 0x48, 60, 0.2f, 178, 96}}, 600},
        {1, {{16, 71, 0x44, 70, 0.9f, 128, 128}, {16, 71, 0x44, 60, 0.9f, 128, 128}}, 0},
        {2, {{16, 54, 0x48, 70, 0.2f, 128, 128}}, 200},
        {3, {}, 0},
    };
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  Point4d at(0, 0, 5, 1);
                  Vector3d dir(0.1f, 0, 0);
                  for (const Case& c : cases) {
                      SCOPED_TRACE(c.kind);
                      const u32 before = liveSystems(sfx);
                      // Freeing every flash first makes the new one land in slot 0, where the
                      // checks below look for it. For a kind without a flash the same slot must
                      // stay inactive.
                      for (SpriteInfo& f : sfx.fadeOutSprites) f.active = 0;
                      EXPECT_TRUE(sfx.createSpark(&at, 2, &dir, c.kind, 77));
                      const std::vector<GenericSystem*> made = newSystems(sfx, before);
                      ASSERT_EQ(made.size(), c.systems.size());
                      for (size_t i = 0; i < made.size(); i++) {
                          const System& e = c.systems[i];
                          GenericSystem* s = made[i];
                          EXPECT_EQ(s->numParticles, e.particles) << i;
                          EXPECT_EQ(s->maxAlpha, e.maxAlpha) << i;
                          EXPECT_EQ(s->particleLife, e.life) << i;
                          EXPECT_EQ(s->spriteEd, sfx.spriteEd);
                          EXPECT_TRUE(s->systemFlags & PSF_REPEAT) << i;
                          EXPECT_EQ(s->positionVariance.x, 0.47f);
                          EXPECT_EQ(s->particleGravity.y, -0.00125f);
                          // Only the second system is checked for speed, as it takes the blow's
                          // direction scaled by the kind: 0.1 x 1.5 = 0.15 for kind 0 and 0.1 x
                          // 0.15 = 0.015 for kind 1.
                          if (i == 1) {
                              EXPECT_EQ(s->particleVelocity.x, 0.1f * (c.kind == 0 ? 1.5f : 0.15f));
                          }
                          ASSERT_TRUE(s->particles[0] && s->particles[0]->sprite);
                          Sprite_TexNoRot* sp = static_cast<Sprite_TexNoRot*>(s->particles[0]->sprite);
                          EXPECT_EQ(s->particles[0]->spriteId, e.sprite) << i;
                          EXPECT_EQ(sp->gif->alpha1.lo, e.blend) << i;
                          EXPECT_EQ(sp->colour[1].r, e.red) << i;
                          EXPECT_EQ(sp->colour[1].a, e.alpha) << i;
                          // The pass follows the alpha in this table: the one system with alpha 96
                          // is drawn in pass 1 and those with 128 in pass 0.
                          EXPECT_EQ(sp->pass, e.alpha == 128 ? 0 : 1) << i;
                      }
                      const SpriteInfo& f = sfx.fadeOutSprites[0];
                      EXPECT_EQ(f.active != 0, c.flash > 0);
                      if (c.flash > 0) {
                          EXPECT_EQ(f.width, c.flash);
                          EXPECT_EQ(f.duration, 0.3f);
                          // The last argument of createSpark travels unchanged into the flash's
                          // user word.
                          EXPECT_EQ(f.userWord, 77u);
                      }
                  }
                  // Successive flashes alternate: texture 20 at alpha 48, then 21 at 92.
                  for (SpriteInfo& f : sfx.fadeOutSprites) f.active = 0;
                  sfx.createSpark(&at, 2, &dir, 0, 0);
                  sfx.createSpark(&at, 2, &dir, 0, 0);
                  sfx.createSpark(&at, 2, &dir, 2, 0);
                  const SpriteInfo* f = sfx.fadeOutSprites;
                  // The sparks above have already moved the alternation on, so the test does not
                  // fix which texture comes first. It asks that the second flash differs from the
                  // first and the third matches it, and that each alpha goes with its own texture.
                  EXPECT_NE(f[0].texture, f[1].texture);
                  EXPECT_EQ(f[2].texture, f[0].texture);
                  for (int i = 0; i < 3; i++) EXPECT_EQ(f[i].alpha, f[i].texture == 20 ? 48 : 92) << i;
              }),
              0);
}

TEST(SfxImpacts, BlockSparkKindsByWeaponPair) {
    // The order of the pair counts: sword against axe gives the dull sparks, axe against sword
    // does not. An axe as the blocker is not enough either, since the bow against it keeps the
    // bright ones.
    struct Case {
        eWeapon attacker, blocker;
        bool kind1;  // the taiaha's dull sparks (sprite 71) rather than kind 0
    } cases[] = {{kWeaponTaiaha, kWeaponSword, true}, {kWeaponSword, kWeaponSword, false},
                 {kWeaponSword, kWeaponAxe, true},    {kWeaponAxe, kWeaponSword, false},
                 {kWeaponAxe, kWeaponAxe, true},      {kWeaponBow, kWeaponAxe, false}};
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  Point4d at(0, 0, 5, 1);
                  Vector3d dir(0, 0, 0);
                  for (const Case& c : cases) {
                      const u32 before = liveSystems(sfx);
                      EXPECT_TRUE(sfx.createAttackBlockSpark(&at, 2, &dir, c.attacker, c.blocker));
                      const std::vector<GenericSystem*> made = newSystems(sfx, before);
                      ASSERT_EQ(made.size(), 2u);
                      // Both kinds make two systems, so their number tells nothing. The first
                      // system's sprite does: 71 belongs to kind 1 and 54 to kind 0.
                      EXPECT_EQ(made[0]->particles[0]->spriteId, c.kind1 ? 71u : 54u) << c.attacker << " " << c.blocker;
                  }
              }),
              0);
}

TEST(SfxImpacts, DustSplashesAndBlood) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  // The three floats behind the position are the dust's colour. createDust
                  // receives only the address of the position, yet the colours below must come
                  // from these floats, so the position has to be passed as part of such a record.
                  // They are scaled by 255 and cut to integers: 0.5 gives 127 and 0.25 gives 63.
                  sfxDustPoint d{Point4d(1, 0, 5, 1), 1.0f, 0.5f, 0.25f};
                  u32 before = liveSystems(sfx);
                  EXPECT_TRUE(sfx.createDust(&d.position, 0));
                  std::vector<GenericSystem*> made = newSystems(sfx, before);
                  ASSERT_EQ(made.size(), 1u);
                  GenericSystem* s = made[0];
                  EXPECT_EQ(s->numParticles, 4);
                  EXPECT_TRUE(s->systemFlags & PSF_LOD);
                  EXPECT_FALSE(s->systemFlags & PSF_REPEAT);
                  EXPECT_EQ(s->id, 0u);
                  EXPECT_EQ(s->position.y, 0.3f);
                  EXPECT_EQ(s->maxAlpha, 32.0f);
                  Sprite_TexNoRot* sp = static_cast<Sprite_TexNoRot*>(s->particles[0]->sprite);
                  EXPECT_EQ(s->particles[0]->spriteId, 56u);
                  EXPECT_EQ(sp->colour[1].r, 255);
                  EXPECT_EQ(sp->colour[1].g, 127);
                  EXPECT_EQ(sp->colour[1].b, 63);
                  EXPECT_EQ(sp->colour[1].a, 32);
                  EXPECT_EQ(sp->gif->alpha1.lo, 0x48u);

                  // Surfaces 3 to 5 splash, which needs the weather's rain.
                  before = liveSystems(sfx);
                  for (u8 surface : {3, 4, 5}) EXPECT_TRUE(sfx.createDust(&d.position, surface));
                  EXPECT_EQ(liveSystems(sfx), before) << "no rain, no splash";
                  // A weather manager whose first word says its rain is loaded.
                  alignas(16) static u32 weather[4] = {2, 0, 0, 0};
                  // Only the first word of this array is meant to be read as part of a manager, so
                  // the splash code may look at nothing further in it. The array is static and
                  // aligned to 16 bytes.
                  sfx.weatherManager = reinterpret_cast<WeatherManager*>(weather);
                  EXPECT_TRUE(sfx.createDust(&d.position, 5));
                  made = newSystems(sfx, before);
                  ASSERT_EQ(made.size(), 1u);
                  s = made[0];
                  EXPECT_FALSE(s->systemFlags & PSF_REPEAT);
                  EXPECT_EQ(s->maxAlpha, 24.0f);
                  sp = static_cast<Sprite_TexNoRot*>(s->particles[0]->sprite);
                  EXPECT_EQ(sp->width, 140.0f);
                  EXPECT_EQ(sp->height, 140.0f);
                  EXPECT_EQ(sp->colour[1].a, 24);
                  weather[0] = 0;
                  // Asked directly, createSplash answers false without rain, whether the manager
                  // says so or there is none. createDust above answers true for the same surfaces
                  // although it made nothing.
                  EXPECT_FALSE(sfx.createSplash(&d.position, 1));
                  // The pointer goes back to null here both to test that case and so that nothing
                  // later takes the array for a real manager.
                  sfx.weatherManager = nullptr;
                  EXPECT_FALSE(sfx.createSplash(&d.position, 1));

                  // Blood: system 28 with the burst's spread; with planar blood on it is offered as the source.
                  before = liveSystems(sfx);
                  Vector3d v(0, 0.1f, 0);
                  EXPECT_TRUE(sfx.createBlood(&d.position, 5, &v));
                  made = newSystems(sfx, before);
                  ASSERT_EQ(made.size(), 1u);
                  EXPECT_EQ(made[0]->particleVelocity.y, 0.1f);
                  EXPECT_EQ(made[0]->velocityVariance.y, 0.185f);
                  EXPECT_EQ(made[0]->id, 0x4321u);
                  // The source must be the very system just made, so the splats later follow this
                  // burst.
                  EXPECT_EQ(sfx.planarBloodSource, made[0]);
                  // A burst while that source is pending leaves the request as it was.
                  sfx.createBlood(&d.position, 5, &v);
                  EXPECT_EQ(sfx.planarBloodSource, made[0]);
              }),
              0);
}

TEST(SfxImpacts, LockIconTexturesAndNoneWhilePaused) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  SpriteManager* sm = sfx.spriteManager;
                  Point4d at(0, 0, 5, 1);
                  const eSpriteTextures expected[5] = {5, 3, 4, 2, 2};
                  for (int lock = 0; lock < 5; lock++) {
                      // Clearing the pool before each icon leaves just the one sprite to look at,
                      // so index 0 is the icon under test.
                      sm->KillAllSprites();
                      sfx.drawLockIcon(&at, eLock(lock), Rgba(100, 110, 120, 64), lock == 1 ? 0x1c00 : 0);
                      const std::vector<Sprite_TexNoRot*> made = texSprites(sm);
                      ASSERT_EQ(made.size(), 1u) << lock;
                      EXPECT_EQ(made[0]->anim.texture, sm->Texture(expected[lock])) << lock;
                      EXPECT_EQ(made[0]->width, 12.0f);
                      EXPECT_EQ(made[0]->flags, SPRITE_FLAG_NONPERSP);
                      EXPECT_EQ(made[0]->colour[1].b, 120);
                      // The lock icon puts its last argument into the sprite's user word, where
                      // drawNPerspSprite further down puts it into the bits of position.w. Only
                      // lock 1 passes a value here, so a value left over from another icon would
                      // show.
                      EXPECT_EQ(made[0]->user, lock == 1 ? 0x1c00u : 0u);
                  }
                  sm->KillAllSprites();
                  // Icons are held back by pauseApplied, which the manager's update sets, and not
                  // directly by the request in paused. The test sets it by hand to need no update.
                  sfx.pauseApplied = 1;
                  sfx.drawLockIcon(&at, kLock0, Rgba(128, 128, 128, 128), 0);
                  sfx.drawNPerspSprite(8, &at, 12.0f, 12.0f, Rgba(128, 128, 128, 128), 5);
                  EXPECT_TRUE(texSprites(sm).empty());
                  sfx.pauseApplied = 0;
                  sfx.drawNPerspSprite(8, &at, 12.0f, 12.0f, Rgba(128, 128, 128, 128), 8192);
                  ASSERT_EQ(texSprites(sm).size(), 1u);
                  EXPECT_EQ(wWord(texSprites(sm)[0]), 8192);
                  EXPECT_EQ(texSprites(sm)[0]->flags, SPRITE_FLAG_NONPERSP);
              }),
              0);
}

// Looking through the raven, an enemy shows the icon of what it carries,
// 3.5 over its position, on an armour badge two units larger when it wears
// armour; with any other view nothing.
TEST(SfxImpacts, RavenViewIconsOverAnEnemy) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  SpriteManager* sm = sfx.spriteManager;
                  actortest::Figure<Npc> enemy(kObjNpc, 9);
                  actortest::Figure<Npc> raven(kObjNpc, kObjIdRaven);
                  enemy.a->setPosition(0.0f, 0.0f, 5.0f);
                  Camera& cam = game.cameraManager.cameras[0];
                  CameraManager& cm = game.cameraManager;
                  // The camera manager belongs to the global game and outlives this rig, so the
                  // camera it had is kept and put back at the end.
                  Camera* const savedCamera = cm.currentCamera;
                  cm.currentCamera = &cam;
                  cam.target = &raven.handle;
                  struct Case {
                      // Mode 8 with the raven as target is the view that shows icons; mode 11 must
                      // show none. Textures are listed in drawing order, the armour badge first so
                      // that the icon lies on top of it.
                      s32 mode;
                      eWeapon weapon;
                      u32 behaviour, armour;
                      std::vector<eSpriteTextures> textures;
                      float size;
                  } cases[] = {
                      {8, kWeaponSword, 0, 0, {28}, 12.0f},   {8, kWeaponTaiaha, 0, 0, {29}, 16.0f},
                      {8, kWeaponAxe, 0, 2, {48, 26}, 16.0f}, {8, kWeaponBow, 0, 0, {27}, 12.0f},
                      {8, kWeaponSword, 5, 0, {7}, 12.0f},    {8, kWeaponNone, 0, 1, {}, 0.0f},
                      {11, kWeaponSword, 0, 0, {}, 0.0f},
                  };
                  for (const Case& c : cases) {
                      sm->KillAllSprites();
                      cam.mode = c.mode;
                      enemy.a->currWeapon = c.weapon;
                      enemy.a->behaviorValue = c.behaviour;
                      enemy.a->inventory.armorCount = c.armour;
                      npc_drawRavenViewIcons(*enemy.a);
                      const std::vector<Sprite_TexNoRot*> made = texSprites(sm);
                      ASSERT_EQ(made.size(), c.textures.size()) << c.weapon;
                      for (size_t i = 0; i < made.size(); i++) {
                          EXPECT_EQ(made[i]->anim.texture, sm->Texture(c.textures[i])) << c.weapon << " " << i;
                          // Only the first sprite of an armoured enemy is the badge. With the axe
                          // case the badge is 16 + 2 = 18 wide and the icon over it 16. An
                          // armoured enemy without a weapon shows nothing at all, not even the
                          // badge.
                          const bool badge = c.armour && i == 0;
                          EXPECT_EQ(made[i]->width, badge ? c.size + 2.0f : c.size) << c.weapon;
                          EXPECT_EQ(made[i]->position.y, 3.5f);
                          EXPECT_EQ(made[i]->flags, SPRITE_FLAG_NONPERSP);
                      }
                  }
                  sm->KillAllSprites();
                  // The target is the handle of a figure that lives only in this body, so the
                  // global camera must let go of it before the figure is destroyed.
                  cam.target = nullptr;
                  cm.currentCamera = savedCamera;
              }),
              0);
}

// ---- effect sprites and lists -------------------------------------------------------------------

TEST(SfxSpriteLists, FadeOutsFadeLinearlyAndSurviveAPause) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  SpriteManager* sm = sfx.spriteManager;
                  for (int i = 0; i < 2; i++) effectFrame(sfx);
                  SpriteInfo f{};
                  f.position = Point4d(0, 0, 5, 1);
                  f.width = f.height = 100.0f;
                  f.texture = 20;
                  f.startTime = sfx.now();
                  f.duration = 0.3f;
                  // The rate is one over the duration, 1 / 0.3 = 3.33333, so age times rate runs
                  // from 0 to 1 over the fade.
                  f.rate = 3.33333f;
                  f.r = f.g = f.b = 128;
                  f.alpha = 92;
                  f.userWord = 4096;
                  // The same record is handed in nine times and each call takes a slot of its own,
                  // so the eight slots fill up and the ninth call finds none.
                  for (int i = 0; i < 9; i++) sfx.DrawFadeOutSprite(&f);
                  int active = 0;
                  for (const SpriteInfo& g : sfx.fadeOutSprites) active += g.active != 0;
                  EXPECT_EQ(active, 8) << "a ninth is ignored";
                  // The other seven are switched off again so that one fade is left to follow in
                  // slot 0.
                  for (int i = 1; i < 8; i++) sfx.fadeOutSprites[i].active = 0;
                  // Alpha falls linearly with the particle clock; the drawn sprite adds, biased by the user word.
                  std::vector<std::pair<float, int>> seen;
                  int pausedFrames = 0;
                  for (int frame = 0; frame < 40 && sfx.fadeOutSprites[0].active; frame++) {
                      // The pause covers frames 5 to 29, which is 25 frames or half a second at 50
                      // Hz. That is longer than the whole 0.3 s fade, so if paused time counted
                      // the sprite would be gone when the game resumes.
                      if (frame == 5) sfx.paused = 1;
                      if (frame == 30) sfx.paused = 0;
                      const float age = sfx.now() - sfx.fadeOutSprites[0].startTime;
                      sm->KillAllSprites();
                      effectFrame(sfx);
                      if (sfx.paused) pausedFrames++;
                      // Only running frames in which the flash is still active are recorded, so
                      // the number of entries is the fade's length in running fields: 0.3 s x 50 =
                      // 15, with a little room on both sides.
                      if (!sfx.paused && sfx.fadeOutSprites[0].active) seen.push_back({age, sfx.fadeOutSprites[0].currentAlpha});
                  }
                  EXPECT_EQ(pausedFrames, 25);
                  ASSERT_GT(seen.size(), 8u);
                  for (size_t i = 1; i < seen.size(); i++) EXPECT_LE(seen[i].second, seen[i - 1].second) << i;
                  // The fade lasted 0.3 s of running time: about 15 running fields at 50 Hz.
                  EXPECT_GE(seen.size(), 13u);
                  EXPECT_LE(seen.size(), 16u);
              }),
              0);
}

// The frame's middle pixel (0xBBGGRR) once this frame's effects are drawn
// over a black back-fill.
u32 middleAfterEffects(SfxManager& sfx) {
    // The pixel has to be read between the wait and the end of the frame: before the wait the
    // drawing may not be finished, and the end of the frame moves on to another buffer. The sprite
    // buffers are released last, once nothing draws from them.
    engBeginFrame();
    sfx.update();
    sfx.draw();
    engWaitD1();
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    // The low nine bits of the frame register give the buffer's base in units of 2048 words, while
    // gsReadPixel takes blocks of 64 words, hence the factor of 32.
    const u32 page = static_cast<u32>(host::gsRegister(host::kGsFrame_1) & 0x1FF);
    const u32 px = host::gsReadPixel(host::kPsmCt24, page * 32, static_cast<u32>(d->frameBufferWidth),
                                     static_cast<u32>(d->settings.width / 2), static_cast<u32>(d->settings.height / 2));
    engEndFrame();
    sfx.ReleaseSpriteMgrBuffers();
    return px;
}

// A blow's flash lights the middle of the picture; a level restart in the
// middle of its fade clears it with the other effects, so once the blow's
// sparks have died (0.2 s) nothing is left, where the flash alone would still
// show until 0.3 s.
TEST(SfxSpriteLists, ARestartClearsAFlashStillFading) {
    // The run without a restart is the control: it proves that the flash would still be visible at
    // the same moment, so the dark pixel after a restart is the restart's doing.
    for (bool restart : {false, true}) {
        std::vector<u32> middle;
        ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                      // A black back-fill makes the test simple: any value other than 0 in the
                      // middle comes from an effect.
                      tRenderEnv::pTheRenderEnv->SetBackFill(0.0f, 0.0f, 0.0f);
                      for (int i = 0; i < 2; i++) middleAfterEffects(sfx);
                      Point4d at(0, 0, 5, 1);
                      Vector3d along(0, 0, 0);
                      const float made = sfx.now();
                      sfx.createSpark(&at, 0, &along, 0, 0);
                      middle.push_back(middleAfterEffects(sfx));
                      // The restart comes after one picture has been taken, so the flash has
                      // certainly been drawn once. The loop then runs until 0.24 s, after the
                      // sparks' 0.2 s and before the flash's 0.3 s.
                      if (restart) sfx.reset();
                      while (sfx.now() - made < 0.24f) middle.push_back(middleAfterEffects(sfx));
                  }),
                  0);
        ASSERT_GE(middle.size(), 3u);
        EXPECT_NE(middle.front(), 0u) << "the flash and sparks light the middle";
        if (restart)
            EXPECT_EQ(middle.back(), 0u) << "the restart left the flash";
        else
            EXPECT_NE(middle.back(), 0u) << "the flash alone still shows";
    }
}

TEST(SfxSpriteLists, BlurTrailsFadeAndDropTheOldest) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  SpriteManager* sm = sfx.spriteManager;
                  sfxBlurSprites trail;
                  EXPECT_EQ(trail.count, 0);
                  Point4d p(0, 0, 5, 1);
                  trail.DrawBlurSprites(&p, 50, 50, 20, 128, 64, 32);
                  EXPECT_TRUE(texSprites(sm).empty()) << "its only entry is the newest";
                  trail.DrawBlurSprites(&p, 50, 50, 20, 128, 64, 32);
                  EXPECT_EQ(trail.count, 1) << "one entry per position";
                  // Sixteen moves: the first entry is drawn 15 times, at 120, 112, ... 8.
                  std::vector<s32> alphas;
                  for (int i = 1; i <= 16; i++) {
                      sm->KillAllSprites();
                      Point4d q(0.1f * i, 0, 5, 1);
                      trail.DrawBlurSprites(&q, 50, 50, 20, 128, 64, 32);
                      const std::vector<Sprite_TexNoRot*> made = texSprites(sm);
                      // The front of the list is the oldest entry still drawn. In the sixteenth
                      // move the first entry has faded out and the front is the next one, so a
                      // sixteenth value may be recorded, and only the first fifteen are compared.
                      if (!made.empty()) alphas.push_back(made.front()->colour[1].a);
                      for (Sprite_TexNoRot* s : made) EXPECT_EQ(s->gif->alpha1.lo, 0x48u);
                  }
                  ASSERT_GE(alphas.size(), 15u);
                  for (int i = 0; i < 15; i++) EXPECT_EQ(alphas[i], 120 - 8 * i) << i;
                  // The 33rd distinct point pushes out the oldest.
                  for (int i = 17; i <= 40; i++) {
                      Point4d q(0.1f * i, 0, 5, 1);
                      trail.InsertBlurSprite(&q, 1, 2, 3, 4);
                  }
                  // The points 0 to 40 are 41 in all and the trail holds 32, so the first nine are
                  // pushed out: the oldest left is point 9 and the newest point 40.
                  EXPECT_EQ(trail.count, 32);
                  EXPECT_EQ(trail.entries[31].position.x, 0.1f * 40);
                  EXPECT_EQ(trail.entries[0].position.x, 0.1f * 9);
              }),
              0);
}

// The lists here differ in what they do when full. Glints, distort sprites and mine-baby sprites
// drop their oldest record and move the rest down, while the bow icons keep what they have and
// ignore the newcomer. They differ too in what moves along with a record and what stays with the
// slot.
TEST(SfxSpriteLists, CountedListsDropTheOldestAndKeepWhatTheSlotsOwn) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  // The game's 512-wide frame, as its start-up sets it: the mine-baby
                  // list's update reads the frame.
                  engAntiAliasOn(1);
                  float angles[16];
                  u8 indexes[16];
                  // The angles and indexes were given to the slots at random, so they are noted
                  // before the inserts to be compared afterwards.
                  for (int i = 0; i < 16; i++) angles[i] = sfx.glintFlares[i].angle, indexes[i] = sfx.glintFlares[i].index;
                  for (int i = 0; i < 17; i++) {
                      Point4d p(static_cast<float>(i), 0, 0, 1);
                      sfx.InsertGlintFlares(&p, 0x80808070u + static_cast<u32>(i));
                  }
                  // Seventeen glints go into sixteen slots: number 0 is lost and slot i holds
                  // number i + 1, while the slot keeps the angle and index it had.
                  EXPECT_EQ(sfx.glintCount, 16u);
                  for (int i = 0; i < 16; i++) {
                      EXPECT_EQ(sfx.glintFlares[i].position.x, static_cast<float>(i + 1)) << i;
                      EXPECT_EQ(sfx.glintFlares[i].angle, angles[i]) << "the angle stays with its slot";
                      EXPECT_EQ(sfx.glintFlares[i].index, indexes[i]);
                  }
                  u8 bytes[12][3];
                  for (int i = 0; i < 12; i++)
                      bytes[i][0] = sfx.distortSprites[i].step, bytes[i][1] = sfx.distortSprites[i].mask,
                      bytes[i][2] = sfx.distortSprites[i].phase;
                  for (int i = 0; i < 13; i++) {
                      Point4d p(static_cast<float>(i), 0, 0, 1);
                      sfx.InsertDistortSprites(&p, 2.0f, 4.0f);
                  }
                  EXPECT_EQ(sfx.distortCount, 12u);
                  for (int i = 0; i < 11; i++) {
                      EXPECT_EQ(sfx.distortSprites[i].position.x, static_cast<float>(i + 1));
                      EXPECT_EQ(sfx.distortSprites[i].phase, bytes[i + 1][2]) << "the bytes move with their record";
                      EXPECT_EQ(sfx.distortSprites[i].mask, bytes[i + 1][1]);
                  }
                  // Moving down copies the bytes of slot 11 into slot 10 and the insert does not
                  // write new ones, so after one overflow the last two slots carry the same bytes.
                  EXPECT_EQ(sfx.distortSprites[11].phase, bytes[11][2]) << "the newest keeps its slot's bytes";
                  for (int i = 0; i < 5; i++) {
                      Point4d p(static_cast<float>(i), 0, 0, 1);
                      sfx.InsertMBabySprite(&p, 1, 2, 32);
                  }
                  // Five inserts into four slots leave numbers 1 to 4. The update then draws the
                  // list and empties it, so the game has to insert these sprites again for each
                  // frame.
                  EXPECT_EQ(sfx.mbabyCount, 4u);
                  EXPECT_EQ(sfx.mbabySprites[0].position.x, 1.0f);
                  sfx.UpdateMBabySprites();
                  EXPECT_EQ(sfx.mbabyCount, 0u);
                  // Bow icons: six at once, a seventh ignored.
                  for (int i = 0; i < 7; i++) {
                      Point4d p(static_cast<float>(i), 0, 0, 1);
                      sfx.InsertBowIcons(&p, 1.2f);
                  }
                  // Slot 5 must still hold the sixth icon, x = 5. Had the list dropped its oldest
                  // instead, every slot would be one higher.
                  for (int i = 0; i < 6; i++) {
                      EXPECT_EQ(sfx.bowIcons[i].active, 1) << i;
                      EXPECT_EQ(sfx.bowIcons[i].position.x, static_cast<float>(i));
                      EXPECT_EQ(sfx.bowIcons[i].duration, 1.2f);
                  }
                  sfxCharge charge;
                  sfx.eChargeInit(&charge);
                  EXPECT_EQ(charge.time[2], charge.time[0] + 0.5f);
                  // The restart empties the bow icons and the flickers.
                  sfx.flickerCount = 3;
                  sfx.reset();
                  for (const sfxBowIcon& b : sfx.bowIcons) EXPECT_EQ(b.active, 0);
                  EXPECT_EQ(sfx.flickerCount, 0u);
                  EXPECT_EQ(sfx.birdBeams[1][15].position.x, -100000.0f);
              }),
              0);
}

TEST(SfxSpriteLists, DrawSpriteBlendsAddOntoAKnownBackground) {
    // A 64 x 64 texture of (100, 60, 20); drawn with vertex colour 128 and
    // alpha 64 it adds half of itself onto the back-fill (40, 80, 120).
    std::vector<u32> got;
    // These live outside the rig because the pixel values and the blend register are checked after
    // it has returned.
    u64 alpha1 = 0;
    int px = 0, py = 0;
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  SpriteManager* sm = sfx.spriteManager;
                  // Sprite texture 23 becomes the known picture.
                  const eSpriteTextures known = 23;
                  ASSERT_NE(sm->Texture(known), nullptr);
                  texQV2Image2* image = texprobe::load("sprite/known.at");
                  ASSERT_NE(image, nullptr);
                  // The table holds a reference, as its own loads do.
                  texprobe::reference(image);
                  // Texture numbers start at 1 and the table at 0, so number 23 lives at index 22.
                  sm->textures[known - 1] = image;
                  tRenderEnv::pTheRenderEnv->SetBackFill(40.0f / 255.0f, 80.0f / 255.0f, 120.0f / 255.0f);
                  engBeginFrame();
                  Point4d at(0, 0, 10, 1);
                  sfx.DrawSprite(&at, known, 128, 128, 128, 64, 200.0f, 200.0f, 2);
                  const std::vector<Sprite_TexNoRot*> made = texSprites(sm);
                  ASSERT_EQ(made.size(), 1u);
                  alpha1 = made[0]->gif->alpha1.lo;
                  // The update sends the sprite chain to be drawn, so the pixels are right only
                  // after it and the wait that follows. The sprite's own blend value was read
                  // before it, while the sprite was sure to be alive.
                  sm->Update(tRenderEnv::pTheRenderEnv, sfx.particleManager);
                  engWaitD1();
                  const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                  px = d->settings.width / 2;
                  py = d->settings.height / 2;
                  const u32 page = static_cast<u32>(host::gsRegister(host::kGsFrame_1) & 0x1FF);
                  for (int dx : {-4, 0, 4})
                      got.push_back(host::gsReadPixel(host::kPsmCt24, page * 32, static_cast<u32>(d->frameBufferWidth),
                                                      static_cast<u32>(px + dx), static_cast<u32>(py)));
                  // Far outside the sprite the back-fill stays.
                  got.push_back(host::gsReadPixel(host::kPsmCt24, page * 32, static_cast<u32>(d->frameBufferWidth), 4u, 4u));
                  engEndFrame();
              }, {{"sprite/known.at", solidAt("known", fixtures::rgba(100, 60, 20))}}),
              0);
    EXPECT_EQ(alpha1, 0x48u);
    ASSERT_EQ(got.size(), 4u);
    // Vertex colour 128 leaves the texture as it is and alpha 64 is half of 128, so 100, 60 and 20
    // add 50, 30 and 10 to the back-fill. The sums are 90, 110 and 130, packed with red lowest;
    // none reaches 255, so no clamping hides an error.
    const u32 sum = (40 + 50) | ((80 + 30) << 8) | ((120 + 10) << 16);
    for (int i = 0; i < 3; i++) EXPECT_EQ(got[i], sum) << i;
    EXPECT_EQ(got[3], 40u | (80u << 8) | (120u << 16));
}

// ---- the pause -----------------------------------------------------------------------------------

TEST(SfxPause, TenSecondsLeaveEveryAgeAsItWas) {
    // The age of one effect from each of the five kinds that keep a start time: a particle, a
    // flash, a font message, a planar splat and a blood pool. Each has to be moved on separately
    // when a pause ends.
    struct Ages {
        float particle, flash, message, planar, pool;
    };
    Ages lastPaused{}, firstRunning{};
    // It looks at the effects' clocks, not the pictures: the GS leaves the fields undrawn.
    host::gsSetDrawing(false);
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  for (int i = 0; i < 3; i++) effectFrame(sfx);
                  Point4d at(0, 0, 5, 1);
                  Vector3d dir(0, 0, 0);
                  sfx.createSpark(&at, 2, &dir, 0, 0);
                  // The message is given 30 seconds so that it cannot run out during the ten
                  // seconds of pause, because its pointer is used again at the end.
                  TextMessage* m = sfx.fontManager->PrintString(100, 100, "HIT", 30.0f, nullptr);
                  ASSERT_NE(m, nullptr);
                  // The two blood lists are filled by hand with a count and a start time, which is
                  // all that the clock correction needs.
                  sfx.planarBloodCount = 1;
                  sfx.planarBloodStart[0] = sfx.now();
                  sfx.poolBloodCount = 1;
                  sfx.poolBloodStart[0] = sfx.now();
                  // Five fields are about 0.1 s, half of the sparks' 0.2 s life, so the burst and
                  // its particle are still there when the pause begins.
                  for (int i = 0; i < 5; i++) effectFrame(sfx);
                  GenericSystem* burst = sfx.particleManager->FirstGenericSystem();
                  ASSERT_NE(burst, nullptr);
                  GenericParticle* q = burst->particles[0];
                  auto ages = [&] {
                      const float t = sfx.now();
                      return Ages{t - q->birthTime, t - sfx.fadeOutSprites[0].startTime, t - m->start,
                                  t - sfx.planarBloodStart[0], t - sfx.poolBloodStart[0]};
                  };
                  game.pause(true, 99999.0f);
                  // The pause takes hold in the manager's update, so one frame has to run before
                  // the ages are noted; the same is true of the resume below.
                  effectFrame(sfx);
                  const Ages atPause = ages();
                  // Ten seconds of paused fields.
                  for (int i = 0; i < 500; i++) effectFrame(sfx);
                  lastPaused = atPause;
                  EXPECT_EQ(sfx.pauseApplied, 1u);
                  // The clock does not stop in a pause: the ages grow by about ten seconds while
                  // it lasts. They are put right when the game resumes, by moving the start times,
                  // which is why the final look comes after a running frame.
                  EXPECT_GT(ages().particle, atPause.particle + 9.0f) << "the clock ran on";
                  game.pause(false, 99999.0f);
                  effectFrame(sfx);
                  EXPECT_EQ(sfx.pauseApplied, 0u);
                  firstRunning = ages();
              }),
              0);
    host::gsSetDrawing(true);
    // One field of running time separates the two looks.
    const float field = 0.021f;
    // A field at 50 Hz is 0.02 s, so the limit of 0.021 allows one running field and a little
    // rounding. An effect left out of the correction would be off by about ten seconds.
    EXPECT_NEAR(firstRunning.particle, lastPaused.particle, field);
    EXPECT_NEAR(firstRunning.flash, lastPaused.flash, field);
    EXPECT_NEAR(firstRunning.message, lastPaused.message, field);
    EXPECT_NEAR(firstRunning.planar, lastPaused.planar, field);
    EXPECT_NEAR(firstRunning.pool, lastPaused.pool, field);
}

TEST(SfxPause, APausedDrawLeavesTheBirdBeamsAndTheUpdateDrawsNoLockIcon) {
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  // The count alone serves as the sign: a paused draw must leave it at 3, and the
                  // next running draw sets it to 0. No beam is put into the list for it.
                  sfx.birdBeamCount[0] = 3;
                  sfx.paused = 1;
                  effectFrame(sfx);
                  EXPECT_EQ(sfx.birdBeamCount[0], 3);
                  EXPECT_EQ(sfx.pauseApplied, 1u);
                  sfx.paused = 0;
                  sfx.update();
                  sfx.draw();
                  EXPECT_EQ(sfx.birdBeamCount[0], 0);
                  // The first running update cleared the frozen word, so icons draw again.
                  sfx.spriteManager->KillAllSprites();
                  Point4d at(0, 0, 5, 1);
                  sfx.drawNPerspSprite(8, &at, 12, 12, Rgba(128, 128, 128, 128), 0);
                  EXPECT_EQ(texSprites(sfx.spriteManager).size(), 1u);
              }),
              0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

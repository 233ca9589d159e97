// The lens flare on a generic system of the effect manager: the elements on
// the axis through the light, parking when covered or off screen, the sky
// flare, and the depth read-back it asks for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/sys_fixture.h"
#include "host/gs.h"
#include "fx/sfx.h"
#include "game/fx/sfx_rig.h"
#include "particle/lensflare.h"
#include "particle/particle.h"
#include "tSystem/sysDisplayEnv.h"
#include "tex/texVramManager2.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using sfxtest::withEffects;

// Screen sprites keep integer coordinates in the float fields of their position, so the tests
// compare the raw bits. Converting the value with a cast would give an unrelated number.
s32 word(const float& f) {
    s32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

// A flare of `count` particles at `at` (sprite definition 59, textured and unrotated).
GenericSystem* flare(SfxManager& sfx, u16 count, const Point4d& at, u32 sky = 0) {
    // Sprite ids and the sprite editor are set before InitSystem, and the flare's init comes last
    // because it checks the type of the system and of its sprites. Returns null if the system
    // can't be created, so callers assert on it.
    GenericSystem* s = static_cast<GenericSystem*>(sfx.particleManager->CreateSystem(PART_SYS_GENERIC, count, 0));
    if (!s) return nullptr;
    for (u32 i = 0; i < s->numParticles; i++) s->particles[i]->spriteId = 59;
    s->spriteEd = sfx.spriteEd;
    sfx.particleManager->InitSystem(s, &at);
    InitLensFlareEffectFunction(s, LensFlareSettings{sky, 0});
    return s;
}

// Parked means back at the origin with w 1. The test holds for integer coordinates too, since an
// integer 0 and the float 0.0f have the same bits.
bool parked(const Sprite* s) {
    return s->position.x == 0.0f && s->position.y == 0.0f && s->position.z == 0.0f && s->position.w == 1.0f;
}

// The light's projected screen point on the rig's camera.
Point4d project(const Point4d& p) {
    // x and y come out in sixteenths of a pixel, the unit of the display's offsetX and offsetY, so
    // the two can be compared without scaling.
    Point4d out;
    matrixRotTransPers(&out, &tRenderEnv::pTheRenderEnv->camera->worldToScreen, &p, 0);
    return out;
}

// Twelve particles are two more than the ten elements checked against aSpriteT, so the last two
// have nothing to show and must be parked.
TEST(LensFlare, ACentredLightStacksTheElementsAndParksTheRest) {
    EXPECT_EQ(0, withEffects(kLevelNone, [](SfxManager& sfx) {
                  GenericSystem* s = flare(sfx, 12, Point4d(0.0f, 0.0f, 10.0f, 1.0f));
                  ASSERT_TRUE(s);
                  // effectData[0] holds the index of the flare's pending read-back slot, and -1
                  // stands for no request.
                  EXPECT_EQ(s->effectData[0], static_cast<u32>(-1));
                  for (u32 i = 0; i < 12; i++) {
                      ASSERT_TRUE(s->particles[i]->sprite);
                      EXPECT_EQ(s->particles[i]->sprite->flags, SPRITE_FLAG_SCREEN);
                      EXPECT_EQ(s->particles[i]->sprite->lifetime, -1);
                  }
                  const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                  const s32 cx = d->settings.offsetX, cy = d->settings.offsetY;
                  const Point4d p = project(s->position);
                  // The light must project exactly onto the screen centre. Only then does the
                  // distance along the axis drop out for each element, leaving just the size term
                  // in the positions expected below.
                  ASSERT_EQ(static_cast<s32>(p.x), cx);
                  ASSERT_EQ(static_cast<s32>(p.y), cy);
                  LensFlareEffectFunction(s, tRenderEnv::pTheRenderEnv);
                  const tCamera* cam = tRenderEnv::pTheRenderEnv->camera;
                  for (int i = 0; i < 10; i++) {
                      const Sprite* sp = s->particles[i]->sprite;
                      const LensFlareElement& e = aSpriteT[i];
                      // The corner lies size x 20 x scale pixels from the centre, and the factor
                      // 16 turns pixels into sixteenths. With size 1 and scale 1 that is 320
                      // units, or 20 pixels, to the left.
                      EXPECT_EQ(word(sp->position.x), cx - static_cast<s32>(e.size * 20.0f * cam->scaleX * 16.0f)) << i;
                      EXPECT_EQ(word(sp->position.y), cy - static_cast<s32>(e.size * 20.0f * cam->scaleY * 16.0f)) << i;
                      EXPECT_EQ(word(sp->position.z), 16777215);
                      EXPECT_FLOAT_EQ(sp->position.w, e.size);
                      EXPECT_EQ(sp->colour[1].r, e.r);
                      EXPECT_EQ(sp->colour[1].b, e.b);
                      EXPECT_EQ(sp->colour[1].a, e.a);
                      EXPECT_EQ(sp->pass, 1);
                      EXPECT_FLOAT_EQ(sp->width, 20.0f);
                  }
                  EXPECT_TRUE(parked(s->particles[10]->sprite));
                  EXPECT_TRUE(parked(s->particles[11]->sprite));
                  // A read-back was asked for at the light's pixel.
                  const s32 slot = static_cast<s32>(s->effectData[0]);
                  ASSERT_GE(slot, 0);
                  const texReadGsSlot& r = texVramManager2::Manager()->readSlots[slot];
                  // The frame's left edge is half the width before the centre, which is 8 x width
                  // in sixteenths. For a width of 640 the light's column is 5120 / 16 = 320.
                  EXPECT_EQ(r.x, (cx - (cx - 8 * d->settings.width)) / 16);
                  EXPECT_EQ(r.width, 64);
                  EXPECT_EQ(r.height, 1);
                  // Killing the flare frees its pending slot.
                  sfx.particleManager->KillSystem(s);
                  // A block of -1 marks a free slot. The index was copied out of the system
                  // beforehand, so nothing is read from the system once it has been killed.
                  EXPECT_EQ(texVramManager2::Manager()->readSlots[slot].block, -1);
              }));
}

// The summed channels of every fourth pixel of the frame on show.
u32 frameBrightness() {
    // The display page counts in units of 32 GS blocks and the buffer width in units of 64 pixels:
    // page 2 starts at block 64, and a buffer width of 10 is 640 pixels. At that width 160 x 56
    // pixels are sampled, at most 765 each, so the sum stays far below the limit of a u32.
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const u32 page = static_cast<u32>(d->displayPage);
    const u32 width = static_cast<u32>(d->frameBufferWidth) * 64;
    u32 sum = 0;
    for (u32 y = 0; y < 224; y += 4)
        for (u32 x = 0; x < width; x += 4) {
            const u32 bgr = host::gsReadPixel(host::kPsmCt24, page * 32, static_cast<u32>(d->frameBufferWidth), x, y);
            sum += (bgr & 0xFF) + ((bgr >> 8) & 0xFF) + ((bgr >> 16) & 0xFF);
        }
    return sum;
}

// The flare's elements are screen sprites made in the textured pool: the
// sprite manager's screen pass draws them.
TEST(LensFlare, TheElementsAreDrawn) {
    // Each picture comes from its own run of the effects, first without the flare and then with
    // it. A failed assertion inside the lambda leaves only the lambda, so its sum would stay 0.
    u32 with = 0, without = 0;
    for (bool lit : {false, true})
        EXPECT_EQ(0, withEffects(kLevelNone, [&](SfxManager& sfx) {
                      GenericSystem* s = lit ? flare(sfx, 10, Point4d(0.0f, 0.0f, 10.0f, 1.0f)) : nullptr;
                      if (lit) {
                          ASSERT_TRUE(s);
                      }
                      for (int f = 0; f < 3; f++) sfxtest::effectFrame(sfx);
                      (lit ? with : without) = frameBrightness();
                  }));
    // The margin of 1000 is more than one fully white sample can add (3 x 255 = 765), so a single
    // changed pixel is not enough to pass.
    EXPECT_GT(with, without + 1000u);
}

TEST(LensFlare, CoveredParksAllAndTheSkyShowsOnlyOverAnEmptyDepth) {
    struct Case {
        // Nonzero makes a sky flare, which is tested against depth 0 instead of the light's own
        // depth.
        u32 sky;
        bool over;  // the read depth lies over the light's
        bool shown;
    };
    const Case cases[] = {{0, true, false}, {0, false, true}, {1, true, false}, {1, false, true}};
    for (const Case& c : cases)
        EXPECT_EQ(0, withEffects(kLevelNone, [&](SfxManager& sfx) {
                      // The light is off centre on both axes, so that an element and its mirror
                      // image fall in different places.
                      GenericSystem* s = flare(sfx, 10, Point4d(1.0f, 0.5f, 10.0f, 1.0f), c.sky);
                      ASSERT_TRUE(s);
                      texVramManager2* m = texVramManager2::Manager();
                      ASSERT_TRUE(m);
                      const Point4d p = project(s->position);
                      const s32 depth = c.sky ? 0 : static_cast<s32>(p.z);
                      // The slot is claimed by hand and its first depth value written directly,
                      // then its index is stored in effectData[0]. The flare function takes it for
                      // the answer to a request of its own, which lets the test choose the depth.
                      const s32 slot = m->RequestReadGsBlock(0, 0x3A, 0, 0, 64, 1);
                      ASSERT_GE(slot, 0);
                      // The read depth is compared in steps of 16. A light at depth 1000 gives 62,
                      // which still shows because equal depths do not cover, while 63 covers it.
                      // For the sky flare the two values are 0 and 1.
                      const u16 z = c.over ? static_cast<u16>(depth / 16 + 1) : static_cast<u16>(c.sky ? 0 : depth / 16);
                      std::memcpy(m->readSlots[slot].data, &z, 2);
                      s->effectData[0] = static_cast<u32>(slot);
                      LensFlareEffectFunction(s, tRenderEnv::pTheRenderEnv);
                      for (u32 i = 0; i < 10; i++)
                          EXPECT_EQ(parked(s->particles[i]->sprite), !c.shown) << c.sky << c.over << i;
                      // The element on the far side lies across the centre from the light.
                      if (c.shown) {
                          // The element at -1 mirrors the light through the centre.
                          const s32 cx = sysDisplayEnv::pTheDisplayEnv->settings.offsetX;
                          const s32 sx = static_cast<s32>(p.x);
                          const float k = tRenderEnv::pTheRenderEnv->camera->scaleX;
                          // If the light were on the centre column its mirror image would be in
                          // the same place, and the next check would prove nothing.
                          EXPECT_NE(sx, cx);
                          // With the centre at 32768 and the light at 32868, the mirrored point is
                          // 32668. The element's corner is then a further 20 x k x 16 units to the
                          // left.
                          EXPECT_EQ(word(s->particles[8]->sprite->position.x),
                                    cx - (sx - cx) - static_cast<s32>(20.0f * k * 16.0f));
                      }
                  }));
}

TEST(LensFlare, ALightBehindTheCameraIsOffScreenAndAsksNothing) {
    EXPECT_EQ(0, withEffects(kLevelNone, [](SfxManager& sfx) {
                  GenericSystem* s = flare(sfx, 10, Point4d(0.0f, 0.0f, -10.0f, 1.0f));
                  ASSERT_TRUE(s);
                  const Point4d p = project(s->position);
                  // The projection does not reject a point behind the camera by itself, but its
                  // depth falls outside the accepted range. This confirms that the light really is
                  // such a case before the flare runs.
                  EXPECT_TRUE(p.z < 0.0f || p.z > 16000000.0f);
                  LensFlareEffectFunction(s, tRenderEnv::pTheRenderEnv);
                  for (u32 i = 0; i < 10; i++) EXPECT_TRUE(parked(s->particles[i]->sprite));
                  // No slot may be taken for a light that is off screen, as there is no pixel to
                  // read.
                  EXPECT_EQ(s->effectData[0], static_cast<u32>(-1));
              }));
}

TEST(LensFlare, TheReadBackRowInFieldModeAndTheFrameEdges) {
    EXPECT_EQ(0, withEffects(kLevelNone, [](SfxManager& sfx) {
                  GenericSystem* s = flare(sfx, 1, Point4d(0.0f, 0.0f, 10.0f, 1.0f));
                  ASSERT_TRUE(s);
                  sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                  // The display settings are shared through the global environment, so they are
                  // saved here and put back at the end of the test.
                  const DisplayEnvInfo saved = d->settings;
                  const s32 cx = d->settings.offsetX, cy = d->settings.offsetY, W = d->settings.width,
                            H = d->settings.height;
                  texVramManager2* m = texVramManager2::Manager();
                  auto ask = [&](int x, int y) {
                      // Clearing the index first makes a refused request visible, because it then
                      // stays -1 and the lambda returns -1 in place of a row.
                      s->effectData[0] = static_cast<u32>(-1);
                      RequestZBufferEntry(s, x, y);
                      const s32 slot = static_cast<s32>(s->effectData[0]);
                      // The slot is copied by value, so the row returned does not depend on what
                      // GetReadGsBlock does to the slot afterwards.
                      texReadGsSlot r = slot >= 0 ? m->readSlots[slot] : texReadGsSlot{};
                      if (slot >= 0) m->GetReadGsBlock(slot);
                      return slot >= 0 ? r.y : -1;
                  };
                  d->settings.fieldFrame = 0;
                  // The point is 160 sixteenths, or 10 pixels, below the centre. With a height of
                  // 224 the row is (1792 + 160) / 16 = 122.
                  EXPECT_EQ(ask(cx, cy + 160), (8 * H + 160) / 16);
                  d->settings.fieldFrame = 1;
                  // In field mode only the distance from the centre is halved, not the centre row
                  // itself: (1792 + 80) / 16 = 117 for a height of 224.
                  EXPECT_EQ(ask(cx, cy + 160), (8 * H + 80) / 16);
                  d->settings.fieldFrame = 0;
                  // The last pixel is inside the frame; one past the width or height is not.
                  EXPECT_EQ(ask(cx + 8 * W - 16, cy), 8 * H / 16);
                  // Half the width is 8 x W sixteenths. For W = 640, cx + 5104 is column 639 and
                  // accepted, while cx + 5120 is column 640 and refused.
                  EXPECT_EQ(ask(cx + 8 * W, cy), -1);
                  EXPECT_EQ(ask(cx, cy + 8 * H), -1);
                  d->settings = saved;
              }));
}

TEST(LensFlare, TheThreeStopsNameWhatIsWrong) {
    struct Case {
        int which;
        const char* text;
    };
    const Case cases[] = {
        {0, "InitLensFlareEffectFunction-system type is not PART_SYS_GENERIC\n"},
        {1, "InitLensFlareEffectFunction-sprite type is not SPRITE_TX_NO_ROT\n"},
        {2, "GetRecentZBufferEntry-only 16-bit zbuffer is supported.\n"},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps the message of one stop from satisfying the check of
        // another.
        systest::TerminalCapture terminal;
        bool returned = false;
        const int rc = withEffects(kLevelNone, [&](SfxManager& sfx) {
            GenericSystem* s = static_cast<GenericSystem*>(sfx.particleManager->CreateSystem(PART_SYS_GENERIC, 2, 0));
            ASSERT_TRUE(s);
            // Sprite 150 is textured and rotated; 59 textured and unrotated.
            for (u32 i = 0; i < s->numParticles; i++) s->particles[i]->spriteId = c.which == 1 ? 150 : 59;
            s->spriteEd = sfx.spriteEd;
            const Point4d at(0.0f, 0.0f, 10.0f, 1.0f);
            sfx.particleManager->InitSystem(s, &at);
            // The type is changed only after InitSystem, so the system is built as a generic one
            // and just the check in the flare's init sees the wrong type.
            if (c.which == 0) s->type = PART_SYS_LEAF;
            if (c.which == 2) {
                InitLensFlareEffectFunction(s, LensFlareSettings{0, 0});
                // The flare's init has to succeed first, since the depth format is checked only
                // when an entry is fetched.
                sysDisplayEnv::pTheDisplayEnv->settings.zFormat = 0x31;
                GetRecentZBufferEntry(s);
            } else {
                InitLensFlareEffectFunction(s, LensFlareSettings{0, 0});
            }
            returned = true;
        });
        // A stop does not return to its caller: withEffects ends with a nonzero code and the line
        // that sets the returned flag is never reached.
        EXPECT_NE(rc, 0) << c.which;
        EXPECT_FALSE(returned) << c.which;
        EXPECT_NE(terminal.text().find(c.text), std::string::npos) << terminal.text();
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

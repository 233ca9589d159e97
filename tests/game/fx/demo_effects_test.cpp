// The effects in a run of the demo level with a pad script: the player runs
// (dust rises at his feet) and the right stick's beam locks the enemy the
// start's trigger let in (its lock icon shows). The effect calls of 300
// frames take no heap block once the level is loaded. (The blows' sparks and
// flash are the fight's: DemoFightFx.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <string>
#include <vector>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/flow/demo_level_fixture.h"
#include "game/fx/screen_region.h"
#include "game/heap_count.h"
#include "host/display.h"
#include "host/kernel.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "particle/particle.h"
#include "player/player.h"
#include "sprite/spriteMan.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr u64 kRun = 52, kRunEnd = 220, kAhead = 230, kCentre = 250, kEnd = 320;
constexpr int kHeapFrames = 300;

using demotest::Region;
using demotest::region;

struct EffectsRun {
    int frame = 0;
    long heapAllocations = -1;
    int heapFrames = 0;
    int dustSystems = 0;      // dust systems seen with a shown sprite
    bool iconDrawn = false;   // the lock icon's sprite in the pool
    bool limited[2] = {};     // the drawing kept to the lock point before the lock, and once it held
    int iconBefore = -1, iconAt = -1;
    int bloodFromJoint = -1, bloodWithoutJoint18 = -1;
} gRun;

// The calls game code makes of the effects between two frames, away from
// the scene: once the level's effects are loaded they take no heap memory.
void effectCalls(SfxManager& sfx) {
    heapcount::watch(true);
    Point4d far(0.0f, -500.0f, 0.0f, 1.0f);
    sfxDustPoint dust{far, 0.5f, 0.5f, 0.5f};
    sfx.createDust(&dust.position, 0);
    sfx.drawLockIcon(&far, kLock1, Rgba(128, 128, 128, 64), 0);
    sfx.drawNPerspSprite(8, &far, 12.0f, 12.0f, Rgba(128, 128, 128, 64), 0x1c00);
    sfx.DrawSprite(&far, 20, 128, 128, 128, 32, 100.0f, 100.0f, 2);
    sfx.InsertGlintFlares(&far, 0x40808070u);
    sfx.InsertDistortSprites(&far, 2.0f, 4.0f);
    sfx.InsertMBabySprite(&far, 1.0f, 1.0f, 32.0f);
    heapcount::watch(false);
}

// The icon's red pixels round a point: a red at least twice the green and
// the blue (the icon's ring and cross over the enemy's dark body).
int iconRed(const Point4d& at) {
    const Region r = region(at);
    if (r.x < 0) return -1;
    int n = 0;
    for (int dy = -6; dy <= 6; dy++)
        for (int dx = -10; dx <= 10; dx++) {
            const u32 c = demotest::drawnPixel(r.x + dx, r.y + dy);
            const u32 red = c & 0xFF, green = (c >> 8) & 0xFF, blue = c >> 16;
            n += red >= 100 && red > 2 * green && red > 2 * blue;
        }
    return n;
}

// With VORUNDEL_EFFECT_SHOTS naming a folder, the picture on show goes there.
void shot(const char* name) {
    const char* dir = std::getenv("VORUNDEL_EFFECT_SHOTS");
    if (!dir) return;
    std::string error;
    host::writePng(std::string(dir) + "/" + name + ".png", host::displayLastPicture(), &error);
}

void effectsFrame() {
    EffectsRun& r = gRun;
    r.frame++;
    const u64 field = demotest::levelField();
    SfxManager& sfx = game.sfxManager;
    if (r.frame == 1) heapcount::clearWatched();
    if (r.frame <= kHeapFrames) {
        effectCalls(sfx);
        r.heapFrames = r.frame;
    }
    if (r.frame == kHeapFrames) r.heapAllocations = heapcount::watchedAllocations();
    Npc* n = demotest::demoEnemy();
    engWaitD1();
    if (sfx.particleManager)
        for (GenericSystem* s = sfx.particleManager->FirstGenericSystem(); s; s = ParticleManager::NextGenericSystem(s))
            if (s->numParticles == 4 && (s->systemFlags & PSF_LOD) && s->particles[0] && s->particles[0]->spriteId == 56 &&
                s->particles[0]->sprite && !(s->particles[0]->sprite->flags & SPRITE_FLAG_HIDDEN)) {
                r.dustSystems++;
                if (r.dustSystems == 20) shot("dust");
            }
    // The picture the icon is looked for on, from a few fields (a tenth of a
    // second) before: the lock held half a second.
    if (n && n->lock == kLock0 && n->lockTime > 0.4f && !r.iconDrawn) demotest::drawNextField();
    const bool lockHeld = n && n->lock == kLock0 && n->lockTime > 0.2f;
    if (n && !demotest::shotsAsked() && ((field >= kAhead - 12 && !r.limited[0]) || (lockHeld && !r.limited[1]))) {
        // The icon is looked for round the enemy's lock point only.
        r.limited[0] = true;
        r.limited[1] = lockHeld;
        int x, y;
        if (demotest::toPixel(n->lockPoint, &x, &y))
            demotest::drawOnlyRectangle(std::max(x - 40, 0), std::max(y - 32, 0), std::min(x + 40, demotest::frameWidth() - 1),
                                        std::min(y + 32, demotest::frameHeight() - 1));
    }
    if (n && field == kAhead - 2) r.iconBefore = iconRed(n->lockPoint);
    if (n && n->lock == kLock0 && n->lockTime > 0.5f && !r.iconDrawn && sfx.spriteManager) {
        for (memNode* m = sfx.spriteManager->pools[SPR_POOL_TEXNOROT].getFirstUsed(); m; m = m->next) {
            Sprite_TexNoRot* s = reinterpret_cast<Sprite_TexNoRot*>(m);
            if (s->anim.texture && s->anim.texture == sfx.spriteManager->Texture(5) && s->flags == SPRITE_FLAG_NONPERSP)
                r.iconDrawn = true;
        }
        r.iconAt = iconRed(n->lockPoint);
        shot("lock_icon");
    }
    if (n && r.bloodFromJoint < 0 && field > kCentre && (game.frameCounter & 15) == 0) {
        // A burst from joint 5 toward joint 18; without joint 18 none.
        r.bloodFromJoint = sfx_generateBloodFromJoint(n, 5);
        // Joint 18 renamed for one call: the joint is missing.
        Hier* h = n->getHier(0);
        if (Joint* j18 = h ? h->GetJoint(18) : nullptr) {
            chrSkeletonRecord* record = j18->record;
            record->jointId = 999;
            r.bloodWithoutJoint18 = sfx_generateBloodFromJoint(n, 5);
            record->jointId = 18;
        }
    }
    if (field >= kEnd && r.frame > kHeapFrames) demotest::endLevel();
}

EffectsRun runOnce() {
    gRun = EffectsRun{};
    auto pad = [](u8 lx, u8 ly, u8 rx, u8 ry) { return padtest::input(0, lx, ly, rx, ry); };
    const std::vector<fixtures::PadScriptStep> steps = {{kRun, 0, 0, pad(0x80, 0x00, 0x80, 0x80)},
                                                        {kRunEnd, 0, 0, pad(0x80, 0x80, 0x80, 0x80)},
                                                        {kAhead, 0, 0, pad(0x80, 0x80, 0x80, 0x00)},
                                                        {kCentre, 0, 0, padtest::input(0)}};
    demotest::drawPicturesAround({kAhead - 2});  // and those the hook asks for
    EXPECT_EQ(demotest::runRuins(effectsFrame, steps), 0);
    return gRun;
}

TEST(DemoEffects, DustAndLockIcon) {
    const EffectsRun first = runOnce();
    EXPECT_EQ(first.heapFrames, kHeapFrames);
    EXPECT_EQ(first.heapAllocations, 0) << "heap blocks taken during " << kHeapFrames << " fields after the load";
    EXPECT_GT(first.dustSystems, 0) << "dust rose under the running player";
    EXPECT_TRUE(first.iconDrawn) << "the lock icon was drawn";
    ASSERT_GE(first.iconAt, 0);
    ASSERT_GE(first.iconBefore, 0);
    EXPECT_GT(first.iconAt, first.iconBefore + 10) << "the icon's red ring at the lock point";
    EXPECT_EQ(first.bloodFromJoint, 1);
    EXPECT_EQ(first.bloodWithoutJoint18, 0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

// The effects in a run of the demo level with a pad script: the player runs
// (dust rises at his feet), the right stick's beam locks the enemy (its lock
// icon shows), and a swing meets the enemy's guard (sparks and a flash). The
// effect calls of 300 frames take no heap block once the level is loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <string>
#include <vector>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "combat/anmcmd.h"
#include "fixtures/demo_weapon_anims.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "game/flow/demo_level_fixture.h"
#include "game/fx/screen_region.h"
#include "game/heap_count.h"
#include "game/player/figure_fixture.h"
#include "host/display.h"
#include "host/kernel.h"
#include "npc/npc.h"
#include "obj/inventory.h"
#include "obj/objmanager.h"
#include "particle/particle.h"
#include "player/player.h"
#include "sprite/spriteMan.h"
#include "tRender/tRenderEnv.h"

namespace {

constexpr u64 kRun = 52, kRunEnd = 142, kAhead = 152, kCentre = 172, kCloseIn = 192, kSwing = 202, kEnd = 272;
constexpr int kHeapFrames = 300;

using demotest::Region;
using demotest::region;

struct EffectsRun {
    int frame = 0;
    u64 placedField = 0;
    int swing = -1;
    long heapAllocations = -1;
    int heapFrames = 0;
    int dustSystems = 0;      // dust systems seen with a shown sprite
    bool iconDrawn = false;   // the lock icon's sprite in the pool
    Region iconBefore, iconAt;
    bool flashMade = false;
    Region flashBefore, flashAt;
    int sparkSystems = 0;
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
    if (r.frame == 1) {
        // The start trigger's record lets the first enemy in.
        EnemyVisibilityTriggerData data{};
        data.set[0] = 1;
        data.flags = 1;
        game.sceneManager.processEnemyVisibilityTrigger(&data);
    }
    if (r.frame == 1) heapcount::clearWatched();
    if (r.frame <= kHeapFrames) {
        effectCalls(sfx);
        r.heapFrames = r.frame;
    }
    if (r.frame == kHeapFrames) r.heapAllocations = heapcount::watchedAllocations();
    Player* p = figuretest::player();
    Npc* n = demotest::demoEnemy();
    if (p && n && field == kRunEnd) {
        // Three units ahead of him, facing him (its own behaviour does not exist: it idles).
        r.placedField = field;
        const Point4d* at = p->getPosition();
        n->setPosition(at->x, at->y, at->z + 3.0f);
        n->setFacing(3.14159265f);
        n->setAnimation(0, kAnimLoop, 0, 0, 0, 1.0f);
    }
    if (p && n && field == kCloseIn) {
        const Point4d* at = p->getPosition();
        n->setPosition(at->x, at->y, at->z + 1.2f);
    }
    engWaitD1();
    if (sfx.particleManager)
        for (GenericSystem* s = sfx.particleManager->FirstGenericSystem(); s; s = ParticleManager::NextGenericSystem(s))
            if (s->numParticles == 4 && (s->systemFlags & PSF_LOD) && s->particles[0] && s->particles[0]->spriteId == 56 &&
                s->particles[0]->sprite && !(s->particles[0]->sprite->flags & SPRITE_FLAG_HIDDEN)) {
                r.dustSystems++;
                if (r.dustSystems == 20) shot("dust");
            }
    // The pictures the icon and the flash are looked for on, from a few fields
    // (a tenth of a second) before: the lock held half a second, the flash
    // some hundredths of a second after the swing.
    if ((n && n->lock == kLock0 && n->lockTime > 0.4f && !r.iconDrawn) || (!r.flashMade && field >= kSwing))
        demotest::drawNextField();
    if (n && field == kAhead - 2) r.iconBefore = region(n->lockPoint);
    if (n && n->lock == kLock0 && n->lockTime > 0.5f && !r.iconDrawn && sfx.spriteManager) {
        for (memNode* m = sfx.spriteManager->pools[SPR_POOL_TEXNOROT].getFirstUsed(); m; m = m->next) {
            Sprite_TexNoRot* s = reinterpret_cast<Sprite_TexNoRot*>(m);
            if (s->anim.texture && s->anim.texture == sfx.spriteManager->Texture(5) && s->flags == SPRITE_FLAG_NONPERSP)
                r.iconDrawn = true;
        }
        r.iconAt = region(n->lockPoint);
        shot("lock_icon");
    }
    if (p && n && field == kSwing) {
        // His guard is up, sword in hand: the blow meets it.
        n->currWeapon = kWeaponSword;
        n->status |= 0x8;
        r.flashBefore = region(*n->getPosition());
        if (p->characterData) r.swing = anmcmd_gotoNextHeader(gPlayer1Handle, p->characterData->getHeader(3)->getFirstCase());
    }
    if (!r.flashMade && field > kSwing)
        for (const SpriteInfo& f : sfx.fadeOutSprites)
            if (f.active && f.texture >= 20 && f.texture <= 21 && sfx.now() - f.startTime > 0.04f) {
                r.flashMade = true;
                r.flashAt = region(f.position);
                shot("sparks_flash");
                r.flashBefore = r.flashBefore.x >= 0 ? r.flashBefore : Region{};
                if (sfx.particleManager)
                    for (GenericSystem* s = sfx.particleManager->FirstGenericSystem(); s;
                         s = ParticleManager::NextGenericSystem(s))
                        if (s->particles[0] && (s->particles[0]->spriteId == 54 || s->particles[0]->spriteId == 55))
                            r.sparkSystems++;
                break;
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
    std::vector<fixtures::WadFile> extra;
    for (fixtures::WadFile& f : fixtures::demoWeaponAnimSetFiles()) extra.push_back(std::move(f));
    demotest::drawPicturesAround({kAhead - 2, kSwing});  // and those the hook asks for
    EXPECT_EQ(demotest::runRuins(effectsFrame, steps, extra), 0);
    return gRun;
}

TEST(DemoEffects, DustLockIconSparksAndFlash) {
    const EffectsRun first = runOnce();
    EXPECT_EQ(first.heapFrames, kHeapFrames);
    EXPECT_EQ(first.heapAllocations, 0) << "heap blocks taken during " << kHeapFrames << " fields after the load";
    EXPECT_GT(first.dustSystems, 0) << "dust rose under the running player";
    EXPECT_TRUE(first.iconDrawn) << "the lock icon was drawn";
    ASSERT_GE(first.iconAt.x, 0);
    EXPECT_GT(first.iconAt.red, first.iconBefore.red) << "the icon's red ring at the lock point";
    EXPECT_EQ(first.swing, 1);
    EXPECT_TRUE(first.flashMade) << "the blocked blow flashed";
    EXPECT_GE(first.sparkSystems, 2) << "and threw sparks";
    ASSERT_GE(first.flashAt.x, 0);
    EXPECT_GT(first.flashAt.sum, first.flashBefore.sum + 9 * 9 * 20) << "the flash brightens the blow's place";
    EXPECT_EQ(first.bloodFromJoint, 1);
    EXPECT_EQ(first.bloodWithoutJoint18, 0);
}

}  // namespace

// The ruins' falling leaves, flares and fog bank on the demo disc: the
// leaves fall and then lie, the lamp's flare lays its elements along the
// axis through the screen centre and is hidden a frame after a hook moves the
// lamp behind the far wall, the fog bank's alpha grows as it fades in, and a
// hook draws the procedural fog over the frame. Two runs give the same record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fixtures/demo_level.h"
#include "flow/game.h"
#include "fx/procfog.h"
#include "fx/sfx.h"
#include "game/flow/demo_level_fixture.h"
#include "host/gs.h"
#include "obj/envobj.h"
#include "obj/objmanager.h"
#include "particle/lensflare.h"
#include "particle/particle.h"
#include "sprite/spriteMan.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysDisplayEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr int kFallShot = 100, kFlareShot = 160, kLieShot = 450, kProcFogShot = 455, kMove = 460, kHiddenShot = 470,
              kEnd = 475;
// Behind the far wall (z 40, 8 high), on the line of sight over the ground.
// Behind the raised block ahead on the right (x 12 to 18, z -12 to -6, 2.5 high).
const Point4d kBehindWall(15.0f, 1.0f, -3.0f, 1.0f);

struct LeafShot {
    std::vector<int> at;   // the shown leaves' pixels (x, y pairs), read from the picture on show a frame later
    int shown = 0;         // leaves with a sprite on show
    int falling = 0, landed = 0;
    int leafy = 0;         // of the shown ones, those with leaf-coloured pixels at their place
    float meanHeight = 0;  // of the shown ones
    bool operator==(const LeafShot&) const = default;
};

struct LeafRun {
    int frame = 0;
    int leafSystems = 0;
    LeafShot fall, lie;
    // The lamp's flare.
    bool flareMade = false, skyFlareMade = false, skyFlareShown = false;
    int placedElements = 0;       // at the flare shot
    int shownElements = 0;        // of them, not hidden by the level of detail
    int onAxis = 0;               // of them, on the line through the centre and the lamp
    std::vector<int> probes;      // the shown elements' centres (x, y pairs) in pixels
    std::vector<u32> lit, dark;   // the pixels there with the flare and once it is hidden
    std::vector<int> afterMove;   // element 0 placed (1) or parked (0), frame by frame from the move
    // The sky flare's element 0 the first frame it is placed (its centre and
    // pixel there), and the same pixel the first frame it is parked again.
    int skyAt[2] = {-1, -1};
    u32 skyLit = 0, skyDark = 0;
    bool skyParkedAgain = false;
    // The fog bank.
    int fogMadeAt = -1;
    std::vector<int> fogAlpha;  // the bank's highest particle alpha, frame by frame from its making
    // The procedural fog.
    std::vector<u32> beforeProc, afterProc;
    bool operator==(const LeafRun&) const = default;
} gRun;

// The leaf texture's colours at full shade: its body (150, 110, 30) and its
// stem (90, 60, 20), with a little room for the filtered edges.
bool leafy(u32 bgr) {
    const int r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = bgr >> 16;
    auto near = [&](int R, int G, int B) { return std::abs(r - R) <= 8 && std::abs(g - G) <= 8 && std::abs(b - B) <= 8; };
    return near(150, 110, 30) || near(90, 60, 20);
}

// Once the chain has run, this frame's sprites are in the frame being drawn.
void leafPixels(LeafShot& s) {
    for (size_t i = 0; i + 1 < s.at.size(); i += 2) {
        bool hit = false;
        for (int dy = -2; dy <= 2 && !hit; dy++)
            for (int dx = -2; dx <= 2 && !hit; dx++) hit = leafy(demotest::drawnPixel(s.at[i] + dx, s.at[i + 1] + dy));
        s.leafy += hit;
    }
}

LeafShot leafShot() {
    LeafShot s;
    ParticleManager* pm = game.sfxManager.particleManager;
    if (!pm) return s;
    engWaitD1();
    for (LeafSystem* ls = pm->FirstLeafSystem(); ls; ls = ParticleManager::NextLeafSystem(ls))
        for (u32 i = 0; i < ls->numParticles; i++) {
            const Leaf* l = ls->particles[i];
            if (!l || !l->sprite || (l->sprite->flags & SPRITE_FLAG_HIDDEN)) continue;
            s.shown++;
            s.falling += l->state == 0;
            s.landed += l->state == 1;
            s.meanHeight += l->sprite->position.y;
            int x, y;
            if (!demotest::toPixel(l->sprite->position, &x, &y) || x < 2 || y < 2 || x > 637 || y > 221) continue;
            s.at.push_back(x);
            s.at.push_back(y);
        }
    if (s.shown) s.meanHeight /= static_cast<float>(s.shown);
    leafPixels(s);
    return s;
}


// The lamp's flare and the sky's, by their objects.
GenericSystem* flareSystem(bool sky) {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        _Obj* o = h->obj;
        if (o->objClass != kObjEnvParticleSystem || o->objId != kEnvPartLensFlare || !o->lobBase) continue;
        const bool isSky = lob_flags(o->lobBase) & kLobFlagSky;
        EnvParticleSystem* e = static_cast<EnvParticleSystem*>(o);
        if (isSky == sky && e->system && e->system->type == PART_SYS_GENERIC) return static_cast<GenericSystem*>(e->system);
    }
    return nullptr;
}

int brightness(u32 bgr) { return static_cast<int>((bgr & 0xFF) + ((bgr >> 8) & 0xFF) + (bgr >> 16)); }
bool noChannelDarker(u32 lit, u32 dark) {
    for (int c = 0; c < 3; c++)
        if (((lit >> (8 * c)) & 0xFF) < ((dark >> (8 * c)) & 0xFF)) return false;
    return true;
}
// How much brighter (the three channels summed) a lit element's pixel is at the least.
constexpr int kLitMargin = 6;

bool parked(const Sprite* s) { return s->position.x == 0.0f && s->position.y == 0.0f && s->position.w == 1.0f; }
s32 word(const float& f) {
    s32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

void flareShot(GenericSystem* flare) {
    LeafRun& r = gRun;
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    if (!flare || !d || !env || !env->camera) return;
    Point4d s;
    matrixRotTransPers(&s, &env->camera->worldToScreen, &flare->position, 0);
    const s32 sx = static_cast<s32>(s.x), sy = static_cast<s32>(s.y);
    const u64 offset = host::gsRegister(host::kGsXyoffset_1);
    const s32 ox = static_cast<s32>(offset & 0xFFFF), oy = static_cast<s32>((offset >> 32) & 0xFFFF);
    const s32 cx = ox + 8 * d->settings.width, cy = oy + 8 * d->settings.height;
    engWaitD1();
    for (u32 i = 0; i < flare->numParticles && i < 10; i++) {
        const GenericParticle* p = flare->particles[i];
        if (!p || !p->sprite || parked(p->sprite)) continue;
        r.placedElements++;
        // Beyond the level of detail's count an element is placed but hidden.
        const bool shown = !(p->sprite->flags & SPRITE_FLAG_HIDDEN);
        r.shownElements += shown;
        const LensFlareElement& e = aSpriteT[i];
        const float half = e.size * 20.0f * env->camera->scaleX * 16.0f;
        const s32 ex = word(p->sprite->position.x) + static_cast<s32>(half);
        const s32 ey = word(p->sprite->position.y) + static_cast<s32>(e.size * 20.0f * env->camera->scaleY * 16.0f);
        // On the axis: the centre's offset from the screen centre is the lamp's times the element's place.
        const float wantX = static_cast<float>(sx - cx) * e.position, wantY = static_cast<float>(sy - cy) * e.position;
        if (std::abs(static_cast<float>(ex - cx) - wantX) <= 32.0f && std::abs(static_cast<float>(ey - cy) - wantY) <= 32.0f)
            r.onAxis++;
        const int px = (ex - ox) / 16, py = (ey - oy) / 16;
        if (!shown || px < 1 || py < 1 || px >= 639 || py >= 223) continue;
        r.probes.push_back(px);
        r.probes.push_back(py);
    }
}

// Draws only the rectangle round the points (x, y pairs), `margin` wider.
void drawOnlyAround(const std::vector<int>& at, int margin) {
    if (at.empty()) return;
    int x0 = at[0], y0 = at[1], x1 = at[0], y1 = at[1];
    for (size_t i = 0; i + 1 < at.size(); i += 2) {
        x0 = std::min(x0, at[i]), x1 = std::max(x1, at[i]);
        y0 = std::min(y0, at[i + 1]), y1 = std::max(y1, at[i + 1]);
    }
    demotest::drawOnlyRectangle(std::max(x0 - margin, 0), std::max(y0 - margin, 0), std::min(x1 + margin, demotest::frameWidth() - 1),
                                std::min(y1 + margin, demotest::frameHeight() - 1));
}

// The shown leaves' places on the screen (x, y pairs).
std::vector<int> leafPlaces() {
    std::vector<int> at;
    for (LeafSystem* ls = game.sfxManager.particleManager->FirstLeafSystem(); ls; ls = ParticleManager::NextLeafSystem(ls))
        for (u32 i = 0; i < ls->numParticles; i++) {
            const Leaf* l = ls->particles[i];
            int x, y;
            if (l && l->sprite && !(l->sprite->flags & SPRITE_FLAG_HIDDEN) && demotest::toPixel(l->sprite->position, &x, &y))
                at.insert(at.end(), {x, y});
        }
    return at;
}

void hook() {
    LeafRun& r = gRun;
    r.frame++;
    // The pictures read, from a few frames before: the flares' also hide by
    // the depth the frames before drew, the sky's until it is parked again.
    const bool near = [&r] {
        for (int f : {kFallShot, kFlareShot, kLieShot})
            if (r.frame >= f - 5 && r.frame < f) return true;
        return r.frame >= kLieShot && r.frame < kEnd;
    }();
    if (near || !r.skyParkedAgain) demotest::drawNextField();
    SfxManager& sfx = game.sfxManager;
    if (!sfx.particleManager) return;
    // The falling leaves' shot reads round the leaves on screen, which fall a few pixels by then.
    if (r.frame == kFallShot - 10) drawOnlyAround(leafPlaces(), 24);
    if (r.frame == kFallShot) {
        for (LeafSystem* ls = sfx.particleManager->FirstLeafSystem(); ls; ls = ParticleManager::NextLeafSystem(ls))
            r.leafSystems++;
        r.fall = leafShot();
    }
    if (r.frame == kLieShot) r.lie = leafShot();
    GenericSystem* flare = flareSystem(false);
    GenericSystem* sky = flareSystem(true);
    r.flareMade |= flare != nullptr;
    r.skyFlareMade |= sky != nullptr;
    if (sky && sky->numParticles && sky->particles[0] && sky->particles[0]->sprite) {
        const Sprite* e0 = sky->particles[0]->sprite;
        if (!parked(e0) && !(e0->flags & SPRITE_FLAG_HIDDEN) && r.skyAt[0] < 0) {
            r.skyFlareShown = true;
            const tRenderEnv* env = tRenderEnv::pTheRenderEnv;
            const u64 offset = host::gsRegister(host::kGsXyoffset_1);
            const s32 ox = static_cast<s32>(offset & 0xFFFF), oy = static_cast<s32>((offset >> 32) & 0xFFFF);
            const s32 ex = word(e0->position.x) + static_cast<s32>(aSpriteT[0].size * 20.0f * env->camera->scaleX * 16.0f);
            const s32 ey = word(e0->position.y) + static_cast<s32>(aSpriteT[0].size * 20.0f * env->camera->scaleY * 16.0f);
            const int px = (ex - ox) / 16, py = (ey - oy) / 16;
            if (px >= 1 && py >= 1 && px < 639 && py < 223) {
                engWaitD1();
                r.skyAt[0] = px;
                r.skyAt[1] = py;
                r.skyLit = demotest::drawnPixel(px, py);
            }
        } else if (parked(e0) && r.skyAt[0] >= 0 && !r.skyParkedAgain) {
            engWaitD1();
            r.skyParkedAgain = true;
            r.skyDark = demotest::drawnPixel(r.skyAt[0], r.skyAt[1]);
        }
    }
    int lx, ly;
    if (flare && r.frame == kFlareShot - 10 && demotest::toPixel(flare->position, &lx, &ly)) {
        // The flare's elements lie on the line from the lamp through the screen's centre; it reads the depth at the lamp.
        const int cx = demotest::frameWidth() / 2, cy = demotest::frameHeight() / 2;
        std::vector<int> at = {lx, ly};
        for (const LensFlareElement& e : aSpriteT)
            at.insert(at.end(), {cx + static_cast<int>(static_cast<float>(lx - cx) * e.position),
                                 cy + static_cast<int>(static_cast<float>(ly - cy) * e.position)});
        drawOnlyAround(at, 16);
    }
    // The lying leaves, the hidden flare and the procedural fog read the whole frame.
    if (r.frame == kLieShot - 10) host::gsDrawWhole();
    if (r.frame == kFlareShot) flareShot(flare);
    if (r.frame == kFlareShot)
        for (size_t i = 0; i + 1 < r.probes.size(); i += 2) r.lit.push_back(demotest::drawnPixel(r.probes[i], r.probes[i + 1]));
    if (flare && r.frame == kMove) flare->position = kBehindWall;
    if (flare && r.frame > kMove && r.frame <= kMove + 6 && flare->numParticles && flare->particles[0] &&
        flare->particles[0]->sprite)
        r.afterMove.push_back(parked(flare->particles[0]->sprite) ? 0 : 1);
    if (r.frame == kHiddenShot) {
        engWaitD1();
        for (size_t i = 0; i + 1 < r.probes.size(); i += 2) r.dark.push_back(demotest::drawnPixel(r.probes[i], r.probes[i + 1]));
    }
    // The fog bank: its highest particle alpha from its making.
    if (sfx.fogSystemCount > 0 && r.fogMadeAt < 0) r.fogMadeAt = r.frame;
    if (r.fogMadeAt >= 0 && r.frame - r.fogMadeAt < 240) {
        int top = 0;
        for (const sfxFogCloud& c : sfx.fogSystems[0].clouds)
            if (c.system && c.system->type == PART_SYS_GENERIC) {
                const GenericSystem* g = static_cast<const GenericSystem*>(c.system);
                for (u32 i = 0; i < g->numParticles; i++)
                    if (g->particles[i] && g->particles[i]->sprite) top = std::max<int>(top, g->particles[i]->sprite->colour[1].a);
            }
        r.fogAlpha.push_back(top);
    }
    if (r.frame == kProcFogShot) {
        // The procedural fog over the frame just drawn: its key pixels.
        engWaitD1();
        const int keys[5][2] = {{8, 8}, {631, 8}, {320, 112}, {8, 215}, {631, 215}};
        for (const auto& k : keys) r.beforeProc.push_back(demotest::drawnPixel(k[0], k[1]));
        ProcFog fog;
        fog.Init(ProcFogSettings{200, 128, 200, 128});
        fog.Update(1.5f);
        fog.Draw(96);
        for (const auto& k : keys) r.afterProc.push_back(demotest::drawnPixel(k[0], k[1]));
        fog.Destroy();
    }
    if (r.frame >= kEnd) demotest::endLevel();
}

LeafRun runOnce() {
    gRun = LeafRun{};
    demotest::drawNoPictures();  // but those the hook asks for
    // On the plain start-up frame, where its probes and timings were laid out.
    EXPECT_EQ(demotest::runRuins(hook, {}, {}, kLevelRuins, {}, false), 0);
    return gRun;
}

TEST(DemoLeavesFlareFog, LeavesFallAndLieTheFlareHidesBehindAWallTheFogFadesIn) {
    const LeafRun first = runOnce();
    EXPECT_EQ(first.leafSystems, 2);
    // Falling: shown up in the air, most of them drawn where they are.
    EXPECT_GT(first.fall.falling, 20);
    EXPECT_GT(first.fall.meanHeight, 0.5f);
    // Drawn with the leaf texture's colours (not untextured, nor a stray
    // palette's): most of the shown ones on screen, falling and lying.
    for (const LeafShot* s : {&first.fall, &first.lie}) {
        const int onScreen = static_cast<int>(s->at.size() / 2);
        EXPECT_GT(onScreen, 20);
        EXPECT_GT(4 * s->leafy, 3 * onScreen) << s->leafy << " of " << onScreen;
    }
    // Lying: most have landed, low on the ground, and show there.
    EXPECT_GT(first.lie.landed, first.lie.shown / 2);
    EXPECT_LT(first.lie.meanHeight, 0.5f);
    // The lamp's flare: ten elements on the axis through the screen centre.
    EXPECT_TRUE(first.flareMade);
    EXPECT_TRUE(first.skyFlareMade);
    EXPECT_EQ(first.placedElements, 10);
    EXPECT_EQ(first.onAxis, 10);
    // The camera is more than 10 units from the lamp: the level of detail
    // shows two of them, and those two change the picture where they are
    // against the same pixels once the flare is hidden behind the wall.
    EXPECT_EQ(first.shownElements, 2);
    ASSERT_EQ(first.probes.size(), 4u);
    // The elements are lights added to the picture: each lit pixel is
    // brighter than the same pixel once the flare is hidden, in no channel darker.
    ASSERT_EQ(first.lit.size(), first.dark.size());
    for (size_t i = 0; i < first.lit.size(); i++) {
        EXPECT_TRUE(noChannelDarker(first.lit[i], first.dark[i])) << i << ": " << std::hex << first.lit[i] << " over " << first.dark[i];
        EXPECT_GT(brightness(first.lit[i]), brightness(first.dark[i]) + kLitMargin) << i;
    }
    // The sky flare shows its first element on screen the frame it is first
    // placed; the depth read back from there is not the sky's 0, so from the
    // next frame it is parked and the pixel is the scenery's.
    EXPECT_TRUE(first.skyFlareShown);
    EXPECT_TRUE(first.skyParkedAgain);
    EXPECT_TRUE(noChannelDarker(first.skyLit, first.skyDark)) << std::hex << first.skyLit << " over " << first.skyDark;
    EXPECT_GT(brightness(first.skyLit), brightness(first.skyDark) + kLitMargin);
    // Moved behind the wall it still shows the frame it is first drawn there
    // (the cover is read a frame late), then is hidden.
    ASSERT_GE(first.afterMove.size(), 4u);
    EXPECT_EQ(first.afterMove[0], 1);
    EXPECT_EQ(std::vector<int>(first.afterMove.begin() + 1, first.afterMove.end()),
              std::vector<int>(first.afterMove.size() - 1, 0));
    // The fog bank: invisible when made, its alpha growing over the fade-in.
    ASSERT_GE(first.fogMadeAt, 0);
    ASSERT_GT(first.fogAlpha.size(), 200u);
    EXPECT_LE(first.fogAlpha.front(), 1);
    for (size_t i = 1; i < 150; i++) EXPECT_GE(first.fogAlpha[i], first.fogAlpha[i - 1]) << i;
    EXPECT_GT(first.fogAlpha[150], first.fogAlpha[30]);
    EXPECT_GT(first.fogAlpha[150], 4);
    // The procedural fog's quad at depth 300 tints the sky in the top corners
    // and leaves the nearer ground below (the middle and the bottom corners).
    ASSERT_EQ(first.afterProc.size(), 5u);
    for (size_t i = 0; i < 2; i++) EXPECT_NE(first.afterProc[i], first.beforeProc[i]) << i;
    for (size_t i = 2; i < 5; i++) EXPECT_EQ(first.afterProc[i], first.beforeProc[i]) << i;
    // A rerun gives the same record.
    const LeafRun second = runOnce();
    EXPECT_TRUE(second == first);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

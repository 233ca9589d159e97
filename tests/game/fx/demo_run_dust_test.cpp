// The dust of his running on the ruins' light stone, driven by the pad
// alone: he runs up the ruins by the stick and each footfall raises its
// puffs. The pictures of every tenth field are read round his feet and
// compared with the same run on a disc whose dust pictures are black (the
// same frames without the dust), once without the footfalls' dust and once
// without any: the pixels that differ are the dust's. On the light squares
// the dust must be a faint brightening, never a spot burnt to white.
// VORUNDEL_EFFECT_SHOTS=DIR keeps the pictures looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/pad_fixture.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/flow/demo_level_fixture.h"
#include "npc/npc.h"
#include "particle/particle.h"
#include "player/player.h"
#include "support/program_start.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// He runs up the ruins from kRun to kStop; from kFirstLook on, every kEvery
// fields the picture round his feet is read.
constexpr u64 kRun = 52, kStop = 220, kFirstLook = kRun + 30, kEvery = 10, kLastLook = kStop + 10;
// The fields drawn before each look (a picture read shows the fields before it).
constexpr u64 kDrawnBefore = 4;
// The box read: about him and below him on the screen, where his feet's dust lies.
constexpr int kLeft = 80, kRight = 80, kAbove = 40, kBelow = 130;

struct Look {
    u64 field = 0;
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    std::vector<u32> pixels;  // the box's rows in turn
};

struct DustRun {
    const DustRun* with = nullptr;            // the run with the dust, whose boxes the control reads
    const char* name = "";                    // its pictures' names end so
    std::vector<Look> looks;
    std::vector<std::array<float, 2>> trace;  // his place each field
    u32 puffs = 0;                            // fields with the running dust's systems live
    Look coming;                              // the box of the look to come
} gRun;

bool isLook(u64 field) { return field >= kFirstLook && field <= kLastLook && (field - kFirstLook) % kEvery == 0; }

bool dustLive() {
    ParticleManager* pm = game.sfxManager.particleManager;
    if (!pm) return false;
    for (GenericSystem* s = pm->FirstGenericSystem(); s; s = ParticleManager::NextGenericSystem(s))
        if ((s->systemFlags & PSF_LOD) && s->numParticles == 4 && s->particles[0] && s->particles[0]->spriteId == 56) return true;
    return false;
}

// The box round his feet at a field of the run with the dust, which the
// control run reads at the same field.
void chooseBox(Look* l, Player* p, u64 look) {
    DustRun& r = gRun;
    l->field = look;
    if (r.with) {
        const auto there = std::find_if(r.with->looks.begin(), r.with->looks.end(), [&](const Look& o) { return o.field == look; });
        if (there != r.with->looks.end()) l->x0 = there->x0, l->x1 = there->x1, l->y0 = there->y0, l->y1 = there->y1;
        return;
    }
    int x, y;
    if (!demotest::toPixel(*p->getPosition(), &x, &y)) return;
    l->x0 = std::max(x - kLeft, 0), l->x1 = std::min(x + kRight, demotest::frameWidth() - 1);
    l->y0 = std::max(y - kAbove, 0), l->y1 = std::min(y + kBelow, demotest::frameHeight() - 1);
}

void hook() {
    DustRun& r = gRun;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    if (!p) return;
    r.trace.push_back({p->getPosition()->x, p->getPosition()->z});
    r.puffs += dustLive();
    if (field > kLastLook) demotest::endLevel();
    // The box is chosen as the look's first drawn field comes, and only it is drawn up to the look.
    Look& coming = r.coming;
    if (isLook(field + kDrawnBefore + 1)) {
        coming = Look{};
        chooseBox(&coming, p, field + kDrawnBefore + 1);
        if (coming.x1 >= 0) demotest::drawOnlyRectangle(coming.x0, coming.y0, coming.x1, coming.y1);
    }
    if (!isLook(field) || coming.field != field || coming.x1 < 0) return;
    engWaitD1();
    Look l = coming;
    for (int y = l.y0; y <= l.y1; y++)
        for (int x = l.x0; x <= l.x1; x++) l.pixels.push_back(demotest::drawnPixel(x, y));
    demotest::keepPicture("VORUNDEL_EFFECT_SHOTS",
                          std::string("run_dust_") + std::to_string(field) + r.name + ".png", true);
    r.looks.push_back(std::move(l));
}

// The dust's pictures: the footfalls' puff (sprite 56's: the disc's dust
// picture, or a faint one of its own) and the ruins' own puff that his run's
// animation raises. Nothing else the run shows draws them.
constexpr int kPictures = 3;
const char* const kDustPictures[kPictures] = {"sprite/dust.at", "sprite/spr29.at", "levels/ruins/puff.at"};
// Which of them a run's disc has black.
using Black = std::array<bool, kPictures>;

DustRun run(const DustRun* with, const Black& black, const char* name = "") {
    const demotest::BootRandom boot;
    effectsAtProgramStart();
    // The C library's generator (the camera's shakes and searches) as the program starts with it.
    std::srand(1);
    gRun = DustRun{};
    gRun.with = with;
    gRun.name = name;
    using padtest::input;
    const std::vector<fixtures::PadScriptStep> pad = {{kRun, 0, 0, input(0, 0x80, 0x00)}, {kStop, 0, 0, input(0)}};
    std::vector<u64> looks;
    for (u64 f = kFirstLook; f <= kLastLook; f += kEvery) looks.push_back(f);
    demotest::drawNoPictures();
    for (u64 f : looks) demotest::pendingDrawing().drawn.push_back({f - kDrawnBefore, f});
    std::vector<fixtures::WadFile> extra;
    for (int k = 0; k < kPictures; k++) extra.push_back(demotest::ruinsPicture(kDustPictures[k], black[k]));
    EXPECT_EQ(demotest::runRuins(hook, pad, extra), 0);
    DustRun r = gRun;
    gRun = DustRun{};
    return r;
}

u32 channel(u32 v, int k) { return (v >> (8 * k)) & 0xFF; }

// The ruins' light stone as the control run shows it (its squares are
// about ab9e7a in the light): warm and bright, well above the dark squares.
bool lightStone(u32 v) { return channel(v, 0) >= 150 && channel(v, 1) >= 135 && channel(v, 2) >= 100 && channel(v, 0) > channel(v, 2); }

// What the dust changed on the light stone, the pixels that differ
// between the run with it and the run without it.
struct Change {
    int light = 0;          // light-stone pixels read
    int dust = 0;           // of them, those the dust changed
    int brighter = 0;       // of those, the ones raised in some channel and lowered in none
    int white = 0;          // and the ones with a channel at 255
    int looksWithDust = 0;  // the looks where the dust changed a pixel
};

Change change(const DustRun& with, const DustRun& without, const char* what) {
    Change c;
    for (size_t n = 0; n < with.looks.size() && n < without.looks.size(); n++) {
        const Look &a = with.looks[n], &b = without.looks[n];
        EXPECT_EQ(a.pixels.size(), b.pixels.size()) << what;
        int dust = 0, white = 0, gain = 0;
        for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); i++) {
            const u32 v = a.pixels[i], u = b.pixels[i];
            c.light += lightStone(u);
            if (v == u || !lightStone(u)) continue;
            dust++;
            bool up = false, down = false, burnt = false;
            for (int k = 0; k < 3; k++) {
                up |= channel(v, k) > channel(u, k);
                down |= channel(v, k) < channel(u, k);
                burnt |= channel(v, k) == 255;
                gain = std::max(gain, static_cast<int>(channel(v, k)) - static_cast<int>(channel(u, k)));
            }
            c.brighter += up && !down;
            white += burnt;
        }
        std::printf("%s, field %u: %d light-stone pixels changed, %d of them at 255, the largest rise %d\n", what,
                    static_cast<unsigned>(a.field), dust, white, gain);
        c.dust += dust;
        c.white += white;
        c.looksWithDust += dust > 0;
    }
    return c;
}

}  // namespace

TEST(DemoRunDust, FootfallDustOnTheLightStoneIsAFaintBrighteningNeverWhite) {
    const Black none = {false, false, false}, footfalls = {true, true, false}, all = {true, true, true};
    const DustRun a = run(nullptr, none);
    ASSERT_GT(a.puffs, 20u) << "his running raised no footfall dust";
    ASSERT_GE(a.looks.size(), 12u);
    for (const Black& black : {footfalls, all}) {
        const char* const what = black == all ? "all his dust" : "the footfalls' dust";
        const DustRun b = run(&a, black, black == all ? "_dustless" : "_no_footfall_dust");
        ASSERT_EQ(b.looks.size(), a.looks.size()) << what;
        ASSERT_LE(b.trace.size(), a.trace.size()) << what;
        ASSERT_GT(b.trace.size(), kLastLook) << what;
        for (size_t i = 0; i < b.trace.size(); i++) ASSERT_EQ(b.trace[i], a.trace[i]) << what << ": the runs part at field " << i;
        const Change c = change(a, b, what);
        ASSERT_GT(c.light, 10000) << "the boxes read show little of the light stone";
        // The puffs are seen: the dust brightens the light stone it lies on,
        // in many of the looks (a footfall's lasts 0.3 s: some looks fall
        // between two).
        EXPECT_GT(c.dust, 200) << what;
        EXPECT_GE(c.looksWithDust, 6) << what;
        EXPECT_EQ(c.brighter, c.dust) << what << " darkened or tinted pixels of the light stone";
        // And it never burns a channel to white there.
        EXPECT_EQ(c.white, 0) << what;
    }
}

}  // namespace VORUNDEL_TEST_FILE

// The ruins' machinery on the demo disc, in one run of the level driven by
// the pad: the player, set down before the lever, pulls it; the camera cuts
// to the gate, the sconce beside it lights, the gate swings open and the
// camera comes back. Set down before the gong he strikes it with the sword:
// it swings and rings. Set down west of the climbing course's platform he
// sends the raven to the perch by the raised bird ladder; the raven lowers
// it, its faces on the platform take collisions, and he climbs it to the top.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "camera/camera.h"
#include "env/envBase.h"
#include "env/envYCollide.h"
#include "fixtures/demo_level.h"
#include "fixtures/demo_weapon_anims.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "host/kernel.h"
#include "levelobj/door.h"
#include "levelobj/mscobj.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/vuduve.h"
#include "sound/sound.h"
#include "tSystem/sysControl.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr u32 kSwitchNumber = fixtures::kDemoSwitchNumber;
constexpr int kGongSound = 317, kLadderSlideSound = 489;
constexpr u32 kAnimPull = 101, kAnimClimb = 109, kAnimGetOff = 111;
// Each stage gives up after this many fields.
constexpr u64 kStageFields = 500;

enum Stage { kLever, kGong, kLadder, kDone };

struct MachineryRun {
    int frame = 0;
    Stage stage = kLever;
    u64 stageFrom = 0;
    // The lever.
    u64 press = 0, pulling = 0, cut = 0, switchOn = 0, lit = 0, gateOpen = 0, cameraBack = 0;
    bool pullAnim = false, leverFlag = false;
    u32 leverState = 0, gateState = 0;
    int modeBefore = -1, modeInCut = -1, modeAfter = -1;
    bool cutOnGate = false;
    u32 middleInCut = 0, sconceBefore = 0, sconceLit = 0;
    bool sconceOnScreen = false;
    // The gong.
    u64 blow = 0, rung = 0;
    float hits = 0.0f, firstSwing = 0.0f, widestSwing = 0.0f;
    bool gongHeard = false;
    // The ladder.
    u64 birdPress = 0, lowering = 0, lowered = 0, climbStart = 0, atTop = 0;
    u32 ladderStateBefore = 0, ladderState = 0;
    int facesBefore = 0, facesOffBefore = 0, facesOnAfter = 0;
    bool slideHeard = false, climbed = false, gotOff = false, ravenLowered = false;
    float ladderYBefore = 0.0f, ladderYAfter = 0.0f, topY = 0.0f, topX = 0.0f;
    bool ended = false;
} gRun;

Mscobj* levelObj(u32 first, u32 last) {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (Mscobj* m = mscobj_of(h); m && m->objId >= first && m->objId <= last) return m;
    return nullptr;
}

bool heard(int id) {
    for (const sndTrackedSound& t : game.soundManager.trackedSounds)
        if ((t.active & 1) && t.bank == 0 && t.index == id) return true;
    return false;
}

// The bird ladder's faces on the platform (tags 19 and 20): how many, and
// how many of them take collisions.
void ladderFaces(int* found, int* colliding) {
    *found = *colliding = 0;
    envBase* env = envBase::pTheEnvironmentBase;
    if (!env || env->GetType() != ENV_TYPE_Y || !envBase::pTheCollideBase) return;
    const float* at = fixtures::kDemoBirdLadderLowered;
    const Point4d lo(at[0] - 1.0f, 0.5f, at[2] - 0.5f, 1.0f), hi(at[0] + 0.5f, 4.0f, at[2] + 0.5f, 1.0f);
    envYPolysetStripInfo1* strips[256];
    const int n = static_cast<envYCollide*>(envBase::pTheCollideBase)->CollectStrips(lo, hi, strips, 256);
    for (int i = 0; i < n; i++) {
        const envYPolysetStrip* s = reinterpret_cast<const envYPolysetStrip*>(static_cast<uintptr_t>(strips[i]->strip));
        if (s->collisionTag != 19 && s->collisionTag != 20) continue;
        (*found)++;
        if (s->flags & 0x4) (*colliding)++;
    }
}

u32 middlePixel() {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    return demotest::shownPixel(d->settings.width / 2, d->settings.height / 2);
}

// The sconce's flame as the frame shows it (0 off screen).
u32 sconcePixel(bool* onScreen) {
    const float* s = fixtures::kDemoSconce;
    int x = 0, y = 0;
    *onScreen = demotest::toPixel(Point4d(s[0], s[1], s[2], 1.0f), &x, &y);
    return *onScreen ? demotest::shownPixel(x, y) : 0u;
}

void setDown(Player* p, float x, float z, float facing) {
    p->setPosition(x, 0.0f, z);
    p->setFacing(facing);
    p->collider.updatePosition();
}

void next(MachineryRun& r, Stage s, u64 field) {
    host::padSetInput(0, 0, padtest::input(0));
    r.stage = s;
    r.stageFrom = field;
}

void leverFrame(MachineryRun& r, Player* p, u64 field) {
    Mscobj* lever = levelObj(816, 831);
    Mscobj* gate = levelObj(809, 809);
    Camera* cam = game.cameraManager.getCurrCamera();
    if (!lever || !gate || !cam) return;
    // Before the lever, facing it, once the camera has settled behind him.
    if (!r.press && field >= r.stageFrom + 60) {
        r.modeBefore = cam->mode;
        r.sconceBefore = sconcePixel(&r.sconceOnScreen);
        r.press = field;
        host::padSetInput(0, 0, padtest::input(kPadTriangle));
    }
    if (r.press && field == r.press + 3) host::padSetInput(0, 0, padtest::input(0));
    if (!r.press) return;
    if (p->anim == kAnimPull) r.pullAnim = true;
    if (!r.cut && cam->mode == kCamWaypos) {
        r.cut = field;
        r.modeInCut = cam->mode;
        r.cutOnGate = cam->target == gate->handle;
        // The sconce before it lights.
        r.sconceBefore = sconcePixel(&r.sconceOnScreen);
    }
    if (r.cut && field == r.cut + 5) r.middleInCut = middlePixel();
    if (!r.switchOn && game.levelManager.switches[kSwitchNumber]) {
        r.switchOn = field;
        r.leverState = lever->state;
        r.leverFlag = lever->checkLobBaseFlagBit(8);
    }
    if (r.cut && !r.lit && field >= r.cut + 14 && cam->mode == kCamWaypos) {
        bool on = false;
        r.sconceLit = sconcePixel(&on);
        if (on) r.lit = field;
    }
    if (!r.gateOpen && gate->state == kSwitchOpen) {
        r.gateOpen = field;
        r.gateState = gate->state;
    }
    if (r.cut && !r.cameraBack && cam->mode != kCamWaypos) {
        r.cameraBack = field;
        r.modeAfter = cam->mode;
    }
    if ((r.gateOpen && r.cameraBack) || field > r.stageFrom + kStageFields) {
        next(r, kGong, field);
        const float* g = fixtures::kDemoGong;
        setDown(p, g[0], g[2] - 1.5f, 0.0f);
    }
}

void gongFrame(MachineryRun& r, Player* p, u64 field) {
    Mscobj* gong = levelObj(836, 836);
    if (!gong) return;
    if (!r.blow && field >= r.stageFrom + 40) {
        r.blow = field;
        host::padSetInput(0, 0, padtest::input(kPadCross));
    }
    if (r.blow && field == r.blow + 3) host::padSetInput(0, 0, padtest::input(0));
    if (!r.blow) return;
    if (heard(kGongSound)) r.gongHeard = true;
    const float pitch = std::fabs(gong->getPitch());
    if (!r.rung && gong->data[0] > 0.0f) {
        r.rung = field;
        r.hits = gong->data[0];
    }
    if (r.rung && field == r.rung + 1) r.firstSwing = std::fabs(gong->data[3]);
    if (pitch > r.widestSwing) r.widestSwing = pitch;
    if ((r.rung && field > r.rung + 40) || field > r.stageFrom + 300) {
        next(r, kLadder, field);
        const float* l = fixtures::kDemoBirdLadderLowered;
        setDown(p, l[0] - 7.0f, l[2], kPi / 2.0f);
    }
}

void ladderFrame(MachineryRun& r, Player* p, u64 field) {
    Mscobj* ladder = levelObj(838, 838);
    if (!ladder) return;
    if (!r.birdPress && field >= r.stageFrom + 60) {
        r.birdPress = field;
        r.ladderStateBefore = ladder->state;
        r.ladderYBefore = ladder->getPosition()->y;
        ladderFaces(&r.facesBefore, &r.facesOffBefore);
        r.facesOffBefore = r.facesBefore - r.facesOffBefore;
        host::padSetInput(0, 0, padtest::input(kPadL2));
    }
    if (r.birdPress && field == r.birdPress + 10) host::padSetInput(0, 0, padtest::input(0));
    if (!r.birdPress) return;
    if (!r.lowering && ladder->state == kSwitchOpening) {
        r.lowering = field;
        if (Spirit* s = spirit_get()) r.ravenLowered = s->target == ladder->handle;
    }
    if (r.lowering && heard(kLadderSlideSound)) r.slideHeard = true;
    if (!r.lowered && ladder->state == kSwitchOpen) {
        r.lowered = field;
        r.ladderState = ladder->state;
        r.ladderYAfter = ladder->getPosition()->y;
        int found = 0;
        ladderFaces(&found, &r.facesOnAfter);
    }
    // Then up the ladder: the stick forward until he is off at the top.
    if (r.lowered && field == r.lowered + 60) host::padSetInput(0, 0, padtest::input(0, 0x80, 0x00));
    if (p->anim == kAnimClimb) r.climbed = true;
    if (!r.climbStart && p->path.mainThread) {
        for (const _Thread& t : p->path.threads)
            if (t.inUse && t.function == &vuduveThread_StartClimbUpLadder) r.climbStart = field;
    }
    if (p->anim == kAnimGetOff) r.gotOff = true;
    if (r.gotOff && !r.atTop && p->anim != kAnimGetOff) {
        r.atTop = field;
        host::padSetInput(0, 0, padtest::input(0));
    }
    if (r.atTop && field == r.atTop + 25) {
        r.topY = p->getPosition()->y;
        r.topX = p->getPosition()->x;
        next(r, kDone, field);
    }
    if (field > r.stageFrom + kStageFields + 400) next(r, kDone, field);
}

void machineryFrame() {
    MachineryRun& r = gRun;
    r.frame++;
    // Counted in the hook's own calls, one a frame.
    const u64 field = static_cast<u64>(r.frame);
    Player* p = demotest::player();
    if (field > 1900 && !r.ended) {
        r.ended = true;
        demotest::endLevel();
    }
    if (!p) return;
    if (field % 25 == 0) {
        const Point4d* at = p->getPosition();
        Mscobj* lever = levelObj(816, 831);
        Mscobj* gate = levelObj(809, 809);
        Mscobj* lad = levelObj(838, 838);
        Mscobj* gong = levelObj(836, 836);
        Spirit* sp = spirit_get();
        std::printf("f %llu st %d p %.2f %.2f %.2f face %.2f anim %u lever %d/%u icon %d gate %d/%u lad %d/%u gong %d raven %u mode %d\n",
                    (unsigned long long)field, r.stage, at->x, at->y, at->z, p->getFacing(), p->anim, lever != nullptr,
                    lever ? lever->state : 0, lever ? (int)lever->actionIconState : -1, gate != nullptr,
                    gate ? gate->state : 0, lad != nullptr, lad ? lad->state : 0, gong != nullptr, sp ? static_cast<u32>(sp->state) : 0u,
                    game.cameraManager.getCurrCamera() ? static_cast<int>(game.cameraManager.getCurrCamera()->mode) : -1);
        std::fflush(stdout);
    }
    if (r.frame == 2) {
        // Before the lever, facing it, within reach of its handle.
        const float* s = fixtures::kDemoSwitch;
        setDown(p, s[0], s[2] - 3.5f, 0.0f);
        r.stageFrom = field;
    }
    switch (r.stage) {
    case kLever: leverFrame(r, p, field); break;
    case kGong: gongFrame(r, p, field); break;
    case kLadder: ladderFrame(r, p, field); break;
    case kDone:
        if (!r.ended) demotest::endLevel();
        r.ended = true;
        break;
    }
}

bool orange(u32 rgb) {
    const int r = static_cast<int>(rgb & 0xFF), g = static_cast<int>((rgb >> 8) & 0xFF), b = static_cast<int>((rgb >> 16) & 0xFF);
    return r > 150 && r > g + 30 && g > b + 40;
}

}  // namespace

TEST(DemoMachinery, TheLeverOpensTheGateTheGongSwingsAndTheRavenLowersTheLadderHeClimbs) {
    gRun = MachineryRun{};
    std::vector<fixtures::WadFile> extra;
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(true))
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".bnk") == 0) extra.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoWeaponAnimSetFiles()) extra.push_back(std::move(f));
    ASSERT_EQ(demotest::runRuins(machineryFrame, {}, extra), 0);
    const MachineryRun& r = gRun;
    std::printf("lever press %llu cut %llu on %llu lit %llu open %llu back %llu mid %06x sconce %06x -> %06x (%d)\n",
                (unsigned long long)r.press, (unsigned long long)r.cut, (unsigned long long)r.switchOn,
                (unsigned long long)r.lit, (unsigned long long)r.gateOpen, (unsigned long long)r.cameraBack,
                r.middleInCut, r.sconceBefore, r.sconceLit, r.sconceOnScreen);
    std::printf("gong blow %llu rung %llu hits %f first %f widest %f heard %d\n", (unsigned long long)r.blow,
                (unsigned long long)r.rung, r.hits, r.firstSwing, r.widestSwing, r.gongHeard);
    std::printf("ladder press %llu lowering %llu lowered %llu climb %llu top %llu y %f -> %f faces %d/%d on %d top %f %f\n",
                (unsigned long long)r.birdPress, (unsigned long long)r.lowering, (unsigned long long)r.lowered,
                (unsigned long long)r.climbStart, (unsigned long long)r.atTop, r.ladderYBefore, r.ladderYAfter,
                r.facesBefore, r.facesOffBefore, r.facesOnAfter, r.topX, r.topY);

    // The lever: pulled with its animation, the cut to the gate, the sconce
    // lit during it, the gate open and the camera back in its mode.
    ASSERT_NE(r.press, 0u);
    EXPECT_TRUE(r.pullAnim);
    ASSERT_NE(r.cut, 0u) << "the camera cut to the gate";
    EXPECT_EQ(r.modeInCut, kCamWaypos);
    EXPECT_TRUE(r.cutOnGate);
    ASSERT_NE(r.switchOn, 0u) << "level switch 1 on";
    EXPECT_EQ(r.leverState, static_cast<u32>(kSwitchOpen));
    EXPECT_TRUE(r.leverFlag);
    ASSERT_NE(r.lit, 0u);
    EXPECT_TRUE(orange(r.sconceLit)) << std::hex << r.sconceLit;
    EXPECT_FALSE(orange(r.sconceBefore)) << std::hex << r.sconceBefore;
    ASSERT_NE(r.gateOpen, 0u);
    EXPECT_GT(r.gateOpen, r.switchOn);
    ASSERT_NE(r.cameraBack, 0u);
    EXPECT_EQ(r.modeAfter, r.modeBefore);

    // The gong: one blow, its sound, a first swing between a quarter and a
    // third of pi.
    ASSERT_NE(r.rung, 0u) << "the sword reached the gong";
    EXPECT_EQ(r.hits, 1.0f);
    EXPECT_TRUE(r.gongHeard);
    EXPECT_GE(r.firstSwing, kPi / 4.0f - 1e-4f);
    EXPECT_LE(r.firstSwing, kPi / 3.0f + 1e-4f);
    EXPECT_GT(r.widestSwing, 0.5f);

    // The ladder: raised and its faces without collisions until the raven
    // sent to the perch beside it lowers it; then down on the face, its
    // faces colliding, and he climbs it onto the platform.
    ASSERT_NE(r.birdPress, 0u);
    EXPECT_EQ(r.ladderStateBefore, static_cast<u32>(kSwitchClosed));
    EXPECT_NEAR(r.ladderYBefore, fixtures::kDemoBirdLadderRaised[1], 1e-3f);
    EXPECT_EQ(r.facesBefore, 2);
    EXPECT_EQ(r.facesOffBefore, 2);
    ASSERT_NE(r.lowering, 0u) << "the raven lowers it";
    EXPECT_TRUE(r.ravenLowered);
    EXPECT_TRUE(r.slideHeard);
    ASSERT_NE(r.lowered, 0u);
    EXPECT_EQ(r.ladderState, static_cast<u32>(kSwitchOpen));
    EXPECT_NEAR(r.ladderYAfter, fixtures::kDemoBirdLadderLowered[1], 1e-3f);
    EXPECT_EQ(r.facesOnAfter, 2);
    ASSERT_NE(r.climbStart, 0u);
    EXPECT_GT(r.climbStart, r.lowered);
    EXPECT_TRUE(r.climbed);
    ASSERT_NE(r.atTop, 0u);
    EXPECT_NEAR(r.topY, fixtures::kDemoCoursePlatform[1], 0.05f);
    EXPECT_GT(r.topX, 22.0f) << "on the platform";
}

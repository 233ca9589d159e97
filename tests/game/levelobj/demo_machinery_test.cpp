// The ruins' machinery on the demo disc, in a run of the level driven by
// the pad: the player walks by the stick from the start to the lever and
// pulls it; the camera cuts to the gate, the sconce beside it lights, the
// gate swings open and the camera comes back. The raised bird ladder and the
// gong are there, the ladder's faces on the platform without collisions.
// Walked on to the gong he strikes it with his sword, and it swings. In a
// second run he walks west of the course, the pad sends the raven to the
// perch by the raised ladder: flying in, it lowers the ladder, whose faces
// then collide, and the player walks to it and climbs it onto the platform.
// His ways keep west of the start box (the level's enemy stays out) and
// east of the patrol's band, away from the birds.
#include <gtest/gtest.h>

#include <algorithm>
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

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr u32 kSwitchNumber = fixtures::kDemoSwitchNumber;
constexpr u32 kAnimPull = 101;
constexpr u32 kPullEnding = 18;  // a frame of the pull some ten fields before its end
constexpr u32 kAnimSword = 300;
// Fields into the gong's stage when the blow is pressed (the camera settled).
constexpr u64 kGongBlow = 60;
// Each stage gives up after this many fields.
constexpr u64 kStageFields = 500;

// His ways by the stick (x, z); he stops within half a unit of a way's
// end. To the lever: west of the start, then north to before it (3.5 short
// of it, facing it). On to the gong: round to its south, then north until
// he is before it, facing it (its plate stops him some 1.5 short).
constexpr float kToLever[][2] = {{fixtures::kDemoSwitch[0], -29.5f},
                                 {fixtures::kDemoSwitch[0], fixtures::kDemoSwitch[2] - 3.0f}};
constexpr float kToGong[][2] = {{fixtures::kDemoGong[0], fixtures::kDemoGong[2] - 6.0f},
                                {fixtures::kDemoGong[0], fixtures::kDemoGong[2] - 1.3f}};

enum Stage { kWalkToLever, kLever, kWalkToGong, kGong, kDone };

struct MachineryRun {
    int frame = 0;
    Stage stage = kWalkToLever;
    u64 stageFrom = 0;
    int leg = 0;
    Point4d atLever{0, 0, 0, 1}, atGong{0, 0, 0, 1};  // where his walks ended
    // The lever.
    u64 press = 0, pulling = 0, cut = 0, switchOn = 0, lit = 0, gateOpen = 0, cameraBack = 0;
    bool pullAnim = false, leverFlag = false;
    bool pullEnding = false;  // his pull reached its last frames (the cut follows)
    u32 leverState = 0, gateState = 0;
    int modeBefore = -1, modeInCut = -1, modeAfter = -1;
    bool cutOnGate = false;
    u32 middleInCut = 0, sconceBefore = 0, sconceLit = 0;
    bool sconceOnScreen = false;
    // The ladder and the gong, once the gate is open.
    u32 ladderStateBefore = 0;
    int facesBefore = 0, facesOffBefore = 0;
    float ladderYBefore = 0.0f;
    bool gongMade = false;
    // The gong.
    u64 gongHit = 0;
    bool swordAnim = false, gongOnScreen = false;
    bool byPlayer = false;
    float gongHits = 0.0f, firstSwing = 0.0f, pitchAfterHit = 0.0f, swingMin = 0.0f, swingMax = 0.0f;
    u32 gongBefore = 0, gongSwung = 0;
    bool ended = false;
} gRun;

Mscobj* levelObj(u32 first, u32 last) {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (Mscobj* m = mscobj_of(h); m && m->objId >= first && m->objId <= last) return m;
    return nullptr;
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

void next(MachineryRun& r, Stage s, u64 field) {
    host::padSetInput(0, 0, padtest::input(0));
    r.stage = s;
    r.stageFrom = field;
    r.leg = 0;
}

void leverFrame(MachineryRun& r, Player* p, u64 field) {
    Mscobj* lever = nullptr;
    for (ObjHandle* h = game.objManager.getFirstObj(); h && !lever; h = obj_next(h))
        if (Mscobj* m = mscobj_of(h); m && mscobj_isSwitchId(m->objId) && switchGetId(m) == kSwitchNumber) lever = m;
    Mscobj* gate = levelObj(809, 809);
    Camera* cam = game.cameraManager.getCurrCamera();
    if (!lever || !gate || !cam) return;
    // Before the lever, facing it, once the camera has settled behind him.
    if (!r.press && field >= r.stageFrom + 60) {
        r.modeBefore = cam->mode;
        r.press = field;
        host::padSetInput(0, 0, padtest::input(kPadTriangle));
    }
    if (r.press && field == r.press + 3) host::padSetInput(0, 0, padtest::input(0));
    if (!r.press) return;
    if (p->anim == kAnimPull) r.pullAnim = true;
    if (p->anim == kAnimPull && p->currFrame >= kPullEnding) r.pullEnding = true;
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
        next(r, kWalkToGong, field);
        if (Mscobj* ladder = levelObj(838, 838)) {
            r.ladderStateBefore = ladder->state;
            r.ladderYBefore = ladder->getPosition()->y;
        }
        ladderFaces(&r.facesBefore, &r.facesOffBefore);
        r.facesOffBefore = r.facesBefore - r.facesOffBefore;
        r.gongMade = levelObj(836, 836) != nullptr;
    }
}

// A point low on the gong's plate at rest, on the half that the
// player standing before it leaves in sight, as the frame shows it (0 off
// screen).
u32 gongPixel(bool* onScreen) {
    const float* g = fixtures::kDemoGong;
    int x = 0, y = 0;
    *onScreen = demotest::toPixel(Point4d(g[0] - 0.55f, g[1] - 1.4f, g[2], 1.0f), &x, &y);
    return *onScreen ? demotest::shownPixel(x, y) : 0u;
}

// Before the gong, facing it, he swings the sword once.
void gongFrame(MachineryRun& r, Player* p, u64 field) {
    Mscobj* gong = levelObj(836, 836);
    if (!gong) return next(r, kDone, field);
    const u64 t = field - r.stageFrom;
    const float* g = fixtures::kDemoGong;
    // The gong's pictures read round the point of its plate only (the blow moves the camera: pixels spare).
    int x = 0, y = 0;
    if (t == kGongBlow - 9 && demotest::toPixel(Point4d(g[0] - 0.55f, g[1] - 1.4f, g[2], 1.0f), &x, &y))
        demotest::drawOnlyRectangle(std::max(0, x - 40), std::max(0, y - 40), std::min(demotest::frameWidth() - 1, x + 40),
                                    std::min(demotest::frameHeight() - 1, y + 40));
    if (t == kGongBlow - 1) r.gongBefore = gongPixel(&r.gongOnScreen);
    if (t == kGongBlow) host::padSetInput(0, 0, padtest::input(kPadCross));
    if (t == kGongBlow + 3) host::padSetInput(0, 0, padtest::input(0));
    if (p->anim == kAnimSword) r.swordAnim = true;
    if (!r.gongHit && gong->data[0] > 0.0f) {
        r.gongHit = t;
        r.byPlayer = gong->target == p->handle;
    }
    // The blow sets the first swing at once; then it swings back and forth.
    if (r.gongHit && t == r.gongHit + 1) {
        r.firstSwing = gong->data[3];
        r.pitchAfterHit = gong->getPitch();
    }
    // The frame on show three fields after the first swing was set: the
    // frames shown before it still have the plate at rest (a field's frame is
    // on show in the next field, and the swing set in one field's update
    // reaches the picture the field after).
    if (r.gongHit && t == r.gongHit + 4) {
        bool on = false;
        r.gongSwung = gongPixel(&on);
    }
    if (r.gongHit && t > r.gongHit + 1) {
        r.swingMin = std::min(r.swingMin, gong->data[3]);
        r.swingMax = std::max(r.swingMax, gong->data[3]);
    }
    // Done once the blow is over and the plate has swung both ways.
    const bool swungBothWays = r.swingMin < 0.0f && r.swingMax > 0.0f;
    if (t > kGongBlow + 80 || (swungBothWays && r.gongSwung && p->anim != kAnimSword)) {
        r.gongHits = gong->data[0];
        next(r, kDone, field);
    }
}

void machineryFrame() {
    MachineryRun& r = gRun;
    r.frame++;
    // Counted in the hook's own calls, one a frame.
    const u64 field = static_cast<u64>(r.frame);
    Player* p = demotest::player();
    if (field > 2000 && !r.ended) {
        r.ended = true;
        demotest::endLevel();
    }
    if (!p) return;
    if (r.frame == 2) {
        // The lever's pictures read round the middle of the frame only: the gate's camera shows the sconce near it.
        const int w = demotest::frameWidth(), h = demotest::frameHeight();
        demotest::drawOnlyRectangle(w / 4, h / 4, 3 * w / 4 - 1, 3 * h / 4 - 1);
    }
    // The walks: each stage's fields count from where he stops.
    if (r.stage == kWalkToLever && demotest::runAlong(p->getPosition(), kToLever, 2, &r.leg)) {
        r.atLever = *p->getPosition();
        next(r, kLever, field);
    }
    if (r.stage == kWalkToGong && demotest::runAlong(p->getPosition(), kToGong, 2, &r.leg)) {
        r.atGong = *p->getPosition();
        next(r, kGong, field);
    }
    if ((r.stage == kWalkToLever || r.stage == kWalkToGong) && field > r.stageFrom + kStageFields) next(r, kDone, field);
    // The pictures looked at: the lever's a few fields before he is asked to
    // pull it, and from the last frames of his pull (the cut follows it) until
    // the sconce is seen lit; the gong's before the blow and from the blow until the picture of
    // its first swing.
    const u64 t = field - r.stageFrom;
    if ((r.stage == kLever && ((t + 5 >= 60 && !r.press) || (r.pullEnding && !r.lit))) ||
        (r.stage == kGong && t + 6 >= kGongBlow && (!r.gongHit || t < r.gongHit + 4)))
        demotest::drawNextField();
    switch (r.stage) {
    case kLever: leverFrame(r, p, field); break;
    case kGong: gongFrame(r, p, field); break;
    default: break;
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

// The gong's lit plate: bright red and green under whatever glows over it;
// the ground, the walls and the sky behind it are darker or bluer.
bool bronze(u32 rgb) {
    const int r = static_cast<int>(rgb & 0xFF), g = static_cast<int>((rgb >> 8) & 0xFF), b = static_cast<int>((rgb >> 16) & 0xFF);
    return r > 200 && g > 200 && b < 200;
}

}  // namespace

TEST(DemoMachinery, TheLeverCutsToTheGateLightsTheSconceAndOpensTheGate) {
    gRun = MachineryRun{};
    std::vector<fixtures::WadFile> extra;
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(true))
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".bnk") == 0) extra.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoWeaponAnimSetFiles()) extra.push_back(std::move(f));
    demotest::drawNoPictures();  // but those the hook asks for
    ASSERT_EQ(demotest::runRuins(machineryFrame, {}, extra), 0);
    const MachineryRun& r = gRun;
    // He walked to the lever, and later to the gong.
    EXPECT_NEAR(r.atLever.x, fixtures::kDemoSwitch[0], 0.5f);
    EXPECT_NEAR(r.atLever.z, fixtures::kDemoSwitch[2] - 3.5f, 0.5f);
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

    // The bird ladder hangs raised, its faces without collisions; the gong stands.
    EXPECT_EQ(r.ladderStateBefore, static_cast<u32>(kSwitchClosed));
    EXPECT_NEAR(r.ladderYBefore, fixtures::kDemoBirdLadderRaised[1], 1e-3f);
    EXPECT_EQ(r.facesBefore, 2);
    EXPECT_EQ(r.facesOffBefore, 2);
    EXPECT_TRUE(r.gongMade);

    EXPECT_NEAR(r.atGong.x, fixtures::kDemoGong[0], 0.5f);
    EXPECT_NEAR(r.atGong.z, fixtures::kDemoGong[2] - 1.3f, 0.5f);
    // A sword blow from in front of the gong strikes it once: the first swing
    // between a quarter and a third of a turn, shown at once, then back and
    // forth through the rest; the plate's corner leaves its place on screen.
    EXPECT_TRUE(r.swordAnim);
    ASSERT_NE(r.gongHit, 0u) << "the blow strikes the gong";
    EXPECT_GT(r.gongHit, kGongBlow);
    EXPECT_TRUE(r.byPlayer);
    EXPECT_EQ(r.gongHits, 1.0f);
    EXPECT_GE(std::fabs(r.firstSwing), 3.14159265f / 4.0f - 1e-4f);
    EXPECT_LE(std::fabs(r.firstSwing), 3.14159265f / 3.0f + 1e-4f);
    EXPECT_NEAR(std::fabs(r.pitchAfterHit), std::fabs(r.firstSwing), 1e-4f);
    EXPECT_LT(r.swingMin, 0.0f);
    EXPECT_GT(r.swingMax, 0.0f);
    ASSERT_TRUE(r.gongOnScreen);
    EXPECT_TRUE(bronze(r.gongBefore)) << std::hex << r.gongBefore;
    EXPECT_FALSE(bronze(r.gongSwung)) << std::hex << r.gongSwung;
}

namespace {

// ---- the raven and the bird ladder ------------------------------------------------------------

// His way by the stick (x, z) to 7 west of the ladder's face, facing it:
// west of the start box, north past the lever, across to the course's west
// side and east up to the spot. The pad's fields from where he stops: the
// raven is sent once the camera has settled behind him (the perch is
// offered only near the middle of the picture), and the stick goes forward
// once the raven has lowered the ladder and flown back, until he is over
// the top.
constexpr float kToLadder[][2] = {{-3.5f, -29.0f},
                                  {-3.5f, -21.0f},
                                  {8.0f, -6.0f},
                                  {fixtures::kDemoBirdLadderLowered[0] - 10.0f, fixtures::kDemoBirdLadderLowered[2]},
                                  {fixtures::kDemoBirdLadderLowered[0] - 6.5f, fixtures::kDemoBirdLadderLowered[2]}};
constexpr u64 kSendRaven = 248, kWalk = 648, kStop = 898, kLadderEnd = 928, kLadderGiveUp = 3000;
constexpr u32 kAnimClimb = 109, kAnimGetOff = 111;

struct LadderRun {
    bool ended = false;
    int leg = 0;
    u64 there = 0;  // the field he stopped west of the ladder
    Point4d at{0, 0, 0, 1};
    u32 stateBefore = 0;
    float yBefore = 0.0f;
    int facesBefore = 0, facesOnBefore = 0;
    u64 lowering = 0, lowered = 0, climb = 0, gotOff = 0;
    bool byRaven = false;
    u32 stateAfter = 0;
    float yAfter = 0.0f;
    int facesOnAfter = 0;
    float endX = 0.0f, endY = 0.0f;
} gLadder;

void ladderFrame() {
    LadderRun& r = gLadder;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    if (((r.there && field >= r.there + kLadderEnd) || field >= kLadderGiveUp) && !r.ended) {
        if (p) r.endX = p->getPosition()->x, r.endY = p->getPosition()->y;
        r.ended = true;
        demotest::endLevel();
    }
    if (!p || r.ended) return;
    // West of the platform, facing east toward the ladder's face.
    if (!r.there) {
        if (demotest::runAlong(p->getPosition(), kToLadder, 5, &r.leg)) {
            r.there = field;
            r.at = *p->getPosition();
        }
        return;
    }
    // The pad from there on.
    const u64 t = field - r.there;
    if (t == kSendRaven) host::padSetInput(0, 0, padtest::input(kPadL2));
    if (t == kSendRaven + 10) host::padSetInput(0, 0, padtest::input(0));
    if (t == kWalk) host::padSetInput(0, 0, padtest::input(0, 0x80, 0x00));
    if (t == kStop) host::padSetInput(0, 0, padtest::input(0));
    Mscobj* ladder = levelObj(838, 838);
    if (!ladder) return;
    if (t == kSendRaven - 1) {
        r.stateBefore = ladder->state;
        r.yBefore = ladder->getPosition()->y;
        ladderFaces(&r.facesBefore, &r.facesOnBefore);
    }
    if (!r.lowering && ladder->state == kSwitchOpening) {
        r.lowering = t;
        Spirit* s = spirit_get();
        r.byRaven = s && s->target == ladder->handle;
    }
    if (!r.lowered && ladder->state == kSwitchOpen) {
        r.lowered = t;
        r.stateAfter = ladder->state;
        r.yAfter = ladder->getPosition()->y;
        int found = 0;
        ladderFaces(&found, &r.facesOnAfter);
    }
    if (!r.climb && p->anim == kAnimClimb) r.climb = t;
    if (!r.gotOff && p->anim == kAnimGetOff) r.gotOff = t;
}

}  // namespace

TEST(DemoMachinery, TheRavenSentToItsPerchLowersTheLadderAndHeClimbsToTheTop) {
    gLadder = LadderRun{};
    std::vector<fixtures::WadFile> extra;
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(true))
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".bnk") == 0) extra.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoWeaponAnimSetFiles()) extra.push_back(std::move(f));
    demotest::drawNoPictures();  // the ladder is watched by its state
    ASSERT_EQ(demotest::runRuins(ladderFrame, {}, extra), 0);
    const LadderRun& r = gLadder;
    ASSERT_NE(r.there, 0u) << "he never got west of the ladder";
    EXPECT_NEAR(r.at.x, fixtures::kDemoBirdLadderLowered[0] - 7.0f, 0.5f);
    EXPECT_NEAR(r.at.z, fixtures::kDemoBirdLadderLowered[2], 0.5f);
    // Raised, its faces without collisions, until the raven comes.
    EXPECT_EQ(r.stateBefore, static_cast<u32>(kSwitchClosed));
    EXPECT_NEAR(r.yBefore, fixtures::kDemoBirdLadderRaised[1], 1e-3f);
    EXPECT_EQ(r.facesBefore, 2);
    EXPECT_EQ(r.facesOnBefore, 0);
    // The raven lowers it: down to the face (within its last step), the faces colliding.
    ASSERT_NE(r.lowering, 0u) << "the raven lowers the ladder";
    EXPECT_GT(r.lowering, kSendRaven);
    EXPECT_TRUE(r.byRaven);
    ASSERT_NE(r.lowered, 0u);
    EXPECT_EQ(r.stateAfter, static_cast<u32>(kSwitchOpen));
    EXPECT_NEAR(r.yAfter, fixtures::kDemoBirdLadderLowered[1], 0.25f);
    EXPECT_EQ(r.facesOnAfter, 2);
    // He climbs it and gets off at the top, onto the platform.
    ASSERT_NE(r.climb, 0u);
    EXPECT_GT(r.climb, r.lowered);
    ASSERT_NE(r.gotOff, 0u);
    EXPECT_GT(r.gotOff, r.climb);
    EXPECT_NEAR(r.endY, fixtures::kDemoCoursePlatform[1], 0.05f);
    EXPECT_GT(r.endX, 22.0f) << "on the platform";
}

}  // namespace VORUNDEL_TEST_FILE

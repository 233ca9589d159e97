// The level objects on the demo level. A frame hook cuts the camera to the
// door's camera waypoint, which shows the door, and back behind the player.
// Then, the bow in hand, a pad script aims and looses two arrows into the
// dirt ahead: they stick where they land, show in the picture, fade in
// their last half second and are gone. Then he walks into the start box,
// whose record lets the arrows pickup in, and on into the pickup, which goes
// and fills his quiver by 15, up to its maximum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "camera/camera.h"
#include "fixtures/demo_level.h"
#include "fixtures/demo_weapon_anims.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "host/display.h"
#include "host/gs.h"
#include "host/kernel.h"
#include "levelobj/mscobj.h"
#include "mod/engModel.h"
#include "obj/inventory.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "sound/sound.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The pad script's fields: a step forward at kStep (the camera then follows
// him), the look key held to aim from kAim, the arrows loosed at kShot1 and
// kShot2, the aim ended at kAimEnd.
constexpr u64 kStep = 0, kStepEnd = 11, kAim = 78, kShot1 = 98, kShot2 = 143, kAimEnd = 153;
// The hook's fields: the bow asked for, the cut to the door's waypoint and
// the return, each with a picture a little later.
constexpr u64 kAskBow = 13, kCut = 18, kCutShot = 28, kBack = 33, kBackShot = 43;
// The arrows are looked at once the camera has settled after the aim, in
// fields of one parity (the two fields of a frame draw different lines).
constexpr u64 kLook = 309;
constexpr u64 kLastField = 900;
// The walk into the arrows pickup: into the start box, whose record lets it
// in (within kPickupWait fields of the arrows' last picture), then to it,
// walking at most kPickupWalk fields.
constexpr u64 kPickupWait = 150, kPickupWalk = 250;
constexpr int kDirtHit = 35;

// The door's wood as the pictures show it: orange brown.
bool doorColoured(u32 rgb) {
    const int r = static_cast<int>(rgb & 0xFF), g = static_cast<int>((rgb >> 8) & 0xFF), b = static_cast<int>((rgb >> 16) & 0xFF);
    return r > 140 && r > g + 40 && g > b + 15;
}

// The pixel in the middle of the frame on show.
u32 middlePixel() {
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    return demotest::shownPixel(d->settings.width / 2, d->settings.height / 2);
}

struct Shot {
    Mscobj* arrow = nullptr;
    u64 released = 0;
    u64 stuck = 0;
    u64 gone = 0;
    Point4d at{0, 0, 0, 1};
    float removeDelayAtHit = 0.0f;
    u8 surface = 255;
    u8 lowestAlpha = 128;
    bool fading = false;  // an alpha strictly between 0 and 128 was seen
};

struct LevelObjRun {
    // The cut.
    int savedMode = -1, cutMode = -1, backMode = -1;
    u32 cutTargetKind = 0;
    ObjHandle* backTarget = nullptr;
    ObjHandle* playerHandle = nullptr;
    Point4d cutEye{0, 0, 0, 1}, backEye{0, 0, 0, 1}, playerAt{0, 0, 0, 1};
    u32 middleBefore = 0, middleInCut = 0, middleAfter = 0;
    // The arrows.
    std::vector<Shot> shots;
    bool dirtHeard = false;
    int box[4] = {0, 0, 0, 0};
    std::vector<u32> drawn, hidden, gone;
    u64 allGone = 0;
    // The arrows pickup.
    u64 walkFrom = 0, walkAt = 0, taken = 0;
    _Obj* pickup = nullptr;
    u32 arrowsBefore = 0, arrowsAfter = 0, maxArrows = 0;
} gRun;

Mscobj* arrowsPickup() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (Mscobj* m = mscobj_of(h); m && m->objId == 404) return m;
    return nullptr;
}

bool live(const _Obj* o) {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (h->obj == o) return true;
    return false;
}

// Once the arrows are gone: by the stick into the start box, which lets
// the arrows pickup in, then to it until it is taken.
void walkIntoPickup(LevelObjRun& r, u64 field, Player* p) {
    if (!r.walkFrom) r.walkFrom = field;
    if (!r.pickup) {
        demotest::intoStartBox(p);
        Mscobj* pu = arrowsPickup();
        if (!pu) {
            if (field > r.walkFrom + kPickupWait) demotest::endLevel();
            return;
        }
        r.pickup = pu;
        r.walkAt = field;
        r.arrowsBefore = p->getInventory()->arrows;
        r.maxArrows = p->getInventory()->maxArrows;
    }
    if (!r.taken && live(r.pickup)) demotest::runTo(p->getPosition(), r.pickup->getPosition()->x, r.pickup->getPosition()->z);
    if (r.pickup && !r.taken && !live(r.pickup)) {
        r.taken = field;
        r.arrowsAfter = p->getInventory()->arrows;
    }
    if (r.taken || field > r.walkAt + kPickupWalk) {
        host::padSetInput(0, 0, padtest::input(0));
        demotest::endLevel();
    }
}

Player* player() {
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    return o && o->objClass == kObjPlayer ? static_cast<Player*>(static_cast<Obj3D*>(o)) : nullptr;
}

Mscobj* theDoor() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (Mscobj* m = mscobj_of(h); m && mscobj_isDoorId(m->objId)) return m;
    return nullptr;
}

// A world point's place in the frame buffer with the current camera.
bool toPixel(const Point4d& world, float& x, float& y) {
    tCamera* cam = gRenderEnv ? gRenderEnv->camera : nullptr;
    if (!cam) return false;
    const u64 offset = host::gsRegister(host::kGsXyoffset_1);
    const float ox = static_cast<float>(offset & 0xFFFF) / 16.0f, oy = static_cast<float>((offset >> 32) & 0xFFFF) / 16.0f;
    const Point4d s = world * cam->worldToScreen;
    if (s.w <= 0.0f) return false;
    x = s.x / s.w - ox;
    y = s.y / s.w - oy;
    return true;
}

// The picture box round a point (half-size r in the world).
void boxAround(const Point4d& at, float r, int box[4]) {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int c = 0; c < 8; c++) {
        const Point4d p(at.x + (c & 1 ? r : -r), at.y + (c & 2 ? r : -r), at.z + (c & 4 ? r : -r), 1.0f);
        float x, y;
        if (!toPixel(p, x, y)) continue;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    box[0] = std::max(0, static_cast<int>(x0)), box[1] = std::max(0, static_cast<int>(y0));
    box[2] = std::min(d->settings.width - 1, static_cast<int>(x1) + 1);
    box[3] = std::min(d->settings.height - 1, static_cast<int>(y1) + 1);
}

std::vector<u32> picture(const int box[4]) {
    std::vector<u32> px;
    for (int y = box[1]; y <= box[3]; y++)
        for (int x = box[0]; x <= box[2]; x++) px.push_back(demotest::shownPixel(x, y));
    return px;
}

bool heard(int id) {
    for (const sndTrackedSound& t : game.soundManager.trackedSounds)
        if ((t.active & 1) && t.bank == 0 && t.index == id) return true;
    return false;
}

// The arrow on the player's bow, not yet loosed.
ObjHandle* playerChild(const LevelObjRun&) {
    Player* p = player();
    return p ? p->getChild(0) : nullptr;
}

Shot* shotOf(LevelObjRun& r, Mscobj* a) {
    for (Shot& s : r.shots)
        if (s.arrow == a) return &s;
    return nullptr;
}

void setArrowsDrawn(LevelObjRun& r, bool on) {
    for (Shot& s : r.shots)
        if (!s.gone && s.arrow) {
            if (on) s.arrow->status &= ~kStatusNotDrawn;
            else s.arrow->status |= kStatusNotDrawn;
        }
}

void watchArrows(LevelObjRun& r, u64 field) {
    // The player's arrows in flight or stuck: each once loosed (no parent).
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        Mscobj* a = mscobj_of(h);
        if (!a || a->objId != kObjIdArrowShot || (r.playerHandle && a->handle == playerChild(r))) continue;
        Shot* s = shotOf(r, a);
        if (!s) {
            r.shots.push_back(Shot{});
            s = &r.shots.back();
            s->arrow = a;
            s->released = field;
        }
        if (!s->stuck && a->impactDamage == 0.0f && a->removeDelay > 0.0f) {
            s->stuck = field;
            s->at = *a->getPosition();
            s->removeDelayAtHit = a->removeDelay;
            s->surface = static_cast<u8>(a->collider.groundSurface & 0x1F);
        }
        const u8 alpha = a->getEngModel() ? a->getEngModel()->getAlpha() : 128;
        s->lowestAlpha = std::min(s->lowestAlpha, alpha);
        if (alpha > 0 && alpha < 128) s->fading = true;
    }
    // Those no longer in the list are gone.
    for (Shot& s : r.shots) {
        if (s.gone) continue;
        bool live = false;
        for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
            if (h->obj == s.arrow) live = true;
        if (!live) s.gone = field;
    }
    if (heard(kDirtHit)) r.dirtHeard = true;
}

void levelObjFrame() {
    LevelObjRun& r = gRun;
    const u64 field = demotest::levelField();
    Player* p = player();
    if (p) r.playerHandle = p->handle;
    Camera* cam = game.cameraManager.getCamera();
    if (p && field == kAskBow) {
        // The bow is asked for, as the inventory menu asks for a weapon.
        p->requestedWeapon = kWeaponBow;
        p->flags3 |= kPlayerFlags3WeaponChange;
    }
    Mscobj* door = theDoor();
    if (cam && door && p) {
        if (field == kCut - 1) r.middleBefore = middlePixel();
        if (field == kCut) {
            r.savedMode = cam->mode;
            levobjSetCameraToWaypos(door->handle);
            r.cutMode = cam->mode;
            r.cutTargetKind = cam->target == door->handle ? door->objId : 0;
        }
        if (field == kCutShot) {
            r.cutEye = cam->position;
            r.middleInCut = middlePixel();
        }
        if (field == kBack) {
            levobjSetToNormalCamera();
            r.backMode = cam->mode;
            r.backTarget = cam->target;
        }
        if (field == kBackShot) {
            r.backEye = cam->position;
            r.playerAt = *p->getPosition();
            r.middleAfter = middlePixel();
        }
    }
    watchArrows(r, field);
    // The cut's pictures read the middle of the frame only.
    if (field == 1) {
        const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
        demotest::drawOnlyRectangle(d->settings.width / 2, d->settings.height / 2, d->settings.width / 2,
                                    d->settings.height / 2);
    }
    // The arrows' pictures read their box only (the camera has long settled: a few pixels spare).
    if (field == kLook - 9 && r.shots.size() == 2 && r.shots[1].stuck) {
        const Point4d mid((r.shots[0].at.x + r.shots[1].at.x) / 2, 0.1f, (r.shots[0].at.z + r.shots[1].at.z) / 2, 1);
        int box[4];
        boxAround(mid, 0.8f, box);
        const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
        demotest::drawOnlyRectangle(std::max(0, box[0] - 8), std::max(0, box[1] - 8),
                                    std::min(d->settings.width - 1, box[2] + 8), std::min(d->settings.height - 1, box[3] + 8));
    }
    // Both arrows stuck: their picture with them drawn, left out, and at the end gone.
    if (field == kLook && r.shots.size() == 2 && r.shots[1].stuck) {
        const Point4d mid((r.shots[0].at.x + r.shots[1].at.x) / 2, 0.1f, (r.shots[0].at.z + r.shots[1].at.z) / 2, 1);
        boxAround(mid, 0.8f, r.box);
        r.drawn = picture(r.box);
        setArrowsDrawn(r, false);
    }
    if (field == kLook + 2 && !r.drawn.empty()) {
        r.hidden = picture(r.box);
        setArrowsDrawn(r, true);
    }
    // The picture once they are gone, taken a few fields after: drawn over
    // the last fields of their fades (about five steps of alpha a field).
    const bool fadesEnding = r.shots.size() == 2 && r.shots[0].lowestAlpha < 40 && r.shots[1].lowestAlpha < 40;
    if (fadesEnding && field > kLook + 2 && r.gone.empty()) demotest::drawNextField();
    const bool allGone = r.shots.size() == 2 && r.shots[0].gone && r.shots[1].gone;
    if (allGone && !r.allGone) r.allGone = field;
    if (r.allGone && field > r.allGone + 1 && (field - kLook) % 2 == 0 && !r.drawn.empty() && r.gone.empty())
        r.gone = picture(r.box);
    if (!r.gone.empty() && p) walkIntoPickup(r, field, p);
    if (field >= kLastField) demotest::endLevel();
}

}  // namespace

TEST(DemoLevelObjects, ACutShowsTheDoorAndArrowsStickInTheDirtFadeAndGo) {
    gRun = LevelObjRun{};
    const std::vector<fixtures::PadScriptStep> pad = {{kStep, 0, 0, padtest::input(0, 0x80, 0x00)},
                                                      {kStepEnd, 0, 0, padtest::input(0)},
                                                      {kAim, 0, 0, padtest::input(kPadL1)},
                                                      {kShot1, 0, 0, padtest::input(kPadL1 | kPadCross)},
                                                      {kShot1 + 3, 0, 0, padtest::input(kPadL1)},
                                                      {kShot2, 0, 0, padtest::input(kPadL1 | kPadCross)},
                                                      {kShot2 + 3, 0, 0, padtest::input(kPadL1)},
                                                      {kAimEnd, 0, 0, padtest::input(0)}};
    // The sound banks, and the weapons' animation sets, which hold the bow's.
    std::vector<fixtures::WadFile> extra;
    for (fixtures::WadFile& f : fixtures::demoSoundWadFiles(true))
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".bnk") == 0) extra.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoWeaponAnimSetFiles()) extra.push_back(std::move(f));
    // A player with all six idols carries every weapon.
    const u8 idols = Game::fIdolCnt;
    Game::fIdolCnt = 6;
    demotest::drawPicturesAround({kCut - 1, kCutShot, kBackShot, kLook, kLook + 2});  // and that once they are gone
    const int rc = demotest::runRuins(levelObjFrame, pad, extra);
    Game::fIdolCnt = idols;
    ASSERT_EQ(rc, 0);
    const LevelObjRun& r = gRun;

    // The cut: the waypoint camera on the door, from its camera waypoint,
    // with the door filling the middle of the picture; back to the follow
    // camera on the player, placed behind him at once.
    EXPECT_EQ(r.savedMode, kCamFollow);
    EXPECT_EQ(r.cutMode, kCamWaypos);
    EXPECT_TRUE(mscobj_isDoorId(r.cutTargetKind)) << "the door is the camera's target";
    EXPECT_NEAR(r.cutEye.x, fixtures::kDemoDoorCamera[0], 0.01f);
    EXPECT_NEAR(r.cutEye.y, fixtures::kDemoDoorCamera[1], 0.01f);
    EXPECT_NEAR(r.cutEye.z, fixtures::kDemoDoorCamera[2], 0.01f);
    EXPECT_TRUE(doorColoured(r.middleInCut)) << "the door in the middle: " << std::hex << r.middleInCut;
    EXPECT_FALSE(doorColoured(r.middleBefore)) << std::hex << r.middleBefore;
    EXPECT_EQ(r.backMode, kCamFollow) << "the mode from before the cut";
    ASSERT_NE(r.playerHandle, nullptr);
    EXPECT_EQ(r.backTarget, r.playerHandle);
    EXPECT_LT(r.backEye.z, r.playerAt.z - 2.0f) << "behind the player, who faces +z";
    EXPECT_NEAR(r.backEye.x, r.playerAt.x, 1.0f);
    EXPECT_FALSE(doorColoured(r.middleAfter)) << std::hex << r.middleAfter;

    // The arrows: two loosed by the pad, stuck in the dirt ahead with the
    // dirt sound, removed in their sixth second after fading.
    ASSERT_EQ(r.shots.size(), 2u);
    for (const Shot& s : r.shots) {
        EXPECT_GE(s.released, kShot1);
        ASSERT_GT(s.stuck, 0u) << "stuck at field " << s.stuck;
        EXPECT_LT(s.stuck - s.released, 40u) << "a short flight";
        EXPECT_NEAR(s.at.y, 0.0f, 0.05f) << "in the ground";
        EXPECT_GT(s.at.z, -28.0f) << "ahead of the player";
        EXPECT_EQ(s.surface, 0u) << "dirt";
        EXPECT_NEAR(s.removeDelayAtHit, 6.0f, 0.05f) << "the arrow duration";
        EXPECT_TRUE(s.fading) << "faded in its last half second";
        ASSERT_GT(s.gone, s.stuck);
        // Age 5 s from the loosing: the removal comes before the duration runs out.
        EXPECT_NEAR(static_cast<float>(s.gone - s.released), 250.0f, 6.0f);
    }
    EXPECT_TRUE(r.dirtHeard);
    // The picture: the stuck arrows show in their box; once they are gone
    // the box is what it was with them left out.
    ASSERT_FALSE(r.drawn.empty());
    ASSERT_EQ(r.hidden.size(), r.drawn.size());
    ASSERT_EQ(r.gone.size(), r.drawn.size());
    // Where the arrows were drawn, the gone picture shows what the hidden one did.
    int shown = 0, after = 0;
    for (size_t i = 0; i < r.drawn.size(); i++) {
        if (r.drawn[i] == r.hidden[i]) continue;
        shown++;
        if (r.gone[i] != r.hidden[i]) after++;
    }
    EXPECT_GE(shown, 4) << "of " << r.drawn.size();
    EXPECT_LE(after * 4, shown) << "of " << r.drawn.size();

    // The arrows pickup: two arrows short, he walks into it; it goes, and
    // the quiver fills by 15 up to its maximum.
    ASSERT_NE(r.pickup, nullptr);
    ASSERT_NE(r.taken, 0u) << "taken";
    EXPECT_LT(r.arrowsBefore, r.maxArrows);
    EXPECT_EQ(r.arrowsAfter, std::min(r.arrowsBefore + 15, r.maxArrows));
}

}  // namespace VORUNDEL_TEST_FILE

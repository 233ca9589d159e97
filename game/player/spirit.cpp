/*
 * Keeps the raven's perch lists, markers, texture set, trigger boxes and zoom targets current
 * around its flight states. Each update saves the old position, runs the actor code, refreshes the
 * perch lists on staggered frames, runs the raven's own update and then tests triggers along the
 * path just covered. Drawing turns the lists into beams and icons, and the icons it leaves visible
 * can in turn become zoom targets. A waypos id of 9999 means none, as does a list index of 255,
 * while kSpiritActivePlayer stands for the player as the chosen destination.
 */
#include "player/spirit.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "camera/camera.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "obj/engObjBase.h"
#include "collis/collision.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "env/envBase.h"
#include "env/envTrigger.h"
#include "env/envYCollide.h"
#include "env/envYEnvironment.h"
#include "flow/game.h"
#include "flow/gamefile.h"
#include "flow/gametune.h"
#include "flow/scene.h"
#include "levelobj/mscobj.h"
#include "mod/engModel.h"
#include "npc/npc.h"
#include "obj/icon.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/spirit_internal.h"
#include "tSystem/resManager.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"

SpiritSettings gSpiritSettings;

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr float kPi = 3.14159265f;

const Waypos* waypos(u16 w) { return game.wayposManager.getWaypos(w); }

Camera* currCamera() { return game.cameraManager.getCurrCamera(); }

float normAngle(float a) {
    // fmod keeps the sign of its argument, so a negative remainder needs a full turn added: -1.0
    // becomes about 5.28.
    a = std::fmod(a, kTwoPi);
    return a < 0.0f ? a + kTwoPi : a;
}

// The first level object of the kinds within the cylinder around the point.
Mscobj* nearestLevelObj(const Point4d& at, u32 first, u32 last, float radius, float halfHeight) {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        _Obj* o = h->obj;
        // The class test has to precede the downcast below, since the list holds objects of other
        // classes too.
        if (!o || o->objClass != kObjMscobj || o->objId < first || o->objId > last) continue;
        Mscobj* m = static_cast<Mscobj*>(static_cast<Obj3D*>(o));
        if (msc_checkCylinderVolume(&at, m->getPosition(), radius, halfHeight)) return m;
    }
    return nullptr;
}

}  // namespace

// A null object reads as state 0, which the perch checks avoid by testing the pointer first.
u8 spirit_levelObjState(const Mscobj* o) { return o ? o->state : 0; }

bool spirit_setLevelObjState(Mscobj* o, u8 state) {
    if (!o) return false;
    o->state = state;
    return true;
}

// Null unless the handle exists, still has an object and that object is of the player class, so
// callers must test the result.
Player* spirit_player() {
    return gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
               ? static_cast<Player*>(gPlayer1Handle->obj)
               : nullptr;
}

// Reached through the player's spirit slot 0, so without a player there is no spirit either.
Spirit* spirit_get() {
    Player* p = spirit_player();
    ObjHandle* h = p ? p->getSpirit(0) : nullptr;
    return h && h->obj && h->obj->objClass == kObjSpirit ? static_cast<Spirit*>(static_cast<Obj3D*>(h->obj)) : nullptr;
}

envBase* spirit_env() { return envBase::GetEnvironmentBase(); }

// Gives -1 without an environment, the same value that marks ravenTextureSet as not yet set.
int spirit_envTextureSet() {
    envBase* e = spirit_env();
    return e ? e->Message(ENV_MSG_GET_TEXTURE_SET, 0) : -1;
}

// ---- life cycle --------------------------------------------------------------------------

bool Spirit::init(const char* name) {
    const bool ok = Actor::init(name);
    // A disc without the perch icon's model shows the perches without icons.
    const char* iconFile = "models\\birdicon.mod";
    // Either source is enough, and the manager pointer is tested first because it may be null.
    const bool haveIcon = (resManager::pTheManager && resManager::pTheManager->Exists(iconFile)) ||
                          gameFileFound(iconFile);
    // Without the model every slot is null, which drawIcon, draw, destroy and the zoom target scan
    // each check for.
    for (Icon*& icon : perchIcons) icon = haveIcon ? game.objManager.addIcon(iconFile) : nullptr;
    savedFocalLength = 400.0f;
    envBase* e = spirit_env();
    if (e && e->GetType() == ENV_TYPE_Y) {
        // Preset to the default, so savedFocalLength still ends up at 400 if the message writes
        // nothing.
        float f = 400.0f;
        e->Message(ENV_MSG_GET_FOCAL_TARGET, static_cast<int>(reinterpret_cast<intptr_t>(&f)));
        savedFocalLength = f;
    }
    ravenFocalLength = 300.0f;
    ravenTextureSet = playerTextureSet = -1;
    triggerFrame = 255;
    lookRequest = recallArmed = birdEyeRequestPending = birdEyeRequestValue = moved = snapZoom = 0;
    gSpiritFlight.recallRequest = 0;
    reset();
    return ok;
}

bool Spirit::reset() {
    Actor::reset();
    resetPerches();
    resetInitialPerches();
    spiritRaven_executeBirdEyeSprite(false);
    if (objId == kObjIdRaven) spiritRaven_reset(this);
    lookRequest = recallArmed = 0;
    iconsUsed = 0;
    useLeanTarget = 0;
    leanTarget = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    zoomTargetCnt = 0;
    // The entries are cleared along with the count so that no old object handle or icon pointer
    // stays behind.
    for (SpiritZoomEntry& e : zoomTargets) e = SpiritZoomEntry{{nullptr, nullptr}, 0, 0, 0};
    timeSincePadInput = 0.0f;
    currZoomTarget.clear();
    prevZoomTarget.clear();
    lookFrames = storyPerch = fadeBackPending = 0;
    gSpiritFlight.fadingToLook = 0;
    timeInAnim = 0.0f;
    // Meant to differ from the running animation, so that the next update sees a change and
    // restarts timeInAnim.
    lastAnim = 99999;
    resetTriggerBoxes();
    flags2 |= 0x80000;
    // Contacts of the raven are recorded without any push correction.
    flags3 |= 0x1000000;
    prevPos = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    return true;
}

bool Spirit::update() {
    // A pending request is carried out here at the start of the next update, once, and uses the
    // last value stored.
    if (birdEyeRequestPending) {
        spiritRaven_executeBirdEyeSprite(birdEyeRequestValue != 0);
        birdEyeRequestPending = 0;
    }
    // Must be taken before the updates below can move the raven, because the trigger tests use the
    // segment from here to the new position. The origin used without a model is harmless to them,
    // as they run only when there is a model.
    prevPos = model ? *getPosition() : Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    updateTgtPosDistSqr();
    Actor::update();
    updateInitialPerches();
    updatePerches();
    if (objId == kObjIdRaven) spiritRaven_update(this);
    if (model) {
        updateTextureSet();
        updateTriggers();
        updateTriggerBoxes();
    }
    Camera* cam = currCamera();
    // The idle time grows only while the camera follows this spirit; with any other target it
    // keeps its value.
    if (cam && cam->target == handle && gPadManager) {
        // The mask leaves out bits 0x0910, so those keys do not count as input and leave the idle
        // time running.
        const bool pressed = (gPadManager->getKeyDown(0) & 0xF6EF) != 0;
        const bool stick = std::fabs(gPadManager->getLStickDx(0)) > 0.01f || std::fabs(gPadManager->getLStickDy(0)) > 0.01f;
        if (pressed || stick) timeSincePadInput = 0.0f;
        else timeSincePadInput += game.frameTime;
    }
    if (anim != lastAnim) {
        lastAnim = anim;
        // Starts at this frame's time and not at 0, so the frame in which the animation changed is
        // already counted.
        timeInAnim = game.frameTime;
    } else {
        timeInAnim += game.frameTime;
    }
    return true;
}

bool Spirit::destroy() {
    Actor::destroy();
    // Each slot is nulled after its icon is handed back, so a second call finds nothing to remove.
    for (Icon*& icon : perchIcons) {
        if (icon) game.objManager.removeIcon(icon);
        icon = nullptr;
    }
    return true;
}

// Both targets hold plain handle pointers that getCenter follows, so they must be dropped when the
// object goes away.
bool Spirit::removeReference(ObjHandle* dying) {
    Actor::removeReference(dying);
    if (currZoomTarget.handle == dying) currZoomTarget.clear();
    if (prevZoomTarget.handle == dying) prevZoomTarget.clear();
    return true;
}

bool Spirit::setState(eRavenState s) { return spiritRaven_setState(this, s); }

bool Spirit::changePlayer1TextureSet(s32 set) {
    // Neither -1 nor the set already in use triggers a recall. With set 2 active, passing 2
    // returns false, while 3 is stored and raises the recall request.
    if (set == -1 || set == playerTextureSet) return false;
    playerTextureSet = static_cast<s8>(set);
    gSpiritFlight.recallRequest = 1;
    return true;
}

// ---- perches -------------------------------------------------------------------------------

void Spirit::resetPerches() {
    for (u16& w : perches) w = 9999;
    perchCnt = 0;
    activePerch = 255;
}

void Spirit::resetInitialPerches() {
    for (u16& w : initialPerches) w = 9999;
    initialPerchCnt = 0;
    activeInitialPerch = 255;
}

u16 Spirit::getActivePerch() const {
    // Tested before the lookup because this value is a marker and not an index into perches.
    if (activePerch == kSpiritActivePlayer) return kSpiritActivePlayer;
    // An index at or past the count gives 9999, so index 2 with two perches listed reads as none.
    return activePerch < perchCnt ? perches[activePerch] : 9999;
}

u16 Spirit::getActiveInitialPerch() const {
    return activeInitialPerch < initialPerchCnt ? initialPerches[activeInitialPerch] : 9999;
}

bool Spirit::atPerch(u32 i, float radius, float height) {
    const u16 w = getPerch(i);
    return w != 9999 && atWaypos(w, radius, height);
}

bool Spirit::atInitialPerch(u32 i, float radius, float height) {
    const u16 w = getInitialPerch(i);
    return w != 9999 && atWaypos(w, radius, height);
}

u32 spiritRaven_getPerchType(const Waypos* w) { return w ? static_cast<u32>(w->getPerchKind()) : 0; }

bool spiritRaven_checkDisabledSwitchPerch(const Waypos* w) {
    if (!w || w->getPerchKind() != 1) return false;
    const Mscobj* sw = nearestLevelObj(w->getPosition(), 816, 831, 3.0f, 3.0f);
    // Only a switch found nearby in a state other than 2 disables the perch; with no switch in
    // range it stays usable.
    return sw && spirit_levelObjState(sw) != 2;
}

bool spiritRaven_checkDisabledLadderPerch(const Waypos* w) {
    if (!w || w->getPerchKind() != 2) return false;
    // The tall, narrow cylinder matches a ladder object far above or below the perch, as long as
    // it lies within 1 unit sideways.
    const Mscobj* l = nearestLevelObj(w->getPosition(), 838, 838, 1.0f, 100.0f);
    return l && spirit_levelObjState(l) != 2;
}

bool Spirit::checkInitialPerch(u16 id) {
    const Waypos* w = waypos(id);
    Player* p = spirit_player();
    if (!w || !p || w->getType() != kWayposPerch) return false;
    // With visibility groups on, group 0 is refused, and any other group needs to be visible to
    // the player or to the raven; one of the two is enough.
    if (game.visibleGroups) {
        const u8 g = w->getVisibilityGroup();
        if (!g) return false;
        const u8(*t)[ObjManager::kVisibilityGroups] = game.objManager.visibleGroups;
        if (!t[ObjManager::kVisibleToPlayer][g] && !t[ObjManager::kVisibleToRaven][g]) return false;
    }
    const Point4d* pp = p->getPosition();
    if (std::fabs(w->getY() - pp->y) > game_tune.getData(401)) return false;
    const float dx = w->getX() - pp->x, dz = w->getZ() - pp->z;
    const float r = game_tune.getData(400);
    // Compares squares to spare a root. With a radius of 10, offsets of 6 and 8 give 100 against
    // 100, so a perch exactly on the edge still passes.
    if (dx * dx + dz * dz > r * r) return false;
    // These searches can walk the whole object list, so they come after the cheaper tests have
    // thinned out the candidates.
    return !spiritRaven_checkDisabledSwitchPerch(w) && !spiritRaven_checkDisabledLadderPerch(w);
}

bool Spirit::updateInitialPerches() {
    // Runs once in eight frames, such as frame 9, while updatePerches takes the one after it,
    // frame 10. In between, the list and its active index stay as they were.
    if ((game.frameCounter & 7) != 1) return true;
    resetInitialPerches();
    const u32 n = game.wayposManager.getPosCnt();
    // Ids are taken in ascending order, so once the list is full, perches with higher ids are left
    // out however near they are.
    for (u32 i = 0; i < n && initialPerchCnt < kSpiritMaxPerches; i++)
        if (checkInitialPerch(static_cast<u16>(i))) initialPerches[initialPerchCnt++] = static_cast<u16>(i);
    // The index is only meaningful for the list just rebuilt, so it has to be chosen again in the
    // same pass.
    activeInitialPerch = chooseActive(initialPerches, initialPerchCnt, false);
    return true;
}

bool Spirit::setCurrPerchWaypos(u16 id) {
    // Cleared before the id is checked, so 9999 or an unknown id leaves no destinations from the
    // previous perch.
    resetPerches();
    currPerch = id;
    if (id == 9999) return true;
    const Waypos* cur = waypos(id);
    if (!cur) return false;
    const u32 n = game.wayposManager.getPosCnt();
    for (u32 i = 0; i < n && perchCnt < kSpiritMaxPerches; i++) {
        if (i == id) continue;
        const Waypos* w = waypos(static_cast<u16>(i));
        if (!w || (w->getType() != kWayposPerch && w->getType() != kWayposLinkedPerch)) continue;
        // Only waypos linked from the current one are destinations; 9999 here means there is no
        // link to this id.
        if (cur->getNextWaypos(static_cast<u16>(i)) == 9999) continue;
        // Tested while the list is built and not in updatePerches, so a switch or ladder that
        // changes later takes effect at the next call of this method.
        if (spiritRaven_checkDisabledSwitchPerch(w) || spiritRaven_checkDisabledLadderPerch(w)) continue;
        perches[perchCnt++] = static_cast<u16>(i);
    }
    return true;
}

bool Spirit::updatePerches() {
    if ((game.frameCounter & 7) != 2) return true;
    // After setCurrPerchWaypos the index is 255 until this runs, so nothing is selected for up to
    // a few frames.
    activePerch = chooseActive(perches, perchCnt, true);
    return true;
}

// Picks the entry whose direction from the eye is closest to the view direction and returns its
// index, kSpiritActivePlayer or 255. Distance plays no part. Ties keep the earlier entry.
u32 Spirit::chooseActive(const u16* list, u32 count, bool offerPlayer) {
    Camera* cam = currCamera();
    // Without a camera the raven's own position and angle 0 stand in for the view.
    Point4d eye = cam ? *cam->getPosition() : *getPosition();
    float ref = 0.0f;
    if (cam) {
        const Point4d look = cam->lookAtPoint;
        ref = normAngle(msc_getAngle(&eye, &look));
    }
    u32 best = 255;
    float bestDiff = 0.0f;
    for (u32 i = 0; i < count; i++) {
        // Leaves out the perch the raven is already bound for; the initial list, which passes
        // false, keeps it.
        if (offerPlayer && list[i] == destWaypos) continue;
        Point4d at;
        if (!game.wayposManager.getPosition(list[i], &at)) continue;
        at.w = 1.0f;
        const float d = std::fabs(msc_getAngleDiff(ref, msc_getAngle(&eye, &at)));
        if (best == 255 || d < bestDiff) {
            best = i;
            bestDiff = d;
        }
    }
    Player* p = spirit_player();
    if (offerPlayer && game.levelManager.level != kLevelTraining1 && parent && p) {
        const float d = std::fabs(msc_getAngleDiff(ref, msc_getAngle(&eye, p->getPosition())));
        // The player competes by angle alone and skips the screen and collision tests below. If
        // the best perch is 0.3 radians off and the player 0.2, the player is returned.
        if (best == 255 || d < bestDiff) return kSpiritActivePlayer;
    }
    if (best == 255) return 255;
    Point4d at;
    game.wayposManager.getPosition(list[best], &at);
    at.w = 1.0f;
    if (!cam) return best;
    // Only the best candidate is tested. If it lies outside the central area the result is 255,
    // with no fallback to the next best.
    if (!msc_checkCenterOfScreen(&at, static_cast<unsigned>(game_tune.getData(421)),
                                 static_cast<unsigned>(game_tune.getData(422))))
        return 255;
    if (game.debug.perchCheckVisible && envBase::GetEnvironmentBase()) {
        // The collision ray ends 1 unit above the perch, and any hit on the way rejects it.
        CollideInput in{};
        in.start = eye;
        in.end = Point4d(at.x, at.y + 1.0f, at.z, 1.0f);
        in.options = 1;
        if (game.envCollisionManager.TestLongSegment(in)) return 255;
    }
    return best;
}

// ---- drawing -------------------------------------------------------------------------------

namespace {

struct BeamColour {
    u8 r, g, b, a;
};

BeamColour perchBeamColour(const Waypos* w) {
    // The perch kind outranks the story values, so a switch or ladder perch with a story still
    // gets this colour.
    if (w && w->getPerchKind() != 0) return {0x80, 0, 0, 0x80};
    if (w && (w->getStory0() > 0 || w->getStory1() > 0)) return {0x80, 0x80, 0, 0};
    return {0x80, 0x80, 0x80, 0};
}

}  // namespace

bool Spirit::drawIcon(const Point4d& at, bool selected) {
    // iconsUsed is the next free slot and moves on only after success, so icons go to markers in
    // drawing order, and markers past the limit get a beam but no icon.
    if (iconsUsed >= kSpiritMaxPerches) return false;
    Icon* icon = perchIcons[iconsUsed];
    if (!icon || !icon->model) return false;
    icon->flags &= ~Icon::kHidden;
    icon->setPosition(at.x, at.y, at.z);
    if (selected) {
        // A selected icon turns a little further at each draw, except while bit 0 of the state
        // flags is set; the others are turned to follow the camera.
        if (!(game.stateFlags & 1)) icon->rotate(0.0f, game_tune.getData(423), 0.0f);
    } else if (Camera* cam = currCamera()) {
        icon->setRotation(0.0f, cam->getLookDir() + kPi / 2.0f, 0.0f);
    }
    icon->model->update();
    iconsUsed++;
    return true;
}

bool Spirit::draw() {
    Shape::draw();
    // All icons are hidden first and drawIcon shows those it uses, so markers that are gone do not
    // linger. updateZoomTargetInfo also relies on this flag.
    for (Icon* icon : perchIcons)
        if (icon) icon->flags |= Icon::kHidden;
    iconsUsed = 0;
    Camera* cam = currCamera();
    Player* p = spirit_player();
    auto mark = [&](const Point4d& at, const BeamColour& c, bool selected, u32 beamFlag) {
        // The light beam of the marker, while the effects run.
        if (gSfxManager && !gSfxManager->paused) {
            sfxBirdBeam beam{};
            beam.position = at;
            beam.topWidth = 5.0f;
            beam.baseWidth = 40.0f;
            beam.extra = 0;
            beam.selected = selected ? 1 : 0;
            // Red goes into the lowest byte and alpha into the highest, so {0x80, 0, 0, 0x80}
            // becomes 0x80000080.
            beam.colour = u32{c.r} | u32{c.g} << 8 | u32{c.b} << 16 | u32{c.a} << 24;
            beam.single = static_cast<u8>(beamFlag);
            gSfxManager->drawBirdBeam(&beam);
        }
        drawIcon(at, selected);
    };
    // The perch view flag keeps this pass and the next apart, so initial perches and destinations
    // never compete for icons in one draw.
    if (cam && p && cam->target == p->handle && !(status & kSpiritStatusPerchView)) {
        for (u32 i = 0; i < initialPerchCnt; i++) {
            const Waypos* w = waypos(initialPerches[i]);
            if (!w) continue;
            const Point4d at(w->getX(), w->getY() + 0.5f, w->getZ(), 1.0f);
            mark(at, perchBeamColour(w), i == activeInitialPerch, 0);
        }
    }
    if (status & kSpiritStatusPerchView) {
        for (u32 i = 0; i < perchCnt; i++) {
            // The perch the raven is at gets no marker.
            if (atWaypos(perches[i], 1.0f, 1.0f)) continue;
            const Waypos* w = waypos(perches[i]);
            if (!w) continue;
            const Point4d at(w->getX(), w->getY() + 0.5f, w->getZ(), 1.0f);
            mark(at, perchBeamColour(w), i == activePerch, 0);
        }
        if (p && game.levelManager.level != kLevelTraining1) {
            const Point4d* pp = p->getPosition();
            // The marker sits 1 unit above the player's current height, so it follows a change in
            // that height.
            const Point4d at(pp->x, pp->y + p->getCurrHeight() + 1.0f, pp->z, 1.0f);
            mark(at, BeamColour{0x80, 0x80, 0x80, 0}, playerChosen(), 1);
        }
    }
    return true;
}

// ---- texture sets and triggers -----------------------------------------------------------

bool Spirit::updateTextureSet() {
    envBase* e = spirit_env();
    switch (state) {
    case kRavenAtPerch:
    case kRavenLooking:
        if (const Waypos* w = waypos(currPerch)) {
            // A set of the perch's own wins and returns without a trigger test. triggerFrame is
            // then not stamped, so updateTriggers does the test this frame.
            if (w->getTextureSet() != 0) {
                ravenTextureSet = static_cast<s8>(w->getTextureSet() & 0xFF);
                return true;
            }
        }
        [[fallthrough]];
    case kRavenFlyToPerch:
    case kRavenFlyToPlayer:
        // Fills in the environment's set only when none is known, so a set chosen by a trigger on
        // the way is kept.
        if (e && ravenTextureSet == -1) ravenTextureSet = static_cast<s8>(spirit_envTextureSet());
        if (e && e->GetType() == ENV_TYPE_Y && envBase::GetCollideBase()) {
            envYCollide* y = static_cast<envYCollide*>(envBase::GetCollideBase());
            const Vector4d from(prevPos.x, prevPos.y, prevPos.z, 1.0f);
            const Point4d* c = getPosition();
            const Vector4d to(c->x, c->y, c->z, 1.0f);
            // The callback may replace ravenTextureSet during this call, which is why the default
            // is filled in first.
            y->GetTriggerManager()->TestTriggers(&from, &to, spirit_envTriggerCallback,
                                                 static_cast<unsigned int>(reinterpret_cast<uintptr_t>(this)), 0, false);
            triggerFrame = static_cast<u8>(game.frameCounter);
        }
        return true;
    case kRavenRecalled:
    case kRavenSwooping:
    case kRavenOnPlayer:
    case kRavenFollowing:
    case kRavenBringItem:
        // In these states the raven takes the environment's set afresh each frame, replacing what
        // a trigger chose earlier.
        if (e) ravenTextureSet = static_cast<s8>(spirit_envTextureSet());
        return true;
    default: ravenTextureSet = -1; return true;
    }
}

bool Spirit::updateTriggers() {
    // The stamp holds the low byte of the frame counter. If updateTextureSet has already tested
    // this frame's segment, a second test would report the same hits again.
    if (triggerFrame == static_cast<u8>(game.frameCounter)) return true;
    envBase* e = spirit_env();
    if (!e || e->GetType() != ENV_TYPE_Y || !envBase::GetCollideBase()) return true;
    envYCollide* y = static_cast<envYCollide*>(envBase::GetCollideBase());
    const Vector4d from(prevPos.x, prevPos.y, prevPos.z, 1.0f);
    const Point4d* c = getPosition();
    const Vector4d to(c->x, c->y, c->z, 1.0f);
    y->GetTriggerManager()->TestTriggers(&from, &to, spirit_envTriggerCallback,
                                         static_cast<unsigned int>(reinterpret_cast<uintptr_t>(this)), 0, false);
    triggerFrame = static_cast<u8>(game.frameCounter);
    return true;
}

namespace {

u32 triggerWord(const envTrigger* t, int index) {
    u32 v;
    // Copies the bytes because the data need not be aligned for a u32. The index counts words, so
    // word 6 starts at byte 24.
    std::memcpy(&v, t->data + 4 * index, sizeof v);
    return v;
}

float geomF(const envTrigger* t, int at) {
    float v;
    std::memcpy(&v, t->geometry + at, sizeof v);
    return v;
}

}  // namespace

bool Spirit::isTriggerBoxCurrent(const envTrigger* t) const {
    for (envTrigger* b : triggerBoxes)
        if (b == t) return true;
    return false;
}

bool Spirit::addTriggerBox(envTrigger* t) {
    for (envTrigger*& b : triggerBoxes) {
        // Takes the first free slot, as updateTriggerBoxes can empty slots in the middle of the
        // array.
        if (!b) {
            b = t;
            return true;
        }
    }
    Printf("Spirit::addTriggerBox-spirit is inside too many triggers (max is %i)\n",
                      static_cast<int>(kSpiritMaxTriggerBoxes));
    return false;
}

void Spirit::resetTriggerBoxes() {
    for (envTrigger*& b : triggerBoxes) b = nullptr;
}

bool Spirit::updateTriggerBoxes() {
    const Point4d* p = getPosition();
    const float pc[3] = {p->x, p->y, p->z};
    for (envTrigger*& b : triggerBoxes) {
        if (!b) continue;
        bool inside = b->shape == kTriggerAABox;
        // The lower corner is at bytes 0, 4 and 8 and the upper one at 16, 20 and 24. A point
        // exactly on a face counts as inside.
        for (int a = 0; a < 3 && inside; a++) inside = geomF(b, 4 * a) <= pc[a] && pc[a] <= geomF(b, 16 + 4 * a);
        // Freeing the slot lets the same trigger act again when the raven next enters it.
        if (!inside) b = nullptr;
    }
    return true;
}

bool spirit_envTriggerCallback(envTriggerHitInfo* hit, u32 raven) {
    Spirit* s = reinterpret_cast<Spirit*>(static_cast<uintptr_t>(raven));
    if (!s || !hit || !hit->trigger) return true;
    envTrigger* t = hit->trigger;
    if (t->kind == 1) {
        // Only entering changes the set; leaving the trigger keeps it.
        if (hit->entering) s->ravenTextureSet = static_cast<s8>(triggerWord(t, 0));
    } else if (t->kind == 35 && t->shape == kTriggerAABox && gSceneManager) {
        // A box already on the list has been handled, so it acts once per stay and not at every
        // hit.
        if (s->isTriggerBoxCurrent(t)) return true;
        // With all slots taken the trigger is ignored, since it could not be remembered and would
        // fire again at each hit.
        if (!s->addTriggerBox(t)) return true;
        const bool perchState = s->state == kRavenFlyToPerch || s->state == kRavenAtPerch || s->state == kRavenLooking;
        // The state is checked only when the box is added, so a raven that enters in another state
        // and then perches inside does not set it off.
        if (perchState && (triggerWord(t, 6) & 2))
            gSceneManager->processEnemyVisibilityTrigger(reinterpret_cast<const EnemyVisibilityTriggerData*>(t));
    }
    return true;
}

// ---- zoom targets --------------------------------------------------------------------------

bool SpiritZoomTarget::getCenter(Point4d* out) const {
    if (handle && handle->obj && handle->obj->is3D()) {
        Obj3D* o = static_cast<Obj3D*>(handle->obj);
        // An object without a model fails here and does not fall through to the icon.
        if (!o->model) return false;
        *out = *o->getPosition();
        out->w = 1.0f;
        // Relies on the order of the class values: kObjNpc and those above it are aimed at 1.5
        // units above their position.
        if (o->objClass >= kObjNpc) {
            out->y += 1.5f;
        } else if (o->objClass == kObjMscobj) {
            EngModel* m = o->getEngModel();
            const modModelResources* r = m ? m->model.GetResources() : nullptr;
            if (m && r && !(m->getModelFlags() & 0x2)) {
                // Moves the point from the object's origin to the middle of its bounds: a model
                // reaching from y 0 to 4 is aimed at 2 units up.
                out->x += (r->boundsMin.x + r->boundsMax.x) * 0.5f;
                out->y += (r->boundsMin.y + r->boundsMax.y) * 0.5f;
                out->z += (r->boundsMin.z + r->boundsMax.z) * 0.5f;
            }
        }
        return true;
    }
    if (icon && icon->model) {
        *out = *icon->model->getPosition();
        out->w = 1.0f;
        return true;
    }
    return false;
}

bool Spirit::isZoomTarget(_Obj* o) const {
    if (!o) return false;
    const u32 id = o->objId;
    if (o->objClass == kObjNpc || o->objClass == kObjAmbient) {
        if (id == 8 || id == 31 || id == 32 || id == 34 || id == 35) return false;
        // Living targets drop out once their hit points reach 0.
        return static_cast<Obj3D*>(o)->life.hitPoints > 0.0f;
    }
    if (id == 836 || id == 450) return true;
    return o->objClass == kObjMscobj && (id == 800 || id == 803 || id == 804 || id == 805);
}

bool Spirit::addZoomTargetInfo(const SpiritZoomTarget& t) {
    if (zoomTargetCnt >= kSpiritMaxZoomTargets) return false;
    SpiritZoomEntry& e = zoomTargets[zoomTargetCnt++];
    e.target = t;
    // Zeroed first because the early returns below leave the entry listed without a screen
    // position. The result is false only when the list is full.
    e.screenX = e.screenY = e.depth = 0;
    Point4d c;
    Camera* cam = currCamera();
    if (!t.getCenter(&c) || !cam) return true;
    const Point4d q = c * cam->engCamera.worldToScreen;
    // Guards the divisions by w below.
    if (q.w == 0.0f) return true;
    const Point4d v = c * cam->engCamera.worldToCamera;
    // Beyond the fog's far distance a target is listed but never chosen.
    if (std::fabs(v.z) > EngModel::getFog()->farDistance) return true;
    // Screen positions are kept in sixteenths, so 320.5 is stored as 5128; the cast drops any
    // finer fraction.
    e.screenX = static_cast<s32>(q.x / q.w * 16.0f);
    e.screenY = static_cast<s32>(q.y / q.w * 16.0f);
    e.depth = static_cast<s32>(q.z / q.w);
    return true;
}

bool Spirit::updateZoomTargetInfo() {
    // Emptied before the early returns, so in combat view with the player on alert, or without a
    // camera, there are no targets at all.
    zoomTargetCnt = 0;
    for (SpiritZoomEntry& e : zoomTargets) e.target.clear();
    Player* p = spirit_player();
    if (gSpiritSettings.combatView && p && p->alertState != kAlertNone) return true;
    if (!currCamera()) return true;
    // Objects are added before icons, so in a crowded scene the perch markers are the first to
    // miss out.
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        if (!isZoomTarget(h->obj)) continue;
        addZoomTargetInfo(SpiritZoomTarget{h, nullptr});
    }
    for (Icon* icon : perchIcons)
        if (icon && icon->model && !(icon->flags & Icon::kHidden)) addZoomTargetInfo(SpiritZoomTarget{nullptr, icon});
    return true;
}

bool spiritRaven_checkBringItemToVuduve(Spirit* s) {
    if (!s || !s->target || !s->target->obj || !s->target->obj->is3D()) return false;
    return mscai_obj3dIsPickup(static_cast<Obj3D*>(s->target->obj));
}

bool spiritRaven_isOnVuduve(Spirit* s) { return s && s->state == kRavenOnPlayer; }
bool spiritRaven_isTryingToLand(Spirit* s) { return s && s->state == kRavenFlyToPlayer; }

// Looking around counts as being at the perch, and a missing spirit gives false.
bool isRavenAtPerch() {
    Spirit* s = spirit_get();
    return s && (s->state == kRavenAtPerch || s->state == kRavenLooking);
}

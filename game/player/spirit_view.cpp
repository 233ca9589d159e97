// The raven's view: the view button, the hand-over of control between the
// player and the raven, the camera switches with their fades and texture-set
// loads, the look thread, the bird's-eye view and the lock-on zoom.
#include <cmath>
#include <cstring>

#include "camera/camera.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "obj/engObjBase.h"
#include "collis/collision.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "env/envBase.h"
#include "env/envYEnvironment.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/scene.h"
#include "npc/npc.h"
#include "obj/path.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/spirit_internal.h"
#include "player/vuduve_env.h"
#include "sound/sound.h"
#include "sprite/fader.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"

namespace {

// Hands the camera, the pad control and the loaded texture set back and forth between the player
// and the raven. When the two need different texture sets, a switch first fades to black, and a
// fader callback loads the other set and finishes the change; otherwise it happens at once. The
// look thread then turns the raven, zooms on nearby objects and leaves the view on a button press.
// playerTextureSet and ravenTextureSet decide on the fade, while fadingToLook and fadeBackPending
// mark one that is under way.
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;
constexpr u32 kViewButton = 16;

int msgParam(const void* p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

float envFocal() {
    float f = 0.0f;
    if (envBase* e = spirit_env()) e->Message(ENV_MSG_GET_FOCAL_TARGET, msgParam(&f));
    return f;
}

void setEnvFocal(float f) {
    if (envBase* e = spirit_env()) e->Message(ENV_MSG_SET_FOCAL, msgParam(&f));
}

Camera* cam() { return game.cameraManager.getCurrCamera(); }

// Returns false when there is no fader, and then the callback never runs. The callers take that as
// the signal to switch without a fade.
bool fade(int frames, bool toBlack, FaderCallback cb) {
    Fader* f = game.levelManager.getFader();
    if (!f) return false;
    IColorVector clear{0, 0, 0, 0}, black{0, 0, 0, 128};
    if (toBlack) f->Start(clear, black, frames, cb, 0);
    else f->Start(black, clear, frames, cb, 0);
    return true;
}

float normAngle(float a) {
    a = std::fmod(a, kTwoPi);
    return a < 0.0f ? a + kTwoPi : a;
}

bool inStory() {
    Camera* c = cam();
    return c && c->mode == kCamStory;
}

}  // namespace

// The value -1 stands for an unknown set, and then no fade is asked for. Sets 2 and 3 need one; 2
// and 2, or 2 and -1, do not.
bool needFadeToSpiritView(const Spirit* s) {
    return s && s->playerTextureSet != s->ravenTextureSet && s->playerTextureSet != -1 && s->ravenTextureSet != -1;
}

bool spiritRaven_playerInDifferentTextureSet(const Spirit* s) { return needFadeToSpiritView(s); }

// ---- to the raven ---------------------------------------------------------------------------

bool spiritRaven_activateFollowCam(Spirit* s) {
    (void)s;
    // The bird's-eye view ends first, which restores the focal length and makes the raven visible
    // before the camera follows it.
    spiritRaven_requestBirdEye(false);
    Spirit* r = spirit_get();
    Camera* c = cam();
    if (!r || !c) return false;
    c->setTarget(r->handle);
    c->setMode(kCamFollow, true);
    return true;
}

void spiritRaven_toRavenFollowCamPhase1(FaderEvent e, unsigned int) {
    Spirit* s = spirit_get();
    if (e != FADER_FINISHED || !s) return;
    envBase* env = spirit_env();
    if (!env || s->ravenTextureSet == -1) return;
    // The load happens while the screen is black, and only then does the picture fade in and the
    // camera change.
    env->Message(ENV_MSG_LOAD_TEXTURE_SET_WAIT, s->ravenTextureSet);
    fade(20, false, nullptr);
    spiritRaven_activateFollowCam(s);
}

bool spiritRaven_cutToRavenFollowCamera(Spirit* s) {
    if (!spirit_get()) return false;
    // The environment's current set belongs to the player only while the camera is still on the
    // player, so it has to be noted before the switch.
    if (spirit_cameraOnPlayer() && spirit_env()) s->playerTextureSet = static_cast<s8>(spirit_envTextureSet());
    if (needFadeToSpiritView(s) && fade(20, true, spiritRaven_toRavenFollowCamPhase1)) return true;
    return spiritRaven_activateFollowCam(s);
}

void spiritRaven_toRavenLookCamPhase1(FaderEvent e, unsigned int) {
    Spirit* s = spirit_get();
    if (e == FADER_FINISHED && s && spirit_env() && s->ravenTextureSet != -1) {
        spirit_env()->Message(ENV_MSG_LOAD_TEXTURE_SET_WAIT, s->ravenTextureSet);
        fade(20, false, nullptr);
        if (Camera* c = cam()) {
            const Point4d* p = s->getPosition();
            c->setLookTargetPosition(p->x, p->y + 0.4f, p->z);
        }
        // The raven is lined up with its perch while the screen is still dark, so the view opens
        // in the waypoint's direction and pitch.
        if (const Waypos* w = game.wayposManager.getWaypos(s->currPerch)) {
            s->setFacing(w->getFacing());
            s->lookYaw = w->getFacing();
            s->lookPitch = w->getPitch();
        }
        // The callback does not start the look itself; spiritRaven_update turns this flag into the
        // look signal.
        s->lookRequest = 1;
        spiritRaven_executeBirdEyeSprite(true);
        s->birdEyeRequestPending = 0;
    }
    // Cleared on any fader event, even when nothing was loaded. While it is set, recalls by key
    // and flights to an initial perch are held back.
    gSpiritFlight.fadingToLook = 0;
}

bool spiritRaven_startTransitionToLookCam(Spirit* s) {
    // The set actually loaded is compared as well, so no fade is spent when the raven's textures
    // are already in place.
    if (spirit_env() && spirit_get() && needFadeToSpiritView(s) && spirit_envTextureSet() != s->ravenTextureSet &&
        fade(6, true, spiritRaven_toRavenLookCamPhase1)) {
        gSpiritFlight.fadingToLook = 1;
        return true;
    }
    s->lookRequest = 1;
    return true;
}

// ---- back to the player ---------------------------------------------------------------------

bool spirit_backToNormalCamera() {
    Camera* c = cam();
    if (!c || c->mode == kCamWaypos) return false;
    spiritRaven_requestBirdEye(false);
    Player* p = spirit_player();
    if (!p) return false;
    // Read before the target changes. Follow mode is reset only when the camera really comes from
    // elsewhere, so a camera already on the player keeps its position.
    const bool wasPlayer = c->target == p->handle;
    c->setTarget(p->handle);
    if (p->moveMode == kMoveWall || p->moveMode == kMoveRoof) {
        c->requestStealthMode();
    } else if (!wasPlayer) {
        c->setMode(kCamFollow, true);
        c->resetFollowMode();
    }
    return true;
}

bool spiritRaven_activateVuduveCam(Spirit* s) {
    Player* p = spirit_player();
    _Thread* pt = p ? p->path.currThread : nullptr;
    // Thread 56 is the player's bow aiming, still running from before the switch. Aiming, the bow
    // camera and its dead zone are then taken up again in place of the normal camera.
    if (p && pt && pt->threadId == 56) {
        p->status |= kPlayerStatusAiming;
        if (Camera* c = cam()) {
            c->setTarget(p->handle);
            c->setMode(kCamBow, false);
        }
        if (gPadManager) gPadManager->setStickDeadZone(0, game_tune.getData(142));
    } else {
        spirit_backToNormalCamera();
    }
    // The look ends here for the raven too. Its trigger is registered again so the view can be
    // opened once more from the same perch.
    if (s && s->state == kRavenLooking) {
        mscai_actorEndLook(s);
        s->path.addTrigger(kSignalRavenLook, spiritRavenTrigger_Look, 0);
        spiritRaven_setState(s, kRavenAtPerch);
    }
    // Has to come after the camera mode is set, because the focal length to restore depends on
    // whether the bow camera is active.
    spiritRaven_requestBirdEye(false);
    return true;
}

void spiritRaven_toVuduveCamPhase1(FaderEvent e, unsigned int) {
    Spirit* s = spirit_get();
    if (e != FADER_FINISHED || !s) return;
    if (spirit_env() && s->playerTextureSet != -1) {
        spirit_env()->Message(ENV_MSG_LOAD_TEXTURE_SET_WAIT, s->playerTextureSet);
        fade(20, false, nullptr);
        spiritRaven_activateVuduveCam(s);
    }
    s->fadeBackPending = 0;
}

bool spiritRaven_backToVuduveCamera(Spirit* s) {
    Camera* c = cam();
    // A waypoint camera is left alone. So is a camera already on the player when the raven camera
    // setting is on.
    if (c && c->mode == kCamWaypos) return false;
    if (gSpiritSettings.ravenCamera && spirit_cameraOnPlayer()) return false;
    // The pending flag keeps a second fade from starting on top of the first. The fade to black
    // has zero frames, so only the return to the picture is gradual.
    if (spirit_env() && s && spirit_get() && needFadeToSpiritView(s) && !s->fadeBackPending &&
        spirit_envTextureSet() != s->playerTextureSet && fade(0, true, spiritRaven_toVuduveCamPhase1)) {
        s->fadeBackPending = 1;
        return true;
    }
    return spiritRaven_activateVuduveCam(s);
}

// ---- bird's-eye view ------------------------------------------------------------------------

bool spiritRaven_executeBirdEyeSprite(bool on) {
    if (!spirit_get()) return false;
    game.sfxManager.birdEyeActive = on ? 1 : 0;
    return true;
}

bool spiritRaven_requestBirdEye(bool on) {
    Spirit* s = spirit_get();
    if (!s) return false;
    float f;
    if (on) {
        // The player's focal length is saved only when the view is not yet active. A repeated
        // request would otherwise store the raven's own value and lose the one to go back to.
        if (!game.sfxManager.birdEyeActive) {
            envBase* e = spirit_env();
            if (e && e->GetType() == ENV_TYPE_Y) s->savedFocalLength = envFocal();
        }
        f = s->ravenFocalLength;
        s->status |= kStatusNotDrawn;
        if (gSoundManager) gSoundManager->setReverb(sndReverbCategory{}, game.reverbTypes[0], game.reverbDepths[0], 24);
    } else {
        Camera* c = cam();
        // The bow camera has its own focal length in slot 37; any other camera gets the saved one.
        f = c && c->mode == kCamBow ? game_tune.getData(37) : s->savedFocalLength;
        s->status &= ~kStatusNotDrawn;
        if (gSoundManager) gSoundManager->setReverb(sndReverbCategory{}, game.reverbTypes[1], game.reverbDepths[1], 24);
    }
    if (gRenderEnv && gRenderEnv->camera) {
        // The render camera and the environment each hold a focal value, so both are set together,
        // and Build follows the change to the screen distance.
        gRenderEnv->camera->screenDistance = f;
        gRenderEnv->camera->Build(0);
        setEnvFocal(f);
    }
    s->requestBirdEyeSprite(on);
    return true;
}

// ---- view button and control ----------------------------------------------------------------

bool spiritRaven_updateViewButton(Spirit* s) {
    if (s->state != kRavenFlyToPerch && s->state != kRavenAtPerch) return false;
    if (!mscai_isButtonPressed(0, kViewButton, false)) return false;
    Player* p = spirit_player();
    // A press during the flight skips the rest of it. The raven is set two units behind the perch
    // and one above it, and the landing thread starts; for a facing of 0 the offset is (0, 1, -2).
    if (s->state == kRavenFlyToPerch && s->anim != kRavenAnimLand) {
        const Waypos* w = game.wayposManager.getWaypos(s->destWaypos);
        if (!w) return false;
        // The flight threads must be gone first, or they would go on changing the target and
        // waypoints set below.
        s->path.killAllThreads();
        s->currWaypos = s->destWaypos;
        s->setCurrPerchWaypos(s->destWaypos);
        s->setTargetPos(w->getX(), w->getY(), w->getZ());
        s->setFacing(w->getFacing());
        s->targetPos.w = w->getFacing();
        const float back = w->getFacing() + kPi;
        s->setPosition(w->getX() + 2.0f * std::sin(back), w->getY() + 1.0f, w->getZ() + 2.0f * std::cos(back));
        s->path.spawnThread(spiritRavenThread_Land, 1);
        return true;
    }
    Camera* c = cam();
    if (p && c && c->target == p->handle) {
        _Thread* rt = s->path.currThread;
        if (!vuduve_canChangeToBirdCamera(p) || s->recallArmed || (rt && rt->threadId == 18)) return false;
        // In the perch flight this point is reached only during the landing animation, where the
        // camera just follows; a raven already perched goes to the look view.
        if (s->state == kRavenFlyToPerch) spiritRaven_cutToRavenFollowCamera(s);
        else spiritRaven_startTransitionToLookCam(s);
        spirit_clearKeyHistory();
        if (!(p->status & kPlayerStatusNoControl)) p->setControl(false);
        // When a fade is needed the camera stays put until the callback has loaded the textures.
        // The bow camera is left for the look thread to change.
        if (!needFadeToSpiritView(s) && c->mode != kCamBow) c->setTarget(s->handle);
        if (p->status & kPlayerStatusAiming) {
            _Thread* pt = p->path.currThread;
            // The aiming bit survives only while the bow thread runs, since only then can aiming
            // be taken up again later.
            if (!pt || pt->threadId != 56) p->status &= ~kPlayerStatusAiming;
            if (gPadManager) gPadManager->setStickDeadZone(0, game_tune.getData(506));
        }
        return true;
    }
    spiritRaven_backToVuduveCamera(s);
    spirit_clearKeyHistory();
    return true;
}

bool spiritRaven_updatePlayerControl(Spirit* s) {
    (void)s;
    if (Game::IventoryMenuActive) return false;
    Player* p = spirit_player();
    if (!p) return false;
    const bool onPlayer = spirit_cameraOnPlayer();
    const bool has = !(p->status & kPlayerStatusNoControl);
    // With the combat view on and the player alert, control may be given back but is not taken
    // away, so the player can fight while the camera is on the raven.
    if (gSpiritSettings.combatView && p->alertState != kAlertNone) {
        if (onPlayer && !has && (p->status & kPlayerStatusNoControl)) p->setControl(true);
        return true;
    }
    // Control changes only on a change: taking it kills the player's threads.
    if (onPlayer && !has) p->setControl(true);
    else if (!onPlayer && has) p->setControl(false);
    return true;
}

// ---- look thread ----------------------------------------------------------------------------

bool spiritRaven_checkGotoActivePerch(Spirit* s) {
    if (!(s->status & kSpiritStatusPerchView)) return false;
    if (inStory() && s->state == kRavenLooking) return false;
    if (!spirit_birdKeyPressed()) return false;
    if (s->playerChosen()) return false;
    const u16 goal = s->getActivePerch();
    if (goal == 9999 || s->atWaypos(goal, 1.0f, 100.0f)) return false;
    const Waypos* cur = game.wayposManager.getWaypos(s->currPerch);
    // A goal linked directly to the current perch needs no path search: both waypoints are set to
    // it and the flight has one leg.
    if (cur && cur->getNextWaypos(goal) == goal) {
        s->currWaypos = s->destWaypos = goal;
        return true;
    }
    const u16 start = s->getPathStartWaypos(goal, kWayposPerchPathStart);
    // Without a path the raven flies straight to the goal, but not when it is already within the
    // cylinder of 8 around it.
    if (start == 9999) {
        Point4d g;
        if (game.wayposManager.getPosition(goal, &g)) {
            g.w = 1.0f;
            if (msc_checkCylinderVolume(&g, s->getPosition(), 8.0f, 1000000.0f)) return false;
        }
    }
    s->currWaypos = start == 9999 ? goal : start;
    s->destWaypos = goal;
    return true;
}

void spiritRavenThread_Look() {
    _Thread* t = g_curr_thread;
    Spirit* s = spirit_threadRaven();
    if (!s) return;
    Camera* c = cam();
    if (t->step == 0) {
        spiritRaven_setState(s, kRavenLooking);
        if (c) c->setTarget(s->handle);
        const Waypos* w = game.wayposManager.getWaypos(s->currPerch);
        // The story camera opens only on a perch that has one and only just after a landing. The
        // animation must be read before it is set to perched below, and storyPerch is used up so
        // that later looks are normal.
        if (c && w && w->getStory0() > 0 && (s->anim == kRavenAnimLand || s->storyPerch))
            c->initStoryMode(w->getStory1(), w->getStory0());
        else if (c)
            c->setMode(kCamLook, false);
        s->storyPerch = 0;
        spiritRaven_requestBirdEye(true);
        if (!spiritRaven_setAnim(s, kRavenAnimPerched, true)) {
            t->terminate();
            return;
        }
        s->lookYaw = s->getFacing();
        // After a flight the view starts along the waypoint's facing, level and with no zoom
        // target. Without a move in between, the last view is taken up again, and snapZoom makes
        // the zoom jump straight to its old target.
        if (s->moved) {
            if (w) s->setFacing(w->getFacing());
            s->lookYaw = s->getFacing();
            s->lookPitch = 0.0f;
            s->currZoomTarget.clear();
        } else if (s->currZoomTarget.isSet()) {
            s->snapZoom = 1;
            s->zoomToObject();
        }
        s->moved = 0;
        s->status |= kSpiritStatusPerchView;
        t->step = 1;
        return;
    }
    if (t->step == 1) {
        if (Game::fPlayer1ShowInGameHints && game.levelManager.level != kLevelTraining1 && !inStory())
            game.levelManager.postTextMessage(13, 0.25f);
        t->step = 2;
        return;
    }
    if (!Game::IventoryMenuActive) {
        mscai_actorUpdateLookDir(s);
        s->setFacing(s->lookYaw);
    }
    // A story view cannot be left with the button. Otherwise the trigger is registered again, and
    // the key history is cleared so the same press does not open the view at once.
    if (mscai_isButtonPressed(0, kViewButton, false) && !inStory()) {
        mscai_actorEndLook(s);
        s->path.addTrigger(kSignalRavenLook, spiritRavenTrigger_Look, 0);
        spiritRaven_backToVuduveCamera(s);
        spirit_clearKeyHistory();
        t->terminate();
        return;
    }
    if (spiritRaven_checkGotoActivePerch(s)) {
        mscai_actorEndLook(s);
        // The flight thread replaces this one and uses the waypoints the check has just set. The
        // zoom target belonged to the old perch.
        s->currZoomTarget.clear();
        t->reset(spiritRavenThread_FlyToWaypos);
        return;
    }
    s->status |= kStatusNotDrawn;
    s->updateZoomTargetInfo();
    s->zoomToObject();
    // Stops at 255 so it cannot wrap round and restart the aiming; zoomToObject gives full weight
    // from 20 on.
    if (s->lookFrames < 255) s->lookFrames++;
}

// ---- zoom -----------------------------------------------------------------------------------

bool Spirit::zoomToObject() {
    Camera* c = cam();
    if (!spirit_env() || !c || c->target != handle) return false;
    constexpr float kFrame = 1.0f / 60.0f;
    // Moving the stick lets go of the target. It is remembered as the previous one so the search
    // below does not grab it again straight away.
    if (timeSincePadInput < kFrame && currZoomTarget.isSet()) {
        prevZoomTarget = currZoomTarget;
        currZoomTarget.clear();
    }
    if (inStory()) currZoomTarget.clear();
    bool follow = currZoomTarget.isSet();
    if (follow) prevZoomTarget.clear();
    if (!follow && timeSincePadInput > kFrame) {
        // Half the width and height of the window around the screen centre in which targets are
        // accepted. Screen positions are scaled by 16: with slot 408 at 200, x must lie between
        // 1948 * 16 = 31168 and 2148 * 16 = 34368.
        const s32 w = static_cast<s32>(game_tune.getData(408)) / 2, h = static_cast<s32>(game_tune.getData(409)) / 2;
        s32 best = -1, bestDx = 0;
        for (u32 i = 0; i < zoomTargetCnt; i++) {
            const SpiritZoomEntry& e = zoomTargets[i];
            if (e.target.isEquivalent(prevZoomTarget)) continue;
            if (e.screenX < (2048 - w) * 16 || e.screenX > (2048 + w) * 16) continue;
            if (e.screenY < (2064 - h) * 16 || e.screenY > (2064 + h) * 16) continue;
            if (e.depth < 0) continue;
            const s32 dx = std::abs(e.screenX - 32768);
            // The target nearest to the centre line wins, and on a tie the earlier entry. Testing
            // this before the collision ray spares the ray for entries that could not win.
            if (best >= 0 && dx >= bestDx) continue;
            Point4d centre;
            if (!e.target.getCenter(&centre)) continue;
            const Point4d* eye = c->getPosition();
            CollideInput in{};
            in.start = *eye;
            // The ray stops at 95 percent of the way, so geometry right at the target does not
            // count as blocking the view of it.
            in.end = Point4d(eye->x + 0.95f * (centre.x - eye->x), eye->y + 0.95f * (centre.y - eye->y),
                             eye->z + 0.95f * (centre.z - eye->z), 1.0f);
            in.options = 1;
            if (envBase::GetEnvironmentBase() && game.envCollisionManager.TestLongSegment(in)) continue;
            best = static_cast<s32>(i);
            bestDx = dx;
        }
        if (best >= 0) {
            currZoomTarget = zoomTargets[best].target;
            follow = true;
        }
    }
    float f = envFocal();
    const float base = ravenFocalLength, zoom = game_tune.getData(410);
    Point4d centre;
    const bool known = follow && currZoomTarget.getCenter(&centre);
    float goal = zoom;
    if (!follow) {
        // Without a target the zoom closes 15 percent of the gap per call: from 500 with a base of
        // 400 it goes to 485. Once within 0.1 of the base, the previous target may be chosen
        // again.
        f += (base - f) * 0.15f;
        if (f <= base + 0.1f) prevZoomTarget.clear();
    } else {
        if (known) {
            const Point4d* p = getPosition();
            const float dx = centre.x - p->x, dy = centre.y - p->y, dz = centre.z - p->z, dw = centre.w - p->w;
            // Distance sets the strength of the zoom, from the base at 0 to the full value at 30
            // units or more; at 15 units it is halfway between.
            float k = std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw) / 30.0f;
            k = k < 0.0f ? 0.0f : k > 1.0f ? 1.0f : k;
            goal = base + (zoom - base) * k;
        }
        if (snapZoom) {
            f = goal;
            snapZoom = 0;
        } else {
            f += (goal - f) * 0.04f;
        }
    }
    setEnvFocal(f);
    if (!follow || !known) return true;
    const Point4d* p = getPosition();
    Point4d aim = centre;
    if (lookFrames >= 4) {
        // The pull toward the target grows over 20 frames and with the progress of the zoom. At
        // frame 10 with the focal length at 300 of 400 it is 0.5 * 0.75 = 0.375 of the remaining
        // angle.
        float k = static_cast<float>(lookFrames) / 20.0f;
        k = (k > 1.0f ? 1.0f : k) * (goal != 0.0f ? f / goal : 1.0f);
        // Each turns the shorter way round toward the target: the signed
        // difference is negative when the target lies to the left (the
        // larger angle), so it is taken away.
        const float yaw0 = c->getLookDir();
        const float yaw = normAngle(yaw0 - k * msc_getSignedAngleDiff(yaw0, msc_getAngle(p, &aim)));
        const float pitch0 = msc_getPitch(c->getPosition(), &c->lookAtPoint);
        const float pitch = normAngle(pitch0 - k * msc_getSignedAngleDiff(pitch0, msc_getPitch(p, &aim)));
        lookYaw = yaw;
        lookPitch = pitch;
        setFacing(yaw);
    } else {
        // During the first frames the view is set directly instead of eased. A target almost
        // straight above or below gives no usable direction, so the view goes to a point one unit
        // above the player's height instead.
        if (std::fabs(aim.x - p->x) < 0.5f && std::fabs(aim.z - p->z) < 0.5f) {
            if (Player* pl = spirit_player()) {
                const Point4d* pp = pl->getPosition();
                aim = Point4d(pp->x, pp->y + pl->getCurrHeight() + 1.0f, pp->z, 1.0f);
            }
        }
        lookYaw = std::atan2(aim.x - p->x, aim.z - p->z);
        lookPitch = msc_getPitch(p, &aim);
        setFacing(lookYaw);
    }
    return true;
}

// ---- ending the view from outside -----------------------------------------------------------

bool spiritRaven_endCameraOnSpirit(Spirit* s) {
    if (!s) return false;
    if (s->state != kRavenLooking) return spiritRaven_backToVuduveCamera(s);
    // A story view is not broken off from outside; the caller gets false and nothing changes.
    if (inStory()) return false;
    spiritRaven_backToVuduveCamera(s);
    s->path.killAllThreads();
    // When the return needs a fade, spiritRaven_activateVuduveCam runs only later, so the state
    // and visibility are put right here without waiting for it. The triggers follow so the raven
    // can again be recalled, sent on or looked through.
    spiritRaven_setState(s, kRavenAtPerch);
    s->status &= ~kStatusNotDrawn;
    s->path.addTrigger(kSignalRavenRecall, spiritRavenTrigger_Recall, 0);
    s->path.addTrigger(kSignalActivate, spiritRavenTrigger_FlyToWaypos, 0);
    s->path.addTrigger(kSignalRavenLook, spiritRavenTrigger_Look, 0);
    return true;
}

bool spiritRaven_vudHitDuringCameraOnSpirit(Spirit* s) { return spiritRaven_endCameraOnSpirit(s); }

bool training_ravenBackToVuduveCamera() {
    Spirit* s = spirit_get();
    if (!s) return false;
    spiritRaven_backToVuduveCamera(s);
    s->path.addTrigger(kSignalRavenLook, spiritRavenTrigger_Look, 0);
    return true;
}

// The camera record, the mode table and mode switching, the per-frame blend,
// the manager, and shake and wobble.
#include "camera/camera.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "camera/camsupport.h"
#include "collis/collider.h"
#include "collis/msc.h"
#include "collis/render.h"
#include "debug/menu.h"
#include "eng/engUtil.h"
#include "env/envBase.h"
#include "camera/cam_story.h"
#include "shell/info.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysStatus.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "char/engObj3D.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "obj/engObjBase.h"
#include "player/player.h"

using namespace camsupport;

CameraManager* gCameraManager = nullptr;
// Read in two places: Camera::init marks all debug points unused when this is set, and
// Camera::update draws the points in use.
u8 gDebugStealth = 0;

namespace {

// A y of FLT_MAX marks a slot as unused, and the drawing loop in Camera::update skips it.
Point4d aTestPoints[16];
Rgba aTestColors[16];

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

void camera_setDebugPoint(int i, const Point4d& p, Rgba colour) {
    if (i < 0 || i >= 16) return;
    aTestPoints[i] = p;
    aTestColors[i] = colour;
}

// Only y is overwritten, because it alone decides whether a point is drawn. Colours and the other
// coordinates stay until the slot is set again.
void camera_clearDebugPoints() {
    for (Point4d& p : aTestPoints) p.y = FLT_MAX;
}

// ---- shared helpers ------------------------------------------------------------------

namespace camsupport {

float frameTime() { return game.frameTime; }
u32 frameCounter() { return game.frameCounter; }
int currentLevel() { return static_cast<int>(game.levelManager.level); }

// Returns true only when the test succeeds and reports a hit. With no collision manager the
// segment counts as clear and result is left untouched. A caller that needs no details may pass
// null, and a local record then takes the result.
bool segmentHit(const Point4d& a, const Point4d& b, u32 flags, gameCollideResult* result) {
    EnvironmentCollisionManager* m = evcollis_getBase();
    if (!m) return false;
    CollideInput in{};
    in.start = Point4d(a.x, a.y, a.z, 1.0f);
    in.end = Point4d(b.x, b.y, b.z, 1.0f);
    in.options = flags;
    gameCollideResult local{};
    gameCollideResult& r = result ? *result : local;
    return m->Test(in, r) && r.hit;
}

// The cast relies on the order of the class numbers: everything from kObj3D upwards is treated as
// an Obj3D. A null handle, an empty handle or a lower class gives null, so callers need a single
// test.
Obj3D* obj3DOf(const ObjHandle* h) {
    if (!h || !h->obj || h->obj->objClass < kObj3D) return nullptr;
    return static_cast<Obj3D*>(h->obj);
}
// This wants the exact player class, while isActorHandle also accepts each class numbered above
// kObjActor.
bool isPlayerHandle(const ObjHandle* h) { return h && h->obj && h->obj->objClass == kObjPlayer; }
bool isActorHandle(const ObjHandle* h) { return h && h->obj && h->obj->objClass >= kObjActor; }

const Player* asPlayer(const Obj3D* o) {
    return o && o->objClass == kObjPlayer ? static_cast<const Player*>(o) : nullptr;
}
// Anything that is not an actor reports 0, which matches none of the modes tested in this code: 2
// for the wall, 3 for the roof and 4 for the ladder.
int actorMoveMode(const Obj3D* o) {
    return o && o->objClass >= kObjActor ? static_cast<int>(static_cast<const Actor*>(o)->moveMode) : 0;
}
// The ladder threads keep the heading the player climbs along as his target
// direction; the roof stealth keeps the edge heading as his cliff direction.
float playerStoredHeading(const Obj3D* player) { return player ? player->targetDir : 0.0f; }
// Only a real player has a cliff direction. Another object gives its own facing instead, and null
// gives 0.
float playerRoofHeading(const Obj3D* player) {
    const Player* p = asPlayer(player);
    return p ? p->cliffDir : (player ? player->getFacing() : 0.0f);
}
int playerLockGroup(const Obj3D* player) {
    const Player* p = asPlayer(player);
    return p ? p->lock : kLockNone;
}
u32 playerWeapon(const Obj3D* player) {
    const Player* p = asPlayer(player);
    return p ? p->getWeapon() : kWeaponNone;
}
bool playerFlyingMode() { return vuduve_isFlying(); }

bool hasModel(const Obj3D* o) { return o && o->getModel(); }
// Row 0 of the model matrix is the side axis and row 2 the forward axis. Without a model the world
// x and z axes stand in, so callers still get a usable direction.
Vector3d modelSideAxis(const Obj3D* o) {
    const EngObjBase* m = o ? o->getModel() : nullptr;
    if (!m) return Vector3d(1.0f, 0.0f, 0.0f);
    return Vector3d(m->matrix.m[0][0], m->matrix.m[0][1], m->matrix.m[0][2]);
}
Vector3d modelForwardAxis(const Obj3D* o) {
    const EngObjBase* m = o ? o->getModel() : nullptr;
    if (!m) return Vector3d(0.0f, 0.0f, 1.0f);
    return Vector3d(m->matrix.m[2][0], m->matrix.m[2][1], m->matrix.m[2][2]);
}

}  // namespace camsupport

// ---- the mode table -------------------------------------------------------------------

const CameraModeEntry Camera::kModes[kCamModeCount] = {
    {nullptr, nullptr},                                      // 0 none
    {&Camera::updateNormalCamera, nullptr},                  // 1 normal
    {&Camera::updateLookAtTargetCamera, nullptr},            // 2
    {&Camera::updateLookAtTargetCamera2, nullptr},           // 3
    {&Camera::updateLookAtTargetCamera3, nullptr},           // 4
    {&Camera::updateLookAtTargetCamera4, nullptr},           // 5
    {&Camera::updateBowCamera, &Camera::resetBowMode},       // 6 bow
    {&Camera::updateLockCamera, nullptr},                    // 7 lock-on
    {&Camera::updateLookCamera, &Camera::exitLookMode},      // 8 look
    {&Camera::updateWallCamera, &Camera::exitWallMode},      // 9 wall
    {&Camera::updateRoofCamera, nullptr},                    // 10 roof
    {&Camera::updateFollowCamera, &Camera::exitFollowMode},  // 11 follow
    {nullptr, nullptr},                                      // 12 no mode
    {&Camera::updateFreeCamera, nullptr},                    // 13 free
    {&Camera::updateFixedCamera, nullptr},                   // 14 fixed
    {&Camera::updateWayposCamera, nullptr},                  // 15 waypoint
    {&Camera::updateStoryCamera, &Camera::resetStoryMode},   // 16 story
    {&Camera::updateGrabCamera, &Camera::resetGrabMode},     // 17 grab
    {&Camera::updateDeathCamera, nullptr},                   // 18 death
    {&Camera::updateComboCamera, &Camera::exitComboMode},    // 19 combo
};

// ---- life -----------------------------------------------------------------------------

Camera::Camera() : bufferZone(nullptr), infoSlideShow(nullptr) {
    reset();
    // reset has just set this to 1, so it must be cleared after that call. The reset inside init
    // sets it to 1 again.
    targetVisible.visible = 0;
}

bool Camera::init(u8 i) {
    zone = BufferZone();
    zone.Init(4.0f);
    bufferZone = &zone;
    // The story slide show lives as long as the level's memory (a camera
    // made before the memory module has storage has none).
    infoSlideShow = nullptr;
    if (memGetDefaultGrabAndHoldBuffer()->base) {
        void* at = memGetGrabAndHold(sizeof(InfoSlideShow), 16);
        if (!at)
            sysStatus::Error("Camera::init-out of level memory for the InfoSlideShow (%u bytes)\n",
                             static_cast<unsigned>(sizeof(InfoSlideShow)));
        // Built in place in level memory, so it must never be deleted: destroy calls the
        // destructor by hand and leaves the memory alone.
        infoSlideShow = new (at) InfoSlideShow;
    }
    reset();
    // reset sets index to 0, so the camera's own number has to be stored after it.
    index = i;
    if (gDebugStealth) {
        for (int k = 0; k < 16; k++) {
            aTestPoints[k] = Point4d(0.0f, FLT_MAX, 0.0f, 1.0f);
            aTestColors[k] = Rgba(128, 128, 128, 128);
        }
    }
    return true;
}

// Puts the view state back to its defaults but keeps the buffer zone and the slide show that init
// set up. The current mode's exit function is not run, so anything a mode must undo outside the
// camera has to be handled here, as the subtitle window is.
bool Camera::reset() {
    const Point4d origin(0.0f, 0.0f, 0.0f, 1.0f);
    const Vector3d zero(0.0f, 0.0f, 0.0f);
    flags = 0;
    // A story cut short by a restart leaves no subtitle window updating
    // through the pauses that follow (its end and destroy stop it too).
    if (mode == kCamStory || modeBeforeFree == kCamStory) story_subtitlesRunWhilePaused(false);
    // Cleared only after the story test above, which still needs the old mode.
    mode = kCamNone;
    lookTargetPosition = lookAtPoint = targetPosition = origin;
    position = Point4d(0.0f, 5.0f, -10.0f, 1.0f);
    targetDisplacement = zero;
    shakeOnLookAt = 1;
    index = 0;
    freeCameraSpeed = 0.05f;
    focusActor = nullptr;
    focusIndex = 0;
    target = nullptr;
    savedScreenDistance = 400.0f;
    readScreenDistance = 1;
    stuckFrames = targetHiddenFrames = 0;
    targetVisible.visible = 1;
    blockedAxisMask = 0;
    lastStuckDistance = 0.0f;
    previousLookTarget = origin;
    lookTargetStep = lookTargetMotionSum = lookTargetVelocity = zero;
    lookTargetSpeed = sampleTime = risingTime = fallingTime = 0.0f;
    holdPosition = 0;
    holdRadius = 4.0f;
    extraHeight = extraDistance = followBoost = turnBoost = 0.0f;
    raised = 0;
    raisePoint = lastClearView = holdLookPoint = origin;
    cliffRaise = stationaryHoldTime = 0.0f;
    stationaryAnchor = origin;
    ladderHeightOffset = 0.0f;
    facingCliffKind = climbing = 0;
    stealthDistanceScale = 1.0f;
    roofExitBlend = 0;
    roofExitTime = 0.0f;
    roofExitPoint = origin;
    hintHeading = lookDistance = lookYaw = lookPitch = lookBlend = 0.0f;
    lookStartPosition = zero;
    modeBeforeLook = 0;
    deathCameraHeight = freeCameraVerticalSpeed = 0.0f;
    lockAngle = lockDistance = lockExtraHeight = lockGroundHold = lastLockStep = lockChoiceTime = 0.0f;
    lockZoomRate = 0.0f;
    lockCentre = origin;
    lockFollowFactor = lockLookShift = lockLookShiftHold = lockTurnSpeed = 0.0f;
    lockSettled = 0;
    lockBlockCount = 0;
    lockTargetHeight = lockHeight = 0.0f;
    lockModeAllowed = 1;
    sideSwayTime = sideAngle = sideTime = 0.0f;
    sideBaseAngle = kPi / 2.0f;
    sideIntroDone = 0;
    leaderChanged = 0;
    leader = nullptr;
    sideBlockedFrames = sideFrames = 0;
    sideMaximumDistance = sideExtraHeight = 0.0f;
    lockLostState = 0;
    lockLostFrames = 0;
    lockLostAngle = 0.0f;
    storyLookFromWaypoint = storyLookToWaypoint = -1;
    lookFromTime = lookToTime = 0.0f;
    storyDialoguePlaying = 0;
    storySkipped = 0;
    grabSwingAngle = grabBaseAngle = grabSwingSpeed = 0.0f;
    grabResolved = 0;
    wallLookSide = 10;
    wallDirection = wallSample = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    wallStillFrames = 0;
    wallDistance = 0.0f;
    wallLookAheadScale = 1.0f;
    comboSlot = comboLookValid = 0;
    comboPositionFactor = comboLookFactor = comboTime = comboSide = comboBaseFacing = 0.0f;
    comboAngle = comboDistance = comboHeight = 0.0f;
    comboLookPoint = zero;
    necroTime = 0.0f;
    necroPositionIndex = necroPhase = necroEntries = 0;
    necroLookFactor = 0.03125f;
    timeInMode = stairsHeight = hint0Time = hint1Time = 0.0f;
    transitionTime = transitionPositionFactor = transitionLookFactor = 0.0f;
    // Until 16 spots have been added, getNthRecentSafeSpot can return the origin for slots not yet
    // filled.
    for (Point4d& s : safeSpots) s = origin;
    safeSpotIndex = 0;
    lastSafeSpot = origin;
    // The marker for "free camera has not taken over" is -1 because 0 is a real mode number,
    // kCamNone, that the view may have to go back to.
    modeBeforeFree = -1;
    engCamera.Init();
    engSetupCamera(&engCamera, CAMERA_CONTEXT_DEFAULT);
    engCamera.attachedLookAt = nullptr;
    stopShake();
    // stopWobble writes the upright up vector into engCamera, so it comes after engCamera.Init.
    stopWobble();
    return true;
}

// Must run while the level memory is still valid, because the slide show lives there and is both
// updated and destroyed here.
bool Camera::destroy() {
    bufferZone = nullptr;
    // A story cut short leaves no subtitle window updating through pauses.
    if (mode == kCamStory || modeBeforeFree == kCamStory) story_subtitlesRunWhilePaused(false);
    // A running slide show is stopped and run until it is idle (a fade-out
    // takes at most a few seconds of its clamped frames).
    if (infoSlideShow) {
        infoSlideShow->Stop();
        // The count only bounds the wait, so a slide show that never becomes idle cannot hang the
        // shutdown.
        for (int i = 0; i < 100000 && infoSlideShow->state != InfoSlideShow::kIdle; i++) infoSlideShow->Update();
        infoSlideShow->~InfoSlideShow();
        infoSlideShow = nullptr;
    }
    return true;
}

// ---- modes ----------------------------------------------------------------------------

bool Camera::setMode(int m, bool cut) {
    // Refused before the exit function runs, so the current mode carries on undisturbed.
    if (m == kCamLock && !lockModeAllowed) return false;
    if (m != mode) {
        // The exit function runs while mode still holds the old number; setMode itself never
        // writes mode. Asking for the current mode does nothing without cut, and with cut it runs
        // the mode's update again without an exit.
        if (mode >= 0 && mode < kCamModeCount && kModes[mode].exit) (this->*kModes[mode].exit)();
    } else if (!cut) {
        return true;
    }
    // Keeps the call below away from the table's null update entries, 0 and 12, and from numbers
    // outside the table. The old mode's exit has already run by now, and the result is still true.
    if (m < 1 || m > 19 || m == kCamNoMode) return true;
    if (m == kCamBow) {
        target = gPlayer1Handle;
        Obj3D* player = obj3DOf(gPlayer1Handle);
        // This m is the player's model and hides the mode number inside this if only; the table
        // lookup below uses the mode again.
        if (EngObj3D* m = player ? player->getEngObj3D() : nullptr) m->setBackfaceCull(true);
        camreads::setBowView(player, true);
    }
    (this->*kModes[m].update)(cut);
    return true;
}

// Gives null for an object without a model too, so a caller that gets an object can rely on its
// model being there.
Obj3D* Camera::target3D() const {
    Obj3D* o = obj3DOf(target);
    return hasModel(o) ? o : nullptr;
}

void Camera::cutPlace(const Point4d& at, const Point4d& look) { cutTo(&at, &look); }

// ---- the per-frame update -------------------------------------------------------------

// The developer page's "enable free cam": while it is on, the free camera
// has the view (steered with the second controller, through pauses and
// menus); off again, the view goes back to the mode it was taken from. The
// free camera leaves that mode's own fields alone, so it carries on from
// where it was and eases the view back.
void Camera::followDebugFreeCamera() {
    if (game.debug.freeCam) {
        if (mode != kCamFree) {
            // The free camera's update is called directly, not through setMode, because setMode
            // would run the interrupted mode's exit function and lose the state it should resume
            // with.
            modeBeforeFree = mode;
            updateFreeCamera(false);
        }
    } else if (modeBeforeFree >= 0) {
        // Restored only if the free camera still has the view; a mode set in the meantime is kept.
        // No cut is made, so the blend in update eases the view back.
        if (mode == kCamFree) mode = modeBeforeFree;
        modeBeforeFree = -1;
    }
}

// One frame: the view is read back from engCamera, the mode's update sets the target points, and
// the view moves a fraction of the way towards them. Collision handling follows, then shake and
// wobble, and the result goes back into engCamera. Modes thus steer through targetPosition and
// lookTargetPosition, while this function decides how fast the view follows.
bool Camera::update() {
    float posFactor = game_tune.getData(44);
    float lookFactor = 0.125f;
    // Comes before the pause test, so that switching the free camera on inside a menu already lets
    // this frame through.
    followDebugFreeCamera();
    // A pause or an open menu stops the whole update, timers included, except in the free and
    // story cameras.
    if (((game.stateFlags & 1) || menu_on()) && mode != kCamFree && mode != kCamStory) return true;
    if (mode != kCamFixed && readScreenDistance) {
        envBase* env = envBase::pTheEnvironmentBase;
        if (env && env->type == 1) {
            float value = engCamera.screenDistance;
            env->Message(418, static_cast<int>(reinterpret_cast<intptr_t>(&value)));
            engCamera.screenDistance = value;
        }
    }
    // Each frame starts from what engCamera holds, including the shake and wobble written last
    // frame. That is why updateWobble takes its previous offset out before adding the new one.
    position = Point4d(engCamera.position.x, engCamera.position.y, engCamera.position.z, 1.0f);
    lookAtPoint = Point4d(engCamera.target.x, engCamera.target.y, engCamera.target.z, 1.0f);

    // Freezing skips only the mode's update; the view still eases towards the last targets, and
    // shake and wobble go on.
    const bool freeze = (flags & 1) != 0;
    if (!freeze) {
        // Modes without a case, such as normal, lock and follow, are chosen afresh each frame in
        // the default branch from the player's lock group, his weapon and the level.
        switch (mode) {
        case 2: case 3: case 4: case 5: case 6: case 8: case 9: case 10:
        case 13: case 14: case 15: case 16: case 17: case 18: case 19:
            (this->*kModes[mode].update)(false);
            if (mode == kCamLookAtTarget3) posFactor = lookFactor = necroLookFactor;
            else if (mode == kCamFree) posFactor = lookFactor = 0.125f;
            else if (mode == kCamDeath) posFactor = lookFactor = 0.015625f;
            else if (mode == kCamWall) lookFactor = 0.04f;
            break;
        default: {
            const Obj3D* player = isPlayerHandle(target) ? static_cast<Obj3D*>(target->obj) : nullptr;
            if (lockModeAllowed && player && playerLockGroup(player) != 4 && playerWeapon(player) != kWeaponBow) {
                updateLockCamera(false);
                lookFactor = 1.0f / 6.0f;
            } else {
                if (currentLevel() == 0 && player) updateNormalCamera(false);
                else updateFollowCamera(false);
                posFactor = game_tune.getData(44);
                lookFactor = 0.125f;
            }
            break;
        }
        }
    }

    // Time does not count while the follow camera holds still, so the ramp below waits as well.
    if (!(mode == kCamFollow && stationaryHoldTime > 0.0f)) timeInMode += frameTime();
    // The following speeds up over the first ten seconds in a mode. At 2.5 seconds r is 0.25, so a
    // factor of 0.125 acts as 0.03125.
    const float r = clampf(timeInMode / 10.0f, 0.0f, 1.0f);
    float posRamp = r, lookRamp = r;
    // In level 16 the look point ramps up half as fast again: 0.375 at 2.5 seconds, and full after
    // about 6.7.
    if (currentLevel() == 16 && timeInMode < 10.0f) lookRamp = clampf(1.5f * r, 0.0f, 1.0f);
    const bool flying = playerFlyingMode();
    if (flying) posRamp = lookRamp = 1.0f;
    posFactor *= posRamp;
    lookFactor *= lookRamp;

    Vector3d newPos = toVec(position);
    Vector3d newLook = toVec(lookAtPoint);
    if (mode != kCamFixed) {
        // Skipped when frozen: no mode update rewrites the target then, so adding the heights
        // every frame would make it climb without end.
        if (!freeze && mode != kCamWaypos) targetPosition.y += extraHeight + stairsHeight;
        if (flying && isPlayerHandle(target)) {
            resetProblem();
            // resetProblem does not cover cliffRaise, so it is cleared separately.
            cliffRaise = 0.0f;
        }
        // Capped at 1, because a larger factor would carry the view past its target.
        if (followBoost != 0.0f) posFactor = std::fmin(posFactor + followBoost, 1.0f);
        // Combo and lock replace the factors outright, so neither the ramp nor followBoost affects
        // them.
        if (mode == kCamCombo) {
            posFactor = comboPositionFactor;
            lookFactor = comboLookFactor;
        } else if (mode == kCamLock) {
            posFactor = lookFactor = lockFollowFactor;
        }
        // A running transition overrides all the factors chosen above. In follow mode its last 3
        // seconds fade into the normal ones: with 0.75 seconds left w is 0.75, a quarter
        // transition and three quarters normal. Other modes keep the transition factors until the
        // time is up.
        if (transitionTime > 0.0f) {
            if (transitionTime < 3.0f && mode == kCamFollow) {
                const float w = 1.0f - transitionTime / 3.0f;
                posFactor = transitionPositionFactor + (posFactor - transitionPositionFactor) * w;
                lookFactor = transitionLookFactor + (lookFactor - transitionLookFactor) * w;
            } else {
                posFactor = transitionPositionFactor;
                lookFactor = transitionLookFactor;
            }
            transitionTime = std::fmax(transitionTime - frameTime(), 0.0f);
        }
        // Covers a share of the remaining gap each frame: with a factor of 0.125 a gap of 8
        // becomes 7, then 6.125. A factor of 1 lands on the target at once.
        newPos = newPos + (toVec(targetPosition) - newPos) * posFactor;
        newLook = newLook + (toVec(lookTargetPosition) - newLook) * lookFactor;

        if (!flying && isPlayerHandle(target) && game.debug.camEnvCollis) {
            if (mode == kCamWall) {
                // In wall mode only the buffer zone is refreshed, around the position the frame
                // started from; the eased position gets no collision step here.
                if (bufferZone) bufferZone->Update(position, nullptr);
            } else if (mode == kCamFree) {
                updateFreeCameraEnvironmentCollisions(newPos, newLook);
                resetProblem();
            } else {
                updateEnvironmentCollisions(newPos);
            }
            // Looked at on every 32nd frame. A spot is kept only if it lies more than 0.5 from the
            // last one and has a clearance of at least 1.4, so the 16 slots hold distinct places
            // with room around them.
            if ((frameCounter() & 31) == 0 && bufferZone) {
                if (msc_getDistance(&position, &lastSafeSpot) > 0.5f && bufferZone->nearestClearance >= 1.4f) {
                    addSafeSpot(position);
                    lastSafeSpot = position;
                }
            }
        }
    }

    // Applied after easing and collision handling, so neither dampens this frame's shake. It
    // stands outside the mode test, so the fixed camera shakes too.
    updateShake(&newPos, &newLook);
    updateWobble(&newPos, &newLook);
    position = toPoint(newPos);
    lookAtPoint = toPoint(newLook);
    engCamera.SetFrom(&position);
    engCamera.SetTo(&lookAtPoint);
    engCamera.Update();

    hint0Time = std::fmax(hint0Time - frameTime(), 0.0f);
    hint1Time = std::fmax(hint1Time - frameTime(), 0.0f);
    if (infoSlideShow) infoSlideShow->Update();

    if (gDebugStealth) {
        // Each point in use is drawn as a cross of three lines, 4 units long, one along each world
        // axis.
        for (int k = 0; k < 16; k++) {
            const Point4d& p = aTestPoints[k];
            if (p.y == FLT_MAX) continue;
            Point4d a(p.x - 2.0f, p.y, p.z, 1.0f), b(p.x + 2.0f, p.y, p.z, 1.0f);
            render_drawLine(&a, &b, aTestColors[k]);
            a = Point4d(p.x, p.y - 2.0f, p.z, 1.0f);
            b = Point4d(p.x, p.y + 2.0f, p.z, 1.0f);
            render_drawLine(&a, &b, aTestColors[k]);
            a = Point4d(p.x, p.y, p.z - 2.0f, 1.0f);
            b = Point4d(p.x, p.y, p.z + 2.0f, 1.0f);
            render_drawLine(&a, &b, aTestColors[k]);
        }
    }
    return true;
}

// ---- small members --------------------------------------------------------------------

bool Camera::setPosition(float x, float y, float z) {
    position = Point4d(x, y, z, 1.0f);
    // update reloads position from engCamera, so setting the member alone would be lost on the
    // next frame.
    engCamera.SetFrom(&position);
    return true;
}
bool Camera::lookAt(float x, float y, float z) {
    lookAtPoint = Point4d(x, y, z, 1.0f);
    engCamera.SetTo(&lookAtPoint);
    return true;
}
bool Camera::setTargetPosition(float x, float y, float z) {
    targetPosition = Point4d(x, y, z, 1.0f);
    return true;
}
bool Camera::setLookTargetPosition(float x, float y, float z) {
    lookTargetPosition = Point4d(x, y, z, 1.0f);
    return true;
}
bool Camera::setTargetDisplacement(float x, float y, float z) {
    targetDisplacement = Vector3d(x, y, z);
    return true;
}
bool Camera::setTrackPosition(Point4d* p) {
    // The pointer itself is stored, so the point must stay valid until another is set or reset
    // clears it.
    engCamera.attachedLookAt = p;
    return true;
}

// Sets the current and the target point together, which leaves the blend no gap to ease over.
// Either pointer may be null to keep that half of the view.
bool Camera::cutTo(const Point4d* at, const Point4d* look) {
    if (at) {
        targetPosition = position = Point4d(at->x, at->y, at->z, 1.0f);
        engCamera.SetFrom(at);
    }
    if (look) {
        lookTargetPosition = lookAtPoint = Point4d(look->x, look->y, look->z, 1.0f);
        engCamera.SetTo(look);
    }
    engCamera.Update();
    return true;
}

// Turns the angle between player and camera into an offset of the given length. With an angle of
// 0, distance 5 and height 2 it is (0, 2, 5); having no player also counts as angle 0.
bool Camera::zoom(float distance, float height) {
    Obj3D* player = obj3DOf(gPlayer1Handle);
    const float a = player ? msc_getAngle(player->getPosition(), &position) : 0.0f;
    targetDisplacement = Vector3d(std::sin(a) * distance, height, std::cos(a) * distance);
    return true;
}

// The heading is measured from +z towards +x, so a view along +x gives a quarter turn.
float Camera::getLookDir() const {
    return wrapAngle(std::atan2(engCamera.target.x - engCamera.position.x, engCamera.target.z - engCamera.position.z));
}

// n = 0 is the newest spot, as safeSpotIndex names the next slot to write. Adding 16 before the
// second remainder handles negative values: with index 2 and n = 3, 2 - 1 - 3 is -2, which gives
// slot 14. An n of 16 or more wraps round to newer spots.
bool Camera::getNthRecentSafeSpot(int n, Point4d& out) const {
    out = safeSpots[(((safeSpotIndex - 1 - n) % 16) + 16) % 16];
    return true;
}

bool Camera::addSafeSpot(const Point4d& p) {
    safeSpots[safeSpotIndex] = p;
    safeSpotIndex = (safeSpotIndex + 1) % 16;
    return true;
}

bool Camera::hint(int which) {
    if (which == kCamHintLadderDown) {
        hint0Time = 1.0f;
        Obj3D* player = obj3DOf(gPlayer1Handle);
        // Stored now, so the hint keeps the heading the player had when it was given, even if he
        // turns within the second it lasts.
        hintHeading = player ? playerStoredHeading(player) : 0.0f;
    } else if (which == kCamHintLadderUp) {
        hint1Time = 1.0f;
    }
    return true;
}

// Only blocks the lock camera in setMode and in update's default branch. A lock already running
// ends when the next update takes the normal or follow camera instead.
bool Camera::allowLockMode(bool on) {
    lockModeAllowed = on ? 1 : 0;
    return true;
}

// False is returned only for a target that is not the player. No target, or a player in another
// move mode, gives true without any change.
bool Camera::requestStealthMode() {
    if (!target) return true;
    if (!isPlayerHandle(target)) return false;
    const int moveMode = actorMoveMode(static_cast<Obj3D*>(target->obj));
    if (moveMode == 2) setMode(kCamWall, true);
    else if (moveMode == 3) setMode(kCamRoof, true);
    return true;
}

bool Camera::requestExitLookMode() {
    if (mode != kCamLook) return false;
    // Only wall and roof are gone back to; a look begun from any other mode ends in the follow
    // camera.
    if (modeBeforeLook == kCamWall || modeBeforeLook == kCamRoof) setMode(modeBeforeLook, true);
    else setMode(kCamFollow, true);
    return true;
}

bool Camera::initInfoSubtitles() {
    if (infoSlideShow) InfoSlideShow::InitSubtitles();
    return infoSlideShow != nullptr;
}

bool Camera::info_Subtitle(u32 dialogueId) {
    if (Game::fSubtitles && gSfxManager)
        gSfxManager->DisplaySubtitle(static_cast<unsigned>(story_subtitleLine(dialogueId)), 3, -1.0f);
    return true;
}

bool Camera::isTargetOnLadder() const {
    if (!target || !isActorHandle(target)) return false;
    return actorMoveMode(static_cast<Obj3D*>(target->obj)) == 4;
}

// Clears the corrections that update adds to the target height and the following speed, along with
// the counters for a stuck camera and a hidden target.
bool Camera::resetProblem() {
    stuckFrames = targetHiddenFrames = 0;
    extraHeight = extraDistance = followBoost = turnBoost = 0.0f;
    raised = 0;
    return true;
}

bool camera_checkVisibleGroup() {
    Camera* c = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
    if (!c) return false;
    if (c->mode == kCamWaypos) return true;
    if (!c->target || !c->target->obj) return false;
    return c->target->obj->objId == kObjIdRaven;
}

// ---- shake and wobble -----------------------------------------------------------------

bool Camera::startShake(Vector3d amplitude, float seconds, bool onLookAt) {
    if (!Game::fPlayer1EnableCameraShake) return true;
    shakeAmplitude = amplitude;
    // With a time of 0 the decay is 0, so the shake goes on until stopShake or another startShake.
    if (seconds == 0.0f) shakeDecay = Vector3d(0.0f, 0.0f, 0.0f);
    else shakeDecay = amplitude * (1.0f / (seconds * 50.0f));
    shakeOnLookAt = onLookAt ? 1 : 0;
    return true;
}

bool Camera::updateShake(Vector3d* pos, Vector3d* look) {
    Vector3d* v = shakeOnLookAt ? look : pos;
    if (v) {
        // Two frames add the amplitude and the next two subtract it, so the pushes nearly cancel
        // over four frames instead of drifting.
        if ((frameCounter() & 3) < 2) *v = *v + shakeAmplitude;
        else *v = *v - shakeAmplitude;
    }
    // The floor of 0 ends the shake. It also wipes a negative component after a single use, so
    // amplitudes should be zero or above.
    shakeAmplitude.x = std::fmax(shakeAmplitude.x - shakeDecay.x, 0.0f);
    shakeAmplitude.y = std::fmax(shakeAmplitude.y - shakeDecay.y, 0.0f);
    shakeAmplitude.z = std::fmax(shakeAmplitude.z - shakeDecay.z, 0.0f);
    return true;
}

bool Camera::stopShake() {
    shakeAmplitude = shakeDecay = Vector3d(0.0f, 0.0f, 0.0f);
    return true;
}

bool Camera::startWobble(float strength) {
    if (!Game::fPlayer1EnableCameraWobble) return true;
    const float a = game_tune.getData(27) * strength;
    const int r1 = std::rand() & 0xff, r2 = std::rand() & 0xff, r3 = std::rand() & 0xff;
    const float a1 = static_cast<float>(r1) * kTwoPi / 255.0f, h1 = static_cast<float>(r2) / 255.0f;
    // The offset has horizontal length a in a random direction and a height between 0 and a, so it
    // never starts below the resting position.
    wobbleOffset = Vector3d(std::cos(a1) * a, h1 * a, std::sin(a1) * a);
    const float a2 = static_cast<float>(r3) * kTwoPi / 255.0f;
    const float h2 = static_cast<float>(static_cast<u8>(std::rand())) / 255.0f;
    const float dt = std::fmin(frameTime(), 0.04f);
    // A frame time of 0 (time scale 0) would give an infinite start speed:
    // the wobble then starts at rest.
    if (dt > 0.0f) {
        // Dividing by the frame time makes the first push the same at any frame rate: one step of
        // dt at this speed moves half of a sideways.
        const float k = 1.0f / dt, half = a * 0.5f;
        wobbleVelocity = Vector3d(std::cos(a2) * k * half, h2 * k * half, std::sin(a2) * k * half);
    } else {
        wobbleVelocity = Vector3d(0.0f, 0.0f, 0.0f);
    }
    wobbleAngle = game_tune.getData(31) * strength * 0.345575f;
    if (std::rand() & 0x100) wobbleAngle = -wobbleAngle;
    wobbleAngularVelocity = 0.0f;
    wobbleActive = 1;
    return true;
}

// Only the position is moved; the look point goes unused, and the roll is applied through
// engCamera's up vector.
bool Camera::updateWobble(Vector3d* pos, Vector3d*) {
    if (!wobbleActive) return true;
    const float dt = std::fmin(frameTime(), 0.04f);
    // The springs divide by the frame time: no step while time stands still.
    if (!(dt > 0.0f)) return true;
    const Vector3d before = wobbleOffset;
    {
        // A damped spring with m as mass, k as stiffness and c as the share of speed kept; m must
        // not be 0. Because the pull is divided by dt and the speed multiplied by it, the pull per
        // step does not depend on frame time. With m 1, k 0.5 and c 0.8, an offset of 1 at rest
        // moves by -0.4 to 0.6.
        const float m = game_tune.getData(26), k = game_tune.getData(24), c = game_tune.getData(25);
        float* v[3] = {&wobbleVelocity.x, &wobbleVelocity.y, &wobbleVelocity.z};
        float* o[3] = {&wobbleOffset.x, &wobbleOffset.y, &wobbleOffset.z};
        for (int i = 0; i < 3; i++) {
            *v[i] = ((*v[i] * m + (-*o[i] * k) / dt) / m) * c;
            *o[i] += *v[i] * dt;
        }
    }
    {
        const float m = game_tune.getData(30), k = game_tune.getData(28), c = game_tune.getData(29);
        // The roll uses the same spring with three tuning values of its own.
        wobbleAngularVelocity = ((wobbleAngularVelocity * m + (-wobbleAngle * k) / dt) / m) * c;
        wobbleAngle += wobbleAngularVelocity * dt;
    }
    const Vector3d viewAxis(engCamera.cameraToWorld.m[2][0], engCamera.cameraToWorld.m[2][1],
                            engCamera.cameraToWorld.m[2][2]);
    Matrix rot;
    rot.SetArbitraryRotation(viewAxis, wobbleAngle);
    // The resting up vector points along -y. It is turned about the view axis, so the picture
    // rolls without changing where it looks; w is 0 because this is a direction.
    const Point4d up = Point4d(0.0f, -1.0f, 0.0f, 0.0f) * rot;
    engCamera.upVector = Vector4d(up.x, up.y, up.z, 1.0f);
    // Offset and roll must both be small before the wobble ends. The up vector is then set exactly
    // upright, so no slight tilt remains.
    if (wobbleOffset.Length() < 0.01f && std::fabs(wobbleAngle) < 0.01f) {
        engCamera.upVector = Vector4d(0.0f, -1.0f, 0.0f, 1.0f);
        wobbleActive = 0;
        wobbleAngle = 0.0f;
        return true;
    }
    // The offset in before is already part of the position read back from engCamera, so it is
    // swapped for the new one and not added on top.
    if (pos) *pos = *pos - before + wobbleOffset;
    return true;
}

bool Camera::stopWobble() {
    wobbleOffset = wobbleVelocity = Vector3d(0.0f, 0.0f, 0.0f);
    wobbleAngle = wobbleAngularVelocity = 0.0f;
    wobbleActive = 0;
    // Needed here because updateWobble returns at once when no wobble is active and would leave
    // the view tilted.
    engCamera.upVector = Vector4d(0.0f, -1.0f, 0.0f, 1.0f);
    return true;
}

// ---- the manager ----------------------------------------------------------------------

bool CameraManager::init() {
    // The loops below all go by this count, so one camera is set up, reset and destroyed. It has
    // to be set before the loop here.
    cameraCount = 1;
    currentCamera = &cameras[0];
    for (int i = 0; i < cameraCount; i++) cameras[i].init(static_cast<u8>(i));
    return true;
}
bool CameraManager::reset() {
    // Camera::reset also sets index to 0, which for the single camera is the number init gave it.
    for (int i = 0; i < cameraCount; i++) cameras[i].reset();
    return true;
}
bool CameraManager::update() {
    if (currentCamera) currentCamera->update();
    return true;
}
bool CameraManager::destroy() {
    for (int i = 0; i < cameraCount; i++) cameras[i].destroy();
    return true;
}

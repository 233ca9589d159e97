// Drawbridges: set-up, the switch link, the hinged fall and its landing, the
// sliding move, the raise and lower threads with their cuts and sounds, and
// the blocking strips under the bridge.
#include "levelobj/drawbridge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "camera/camera.h"
#include "collis/mscai.h"
#include "env/envBase.h"
#include "env/envYCollide.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "fx/sfx.h"
#include "levelobj/door.h"
#include "levelobj/levobj_util.h"
#include "mod/engModel.h"
#include "mod/modModel.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "sound/sound.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr float kTwoPi = 6.28318531f;
// The hinged bridge's fall speeds up by this much a second each frame.
constexpr float kFallGrowth = 0.007848f;
// Start value of a hinged bridge's cut timer, data[4], for one that has not just fallen. It equals
// the fallback cut time of 2 seconds plus 1, which is where drawBridgeMoveTo stops counting.
constexpr float kNoCutPending = 3.0f;
constexpr u32 kStatusBridge = 0x1000000 | 0x800000 | 0x100;
constexpr u32 kFlags2Moving = 0x8;
// The same record bit doors use for open. It is also tested on the switch's record, where it tells
// whether the switch is stored as on.
constexpr u8 kFlagLowered = kDoorFlagOpen;
constexpr u32 kSlotSlideSpeed = 459, kSlotCutTime = 464, kSlotFallSpeed = 465;
// Held frames counted in data[3] must exceed this before the landing plays: five held calls raise
// the count from 0 to 5, and the sixth lands.
constexpr u8 kLandingFrames = 4;
constexpr int kCells = 16;
constexpr int kDustPuffs = 8;
// The dust's tint, as the footsteps raise it.
constexpr float kDustTint[3] = {0.55f, 0.5f, 0.45f};

enum : int { SND_DRAWBRIDGE_LOOP = 289, SND_DRAWBRIDGE_STOP = 448 };

Mscobj* threadBridge() {
    _Thread* t = g_curr_thread;
    return t ? mscobj_of(t->owner) : nullptr;
}

bool sliding(const Mscobj* b) { return drawBridgeIsSlidingType(b); }
bool moving(const Mscobj* b) { return b->state == kBridgeRaising || b->state == kBridgeLowering; }
// Covers the fall as well as the rest position, so drawBridgeUpdate stops sending the lower signal
// as soon as the lowering has begun.
bool goingDown(const Mscobj* b) { return b->state == kBridgeLowering || b->state == kBridgeLowered; }

// The hinged bridge's step this frame from the fall speed s.
float hingeStep(float s) { return game_tune.getData(kSlotFallSpeed) * game.frameTime + s; }

// Sliding bridges get no cut, and a waypos camera already running is left alone. A missing camera
// point gives a warning and the bridge still moves.
void cutToBridge(Mscobj* b) {
    if (sliding(b) || levobjInWayposCamera()) return;
    if (!levobjSetCameraToWaypos(b->handle)) sysStatus::Warning("Camera cut waypos missing!");
}

// The first switch (record kind 816-831) whose number is the bridge's switch.
Mscobj* bridgeSwitch(const Mscobj* b) {
    const u32 id = drawBridgeGetSwitchId(b);
    // Number 0 means the bridge has no switch, so the walk over the object list is skipped.
    if (!id) return nullptr;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        Mscobj* s = mscobj_of(h);
        if (s && s->lobBase && mscobj_isSwitchId(lob_kind(s->lobBase)) && switchGetId(s) == id) return s;
    }
    return nullptr;
}

// Three rows of eight puffs round the fallen bridge's far end.
void landingDust(Mscobj* b) {
    EngModel* m = b->getEngModel();
    if (!m || !gSfxManager) return;
    float w = 0.0f, d = 0.0f, h = 0.0f;
    m->getSizeInfo(&w, &d, &h);
    // Rows 0 and 2 of the model matrix serve as the bridge's axes and row 3 as its origin, so the
    // points below come out in world space. The bridge extends along negative row 0 by d and half
    // of w to either side along row 2.
    const float* R0 = m->matrix.m[0];
    const float* R2 = m->matrix.m[2];
    const float* P = m->matrix.m[3];
    auto at = [&](float a0, float a2, int i) { return P[i] + R0[i] * a0 + R2[i] * a2; };
    auto point = [&](float a0, float a2) { return Point4d(at(a0, a2, 0), at(a0, a2, 1), at(a0, a2, 2), 1.0f); };
    // One row runs along a side from a quarter of the length to the far end, the next across the
    // far edge, and the last along the other side.
    const Point4d rows[3][2] = {
        {point(-d / 4.0f, w / 2.0f), point(-d, w / 2.0f)},
        {point(-d, w / 2.0f), point(-d, -w / 2.0f)},
        {point(-d / 4.0f, -w / 2.0f), point(-d, -w / 2.0f)},
    };
    // One height is shared by the three rows, so the dust lies level even if the matrix is tilted.
    const float y = rows[0][0].y;
    const Player* p = levobjPlayer();
    const u8 surface = p ? p->collider.groundSurface : 0;
    for (const auto& row : rows) {
        const Point4d& A = row[0];
        const Point4d& B = row[1];
        for (int k = 0; k < kDustPuffs; k++) {
            // Fraction of the way from B back to A: 0.025 for the first puff, 0.9 for the eighth,
            // so no puff sits exactly on a corner.
            const float f = 0.025f + 0.125f * static_cast<float>(k);
            // The dust reads a tint after the point: it is given one.
            sfxDustPoint puff{Point4d(B.x + f * (A.x - B.x), y, B.z + f * (A.z - B.z), 1.0f), kDustTint[0], kDustTint[1],
                              kDustTint[2]};
            gSfxManager->createDust(&puff.position, surface);
        }
    }
}

void land(Mscobj* b) {
    // Clearing speed and frame count stops the landing from repeating on the next held frame. Zero
    // in data[4] starts the camera timer that drawBridgeThread_Lower waits on.
    b->data[2] = b->data[3] = b->data[4] = 0.0f;
    landingDust(b);
    if (Camera* c = levobjCamera()) c->startWobble(drawBridgeWobble(Game::fPlayer1CameraWobble));
}

// Must hold before markStrips runs, since that casts the collide base to the Y type and uses it
// without a null test.
bool envReady() {
    envBase* env = envBase::pTheEnvironmentBase;
    return env && env->GetType() == ENV_TYPE_Y && envBase::pTheCollideBase;
}

// Sets or clears the blocking flag on tagged strips found in the box; strips with another tag keep
// their flags. One call handles at most 256 strips.
void markStrips(const Point4d& lo, const Point4d& hi, bool block) {
    envYPolysetStripInfo1* strips[256];
    const int n = static_cast<envYCollide*>(envBase::pTheCollideBase)->CollectStrips(lo, hi, strips, 256);
    for (int i = 0; i < n; i++) {
        envYPolysetStrip* s = reinterpret_cast<envYPolysetStrip*>(static_cast<uintptr_t>(strips[i]->strip));
        if (s->collisionTag != kBlockingStripTag) continue;
        if (block) s->flags |= kBlockingStripFlag;
        else s->flags &= static_cast<u8>(~kBlockingStripFlag);
    }
}

}  // namespace

float drawBridgeWobble(u32 option) {
    float s = 0.5f;
    switch (option) {
    case 0: s *= 0.75f; break;
    case 1: break;
    case 2: s *= 1.25f; break;
    default: s *= 1.5f; break;
    }
    return std::clamp(s, 0.0f, 100.0f);
}

// Seconds the camera stays on the bridge after landing. Tuned values outside 0 (exclusive) to 600
// (inclusive) fall back to 2. Callers that ask repeatedly pass false to keep the warning from
// flooding.
float drawBridgeCutTime(bool warn) {
    const float t = game_tune.getData(kSlotCutTime);
    if (t > 0.0f && t <= 600.0f) return t;
    if (warn) sysStatus::Warning("Drawbridge camera cut time invalid! Possibly corrupt data from GameTune!");
    return 2.0f;
}

bool drawBridgeIsSlidingType(const Mscobj* b) { return b && b->lobBase && lob_kind(b->lobBase) == 839; }
u32 drawBridgeGetSwitchId(const Mscobj* b) { return levobjGetSwitchId(b); }
// The result is this frame's step, already multiplied by the frame time: a distance for a sliding
// bridge, an angle for a hinged one, without the speed gained in falling.
float drawBridgeGetSpeed(Mscobj* b) {
    return game_tune.getData(sliding(b) ? kSlotSlideSpeed : kSlotFallSpeed) * game.frameTime;
}

// Writes stored as 0 or 1 when the switch is found; otherwise stored keeps the caller's value.
bool drawBridgeCheckSwitchExists(Mscobj* b, int& stored) {
    const Mscobj* s = bridgeSwitch(b);
    if (!s) return false;
    stored = s->checkLobBaseFlagBit(kFlagLowered) ? 1 : 0;
    return true;
}

// ---- life -------------------------------------------------------------------------------

bool drawBridgeInit(Mscobj* b) {
    Point4d p0(0.0f, 0.0f, 0.0f, 1.0f), p1(0.0f, 0.0f, 0.0f, 1.0f);
    levobjGetWayposPosition(b, 0, &p0);
    levobjGetWayposPosition(b, 1, &p1);
    if (sliding(b)) {
        b->data[0] = std::fabs(p1.x - p0.x);
        b->data[1] = std::fabs(p1.y - p0.y);
        b->data[2] = std::fabs(p1.z - p0.z);
        // Dividing by the sum splits the speed in proportion to travel, so the axes finish
        // together. Travel of 3, 0 and 1 gives data[3] = 0.25, hence x takes 0.75 of the speed and
        // z 0.25.
        const float sum = b->data[0] + b->data[1] + b->data[2];
        // Two equal stored points: no travel, so no speed (it is already there).
        b->data[3] = sum > 0.0f ? 1.0f / sum : 0.0f;
    } else {
        // The raised roll is the horizontal heading from point 1 to point 0, brought into 0 to two
        // pi. A difference of -1 in x and 0 in z gives -1.571, stored as 4.712. The lowered roll
        // is 0.
        float a = std::atan2(p0.x - p1.x, p0.z - p1.z);
        a = std::fmod(a, kTwoPi);
        if (a < 0.0f) a += kTwoPi;
        b->data[0] = a;
        b->data[4] = kNoCutPending;
        b->data[2] = b->data[3] = 0.0f;
        if (EngModel* m = b->getEngModel()) m->SetSurfaceType(15);
    }
    b->collider.enableEnvCollision(false);
    b->status |= kStatusBridge;
    // Has to follow the data[] set-up, because posing a lowered bridge reads those values.
    drawBridgeReset(b);
    if (EngModel* m = b->getEngModel()) m->setFlags(static_cast<u8>(m->getFlags() | 2));
    return true;
}

// Poses the bridge from its record bit. The lowered branch leaves state to
// drawBridgeInitMainThread; the raised branch leaves the pose to the held move in
// drawBridgeUpdate.
bool drawBridgeReset(Mscobj* b) {
    if (b->checkLobBaseFlagBit(kFlagLowered)) {
        drawBridgeMoveTo(b, 1, true);
        drawBridgeChangeBlockingPolys(b, false);
    } else {
        drawBridgeChangeBlockingPolys(b, true);
        b->state = kBridgeRaised;
    }
    return true;
}

void drawBridgeThread_Main() {
    _Thread* t = g_curr_thread;
    Mscobj* b = threadBridge();
    // Step 0 does the set-up once; later runs return here, so the triggers are not added again.
    if (!b || t->step != 0) return;
    drawBridgeInitMainThread(b);
    // Mind the sense: the activate signal raises the bridge and the deactivate signal lowers it.
    // drawBridgeUpdate sends them accordingly.
    b->path.addTrigger(kSignalActivate, drawBridgeRaise_Trigger, kTriggerStayArmed);
    b->path.addTrigger(kSignalDeactivate, drawBridgeLower_Trigger, kTriggerStayArmed);
    t->step = 1;
}

bool drawBridgeInitMainThread(Mscobj* b) {
    const u32 id = drawBridgeGetSwitchId(b);
    // Either a switch that is on or the record's lowered bit is enough to start the bridge down;
    // without a switch the bit alone decides.
    const bool switchOff = !id || !game.levelManager.isSwitchOn(id);
    if (switchOff && !b->checkLobBaseFlagBit(kFlagLowered)) {
        drawBridgeMoveTo(b, 0, true);
        drawBridgeChangeBlockingPolys(b, true);
        b->state = kBridgeRaised;
    } else {
        // Already down: no cut is pending and it does not land again.
        b->data[2] = b->data[3] = 0.0f;
        b->data[4] = kNoCutPending;
        drawBridgeMoveTo(b, 1, true);
        drawBridgeChangeBlockingPolys(b, false);
        b->state = kBridgeLowered;
    }
    return true;
}

// Ignored while the bridge is rising or up. The trigger does not change state itself; the spawned
// thread does so on its first step.
void drawBridgeRaise_Trigger() {
    Mscobj* b = g_curr_path ? mscobj_of(g_curr_path->owner) : nullptr;
    if (!b || b->state == kBridgeRaising || b->state == kBridgeRaised) return;
    b->path.spawnThread(drawBridgeThread_Raise);
}

void drawBridgeLower_Trigger() {
    Mscobj* b = g_curr_path ? mscobj_of(g_curr_path->owner) : nullptr;
    if (!b || b->state == kBridgeLowering || b->state == kBridgeLowered) return;
    b->path.spawnThread(drawBridgeThread_Lower);
}

// Starts the raise and then waits: drawBridgeUpdate does the moving and sets kBridgeRaised, after
// which this thread clears the record bit and gives the camera back.
void drawBridgeThread_Raise() {
    _Thread* t = g_curr_thread;
    Mscobj* b = threadBridge();
    if (!b) return;
    if (t->step == 0) {
        b->state = kBridgeRaising;
        cutToBridge(b);
        t->step = 1;
        return;
    }
    if (b->state != kBridgeRaised) return;
    // Up again: a bridge made afresh from its record starts raised, whichever kind.
    b->clearLobBaseFlagBit(kFlagLowered);
    if (!sliding(b)) levobjSetToNormalCamera();
    t->terminate();
}

// Step 0 starts the move and the loop sound, step 1 waits for drawBridgeUpdate to report the
// bridge down, and step 2, for hinged bridges, holds the camera until the landing and cut time
// have passed.
void drawBridgeThread_Lower() {
    _Thread* t = g_curr_thread;
    Mscobj* b = threadBridge();
    if (!b) return;
    switch (t->step) {
    case 0:
        b->state = kBridgeLowering;
        cutToBridge(b);
        if (gSoundManager)
            b->addSoundHandle(gSoundManager->playSound(SND_DRAWBRIDGE_LOOP, 0, 0, &SoundManager::defaultAdvancedSettings),
                              SND_DRAWBRIDGE_LOOP);
        t->step = 1;
        return;
    case 1: {
        if (b->state != kBridgeLowered) return;
        b->stopAllSounds();
        if (gSoundManager) {
            // Works on a copy, so the shared default settings stay unchanged.
            sndAdvancedSettings a = SoundManager::defaultAdvancedSettings;
            a.trackPosition = 1;
            a.lockHandle = 0;
            a.nearDistance = 50.0f;
            a.farDistance = 100.0f;
            gSoundManager->playSound(SND_DRAWBRIDGE_STOP, b->getPosition(), &a);
        }
        b->setLobBaseFlagBit(kFlagLowered);
        if (sliding(b)) {
            t->terminate();
            return;
        }
        t->step = 2;
        return;
    }
    default:
        // The zero speed and frame count show that land has run. The timer alone would not do,
        // since it may still hold kNoCutPending from set-up while the landing is pending.
        if (b->data[3] == 0.0f && b->data[2] == 0.0f && b->data[4] >= drawBridgeCutTime(false)) {
            levobjSetToNormalCamera();
            t->terminate();
        }
        return;
    }
}

// ---- moving -----------------------------------------------------------------------------

bool drawBridgeMoveTo(Mscobj* b, u8 target, bool hold) {
    if (!b || target > 1) return false;
    if (sliding(b)) {
        Point4d goal;
        if (!levobjGetWayposPosition(b, target, &goal)) return false;
        if (hold) {
            b->setPosition(goal.x, goal.y, goal.z);
            return true;
        }
        const float v = drawBridgeGetSpeed(b) * b->data[3];
        mscai_obj3dMoveToLocation(b, &goal, Vector3d(v * b->data[0], v * b->data[1], v * b->data[2]));
        return true;
    }
    const float r = b->getRoll();
    if (!hold) {
        // The gathered speed is added to the step as an angle per frame, not multiplied by frame
        // time again. It builds up while raising too, and holding the raised pose resets it.
        const float s = b->data[2] + kFallGrowth * game.frameTime;
        const float d = hingeStep(s);
        if (target == 1) {
            // Steps only while more than a step remains, so the roll does not overshoot; the held
            // move closes the gap. With a constant step of 0.3, a roll of 1.0 goes to 0.7, 0.4 and
            // 0.1, where drawBridgeAt reports arrival.
            if (d < r) b->setRoll(r - d);
        } else if (d < std::fabs(r - b->data[0])) {
            b->setRoll(r + d);
        }
        b->data[2] = s;
        return true;
    }
    if (target == 0) {
        b->data[2] = 0.0f;
        b->setRoll(b->data[0]);
        return true;
    }
    b->setRoll(0.0f);
    // Held-down sequence: a leftover fall speed marks a bridge that has just fallen, so frames are
    // counted, then land runs and zeroes the speed, and from then on the camera timer runs.
    if (b->data[3] > kLandingFrames) {
        land(b);
    } else if (b->data[2] != 0.0f) {
        b->data[3] += 1.0f;
    } else {
        // Warns about a bad cut time just when the timer stands at zero, not on later frames.
        const float t = drawBridgeCutTime(b->data[4] == 0.0f);
        // Counting stops about a second past the cut time, which leaves the timer beyond the limit
        // drawBridgeThread_Lower tests.
        if (b->data[4] < t + 1.0f) b->data[4] += game.frameTime;
    }
    return true;
}

// Arrival means the remainder is within one frame's step, so call it after drawBridgeMoveTo in the
// same frame, when data[2] holds the speed just used.
bool drawBridgeAt(Mscobj* b, u8 target) {
    if (!b) return false;
    if (sliding(b)) {
        // No travel between the stored points counts as arrived.
        if (b->data[3] == 0.0f) return true;
        Point4d goal;
        // A missing stored point counts as arrived, so the bridge does not stay in a moving state
        // with no goal.
        if (!levobjGetWayposPosition(b, target, &goal)) return true;
        const float v = drawBridgeGetSpeed(b);
        const Point4d* at = b->getPosition();
        return std::fabs(at->x - goal.x) <= v && std::fabs(at->y - goal.y) <= v && std::fabs(at->z - goal.z) <= v;
    }
    const float r = b->getRoll();
    const float d = hingeStep(b->data[2]);
    return target == 1 ? r < d : std::fabs(r - b->data[0]) <= d;
}

// ---- the blocking strips ----------------------------------------------------------------

bool drawBridgeChangePolys(const Point4d& min, const Point4d& max, bool block) {
    if (!envReady()) return false;
    markStrips(min, max, block);
    return true;
}

// Covers the square around the bridge's position, as wide as twice the model's radius, in 16 by 16
// cells, from 2 below to 2 above its height. A radius of 8 gives cells 1 wide. Collecting by cell
// applies the strip limit to a cell rather than the whole area, and marking a strip twice changes
// nothing.
bool drawBridgeChangeBlockingPolys(Mscobj* b, bool block) {
    EngModel* m = b ? b->getEngModel() : nullptr;
    const modModelResources* res = m ? m->model.GetResources() : nullptr;
    if (!res || !envReady()) return false;
    const float r = res->radius;
    const float c = 2.0f * r / kCells;
    const Point4d* at = b->getPosition();
    const float x0 = at->x - r, z0 = at->z - r;
    for (int i = 0; i < kCells; i++)
        for (int j = 0; j < kCells; j++) {
            const Point4d lo(x0 + static_cast<float>(i) * c, at->y - 2.0f, z0 + static_cast<float>(j) * c, 1.0f);
            const Point4d hi(lo.x + c, lo.y + 4.0f, lo.z + c, 1.0f);
            markStrips(lo, hi, block);
        }
    return true;
}

// ---- each frame -------------------------------------------------------------------------

bool drawBridgeUpdate(Mscobj* b) {
    levobjDrawDebugCrosses(b);
    switch (b->state) {
    case kBridgeRaised: drawBridgeMoveTo(b, 0, true); break;
    case kBridgeLowered: drawBridgeMoveTo(b, 1, true); break;
    case kBridgeRaising:
        drawBridgeMoveTo(b, 0, false);
        if (drawBridgeAt(b, 0)) b->state = kBridgeRaised;
        break;
    case kBridgeLowering:
        drawBridgeMoveTo(b, 1, false);
        if (drawBridgeAt(b, 1)) {
            b->state = kBridgeLowered;
            // Stops a sliding bridge from carrying its last velocity into the rest state.
            if (sliding(b)) b->velocity = Vector3d(0.0f, 0.0f, 0.0f);
            drawBridgeChangeBlockingPolys(b, false);
        }
        break;
    default: break;
    }
    if (const Mscobj* s = bridgeSwitch(b)) {
        const u32 id = drawBridgeGetSwitchId(b);
        const bool on = game.levelManager.isSwitchOn(id);
        const bool stored = s->checkLobBaseFlagBit(kFlagLowered);
        // Switch state and record bit are combined: either one on sends the bridge down, and both
        // must be off to send it up. The goingDown test ends the signal once the thread has
        // changed state.
        if ((on || stored) && !goingDown(b)) b->path.setSignal(kSignalDeactivate, b->handle);
        else if (!on && !stored && goingDown(b)) b->path.setSignal(kSignalActivate, b->handle);
    }
    if (moving(b)) b->flags2 |= kFlags2Moving;
    else b->flags2 &= ~kFlags2Moving;
    // The loop sound was started without a position, so its volume and pan are worked out again
    // here from where the bridge is now.
    if (gSoundManager && b->soundCount) {
        int vol = 0, pan = 0;
        SoundManager::calculateVolumePan(b->getPosition(), 40.0f, 100.0f, vol, pan);
        for (u32 i = 0; i < b->soundCount; i++) gSoundManager->setSoundVolumePan(b->getSoundHandle(i), vol, pan);
    }
    return true;
}

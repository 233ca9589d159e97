// Switches and their sconces: the start state, the pull and its grace, the
// raven's turn, the sconce strips and the camera cut to the gate.
#include "levelobj/switch.h"

#include <cmath>
#include <cstdint>

#include "camera/camera.h"
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "env/envBase.h"
#include "env/envYCollide.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "levelobj/levobj_util.h"
#include "mod/engModel.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/vuduve_hooks.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr float kPi = 3.14159265f;
// Slot 1's markers: the pull animation runs; a pull was given up.
constexpr float kPulling = 999.0f;
// Both markers lie outside the range of cut lengths, above 0 up to 600, that switchCameraCut
// stores in the same slot, so a length is not mistaken for a marker.
constexpr float kCancelled = -999.0f;
constexpr float kGraceEnd = 10.0f;
// Added once per update while the player approaches: from 0 to 10 in steps of 0.02 takes about 500
// updates before the pull is given up.
constexpr float kGraceStep = 0.02f;
// Compared with the cut counter in slot 0, which starts at 1, so the sconces change on the ninth
// counted update.
constexpr float kSconceFrame = 10.0f;
constexpr u32 kAnimPull = 101;
constexpr u32 kStatusSwitch = 0x100;
// A strip with this flag is not drawn.
constexpr u8 kStripHidden = 0x2;

// The animations of a player standing, moving or walking to the lever.
constexpr u32 kApproachAnims[] = {0, 1, 6, 30, 31, 32, 44, 45, 46, 47, 56, 57, 104};

// Reads through the object's record, so there must be one. switchSetSconce tests lobBase first,
// and switchCameraCut starts no count without it.
u32 sconceTag(const Mscobj* sw) { return lob_machinery(sw->lobBase, sw->lobKind).visibilityGroups; }

// Stored position 0 is where the lever points when closed, 1 when open. Without that position the
// pitch stays as it was.
void pitchToward(Mscobj* sw, u8 index) {
    Point4d aim;
    if (levobjGetWayposPosition(sw, index, &aim)) sw->setPitch(msc_getPitch(sw->getPosition(), &aim));
}

bool approaching(u32 anim) {
    for (u32 a : kApproachAnims)
        if (a == anim) return true;
    return false;
}

// Puts the lever back and clears the icon, so the next update can offer the switch again. The
// marker stays in slot 1 until a new approach clears it.
void cancelPull(Mscobj* sw) {
    pitchToward(sw, 0);
    sw->actionIconState = kActionIconNone;
    sw->data[0] = 0.0f;
    levobjSetToNormalCamera();
    sw->data[1] = kCancelled;
}

// Only a raven flying to its perch or sitting on it counts, and it must be close to the icon point
// rather than to the switch's origin.
bool ravenWithin(Spirit* s, const Mscobj* sw) {
    return s && (s->state == kRavenFlyToPerch || s->state == kRavenAtPerch) &&
           !sw->checkLobBaseFlagBit(kDoorFlagDisabled) && msc_checkCylinderVolume(&sw->iconPos, s->getPosition(), 1.0f, 1.0f);
}

}  // namespace

bool switchInit(Mscobj* sw) {
    sw->collider.enableEnvCollision(false);
    sw->status |= kStatusSwitch;
    sw->collider.setSize(1.0f, 1.0f);
    return switchReset(sw);
}

// Zero in slot 0 means no cut is running, and zero in slot 1 means no marker or grace used. The
// open or closed state is set by switchInitMainThread, not here.
bool switchReset(Mscobj* sw) {
    sw->data[0] = sw->data[1] = 0.0f;
    return true;
}

void switchThread_Main() {
    _Thread* t = g_curr_thread;
    Mscobj* sw = t ? mscobj_of(t->owner) : nullptr;
    if (!sw || t->step != 0) return;
    switchInitMainThread(sw);
    t->step = 1;
}

// Either the level switch or the record's open bit makes the switch start open. Both are then
// brought into line, so later readers of either one agree. With id 0 only the record counts.
bool switchInitMainThread(Mscobj* sw) {
    const u32 id = switchGetId(sw);
    const bool on = (id && game.levelManager.isSwitchOn(id)) || sw->checkLobBaseFlagBit(kDoorFlagOpen);
    if (on) {
        switchSetLevelSwitch(sw);
        sw->state = kSwitchOpen;
        sw->setLobBaseFlagBit(kDoorFlagOpen);
    } else {
        sw->state = kSwitchClosed;
        sw->clearLobBaseFlagBit(kDoorFlagOpen);
    }
    switchSetSconce(sw, on ? kSwitchOpen : kSwitchClosed);
    pitchToward(sw, on ? 1 : 0);
    Point4d handle;
    // The icon floats 0.5 above stored position 0. Without that position iconPos is not set here,
    // and the reach tests that use it keep its earlier value.
    if (levobjGetWayposPosition(sw, 0, &handle)) {
        const Vector3d up(0.0f, 0.5f, 0.0f);
        msc_getPositionRelative(&handle, sw->getFacing(), &up, &sw->iconPos);
        sw->iconPos.w = 1.0f;
    }
    return true;
}

bool switchSetLevelSwitch(Mscobj* sw) {
    const u32 id = sw ? switchGetId(sw) : 0;
    if (!id) return false;
    game.levelManager.setSwitch(id, true);
    return true;
}

bool switchCheckVuduveCanTurnOn(Mscobj* sw) {
    Player* p = levobjPlayer();
    if (!p || sw->checkLobBaseFlagBit(kDoorFlagDisabled)) return false;
    if (!msc_checkCylinderVolume(&sw->iconPos, p->getPosition(), 3.0f, 5.0f)) return false;
    // The player must face the switch to within a quarter turn on either side: 1.2 radians off
    // passes, 1.8 does not.
    return msc_getAngleDiff(p->getFacing(), msc_getAngle(p->getPosition(), sw->getPosition())) <= kPi / 2.0f;
}

bool switchCheckRavenCanTurnOn(Spirit* raven, Mscobj* sw) { return sw && ravenWithin(raven, sw); }

// Lit and unlit sconces are both present in the level as tagged strips; changing state only hides
// one set and shows the other. False means nothing was changed: no tag, no Y environment or no
// strips found.
bool switchSetSconce(Mscobj* sw, eSwitchState state) {
    const u32 n = sw && sw->lobBase ? sconceTag(sw) : 0;
    if (!n) return false;
    envBase* env = envBase::pTheEnvironmentBase;
    // The type test must come before the cast to envYCollide below.
    if (!env || env->GetType() != ENV_TYPE_Y || !envBase::pTheCollideBase) return false;
    Point4d lo, hi;
    level_sconceBox(&lo, &hi);
    // Switch tag 1 owns strip tags 129 (unlit) and 130 (lit), tag 2 owns 131 and 132. Both tags
    // fit in a byte for n up to 63, which gives 253 and 254.
    const u8 unlit = static_cast<u8>(2 * n + 127), lit = static_cast<u8>(2 * n + 128);
    envYPolysetStripInfo1* strips[128];
    const int found =
        static_cast<envYCollide*>(envBase::pTheCollideBase)->CollectTaggedStrips(lo, hi, unlit, lit, strips, 128);
    if (!found) {
        sysStatus::Warning("Couldn't find sconces for switch %d", static_cast<int>(n));
        return false;
    }
    const bool burning = state == kSwitchOpening || state == kSwitchOpen;
    for (int i = 0; i < found; i++) {
        envYPolysetStrip* s = reinterpret_cast<envYPolysetStrip*>(static_cast<uintptr_t>(strips[i]->strip));
        bool hide;
        if (s->kind == unlit) hide = burning;
        else if (s->kind == lit) hide = !burning;
        else {
            sysStatus::Warning("Sconce Tag %d doesn't match switch %d", static_cast<int>(s->kind), static_cast<int>(n));
            continue;
        }
        if (hide) s->flags |= kStripHidden;
        else s->flags &= static_cast<u8>(~kStripHidden);
    }
    return true;
}

// Starting finds the first usable gate of kind 809 that lists this switch and cuts to its
// waypoint. True does not prove that a cut began, since it is also returned when no gate matches;
// slot 0 at 1 or more does.
bool switchCameraCut(Mscobj* sw, bool start) {
    if (!start) {
        sw->data[0] = 0.0f;
        levobjSetToNormalCamera();
        return true;
    }
    // A running count or a waypoint camera already in use must not be restarted or taken over.
    if (sw->data[0] != 0.0f || !sw->lobBase || levobjInWayposCamera()) return false;
    const u32 id = switchGetId(sw);
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        Mscobj* gate = mscobj_of(h);
        if (!gate || !gate->lobBase || lob_kind(gate->lobBase) != 809 ||
            gate->checkLobBaseFlagBit(kDoorFlagDisabled | kDoorFlagFinished))
            continue;
        const u32 w = levobjGetSwitchId(gate);
        if (!w) {
            sysStatus::Warning("Switch IDs missing from door!");
            continue;
        }
        bool lists = false;
        // The gate's word packs up to four switch ids, one per byte. With 0x0305 and id 3, the
        // first byte 5 fails, the shift brings down 3 and it matches. An id above 255 can never
        // match.
        for (u32 rest = w; rest && !lists; rest >>= 8) lists = (rest & 0xFF) == id;
        if (!lists) continue;
        if (!levobjSetCameraToWaypos(gate->handle)) {
            sysStatus::Warning("Waypos missing from camera cut!");
            // With no cut there is no counter to reach the sconce frame, so the sconces are lit at
            // once.
            switchSetSconce(sw, kSwitchOpen);
            return true;
        }
        float length = game_tune.getData(474);
        // Written as a negated range so that a NaN is replaced by 60 too.
        if (!(length > 0.0f && length <= 600.0f)) {
            sysStatus::Warning("Switch %d camera cut time invalid! Possibly corrupt data from GameTune!", static_cast<int>(id));
            length = 60.0f;
        }
        // The length overwrites any marker in slot 1, and slot 0 at 1 starts the counter that
        // switchUpdate advances.
        sw->data[1] = length;
        sw->data[0] = 1.0f;
        return true;
    }
    return true;
}

bool switchHiLight(Mscobj* sw, float fade) {
    EngModel* m = sw ? sw->getEngModel() : nullptr;
    if (!m || !sw->lobBase) return false;
    float depth = 0.0f, width = 0.0f, height = 0.0f;
    m->getSizeInfo(&depth, &width, &height);
    const Matrix& w = m->matrix;
    Point4d corners[8];
    const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 8; i++) {
        // Corners 0 to 3 lie 1.5 depths along the model's third axis, corners 4 to 7 just 0.05
        // depths behind its origin. Each four run round the rectangle in the same order.
        const float dz = i < 4 ? 1.5f * depth : -0.05f * depth;
        const float x = sx[i & 3] * 0.5f * width, y = sy[i & 3] * 0.5f * height;
        corners[i] = Point4d(w.m[3][0] + x * w.m[0][0] + y * w.m[1][0] + dz * w.m[2][0],
                             w.m[3][1] + x * w.m[0][1] + y * w.m[1][1] + dz * w.m[2][1],
                             w.m[3][2] + x * w.m[0][2] + y * w.m[1][2] + dz * w.m[2][2], 1.0f);
    }
    Point4d front;
    door_frontPoint(sw, width, depth, false, &front, nullptr);
    game.sfxManager.SwitchOverlay(corners, &front, fade);
    return true;
}

// Places the actor one unit from the switch, opposite to its facing, and turns him the same way as
// the switch. With facing 0 the target is at z - 1. His own height is kept.
bool switchGetTargetPosAndDir(Mscobj* sw, ObjHandle* actor) {
    _Obj* o = actor ? actor->obj : nullptr;
    if (!sw || !o || o->objClass < kObjAmbient) return false;
    Obj3D* a = static_cast<Obj3D*>(o);
    const float h = msc_normalizeAngle(sw->getFacing() + kPi);
    a->targetDir = sw->getFacing();
    const Point4d* at = sw->getPosition();
    a->setTargetPos(at->x + std::sin(h), a->getPosition()->y, at->z + std::cos(h));
    return true;
}

bool switchUpdate(Mscobj* sw) {
    if (levobjDrawDebugCrosses(sw))
        sysStatus::Print("switch id : %d state: %d\n", static_cast<int>(switchGetId(sw)), static_cast<int>(sw->state));
    Player* p = levobjPlayer();
    if (sw->state != kSwitchClosed) {
        // Taken before a cut may start below, so the update that starts one does not also count
        // it.
        const bool counting = sw->data[0] >= 1.0f;
        if (sw->data[0] == 0.0f && (sw->data[1] == kPulling || sw->data[1] == kCancelled)) {
            switchCameraCut(sw, true);
            // If no cut began, the marker is dropped; otherwise every later update would search
            // for a gate again.
            if (!(sw->data[0] >= 1.0f)) sw->data[1] = 0.0f;
        }
        if (counting) {
            sw->data[0] += 1.0f;
            if (sw->data[0] == kSconceFrame && sconceTag(sw) > 0) switchSetSconce(sw, kSwitchOpen);
            // The comparison is strict: a length of 60 ends the cut when the counter reaches 61,
            // after 60 counted updates.
            if (sw->data[1] < sw->data[0]) {
                sw->data[0] = 0.0f;
                switchCameraCut(sw, false);
                sw->data[1] = 0.0f;
            }
        }
        if (sw->actionIconState != kActionIconUsed) sw->actionIconState = kActionIconNone;
    } else if (sw->actionIconState == kActionIconInUse) {
        // Without a player this value matches neither the pull nor an approach animation, so the
        // pull is cancelled.
        const u32 anim = p ? p->anim : ~0u;
        if (anim == kAnimPull) {
            if (sw->data[1] != game_tune.getData(474)) sw->data[1] = kPulling;
        } else if (approaching(anim)) {
            // Clears the mark of an earlier attempt. Counting up from -999 would otherwise stretch
            // the grace far beyond its 500 updates.
            if (sw->data[1] == kCancelled) sw->data[1] = 0.0f;
            if (sw->data[1] < kGraceEnd) sw->data[1] += kGraceStep;
            else cancelPull(sw);
        } else {
            cancelPull(sw);
        }
    } else if (sw->actionIconState != kActionIconUsed) {
        pitchToward(sw, 0);
        if (p && msc_checkCylinderVolume(sw->getPosition(), p->getPosition(), 6.0f, 5.0f)) {
            // Within the outer range the lock is grey; it turns white only when
            // switchCheckVuduveCanTurnOn also accepts the closer distance and the facing. The
            // highlight is drawn for both.
            sw->actionIconState = switchCheckVuduveCanTurnOn(sw) ? kActionIconWhite : kActionIconGrey;
            switchHiLight(sw, 110.0f);
        } else {
            sw->actionIconState = kActionIconNone;
        }
    }
    // Comes after the icon has been updated, so a press counts in the same update that turns it
    // white.
    if (sw->actionIconState == kActionIconWhite && p) {
        EngObj3D* e = p->getEngObj3D();
        if (!(e && e->isGrabAnim(0)) && mscai_isButtonPressed(0, 16)) {
            // Uses up the tap so that the same press is not read again as another action.
            pad_clearTapKey(0, 16);
            vuduve_turnSwitchOn(p, sw->handle);
            sw->actionIconState = kActionIconInUse;
        }
    }
    if (sw->state == kSwitchClosed && p) {
        ObjHandle* rh = p->getSpirit(0);
        Spirit* raven = rh && rh->obj && rh->obj->objClass == kObjSpirit ? static_cast<Spirit*>(static_cast<Obj3D*>(rh->obj))
                                                                        : nullptr;
        if (raven && ravenWithin(raven, sw)) {
            spiritRaven_turnSwitchOn(raven, sw->handle);
            switchSetSconce(sw, kSwitchOpen);
            // The raven starts the cut directly, without a marker in slot 1. The counter advances
            // only once the state is no longer closed.
            switchCameraCut(sw, true);
            // The branches above leave a used icon alone, so the player is not offered this switch
            // again.
            sw->actionIconState = kActionIconUsed;
        }
    }
    return true;
}

// The preview of the current header's animation on the edited object:
// "play anim" starts it; each frame it steps the model by a fixed 1/60 s
// ("once" until the animation is done, "loop") or shows the next or the
// previous frame on the face buttons ("frame"), firing the page's slots.
#include <cstdio>

#include "char/engObj3D.h"
#include "collis/mscai.h"
#include "combat/anmcmd.h"
#include "debug/menu1.h"
#include "debug/menu_headerdata.h"
#include "obj/actor.h"
#include "obj/objmanager.h"

namespace {

constexpr float kStepTime = 0.0166666f;
constexpr u32 kObjIdTrainer = 94;
constexpr u32 kAnimLooped = 0x10000;
constexpr u32 kDefaultSpeed = 30;
constexpr const char* kModeNames[] = {"once", "frame", "loop"};
constexpr u32 kModes = 3;

bool pressed(u32 mask) { return mscai_isButtonPressed(0, mask, false); }

Actor* editedActor() {
    _Obj* o = fEditState.obj ? fEditState.obj->obj : nullptr;
    return o && o->isActor() ? static_cast<Actor*>(static_cast<Obj3D*>(o)) : nullptr;
}

// One step of 1/60 s of the model, in the order the frame step runs it.
void stepModel(EngObj3D* m) {
    m->calcVelocity(kStepTime);
    m->updateAnim(kStepTime);
    m->update(true);
}

// The preview's animation from startFrame, not looped, and one step.
void restartAt(Actor* a, EngObj3D* m, u32 startFrame) {
    a->setAnimation(fEditState.previewAnim, 0, 0, startFrame, 0, 1.0f);
    stepModel(m);
}

void frameKeys(Actor* a, EngObj3D* m) {
    if (pressed(kMenuKeyRight)) {
        if (a->isAnimDone()) restartAt(a, m, 0);
        else m->advanceFrame();
    } else if (pressed(kMenuKeyLeft)) {
        if (fEditState.previewFrame == 0) return;
        if (a->isAnimDone()) {
            // Frame n - 2 of an animation of fewer than two frames is frame 0.
            const int n = m->getNumFrames(0);
            restartAt(a, m, n >= 2 ? static_cast<u32>(n - 2) : 0);
        } else {
            m->backFrame();
        }
    } else {
        return;
    }
    fEditState.previewFrame = static_cast<s32>(a->getCurrFrame());
}

}  // namespace

void menu_stopPreview() { fEditState.previewRunning = 0; }

bool menu_playHeaderAnim() {
    Header* h = fEditState.currHeader;
    if (!h) return false;
    fEditState.previewAnim = h->animIdx;
    fEditState.previewRunning = 1;
    Actor* a = editedActor();
    EngObj3D* m = a ? a->getEngObj3D() : nullptr;
    if (!a) return true;
    fEditState.previewSpeed = h->animSpeed ? h->animSpeed : kDefaultSpeed;
    a->setAnimation(h->animIdx, fEditState.previewMode == kPreviewLoop ? kAnimLooped : 0, 0, 0, 0, 1.0f);
    if (m) {
        m->setAnimSpeed(fEditState.previewSpeed);
        m->updateAnim(kStepTime);
        m->calcVelocity(kStepTime);
        m->update(true);
    }
    fEditState.previewFrame = static_cast<s32>(a->getCurrFrame());
    return true;
}

bool menu_playHeaderAnimEdit(_MenuBaseItem*) {
    u32& mode = fEditState.previewMode;
    if (pressed(kMenuKeyDpadLeft)) {
        menu_stopPreview();
        mode = mode == 0 || mode >= kModes ? kModes - 1 : mode - 1;
    } else if (pressed(kMenuKeyDpadRight)) {
        menu_stopPreview();
        mode = mode + 1 >= kModes ? 0 : mode + 1;
    }
    return true;
}

bool menu_playHeaderAnimDisplay(_MenuBaseItem* item) {
    menu_printString(fMenuCursor_x, fMenuCursor_y, item->getLabel());
    const u32 mode = fEditState.previewMode;
    menu_printString(fMenuCursor_x + 160, fMenuCursor_y, mode < kModes ? kModeNames[mode] : "");
    std::snprintf(fStrBuff, sizeof fStrBuff, "%d", fEditState.previewFrame);
    menu_printString(fMenuCursor_x + 224, fMenuCursor_y, fStrBuff);
    return true;
}

void menu_previewAnimStep() {
    if (!fEditState.previewRunning || !fEditState.obj || !fCurrMenuWindow) return;
    _Obj* o = fEditState.obj->obj;
    // The preview shows the object whatever the selection blink left.
    if (o && o->objId != kObjIdTrainer) o->status &= ~kStatusNotDrawn;
    Actor* a = editedActor();
    EngObj3D* m = a ? a->getEngObj3D() : nullptr;
    previewAnimSound();
    previewForceFeedbackEvent();
    if (!m) return;
    switch (fEditState.previewMode) {
    case kPreviewOnce:
        stepModel(m);
        fEditState.previewFrame = static_cast<s32>(a->getCurrFrame());
        if (a->isAnimDone()) menu_stopPreview();
        break;
    case kPreviewLoop:
        stepModel(m);
        fEditState.previewFrame = static_cast<s32>(a->getCurrFrame());
        break;
    case kPreviewFrame:
        frameKeys(a, m);
        break;
    default:
        break;
    }
}

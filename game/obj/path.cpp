/*
 * Gives each object its cooperative state functions and the signal handlers that interrupt them.
 * Path::execute first fires the triggers whose mask meets a pending signal, then calls the main
 * thread, then the other slots, passing over any thread that waits for a child. spawnThread parks
 * the current thread behind its child, and endThread lets it go on after resetObj has put the
 * owner back in order. State functions take no arguments, so the current path, thread and trigger
 * are published in globals before a function is called.
 */
#include "obj/path.h"

#include <cstring>
#include <initializer_list>

#include "collis/mscai.h"
#include "flow/game.h"
#include "pad/pad.h"
#include "flow/gametune.h"
#include "char/chrHier.h"
#include "camera/camera.h"
#include "char/engObj3D.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "player/combosfx.h"
#include "player/player.h"
#include "player/spirit.h"
#include "tSystem/sysPrintf.h"

Path* g_curr_path = nullptr;
_Thread* g_curr_thread = nullptr;
Trigger* g_curr_trigger = nullptr;
_Thread* g_curr_thread_save = nullptr;
Path* g_curr_path_save = nullptr;

namespace {

// Out of slots or parameters: the thread system cannot go on.
[[noreturn]] void pathFail(const char* message) {
    Printf("%s\n", message);
    sysStopFailing(1, message);
}

// A thread whose owner has no object is taken to belong to the path now executing.
Path* pathOf(const _Thread* t) {
    return t->owner && t->owner->obj ? &t->owner->obj->path : g_curr_path;
}

// Fills the slot without running it: init leaves the first call to the next Path::execute, while
// spawnThread makes it at once.
void startThread(_Thread* t, ObjHandle* owner, void (*fn)(), _Thread* parent) {
    t->inUse = 1;
    t->owner = owner;
    t->function = fn;
    t->parent = parent;
    t->spare = 0;
    t->threadId = kThreadArgNone;
    t->step = 0;
    t->paramCount = 0;
    // An argument it is not given reads as absent, not as what the slot's last thread had.
    for (u32& p : t->params) p = kThreadArgNone;
    t->waitingForChild = 0;
    t->sleep = 0;
    t->flags = 0;
}

// Absent arguments are skipped, not stored, so later ones move up: (5, 999, 7, 999) gives params
// 5, 7 and paramCount 2. A real value of 999 cannot be passed.
void addParams(_Thread* t, u32 p1, u32 p2, u32 p3, u32 p4) {
    for (u32 p : {p1, p2, p3, p4})
        if (p != kThreadArgNone) t->addParam(p);
}

// The busy bit of a player (0x800) or an enemy (0x2) in a spawned state.
void markBusy(_Obj* o) {
    if (!o) return;
    if (o->objClass == kObjPlayer) o->flags2 |= 0x800;
    else if (o->objClass == kObjNpc || o->objClass == kObjBoss) o->flags2 |= 0x2;
}

// Ends a thread (clean-up, parent released, script block released, slot
// freed).
void endThread(_Thread* t) {
    // Comes before the slot is freed, because resetObj still reads the thread's owner and parent.
    t->resetObj();
    if (t->parent) t->parent->waitingForChild = 0;
    if ((t->flags & kThreadFlagScript) && t->obj()) t->obj()->status &= ~kStatusScriptBlock;
    t->inUse = 0;
}

}  // namespace

// Saves the thread and path globals only; g_curr_trigger and the Path's own currThread stay as the
// nested code leaves them.
void path_pushCurrent() {
    g_curr_thread_save = g_curr_thread;
    g_curr_path_save = g_curr_path;
}

void path_popCurrent() {
    g_curr_thread = g_curr_thread_save;
    g_curr_path = g_curr_path_save;
}

// ---- _Thread ------------------------------------------------------------------------

_Obj* _Thread::obj() const { return owner ? owner->obj : nullptr; }

bool _Thread::execute() {
    // Counted down before it is tested, so a sleep of 3 skips two calls and runs on the third, and
    // a sleep of 1 skips none. The count also goes down during a dialogue wait, so the two waits
    // overlap.
    if (sleep > 0) sleep--;
    if (flags & kThreadFlagDialog) {
        const SoundManager& sm = game.soundManager;
        // On level 5 a dialogue that is still pending holds the thread too, not just one that is
        // playing.
        const bool waiting = sm.isDialogPlaying() || (game.levelManager.level == 5 && sm.pendingDialogId != -1);
        if (!waiting) flags &= ~kThreadFlagDialog;
    }
    if (sleep == 0 && !(flags & kThreadFlagDialog) && function) function();
    return true;
}

bool _Thread::addParam(u32 value) {
    if (paramCount >= kThreadParams) pathFail("thread::addParam too many params!");
    params[paramCount++] = value;
    return true;
}

// Keeps the slot, its parent and its flags, so a parent goes on waiting while its child passes
// through several states.
bool _Thread::reset(void (*fn)(), u32 p1, u32 p2, u32 p3, u32 p4) {
    resetObj();
    function = fn;
    threadId = kThreadArgNone;
    step = 0;
    paramCount = 0;
    if ((flags & kThreadFlagScript) && obj()) obj()->status &= ~kStatusScriptBlock;
    // Has to follow resetObj, which clears these same busy bits for a child of the main thread.
    if (obj() && obj()->objClass >= kObjAmbient) markBusy(obj());
    addParams(this, p1, p2, p3, p4);
    return execute();
}

bool _Thread::terminate() {
    Path* p = pathOf(this);
    endThread(this);
    // A main thread that ends itself leaves no main thread behind, so the
    // freed slot's function is not called again.
    if (p && p->mainThread == this) p->mainThread = nullptr;
    return true;
}

// Runs on every change of state as well as at the end of a thread. The switch undoes what belongs
// to one class; the code after it clears the bits that classes share, and the tests with >= there
// depend on the order of eObj.
bool _Thread::resetObj() {
    _Obj* o = obj();
    if (!o) return true;
    const eObj cls = o->objClass;
    switch (cls) {
    case kObjNpc: {
        Actor* na = static_cast<Actor*>(static_cast<Obj3D*>(o));
        o->status &= ~0x10u;
        o->flags2 &= ~0x40000u;
        if (na->currWeapon == kWeaponBow) {
            na->killAllChild();
            if (Hier* wh = na->getCurrWeaponHier()) wh->drawn = 0;
        }
        // The defend-success bits outlive the enemy's state only while the
        // player's blow is still running.
        _Obj* po = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
        if (!po || !po->isActor() || !static_cast<Actor*>(static_cast<Obj3D*>(po))->activeHeader) o->flags3 &= ~0x6000u;
        if (o->flags2 & 0x10000000u) na->velocity.y = 0.0f;
        break;
    }
    case kObjSpirit: {
        Spirit* s = static_cast<Spirit*>(static_cast<Obj3D*>(o));
        // The raven keeps its target across states while this check holds.
        if (!spiritRaven_checkBringItemToVuduve(s)) s->target = nullptr;
        break;
    }
    case kObjPlayer:
    {
        Obj3D* o3 = static_cast<Obj3D*>(o);
        Player* pa = static_cast<Player*>(static_cast<Actor*>(o3));
        if (Camera* c = gCameraManager ? gCameraManager->getCamera() : nullptr) {
            // Only a camera that targets this very player is taken out of modes 6 and 8; flag bit
            // 0 is cleared on the current camera whoever it follows.
            if (c->target == o->handle && (c->mode == 8 || c->mode == 6)) c->setMode(11, true);
            c->flags &= ~1u;
        }
        if (pa->currWeapon == kWeaponBow) {
            o3->killAllChild();
            if (Hier* bh = pa->getWeaponHier(kWeaponBow)) bh->drawn = 0;
        }
        // A player on a wall or ladder keeps his collider size.
        if (pa->moveMode != kMoveWall && pa->moveMode != kMoveLadder) o3->collider.setSize(0.75f, 2.5f);
        if (gPadManager) gPadManager->setStickDeadZone(0, game_tune.getData(506));
        pa->constrainWeapon(false, 21);
        // The target the bow snapped to, or the victim of a stealth key combo,
        // outlives the state that took it only while a kill combo runs.
        if (pa->aimTarget && pa->killComboStage == kKillComboNone) pa->setAimTarget(nullptr, 0.0f);
        o->flags2 &= ~0x10000u;
        if (EngObj3D* m = o3->getEngObj3D()) m->enableTurning(true);
        vuduve_endComboSfx(pa);
        // A busy state that ends outside a stealth kill leaves no key presses
        // behind for the next state to read.
        if ((o->flags2 & 0x800u) && pa->stealthLockCnt == 0 && gPadManager) gPadManager->resetKeyRecords(0);
        if (EngObj3D* m = o3->getEngObj3D()) m->enableIK(0, false);
        // The vertical speed is left alone, so a fall goes on through the change of state.
        o3->velocity.x = o3->velocity.z = 0.0f;
        // A hand weapon goes back to following the hand.
        if (pa->currWeapon == kWeaponSword || pa->currWeapon == kWeaponTaiaha || pa->currWeapon == kWeaponAxe)
            if (EngObj3D* m = o3->getEngObj3D())
                m->enableAutoWeaponConstrain(true, static_cast<int>(pa->getWeaponHierIdx(pa->currWeapon)));
        break;
    }
    default: break;
    }
    o->status &= ~0x1200u;
    o->flags3 &= ~0x4u;
    Actor* actor = o->isActor() ? static_cast<Actor*>(static_cast<Obj3D*>(o)) : nullptr;
    // An actor on a ladder keeps several status and flags2 bits that other actors lose here, so
    // climbing survives a change of state.
    const bool onLadder = actor && actor->moveMode == kMoveLadder;
    if (!onLadder) o->flags2 &= ~0x40u;
    o->flags2 &= ~0x1u;
    Path* p = pathOf(this);
    // Only a direct child of the main thread drops the busy bits; when a deeper thread ends, the
    // state that spawned it is still under way. This must stay after the player case, which reads
    // 0x800 to decide whether to drop the key records.
    if (p && parent && parent == p->mainThread) o->flags2 &= ~0x802u;
    if (actor) {
        actor->countdowns[0] = actor->countdowns[1] = 0.0f;
        if (cls == kObjSpirit) static_cast<Spirit*>(actor)->useLeanTarget = 0;
        if (cls != kObjSpirit && !onLadder) {
            o->flags2 &= ~0x4000u;
            o->status &= ~0x20080140u;
        }
        if (cls >= kObjSpirit) o->status &= ~0x1000000u;
        o->status &= ~0x40088u;
        o->flags2 &= ~0x20u;
        if (o->status & kStatusFreeLook) mscai_actorEndLook(actor);
        if (!onLadder) o->status &= ~0x2000000u;
        o->status &= ~0x20000u;
        if (cls == kObjPlayer) {
            o->status &= ~0x400000u;
            // A state can be cut short with the chosen weapon out of the hand; it is pulled out
            // again for the next one.
            Inventory& inv = static_cast<Player*>(actor)->inventory;
            if (actor->currWeapon != kWeaponNone && inv.getWeaponStatus(actor->currWeapon) != kWeaponInHand)
                actor->pullOutWeapon(actor->currWeapon);
        }
    }
    if (o->is3D()) {
        Obj3D* o3 = static_cast<Obj3D*>(o);
        if (o->isActor()) o3->stopLookAt();
        o3->turnSpeed = o3->baseTurnSpeed;
        // Bit 0x100 is part of the 0x20080140 cleared above, so an actor off the ladder, spirits
        // apart, gets the default gravity back. One on a ladder with the bit set keeps its own, as
        // do the two arrow kinds.
        if (!(o->status & 0x100u) && o->objId != kObjIdArrow && o->objId != kObjIdArrowShot) o3->gravity = -0.007848f;
    }
    return true;
}

// ---- Path ---------------------------------------------------------------------------

_Thread* Path::init(ObjHandle* own, void (*mainFn)()) {
    owner = own;
    setCurrTrigger(nullptr);
    setCurrThread(nullptr);
    signals = 0;
    for (_Thread& t : threads) t.inUse = 0;
    for (Trigger& t : triggers) t.inUse = 0;
    mainThread = nullptr;
    if (mainFn) {
        mainThread = &threads[0];
        startThread(mainThread, owner, mainFn, nullptr);
    }
    return mainThread;
}

// Member and global are set together: spawnThread takes the parent from the member, and code
// outside the class can reach the global.
void Path::setCurrThread(_Thread* t) {
    currThread = t;
    g_curr_thread = t;
}

void Path::setCurrTrigger(Trigger* t) {
    currTrigger = t;
    g_curr_trigger = t;
}

bool Path::execute() {
    g_curr_path = this;
    for (Trigger& tr : triggers) {
        // Any shared bit fires a trigger: mask 0x3 answers to signal 0x1 alone. The whole mask is
        // then cleared before the handler runs, so a later trigger sharing those bits stays quiet,
        // while a signal the handler raises itself is kept.
        if (!tr.inUse || !(tr.mask & signals)) continue;
        signals &= ~tr.mask;
        // Done before the handler, so the threads it spawns survive. It also makes the main thread
        // current, and thus their parent.
        if (!(tr.flags & kTriggerKeepThreads)) killAllThreads();
        setCurrTrigger(&tr);
        if (tr.function) tr.function();
        // The slot counts as in use until the handler has returned.
        if (!(tr.flags & kTriggerStayArmed)) tr.inUse = 0;
    }
    if (mainThread && mainThread->inUse && !mainThread->waitingForChild) {
        setCurrThread(mainThread);
        mainThread->execute();
    }
    // A child spawned by the main thread or by a handler had its first call inside spawnThread and
    // gets another here in the same frame. A parent released during this loop resumes this frame
    // if its slot comes later, otherwise in the next.
    for (_Thread& t : threads) {
        if (!t.inUse || &t == mainThread || t.waitingForChild) continue;
        setCurrThread(&t);
        t.execute();
    }
    return true;
}

_Thread* Path::spawnThread(void (*fn)(), u32 p1, u32 p2, u32 p3, u32 p4) {
    _Obj* o = owner ? owner->obj : nullptr;
    if (o && o->isActor()) {
        if (static_cast<Actor*>(static_cast<Obj3D*>(o))->activeHeader) owner->setHeader(nullptr);
        if (o->objClass == kObjPlayer) static_cast<Player*>(o)->timeDuringRun = 0.0f;
        markBusy(o);
    }
    _Thread* child = nullptr;
    for (_Thread& t : threads)
        if (!t.inUse) {
            child = &t;
            break;
        }
    if (!child) pathFail("path::spawnThread alloc thread failed!");
    // The thread running now becomes the parent and gets no calls until the child ends. The
    // current thread is not set back afterwards, so a caller that reads g_curr_thread after the
    // spawn does not find itself there.
    _Thread* parent = currThread;
    startThread(child, owner, fn, parent);
    if (parent) parent->waitingForChild = 1;
    setCurrThread(child);
    g_curr_path = this;
    addParams(child, p1, p2, p3, p4);
    child->execute();
    return child;
}

bool Path::addTrigger(u32 mask, void (*fn)(), u32 flags) {
    // An equal mask that is already armed keeps its old function and flags, and its pending bits
    // stay.
    for (const Trigger& t : triggers)
        if (t.inUse && t.mask == mask) return true;
    Trigger* slot = nullptr;
    for (Trigger& t : triggers)
        if (!t.inUse) {
            slot = &t;
            break;
        }
    if (!slot) pathFail("path::addTrigger alloc trigger failed!");
    slot->inUse = 1;
    slot->mask = mask;
    slot->function = fn;
    slot->flags = flags;
    slot->sender = nullptr;
    // Drops bits raised earlier, so that a new trigger answers only to signals that come after it.
    signals &= ~mask;
    return true;
}

// The bits stay pending even when nothing matches. Sender and result need an equal mask, whereas
// execute fires on any overlap.
bool Path::setSignal(u32 bits, ObjHandle* sender) {
    signals |= bits;
    bool matched = false;
    for (Trigger& t : triggers)
        if (t.inUse && t.mask == bits) {
            t.sender = sender;
            matched = true;
        }
    return matched;
}

bool Path::killTrigger(u32 mask) {
    for (Trigger& t : triggers)
        if (t.inUse && t.mask == mask) t.inUse = 0;
    return true;
}

bool Path::killAllTriggers() {
    for (Trigger& t : triggers) t.inUse = 0;
    return true;
}

// The main thread is spared, and ending its child clears its wait, so it runs again.
bool Path::killAllThreads() {
    for (_Thread& t : threads)
        if (t.inUse && &t != mainThread) endThread(&t);
    setCurrThread(mainThread);
    return true;
}

// A stay-armed trigger whose pending signal came from the dying object
// stays armed (the player's permanent hit trigger would be lost when the
// attacker goes in the same frame); its pending bits and sender are
// dropped. One-shot triggers are freed.
bool Path::removeReference(ObjHandle* dying) {
    for (Trigger& t : triggers) {
        if (!t.inUse || t.sender != dying) continue;
        if (t.mask & signals) {
            signals &= ~t.mask;
            if (!(t.flags & kTriggerStayArmed)) t.inUse = 0;
        }
        t.sender = nullptr;
    }
    return true;
}

// The main thread keeps its slot and function and starts over from step 0; the others go through
// their full clean-up.
bool Path::reset() {
    setCurrTrigger(nullptr);
    killAllThreads();
    killAllTriggers();
    signals = 0;
    if (mainThread) mainThread->step = 0;
    return true;
}

u32 Path::threadsInUse() const {
    u32 n = 0;
    for (const _Thread& t : threads) n += t.inUse ? 1 : 0;
    return n;
}

u32 Path::triggersInUse() const {
    u32 n = 0;
    for (const Trigger& t : triggers) n += t.inUse ? 1 : 0;
    return n;
}

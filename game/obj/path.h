// An object's behaviour threads and signal triggers: cooperative state
// functions run once a frame on the object's Path, and signal bits raised
// on it fire the handlers registered for them.
#pragma once
#include <cstddef>
#include "plt/types.h"

struct ObjHandle;
class _Obj;

// The signal bits raised on an object's Path. A bit means different things
// to different classes.
enum : u32 {
    kSignalHit = 0x1,               // hit by a blow, arrow or grab (sender: attacker)
    kSignalGround = 0x2,            // ground contact
    kSignalWall = 0x4,              // wall contact
    kSignalObjContact = 0x8,        // contact with another object (sender: it)
    kSignalRemove = 0x10,           // remove at the end of this frame
    kSignalBlocked = 0x20,          // a blow was blocked (sender: attacker)
    kSignalInTriggerV = 0x40,       // inside a trigger volume (sender: the volume)
    kSignalChangeWeapon = 0x80,     // player: change weapon
    kSignalWeaponHitEnv = 0x100,    // the object's weapon struck a wall
    kSignalActivate = 0x1000000,    // doors open, animals flee, characters talk...
    kSignalDeactivate = 0x2000000,  // doors close, bridges lower...
    kSignalRavenRecall = 0x8000000,
    kSignalRavenLook = 0x10000000,
    kSignalAttack = 0x20000000,     // enemy: attack; raven: fly away
    kSignalHeardGong = 0x40000000,
    kSignalHeardGongAgain = 0x80000000,
};

enum : u32 {
    kThreadArgNone = 999,      // an absent thread argument
    kThreadFlagScript = 0x1,   // holds the object's script block (status 0x400)
    kThreadFlagDialog = 0x2,   // waits until dialogue has ended
    kTriggerStayArmed = 0x1,   // fires again (otherwise once)
    kTriggerKeepThreads = 0x2, // firing leaves the object's threads alone
    kPathThreads = 24,
    kPathTriggers = 16,
    kThreadParams = 4,
};

class Path;

class _Thread {
public:
    u32 inUse;
    ObjHandle* owner;
    void (*function)();
    _Thread* parent;
    u32 params[kThreadParams];
    u32 scratch[4];  // the state function's own; not cleared at a start
    u32 spare;
    u16 threadId;    // 999 at a start; states store their own number
    u8 step;
    u8 paramCount;
    u32 waitingForChild;
    u32 sleep;
    u32 flags;

    // Changes state in place and runs the new state's first step at once.
    bool reset(void (*fn)(), u32 p1 = kThreadArgNone, u32 p2 = kThreadArgNone, u32 p3 = kThreadArgNone,
               u32 p4 = kThreadArgNone);
    // Ends the thread; its parent resumes.
    bool terminate();
    // One call of the function, honouring sleep and the dialogue wait.
    bool execute();
    bool addParam(u32 value);
    // The owner's clean-up when a thread ends or changes state.
    bool resetObj();

    _Obj* obj() const;
};
static_assert(sizeof(_Thread) == 68);
static_assert(offsetof(_Thread, params) == 16 && offsetof(_Thread, scratch) == 32 && offsetof(_Thread, threadId) == 52 &&
              offsetof(_Thread, step) == 54 && offsetof(_Thread, paramCount) == 55 &&
              offsetof(_Thread, waitingForChild) == 56 && offsetof(_Thread, flags) == 64);

struct Trigger {
    u32 inUse;
    u32 mask;
    void (*function)();
    u32 flags;
    ObjHandle* sender;
};
static_assert(sizeof(Trigger) == 20);

class Path {
public:
    ObjHandle* owner;
    Trigger* currTrigger;
    _Thread* mainThread;
    _Thread* currThread;
    _Thread threads[kPathThreads];
    Trigger triggers[kPathTriggers];
    u32 signals;  // pending signal bits

    _Thread* init(ObjHandle* owner, void (*mainFn)());
    bool execute();
    _Thread* spawnThread(void (*fn)(), u32 p1 = kThreadArgNone, u32 p2 = kThreadArgNone, u32 p3 = kThreadArgNone,
                         u32 p4 = kThreadArgNone);
    bool addTrigger(u32 mask, void (*fn)(), u32 flags);
    bool setSignal(u32 bits, ObjHandle* sender);
    bool killTrigger(u32 mask);
    bool killAllTriggers();
    bool killAllThreads();
    bool removeReference(ObjHandle* dying);
    bool reset();
    void setCurrThread(_Thread* t);
    void setCurrTrigger(Trigger* t);

    u32 threadsInUse() const;
    u32 triggersInUse() const;
};
static_assert(offsetof(Path, threads) == 16 && offsetof(Path, triggers) == 16 + 24 * 68 &&
              offsetof(Path, signals) == 16 + 24 * 68 + 16 * 20);

extern Path* g_curr_path;
extern _Thread* g_curr_thread;
extern Trigger* g_curr_trigger;
extern _Thread* g_curr_thread_save;
extern Path* g_curr_path_save;

// One saved copy of the current thread and path (not a stack).
void path_pushCurrent();
void path_popCurrent();

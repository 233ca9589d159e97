// The records the player carries for its lock groups, aim beam, bow string,
// combo effect and training switches. The combo effect and
// training records hold only the words the player's own update reads until their
// modules fill them out.
#pragma once
#include "plt/types.h"
#include "player/bowstring.h"
#include "player/combosfx.h"
#include "player/playerlock.h"
#include "vecmath.h"

struct ObjHandle;

// Kill-combo stages of a stealth multi-kill; 5: none running.
enum eKillComboStage : u32 {
    kKillComboStage0 = 0,
    kKillComboStage1 = 1,
    kKillComboStage2 = 2,
    kKillComboStage3 = 3,
    kKillComboStage4 = 4,
    kKillComboNone = 5,
};

// The bow's aim icon: none, on the body, on the head.
enum eAimIconState : u32 { kAimIconNone = 0, kAimIconBody = 1, kAimIconHead = 2 };

// The training levels' counters and switches.
struct PlayerTraining {
    u32 spare0;
    u32 enemyHits;  // hits on practice targets
    u32 kills;
    u32 birdsDisturbed;
    u32 boarHits;
    u32 gongHits;
    u32 counters[3];
    u32 comboSuccess;
    u32 stealthComboSuccess;
    u32 lockBreakForbidden;
    u32 motionFreeze;
    u32 groupEnabled[3];
    u32 maxStealthLocks;  // kept by reset
    u32 comboEnabled[10];
    u32 stealthEnabled[4];
    u32 weaponSelectAllowed;
    u32 stealthLockBreakForbidden;
    u32 stealthBreakForbidden;  // kept by reset
    u32 gotOnRoof;
    u32 spare1;
    u32 farAttacksForbidden;
    u32 forcedTransparent[3];  // per lock group, set by the first trainer's sword lesson

    void reset();
    // Every gong's hit count back to 0, so that a gong struck before a
    // lesson counts its first hit in the lesson again.
    void resetCollisions();
};

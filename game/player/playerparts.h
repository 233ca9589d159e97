// The records the player carries for its lock groups, aim beam, bow string,
// combo effect and training switches. The combo effect and
// training records hold only the words the player's own update reads until their
// modules fill them out.
#pragma once
#include "plt/types.h"
#include "player/bowstring.h"
#include "player/playerlock.h"
#include "vecmath.h"

struct ObjHandle;

// Kill-combo stages of a stealth multi-kill; 5: none running.
enum eKillComboStage : u32 { kKillComboStage0 = 0, kKillComboNone = 5 };

// The bow's aim icon: none, on the body, on the head.
enum eAimIconState : u32 { kAimIconNone = 0, kAimIconBody = 1, kAimIconHead = 2 };


// [not built yet: ComboSfx] slow motion, blur and sound words of a combo.
struct ComboSfx {
    u32 active;
    u32 userTriggered;
    u32 blur;
    ObjHandle* target;
};

// [not built yet: PlayerTraining] the training levels' switches.
struct PlayerTraining {
    u32 motionFreeze;
};

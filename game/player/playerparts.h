// The records the player carries for its lock groups, aim beam, bow string,
// combo effect and training switches. The lock group is complete; the
// others hold only the words the player's own update reads until their
// modules fill them out.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

struct ObjHandle;

// Kill-combo stages of a stealth multi-kill; 5: none running.
enum eKillComboStage : u32 { kKillComboStage0 = 0, kKillComboNone = 5 };

// The bow's aim icon: none, on the body, on the head.
enum eAimIconState : u32 { kAimIconNone = 0, kAimIconBody = 1, kAimIconHead = 2 };

// One lock-on group: up to four enemies packed at the front, the member the
// group centres on and its position.
struct PlayerLock {
    ObjHandle* members[4];
    ObjHandle* centerObj;
    Point4d centerPoint;
    u8 count;
};

// [not built yet: PlayerLockBeamSound] the three sweep sounds of the beam.
struct PlayerLockBeamSound {
    enum { kSweeps = 3 };
    s32 handles[kSweeps];  // -3: not playing
    u32 ids[kSweeps];
};

// [not built yet: PlayerLockBeam] the aim beam of the right stick.
struct PlayerLockBeam {
    PlayerLockBeamSound sound;
    u32 active;
    float direction;
    float fanAngle;
};

// [not built yet: BowString] the drawn string of the bow.
struct BowString {
    u32 held;
};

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

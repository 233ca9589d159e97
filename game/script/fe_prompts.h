// The in-level lock-on prompt and the menu button ring commands.
#pragma once
#include "script/frontend.h"

#define FE_DECLARE(word) int fe_##word(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool& stop);
FE_DECLARE(GetMovesInfo)
FE_DECLARE(StartButtonFlash)
FE_DECLARE(FacingText)
#undef FE_DECLARE

// The lock-on state the prompt sentences describe: the player's current lock
// group (0..2; anything else is none) and the enemy count of each group.
struct feLockState {
    s32 current;
    u32 counts[3];
};
// Publishes the prompt variables for `lock` into `vars`.
void fe_publishMovesInfo(const feLockState& lock, CurrentVariables& vars);

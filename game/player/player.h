// What the game flow calls of the player: the training move check list.
#pragma once

struct PlayerMoveCheckList {
    static int active;
    // The player subsystem resets the check list's entries here as well.
    static void init() { active = 1; }
};

// Level frame hooks that end a level: a faded exit runs over the next frames,
// and asking again meanwhile would start the fade over.
#pragma once
#include "flow/game.h"

namespace exittest {

// True while an exit asked for earlier is still fading out (or has finished).
inline bool exitPending() {
    if (game.exitRequested) return true;
    const Fader* f = game.levelManager.getFader();
    return f && f->IsActive() && f->callback == exitLevelFaderCallback;
}

}  // namespace exittest

// The lines a trainer says, heard through the sound manager while a test
// runs the trainer's path frame by frame: a said line waits in the sound
// manager for the frame after next, when the manager's own step plays it.
// While the ear lives, a fresh sound manager with a stream manager (and no
// sound system behind it) stands in for the game's, and the frame counter
// goes on as the level frame moves it; both come back at the end.
#pragma once
#include <vector>

#include "flow/game.h"
#include "sound/sound.h"
#include "sound/streams.h"

namespace trainingtest {

// The lines asked of the sound manager, looked at once a frame: a line asked
// for since the last look is heard (asked again, it waits for another frame,
// so it is heard again).
class DialogueListener {
public:
    // The line heard in this look; -1 for none.
    int listen() {
        const SoundManager& sm = game.soundManager;
        const bool line = sm.pendingDialogId >= 0 && sm.pendingDialogId != 99999;
        const bool fresh = line && (sm.pendingDialogId != heardId_ || sm.pendingDialogFrame != heardFrame_);
        heardId_ = sm.pendingDialogId;
        heardFrame_ = sm.pendingDialogFrame;
        if (!fresh) return -1;
        said.push_back(static_cast<unsigned>(sm.pendingDialogId));
        return sm.pendingDialogId;
    }

    std::vector<unsigned> said;

private:
    s32 heardId_ = -1, heardFrame_ = -1;
};

class DialogueEar {
public:
    DialogueEar() : saved_(game.soundManager), frameCounter_(game.frameCounter) {
        game.soundManager = SoundManager();
        game.soundManager.streams = &streams_;
    }
    ~DialogueEar() {
        game.soundManager = saved_;
        game.frameCounter = frameCounter_;
    }
    DialogueEar(const DialogueEar&) = delete;
    DialogueEar& operator=(const DialogueEar&) = delete;

    // The rest of a level frame after the trainer's threads: the line asked
    // for is heard, the sound manager takes its step and the frame counter
    // moves on.
    void afterThreads() {
        listener_.listen();
        game.soundManager.update();
        game.frameCounter = (game.frameCounter + 1) & 255;
    }
    // The lines heard so far, with a look now: a line asked for outside a
    // frame (a lesson spawned by hand runs its first step at once) is heard
    // too.
    std::vector<unsigned>& said() {
        listener_.listen();
        return listener_.said;
    }

private:
    SoundManager saved_;
    u32 frameCounter_;
    AudioStreamManager streams_;
    DialogueListener listener_;
};

}  // namespace trainingtest

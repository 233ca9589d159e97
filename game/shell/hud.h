// The arena display: the running time or the body-count timer, the body
// count and the arena's challenge, under two scroll models at the top of the
// screen. The effects manager makes one on the six arena levels.
#pragma once
#include "plt/types.h"

struct Icon;
class TextMessage;

// What the display shows, read from the game once a frame.
struct ArenaHudInputs {
    bool inArena;     // the level is one of the arenas 32..37
    s32 arena;        // level - 32
    u8 arenaState;    // 0: not yet running, 4: over
    u8 bodyCount;
    bool modeValid;   // the level manager reports a valid arena mode
};

class ArenaHud {
public:
    enum { kSlots = 8, kTimer = 0, kBodyCount = 1, kChallengeTitle = 2, kChallengeValue = 3 };
    enum : s32 { kDepth = 0xFFFF0, kBehindScroll = 0xEF000 };

    TextMessage* messages[kSlots];
    s32 lastMinutes, lastSeconds, lastBodyCount, lastBestMinutes, lastBestSeconds, lastBestCount;
    s32 challengeShown;
    u8 visible, lastBigScrollAlpha, lastSmallScrollAlpha;
    Icon* leftScroll;
    Icon* rightScroll;

    ArenaHud();
    ~ArenaHud();
    ArenaHud(const ArenaHud&) = delete;
    ArenaHud& operator=(const ArenaHud&) = delete;

    void Init();
    void Reset();
    void CreateMessage(int slot, int x, int y, const char* text, float scale);
    void ForceTimeFormat(int slot, int x, int y);
    void Update();
    void Update(const ArenaHudInputs& in);
    // The game's values for Update.
    static ArenaHudInputs ReadInputs();
    // "m:ss" of whole seconds (minutes not capped), and the body-count line
    // in the word order of `language`.
    static void TimeText(s32 seconds, char (&out)[32]);
    static void BodyCountText(s32 count, const char* word, int language, char (&out)[64]);

private:
    void killMessage(int slot);
    void showIcons(bool on);
    void forgetLast();
};

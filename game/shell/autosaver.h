// The auto-saver: saves the game to card slot 0 in the middle of a level,
// driving the player's dialogue through AutoSave* labels of the level's
// script and the answers the script writes back. One card step a frame, so
// the game runs on while the dialogue is up.
#pragma once
#include "flow/scene.h"
#include "plt/types.h"

class AutoSaver {
public:
    // Request conditions.
    enum : u32 {
        kNotFullGame = 0x1,
        kUnlockedMask = 0x28E,  // something was unlocked: ask to save it first
        kInnOnly = 0x10,
        kLevelOnly = 0x20,
        kEndOfLevel = 0x40,
        kSageCheats = 0x100,
        kSageOutfit = 0x400,
    };
    enum : int { kThreadHandles = 9 };

    s8 state;
    u8 overwriteConfirmed;
    u8 fileChosen;
    s32 freeBytes;
    float timer;

    static u8 autoSaveRequest;
    static u32 conditions;
    static float timeUntilRequest;
    static eLevel saveLevel;

    AutoSaver() { Init(); }
    void Init();
    int Update();
    // Records nothing: a request never leaves the machine idle.
    void RequestAutoSave(u32 conditions, float delay, eLevel level);
    void RequestAutoSave(u32 c, float delay, int level) { RequestAutoSave(c, delay, static_cast<eLevel>(level)); }
    void CancelAutoSaveRequest();
    void KillAllThreads();
    // True while no dialogue runs.
    bool isIdle() const;

    // The dialogue threads' handles (-1: none), in KillAllThreads' order.
    static s32* threadHandle(int i);

private:
    void stepState();
    void stepSageStatus();
    void idle();
    void error();
    void done();
};

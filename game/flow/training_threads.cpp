// The parts of the trainers' scripts that have one shape on every training
// level: the main threads (the lessons in turn, then the closing
// conversation), the closing conversations, and the reactions to disturbed
// birds and a hit boar.
#include "flow/game.h"
#include "flow/training.h"
#include "levelobj/door.h"
#include "obj/path.h"
#include "player/player.h"
#include "player/vuduve_hooks.h"
#include "player/vuduve_internal.h"

namespace {

enum : u32 { kSignalBirds = 0x1000000, kSignalBoar = 0x2000000 };

Player* player() { return vuduve_playerOf(gPlayer1Handle); }

// ---- the main threads ----

// One step of a main thread after its set-up: an action, then the thread the
// main thread waits for.
struct MainStep {
    void (*action)();
    void (*thread)();
};

void freezeAndBlock() {
    training_freezeAndStop();
    training_ChangeBlockingPolys(true);
}

void setUp1() {
    freezeAndBlock();
    vuduveWeaponSelect(false);
}

void setUp2() {
    freezeAndBlock();
    if (Player* p = player()) p->training.birdsDisturbed = 0;
    if (g_curr_path) g_curr_path->addTrigger(kSignalBirds, trainer2Trigger_BirdsDisturbed, 3);
}

void setUp3() {
    freezeAndBlock();
    if (Player* p = player()) p->training.birdsDisturbed = p->training.boarHits = 0;
    if (g_curr_path) {
        g_curr_path->addTrigger(kSignalBirds, trainer3Trigger_BirdsDisturbed, 3);
        g_curr_path->addTrigger(kSignalBoar, trainer3Trigger_BoarHit, 3);
    }
}

void setUp4() {
    if (Player* p = player()) p->training.birdsDisturbed = 0;
}

void openInnDoor() { unlockInnDoor(true); }
void blockingOn() { training_ChangeBlockingPolys(true); }
void blockingOff() { training_ChangeBlockingPolys(false); }

constexpr MainStep kMain1[] = {
    {nullptr, trainer1Thread_PracticeDefense},
    {nullptr, trainer1Thread_PracticeSword},
    {nullptr, trainer1Thread_PracticeRaven},
    {openInnDoor, trainer1Thread_Conversation},
};
constexpr MainStep kMain2[] = {
    {nullptr, trainer2Thread_PracticeSingleStealth},
    {nullptr, trainer2Thread_PracticeGroupStealth},
    {nullptr, trainer2Thread_PracticeWallStealth},
    {blockingOff, trainer2Thread_Conversation},
};
constexpr MainStep kMain3[] = {
    {nullptr, trainer3Thread_PracticeBow},
    {blockingOff, trainer3Thread_Conversation},
};
constexpr MainStep kMain4[] = {
    {blockingOn, trainer4Thread_PracticeRoofStealth},
    {nullptr, trainer4Thread_PracticeSword2},
    {blockingOff, trainer4Thread_Conversation},
};
constexpr MainStep kMain5[] = {
    {nullptr, trainer5Thread_PracticeTaiaha},
    {blockingOff, trainer5Thread_Conversation},
};

template <u32 N>
void runMain(u32 training, void (*setUp)(), const MainStep (&steps)[N]) {
    training_checkSubtitleWindow(training_subtitleFile(training));
    Lesson l;
    const u32 s = l.step();
    if (s == 0) {
        if (setUp) setUp();
        l.advance();
        return;
    }
    // After the conversation the main thread stays where it is.
    if (s > N || !g_curr_path) return;
    const MainStep& m = steps[s - 1];
    if (m.action) m.action();
    l.advance();
    g_curr_path->spawnThread(m.thread, kThreadArgNone, kThreadArgNone, kThreadArgNone, kThreadArgNone);
}

// ---- the closing conversations ----

// One step of a conversation: a sleep, a line said after an action (line 0:
// the action alone), or a speech wait. Every speech wait but the last sleeps
// 1000 frames as it advances; the last closes the subtitle window for good.
enum eConvOp : u8 { kConvSleep, kConvSay, kConvWait };
struct ConvStep {
    eConvOp op;
    u16 line;
    void (*action)();
};

void weaponSelectOn() { vuduveWeaponSelect(true); }
void picture7Centre() { training_displaySprite(7, 2048, 1968); }
void picture9() { training_displaySprite(9, 2048, 1968); }
void pictures7And27() {
    training_displaySprite(7, 2016, 1968);
    training_displaySprite(27, 2080, 1968);
}
void weaponSelectOnAndDoor() {
    weaponSelectOn();
    openInnDoor();
}

constexpr ConvStep kConv1[] = {
    {kConvSleep, 0, nullptr},         {kConvSay, 165, nullptr},        {kConvWait, 0, nullptr},
    {kConvSay, 167, nullptr},         {kConvWait, 0, nullptr},         {kConvSay, 155, picture7Centre},
    {kConvWait, 0, nullptr},
};
constexpr ConvStep kConv2[] = {
    {kConvSay, 46, weaponSelectOnAndDoor}, {kConvWait, 0, nullptr}, {kConvSay, 161, nullptr},
    {kConvWait, 0, nullptr},               {kConvSay, 154, picture9}, {kConvWait, 0, nullptr},
    {kConvSay, 158, pictures7And27},       {kConvWait, 0, nullptr},
};
constexpr ConvStep kConv3[] = {
    {kConvSay, 55, openInnDoor}, {kConvWait, 0, nullptr}, {kConvSay, 153, nullptr}, {kConvWait, 0, nullptr},
    {kConvSay, 157, nullptr},    {kConvWait, 0, nullptr}, {kConvSay, 156, nullptr}, {kConvWait, 0, nullptr},
};
constexpr ConvStep kConv4[] = {
    {kConvSay, 67, openInnDoor}, {kConvWait, 0, nullptr}, {kConvSay, 163, nullptr}, {kConvWait, 0, nullptr},
    {kConvSay, 164, nullptr},    {kConvWait, 0, nullptr}, {kConvSay, 159, nullptr}, {kConvWait, 0, nullptr},
};
constexpr ConvStep kConv5[] = {
    {kConvSay, 0, openInnDoor}, {kConvWait, 0, nullptr}, {kConvSay, 162, nullptr}, {kConvWait, 0, nullptr},
    {kConvSay, 160, nullptr},   {kConvWait, 0, nullptr}, {kConvSay, 166, nullptr}, {kConvWait, 0, nullptr},
};

template <u32 N>
void runConversation(const ConvStep (&steps)[N]) {
    Lesson l;
    const u32 s = l.step();
    if (s >= N) {
        l.terminate();
        return;
    }
    if (s == 0) l.setTimer(0.0f);
    const ConvStep& c = steps[s];
    switch (c.op) {
    case kConvSleep:
        l.sleep(1000);
        l.advance();
        break;
    case kConvSay:
        if (c.action) c.action();
        if (c.line) l.say(c.line);
        else l.advance();
        break;
    case kConvWait:
        if (!l.speechWait()) break;
        if (s + 1 < N) {
            l.sleep(1000);
            break;
        }
        training_closeSubtitleWindowForGood();
        l.terminate();
        break;
    }
}

// ---- the reactions ----

// The lesson thread that runs now: the newest thread of the path not waiting for a child.
_Thread* runningThread(Path* path) {
    _Thread* found = nullptr;
    for (_Thread& t : path->threads)
        if (t.inUse && !t.waitingForChild) found = &t;
    return found;
}

// Spawns a reaction above the running lesson, which waits until it has ended.
void spawnReaction(void (*fn)()) {
    Path* path = g_curr_path;
    if (!path) return;
    if (_Thread* running = runningThread(path)) path->setCurrThread(running);
    path->spawnThread(fn, kThreadArgNone, kThreadArgNone, kThreadArgNone, kThreadArgNone);
}

// A reaction: timer 0 and the line, a speech wait, the end.
void react(unsigned line) {
    Lesson l;
    switch (l.step()) {
    case 0:
        l.setTimer(0.0f);
        l.say(line);
        break;
    default:
        if (l.speechWait()) l.terminate();
        break;
    }
}

u32 birdsDisturbed() {
    const Player* p = player();
    return p ? p->training.birdsDisturbed : 0;
}

}  // namespace

void (*training_mainThreadOf(int level))() {
    switch (level) {
    case 2: return trainer1Thread_Main;
    case 3: return trainer2Thread_Main;
    case 4: return trainer3Thread_Main;
    case 5: return trainer4Thread_Main;
    case 6: return trainer5Thread_Main;
    default: return nullptr;
    }
}

void trainer1Thread_Main() { runMain(1, setUp1, kMain1); }
void trainer2Thread_Main() { runMain(2, setUp2, kMain2); }
void trainer3Thread_Main() { runMain(3, setUp3, kMain3); }
void trainer4Thread_Main() { runMain(4, setUp4, kMain4); }
void trainer5Thread_Main() { runMain(5, freezeAndBlock, kMain5); }

void trainer1Thread_Conversation() { runConversation(kConv1); }
void trainer2Thread_Conversation() { runConversation(kConv2); }
void trainer3Thread_Conversation() { runConversation(kConv3); }
void trainer4Thread_Conversation() { runConversation(kConv4); }
void trainer5Thread_Conversation() { runConversation(kConv5); }

void trainer2Trigger_BirdsDisturbed() { spawnReaction(trainer2Thread_BirdsDisturbed); }

void trainer2Thread_BirdsDisturbed() {
    // The line is chosen when it is said.
    react(birdsDisturbed() == 2 ? 33 : 32);
}

void trainer3Trigger_BirdsDisturbed() { spawnReaction(trainer3Thread_BirdsDisturbed); }

void trainer3Thread_BirdsDisturbed() {
    Player* p = player();
    if (Lesson().step() == 0 && p && p->training.birdsDisturbed >= 13) {
        p->training.birdsDisturbed = 0;
        react(51);
        return;
    }
    react(50);
}

void trainer3Trigger_BoarHit() {
    const Player* p = player();
    if (p && p->training.boarHits <= 3) spawnReaction(trainer3Thread_BoarHit);
}

void trainer3Thread_BoarHit() {
    const Player* p = player();
    const u32 n = p ? p->training.boarHits : 0;
    react(n == 1 ? 47 : n == 2 ? 48 : 49);
}

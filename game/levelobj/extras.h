// The characters who do not fight: the inn's keeper and patrons, the sage,
// the trainer and the story characters, the practice dummy, a cut-off upper
// body and the movie characters. The player talks to some of them.
#pragma once
#include "npc/waypos.h"
#include "obj/actor.h"

enum : u32 {
    kExtraInnkeeper = 21,
    kExtraPatronA = 22,
    kExtraDrunk = 23,
    kExtraSageDogAsleep = 33,
    kExtraSage = 36,
    kExtraTrainer = 37,
    kExtraZivo = 38,
    kExtraTorso = 56,
    kExtraSageDog0 = 64,
    kExtraSageDog1 = 65,
    kExtraDummy = 66,
    kExtraVadozur = 72,
    kExtraZazavod = 73,
    kExtraGypsy = 74,
    kExtraPatronC = 92,
    kExtraTrainingTrainer = 94,
    kExtraZivo2 = 98,
    kExtraMovie1 = 4000,
    kExtraMovie2 = 4001,
    kExtraMovie3 = 4002,
    kExtraMovie4 = 4003,
};

enum : u16 { kExtraNoWaypos = 9999 };

class Extras : public Actor {
public:
    u16 setPos;      // 9999: not yet known
    u16 homeWaypos;  // the set's first waypoint; 9999: none
    u16 animWaypos;  // the waypoint whose animation list plays; 9999: none
    WayposSet wayposSet;
    f32 talkTimer;
    u32 dummyLockedHit;
    u32 nearPlayer;
    u32 talking;
    u32 talkRequest;
    u32 savedAnim;
    u8 dummyHighHits;
    u8 animIdx;
    u32 debugTalkAnim;  // the talk played while the game's inn-character debug is on ("anim index")
    // "freeze char": while on, the character holds its pose and its place.
    s64 debugFreeze;
    u32 debugFreezeBits;  // the flag bits the switch added, taken off again when it goes off

    bool init(const char* file);
    bool reset();
    bool update();
    bool draw();
    bool destroy();
    bool removeReference(ObjHandle* dying);
};

Extras* extras_of(ObjHandle* h);
// The kind id of the talkable character nearest the player, or 0.
u32 closestCharToVuduve();
void stopInnCharTalking(eObjId kind);
bool isInnCharTalking(eObjId kind);
Extras* findInnChar(eObjId kind);
u32 LastCompletedLevel();
bool extra_gotoNextWaypos(ObjHandle* h);
// The next animation of the waypoint list, or false when there is none.
bool extra_getNextWayposAnim(Extras* e, u32* anim);
// The talk icon at `height` above `pos`: bright when near, dim otherwise.
void drawIcon(Point4d* pos, f32 height, bool near);
// The sage on its own level: the front-end's animation request.
void sageSetAnimation_SAGE(int anim);
void practiceDummy_reset(Extras* e);
// The first movie character grabs the nearest second one within 1000.0;
// false when there is none.
bool extras_grabMovieChar2(Extras* e);
// The cut-off upper body's alpha after one frame of its fade.
float extras_torsoAlpha(float alpha, u32 vblanks);

// What a talk does, by the story's last completed level.
struct ExtrasTalk {
    enum Kind : u8 { kAnim, kAnimKeepDialog, kAnimWarn, kMovie, kEnd, kUnlockEnd };
    Kind kind;
    u16 value;  // the animation or the movie
};
// The talk of a character kind (innkeeper, trainer, zivo, vadozur, zazavod,
// gypsy) after the given last completed level; the trainer's after its
// greeting.
ExtrasTalk extras_levelTalk(u32 kind, u32 lastLevel);

// Main threads of the placement kind table; null for other kinds.
void (*extrasMainThread(u32 kind))();
void innkeeperThread_Main();
void patronThread_Main();
void trainerThread_Main();
void zivoThread_Main();
void zivo2Thread_Main();
void vadozurThread_Main();
void zazavodThread_Main();
void gypsyThread_Main();
void sageThread_Main();
void sageInnThread_Main();
void sageDogInnThread_Main();
void practiceDummyThread_Main();
void upperBodyPartThread_Main();
void moviechar1Thread_Main();
void moviechar2Thread_Main();
// The shared states: the action and walk of a waypoint, the talk, and the
// patron who steps aside.
void extrasThread_Action();
void trainerThread_Action();
void extrasThread_MoveToWaypos();
void patronThread_PauseWalk();
void patronCollide_trigger();
void innkeeperTalk_Trigger();
void patronTalk_Trigger();
void trainerTalk_Trigger();
void zivoTalk_Trigger();
void vadozurTalk_Trigger();
void zazavodTalk_Trigger();
void sageinnTalk_Trigger();
void innkeeperThread_LookAtVuduve();
void patronThread_LookAtVuduve();
void trainerThread_LookAtVuduve();
void zivoThread_LookAtVuduve();
void vadozurThread_LookAtVuduve();
void zazavodThread_LookAtVuduve();
void gypsyThread_LookAtVuduve();
void sageinnThread_LookAtVuduve();
// The practice dummy's reactions to the player's blows and arrows.
void knockb_pDummyThread_Hit();
void knockb_pDummyThread_ArrowHit();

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
    u32 debugTalkAnim;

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

// Main threads.
void patronThread_Main();
void patronThread_Action();
void patronThread_MoveToWaypos();
void patronThread_LookAtVuduve();
void patronTalk_Trigger();

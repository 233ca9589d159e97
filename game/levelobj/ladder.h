// The bird ladder (838), which hangs raised until the raven lowers it and
// then switches its climbing surfaces on; the plain ladder's empty pair; and
// the gong (836), which swings, counts its hits and alerts the enemies.
#pragma once
#include "levelobj/door.h"

class Spirit;

bool birdLadderInit(Mscobj* ladder);
bool birdLadderReset(Mscobj* ladder);
void birdLadderThread_Main();
bool birdLadderInitMainThread(Mscobj* ladder);
void birdLadderLower_Trigger();
void birdLadderThread_Lower();
bool birdLadderUpdate(Mscobj* ladder);
bool birdLadderMoveTo(Mscobj* ladder, u8 target, bool snap);
bool birdLadderAt(Mscobj* ladder, u8 target);
bool birdLadderSetCollision(Mscobj* ladder, bool on);
bool birdLadderCheckRavenCanLower(Spirit* raven, Mscobj* ladder);
inline float birdLadderGetSpeed(const Mscobj*) { return 0.03f; }

void ladderThread_Main();
inline bool ladderGetTargetPosAndDir(Mscobj*, ObjHandle*) { return true; }

void gongThread_Main();
void gongKnockb_trigger();
bool gongUpdate(Mscobj* gong);
bool mscobj_clearAllGongHitCnt();
bool mscobj_checkAllGongHit();

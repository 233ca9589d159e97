// Drawbridges: the hinged bridge 833 that falls from its raised angle to flat
// with dust and a camera wobble, and the sliding bridge 839 that moves between
// its two stored points. Its switch lowers it and raises it again; while it is
// up, the wall strips (tag 23) at its place block the way.
#pragma once
#include "levelobj/mscobj.h"

enum eDrawBridgeState : u8 {
    kBridgeRaising = 0,
    kBridgeLowering = 1,
    kBridgeRaised = 2,
    kBridgeLowered = 3,
};

// The strips a bridge or a ferry blocks with: tag 23, bit 0x4 of their flags.
inline constexpr u8 kBlockingStripTag = 23;
inline constexpr u8 kBlockingStripFlag = 0x4;

bool drawBridgeInit(Mscobj* b);
bool drawBridgeReset(Mscobj* b);
bool drawBridgeUpdate(Mscobj* b);
void drawBridgeThread_Main();
bool drawBridgeInitMainThread(Mscobj* b);
void drawBridgeRaise_Trigger();
void drawBridgeLower_Trigger();
void drawBridgeThread_Raise();
void drawBridgeThread_Lower();
// Towards target 0 (raised) or 1 (lowered); with hold placed there.
bool drawBridgeMoveTo(Mscobj* b, u8 target, bool hold);
bool drawBridgeAt(Mscobj* b, u8 target);
bool drawBridgeChangeBlockingPolys(Mscobj* b, bool block);
bool drawBridgeChangePolys(const Point4d& min, const Point4d& max, bool block);
float drawBridgeGetSpeed(Mscobj* b);
bool drawBridgeIsSlidingType(const Mscobj* b);
u32 drawBridgeGetSwitchId(const Mscobj* b);
bool drawBridgeCheckSwitchExists(Mscobj* b, int& stored);
// The landing's camera wobble at a wobble option (0: 0.375 ... 3 and above: 0.75).
float drawBridgeWobble(u32 option);
// The cut length of tuning slot 464, 2.0 when it is not within (0, 600].
float drawBridgeCutTime(bool warn);

// The script commands that reach into the running game: the camera, the
// level flow, the inn and the sage, the 3-D menu icons, the health graph and
// sounds, the still screens, the fader and the movies.
#pragma once
#include "plt/types.h"
#include "script/frontend.h"

class Sprite;

// The ease of the scripted camera moves, the icon glides and SetSmooth: from
// a to b at progress t (0..1) with exponent p; a below 0, b from 1 on.
float fe_ease(float a, float b, float t, float p);

// The chapter's string-table entry of each level 0..38.
extern const u16 aLevelNameIndices[39];
// Its entry for `level`; level 0's for a level without a record (39 and above).
u16 GetLevelNameStringId(unsigned level);
// Set by the bow practice of training level 4 when the player owned the
// unlimited arrows before the practice lent them.
extern u32 g_Training3_unlimited_arrows;

// The health graph's bar for the hit points: "[]][[][]][" with its last
// 10 - n characters "|", n = 10 x hitPoints / maxHitPoints made whole.
void fe_health_bar(float hitPoints, float maxHitPoints, char (&bar)[11]);

// The checked handle an icon variable keeps for `icon` (0: none), and the
// icon of such a handle (null once the icon was freed, even when its slot
// holds a newer icon).
u32 fe_icon_handle(const Icon* icon);
Icon* fe_icon_from_handle(u32 handle);
// The still screen a screen variable's handle names; null once it was killed.
Sprite* fe_screen_from_handle(u32 handle);

#define FE_DECLARE(word) int fe_##word(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool& stop);
// The camera
FE_DECLARE(MoveCamera)
FE_DECLARE(PlaceCamera)
FE_DECLARE(PrintCamera)
FE_DECLARE(IsArrowCounterOK)
// Levels
FE_DECLARE(GetLevel)
FE_DECLARE(GetPreviousLevel)
FE_DECLARE(SetLevel)
FE_DECLARE(SetPlayerOverrideLevel)
FE_DECLARE(GetLevelCheatActive)
FE_DECLARE(CompletedLevel)
FE_DECLARE(ExitLevel)
// The inn and the sage
FE_DECLARE(ClosestChar)
FE_DECLARE(IsInnCharTalking)
FE_DECLARE(StopInnCharTalking)
FE_DECLARE(InnDoorStatus)
FE_DECLARE(LockInnDoor)
FE_DECLARE(UnlockInnDoor)
FE_DECLARE(SetSageAnimation)
FE_DECLARE(SetDogAnimation)
// 3-D menu icons
FE_DECLARE(IconLoad)
FE_DECLARE(IconLoad2)
FE_DECLARE(IconFree)
FE_DECLARE(IconVisible)
FE_DECLARE(IconInvisible)
FE_DECLARE(IconWorldSpace)
FE_DECLARE(IconScreenSpace)
FE_DECLARE(IconPriorityClass)
FE_DECLARE(IconSetPos)
FE_DECLARE(IconSetAngle)
FE_DECLARE(IconScale)
FE_DECLARE(IconSetAlpha)
FE_DECLARE(IconSetZMinMax)
FE_DECLARE(IconMoveToPos)
FE_DECLARE(IconMoveToAng)
FE_DECLARE(IconFadeTo)
FE_DECLARE(IconPrint)
// Health graph and sound
FE_DECLARE(DisplayHealthGraph)
FE_DECLARE(Sound)
// Screens, fades and movies
FE_DECLARE(LoadScreen)
FE_DECLARE(LoadScreenAutoUV)
FE_DECLARE(ScreenOff)
FE_DECLARE(GlobalFade)
FE_DECLARE(PlayMovieNow)
#undef FE_DECLARE

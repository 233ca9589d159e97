// Small questions the behaviour code asks: what kind of object this is, is
// a button held, is the game running below 60 frames a second.
#pragma once
#include "plt/types.h"

class Obj3D;
struct ObjHandle;

bool mscai_obj3dIsSwitch(Obj3D* o);
bool mscai_obj3dIsFerry(Obj3D* o);
bool mscai_obj3dIsPickup(Obj3D* o);
bool mscai_obj3dIsDoor(Obj3D* o);
bool mscai_obj3dIsBirdLadder(Obj3D* o);
// Arrows in flight or shot (kinds 2 and 7).
bool mscai_isArrow(ObjHandle* h);
// The necromancer's guards (kinds 51 to 53), and one of them up on a platform.
bool mscai_isNecroGuard(ObjHandle* h);
bool mscai_isNecroGuardOnPlatform(ObjHandle* h);
// Both 3-D objects hang on the same parent.
bool mscai_checkSiblings(ObjHandle* a, ObjHandle* b);
// A lying or sitting character another can stand on.
bool mscai_actorCanBeWalkedOn(Obj3D* o);
// Skeleton indices: below 100 a joint, 100 and up a bone.
inline bool mscai_shapeCheckJointIdx(unsigned i) { return i < 100; }
inline bool mscai_shapeCheckBoneIdx(unsigned i) { return i >= 100; }
// Any button of the mask down on that controller.
bool mscai_isButtonHeld(unsigned char pad, unsigned long mask);
// The last frame took two vertical blanks or more.
bool mscai_under60fps();

// ---- defence rolls, blocking windows, vocals and sound translation ----
class Obj3D;
struct sndAdvancedSettings;
struct Point4d;

// The actor rolls through these answers carry; statures of the enemies.
enum : u32 { kFlags3CounterDefend = 0x2000, kFlags3ThrowDefend = 0x4000 };
enum : u8 { kStatureSmall = 1, kStatureMedium = 2, kStatureLarge = 3, kStatureFemale = 5 };
enum : u32 { kCutOffHead = 0x400 };

// Percent chance of a defence: base and cap in tens of percent (a cap of 0
// is 100), the group's bonus in percent.
int mscai_defendChance(u32 baseTens, u32 capTens, u32 bonus);
bool mscai_actorCheckCounterDefend(Obj3D* a);
bool mscai_actorCheckThrowDefend(Obj3D* a);
bool mscai_actorCheckCounterDefendReact(Obj3D* a);
bool mscai_actorCheckThrowDefendReact(Obj3D* a);
// The frames of a throw reaction in which the counter-throw may start.
bool mscai_throwReactWindow(u32 anim, u32 frame);

// The first active frame of the actor's current hit case; 255 none.
unsigned char mscai_actorGetHitMinFrame(Obj3D* a);
bool mscai_checkStopBlock(ObjHandle* self);
// The nearest attacker two frames before its blow, within 5.0; null none.
ObjHandle* mscai_checkAutoBlock(ObjHandle* self);

bool mscai_actorCanVocal(Obj3D* a);
bool mscai_actorPlayVocalSound(Obj3D* a, int id, Point4d* pos, sndAdvancedSettings* settings);
bool mscai_actorPlayDefendVocal(Obj3D* a, unsigned char chance);
bool mscai_actorPlayGetHitSound(Obj3D* a);

// What translation knows of the asking actor.
struct mscaiSoundAsker {
    u32 objClass;
    u32 objId;
    u8 stature;
    bool headless;
    u8 surface;  // last ground surface, 255 none
};
// The id the asker really plays on that level (40: none), or -3.
int mscai_translateSoundFor(const mscaiSoundAsker& who, int level, int id);
int mscai_actorTranslateSound(Obj3D* a, int id);
// The rate-limit clocks of the three animal calls.
extern float mscai_allowBoarSniffTime, mscai_allowBaboonNormalTime, mscai_allowPelicanIdleTime;

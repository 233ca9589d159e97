// The level objects (Mscobj): doors, switches, drawbridges, ferries, the bird
// ladder, gongs and the horn, plain placed models, arrows and their pieces,
// cut-off body parts, knocked-off armour and pickups. One class dispatching
// on its kind; the per-kind behaviour lives with each kind.
#pragma once
#include "fx/attach.h"
#include "obj/obj3d.h"
#include "tSystem/memList.h"

struct Icon;
class Waypos;
class Mscobj;

// What a door or switch offers the player.
enum eActionIconState : u32 {
    kActionIconNone = 0,
    kActionIconGrey = 1,   // grey lock icon
    kActionIconWhite = 2,  // white lock icon over the object
    kActionIconUsed = 3,   // used or not usable; never highlighted again
    kActionIconInUse = 4,  // in use by the player
};

// Kind ids the level objects treat apart.
enum : u32 {
    kMscobjIdHead = 55,
    kMscobjIdLeftArm = 57,
    kMscobjIdRightArm = 58,
    kMscobjIdLeftLeg = 59,
    kMscobjIdRightLeg = 60,
    kMscobjIdArmorFirst = 75,
    kMscobjIdArmorLast = 91,
    kMscobjIdFlag = 95,
    kMscobjIdArrowPiece = 99,
    kMscobjIdPlain = 832,
    kMscobjIdHorn = 835,
    kMscobjIdGong = 836,
};

// An arrow's light trail: one of the object manager's four flare records.
struct MscobjFlare {
    memNode node;
    Flare flare;
};

class Mscobj : public Obj3D {
public:
    enum { kDataSlots = 10 };

    u8 state;                 // the kind's state machine; 0 after init and reset
    float data[kDataSlots];   // per-kind values
    Icon* icon;               // a pickup's floating icon
    MscobjFlare* flare;       // an arrow's trail; null without one
    eActionIconState actionIconState;
    Point4d iconPos;          // where the action icon is drawn
    Mscobj* touchedLevelObj;  // the level object the latest environment collision touched

    bool init(const char* modelName);
    bool reset();
    bool update();
    bool draw();
    bool destroy();
    bool removeReference(ObjHandle* dying);

    // Slot below 10: stored, true; any other: nothing, false.
    bool setData(unsigned int index, float value);
    float getData(unsigned int index) const { return index < kDataSlots ? data[index] : 0.0f; }

    // The arrow's trail and whistle; each does nothing without a trail.
    bool createFlare();
    bool updateFlare();
    bool drawFlare();
    bool destroyFlare();
    bool updateArrowSound();

    // The static model, null without one.
    EngModel* engModel() const { return getEngModel(); }
};

// One row of the kind table: kind ids, object name, model and main thread
// of the objects the level and the game create.
struct MscobjKind {
    u32 first, last;
    const char* name;   // null: the creator names it
    const char* model;  // null: the creator gives it
    void (*thread)();   // null: the kind runs no thread
};
// The row of a kind, null for a kind the level objects do not serve.
const MscobjKind* mscobj_getKind(u32 kind);

// Kind tests.
inline bool mscobj_isDoorId(u32 kind) { return kind >= 800 && kind <= 815; }
inline bool mscobj_isSwitchId(u32 kind) { return kind >= 816 && kind <= 831; }
inline bool mscobj_isDrawBridgeId(u32 kind) { return kind == 833 || kind == 839; }
inline bool mscobj_isFerryId(u32 kind) { return kind == 834 || kind == 837; }
inline bool mscobj_isBirdLadderId(u32 kind) { return kind == 838; }
inline bool mscobj_isPickupId(u32 kind) { return kind >= 400 && kind <= 406; }
inline bool mscobj_isArrowId(u32 kind) { return kind == kObjIdArrow || kind == kObjIdArrowShot; }
inline bool mscobj_isBodyPartId(u32 kind) { return kind >= 55 && kind <= 60; }
inline bool mscobj_isArmorPartId(u32 kind) { return kind >= kMscobjIdArmorFirst && kind <= kMscobjIdArmorLast; }

// The level object of a handle, null for anything else.
Mscobj* mscobj_of(ObjHandle* h);

// Kills the oldest cut-off body part, knocked-off armour part or given-up
// arrow (delay 0.0199 s) so that a pool slot frees up; false when there is
// none.
bool mscobj_checkRemoveOldestArrowBodyArmorPart();
// Marks a non-null object as loaded.
void mscobjLoadDone(void* obj);
// A standing practice target made from an enemy character.
void dummy2Thread_Main();
// A flying part turns along its flight.
bool mscobj_spinBodyPart(Mscobj* part);
bool mscobj_calcCurrRadius(Mscobj* o);
bool mscobj_calcCurrHeight(Mscobj* o);
// The lighting matrix an arrow's trail is drawn with: a body's it sticks in,
// brightened, else the scene's.
Matrix mscobj_flareLighting(const Mscobj* arrow);

// The cut-off limbs and the knocked-off armour: they tumble along their
// flight, clatter at their first ground and wall contact, and rest once
// settled. Armour knocked off without environment collision passes through
// the level for its first 0.25 s.
void bodyPartThread_Main();
void armorPartThread_Main();
void partGroundCollide_trigger();
void partWallCollide_trigger();

// ---- placed records, camera cuts and action icons ----------------------------

// Cuts the camera to the object's camera waypoint; false, nothing changed,
// without a record, with waypoint 0 or 9999, or when it is missing.
bool levobjSetCameraToWaypos(ObjHandle* obj);
// Ends a cut; false, nothing changed, outside the waypoint camera.
bool levobjSetToNormalCamera();
// The record's camera waypoint; null without one.
const Waypos* levobjGetCameraWaypos(const Obj3D* o);
// The record's switch-id word (0 without one).
u32 levobjGetSwitchId(const Obj3D* o);
// Stored position 0 or 1 (w 1.0) into out; false, out untouched, for
// another index or without a record.
bool levobjGetWayposPosition(const Obj3D* o, u8 index, Point4d* out);
// With the "debug level" switch on: crosses of 0.2 at the model (red) and, with
// `storedPoints`, at stored positions 0 (green) and 1 (blue); true when on.
bool levobjDrawDebugCrosses(Obj3D* o, bool storedPoints = true);
// The record's id word: a door's door id, a switch's number (0 without one).
u32 doorGetId(const Obj3D* door);
// A switch keeps its level switch's number where a door keeps its door id.
inline u32 switchGetId(const Obj3D* o) { return doorGetId(o); }
// The first live level object showing action icon a or b; null when none.
Mscobj* mscobj_findLevelObjWithActionIcon(eActionIconState a, eActionIconState b);
// The sage's card: an empty object kept out of sight.
bool sageCardInit(Mscobj* o);
bool sageCardUpdate(Mscobj* o);
void sageCardThread_Main();

// The door with that instance id whose model lies in the upright cylinder
// (radius, half-height) round p nearest to p across the ground; the first
// found on a tie; null when none.
Mscobj* mscobj_findNearestDoorWithInstanceId(u32 id, const Point4d* p, float radius, float height);
// Tests of the record's kind; false without a record.
bool doorIsDoubleDoorType(const Obj3D* door);
bool doorIsSingleDoorSwitchType(const Obj3D* door);

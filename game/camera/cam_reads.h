// What the camera modes read of the player and the raven that their own
// records do not keep yet, in one place.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

class Obj3D;
struct ObjHandle;

// One combo camera keyframe of the player's combo effects record, as the
// animation commands write it.
struct ComboCamSlot {
    f32 direction;  // radians, round the player's facing
    f32 distance;
    f32 height;
    f32 damping;    // the blend factor
    f32 time;       // seconds
    s32 target;     // 0 midpoint of player and enemy, 1 the player, 2 the enemy
    u8 freezeLookAt;
    u8 trackTargetHeight;
};

struct ComboSfxCamera {
    u32 active;  // non-zero while the combo camera may run
    ObjHandle* enemy;
    ComboCamSlot slots[4];
};

// The player points this at his combo effects record's camera keys; null
// keeps the combo camera from starting.
extern ComboSfxCamera* gPlayerComboSfx;

namespace camreads {

// The angles the player steers in his look and bow states.
// An actor in free look keeps them; otherwise the look follows his facing, level.
float lookYaw(const Obj3D* o);
float lookPitch(const Obj3D* o);
void setLookAngles(Obj3D* o, float yaw, float pitch);

// A joint's position; false when the object has none.
bool jointPosition(const Obj3D* o, int joint, Point4d& out);

// The lead member of the player's current lock group (an actor with a model), or null.
Obj3D* lockLeader(const Obj3D* player);
// The player's lock centre; false without locked groups.
bool lockCenter(const Obj3D* player, Point4d& out);
// A point's horizontal offset from the screen centre on the game camera (1 at the edge).
bool screenOffsetX(const Point4d& point, float& out);
// Horizontal screen offsets of the locked groups (1 at the screen edge).
int lockGroupScreenOffsets(const Obj3D* player, float out[3]);
// The object the player holds, or null.
Obj3D* grabbedObject(const Obj3D* player);
// Sets or clears the player's bow-view byte (nothing for other objects).
void setBowView(Obj3D* player, bool on);
// The undead-raising boss's stage (3 once its fight is over); 0 for other objects.
int bossState(const Obj3D* boss);

}  // namespace camreads

namespace camreads {
// The group director's live list.
int directorEnemyCount();
Obj3D* directorEnemy(int i);
}  // namespace camreads

// The camera's reads of the player and the raven, with what stands in for
// the parts of them that do not exist yet.
#include "camera/cam_reads.h"

#include "obj/obj3d.h"

ComboSfxCamera* gPlayerComboSfx = nullptr;

namespace camreads {

float lookYaw(const Obj3D* o) { return o ? o->getFacing() : 0.0f; }
float lookPitch(const Obj3D*) { return 0.0f; }
void setLookAngles(Obj3D*, float, float) {}
bool jointPosition(const Obj3D*, int, Point4d&) { return false; }
Obj3D* lockLeader(const Obj3D*) { return nullptr; }
bool lockCenter(const Obj3D*, Point4d&) { return false; }
int lockGroupScreenOffsets(const Obj3D*, float*) { return 0; }
Obj3D* grabbedObject(const Obj3D*) { return nullptr; }
void setBowView(Obj3D*, bool) {}
int bossState(const Obj3D*) { return 0; }

}  // namespace camreads

namespace camreads {
int directorEnemyCount() { return 0; }
Obj3D* directorEnemy(int) { return nullptr; }
}  // namespace camreads

// The enemies subsystem builds the director's pool and its per-frame work
// into NpcMaster; until then it only counts its timer down. The waypoint
// manager does nothing in this game.
#include "npc/npc.h"

#include "flow/game.h"

NpcMaster* gNpcMaster = nullptr;
WayposManager* gWayposManager = nullptr;

void NpcMaster::init() { reset(); }
void NpcMaster::reset() {
    timer = 0.0f;
    updates = 0;
}
int NpcMaster::update() {
    updates++;
    timer -= game.frameTime;
    if (timer < 0.0f) timer = 0.0f;
    return 1;
}

// [not built yet: Npc, Boss] the enemies' own init, reset, update, destroy
// and reference clearing; until then they have their _Obj rung's
// operations.
bool Npc::init(const char* name) { return _Obj::init(name); }
bool Npc::reset() { return _Obj::reset(); }
bool Npc::update() { return _Obj::update(); }
bool Npc::destroy() { return true; }
bool Npc::removeReference(ObjHandle* dying) { return _Obj::removeReference(dying); }
bool Boss::init(const char* name) { return _Obj::init(name); }
bool Boss::reset() { return _Obj::reset(); }
bool Boss::update() { return _Obj::update(); }
bool Boss::destroy() { return true; }
bool Boss::removeReference(ObjHandle* dying) { return _Obj::removeReference(dying); }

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

// The group director of the enemies and the waypoint manager.
#pragma once
#include "plt/types.h"

class NpcMaster {
public:
    float timer;
    s32 updates;
    void init();
    void reset();
    int update();
    bool destroy() { return true; }
};

class WayposManager {
public:
    void init() {}
    void load() {}
    void reset() {}
    int update() { return 1; }
    void destroy() {}
};

extern NpcMaster* gNpcMaster;
extern WayposManager* gWayposManager;

// The game objects' manager: object pools, the per-frame update order, the
// object draw steps and the level-placed objects.
#pragma once
#include "plt/types.h"

class ObjManager {
public:
    u32 liveObjects;  // objects alive in the level

    void init();
    void reset();
    void destroy();
    void update();
    int drawAllObj();
    void startDrawingEngObj3D();
    void drawEngObj3D(u8 pass);
    void finishDrawingEngObj3D();
    void drawEngModels(u8 pass);
    void finishDrawingEngModels();
    void preloadAllLevelObjects();
};

extern ObjManager* gObjManager;

// The object system builds the pools, the update order and the draw steps
// into these members; until then a level has no objects and each step is
// empty.
#include "objmanager.h"

ObjManager* gObjManager = nullptr;

void ObjManager::init() { liveObjects = 0; }
void ObjManager::reset() { liveObjects = 0; }
void ObjManager::destroy() {}
void ObjManager::update() {}
int ObjManager::drawAllObj() { return 1; }
void ObjManager::startDrawingEngObj3D() {}
void ObjManager::drawEngObj3D(u8) {}
void ObjManager::finishDrawingEngObj3D() {}
void ObjManager::drawEngModels(u8) {}
void ObjManager::finishDrawingEngModels() {}
void ObjManager::preloadAllLevelObjects() {}

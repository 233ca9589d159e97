// The object system builds the pools, the update order and the draw steps
// into these members; until then a level's objects are plain records (the
// player, the raven, a trainer) that nothing updates or draws.
#include "obj/objmanager.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "flow/levelload.h"

ObjManager* gObjManager = nullptr;
ObjHandle* gPlayer1Handle = nullptr;

void vuduveThread_Main() {}
void spiritRavenThread_Main() {}

void ObjManager::init() { reset(); }
void ObjManager::reset() {
    liveObjects = 0;
    std::memset(objects, 0, sizeof objects);
    std::memset(handles, 0, sizeof handles);
    characterSetCount = 0;
}
void ObjManager::destroy() { reset(); }
void ObjManager::update() {}
int ObjManager::drawAllObj() { return 1; }
void ObjManager::startDrawingEngObj3D() {}
void ObjManager::drawEngObj3D(u8) {}
void ObjManager::finishDrawingEngObj3D() {}
void ObjManager::drawEngModels(u8) {}
void ObjManager::finishDrawingEngModels() {}
// The models of level-placed objects come with the object classes that
// place them.
void ObjManager::preloadAllLevelObjects() {}

ObjHandle* ObjManager::createObj(s32 cls, const char* name, void (*thread)(), u32 kind) {
    if (liveObjects >= kMaxObjects) return nullptr;
    GameObj& o = objects[liveObjects];
    std::memset(&o, 0, sizeof o);
    o.cls = cls;
    std::snprintf(o.name, sizeof o.name, "%s", name ? name : "");
    o.kind = kind;
    o.thread = thread;
    o.position = Point4d(0, 0, 0, 1);
    ObjHandle* h = &handles[liveObjects++];
    h->obj = &o;
    return h;
}

bool ObjManager::preloadCharacterData(const char* setName) {
    if (!setName) return false;
    for (int i = 0; i < characterSetCount; i++)
        if (!strcasecmp(characterSets[i], setName)) return true;
    if (characterSetCount >= kMaxCharacterSets) return false;
    std::snprintf(characterSets[characterSetCount++], sizeof characterSets[0], "%s", setName);
    char file[40];
    std::snprintf(file, sizeof file, "game\\%s.cha", setName);
    return level_preloadFile(kPreloadAnimationSet, file);
}

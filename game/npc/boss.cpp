// The two special enemies: each member runs the enemy's own first, then the kind's.
#include "npc/boss.h"

#include "npc/dorizeza.h"
#include "npc/necro.h"

Boss* boss_of(ObjHandle* h) {
    return h && h->obj && h->obj->objClass == kObjBoss ? static_cast<Boss*>(static_cast<Obj3D*>(h->obj)) : nullptr;
}

bool Boss::init(const char* file) {
    if (objId == kObjIdNecro) {
        if (!Npc::init("characters\\necro\\simple.nim")) return false;
        necroInit(this);
    } else if (objId == kObjIdDorizeza) {
        if (!Npc::init("characters\\dorizeza\\simple.nim")) return false;
        dorizezaInit(this);
    } else {
        // No other kind is a boss; one made all the same is at least a whole actor, not a record left as the
        // pool had it.
        inventory.init(this);
        return Actor::init(file);
    }
    return true;
}

bool Boss::reset() {
    Npc::reset();
    if (objId == kObjIdNecro) necroReset(this);
    else if (objId == kObjIdDorizeza) dorizezaReset(this);
    return true;
}

bool Boss::update() {
    Npc::update();
    if (objId == kObjIdNecro) necroUpdate(this);
    else if (objId == kObjIdDorizeza) dorizezaUpdate(this);
    return true;
}

bool Boss::draw() {
    Npc::draw();
    if (objId == kObjIdNecro) necroDraw(this);
    else if (objId == kObjIdDorizeza) dorizezaDraw(this);
    return true;
}

bool Boss::removeReference(ObjHandle* dying) {
    Npc::removeReference(dying);
    if (objId == kObjIdNecro) necroRemoveReference(this, dying);
    return true;
}

bool Boss::destroy() { return Npc::destroy(); }

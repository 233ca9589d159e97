#include "collis/mscai.h"

#include "levelobj/mscobj.h"
#include "obj/obj3d.h"
#include "pad/pad.h"
#include "tSystem/sysDisplayEnv.h"

bool mscai_obj3dIsSwitch(Obj3D* o) { return o && mscobj_isSwitchId(o->objId); }

bool mscai_obj3dIsFerry(Obj3D* o) { return o && mscobj_isFerryId(o->objId); }

bool mscai_isButtonHeld(unsigned char pad, unsigned long mask) {
    return gPadManager && (gPadManager->getKeyDown(pad) & mask) != 0;
}

bool mscai_under60fps() {
    const sysDisplayEnv* d = sysDisplayEnv::DisplayEnv();
    return d && d->GetRecentVblanks() >= 2;
}

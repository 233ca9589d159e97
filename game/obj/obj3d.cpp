#include "obj/obj3d.h"

#include "char/engObj3D.h"
#include "mod/engModel.h"

// ---- life ---------------------------------------------------------------------------

bool Obj3D::init(char*) { return reset(); }
bool Obj3D::reset() { return _Obj::reset(); }
bool Obj3D::destroy() { return true; }
bool Obj3D::update() { return _Obj::update(); }
bool Obj3D::draw() { return false; }
bool Obj3D::checkEnvCollision() { return false; }
bool Obj3D::drawShadow() { return false; }
bool Obj3D::getEnvLighting() { return true; }
bool Obj3D::updateDialog() { return true; }

// ---- the model ----------------------------------------------------------------------

EngObj3D* Obj3D::getEngObj3D() const { return objClass >= kObjShape ? static_cast<EngObj3D*>(model) : nullptr; }
EngModel* Obj3D::getEngModel() const { return objClass < kObjShape ? static_cast<EngModel*>(model) : nullptr; }
Point4d* Obj3D::getPosition() { return model ? model->getPosition() : &position; }
bool Obj3D::setPosition(float, float, float) { return true; }
bool Obj3D::setCreationPosAndFacing(float, float, float, float) { return true; }
bool Obj3D::setRotation(float, float, float) { return true; }
bool Obj3D::rotate(float, float, float) { return true; }
bool Obj3D::setColor(Rgba, u32) { return false; }
bool Obj3D::setColor(float, float, float) { return false; }

float Obj3D::getCurrRadius() { return 0.5f; }
float Obj3D::getCurrHeight() { return 1.0f; }
float Obj3D::getCurrBottomOffset() { return 0.0f; }
float Obj3D::getBottomY() { return getPosition()->y; }

bool Obj3D::addChild(ObjHandle*) { return false; }
ObjHandle* Obj3D::getChild(u32) const { return nullptr; }
bool Obj3D::removeAllChild() { return true; }
bool Obj3D::killAllChild() { return true; }
bool Obj3D::addSoundHandle(s32, u32) { return false; }
s32 Obj3D::getSoundHandle(u32) const { return -3; }
bool Obj3D::stopAllSounds() { return true; }
bool Obj3D::dialogEnded() {
    dialogId = -1;
    return true;
}
bool Obj3D::removeReference(ObjHandle* h) { return _Obj::removeReference(h); }

float Obj3D::getFacing() const { return 0.0f; }
float Obj3D::getPitch() const { return 0.0f; }
float Obj3D::getRoll() const { return 0.0f; }
bool Obj3D::setFacing(float) { return true; }
bool Obj3D::setPitch(float) { return true; }
bool Obj3D::setRoll(float) { return true; }
bool Obj3D::isFacing(float, float) const { return false; }
bool Obj3D::isFacing(Point4d*, float) { return false; }

bool Obj3D::updateTgtDir() { return true; }
bool Obj3D::rotateToTgtDir() { return true; }
bool Obj3D::lookAtObj(ObjHandle*, float) { return false; }
bool Obj3D::lookAtPos(float, float, float, float) { return true; }
bool Obj3D::lookAtTgtPos(float) { return true; }
bool Obj3D::lookAtLock(float) { return true; }
bool Obj3D::lookAtTgtLock(float) { return true; }
bool Obj3D::lookAtPad1(float) { return true; }
bool Obj3D::lookAtTarget(float) { return true; }
bool Obj3D::lookAtTgtDir(float) { return true; }
bool Obj3D::stopLookAt() { return true; }

bool Obj3D::setTargetPos(float, float, float) { return true; }
bool Obj3D::updateTgtPosDistSqr() { return true; }
bool Obj3D::atTgtPos(float, float) { return false; }
bool Obj3D::setTgtLock(eLock l) {
    tgtLock = l;
    return true;
}
bool Obj3D::setCurrWaypos(u16 id) {
    currWaypos = id;
    return true;
}
bool Obj3D::setDestWaypos(u16 id) {
    destWaypos = id;
    return true;
}
bool Obj3D::setTargetPosToWaypos(u16) { return false; }
bool Obj3D::atWaypos(u16, float, float) { return false; }
u16 Obj3D::getPathNextWaypos(u16) { return kWayposNone; }
u16 Obj3D::getPathStartWaypos(u16, u8) { return kWayposNone; }

bool Obj3D::setLock(eLock l) {
    lock = l;
    return true;
}
bool Obj3D::drawLockIcon() { return false; }

bool Obj3D::calcVelocity() { return true; }
bool Obj3D::checkAttachToParent() { return false; }
bool Obj3D::attachToParent(u32 hier, u32 joint, u32 mode) {
    attachHier = hier;
    attachJoint = joint;
    attachMode = mode;
    return true;
}
bool Obj3D::detachFromParent() { return attachToParent(255, 255, 255); }
bool Obj3D::initLook(s32, float) { return true; }
bool Obj3D::wallHandling(Vector3d&, bool, bool, bool&) { return false; }

bool obj3d_envTriggerCallback(envTriggerHitInfo*, u32) { return true; }
bool mscai_clipPosToCameraVolume(Point4d*) { return false; }
bool mscai_drawLockMarker(Point4d*, int) { return true; }
EngModel* obj_getMarker() { return nullptr; }
bool obj_isMarkerInitialized() { return false; }
bool obj_setMarkerInitialized(bool) { return true; }
float mscai_getRelFacing(ObjHandle*, float) { return 0.0f; }
bool mscai_obj3dGetPositionRelative(Obj3D*, float, float, Point4d*) { return true; }
bool mscai_obj3dCheckNoLifeReset(Obj3D*) { return false; }

/*
 * Hangs a model from a joint of an owner's skeleton, copying the joint's orientation outright
 * while the position chases the tie point on a damped spring. Clear or the constructor readies the
 * record, Init(file) takes a model slot from game.objManager, Attach names the joint, and Update
 * then moves matrix by one fixed 1/60 s step for Draw to use. The snap flag carries a request from
 * Attach or KillMotion to the next Update that finds its joint, and Destroy gives the slot back.
 */
#include "fx/attach.h"

#include <cmath>
#include <cstring>
#include <new>

#include "char/chrHier.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "flow/game.h"
#include "mod/engModel.h"
#include "obj/objmanager.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysFile.h"

// Leaves model null whatever the memory held, which Init(file) and Destroy rely on. A record that
// still holds a slot must go through Destroy first, or the slot is lost.
void AttachedObject::Clear() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

// model is left alone, so a slot already held is reused by Init(file); modelLoaded is dropped
// until a file is loaded again.
void AttachedObject::Init() {
    settings = AttachmentSettings{nullptr, -1, -1, Vector3d(0.0f, 0.0f, 0.0f), 0, 0.0f, 0.133f, 0.75f};
    velocity = motionOffset = Vector3d(0.0f, 0.0f, 0.0f);
    mass = 1.0f;
    snap = 0;
    box = 1;
    modelLoaded = 0;
    matrix = Matrix::Identity();
    // In raw memory no constructor has run, so the box is constructed in place.
    new (&debugBox) Box();
    objectMask = 0x1;
    individualMatrices = 0;
    for (Matrix& m : objectMatrices) m = Matrix::Identity();
}

bool AttachedObject::Init(const char* file) {
    Init();
    if (!file) return true;
    // A disc without the file keeps the box rather than stopping in the loader.
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs || !fs->HasFile(file)) return true;
    if (!model) model = static_cast<EngModel*>(game.objManager.allocateModel());
    // Without a model slot the object is drawn as its box.
    if (!model) return true;
    model->init(file, modLobCollisionSettings{});
    modelLoaded = 1;
    box = 0;
    return true;
}

void AttachedObject::Attach(const AttachmentSettings* s) {
    if (!s) return;
    settings = *s;
    velocity = Vector3d(0.0f, 0.0f, 0.0f);
    snap = 1;
}

void AttachedObject::Detach() {
    settings.owner = nullptr;
    velocity = Vector3d(0.0f, 0.0f, 0.0f);
}

void AttachedObject::KillMotion() {
    velocity = motionOffset = Vector3d(0.0f, 0.0f, 0.0f);
    snap = 1;
}

void AttachedObject::Update() {
    EngObj3D* owner = settings.owner;
    // Without an owner or a valid hierarchy the matrix keeps its last pose and a pending snap
    // stays set.
    if (!owner || settings.skeleton < 0 || static_cast<u32>(settings.skeleton) >= owner->hierCount) return;
    Joint* joint = owner->hiers[settings.skeleton].GetJoint(static_cast<unsigned>(settings.joint));
    if (!joint) return;
    const Matrix& j = joint->world;
    const Vector3d& o = settings.offset;
    Vector3d tie;
    tie.x = j.m[0][0] * o.x + j.m[1][0] * o.y + j.m[2][0] * o.z + j.m[3][0];
    tie.y = j.m[0][1] * o.x + j.m[1][1] * o.y + j.m[2][1] * o.z + j.m[3][1];
    tie.z = j.m[0][2] * o.x + j.m[1][2] * o.y + j.m[2][2] * o.z + j.m[3][2];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) matrix.m[r][c] = j.m[r][c];
    if (snap) {
        matrix.m[3][0] = tie.x, matrix.m[3][1] = tie.y, matrix.m[3][2] = tie.z, matrix.m[3][3] = 1.0f;
        velocity = motionOffset = Vector3d(0.0f, 0.0f, 0.0f);
        snap = 0;
        return;
    }
    const Vector3d old(matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]);
    motionOffset = Vector3d(tie.x - old.x, tie.y - old.y, tie.z - old.z);
    // From rest at mass 1 and stiffness 0.133, a gap of 1 gives v = 60 * 0.133 = 7.98, and the
    // 1/60 s step closes 0.133 of it. A larger mass weakens the pull but not the speed carried
    // over; it must not be 0.
    Vector3d v = (velocity * mass + motionOffset * (kSpring * settings.stiffness)) * (1.0f / mass);
    Vector3d at = old + v * kStep;
    if (settings.limit) {
        const Vector3d d(at.x - tie.x, at.y - tie.y, at.z - tie.z);
        const float l = d.Length();
        if (l > settings.maxDistance) {
            at = tie + d * (settings.maxDistance / l);
            // The velocity is rebuilt from the clamped move, so the speed that overshot the limit
            // is not carried into the next step.
            v = (at - old) * kSpring;
        }
    }
    matrix.m[3][0] = at.x, matrix.m[3][1] = at.y, matrix.m[3][2] = at.z, matrix.m[3][3] = 1.0f;
    velocity = v * settings.damping;
}

void AttachedObject::Draw(const Matrix* lightVectors, const Matrix* lightColours) {
    if (!gRenderEnv) return;
    if (modelLoaded && model) {
        model->matrix = matrix;
        modModel& m = model->model;
        m.objectMask[0] = objectMask;
        if (individualMatrices && m.pObjectMatrices)
            for (int i = 0; i < kMaxObjectMatrices; i++) m.pObjectMatrices->matrices[i] = objectMatrices[i];
        game.objManager.AddExtraModelToDrawList(model, lightVectors, lightColours);
    }
    if (box) debugBox.Draw(gRenderEnv, &matrix);
}

void AttachedObject::Destroy() {
    if (model) game.objManager.releaseEngineObject(model);
    model = nullptr;
    modelLoaded = 0;
}

int AttachedObject::FindObjectIndex(u16 id) const {
    if (!modelLoaded || !model) return -1;
    const int i = model->model.FindObjectIndex(id);
    // Objects beyond the eight matrices kept here count as not found.
    return i < kMaxObjectMatrices ? i : -1;
}

void AttachedObject::EnableIndividualObjectMatrices(bool on) {
    individualMatrices = on ? 1 : 0;
    if (modelLoaded && model) model->model.EnableIndividualObjectMatrices(on);
}

#include "fx/attach.h"

#include <cstdio>
#include <cstring>

void AttachedObject::Clear() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

bool AttachedObject::Init(const char* name) {
    std::snprintf(file, sizeof file, "%s", name ? name : "");
    initialised = 1;
    attached = 0;
    objectMask = 0x1;
    motionOffset = Vector3d(0.0f, 0.0f, 0.0f);
    for (Matrix& m : objectMatrices) m = Matrix::Identity();
    return true;
}

bool AttachedObject::Attach(EngObj3D* model, u32 hierIndex, u32 jointId, const Vector3d& off, u32 f, float a, float b,
                            float c) {
    host = model;
    hier = hierIndex;
    joint = jointId;
    offset = off;
    flag = f;
    values[0] = a;
    values[1] = b;
    values[2] = c;
    attached = 1;
    return true;
}

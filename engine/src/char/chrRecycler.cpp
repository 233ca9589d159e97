/*
 * Puts off two kinds of character work until the caller asks for it: destroying hier arrays
 * together with their buffers, and changing the meshes of objects. Each queue is a set of parallel
 * arrays filled up to kChrDeferredItems by Add, then drained in order and emptied by Recycle or
 * ChangeMeshes. Recycle also requires Hier::allowDelete to be set.
 */
#include "char/chrRecycler.h"

#include "char/chrHier.h"
#include "char/chrMem.h"
#include "char/engObj3D.h"
#include "tSystem/sysStatus.h"

HierRecycler EngObj3D::recycler;
MeshChangeBuffer EngObj3D::meshChangeBuffer;

void HierRecycler::Add(Hier* h, unsigned int n, unsigned char* generalBuffer, unsigned char* meshBuffer) {
    if (!h) return;
    if (count >= kChrDeferredItems)
        sysStatus::Error("HierRecycler::Add-too many items (max is %i)\n", static_cast<int>(kChrDeferredItems));
    hiers[count] = h;
    hierCounts[count] = n;
    generalBuffers[count] = generalBuffer;
    meshBuffers[count] = meshBuffer;
    count++;
}

void HierRecycler::Recycle() {
    if (!Hier::allowDelete) sysStatus::Error("Recycle - not allowed\n");
    for (u32 i = 0; i < count; i++) {
        // The hiers are destroyed in place, not deleted, and this comes before their buffers go
        // back to the pools.
        for (u32 k = 0; k < hierCounts[i]; k++) hiers[i][k].~Hier();
        if (generalBuffers[i]) chrMemReleaseGrabAndHoldBuffer(generalBuffers[i]);
        if (meshBuffers[i]) chrMemReleaseGrabAndHoldBuffer(meshBuffers[i]);
    }
    count = 0;
}

void MeshChangeBuffer::Add(EngObj3D* object, char const* name, bool low) {
    if (count >= kChrDeferredItems) sysStatus::Error("MeshChangeBuffer::Add() - Too many items");
    objects[count] = object;
    // Only the pointer is kept, so the name must stay valid until ChangeMeshes has used it.
    names[count] = name;
    lowDetail[count] = low ? 1 : 0;
    count++;
}

void MeshChangeBuffer::ChangeMeshes() {
    for (u32 i = 0; i < count; i++) {
        objects[i]->doChangeMesh(names[i], lowDetail[i] != 0);
        objects[i]->meshChangePending = 0;
    }
    count = 0;
}

bool MeshChangeBuffer::Remove(EngObj3D* object) {
    for (u32 i = 0; i < count; i++) {
        if (objects[i] != object) continue;
        // Closing the gap keeps the remaining changes in the order they were added.
        for (u32 k = i + 1; k < count; k++) {
            objects[k - 1] = objects[k];
            names[k - 1] = names[k];
            lowDetail[k - 1] = lowDetail[k];
        }
        count--;
        return true;
    }
    return false;
}

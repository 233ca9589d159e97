// A character outside the object pools, with a bare character model at its
// place, for tests of the player's and enemies' own functions.
#pragma once
#include <cstdint>
#include <memory>
#include <new>

#include "char/engObj3D.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"

namespace playertest {

// A character outside the pools, with a bare character model at its place.
struct Figure {
    std::unique_ptr<u8[]> storage;
    Obj3D* o = nullptr;
    EngObj3D model;
    ObjHandle h{};

    template <class T>
    static std::unique_ptr<Figure> make(eObj cls, u32 kind, Point4d at) {
        auto f = std::make_unique<Figure>();
        f->storage.reset(new u8[sizeof(T) + 16]());
        void* p = f->storage.get() + (16 - reinterpret_cast<uintptr_t>(f->storage.get()) % 16) % 16;
        T* t = new (p) T();
        f->o = t;
        f->o->objClass = cls;
        f->o->objId = kind;
        f->o->handle = &f->h;
        f->h.obj = f->o;
        f->model.matrix = Matrix::Identity();
        f->model.rotation = xyzAngle(0, 0, 0);
        f->o->model = &f->model;
        f->o->life.hitPoints = f->o->life.maxHitPoints = 10.0f;
        f->o->collider.currHeight = 2.0f;
        f->o->lock = f->o->tgtLock = kLockNone;
        f->moveTo(at);
        return f;
    }
    void moveTo(Point4d at) { model.matrix.m[3][0] = at.x, model.matrix.m[3][1] = at.y, model.matrix.m[3][2] = at.z; }
};

}  // namespace playertest

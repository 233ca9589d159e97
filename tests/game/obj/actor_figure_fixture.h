// Characters outside the object pools for tests of the actors and of what
// follows their joints: a skeleton of two hierarchies and an actor of any
// class on it, as Actor::init leaves it.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "char/chrHier.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "obj/actor.h"

namespace actortest {

// A character of two hierarchies: hierarchy 0 a skeleton of joints 1 to 23
// standing along +y (joint j at height j / 10), hierarchy 1 a weapon whose
// tagged vertices 1 and 2 are given.
struct Skeleton {
    std::vector<chrSkeletonRecord> records;
    std::vector<Joint> joints0, joints1;
    std::vector<chrTaggedVertex> tagged;
    alignas(16) u8 hierStore[2 * sizeof(Hier)];
    Hier* hiers;
    u32 autoConstraint[2] = {1, 1};

    Skeleton() : records(24), joints0(23), joints1(1) {
        hiers = reinterpret_cast<Hier*>(hierStore);
        new (&hiers[0]) Hier(false);  // the first-hier blood pattern reads the console timer
        new (&hiers[1]) Hier(false);
        for (u32 i = 0; i < 23; i++) {
            std::memset(&records[i], 0, sizeof records[i]);
            records[i].jointId = i + 1;
            joints0[i].record = &records[i];
            joints0[i].world = Matrix::Identity();
            joints0[i].skin = Matrix::Identity();
            joints0[i].world.m[3][0] = static_cast<float>(i + 1);
            joints0[i].world.m[3][1] = static_cast<float>(i + 1) / 10.0f;
        }
        std::memset(&records[23], 0, sizeof records[23]);
        records[23].jointId = 1;
        joints1[0].record = &records[23];
        joints1[0].world = joints1[0].skin = Matrix::Identity();
        hiers[0].joints = joints0.data();
        hiers[0].jointCount = 23;
        hiers[1].joints = joints1.data();
        hiers[1].jointCount = 1;
    }
    ~Skeleton() {
        Hier::allowDelete = 1;
        hiers[0].~Hier();
        hiers[1].~Hier();
    }
    void tag(std::vector<std::pair<u32, Point4d>> verts) {
        tagged.clear();
        for (auto& [t, p] : verts) {
            chrTaggedVertex v{};
            v.tag = t;
            v.jointCount = 0;
            v.position[0] = p.x, v.position[1] = p.y, v.position[2] = p.z, v.position[3] = 1.0f;
            tagged.push_back(v);
        }
        hiers[1].tagged = tagged.data();
        hiers[1].taggedCount = static_cast<u32>(tagged.size());
    }
};

// An actor of the class and kind outside the pools, on the skeleton, as
// Actor::init leaves it.
template <class T>
struct Figure {
    std::unique_ptr<u8[]> storage;
    T* a;
    ObjHandle handle{};
    EngObj3D character;
    Skeleton skel;

    Figure(eObj cls, u32 kind) {
        storage.reset(new u8[sizeof(T) + 16]());
        void* p = storage.get() + (16 - reinterpret_cast<uintptr_t>(storage.get()) % 16) % 16;
        a = new (p) T();
        a->objClass = cls;
        a->objId = kind;
        a->handle = &handle;
        a->path.owner = &handle;
        handle.obj = a;
        character.matrix = Matrix::Identity();
        character.rotation = xyzAngle(0.0f, 0.0f, 0.0f);
        character.scaleVector = Vector3d(1.0f, 1.0f, 1.0f);
        character.hierCount = 2;
        character.hiers = skel.hiers;
        character.autoWeaponConstraint = skel.autoConstraint;
        a->model = &character;
        a->lighterSlot = -1;
        a->collider.init(a, 0.5f, 1.0f, 0.785f);
        a->collider.setSize(0.75f, 2.5f);
        a->life.init(5.0f);
        a->attachMode = a->attachHier = a->attachJoint = 255;
        for (u32 i = 0; i < Obj3D::kMaxSounds; i++) {
            a->soundHandles[i] = -3;
            a->soundIds[i] = 99999;
        }
        a->dialogId = -1;
        a->volumeCount = 0;
        a->currWeapon = a->prevWeapon = kWeaponNone;
        a->chokeSound = -3;
        a->chokeSoundId = 99999;
        a->backpack.Clear();
        a->backpackLoaded = 0;
        a->Actor::reset();
    }
    ~Figure() {
        a->removeAllCollisionVolumes();
        a->~T();
    }
    Hier& h0() { return skel.hiers[0]; }
};

}  // namespace actortest

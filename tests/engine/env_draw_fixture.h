// Shared by the environment drawing tests: a geometry file from the writer
// loaded into level memory, a camera and a render environment.
#pragma once
#include <cstring>
#include <new>

#include "env/envBase.h"
#include "env/envYModel.h"
#include "fixtures/eny_writer.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/memGrabAndHold.h"

namespace envdraw {

inline u8* arenaStorage() {
    alignas(16) static u8 storage[1 << 20];
    return storage;
}
inline memGrabAndHoldBuffer& arena() {
    static memGrabAndHoldBuffer a;
    return a;
}
inline void resetArena() {
    arena().Init(arenaStorage(), 1 << 20);
    envBase::SetGrabBuffer(&arena());
}

// Loads `file` into `storage` (level memory) as the geometry loader does.
inline envYModel* loadModel(void* storage, const fixtures::EnyFile& file, const char* name = "test/envview.env") {
    const std::vector<u8> bytes = fixtures::writeEny(file).bytes;
    u8* image = static_cast<u8*>(arena().Get(static_cast<unsigned>(bytes.size()), 16));
    std::memcpy(image, bytes.data(), bytes.size());
    envYModel* m = new (storage) envYModel();
    m->ParseGeometry(image, static_cast<u32>(bytes.size()), name);
    return m;
}

inline u8* modelStorage(int which = 0) {
    alignas(16) static u8 storage[2][sizeof(envYModel)];
    return storage[which];
}

// A camera at `eye` looking at `target`, in the run's render environment
// (made here when the run has none; the run's end deletes it).
inline tCamera* camera(const Point4d& eye, const Point4d& target) {
    static tCamera c;
    c.Init();
    c.position = eye;
    c.target = target;
    c.Build(0);
    if (!tRenderEnv::pTheRenderEnv) tRenderEnv::pTheRenderEnv = new tRenderEnv;
    tRenderEnv::pTheRenderEnv->camera = &c;
    return &c;
}

// An untextured strip of n vertices on a row at z.
inline fixtures::EnyStrip plainStrip(int n, float x0 = 0, float z = 0) {
    fixtures::EnyStrip s = fixtures::enyRowStrip(n, x0, 0, z);
    s.flags = fixtures::kEnyCollision;
    return s;
}

// One material: ALPHA_1 only.
inline fixtures::EnyMaterial alphaMaterial() {
    fixtures::EnyMaterial m;
    m.registers = {{0x44, 0x42}};
    return m;
}

}  // namespace envdraw

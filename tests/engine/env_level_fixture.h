// Shared by the level-environment tests: a world geometry file from the
// ENY0 writer, loaded into static memory (the collision chains read it by
// DMA), with its level collider, inside a console run.
#pragma once
#include <cstring>
#include <vector>

#include "engine_fixture.h"
#include "env/envBase.h"
#include "env/envYCollide.h"
#include "env/envYEnvironment.h"
#include "env/envYModel.h"
#include "fixtures/eny_writer.h"
#include "tSystem/memGrabAndHold.h"
#include "vu/vuMan.h"

namespace leveltest {

alignas(16) inline u8 gLevelImage[256 * 1024];
alignas(16) inline u8 gLevelArenaStorage[64 * 1024];
inline memGrabAndHoldBuffer gLevelArena;

// An environment of the level kind, standing in for the level environment.
class TestEnvironment : public envBase {
public:
    TestEnvironment() : envBase(ENV_TYPE_Y) {}
    int Load(void*) override { return 1; }
    void Update() override {}
    void Draw(tRenderEnv*) override {}
};

struct Level {
    TestEnvironment* env = nullptr;
    envYModel* model = nullptr;
    envYCollide* collide = nullptr;
    ~Level() {
        delete collide;
        delete model;
        delete env;
        envBase::pTheCollideBase = nullptr;
        // The level loader takes the default arena when none is set: leave none.
        if (envBase::GetGrabBuffer() == &gLevelArena) envBase::SetGrabBuffer(nullptr);
    }
};

// Loads the file and initialises its collider; the collider's programs are
// registered by the level environment's own start-up.
inline void load(Level& l, const fixtures::EnyLayout& layout) {
    std::memset(gLevelImage, 0, sizeof gLevelImage);
    std::memcpy(gLevelImage, layout.bytes.data(), layout.bytes.size());
    gLevelArena.Init(gLevelArenaStorage, sizeof gLevelArenaStorage);
    envBase::SetGrabBuffer(&gLevelArena);
    vuManager::manager.Init();
    envYEnvironment::PreInitialize();
    l.env = new TestEnvironment;
    l.model = new envYModel;
    l.model->ParseGeometry(gLevelImage, static_cast<u32>(layout.bytes.size()), "lvl/envview.env");
    l.collide = new envYCollide;
    l.collide->Init(l.model, l.model->GetCollideData(),
                    static_cast<u8>(l.model->GetCollideData() ? l.model->GetCollideDataVersion() : 0),
                    l.model->GetTriggerData(),
                    static_cast<u8>(l.model->GetTriggerData() ? l.model->GetTriggerDataVersion() : 0));
    envBase::pTheCollideBase = l.collide;
}

inline fixtures::EnyVertex vtx(float x, float y, float z, u8 r = 128, u8 g = 128, u8 b = 128) {
    fixtures::EnyVertex v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.r = r;
    v.g = g;
    v.b = b;
    return v;
}

inline fixtures::EnyStrip strip(std::vector<fixtures::EnyVertex> v, u8 tag = 0, u8 flags = fixtures::kEnyCollision) {
    fixtures::EnyStrip s;
    s.vertices = std::move(v);
    s.collisionTag = tag;
    s.flags = flags;
    return s;
}

// One level-grid cell from -50 to 50 on every axis holding one polyset.
inline fixtures::EnyFile oneCell(std::vector<fixtures::EnyStrip> strips) {
    fixtures::EnyFile f;
    f.grid.origin[0] = f.grid.origin[1] = f.grid.origin[2] = -50;
    f.polysets.push_back(fixtures::EnyPolyset{std::move(strips)});
    fixtures::EnyMaterial m;
    m.surface = 9;
    f.materials.push_back(m);
    return f;
}

// One sub-cell per level cell listing `strips`.
inline fixtures::EnyCollision listing(std::vector<u16> strips, int cells = 1) {
    fixtures::EnyCollision c;
    for (int i = 0; i < cells; i++) {
        fixtures::EnySubGrid g;
        g.subCells.push_back(strips);
        c.cells.push_back(g);
    }
    return c;
}

}  // namespace leveltest

// A level's two object files (world and sky) written by the fixture writer
// and parsed into an object manager of their own, which stands as the
// environment's for the fixture's life.
#pragma once
#include <cstring>
#include <new>
#include <vector>

#include "env/envBase.h"
#include "env/envObjectData.h"
#include "fixtures/lob_writer.h"
#include "obj/objstream.h"
#include "tSystem/memGrabAndHold.h"

namespace objtest {

// The level's object files, parsed into an object manager of their own.
struct Level {
    alignas(16) static inline u8 storage[1 << 18];
    memGrabAndHoldBuffer arena;
    envObjectManager manager;
    envObjectManager* before;
    Level(const fixtures::LobFile& world, const fixtures::LobFile& sky) : before(envBase::pTheObjectManager) {
        arena.Init(storage, sizeof storage);
        envBase::SetGrabBuffer(&arena);
        new (&manager.world) envObjectData();
        new (&manager.sky) envObjectData();
        parse(manager.world, world);
        parse(manager.sky, sky);
        envBase::pTheObjectManager = &manager;
    }
    void parse(envObjectData& d, const fixtures::LobFile& f) {
        const std::vector<u8> bytes = fixtures::writeLob(f).bytes;
        u8* image = static_cast<u8*>(arena.Get(static_cast<unsigned>(bytes.size()), 16));
        std::memcpy(image, bytes.data(), bytes.size());
        d.ParseFileData(image, static_cast<u32>(bytes.size()));
    }
    ~Level() {
        envBase::pTheObjectManager = before;
        envBase::SetGrabBuffer(nullptr);
    }
    envLevelObjectBase* record(u32 envId) { return obj_getLobRecord(envId, nullptr); }
};

}  // namespace objtest

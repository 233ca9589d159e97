// Level objects made in fresh pools, with the level's camera (which hears
// their sounds) and the tuning they read, all put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "fixtures/mod_writer.h"
#include "mod/modModel.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/resManager.h"

#include "camera/camera.h"
#include "char/chrHier.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "game/obj/obj_pools_fixture.h"
#include "levelobj/mscobj.h"
#include "obj/objmanager.h"
#include "sound/sound.h"

namespace levobjtest {

// The two arrow models (head, middle and tail, untextured) in the resource
// table as the level's preload puts them, so that arrows and their pieces
// are made on real three-part models; taken out again at the end.
struct ArrowModels {
    bool madeTable = false;
    std::vector<resResource*> records;

    ArrowModels() {
        if (!resManager::pTheManager) {
            resCreate(16);
            madeTable = true;
        }
        for (const char* name : {"models\\arrownpc.mod", "models\\arrowvud.mod"})
            records.push_back(resManager::pTheManager->Get(name, create, modModelResources::sDestroy, false));
    }
    ~ArrowModels() {
        for (resResource* r : records)
            if (r && r->data) resManager::pTheManager->KillResource(*r);
        if (madeTable) {
            resDestroy();
            resManager::pTheManager = nullptr;
        }
    }
    static u8* create(const char* name) {
        fixtures::ModFile f;
        const float third = 1.0f / 3.0f;
        for (u16 id = 0; id < 3; id++) {
            std::vector<fixtures::ModStrip> strips =
                fixtures::modBoxStrips(0, 0, third * (1 - id), 0.03f, 0.03f, 0.5f * third, 0, 200, 180, 120);
            for (fixtures::ModStrip& st : strips) st.textured = false;
            f.objects.push_back({id, std::move(strips)});
        }
        f.materials = {fixtures::ModMaterial{}};
        const std::vector<u8> bytes = fixtures::writeMod(f).bytes;
        u8* block = static_cast<u8*>(memGetGrabAndHold(static_cast<unsigned>(bytes.size()) + kModResourceRecordSize, 16));
        std::memcpy(block + kModResourceRecordSize, bytes.data(), bytes.size());
        modModelResources* r = reinterpret_cast<modModelResources*>(block);
        std::memset(static_cast<void*>(r), 0, kModResourceRecordSize);
        r->materialVersion = kModNoMaterialVersion;
        r->textureBaseBlock = -1;
        r->fileSize = static_cast<u32>(bytes.size());
        std::snprintf(r->name, sizeof r->name, "%s", name);
        r->Load(block + kModResourceRecordSize, false);
        return block;
    }
};

// The health pickups' ring models in the resource table, as the level's
// preload puts them.
struct RingModels : levobjtest::ArrowModels {
    RingModels() {
        for (const char* name : {"models\\ring0.mod", "models\\ring1.mod", "models\\ring2.mod"})
            records.push_back(resManager::pTheManager->Get(name, create, modModelResources::sDestroy, false));
    }
};

struct LevelObjTest : ::testing::Test {
    // The tuning slots these tests set; each is put back.
    static constexpr unsigned kSlots[] = {135, 140, 174, 240, 243, 245, 450, 451, 452, 469, 470, 471};
    float savedTune[sizeof kSlots / sizeof kSlots[0]];
    CameraManager* savedCameras = nullptr;
    Camera* savedCurrent = nullptr;
    SoundManager* savedSound = nullptr;
    u32 savedState = 0;
    float savedFrameTime = 0.0f;
    eLevel savedLevel = eLevel(0);
    ObjHandle* savedPlayer = nullptr;

    void SetUp() override {
        gObjManager = &game.objManager;
        objtest::freshPools();
        Hier::allowDelete = 1;
        savedCameras = gCameraManager;
        savedCurrent = game.cameraManager.currentCamera;
        gCameraManager = &game.cameraManager;
        game.cameraManager.currentCamera = &game.cameraManager.cameras[0];
        savedSound = gSoundManager;
        gSoundManager = &game.soundManager;
        game.soundManager.initTrackedSounds();
        savedState = game.stateFlags;
        game.stateFlags = 0;
        savedFrameTime = game.frameTime;
        game.frameTime = 0.02f;
        savedLevel = game.levelManager.level;
        game.levelManager.level = eLevel(13);
        savedPlayer = gPlayer1Handle;
        gPlayer1Handle = nullptr;
        for (size_t i = 0; i < sizeof kSlots / sizeof kSlots[0]; i++) savedTune[i] = game_tune.getData(kSlots[i]);
        game_tune.setData(135, 30.0f);
        game_tune.setData(140, 10.0f);
        game_tune.setData(174, 6.0f);
        game_tune.setData(240, 10.0f);
        game_tune.setData(243, 8.0f);
        game_tune.setData(245, 5.0f);
    }
    void TearDown() override {
        game.objManager.reset();
        for (size_t i = 0; i < sizeof kSlots / sizeof kSlots[0]; i++) game_tune.setData(kSlots[i], savedTune[i]);
        gPlayer1Handle = savedPlayer;
        game.levelManager.level = savedLevel;
        game.frameTime = savedFrameTime;
        game.stateFlags = savedState;
        game.soundManager.initTrackedSounds();
        gSoundManager = savedSound;
        gCameraManager = savedCameras;
        game.cameraManager.currentCamera = savedCurrent;
    }

    // A level object of the kind on the stand-in model, with its thread.
    static Mscobj* make(u32 kind, void (*thread)() = nullptr, const char* name = "THING", const char* file = nullptr) {
        return mscobj_of(game.objManager.createObj(kObjMscobj, name, thread, kind, file));
    }
    // Whether the sound id was asked for since the last clear.
    static bool heard(int id) {
        for (const sndTrackedSound& t : game.soundManager.trackedSounds)
            if ((t.active & 1) && t.bank == (static_cast<u32>(id) >> 16) && t.index == (id & 0xFFFF)) return true;
        return false;
    }
    static int heardCount() {
        int n = 0;
        for (const sndTrackedSound& t : game.soundManager.trackedSounds)
            if (t.active & 1) n++;
        return n;
    }
    static void clearHeard() { game.soundManager.initTrackedSounds(); }
    // Live level objects of the kind.
    static int countKind(u32 kind) {
        int n = 0;
        for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
            if (h->obj->objClass == kObjMscobj && h->obj->objId == kind) n++;
        return n;
    }
};

}  // namespace levobjtest

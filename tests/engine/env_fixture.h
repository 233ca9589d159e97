// Shared by the environment tests: an environment arena in static memory,
// files and texture images served from memory, a display with a fixed frame
// time, and a load run on the console that reports the fatal message.
#pragma once
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "common/sys_fixture.h"
#include "engine/engine_fixture.h"
#include "env/envBase.h"
#include "env/envServices.h"
#include "env/envYModel.h"
#include "fixtures/at_writer.h"
#include "fixtures/atx_writer.h"
#include "fixtures/eny_writer.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/memGrabAndHold.h"

namespace envtest {

inline std::map<std::string, std::vector<u8>>& files() {
    static std::map<std::string, std::vector<u8>> f;
    return f;
}

struct ImageSpec {
    s32 block, width, height, depth;
};
inline std::map<std::string, ImageSpec>& imageSpecs() {
    static std::map<std::string, ImageSpec> m;
    return m;
}
struct SentTexture {
    int width, height, format, block;
    const u8* data;
};
struct TextureLog {
    std::vector<SentTexture> sent;
    std::vector<int> allocations;
    int nextBlock = 1000;
    int references = 0;
    bool mode8H = false;
    bool forwardToGs = false;
};
inline TextureLog& textures() {
    static TextureLog t;
    return t;
}

inline int fakeSize(const char* name) {
    auto it = files().find(name);
    return it == files().end() ? -1 : static_cast<int>(it->second.size());
}
inline bool fakeLoad(const char* name, void* buffer, int size) {
    auto it = files().find(name);
    if (it == files().end() || static_cast<int>(it->second.size()) > size) return false;
    std::memcpy(buffer, it->second.data(), it->second.size());
    return true;
}
inline bool fakeCreateImage(const char* name, envImageSlot* out) {
    auto it = imageSpecs().find(name);
    if (it == imageSpecs().end()) return false;
    static int token;
    *out = envImageSlot{&token, it->second.block, it->second.width, it->second.height, it->second.depth};
    textures().references++;
    return true;
}
inline void fakeUnreference(envImageSlot* slot) {
    slot->image = nullptr;
    textures().references--;
}
inline int fakeAlloc(int count) {
    textures().allocations.push_back(count);
    const int b = textures().nextBlock;
    textures().nextBlock += count;
    return b;
}
inline void fakeSend(int w, int h, int format, int block, const u8* data) {
    textures().sent.push_back(SentTexture{w, h, format, block, data});
}
inline bool fake8HMode() { return textures().mode8H; }

inline const envFileServices kFiles = {fakeSize, fakeLoad};
inline const envTextureServices kTextures = {fakeCreateImage, fakeUnreference, fakeAlloc, fakeSend, fake8HMode};

// Level memory of the tests: below the DMA address limit, 16-byte aligned.
alignas(16) inline u8 gArenaStorage[6 << 20];
inline memGrabAndHoldBuffer& arena() {
    static memGrabAndHoldBuffer a;
    return a;
}


// The model under test lives in static storage (DMA reads its packets).
alignas(16) inline u8 gModelStorage[sizeof(envYModel)];
inline envYModel*& model() {
    static envYModel* m = nullptr;
    return m;
}

inline void reset() {
    static bool memoryCreated = false;
    if (!memoryCreated) memCreate();  // the temp buffer the 8H loads borrow
    memoryCreated = true;
    memUnlockTempBuffer();  // a fresh program: a stopped load may have left it locked
    files().clear();
    imageSpecs().clear();
    textures() = TextureLog();
    arena().Init(gArenaStorage, sizeof gArenaStorage);
    envBase::SetGrabBuffer(&arena());
    envSetFileServices(&kFiles);
    envSetTextureServices(&kTextures);
    // The display's frame time drives the per-frame updates (the run's end deletes it).
    if (!sysDisplayEnv::pTheDisplayEnv)
        sysDisplayEnv::pTheDisplayEnv = engtest::fixtureDisplay() = new sysDisplayEnv;
    sysDisplayEnv::pTheDisplayEnv->frameTime = 1.0f / 60.0f;
    model() = new (gModelStorage) envYModel();
}

inline float& frameTime() { return sysDisplayEnv::pTheDisplayEnv->frameTime; }

// Puts the file in the arena as the loader would, and parses it.
inline envYModel* parse(const std::vector<u8>& bytes, const char* name = "lvl/envview.env", bool sky = false) {
    envYModel* m = model();
    m->SetSky(sky);
    u8* data = static_cast<u8*>(arena().Get(static_cast<unsigned>(bytes.size()), 16));
    std::memcpy(data, bytes.data(), bytes.size());
    m->ParseGeometry(data, static_cast<u32>(bytes.size()), name);
    return m;
}

// Runs `fn` on the console; returns the terminal text of a fatal error, or
// "" when it returned.
inline std::string fatal(std::function<void()> fn) {
    systest::TerminalCapture capture;
    const int rc = engtest::run(std::move(fn));
    return rc == 0 ? std::string() : capture.text();
}

inline u32 rd32(const std::vector<u8>& v, size_t at) {
    u32 x;
    std::memcpy(&x, &v[at], 4);
    return x;
}
inline void wr32(std::vector<u8>& v, size_t at, u32 x) { std::memcpy(&v[at], &x, 4); }
inline void wr16(std::vector<u8>& v, size_t at, u16 x) { std::memcpy(&v[at], &x, 2); }

// A material with a texture: TEX0_1 first.
inline fixtures::EnyMaterial texturedMaterial(u32 tbp0, u32 cbp, u8 flags = 0) {
    fixtures::EnyMaterial m;
    m.textureCount = 1;
    m.flags = flags;
    m.registers.push_back({fixtures::enyTex0(tbp0, 4, 0, 8, 8, cbp), 6});
    m.registers.push_back({0x201, 20});
    return m;
}

}  // namespace envtest

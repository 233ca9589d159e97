// Model files through the writer and the loader, the engine object and
// instance pools, and the draw batch's chain tables.
#include "mod/modModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "engine_fixture.h"
#include "fixtures/at_writer.h"
#include "fixtures/damage.h"
#include "fixtures/mod_writer.h"
#include "mod/engModel.h"
#include "mod/modMem.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/resManager.h"
#include "texManager/texQV2Image.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using Files = std::vector<std::pair<std::string, std::vector<u8>>>;
using fixtures::ModFile;
using fixtures::ModStrip;
using fixtures::ModVertex;

// What one onEngine run leaves behind: the code engtest::run returned and the terminal text
// captured meanwhile. error() clamps the find result to the text size because substr throws for
// npos, so output without "Error:" gives an empty string. Otherwise it returns everything from the
// first "Error:" to the end, which lets LoadTable look for a second one.
struct Outcome {
    int rc;
    std::string text;
    // The fatal line, when the run stopped.
    std::string error() const { return text.substr(std::min(text.find("Error:"), text.size())); }
};

// Builds a disc from the given files in the scratch directory and sets the mounted flag by hand.
// Tests that call it use the ModFileTest fixture, whose TearDown calls engtest::mountDisc() so
// that the next test does not run on these files.
void mount(const Files& files) {
    filetest::mountDisc(filetest::scratch("mod"), {}, files);
    engtest::discMounted() = true;
}

// The engine started (models with temporary textures when `temp`); `fn`
// runs on the console.
Outcome onEngine(std::function<void()> fn, bool temp = true) {
    // Declared outside the run so that the text is still there after a fatal stop, when the return
    // statement reads it.
    systest::TerminalCapture capture;
    resManager::pTheManager = nullptr;
    const int rc = engtest::run([&] {
        engSettings s = engtest::gameSettings();
        s.mod[2] = temp ? 1 : 0;
        engCreate(s);
        // Set after engCreate, so it overrides whatever the engine start left in the flag and
        // agrees with s.mod[2].
        modModelResources::resCreatorUseTempTextures = temp;
        fn();
        resDestroy();
        modDestroy();
    });
    // A fatal error inside fn ends the run before resDestroy and modDestroy, so the static state
    // is cleared out here, where both outcomes pass. Without this the next run could start with a
    // stale manager or with images in the table.
    resManager::pTheManager = nullptr;
    memUnlockTempBuffer();
    // The loop variable is a reference to the table entry, so this empties the table itself; the
    // image objects are not freed here.
    for (texQV2Image*& image : texQV2Image::s_qv2_image_list) image = nullptr;
    texQV2Image::s_image_count = 0;
    return Outcome{rc, capture.text()};
}

// A square .AT file of one solid colour. The tests tell such files apart by size, not by pixels.
std::vector<u8> texture(int size) {
    fixtures::AtImage at;
    std::string error;
    fixtures::atFromRgba("t", size, size, 32,
                         std::vector<u32>(static_cast<size_t>(size) * size, fixtures::rgba(200, 100, 50)), 0, &at, &error);
    return fixtures::writeAt(at);
}

// A strip of n vertices on a zigzag in the plane z = 0, within distance `reach`.
ModStrip zigzag(u32 n, float reach, u16 material = 0) {
    ModStrip s;
    s.material = material;
    for (u32 i = 0; i < n; i++) {
        ModVertex v;
        // The farthest possible corner is (0.7, 0.7) x reach, at 0.99 x reach, so the vertices
        // stay within reach. For n = 4 and reach 3 they are (0, 0), (0.7, 2.1), (1.4, 0) and (2.1,
        // 2.1). The inner condition avoids dividing by zero for a single vertex.
        v.x = reach * (static_cast<float>(i) / static_cast<float>(n > 1 ? n - 1 : 1)) * 0.7f;
        v.y = (i & 1) ? reach * 0.7f : 0.0f;
        v.nx = 0;
        v.ny = 0;
        v.nz = 3;  // normalised by the loader
        s.vertices.push_back(v);
    }
    return s;
}

fixtures::ModMaterial material(u32 passes = 1) {
    fixtures::ModMaterial m;
    m.passes = passes;
    // The first pass carries 3 in TEX0's CLUT block field, which starts at bit 37. With the
    // temporary texture at block 1000 the loader makes it 1003, which shows that it adds to the
    // stored block and does not overwrite it.
    m.tex0 = {fixtures::modTex0(0, 4, 4) | (u64{3} << 37), fixtures::modTex0(0, 4, 4)};
    return m;
}

// A valid one-object, one-strip, one-material model. LoadTable changes one thing at a time in it,
// so an error can be traced to that change.
ModFile simpleFile(u32 vertices = 4) {
    ModFile f;
    f.objects = {{7, {zigzag(vertices, 3.0f)}}};
    f.materials = {material()};
    return f;
}

// Goes through the resource manager, so it must be called inside onEngine's callback; onEngine
// keeps pTheManager null outside the run.
modModelResources* load(const char* name) {
    resResource* r = resManager::pTheManager->Get(name, modModelResources::sCreate, modModelResources::sDestroy, true);
    return reinterpret_cast<modModelResources*>(r->data);
}

// Copies the bytes because the offsets read here need not be aligned for a u32.
u32 rd32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
u64 rd64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

struct ModFileTest : ::testing::Test {
    void TearDown() override { engtest::mountDisc(); }
};

TEST_F(ModFileTest, LoadTable) {
    struct Case {
        const char* what;
        // Edits the description before writeMod; patch below edits the bytes afterwards, when the
        // strip and chunk offsets are known from the layout.
        std::function<void(ModFile&)> change;
        const char* error;  // null: loads
        u32 textures = 0;   // texture files mounted beside the model
        // Damage to the written bytes (strip 0 textured: its first position
        // at +84, its first normal at +148).
        std::function<void(std::vector<u8>&, const fixtures::ModLayout&)> patch = nullptr;
    };
    using fixtures::poke16;
    using fixtures::poke32;
    using fixtures::pokeF;
    const float inf = INFINITY, nan = NAN;
    // Two fur records of 32 bytes after a 4-byte count make the 68-byte block named in the errors
    // below. From svx0 the patches use the block count at +0, the block size at +8, the fur count
    // at +12 and the records from +16, so record 1 starts at +48.
    auto withFur = [](ModFile& f) { f.fur = {fixtures::ModFur{}, fixtures::ModFur{}}; };
    // Limits are tested on both sides where they can be: 4 and 5 textures, 60 and 61 vertices.
    // Renaming a chunk's tag makes it a foreign chunk, which the loader passes over, so the error
    // is about the chunk now absent. Vectors are 12 bytes apart in the strip, so +148 + 12 is the
    // x of vertex 1's normal.
    const Case cases[] = {
        {"plain", [](ModFile&) {}, nullptr},
        // A model states its version and lists its objects: without them it is
        // another file, or one cut short.
        {"end offset 16 reads no chunk", [](ModFile& f) { f.endOffset = 16; }, "no INF0 chunk (a model's version)"},
        {"no INF0", [](ModFile&) {}, "no INF0 chunk (a model's version) in models/box.mod", 0,
         [](auto& b, auto&) { std::memcpy(&b[fixtures::findTag(b, "INF0")], "XNF0", 4); }},
        {"no GPT0", [](ModFile&) {}, "no GPT0 chunk (a model's object table) in models/box.mod", 0,
         [](auto& b, auto&) { std::memcpy(&b[fixtures::findTag(b, "GPT0")], "XPT0", 4); }},
        {"MPT0 before MAT2", [](ModFile& f) { f.materialPointersFirst = true; },
         "ParseMaterialPointerChunk-unsupported material version 255"},
        {"no padding, a foreign chunk", [](ModFile& f) {
             f.padding = false;
             f.unknownChunk = true;
         }, nullptr},
        {"TEX2 4", [](ModFile& f) { f.textureCount = 4; }, nullptr, 4},
        {"TEX2 5", [](ModFile& f) { f.textureCount = 5; }, "too many texture files (5, max is 4)", 4},
        {"a texture file missing", [](ModFile& f) { f.textureCount = 2; }, "cannot open models/box_tex1.at", 1},
        {"60 vertices", [](ModFile& f) { f.objects[0].strips[0] = zigzag(60, 3.0f); }, nullptr},
        {"61 vertices", [](ModFile& f) { f.objects[0].strips[0] = zigzag(61, 3.0f); },
         "strip has 61 vertices (max is 60)"},
        {"version 1", [](ModFile& f) { f.version = 1; }, "version is 1, require version 0"},
        {"three passes", [](ModFile& f) { f.materials[0].passes = 3; }, "more than 2 passes not supported"},
        {"first setting not TEX0", [](ModFile& f) { f.materials[0].firstRegister = 0x14; },
         "ResolveMaterials2-expected PLT_GS_TEX0_1"},
        {"material index", [](ModFile& f) { f.objects[0].strips[0].material = 4; }, "cannot find material id 4"},
        {"chunk size past the end", [](ModFile& f) { f.chunkSizeDelta = 100000; }, "past the end"},
        {"object offset", [](ModFile& f) { f.objectOffsetDelta = 0x100000; }, "object offset"},
        {"material offset", [](ModFile& f) { f.materialOffsetDelta = 0x100000; }, "material offset"},
        {"33 instance strips", [](ModFile& f) { f.instanceStrips = 33; }, "too many instance strips (33,max is 32)"},
        {"passes past the record", [](ModFile& f) { f.materials[0].stride = 2; }, "pass stride of 2"},
        {"a texture shorter than its pixels", [](ModFile& f) { f.textureCount = 1; },
         "shorter than its 1120 bytes of pixels", 1},
        {"a 4-vertex strip claiming 60", [](ModFile&) {}, "strip 0 of object 0 has 60 vertices but vertex blocks", 0,
         [](auto& b, auto& l) { poke16(b, l.stripOffsets[0] + 10, 60); }},
        {"a position at infinity", [](ModFile&) {}, "has vertex 0 at a position or normal that is not a finite", 0,
         [&](auto& b, auto& l) { pokeF(b, l.stripOffsets[0] + 84 + 4, inf); }},
        {"a normal not a number", [](ModFile&) {}, "has vertex 1 at a position or normal that is not a finite", 0,
         [&](auto& b, auto& l) { pokeF(b, l.stripOffsets[0] + 148 + 12, nan); }},
        {"a pass flag the material does not give", [](ModFile&) {}, nullptr, 0,
         [](auto& b, auto& l) { poke16(b, l.stripOffsets[0] + 8, 1); }},
        {"MAT2 without MPT0", [](ModFile&) {}, "MAT2 materials without the MPT0 table", 0,
         [](auto& b, auto&) { std::memcpy(&b[fixtures::findTag(b, "MPT0")], "XPT0", 4); }},
        {"fur", withFur, nullptr},
        {"SVX0 blocks past the chunk", withFur, "SVX0 behaviour block 1 of 5 lies past the", 0,
         [](auto& b, auto& l) { poke32(b, l.svx0, 5); }},
        {"an SVX0 block past the chunk", withFur, "SVX0 behaviour block 0 of 65536 bytes runs past", 0,
         [](auto& b, auto& l) { poke32(b, l.svx0 + 8, 0x10000); }},
        {"a fur count past its block", withFur, "SVX0 fur count 1000 does not fit its 68-byte block", 0,
         [](auto& b, auto& l) { poke32(b, l.svx0 + 12, 1000); }},
        {"a spring not a number", withFur, "SVX0 fur record 1 has a spring number nan out of range", 0,
         [&](auto& b, auto& l) { pokeF(b, l.svx0 + 16 + 32 + 20, nan); }},
        {"a spring out of range", withFur, "SVX0 fur record 0 has a spring number -3.3e+34 out of range", 0,
         [&](auto& b, auto& l) { pokeF(b, l.svx0 + 16 + 16, -3.3e34f); }},
    };
    // A fatal error ends the run, so the cases cannot share an engine; each gets its own disc and
    // start.
    for (const Case& c : cases) {
        ModFile f = simpleFile();
        c.change(f);
        fixtures::ModLayout written = fixtures::writeMod(f);
        if (c.patch) c.patch(written.bytes, written);
        // The disc name is upper case with a backslash while load() asks in lower case with a
        // slash; both must lead to the same file.
        Files files = {{"MODELS\\BOX.MOD", written.bytes}};
        // Textures are added after the model because the shortening step below cuts files.back().
        // Mounting fewer than textureCount gives the missing-file case: with 2 declared and 1
        // mounted, the error names box_tex1.at.
        for (u32 i = 0; i < c.textures; i++)
            files.push_back({"MODELS\\BOX_TEX" + std::to_string(i) + ".AT", texture(16)});
        // The short texture: a header for 16 x 16 pixels in 600 bytes.
        if (std::string(c.what).find("shorter") != std::string::npos) files.back().second.resize(600);
        mount(files);
        const Outcome r = onEngine([&] {
            modModelResources::SetTempTexture(1000, 64);
            load("models/box.mod");
        });
        // The continue also keeps a null c.error away from the string search below, which must not
        // be given one.
        if (!c.error) {
            EXPECT_EQ(r.rc, 0) << c.what << "\n" << r.text;
            continue;
        }
        EXPECT_NE(r.rc, 0) << c.what;
        EXPECT_NE(r.error().find(c.error), std::string::npos) << c.what << ": " << r.error();
        // The text starts with "Error:" at index 0, so searching from 1 finds a second fatal
        // message, if one was printed.
        EXPECT_EQ(r.error().find("Error:", 1), std::string::npos) << c.what << ": one line";
    }
}

// Strips 0 and 1 belong to the first object, textured and untextured, both with the one-pass
// material; strip 2 is the second object's, with the two-pass material. Together they reach the
// different patches the loader makes in place.
TEST_F(ModFileTest, LoaderPatchesAndBounds) {
    ModFile f;
    ModStrip plain = zigzag(5, 3.0f);
    plain.textured = false;
    ModStrip twoPass = zigzag(4, 2.0f, 1);
    f.objects = {{3, {zigzag(4, 3.0f), plain}}, {9, {twoPass}}};
    f.materials = {material(), material(2)};
    // Both values are stored in sixteenths: 8 / 16 gives the 0.5 and 24 / 16 the 1.5 checked
    // below.
    f.materials[0].specular = 8;
    f.materials[0].diffuse = 24;
    f.materials[1].reflection = 0x85;
    f.textureCount = 2;
    fixtures::ModLayout l = fixtures::writeMod(f);
    // A pass flag the file sets on a one-pass strip is not kept.
    fixtures::poke16(l.bytes, l.stripOffsets[0] + 8, 1);
    mount({{"MODELS\\PACK.MOD", l.bytes}, {"MODELS\\PACK_TEX0.AT", texture(16)}, {"MODELS\\PACK_TEX1.AT", texture(8)}});
    const Outcome r = onEngine([&] {
        modModelResources::SetTempTexture(1000, 64);
        modModelResources* m = load("models/pack.mod");
        // The file image follows the resource record directly, so the writer's offsets can be
        // added to this pointer.
        u8* file = reinterpret_cast<u8*>(m) + kModResourceRecordSize;
        EXPECT_STREQ(m->name, "models/pack.mod");
        // An ASSERT returns from this lambda alone, so onEngine still destroys the managers after
        // a failure.
        ASSERT_EQ(m->numObjects, 2u);
        // The object pointer lies 16 bytes before the object's first strip, past its header.
        EXPECT_EQ(reinterpret_cast<u8*>(m->objects[1]), file + l.stripOffsets[2] - 16);
        EXPECT_EQ(m->materialVersion, 2u);
        EXPECT_EQ(m->textureBaseBlock, -1);
        ASSERT_NE(m->tempTextureFiles[0], nullptr);
        ASSERT_NE(m->tempTextureFiles[1], nullptr);
        // The second file is 8 wide and the first 16, so this also catches the two being swapped.
        EXPECT_EQ(rd32(m->tempTextureFiles[1] + 64), 8u);
        // Every vertex within 3 of the origin: radius 3 + 1.
        EXPECT_FLOAT_EQ(m->radius, std::sqrt(2.1f * 2.1f + 2.1f * 2.1f) + 1.0f);
        // The farthest vertex is strip 0's last, (2.1, 2.1), at about 2.97, so the radius is about
        // 3.97 and its square about 15.76.
        EXPECT_FLOAT_EQ(m->radiusSquared, m->radius * m->radius);
        EXPECT_FLOAT_EQ(m->boundsMax.x, 2.1f);
        EXPECT_FLOAT_EQ(m->boundsMin.y, 0.0f);

        modStripHeader* s0 = reinterpret_cast<modStripHeader*>(file + l.stripOffsets[0]);
        modStripHeader* s1 = reinterpret_cast<modStripHeader*>(file + l.stripOffsets[1]);
        modStripHeader* s2 = reinterpret_cast<modStripHeader*>(file + l.stripOffsets[2]);
        // A textured strip has the texture-upload tag at +16, which pushes its packet to +32; the
        // untextured strip's packet starts at +16.
        u8* p0 = reinterpret_cast<u8*>(s0) + 32;
        // Byte 3 holds the top bits of the DMA tag, with the id in bits 28 to 30: RET is 6, hence
        // 0x60.
        EXPECT_EQ(p0[3], 0x60);  // RET
        // Parameter word 0 makes the microprogram kick the texture packet before the strip; word 1
        // at zero leaves out the reflection pass.
        EXPECT_EQ(rd32(p0 + 16), 1u);
        EXPECT_EQ(rd32(p0 + 20), 0u);
        float specular, diffuse;
        u32 specBits = rd32(p0 + 24);
        // Bit 0 of the specular float doubles as the on switch, so it is masked off before the
        // value is compared.
        EXPECT_EQ(specBits & 1, 1u);
        specBits &= ~1u;
        std::memcpy(&specular, &specBits, 4);
        std::memcpy(&diffuse, p0 + 28, 4);
        EXPECT_FLOAT_EQ(specular, 0.5f);
        EXPECT_FLOAT_EQ(diffuse, 1.5f);
        // The texture-upload tag: 6 quadwords of the material's first pass, VU address 254.
        const u64 tag = rd64(reinterpret_cast<u8*>(s0) + 16);
        EXPECT_EQ(tag & 0xFFFF, 6u);
        // The DMA tag address has 31 bits, so a host pointer can be compared in its low 31 bits
        // only. The first pass starts 32 bytes into the material.
        EXPECT_EQ(static_cast<u32>(tag >> 32) & 0x7FFFFFFF,
                  static_cast<u32>(reinterpret_cast<uintptr_t>(file + l.materialOffsets[0] + 32)) & 0x7FFFFFFF);
        EXPECT_EQ(rd32(reinterpret_cast<u8*>(s0) + 28) & 0x3FF, 254u);
        // Layout 0: the packet at 16, parameter word 0 as stored; no specular: (0, 1.0).
        u8* p1 = reinterpret_cast<u8*>(s1) + 16;
        EXPECT_EQ(p1[3], 0x60);
        EXPECT_EQ(rd32(p1 + 16), 0u);
        // Normals normalised.
        const float* n = modModelResources::GetStripNormals(s1);
        EXPECT_FLOAT_EQ(n[2], 1.0f);
        EXPECT_EQ(modModelResources::GetStripXyz(s1)[0], 0.0f);
        // Two passes: pass flag, the last quadword's first VIF code a NOP.
        EXPECT_EQ(s2->passFlags & 1, 1);
        EXPECT_EQ(s0->passFlags & 1, 0);
        u8* p2 = reinterpret_cast<u8*>(s2) + 32;
        // The packet is its tag quadword plus the count in the tag's low 16 bits, so 16 x count is
        // the offset of the last quadword. The top byte of a VIF code is its command.
        EXPECT_EQ(rd32(p2 + 16 * (rd32(p2) & 0xFFFF)) >> 24, 0u);
        EXPECT_EQ(rd32(p0 + 16 * (rd32(p0) & 0xFFFF)) >> 24, 0x17u);  // MSCNT kept
        // TEX0 of both passes gets the temporary block, CLUT reloaded; pass 1 of
        // a default-reflection material is left alone.
        const u8* mat0 = file + l.materialOffsets[0];
        const u8* mat1 = file + l.materialOffsets[1];
        const u64 t0 = rd64(mat0 + 48);
        // TEX0 keeps the texture block in bits 0 to 13, the CLUT block in bits 37 to 50 and the
        // CLUT load control in the top three.
        EXPECT_EQ(t0 & 0x3FFF, 1000u);
        EXPECT_EQ((t0 >> 37) & 0x3FFF, 1003u);
        EXPECT_EQ(t0 >> 61, 1u);
        // The second pass starts 6 quadwords after the first, at 32 + 96, and its TEX0 lies one
        // quadword in, as at +48 in the first. The block is still the 0 the file stored.
        EXPECT_EQ(rd64(mat1 + 32 + 16 * 6 + 16) & 0x3FFF, 0u);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(ModFileTest, ResidentTexturesComeFromTheImageTable) {
    ModFile f = simpleFile();
    f.textureCount = 2;
    mount({{"MODELS\\PACK.MOD", fixtures::writeMod(f).bytes},
           {"MODELS\\PACK_TEX0.AT", texture(16)},
           {"MODELS\\PACK_TEX1.AT", texture(16)}});
    const Outcome r = onEngine(
        [&] {
            modModelResources* m = load("models/pack.mod");
            ASSERT_NE(m->textures[0], nullptr);
            ASSERT_NE(m->textures[1], nullptr);
            // With temporary textures this field is -1 and tempTextureFiles is filled; with
            // resident ones it is the first texture's block and tempTextureFiles stays null.
            EXPECT_EQ(m->textureBaseBlock, m->textures[0]->textureBlock);
            EXPECT_EQ(m->tempTextureFiles[0], nullptr);
            EXPECT_EQ(m->textures[0]->flags & 6, 6);
        },
        false);
    EXPECT_EQ(r.rc, 0) << r.text;
    // A 16 x 16 texture at 4 bytes a pixel is 1024 bytes, or 4 blocks of 256, so two textures take
    // 8.
    EXPECT_NE(r.text.find("file models/pack.mod uses 8 texture blocks"), std::string::npos) << r.text;
}

// ---- pools -------------------------------------------------------------------------

TEST(ModPools, ObjectSlots) {
    const Outcome r = onEngine([] {
        modObjectMemManager* m = modObjectMemManager::pTheObjectMemManager;
        // onEngine has already created the managers from the game settings. They are destroyed
        // first because a second modObjectMemManager is a fatal error; the null argument then
        // selects the default limits.
        modDestroy();
        modCreate(nullptr);
        // Fetched again because the pointer above belongs to the manager that modDestroy removed.
        m = modObjectMemManager::pTheObjectMemManager;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->maxModels, 128u);
        EXPECT_EQ(m->maxCharacters, 128u);
        EXPECT_TRUE(modModelResources::resCreatorUseTempTextures);
        std::vector<void*> got;
        for (int i = 0; i < 128; i++) got.push_back(m->Get(0));
        for (void* p : got) ASSERT_NE(p, nullptr);
        EXPECT_EQ(static_cast<EngModel*>(got[5])->objectKind, 0);
        EXPECT_EQ(m->Get(0), nullptr);
        // Models and characters have separate slots: with all 128 models taken, a character can
        // still be had.
        void* character = m->Get(1);
        ASSERT_NE(character, nullptr);
        EXPECT_EQ(static_cast<EngObjBase*>(character)->objectKind, 1);
        m->Release(got[1]);
        // The other 127 models are still held, so the released slot is the one Get must hand back.
        EXPECT_EQ(m->Get(0), got[1]);
        m->Release(nullptr);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST(ModPools, Limits) {
    struct Case {
        const char* what;
        std::function<void()> fn;
        const char* error;
    };
    // The cases that build new managers call modDestroy first, since onEngine has already made one
    // of each; the others use the managers it started.
    const Case cases[] = {
        {"512 models", [] {
             modDestroy();
             const modSettings s = {1, 512, 1};
             modCreate(&s);
         }, nullptr},
        {"513 models", [] {
             modDestroy();
             const modSettings s = {1, 513, 1};
             modCreate(&s);
         }, "requested 513 max models (max is 512)"},
        {"a second manager", [] { modObjectMemManager second(1, 1); }, "more than one modObjectMemManager"},
        {"release of a foreign address", [] {
             int x;
             modObjectMemManager::pTheObjectMemManager->Release(&x);
         }, "wasn't allocated by modObjectMemManager"},
        {"release of a free slot", [] {
             // The first slot is a valid slot address but was not handed out by Get, so this
             // reaches a different check from the foreign address above.
             modObjectMemManager* m = modObjectMemManager::pTheObjectMemManager;
             m->Release(m->pSlots);
         }, "wasn't allocated properly"},
        {"an instance buffer twice", [] {
             memGrabAndHoldBuffer* b = modInstanceMemManager::pThis->GetInstanceBuffer(100);
             modInstanceMemManager::pThis->FreeInstanceBuffer(b);
             modInstanceMemManager::pThis->FreeInstanceBuffer(b);
         }, "was not allocated"},
        {"nine pools", [] {
             modInstancePoolInfo info[9] = {};
             modInstanceMemManager::pThis->Init(info, 9);
         }, "too many pools (9, max is 8)"},
    };
    for (const Case& c : cases) {
        const Outcome r = onEngine(c.fn);
        if (!c.error) {
            EXPECT_EQ(r.rc, 0) << c.what << "\n" << r.text;
            continue;
        }
        EXPECT_NE(r.rc, 0) << c.what;
        EXPECT_NE(r.error().find(c.error), std::string::npos) << c.what << ": " << r.error();
    }
}

TEST(ModPools, InstanceBuffers) {
    const Outcome r = onEngine([] {
        modInstanceMemManager* m = modInstanceMemManager::pThis;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetInstanceBuffer(4097), nullptr);  // 18 instance strips of 240 bytes
        memGrabAndHoldBuffer* b[4];
        // 17 x 240 is 4080 bytes, which still fits, while the 4097 above does not.
        for (auto& x : b) x = m->GetInstanceBuffer(17 * 240);
        for (auto* x : b) ASSERT_NE(x, nullptr);
        // Buffers are handed out whole: with four taken, even 16 bytes cannot be had from the
        // unused ends of the others.
        EXPECT_EQ(m->GetInstanceBuffer(16), nullptr);
        // Moves the buffer's current pointer off its base, so the last check can tell whether a
        // reused buffer starts empty again.
        b[2]->Get(1000, 16);
        m->FreeInstanceBuffer(b[2]);
        memGrabAndHoldBuffer* again = m->GetInstanceBuffer(16);
        EXPECT_EQ(again, b[2]);
        EXPECT_EQ(again->current, again->base);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

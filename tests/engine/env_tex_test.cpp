// Environment textures and materials: set 0, the texture-set table, material
// resolution, animated and scrolling materials, the texture-set switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/env_fixture.h"

namespace VORUNDEL_TEST_FILE {

using namespace envtest;
using fixtures::EnyFile;
using fixtures::EnyLayout;
using fixtures::EnyPolyset;
using fixtures::writeEny;

namespace {

// One polyset with a single strip, and no textures, materials or scrolls. Tests add the part they
// exercise to the returned copy before handing it to writeEny.
EnyFile baseFile() {
    EnyFile f;
    f.polysets.push_back(EnyPolyset{{fixtures::enyRowStrip(3)}});
    return f;
}

// Describes image i of set 0 under the file name the parser is expected to build from the model's
// path. The tests call it after reset() and before parse(). The block is where the image lands in
// GS memory; a 32-bit image covers w * h / 64 blocks, so the default 64 x 64 takes 64.
void image(int i, s32 block, s32 w = 64, s32 h = 64, s32 depth = 0) {
    imageSpecs()["lvl/envview_tex" + std::to_string(i) + ".at"] = ImageSpec{block, w, h, depth};
}

// Reads one half of the material's register pair i: word 0 is the data, word 1 the register's
// address. The pairs start 48 bytes into the material and are 16 bytes each, so pair 1's data is
// at 48 + 16 = 64. The memcpy avoids reading the material through an unrelated type.
u64 pair(envYMaterial1* m, int i, int word) {
    u64 v;
    std::memcpy(&v, reinterpret_cast<u8*>(m) + 48 + 16 * i + 8 * word, 8);
    return v;
}
// These three take fields out of a TEX0 value: the texture's base block in bits 0 to 13, its pixel
// format in bits 20 to 25 and the palette's block in bits 37 to 50.
u32 tbp0(u64 tex0) { return static_cast<u32>(tex0 & 0x3FFF); }
u32 cbp(u64 tex0) { return static_cast<u32>((tex0 >> 37) & 0x3FFF); }
u32 psm(u64 tex0) { return static_cast<u32>((tex0 >> 20) & 0x3F); }

}  // namespace

// Set 0's images must follow each other in GS memory from the first one's block.
TEST(EnvTex, ConsecutiveBlockRule) {
    // In the good case each image starts where the one before ends: 100 + 64 = 164, then 164 + 128
    // = 292. Block 170 leaves a hole of six blocks and 163 overlaps by one; both are refused with
    // the same message. The rows with nine files describe no images, because the count has to be
    // refused before the first image is opened.
    struct Case {
        const char* name;
        bool tex3;
        std::vector<ImageSpec> images;
        int files;
        const char* message;
    } cases[] = {
        {"consecutive", false, {{100, 64, 64, 0}, {164, 128, 64, 0}, {292, 64, 32, 0}}, 3, ""},
        {"gap", false, {{100, 64, 64, 0}, {170, 64, 64, 0}}, 2,
         "Error: envYModel::ParseTexture2Chunk-images must load consecutively in gs ram\n\n"},
        {"gap tex3", true, {{100, 64, 64, 0}, {163, 64, 64, 0}}, 2,
         "Error: envYModel::ParseTexture3Chunk-images must load consecutively in gs ram\n\n"},
        {"not 32-bit", false, {{100, 64, 64, 0}, {164, 64, 64, 2}}, 2,
         "Error: envYModel::ParseTexture2Chunk-image must be 32-bit\n\n"},
        {"gs full", true, {{100, 64, 64, 0}, {65535, 64, 64, 0}}, 2,
         "Error: envYModel::ParseTexture3Chunk-out of gs ram allocating lvl/envview_tex1.at\n\n"},
        {"missing", false, {{100, 64, 64, 0}}, 2,
         "Error: envYModel::ParseTexture2Chunk-cannot open lvl/envview_tex1.at\n\n"},
        {"too many", false, {}, 9, "Error: envYModel::ParseTexture2Chunk-too many texture files (9, max is 8)\n\n"},
        {"too many tex3", true, {}, 9, "Error: envYModel::ParseTexture3Chunk-too many texture files (9, max is 8)\n\n"},
    };
    for (const Case& c : cases) {
        EnyFile f = baseFile();
        // The number of files in set 0 comes from either chunk, and the error text names the chunk
        // that was parsed. This is why several rules are tried through both.
        if (c.tex3) {
            f.writeTex3 = true;
            f.tex3.sets.push_back(fixtures::EnyTextureSet{static_cast<u16>(c.files), 0, 0, 0, 0});
        } else {
            f.tex2Files = c.files;
        }
        const EnyLayout l = writeEny(f);
        // fatal() gives back the text of the fatal error, or an empty string when the body runs to
        // its end. The expectations after parse() are thus reached just by the row whose message
        // is empty, and can be written for its values alone.
        EXPECT_EQ(fatal([&] {
                      reset();
                      for (size_t i = 0; i < c.images.size(); i++) imageSpecs()["lvl/envview_tex" + std::to_string(i) + ".at"] = c.images[i];
                      envYModel* m = parse(l.bytes);
                      EXPECT_EQ(m->set0BaseBlock, 100);
                      EXPECT_EQ(textures().references, 3);
                      // The destructor is called by hand to see the model give back its three
                      // texture references, one for each image of set 0.
                      m->~envYModel();
                      EXPECT_EQ(textures().references, 0);
                  }),
                  c.message)
            << c.name;
    }
}

TEST(EnvTex, Tex2PaletteFilesAreRefused) {
    EnyFile f = baseFile();
    // With no texture files there is no image to load, so the palette count is the one thing left
    // for the parser to object to.
    f.tex2Files = 0;
    f.tex2Palettes = 1;
    const EnyLayout l = writeEny(f);
    EXPECT_EQ(fatal([&] {
                  reset();
                  parse(l.bytes);
              }),
              "Error: envYModel::ParseTexture2Chunk-numClutFiles != 0 (old version)\n\n");
}

TEST(EnvTex, MaterialsAreMadeAbsolute) {
    // The material's blocks are relative and become absolute at load. Set 0 starts at 100, so
    // texture block 5 becomes 105 and palette block 9 becomes 109. With the 8H bit set and 8H
    // blocks present, the texture block is divided by 4 and counted from the 8H base: 5 / 4 + 2000
    // = 2001, and the format becomes 0x13. With the bit but no 8H blocks, the texture block stays
    // 5 while the palette still moves.
    struct Case {
        const char* name;
        bool sky;
        bool with8H;
        u8 flags;
        u32 tbp0, cbp, psm;
    } cases[] = {
        {"plain", false, false, 0, 105, 109, 0},
        {"8H bit without 8H blocks", false, false, 1, 5, 109, 0},
        {"8H bit with 8H blocks", false, true, 1, 5 / 4 + 2000, 109, 0x13},
        {"plain with 8H blocks", false, true, 0, 105, 109, 0},
        {"sky", true, false, 0, 105, 109, 0},
    };
    for (const Case& c : cases) {
        EnyFile f = baseFile();
        f.materials.push_back(texturedMaterial(5, 9, c.flags));
        // Gives the second pair a recognisable value. A sky model must replace it with 0x201,
        // while other models must keep it.
        f.materials.back().registers[1].data = 0x60;  // TEX1_1
        f.polysets[0].strips[0].material = 0;
        f.writeTex3 = true;
        // The total equals set 0's own 64 blocks, which leaves no streamed area. An 8H allocation
        // is then the first to be made and gets block 2000 from nextBlock below.
        f.tex3.totalBlocks = 64;
        f.tex3.sets.push_back(fixtures::EnyTextureSet{1, 0, 64, static_cast<u16>(c.with8H ? 8 : 0), 0});
        const EnyLayout l = writeEny(f);
        EXPECT_EQ(fatal([&] {
                      reset();
                      image(0, 100);
                      textures().nextBlock = 2000;
                      files()["lvl/envview_tex0.at8"] = fixtures::writeAtImage(64, 32, 1, 3);
                      envYModel* m = parse(l.bytes, "lvl/envview.env", c.sky);
                      envYMaterial1* mat = m->FindMaterialQuick(0);
                      const u64 tex0 = pair(mat, 0, 0);
                      EXPECT_EQ(tbp0(tex0), c.tbp0) << c.name;
                      EXPECT_EQ(cbp(tex0), c.cbp) << c.name;
                      EXPECT_EQ(psm(tex0), c.psm) << c.name;
                      EXPECT_EQ(pair(mat, 1, 0), c.sky ? 0x201u : 0x60u) << c.name;
                  }),
                  "")
            << c.name;
    }
}

// The streamed area follows set 0; the loader buffer holds the largest file.
TEST(EnvTex, Tex3StreamedAreaAndLoaderBuffer) {
    // Set 0 takes 128 blocks from 100, so the streamed area has to begin at 228. The buffer holds
    // the larger of the area and the largest 8H file, plus 96 bytes, rounded up to a multiple of
    // 2048. A total of 400 leaves 272 blocks: 272 * 256 + 96 = 69728, which rounds up to 71680.
    struct Case {
        const char* name;
        u16 total;
        // Counted in quarter blocks: 4000 means 1000 blocks, and 2017 * 4 is one block over the
        // limit of 2016. The capped size in the last row is that same limit in bytes, 2016 * 256 +
        // 96 = 516192.
        u16 size8HOfSet1;
        int nextBlock;
        u32 bufferSize;  // 0: no buffer
        const char* message;
    } cases[] = {
        {"area after set 0", 400, 0, 228, (272 * 256 + 96 + 2047) / 2048 * 2048, ""},
        {"no area", 128, 0, 228, 0, ""},
        {"8H set sizes the buffer", 400, 4000, 228, (1000 * 256 + 96 + 2047) / 2048 * 2048, ""},
        {"area elsewhere", 400, 0, 300, 0,
         "Error: envYModel::ParseTexture3Chunk-couldn't allocate gs ram space continguous to set 0 textures\n\n"},
        {"8H too large", 400, 2017 * 4, 228, 0,
         "Error: envYModel::ParseTexture3Chunk-8h file is larger than expected (2017 blocks, expected max of 2016)\n\n"},
        {"huge area is capped", 4000, 0, 228, (516192 + 2047) / 2048 * 2048, ""},
    };
    for (const Case& c : cases) {
        EnyFile f = baseFile();
        f.writeTex3 = true;
        f.tex3.totalBlocks = c.total;
        f.tex3.sets.push_back(fixtures::EnyTextureSet{2, 0, 128, 0, 0});
        f.tex3.sets.push_back(fixtures::EnyTextureSet{1, 128, 64, c.size8HOfSet1, 0});
        const EnyLayout l = writeEny(f);
        EXPECT_EQ(fatal([&] {
                      reset();
                      image(0, 100);
                      image(1, 164);
                      // Decides where the next allocation lands. At 228 it touches the end of set
                      // 0; at 300 it does not, and the parser must stop instead of using a
                      // separate area.
                      textures().nextBlock = c.nextBlock;
                      textures().mode8H = true;  // no 8H blocks of its own: nothing else allocated
                      envYModel* m = parse(l.bytes);
                      EXPECT_EQ(m->GetNumTextureSets(), 2);
                      EXPECT_EQ(m->loaderBufferSize, c.bufferSize) << c.name;
                      EXPECT_EQ(m->loaderBuffer != nullptr, c.bufferSize != 0);
                      // The buffer must be 16-byte aligned. A null pointer also passes, so the
                      // check can stand for the row without a buffer.
                      EXPECT_EQ(reinterpret_cast<uintptr_t>(m->loaderBuffer) & 15, 0u);
                  }),
                  c.message)
            << c.name;
    }
}

TEST(EnvTex, Set0EightHData) {
    // The 8H file is sent in pieces of 64 x 32. In blocks of its own a piece is plain 8-bit data,
    // 2048 bytes or 8 blocks, hence 500, 508, 516 for 96 rows. In the frame buffer it goes into
    // the top byte of 32-bit pixels, so a piece spans 32 blocks: 1200, then 1232. This is also why
    // the width must be 64 and the height a multiple of 32.
    struct Case {
        const char* name;
        bool displayMode;
        u32 width, height;
        std::vector<std::pair<int, int>> sent;  // format, block
        const char* message;
    } cases[] = {
        {"own blocks", false, 64, 96, {{0x13, 500}, {0x13, 508}, {0x13, 516}}, ""},
        {"frame buffer", true, 64, 64, {{0x1B, 1200}, {0x1B, 1232}}, ""},
        {"width", false, 128, 32, {}, "Error: envYModel::LoadSet08HBlocks-expect width to be 64 (width = 128)\n\n"},
        {"height", false, 64, 40, {}, "Error: envYModel::LoadSet08HBlocks-expect height to be a multiple of 32 (height = 40)\n\n"},
    };
    for (const Case& c : cases) {
        EnyFile f = baseFile();
        f.writeTex3 = true;
        f.tex3.totalBlocks = 64;
        // The last field is the frame buffer block used in display mode; the 1200 here is where
        // the first piece of that row is expected. The other rows ignore it and use allocated
        // blocks.
        f.tex3.sets.push_back(fixtures::EnyTextureSet{1, 0, 64, 8, 1200});
        f.tex3.sets.push_back(fixtures::EnyTextureSet{1, 64, 64, 16, 0});
        const EnyLayout l = writeEny(f);
        EXPECT_EQ(fatal([&] {
                      reset();
                      image(0, 100);
                      textures().nextBlock = 500;
                      textures().mode8H = c.displayMode;
                      files()["lvl/envview_tex0.at8"] = fixtures::writeAtImage(c.width, c.height, 1, 1);
                      envYModel* m = parse(l.bytes);
                      EXPECT_EQ(m->baseBlock8H, c.displayMode ? -1 : 500);
                      if (!c.displayMode) {
                          // The one allocation covers both sets' 8H data, which is given in
                          // quarter blocks: (8 + 16) / 4 = 6.
                          EXPECT_EQ(textures().allocations, std::vector<int>{6});
                      }
                      // On a mismatch the assertion leaves the lambda, so the loop below cannot
                      // index past the end of the sent list.
                      ASSERT_EQ(textures().sent.size(), c.sent.size());
                      for (size_t i = 0; i < c.sent.size(); i++) {
                          EXPECT_EQ(textures().sent[i].format, c.sent[i].first);
                          EXPECT_EQ(textures().sent[i].block, c.sent[i].second);
                          EXPECT_EQ(textures().sent[i].width, 64);
                          EXPECT_EQ(textures().sent[i].height, 32);
                      }
                  }),
                  c.message)
            << c.name;
    }
}

TEST(EnvTex, Tex3NamesAndMissing8HFile) {
    EnyFile f = baseFile();
    f.writeTex3 = true;
    // A set with no images but with 8H data, so parsing gets to the 8H file without needing an
    // image. The same bytes serve the whole test, because directory and base name come from the
    // path given to parse().
    f.tex3.sets.push_back(fixtures::EnyTextureSet{0, 0, 0, 8, 0});
    const EnyLayout l = writeEny(f);
    EXPECT_EQ(fatal([&] {
                  reset();
                  parse(l.bytes);
              }),
              "Error: envYModel::LoadSet08HBlocks-cannot open lvl/envview_tex0.at8\n\n");
    // The 8H file is absent here too, yet the name is what gets reported: the length checks have
    // to come before the file is opened.
    EXPECT_EQ(fatal([&] {
                  reset();
                  parse(l.bytes, "a_directory_name_of_32_characters/envview.env");
              }),
              "Error: envYModel::ParseTexture3Chunk-dir name too long 'a_directory_name_of_32_characters' (max is 31 "
              "chars)\n\n");
    EXPECT_EQ(fatal([&] {
                  reset();
                  parse(l.bytes, "lvl/base_name_of_sixteen.env");
              }),
              "Error: envYModel::ParseTexture3Chunk-base name too long 'base_name_of_sixteen' (max is 15 chars)\n\n");
    // The sky only warns about 8H data.
    EXPECT_EQ(fatal([&] {
                  reset();
                  envYModel* m = parse(l.bytes, "lvl/sky.env", true);
                  EXPECT_EQ(m->baseBlock8H, -1);
              }),
              "");
}

// ---- animated materials -------------------------------------------------------------------------

namespace {

// One row of the stepping test: the header's starting values, the time passed to each update, and
// what must come out. The expected list needs an entry for each update, since the test indexes it
// by update number.
struct Step {
    // Mode 0 wraps from the last frame to the first, mode 1 runs back and forth, and the table
    // uses 2 for a mode that is neither.
    u8 mode;
    int frames;
    // In units of 1/60 s, so 6 is 0.1 s.
    u16 duration;
    s16 startFrame;
    f32 dt;
    int updates;
    std::vector<int> expected;  // frame after each update
    u16 time256;                // after the last update
    // Tells whether the update took a step, not whether the frame number differs. The first row
    // steps 1, 2, 0, 1 and reports a change although it ends where it began.
    bool changed;               // of the last update
};

}  // namespace

TEST(EnvTex, AnimatedTextureStepping) {
    // The time left after the last step is kept in 1/256 s. In the first row 0.35 s covers three
    // frames of 0.1 s and leaves 0.05 s, and 0.05 * 256 = 12.8 is stored as 12. The rows with 0.11
    // s gain 0.01 s an update, too little within eight updates to cause a double step.
    const Step cases[] = {
        {0, 3, 6, 1, 0.35f, 1, {1}, 12, true},                                // three steps land on frame 1 again
        {1, 4, 6, 0, 0.11f, 8, {1, 2, 3, 2, 1, 0, 1, 2}, 0, true},           // back and forth
        {0, 3, 6, 0, 0.05f, 1, {0}, 12, false},                               // within the frame
        {0, 1, 6, 0, 1.0f, 1, {0}, 0, false},                                 // a single frame never changes
        {0, 4, 0, 2, 1.0f, 2, {2, 2}, 0, false},                              // duration 0: a still frame
        {2, 3, 6, 0, 0.11f, 4, {1, 2, 2, 2}, 0, false},                       // another mode stops at the last frame
    };
    for (const Step& c : cases) {
        // Room for the 32-byte header and up to four 24-byte frame entries after it. The zero fill
        // also starts the animation clock at 0.
        alignas(16) u8 storage[32 + 24 * 4] = {};
        envYAtxTextureHeader* h = reinterpret_cast<envYAtxTextureHeader*>(storage);
        h->frameCount = static_cast<u16>(c.frames);
        h->frameDuration = c.duration;
        h->frame = c.startFrame;
        h->playMode = c.mode;
        bool changed = false;
        for (int i = 0; i < c.updates; i++) {
            changed = envYModel::UpdateAnimatedMaterial(h, c.dt);
            EXPECT_EQ(h->frame, c.expected[i]) << "mode " << int(c.mode) << " update " << i;
        }
        EXPECT_EQ(changed, c.changed) << "mode " << int(c.mode);
        // The stored time is compared for the two looping rows with three frames, which both leave
        // 0.05 s. The other rows carry 0 as a filler.
        if (c.mode == 0 && c.frames == 3) {
            EXPECT_EQ(h->time256, c.time256);
        }
    }
}

namespace {

// A model with one image in set 0 and one animated material that plays the given texture of the
// first atx file. startBlock is relative to set 0 unless bit 0 of the flags is set; textureSet
// names the set that must be present for it to play.
EnyFile animatedFile(u16 texture, u32 startBlock, u16 flags, u16 set = 0) {
    EnyFile f = baseFile();
    f.tex2Files = 1;
    f.atxFiles = 1;
    fixtures::EnyAnimatedMaterial a;
    a.texture = texture;
    a.startBlock = startBlock;
    a.flags = flags;
    a.textureSet = set;
    f.animated.push_back(a);
    return f;
}

// Two textures, of two and three frames. Each frame is filled with its own number from 1 to 5, so
// one byte of the uploaded image tells both texture and frame: a 4 is frame 1 of texture 1.
std::vector<u8> atxFile() {
    fixtures::AtxFile a;
    fixtures::AtxTexture t0;
    t0.frames = {std::vector<u8>(8192, 1), std::vector<u8>(8192, 2)};
    fixtures::AtxTexture t1;
    // One unit of 1/60 s, so an update of 0.02 s moves this texture by exactly one frame.
    t1.frameDuration = 1;
    t1.frames = {std::vector<u8>(8192, 3), std::vector<u8>(8192, 4), std::vector<u8>(8192, 5)};
    a.textures = {t0, t1};
    return fixtures::writeAtx(a).bytes;
}

}  // namespace

TEST(EnvTex, AnimatedMaterialsLoadAndQueueUploads) {
    // Without the flag, block 10 is counted from set 0's base and must become 110 in the packet;
    // with it, the block is already absolute and stays 10.
    for (u16 flags : {0, 1}) {
        const EnyLayout l = writeEny(animatedFile(1, 10, flags));
        EXPECT_EQ(fatal([&] {
                      reset();
                      image(0, 100);
                      files()["lvl/envview0.atx"] = atxFile();
                      envYModel* m = parse(l.bytes);
                      envYAnimatedMaterial& r = m->animated[0];
                      // The record stores addresses in 32 bits, so the cast goes through uintptr_t
                      // to widen the value before it becomes a pointer.
                      const envYAtxTextureHeader* h = reinterpret_cast<envYAtxTextureHeader*>(static_cast<uintptr_t>(r.header));
                      ASSERT_NE(h, nullptr);
                      EXPECT_EQ(h->frameCount, 3);
                      u64 bitblt;
                      std::memcpy(&bitblt, reinterpret_cast<u8*>(&r) + 48, 8);
                      // The upload's destination block is in bits 32 to 45 of the BITBLTBUF value.
                      EXPECT_EQ((bitblt >> 32) & 0x3FFF, flags ? 10u : 110u);
                      frameTime() = 0.02f;  // more than one frame of 1/60 s
                      m->UpdateAnimatedMaterials();
                      ASSERT_EQ(m->numUploads, 1);
                      EXPECT_EQ(h->frame, 1);
                      const envYAtxFrame* frames = reinterpret_cast<const envYAtxFrame*>(h + 1);
                      u32 imageAddress;
                      // The image address sits inside the record's own packet. An update has to
                      // rewrite it for the new frame, or the queued upload would send the old one
                      // again.
                      std::memcpy(&imageAddress, reinterpret_cast<u8*>(&r) + 132, 4);
                      EXPECT_EQ(imageAddress, frames[1].image);
                      EXPECT_EQ(*reinterpret_cast<const u8*>(static_cast<uintptr_t>(imageAddress)), 4);
                      const u128& tag = m->uploadTags[0];
                      EXPECT_EQ((tag.lo >> 28) & 7, 5u);  // CALL
                      // The queued tag calls the chain inside the record itself, so the record
                      // must stay in place until the upload list has been sent.
                      EXPECT_EQ(static_cast<u32>(tag.lo >> 32), static_cast<u32>(reinterpret_cast<uintptr_t>(&r.chain[0])));
                  }),
                  "")
            << flags;
    }
}

TEST(EnvTex, AnimatedMaterialsOfAnotherSetWaitAndTheUploadListIsBounded) {
    EnyFile f = animatedFile(1, 10, 0, 2);
    // The copies make 71 records. The first keeps set 2, which is not loaded, and the next loop
    // moves the rest to set 0. That leaves 70 due for an upload in the same frame, more than the
    // list takes.
    for (int i = 0; i < 70; i++) f.animated.push_back(f.animated[0]);
    for (size_t i = 1; i < f.animated.size(); i++) f.animated[i].textureSet = 0;
    const EnyLayout l = writeEny(f);
    EXPECT_EQ(fatal([&] {
                  reset();
                  image(0, 100);
                  files()["lvl/envview0.atx"] = atxFile();
                  envYModel* m = parse(l.bytes);
                  frameTime() = 0.02f;
                  m->UpdateAnimatedMaterials();
                  EXPECT_EQ(m->numUploads, 61);
              }),
              "");
}

TEST(EnvTex, BadAnimatedMaterials) {
    struct Case {
        const char* name;
        std::function<void(EnyFile&)> build;
        // Null means that the atx file is not provided at all. An empty function provides it
        // unchanged, which the rows that damage the model need in order to get past opening it.
        std::function<void(std::vector<u8>&)> patchAtx;
        // A leading '~' asks for a match anywhere in the error text; without it the whole text
        // must be equal.
        const char* message;
    } cases[] = {
        {"missing file", nullptr, nullptr, "Error: envYModel::ResolveAnimatedMaterials-cannot open lvl/envview0.atx\n\n"},
        {"texture number", [](EnyFile& f) { f.animated[0].texture = 2; }, [](std::vector<u8>&) {},
         "Error: envYModel::ResolveAnimatedMaterials-record 0 names texture 2 (the file has 2)\n\n"},
        {"bitbltbuf", [](EnyFile& f) { f.animated[0].firstRegisterAddress = 0x51; }, [](std::vector<u8>&) {},
         "Error: envYModel::ResolveAnimatedMaterials-expected PLT_GS_BITBLTBUF\n\n"},
        {"block", [](EnyFile& f) { f.animated[0].packetBlock = 11; }, [](std::vector<u8>&) {},
         "Error: envYModel::ResolveAnimatedMaterials-expected block in packet to match startBlock\n\n"},
        {"not iff", nullptr, [](std::vector<u8>& a) { a[0] = 'X'; }, "Error: envYModel::ParseAtxFile-file is not an iff file\n\n"},
        {"not atx", nullptr, [](std::vector<u8>& a) { a[8] = 'X'; }, "Error: envYModel::ParseAtxFile-file is not an atx file\n\n"},
        {"info", nullptr, [](std::vector<u8>& a) { a[20] = 9; }, "Error: envYModel::ParseAtxFile-file has incorrect info chunk\n\n"},
        {"txpt", nullptr, [](std::vector<u8>& a) { a[32] = 'X'; }, "Error: envYModel::ParseAtxFile-file has no TXPT chunk\n\n"},
        {"txtr", nullptr, [](std::vector<u8>& a) { a[rd32(a, 40)] = 'X'; }, "Error: envYModel::ParseAtxFile-missing TXTR chunk id\n\n"},
        {"texture count", nullptr, [](std::vector<u8>& a) { wr16(a, 24, 5000); }, "~TXPT table of 5000 textures"},
        {"texture offset", nullptr, [](std::vector<u8>& a) { wr32(a, 44, static_cast<u32>(a.size() - 8)); }, "~texture 1 lies outside"},
        {"frame count", nullptr, [](std::vector<u8>& a) { wr16(a, rd32(a, 44) + 8, 60000); }, "~frames of texture 1 lie outside"},
        {"frame offset", nullptr, [](std::vector<u8>& a) { wr32(a, rd32(a, 44) + 32 + 24, static_cast<u32>(a.size() + 1)); },
         "~frame 1 of texture 1 lies outside"},
        {"frame too short", nullptr, [](std::vector<u8>& a) { wr32(a, rd32(a, 44) + 32 + 48, static_cast<u32>(a.size() - 4096) & ~15u); },
         "~frame 2 of texture 1 does not hold the upload"},
    };
    for (const Case& c : cases) {
        // Each row starts from a model and an atx file that load correctly and changes one thing.
        // In the atx file the texture count is at byte 24 and the table of texture offsets at 40,
        // four bytes an entry, so 44 leads to texture 1. Its frame count is 8 bytes in and its
        // 24-byte frame entries begin 32 bytes in, which puts frame 2 at 32 + 48.
        EnyFile f = animatedFile(1, 10, 0);
        if (c.build) c.build(f);
        const EnyLayout l = writeEny(f);
        std::vector<u8> atx = atxFile();
        if (c.patchAtx) c.patchAtx(atx);
        const std::string text = fatal([&] {
            reset();
            image(0, 100);
            if (c.patchAtx) files()["lvl/envview0.atx"] = atx;
            parse(l.bytes);
        });
        if (c.message[0] == '~') {
            EXPECT_NE(text.find(c.message + 1), std::string::npos) << c.name << ": " << text;
        } else {
            EXPECT_EQ(text, c.message) << c.name;
        }
    }
}

// ---- scrolling materials ------------------------------------------------------------------------------

TEST(EnvTex, ScrollingMaterials) {
    EnyFile f = baseFile();
    f.scrolls.push_back(fixtures::EnyScroll{3, 0, 0.4f, -0.7f, 0});
    f.scrolls.push_back(fixtures::EnyScroll{4, 2, 0.5f, 0.25f, 1.0f});
    f.polysets[0].strips[0].flags |= fixtures::kEnyScroll;
    // A strip with the scroll flag names its scroll by id, not by position: 4 is the id of the
    // second record, so the strip must be linked to scrolls[1].
    f.polysets[0].strips[0].material = 4;
    const EnyLayout l = writeEny(f);
    EXPECT_EQ(fatal([&] {
                  reset();
                  envYModel* m = parse(l.bytes);
                  // The scroll block points at record 1's send block, with its unpack code.
                  u8* p = reinterpret_cast<u8*>(m->GetStrip(m->GetFirstStrip(&m->polysets[0])));
                  u32 a, code;
                  std::memcpy(&a, p + 24 + 4, 4);
                  std::memcpy(&code, p + 24 + 12, 4);
                  EXPECT_EQ(a, static_cast<u32>(reinterpret_cast<uintptr_t>(m->scrolls[1].send)));
                  EXPECT_EQ(code, 0x6C01C1ACu);
                  // Behaviour 0 adds the speed at each update and drops whole turns while keeping
                  // the sign. U goes 0.4, 0.8, then 1.2 becomes 0.2; V goes -0.7, then -1.4
                  // becomes -0.4, then -1.1 becomes -0.1.
                  const float u[] = {0.4f, 0.8f, 0.2f};
                  const float v[] = {-0.7f, -0.4f, -0.1f};
                  for (int i = 0; i < 3; i++) {
                      m->UpdateScrollingMaterials();
                      EXPECT_NEAR(m->scrolls[0].send[0], u[i], 1e-5f) << i;
                      EXPECT_NEAR(m->scrolls[0].send[1], v[i], 1e-5f) << i;
                  }
                  m->modelTime = 0.5f;
                  m->UpdateScrollingMaterials();
                  // Behaviour 2 swings as a sine of the model time. The record gives amplitude
                  // 0.5, frequency 0.25 and time offset 1.0, so time 0.5 counts as 1.5 and the
                  // result is about 0.354.
                  EXPECT_NEAR(m->scrolls[1].send[0], 0.5f * std::sin(2.0f * 3.14159265f * 0.25f * 1.5f), 1e-5f);
                  EXPECT_EQ(m->scrolls[1].send[1], 0.0f);
                  // The unknown behaviour ends the body with the expected error. It comes last
                  // because nothing after it would run.
                  m->scrolls[1].behaviour = 3;
                  m->UpdateScrollingMaterials();
              }),
              "Error: envYModel::UpdateScrollingMaterial-unknown behavior 3\n\n");
}

// ---- the texture-set switch ------------------------------------------------------------------------------

TEST(EnvTex, LoadTextureSet) {
    EnyFile f = baseFile();
    f.writeTex3 = true;
    f.tex3.totalBlocks = 256;
    f.tex3.sets.push_back(fixtures::EnyTextureSet{1, 0, 64, 0, 0});
    // Sets 1 and 2 share the same blocks behind set 0, so loading one overwrites the other.
    f.tex3.sets.push_back(fixtures::EnyTextureSet{1, 64, 64, 0, 0});
    f.tex3.sets.push_back(fixtures::EnyTextureSet{1, 64, 64, 0, 0});
    const EnyLayout l = writeEny(f);
    EXPECT_EQ(fatal([&] {
                  reset();
                  image(0, 100);
                  // Set 0 ends at 100 + 64 = 164, and the streamed area has to start right there.
                  textures().nextBlock = 164;
                  files()["lvl/envview_tex2x0.at"] = fixtures::writeAtImage(64, 32, 4, 9);
                  envYModel* m = parse(l.bytes);
                  EXPECT_EQ(m->GetActiveTextureSet(), -1);
                  // With true the call returns when the set is fully loaded, so the loader is idle
                  // at once. With false the work is left to later updates of the model.
                  m->LoadTextureSet(2, true);
                  EXPECT_EQ(m->GetActiveTextureSet(), 2);
                  EXPECT_TRUE(m->loader.IsIdle());
                  EXPECT_STREQ(m->loader.settings.fileNameBase, "lvl/envview_tex2x");
                  EXPECT_EQ(m->loader.destinationBlock, 164 + 32);  // one 64 x 32 image of 32 blocks sent
                  // Set 0 stays in memory beside the streamed area, so asking for it starts no
                  // load and leaves set 2 active. Asking for set 2 again below starts nothing
                  // either.
                  m->LoadTextureSet(0, false);
                  EXPECT_EQ(m->GetActiveTextureSet(), 2);
                  EXPECT_TRUE(m->loader.IsIdle());
                  m->LoadTextureSet(2, false);
                  EXPECT_TRUE(m->loader.IsIdle());
                  m->LoadTextureSet(3, false);
              }),
              "Error: envYModel::LoadTextureSet - invalid set 3 specified (max is 2)\n\n");
}

TEST(EnvTex, SkyPacketTextureEnvironment) {
    // Each entry is a data word followed by its register number. The data is replaced where the
    // register is 20, TEX1_1; the entry for register 6 shows that others are left alone.
    alignas(16) u128 packet[4] = {{0x11, 20}, {0x22, 6}, {0x33, 20}, {0x44, 20}};
    envYModel::AdjustTextureEnvironment(packet, 3);
    EXPECT_EQ(packet[0].lo, 0x201u);
    EXPECT_EQ(packet[1].lo, 0x22u);
    EXPECT_EQ(packet[2].lo, 0x33u);  // only the first count - 1 pairs
    EXPECT_EQ(packet[3].lo, 0x44u);
}

// The model's frame: scrolls, animations, the loader's step, the model time.
TEST(EnvTex, ModelUpdate) {
    EnyFile f = baseFile();
    f.scrolls.push_back(fixtures::EnyScroll{3, 0, 0.25f, 0, 0});
    f.writeTex3 = true;
    f.tex3.totalBlocks = 128;
    f.tex3.sets.push_back(fixtures::EnyTextureSet{1, 0, 64, 8, 0});
    f.tex3.sets.push_back(fixtures::EnyTextureSet{1, 64, 64, 0, 0});
    const EnyLayout l = writeEny(f);
    EXPECT_EQ(fatal([&] {
                  reset();
                  image(0, 100);
                  // The streamed area takes the 64 blocks from 164, and the 8H data comes next, at
                  // 228.
                  textures().nextBlock = 164;
                  files()["lvl/envview_tex0.at8"] = fixtures::writeAtImage(64, 32, 1, 3);
                  // At 64 rows the image needs two chunks, so the loader is still sending after
                  // the second update.
                  files()["lvl/envview_tex1x0.at"] = fixtures::writeAtImage(64, 64, 4, 3);
                  envYModel* m = parse(l.bytes);
                  EXPECT_EQ(m->baseBlock8H, 228);
                  m->LoadTextureSet(1, false);
                  EXPECT_EQ(m->loader.state, envTextureLoader::kRead);
                  frameTime() = 0.5f;
                  // The first update finishes the read and moves the loader on to sending; the
                  // first chunk goes out with the second update.
                  m->Update();
                  EXPECT_EQ(m->loader.state, envTextureLoader::kSending);
                  EXPECT_EQ(m->modelTime, 0.5f);
                  EXPECT_NEAR(m->scrolls[0].send[0], 0.5f, 1e-6f);  // 0.25 per 1/60 s over 30 of them, wrapped
                  m->Update();
                  EXPECT_EQ(m->modelTime, 1.0f);
                  EXPECT_EQ(m->loader.state, envTextureLoader::kSending);
                  EXPECT_EQ(m->loader.rowsSent, 32);  // one 32-row chunk a frame
              }),
              "");
}

}  // namespace VORUNDEL_TEST_FILE

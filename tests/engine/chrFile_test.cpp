// Character files through the writer and the loaders: the records the
// loaders build in place, the textures in both modes, materials and their
// relocated contexts, low-detail and shadow files, the resource table, and
// every malformed file stopping with one line.
#include "char/engObj3D.h"

#include <gtest/gtest.h>

#include <algorithm>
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
#include "char/chrHier.h"
#include "char/chrUtil.h"
#include "fixtures/chr_writer.h"
#include "fixtures/damage.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/resManager.h"
#include "tex/texQV2Image2.h"
#include "tex/texVramManager2.h"
#include "texManager/texQV2Image.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using fixtures::ChrAnim;
using fixtures::ChrFile;
using fixtures::ChrHier;
using fixtures::ChrLayout;

using Files = std::vector<std::pair<std::string, std::vector<u8>>>;

// Copies the four bytes out with memcpy, so `at` needs no alignment. Nothing checks the range: `at
// + 4` must not pass the end of the vector.
u32 rd32(const std::vector<u8>& v, size_t at) {
    u32 x;
    std::memcpy(&x, &v[at], 4);
    return x;
}
// The three writers overwrite bytes in place, in the host's byte order, and do not grow the
// vector. A patch made with them therefore keeps the file's length, and the offsets recorded by
// the writer stay valid.
void wr32(std::vector<u8>& v, size_t at, u32 x) { std::memcpy(&v[at], &x, 4); }
void wr16(std::vector<u8>& v, size_t at, u16 x) { std::memcpy(&v[at], &x, 2); }
void wr64(std::vector<u8>& v, size_t at, u64 x) { std::memcpy(&v[at], &x, 8); }

// Builds a square image of one colour at 32 bits a pixel. `texture(16)` is 16 * 16 * 4 = 1024
// bytes of pixels behind 96 bytes of header, the 1120 bytes that the short-texture message names
// further down.
std::vector<u8> texture(int size) {
    fixtures::AtImage at;
    std::string error;
    fixtures::atFromRgba("t", size, size, 32, std::vector<u32>(static_cast<size_t>(size) * size, fixtures::rgba(9, 9, 9)),
                         0, &at, &error);
    return fixtures::writeAt(at);
}

// `frames` sets how many records the other per-frame arrays need. The trigger's third value is its
// frame, so trigger `t` fires on frame `t`, and RecordsBuiltInPlace reads the last one back to
// prove that the trigger array starts where it should.
ChrAnim anim(u32 id, u32 frames, u32 triggers, u32 flags, u32 depth) {
    ChrAnim a;
    a.id = id;
    a.flags = flags;
    a.bitDepth = depth;
    a.frames.resize(frames);
    for (u32 t = 0; t < triggers; t++) a.triggers.push_back(fixtures::ChrTrigger{7, 3, static_cast<s32>(t), 0, 1, 50});
    // Flag bit 4 says that the animation carries one attach byte per frame, so the array has to be
    // exactly `frames` long. Flag bit 2 goes with the grab records, as the slot table in
    // RecordsBuiltInPlace shows.
    if (flags & 4) a.attachJoints.assign(frames, 2);
    return a;
}

// Every field of TEX0 set except the two base pointers.
constexpr u64 kOtherTex0Bits = ~(u64{0x3FFF} | (u64{0x3FFF} << 37));

// A hier with every chunk: three joints, four animations, two box skins
// with their colour groups, textures, two materials and tagged vertices.
ChrHier richHier(u32 textures) {
    // The optional chunks are switched on together so that one parse covers them. The numbers
    // chosen here (ids, frame counts, base pointers, vertex values) are repeated as expected
    // values in the tests, so a change here has to be followed there.
    ChrHier h;
    for (u32 i = 0; i < 3; i++) {
        fixtures::ChrJoint j;
        // Ids start at 1 while the skeleton is indexed from 0, so `skeleton[1].jointId` is 2.
        j.id = i + 1;
        // The joints form a single chain: the first two have one child and the last has none.
        j.childCount = i < 2 ? 1 : 0;
        h.joints.push_back(j);
    }
    // The four animations cover different mixes of optional records: none at all, triggers with
    // attach bytes, grab records with attach bytes, and triggers with grab records. Both key
    // depths, 0 and 1, occur twice. Frame counts of 7 and 16 put the attach bytes on either side
    // of the rounding to 16.
    h.anims = {anim(10, 1, 0, 1, 0), anim(11, 7, 2, 4, 1), anim(12, 16, 0, 6, 0), anim(13, 3, 1, 2, 1)};
    h.skins = {fixtures::chrBoxSkin({0, 0, 0}, {1, 1, 1}, 0, 0), fixtures::chrBoxSkin({0, 1, 0}, {1, 2, 1}, 1, 1)};
    h.jointGroups.push_back({0, 1, 2});
    // The first item holds two 16-byte rows and the second holds one. Unequal sizes make a wrong
    // step from one item's data to the next show up as a wrong address.
    fixtures::ChrVtxEntry blood{5, {fixtures::ChrVtxItem{{{1, 2, 3, 4}, {5, 6, 7, 8}}}, fixtures::ChrVtxItem{{{9, 9, 9, 9}}}}};
    // The second group is empty on purpose: it still takes a 16-byte header, and there has to be a
    // group for the second skin as well.
    h.vertexGroups = {{blood, fixtures::ChrVtxEntry{6, {fixtures::ChrVtxItem{{{1, 1, 1, 1}}}}}}, {}};
    // With no textures the TEX1 chunk is left out altogether rather than written with a count of
    // zero. That is how the second hier of richFile comes to use the temporary texture area as its
    // base.
    h.hasTextures = textures > 0;
    // The loaders add `_tex0.at`, `_tex1.at` and so on to this name and look in the model file's
    // own directory, here `chr\fig_tex0.at`.
    h.textureBase = "fig";
    h.textureCount = textures;
    h.hasMaterials = true;
    fixtures::ChrMaterial m0;
    // Bits 0 to 13 of a TEX0 value hold the texture base pointer and bits 37 to 50 the palette
    // base pointer. Setting all the other bits reveals a relocation that carries out of either
    // field. The pairs 5 and 7, 100 and 0, and 20 and 30 all differ, so a mixed-up layer or
    // pointer is noticed.
    m0.packetLayers = {{kOtherTex0Bits | 5 | (u64{7} << 37)}, {kOtherTex0Bits | 100}};
    m0.textureSetLayers = {{kOtherTex0Bits | 20 | (u64{30} << 37)}};
    // Marks the material as reflecting. This matters once a default reflection map exists: its
    // second packet layer then draws that map in place of the texture named in the file.
    m0.flags = 0x80;
    m0.textureSetMask = 1;
    fixtures::ChrMaterial m1;
    m1.packetLayers = {{fixtures::chrTex0(0, 1, 0, 4, 4)}};
    // The stride counts quadwords, so this material's one layer takes 8 * 16 = 128 bytes and the
    // whole record 32 + 128 = 160, the size named in the message about layers that overrun it.
    // Material 0 has layers of 96 bytes, which makes the two records differ in layout.
    m1.stride = 8;
    h.materials = {m0, m1};
    fixtures::ChrTagged t;
    t.tag = 77;
    h.tagged = {t};
    return h;
}

// Two hiers let the tests check that the loader steps from one HIER chunk to the next and keeps
// their records apart.
ChrFile richFile(u32 textures = 2) {
    ChrFile f;
    f.memoryClass = 2;
    f.hiers = {richHier(textures), richHier(0)};
    // Skins and vertex groups are cut together, because a VTX1 chunk with fewer groups than the
    // hier has skins is refused.
    f.hiers[1].skins.resize(1);
    f.hiers[1].vertexGroups.resize(1);
    return f;
}

// `rc` is what the engine run returned, 0 for a run that ended normally and nonzero when a fatal
// error stopped it. `text` is what was printed to the terminal during the run.
struct Outcome {
    int rc;
    std::string text;
};

// Mounts `files` (names as the disc stores them) beside the default disc's.
void mount(const Files& files) {
    filetest::mountDisc(filetest::scratch("chr"), {}, files);
    engtest::discMounted() = true;
}

// The engine started, with a resource table; `fn` runs on the console.
Outcome onEngine(std::function<void()> fn) {
    // The capture starts before the engine does, so output from startup is in the text too. Tests
    // that compare the whole text depend on startup printing nothing.
    systest::TerminalCapture capture;
    // Cleared before the run so that the check after engCreate sees a table made by this run and
    // not a pointer left by an earlier one.
    resManager::pTheManager = nullptr;
    const int rc = engtest::run([&] {
        engCreate(engtest::gameSettings());
        // The table is made here just when engCreate has not already set one up.
        if (!resManager::pTheManager) resCreate(64);
        fn();
        // Reached when `fn` returns. That includes a failed ASSERT inside `fn`, which leaves the
        // lambda and not the test. A fatal error ends the run before this line, and the cleanup
        // below makes up for it.
        resDestroy();
    });
    resManager::pTheManager = nullptr;
    memUnlockTempBuffer();  // a stopped load holds it
    // A stopped load leaves its images registered: a fresh program has none.
    for (texQV2Image*& image : texQV2Image::s_qv2_image_list) image = nullptr;
    // The count has to be reset together with the list, or the next run would start with an empty
    // list and a count that says otherwise.
    texQV2Image::s_image_count = 0;
    return Outcome{rc, capture.text()};
}

// The loader keeps its header and the file in one block, with the file's first byte
// `kChrFilePreSize` bytes after the header. Adding a file offset from ChrLayout to this pointer
// gives the address where that part of the file now lies.
u8* fileIn(EngObj3DHeader* h) { return reinterpret_cast<u8*>(h) + kChrFilePreSize; }

struct ChrFileTest : ::testing::Test {
    // Runs after each test, failed ones included, so that a disc mounted here is not left in place
    // for whatever runs next.
    void TearDown() override { engtest::mountDisc(); }
};

// The writer's layout gives the file offset of each chunk and record. Adding these to the file's
// start in memory and comparing addresses proves that the loader's pointers lead into the loaded
// file itself and not to copies of its data.
TEST_F(ChrFileTest, RecordsBuiltInPlace) {
    const ChrLayout l = fixtures::writeChr(richFile());
    // The two textures differ in size so that the width of `textures[1]` shows they were loaded in
    // the order of their numbers.
    mount({{"CHR\\FIG.NIM", l.bytes}, {"CHR\\FIG_TEX0.AT", texture(16)}, {"CHR\\FIG_TEX1.AT", texture(32)}});
    const Outcome r = onEngine([&] {
        // The second argument selects the texture mode: false registers the textures as images for
        // the hier, true loads them as whole files into `tempTextures`.
        EngObj3DHeader* h = EngObj3D::parseDataFile("chr\\fig.nim", false);
        u8* f = fileIn(h);
        EXPECT_EQ(h->hierCount, 2u);
        EXPECT_EQ(h->memoryClass, 2u);
        EXPECT_STREQ(h->directory, "chr");
        // The records follow the 8-byte chunk header and 8 bytes of fields. Each record takes 64
        // bytes, so two of them make a chunk of 8 + 2 * 64 = 136 bytes, and a count of 3 would
        // need 200 and is refused.
        EXPECT_EQ(reinterpret_cast<u8*>(h->hiers), f + l.info + 16);
        EXPECT_EQ(h->firstChunk, f + l.hiers[0].chunk);
        // Counted from the first HIER chunk to the end of the file, the span that a walk over the
        // chunks may cover.
        EXPECT_EQ(h->remainingSize, l.bytes.size() - l.hiers[0].chunk);
        // The table exists in normal mode as well, but its first entry is null, so a loop that
        // runs up to the null finds nothing.
        ASSERT_NE(h->tempTextures, nullptr);
        EXPECT_EQ(h->tempTextures[0], nullptr);
        EXPECT_EQ(dataFilename, nullptr);

        const HierInfo& a = h->hiers[0];
        EXPECT_EQ(a.jointCount, 3u);
        // Skips 8 bytes of chunk header and 8 bytes of fields, the first of which is the joint
        // count. A joint record is 128 bytes: three give the chunk its 392 bytes (8 + 3 * 128),
        // and a patched count of 4 would need 520.
        EXPECT_EQ(reinterpret_cast<u8*>(a.skeleton), f + l.subChunk(0, "SKL0") + 16);
        EXPECT_EQ(a.skeleton[1].jointId, 2u);

        // Slot addresses in the animation block's order: header, frames, triggers,
        // grab records, attach ids (16 bytes for 7 frames and for 16), keys.
        struct Slot {
            // `frames` and `triggers` are counts, the other three are sizes in bytes. Row `k`
            // describes animation `k` of richHier, so the rows must follow its order. For row 1
            // the frames start at 48, the triggers at 48 + 7 * 32 = 272, the attach bytes at 272 +
            // 2 * 32 = 336 and the keys at 336 + 16 = 352.
            u32 frames, triggers, grab, attach, keys;
        } slots[] = {
            {1, 0, 0, 0, fixtures::chrKeyBytes(1, 3, 0)},
            {7, 2, 0, 16, fixtures::chrKeyBytes(7, 3, 1)},
            {16, 0, 16 * 16, 16, fixtures::chrKeyBytes(16, 3, 0)},
            {3, 1, 3 * 16, 0, fixtures::chrKeyBytes(3, 3, 1)},
        };
        ASSERT_EQ(a.animCount, 4u);
        EXPECT_EQ(reinterpret_cast<u8*>(a.anims), f + l.subChunk(0, "ANM2") + 16);
        // `at` walks through the block as the loader has to, moving past each array by its size.
        // One wrong size therefore shifts all the addresses checked after it.
        for (u32 k = 0; k < 4; k++) {
            const Slot& s = slots[k];
            const Anim& slot = a.anims[k];
            u8* at = f + l.hiers[0].animBlocks[k];
            EXPECT_EQ(reinterpret_cast<u8*>(slot.header), at) << k;
            EXPECT_EQ(slot.header->id, 10 + k);
            at += 48;
            EXPECT_EQ(reinterpret_cast<u8*>(slot.frames), at) << k;
            at += s.frames * 32;
            // An animation without triggers gets a null pointer, not the address where they would
            // have been.
            EXPECT_EQ(reinterpret_cast<u8*>(slot.triggers), s.triggers ? at : nullptr) << k;
            if (s.triggers) {
                EXPECT_EQ(slot.triggers[s.triggers - 1].frame, static_cast<s32>(s.triggers - 1)) << k;
            }
            at += s.triggers * 32;
            if (s.grab) {
                EXPECT_EQ(reinterpret_cast<u8*>(slot.grabTargets), at) << k;
            }
            at += s.grab;
            if (s.attach) {
                EXPECT_EQ(slot.attachJoints, at) << k;
            }
            at += s.attach;
            EXPECT_EQ(slot.keys, at) << k;
            at += s.keys;
            // The walk has to end exactly where the next block starts, which proves that nothing
            // lies between the keys and the following header. The last animation has no next block
            // to compare with.
            if (k < 3) {
                EXPECT_EQ(at, f + l.hiers[0].animBlocks[k + 1]) << k;
            }
        }
        // Three joints at 8 bytes for each of 7 frames come to 168 bytes, and 8 more bring that to
        // 176, the next multiple of 16.
        EXPECT_EQ(slots[1].keys, 7u * 3 * 8 + 8) << "key data padded to 16";

        EXPECT_EQ(a.skinCount, 2);
        // The version follows the chunk's id: SKN2 gives 2 here, and SKN3 gives 3 in the
        // low-detail files.
        EXPECT_EQ(a.skinVersion, 2);
        EXPECT_EQ(a.skinData, f + l.subChunk(0, "SKN2") + 16);

        // Colour groups: each header, entry and item holds what follows it.
        chrVtxGroup* g = reinterpret_cast<chrVtxGroup*>(a.vertexData);
        EXPECT_EQ(a.vertexData, f + l.subChunk(0, "VTX1") + 16);
        // The entries start right after the group's 16-byte header.
        EXPECT_EQ(g->entries, a.vertexData + 16);
        chrVtxEntry* e = reinterpret_cast<chrVtxEntry*>(g->entries);
        // The two entries take 16 bytes each, so the first item lies 32 bytes after the start of
        // the entries. Entry 1's items come after entry 0's two 16-byte items, 64 bytes from the
        // start.
        EXPECT_EQ(e[0].items, g->entries + 32);
        EXPECT_EQ(e[1].items, g->entries + 32 + 32);
        chrVtxItem* items = reinterpret_cast<chrVtxItem*>(e[0].items);
        EXPECT_EQ(items[0].count, 1u);
        // Vertex data starts after the items of the last entry and not after the entry's own
        // items. Entry 1 has a single item, hence the 16.
        EXPECT_EQ(items[0].data, e[1].items + 16);
        EXPECT_EQ(items[1].data, items[0].data + 32);
        // Turns the pointer back into a file offset and reads the bytes the writer produced. The
        // value 5 begins the item's second row, so the data pointer leads to the right rows.
        EXPECT_EQ(rd32(l.bytes, static_cast<size_t>(items[0].data + 16 - f)), 5u);
        // The sum is the group header, two entries, entry 0's two items, entry 1's item, and then
        // data of 32, 16 and 16 bytes: 160 in all.
        EXPECT_EQ(g->totalSize, 16u + 32 + 32 + 16 + 32 + 16 + 16);
        // Groups are not indexed. The next one is found by adding the size of the one before, so a
        // wrong total would send the reader into the middle of other data.
        chrVtxGroup* g2 = reinterpret_cast<chrVtxGroup*>(a.vertexData + g->totalSize);
        EXPECT_EQ(g2->entryCount, 0u);
        EXPECT_EQ(g2->totalSize, 16u);

        // Normal mode: the hier's own textures, referenced and unchecked.
        ASSERT_NE(a.textures, nullptr);
        ASSERT_NE(a.textures[0], nullptr);
        ASSERT_NE(a.textures[1], nullptr);
        // A null entry closes the list after the hier's last texture.
        EXPECT_EQ(a.textures[2], nullptr);
        EXPECT_EQ(a.textures[0]->refCount, 1);
        EXPECT_EQ(a.textures[1]->width, 32);
        EXPECT_EQ(a.textures[0]->flags & 6, 6);

        // Materials: one context a packet layer, relocated by texture 0's block.
        const u32 base = a.textures[0]->textureBlock;
        EXPECT_EQ(a.materialPresent, 1u);
        ASSERT_EQ(a.materialCount, 2u);
        EXPECT_EQ(reinterpret_cast<u8*>(a.materials[0]), f + l.hiers[0].materialRecords[0]);
        EXPECT_EQ(reinterpret_cast<u8*>(a.materials[1]), f + l.hiers[0].materialRecords[1]);
        // Contexts are numbered through all materials in order. Material 0's two packet layers
        // take 0 and 1, and material 1's single layer takes 2. Its missing second layer leaves the
        // index at 0, so that 0 does not mean context 0.
        EXPECT_EQ(a.layer0Index[0], 0);
        EXPECT_EQ(a.layer1Index[0], 1);
        EXPECT_EQ(a.layer0Index[1], 2);
        EXPECT_EQ(a.layer1Index[1], 0);
        // The first register setting of a layer lies at byte 16: the 64-bit value first, then the
        // register number at byte 24.
        auto tex0 = [](const u8* p) {
            u64 v;
            std::memcpy(&v, p + 16, 8);
            return v;
        };
        const u8* layer0 = reinterpret_cast<const u8*>(a.materials[0]) + 32;
        // The comparison starts at 24 to leave out the TEX0 value at 16 to 23, which relocation
        // changes, and covers 24 + 72 = 96 bytes.
        EXPECT_EQ(std::memcmp(a.contexts[0].data + 24, layer0 + 24, 72), 0) << "the layer's first 96 bytes";
        // Both pointers move by the same amount. With a base of 1000 they would become 1005 and
        // 1007, while all other bits stay set.
        EXPECT_EQ(tex0(a.contexts[0].data), kOtherTex0Bits | (5 + base) | (u64{7 + base} << 37));
        // The palette pointer is 0 in the file and is relocated all the same, so it becomes the
        // base itself. The material is marked as reflecting, but no character object has been
        // initialised in this run, so there is no map and the layer keeps its own texture.
        EXPECT_EQ(tex0(a.contexts[1].data), kOtherTex0Bits | (100 + base) | (u64{base} << 37));
        // The texture-set layer is the third one, after two packet layers of 96 bytes. It gets no
        // context of its own, so the loader changes the file's bytes directly, and running that
        // step twice would add the base twice.
        EXPECT_EQ(tex0(layer0 + 2 * 96), kOtherTex0Bits | (20 + base) | (u64{30 + base} << 37)) << "set layer in place";
        EXPECT_EQ(tex0(layer0), kOtherTex0Bits | 5 | (u64{7} << 37)) << "packet layers stay as they are";

        const HierInfo& b = h->hiers[1];
        EXPECT_EQ(b.skinCount, 1);
        EXPECT_EQ(b.textures, nullptr) << "no TEX1";
        // No texture table: the shared temporary area is the base.
        EXPECT_EQ(tex0(b.contexts[0].data) & 0x3FFF, (5u + static_cast<u32>(EngObj3D::tempTextureBlock)) & 0x3FFF);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
    // The file has all the chunks that cause a warning when absent, so a warning here means that
    // the loader failed to find one.
    EXPECT_EQ(r.text.find("WARNING"), std::string::npos) << r.text;
}

// The reflection map: made by the first character object, kept by later
// ones, replaced on request, laid into the reflecting layer's context of
// files parsed afterwards, and given back by the character module's end.
TEST_F(ChrFileTest, DefaultReflectionMap) {
    const ChrLayout l = fixtures::writeChr(richFile());
    mount({{"CHR\\FIG.NIM", l.bytes}, {"CHR\\FIG_TEX0.AT", texture(16)}, {"CHR\\FIG_TEX1.AT", texture(32)},
           {"CHARACTERS\\REFMAP.AT", texture(32)}});
    const Outcome r = onEngine([&] {
        // Counts the used slots by going through the whole list, because removing an image may
        // leave a gap between others.
        auto listed = [] {
            int n = 0;
            for (texQV2Image* image : texQV2Image::s_qv2_image_list) n += image != nullptr;
            return n;
        };
        // Later counts are taken relative to this one, so images registered by the engine's own
        // startup do not disturb them.
        const int before = listed();
        ASSERT_EQ(Hier::pDefaultReflectionMap, nullptr);
        {
            // The objects live in a block of their own so that they are destroyed and out of scope
            // before the next count. The map still has to be listed then, since it belongs to the
            // character module and not to the object that caused it to be made.
            EngObj3D first;
            first.init();
            texQV2Image* map = Hier::pDefaultReflectionMap;
            ASSERT_NE(map, nullptr);
            EXPECT_EQ(map->width, 32);
            EXPECT_TRUE(map->IsValid());
            EngObj3D second;
            second.init();
            EXPECT_EQ(Hier::pDefaultReflectionMap, map) << "an existing map is kept";
            first.destroy();
            second.destroy();
        }
        EXPECT_EQ(listed(), before + 1);
        // A direct call makes a new map even though one exists. The unchanged count shows that the
        // old one was removed first.
        Hier::CreateDefaultReflectionMap();
        EXPECT_EQ(listed(), before + 1) << "the old map went";

        // The file is parsed after the map has been made, because the map is written into the
        // contexts during the parse.
        EngObj3DHeader* h = EngObj3D::parseDataFile("chr\\fig.nim", false);
        const HierInfo& a = h->hiers[0];
        auto word = [](const u8* p, int at) {
            u64 v;
            std::memcpy(&v, p + at, 8);
            return v;
        };
        const u64 mapTex0 = Hier::pDefaultReflectionMap->Tex0(TEX_MODULATE, TEX_CONTEXT_1);
        // The second packet layer as the file has it: 32 bytes of material header, then one layer
        // of 96 bytes.
        const u8* layer1 = reinterpret_cast<const u8*>(a.materials[0]) + 32 + 96;
        // Material 0 reflects (flag 0x80): its second layer draws the map additively.
        EXPECT_EQ(word(a.contexts[1].data, 16), mapTex0);
        EXPECT_EQ(word(a.contexts[1].data, 32), 0xFFFFFFC400000224ull);
        EXPECT_EQ(word(a.contexts[1].data, 64), 0x48u);
        EXPECT_EQ(word(a.contexts[1].data, 24), 6u) << "still TEX0_1";
        EXPECT_EQ(word(a.contexts[1].data, 48), word(layer1, 48)) << "other settings as in the file";
        // The first layers keep their own textures.
        const u32 base = a.textures[0]->textureBlock;
        // Layer 0 goes through the ordinary relocation, with the same result as in
        // RecordsBuiltInPlace where there was no map.
        EXPECT_EQ(word(a.contexts[0].data, 16), kOtherTex0Bits | (5 + base) | (u64{7 + base} << 37));
        EXPECT_NE(word(a.contexts[0].data, 16), mapTex0);

        chrObjectDestroy();
        EXPECT_EQ(Hier::pDefaultReflectionMap, nullptr);
        // The file's own two textures remain listed; the map is gone.
        EXPECT_EQ(listed(), before + 2);
    });
    EXPECT_EQ(r.rc, 0) << r.text;

    // Without the file the first character object stops the game.
    mount({{"CHR\\FIG.NIM", l.bytes}});
    const Outcome missing = onEngine([] {
        EngObj3D obj;
        obj.init();
    });
    EXPECT_NE(missing.rc, 0);
    EXPECT_NE(missing.text.find("Hier::CreateDefaultReflectionMap-could not find texture 'characters\\refmap.at'"),
              std::string::npos)
        << missing.text;
}

// In temporary mode the loader keeps each texture file as it is in main memory. The test shows
// this from three sides: free GS blocks do not change, the hier has no image list, and the stored
// bytes can be read as a texture file.
TEST_F(ChrFileTest, TemporaryTexturesAreWholeFilesInLevelMemory) {
    ChrFile f = richFile(2);
    mount({{"CHR\\FIG.NIM", fixtures::writeChr(f).bytes},
           {"CHR\\FIG_TEX0.AT", texture(16)},
           {"CHR\\FIG_TEX1.AT", texture(32)}});
    const Outcome r = onEngine([&] {
        const int freeBefore = texVramManager2::Manager()->FreeTextureBlocks();
        EngObj3DHeader* h = EngObj3D::parseDataFile("chr\\fig.nim", true);
        EXPECT_EQ(texVramManager2::Manager()->FreeTextureBlocks(), freeBefore) << "nothing placed in GS memory";
        EXPECT_EQ(h->hiers[0].textures, nullptr);
        ASSERT_NE(h->tempTextures[0], nullptr);
        ASSERT_NE(h->tempTextures[1], nullptr);
        EXPECT_EQ(h->tempTextures[2], nullptr);
        // The width is the 32-bit field at byte 64 of a texture file. Reading 32 there shows that
        // entry 1 is the second file and that its header is still in front of the pixels.
        EXPECT_EQ(rd32(std::vector<u8>(h->tempTextures[1], h->tempTextures[1] + 72), 64), 32u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(h->tempTextures[0]) & 15, 0u);
        u64 v;
        // With no images placed there is no texture 0 to take a base from, so the contexts are
        // relocated by the shared temporary area, as for a hier without TEX1.
        std::memcpy(&v, h->hiers[0].contexts[0].data + 16, 8);
        EXPECT_EQ(v & 0x3FFF, (5u + static_cast<u32>(EngObj3D::tempTextureBlock)) & 0x3FFF);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

// Missing skeleton, animation and skin chunks each give a warning and a count of zero, and the
// parse goes on. An out-of-date version stops the load.
TEST_F(ChrFileTest, MissingChunksWarnAndVersionsAreChecked) {
    ChrFile bare;
    ChrHier h;
    h.hasSkeleton = false;
    h.hasAnimations = false;
    h.skinChunk = "";
    h.hasVertexData = false;
    bare.hiers = {h};
    ChrFile old = richFile(0);
    // 51 and 52 lie on either side of the limit: 52 is the lowest version tested that loads, and
    // 51 is refused.
    old.version = 51;
    ChrFile current = richFile(0);
    current.version = 52;
    mount({{"CHR\\BARE.NIM", fixtures::writeChr(bare).bytes},
           {"CHR\\OLD.NIM", fixtures::writeChr(old).bytes},
           {"CHR\\NEW.NIM", fixtures::writeChr(current).bytes}});
    const Outcome r = onEngine([] {
        EngObj3DHeader* h = EngObj3D::parseDataFile("chr\\bare.nim", true);
        EXPECT_EQ(h->hiers[0].jointCount, 0u);
        EXPECT_EQ(h->hiers[0].animCount, 0u);
        EXPECT_EQ(h->hiers[0].skinCount, 0);
        // Parsed in the same run, so the comparison of the whole text below also proves that a
        // file of version 52 prints nothing.
        EXPECT_EQ(EngObj3D::parseDataFile("chr\\new.nim", true)->hierCount, 2u);
    });
    EXPECT_EQ(r.rc, 0);
    // Comparing the whole output fixes the order of the warnings and shows that missing vertex
    // data is passed over in silence.
    EXPECT_EQ(r.text,
              "**WARNING: No SKL0 chunk found in 'chr\\bare.nim', hier #0\n"
              "**WARNING: No ANM chunk found in 'chr\\bare.nim', hier #0\n"
              "**WARNING: No SKN chunk found in 'chr\\bare.nim', hier #0\n");
    // Needs a run of its own, because the refusal ends the program and nothing after it in the
    // same run would be reached.
    const Outcome refused = onEngine([] { EngObj3D::parseDataFile("chr\\old.nim", true); });
    EXPECT_NE(refused.rc, 0);
    EXPECT_EQ(refused.text, "Error: EngObj3D::parseDataFile() - Out of date NIM format chr\\old.nim\n");
}

// Loads one file through the resource table under two spellings, then checks what a single parse
// leaves behind: textures referenced once and pointers moved once.
TEST_F(ChrFileTest, ResourceTableParsesAFileOnce) {
    const ChrLayout l = fixtures::writeChr(richFile(1));
    mount({{"CHR\\FIG.NIM", l.bytes}, {"CHR\\FIG_TEX0.AT", texture(16)}});
    const Outcome r = onEngine([&] {
        // The creator called by the table takes no mode argument and reads this static instead. 0
        // makes it load real images, whose reference counts are checked below. It is set back to 1
        // at the end because the value outlives this run.
        EngObj3D::resCreatorUseTempTextures = 0;
        ASSERT_TRUE(EngObj3D::preload("chr\\fig.nim"));
        // The same file with capitals and forward slashes must lead to the entry already there,
        // not to a second copy.
        ASSERT_TRUE(EngObj3D::preload("CHR/FIG.NIM"));
        resResource* res = resManager::pTheManager->Get("chr\\fig.nim", EngObj3D::resCreator, EngObj3D::resDestroyer, false);
        EXPECT_EQ(res->refCount, 2u);
        EngObj3DHeader* h = reinterpret_cast<EngObj3DHeader*>(res->data);
        const HierInfo& a = h->hiers[0];
        // Relocated in place once: a second parse would have moved it again.
        u64 v;
        // Reads the texture-set layer: 32 bytes of material header, two packet layers of 96, then
        // 16 bytes to the TEX0 value. This layer is relocated inside the file, so it is the one
        // that shows a repeated parse: 20 plus twice the base instead of once.
        std::memcpy(&v, reinterpret_cast<u8*>(a.materials[0]) + 32 + 2 * 96 + 16, 8);
        EXPECT_EQ(v & 0x3FFF, 20u + a.textures[0]->textureBlock);
        EXPECT_EQ(a.textures[0]->refCount, 1);
        texQV2Image* image = a.textures[0];
        // The destroyer drops the file's texture references.
        resManager::pTheManager->ReleaseAll();
        EXPECT_EQ(texQV2Image::Find(image->name.c_str()), -1);
        EngObj3D::resCreatorUseTempTextures = 1;
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

// Checks the two smaller formats by address, as RecordsBuiltInPlace does for the full one, and
// then loads both again through their preload calls.
TEST_F(ChrFileTest, LowDetailAndShadowFiles) {
    ChrHier low;
    low.skinChunk = "SKN3";
    low.skins = {fixtures::chrLowBoxSkin({0, 0, 0}, {1, 1, 1}, 0), fixtures::chrLowBoxSkin({0, 0, 0}, {1, 1, 1}, 1)};
    low.jointGroups.push_back({0, 1});
    const ChrLayout lod = fixtures::writeLod({low, low});
    // The lists have 2, 0 and 1 vertices. The empty one sits in the middle so that a list of no
    // length is followed by one whose address depends on it.
    const std::vector<u8> shadow = fixtures::writeShadow({{{1, 2, 3, 4}, {5, 6, 7, 8}}, {}, {{9, 9, 9, 9}}});
    mount({{"CHR\\LOW.GEO", lod.bytes}, {"CHR\\SHADOW.GEO", shadow}});
    const Outcome r = onEngine([&] {
        EngObj3DHeader* h = EngObj3D::parseLodFile("chr\\low.geo");
        u8* f = fileIn(h);
        EXPECT_EQ(h->hierCount, 2u);
        EXPECT_EQ(h->firstChunk, f + lod.hiers[0].chunk);
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(h->hiers[i].skinVersion, 3);
            EXPECT_EQ(h->hiers[i].skinCount, 2);
            EXPECT_EQ(h->hiers[i].skinData, f + lod.subChunk(i, "SKN3") + 16);
        }
        chrShadowHeader* s = EngObj3D::parseShadowFile("chr\\shadow.geo");
        // Here the returned header is the start of the file itself, with no space in front of it,
        // so addresses are compared with it directly.
        u8* base = reinterpret_cast<u8*>(s);
        EXPECT_EQ(s->listCount, 3u);
        EXPECT_EQ(reinterpret_cast<u8*>(s->lists), base + 48);
        // Three 16-byte list records follow the 48-byte header, so the vertices start at 96. Two
        // vertices of 16 bytes put list 1 at 128, and since it is empty, list 2 starts at 128 as
        // well.
        EXPECT_EQ(s->lists[0].data, base + 96);
        EXPECT_EQ(s->lists[1].data, base + 128);
        EXPECT_EQ(s->lists[2].data, base + 128);
        EXPECT_EQ(rd32(std::vector<u8>(s->lists[2].data, s->lists[2].data + 4), 0), 9u);
        EXPECT_TRUE(EngObj3D::preloadLowDetailMesh("chr\\low.geo"));
        EXPECT_TRUE(EngObj3D::preloadShadow("chr\\shadow.geo"));
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

// ---- malformed files ----------------------------------------------------------------

enum Loader { kChr, kChrNormal, kLod, kShadow };

// One row of the table. `change` alters the description before the file is written, for contents
// the writer has to lay out itself. `patch` alters the finished bytes, with the layout to find its
// place. A row with neither gets no file on the disc, which is how the missing-file rows work.
struct Bad {
    const char* what;
    Loader loader;
    std::function<void(std::vector<u8>&, const ChrLayout&)> patch;
    const char* message;  // the fatal line (without "Error: "), or its start when it ends in '~'
    std::function<void(ChrFile&)> change = nullptr;
};

// Offset of a chunk of the first hier, counted from its 8-byte header: the id is at +0, the size
// at +4 and the contents start at +8.
u32 sub(const ChrLayout& l, const char* id) { return l.subChunk(0, id); }

// Each row breaks one thing in a file that otherwise loads, so the message can be traced to that
// change. Most sizes are set just past what fits. A FORM size equal to the file's length, for
// example, is 8 too many, because the size does not count the 8-byte chunk header.
TEST_F(ChrFileTest, MalformedFilesStopWithOneLine) {
    const std::vector<Bad> cases = {
        {"missing file", kChr, nullptr, "EngObj3D::parseDataFile() - Could not open file chr\\bad.nim"},
        {"not a FORM", kChr, [](auto& b, auto&) { std::memcpy(&b[0], "FROM", 4); },
         "EngObj3D::parseDataFile() - Could not find 'FORM' chunk"},
        {"FORM longer than the file", kChr, [](auto& b, auto&) { wr32(b, 4, static_cast<u32>(b.size())); },
         "IFF_FindChunk - chunk 'FORM' of ~"},
        {"wrong type", kChr, [](auto& b, auto&) { std::memcpy(&b[8], "LOD1", 4); },
         "EngObj3D::parseDataFile() - FORM chunk not of type 'CHR0'"},
        {"no INF0", kChr, [](auto& b, auto& l) { std::memcpy(&b[l.info], "INFX", 4); },
         "EngObj3D::parseDataFile() - Could not find 'INF0' chunk"},
        {"INF0 past the FORM", kChr, [](auto& b, auto& l) { wr32(b, l.info + 4, 0x7FFFFFF0); },
         "IFF_FindChunk - chunk 'INF0' of ~"},
        {"hier records past INF0", kChr, [](auto& b, auto& l) { wr32(b, l.info + 8, 3); },
         "EngObj3D::parseDataFile() - 3 hier records do not fit the 136-byte info chunk in chr\\bad.nim\n"},
        {"a missing HIER", kChr, [](auto& b, auto& l) { std::memcpy(&b[l.hiers[1].chunk], "HIEX", 4); },
         "EngObj3D::parseDataFile() - Could not find 'HIER' chunk #1"},
        {"obsolete ANM0", kChr, nullptr, "EngObj3D::parseDataFile() - found obsolete chunk 'ANM0'",
         [](ChrFile& f) { f.hiers[0].obsolete = {"ANM0"}; }},
        {"obsolete ANM1", kChr, nullptr, "EngObj3D::parseDataFile() - found obsolete chunk 'ANM1'",
         [](ChrFile& f) { f.hiers[0].obsolete = {"ANM1"}; }},
        {"obsolete MAT0", kChr, nullptr, "EngObj3D::parseDataFile() - found obsolete chunk MAT0\n",
         [](ChrFile& f) { f.hiers[1].obsolete = {"MAT0"}; }},
        {"obsolete TEX0", kChr, nullptr, "EngObj3D::parseDataFile() - found obsolete chunk TEX0\n",
         [](ChrFile& f) { f.hiers[0].obsolete = {"TEX0"}; }},
        {"no skins", kChr, [](auto& b, auto& l) { wr16(b, sub(l, "SKN2") + 8, 0); },
         "EngObj3D::parseDataFile() - No skins for hier #0"},
        {"a sub-chunk past its HIER", kChr, [](auto& b, auto& l) { wr32(b, sub(l, "SKL0") + 4, 0x100000); },
         "IFF_FindChunk - chunk 'SKL0' of 1048576 bytes at offset 0 runs past its ~"},
        {"joints past SKL0", kChr, [](auto& b, auto& l) { wr32(b, sub(l, "SKL0") + 8, 4); },
         "EngObj3D::parseDataFile() - 4 joints of hier #0 overrun the 392-byte SKL0 chunk in chr\\bad.nim\n"},
        {"animation slots past ANM2", kChr, [](auto& b, auto& l) { wr32(b, sub(l, "ANM2") + 12, 0x08000000); },
         "EngObj3D::parseDataFile() - 134217728 animation slots of hier #0 overrun the ANM2 chunk in ~"},
        {"no frames", kChr, [](auto& b, auto& l) { wr32(b, l.hiers[0].animBlocks[1] + 4, 0); },
         "EngObj3D::parseDataFile() - animation #1 of hier #0 has no frames in chr\\bad.nim\n"},
        {"frames past ANM2", kChr, [](auto& b, auto& l) { wr32(b, l.hiers[0].animBlocks[3] + 4, 0x10000000); },
         "EngObj3D::parseDataFile() - the frame records of animation #3 of hier #0 overrun the ANM2 chunk in ~"},
        {"triggers past ANM2", kChr, [](auto& b, auto& l) { wr32(b, l.hiers[0].animBlocks[3] + 24, 0x1000); },
         "EngObj3D::parseDataFile() - the trigger records of animation #3 ~"},
        {"grab records past ANM2", kChr,
         [](auto& b, auto& l) { wr32(b, l.hiers[0].animBlocks[3] + 24, 0); wr32(b, l.hiers[0].animBlocks[3] + 4, 6); },
         "EngObj3D::parseDataFile() - the grab records of animation #3 ~"},
        {"keys past ANM2", kChr, [](auto& b, auto& l) { wr32(b, sub(l, "ANM2") + 8, 0x01000000); },
         "EngObj3D::parseDataFile() - the key data of animation #0 ~"},
        {"unknown key depth", kChr, [](auto& b, auto& l) { wr32(b, l.hiers[0].animBlocks[0] + 28, 2); },
         "Unknown bit depth found"},
        {"joint groups outside the skin chunk", kChr, [](auto& b, auto& l) { wr32(b, sub(l, "SKN2") + 12, 0x10000); },
         "EngObj3D::parseDataFile() - joint-group offset 65536 of hier #0 lies outside its ~"},
        {"joint groups past the skin chunk", kChr, [](auto& b, auto& l) { wr32(b, l.hiers[0].jointGroups + 12, 50); },
         "EngObj3D::parseDataFile() - 50 joint groups of hier #0 overrun the skin chunk in chr\\bad.nim\n"},
        {"colour groups past VTX1", kChr, [](auto& b, auto& l) { wr32(b, sub(l, "VTX1") + 8, 3); },
         "EngObj3D::parseDataFile() - vertex group #2 of hier #0 overruns the VTX1 chunk in chr\\bad.nim\n"},
        {"colour items past VTX1", kChr, [](auto& b, auto& l) { wr32(b, sub(l, "VTX1") + 16 + 16 + 4, 0x4000000); },
         "EngObj3D::parseDataFile() - vertex group #0 of hier #0 overruns ~"},
        {"coloured vertices past VTX1", kChr, [](auto& b, auto& l) { wr32(b, sub(l, "VTX1") + 16 + 48, 0xFFFFFFF); },
         "EngObj3D::parseDataFile() - vertex group #0 of hier #0 overruns ~"},
        {"tagged vertices past TVX0", kChr, [](auto& b, auto& l) { wr32(b, sub(l, "TVX0") + 8, 2); },
         "EngObj3D::parseDataFile() - tagged vertices of hier #0 overrun the TVX0 chunk in chr\\bad.nim\n"},
        {"five textures", kChrNormal, [](auto& b, auto& l) { wr32(b, sub(l, "TEX1") + 8, 5); },
         "EngObj3D::parseTEX1 - 5 textures for hier #0 (max is 4) in chr\\bad.nim\n"},
        {"three temporary textures", kChr, [](auto& b, auto& l) { wr32(b, sub(l, "TEX1") + 8, 3); },
         "EngObj3D::parseTEX1 - 3 textures for hier #0 (max is 2) in chr\\bad.nim\n"},
        {"a base name without its end", kChr,
         [](auto& b, auto& l) { std::memset(&b[sub(l, "TEX1") + 12], 'x', rd32(b, sub(l, "TEX1") + 4) - 4); },
         "EngObj3D::parseTEX1 - TEX1 chunk of hier #0 has no base name in chr\\bad.nim\n"},
        {"a missing texture", kChrNormal, [](auto& b, auto& l) { b[sub(l, "TEX1") + 12] = 'q'; },
         "EngObj3D::parseDataFile() - Could not find texture 'chr\\qig_tex0.at'\n"},
        {"a missing temporary texture", kChr, [](auto& b, auto& l) { b[sub(l, "TEX1") + 12] = 'q'; },
         "EngObj3D::parseTEX1-cannot open chr/qig_tex0.at"},
        {"a short temporary texture", kChr, [](auto& b, auto& l) { b[sub(l, "TEX1") + 14] = 's'; },
         "EngObj3D::parseTEX1 - texture of 1000 bytes is shorter than its 1120 bytes of header and pixels in "
         "chr/fis_tex0.at\n"},
        // Another kind of file as a texture, or a picture of no size the GS
        // takes, stopped the DMA when drawn; sizes are checked before they
        // are multiplied (a width of 0xFFFFFFFF printed a wrapped size).
        {"a model file as a texture", kChrNormal, [](auto& b, auto& l) { b[sub(l, "TEX1") + 14] = 'm'; },
         "EngObj3D::parseTEX1 - texture refused: an IFF file (a model or level file), not an image in "
         "chr\\fim_tex0.at\n"},
        {"a texture of 12 bits a pixel", kChrNormal, [](auto& b, auto& l) { b[sub(l, "TEX1") + 14] = 'd'; },
         "EngObj3D::parseTEX1 - texture refused: unsupported bits per pixel in chr\\fid_tex0.at\n"},
        {"a model file as a temporary texture", kChr, [](auto& b, auto& l) { b[sub(l, "TEX1") + 14] = 'm'; },
         "EngObj3D::parseTEX1 - texture refused: an IFF file (a model or level file), not an image in "
         "chr/fim_tex0.at\n"},
        {"a temporary texture 0xFFFFFFFF wide", kChr, [](auto& b, auto& l) { b[sub(l, "TEX1") + 14] = 'w'; },
         "EngObj3D::parseTEX1 - texture of 4294967295 x 16 pixels (1 to 2048 each) in chr/fiw_tex0.at\n"},
        {"a material past MAT1", kChr, [](auto& b, auto& l) { wr32(b, sub(l, "MAT1") + 8, 3); },
         "EngObj3D::parseDataFile() - material #2 of hier #0 overruns the MAT1 chunk in chr\\bad.nim\n"},
        {"a material of no size", kChr, [](auto& b, auto& l) { wr32(b, l.hiers[0].materialRecords[0], 0); },
         "EngObj3D::parseDataFile() - material #0 of hier #0 has a bad size 0 in chr\\bad.nim\n"},
        {"layers past the material", kChr, [](auto& b, auto& l) { wr16(b, l.hiers[0].materialRecords[1] + 20, 2); },
         "EngObj3D::parseDataFile() - layers of material #1 of hier #0 overrun its 160 bytes in chr\\bad.nim\n"},
        {"layers shorter than their packet", kChr,
         [](auto& b, auto& l) { wr32(b, l.hiers[0].materialRecords[1] + 24, 5); },
         "EngObj3D::parseDataFile() - material #1 of hier #0 has layers of 5 quadwords in chr\\bad.nim\n"},
        {"a layer without TEX0_1 first", kChr,
         [](auto& b, auto& l) { wr64(b, l.hiers[0].materialRecords[1] + 32 + 24, 0x14); },
         "EngObj3D::resCreator-expected PLT_GS_TEX0_1\n"},
        {"a skin record past its chunk", kChr,
         [](auto& b, auto& l) { wr16(b, l.hiers[0].skinRecords[1] + 28, 0x4000); },
         "Skin::CheckRecord - skin 1 has a record size that runs past its skin chunk in chr\\bad.nim\n"},
        {"a skin record of no size", kChr, [](auto& b, auto& l) { wr16(b, l.hiers[0].skinRecords[0] + 28, 0); },
         "Skin::CheckRecord - skin 0 has a record size that runs past its skin chunk in chr\\bad.nim\n"},
        {"fewer vertex groups than skins", kChr, [](auto& b, auto& l) { wr32(b, sub(l, "VTX1") + 8, 1); },
         "EngObj3D::parseDataFile() - VTX1 of hier #0 has 1 vertex groups for its 2 skins in chr\\bad.nim\n"},
        {"a skin's material past the table", kChr, [](auto& b, auto& l) { wr16(b, l.hiers[0].skinRecords[1] + 4, 2); },
         "Skin::CheckRecord - skin 1 names a material its hier does not have in chr\\bad.nim\n"},
        {"a joint offset past the joint group", kChr,
         [](auto& b, auto& l) {
             const u32 rec = l.hiers[0].skinRecords[1];
             // The 16-bit value at +22 of a skin record gives the place of the joint offsets,
             // counted from the end of the 32-byte record header. It is read from the file so that
             // the patch still hits them if the box skin changes. 200 is far beyond a group of
             // three joints.
             b[rec + 32 + fixtures::peek<u16>(b, rec + 22) + 4 * 3] = 200;
         },
         "Skin::CheckRecord - skin 1 has a joint offset outside its joint group in chr\\bad.nim\n"},
        {"a skin vertex at infinity", kChr,
         [](auto& b, auto& l) {
             const u32 rec = l.hiers[0].skinRecords[0];
             // The start of the vertex numbers is found in the same way, through the 16-bit value
             // at +16. The second float becomes infinite.
             fixtures::pokeF(b, rec + 32 + fixtures::peek<u16>(b, rec + 16) + 4, INFINITY);
         },
         "Skin::CheckRecord - skin 0 has a vertex position, normal, texture coordinate or weight that is not a finite "
         "number in chr\\bad.nim\n"},
        {"fur blocks past SVX0", kChr, [](auto& b, auto& l) { wr32(b, sub(l, "SVX0") + 8, 3); },
         "EngObj3D::parseDataFile() - SVX0 behaviour block 2 of hier #0 lies past the 56-byte chunk in chr\\bad.nim\n",
         [](ChrFile& f) { f.hiers[0].specialVertices = fixtures::chrBootFur({fixtures::ChrFurVertex{}}); }},
        {"a fur block past SVX0", kChr, [](auto& b, auto& l) { wr32(b, sub(l, "SVX0") + 8 + 8, 0x4000); },
         "EngObj3D::parseDataFile() - SVX0 behaviour block 0 of hier #0 runs 16384 bytes past the 56-byte chunk in "
         "chr\\bad.nim\n",
         [](ChrFile& f) { f.hiers[0].specialVertices = fixtures::chrBootFur({fixtures::ChrFurVertex{}}); }},
        {"a fur count past its block", kChr, [](auto& b, auto& l) { wr32(b, sub(l, "SVX0") + 8 + 12, 0x10000000); },
         "EngObj3D::parseDataFile() - SVX0 fur count 268435456 of hier #0 does not fit its 60-byte block in "
         "chr\\bad.nim\n",
         [](ChrFile& f) { f.hiers[0].specialVertices = fixtures::chrBootFur({{}, {}}); }},
        {"a fur spring out of range", kChr,
         [](auto& b, auto& l) { fixtures::pokeF(b, sub(l, "SVX0") + 8 + 16 + 28 + 16, 2.6e32f); },
         "EngObj3D::parseDataFile() - SVX0 fur record 1 of hier #0 has a spring number 2.6e+32 out of range in "
         "chr\\bad.nim\n",
         [](ChrFile& f) { f.hiers[0].specialVertices = fixtures::chrBootFur({{}, {}}); }},
        {"low detail: a skin record past its chunk", kLod,
         [](auto& b, auto& l) { wr16(b, l.hiers[0].skinRecords[0] + 4, 0x4000); },
         "Skin::CheckRecord - skin 0 has a record size that runs past its skin chunk in chr\\bad.geo\n"},
        {"low detail: more skins than the chunk holds", kLod, [](auto& b, auto& l) { wr16(b, sub(l, "SKN3") + 8, 3); },
         "Skin::CheckRecord - skin 1 has a record size that runs past its skin chunk in chr\\bad.geo\n"},
        {"low detail: a joint offset past the joint group", kLod,
         [](auto& b, auto& l) {
             // The joint bytes follow the positions and colours, each after its code slot.
             const u32 rec = l.hiers[0].skinRecords[0], n = b[rec];
             // `n` is the vertex count in the record's first byte. Positions take 12 bytes a
             // vertex and colours 4, with a 4-byte code slot before the colours and another before
             // the joint bytes. If `n` were 24, the first joint byte would be at 32 + 80 + 288 + 4
             // + 96 + 4 = 504 from the record.
             b[rec + 32 + 80 + 12 * n + 4 + 4 * n + 4] = 130;
         },
         "Skin::CheckRecord - skin 0 has a joint offset outside its joint group in chr\\bad.geo\n"},
        {"low detail: a packet that is no return block", kLod,
         [](auto& b, auto& l) { wr32(b, l.hiers[0].skinRecords[0] + 32, 0); },
         "Skin::CheckRecord - skin 0 has no return block from its packet start through its call word in "
         "chr\\bad.geo\n"},
        {"low detail: a return block short of the call word", kLod,
         [](auto& b, auto& l) { wr32(b, l.hiers[0].skinRecords[0] + 32, 0x60000000u | 3); },
         "Skin::CheckRecord - skin 0 has no return block from its packet start through its call word in "
         "chr\\bad.geo\n"},
        {"low detail: a return block past the record", kLod,
         [](auto& b, auto& l) { wr32(b, l.hiers[0].skinRecords[0] + 32, 0x60000000u | 0x400); },
         "Skin::CheckRecord - skin 0 has no return block from its packet start through its call word in "
         "chr\\bad.geo\n"},
        {"a bone offset not a number", kChr,
         [](auto& b, auto& l) { fixtures::pokeF(b, sub(l, "SKL0") + 16 + 4 * 1, NAN); },
         "EngObj3D::parseDataFile() - joint 0 of hier #0 has a number out of range in chr\\bad.nim\n"},
        {"a frame's root motion infinite", kChr,
         [](auto& b, auto& l) { fixtures::pokeF(b, l.hiers[0].animBlocks[1] + 48 + 32 + 20, -INFINITY); },
         "EngObj3D::parseDataFile() - animation #1 of hier #0 has a frame number out of range in chr\\bad.nim\n"},
        {"low detail: missing file", kLod, nullptr, "EngObj3D::parseLodFile() - Could not open file chr\\bad.geo"},
        {"low detail: wrong type", kLod, [](auto& b, auto&) { std::memcpy(&b[8], "CHR0", 4); },
         "EngObj3D::parseLodFile() - FORM chunk not of type 'LOD1'"},
        {"low detail: version 0", kLod, [](auto& b, auto&) { wr32(b, 12, 0); },
         "EngObj3D::parseLodFile() - Out of date file format chr\\bad.geo"},
        {"low detail: no INFO", kLod, [](auto& b, auto& l) { std::memcpy(&b[l.info], "INF0", 4); },
         "EngObj3D::parseLodFile() - Could not find 'INFO' chunk"},
        {"low detail: hier records past INFO", kLod, [](auto& b, auto& l) { wr32(b, l.info + 8, 2); },
         "EngObj3D::parseLodFile() - 2 hier records do not fit the 72-byte info chunk in chr\\bad.geo\n"},
        {"low detail: no SKN3", kLod, [](auto& b, auto& l) { std::memcpy(&b[sub(l, "SKN3")], "SKN2", 4); },
         "EngObj3D::parseLodFile() - Could not find 'SKN3' chunk"},
        {"low detail: joint groups outside", kLod, [](auto& b, auto& l) { wr32(b, sub(l, "SKN3") + 12, 0x8000); },
         "EngObj3D::parseLodFile() - joint-group offset 32768 of hier #0 lies outside its ~"},
        {"shadow: missing file", kShadow, nullptr, "EngObj3D::parseShadowFile() - Could not open file chr\\bad.shd"},
        {"shadow: version 0", kShadow, [](auto& b, auto&) { wr32(b, 12, 0); },
         "EngObj3D::parseShadowFile() - Out of date shadow file"},
        {"shadow: shorter than its header", kShadow, [](auto& b, auto&) { b.resize(40); },
         "EngObj3D::parseShadowFile() - file of 40 bytes is shorter than its header in chr\\bad.shd\n"},
        {"shadow: lists past the file", kShadow, [](auto& b, auto&) { wr32(b, 40, 9); },
         "EngObj3D::parseShadowFile() - 9 vertex lists overrun the file in chr\\bad.shd\n"},
        {"shadow: vertices past the file", kShadow, [](auto& b, auto&) { wr32(b, 48 + 16, 3); },
         "EngObj3D::parseShadowFile() - vertex list #1 of 3 vertices overruns the file in chr\\bad.shd\n"},
    };
    // Each case's file under its own name, all on one disc.
    Files files = {{"CHR\\FIG_TEX0.AT", texture(16)}, {"CHR\\FIG_TEX1.AT", texture(16)}};
    std::vector<u8> shortTexture = texture(16);
    // The header still describes 16 x 16 pixels, so 1120 bytes are expected and 1000 are there.
    // Rows reach this file by changing the third letter of the base name, which turns `fig` into
    // `fis`. The files below are reached in the same way with `m`, `d` and `w`.
    shortTexture.resize(1000);
    files.push_back({"CHR\\FIS_TEX0.AT", shortTexture});
    // Has the start of an IFF file, a FORM id and a type at byte 8, and enough length to be read
    // as a texture header.
    std::vector<u8> model(200, 0);
    std::memcpy(model.data(), "FORM", 4);
    std::memcpy(model.data() + 8, "MOD0", 4);
    files.push_back({"CHR\\FIM_TEX0.AT", model});
    std::vector<u8> twelveBits = texture(16);
    // Byte 72 holds the bits per pixel.
    wr32(twelveBits, 72, 12);
    files.push_back({"CHR\\FID_TEX0.AT", twelveBits});
    std::vector<u8> wide = texture(16);
    wr32(wide, 64, 0xFFFFFFFFu);
    files.push_back({"CHR\\FIW_TEX0.AT", wide});
    std::vector<std::string> names;
    for (size_t i = 0; i < cases.size(); i++) {
        const Bad& c = cases[i];
        const char* ext = c.loader == kLod ? "GEO" : c.loader == kShadow ? "SHD" : "NIM";
        // The name is stored even for rows that get no file, so that `names[i]` belongs to
        // `cases[i]` in the second loop.
        names.push_back("chr\\bad" + std::to_string(i) + "." + (c.loader == kLod ? "geo" : c.loader == kShadow ? "shd" : "nim"));
        if (!c.patch && !c.change) continue;  // a missing file
        ChrFile f = richFile(1);
        // `change` has to come before the writer and `patch` after it, because the patches use
        // offsets that the writer works out.
        if (c.change) c.change(f);
        ChrLayout l;
        if (c.loader == kLod) {
            // The smallest low-detail file: one hier, one skin and one joint group. Its info chunk
            // is 8 + 64 = 72 bytes, so a count of 2 is already too many.
            ChrHier low;
            low.skinChunk = "SKN3";
            low.skins = {fixtures::chrLowBoxSkin({0, 0, 0}, {1, 1, 1}, 0)};
            low.jointGroups.push_back({0});
            l = fixtures::writeLod({low});
        } else if (c.loader == kShadow) {
            // The shadow writer returns bytes without a layout, so the offsets in `l` are not
            // filled in and shadow patches use fixed positions. The file is 48 + 2 * 16 + 2 * 16 =
            // 112 bytes. Nine list records would need 192, and three vertices in list 1 would end
            // at 96 + 48 = 144.
            l.bytes = fixtures::writeShadow({{{1, 1, 1, 1}}, {{2, 2, 2, 2}}});
        } else {
            l = fixtures::writeChr(f);
        }
        if (c.patch) c.patch(l.bytes, l);
        std::string disc = "CHR\\BAD" + std::to_string(i) + "." + ext;
        files.push_back({disc, l.bytes});
    }
    mount(files);
    for (size_t i = 0; i < cases.size(); i++) {
        const Bad& c = cases[i];
        const std::string name = names[i];
        // A fresh engine for each row, since a fatal error ends the run. onEngine also clears what
        // the stopped load left behind, so the rows do not affect one another.
        const Outcome r = onEngine([&] {
            // kChr parses with temporary textures and kChrNormal with registered ones. The two
            // modes have different limits (2 and 4 textures) and different messages.
            if (c.loader == kLod) EngObj3D::parseLodFile(name.c_str());
            else if (c.loader == kShadow) EngObj3D::parseShadowFile(name.c_str());
            else EngObj3D::parseDataFile(name.c_str(), c.loader == kChr);
        });
        EXPECT_NE(r.rc, 0) << c.what;
        // (The disc reports a file it cannot find on a line of its own.)
        const std::string text = r.text.substr(std::min(r.text.find("Error:"), r.text.size()));
        // The case's own file name in place of the table's.
        std::string expected = c.message;
        const std::string table = c.loader == kLod ? "chr\\bad.geo" : c.loader == kShadow ? "chr\\bad.shd" : "chr\\bad.nim";
        // The loop ends because the new name, such as `chr\bad12.nim`, does not contain the
        // table's name `chr\bad.nim`. Messages that name a texture file contain no such text and
        // stay as they are.
        for (size_t at = expected.find(table); at != std::string::npos; at = expected.find(table))
            expected.replace(at, table.size(), name);
        expected = "Error: " + expected;
        if (!expected.empty() && expected.back() == '~') {
            // The mark is taken off and the rest compared as a beginning, for messages whose tail
            // holds sizes or offsets not worth fixing in the table.
            expected.pop_back();
            EXPECT_EQ(text.compare(0, expected.size(), expected), 0) << c.what << "\n" << text;
        } else {
            // The error printer ends the line itself, so a message with its own newline is
            // followed by an empty line, and the table keeps that newline. If no error was
            // printed, `text` is empty and the comparison fails.
            EXPECT_EQ(text, expected + "\n") << c.what;
        }
        // The search starts at 1 to pass over the expected message's own "Error:". A second one
        // would mean that loading went on after the first fatal error.
        EXPECT_EQ(text.find("Error:", 1), std::string::npos) << c.what << ": one line";
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

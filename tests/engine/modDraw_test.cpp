// The model draw batch: records, culling, the chain's tags and matrix
// packets, the limits of the tables, and the batch run through the host's
// VIF1 and model microprogram to the GS.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "env_draw_fixture.h"
#include "engine_fixture.h"
#include "fixtures/at_writer.h"
#include "fixtures/mod_writer.h"
#include "mod/engModel.h"
#include "mod/modMem.h"
#include "mod/modModel.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/resManager.h"
#include "texManager/texQV2Image.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using Files = std::vector<std::pair<std::string, std::vector<u8>>>;
using fixtures::ModFile;

struct Outcome {
    int rc;
    std::string text;
};

Outcome onEngine(std::function<void()> fn) {
    systest::TerminalCapture capture;
    resManager::pTheManager = nullptr;
    const int rc = engtest::run([&] {
        engSettings s = engtest::gameSettings();
        s.mod[2] = 1;
        engCreate(s);
        modModelResources::resCreatorUseTempTextures = true;
        EngModel::fogInfo = {0.0f, 1000.0f, 0};
        fn();
        resDestroy();
        modDestroy();
    });
    resManager::pTheManager = nullptr;
    memUnlockTempBuffer();
    for (texQV2Image*& image : texQV2Image::s_qv2_image_list) image = nullptr;
    texQV2Image::s_image_count = 0;
    return Outcome{rc, capture.text()};
}

std::vector<u8> texture(int size, u32 colour) {
    fixtures::AtImage at;
    std::string error;
    fixtures::atFromRgba("t", size, size, 32, std::vector<u32>(static_cast<size_t>(size) * size, colour), 0, &at, &error);
    return fixtures::writeAt(at);
}

fixtures::ModMaterial material(u32 passes = 1) {
    fixtures::ModMaterial m;
    m.passes = passes;
    m.tex0 = {fixtures::modTex0(0, 4, 4), fixtures::modTex0(0, 4, 4)};
    return m;
}

// A box model of `strips` copies of the box's three strips per object.
ModFile boxFile(std::vector<u16> ids = {0}, int copies = 1, float half = 1.0f) {
    ModFile f;
    for (u16 id : ids) {
        fixtures::ModObject o;
        o.id = id;
        for (int c = 0; c < copies; c++)
            for (auto& s : fixtures::modBoxStrips(0, 0, 0, half, half, half, 0, 200, 60, 60)) o.strips.push_back(s);
        f.objects.push_back(o);
    }
    f.materials = {material()};
    f.textureCount = 1;
    return f;
}

void mountModels(const std::vector<std::pair<std::string, ModFile>>& models) {
    Files files;
    for (const auto& [name, f] : models) {
        files.push_back({"MODELS\\" + name + ".MOD", fixtures::writeMod(f).bytes});
        for (u32 i = 0; i < f.textureCount; i++)
            files.push_back({"MODELS\\" + name + "_TEX" + std::to_string(i) + ".AT", texture(16, fixtures::rgba(255, 255, 255))});
    }
    filetest::mountDisc(filetest::scratch("moddraw"), {}, files);
    engtest::discMounted() = true;
}

Matrix at(float x, float y, float z) {
    Matrix m = Matrix::Identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

struct Tag {
    u32 id, qwc, address;
};
Tag tagOf(const u128& q) {
    return Tag{static_cast<u32>((q.lo >> 28) & 7), static_cast<u32>(q.lo & 0xFFFF), static_cast<u32>(q.lo >> 32)};
}

// CALL tags into the temp buffer: the matrix packets (their targets hold a RET tag of 27).
std::vector<const u128*> matrixPackets() {
    std::vector<const u128*> out;
    for (u32 i = 0; i < modNumDmaTags(); i++) {
        const Tag t = tagOf(modDmaTags()[i]);
        if (t.id != 5) continue;
        const u128* p = reinterpret_cast<const u128*>(static_cast<uintptr_t>(t.address));
        if ((p->lo & 0xFFFF) == 27 && ((p->lo >> 28) & 7) == 6) out.push_back(p);
    }
    return out;
}

struct ModDraw : ::testing::Test {
    void TearDown() override { engtest::mountDisc(); }
};

TEST_F(ModDraw, RecordsAndCulling) {
    mountModels({{"a", boxFile()}, {"b", boxFile()}, {"dot", [] {
                      ModFile f = boxFile();
                      f.objects[0].strips = fixtures::modBoxStrips(0, 0, 0, 0, 0, 0, 0, 1, 1, 1);
                      return f;
                  }()}});
    const Outcome r = onEngine([] {
        engBeginFrame();
        envdraw::camera(Point4d(0, 0, -20, 1), Point4d(0, 0, 0, 1));
        tRenderEnv* env = tRenderEnv::pTheRenderEnv;
        const modLobCollisionSettings none = {0, 0};
        std::unique_ptr<modModel[]> m(new modModel[70]);
        m[0].Init("models/a.mod", none);
        m[1].Init("models/b.mod", none);
        m[2].Init("models/a.mod", none);
        m[3].Init("models/dot.mod", none);
        EXPECT_FLOAT_EQ(m[3].GetResources()->radius, 0.0f);
        const Matrix front = at(0, 0, 0);
        modModel::BeginDraw2();
        m[0].Draw2(env, &front, nullptr, nullptr);
        m[1].Draw2(env, &front, nullptr, nullptr);
        m[2].Draw2(env, &front, nullptr, nullptr);
        ASSERT_EQ(modNumDrawRecords(), 3u);
        // A, A, B: the second A goes before the first.
        EXPECT_EQ(modDrawRecordModel(0), &m[2]);
        EXPECT_EQ(modDrawRecordModel(1), &m[0]);
        EXPECT_EQ(modDrawRecordModel(2), &m[1]);
        // Behind the camera: culled, its visible flag cleared; radius 0 never culled.
        const Matrix behind = at(0, 0, -200);
        m[1].modelFlags |= kModVisible;
        m[1].Draw2(env, &behind, nullptr, nullptr);
        EXPECT_EQ(m[1].modelFlags & kModVisible, 0);
        m[3].Draw2(env, &behind, nullptr, nullptr);
        EXPECT_EQ(modNumDrawRecords(), 4u);
        // Without a camera: not visible.
        tRenderEnv none2;
        m[0].Draw2(&none2, &front, nullptr, nullptr);
        EXPECT_EQ(modNumDrawRecords(), 4u);
        // The fog distance: far 0 keeps a model only within sqrt((radius + 0.6)^2 + 10).
        EngModel::fogInfo = {0.0f, 0.0f, 0};
        const float reach = std::sqrt((m[0].GetResources()->radius + 0.6f) * (m[0].GetResources()->radius + 0.6f) + 10.0f);
        const Matrix nearModel = at(0, 0, -20 + reach - 0.05f), farModel = at(0, 0, -20 + reach + 0.05f);
        m[0].Draw2(env, &farModel, nullptr, nullptr);
        EXPECT_EQ(modNumDrawRecords(), 4u);
        m[0].Draw2(env, &nearModel, nullptr, nullptr);
        EXPECT_EQ(modNumDrawRecords(), 5u);
        EngModel::fogInfo = {0.0f, 1000.0f, 0};
        for (int i = 5; i < 64; i++) m[0].Draw2(env, &front, nullptr, nullptr);
        EXPECT_EQ(modNumDrawRecords(), 64u);
        m[0].Draw2(env, &front, nullptr, nullptr);
        EXPECT_EQ(modNumDrawRecords(), 64u);
        modModel::EndDraw2();
        engWaitD1();
    });
    EXPECT_EQ(r.rc, 0) << r.text;
    EXPECT_NE(r.text.find("modModel2::Draw2-too many models to draw"), std::string::npos);
}

// The instance's lookups over its file: objects by index and by id, strips
// by surface class, and per-object matrices sent before each object's strips.
TEST_F(ModDraw, ObjectLookupsStripsAndObjectMatrices) {
    ModFile f = boxFile({7, 3});
    for (auto& s : f.objects[0].strips) s.surface = 2;
    f.objects[0].strips[1].surface = 9;
    for (auto& s : f.objects[1].strips) s.surface = 5;
    mountModels({{"pair", f}});
    const Outcome r = onEngine([] {
        engBeginFrame();
        envdraw::camera(Point4d(0, 0, -20, 1), Point4d(0, 0, 0, 1));
        modModel m;
        m.Init("models/pair.mod", modLobCollisionSettings{0, 0});
        ASSERT_EQ(m.GetNumObjects(), 2u);
        EXPECT_EQ(m.GetObject(0)->id, 7);
        EXPECT_EQ(m.GetObject(1)->id, 3);
        EXPECT_EQ(m.GetObject(2), nullptr) << "the count is past the table";
        EXPECT_EQ(m.FindObjectIndex(3), 1);
        EXPECT_EQ(m.FindObjectIndex(4), -1);
        EXPECT_EQ(m.FindObject(3), m.GetObject(1));
        EXPECT_EQ(m.FindObject(4), nullptr);
        modStripHeader* out[8];
        struct Range {
            u8 lo, hi;
            int max, found;
        } ranges[] = {{2, 2, 8, 2}, {9, 9, 8, 1}, {2, 5, 8, 5}, {0, 255, 4, 4}, {10, 255, 8, 0}, {0, 255, 0, 0}};
        for (const Range& g : ranges) {
            const int n = m.CollectStrips(out, g.max, g.lo, g.hi);
            EXPECT_EQ(n, g.found) << int(g.lo) << ".." << int(g.hi) << " max " << g.max;
            for (int i = 0; i < n; i++) EXPECT_TRUE(out[i]->surface >= g.lo && out[i]->surface <= g.hi);
        }
        // Per-object matrices: one matrix packet for the model, then one per
        // object, each the object's matrix times the world.
        m.EnableIndividualObjectMatrices(true);
        m.pObjectMatrices->matrices[1] = at(0, 3, 0);
        const Matrix w = at(1, 0, 0);
        modModel::BeginDraw2();
        m.Draw2(tRenderEnv::pTheRenderEnv, &w, nullptr, nullptr);
        modModel::EndDraw2();
        engWaitD1();
        const std::vector<const u128*> packets = matrixPackets();
        ASSERT_EQ(packets.size(), 3u);
        auto row3 = [](const u128* p) {
            float v[4];
            std::memcpy(v, &p[5 + 3], 16);
            return Point4d(v[0], v[1], v[2], v[3]);
        };
        EXPECT_EQ(row3(packets[1]).x, 1.0f);
        EXPECT_EQ(row3(packets[1]).y, 0.0f);
        EXPECT_EQ(row3(packets[2]).x, 1.0f);
        EXPECT_EQ(row3(packets[2]).y, 3.0f);
        m.EnableIndividualObjectMatrices(false);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(ModDraw, ChainTags) {
    ModFile tall = boxFile({3, 128});
    mountModels({{"a", boxFile()}, {"two", tall}});
    const Outcome r = onEngine([] {
        engBeginFrame();
        envdraw::camera(Point4d(0, 0, -20, 1), Point4d(0, 0, 0, 1));
        tRenderEnv* env = tRenderEnv::pTheRenderEnv;
        const modLobCollisionSettings none = {0, 0};
        modModel a, zero, two, ref0;
        a.Init("models/a.mod", none);
        zero.Init("models/a.mod", none);
        two.Init("models/two.mod", none);
        ref0.Init("models/a.mod", none);
        zero.alpha = 0;
        ref0.alphaRef = 0;
        const Matrix w = at(0, 0, 0);
        const u32 start = modNumDmaTags();
        modModel::BeginDraw2();
        a.Draw2(env, &w, nullptr, nullptr);
        zero.Draw2(env, &w, nullptr, nullptr);
        two.Draw2(env, &w, nullptr, nullptr);
        ref0.Draw2(env, &w, nullptr, nullptr);
        EXPECT_EQ(modNumDrawRecords(), 4u);
        modModel::EndDraw2();
        engWaitD1();
        const u128* tags = modDmaTags();
        // The batch opens with a CALL of the microprogram's upload packet.
        EXPECT_EQ(tagOf(tags[start]).id, 5u);
        EXPECT_EQ(tagOf(tags[start]).address, static_cast<u32>(reinterpret_cast<uintptr_t>(modVu1Code2())));
        // Matrix packets: a, ref0 (file a), two; the alpha-0 one sends nothing.
        const std::vector<const u128*> packets = matrixPackets();
        ASSERT_EQ(packets.size(), 3u);
        EXPECT_EQ(packets[0][27].lo, 0x5100Bu);   // ref0 was recorded first (before a)
        EXPECT_EQ(packets[1][27].lo, 0x5120Bu);
        EXPECT_EQ(packets[0][27].hi, 0x47u);
        // Strip CALLs: 3 for each a-file model, 3 for object 3 of "two" (id 128 never).
        u32 strips = 0;
        for (u32 i = start; i < modNumDmaTags(); i++) {
            const Tag t = tagOf(tags[i]);
            if (t.id == 5 && t.address != tagOf(tags[start]).address &&
                !((reinterpret_cast<const u128*>(static_cast<uintptr_t>(t.address))->lo & 0xFFFF) == 27))
                strips++;
        }
        EXPECT_EQ(strips, 9u);
        // Closing: CNT 2 with DIRECT 2, the A+D tag, TEST_1 restored, END.
        const u32 n = modNumDmaTags();
        EXPECT_EQ(tagOf(tags[n - 4]).id, 1u);
        EXPECT_EQ(tagOf(tags[n - 4]).qwc, 2u);
        EXPECT_EQ(tags[n - 2].lo, modModel::defaultGsTestRegister);
        EXPECT_EQ(tags[n - 2].hi, 0x47u);
        EXPECT_EQ(tagOf(tags[n - 1]).id, 7u);
        // The matrix packet: five matrices, light colour defaults with the
        // flags and alpha, the reflection and fog parameters, MSCAL 0.
        const float* colours = reinterpret_cast<const float*>(&packets[1][13]);
        EXPECT_FLOAT_EQ(colours[4], 0.2f);
        EXPECT_FLOAT_EQ(colours[12], 0.5f);
        EXPECT_EQ(reinterpret_cast<const u32*>(colours)[15], 128u);
        const float* refl = reinterpret_cast<const float*>(&packets[1][22]);
        EXPECT_FLOAT_EQ(refl[0], -1792.0f);
        EXPECT_EQ(static_cast<u32>(packets[1][24].lo), 0x14000000u);
        EXPECT_EQ(static_cast<u32>(packets[1][24].hi), 0x020001E2u);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(ModDraw, TablesFull) {
    // 40 box copies: 120 strips a model.
    mountModels({{"a", boxFile()}, {"big", boxFile({0}, 40)}});
    const Outcome r = onEngine([] {
        engBeginFrame();
        envdraw::camera(Point4d(0, 0, -20, 1), Point4d(0, 0, 0, 1));
        tRenderEnv* env = tRenderEnv::pTheRenderEnv;
        const modLobCollisionSettings none = {0, 0};
        std::unique_ptr<modModel[]> m(new modModel[64]);
        for (int i = 0; i < 64; i++) m[i].Init(i < 20 ? "models/big.mod" : "models/a.mod", none);
        const Matrix w = at(0, 0, 0);
        // The tag table: 20 big models ask for 2420 tags; the chain still closes.
        modModel::BeginDraw2();
        for (int i = 0; i < 20; i++) m[i].Draw2(env, &w, nullptr, nullptr);
        modModel::EndDraw2();
        engWaitD1();
        const u32 n = modNumDmaTags();
        EXPECT_LE(n, u32{kModMaxDmaTags});
        EXPECT_GT(n, u32{kModMaxDmaTags} - 130);
        EXPECT_EQ(tagOf(modDmaTags()[n - 1]).id, 7u);
        EXPECT_EQ(tagOf(modDmaTags()[n - 4]).id, 1u);
        // 71 matrix packets fit the temp buffer; the 72nd is refused and its
        // model's strips are skipped.
        modModel::BeginFrame();
        modModel::BeginDraw2();
        for (int i = 20; i < 64; i++) m[i].Draw2(env, &w, nullptr, nullptr);
        for (int i = 0; i < 20; i++) m[20 + i].Draw2(env, &w, nullptr, nullptr);
        modModel::EndDraw2();
        engWaitD1();
        modModel::BeginDraw2();
        for (int i = 0; i < 8; i++) m[20 + i].Draw2(env, &w, nullptr, nullptr);
        const u32 before = modNumDmaTags();
        modModel::EndDraw2();
        engWaitD1();
        EXPECT_EQ(modTempBufferUsed(), 71u * 448u);
        // Seven models of the third batch got their packet and strips; the eighth nothing.
        // the texture upload (9), then the packet and three strips each, and the closing tags
        EXPECT_EQ(modNumDmaTags() - before, 9u + 7u * 4u + 4u);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
    EXPECT_NE(r.text.find("modModel::SendMatrices2-temp buffer space isn't available"), std::string::npos);
}

TEST_F(ModDraw, OrderErrors) {
    mountModels({{"a", boxFile()}});
    struct Case {
        const char* what;
        std::function<void()> fn;
        const char* error;
    };
    const Case cases[] = {
        {"open twice", [] {
             modModel::BeginDraw2();
             modModel::BeginDraw2();
         }, "BeginDraw2-called before modModel::EndDraw2"},
        {"close unopened", [] { modModel::EndDraw2(); }, "EndDraw2 called without corresponding call"},
    };
    for (const Case& c : cases) {
        const Outcome r = onEngine([&] {
            engBeginFrame();
            c.fn();
        });
        EXPECT_NE(r.rc, 0) << c.what;
        EXPECT_NE(r.text.find(c.error), std::string::npos) << c.what << r.text;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

// Environment drawing: the chains in the tag buffer (GS state and alpha
// reference, hand-overs, layer masks, the visible-cell limit) and the
// strips they bring to the GS.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"
#include "env/envYDraw.h"
#include "env/envYEnvironment.h"
#include "env_draw_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using fixtures::EnyFile;
using fixtures::EnyPolyset;

// Views the tag buffer as quadwords, so an index in the tests below counts units of 16 bytes.
const u128* tags() { return reinterpret_cast<const u128*>(aDmaTagBytes); }

// Quadwords of zero in the tag buffer: the ends of the handed-over chains.
int chainEnds() {
    int n = 0;
    // numDmaTagBytes counts bytes, hence the division by 16. A quadword counts only when both
    // halves are zero, wherever it lies in the used part of the buffer.
    for (s32 i = 0; i < numDmaTagBytes / 16; i++)
        if (tags()[i].lo == 0 && tags()[i].hi == 0) n++;
    return n;
}

// A level of one always-visible cell of 100 round the origin.
EnyFile level(std::vector<EnyPolyset> polysets, int cells = 1) {
    // The cells start out naming polyset 0, so a level can have many cells and still need just one
    // polyset; a test that wants one polyset per cell overwrites grid.cells.
    EnyFile f;
    f.materials = {envdraw::alphaMaterial()};
    f.polysets = std::move(polysets);
    f.grid.origin[0] = f.grid.origin[1] = f.grid.origin[2] = -50;
    f.grid.count[0] = cells;
    f.grid.cells.assign(static_cast<size_t>(cells), 0);
    return f;
}

// Has to be called inside engtest::run. The arena is reset before the model is loaded into it, and
// engWaitD1 comes before the return so that callers look at the tag buffer and the statistics of a
// finished chain. The fog record is handed over by address and has to outlive the draw.
envYModel* draw(const EnyFile& f, const envYFogInfo* fog, u32 layerMask = 1) {
    envdraw::resetArena();
    envYDrawPreInitialize();
    envYModel* m = envdraw::loadModel(envdraw::modelStorage(), f);
    m->SetAlwaysVisible(true);
    m->SetFogInfo(fog);
    m->SetDefaultLayerMask(layerMask);
    envdraw::camera(Point4d(0, 0, -20, 1), Point4d(0, 0, 0, 1));
    m->Draw(tRenderEnv::pTheRenderEnv);
    engWaitD1();
    return m;
}

TEST(envYDraw, AlphaReferenceFogColourAndFogParameters) {
    struct Case {
        const char* what;
        bool fog;
        f32 nearD;
        u8 enabled;
        u32 aref;
        u64 fogcol;
        f32 F;
    } cases[] = {
        {"no fog record", false, 0, 0, 125, 0, 0},
        {"near 50", true, 50, 1, 64, 0x1E140A, 4095},
        {"near 0", true, 0, 1, 3, 0x1E140A, 4095},
        {"near -5", true, -5, 0, 3, 0, 128},
        {"near 100", true, 100, 0, 125, 0, 128},
        {"near 125", true, 125, 1, 125, 0x1E140A, 4095},
    };
    for (const Case& c : cases) {
        const envYFogInfo fog{c.nearD, 200.0f, 10, 20, 30, c.enabled};
        u64 test = 0, fogcol = 0;
        f32 params[4] = {};
        ASSERT_EQ(engtest::run([&] {
                      envYModel* m = draw(level({EnyPolyset{{envdraw::plainStrip(3)}}}), c.fog ? &fog : nullptr);
                      // code tag, CNT, GIF tag, TEX0_1, TEST_1, FOGCOL
                      EXPECT_EQ((tags()[1].lo >> 28) & 7, 1u);
                      // In these register quadwords the high half is the GS register address and
                      // the low half its value. The addresses are checked first because the values
                      // are then taken from fixed positions.
                      EXPECT_EQ(tags()[3].hi, 0x06u);
                      EXPECT_EQ(tags()[4].hi, 0x47u);
                      test = tags()[4].lo;
                      fogcol = tags()[5].lo;
                      std::memcpy(params, &m->drawState.sharedMatrixPacket[18], 16);
                  }),
                  0);
        // The alpha reference sits in bits 4 to 11, which are zero in the constant: 64 gives
        // 0x5140B and 125 gives 0x517DB.
        EXPECT_EQ(test, 0x5100Bu | (c.aref << 4)) << c.what;
        EXPECT_EQ(fogcol, c.fogcol) << c.what;
        EXPECT_EQ(params[2], c.F) << c.what;
        if (c.fog) {
            EXPECT_EQ(params[3], c.nearD) << c.what;
            // Near 50 with fog enabled gives -4095 / (200 - 50) = -27.3; the disabled record with
            // near 100 gives -128 / (200 - 100) = -1.28.
            EXPECT_FLOAT_EQ(params[0], -c.F / (200.0f - c.nearD)) << c.what;
        } else {
            EXPECT_EQ(params[0], 0.0f) << c.what;
        }
    }
}

TEST(envYDraw, ChainsAreHandedOverAfterMoreThan200Strips) {
    // The expected ends fit a strip count that is looked at after a whole polyset and restarts at
    // a hand-over: 4 x 50 is exactly 200 and stays in one chain, 9 x 50 hands over at 250 and has
    // 200 left, 11 x 50 hands over at 250 and again at 500.
    struct Case {
        int polysets;
        int strips;
        int ends;  // first chain, hand-overs, the opaque chain's end
    } cases[] = {{4, 50, 2}, {5, 50, 3}, {9, 50, 3}, {3, 100, 3}, {11, 50, 4}};
    for (const Case& c : cases) {
        std::vector<EnyPolyset> polysets(static_cast<size_t>(c.polysets));
        for (EnyPolyset& p : polysets)
            for (int i = 0; i < c.strips; i++) p.strips.push_back(envdraw::plainStrip(3));
        EnyFile f = level(polysets, c.polysets);
        for (int i = 0; i < c.polysets; i++) f.grid.cells[static_cast<size_t>(i)] = i;
        f.grid.size[0] = 1;
        int ends = 0;
        s32 sent = 0;
        ASSERT_EQ(engtest::run([&] {
                      envYModel* m = draw(f, nullptr);
                      ends = chainEnds();
                      sent = m->GetDrawStatistics().transformedTriangles;
                  }),
                  0);
        EXPECT_EQ(ends, c.ends) << c.polysets << " x " << c.strips;
        // A strip of three vertices is one triangle, so the triangle count equals the strip count
        // and shows that no strip is lost or sent twice at a hand-over.
        EXPECT_EQ(sent, c.polysets * c.strips) << c.polysets << " x " << c.strips;
    }
}

TEST(envYDraw, LayerMasks) {
    // Strips of 3 to 7 vertices with layer bits 0, 1, 2, 3 and 4.
    const u8 bits[5] = {0, 1, 2, 3, 4};
    EnyPolyset p;
    // The vertex counts differ from strip to strip, so dropping or adding a single strip changes
    // the total.
    for (int i = 0; i < 5; i++) {
        fixtures::EnyStrip s = envdraw::plainStrip(3 + i);
        s.bits = bits[i];
        p.strips.push_back(s);
    }
    // A strip with bits 0 is visited under each of these masks, the others when they share a bit
    // with the mask. Bits 3 therefore answer to masks 1 and 2, which puts its 6 vertices in both
    // sums.
    struct Case {
        u32 mask;
        s32 vertices;  // visited
    } cases[] = {
        {0, 3 + 4 + 5 + 6 + 7},  // every layer
        {1, 3 + 4 + 6},
        {2, 3 + 5 + 6},
        {4, 3 + 7},
    };
    for (const Case& c : cases) {
        s32 vertices = -1;
        ASSERT_EQ(engtest::run([&] { vertices = draw(level({p}), nullptr, c.mask)->GetDrawStatistics().totalVertices; }),
                  0);
        EXPECT_EQ(vertices, c.vertices) << "mask " << c.mask;
    }
}

TEST(envYDraw, The1025thVisibleCellStopsTheGame) {
    // All cells name the same empty polyset, so the limit is shown to count visible cells, not
    // distinct polysets or strips.
    for (int cells : {1024, 1025}) {
        systest::TerminalCapture capture;
        const int rc = engtest::run([&] { draw(level({EnyPolyset{}}, cells), nullptr); });
        if (cells == 1024) {
            EXPECT_EQ(rc, 0) << capture.text();
        } else {
            EXPECT_NE(rc, 0);
            EXPECT_NE(capture.text().find("envYModel::Draw - too many visible polysets (max is 1024)"), std::string::npos)
                << capture.text();
        }
    }
}

TEST(envYDraw, HiddenCellsAreNeverCategorized) {
    // Two cells; from cell 1 (the camera's) cell 0 is hidden.
    EnyFile f = level({EnyPolyset{{envdraw::plainStrip(3)}}, EnyPolyset{{envdraw::plainStrip(4)}}}, 2);
    // With the origin at -50 and a cell width of 50 the cells meet at x = 0. The camera stands at
    // x = 0, the lower edge of cell 1, and so belongs to that cell.
    f.grid.cells = {0, 1};
    f.grid.origin[0] = -50;
    f.grid.size[0] = 50;
    f.grid.origin[2] = -100;
    f.grid.size[2] = 200;
    f.writeVisibility = true;
    f.visibility = {{}, {0, 0, 0}};
    s32 vertices = -1;
    ASSERT_EQ(engtest::run([&] { vertices = draw(f, nullptr)->GetDrawStatistics().totalVertices; }), 0);
    // draw() makes the model always visible, which would give 3 + 4 = 7; a result of 4 means that
    // the hidden cell is left out even so.
    EXPECT_EQ(vertices, 4);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

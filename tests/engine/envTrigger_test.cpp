// Trigger volumes: the TRG0 chunk through the level collider, plane and box
// tests, collection through the trigger grid, and the checks at load.
#include <gtest/gtest.h>

#include <functional>

#include "env_level_fixture.h"

namespace VORUNDEL_TEST_FILE {

using namespace leveltest;
using fixtures::EnyTrigger;
using fixtures::EnyTriggers;

namespace {

// One call of the callback, with the trigger as a number so that it can be compared after the
// level is gone.
struct Fired {
    int trigger;  // record number
    u32 entering;
    u32 user;
};

// The callback is a plain function, so it finds the list to fill and the address of trigger 0
// through these two. Both must be set before TestTriggers runs.
std::vector<Fired>* gFired;
envTrigger* gFirst;

bool record(envTriggerHitInfo* info, unsigned int user) {
    // The distance from the first record is the trigger's number in the file.
    gFired->push_back({static_cast<int>(info->trigger - gFirst), info->entering, user});
    return true;
}

EnyTrigger plane() {
    // x = 10, crossing allowed for y and z within -5 ... 5.
    EnyTrigger t;
    t.shape = 1;
    // The plane is the set of points whose product with the normal equals d: with (1, 0, 0) and 10
    // that is x = 10. The limits in x are both 10, as the plane has no thickness.
    t.normal[0] = 1;
    t.d = 10;
    t.min[0] = 10;
    t.max[0] = 10;
    t.min[1] = t.min[2] = -5;
    t.max[1] = t.max[2] = 5;
    return t;
}

EnyTrigger box() {
    EnyTrigger t;
    t.shape = 2;
    t.min[0] = 20;
    // Sets the upper limits of y and z to 2 and that of x for a moment; the next line puts x at
    // 22. The box is then 20 to 22 in x and 0 to 2 in y and z.
    t.max[0] = t.max[1] = t.max[2] = 2;
    t.max[0] = 22;
    return t;
}

// Two trigger cells along x (0 ... 50, 50 ... 100), both listing every trigger.
EnyTriggers volumes(std::vector<EnyTrigger> triggers) {
    EnyTriggers t;
    t.count[0] = 2;
    t.size[0] = 50;
    t.origin[1] = t.origin[2] = -50;
    // Listing each trigger in both cells makes a repeat possible, which is what the check for a
    // single firing in PlaneCrossings relies on.
    std::vector<u16> all;
    for (size_t i = 0; i < triggers.size(); i++) all.push_back(static_cast<u16>(i));
    t.cells = {all, all};
    t.triggers = std::move(triggers);
    return t;
}

// One step of a point from one place to another. The default mask has all bits set, so it holds
// back no kind.
struct Move {
    Vector4d from, to;
    bool skipIfStill = false;
    u32 mask = 0xFFFFFFFF;
};

Move mv(float x0, float y0, float z0, float x1, float y1, float z1, bool skip = false, u32 mask = 0xFFFFFFFF) {
    return Move{Vector4d(x0, y0, z0, 1), Vector4d(x1, y1, z1, 1), skip, mask};
}

// Runs each move and returns what fired for each.
std::vector<std::vector<Fired>> run(const EnyTriggers& t, const std::vector<Move>& moves) {
    fixtures::EnyFile f = oneCell({});
    f.trigger0 = fixtures::enyTrg0(t);
    const auto layout = fixtures::writeEny(f);
    std::vector<std::vector<Fired>> out;
    EXPECT_EQ(engtest::run([&] {
                  Level l;
                  load(l, layout);
                  envTriggerManager* m = l.collide->GetTriggerManager();
                  // Record numbers are counted from here, so this has to be set from the loaded
                  // level before any trigger can fire.
                  gFirst = m->triggers;
                  for (const Move& mo : moves) {
                      std::vector<Fired> fired;
                      // Points at a local list that lasts for this one move; it is copied into the
                      // result before it goes away.
                      gFired = &fired;
                      m->TestTriggers(&mo.from, &mo.to, record, 77, mo.mask, mo.skipIfStill);
                      out.push_back(fired);
                  }
              }),
              0);
    return out;
}

}  // namespace

TEST(EnvTrigger, PlaneCrossings) {
    struct Case {
        const char* what;
        Move move;
        // 1 means crossing in the direction of the normal, 0 against it. The t in the case names
        // is (10 - x0) / (x1 - x0): ending at 9.9995 gives 10 / 9.9995 = 1.00005, which still
        // counts, while 9.99 gives 1.001 and does not.
        int fires;  // -1: nothing, else the entering flag
    } cases[] = {
        {"crossing along the normal", mv(9, 0, 0, 11, 0, 0), 1},
        {"crossing back", mv(11, 0, 0, 9, 0, 0), 0},
        {"starting on the plane (t = 0)", mv(10, 0, 0, 12, 0, 0), 1},
        {"ending just short (t = 1.00005)", mv(0, 0, 0, 9.9995f, 0, 0), 1},
        {"ending short (t = 1.001)", mv(0, 0, 0, 9.99f, 0, 0), -1},
        {"parallel to the plane", mv(9, 0, 0, 9, 3, 0), -1},
        {"just outside the box (< 0.0001)", mv(9, 5.00005f, 0, 11, 5.00005f, 0), 1},
        {"outside the box", mv(9, 5.01f, 0, 11, 5.01f, 0), -1},
    };
    std::vector<Move> moves;
    for (const Case& c : cases) moves.push_back(c.move);
    const auto got = run(volumes({plane()}), moves);
    for (size_t i = 0; i < got.size(); i++) {
        if (cases[i].fires < 0) {
            EXPECT_TRUE(got[i].empty()) << cases[i].what;
            continue;
        }
        // The path may be looked up in two cells that both list the plane, yet the callback must
        // run once.
        ASSERT_EQ(got[i].size(), 1u) << cases[i].what << ": tested once though listed in two cells";
        EXPECT_EQ(got[i][0].entering, static_cast<u32>(cases[i].fires)) << cases[i].what;
        EXPECT_EQ(got[i][0].user, 77u);
    }
}

TEST(EnvTrigger, BoxEnteringStayingLeaving) {
    const auto got = run(volumes({box()}), {mv(19, 1, 1, 21, 1, 1), mv(21, 1, 1, 21.5f, 1, 1),
                                           mv(21.5f, 1, 1, 21.5f, 1, 1), mv(21.5f, 1, 1, 21.5f, 1, 1, true),
                                           mv(21.5f, 1, 1, 30, 1, 1)});
    // The flag compares the two ends of the move: from outside to inside gives 1, from inside to
    // inside gives 0, and a move that ends outside does not fire.
    ASSERT_EQ(got[0].size(), 1u);
    EXPECT_EQ(got[0][0].entering, 1u);
    ASSERT_EQ(got[1].size(), 1u);
    EXPECT_EQ(got[1][0].entering, 0u);
    ASSERT_EQ(got[2].size(), 1u) << "an unmoved point inside fires when not skipped";
    EXPECT_EQ(got[2][0].entering, 0u);
    EXPECT_TRUE(got[3].empty()) << "skipIfStill";
    EXPECT_TRUE(got[4].empty()) << "leaving fires nothing";
}

TEST(EnvTrigger, KindsMasksAndShapes) {
    EnyTrigger zero = box(), other = box(), odd = box();
    zero.kind = 0;
    other.kind = 4;
    odd.shape = 7;
    // Has to be in place before the run, since the complaint about the unknown shape is printed
    // while the triggers are tested.
    systest::TerminalCapture terminal;
    const auto got = run(volumes({zero, other, odd}), {mv(19, 1, 1, 21, 1, 1), mv(19, 1, 1, 21, 1, 1, false, 3)});
    ASSERT_EQ(got[0].size(), 1u) << "kind 0 is never tested";
    // Record 0 is passed over for its kind. Record 2 has a shape that is neither plane nor box, so
    // it is reported and does not fire, and the run carries on.
    EXPECT_EQ(got[0][0].trigger, 1);
    EXPECT_TRUE(got[1].empty()) << "kind 4 and mask 3";
    EXPECT_NE(terminal.text().find("envTriggerManager::TestTrigger-unknown type 7"), std::string::npos);
}

TEST(EnvTrigger, CollectionWithoutRepeatsAndCapacity) {
    EnyTriggers t = volumes({box(), box(), box()});
    // The first cell lists 2 and 0, the second 0 and 1. Walking both must give 2, 0, 1: the order
    // of first meeting, with 0 left out the second time.
    t.cells = {{2, 0}, {0, 1}};
    fixtures::EnyFile f = oneCell({});
    f.trigger0 = fixtures::enyTrg0(t);
    const auto layout = fixtures::writeEny(f);
    std::vector<int> got;
    EXPECT_EQ(engtest::run([&] {
                  Level l;
                  load(l, layout);
                  envTriggerManager* m = l.collide->GetTriggerManager();
                  unsigned short out[4];
                  const Vector4d a(10, 0, 0, 1), b(80, 0, 0, 1), far(500, 0, 0, 1);
                  // The corners are passed with the higher one first, and the result must be the
                  // same as for sorted corners.
                  int n = m->CollectTriggers(&b, &a, out, 4);
                  got.assign(out, out + n);
                  // Three triggers are in reach but there is room for two, so the result is 2.
                  got.push_back(m->CollectTriggers(&a, &b, out, 2));
                  got.push_back(m->CollectTriggers(&far, &far, out, 4));  // clamped to the last cell
              }),
              0);
    EXPECT_EQ(got, (std::vector<int>{2, 0, 1, 2, 2}));
}

TEST(EnvTrigger, BadChunksStopAtLoad) {
    struct Case {
        const char* what;
        // Offsets into the chunk: the cells start at 56 with 4 bytes each, TBL0 is at 64 and its
        // two 2-byte indices at 76, TRG0 is at 80 and its count at 88. They hold only for the 2
        // cells, 2 indices and 1 record written below.
        std::function<void(std::vector<u8>&)> spoil;
        const char* message;
    } cases[] = {
        {"GRD0 id", [](std::vector<u8>& d) { d[0] = 'X'; }, "expected GRD0 sub-chunk"},
        {"TBL0 id", [](std::vector<u8>& d) { d[56 + 8] = 'X'; }, "expected TBL0 sub-chunk"},
        {"TRG0 id", [](std::vector<u8>& d) { d[56 + 8 + 12 + 4] = 'X'; }, "expected TRG0 sub-chunk"},
        {"index past the records", [](std::vector<u8>& d) { d[56 + 8 + 12] = 9; }, "names trigger 9 of 1"},
        {"slice past the index list", [](std::vector<u8>& d) { d[56 + 4 + 2] = 5; }, "lists indices"},
        {"trigger count past the chunk", [](std::vector<u8>& d) { d[56 + 8 + 12 + 4 + 8] = 40; },
         "trigger records lies outside the chunk"},
    };
    for (const Case& c : cases) {
        EnyTriggers t = volumes({box()});  // 2 cells, 2 indices, 1 record
        fixtures::EnyFile f = oneCell({});
        f.trigger0 = fixtures::enyTrg0(t);
        // Damaged before it is put into the level file, so the file around it stays correct and
        // the trigger checks are what stops the load.
        c.spoil(f.trigger0);
        const auto layout = fixtures::writeEny(f);
        systest::TerminalCapture terminal;
        EXPECT_NE(engtest::run([&] {
                      Level l;
                      load(l, layout);
                  }),
                  0)
            << c.what;
        EXPECT_NE(terminal.text().find(c.message), std::string::npos) << c.what << ": " << terminal.text();
    }
}

}  // namespace VORUNDEL_TEST_FILE

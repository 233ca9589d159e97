// The first training level's defence lesson on the demo disc: line 1 is said
// with the player frozen, R1 held through the block ends the lesson, line 2
// follows and the sword lesson opens with line 3.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/pad_fixture.h"
#include "fixtures/demo_level.h"
#include "fixtures/demo_streams.h"
#include "flow/game.h"
#include "flow/training.h"
#include "fx/sfx.h"
#include "game/flow/demo_level_fixture.h"
#include "game/flow/demo_training_run.h"
#include "game/flow/training_dialogue.h"
#include "host/iop.h"
#include "pad/pad.h"
#include "player/player.h"
#include "plt/pad.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr u64 kLimit = 1500;  // fields after the level's first frame

struct DefenceRun {
    trainingtest::DialogueListener ear;  // the lines, as the sound manager takes them
    bool frozenAtLine1 = false, windowAtLine1 = false, blocked = false, holding = false;
    bool inYardAtLine2 = false;  // standing on the yard's floor inside its fence
} gDefence;

// What the frame of a line shows.
void heard(int id) {
    DefenceRun& r = gDefence;
    if (id == 1) {
        const Player* p = demotest::player();
        r.frozenAtLine1 = p && p->training.motionFreeze;
        r.windowAtLine1 = gSfxManager && gSfxManager->subtitleWindow && gSfxManager->subtitleOpen;
    }
    if (id == 2) {
        // By line 2 he has stood through line 1 and the block: still in the yard.
        Player* p = demotest::player();
        const Point4d* o = p ? p->getPosition() : nullptr;
        r.inYardAtLine2 = o && std::fabs(o->y - fixtures::kDemoTrainingFloor) < 0.5f &&
                          o->x > fixtures::kDemoTrainingFenceMin[0] && o->x < fixtures::kDemoTrainingFenceMax[0] &&
                          o->z > fixtures::kDemoTrainingFenceMin[1] && o->z < fixtures::kDemoTrainingFenceMax[1];
    }
}

bool saidLine(unsigned id) {
    for (unsigned s : gDefence.ear.said)
        if (s == id) return true;
    return false;
}

void hook() {
    DefenceRun& r = gDefence;
    heard(r.ear.listen());
    const Player* p = demotest::player();
    if (p && p->anim == 230) r.blocked = true;
    // R1 held from the moment the lesson enables it until line 2.
    const bool r1Enabled = !(game.padManager.pads[0].disableKeyMask & kBtnR1);
    if (saidLine(1) && r1Enabled && !saidLine(2) && !r.holding) {
        host::padSetInput(0, 0, padtest::input(PLT_PAD_R1));
        r.holding = true;
    } else if (saidLine(2) && r.holding) {
        host::padClearInput();
        r.holding = false;
    }
    if (saidLine(3) || demotest::levelField() > kLimit) demotest::endLevel();
}

}  // namespace

TEST(DemoTrainingDefence, HoldingR1ThroughTheBlockEndsTheDefenceLessonAndTheSwordLessonSaysLine3) {
    gDefence = DefenceRun{};
    const int rc = demotest::runTraining1(hook);
    host::padClearInput();
    const DefenceRun r = gDefence;
    gDefence = DefenceRun{};
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(r.frozenAtLine1) << "frozen until he blocks";
    EXPECT_TRUE(r.windowAtLine1) << "the line is subtitled";
    EXPECT_TRUE(r.blocked) << "R1 held: the block played";
    EXPECT_TRUE(r.inYardAtLine2) << "he left the yard's floor";
    ASSERT_GE(r.ear.said.size(), 3u);
    EXPECT_EQ(std::vector<unsigned>(r.ear.said.begin(), r.ear.said.begin() + 3), (std::vector<unsigned>{1, 2, 3}));
}

}  // namespace VORUNDEL_TEST_FILE

// Every test binary runs whole in one process (the sanitizer pass does), so
// no test may depend on what the tests before it left. After every test this
// shared fixture looks at the program-wide state that tests touch:
// - kRestored: pointers that test fixtures aim at storage of their own (an
//   arena, a hook); they go back to what a fresh program has, as the
//   fixture's teardown would put them.
// - kChecked: state the game itself must put back (a load unlocks the temp
//   buffer); a test that leaves it changed fails here, by name, and the state
//   is put back so that the tests after it still run on a clean program.
// A new kind of program-wide state that tests change gets a line in one list.
#include <gtest/gtest.h>

#include "env/envBase.h"
#include "flow/flow.h"
#include "tSystem/memGrabAndHold.h"

namespace {

struct State {
    const char* what;  // what a test left changed
    bool (*changed)();
    void (*restore)();
};

constexpr State kRestored[] = {
    // A level run leaves the game's own arena set, which the next run takes again.
    {"the level geometry loading into an arena of its own",
     [] { return envBase::GetGrabBuffer() && envBase::GetGrabBuffer() != memGetDefaultGrabAndHoldBuffer(); },
     [] { envBase::SetGrabBuffer(nullptr); }},
    {"a level frame hook set", [] { return gLevelFrameHook != nullptr; }, [] { gLevelFrameHook = nullptr; }},
};

constexpr State kChecked[] = {
    {"the temp buffer locked", [] { return memIsTempBufferLocked(); }, [] { memUnlockTempBuffer(); }},
};

class FreshState : public testing::EmptyTestEventListener {
    // End events reach this listener before gtest's own printer, so a failure
    // added here is the test's own and shows in its result line.
    void OnTestEnd(const testing::TestInfo&) override {
        for (const State& s : kRestored)
            if (s.changed()) s.restore();
        for (const State& s : kChecked)
            if (s.changed()) {
                ADD_FAILURE() << "the test left " << s.what << " (a test puts back what it changes)";
                s.restore();
            }
    }
};

const bool fRegistered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
    return true;
}();

}  // namespace

// A goal reported in the ruins: a quarter second later, the player being
// free, its announcement runs (its title and number, then its text in lines
// of 25 characters at most, one a second) and the game stays paused until
// the player resumes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/demo_text.h"
#include "flow/levelmanager.h"
#include "game/flow/demo_level_fixture.h"
#include "player/player.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct ChallengeRun {
    int frames = 0;
    int reported = -1, paused = -1, allShown = -1;
    bool accepted = false;
    std::vector<std::string> words;
    std::vector<u32> shown;  // words on screen (font messages) once all are out
};
ChallengeRun gChallenge;

Player* runPlayer() {
    return gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
               ? static_cast<Player*>(gPlayer1Handle->obj)
               : nullptr;
}

void challengeFrame() {
    ChallengeRun& r = gChallenge;
    LevelManager& lm = game.levelManager;
    Player* p = runPlayer();
    r.frames++;
    if (r.frames == 10) {
        // The ruins' second goal (string 801), as the player's block reports it.
        r.accepted = lm.setLevelChallengeDone(1, true, 0.25f);
        r.reported = r.frames;
    }
    if (p && r.reported > 0 && r.paused < 0 && (game.stateFlags & 1)) {
        r.paused = r.frames;
        const ComboSfxSoundText& w = p->comboSfx.words;
        for (u32 i = 0; i < w.count; i++) r.words.push_back(w.texts[i]);
    }
    if (p && r.paused > 0 && r.allShown < 0 && p->comboSfx.words.current == p->comboSfx.words.count) {
        r.allShown = r.frames;
        r.shown.push_back(p->comboSfx.words.messages[p->comboSfx.words.count - 1]);
    }
    if (r.allShown > 0 && r.frames == r.allShown + 5) {
        EXPECT_TRUE(game.stateFlags & 1) << "still paused while the words show";
        game.pause(false, 0.0f);
        demotest::endLevel();
    }
    if (r.frames > 400) demotest::endLevel();
}

}  // namespace

TEST(DemoChallenge, AReportedGoalIsAnnouncedAndPauses) {
    gChallenge = ChallengeRun{};
    demotest::drawNoPictures();  // the announcement's words are read from the player, not the picture
    // The demo's string tables: the goal's text and the announcement's title.
    ASSERT_EQ(demotest::runRuins(challengeFrame, {}, fixtures::demoStringTableFiles()), 0);
    const ChallengeRun& r = gChallenge;
    EXPECT_TRUE(r.accepted);
    ASSERT_GT(r.paused, 0) << "the announcement pauses the game";
    // A quarter second at the run's 50 frames a second.
    EXPECT_GE(r.paused - r.reported, 12) << "not before its quarter second";
    EXPECT_LE(r.paused - r.reported, 14);
    EXPECT_EQ(r.words, (std::vector<std::string>{"Challenge 2", "Find the idol hidden ", "among the fallen stones ",
                                                  "of the old hall"}));
    // One word a second at the words' fixed step, while the game stays paused.
    ASSERT_GT(r.allShown, 0);
    EXPECT_NEAR(r.allShown - r.paused, 150, 3);
    ASSERT_EQ(r.shown.size(), 1u);
    EXPECT_NE(r.shown[0], 0u) << "the last line is on screen";
}

}  // namespace VORUNDEL_TEST_FILE

// The story camera's dialogue, subtitle and slide-show choices.
#include "camera/cam_story.h"

#include <gtest/gtest.h>

#include "camera/camera.h"
#include "game/fx/sfx_rig.h"

namespace VORUNDEL_TEST_FILE {

// Checks the story camera's lookups from level and story number to dialogue and slides, its
// subtitle line and segment fraction, and that a camera reset clears the subtitle window's
// run-while-paused flag.
TEST(StoryCamera, DialogueAndSlideChoice) {
    struct Case {
        int level, story;
        int dialogIndex, slide;
    };
    // On level 5 both results are the story minus one, so story 11 gives 10, while 0 and 12 fall
    // outside and give -1. Level 22 story 4 has a slide but no dialogue.
    for (const Case& c : {Case{5, 1, 0, 0}, Case{5, 11, 10, 10}, Case{5, 0, -1, -1}, Case{5, 12, -1, -1},
                          Case{13, 2, 10, 10}, Case{13, 7, 10, 10}, Case{22, 4, -1, 3}, Case{22, 5, 4, 4},
                          Case{21, 4, 3, 3}}) {
        EXPECT_EQ(story_dialogIndex(c.level, c.story), c.dialogIndex) << c.level << " " << c.story;
        EXPECT_EQ(story_slideSequence(c.level, c.story), c.slide) << c.level << " " << c.story;
    }
    EXPECT_EQ(aStoryDialogs[10], 180);
    EXPECT_EQ(aStoryDialogs[3], 173);
}

TEST(StoryCamera, SubtitleLines) {
    struct Case {
        u32 id;
        int line;
    };
    // Lines do not simply follow the ids: 173 to 174 jumps from 3 to 6, and 181 comes before 180.
    for (const Case& c : {Case{170, 0}, Case{173, 3}, Case{174, 6}, Case{180, 12}, Case{181, 11}})
        EXPECT_EQ(story_subtitleLine(c.id), c.line) << c.id;
}

TEST(StoryCamera, SegmentsOfNoTimeJump) {
    // A zero-length segment counts as finished, which avoids dividing zero by zero.
    EXPECT_FLOAT_EQ(story_segmentFraction(0.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(story_segmentFraction(0.5f, 2.0f), 0.25f);
}

// A restart in the middle of a story resets the camera: the story's subtitle
// window stops updating through pauses, as at the story's end.
TEST(StoryCamera, AResetEndsTheSubtitlesRunningThroughPauses) {
    EXPECT_EQ(0, sfxtest::withEffects(kLevelRuins, [](SfxManager& fx) {
                  Camera cam;
                  cam.init(0);
                  // Assigned directly, so setMode's entry step does not run and the flag is raised
                  // by hand below.
                  cam.mode = kCamStory;
                  story_subtitlesRunWhilePaused(true);
                  ASSERT_EQ(fx.fontManager->updateWhilePaused, 1);
                  cam.reset();
                  EXPECT_EQ(fx.fontManager->updateWhilePaused, 0);
                  EXPECT_EQ(cam.mode, kCamNone);
                  cam.destroy();
              }));
}

}  // namespace VORUNDEL_TEST_FILE

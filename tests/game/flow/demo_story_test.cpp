// The story slide show on the demo disc: the raven sent to a perch ahead of
// the ruins' start lands on a story perch, the story camera starts the ruins'
// show with its subtitle, and the pictures of the ruins cross-fade over the
// level: dawn shown whole, then dawn and night at once, then night.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "fixtures/demo_level.h"
#include "fixtures/demo_story.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/flow/demo_level_fixture.h"
#include "plt/pad.h"
#include "player/spirit.h"
#include "shell/info.h"
#include "sprite/font.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr u64 kBirdPress = 120;
constexpr u64 kGiveUp = 1400;
constexpr float kHalfFade = 1.0f;  // the ruins' pictures cross-fade over two seconds

// A shot: the field, the show's state and the colour in the frame's middle.
struct Shot {
    u64 field = 0;
    int picture = -2;
    u32 middle = 0;
    u8 alphas[2] = {};
};

struct StoryRun {
    u64 field = 0;
    u64 storyField = 0;  // the story camera took over
    int sequencePictures = 0;
    std::string subtitle;
    bool subtitleShown = false;
    int revealed = 0;          // glyphs of the subtitle revealed by the cross-fade shot
    int firstGlyphAlpha = -1;  // the subtitle's first glyph then
    Shot dawn, both, night;
    bool wantDawn = false, wantBoth = false, wantNight = false;
    bool ended = false;
} gRun;

InfoSlideShow* show() {
    Camera* c = game.cameraManager.getCurrCamera();
    return c ? c->infoSlideShow : nullptr;
}

u32 channel(u32 colour, int shift) { return (colour >> shift) & 0xFF; }

Shot take(const InfoSlideShow& s, u64 field, const char* name) {
    engWaitD1();
    Shot shot;
    shot.field = field;
    shot.picture = s.picture;
    shot.middle = demotest::drawnPixel(demotest::frameWidth() / 2, demotest::frameHeight() / 2);
    shot.alphas[0] = s.images[0].alpha;
    shot.alphas[1] = s.images[1].alpha;
    demotest::keepPicture("VORUNDEL_SHOTS", name, true);
    return shot;
}

void storyFrame() {
    StoryRun& r = gRun;
    r.field++;
    if (r.field == 1) game.visibleGroups = 0;  // the perches are offered at once
    // The shots read the middle of the frame only (but for the pictures kept for a person).
    if (r.field == 1 && !std::getenv("VORUNDEL_SHOTS"))
        demotest::drawOnlyRectangle(demotest::frameWidth() / 2, demotest::frameHeight() / 2, demotest::frameWidth() / 2,
                                    demotest::frameHeight() / 2);
    if (r.field == kBirdPress) host::padSetInput(0, 0, padtest::input(PLT_PAD_L2));
    if (r.field == kBirdPress + 10) host::padSetInput(0, 0, padtest::input(0));
    Camera* cam = game.cameraManager.getCurrCamera();
    if (!r.storyField && cam && cam->mode == kCamStory) r.storyField = r.field;
    InfoSlideShow* s = show();
    if (r.storyField && s && s->sequence) {
        if (SfxManager* sfx = gSfxManager; sfx && sfx->subtitleWindow && sfx->subtitleWindow->text) {
            r.subtitle = sfx->subtitleWindow->text;
            const TextMessage* m = sfx->subtitleWindow->message;
            if (m && m->spriteCount > 0) r.subtitleShown = true;
        }
        // A shot is taken a few fields after the one that found the show ready
        // for it, once the pictures are drawn whole.
        const bool drawn = demotest::levelRun().drawnInARow >= 3;
        if (drawn && r.wantDawn && !r.dawn.field) r.dawn = take(*s, r.field, "story_dawn.png");
        if (drawn && r.wantBoth && !r.both.field) {
            r.both = take(*s, r.field, "story_crossfade.png");
            const TextWindow* w = gSfxManager ? gSfxManager->subtitleWindow : nullptr;
            const TextMessage* m = w ? w->message : nullptr;
            if (m && m->spriteCount > 0 && m->sprites[0]) {
                r.revealed = w->revealed;
                r.firstGlyphAlpha = m->sprites[0]->colour[1].a;
            }
        }
        if (drawn && r.wantNight && !r.night.field) r.night = take(*s, r.field, "story_night.png");
        const issImage& a = s->images[0];
        const issImage& b = s->images[1];
        const bool twoPictures = a.header && b.header;
        if (!r.wantDawn && s->state == InfoSlideShow::kDisplaying && s->picture == 0 && s->segmentTime > 0.2f)
            r.wantDawn = true;
        if (r.dawn.field && !r.wantBoth && s->state == InfoSlideShow::kCrossFading && twoPictures &&
            s->images[s->next ^ 1].fadeClock >= kHalfFade - 0.1f)
            r.wantBoth = true;
        if (r.both.field && !r.wantNight && s->state == InfoSlideShow::kDisplaying && s->picture == 1)
            r.wantNight = true;
        if ((r.wantDawn && !r.dawn.field) || (r.wantBoth && !r.both.field) || (r.wantNight && !r.night.field))
            demotest::drawNextField();
    }
    if ((r.night.field || r.field > kGiveUp) && !r.ended) {
        r.ended = true;
        demotest::endLevel();
    }
}

TEST(DemoStory, TheRavenOnAStoryPerchShowsTheRuinsCrossFadingWithTheirSubtitle) {
    gRun = StoryRun{};
    // Shorter stills than the disc's, as the debug menu's timing page sets them:
    // half a second of black, three of dawn, three of night, one of day, black.
    s64 savedTimes[5] = {}, savedPictures[5] = {};
    InfoSlideShow::GetInfoTimes(10, 5, savedTimes, savedPictures);
    const s64 times[5] = {5, 30, 30, 10, 5};
    InfoSlideShow::SetInfoTimes(10, 5, times, savedPictures);
    std::vector<fixtures::WadFile> extra = fixtures::demoStoryPictureFiles();
    extra.push_back(fixtures::demoStoryRuinsObjects());
    demotest::drawNoPictures();
    const int rc = demotest::runRuins(storyFrame, {}, extra);
    InfoSlideShow::SetInfoTimes(10, 5, savedTimes, savedPictures);
    const StoryRun r = gRun;
    gRun = StoryRun{};
    ASSERT_EQ(rc, 0);
    ASSERT_GT(r.storyField, kBirdPress) << "the raven's landing did not start the story camera";
    EXPECT_NE(r.subtitle.find("Now only the raven keeps watch."), std::string::npos) << r.subtitle;
    EXPECT_TRUE(r.subtitleShown);
    // The story pauses the game; the line's first letter, revealed before
    // that, stays on screen through the pause.
    EXPECT_GE(r.revealed, 1);
    EXPECT_EQ(r.firstGlyphAlpha, 128);
    ASSERT_GT(r.dawn.field, r.storyField) << "the first picture was not shown whole";
    ASSERT_GT(r.both.field, r.dawn.field) << "the pictures did not cross-fade";
    ASSERT_GT(r.night.field, r.both.field) << "the second picture was not shown whole";
    // Dawn is warm and night is blue (under the level's screen effects, which
    // dim them); halfway through the fade each channel lies between the two.
    const u32 dawn = fixtures::demoStoryPictureMiddle(0), night = fixtures::demoStoryPictureMiddle(1);
    ASSERT_GT(channel(dawn, 0), channel(dawn, 16) + 100);
    ASSERT_GT(channel(night, 16), channel(night, 0) + 100);
    EXPECT_GT(channel(r.dawn.middle, 0), channel(r.dawn.middle, 16) + 60) << std::hex << r.dawn.middle;
    EXPECT_GT(channel(r.night.middle, 16), channel(r.night.middle, 0) + 40) << std::hex << r.night.middle;
    for (int shift : {0, 16}) {
        const int a = static_cast<int>(channel(r.dawn.middle, shift)), b = static_cast<int>(channel(r.night.middle, shift));
        const int lo = std::min(a, b), hi = std::max(a, b);
        const int mid = static_cast<int>(channel(r.both.middle, shift));
        EXPECT_GT(mid, lo + (hi - lo) / 5) << shift << " cross-fade " << std::hex << r.both.middle;
        EXPECT_LT(mid, hi - (hi - lo) / 5) << shift << " cross-fade " << std::hex << r.both.middle;
    }
    EXPECT_GT(r.both.alphas[0], 20);
    EXPECT_GT(r.both.alphas[1], 20);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

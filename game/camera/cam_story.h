// The story camera's dialogue table and the story waypoint record's use of
// its parameter words.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

// The story dialogues 170 to 180, by story number - 1.
constexpr s32 aStoryDialogs[11] = {170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180};

// The slot of the dialogue table a story waypoint plays, or -1 for none: the
// story numbers 1 to 11 name slots 0 to 10; level 13 always plays the last
// and level 22 keeps story 4 silent.
int story_dialogIndex(int level, int storyNumber);
// The subtitle line shown with a dialogue id.
int story_subtitleLine(u32 dialogueId);
// The slide-show sequence of a story number (1 to 11), or -1 for none.
int story_slideSequence(int level, int storyNumber);
// The fraction of a path segment: t / T, or 1 for a segment of no time.
float story_segmentFraction(float t, float segmentSeconds);

// A story waypoint's parameter words: the next waypoint of its path (none
// below 1), the frames of the segment to it, and its story number.
enum { kStoryParamNext = 0, kStoryParamFrames = 1, kStoryParamNumber = 2 };

// Type letters of the story waypoints.
enum : u8 { kWayposStoryLookTo = 'm', kWayposStoryLookFrom = 'o' };

// The fields of a waypoint record the story camera reads.
struct StoryWaypos {
    Point4d position;
    s32 next;    // -1 none
    s32 frames;  // segment time in frames at 50 a second
    s32 story;   // story number
    u32 sync;    // a raven perch's low 16 bits name the waypoint its view looks from
    u8 type;     // type letter
};
// The waypoint of index id; false when there is none.
bool story_getWaypos(int id, StoryWaypos& out);
// Lets the subtitle window update (and stay shown) while the story pauses the game.
void story_subtitlesRunWhilePaused(bool on);

// A subtitle line still to show for the current story dialogue, -1 none.
extern s32 playExtraSubtitleIndex;

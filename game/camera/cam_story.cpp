// The story camera's dialogue choice and path arithmetic.
#include "camera/cam_story.h"

#include <cstring>

#include "env/envBase.h"
#include "env/envObjectData.h"

int story_dialogIndex(int level, int storyNumber) {
    int i = storyNumber - 1;
    if (i < 0 || i > 10) return -1;
    if (level == 13) i = 10;
    if (level == 22 && i == 3) return -1;
    return i;
}

int story_subtitleLine(u32 id) {
    if (id >= 170 && id <= 173) return static_cast<int>(id - 170);
    if (id >= 174 && id <= 180) return static_cast<int>(id - 168);
    return static_cast<int>(id) - 170;
}

int story_slideSequence(int level, int storyNumber) {
    if (storyNumber < 1 || storyNumber > 11) return -1;
    return level == 13 ? 10 : storyNumber - 1;
}

float story_segmentFraction(float t, float segmentSeconds) {
    return segmentSeconds == 0.0f ? 1.0f : t / segmentSeconds;
}

bool story_getWaypos(int id, StoryWaypos& out) {
    const envObjectManager* m = envBase::GetObjectManager();
    if (!m || id < 0) return false;
    const envObjectData* file = &m->world;
    int index = id;
    if (index >= file->numWaypoints) {
        index -= file->numWaypoints > 0 ? file->numWaypoints : 0;
        file = &m->sky;
    }
    if (!file->waypoints || index >= file->numWaypoints) return false;
    const u8* r = file->waypoints + static_cast<u32>(index) * kEnvObjWaypointSize;
    f32 p[3];
    s32 param[4];
    std::memcpy(p, r, sizeof p);
    std::memcpy(param, r + 60, sizeof param);
    out.position = Point4d(p[0], p[1], p[2], 1.0f);
    out.next = param[kStoryParamNext] < 1 ? -1 : param[kStoryParamNext];
    out.frames = param[kStoryParamFrames];
    out.story = param[kStoryParamNumber];
    out.type = r[93];
    return true;
}

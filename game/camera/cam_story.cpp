// The story camera's dialogue choice and path arithmetic.
#include "camera/cam_story.h"

#include <cstring>

#include "env/envBase.h"
#include "env/envObjectData.h"
#include <cmath>

#include "camera/camera.h"
#include "camera/cam_reads.h"
#include "camera/camsupport.h"
#include "shell/info.h"
#include "collis/collision.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "fx/sfx.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "script/frontend.h"
#include "sound/sound.h"
#include "tSystem/sysStatus.h"

using namespace camsupport;

// Picks story dialogue, walks waypoint paths and drives the story, grab, death and combo cameras.
// A story starts in initStoryMode; updateStoryCamera then steps the look-from and look-to paths
// through storyAdvance, pauses the game, and hands over to look mode when path, speech and slides
// are done, with resetStoryMode undoing the pause. Grab and death modes set themselves up on their
// first update, then refresh their target points. The combo camera checks its keyframes once on
// entry and then eases through them, writing position itself.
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

// The number is checked before the level, so level 13 still needs one from 1 to 11 to get sequence
// 10. Unlike story_dialogIndex, level 22 keeps its slides for story 4.
int story_slideSequence(int level, int storyNumber) {
    if (storyNumber < 1 || storyNumber > 11) return -1;
    return level == 13 ? 10 : storyNumber - 1;
}

// A segment of no length counts as finished, which also avoids dividing by zero.
float story_segmentFraction(float t, float segmentSeconds) {
    return segmentSeconds == 0.0f ? 1.0f : t / segmentSeconds;
}

// Ids run through the world file's waypoints and on into the sky's: with 40 in the world, id 43 is
// the sky's number 3. On false, out is untouched, so callers must test the result before reading
// it.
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
    // Fields are copied out by byte offset, so the record needs no particular alignment.
    std::memcpy(p, r, sizeof p);
    std::memcpy(param, r + 60, sizeof param);
    out.position = Point4d(p[0], p[1], p[2], 1.0f);
    // Zero and negative links both become -1, the end of a path; waypoint 0 can therefore start a
    // path but never follow another.
    out.next = param[kStoryParamNext] < 1 ? -1 : param[kStoryParamNext];
    out.frames = param[kStoryParamFrames];
    out.story = param[kStoryParamNumber];
    std::memcpy(&out.sync, r + 88, sizeof out.sync);
    out.type = r[93];
    return true;
}

// ---- the story, grab, death and combo cameras ------------------------------------------------

s32 playExtraSubtitleIndex = -1;

namespace {

Point4d modelPos(Obj3D* o) {
    const Point4d* p = o->getPosition();
    return Point4d(p->x, p->y, p->z, 1.0f);
}

Point4d lerp(const Point4d& a, const Point4d& b, float f) {
    return Point4d(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, 1.0f);
}

bool subtitlesOn() { return Game::fSubtitles != 0; }

// The sound manager's current dialogue: 99999 (or -1) when none.
bool dialogueHeld() {
    if (!gSoundManager) return false;
    const s32 id = gSoundManager->currentDialogId;
    // An id that is still set counts as held even while no sound plays, so the story does not end
    // in that gap.
    return gSoundManager->isDialogPlaying() || (id != 99999 && id != -1);
}

void setPauseMenuDisabled(const char* value) {
    if (gFrontendManager) gFrontendManager->fe_set_data("pause_menu_disabled", value);
}

// One step along a story path; false when the path has no waypoint.
struct PathStep {
    StoryWaypos current;
    bool hasNext;
    // May be read only while hasNext is true; otherwise it can be unset or left from the step
    // before.
    StoryWaypos next;
    // Can pass 1 on the last waypoint, since the clock runs on with nothing to advance to.
    float fraction;
};

}  // namespace

// False means nothing was started and the flags are unchanged, as when the waypoint has no story
// number in range.
bool Camera::playStoryDialog(int waypoint) {
    StoryWaypos w;
    if (!story_getWaypos(waypoint, w)) return false;
    const int i = story_dialogIndex(currentLevel(), w.story);
    if (i < 0) return false;
    const s32 id = aStoryDialogs[i];
    if (gSoundManager) gSoundManager->playDialog(id);
    if (subtitlesOn() && gSfxManager)
        gSfxManager->DisplaySubtitle(static_cast<unsigned>(story_subtitleLine(static_cast<u32>(id))), 3, -1.0f);
    // Set even without a sound manager; updateStoryCamera clears it once dialogueHeld reports
    // nothing.
    storyDialoguePlaying = 1;
    // Dialogue index 3 has two more subtitle lines: 4 is queued here and updateStoryCamera follows
    // it with 5.
    playExtraSubtitleIndex = i == 3 ? 4 : -1;
    return true;
}

// The game is not paused yet; updateStoryLookTo does that once lookToTime reaches 0.08.
bool Camera::initStoryMode(int from, int to) {
    StoryWaypos w;
    // The look-from path is optional: a bad id or type leaves -1, and updateStoryLookFrom then
    // moves nothing.
    storyLookFromWaypoint = story_getWaypos(from, w) && w.type == kWayposStoryLookFrom ? from : -1;
    lookFromTime = 0.0f;
    // A look-to waypoint that does not exist stops the game as a wrong type does.
    StoryWaypos look;
    const bool found = story_getWaypos(to, look);
    if (!found || look.type != kWayposStoryLookTo)
        sysStatus::Error("Camera::initStoryMode-waypos type isn't ENV_WAYPOS_STORY_LOOK_TO (%i) - it's %i\n",
                         static_cast<int>(kWayposStoryLookTo), found ? static_cast<int>(look.type) : 0);
    lookToTime = 0.0f;
    storyLookToWaypoint = to;
    playStoryDialog(to);
    const int seq = story_slideSequence(currentLevel(), look.story);
    if (seq >= 0) {
        if (infoSlideShow) infoSlideShow->Start(seq);
    }
    setPauseMenuDisabled("1");
    storySkipped = 0;
    mode = kCamStory;
    return true;
}

// The story pauses the game but goes on speaking: its subtitle window keeps
// updating through the pause. Without this the effects' first paused frame
// would hide the glyphs revealed so far (the first letters of the line) and
// hold the window still until the story ends.
void story_subtitlesRunWhilePaused(bool on) {
    if (gSfxManager && gSfxManager->fontManager) gSfxManager->fontManager->updateWhilePaused = on ? 1 : 0;
}

// Advances a path by the unscaled frame time: the waypoint and its fraction.
static bool storyAdvance(Camera& c, s32& waypoint, float& time, float dt, PathStep& s) {
    if (!story_getWaypos(waypoint, s.current)) return false;
    // The fraction comes from the time before this frame's step, so a path's first frame sits
    // exactly on its waypoint.
    const float t = time;
    time += dt;
    // Whole seconds at 50 frames each: the integer division makes 120 frames 2 seconds, and fewer
    // than 50 give 0, which counts as finished.
    float seg = static_cast<float>(s.current.frames / 50);
    float f = story_segmentFraction(t, seg);
    s.hasNext = s.current.next >= 0 && story_getWaypos(s.current.next, s.next);
    // At most one waypoint is passed per call. With a segment of 2 and t at 2.02, f is 1.01;
    // taking the segment off leaves 0.02 plus dt on the clock and 0.01 as the fraction, so the
    // overshoot is carried on rather than lost.
    if (f >= 1.0f && s.hasNext) {
        waypoint = s.current.next;
        time -= seg;
        f -= 1.0f;
        // A line still being spoken is not cut off; the new waypoint's own dialogue is then not
        // started.
        if (!c.storyDialoguePlaying) c.playStoryDialog(waypoint);
        s.current = s.next;
        s.hasNext = s.current.next >= 0 && story_getWaypos(s.current.next, s.next);
    }
    s.fraction = f;
    return true;
}

bool Camera::updateStoryLookFrom() {
    if (storyLookFromWaypoint == -1) return true;
    PathStep s;
    // The raw frame time keeps the path moving while the game is paused.
    if (!storyAdvance(*this, storyLookFromWaypoint, lookFromTime, game.rawFrameTime, s)) return false;
    const Point4d p = s.hasNext ? lerp(s.current.position, s.next.position, s.fraction) : s.current.position;
    targetPosition = p;
    // Both are set, so position is already on its target and no distance is left to smooth.
    position = p;
    return true;
}

bool Camera::updateStoryLookTo() {
    if (storyLookToWaypoint == -1) return true;
    // The short wait lets the first frames run before everything stops; the flag test keeps the
    // pause from being asked for again while bit 0 is set.
    if (lookToTime >= 0.08f && !(game.stateFlags & 1)) {
        game.pause(true, 99999.0f);
        Game::fScriptPause = 1;
        if (gSfxManager) gSfxManager->paused = 1;
        story_subtitlesRunWhilePaused(true);
    }
    PathStep s;
    if (!storyAdvance(*this, storyLookToWaypoint, lookToTime, game.rawFrameTime, s)) return false;
    const float f = std::fmin(s.fraction, 1.0f);
    // A skipped story keeps its last look point while speech and slides wind down.
    if (!storySkipped) {
        lookAtPoint = s.hasNext ? lerp(s.current.position, s.next.position, f) : s.current.position;
        lookTargetPosition = lookAtPoint;
    }
    const bool showRunning = infoSlideShow && infoSlideShow->state != InfoSlideShow::kIdle;
    // Reaching the last waypoint or skipping is not enough: speech and slides have to finish too,
    // so a long line holds the view there.
    if ((!s.hasNext || storySkipped) && !storyDialoguePlaying && !showRunning) {
        Obj3D* t = target3D();
        if (t) {
            const Point4d p = modelPos(t);
            lookTargetPosition = Point4d(p.x, p.y + 0.4f, p.z, 1.0f);
        }
        game.levelManager.setLevelChallengeDone(33, true, 0.0f);
        setMode(kCamLook, false);
    }
    return true;
}

bool Camera::updateStoryCamera(bool) {
    if (mode != kCamStory) return true;
    updateStoryLookFrom();
    if (mode != kCamStory) return true;
    updateStoryLookTo();
    // updateStoryLookTo may just have switched to look mode; what follows would act on a story
    // already over.
    if (mode != kCamStory) return true;
    // The extra line shows once the last one's window has closed by its timer.
    if (playExtraSubtitleIndex >= 0 && gSfxManager && gSfxManager->subtitleClosedByTimer) {
        gSfxManager->DisplaySubtitle(static_cast<unsigned>(playExtraSubtitleIndex), 3, -1.0f);
        playExtraSubtitleIndex = playExtraSubtitleIndex == 4 ? 5 : -1;
    }
    if (storyDialoguePlaying) storyDialoguePlaying = dialogueHeld() ? 1 : 0;
    extraHeight = 0.0f;
    if (storySkipped) return true;
    // With subtitles on, the 64 button belongs to a shown line's text box.
    const bool boxIdle = !Game::fSubtitles || !gSfxManager || gSfxManager->subtitleBoxIdle();
    if ((boxIdle && mscai_isButtonPressed(0, 64)) || mscai_isButtonPressed(0, 2048)) {
        // The skip only stops speech and slides; updateStoryLookTo makes the change of mode itself
        // on a later frame, once it finds them finished, so the story has one way out.
        storySkipped = 1;
        if (infoSlideShow) infoSlideShow->Stop();
        if (gSfxManager) gSfxManager->TempCloseSubtitleWindow();
        if (storyDialoguePlaying) {
            if (gSoundManager) gSoundManager->playDialog(99999);
            storyDialoguePlaying = 0;
        }
    }
    return true;
}

// Undoes initStoryMode and the pause from updateStoryLookTo together. Leaving out a step could
// keep the game, the effects or the pause menu held after the story.
void Camera::resetStoryMode() {
    if (storyDialoguePlaying) {
        if (Game::fSubtitles && gSfxManager) gSfxManager->TempCloseSubtitleWindow();
        if (gSoundManager) gSoundManager->playDialog(99999);
    }
    lookFromTime = lookToTime = 0.0f;
    storyDialoguePlaying = 0;
    storySkipped = 0;
    storyLookFromWaypoint = storyLookToWaypoint = -1;
    if (infoSlideShow) infoSlideShow->Stop();
    setPauseMenuDisabled("0");
    Game::fScriptPause = 0;
    game.pause(false, 99999.0f);
    if (gSfxManager) gSfxManager->paused = 0;
    story_subtitlesRunWhilePaused(false);
}

// Without a held object that has a model, the base angle stays 0 and the swing goes the positive
// way.
bool Camera::initGrabMode() {
    mode = kCamGrab;
    grabSwingSpeed = 3.0f;
    grabSwingAngle = 0.0f;
    grabResolved = 0;
    grabBaseAngle = 0.0f;
    Obj3D* player = isPlayerHandle(target) ? target3D() : nullptr;
    Obj3D* held = player ? camreads::grabbedObject(player) : nullptr;
    if (held && hasModel(held)) {
        const Point4d hp = modelPos(held), pp = modelPos(player);
        grabBaseAngle = msc_getAngle(&hp, &pp);
        // Probes a quarter turn from the base angle, out to the 6 units the swing uses; if that is
        // blocked the camera swings the other way round.
        const float side = grabBaseAngle + kPi / 2.0f;
        const Point4d a(pp.x, pp.y + 1.0f, pp.z, 1.0f);
        const Point4d b(pp.x + std::sin(side) * 6.0f, pp.y + 1.0f, pp.z + std::cos(side) * 6.0f, 1.0f);
        grabSwingSpeed = segmentHit(a, b, 1) ? -3.0f : 3.0f;
    }
    return true;
}

bool Camera::updateGrabCamera(bool) {
    if (mode != kCamGrab) initGrabMode();
    Obj3D* player = obj3DOf(gPlayer1Handle);
    if (!hasModel(player)) return false;
    // The swing ends within 0.2 of half a turn: from 0 at speed 3 it stops once past about 2.94. A
    // step above 0.4 could jump the window and go on round.
    if (std::fabs(grabSwingAngle - kPi) > 0.2f) grabSwingAngle = wrapAngle(grabSwingAngle + grabSwingSpeed * frameTime());
    const Point4d pp = modelPos(player);
    const float a = grabSwingAngle + grabBaseAngle;
    targetPosition = Point4d(pp.x + std::sin(a) * 6.0f, pp.y + 2.0f, pp.z + std::cos(a) * 6.0f, 1.0f);
    return true;
}

void Camera::resetGrabMode() { followBoost = 0.0f; }

bool Camera::initDeathMode() {
    mode = kCamDeath;
    Obj3D* player = isPlayerHandle(target) ? target3D() : nullptr;
    if (!player) return true;
    const Point4d pp = modelPos(player);
    // Height is left out, so the pull-back runs level along the line from camera to player.
    Vector3d d(pp.x - position.x, 0.0f, pp.z - position.z);
    d = d.Normalized();
    const float back = game_tune.getData(6) + 3.0f;
    targetPosition = Point4d(pp.x - d.x * back, pp.y, pp.z - d.z * back, 1.0f);
    // Fixed at 2 above the camera's height on entry; updateDeathCamera reapplies it, so the view
    // does not sink with the player.
    deathCameraHeight = position.y + 2.0f;
    targetPosition.y = deathCameraHeight;
    return true;
}

bool Camera::updateDeathCamera(bool) {
    if (mode != kCamDeath) initDeathMode();
    Obj3D* player = obj3DOf(gPlayer1Handle);
    if (!hasModel(player)) return false;
    const Point4d pp = modelPos(player);
    lookTargetPosition = Point4d(pp.x, pp.y + 1.5f, pp.z, 1.0f);
    targetPosition.y = deathCameraHeight;
    return true;
}

// ---- combo camera ----

namespace {

float probeHorizontal(const Point4d& p) {
    BufferZone zone;
    zone.Init(4.0f);
    zone.UpdateAllDirections(p, nullptr);
    return zone.nearestHorizontalClearance;
}

void debugPoint(int i, const Point4d& p, Rgba c) {
    if (!gDebugStealth || i < 0 || i >= 16) return;
    camera_setDebugPoint(i, p, c);
}

}  // namespace

// The point is raised by height first, and the spot lies distance away at heading plus direction.
// It passes only with minClearance free around it horizontally and an unblocked line from the
// raised point, so a spot behind a wall is refused even if it has room.
bool acceptablePos(const Point4d* point, float heading, float direction, float distance, float height,
                   float minClearance, int debugIndex) {
    const Point4d p(point->x, point->y + height, point->z, 1.0f);
    const float a = heading + direction;
    const Point4d c(p.x + std::sin(a) * distance, p.y, p.z + std::cos(a) * distance, 1.0f);
    const float clear = probeHorizontal(c);
    sysStatus::Warning("acceptablePos - minXZDistance = %f\n", static_cast<double>(clear));
    if (gDebugStealth) {
        static const Rgba colours[4] = {Rgba(0, 255, 0, 128), Rgba(0, 0, 255, 128), Rgba(255, 255, 0, 128),
                                        Rgba(0, 255, 255, 128)};
        // Slots 0 to 2 belong to getBestComboDir, so these start at 4.
        debugPoint(debugIndex + 4, c, colours[(debugIndex + 4) & 3]);
        sysStatus::Warning("acceptablePos %i: %f,%f,%f\n", debugIndex, static_cast<double>(c.x),
                           static_cast<double>(c.y), static_cast<double>(c.z));
    }
    return clear >= minClearance && !segmentHit(p, c, 1);
}

// Returns 1 to use direction as given, -1 to mirror it across the player's facing and 0 when
// neither side will do. With direction 1.0 and facing 0.5 the two spots lie at headings 1.5 and
// -0.5.
float Camera::getBestComboDir(float direction, float distance, float height) {
    Obj3D* player = obj3DOf(gPlayer1Handle);
    if (!hasModel(player)) return 0.0f;
    const Point4d pp = modelPos(player);
    const Point4d p(pp.x, pp.y + height, pp.z, 1.0f);
    const float f = player->getFacing();
    const Point4d pos(p.x + std::sin(f + direction) * distance, p.y, p.z + std::cos(f + direction) * distance, 1.0f);
    const float posClear = probeHorizontal(pos);
    if (gDebugStealth) {
        debugPoint(0, pp, Rgba(255, 255, 255, 128));
        debugPoint(1, Point4d(pp.x + std::sin(f) * 3.0f, pp.y, pp.z + std::cos(f) * 3.0f, 1.0f), Rgba(128, 128, 128, 128));
        debugPoint(2, pos, Rgba(255, 0, 0, 128));
        sysStatus::Warning("pos %f,%f,%f\n", static_cast<double>(pos.x), static_cast<double>(pos.y),
                           static_cast<double>(pos.z));
        sysStatus::Warning("minPosXZDistance = %f\n", static_cast<double>(posClear));
    }
    // Finding nothing near the given side settles it at once, before the mirrored side is looked
    // at.
    if (posClear == BufferZone::kNoHit) return 1.0f;
    const Point4d neg(p.x + std::sin(f - direction) * distance, p.y, p.z + std::cos(f - direction) * distance, 1.0f);
    const float negClear = probeHorizontal(neg);
    sysStatus::Warning("minNegXZDistance = %f\n", static_cast<double>(negClear));
    if (gDebugStealth)
        sysStatus::Warning("neg %f,%f,%f\n", static_cast<double>(neg.x), static_cast<double>(neg.y),
                           static_cast<double>(neg.z));
    if (posClear < 3.0f && negClear < 3.0f) return 0.0f;
    const Point4d from(pp.x, pp.y + 1.5f, pp.z, 1.0f);
    // A tie goes to the mirrored side, because the first must be strictly clearer. Clearances of
    // 3.5 and 3.5 test only the mirror; 3.5 and 1.0 test the given side first and fall back to the
    // mirror if its line is blocked.
    if (negClear < posClear && !segmentHit(from, pos, 1)) return 1.0f;
    if (!segmentHit(from, neg, 1)) return -1.0f;
    return 0.0f;
}

bool Camera::updateComboCamera(bool) {
    Obj3D* player = obj3DOf(gPlayer1Handle);
    if (!hasModel(player)) return false;
    ComboSfxCamera* rec = gPlayerComboSfx;
    const bool entering = mode != kCamCombo;
    if (entering) {
        camera_clearDebugPoints();
        // Slot 0 must have both distance and time; zero in either marks an unused slot.
        if (!rec || !rec->active || rec->slots[0].distance == 0.0f || rec->slots[0].time == 0.0f) return false;
        const ComboCamSlot& s0 = rec->slots[0];
        const float side = getBestComboDir(s0.direction, s0.distance, s0.height);
        if (side == 0.0f) return false;
        const Point4d pp = modelPos(player);
        const Point4d chest(pp.x, pp.y + 1.5f, pp.z, 1.0f);
        // Later slots are checked with the side chosen from slot 0, since the whole combo stays on
        // one side. One bad spot refuses the combo before mode or the combo fields have changed.
        for (int k = 1; k < 4; k++) {
            const ComboCamSlot& s = rec->slots[k];
            if (s.distance == 0.0f || s.time == 0.0f) continue;
            if (!acceptablePos(&chest, player->getFacing(), s.direction * side, s.distance, s.height, 2.0f, k - 1))
                return false;
        }
        comboSlot = 0;
        mode = kCamCombo;
        comboTime = 0.0f;
        comboSide = side > 0.0f ? 1.0f : -1.0f;
        // Held for the whole combo, so the player turning does not swing the camera.
        comboBaseFacing = player->getFacing();
        comboLookPoint = Vector3d(0.0f, 0.0f, 0.0f);
        comboLookValid = 0;
    }
    if (!rec) return false;
    int k = comboSlot < 3 ? comboSlot : 3;
    float factor = rec->slots[k].damping;
    // One frame in five eases twice as hard, held to 1 at most: damping 0.1 becomes 0.2 and 0.7
    // becomes 1.
    if (frameCounter() % 5 == 4) factor = std::fmax(-1.0f, std::fmin(1.0f, factor * 2.0f));
    comboPositionFactor = comboLookFactor = factor;
    comboTime += frameTime();
    // The factor was read before this, so the frame that changes slot still eases with the old
    // slot's damping. Passing slot 3 or reaching an empty one ends the combo; the limit is tested
    // first so the array is not overrun.
    if (comboTime >= rec->slots[k].time) {
        comboTime = 0.0f;
        comboSlot++;
        if (comboSlot >= 4 || rec->slots[comboSlot].distance == 0.0f || rec->slots[comboSlot].time == 0.0f) {
            setMode(kCamFollow, false);
            return true;
        }
        k = comboSlot < 3 ? comboSlot : 3;
    }
    const ComboCamSlot& s = rec->slots[k];
    const Point4d pp = modelPos(player);
    // Freezing needs a point already saved, so in a first slot the look point is worked out once
    // and held from the next frame on.
    if (s.freezeLookAt && comboLookValid) {
        lookTargetPosition = toPoint(comboLookPoint);
    } else {
        // The order decides who is framed when the three sources differ: the player's own target
        // wins over the record's enemy, and the lock leader is the last resort.
        Obj3D* enemy = obj3DOf(player->target);
        if (!enemy) enemy = obj3DOf(rec->enemy);
        if (!enemy) enemy = camreads::lockLeader(player);
        if (!enemy || s.target == 1) {
            lookTargetPosition = Point4d(pp.x, pp.y + 1.5f, pp.z, 1.0f);
        } else if (s.target == 0 && hasModel(enemy)) {
            const Point4d ep = modelPos(enemy);
            lookTargetPosition = Point4d((pp.x + ep.x) * 0.5f, (pp.y + ep.y) * 0.5f + 1.5f, (pp.z + ep.z) * 0.5f, 1.0f);
        } else if (s.target == 2 && hasModel(enemy)) {
            Point4d j;
            if (enemy->isActor() && camreads::jointPosition(enemy, 1, j)) lookTargetPosition = j;
            else {
                const Point4d ep = modelPos(enemy);
                lookTargetPosition = Point4d(ep.x, ep.y + 1.5f, ep.z, 1.0f);
            }
        }
        comboLookValid = 1;
        comboLookPoint = toVec(lookTargetPosition);
    }
    const Point4d& look = lookTargetPosition;
    const float base = s.trackTargetHeight ? look.y : pp.y + 1.5f;
    // The camera's present place is turned into angle, distance and height about the look point,
    // so the move starts from where it is. This must wait until look and base are known.
    if (entering) {
        comboAngle = wrapAngle(std::atan2(position.x - look.x, position.z - look.z) - comboBaseFacing);
        comboDistance = std::sqrt((position.x - look.x) * (position.x - look.x) + (position.z - look.z) * (position.z - look.z));
        comboHeight = position.y - base;
    }
    const float want = wrapAngle(s.direction * comboSide);
    // The difference is brought within half a turn so the camera goes the short way: from -3.0 to
    // 3.0 is 6.0, which becomes about -0.28.
    float d = mathNearTurn(want - comboAngle, kTwoPi);
    while (d > kPi) d -= kTwoPi;
    while (d < -kPi) d += kTwoPi;
    comboAngle = wrapAngle(comboAngle + d * factor);
    // Each step covers a share of what is left: going from 6 to 4 with factor 0.25 gives 5.5.
    comboDistance += (s.distance - comboDistance) * factor;
    comboHeight += (s.height - comboHeight) * factor;
    const float h = comboAngle + comboBaseFacing;
    targetPosition = Point4d(look.x + std::sin(h) * comboDistance, base + comboHeight, look.z + std::cos(h) * comboDistance, 1.0f);
    // Easing has already been done on the angle, distance and height, so position takes the result
    // directly.
    position = targetPosition;
    // One hidden or stuck frame is enough to give up the combo.
    if (targetHiddenFrames >= 1 || stuckFrames >= 1) setMode(kCamFollow, false);
    return true;
}

void Camera::exitComboMode() {
    transitionTime = 2.0f;
    transitionPositionFactor = transitionLookFactor = 0.014f;
}

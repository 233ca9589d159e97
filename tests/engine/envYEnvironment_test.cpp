// The level environment: one frame of the demo level drawn through the
// chains, the microprograms and the GS; load order, fog and focal defaults,
// messages, the system triggers' segment.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "eng/engUtil.h"
#include "engine_fixture.h"
#include "env/envMotion.h"
#include "env/envServices.h"
#include "env/envYCollide.h"
#include "env/envYEnvironment.h"
#include "fixtures/demo_level.h"
#include "fixtures/eny_writer.h"
#include "host/gif.h"
#include "host/gs.h"
#include "host/gs_capture.h"
#include "tSystem/memGrabAndHold.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// In-memory files that stand in for the disc, keyed by full path. The two callbacks below are
// plain functions without a context argument, so they reach the table through this accessor.
std::map<std::string, std::vector<u8>>& files() {
    static std::map<std::string, std::vector<u8>> f;
    return f;
}
// A missing file gives -1, which keeps it apart from an empty file of size 0.
int memSize(const char* name) {
    auto it = files().find(name);
    return it == files().end() ? -1 : static_cast<int>(it->second.size());
}
bool memLoad(const char* name, void* buffer, int size) {
    auto it = files().find(name);
    // A buffer smaller than the file is refused before anything is written. A larger one is
    // accepted, and the bytes past the file's end stay as they were.
    if (it == files().end() || static_cast<int>(it->second.size()) > size) return false;
    std::memcpy(buffer, it->second.data(), it->second.size());
    return true;
}
// Handed to the environment by address, so it lives at namespace scope and not inside loadDemo.
const envFileServices kFiles = {memSize, memLoad};

// One block serves all the loads. Each loadDemo initialises the arena over it again, so an
// environment from an earlier load must not be used afterwards.
alignas(16) u8 gArenaStorage[4 << 20];
memGrabAndHoldBuffer gArena;

// Loads the demo level into a fresh environment (on the console).
envYEnvironment* loadDemo(const fixtures::DemoLevel& level, envYState state = {-1, 0, {0, 0}, 0, {0, 0, 0, 0, 0, 0}}) {
    const std::string d = level.directory + "/";
    // The assignment replaces the whole table, so textures and chunks of a level loaded earlier
    // cannot be found by this one.
    files() = {{d + "envview.env", level.world},
               {d + "envview.lob", level.worldObjects},
               {d + "sky.env", level.sky},
               {d + "sky.lob", level.skyObjects}};
    for (const fixtures::WadFile& t : level.textures) files()[d + t.name] = t.bytes;
    envSetFileServices(&kFiles);
    envSetTextureServices(nullptr);  // the real uploads, whatever an earlier test set
    gArena.Init(gArenaStorage, sizeof gArenaStorage);
    envBase::SetGrabBuffer(&gArena);
    envYEnvironment::PreInitialize();
    envYEnvironment* env = envNew<envYEnvironment>();
    // The load info carries bare character pointers into these strings. Being static they stay
    // valid after the return, until the next loadDemo assigns them anew.
    static std::string names[4];
    names[0] = d + "envview.env";
    names[1] = d + "sky.env";
    names[2] = d + "envview.lob";
    names[3] = d + "sky.lob";
    envYLoadInfo info{names[0].c_str(), names[1].c_str(), names[2].c_str(), names[3].c_str(), state, nullptr};
    env->Load(&info);
    return env;
}

// Writes the frame as a PPM when ENV_FRAME_DUMP names a file (for looking at it).
void dump(const std::vector<u32>& rgb, int w, int h) {
    const char* path = std::getenv("ENV_FRAME_DUMP");
    if (!path) return;
    FILE* f = std::fopen(path, "wb");
    if (!f) return;
    std::fprintf(f, "P6 %d %d 255\n", w, h);
    for (u32 p : rgb) {
        // The pixel has red in its lowest byte while a PPM wants red, green, blue in that order:
        // 0xD69F89 is written as 89 9F D6.
        const u8 c[3] = {static_cast<u8>(p), static_cast<u8>(p >> 8), static_cast<u8>(p >> 16)};
        std::fwrite(c, 1, 3, f);
    }
    std::fclose(f);
}

TEST(envYEnvironment, OneFrameOfTheDemoLevel) {
    const fixtures::DemoLevel level = fixtures::demoLevel();
    std::vector<u32> frame;
    int width = 0, height = 0;
    envStatistics stats{};
    ASSERT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  // The engine is given the camera's address, so the camera is static and outlives
                  // this lambda.
                  static tCamera camera;
                  engSetDefaultCamera(&camera);
                  float eye[3], target[3];
                  fixtures::demoLevelCamera(eye, target);
                  camera.position = Point4d(eye[0], eye[1], eye[2], 1);
                  camera.target = Point4d(target[0], target[1], target[2], 1);
                  camera.Build(0);
                  tRenderEnv::pTheRenderEnv->SetCamera(&camera);
                  envYEnvironment* env = loadDemo(level);
                  engBeginFrame();
                  env->Draw(tRenderEnv::pTheRenderEnv);
                  env->DrawTransparent();
                  // The chains run on their own after the draw calls; both the statistics and the
                  // pixels are read only once they have finished.
                  engWaitD1();
                  stats = *env->GetStatistics();
                  const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                  // The parity of the frame counter selects the buffer, so this is read before
                  // engEndFrame closes the frame. Pixel reads take their base in blocks and a GS
                  // page holds 32 of them: page 70 would start at block 2240.
                  const int page = (d->frame & 1) ? d->displayPage : d->frameBufferPages;
                  width = d->settings.width;
                  height = d->settings.height;
                  // Rows go in from the top, left to right, which is what the probe index y *
                  // width + x and the PPM both rely on.
                  for (int y = 0; y < height; y++)
                      for (int x = 0; x < width; x++)
                          frame.push_back(host::gsReadPixel(host::kPsmCt24, static_cast<u32>(page) * 32,
                                                            static_cast<u32>(d->frameBufferWidth), static_cast<u32>(x),
                                                            static_cast<u32>(y)));
                  engEndFrame();
              }),
              0);
    // Written before the colour checks, so a frame that fails them can still be looked at.
    dump(frame, width, height);
    EXPECT_GT(stats.transformedTriangles, 0);
    ASSERT_EQ(frame.size(), static_cast<size_t>(width * height));
    // The colours are blue, green, red from the high byte down: 0xD69F89 has blue D6, green 9F and
    // red 89.
    struct Probe {
        int x, y;
        u32 bgr;
        const char* what;
    } probes[] = {
        {320, 5, 0xD69F89, "sky, upper band"},
        {320, 60, 0xE2B7A5, "sky, lower band"},
        {320, 85, 0x5D747F, "far wall, stone image shaded by the vertex colour"},
        {410, 97, 0xAFA5A5, "top step"},
        {410, 102, 0x8A8080, "a step's front"},
        {320, 200, 0x466E5A, "ground, dark square (texture times 128)"},
        {100, 215, 0x6E8C96, "ground, light square"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(frame[static_cast<size_t>(p.y * width + p.x)], p.bgr) << p.what << " (" << p.x << ", " << p.y << ")";
}

// The demo level's animation through the environment: the load starts a
// gust, the pond answers message 425 once a frame has drawn it, and the
// frames move the water and the foliage.
TEST(envYEnvironment, TheDemoLevelAnimates) {
    const fixtures::DemoLevel level = fixtures::demoLevel();
    ASSERT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  static tCamera camera;
                  engSetDefaultCamera(&camera);
                  float eye[3], target[3];
                  fixtures::demoLevelCamera(eye, target);
                  camera.position = Point4d(eye[0], eye[1], eye[2], 1);
                  camera.target = Point4d(target[0], target[1], target[2], 1);
                  camera.Build(0);
                  tRenderEnv::pTheRenderEnv->SetCamera(&camera);
                  envYEnvironment* env = loadDemo(level);
                  EXPECT_EQ(envWindManager::pWindManager, &windManager);
                  EXPECT_EQ(windManager.state, envWindManager::kGust);
                  // The point's y starts at 0 and is filled in by the answer. Before the first
                  // frame the message returns 0; after the frames it returns 1 and y has changed.
                  Point4d p(-9, 0, -23, 1);
                  EXPECT_EQ(env->Message(ENV_MSG_WATER_HEIGHT, static_cast<int>(reinterpret_cast<intptr_t>(&p))), 0);
                  envYModel* world = env->GetWorld();
                  // Gathers the x, y and z of the vertices in a fixed order of polysets and
                  // strips, so that equal indices in two snapshots mean the same coordinate.
                  // Strips with flag 0x02 are left out of both.
                  auto snapshot = [&] {
                      std::vector<f32> v;
                      for (s32 i = 0; i < world->numPolysets; i++) {
                          envYPolysetStripInfo1* r = world->GetFirstStrip(&world->polysets[i]);
                          for (u32 k = 0; k < world->polysets[i].stripCount; k++) {
                              envYPolysetStrip* s = world->GetStrip(&r[k]);
                              if (s->flags & 0x02) continue;
                              const f32* x = envYModel::GetVertices(s);
                              v.insert(v.end(), x, x + 3 * s->vertexCount);
                          }
                      }
                      return v;
                  };
                  const std::vector<f32> before = snapshot();
                  // Update follows engWaitD1, so the geometry is moved only after the chain of the
                  // current frame has finished.
                  for (int frame = 0; frame < 20; frame++) {
                      engBeginFrame();
                      env->Draw(tRenderEnv::pTheRenderEnv);
                      env->DrawTransparent();
                      engWaitD1();
                      env->Update();
                      engEndFrame();
                  }
                  EXPECT_EQ(env->Message(ENV_MSG_WATER_HEIGHT, static_cast<int>(reinterpret_cast<intptr_t>(&p))), 1);
                  EXPECT_NE(p.y, 0.0f);
                  const std::vector<f32> after = snapshot();
                  // The loop below indexes both snapshots by the same counter, so a difference in
                  // size has to end the test here.
                  ASSERT_EQ(after.size(), before.size());
                  int moved = 0;
                  // Counts single coordinates, compared exactly: a vertex that moves in x and z
                  // adds two.
                  for (size_t i = 0; i < after.size(); i++) moved += after[i] != before[i];
                  // The pond's 72 heights, the fronds' x and z, the banner's blend.
                  EXPECT_GT(moved, 100);
              }),
              0);
}

void recordGif(void* capture, host::eGifPath path, const u128* data, u32 qwc) {
    // The quadwords are copied at the time of the call, since the pointer is the sender's. Empty
    // transfers are skipped, and the records keep their order of arrival together with their path.
    if (qwc) static_cast<host::GsCapture*>(capture)->records.push_back({path, std::vector<u128>(data, data + qwc)});
}

// The GS state before one frame of the demo level and the GIF stream of the
// frame, as --gs-capture records them.
host::GsCapture captureDemoFrame(const fixtures::DemoLevel& level) {
    host::GsCapture capture;
    // EXPECT is used here because the ASSERT macros return without a value and cannot stand in a
    // function that returns the capture.
    EXPECT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  static tCamera camera;
                  engSetDefaultCamera(&camera);
                  float eye[3], target[3];
                  fixtures::demoLevelCamera(eye, target);
                  camera.position = Point4d(eye[0], eye[1], eye[2], 1);
                  camera.target = Point4d(target[0], target[1], target[2], 1);
                  camera.Build(0);
                  tRenderEnv::pTheRenderEnv->SetCamera(&camera);
                  envYEnvironment* env = loadDemo(level);
                  // The state is saved after the load and before the observer is added. The
                  // level's texture uploads are thus already in the saved memory, and the records
                  // hold the stream of the one frame alone.
                  capture.memory.assign(host::gsMemory(), host::gsMemory() + host::kGsMemorySize);
                  for (u32 i = 0; i < 128; i++) capture.regs[i] = host::gsRegister(i);
                  // The privileged registers lie 16 bytes apart, so index 1 is the register at
                  // PMODE + 16.
                  for (u32 i = 0; i < 16; i++) capture.priv[i] = host::gsPrivRead(host::kGsPmode + 16 * i);
                  // The palette buffer and the two remembered palette addresses are not part of GS
                  // local memory. A frame that uses a palette loaded earlier needs them to replay
                  // with the same colours.
                  std::memcpy(capture.clut, host::gsClutBuffer(), sizeof capture.clut);
                  capture.cbp[0] = host::gsCbp(0);
                  capture.cbp[1] = host::gsCbp(1);
                  int observer = host::addGifObserver(recordGif, &capture);
                  engBeginFrame();
                  env->Draw(tRenderEnv::pTheRenderEnv);
                  env->DrawTransparent();
                  engWaitD1();
                  engEndFrame();
                  // The observer holds the address of the local capture, so it is removed before
                  // that object is returned.
                  host::removeGifObserver(observer);
              }),
              0);
    return capture;
}

TEST(envYEnvironment, TheDemoLevelCaptureReplaysTheSameOnBothRasterisers) {
    const host::GsCapture capture = captureDemoFrame(fixtures::demoLevel());
    ASSERT_FALSE(capture.records.empty());
    // The replay without the fast path sets the reference. Its memory is copied out because the
    // next replay writes to the same GS memory.
    host::gsSetFastPath(false);
    host::gsCaptureReplay(capture);
    const std::vector<u8> reference(host::gsMemory(), host::gsMemory() + host::kGsMemorySize);
    host::gsSetFastPath(true);
    host::gsCaptureReplay(capture);
    // Guards against an empty agreement: if the replay left memory as it was saved, the
    // comparisons below would prove nothing.
    EXPECT_NE(reference, capture.memory) << "the frame drew nothing";
    size_t at = 0;
    while (at < reference.size() && reference[at] == host::gsMemory()[at]) at++;
    // The search stops at the first differing byte or at the end, so reaching the full size means
    // that both images are equal.
    EXPECT_EQ(at, reference.size()) << "first difference at byte 0x" << std::hex << at;
    // And in three bands on worker threads.
    host::gsSetThreads(3);
    host::gsCaptureReplay(capture);
    // The search has to start again from 0; after a match it still stands at the end and would
    // pass at once.
    at = 0;
    while (at < reference.size() && reference[at] == host::gsMemory()[at]) at++;
    // The thread count is a global setting and is put back to one for the tests that follow.
    host::gsSetThreads(1);
    EXPECT_EQ(at, reference.size()) << "three threads: first difference at byte 0x" << std::hex << at;
}

TEST(envYEnvironment, LoadDefaultsAndMessages) {
    const fixtures::DemoLevel level = fixtures::demoLevel();
    ASSERT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());  // the level's images need the temp buffer and GS blocks
                  // The 3 is the sky's layer shift, which gives the layer mask 1 << 3 = 8 expected
                  // below. The zero focal length and fog distances come out as the defaults 400,
                  // 120 and 130.
                  envYState state{-1, 3, {0, 0}, 0.0f, {0, 0, 0, 0, 0, 0}};
                  envYEnvironment* env = loadDemo(level, state);
                  EXPECT_EQ(env->skyLoaded, 1);
                  EXPECT_EQ(env->sky.GetDefaultLayerMask(), 8u);
                  EXPECT_EQ(env->GetFocalLength(), 400.0f);
                  EXPECT_EQ(env->fog.nearDist, 120.0f);
                  EXPECT_EQ(env->fog.farDist, 130.0f);
                  EXPECT_EQ(env->fog.flags, 0);
                  EXPECT_EQ(envBase::pTheObjectManager, env->objectManager);
                  // The world model points at the environment's own fog record and keeps no copy,
                  // so the record must stay at its address as long as the model uses it.
                  EXPECT_EQ(env->world.fogInfo, &env->fog);
                  Point4d start;
                  xyzAngle rotation;
                  env->objectManager->GetStartPosition(start, rotation);
                  EXPECT_EQ(start.z, -30.0f);
                  // A focal change over 0 frames sets the target only.
                  envYFocalRequest focal{250.0f, 0};
                  env->Message(ENV_MSG_CHANGE_FOCAL, static_cast<int>(reinterpret_cast<intptr_t>(&focal)));
                  f32 value = 0;
                  env->Message(ENV_MSG_GET_FOCAL, static_cast<int>(reinterpret_cast<intptr_t>(&value)));
                  // The current length still reads 400 while the target reads 250: the two are
                  // separate values, and the request changed only the second.
                  EXPECT_EQ(value, 400.0f);
                  env->Message(ENV_MSG_GET_FOCAL_TARGET, static_cast<int>(reinterpret_cast<intptr_t>(&value)));
                  EXPECT_EQ(value, 250.0f);
                  // A state in and out: the sky layer shift comes back.
                  envYState in{-1, 3, {0, 0}, 300.0f, {50, 90, 1, 2, 3, 1}}, out{};
                  // The values put in differ from those the load left, and out starts at zero, so
                  // the 3, 300 and 90 read back can only have come through the two messages.
                  EXPECT_EQ(env->Message(ENV_MSG_SET_STATE, static_cast<int>(reinterpret_cast<intptr_t>(&in))), 1);
                  EXPECT_EQ(env->Message(ENV_MSG_GET_STATE, static_cast<int>(reinterpret_cast<intptr_t>(&out))), 1);
                  EXPECT_EQ(out.skyLayerShift, 3);
                  EXPECT_EQ(out.focalLength, 300.0f);
                  EXPECT_EQ(out.fog.farDist, 90.0f);
                  EXPECT_EQ(env->Message(ENV_MSG_ENABLE_SKY, 0), 1);
                  EXPECT_EQ(env->skyEnabled, 0);
                  // Message 402 gets the answer 0, in contrast to the 1 from the state and sky
                  // messages above.
                  EXPECT_EQ(env->Message(402, 0), 0);
                  // The object was made by envNew, so it is ended by a direct destructor call
                  // without delete.
                  env->~envYEnvironment();
              }),
              0);
}

// The jump limit is taken per axis: (3, 4, 10) is about 11.2 long but no axis exceeds 10, so the
// whole move is tested. The third move is 50 long in the direction (-0.6, 0, 0.8), and stepping
// back 5 units from its end gives (-27, 0, 36).
TEST(envYEnvironment, SystemTriggerSegment) {
    struct Case {
        Point4d previous, current;
        Point4d start;
    } cases[] = {
        {Point4d(0, 0, 0, 1), Point4d(0, 0, 100, 1), Point4d(0, 0, 95, 1)},  // a jump tests the last 5 units
        {Point4d(0, 0, 0, 1), Point4d(3, 4, 10, 1), Point4d(0, 0, 0, 1)},    // 10 on an axis is no jump
        {Point4d(0, 0, 0, 1), Point4d(-30, 0, 40, 1), Point4d(-27, 0, 36, 1)},
    };
    for (const Case& c : cases) {
        const Point4d s = envYEnvironment::TriggerSegmentStart(c.previous, c.current);
        EXPECT_FLOAT_EQ(s.x, c.start.x);
        EXPECT_FLOAT_EQ(s.y, c.start.y);
        EXPECT_FLOAT_EQ(s.z, c.start.z);
    }
}

}  // namespace

namespace {

// The callback takes no context argument, so it reports through this flag. The test clears it
// before the steps whose result it checks.
bool gUserSaw = false;
bool userSaw(envTriggerHitInfo*, unsigned int) {
    gUserSaw = true;
    return true;
}

}  // namespace

// The camera's move into a focal-length box: the system reaction (a new
// focal target over the record's frames) and the user callback after it; a
// camera standing still tests nothing, and a move inside the box hits it
// without entering.
TEST(envYEnvironment, TheCameraEnteringATriggerBoxChangesTheFocalLength) {
    const fixtures::DemoLevel level = fixtures::demoLevel();
    // A single cell from -500 to 500 on each axis lists trigger 0, so the camera stays within the
    // grid at all the positions used here.
    fixtures::EnyTriggers volumes;
    volumes.origin[0] = volumes.origin[1] = volumes.origin[2] = -500;
    volumes.size[0] = volumes.size[1] = volumes.size[2] = 1000;
    volumes.cells = {{0}};
    fixtures::EnyTrigger focal;
    focal.shape = 2;
    focal.kind = 3;
    // The camera moves along z with x and y at 0, so only the range 8 to 12 matters: 5 lies short
    // of the box, 10 and 11 lie inside.
    const float lo[3] = {-2, -2, 8}, hi[3] = {2, 2, 12};
    std::memcpy(focal.min, lo, sizeof lo);
    std::memcpy(focal.max, hi, sizeof hi);
    // Two little-endian 32-bit numbers, the target in the first four bytes and the frame count in
    // the next four.
    focal.data = {250, 0, 0, 0, 30, 0, 0, 0};  // target 250 over 30 frames
    volumes.triggers = {focal};
    static std::vector<u8> chunk;
    chunk = fixtures::enyTrg0(volumes);
    ASSERT_EQ(engtest::run([&] {
                  engCreate(engtest::gameSettings());
                  static tCamera camera;
                  engSetDefaultCamera(&camera);
                  tRenderEnv::pTheRenderEnv->SetCamera(&camera);
                  envYEnvironment* env = loadDemo(level);
                  ASSERT_NE(env->collide, nullptr);
                  // The trigger is added after the load, through the environment's own collision
                  // object, so Update meets it like one that came with the level.
                  static_cast<envYCollide*>(env->collide)
                      ->GetTriggerManager()
                      ->ParseTriggerChunk(chunk.data(), 0, static_cast<u32>(chunk.size()));
                  env->SetUserTriggerCallback(userSaw);
                  gUserSaw = false;
                  f32 target = 0;
                  // Update tests the way from the position it saw last to the one set here, so the
                  // result of a step depends on the step before it. The target is fetched after
                  // Update to show what that move caused.
                  auto stepTo = [&](float z) {
                      camera.position = Point4d(0, 0, z, 1);
                      env->Update();
                      env->Message(ENV_MSG_GET_FOCAL_TARGET, static_cast<int>(reinterpret_cast<intptr_t>(&target)));
                  };
                  stepTo(0);
                  // The steps of 5 stay under the jump limit, so the full segment is tested: 0 to
                  // 5 ends before the box, 5 to 10 crosses its face at z = 8.
                  stepTo(5);
                  EXPECT_EQ(target, 400.0f) << "short of the box";
                  EXPECT_FALSE(gUserSaw);
                  stepTo(10);
                  EXPECT_EQ(target, 250.0f) << "into the box";
                  EXPECT_TRUE(gUserSaw);
                  // Sets the target back to 400, so that a second entry would show as a return to
                  // 250.
                  envYFocalRequest back{400.0f, 0};
                  env->Message(ENV_MSG_CHANGE_FOCAL, static_cast<int>(reinterpret_cast<intptr_t>(&back)));
                  gUserSaw = false;
                  stepTo(10);
                  EXPECT_FALSE(gUserSaw) << "a camera standing still tests nothing";
                  // Both ends, 10 and 11, lie within 8 to 12. The hit still reaches the user
                  // callback, but the focal reaction needs an entry and leaves the target at 400.
                  stepTo(11);
                  EXPECT_EQ(target, 400.0f) << "a move inside the box does not enter it";
                  EXPECT_TRUE(gUserSaw) << "the user callback hears every hit";
                  env->~envYEnvironment();
              }),
              0);
}

}  // namespace VORUNDEL_TEST_FILE

// The level environment object: loading world, sky, objects and fog in
// order, the per-frame update and draw, and its messages.
#include "env/envYEnvironment.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "eng/engUtil.h"
#include "env/envYCollide.h"
#include "env/envLighter.h"
#include "env/envYDraw.h"
#include "env/envYVu1.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysProfiler.h"
#include "tSystem/sysStatus.h"
#include "tex/texQV2Image2.h"
#include "vu/vuMan.h"


namespace {

enum : u32 { kGsFogcol = 0x3D, kGsAlpha1 = 0x42, kGsTexflush = 0x3F, kEnvSkyModule = 0x1235 };

u32 addrOf(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

// The callback is optional, so a load record without one skips the report.
void progress(const envYLoadInfo* info, int value) {
    if (info->progress) info->progress(value);
}

// Measures how far the grab buffer has advanced from its base. Load takes this before and after
// its work and stores the difference in grabMemUsage; with no buffer both readings are 0.
u32 usedBytes(memGrabAndHoldBuffer* arena) {
    return arena ? static_cast<u32>(arena->current - arena->base) : 0;
}

}  // namespace

// Leaves the object with no level: the pointers stay null until Load fills them, and both saved
// values start at -1, which ENV_MSG_RESTORE reads as nothing to restore.
envYEnvironment::envYEnvironment() : envBase(ENV_TYPE_Y) {
    skyLoaded = skyEnabled = 0;
    collide = nullptr;
    objectManager = nullptr;
    fog = envYFogInfo{120.0f, 130.0f, 0, 0, 0, 0};
    previousCamera = Point4d(0, 0, 0, 1);
    previousCameraTaken = 0;
    systemTriggers = 1;
    fogChanger = nullptr;
    focal = focalTarget = 400.0f;
    focalStart = focalElapsed = focalDuration = 0.0f;
    userTriggerCallback = nullptr;
    grabMemUsage = 0;
    cameraTextureLoads = 1;
    savedTextureSet = savedSkyLayerShift = -1;
    std::memset(uploads, 0, sizeof uploads);
    currentUploads = 0;
    numUploads = 0;
}

// The three helpers were built with placement new in memory from envAllocate, so their destructors
// are called directly and the storage is not deleted here. The base class pointers are cleared
// along with the objects they named, so that they do not dangle.
envYEnvironment::~envYEnvironment() {
    if (fogChanger) fogChanger->~envFogChanger();
    if (collide) {
        static_cast<envYCollide*>(collide)->~envYCollide();
        envBase::pTheCollideBase = nullptr;
    }
    if (objectManager) {
        objectManager->~envObjectManager();
        envBase::pTheObjectManager = nullptr;
    }
}

void envYEnvironment::PreInitialize() {
    vuManager::manager.RegisterModule(0x1234, "envy", envYMicroImage(ENV_VU_WORLD));
    vuManager::manager.RegisterModule(kEnvSkyModule, "envysky", envYMicroImage(ENV_VU_SKY));
    envYCollide::RegisterMicroprograms();
    envYDrawPreInitialize();
    // FOGCOL takes red in the low byte, then green, then blue, so this is red 10, green 10, blue
    // 30.
    engSendGsRegister(kGsFogcol, 10 | (10u << 8) | (30u << 16));
    // In the GS ALPHA layout 0x44 selects (source - destination) * source alpha + destination, the
    // ordinary alpha blend.
    engSendGsRegister(kGsAlpha1, 0x44);
}

// Works in dependency order: world geometry first, because the collider and the texture sets are
// taken from it, then the world object file, whose first marker may choose the texture set. Fog
// and focal length are settled last. The start and stop calls for the system temp buffer bracket
// the loading, so an early return added between them would skip the stop.
int envYEnvironment::Load(void* loadRecord) {
    const envYLoadInfo* info = static_cast<const envYLoadInfo*>(loadRecord);
    memGrabAndHoldBuffer* arena = envBase::pCurrentGrabBuffer;
    const u32 before = usedBytes(arena);
    texAlignedImage2::StartUsingSystemTempBuffer();
    savedSkyLayerShift = info->state.skyLayerShift;
    world.SetSky(false);
    world.LoadGeometry(info->worldFile);
    world.SetFogInfo(&fog);
    progress(info, 0);

    // Starts from the constructor's fog. It is initialised again near the end of Load, once the
    // level's own fog is known.
    fogChanger = new (envAllocate(sizeof(envFogChanger))) envFogChanger();
    fogChanger->Init(fog);

    if (info->skyFile) {
        sky.SetSky(true);
        sky.LoadGeometry(info->skyFile);
        skyLoaded = skyEnabled = 1;
        sky.SetAlwaysVisible(true);
        // The mask has a single bit, so a shift of 3 gives 8. The & 31 keeps the shift count
        // within the width of the word.
        sky.SetDefaultLayerMask(1u << (info->state.skyLayerShift & 31));
    }
    progress(info, 0);
    // A world without collide data gets no collider; collide then stays null and
    // HandleSystemTriggers returns at once.
    if (world.GetCollideData()) {
        envYCollide* collider = new (envAllocate(sizeof(envYCollide))) envYCollide();
        collider->Init(&world, world.GetCollideData(), static_cast<unsigned char>(world.GetCollideDataVersion()),
                       world.GetTriggerData(), static_cast<unsigned char>(world.GetTriggerDataVersion()));
        collide = collider;
        envBase::pTheCollideBase = collider;
    }
    progress(info, 0);
    if (info->state.textureSet >= 0) world.LoadTextureSet(info->state.textureSet, true);
    progress(info, 0);
    if (info->worldObjectFile) {
        objectManager = new (envAllocate(sizeof(envObjectManager))) envObjectManager();
        objectManager->Init(info->worldObjectFile, info->skyObjectFile);
        envBase::pTheObjectManager = objectManager;
        const envObjectData& d = objectManager->world;
        // With no set named in the load record, the first marker picks it if its kind is 0 or 1. A
        // marker value of 0 counts as 1, so with three sets it loads set 1, while with a single
        // set the range test fails and nothing is loaded.
        if (info->state.textureSet < 0 && d.numMarkers > 0 && d.markers[0].kind <= 1) {
            const int set = d.markers[0].textureSet ? d.markers[0].textureSet : 1;
            if (set < world.GetNumTextureSets()) world.LoadTextureSet(set, true);
        }
    }
    progress(info, 0);
    if (envWindManager::pWindManager) envWindManager::pWindManager->Init();
    texAlignedImage2::StopUsingSystemTempBuffer();
    EnvironmentLighter::lighter.Init();

    // A focal length of 0 in the record means not given and becomes 400, the constructor's value.
    // Zeroing the duration also cancels a change in progress.
    focal = focalTarget = info->state.focalLength != 0.0f ? info->state.focalLength : 400.0f;
    focalElapsed = focalDuration = 0.0f;

    // Puts an END tag with no data at the head of both lists, so each is a valid, empty chain
    // before the first Update writes to it.
    for (int i = 0; i < 2; i++) uploads[i][0] = u128{static_cast<u64>(PLT_DMA_END) << 28, 0};
    numUploads = 0;

    fog = info->state.fog;
    // Both distances at zero means the record gives no fog; the whole block, colour included, is
    // replaced by the constructor's defaults.
    if (fog.nearDist == 0.0f && fog.farDist == 0.0f) fog = envYFogInfo{120.0f, 130.0f, 0, 0, 0, 0};
    // Update copies the changer's current fog over this object's fog, so without this second Init
    // the level's fog would be lost on the first frame.
    fogChanger->Init(fog);

    // Read after all texture loading above, so that ENV_MSG_RESTORE returns to the set the level
    // really started with.
    savedTextureSet = static_cast<s16>(world.GetActiveTextureSet());
    grabMemUsage = usedBytes(arena) - before;
    progress(info, world.GetActiveTextureSet());
    return 1;
}

// Gathers the models' texture upload tags into one list for Draw to send, then runs the camera
// triggers, fog and focal length. Triggers go first so that a fog or focal change they start
// already advances in this frame.
void envYEnvironment::Update() {
    numUploads = 0;
    if (envWindManager::pWindManager) envWindManager::pWindManager->Update();
    if (skyLoaded) sky.Update();
    world.Update();
    // This is the list Draw did not send last, so the DMA controller can still be reading the
    // other one while this is filled.
    u128* list = uploads[currentUploads];
    for (envYModel* m : {&sky, &world}) {
        for (s32 i = 0; i < m->numUploads; i++) {
            if (numUploads > kMaxUploadEntries)
                sysStatus::Error("envYEnvironment::Update-too many animated material tags\n");
            list[numUploads++] = m->uploadTags[i];
        }
        // The tags now live in the merged list; leaving the count would append them again next
        // frame.
        m->numUploads = 0;
    }
    if (numUploads > kMaxUploadEntries) sysStatus::Error("envYEnvironment::Update-too many animated material tags\n");
    // Closes the chain with an END tag carrying the two quadwords after it: a GIF tag for one
    // address-and-data write, and that write, to TEXFLUSH. The GS then drops cached texels before
    // drawing with the new ones. These three quadwords are not added to numUploads, so Draw's test
    // for more than zero sees real uploads only.
    list[numUploads] = u128{static_cast<u64>(PLT_DMA_END) << 28 | 2, 0};
    list[numUploads + 1] = u128{1 | (1ull << 15) | (1ull << 60), 0xE};
    list[numUploads + 2] = u128{0, kGsTexflush};
    if (systemTriggers) HandleSystemTriggers();
    if (fogChanger) {
        fogChanger->Update();
        fog = fogChanger->GetCurrent();
    }
    if (tRenderEnv* env = tRenderEnv::pTheRenderEnv)
        if (env->camera) {
            // Stored after the triggers have run, since they need last frame's position as the
            // start of their segment. Without a camera the old position is kept.
            previousCamera = env->camera->position;
            previousCameraTaken = 1;
        }
    UpdateFocalLength();
}

void envYEnvironment::Draw(tRenderEnv* renderEnv) {
    statistics = envStatistics{};
    if (numUploads > 0) {
        // The DMA controller reads main memory, not the data cache, so the list must be written
        // back before the transfer starts. The loop below then waits for the previous transfer on
        // this channel, whose registers must not be changed while it runs.
        FlushCache(0);
        while (pltRead32(D2_CHCR) & kDmaChcrStr) pltSpinWait();
        // With a zero count the channel has no leftover data to send and begins by fetching the
        // tag at TADR; chain mode then follows the tags to the END tag.
        pltWrite32(D2_QWC, 0);
        pltWrite32(D2_TADR, addrOf(uploads[currentUploads]));
        pltWrite32(D2_CHCR, 0x104 | kDmaChcrStr);
        // Hands the other list to the next Update while this one is being read. Clearing the count
        // keeps a second Draw without an Update from sending anything again.
        currentUploads ^= 1;
        numUploads = 0;
    }
    // Rewound once, before both models, because appends go at the current offset: a reset between
    // sky and world would let the world overwrite the sky's tags.
    numDmaTagBytes = 0;
    numCardDmaTags = 0;
    auto add = [this](const envYModel& m) {
        const envStatistics& s = m.GetDrawStatistics();
        statistics.totalVertices += s.totalVertices;
        statistics.totalTriangles += s.totalTriangles;
        statistics.transformedVertices += s.transformedVertices;
        statistics.transformedTriangles += s.transformedTriangles;
    };
    if (skyLoaded && skyEnabled) {
        vuManager::manager.InvalidateCurrentModules();
        // The sky's program comes with its code tag at the head of its chain.
        sky.Draw(renderEnv);
        add(sky);
    }
    world.Draw(renderEnv);
    FlushCache(0);
    world.DrawCollideInfo();
    world.DrawNormalInfo();
    add(world);
}

// Queues the world's transparent chain only; the sky is not asked for one. The cache is written
// back first so that DMA sees the finished tags, and a null chain queues nothing.
void envYEnvironment::DrawTransparent() {
    FlushCache(0);
    if (u128* chain = world.GetFirstTransparentTag())
        dmaManager::manager.AddChainToQueue(PLT_DMA_VIF1, addrOf(chain), StartTransparentDraw, EndTransparentDraw);
}

// A zero duration means no change is running. Otherwise it interpolates linearly: from 400 to 500
// over 2 seconds, 0.5 seconds in gives 400 + 0.25 * 100 = 425. The last step assigns the target
// itself, so no rounding error or overshoot remains.
void envYEnvironment::UpdateFocalLength() {
    if (focalDuration <= 0.0f) return;
    focalElapsed += engGetFrameTime();
    if (focalElapsed >= focalDuration) {
        focal = focalTarget;
        focalElapsed = focalDuration = 0.0f;
    } else {
        focal = focalStart + (focalElapsed / focalDuration) * (focalTarget - focalStart);
    }
}

// Limits the segment tested after a camera jump, so that triggers far behind the camera are not
// hit. If any axis moved more than 10, the start becomes a point 5 units behind the current
// position: from x = 0 to x = 20, k is 0.25 and the start is x = 15. The test is per axis, so a
// move of 9 on all three, about 15.6 long, still uses the full segment. The division cannot be by
// zero, as one axis exceeds 10 there.
Point4d envYEnvironment::TriggerSegmentStart(const Point4d& previous, const Point4d& current) {
    const f32 dx = current.x - previous.x, dy = current.y - previous.y, dz = current.z - previous.z;
    if (std::fabs(dx) <= 10.0f && std::fabs(dy) <= 10.0f && std::fabs(dz) <= 10.0f) return previous;
    const f32 length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const f32 k = 5.0f / length;
    return Point4d(current.x - dx * k, current.y - dy * k, current.z - dz * k, 1.0f);
}

void envYEnvironment::HandleSystemTriggers() {
    tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    // On the first frame there is no previous position to form a segment, so nothing is tested
    // until Update has stored one.
    if (!collide || !previousCameraTaken || !env || !env->camera) return;
    const Point4d current = env->camera->position;
    previousCamera = TriggerSegmentStart(previousCamera, current);
    // The level environment's collider is always the level collider (see Init).
    const Vector4d from(previousCamera.x, previousCamera.y, previousCamera.z, 1.0f);
    const Vector4d to(current.x, current.y, current.z, 1.0f);
    static_cast<envYCollide*>(collide)->GetTriggerManager()->TestTriggers(&from, &to, SystemTriggerCallback, 0,
                                                                          0xFFFFFFFFu, true);
}

bool envYEnvironment::SystemTriggerCallback(envTriggerHitInfo* hit, unsigned int userData) {
    // HandleSystemTriggers passes 0 as user data, so a hit with another value does not come from
    // the camera test and is left alone.
    if (userData || !hit || !hit->trigger) return true;
    envBase* base = envBase::pTheEnvironmentBase;
    // The type is checked before the cast because the current environment may be of another kind;
    // env is then null and neither the action nor the user callback runs.
    envYEnvironment* env = base && base->GetType() == ENV_TYPE_Y ? static_cast<envYEnvironment*>(base) : nullptr;
    if (hit->entering && env) {
        u32 kind, a, b, c;
        const u8* record = reinterpret_cast<const u8*>(hit->trigger);
        // The action number is at byte 4 of the trigger record and its three arguments at 8, 12
        // and 16. Copying them out avoids relying on the record's alignment.
        std::memcpy(&kind, record + 4, 4);
        std::memcpy(&a, record + 8, 4);
        std::memcpy(&b, record + 12, 4);
        std::memcpy(&c, record + 16, 4);
        switch (kind) {
        case 1:
            if (env->cameraTextureLoads) env->Message(ENV_MSG_LOAD_TEXTURE_SET, static_cast<int>(a));
            break;
        case 2: {
            // The fog keeps its colour and enabled byte; only the distances move.
            envYFogRequest request{env->fog, static_cast<s32>(c)};
            request.fog.nearDist = static_cast<f32>(a);
            request.fog.farDist = static_cast<f32>(b);
            env->Message(ENV_MSG_CHANGE_FOG, static_cast<int>(reinterpret_cast<intptr_t>(&request)));
            break;
        }
        case 3: {
            // The arguments are whole numbers: the target focal length and the frame count. With
            // 500 and 120 the change takes 2 seconds.
            envYFocalRequest request{static_cast<f32>(a), static_cast<s32>(b)};
            env->Message(ENV_MSG_CHANGE_FOCAL, static_cast<int>(reinterpret_cast<intptr_t>(&request)));
            break;
        }
        case 4: {
            envYLodInfo lod;
            env->Message(ENV_MSG_GET_SKY_LOD, static_cast<int>(reinterpret_cast<intptr_t>(&lod)));
            // Only the mask is replaced in the block just read. An argument of 33 wraps to bit 1.
            lod.mask = 1u << (a & 31);
            env->Message(ENV_MSG_SET_SKY_LOD, static_cast<int>(reinterpret_cast<intptr_t>(&lod)));
            break;
        }
        default:
            break;
        }
    }
    // Outside the entering test, so the user callback also hears of hits that are not entries, and
    // of trigger kinds not handled above.
    if (env && env->userTriggerCallback) env->userTriggerCallback(hit, userData);
    return true;
}

// The parameter is either a plain number or an address squeezed into an int, depending on the
// message, so it relies on addresses that fit in 32 bits. Ids not listed go to the base class.
int envYEnvironment::Message(int id, int param) {
    void* p = reinterpret_cast<void*>(static_cast<intptr_t>(param));
    switch (id) {
    case ENV_MSG_RESTORE:
        if (savedTextureSet != -1) world.LoadTextureSet(savedTextureSet, true);
        if (savedSkyLayerShift != -1) sky.SetDefaultLayerMask(1u << (savedSkyLayerShift & 31));
        return 0;
    case ENV_MSG_DRAW_GRID: world.SetDrawGrid(param != 0); return 0;
    case ENV_MSG_SET_FOG:
        if (p) {
            fog = *static_cast<const envYFogInfo*>(p);
            // The changer must be given the new fog too, or the next Update would put its own
            // value back.
            if (fogChanger) fogChanger->Init(fog);
        }
        return 0;
    case ENV_MSG_CHANGE_FOG:
        if (p && fogChanger) {
            const envYFogRequest* r = static_cast<const envYFogRequest*>(p);
            fogChanger->Start(r->fog, r->frames);
        }
        return 0;
    case ENV_MSG_GET_FOG:
        if (p && fogChanger) *static_cast<envYFogInfo*>(p) = fogChanger->GetCurrent();
        return 0;
    case ENV_MSG_GET_LIGHT0:
        // The caller's buffer must hold at least 64 bytes.
        if (p) std::memcpy(p, world.GetLight0Data(), 64);
        return 0;
    // This and the next message differ only in the last argument. Camera triggers come through
    // here with false, while Load and ENV_MSG_RESTORE pass true.
    case ENV_MSG_LOAD_TEXTURE_SET: world.LoadTextureSet(param, false); return 0;
    case ENV_MSG_LOAD_TEXTURE_SET_WAIT: world.LoadTextureSet(param, true); return 0;
    case ENV_MSG_GET_TEXTURE_SET: return world.GetActiveTextureSet();
    case ENV_MSG_GET_NUM_TEXTURE_SETS: return world.GetNumTextureSets();
    case ENV_MSG_DRAW_COLLIDE: world.SetDrawCollideInfo(param != 0); return 0;
    case ENV_MSG_DRAW_NORMALS: world.SetDrawNormalInfo(param != 0); return 0;
    case ENV_MSG_SET_LOD: world.SetLodInfo(static_cast<const envYLodInfo*>(p)); return 0;
    case ENV_MSG_GET_LOD: world.GetLodInfo(static_cast<envYLodInfo*>(p)); return 0;
    case ENV_MSG_DRAW_INVISIBLE: world.SetDrawInvisible(param != 0); return 0;
    case ENV_MSG_CHANGE_FOCAL:
        if (p) {
            const envYFocalRequest* r = static_cast<const envYFocalRequest*>(p);
            // Starts from the value in use, so a request made during another change carries on
            // without a jump.
            focalStart = focal;
            focalTarget = r->target;
            focalElapsed = 0.0f;
            // Frames are counted at 60 per second, which turns 90 frames into 1.5 seconds.
            focalDuration = static_cast<f32>(r->frames) / 60.0f;
        }
        return 0;
    case ENV_MSG_GET_FOCAL:
        if (p) *static_cast<f32*>(p) = focal;
        return 0;
    case ENV_MSG_GET_FOCAL_TARGET:
        if (p) *static_cast<f32*>(p) = focalTarget;
        return 0;
    case ENV_MSG_SET_FOCAL:
        if (p) {
            focal = focalTarget = *static_cast<const f32*>(p);
            focalElapsed = focalDuration = 0.0f;
        }
        return 0;
    case ENV_MSG_GET_SKY_LOD: sky.GetLodInfo(static_cast<envYLodInfo*>(p)); return 1;
    case ENV_MSG_SET_SKY_LOD:
        if (p) sky.SetDefaultLayerMask(static_cast<const envYLodInfo*>(p)->mask);
        return 1;
    case ENV_MSG_GET_WATER: world.GetMovingWaterInfo(0, static_cast<envYMovingWaterInfo*>(p)); return 1;
    case ENV_MSG_SET_WATER: world.SetMovingWaterInfo(0, static_cast<const envYMovingWaterInfo*>(p)); return 1;
    case ENV_MSG_WATER_HEIGHT: return world.GetMovingWaterHeight(0, static_cast<Point4d*>(p));
    case ENV_MSG_SET_STATE:
        if (p) {
            const envYState* s = static_cast<const envYState*>(p);
            if (s->textureSet >= 0) world.LoadTextureSet(s->textureSet, true);
            sky.SetDefaultLayerMask(1u << (s->skyLayerShift & 31));
            focal = focalTarget = s->focalLength;
            focalElapsed = focalDuration = 0.0f;
            fog = s->fog;
        }
        return 1;
    case ENV_MSG_GET_STATE:
        if (p) {
            envYState* s = static_cast<envYState*>(p);
            std::memset(s, 0, sizeof *s);
            s->textureSet = static_cast<s8>(world.GetActiveTextureSet());
            s->skyLayerShift =
                static_cast<s8>(std::floor(std::log2(static_cast<f32>(sky.GetDefaultLayerMask()) + 0.0001f)));
            // Saves the target, not the current value, so a state taken during a change records
            // where it will end.
            s->focalLength = focalTarget;
            s->fog = fog;
        }
        return 1;
    case ENV_MSG_SET_TRIGGER_CALLBACK:
        // The parameter is the address of a callback variable, not the function itself; null
        // removes the callback.
        userTriggerCallback = p ? *static_cast<envTriggerCallback*>(p) : nullptr;
        return 0;
    case ENV_MSG_GET_TRIGGER_CALLBACK:
        if (p) *static_cast<envTriggerCallback*>(p) = userTriggerCallback;
        return 0;
    case ENV_MSG_ENABLE_SKY: skyEnabled = param != 0; return 1;
    case ENV_MSG_RESET_OBJECTS:
        if (objectManager) objectManager->ResetLevelObjectPositions();
        return 1;
    case ENV_MSG_TRIGGER_MOVING_OBJECT:
        world.TriggerMovingObject(static_cast<const envYTriggerMOMessageData*>(p));
        return 1;
    default: return envBase::Message(id, param);
    }
}

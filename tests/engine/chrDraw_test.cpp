// Character drawing beyond the batch itself, on characters written by the
// fixture writer: the work deferred to the frame start (destroyed
// characters, mesh changes), the moving vertices (boot fur) and their
// packets, the shadow packets, fog, and the batch chain as written.
#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "char/chrHier.h"
#include "char/chrMem.h"
#include "char/chrRecycler.h"
#include "char/engObj3D.h"
#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "engine_fixture.h"
#include "fixtures/at_writer.h"
#include "fixtures/chr_writer.h"
#include "fixtures/demo_character.h"
#include "fixtures/demo_models.h"
#include "host/gs.h"
#include "tSystem/sysDisplayEnv.h"
#include "plt/kernel.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/resManager.h"
#include "texManager/texQV2Image.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using fixtures::ChrFile;
using fixtures::ChrFurVertex;
using fixtures::ChrHier;
using Files = std::vector<std::pair<std::string, std::vector<u8>>>;

// How a run ended: engtest::run's return code, 0 when it ran through, and the terminal text
// captured meanwhile, where the tests look for the message of a stop.
struct Outcome {
    int rc;
    std::string text;
};

// Three joints in a line (ids 1, 2, 3), one looping animation.
ChrHier line() { return fixtures::chrJointLine(); }

// A strip of four vertices, two above and two below. Its size is also the loop count by which a
// test picks the moving skins' strips out of the GIF log.
const std::vector<std::array<float, 3>> kFringe = {{0, 1, 0.2f}, {0.1f, 1, 0.2f}, {0, 0.8f, 0.2f}, {0.1f, 0.8f, 0.2f}};

// The line with two moving skins on joint 3 (the first with a second layer)
// and the given fur.
ChrHier furry(const std::vector<ChrFurVertex>& fur) {
    // The line brings one skin of its own, so the moving skins become skins 1 and 2, and the hier
    // has three. There is one vertex group entry for each skin, all empty here.
    ChrHier h = line();
    h.skins.push_back(fixtures::chrMovingSkin(kFringe, 2, 0xFFFF, true));
    h.skins.push_back(fixtures::chrMovingSkin(kFringe, 2, 0xFFFF, false));
    h.vertexGroups = {{}, {}, {}};
    h.specialVertices = fixtures::chrBootFur(fur);
    return h;
}

// Two hiers of the same content give a character with a second piece, which some tests detach or
// watch while the first is left alone.
ChrFile single(ChrHier h, int hiers = 1) {
    ChrFile f;
    for (int i = 0; i < hiers; i++) f.hiers.push_back(h);
    return f;
}

// One record that moves vertex 2 of skin 1 and vertex 2 of skin 2 together, as where two skins
// meet. 0xFFFF marks an unused reference. The reach of 0.1 and the damping of 0.5 are the numbers
// the pull-back test computes with.
ChrFurVertex shared() {
    ChrFurVertex v;
    v.skins = {1, 2, 0xFFFF, 0xFFFF};
    v.vertices = {2, 2, 0, 0};
    v.stiffness = 2.0f;
    v.maxDistance = 0.1f;
    v.damping = 0.5f;
    return v;
}

void mount(const Files& files) {
    filetest::mountDisc(filetest::scratch("chrdraw"), {}, files);
    engtest::discMounted() = true;
}

// The engine started with a resource table and, when named, the character
// built; the deferred work's guard is restored whatever the run left.
Outcome onCharacter(const Files& given, std::function<void(EngObj3D&)> fn, const char* name = "chr\\fig.nim") {
    // Every character object needs the default reflection map on the disc.
    Files files = given;
    // Added just when the test brings no map of its own. The names are compared exactly, so a test
    // must give it in upper case.
    if (std::none_of(files.begin(), files.end(), [](const auto& f) { return f.first == "CHARACTERS\\REFMAP.AT"; }))
        files.push_back({"CHARACTERS\\REFMAP.AT", fixtures::demoReflectionMap()});
    mount(files);
    systest::TerminalCapture capture;
    // Cleared first so that a manager left by an earlier run is not taken for this one's; the
    // table of 64 is then made unless engCreate has already set one up.
    resManager::pTheManager = nullptr;
    const int rc = engtest::run(
        [&] {
            engCreate(engtest::gameSettings());
            if (!resManager::pTheManager) resCreate(64);
            static tCamera camera;
            // The camera is static and outlives the run, so it is reset by assignment: its
            // initialiser would act on the first call alone.
            camera = tCamera();
            engSetDefaultCamera(&camera);
            camera.Build(0);
            tRenderEnv::pTheRenderEnv->SetCamera(&camera);
            EngObj3D obj;
            // Without a name the object stays unloaded, which serves the tests that need the
            // engine but no character.
            if (name) obj.init(const_cast<char*>(name), 2);
            fn(obj);
            // Some tests have already destroyed the object in fn, so a second destroy must do no
            // harm. It comes before resDestroy, while the resource table still exists.
            obj.destroy();
            resDestroy();
        },
        [] { Hier::allowDelete = 1; });
    // A run that stops inside fn never reaches the destroys above. The manager, the temporary
    // buffer's lock and the image list are therefore reset here in either case, or the next run
    // would start with pointers into a dead engine.
    resManager::pTheManager = nullptr;
    memUnlockTempBuffer();
    for (texQV2Image*& image : texQV2Image::s_qv2_image_list) image = nullptr;
    texQV2Image::s_image_count = 0;
    return Outcome{rc, capture.text()};
}

bool says(const Outcome& r, const std::string& what) { return r.text.find(what) != std::string::npos; }

// Copied out rather than read through a float pointer, so p needs no alignment: packed positions
// lie 12 bytes apart.
Vector3d at(const u8* p) {
    float f[3];
    std::memcpy(f, p, 12);
    return Vector3d(f[0], f[1], f[2]);
}
// Where the vertex stands now, in the packet the hardware will read: one quadword of header, then
// 12 bytes a vertex, so vertex 2 begins at byte 40.
Vector3d moved(const Skin& s, u32 v) { return at(s.movingPacket + 16 + 12 * v); }
// Where the vertex stands in the skin's own data. The difference from moved() is how far the fur
// has been dragged.
Vector3d rest(Skin& s, u32 v) { return at(reinterpret_cast<const u8*>(s.GetXyz(static_cast<int>(v)))); }

struct Tag {
    u32 id, qwc, address;
};
// Splits a DMA tag: the quadword count in bits 0 to 15, the id in bits 28 to 30 and the address in
// the upper word. The ids met below are 1 CNT, 3 REF, 5 CALL, 6 RET and 7 END; 0x30000006 is thus
// a REF of six quadwords.
Tag tagOf(const u128& q) {
    return Tag{static_cast<u32>((q.lo >> 28) & 7), static_cast<u32>(q.lo & 0xFFFF), static_cast<u32>(q.lo >> 32)};
}
// Tags hold 32-bit addresses. The shadow test turns one back into a pointer, so the memory the
// packets point into must lie in the low 4 GB.
u32 addr(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

struct ChrDraw : ::testing::Test {
    // The tests mount discs of their own; this puts the engine tests' disc back for whatever runs
    // next in the same process.
    void TearDown() override { engtest::mountDisc(); }
};

// ---- deferred frees and mesh changes ---------------------------------------------------------

TEST_F(ChrDraw, DestroyingWithAPendingMeshChangeNeverRebuildsIt) {
    const Files files = {{"CHR\\FIG.NIM", fixtures::writeChr(single(line(), 2)).bytes},
                         {"CHR\\ONE.NIM", fixtures::writeChr(single(line(), 1)).bytes}};
    const Outcome r = onCharacter(files, [](EngObj3D& obj) {
        // Taken while the character is loaded, so a rise of one later shows that its buffer came
        // back.
        const u32 free = chrGetNumFreeBuffers(7168);
        // Rebuilt, the one-hier file would stop the game: it has too few hiers.
        obj.changeMesh("chr\\one.nim", false);
        EXPECT_EQ(obj.meshChangePending, 1u);
        EXPECT_EQ(EngObj3D::meshChangeBuffer.count, 1u);
        // Destroying does two things at once: it withdraws the waiting mesh change and hands the
        // hiers to the recycler. Were the change left in its buffer, the frame start would rebuild
        // an object that has no hiers.
        obj.destroy();
        EXPECT_EQ(EngObj3D::meshChangeBuffer.count, 0u);
        EXPECT_EQ(EngObj3D::recycler.count, 1u);
        EXPECT_EQ(obj.hierCount, 0u);
        EXPECT_EQ(obj.hiers, nullptr);
        EXPECT_EQ(chrGetNumFreeBuffers(7168), free) << "the buffers wait for the frame start";
        // The memory is given back here, not in destroy, because a chain already sent may still be
        // reading the buffers.
        EngObj3D::beginFrame();
        EXPECT_EQ(EngObj3D::recycler.count, 0u);
        EXPECT_EQ(chrGetNumFreeBuffers(7168), free + 1);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(ChrDraw, AMeshChangeWaitsForTheFrameStart) {
    const Files files = {{"CHR\\FIG.NIM", fixtures::writeChr(single(line(), 2)).bytes}};
    const Outcome r = onCharacter(files, [](EngObj3D& obj) {
        // Cleared by hand as a marker: it is still 0 after changeMesh and 1 after the frame start,
        // which shows when the rebuild happened. lowDetailMesh, by contrast, changes at once.
        obj.hiers[1].packetsDirty = 0;
        obj.changeMesh("chr\\fig.nim", true);
        EXPECT_EQ(obj.hiers[1].packetsDirty, 0u);
        EXPECT_EQ(obj.lowDetailMesh, 1u);
        // The same file read as a full mesh: the low-detail reader would refuse it.
        EngObj3D::meshChangeBuffer.lowDetail[0] = 0;
        EngObj3D::beginFrame();
        EXPECT_EQ(obj.meshChangePending, 0u);
        EXPECT_EQ(obj.hiers[1].packetsDirty, 1u);
        EXPECT_EQ(EngObj3D::meshChangeBuffer.count, 0u);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(ChrDraw, DeferredWorkLimitsAndMisuse) {
    struct Case {
        const char* what;
        std::function<void(EngObj3D&)> fn;
        const char* message;  // null: the run ends well
    };
    const Case cases[] = {
        {"64 destructions fit, the 65th stops",
         [](EngObj3D&) {
             // The address is made up and must not be followed. The run stops at the 65th Add,
             // before a frame start could try to free it.
             static Hier* fake = reinterpret_cast<Hier*>(16);
             for (int i = 0; i < 64; i++) EngObj3D::recycler.Add(fake, 0, nullptr, nullptr);
             EXPECT_EQ(EngObj3D::recycler.count, 64u);
             EngObj3D::recycler.Add(fake, 0, nullptr, nullptr);
         },
         "HierRecycler::Add-too many items (max is 64)"},
        {"the 65th mesh change stops",
         [](EngObj3D& obj) {
             // The same object is added each time, so the limit counts requests; repeats are not
             // merged.
             for (int i = 0; i < 65; i++) EngObj3D::meshChangeBuffer.Add(&obj, "chr\\fig.nim", false);
         },
         "MeshChangeBuffer::Add() - Too many items"},
        {"an unloaded character adds nothing",
         [](EngObj3D&) {
             EngObj3D never;
             never.init();
             never.destroy();
             EXPECT_EQ(EngObj3D::recycler.count, 0u);
         },
         nullptr},
        {"a frame start while a character chain runs stops",
         [](EngObj3D&) {
             // Stands in for a chain in flight. onCharacter's last step sets the flag back to 1,
             // since the stop leaves it at 0.
             Hier::allowDelete = 0;
             EngObj3D::beginFrame();
         },
         "Recycle - not allowed"},
    };
    for (const Case& c : cases) {
        // The cases need no character, so the disc holds just the reflection map and obj stays
        // unloaded.
        const Outcome r = onCharacter({}, c.fn, nullptr);
        if (!c.message) {
            EXPECT_EQ(r.rc, 0) << c.what << r.text;
            continue;
        }
        EXPECT_NE(r.rc, 0) << c.what;
        EXPECT_TRUE(says(r, c.message)) << c.what << ": " << r.text;
    }
}

// ---- moving vertices --------------------------------------------------------------------------

Files furFiles(const std::vector<ChrFurVertex>& fur) {
    return {{"CHR\\FIG.NIM", fixtures::writeChr(single(furry(fur))).bytes}};
}

TEST_F(ChrDraw, FurRestsAtTheFirstUpdateAndWhileStill) {
    ChrFurVertex none = shared();
    // A record whose four references are all unused; the updates must pass over it without
    // touching a skin.
    none.skins = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    const Outcome r = onCharacter(furFiles({shared(), none}), [](EngObj3D& obj) {
        Hier& h = obj.hiers[0];
        ASSERT_EQ(h.specials.furCount, 2u);
        ASSERT_NE(h.skins[1].movingPacket, nullptr);
        // Disturb the packets: the first update must put the vertex back.
        const Vector3d away(5, 5, 5);
        h.skins[1].MoveVertexTo(2, &away);
        h.skins[2].MoveVertexTo(2, &away);
        Matrix world = Matrix::Identity();
        // The hier stands 3 units along z and stays there. Neither this place nor the joint's
        // offset may drag the fur, as there is no earlier frame to measure a motion against.
        world.m[3][2] = 3.0f;
        h.joints[2].world.m[3][0] = 7.0f;  // joint motion before the first update does not count
        // The first pass puts the disturbed vertices back, and the next two show that they stay.
        // The comparisons are exact, so even a rounding drift from frame to frame would fail.
        for (int frame = 0; frame < 3; frame++) {
            h.specials.Update(world, false);
            for (u32 s : {1u, 2u}) {
                const Vector3d p = moved(h.skins[s], 2), q = rest(h.skins[s], 2);
                EXPECT_EQ(p.x, q.x) << "frame " << frame << " skin " << s;
                EXPECT_EQ(p.y, q.y);
                EXPECT_EQ(p.z, q.z);
            }
            EXPECT_EQ(h.specials.states[0].velocity[0], 0.0f);
        }
        // The record with no reference keeps its cleared state and writes nowhere.
        EXPECT_EQ(h.specials.states[1].rest[1], 0.0f);
        EXPECT_EQ(moved(h.skins[1], 3).y, rest(h.skins[1], 3).y);
        // Joint indexes count from 0, so 2 is the joint with id 3.
        EXPECT_EQ(h.specials.states[0].joint, 2u) << "the joint of the heaviest weight, through the group";
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

// Near the camera (within 2.0, summing the axes) the hier's update brings the
// fur's drag into the carrying joint's own frame through the inverse of its
// skinning matrix; farther away through the hier's rotation alone. With the
// joint turned a quarter about y the two drag the vertex along different axes.
TEST_F(ChrDraw, FurNearTheCameraIsDraggedInItsJointsFrame) {
    // The object goes from x = 0 to x = 0.2. From the near eye the summed distance is 1.5, then
    // 0.3 + 0.5 + 0.5 = 1.3, under 2.0 both times; from the far eye it stays near 60.
    struct Case {
        const char* what;
        Point4d eye;
        bool alongZ;
    } cases[] = {{"near", Point4d(0.5f, 0.5f, 0.5f, 1), true}, {"far", Point4d(20, 20, 20, 1), false}};
    for (const Case& c : cases) {
        Vector3d offset;
        const Outcome r = onCharacter(furFiles({shared()}), [&](EngObj3D& obj) {
            static tCamera camera;
            camera = tCamera();
            camera.position = c.eye;
            camera.target = Point4d(0, 0, 5, 1);
            camera.Build(0);
            tRenderEnv::pTheRenderEnv->SetCamera(&camera);
            Hier& h = obj.hiers[0];
            h.joints[2].SetExtraRotation(0.0f, 1.5707964f, 0.0f, true);
            obj.setPosition(0.0f, 0.0f, 0.0f);
            // The first update lays the fur at rest and records where it is; the second sees the
            // move of 0.2 and drags it. With a single update the offset would be zero.
            obj.update(true);
            obj.setPosition(0.2f, 0.0f, 0.0f);
            obj.update(true);
            offset = moved(h.skins[1], 2) - rest(h.skins[1], 2);
        });
        EXPECT_EQ(r.rc, 0) << c.what << r.text;
        EXPECT_GT(offset.Length(), 0.0f) << c.what << ": the move drags the fur";
        // The move is along x. Seen from the joint, turned a quarter about y, it lies along z, so
        // the larger component of the offset tells which of the two ways was taken.
        EXPECT_EQ(std::fabs(offset.z) > std::fabs(offset.x), c.alongZ)
            << c.what << ": offset " << offset.x << ", " << offset.y << ", " << offset.z;
    }
}

TEST_F(ChrDraw, FurIsPulledBackOntoItsReachAndSharedVerticesMatch) {
    const Outcome r = onCharacter(furFiles({shared()}), [](EngObj3D& obj) {
        Hier& h = obj.hiers[0];
        const Matrix world = Matrix::Identity();
        // This update takes the joint's place as the starting point; without it the jump below
        // would count as motion before the first update and be ignored.
        h.specials.Update(world, false);
        // The carrying joint jumps 2 units along x: far past the reach of 0.1.
        h.joints[2].world.m[3][0] += 2.0f;
        const Vector3d before = moved(h.skins[1], 2);
        h.specials.Update(world, false);
        const Vector3d p = moved(h.skins[1], 2), q = rest(h.skins[1], 2);
        // Without the limit a jump of 2 units would leave the vertex far behind. It is brought
        // back to 0.1 from its rest position, the record's maxDistance.
        EXPECT_NEAR((p - q).Length(), 0.1f, 1e-6f) << "on the sphere of the reach";
        EXPECT_LT(p.x, q.x) << "dragged against the motion";
        const float* v = h.specials.states[0].velocity;
        // Velocity comes from the step really made after the clamp, times the frame rate and the
        // damping: a step of -0.1 along x would give about -0.1 x 60 x 0.5 = -3. Taking the step
        // before the clamp would store far more speed than the vertex had.
        EXPECT_FLOAT_EQ(v[0], (p.x - before.x) * 59.999996f * 0.5f) << "the clamped step as velocity";
        EXPECT_FLOAT_EQ(v[1], (p.y - before.y) * 59.999996f * 0.5f);
        const Vector3d o = moved(h.skins[2], 2);
        EXPECT_EQ(std::memcmp(&p, &o, 12), 0) << "the shared vertex is written alike into both packets";
        // A restart puts it back at rest with no joint motion.
        h.KillMotion();
        h.joints[2].world.m[3][0] += 1.0f;
        h.specials.Update(world, false);
        EXPECT_EQ(h.specials.restart, 0u);
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(ChrDraw, FurRecordsAreCheckedWhenTheMeshIsBuilt) {
    struct Case {
        const char* what;
        std::function<void(ChrHier&)> change;
        const char* message;
    };
    // Makes a case out of a change to the fur record: the shared record is altered and becomes the
    // hier's one record.
    auto fur = [](std::function<void(ChrFurVertex&)> f) {
        return [f](ChrHier& h) {
            ChrFurVertex v = shared();
            f(v);
            h.specialVertices = fixtures::chrBootFur({v});
        };
    };
    // Makes a case out of one byte overwritten in a skin's raw data.
    auto byte = [](size_t skin, size_t at, u8 value) {
        return [=](ChrHier& h) { h.skins[skin][at] = value; };
    };
    // The weights of vertex 2 of skin 1 and its joint offsets in the record.
    const ChrHier plain = furry({shared()});
    // The skin's header holds 16-bit offsets, low byte first, counted from byte 32. Joint slots
    // take 4 bytes a vertex and weights 16, so vertex 2 begins 8 bytes into the first table and 32
    // into the second.
    const u32 weights = plain.skins[1][24] | (plain.skins[1][25] << 8);
    const u32 joints = plain.skins[1][22] | (plain.skins[1][23] << 8);
    // Indexes count from 0: with three skins, skin 3 is the first that is missing, and with four
    // vertices so is vertex 4. Each case breaks one thing, so the message must name just that.
    const Case cases[] = {
        {"a skin the hier lacks", fur([](ChrFurVertex& v) { v.skins[0] = 3; }), "names skin 3 of 3"},
        {"a vertex the skin lacks", fur([](ChrFurVertex& v) { v.vertices[0] = 4; }), "names vertex 4 of skin 1"},
        // (Refused with the file, before the mesh is built.)
        {"a joint slot past the group", byte(1, 32 + joints + 8, 128),
         "Skin::CheckRecord - skin 1 has a joint offset outside its joint group in chr\\fig.nim"},
        {"a group the hier lacks", byte(1, 9, 1), "uses slot 2 of joint group 1 of 1"},
        {"no weight above 0",
         [=](ChrHier& h) {
             // Clears all four float weights of vertex 2; with a single one left above 0 there
             // would still be a joint to carry it.
             for (int k = 0; k < 4; k++) std::memset(&h.skins[1][32 + weights + 32 + 4 * k], 0, 4);
         },
         "chrSpecialVertexManager::ParseBootFur-no joints influence vertex"},
        {"another behaviour",
         [](ChrHier& h) { h.specialVertices = fixtures::chrBootFur({shared()}, 0, 2); },
         "chrSpecialVertexManager::ParseChunk-unknown behavior 2"},
        {"another version",
         [](ChrHier& h) { h.specialVertices = fixtures::chrBootFur({shared()}, 1); },
         "chrSpecialVertexManager::ParseBootFur-unknown version 1"},
        {"a blood item of 34 vertices",
         [](ChrHier& h) {
             fixtures::ChrVtxItem item;
             // One entry more than the vertices: 35 entries are reported as 34 vertices, the first
             // count over the limit of 33.
             item.data.assign(35, {0, 0, 0, 0});
             h.vertexGroups[0] = {fixtures::ChrVtxEntry{10004, {item}}};
         },
         "Skin::Init3-skin 0 colours 34 vertices in one blood item (max is 33)"},
    };
    for (const Case& c : cases) {
        ChrHier h = furry({shared()});
        c.change(h);
        // The callback is empty because loading alone must stop the run.
        const Outcome r = onCharacter({{"CHR\\FIG.NIM", fixtures::writeChr(single(h)).bytes}}, [](EngObj3D&) {});
        EXPECT_NE(r.rc, 0) << c.what;
        EXPECT_TRUE(says(r, c.message)) << c.what << ": " << r.text;
    }
}

// The moving skin's part of the cached list: its packet, its positions and
// the first-layer entry; then the second layer's packet, the positions
// again and the second-layer entry.
TEST_F(ChrDraw, MovingSkinsCallTheirPositionsAndBothLayers) {
    const Outcome r = onCharacter(furFiles({shared()}), [](EngObj3D& obj) {
        Hier& h = obj.hiers[0];
        obj.setPosition(0.0f, 0.0f, 5.0f);
        obj.update(true);
        Matrix lv = Matrix::Identity(), lc = Matrix::Identity();
        engBeginFrame();
        {
            // The log has a scope of its own, and the wait for allowDelete stands inside it: the
            // chain has to finish while packets are still being recorded.
            engtest::GifLog log;
            EngObj3D::beginDraw3();
            obj.draw3(tRenderEnv::pTheRenderEnv, &lv, &lc);
            EngObj3D::endDraw3();
            while (!Hier::allowDelete) pltSpinWait();
            int strips = 0;
            for (const engtest::GifPacket& p : log.packets)
                if (p.path == host::kGifPath1 && !p.data.empty() && (p.data[0].lo & 0x7FFF) == kFringe.size()) strips++;
            EXPECT_EQ(strips, 3) << "two layers of the first moving skin, one of the second";
        }
        const u128* list = reinterpret_cast<const u128*>(h.cachedPackets);
        const Skin& s = h.skins[1];
        // Looks for the CALL of skin 1's packet; the entries after it are then checked by their
        // distance from it.
        u32 i = 0;
        while (!(tagOf(list[i]).id == 5 && tagOf(list[i]).address == addr(s.packet))) i++;
        EXPECT_EQ(tagOf(list[i + 1]).address, addr(s.movingPacket));
        EXPECT_EQ(tagOf(list[i + 2]).id, 1u);
        // The low word of the tag's upper half is a VIF code: 0x14 is MSCAL, which starts the
        // microprogram at the address given. The first layer enters at 65 and the second at 624,
        // with the positions sent again in between.
        EXPECT_EQ(static_cast<u32>(list[i + 2].hi), 0x14000000u | 65u);
        EXPECT_EQ(tagOf(list[i + 3]).address, addr(s.SecondLayer())) << "GetStrip2 finds the second layer";
        EXPECT_EQ(tagOf(list[i + 4]).address, addr(s.movingPacket));
        EXPECT_EQ(static_cast<u32>(list[i + 5].hi), 0x14000000u | 624u);
        // The two-layer skin takes 6 quadwords (packet, positions and entry, twice over) and the
        // one-layer skin takes 3; the remaining 2 are the rest of the list.
        EXPECT_EQ(h.renderPacketCount, 2u + 6u + 3u);
        engWaitD1();
        engEndFrame();
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(ChrDraw, StripLookupRefusesOtherPackets) {
    struct Case {
        const char* what;
        std::function<void(u128*)> fn;
        const char* message;
    };
    // REF, a RET block of one quadword, then whatever the case puts at 3.
    const Case cases[] = {
        {"no second layer", [](u128* p) { GetStrip2(reinterpret_cast<u8*>(p), false); }, "GetStrip2-invalid packet format"},
        {"one block only", [](u128* p) { GetStrip2(reinterpret_cast<u8*>(p), true); }, "GetStrip2-invalid packet format"},
        {"no second block", [](u128* p) { GetStrip1(reinterpret_cast<u8*>(p)); }, "GetStrip1-invalid packet format"},
        {"no fourth block", [](u128* p) { GetStrip3(reinterpret_cast<u8*>(p)); }, "GetStrip3-invalid packet format"},
    };
    for (const Case& c : cases) {
        const Outcome r = onCharacter({}, [&](EngObj3D&) {
            alignas(16) static u128 packet[8];
            std::memset(packet, 0, sizeof packet);
            // The RET carries one quadword of data, so it fills places 1 and 2 and the next tag is
            // looked for at 3. There the lookups meet a CNT and must stop instead of returning an
            // address.
            packet[0].lo = 0x30000006u;
            packet[1].lo = 0x60000001u;
            packet[3].lo = 0x10000001u;  // a CNT where a REF or RET must be
            c.fn(packet);
        }, nullptr);
        EXPECT_NE(r.rc, 0) << c.what;
        EXPECT_TRUE(says(r, c.message)) << c.what << ": " << r.text;
    }
}

// ---- shadow packets ---------------------------------------------------------------------------

TEST_F(ChrDraw, HiddenPartsTakeTheirJointsOutOfTheShadow) {
    // The expected joints stand in the order in which they are written. A joint can come up twice,
    // like 22 in the fourth case, so the list is no set and needs room for repeats. Bits 0x800 and
    // 0x1000 add nothing.
    struct Case {
        u32 hidden;
        std::vector<u32> joints;
    };
    const Case cases[] = {
        {0, {}},
        {0x1 | 0x2 | 0x4 | 0x8, {3, 2, 7, 6}},
        {0x40000 | 0x10, {2, 6, 19}},
        {0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400, {18, 14, 13, 10, 22, 23, 22}},
        {0x800 | 0x1000, {}},
    };
    const Outcome r = onCharacter({{"CHR\\FIG.NIM", fixtures::writeChr(single(line())).bytes}}, [&](EngObj3D& obj) {
        for (const Case& c : cases) {
            obj.hiers[0].hiddenParts = c.hidden;
            unsigned int out[32];
            const int n = obj.hiers[0].GetInvalidShadowJoints(out, 32);
            EXPECT_EQ(std::vector<u32>(out, out + n), c.joints) << std::hex << c.hidden;
        }
        obj.hiers[0].hiddenParts = 0x40000 | 0x10;
        // These parts give three joints, as the third case shows, so a buffer of two must stop the
        // run before anything is written past its end.
        unsigned int out[2];
        obj.hiers[0].GetInvalidShadowJoints(out, 2);
    });
    EXPECT_NE(r.rc, 0);
    EXPECT_TRUE(says(r, "GetInvalidShadowJoint buffer exceeded")) << r.text;
}

TEST_F(ChrDraw, ShadowPacketBytes) {
    const std::vector<std::vector<std::array<u32, 4>>> lists = {{{1, 2, 3, 0}, {4, 5, 6, 1}, {7, 8, 9, 2}},
                                                                {{10, 11, 12, 0}, {13, 14, 15, 1}}};
    const Files files = {{"CHR\\FIG.NIM", fixtures::writeChr(single(line())).bytes},
                         {"CHR\\FIG.GEO", fixtures::writeShadow(lists)}};
    const Outcome r = onCharacter(files, [&](EngObj3D& obj) {
        Hier& h = obj.hiers[0];
        alignas(16) static u8 chain[4096], data[4096];
        // Both sizes start above 0, because DrawShadow appends: it writes at the given offsets and
        // moves them on. The checks below therefore look at chain + 16 and data + 32.
        unsigned int chainSize = 16, dataSize = 32;
        Matrix world = Matrix::Identity();
        world.m[3][0] = 4.0f;
        h.DrawShadow(world, chain, &chainSize, data, &dataSize, 0x80402010u);
        EXPECT_EQ(chainSize, 16u) << "no geometry: nothing";
        ASSERT_EQ(obj.setHierShadowGeometry(0, "chr\\fig.geo"), 1);
        h.DrawShadow(world, chain, &chainSize, data, &dataSize, 0x80402010u);
        // Four quadwords open the chain, each of the two lists takes four and one closes it: 13
        // quadwords, or 208 bytes.
        EXPECT_EQ(chainSize, 16u + 16 * (4 + 4 * 2 + 1));
        // 96 bytes of head (joint count 16, world matrix 64, colour 16), a 64-byte matrix for each
        // of the three joints and a 32-byte tag block for each list: 96 + 192 + 64 = 352.
        EXPECT_EQ(dataSize, 32u + 96 + 64 * 3 + 32 * 2);
        const u32* d = reinterpret_cast<const u32*>(data + 32);
        EXPECT_EQ(d[0], 3u) << "joint count";
        EXPECT_EQ(reinterpret_cast<const float*>(d)[4 + 12], 4.0f) << "the world matrix";
        // The packed colour is spread over four words, low byte first.
        EXPECT_EQ(std::vector<u32>(d + 20, d + 24), (std::vector<u32>{0x10, 0x20, 0x40, 0x80})) << "the colour";
        EXPECT_EQ(std::memcmp(d + 24, h.joints[0].skin.m, 64), 0);
        const u128* c = reinterpret_cast<const u128*>(chain + 16);
        EXPECT_EQ(c[0].lo, 0x10000000u);
        EXPECT_EQ(c[0].hi, 0x0200024003000081ull) << "BASE 0x81, OFFSET 0x240";
        // One REF sends head and joint matrices together: 96 + 192 = 288 bytes, or 18 quadwords.
        // The UNPACK code below repeats that count as 0x12; the two must agree, or the VIF would
        // take the following codes for data.
        EXPECT_EQ(c[1].lo, 0x30000000u | 18u | (u64{addr(d)} << 32));
        EXPECT_EQ(c[1].hi >> 32, 0x6C128000u);
        EXPECT_EQ(c[2].hi, 0x140000F1u);
        EXPECT_EQ(c[3].hi, 0x11000000u);
        // The lists: BASE alternating, the tag, the vertices from the file, MSCNT.
        const u128* tag = reinterpret_cast<const u128*>(data + 32 + 96 + 64 * 3);
        // Three loops for the three vertices of the first list, with PRIM 0x44, an alpha-blended
        // triangle strip.
        EXPECT_EQ(tag[0].lo, 3u | (1ull << 15) | (1ull << 46) | (0x44ull << 47) | (2ull << 60));
        EXPECT_EQ(tag[0].hi, 0x41u);
        // The lists switch between two buffers, 0x240 for the first and 0x81 for the second, so
        // one can be filled while the other is being worked on.
        EXPECT_EQ(c[4].hi, 0x0200024003000240ull);
        EXPECT_EQ(c[5].lo, 0x30000000u | 2u | (u64{addr(tag)} << 32));
        EXPECT_EQ(c[6].lo & 0xFFFF, 3u);
        // The tag points at the vertices in the loaded file; they are not copied into data. Word 4
        // is the x of the second vertex, 4 in the first list.
        const u32* v = reinterpret_cast<const u32*>(static_cast<uintptr_t>(c[6].lo >> 32));
        EXPECT_EQ(v[4], 4u);
        // UNPACK of 3 quadwords at offset 2, just behind the two quadwords of the tag block.
        EXPECT_EQ(c[6].hi >> 32, 0x6C038002u);
        EXPECT_EQ(c[7].hi, 0x1100000017000000ull);
        EXPECT_EQ(c[8].hi, 0x0200024003000081ull);
        EXPECT_EQ(c[12].hi, 0x11000000u);

        // The cubes: one batch for each joint with children, but not below a hidden joint.
        struct Cubes {
            u32 hidden, batches;
        } cubes[] = {{0, 2}, {0x2, 1}};
        for (const Cubes& k : cubes) {
            h.hiddenParts = k.hidden;
            // The cubes are written from offset 0 over the earlier shadow. The chain is cleared
            // first, so that no old tag can pass for a new one.
            chainSize = dataSize = 0;
            std::memset(chain, 0, sizeof chain);
            h.DrawShadowCubes(world, chain, &chainSize, data, &dataSize, 7, 2.0f);
            // In the line of three joints the first two have a child, which makes two batches: 48
            // + 64 + 16 = 128 bytes of chain and 128 + 224 = 352 of data. With part 0x2 hidden one
            // is left: 96 and 240.
            EXPECT_EQ(chainSize, 48u + 32 * k.batches + 16) << k.hidden;
            EXPECT_EQ(dataSize, 128u + (96 + 16) * k.batches) << k.hidden;
            const float* corner = reinterpret_cast<const float*>(data + 64);
            EXPECT_FLOAT_EQ(corner[0], -0.24f);
            EXPECT_FLOAT_EQ(corner[10], 0.2f);
            const u128* q = reinterpret_cast<const u128*>(chain);
            EXPECT_EQ(q[0].hi, 0x0200020003000010ull);
            EXPECT_EQ(q[1].lo, 0x30000000u | 8u | (u64{addr(data)} << 32));
            EXPECT_EQ(q[2].hi, 0x1100000014000000ull);
            EXPECT_EQ(q[3].lo & 0xFFFF, 7u) << "one child: c + 6 quadwords";
            EXPECT_EQ(q[3].hi, 0x6C07800011000000ull);
            EXPECT_EQ(q[4].hi, 0x17000000u);
            // The closing FLUSH comes right after the last batch: at quadword 7 with two batches,
            // at 5 with one.
            EXPECT_EQ(q[3 + 2 * k.batches].hi, 0x11000000u);
        }
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

// ---- fog and the batch chain ----------------------------------------------------------------

TEST_F(ChrDraw, FogSetsAlphaAndTheBackFaceTest) {
    const Outcome r = onCharacter({{"CHR\\FIG.NIM", fixtures::writeChr(single(line(), 2)).bytes}}, [](EngObj3D& obj) {
        tRenderEnv& env = *tRenderEnv::pTheRenderEnv;
        const Point4d p(0, 0, 10, 1);
        // Repeats the scale the fog applies to depth, held between 1 and 3, so that the near and
        // far distances below can be given as multiples of the point's own fog depth whatever the
        // camera.
        float s = env.camera->screenDistance * 0.0025f * 0.4f;
        s = s < 1.0f ? 1.0f : s > 3.0f ? 3.0f : s;
        const float depth = (p * env.camera->worldToScreen).w / s;
        struct Case {
            const char* what;
            charFogInfo fog;
            u8 backface;
            u8 alpha;
            u32 flag;
        } cases[] = {
            {"off", {0.0f, 2 * depth, 0}, 1, 100, 0},
            {"halfway", {0.0f, 2 * depth, 1}, 0, 64, 1},
            {"beyond far", {0.0f, depth / 2, 1}, 0, 0, 1},
            {"nearer than near: the back-face byte", {depth * 2, depth * 4, 1}, 1, 100, 1},
            {"nearer than near, no back-face test", {depth * 2, depth * 4, 1}, 0, 100, 0},
        };
        for (const Case& c : cases) {
            EngObj3D::setFog(c.fog);
            obj.backfaceCull = c.backface;
            // Alpha and flags are put back for each case, because calculateFog writes into the
            // hiers and a value left from the case before could hide a missing write.
            obj.setColor(128, 128, 128, 100);
            for (u32 i = 0; i < obj.hierCount; i++) obj.hiers[i].drawFlags = 0;
            obj.calculateFog(env, p);
            for (u32 i = 0; i < obj.hierCount; i++) {
                EXPECT_EQ(obj.hiers[i].colour.a, c.alpha) << c.what;
                EXPECT_EQ(obj.hiers[i].drawFlags & 1, c.flag) << c.what;
            }
        }
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

TEST_F(ChrDraw, TheDrawListHolds128AndAFullBatchStillEnds) {
    const Outcome r = onCharacter({{"CHR\\FIG.NIM", fixtures::writeChr(single(line())).bytes}}, [](EngObj3D& obj) {
        ASSERT_TRUE(obj.usesTempTextures && obj.extraHierInfo);
        Matrix lv = Matrix::Identity(), lc = Matrix::Identity();
        tRenderEnv* env = tRenderEnv::pTheRenderEnv;
        obj.setPosition(0.0f, 0.0f, 5.0f);
        obj.update(true);
        engBeginFrame();
        // The batch may already hold quadwords before this pass, so its first tag is looked up at
        // this index and not at 0.
        const u32 start = chrNumDmaTags();
        EngObj3D::beginDraw3();
        // One more than the list holds. The same hier can be listed over and over, since nothing
        // here needs the records to differ.
        for (int i = 0; i < 129; i++) EngObj3D::addHierToDrawList(&obj.hiers[0], &obj.extraHierInfo[0], env, &lv, &lc);
        EXPECT_EQ(chrNumDrawRecords(), 128u) << "the 129th record is dropped";
        EngObj3D::endDraw3();
        while (!Hier::allowDelete) pltSpinWait();
        const u32 n = chrNumDmaTags();
        // At two quadwords a hier, 128 records would need 256. Hiers are taken just up to 196,
        // which leaves the last four places for the closing: a CNT, the TEST_1 value in the third
        // and END in the fourth.
        EXPECT_EQ(n, 200u) << "the batch filled up";
        const u128* tags = chrDmaTags();
        EXPECT_EQ(tagOf(tags[start]).id, 5u);
        EXPECT_EQ(tagOf(tags[n - 4]).id, 1u);
        EXPECT_EQ(tags[n - 2].lo, Hier::defaultGsTestRegister);
        EXPECT_EQ(tagOf(tags[n - 1]).id, 7u) << "END";
        engWaitD1();
        engEndFrame();
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

// The frame's two character passes share the batch array: when the first
// fills it, the second is dropped whole, not stopped on.
TEST_F(ChrDraw, ASecondPassAfterAFullFirstIsDropped) {
    const Outcome r = onCharacter({{"CHR\\FIG.NIM", fixtures::writeChr(single(line())).bytes}}, [](EngObj3D& obj) {
        Matrix lv = Matrix::Identity(), lc = Matrix::Identity();
        tRenderEnv* env = tRenderEnv::pTheRenderEnv;
        obj.setPosition(0.0f, 0.0f, 5.0f);
        obj.update(true);
        engBeginFrame();
        EngObj3D::beginDraw3();
        for (int i = 0; i < 128; i++) EngObj3D::addHierToDrawList(&obj.hiers[0], &obj.extraHierInfo[0], env, &lv, &lc);
        EngObj3D::endDraw3();
        while (!Hier::allowDelete) pltSpinWait();
        // Checked first, because the rest of the test means something only if the first pass
        // really left no room.
        ASSERT_EQ(chrNumDmaTags(), 200u);
        EngObj3D::beginDraw3();
        obj.draw3(env, &lv, &lc);
        EngObj3D::endDraw3();
        EXPECT_EQ(chrNumDmaTags(), 200u) << "nothing of the second pass was written";
        // allowDelete goes to 0 while a chain is out. Still set right after endDraw3, without a
        // wait, it shows that none was started; had it been cleared with no chain to set it again,
        // the next frame start would stop.
        EXPECT_TRUE(Hier::allowDelete) << "no chain went out for it";
        // The next frame has the whole array again.
        engWaitD1();
        engEndFrame();
        engBeginFrame();
        EngObj3D::beginDraw3();
        obj.draw3(env, &lv, &lc);
        EngObj3D::endDraw3();
        while (!Hier::allowDelete) pltSpinWait();
        EXPECT_GT(chrNumDmaTags(), 8u);
        engWaitD1();
        engEndFrame();
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

// A temporary-image upload is nine quadwords: started at any place of the
// batch, it goes whole or not at all, and the batch still closes with its
// TEST_1 and END.
TEST_F(ChrDraw, AnUploadNearTheBatchEndGoesWholeOrNotAtAll) {
    // A 16 x 16 image of 32 bits: 64 quadwords of pixels after its header.
    alignas(16) static u8 image[96 + 16 * 16 * 4];
    // The header holds the width at byte 64 and the height at 68; the pixels begin at 96.
    const u32 side = 16;
    std::memcpy(image + 64, &side, 4);
    std::memcpy(image + 68, &side, 4);
    const Outcome r = onCharacter({{"CHR\\FIG.NIM", fixtures::writeChr(single(line())).bytes}}, [](EngObj3D& obj) {
        Matrix lv = Matrix::Identity(), lc = Matrix::Identity();
        tRenderEnv* env = tRenderEnv::pTheRenderEnv;
        obj.setPosition(0.0f, 0.0f, 5.0f);
        obj.update(true);
        // The null pointer ends the list of images.
        u8* images[2] = {image, nullptr};
        // Aims at fill levels around the end of the batch. Hiers move the level by 2, so the odd
        // starts first send an upload of 9 to reach the odd levels too.
        for (u32 start = 180; start < 200; start++) {
            engBeginFrame();
            EngObj3D::beginDraw3();
            // A drawn hier takes two quadwords, an upload nine.
            if (start % 2) Hier::LoadTempTextures(images, 100, 0);
            while (chrNumDmaTags() + 2 <= start && chrNumDmaTags() + 2 <= 196) obj.hiers[0].Draw3(env, &lv, &lc);
            const u32 before = chrNumDmaTags();
            Hier::LoadTempTextures(images, 100, 0);
            const u32 after = chrNumDmaTags();
            EXPECT_TRUE(after == before || after == before + 9) << "upload at " << before << " took " << after - before;
            if (after == before + 9) {
                EXPECT_LE(after, 196u);
                EXPECT_EQ(tagOf(chrDmaTags()[after - 1]).id, 3u) << "its REF, at " << before;
            }
            // Four places stay kept for the closing, so 196 is the last level allowed: from 187 an
            // upload ends exactly at 196 and goes, from 188 it would end at 197 and is left out
            // whole.
            EXPECT_EQ(after == before + 9, before + 9 <= 196) << "at " << before;
            EngObj3D::endDraw3();
            while (!Hier::allowDelete) pltSpinWait();
            const u32 n = chrNumDmaTags();
            EXPECT_EQ(chrDmaTags()[n - 2].lo, Hier::defaultGsTestRegister) << "at " << before;
            EXPECT_EQ(tagOf(chrDmaTags()[n - 1]).id, 7u) << "END, at " << before;
            engWaitD1();
            engEndFrame();
        }
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

// Each joint group's skins are preceded by a CALL of its matrices: a list of
// more than four groups of moving skins keeps its RET inside the list.
TEST_F(ChrDraw, ManyJointGroupsOfMovingSkinsEndInsideTheirList) {
    ChrHier h = line();
    h.skins.clear();
    h.vertexGroups.clear();
    h.jointGroups.clear();
    // Six groups over three joints: g % 3 gives each joint to two groups. Every skin uses a group
    // of its own, so each one needs its matrices called before it.
    for (u8 g = 0; g < 6; g++) {
        h.skins.push_back(fixtures::chrMovingSkin(kFringe, 0, 0xFFFF, false, g));
        h.vertexGroups.push_back({});
        h.jointGroups.push_back({static_cast<u8>(g % 3)});
    }
    // Six groups of matrices take the larger character memory.
    ChrFile file = single(h);
    file.memoryClass = 4;
    const Outcome r = onCharacter({{"CHR\\FIG.NIM", fixtures::writeChr(file).bytes}}, [](EngObj3D& obj) {
        Matrix lv = Matrix::Identity(), lc = Matrix::Identity();
        obj.setPosition(0.0f, 0.0f, 5.0f);
        obj.update(true);
        engBeginFrame();
        EngObj3D::beginDraw3();
        obj.draw3(tRenderEnv::pTheRenderEnv, &lv, &lc);
        EngObj3D::endDraw3();
        while (!Hier::allowDelete) pltSpinWait();
        const Hier& hier = obj.hiers[0];
        ASSERT_EQ(hier.jointGroupCount, 6u);
        const u128* list = reinterpret_cast<const u128*>(hier.cachedPackets);
        // The list's size, with four quadwords beyond the counted packets. The search stops there,
        // so a missing RET fails the check below instead of reading on through memory.
        const u32 capacity = hier.renderPacketCount + 4;
        u32 i = 0, groupCalls = 0, entries = 0;
        while (i < capacity && tagOf(list[i]).id != 6) {
            for (u32 g = 0; g < 6; g++)
                if (tagOf(list[i]).id == 5 && tagOf(list[i]).address == addr(hier.matrixPackets + g * 2064)) groupCalls++;
            // A CNT with an empty address word is taken as an entry call; there must be one for
            // each of the six skins.
            if (tagOf(list[i]).id == 1 && (list[i].lo >> 32) == 0) entries++;
            i++;
        }
        EXPECT_LT(i, capacity) << "the RET lies inside the list";
        EXPECT_EQ(groupCalls, 6u);
        EXPECT_EQ(entries, 6u) << "every skin's entry call";
        engWaitD1();
        engEndFrame();
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

// A texture-set capable skin of a material with four set layers: set 5 is
// drawn as set 4, its layer sent ahead of the packet.
TEST_F(ChrDraw, TextureSetsAboveFourDrawAsFour) {
    ChrHier h = line();
    h.skins[0] = fixtures::chrBoxSkin({0, 0, 0}, {1, 1, 1}, 0, 0);
    // Sets the bit in the skin's header that marks it as able to use texture sets.
    h.skins[0][7] |= 0x10;
    h.hasMaterials = true;
    fixtures::ChrMaterial m;
    m.packetLayers.push_back({fixtures::chrTex0(0, 1, 0, 6, 6)});
    // Each set's TEX0 gets a different base, so the layers differ and the wrong one could not pass
    // for set 4. The mask 0xF below has one bit for each of the four sets.
    for (u32 s = 1; s <= 4; s++) m.textureSetLayers.push_back({fixtures::chrTex0(s * 32, 1, 0, 6, 6)});
    m.textureSetMask = 0xF;
    h.materials.push_back(m);
    const Outcome r = onCharacter({{"CHR\\FIG.NIM", fixtures::writeChr(single(h)).bytes}}, [](EngObj3D& obj) {
        Matrix lv = Matrix::Identity(), lc = Matrix::Identity();
        obj.setPosition(0.0f, 0.0f, 5.0f);
        obj.update(true);
        obj.setTextureSet(0, 5);
        engBeginFrame();
        EngObj3D::beginDraw3();
        obj.draw3(tRenderEnv::pTheRenderEnv, &lv, &lc);
        EngObj3D::endDraw3();
        while (!Hier::allowDelete) pltSpinWait();
        Hier& hier = obj.hiers[0];
        EXPECT_EQ(hier.textureSet, 4u);
        const u8* material = reinterpret_cast<const u8*>(hier.materials[0]);
        const u128* list = reinterpret_cast<const u128*>(hier.cachedPackets);
        u32 i = 0;
        while (tagOf(list[i]).id != 3 || tagOf(list[i]).qwc != 6) i++;
        // A layer takes 6 quadwords. Before set 4 come the packet layer and sets 1 to 3, so it
        // begins at 32 + 4 x 96 = 416 in the material.
        EXPECT_EQ(tagOf(list[i]).address, addr(material + 32 + (1 + 3) * 6 * 16)) << "layer of set 4";
        EXPECT_EQ(static_cast<u32>(list[i].hi >> 32), 0x6C06C0FDu);
        // The packet is called one quadword in, which skips its own layer; sent as well, that
        // layer would replace the set's.
        EXPECT_EQ(tagOf(list[i + 1]).address, addr(hier.skins[0].packet + 16)) << "past the packet's own layer";
        engWaitD1();
        engEndFrame();
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

// Characters of one file share their temporary images: drawn apart in the
// batch, they are drawn together and the images go up once.
TEST_F(ChrDraw, SharedTemporaryImagesAreUploadedOnce) {
    auto textured = [](const char* base) {
        ChrHier h = line();
        h.hasTextures = true;
        h.textureBase = base;
        h.textureCount = 1;
        return fixtures::writeChr(single(h)).bytes;
    };
    auto image = [] {
        fixtures::AtImage at;
        std::string error;
        fixtures::atFromRgba("t", 16, 16, 32, std::vector<u32>(256, 0x80402010u), 0, &at, &error);
        return fixtures::writeAt(at);
    };
    const Files files = {{"CHR\\A.NIM", textured("a")}, {"CHR\\B.NIM", textured("b")},
                         {"CHR\\A_TEX0.AT", image()}, {"CHR\\B_TEX0.AT", image()}};
    const Outcome r = onCharacter(
        files,
        [](EngObj3D& a1) {
            // The harness made the first character of a.nim. These two are local to the callback,
            // so they are destroyed at its end, while the engine still runs.
            EngObj3D b, a2;
            b.init(const_cast<char*>("chr\\b.nim"), 2);
            a2.init(const_cast<char*>("chr\\a.nim"), 2);
            Matrix lv = Matrix::Identity(), lc = Matrix::Identity();
            for (EngObj3D* o : {&a1, &b, &a2}) {
                o->setPosition(0.0f, 0.0f, 5.0f);
                o->update(true);
            }
            engBeginFrame();
            const u32 start = chrNumDmaTags();
            EngObj3D::beginDraw3();
            // Drawn as a, b, a: taken in this order the images of a would have to go up twice,
            // with b's in between.
            for (EngObj3D* o : {&a1, &b, &a2}) o->draw3(tRenderEnv::pTheRenderEnv, &lv, &lc);
            EXPECT_EQ(chrNumDrawRecords(), 3u);
            EngObj3D::endDraw3();
            while (!Hier::allowDelete) pltSpinWait();
            std::vector<u32> uploads, headers;
            for (u32 i = start; i < chrNumDmaTags(); i++) {
                const u128& q = chrDmaTags()[i];
                // 0x50 is the GS register BITBLTBUF, which an upload writes once to say where the
                // image goes, so its writes count the uploads. The CALLs of the matrix headers
                // give the order in which the characters were drawn.
                if (q.hi == 0x50) uploads.push_back(i);
                if (tagOf(q).id == 5 && (tagOf(q).address == addr(a1.hiers[0].matrixHeader) ||
                                         tagOf(q).address == addr(a2.hiers[0].matrixHeader) ||
                                         tagOf(q).address == addr(b.hiers[0].matrixHeader)))
                    headers.push_back(tagOf(q).address);
            }
            EXPECT_EQ(uploads.size(), 2u) << "one upload an image";
            EXPECT_EQ(headers, (std::vector<u32>{addr(a2.hiers[0].matrixHeader), addr(a1.hiers[0].matrixHeader),
                                                 addr(b.hiers[0].matrixHeader)}))
                << "the later character of a file goes before the earlier one";
            engWaitD1();
            engEndFrame();
            b.destroy();
            a2.destroy();
        },
        "chr\\a.nim");
    EXPECT_EQ(r.rc, 0) << r.text;
}

// A detached piece far off to the side is not drawn; the body is.
TEST_F(ChrDraw, AnOffScreenDetachedPieceIsSkipped) {
    const Outcome r = onCharacter({{"CHR\\FIG.NIM", fixtures::writeChr(single(line(), 2)).bytes}}, [](EngObj3D& obj) {
        Matrix lv = Matrix::Identity(), lc = Matrix::Identity();
        obj.setPosition(0.0f, 0.0f, 5.0f);
        // The culling radius comes from the playing animation's size.
        ASSERT_EQ(obj.playAnimID(10, 0, 0, 0, 0, 1.0f), 1);
        struct Case {
            float x;
            u32 records;
        } cases[] = {{0.5f, 2}, {500.0f, 1}};
        for (const Case& c : cases) {
            // Once detached, the piece is placed by its own freePosition and no longer follows the
            // body, so it has to be tested against the view by itself. At x = 0.5 it is in sight
            // and makes a second record; at 500 just the body's is left.
            obj.hiers[1].attached = 0;
            obj.hiers[1].freePosition = Vector4d(c.x, 0, 6.0f, 1);
            obj.update(true);
            engBeginFrame();
            EngObj3D::beginDraw3();
            obj.draw3(tRenderEnv::pTheRenderEnv, &lv, &lc);
            EXPECT_EQ(chrNumDrawRecords(), c.records) << c.x;
            EngObj3D::endDraw3();
            while (!Hier::allowDelete) pltSpinWait();
            engWaitD1();
            engEndFrame();
        }
    });
    EXPECT_EQ(r.rc, 0) << r.text;
}

// The character drawn once, idle frame 0, in front of a fixed camera: the
// number of lit pixels, and the picture hashed (FNV-1a of the 24-bit pixels).
int drawOnce(EngObj3D& obj, u32& hash) {
    // Changes the camera that is already set in the render environment, so a caller can draw twice
    // and get the same view both times.
    tCamera& camera = *tRenderEnv::pTheRenderEnv->camera;
    camera.position = Point4d(0.6f, 1.4f, -3.0f, 1);
    camera.target = Point4d(0, 1.1f, 0, 1);
    camera.Build(0);
    obj.setPosition(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(obj.playAnimID(0, kAnimLoop, 0, 0, 0, 1.0f), 1);
    obj.update(true);
    Matrix lv = Matrix::Identity(), lc = Matrix::Identity();
    lv.m[0][0] = 0.5f, lv.m[1][0] = -0.7f, lv.m[2][0] = 0.5f;
    lc.m[3][0] = lc.m[3][1] = lc.m[3][2] = 0.3f;
    engBeginFrame();
    // Cleared inside the frame and before the drawing: whatever is not black afterwards belongs to
    // the character, and nothing left from an earlier picture gets into the count or the hash.
    host::gsClearMemory();
    EngObj3D::beginDraw3();
    obj.draw3(tRenderEnv::pTheRenderEnv, &lv, &lc);
    EngObj3D::endDraw3();
    while (!Hier::allowDelete) pltSpinWait();
    // The pixels are read after the drawing has finished and before engEndFrame, while FRAME_1
    // still names the buffer drawn to. Its low 9 bits are the page, taken times 32 to get blocks.
    engWaitD1();
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const u32 page = static_cast<u32>(host::gsRegister(host::kGsFrame_1) & 0x1FF);
    int lit = 0;
    hash = 2166136261u;
    for (u32 y = 0; y < 448; y++)
        for (u32 x = 0; x < 640; x++) {
            const u32 p = host::gsReadPixel(host::kPsmCt24, page * 32, static_cast<u32>(d->frameBufferWidth), x, y);
            if (p) lit++;
            // Goes over the three colour bytes from red to blue, row by row. Both the byte order
            // and the pixel order are part of the value, so changing either would change the
            // expected hash.
            for (int k = 0; k < 3; k++) hash = (hash ^ ((p >> (8 * k)) & 0xFF)) * 16777619u;
        }
    engEndFrame();
    return lit;
}

Files demoCharacterFiles() {
    Files files;
    for (const fixtures::WadFile& f : fixtures::demoCharacterWadFiles()) {
        std::string name = f.name;
        // The disc's names are in upper case, as in the other tests' file lists. The cast to
        // unsigned char is needed because toupper is undefined for negative values.
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        files.push_back({name, f.bytes});
    }
    return files;
}

// The demo figure: any change in the batch, the microprogram, the fur or the
// figure shows in the hash.
TEST_F(ChrDraw, TheDemoFigureRendersToItsHash) {
    u32 hash = 0;
    int skin = 0;
    const Outcome r = onCharacter(
        demoCharacterFiles(), [&](EngObj3D& obj) { skin = drawOnce(obj, hash); }, "characters\\vuduve\\vuduve.amd");
    EXPECT_EQ(r.rc, 0) << r.text;
    // Fails with a plain reason when nothing was drawn, where a wrong hash alone would not tell.
    // After a wanted change in the picture, the message of the hash check prints the new value.
    EXPECT_GT(skin, 2000) << "the figure covers the middle of the picture";
    EXPECT_EQ(hash, 0x40A712ABu) << std::hex << hash;
}

// The demo enemy switched to its low-detail mesh draws its boxes: every
// low-detail skin packet runs through the vector interface to its call.
TEST_F(ChrDraw, TheLowDetailEnemyDrawsItsBoxes) {
    u32 hash = 0;
    int full = 0, low = 0;
    const Outcome r = onCharacter(
        demoCharacterFiles(),
        [&](EngObj3D& obj) {
            full = drawOnce(obj, hash);
            // The file has to be loaded ahead, since changeMesh just notes the request and the
            // swap happens in beginFrame. Hence the order: preload, change, frame start, and then
            // the second drawing.
            ASSERT_TRUE(obj.preloadLowDetailMesh("characters\\ruins1lo\\simple.geo"));
            obj.changeMesh("characters\\ruins1lo\\simple.geo", true);
            EngObj3D::beginFrame();
            ASSERT_TRUE(obj.isUsingLowDetailMesh());
            low = drawOnce(obj, hash);
        },
        "characters\\ruins1\\simple.nim");
    EXPECT_EQ(r.rc, 0) << r.text;
    // The packets must also pass without a complaint from the DMA side, which a count of lit
    // pixels would not show. The hash is not compared in this test; drawOnce merely needs
    // somewhere to put it.
    EXPECT_EQ(r.text.find("dma:"), std::string::npos) << r.text;
    EXPECT_GT(full, 2000);
    EXPECT_GT(low, 1000) << "the low-detail boxes cover the middle of the picture";
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

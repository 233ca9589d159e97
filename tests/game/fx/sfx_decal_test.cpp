// The decals: footprints under the player's feet, blood splats where a
// burst's drops meet the level and pools under the dead, each a chain of GS
// register writes built on a fixed camera over a stand-in level.
#include "fx/sfx_decal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "collis/collision.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "fx/sfx_coded.h"
#include "game/fx/sfx_rig.h"
#include "game/fx/tex_probe.h"
#include "game/obj/actor_figure_fixture.h"
#include "host/gs.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "sprite/spriteMan.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using sfxtest::rigCamera;
using sfxtest::solidAt;
using sfxtest::withEffects;

// A level of planes n . x = d; a segment meets the nearest one it crosses.
// `steep` hands out that normal instead of the plane's.
class PlaneLevel : public envCollideBase {
public:
    // The plane's points satisfy n . x = d, so n . x - d is a signed height above it, in world
    // units as long as `n` has unit length.
    struct Plane {
        Vector3d n;
        float d;
    };
    std::vector<Plane> planes;
    // While set, hits keep the point found on the plane but report `steep` as the normal, so a
    // case can tilt the ground without moving where the path lands.
    bool useSteep = false;
    Vector3d steep{0.8f, 0.6f, 0.0f};

    // Answers a segment query by turning both ends into signed heights over each plane and keeping
    // the smallest crossing fraction. A miss returns 0 and writes just `distance` and `hit`, so
    // the point and normal then hold whatever the caller left in them.
    int Test(const CollideInput& in, CollideResult& out) override {
        out.distance = 100.0f;
        out.hit = 0;
        // Crossing fractions lie between 0 and 1, so 2 loses to the first plane that is crossed.
        float best = 2.0f;
        const Plane* hit = nullptr;
        for (const Plane& p : planes) {
            const float a = p.n.x * in.start.x + p.n.y * in.start.y + p.n.z * in.start.z - p.d;
            const float b = p.n.x * in.end.x + p.n.y * in.end.y + p.n.z * in.end.z - p.d;
            // Two heights of one sign mean the segment stays on one side. Equal heights mean it
            // runs parallel to the plane, and skipping them also keeps the division below from
            // being by zero. An end lying exactly on the plane still counts as a hit.
            if (a * b > 0.0f || a == b) continue;
            // The start's share of the total height change. From y = -0.5 to y = -1.5 over the
            // floor at -1, a is 0.5 and b is -0.5, so t is 0.5 and the hit lies halfway.
            const float t = a / (a - b);
            if (t < best) best = t, hit = &p;
        }
        if (!hit) return 0;
        out.hit = 1;
        // On a hit this is the fraction along the segment, not a length in world units.
        out.distance = best;
        out.point[0] = in.start.x + (in.end.x - in.start.x) * best;
        out.point[1] = in.start.y + (in.end.y - in.start.y) * best;
        out.point[2] = in.start.z + (in.end.z - in.start.z) * best;
        out.point[3] = 1.0f;
        const Vector3d n = useSteep ? steep : hit->n;
        out.normal[0] = n.x, out.normal[1] = n.y, out.normal[2] = n.z;
        out.tag = 1;
        out.stripFlags = 0;
        out.strip = nullptr;
        return 1;
    }
    // Cylinder queries find nothing here, so just the segment test above can place a decal.
    int TestCylinder(const CollideCylinderInput&, CollideCylinderResult& out, const Vector4d*) override {
        out.hit = 0;
        return 0;
    }
};

// The floor at y = -1 and a wall across z = 7.
struct LevelSwap {
    // The collider pointer put into the global manager points at this member, so the swap must
    // outlive each query made through it.
    PlaneLevel level;
    envCollideBase* saved;
    // `saved` takes the old collider in the initialiser list, before the body overwrites it. The
    // wall's normal points to smaller z, so -z = -7 puts it at z = 7, facing a path that comes
    // from lower z.
    LevelSwap() : saved(game.envCollisionManager.collider) {
        level.planes = {{Vector3d(0, 1, 0), -1.0f}, {Vector3d(0, 0, -1), -7.0f}};
        game.envCollisionManager.collider = &level;
    }
    // Put back even when a failed assertion leaves the test early, or the global would go on
    // pointing at a dead level.
    ~LevelSwap() { game.envCollisionManager.collider = saved; }
};

// A corner as the GS takes it: 12.4 X and Y, depth with `depthAdd`.
struct Screen {
    s32 x, y, z;
    float q;
};
// Computes the expected screen place apart from the game's own code: row vector times matrix, with
// the translation in row 3 added once whatever the point's w is, then the divide by the resulting
// w.
Screen project(const Point4d& world, float depthAdd) {
    const Matrix& m = rigCamera().worldToScreen;
    float o[4];
    for (int k = 0; k < 4; k++) o[k] = world.x * m.m[0][k] + world.y * m.m[1][k] + world.z * m.m[2][k] + m.m[3][k];
    Screen s;
    s.q = 1.0f / o[3];
    // Times 16 gives the four fraction bits. The cast cuts towards zero, which is one reason the
    // comparisons allow a unit of difference.
    s.x = static_cast<s32>(o[0] * s.q * 16.0f);
    s.y = static_cast<s32>(o[1] * s.q * 16.0f);
    // `depthAdd` goes in before the cut to an integer, while the `zAdd` of expectStrip is added to
    // the integer afterwards.
    s.z = static_cast<s32>(o[2] * s.q + depthAdd);
    return s;
}

// Returned as 64 bits so that a caller can shift the pattern into the upper half of a register
// word; a 32-bit value could not be shifted by 32.
u64 bitsOf(float f) {
    u32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The strip's twelve quadwords after PRIM: corners `world` (in sending
// order) with the UV entries, colour and alpha; XYZF2 depth plus `zAdd`.
void expectStrip(const u128* q, const Point4d (&world)[4], const float* uv, u32 rgb, u8 alpha, float depthAdd,
                 u32 zAdd) {
    for (int k = 0; k < 4; k++) {
        const Screen s = project(world[k], depthAdd);
        // Three quadwords per corner: texture coordinates, then colour with Q, then the position.
        // The position comes last because that write is what sends the vertex to the GS with the
        // values set before it.
        const u128* at = q + 3 * k;
        SCOPED_TRACE(k);
        // S and T are sent already multiplied by Q, and the GS divides them by the interpolated Q
        // at each pixel, which keeps the texture straight in perspective.
        EXPECT_EQ(at[0].lo, bitsOf(uv[2 * k] * s.q) | bitsOf(uv[2 * k + 1] * s.q) << 32);
        EXPECT_EQ(at[0].hi, 0x02u);
        EXPECT_EQ(at[1].lo, u64{rgb} | u64{alpha} << 24 | bitsOf(s.q) << 32);
        EXPECT_EQ(at[1].hi, 0x01u);
        // One unit of rounding apart from the game's own product order.
        EXPECT_NEAR(static_cast<double>(at[2].lo & 0xFFFF), s.x, 1.0);
        EXPECT_NEAR(static_cast<double>((at[2].lo >> 16) & 0xFFFF), s.y, 1.0);
        // The top eight bits of this half are XYZF2's fog field, so the comparison also fails if
        // anything but 0 is written there.
        EXPECT_NEAR(static_cast<double>(at[2].lo >> 32), static_cast<double>(s.z) + zAdd, 1.0);
        EXPECT_EQ(at[2].hi, 0x04u);
    }
}

// The blood decals' head: CNT 5 with TEX0_2, ALPHA_2 0x44, CLAMP_2 5, PABE 0; END 14 and PRIM 0x254.
void expectBloodHead(const u128* q, u64 tex0) {
    // The first block counts 5 quadwords: one GIF tag and the four register writes that follow it.
    // The same count stands in the DIRECT code in the upper word, and the two must agree.
    EXPECT_EQ(q[0].lo, 0x10000005u);
    EXPECT_EQ(q[0].hi, u64{0x50000005} << 32);
    // The low bits give 4 loops of a single register. Descriptor 0xE is address-and-data, so each
    // following quadword holds a value in its low half and the target register's number in its
    // high half.
    EXPECT_EQ(q[1].lo, 0x1000000000008004u);
    EXPECT_EQ(q[1].hi, 0xEu);
    EXPECT_EQ(q[2].lo, tex0);
    EXPECT_EQ(q[2].hi, 0x07u);
    EXPECT_EQ(q[3].lo, 0x44u);
    EXPECT_EQ(q[3].hi, 0x43u);
    // Clamps both texture directions, so a splat's edge does not pick up texels from the opposite
    // side.
    EXPECT_EQ(q[4].lo, 5u);
    EXPECT_EQ(q[4].hi, 0x09u);
    EXPECT_EQ(q[5].lo, 0u);
    EXPECT_EQ(q[5].hi, 0x49u);
    // The second block holds 14 quadwords: its GIF tag, PRIM, and 4 corners of 3 writes, 1 + 1 +
    // 12. The tag's own loop count is therefore 13.
    EXPECT_EQ(q[6].lo, 0x7000000Eu);
    EXPECT_EQ(q[6].hi, u64{0x5000000E} << 32);
    EXPECT_EQ(q[7].lo, 0x100000000000800Du);
    EXPECT_EQ(q[7].hi, 0xEu);
    // A textured, blended triangle strip that uses the second register context, matching the
    // TEX0_2, ALPHA_2 and CLAMP_2 written above.
    EXPECT_EQ(q[8].lo, 0x254u);
    EXPECT_EQ(q[8].hi, 0x00u);
}

// A decal laid at `p` facing `n`: its world corners in sending order (0, 1, 3, 2).
void surfaceCorners(const Point4d& p, const Vector3d& n, const Point4d (&local)[4], Point4d (&out)[4]) {
    // On level ground the normal is parallel to (0, 1, 0) and the cross product vanishes.
    // Normalising it would divide by zero, so world x is taken as the first axis instead.
    Vector3d t1 = Vector3d(0, 1, 0).Cross(n);
    t1 = t1.LengthSqr() < 1e-6f ? Vector3d(1, 0, 0) : t1.Normalized();
    const Vector3d t2 = n.Cross(t1).Normalized();
    // The local corners run round the outline, but a strip needs them in zigzag. Sending 0, 1, 3,
    // 2 gives the triangles 0-1-3 and 1-3-2, which cover the square; 0, 1, 2, 3 would fold over
    // itself.
    const int order[4] = {0, 1, 3, 2};
    for (int k = 0; k < 4; k++) {
        const Point4d& c = local[order[k]];
        out[k] = Point4d(p.x + c.x * t1.x + c.y * t2.x + c.z * n.x, p.y + c.x * t1.y + c.y * t2.y + c.z * n.y,
                         p.z + c.x * t1.z + c.y * t2.z + c.z * n.z, 1.0f);
    }
}

// The player for the footprints: an enemy-class figure behind the player
// handle with its feet (joints 5 and 9) standing at `left` and `right`.
struct FootFigure {
    actortest::Figure<Npc> f{kObjNpc, 9};
    // Read before the constructor's body puts the figure's own handle in the global; the
    // destructor puts it back.
    ObjHandle* saved = gPlayer1Handle;
    FootFigure(const Point4d& left, const Point4d& right) {
        place(5, left);
        place(9, right);
        gPlayer1Handle = &f.handle;
    }
    ~FootFigure() { gPlayer1Handle = saved; }
    // Moves a joint by writing the translation row of its world matrix and leaves the rotation
    // alone. Joint ids count from 1 and the array from 0, so joint 9 is entry 8.
    void place(u32 joint, const Point4d& p) {
        Matrix& w = f.skel.joints0[joint - 1].world;
        w.m[3][0] = p.x, w.m[3][1] = p.y, w.m[3][2] = p.z;
    }
};

// The alphas of the prints the last update drew, in drawing order.
std::vector<u32> drawnPrints(SfxManager& sfx) {
    // Cleared first, because packets left by an earlier update still carry a valid head and would
    // be counted as drawn.
    std::memset(FootPrintPacket[0], 0, sizeof FootPrintPacket[0]);
    sfx.updateFootPrints();
    std::vector<u32> out;
    for (u32 k = 0; k < 4; k++) {
        const u128* q = FootPrintPacket[0] + kDecalPacketQwords * k;
        // Drawn prints fill the slots from the front without gaps, so the first slot that does not
        // start with the 4-quadword tag ends the list.
        if (q[0].lo != 0x10000004u) break;
        // A print's head takes quadwords 0 to 7 and its first corner's texture coordinates number
        // 8, so 9 is that corner's colour, with alpha in bits 24 to 31.
        out.push_back(static_cast<u32>(q[9].lo >> 24) & 0xFF);
    }
    return out;
}

// Both joints stand 0.23 above the floor at y = -1, the same distance the packet test subtracts to
// find where the print is laid.
const Point4d kLeftFoot(-0.2f, -0.77f, 6.0f, 1.0f), kRightFoot(0.2f, -0.77f, 6.5f, 1.0f);

// The fades run 32, 24, 16, 8, but which one a print gets depends on its foot too. Steps 19, 8,
// 19, 8, 19 leave the joint-5 foot with 32 for the fifth and 16 for the third, and the other foot
// with 24 for the fourth and 8 for the second. The first step is no longer drawn, as each foot
// shows two prints at most.
TEST(SfxFootPrints, StepSequencesGiveAlphasByRecency) {
    struct Case {
        std::vector<u32> steps;
        std::vector<u32> drawn;  // joint-5 foot's prints first, newest first
        s32 otherNewest;         // fade of the foot that did not step last
    } cases[] = {
        {{19}, {32}, 24},
        {{19, 8}, {24, 32}, 24},
        {{19, 8, 19, 8, 19}, {32, 16, 24, 8}, 24},
        {{8, 8}, {32, 16}, 24},  // the other foot's newest is 24 though it has no print
        {{8, 19, 19}, {32, 16, 24}, 24},
    };
    LevelSwap swap;
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  FootFigure figure(kLeftFoot, kRightFoot);
                  for (const Case& c : cases) {
                      // Each sequence must begin with empty lists, or prints of the case before
                      // would take part in the fades.
                      sfx.initFootPrints(false);
                      for (u32 t : c.steps) EXPECT_TRUE(sfx.createFootPrint(t));
                      EXPECT_EQ(drawnPrints(sfx), c.drawn) << "steps " << c.steps.size();
                      // Trigger 19 marks the B list, so after it the foot that stood still is A,
                      // and the other way round.
                      const sfxFoot* other = c.steps.back() == 19 ? sfx.footPrintsA : sfx.footPrintsB;
                      EXPECT_EQ(other[0].fade, c.otherNewest);
                  }
                  // Trigger 8 (any but 19) marks the joint-9 foot, on the ground found under it.
                  sfx.initFootPrints(false);
                  sfx.createFootPrint(8);
                  EXPECT_EQ(sfx.footPrintCountA, 1u);
                  EXPECT_EQ(sfx.footPrintCountB, 0u);
                  EXPECT_EQ(sfx.footPrintsA[0].position.x, kRightFoot.x);
                  EXPECT_EQ(sfx.footPrintsA[0].position.z, kRightFoot.z);
                  EXPECT_EQ(sfx.footPrintsA[0].normal.y, 1.0f);
                  EXPECT_EQ(sfx.footPrintsA[0].active, 1);
                  // Prints never fade with time.
                  for (int i = 0; i < 30; i++) sfxtest::effectFrame(sfx);
                  EXPECT_EQ(drawnPrints(sfx), std::vector<u32>{32});
                  // The restart clears the lists and keeps the texture.
                  auto* tex = sfx.footPrintTexture;
                  EXPECT_NE(tex, nullptr);
                  sfx.reset();
                  EXPECT_EQ(sfx.footPrintCountA + sfx.footPrintCountB, 0u);
                  EXPECT_EQ(sfx.footPrintsA[0].active, 0);
                  EXPECT_EQ(sfx.footPrintTexture, tex);
              }),
              0);
}

// Each row breaks one thing the print depends on, checks that the call still returns true but
// stores nothing, then mends it and steps again. The second step shows that the breakage alone
// stopped the first, and that the next row starts from a working set-up.
TEST(SfxFootPrints, NoPrintWithoutPlayerFootOrGround) {
    LevelSwap swap;
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  FootFigure figure(kLeftFoot, kRightFoot);
                  struct Case {
                      const char* what;
                      // Lambdas without captures convert to plain function pointers, which is why
                      // the figure and the level are handed in as arguments.
                      void (*spoil)(FootFigure&, LevelSwap&);
                      void (*mend)(FootFigure&, LevelSwap&);
                  } cases[] = {
                      {"no player", [](FootFigure&, LevelSwap&) { gPlayer1Handle = nullptr; },
                       [](FootFigure& f, LevelSwap&) { gPlayer1Handle = &f.f.handle; }},
                      {"no object", [](FootFigure& f, LevelSwap&) { f.f.handle.obj = nullptr; },
                       [](FootFigure& f, LevelSwap&) { f.f.handle.obj = f.f.a; }},
                      {"no such joint", [](FootFigure& f, LevelSwap&) { f.f.skel.records[8].jointId = 99; },
                       [](FootFigure& f, LevelSwap&) { f.f.skel.records[8].jointId = 9; }},
                      {"no ground", [](FootFigure&, LevelSwap& s) { s.level.planes.clear(); },
                       [](FootFigure&, LevelSwap& s) {
                           s.level.planes = {{Vector3d(0, 1, 0), -1.0f}, {Vector3d(0, 0, -1), -7.0f}};
                       }},
                      {"no level", [](FootFigure&, LevelSwap&) { game.envCollisionManager.collider = nullptr; },
                       [](FootFigure&, LevelSwap& s) { game.envCollisionManager.collider = &s.level; }},
                  };
                  for (const Case& c : cases) {
                      // The step after the previous row's mending left a print behind, so the
                      // lists are emptied before the next count is checked.
                      sfx.initFootPrints(false);
                      c.spoil(figure, swap);
                      EXPECT_TRUE(sfx.createFootPrint(8)) << c.what;
                      EXPECT_EQ(sfx.footPrintCountA, 0u) << c.what;
                      EXPECT_EQ(sfx.footPrintsA[0].active, 0) << c.what;
                      c.mend(figure, swap);
                      EXPECT_TRUE(sfx.createFootPrint(8));
                      EXPECT_EQ(sfx.footPrintCountA, 1u) << "after " << c.what;
                  }
              }),
              0);
}

// Checks one print's packet word by word, then that a print reaching past the screen or lying
// behind the eye is left out entirely instead of being cut to fit.
TEST(SfxFootPrints, PacketWordsAndTheScreenEdge) {
    LevelSwap swap;
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  FootFigure figure(kLeftFoot, kRightFoot);
                  sfx.initFootPrints(false);
                  sfx.createFootPrint(19);
                  std::memset(FootPrintPacket[0], 0, sizeof FootPrintPacket[0]);
                  sfx.updateFootPrints();
                  const u128* q = FootPrintPacket[0];
                  const u64 tex0 = sfx_decalTex0(sfx.footPrintTexture);
                  EXPECT_NE(tex0, 0u);
                  EXPECT_EQ(tex0 >> 61, 4u) << "the palette loads only when its block changes";
                  // Bit 34 of TEX0 makes the GS use the texture's own alpha as well as its colour,
                  // so the print's shape can come from its picture.
                  EXPECT_EQ((tex0 >> 34) & 1, 1u);
                  // One quadword fewer than the blood decals' first block: a GIF tag and three
                  // writes, with no CLAMP among them. The registers are those of the first
                  // context, and PRIM 0x54 below differs from the blood's 0x254 by just the
                  // context bit.
                  EXPECT_EQ(q[0].lo, 0x10000004u);
                  EXPECT_EQ(q[0].hi, u64{0x50000004} << 32);
                  EXPECT_EQ(q[1].lo, 0x1000000000008003u);
                  EXPECT_EQ(q[1].hi, 0xEu);
                  EXPECT_EQ(q[2].lo, tex0);
                  EXPECT_EQ(q[2].hi, 0x06u);
                  EXPECT_EQ(q[3].lo, 0x44u);
                  EXPECT_EQ(q[3].hi, 0x42u);
                  EXPECT_EQ(q[4].lo, 0u);
                  EXPECT_EQ(q[4].hi, 0x49u);
                  EXPECT_EQ(q[5].lo, 0x7000000Eu);
                  EXPECT_EQ(q[5].hi, u64{0x5000000E} << 32);
                  EXPECT_EQ(q[6].lo, 0x100000000000800Du);
                  EXPECT_EQ(q[6].hi, 0xEu);
                  EXPECT_EQ(q[7].lo, 0x54u);
                  EXPECT_EQ(q[7].hi, 0x00u);
                  // Laid 0.23 below the joint, 0.34 across and 0.6 along the forward axis (+z).
                  const float y = kLeftFoot.y - 0.23f, x = kLeftFoot.x, z = kLeftFoot.z;
                  const Point4d world[4] = {Point4d(x - 0.17f, y, z - 0.3f, 1), Point4d(x + 0.17f, y, z - 0.3f, 1),
                                            Point4d(x - 0.17f, y, z + 0.3f, 1), Point4d(x + 0.17f, y, z + 0.3f, 1)};
                  // The corners above are already in strip order, so they need no reordering. The
                  // head is 8 quadwords long here against 9 for blood, hence q + 8, and the depth
                  // offset of 32 is added to the integer depth.
                  expectStrip(q + 8, world, kFootPrintUvB, 0x202020, 32, 0.0f, 32);
                  EXPECT_EQ(q[20].lo, 0u) << "20 of the 21 quadwords are written";

                  // A print straddling the screen's left edge: one corner's X below 0.
                  // Which way world x runs on screen is the camera's business: look both ways.
                  float edgeX = 0.0f;
                  // Walks from the middle in steps of 0.01, first one way and then the other,
                  // until exactly one corner has a negative X. The walk never tests 0, so 0 can
                  // stand for not found, and the bound of 4000 ends it if no such place exists.
                  for (float step : {0.01f, -0.01f}) {
                      for (float wx = step; std::fabs(wx) < 4000.0f && edgeX == 0.0f; wx += step) {
                          Screen s[4];
                          for (int k = 0; k < 4; k++)
                              s[k] = project(Point4d(wx + (k & 1 ? 0.17f : -0.17f), y, z + (k & 2 ? 0.3f : -0.3f), 1), 0.0f);
                          int below = 0;
                          for (const Screen& c : s) below += c.x < 0;
                          // Exactly one is wanted: with all four corners off the edge, a test of
                          // the whole print would pass too, and nothing would show that a single
                          // bad corner is enough.
                          if (below == 1) edgeX = wx;
                      }
                  }
                  ASSERT_NE(edgeX, 0.0f) << "a place where one corner is off the left edge";
                  figure.place(5, Point4d(edgeX, kLeftFoot.y, kLeftFoot.z, 1));
                  sfx.initFootPrints(false);
                  sfx.createFootPrint(19);
                  EXPECT_EQ(drawnPrints(sfx), std::vector<u32>{}) << "dropped whole";
                  // Behind the eye: the saturating conversion fails the range test.
                  figure.place(5, Point4d(0.0f, kLeftFoot.y, -3.0f, 1));
                  sfx.initFootPrints(false);
                  sfx.createFootPrint(19);
                  EXPECT_EQ(drawnPrints(sfx), std::vector<u32>{});
              }),
              0);
}

// Without a texture the TEX0 helper yields 0 and the packet is still built, so a missing picture
// changes how the print looks but not whether it is sent.
TEST(SfxFootPrints, WithoutItsTextureTex0IsZeroAndPrintsStillDraw) {
    LevelSwap swap;
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  FootFigure figure(kLeftFoot, kRightFoot);
                  auto* tex = sfx.footPrintTexture;
                  sfx.footPrintTexture = nullptr;
                  sfx.initFootPrints(false);
                  sfx.createFootPrint(8);
                  EXPECT_EQ(drawnPrints(sfx), std::vector<u32>{32});
                  EXPECT_EQ(FootPrintPacket[0][2].lo, 0u);
                  sfx.footPrintTexture = tex;
              }),
              0);
}

// ---- blood splats -------------------------------------------------------------------------------

// A system of `n` live drops whose sprites stand at `at`.
GenericSystem* drops(SfxManager& sfx, u16 n, const Point4d& from, const Point4d& at) {
    // Builds the system through the game's own set-up and then puts each drop's sprite at one
    // place, so that all drops share the path from `from` to `at`. The result is null if the
    // set-up makes no system.
    CodedSystem c{};
    c.count = n;
    c.repeat = 0;
    c.spriteId = 69;
    c.colour = tRGBAVector{64, 0, 0, 128};
    c.blend = 0x44;
    c.particleLife = 5.0f;
    c.maxAlpha = 64.0f;
    GenericSystem* s = sfx_codedSetUp(sfx, c, from);
    if (!s) return nullptr;
    // All systems made here get the same id, which lets a test have two live systems that can be
    // told apart by pointer alone.
    s->id = 0x4321;
    // System and particles are marked live by hand, so the drops can be used at once without a
    // frame being run to wake them.
    s->systemFlags |= PSF_ACTIVE | PSF_AWAKE;
    for (u32 i = 0; i < s->numParticles; i++) {
        GenericParticle* q = s->particles[i];
        q->particleFlags |= PF_ALIVE;
        q->sprite->position = at;
    }
    return s;
}

// Counts the filled slots from the front of the first packet buffer. A caller that wants one
// update's count must clear the buffer beforehand, since old heads look just like new ones.
u32 drawnSplats() {
    u32 n = 0;
    while (n < SfxManager::kPlanarBlood && PlanarBloodPacket[0][kDecalPacketQwords * n].lo == 0x10000005u) n++;
    return n;
}

// One update takes at most 32 new splats, so 40 drops need two: 32, then the remaining 8. The
// third update adds none, because each drop already carries PF_SPLAT.
TEST(SfxPlanarBlood, FortyDropsThroughAWallMakeThirtyTwoSplatsThenEight) {
    LevelSwap swap;
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  const Point4d from(0, 0, 5, 1);
                  // The path runs from z = 5 to z = 8 and meets the wall at z = 7 after two thirds
                  // of its length. It stays at y = 0, parallel to the floor, so the floor is never
                  // the nearer hit.
                  GenericSystem* s = drops(sfx, 40, from, Point4d(0.5f, 0, 8, 1));
                  ASSERT_NE(s, nullptr);
                  ASSERT_EQ(s->numParticles, 40);
                  sfx.createPlanarBlood(const_cast<Point4d*>(&from), nullptr, s, s->id);
                  std::memset(PlanarBloodPacket[0], 0, sizeof PlanarBloodPacket[0]);
                  sfx.updatePlanarBlood();
                  EXPECT_EQ(sfx.planarBloodCount, 32);
                  EXPECT_EQ(drawnSplats(), 32u);
                  EXPECT_EQ(sfx.planarBloodPosition[0].z, 7.0f) << "where the path met the wall";
                  EXPECT_EQ(sfx.planarBloodNormal[0].z, -1.0f);
                  sfx.updatePlanarBlood();
                  EXPECT_EQ(sfx.planarBloodCount, 40);
                  sfx.updatePlanarBlood();
                  EXPECT_EQ(sfx.planarBloodCount, 40) << "each drop splats once";
                  for (u32 i = 0; i < 40; i++) EXPECT_TRUE(s->particles[i]->particleFlags & PF_SPLAT);
                  EXPECT_EQ(sfx.planarBloodSource, s) << "pending while its system lives";

                  // The packet of splat 1 (texture 46's TEX0) facing the camera.
                  const u128* q = PlanarBloodPacket[0] + kDecalPacketQwords;
                  expectBloodHead(q, bloodtexTab[1]);
                  EXPECT_NE(bloodtexTab[1], 0u);
                  // Each slot takes its own reduction, at least 0 and below 0.2, off the
                  // half-width of 0.35, so splats differ in size and the expected corners must use
                  // the value of slot 1.
                  const float h = 0.35f - sfx.planarBloodReduction[1];
                  const Point4d local[4] = {Point4d(-h, -h, 0, 1), Point4d(h, -h, 0, 1), Point4d(h, h, 0, 1),
                                            Point4d(-h, h, 0, 1)};
                  Point4d world[4];
                  surfaceCorners(sfx.planarBloodPosition[1], sfx.planarBloodNormal[1], local, world);
                  // Blood adds its depth offset, 12 here, before the cut to an integer, so it goes
                  // in as `depthAdd` with `zAdd` 0.
                  expectStrip(q + 9, world, kDecalUv, 0x202020, 96, 12.0f, 0);

                  // A tag reused by a newer system does not keep the dead one.
                  GenericSystem* other = drops(sfx, 4, from, from);
                  ASSERT_NE(other, nullptr);
                  ASSERT_EQ(other->id, s->id);
                  sfx.particleManager->KillSystem(s);
                  sfx.updatePlanarBlood();
                  EXPECT_EQ(sfx.planarBloodSource, nullptr);
                  sfx.particleManager->KillSystem(other);
              }),
              0);
}

TEST(SfxPlanarBlood, TheFortyNinthShiftsTheListAndSlotsKeepTheirReductions) {
    LevelSwap swap;
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  float reductions[SfxManager::kPlanarBlood];
                  for (u32 i = 0; i < SfxManager::kPlanarBlood; i++) {
                      reductions[i] = sfx.planarBloodReduction[i];
                      EXPECT_GE(reductions[i], 0.0f);
                      EXPECT_LT(reductions[i], 0.2f);
                  }
                  // The list is filled by hand to its limit, with each splat's x equal to its
                  // slot, so that the places after the shift show where every entry came from.
                  // Starting them all now keeps their time from running out.
                  sfx.planarBloodCount = SfxManager::kPlanarBlood;
                  for (u32 i = 0; i < SfxManager::kPlanarBlood; i++) {
                      sfx.planarBloodPosition[i] = Point4d(static_cast<float>(i), 0, 6.9f, 1);
                      sfx.planarBloodNormal[i] = Vector3d(0, 0, -1);
                      sfx.planarBloodStart[i] = sfx.now();
                  }
                  const Point4d from(0, 0, 5, 1);
                  // From (0, 0, 5) to (-3, 0, 8) the wall at z = 7 is met after two thirds of the
                  // way, so the new splat's x is -3 x 2/3 = -2, a value none of the filled entries
                  // has.
                  GenericSystem* s = drops(sfx, 1, from, Point4d(-3, 0, 8, 1));
                  ASSERT_NE(s, nullptr);
                  sfx.createPlanarBlood(const_cast<Point4d*>(&from), nullptr, s, s->id);
                  sfx.updatePlanarBlood();
                  EXPECT_EQ(sfx.planarBloodCount, SfxManager::kPlanarBlood);
                  EXPECT_NEAR(sfx.planarBloodPosition[0].x, -2.0f, 1e-5f) << "the newest in slot 0";
                  // Slot 1 now holds the old entry 0, and the last slot the old entry before it;
                  // what the last slot held is dropped.
                  for (u32 i = 1; i < SfxManager::kPlanarBlood; i++) EXPECT_EQ(sfx.planarBloodPosition[i].x, i - 1.0f) << i;
                  // Reductions stay with the slot and do not move with the splat, so a splat's
                  // size changes when it is shifted along.
                  for (u32 i = 0; i < SfxManager::kPlanarBlood; i++) EXPECT_EQ(sfx.planarBloodReduction[i], reductions[i]);
                  sfx.particleManager->KillSystem(s);
              }),
              0);
}

// Alpha is 96 for the first 12.2 seconds and then falls to 0 over 3. At 13.7 half the fade is
// over, which gives 48; at 15.1 there is 0.1 left, and 96 x 0.1 / 3 is about 3. After 15.2 nothing
// is drawn and the stored alpha keeps its last value, so the rows must run in this order.
TEST(SfxPlanarBlood, ShownThenFadedThenGone) {
    struct Case {
        float age;
        bool drawn;
        u8 alpha;
    } cases[] = {{0.0f, true, 96}, {12.1f, true, 96}, {13.7f, true, 48}, {15.1f, true, 3}, {15.3f, false, 3}};
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  for (int i = 0; i < 3; i++) sfxtest::effectFrame(sfx);
                  sfx.planarBloodCount = 1;
                  sfx.planarBloodPosition[0] = Point4d(0, 0, 6, 1);
                  sfx.planarBloodNormal[0] = Vector3d(0, 0, -1);
                  sfx.planarBloodShow[0] = 12.2f;
                  sfx.planarBloodFade[0] = 3.0f;
                  for (const Case& c : cases) {
                      // The start is moved back instead of running frames, so each age is met
                      // directly and the clock stays where it is.
                      sfx.planarBloodStart[0] = sfx.now() - c.age;
                      std::memset(PlanarBloodPacket[0], 0, sizeof PlanarBloodPacket[0]);
                      sfx.updatePlanarBlood();
                      EXPECT_EQ(drawnSplats(), c.drawn ? 1u : 0u) << c.age;
                      EXPECT_NEAR(sfx.planarBloodAlpha[0], c.alpha, 1) << c.age;
                  }
                  // A splat whose last alpha fell below 3 is passed over, though its time is not up.
                  sfx.planarBloodAlpha[0] = 2;
                  // By age alone this splat would have (15.2 - 13.0) / 3 x 96, about 70, so it is
                  // the stored alpha of 2 that keeps it from being drawn.
                  sfx.planarBloodStart[0] = sfx.now() - 13.0f;
                  std::memset(PlanarBloodPacket[0], 0, sizeof PlanarBloodPacket[0]);
                  sfx.updatePlanarBlood();
                  EXPECT_EQ(drawnSplats(), 0u);
              }),
              0);
}

// ---- pools --------------------------------------------------------------------------------------

u32 drawnPools() {
    u32 n = 0;
    while (n < SfxManager::kPoolBlood && PoolBloodPacket[0][kDecalPacketQwords * n].lo == 0x10000005u) n++;
    return n;
}

// Size and alpha follow separate courses. The pool grows evenly, 0.525 at 2.1 seconds being half
// of 1.05 at 4.2, and then keeps its size while alpha goes from 64 to 32 at 10.7 and about 2 at
// 12.1. Once gone it keeps the last alpha, so the final row relies on the one before it.
TEST(SfxPoolBlood, GrowsHoldsFadesAndGoes) {
    struct Case {
        float age;
        bool drawn;
        u8 alpha;
        float size;
    } cases[] = {{2.1f, true, 64, 0.525f}, {4.2f, true, 64, 1.05f}, {9.1f, true, 64, 1.05f},
                 {10.7f, true, 32, 1.05f}, {12.1f, true, 2, 1.05f},  {12.3f, false, 2, 1.05f}};
    LevelSwap swap;
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  for (int i = 0; i < 3; i++) sfxtest::effectFrame(sfx);
                  // Over the floor: the pool lies where the diagonal met it.
                  Point4d body(0.5f, -0.5f, 6.0f, 1);
                  sfx.createPoolBlood(&body);
                  ASSERT_EQ(sfx.poolBloodCount, 1);
                  EXPECT_NEAR(sfx.poolBloodPosition[0].y, -1.0f, 1e-5f);
                  EXPECT_EQ(sfx.poolBloodNormal[0].y, 1.0f);
                  // The pool keeps two corner indexes for its uneven outline. Their values are not
                  // fixed here, so the test just checks that both name one of the four corners.
                  EXPECT_LE(sfx.poolBloodCorners[0][0], 3);
                  EXPECT_LE(sfx.poolBloodCorners[0][1], 3);
                  for (const Case& c : cases) {
                      sfx.poolBloodStart[0] = sfx.now() - c.age;
                      std::memset(PoolBloodPacket[0], 0, sizeof PoolBloodPacket[0]);
                      sfx.updatePoolBlood();
                      EXPECT_EQ(drawnPools(), c.drawn ? 1u : 0u) << c.age;
                      EXPECT_NEAR(sfx.poolBloodAlpha[0], c.alpha, 1) << c.age;
                      EXPECT_NEAR(sfx.poolBloodSize[0], c.size, 1e-4f) << c.age;
                  }
              }),
              0);
}

// Ground that is too steep and ground that is missing are handled in opposite ways: the first
// gives no pool, the second a level one at the joint's own height. Footprints differ here, as they
// are not made at all without ground.
TEST(SfxPoolBlood, SteepGroundMissedGroundAndCorners) {
    LevelSwap swap;
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  Point4d body(0.5f, -0.5f, 6.0f, 1);
                  // Ground of normal (0.8, 0.6, 0) is too steep.
                  swap.level.useSteep = true;
                  sfx.createPoolBlood(&body);
                  EXPECT_EQ(sfx.poolBloodCount, 0);
                  swap.level.useSteep = false;
                  // Nothing found: the pool lies level at the joint.
                  swap.level.planes.clear();
                  sfx.createPoolBlood(&body);
                  ASSERT_EQ(sfx.poolBloodCount, 1);
                  EXPECT_EQ(sfx.poolBloodPosition[0].y, -0.5f);
                  EXPECT_EQ(sfx.poolBloodNormal[0].y, 1.0f);

                  // Corner indexes 1 and 1 scale only corner 1, by 1.3 both ways; on level ground the
                  // first axis is x, so nothing is lost.
                  std::memset(PoolBloodPacket[0], 0, sizeof PoolBloodPacket[0]);
                  const u64 tex0 = sfx_decalTex0(texprobe::base(sfx.spriteManager->Texture(32)));
                  EXPECT_NE(tex0, 0u);
                  const Point4d at(0, -1, 6, 1);
                  const Vector3d up(0, 1, 0);
                  // Called directly, not through the update, so that size, alpha and corner
                  // indexes are known exactly. The size of 0.5 is the half-width, which puts the
                  // untouched corners at plus and minus 0.5.
                  sfx.drawPoolBlood(at, up, 40, kDecalUv, &rigCamera().worldToScreen, tex0,
                                    reinterpret_cast<u8*>(PoolBloodPacket[0]), 0.5f, 1.0f, 1, 1);
                  const u128* q = PoolBloodPacket[0];
                  expectBloodHead(q, tex0);
                  const Point4d local[4] = {Point4d(-0.5f, -0.5f, 0, 1), Point4d(0.5f * 1.3f, -0.5f * 1.3f, 0, 1),
                                            Point4d(0.5f, 0.5f, 0, 1), Point4d(-0.5f, 0.5f, 0, 1)};
                  Point4d world[4];
                  surfaceCorners(at, up, local, world);
                  // The vertex colour 21 fills just the lowest byte, so red is 21 and green and
                  // blue are 0. The depth offset is 32 here, against 12 for splats.
                  expectStrip(q + 9, world, kDecalUv, 21, 40, 32.0f, 0);
                  // Indexes 0 and 2: corner 0 gets x x 0.4 and y x 1.0, corner 2 x x 1.0 and y x 0.4.
                  sfx.drawPoolBlood(at, up, 40, kDecalUv, &rigCamera().worldToScreen, tex0,
                                    reinterpret_cast<u8*>(PoolBloodPacket[0]), 0.5f, 1.0f, 0, 2);
                  const Point4d local2[4] = {Point4d(-0.5f * 0.4f, -0.5f, 0, 1), Point4d(0.5f, -0.5f, 0, 1),
                                             Point4d(0.5f, 0.5f * 0.4f, 0, 1), Point4d(-0.5f, 0.5f, 0, 1)};
                  surfaceCorners(at, up, local2, world);
                  // `q` still points at the same slot, which the second draw has overwritten, so
                  // these are the new corners and not those checked above.
                  expectStrip(q + 9, world, kDecalUv, 21, 40, 32.0f, 0);
              }),
              0);
}

TEST(SfxPoolBlood, TheThirteenthShiftsTheList) {
    LevelSwap swap;
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  for (u32 i = 0; i < SfxManager::kPoolBlood + 1; i++) {
                      Point4d body(static_cast<float>(i), -0.5f, 6.0f, 1);
                      sfx.createPoolBlood(&body);
                  }
                  EXPECT_EQ(sfx.poolBloodCount, SfxManager::kPoolBlood);
                  // The thirteenth body stands at x = 12. Its diagonal path moves back along x as
                  // far as it falls, 0.5 down to the floor, so its pool lies at 11.5, and finding
                  // that in slot 0 shows that the newest goes in front.
                  EXPECT_NEAR(sfx.poolBloodPosition[0].x, 11.5f, 1e-4f);
                  EXPECT_NEAR(sfx.poolBloodPosition[11].x, 9.5f, 1e-4f) << "the first pool is gone";
              }),
              0);
}

// ---- onto the GS ----------------------------------------------------------------------------------

TEST(SfxPlanarBlood, ASplatBlendsOntoAKnownBackground) {
    // Sprite texture 45 becomes a solid (200, 120, 40) picture; the splat's
    // vertex colour 32 quarters it, and blend 0x44 with alpha 96 takes three
    // quarters of the way from the back-fill (40, 80, 120) to it.
    std::vector<u32> got;
    ASSERT_EQ(withEffects(eLevel(13), [&](SfxManager& sfx) {
                  SpriteManager* sm = sfx.spriteManager;
                  texQV2Image2* image = texprobe::load("sprite/known.at");
                  ASSERT_NE(image, nullptr);
                  texprobe::reference(image);
                  // Texture numbers count from 1 and the array from 0, so texture 45 is entry 44.
                  sm->textures[44] = image;
                  // The TEX0 words are worked out ahead of drawing, so they must be made again
                  // after the picture is swapped, or the splat would still use the old texture.
                  sfx.PlanarBloodTexInit();
                  EXPECT_EQ(bloodtex0, sfx_decalTex0(texprobe::base(image)));
                  sfx.planarBloodCount = 1;
                  sfx.planarBloodPosition[0] = Point4d(0, 0, 3, 1);
                  sfx.planarBloodNormal[0] = Vector3d(0, 0, -1);
                  sfx.planarBloodShow[0] = 12.2f;
                  sfx.planarBloodFade[0] = 3.0f;
                  // With no reduction the splat has its full half-width of 0.35, and at z = 3
                  // straight ahead it covers the middle pixels that are read below.
                  sfx.planarBloodReduction[0] = 0.0f;
                  tRenderEnv::pTheRenderEnv->SetBackFill(40.0f / 255.0f, 80.0f / 255.0f, 120.0f / 255.0f);
                  engBeginFrame();
                  // Set after the frame has begun, so the splat's age is 0 when it is drawn and
                  // its alpha is the full 96.
                  sfx.planarBloodStart[0] = sfx.now();
                  sfx.updatePlanarBlood();
                  // The packet is only queued until this wait returns; reading earlier could find
                  // pixels from before the splat was drawn.
                  engWaitD1();
                  const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                  // The low nine bits of FRAME_1 give the frame buffer's base in pages, while the
                  // pixel reader is given blocks. A page is 32 blocks, hence the factor below.
                  const u32 page = static_cast<u32>(host::gsRegister(host::kGsFrame_1) & 0x1FF);
                  const u32 px = static_cast<u32>(d->settings.width / 2), py = static_cast<u32>(d->settings.height / 2);
                  for (int dx : {-4, 0, 4})
                      got.push_back(host::gsReadPixel(host::kPsmCt24, page * 32, static_cast<u32>(d->frameBufferWidth),
                                                      px + dx, py));
                  // A pixel near the corner, away from the splat, shows that the back-fill itself
                  // is right and that the blend changed just the middle.
                  got.push_back(host::gsReadPixel(host::kPsmCt24, page * 32, static_cast<u32>(d->frameBufferWidth), 4u, 4u));
                  engEndFrame();
              }, {{"sprite/known.at", solidAt("known", fixtures::rgba(200, 120, 40))}}),
              0);
    ASSERT_EQ(got.size(), 4u);
    // (Cs - Cd) x 96 / 128 + Cd per channel, Cs = texel x 32 / 128.
    const int back[3] = {40, 80, 120}, tex[3] = {200, 120, 40};
    for (int i = 0; i < 3; i++)
        for (int c = 0; c < 3; c++) {
            // Red: 200 x 32 / 128 = 50, then (50 - 40) x 96 >> 7 = 7, and 7 + 40 = 47. Green comes
            // to 30, and (30 - 80) x 96 >> 7 rounds down to -38, which gives 42. A shift rounds
            // negative values down where a division would round towards zero.
            const int cs = tex[c] * 32 / 128;
            const int want = ((cs - back[c]) * 96 >> 7) + back[c];
            EXPECT_NEAR(static_cast<int>((got[i] >> (8 * c)) & 0xFF), want, 1) << i << " channel " << c;
        }
    // Compared without tolerance, because no blending touches this pixel and it must hold the
    // back-fill colour exactly.
    EXPECT_EQ(got[3], 40u | (80u << 8) | (120u << 16));
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE

/*
 * Simulates and draws the string of the player's bow. player_drawBowString drives it: it reads the
 * bow's tip joints, hands them to UpdateHeld or UpdateFree, and then Draw turns the two
 * tip-to-middle segments into model matrices and queues them. Init with settings has to come
 * first, since it takes the model slots and fills the light matrices; Destroy gives the slots
 * back. The light matrices are static, so every string shares the colour of the last such Init.
 */
#include "player/bowstring.h"

#include <cmath>

#include "flow/game.h"
#include "mod/engModel.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "tSystem/resManager.h"
#include "tSystem/sysFile.h"

const BowStringSettings BowStringSettings::Default = {1.0f, 2.0f, 0.6f, 0.3f, {64, 64, 64}, 0.005f};

Matrix BowString::lightVectorMatrix = Matrix::Identity();
Matrix BowString::lightColorMatrix = Matrix::Identity();

namespace {

// Shorter segments have no usable direction and are not drawn.
constexpr float kMinSegment = 1.0e-4f;

// The string's model is on the disc (preloaded or as a file); small worlds
// without it draw no string rather than stopping.
bool stringModelExists(const char* name) {
    if (resManager::pTheManager && resManager::pTheManager->Exists(name)) return true;
    FileInterface* fs = FileInterface::pFileSystem;
    if (!resManager::pTheManager || !fs) return false;
    return fs->HasFile(name);
}

Vector3d unit(const Vector3d& v) {
    const float l = v.Length();
    return l > 0.0f ? v * (1.0f / l) : v;
}

}  // namespace

// Leaves the segment slots alone, so a repeated Init neither loses nor doubles them.
void BowString::Init() {
    tip1 = middle = tip2 = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    state = kStateNone;
    velocity = Vector3d(0.0f, 0.0f, 0.0f);
    mass = 1.0f;
    stiffness = 2.0f;
    damping = 0.6f;
    maxStretch = 0.3f;
    thickness = 0.005f;
}

void BowString::Init(const BowStringSettings& s) {
    Init();
    const char* name = "models\\string.mod";
    const bool found = stringModelExists(name);
    for (EngModel*& m : segments) {
        // A slot already held is kept and set up again. The pointers must therefore be null or
        // valid on entry, never leftover memory.
        if (!m && found) m = static_cast<EngModel*>(game.objManager.allocateModel());
        if (m) m->init(name, modLobCollisionSettings{});
    }
    mass = s.mass;
    stiffness = s.stiffness;
    damping = s.damping;
    maxStretch = s.maxStretch;
    thickness = s.thickness;
    bowString_lightMatrices(s.colour, &lightVectorMatrix, &lightColorMatrix);
}

// Nulling each pointer makes a second call harmless and lets a later Init take new slots.
void BowString::Destroy() {
    for (EngModel*& m : segments) {
        if (m) game.objManager.releaseEngineObject(m);
        m = nullptr;
    }
}

void BowString::UpdateHeld(const Point4d& t1, const Point4d& hand, const Point4d& t2) {
    tip1 = t1;
    middle = hand;
    tip2 = t2;
    state = kStateHeld;
}

void BowString::StartFree() { velocity = Vector3d(0.0f, 0.0f, 0.0f); }

// One spring step of a fixed 1/60 s per call, whatever the real frame time. With mass 1 and
// stiffness 2, a middle 0.1 off rest gets a velocity of -12, moves by -0.2 to the other side, and
// keeps -7.2 after the damping of 0.6. The mass must not be zero.
void BowString::UpdateFree(const Point4d& t1, const Point4d& t2) {
    tip1 = t1;
    tip2 = t2;
    // The first free step after a hold starts at rest from the hand's last position, so no
    // velocity from an earlier release carries over.
    if (state == kStateHeld) StartFree();
    state = kStateFree;
    const Point4d r((t1.x + t2.x) * 0.5f, (t1.y + t2.y) * 0.5f, (t1.z + t2.z) * 0.5f, (t1.w + t2.w) * 0.5f);
    const Vector3d f = Vector3d(r.x - middle.x, r.y - middle.y, r.z - middle.z) * (kInvStep * stiffness);
    velocity = (velocity * mass + f) * (1.0f / mass);
    middle.x += velocity.x * kStep;
    middle.y += velocity.y * kStep;
    middle.z += velocity.z * kStep;
    const float ox = middle.x - r.x, oy = middle.y - r.y, oz = middle.z - r.z, ow = middle.w - r.w;
    const float l = std::sqrt(ox * ox + oy * oy + oz * oz + ow * ow);
    // A release 1.0 from rest would swing to -1.0; the clamp puts it at -0.3 and derives the
    // velocity anew from that offset, -18 before damping. Otherwise the -120 of the release would
    // persist.
    if (l > maxStretch) {
        const float k = maxStretch / l;
        middle.x = r.x + ox * k;
        middle.y = r.y + oy * k;
        middle.z = r.z + oz * k;
        velocity = Vector3d(middle.x - r.x, middle.y - r.y, middle.z - r.z) * kInvStep;
    }
    velocity = velocity * damping;
}

void BowString::Draw() {
    DrawSegment(0, tip1, middle);
    DrawSegment(1, tip2, middle);
}

void BowString::DrawSegment(int i, const Point4d& from, const Point4d& to) {
    EngModel* m = segments[i];
    if (!m) return;
    Matrix mat;
    if (!bowString_segmentMatrix(from, to, thickness, &mat)) return;
    m->matrix = mat;
    game.objManager.AddExtraModelToDrawList(m, &lightVectorMatrix, &lightColorMatrix);
}

bool bowString_segmentMatrix(const Point4d& from, const Point4d& to, float thickness, Matrix* out) {
    const Vector3d d(to.x - from.x, to.y - from.y, to.z - from.z);
    const float l = d.Length();
    // Written as a negated test so that a NaN length is refused too.
    if (!(l > kMinSegment)) return false;
    const Vector3d u = d * (1.0f / l);
    // A segment along the vertical has no side from the cross product with
    // the up axis: the side then comes from the x axis instead.
    const Vector3d ref = std::fabs(u.y) > 0.999f ? Vector3d(1.0f, 0.0f, 0.0f) : Vector3d(0.0f, 1.0f, 0.0f);
    const Vector3d s = unit(u.Cross(ref));
    const Vector3d w = unit(s.Cross(u));
    // The model reaches 1 to either side of its origin, so z is scaled by half the length and the
    // origin goes to the segment's centre. From (0,0,0) to (0,0,2) the half is 1 and the centre
    // (0,0,1).
    const float half = l * 0.5f;
    const Vector3d rows[3] = {s * thickness, w * thickness, u * half};
    for (int r = 0; r < 3; r++) {
        out->m[r][0] = rows[r].x;
        out->m[r][1] = rows[r].y;
        out->m[r][2] = rows[r].z;
        out->m[r][3] = 0.0f;
    }
    out->m[3][0] = from.x + u.x * half;
    out->m[3][1] = from.y + u.y * half;
    out->m[3][2] = from.z + u.z * half;
    out->m[3][3] = 1.0f;
    return true;
}

void bowString_lightMatrices(const u8 colour[3], Matrix* vectors, Matrix* colours) {
    const Vector3d dirs[3] = {unit(Vector3d(-1.0f, 0.0f, -1.0f)), unit(Vector3d(1.0f, -1.0f, -1.0f)),
                              unit(Vector3d(0.0f, -1.0f, 1.0f))};
    *vectors = Matrix::Identity();
    for (int l = 0; l < 3; l++) {
        // Each column holds one light's direction negated, pointing back towards the light.
        vectors->m[0][l] = -dirs[l].x;
        vectors->m[1][l] = -dirs[l].y;
        vectors->m[2][l] = -dirs[l].z;
        vectors->m[3][l] = 0.0f;
    }
    vectors->m[0][3] = vectors->m[1][3] = vectors->m[2][3] = 0.0f;
    vectors->m[3][3] = 1.0f;
    for (auto& row : colours->m)
        for (float& c : row) c = 0.0f;
    // The fourth row is the ambient term: a colour byte of 64 becomes about 0.25.
    for (int i = 0; i < 3; i++) colours->m[3][i] = static_cast<float>(colour[i]) / 255.0f;
    colours->m[3][3] = 0.0f;
}

// Also advances the string, so it quivers only on calls that get this far; with another weapon or
// a hidden bow it stays as it was.
bool player_drawBowString(Player* p) {
    if (!p || p->getWeapon() != kWeaponBow || !p->bow || !p->bow->obj) return false;
    _Obj* b = p->bow->obj;
    if (b->status & kStatusNotDrawn) return false;
    Shape* bow = static_cast<Shape*>(static_cast<Obj3D*>(b));
    const Point4d* t1 = bow->getJointPosition(2);
    const Point4d* t2 = bow->getJointPosition(4);
    if (!t1 || !t2) return false;
    if (p->status & kPlayerStatusStringHeld) {
        const Point4d* hand = p->getJointPosition(21);
        if (!hand) return false;
        p->bowString.UpdateHeld(*t1, *hand, *t2);
    } else {
        p->bowString.UpdateFree(*t1, *t2);
    }
    p->bowString.Draw();
    return true;
}

/*
 * Gives chosen vertices of a character's boot fur a springy lag behind the joint that carries
 * them. ParseChunk finds the fur records in a behaviour chunk, Finish builds one state per record
 * from the hier's skins and joint groups, and Update then steps the spring: it turns joint and
 * body movement into an offset, pulls that back towards rest and writes the result into the skins.
 * Record i and state i belong together. Update reports an error if it restarts before Finish has
 * run, and Forget drops both arrays.
 */
#include "char/chrSpecialVertex.h"

#include <cmath>
#include <cstring>

#include "char/chrHier.h"
#include "char/chrMem.h"
#include "tSystem/sysStatus.h"

namespace {

// The spring's single-precision constants: the one below 60.0, the velocity
// carry, its reciprocal and one sixtieth.
constexpr float kRate = 59.999996f;
constexpr float kCarry = 0.65f;
constexpr float kCarryInverse = 1.5384616f;
constexpr float kStep = 0.016666668f;
// Near 60 a float moves in steps of about 0.0000038, so the literal lands one step below 60.0;
// rounding up to 60.0 would change the clamped velocity.
static_assert(kRate != 60.0f);
constexpr float kBodyDrag = 0.75f;

u32 rd32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
u16 rd16(const u8* p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}

Vector3d row3(const Matrix& m) { return Vector3d(m.m[3][0], m.m[3][1], m.m[3][2]); }
// The w of 0 leaves out the matrix's translation row, so a movement is turned but not shifted.
Vector3d direction(const Vector3d& v, const Matrix& m) {
    const Point4d p = Point4d(v.x, v.y, v.z, 0.0f) * m;
    return Vector3d(p.x, p.y, p.z);
}
Vector3d load(const float* f) { return Vector3d(f[0], f[1], f[2]); }
void save(float* f, const Vector3d& v) {
    f[0] = v.x;
    f[1] = v.y;
    f[2] = v.z;
}

}  // namespace

chrSpecialVertexManager::chrSpecialVertexManager()
    : hier(nullptr), restart(1), previousHier{0, 0, 0}, furCount(0), furRecords(nullptr), states(nullptr),
      finished(0) {}

chrBootFurRecord chrSpecialVertexManager::Record(u32 i) const {
    chrBootFurRecord r;
    std::memcpy(&r, furRecords + kChrBootFurRecordBytes * i, sizeof r);
    return r;
}

void chrSpecialVertexManager::ParseChunk(unsigned char* data) {
    const u32 behaviours = rd32(data);
    u8* at = data + 4;
    for (u32 b = 0; b < behaviours; b++) {
        const u16 kind = rd16(at), version = rd16(at + 2);
        const u32 size = rd32(at + 4);
        if (kind != kChrBehaviourBootFur)
            sysStatus::Error("chrSpecialVertexManager::ParseChunk-unknown behavior %i\n", static_cast<int>(kind));
        ParseBootFur(at + 8, version);
        // The size excludes the 8-byte behaviour header: a size of 40 moves on by 48.
        at += 8 + size;
    }
}

void chrSpecialVertexManager::ParseBootFur(unsigned char* data, unsigned short version) {
    if (version != 0)
        sysStatus::Error("chrSpecialVertexManager::ParseBootFur-unknown version %i\n", static_cast<int>(version));
    furCount = rd32(data);
    // Kept as a pointer into the chunk, not a copy, so the chunk must outlive every later Record
    // call.
    furRecords = data + 4;
}

void chrSpecialVertexManager::Forget() {
    furCount = 0;
    furRecords = nullptr;
    states = nullptr;
    finished = 0;
    restart = 1;  // the new mesh's fur starts from rest, not from the old joints' places
}

void chrSpecialVertexManager::Finish() {
    FinishBootFur();
    finished = 1;
}

void chrSpecialVertexManager::FinishBootFur() {
    if (!furCount || !furRecords) return;
    states = static_cast<chrBootFurState*>(chrMemAllocate(furCount * sizeof(chrBootFurState), 16));
    for (u32 i = 0; i < furCount; i++) {
        chrBootFurState& s = states[i];
        std::memset(&s, 0, sizeof s);
        const chrBootFurRecord r = Record(i);
        // The first used of the four slots stands for the vertex; a record with none keeps a
        // zeroed state.
        int ref = -1;
        for (int k = 0; k < 4 && ref < 0; k++)
            if (r.skins[k] != kChrFurUnusedSkin) ref = k;
        if (ref < 0) continue;
        // The record is trusted for nothing: skin, vertex, joint slot and
        // group all index arrays of the hier.
        if (r.skins[ref] >= hier->skinCount)
            sysStatus::Error("chrSpecialVertexManager::FinishBootFur-fur vertex %u names skin %u of %u\n", i,
                             u32{r.skins[ref]}, hier->skinCount);
        Skin& skin = hier->skins[r.skins[ref]];
        const int v = r.vertices[ref];
        const float* rest = skin.GetXyz(v);
        const float* w = skin.GetWeights(v);
        const u8* offsets = skin.GetJointOffsets(v);
        if (!rest || !w || !offsets)
            sysStatus::Error("chrSpecialVertexManager::FinishBootFur-fur vertex %u names vertex %i of skin %u\n", i, v,
                             u32{r.skins[ref]});
        save(s.rest, load(rest));
        save(s.position, load(rest));
        int heaviest = -1;
        float most = 0.0f;
        // Weights 0.2, 0.5, 0.3, 0 choose entry 1; on a tie the earlier entry wins, and all-zero
        // weights leave -1.
        for (int k = 0; k < 4; k++)
            if (w[k] > most) {
                most = w[k];
                heaviest = k;
            }
        if (heaviest < 0) sysStatus::Error("chrSpecialVertexManager::ParseBootFur-no joints influence vertex");
        // Offsets count four to a joint matrix, so 8 is slot 2; the joint group then turns the
        // slot into a joint of the hier.
        const u32 slot = offsets[heaviest] / 4u;
        const u32 group = skin.header[9];
        if (slot >= kChrJointGroupSize || group >= hier->jointGroupCount)
            sysStatus::Error("chrSpecialVertexManager::FinishBootFur-fur vertex %u uses slot %u of joint group %u of %u\n",
                             i, slot, group, hier->jointGroupCount);
        const u32 joint = hier->jointGroups[group * kChrJointGroupSize + slot];
        if (joint >= hier->jointCount)
            sysStatus::Error("chrSpecialVertexManager::FinishBootFur-fur vertex %u is carried by joint %u of %u\n", i,
                             joint, hier->jointCount);
        s.joint = static_cast<u8>(joint);
    }
}

void chrSpecialVertexManager::Update(const Matrix& hierMatrix, bool precise) {
    if (!hier) return;
    const Vector3d translation = row3(hierMatrix);
    if (restart) {
        if (!finished) sysStatus::Error("chrSpecialVertexManager::Update-Finish was not called.\n");
        save(previousHier, translation);
    }
    Matrix rotation = hierMatrix;
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
    rotation.m[3][3] = 1.0f;
    const Matrix inverseRotation = Inverse(rotation);
    const Vector3d body = translation - load(previousHier);
    for (u32 i = 0; i < furCount && states; i++) {
        chrBootFurState& s = states[i];
        const chrBootFurRecord r = Record(i);
        const Joint& joint = hier->joints[s.joint];
        const Vector3d j = row3(joint.world);
        Vector3d m(0, 0, 0);
        if (restart)
            save(s.position, load(s.rest));
        else
            m = j - load(s.previousJoint);
        // Joint movement includes the body's, so taking off 0.75 of it leaves a quarter: a
        // straight run of 4 units counts as 1 before motionScale.
        m = (m - body * kBodyDrag) * r.motionScale;
        save(s.previousJoint, j);
        m = direction(m, precise ? Inverse(joint.skin) : inverseRotation);
        const Vector3d rest = load(s.rest), before = load(s.position);
        // At 0.1 from rest with stiffness 0.5 and no velocity, a is -3, u is about -4.6 and the
        // vertex moves back about 0.077. Without a pull, kCarry and kCarryInverse cancel, so only
        // damping slows it.
        const Vector3d a = ((before + m) - rest) * kRate * r.stiffness * -1.0f;
        const Vector3d w = load(s.velocity) * kCarry + a;
        Vector3d u = w * kCarryInverse;
        Vector3d position = before + u * kStep;
        const Vector3d d = position - rest;
        const float length = d.Length();
        // The vertex stays within maxDistance of rest, and the velocity is remade from the
        // distance really moved, so the spring doesn't store speed it never had.
        if (length > r.maxDistance) {
            position = rest + d * (r.maxDistance / length);
            u = (position - before) * kRate;
        }
        save(s.velocity, u * r.damping);
        save(s.position, position);
        // One fur point can be a vertex in up to four skins; they get the same position so that no
        // seam opens.
        for (int k = 0; k < 4; k++)
            if (r.skins[k] != kChrFurUnusedSkin && r.skins[k] < hier->skinCount)
                hier->skins[r.skins[k]].MoveVertexTo(r.vertices[k], &position);
    }
    restart = 0;
    save(previousHier, translation);
}

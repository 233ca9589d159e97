/*
 * Builds a joint tree from a packed run of records, poses it from animation keys, draws it and
 * bends chains of its joints towards a goal. Init and Update both walk the tree depth first,
 * parent before children, and that shared order matches a joint to its record and its keys.
 * Vectors are rows, so translation sits in row 3 and matrices compose as local * parent. SetAnim
 * and SavePrevFrame prepare the slot and saved rotation that Update reads. The inverse kinematics
 * works on the current rotations and world matrices Update leaves, so it has to run afterwards.
 */
#include "char/chrJoint.h"

#include <cmath>
#include <cstring>

#include "char/chrMem.h"
#include "char/chrUtil.h"
#include "tSystem/sysGifContext.h"

namespace {

Matrix recordMatrix(const float (&m)[4][4]) {
    Matrix r;
    std::memcpy(r.m, m, sizeof r.m);
    return r;
}

Quaternion quat(const float (&q)[4]) { return Quaternion(q[0], q[1], q[2], q[3]); }

void setRow3(Matrix& m, const float* v) {
    for (int k = 0; k < 4; k++) m.m[3][k] = v[k];
}

Matrix extraMatrix(const float (&e)[3]) {
    Matrix m;
    m = xyzAngle(e[0], e[1], e[2]);
    return m;
}

// Turns the world matrix about the world axes through its own position.
void turnAboutWorldAxes(Matrix& world, const float (&e)[3]) {
    // Multiplying by the rotation on the right would also swing the position about the world
    // origin, so row 3 is kept aside and put back.
    float row3[4];
    std::memcpy(row3, world.m[3], sizeof row3);
    world = world * extraMatrix(e);
    setRow3(world, row3);
}

// Bit 9 is the sign of a 10-bit value: 0x1FF stays 511, while 0x3FF becomes 1023 - 1024 = -1.
s32 signExtend10(u32 v) { return (v & 0x200) ? static_cast<s32>(v) - 0x400 : static_cast<s32>(v); }

// The debug skeleton's colours by depth: red, green, blue, yellow, magenta,
// cyan, light red, light green, white.
constexpr u8 kSkeletonColours[9][3] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},     {255, 255, 0},  {255, 0, 255},
                                       {0, 255, 255}, {255, 128, 128}, {128, 255, 128}, {255, 255, 255}};

// Appends one vertex as eight words, colour then position, and moves the shared GIF pointer past
// them. The divide by w happens here, and positions become fixed point with four fraction bits: a
// projected x of 100.5 is stored as 1608.
void putVertex(const Point4d& p, const u8* colour) {
    u32* w = gGifContext.current;
    w[0] = colour[0];
    w[1] = colour[1];
    w[2] = colour[2];
    w[3] = 255;
    const float q = mathSafeRecip(p.w);
    w[4] = static_cast<u32>(mathFloatToInt(16.0f * p.x * q)) & 0xFFFF;
    w[5] = static_cast<u32>(mathFloatToInt(16.0f * p.y * q)) & 0xFFFF;
    w[6] = static_cast<u32>(mathFloatToInt(16.0f * p.z * q));
    w[7] = 0;  // XYZ2: drawing kick
    gGifContext.current = w + 8;
}

}  // namespace

// Depth 0 packs four 10-bit components into five bytes; any other depth reads four 16-bit ones
// from eight bytes. The result is not renormalised.
Quaternion chrDecodeKey(const u8* key, u32 bitDepth) {
    if (bitDepth == 0) {
        float c[4];
        for (int i = 0; i < 4; i++) {
            // Bytes 0 to 3 hold the low eight bits and byte 4 the top two bits of each component,
            // lowest pair first. With key[0] = 0xFF and key[4] = 0x01, x is 0x1FF = 511, which
            // scales to 1.0.
            const u32 raw = key[i] | (((key[4] >> (2 * i)) & 3u) << 8);
            c[i] = static_cast<float>(signExtend10(raw)) / 511.0f;
        }
        return Quaternion(c[0], c[1], c[2], c[3]);
    }
    float c[4];
    for (int i = 0; i < 4; i++) {
        s16 v;
        std::memcpy(&v, key + 2 * i, 2);
        c[i] = static_cast<float>(v) / 32767.0f;
    }
    return Quaternion(c[0], c[1], c[2], c[3]);
}

Quaternion chrInterpolate(const Quaternion& a, const Quaternion& b, float t) {
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    float s = 1.0f;
    // q and -q are the same rotation, so a negative dot product flips the sign of a and the blend
    // takes the shorter arc.
    if (d < 0.0f) {
        d = -d;
        s = -1.0f;
    }
    float wa, wb;
    // Near-equal rotations make sin(theta) almost zero and its reciprocal huge, so above this
    // limit plain linear weights are used instead.
    if (d < 0.9999f) {
        const float theta = chrApproxAcosf(d);
        const float k = 1.0f / chrApproxSinf(theta);
        wa = s * chrApproxSinf((1.0f - t) * theta) * k;
        wb = chrApproxSinf(t * theta) * k;
    } else {
        wa = s * (1.0f - t);
        wb = t;
    }
    return Quaternion(wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w);
}

Joint::Joint()
    : slot(-1), pad0{}, current(0, 0, 0, 1), saved(0, 0, 0, 1), extra{0, 0, 0}, local(1), world(Matrix::Identity()),
      skin(Matrix::Identity()), children(nullptr), record(nullptr), pad1{} {}

// Takes the next record from the cursor and returns the last joint used in the subtree. Joints
// must lie in one contiguous array, since a child is placed at last + 1: a root at index 0 whose
// first child has one child of its own puts its second child at index 3.
Joint* Joint::Init(unsigned char*& cursor, Joint* last) {
    // The record is used in place, not copied, so the buffer must outlive the joint.
    record = reinterpret_cast<chrSkeletonRecord*>(cursor);
    cursor += sizeof(chrSkeletonRecord);
    current = Quaternion(0, 0, 0, 1);
    const u32 n = record->childCount;
    if (n == 0) return last;
    children = static_cast<Joint**>(chrMemAllocate(4 * n, 16));
    for (u32 i = 0; i < n; i++) {
        Joint* child = last + 1;
        children[i] = child;
        last = child->Init(cursor, child);
    }
    return last;
}

// Sets current, world and skin for this joint, then for its subtree. The root, followParent and
// animate flags affect only the joint it is called on. Before the call, each manager's keyCursor
// must stand at this joint's keys, because the walk moves it on as it goes.
void Joint::Update(const Matrix& parent, AnimMgr* managers, int count, bool root, bool followParent, bool animate) {
    // A slot without an animation takes the bind pose, as a joint without a slot does.
    AnimMgr* m = (slot >= 0 && slot < count && managers) ? &managers[slot] : nullptr;
    if (m && !m->anim) m = nullptr;
    if (!m || !animate) {
        Matrix r;
        r = quat(record->bindRotation0);
        Matrix r1;
        r1 = quat(record->bindRotation1);
        r = r * r1;
        if (hasExtra()) r = r * extraMatrix(extra);
        setRow3(r, record->boneOffset);
        world = r * parent;
        // The extra rotation is left out of current, here and in the animated branch, so a saved
        // pose does not carry it into a later blend.
        current = quat(record->bindRotation0) * quat(record->bindRotation1);
    } else {
        const u32 depth = m->anim->header->bitDepth;
        const u32 size = chrKeySize(depth);
        // A joint's keys are stored together, frame after frame, so frame and nextFrame must stay
        // below the header's frame count or the read lands in another joint's keys.
        const Quaternion q0 = chrDecodeKey(m->keyCursor + static_cast<u32>(m->frame) * size, depth);
        const Quaternion q1 = chrDecodeKey(m->keyCursor + static_cast<u32>(m->nextFrame) * size, depth);
        Quaternion q = chrInterpolate(q0, q1, m->fraction);
        // A blendWeight of 0 gives the saved pose and 1 gives the new animation.
        if (m->blending) q = chrInterpolate(saved, q, m->blendWeight);
        current = q;
        if (followParent) {
            // The joint takes the parent matrix whole: its key, bone offset and extra rotation
            // have no effect on world, though current still holds the key.
            world = parent;
        } else {
            Matrix l;
            l = q;
            if (local && hasExtra()) l = l * extraMatrix(extra);
            static const float kOrigin[4] = {0, 0, 0, 1};
            setRow3(l, root ? kOrigin : record->boneOffset);
            world = l * parent;
            if (!local && hasExtra()) turnAboutWorldAxes(world, extra);
        }
    }
    // The inverse bind matrix takes a vertex from the bind pose into the joint's frame, and world
    // then carries it to the posed position.
    skin = recordMatrix(record->inverseBind) * world;
    // Steps every active manager over this joint's keys, even those that did not drive it and even
    // in the bind pose. This must come before the children are visited, or they would read their
    // parent's keys.
    for (int i = 0; i < count && managers; i++) {
        AnimMgr& s = managers[i];
        if (s.anim) s.keyCursor += s.anim->header->frames * chrKeySize(s.anim->header->bitDepth);
    }
    for (u32 i = 0; i < childCount(); i++) children[i]->Update(world, managers, count, false, false, true);
}

void Joint::setSubtree(int s) {
    slot = s;
    for (u32 i = 0; i < childCount(); i++) children[i]->setSubtree(s);
}

void Joint::saveSubtree() {
    saved = current;
    for (u32 i = 0; i < childCount(); i++) children[i]->saveSubtree();
}

// Id 0 or all takes the whole subtree; otherwise the search goes down until an id matches and
// gives the slot to that joint and everything below it. Later calls override earlier ones, so set
// the whole body first and a limb after it.
void Joint::SetAnim(int s, unsigned int jointId, bool all) {
    if (all || jointId == 0 || id() == jointId) return setSubtree(s);
    for (u32 i = 0; i < childCount(); i++) children[i]->SetAnim(s, jointId, false);
}

// Copies current into saved, the pose Update blends from, so call it before an Update with the new
// animation overwrites current.
void Joint::SavePrevFrame(unsigned int jointId, bool all) {
    if (all || jointId == 0 || id() == jointId) return saveSubtree();
    for (u32 i = 0; i < childCount(); i++) children[i]->SavePrevFrame(jointId, false);
}

// Gives the whole subtree the same skin matrix and leaves world and current alone; the next Update
// replaces it.
void Joint::UpdateBasePose(const Matrix& m) {
    skin = m;
    for (u32 i = 0; i < childCount(); i++) children[i]->UpdateBasePose(m);
}

void Joint::SetExtraRotation(float x, float y, float z, bool isLocal) {
    extra[0] = x;
    extra[1] = y;
    extra[2] = z;
    local = isLocal ? 1 : 0;
}

// Sums angles axis by axis rather than composing rotations, and keeps the local or world choice
// made earlier.
void Joint::AddExtraRotation(float x, float y, float z) {
    extra[0] += x;
    extra[1] += y;
    extra[2] += z;
}

void Joint::ClearExtraRotation() { SetExtraRotation(0, 0, 0, true); }

void Joint::Draw(const Matrix& toScreen, unsigned char depth) {
    // Joints deeper than the table take its last colour.
    const u8* colour = kSkeletonColours[depth < 9 ? depth : 8];
    // Bone offsets of the children are in this joint's frame, so one matrix projects both ends of
    // each bone. World must already be up to date.
    const Matrix m = world * toScreen;
    const Point4d origin = Point4d(0, 0, 0, 1) * m;
    for (u32 i = 0; i < childCount(); i++) {
        const float* o = children[i]->record->boneOffset;
        const Point4d end = Point4d(o[0], o[1], o[2], 1.0f) * m;
        putVertex(origin, colour);
        putVertex(end, colour);
    }
    const u8 next = depth < 255 ? static_cast<u8>(depth + 1) : depth;
    for (u32 i = 0; i < childCount(); i++) children[i]->Draw(toScreen, next);
}

// Writes one block per joint that has children and returns the end of the data. An excluded joint
// drops its whole subtree. The blocks and bytes totals are added to, not reset, and the buffer
// must have room for the whole tree.
unsigned char* Joint::Draw2(unsigned char tag, unsigned char* buffer, unsigned int* blocks, unsigned int* bytes,
                            unsigned int* excluded, unsigned int excludedCount) {
    for (u32 i = 0; i < excludedCount; i++)
        if (excluded[i] == id()) return buffer;
    const u32 n = childCount();
    if (n == 0) return buffer;
    (*blocks)++;
    // A block is a 16-byte head, the 64-byte world matrix, a 16-byte GIF tag and 16 bytes per
    // child: two children make 128 bytes.
    const u32 size = 96 + 16 * n;
    *bytes += size;
    u32 head[4] = {n, 0, 0, tag};
    std::memcpy(buffer, head, 16);
    std::memcpy(buffer + 16, world.m, 64);
    // NLOOP 1, EOP, PRE, PRIM 0x43, packed, NREG 4: RGBAQ, XYZ2, XYZ2, XYZ2.
    const u64 gif[2] = {1 | (u64{1} << 15) | (u64{1} << 46) | (u64{0x43} << 47) | (u64{4} << 60), 0x5551};
    std::memcpy(buffer + 80, gif, 16);
    for (u32 i = 0; i < n; i++) {
        const float* o = children[i]->record->boneOffset;
        const float v[4] = {o[0], o[1], o[2], 1.0f};
        std::memcpy(buffer + 96 + 16 * i, v, 16);
    }
    buffer += size;
    for (u32 i = 0; i < n; i++) buffer = children[i]->Draw2(tag, buffer, blocks, bytes, excluded, excludedCount);
    return buffer;
}

// ---- inverse kinematics ----------------------------------------------------------------

namespace {

Vector3d rowPos(const Matrix& m) { return Vector3d(m.m[3][0], m.m[3][1], m.m[3][2]); }

// The offset is given in the last joint's frame, so it is turned by that joint's rotation rows
// before being added to its position.
Vector3d effector(Joint* last, bool useOffset, const Vector3d& offset) {
    const Matrix& w = last->world;
    Vector3d e = rowPos(w);
    if (!useOffset) return e;
    for (int k = 0; k < 3; k++) {
        const float d = offset.x * w.m[0][k] + offset.y * w.m[1][k] + offset.z * w.m[2][k];
        (&e.x)[k] += d;
    }
    return e;
}

float distance(const Vector3d& a, const Vector3d& b) { return (a - b).Length(); }

}  // namespace

// Rebuilds world and skin for the joint and its subtree from current. The rotation is applied to
// this joint alone; descendants keep their own and simply follow.
void chrIK_UpdateJoint(Joint* joint, const Matrix& parent, Quaternion* rotation) {
    if (rotation) joint->current = joint->current * *rotation;
    Matrix l;
    l = joint->current;
    if (joint->local && joint->hasExtra()) l = l * extraMatrix(joint->extra);
    setRow3(l, joint->record->boneOffset);
    joint->world = l * parent;
    joint->skin = recordMatrix(joint->record->inverseBind) * joint->world;
    for (u32 i = 0; i < joint->childCount(); i++) chrIK_UpdateJoint(joint->children[i], joint->world, nullptr);
}

// Cyclic coordinate descent: turns one joint at a time, from the tip to the base, so that the
// effector points at the goal. Each chain entry must be the child of the one before it, and base
// is the parent matrix of the first. Returns whether the effector ended within tolerance.
bool chrIK_DoCCD(const Matrix& base, Joint** chain, int count, const Vector3d& goal, bool useOffset,
                 const Vector3d& offset, int iterations, float tolerance) {
    if (count <= 0) return false;
    Joint* last = chain[count - 1];
    Vector3d e = effector(last, useOffset, offset);
    float d = distance(goal, e);
    if (iterations <= 0 || d <= tolerance) return d <= tolerance;
    // Without an offset the effector is the last joint's own position, which turning that joint
    // cannot move, so the pass starts one joint earlier.
    const int first = useOffset ? count - 1 : count - 2;
    int passes = 0;
    do {
        for (int j = first; j >= 0; j--) {
            const Vector3d p = rowPos(chain[j]->world);
            const Vector3d a = (e - p).Normalized();
            const Vector3d b = (goal - p).Normalized();
            const Vector3d cross = a.Cross(b);
            // Parallel a and b give no axis to turn about: the joint stays as it is.
            if (cross.LengthSqr() == 0.0f) continue;
            const Vector3d axis = cross.Normalized();
            float dot = a.Dot(b);
            // Rounding can push the dot product of two unit vectors slightly past 1, where acos
            // returns NaN.
            if (dot > 1.0f) dot = 1.0f;
            if (dot < -1.0f) dot = -1.0f;
            const float theta = std::acos(dot);
            const Matrix& w = chain[j]->world;
            // The axis in the joint's own frame: times the transpose of its rotation.
            Vector3d local;
            for (int r = 0; r < 3; r++) (&local.x)[r] = axis.x * w.m[r][0] + axis.y * w.m[r][1] + axis.z * w.m[r][2];
            // Half angles build the quaternion: with a along x and b along y, theta is 90 degrees
            // about z, giving (0, 0, 0.707, 0.707) when the joint's frame matches the world's.
            const float s = std::sin(theta / 2.0f);
            Quaternion q(local.x * s, local.y * s, local.z * s, std::cos(theta / 2.0f));
            chrIK_UpdateJoint(chain[j], j == 0 ? base : chain[j - 1]->world, &q);
            // The turn moved the effector, so the next joint up must aim from its new position.
            e = effector(last, useOffset, offset);
        }
        passes++;
        d = distance(goal, e);
    } while (passes < iterations && d > tolerance);
    return d <= tolerance;
}

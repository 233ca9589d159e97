// The per-frame animation of a geometry model: foliage, materials and
// streamed textures, the turning transforms, rippling water, blend-shape
// strips and swaying objects, all written into the loaded strip data (or
// the matrices special strips select) before the drawer sends them.
#include <cmath>
#include <cstring>

#include "eng/engUtil.h"
#include "eng/qmMath.h"
#include "env/envYModel.h"
#include "plt/kernel.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr f32 kPi = 3.14159265f;
constexpr f32 kTwoPi = 6.2831855f;

// The cosine table's entry for an angle: |truncate(a * 512 / 2 pi)| mod 512,
// the truncation saturating as the console's does (so a zero period or
// wavelength reads an entry rather than undefined behaviour).
f32 tableCos(f32 angle) {
    // The remainder keeps the sign of the angle, and because cosine is even the negative index can
    // simply be folded over. An angle of 1.0 gives 81.49, so entry 81; -1.0 gives -81 and reads
    // the same entry.
    const s32 i = mathFloatToInt(angle * 512.0f / kTwoPi) % kQmCosTableSize;
    return aqmCosTable[i < 0 ? -i : i];
}

// Packets and shape data are read as raw bytes at fixed offsets, so the value is copied out with
// memcpy rather than through a cast pointer, which would break the aliasing rules. rdf and wrf do
// the same for floats.
u32 rd32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
f32 rdf(const u8* p) {
    f32 v;
    std::memcpy(&v, p, 4);
    return v;
}
void wrf(u8* p, f32 v) { std::memcpy(p, &v, 4); }

// Writes x keeping the stored value's bit 0 (the strip-break flag).
void writeX(f32* to, f32 x) {
    u32 bits, old;
    std::memcpy(&bits, &x, 4);
    std::memcpy(&old, to, 4);
    // Only the lowest mantissa bit is given up, so a position moves by at most one step of float
    // precision. New bits 0x3F800001 over a stored value with bit 0 clear become 0x3F800000.
    bits = (bits & ~1u) | (old & 1u);
    std::memcpy(to, &bits, 4);
}

// Offsets in a blend-shape instance's packet.
enum : u32 {
    kBsNumber = 8,
    kBsCurrent = 12,
    kBsNext = 13,
    kBsWeight = 16,
    kBsMode = 24,
    kBsFlags = 25,
    kBsSpeed = 28,
    // The instance matrix starts right behind the 16-byte tag at offset 120, and it sits at the
    // same offset as kMoMatrix. PrepareInstanceStrips relies on that to check both kinds of packet
    // with a single length test.
    kBsMatrix = 136,
};
constexpr f32 kBsMostSteps = 256.0f;
// Offsets in a moving object's packet.
enum : u32 {
    kMoType = 8,
    kMoPivot = 24,
    kMoTime = 36,
    kMoBase = 40,
    kMoFlags = 104,
    kMoAmplitude = 108,
    kMoFrequency = 112,
    kMoTag = 120,
    kMoMatrix = 136,
};

// Bits 28 to 30 of a DMA tag hold its id, and 2 is NEXT: the data after the tag is sent, then the
// transfer goes on at the tag's address.
bool isNextTag(const u8* packet) { return ((rd32(packet + kMoTag) >> 28) & 7) == 2; }

// Blocks have no index table, so the earlier ones are walked. Each has a 16-byte header whose
// first byte is the vertex count, then for every shape 32 bytes per vertex: position at 0, normal
// at 16, colour at 28. With 3 shapes and 10 vertices a block takes 16 + 3 * 10 * 32 = 976 bytes.
const u8* blendStripBlock(const u8* blendShape, u32 index) {
    const u32 shapes = static_cast<u16>(blendShape[2] | (blendShape[3] << 8));
    const u8* p = blendShape + 32;
    for (u32 k = 0; k < index; k++) p += 16 + shapes * p[0] * 32u;
    return p;
}

}  // namespace

// ---- frame ---------------------------------------------------------------------------------

void envYModel::Update() {
    motion.Update();
    UpdateScrollingMaterials();
    UpdateAnimatedMaterials();
    loader.Update();
    UpdateTransforms();
    UpdateMovingWater();
    UpdateBlendShapes();
    for (s32 i = 0; i < drawState.numMovingObjectRecords; i++) UpdateMovingObject(drawState.movingObjectRecords[i]);
    // The clock moves on after the water has been written, so UpdateMovingWater works with the
    // time as it stood when the frame began.
    modelTime += engGetFrameTime();
    if (baseBlock8H != -1) sysStatus::Print("WARNING-current display mode is incompatible with new texture format\n");
    // The strips and matrices above were written through the CPU's data cache, while the DMA
    // controller reads main memory. The write-back therefore has to come after the last of those
    // updates, or old values could be sent.
    FlushCache(0);
}

// ---- transforms ---------------------------------------------------------------------------

void envYModel::SetObjectToWorldMatrix(const Matrix* m) {
    hasObjectToWorld = m != nullptr;
    objectToWorld = m ? *m : Matrix::Identity();
}

// Slot 0 holds the model's own matrix, and slot s takes its turning rates from file record s - 1.
// Angles add up in the slot's extra values from frame to frame, so clearing those restarts the
// rotation. Slots from kMaxTransforms on are ignored.
void envYModel::UpdateTransforms() {
    if (!transformData) return;
    const Matrix base = hasObjectToWorld ? objectToWorld : Matrix::Identity();
    drawState.transforms[0].objectToWorld = base;
    // Rates are per sixtieth of a time unit: a frame time of 1/30 gives a step of 2, so a rate of
    // 0.01 turns the object by 0.02.
    const f32 step = engGetFrameTime() * 60.0f;
    for (s32 s = 1; s < transformCount && s < kMaxTransforms; s++) {
        envYTransformInfo info;
        std::memcpy(&info, transformData + (s - 1) * sizeof(envYTransformInfo), sizeof info);
        f32* angles = drawState.transforms[s].extra;
        for (int a = 0; a < 3; a++) angles[a] += info.rates[a] * step;
        const f32 sx = std::sin(angles[0]), cx = std::cos(angles[0]);
        const f32 sy = std::sin(angles[1]), cy = std::cos(angles[1]);
        const f32 sz = std::sin(angles[2]), cz = std::cos(angles[2]);
        Matrix r = Matrix::Identity();
        // This is the product Rz * Rx * Ry written out. Points are row vectors here, with
        // translation in row 3, so a point turns about z first, then x, then y. Changing the order
        // changes the motion as soon as two of the angles are non-zero.
        const f32 rows[3][3] = {{cz * cy + sx * sy * sz, -cx * sz, -sy * cz + sx * cy * sz},
                                {sz * cy - sx * sy * cz, cx * cz, -sy * sz - sx * cy * cz},
                                {cx * sy, sx, cx * cy}};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) r.m[i][j] = rows[i][j];
        Matrix local = r;
        // With bit 0 set the turn happens about the record's pivot: move the pivot to the origin,
        // rotate, move back. Without it the rotation is about the origin.
        if (info.flags & 1) {
            Matrix to = Matrix::Identity(), back = Matrix::Identity();
            for (int a = 0; a < 3; a++) {
                to.m[3][a] = -info.pivot[a];
                back.m[3][a] = info.pivot[a];
            }
            local = to * r * back;
        }
        drawState.transforms[s].objectToWorld = hasObjectToWorld ? base * local : local;
    }
}

// ---- moving water ----------------------------------------------------------------------------

void envYModel::UpdateMovingWater() {
    if (!movingWater || numMovingWater <= 0 || drawState.waterTotal <= 0) return;
    const tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    if (!env || !env->camera) return;
    const Point4d& eye = env->camera->position;
    for (s32 i = 0; i < 4 && i < numMovingWater; i++) {
        envYMovingWaterInfo& w = movingWater[i];
        const envYWaterCollection& c = drawState.water[i];
        // A rest height of -9999 means not measured yet. It is taken from the first vertex before
        // the loop below overwrites that vertex, plus half the amplitude: a stored height of 10
        // with amplitude 2 rests at 11. Writing -9999 back later makes the next update measure
        // again from whatever height the vertex then has.
        if (w.restHeight == -9999.0f && c.count > 0 && c.strips[0]->vertexCount)
            w.restHeight = GetVertices(c.strips[0])[1] + w.amplitude * 0.5f;
        if (w.restHeight == -9999.0f) continue;
        for (u32 k = 0; k < c.count; k++) {
            envYPolysetStrip* strip = c.strips[k];
            f32* v = GetVertices(strip);
            for (u32 j = 0; j < strip->vertexCount; j++) {
                const f32 x = v[3 * j], z = v[3 * j + 2];
                const f32 d2 = (x - eye.x) * (x - eye.x) + (z - eye.z) * (z - eye.z);
                // 6400 is 80 squared, measured in the x-z plane without the eye's height. The
                // amplitude below is scaled by (80 - distance) / 80, which is 0.75 at 20 and
                // reaches 0 at 80, so the moving water meets the flat water without a step.
                if (d2 >= 6400.0f) {
                    v[3 * j + 1] = w.restHeight;
                    continue;
                }
                // Bit 0 picks the axis the waves run along. Just the y of each vertex is written,
                // which leaves the strip-break flag in x alone.
                const f32 along = (w.flags & 1) ? z : x;
                const f32 phase = modelTime * kTwoPi / w.period + along * kTwoPi / w.wavelength;
                v[3 * j + 1] = w.restHeight + w.amplitude * (80.0f - std::sqrt(d2)) / 80.0f * tableCos(phase);
            }
        }
    }
}

// Returns 1 after writing the point's y, or 0 with the point untouched when the record is out of
// range, its rest height has not been measured by UpdateMovingWater, or there is no camera. The
// camera matters because the wave fades with distance from it, so the same point can have another
// height for another eye position.
int envYModel::GetMovingWaterHeight(int record, Point4d* point) const {
    if (!point || !movingWater || record < 0 || record > 3 || record >= numMovingWater) return 0;
    const envYMovingWaterInfo& w = movingWater[record];
    if (w.restHeight == -9999.0f) return 0;
    const tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    if (!env || !env->camera) return 0;
    const Point4d& eye = env->camera->position;
    const f32 d2 = (point->x - eye.x) * (point->x - eye.x) + (point->z - eye.z) * (point->z - eye.z);
    if (d2 >= 6400.0f) {
        point->y = w.restHeight;
        return 1;
    }
    const f32 phase = modelTime * kTwoPi / w.period + point->x * kTwoPi / w.wavelength;
    point->y = w.restHeight + w.amplitude * (80.0f - std::sqrt(d2)) / 80.0f * tableCos(phase);
    return 1;
}

void envYModel::GetMovingWaterInfo(int i, envYMovingWaterInfo* out) const {
    if (!out || !movingWater || i < 0 || i > 3 || i >= numMovingWater) return;
    std::memcpy(out, &movingWater[i], sizeof *out);
}

// The whole record is replaced, including the rest height, so a caller changing one value should
// start from what GetMovingWaterInfo returned. An index outside the four usable records is
// ignored.
void envYModel::SetMovingWaterInfo(int i, const envYMovingWaterInfo* in) {
    if (!in || !movingWater || i < 0 || i > 3 || i >= numMovingWater) return;
    std::memcpy(&movingWater[i], in, sizeof *in);
}

void envYModel::GetLodInfo(envYLodInfo* out) const {
    if (!out) return;
    out->layerDistance[0] = drawState.layerDistance[0];
    out->layerDistance[1] = drawState.layerDistance[1];
    out->mask = drawState.defaultLayerMask;
}

void envYModel::SetLodInfo(const envYLodInfo* in) {
    if (!in) return;
    drawState.layerDistance[0] = in->layerDistance[0];
    drawState.layerDistance[1] = in->layerDistance[1];
    drawState.defaultLayerMask = in->mask;
}

// ---- blend shapes ------------------------------------------------------------------------------

void envYModel::UpdateBlendShapes() {
    for (s32 i = 0; i < drawState.numBlendShapeRecords; i++) UpdateBlendShape(drawState.blendShapeRecords[i]);
}

// The instance's packet holds the running state: current and next shape, the weight between them,
// and the flags. The weight grows with time, every whole 1 in it moves on by one shape, and the
// fraction left blends the two shapes into the strips that follow the instance. The indices and
// sizes used here were checked by PrepareInstanceStrips.
void envYModel::UpdateBlendShape(envYPolysetStripInfo1* record) {
    u8* p = reinterpret_cast<u8*>(GetStrip(record));
    const u32 number = rd32(p + kBsNumber);
    const u8* shape = reinterpret_cast<const u8*>(static_cast<uintptr_t>(blendShapes[number]));
    const u32 K = static_cast<u16>(shape[0] | (shape[1] << 8));
    const s32 N = static_cast<u16>(shape[2] | (shape[3] << 8));
    // Without shapes there is nothing to blend, and the random mode below would divide by zero.
    if (N == 0) return;
    s32 current = p[kBsCurrent], next = p[kBsNext];
    u8 flags = p[kBsFlags];
    const u8 mode = p[kBsMode];
    f32 t = rdf(p + kBsWeight) + rdf(p + kBsSpeed) * engGetFrameTime();
    // A weight that is not a finite number would never count down, and one
    // far out (a speed of 1e30) would not move when 1 is taken from it: more
    // whole steps than a frame can show keep only their fraction.
    if (!std::isfinite(t)) t = 0.0f;
    if (t >= kBsMostSteps) t = std::fmod(t, 1.0f);
    while (t >= 1.0f) {
        t -= 1.0f;
        const bool backwards = flags & 2;
        s32 candidate = backwards ? current - 1 : current + 1;
        // Mode 0 runs round the shapes, wrapping at either end according to the direction in bit 1
        // of the flags.
        if (mode == 0) {
            if (candidate > N - 1) candidate = 0;
            if (candidate < 0) candidate = N - 1;
            current = candidate;
        } else if (mode == 1) {
            // A shape count of 1, or a file that starts backwards at 0, would step outside the shapes.
            if (candidate < 0) candidate = 0;
            if (candidate > N - 1) candidate = N - 1;
            current = candidate;
            // Mode 1 goes back and forth by flipping the direction on reaching an end. With 3
            // shapes going forward from 1, current becomes 2, bit 1 is set, and next is then
            // worked out as 1.
            if (backwards && current == 0) flags &= ~2;
            if (!backwards && current == N - 1) flags |= 2;
        } else if (mode == 2) {
            const s32 oldNext = next;
            // Mode 2 must continue from the shape it was already blending towards, or the strip
            // would jump. The new target is random but moved on by one if it repeats, except that
            // a single shape can only follow itself. The mask keeps the random number non-negative
            // for the remainder.
            current = oldNext;
            next = (pltRand() & 0x7FFFFFFF) % N;
            if (next == oldNext) next = (next + 1) % N;
        }
        if (mode == 0 || mode == 1) {
            // Uses the flags after a possible flip above, so at a turning point the target already
            // lies in the new direction.
            if (flags & 2) next = current - 1 < 0 ? N - 1 : current - 1;
            else next = current + 1 >= N ? 0 : current + 1;
        }
    }
    p[kBsCurrent] = static_cast<u8>(current);
    p[kBsNext] = static_cast<u8>(next);
    p[kBsFlags] = flags;
    wrf(p + kBsWeight, t);

    envYPolysetStripInfo1* target = record + 1;
    for (u32 k = 0; k < K; k++, target++) {
        const u8* block = blendStripBlock(shape, k);
        const u32 V = block[0];
        // Shapes lie one after another in the block: with 10 vertices, shape 2 starts at 16 + 2 *
        // 10 * 32 = 656.
        const u8* a = block + 16 + static_cast<u32>(current) * V * 32;
        const u8* b = block + 16 + static_cast<u32>(next) * V * 32;
        f32* v = GetVertices(GetStrip(target));
        for (u32 j = 0; j < V; j++) {
            f32 out[3];
            for (int c = 0; c < 3; c++) {
                const f32 from = rdf(a + 32 * j + 4 * c), to = rdf(b + 32 * j + 4 * c);
                out[c] = from + (to - from) * t;
            }
            writeX(&v[3 * j], out[0]);
            v[3 * j + 1] = out[1];
            v[3 * j + 2] = out[2];
        }
    }
    if (flags & 1) UpdateBlendShapeLighting(record, shape, current, next, t);
}

// Relights the strips for the blended shape by turning the light into object space once, which
// saves transforming every normal. Current, next and t must be the values the positions were just
// blended with, or shading and shape would disagree.
void envYModel::UpdateBlendShapeLighting(envYPolysetStripInfo1* record, const u8* shape, int current, int next, f32 t) {
    // The default light: one direction straight down, grey 128 light and grey 32 ambient.
    const f32 light = 128.0f / 255.0f, ambient = 32.0f / 255.0f;
    Matrix object;
    std::memcpy(&object, reinterpret_cast<u8*>(GetStrip(record)) + kBsMatrix, sizeof object);
    const Matrix inverse = Inverse(object);
    // Toward the light in object space: minus (0, -1, 0) times the inverse.
    const Vector3d toLight = Vector3d(inverse.m[1][0], inverse.m[1][1], inverse.m[1][2]).Normalized();
    const u32 K = static_cast<u16>(shape[0] | (shape[1] << 8));
    envYPolysetStripInfo1* target = record + 1;
    for (u32 k = 0; k < K; k++, target++) {
        const u8* block = blendStripBlock(shape, k);
        const u32 V = block[0];
        const u8* a = block + 16 + static_cast<u32>(current) * V * 32;
        const u8* b = block + 16 + static_cast<u32>(next) * V * 32;
        envYPolysetStrip* strip = GetStrip(target);
        u8* colours = GetRgba(strip);
        for (u32 j = 0; j < V; j++) {
            f32 n[3];
            for (int c = 0; c < 3; c++) {
                const f32 from = rdf(a + 32 * j + 16 + 4 * c), to = rdf(b + 32 * j + 16 + 4 * c);
                n[c] = from + (to - from) * t;
            }
            // A normal straight at the light gives 160/255, so a base colour of 200 becomes 125.
            // One facing away gives a negative level, which is clamped to black. The blended
            // normal is not brought back to unit length.
            f32 level = (n[0] * toLight.x + n[1] * toLight.y + n[2] * toLight.z) * light + ambient;
            level = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
            const u8* base = a + 32 * j + 28;
            // The base colour comes from the current shape alone and is not blended. The fourth
            // byte, alpha, keeps its stored value.
            for (int c = 0; c < 3; c++) colours[4 * j + c] = static_cast<u8>(level * static_cast<f32>(base[c]));
        }
    }
}

// ---- moving objects ----------------------------------------------------------------------------

bool envYModel::FindStripRecord(const envYPolysetStripInfo1* record, int* polyset, int* index) const {
    for (s32 i = 0; i < numPolysets; i++) {
        const envYPolysetStripInfo1* first = GetFirstStrip(&polysets[i]);
        if (!first || record < first || record >= first + polysets[i].stripCount) continue;
        if (polyset) *polyset = i;
        if (index) *index = static_cast<int>(record - first);
        return true;
    }
    return false;
}

void envYModel::TriggerMovingObject(const envYTriggerMOMessageData* data) {
    if (!data || !data->record) return;
    int index = 0;
    // A hit record with none before it (or not of this model) names no object.
    if (!FindStripRecord(data->record, nullptr, &index) || index < 1) return;
    // The hit record is the visible strip; the callout that moves it is the record just before.
    // The tests below accept it only if it is a special strip of the moving-object kind with no
    // radius and no vertices.
    const envYPolysetStripInfo1* object = data->record - 1;
    envYPolysetStrip* strip = GetStrip(object);
    if (!(strip->flags & kStripSpecial) || strip->kind != kStripKindMovingObject || object->radius != 0.0f ||
        strip->vertexCount != 0)
        return;
    u8* p = reinterpret_cast<u8*>(strip);
    const u8 type = p[kMoType];
    // Types 4 to 7 swing when hit. Types 0 to 3 sway all the time in UpdateMovingObject and take
    // no trigger.
    if (type < 4 || type > 7) return;
    u32 flags = rd32(p + kMoFlags);
    // A swing less than 0.3 old is left to run, so repeated hits do not keep resetting it to its
    // start.
    if ((flags & 1) && rdf(p + kMoTime) < 0.3f) return;
    const f32* c = data->record->centre;
    const f32 dx = data->x - c[0], dy = data->y - c[1], dz = data->z - c[2];
    const f32 d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Nearer hits push harder: 3.75 at the centre, 3 at distance 1, and the minimum of 1 from
    // about 3.67 outwards.
    f32 strength = (5.0f - d) * 0.75f;
    strength = strength < 1.0f ? 1.0f : (strength > 5.0f ? 5.0f : strength);
    flags |= 1;
    std::memcpy(p + kMoFlags, &flags, 4);
    wrf(p + kMoTime, 0.0f);
    const u32 r1 = static_cast<u32>(pltRand()) & 255;
    const u32 r2 = static_cast<u32>(pltRand()) & 255;
    wrf(p + kMoAmplitude,
        (static_cast<f32>(r1) / 255.0f + 2.0f + static_cast<f32>(type - 4) * 2.5f) * strength);
    wrf(p + kMoFrequency, static_cast<f32>(r2) * 6.0f / 255.0f + 2.0f);
}

void envYModel::UpdateMovingObject(envYPolysetStripInfo1* record) {
    u8* p = reinterpret_cast<u8*>(GetStrip(record));
    const u8 type = p[kMoType];
    if (type > 7) return;
    if (!isNextTag(p)) sysStatus::Error("envYModel::UpdateMovingObject-expected kdscNext\n");
    // The per-object variation: from the record's place in the file image,
    // the same on every run.
    const f32 v = static_cast<f32>((reinterpret_cast<uintptr_t>(record) - reinterpret_cast<uintptr_t>(image)) & 255);
    const f32 dt = engGetFrameTime();
    f32 angle = 0.0f;
    if (type <= 3) {
        const f32 time = rdf(p + kMoTime) + dt;
        wrf(p + kMoTime, time);
        // Cosine shifted by a quarter turn is sine, so the sway starts from rest at time 0. Type 2
        // swings at 2.5 radians per time unit by 0.1 radians, plus up to 0.025 from the object's
        // variation.
        angle = tableCos(time * (static_cast<f32>(type) * 0.25f + 2.0f) - kPi / 2) *
                (static_cast<f32>(type) * 0.025f + 0.05f + v * 0.025f / 255.0f);
    } else {
        u32 flags = rd32(p + kMoFlags);
        if (!(flags & 1)) return;
        const f32 amplitude = rdf(p + kMoAmplitude);
        const f32 decayed = amplitude * 0.97f;
        const f32 time = rdf(p + kMoTime) + dt;
        wrf(p + kMoTime, time);
        angle = -tableCos(time * rdf(p + kMoFrequency) - kPi / 2) * (v * 0.025f / 255.0f + 0.1f) * amplitude;
        // The amplitude loses 3 percent per update, so 13.5 lasts about 200 updates. On the last
        // one the angle is forced to 0 and the matrix is still written below, leaving the object
        // exactly at its base when later updates return early.
        if (decayed < 0.03f) {
            angle = 0.0f;
            flags &= ~1u;
            std::memcpy(p + kMoFlags, &flags, 4);
        }
        wrf(p + kMoAmplitude, decayed);
    }
    const f32 ca = std::cos(angle), sa = std::sin(angle);
    Matrix sway = Matrix::Identity();
    sway.m[0][0] = ca;
    sway.m[0][1] = -sa;
    sway.m[1][0] = sa;
    sway.m[1][1] = ca;
    f32 pivot[3];
    std::memcpy(pivot, p + kMoPivot, 12);
    for (int c = 0; c < 3; c++) {
        f32 rotated = 0.0f;
        for (int r = 0; r < 3; r++) rotated += pivot[r] * sway.m[r][c];
        // Chosen so that the pivot maps to itself: pivot * rotation + (pivot - pivot * rotation) =
        // pivot.
        sway.m[3][c] = pivot[c] - rotated;
    }
    Matrix base;
    std::memcpy(&base, p + kMoBase, sizeof base);
    // Built from the stored base matrix and not from last frame's result, so rounding errors do
    // not pile up.
    const Matrix current = sway * base;
    std::memcpy(p + kMoMatrix, &current, sizeof current);
}

// ---- load ---------------------------------------------------------------------------------------

// Blend-shape and moving-object callouts call their packet at offset 120:
// a NEXT tag carrying the instance's matrix to the transform rows and then
// on to the shared matrix packet. Everything the per-frame update reads
// through them is checked here once.
void envYModel::PrepareInstanceStrips() {
    for (s32 i = 0; i < numPolysets; i++) {
        envYPolysetStripInfo1* records = GetFirstStrip(&polysets[i]);
        const u32 count = polysets[i].stripCount;
        for (u32 k = 0; k < count; k++) {
            envYPolysetStrip* s = GetStrip(&records[k]);
            if (!(s->flags & kStripSpecial)) continue;
            const bool blend = s->kind == kStripKindBlendShape;
            if (!blend && s->kind != kStripKindMovingObject) continue;
            // The matrix ends at byte 200, so a size of 12 (8 + 192) is the smallest that passes.
            if (8 + 16u * s->size < kMoMatrix + 64)
                sysStatus::Error("envYModel::LoadGeometry-instance packet too short (%s)\n", fileName);
            u8* p = reinterpret_cast<u8*>(s);
            if (!isNextTag(p))
                sysStatus::Error(blend ? "ERROR in envYModel::InitializeBlendShapes-expected kdscNext\n"
                                       : "ERROR in envYModel::InitializeMovingObjects-expected kdscNext\n");
            // The drawer takes the instance's sphere from the record after it.
            if (k + 1 >= count)
                sysStatus::Error("envYModel::LoadGeometry-instance callout ends its polyset (%s)\n", fileName);
            const u32 address = static_cast<u32>(reinterpret_cast<uintptr_t>(drawState.sharedMatrixPacket));
            std::memcpy(p + kMoTag + 4, &address, 4);
            u16 unpack;
            std::memcpy(&unpack, p + 132, 2);
            // Replaces the low ten bits, the destination address of the VIF unpack, with 4 and
            // keeps the upper six.
            unpack = static_cast<u16>((unpack & ~0x3FFu) | 4u);
            std::memcpy(p + 132, &unpack, 2);
            if (!blend) continue;
            const u32 number = rd32(p + kBsNumber);
            if (number >= static_cast<u32>(numBlendShapes))
                sysStatus::Error("envYModel::InitializeBlendShapes-blend shape %u of %i (%s)\n", number, numBlendShapes,
                                 fileName);
            const u8* shape = reinterpret_cast<const u8*>(static_cast<uintptr_t>(blendShapes[number]));
            const u32 K = static_cast<u16>(shape[0] | (shape[1] << 8));
            const u32 N = static_cast<u16>(shape[2] | (shape[3] << 8));
            // The K target strips must lie in the same polyset: with 5 records and the instance at
            // 2, K may be at most 2.
            if (k + K >= count)
                sysStatus::Error("envYModel::InitializeBlendShapes-%u strips follow the instance, it needs %u (%s)\n",
                                 count - k - 1, K, fileName);
            if (N && (p[kBsCurrent] >= N || p[kBsNext] >= N))
                sysStatus::Error("envYModel::InitializeBlendShapes-shape outside the %u shapes (%s)\n", N, fileName);
            for (u32 j = 0; j < K; j++) {
                const u32 V = blendStripBlock(shape, j)[0];
                const u32 have = GetStrip(&records[k + 1 + j])->vertexCount;
                // A block may have fewer vertices than its strip, in which case the rest keep
                // their loaded values. More would write past the strip.
                if (V > have)
                    sysStatus::Error("envYModel::InitializeBlendShapes-block of %u vertices for a strip of %u (%s)\n", V,
                                     have, fileName);
            }
        }
    }
    InitializeTransforms();
}

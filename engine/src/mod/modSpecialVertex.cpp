// Special vertices: fur and hanging parts of a model that lag behind its
// movement as damped springs and are written straight into the instance's
// moving-vertex packets.
#include <cmath>
#include <cstring>

#include "mod/modModel.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr float kRate = 59.999996f;      // the largest float below 60
constexpr float kStep = 0.016666668f;    // 1/60 in single precision
constexpr float kDecay = 0.65f;
// Cancels kDecay, so the spring keeps last step's velocity whole while the force alone ends up
// divided by 0.65.
constexpr float kUndoDecay = 1.5384616f; // 1/0.65 in single precision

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

// Strips are reached by walking from the first one, so the index is checked against numStrips
// before the walk. A null object or a bad index gives null, which FinishFur reports.
modStripHeader* findStrip(modObjectHeader* obj, int index) {
    if (!obj || index < 0 || static_cast<u32>(index) >= obj->numStrips) return nullptr;
    modStripHeader* s = modModelResources::FirstStrip(obj);
    for (int i = 0; i < index; i++) s = modModelResources::NextStrip(s);
    return s;
}

}  // namespace

// The chunk is a block count, then blocks with an 8-byte header (behaviour, version, size) and a
// payload. The size leaves out the header, hence the step of 8 + size.
void modSpecialVertexManager::ParseChunk(u8* svx0) {
    const u32 blocks = rd32(svx0);
    u8* at = svx0 + 4;
    for (u32 b = 0; b < blocks; b++) {
        const u16 behaviour = rd16(at), version = rd16(at + 2);
        const u32 size = rd32(at + 4);
        if (behaviour != 1) sysStatus::Error("modSpecialVertexManager::ParseChunk-unknown behavior %i\n", behaviour);
        ParseFur(at + 8, version);
        at += 8 + size;
    }
}

void modSpecialVertexManager::ParseFur(u8* data, u16 version) {
    if (version != 0) sysStatus::Error("modSpecialVertexManager::ParseFur-unknown version %i\n", version);
    numFur = rd32(data);
    // Records are used in place, so the chunk must stay in memory as long as the manager updates.
    pFurRecords = reinterpret_cast<modFurRecord*>(data + 4);
}

void modSpecialVertexManager::Finish(memGrabAndHoldBuffer* buffer) {
    FinishFur(buffer);
    finished = 1;
}

// Turns file indices into direct pointers into the instance's vertices, so it must run after
// ParseChunk and before the first Update. With no fur or no model, pFurState is left alone.
void modSpecialVertexManager::FinishFur(memGrabAndHoldBuffer* buffer) {
    if (numFur == 0 || !pModel) return;
    const modModelResources* res = pModel->GetResources();
    pFurState = static_cast<modFurState*>(buffer->Get(sizeof(modFurState) * numFur, 4));
    for (u32 r = 0; r < numFur; r++) {
        const modFurRecord& rec = pFurRecords[r];
        modFurState& st = pFurState[r];
        // Clears velocity and leaves unused links null, which UpdateFur relies on to skip them.
        std::memset(static_cast<void*>(&st), 0, sizeof st);
        for (int l = 0; l < 4; l++) {
            if (rec.strips[l] == 0xFFFF) continue;
            // The links come from the file: each must name a moving vertex
            // of this instance, or the update would write anywhere.
            modObjectHeader* obj = rec.objects[l] < res->numObjects ? res->objects[rec.objects[l]] : nullptr;
            modStripHeader* s = findStrip(obj, rec.strips[l]);
            float* xyz = s ? pModel->GetInstanceXyz(s) : nullptr;
            const float* rest = s ? modModelResources::GetStripMovingVertices(s) : nullptr;
            if (!xyz || !rest || rec.vertices[l] >= s->numVertices)
                sysStatus::Error("modSpecialVertexManager::FinishFur-record %u link %i names no moving vertex (object "
                                 "%u, strip %u, vertex %u) in %s\n",
                                 r, l, rec.objects[l], rec.strips[l], rec.vertices[l], res->name);
            st.links[l] = xyz + 3 * rec.vertices[l];
            const float* v = rest + 3 * rec.vertices[l];
            // Linked vertices share one rest position; the last used slot sets it.
            st.restPosition = Vector3d(v[0], v[1], v[2]);
        }
        st.position = st.restPosition;
    }
}

void modSpecialVertexManager::Update(const Matrix& world) {
    if (!pModel) return;
    const Vector3d here(world.m[3][0], world.m[3][1], world.m[3][2]);
    if (firstUpdate) {
        if (!finished) sysStatus::Error("modSpecialVertexManager::Update-Finish was not called.\n");
        // Makes the first displacement zero, so the fur does not jump by the model's whole
        // distance from the origin.
        lastPosition = here;
    }
    // With the translation removed, the inverse turns the world-space displacement into the object
    // space in which the vertices are stored.
    Matrix rotation = world;
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
    rotation.m[3][3] = 1.0f;
    UpdateFur(Inverse(rotation), here - lastPosition);
    firstUpdate = 0;
    lastPosition = here;
}

// Advances the springs by one fixed 1/60 step per call, whatever time has really passed.
void modSpecialVertexManager::UpdateFur(const Matrix& R, Vector3d m) {
    for (u32 r = 0; r < numFur && pFurState; r++) {
        const modFurRecord& rec = pFurRecords[r];
        modFurState& st = pFurState[r];
        m = m * rec.follow;
        const Point4d v4 = Point4d(m.x, m.y, m.z, 0.0f) * R;
        const Vector3d v(v4.x, v4.y, v4.z);
        const Vector3d old = st.position;
        // The movement enters the force only, as if the point had run ahead, so the spring pushes
        // it backwards. From rest with v.x = 1 and stiffness 0.65, F is about -39, u about -60,
        // and x moves by about -1.
        const Vector3d d = (st.position + v) - st.restPosition;
        const Vector3d F = (d * -kRate) * rec.stiffness;
        Vector3d u = (st.velocity * kDecay + F) * kUndoDecay;
        st.position = st.position + u * kStep;
        const Vector3d off = st.position - st.restPosition;
        const float len = std::sqrt(off.LengthSqr());
        // Pulls the point back onto a sphere round its rest position: a limit of 2 and a length of
        // 4 scale the offset by 0.5. Velocity is then recomputed from the distance really moved,
        // so blocked speed does not build up.
        if (len > rec.maxDistance) {
            st.position = st.restPosition + off * (rec.maxDistance / len);
            u = (st.position - old) * kRate;
        }
        st.velocity = u * rec.retention;
        for (float* link : st.links)
            if (link) {
                link[0] = st.position.x;
                link[1] = st.position.y;
                link[2] = st.position.z;
            }
    }
}

// Trigger volumes: the TRG0 chunk's grid, index list and records, and the
// per-move tests that fire the callers' callbacks.
#include "env/envTrigger.h"

#include <cstring>

#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"

namespace {

// Compares the four characters of a chunk id, which has no terminator in the data.
bool isId(const u8* p, const char* id) { return std::memcmp(p, id, 4) == 0; }
u16 rd16(const u8* p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}
// Records follow an index list of any length, so their floats are read bytewise.
float rdF(const u8* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Turns a coordinate into a cell number, clamped to the grid. With origin 0, size 10 and count 4,
// the point 25 gives cell 2, 90 gives 3 and -5 gives 0.
int triggerCell(float point, const envYGridInfo* g, int axis) {
    const float q = (point - g->origin[axis]) / g->size[axis];
    const int count = g->count[axis];
    // Written as a negated test so that a NaN is caught here too and gives cell 0; the cast below
    // then sees just values inside the grid.
    if (!(q < static_cast<float>(count))) return q != q ? 0 : count - 1;
    if (q < 0.0f) return 0;
    return static_cast<int>(q);
}

}  // namespace

// The null grid and triggers make the tests do nothing until a chunk has been parsed.
envTriggerManager::envTriggerManager()
    : grid(nullptr), cells(nullptr), numIndices(0), indices(nullptr), numTriggers(0), triggers(nullptr) {}

// Every sub-chunk, slice and trigger number is checked against the chunk
// before it is used, so that a test never reads outside it.
void envTriggerManager::ParseTriggerChunk(unsigned char* data, unsigned char version, u32 size) {
    // The chunk is used in place, not copied: the members set at the end point into data, which
    // must stay loaded as long as triggers are tested. The parts follow one another as grid, cell
    // table, index list and records, so each offset is worked out from the counts before it.
    if (version != 0) sysStatus::Error("envYCollide::ParseTriggerChunk-unknown version %i\n", version);
    auto tooShort = [&](const char* what) {
        sysStatus::Error("envYCollide::ParseTriggerChunk-%s lies outside the chunk (%u bytes)\n", what, size);
    };
    // Eight bytes of sub-chunk header and 48 of grid come before the cell table at 56.
    if (size < 56) tooShort("trigger grid header");
    if (!isId(data, "GRD0")) sysStatus::Error("envYCollide::ParseTriggerChunk-expected GRD0 sub-chunk\n");
    if (reinterpret_cast<uintptr_t>(data) & 3)
        sysStatus::Error("envYCollide::ParseTriggerChunk-chunk is not 4-byte aligned\n");
    envYGridInfo* g = reinterpret_cast<envYGridInfo*>(data + 8);
    if (g->count[0] < 1 || g->count[1] < 1 || g->count[2] < 1)
        sysStatus::Error("envYCollide::ParseTriggerChunk-trigger grid counts %i, %i, %i\n", g->count[0], g->count[1],
                         g->count[2]);
    // Computed in 64 bits so that large counts do not wrap past the size checks. A 4 by 1 by 4
    // grid has 16 cells of 4 bytes, which puts TBL0 at 56 + 64 = 120.
    const u64 c = static_cast<u64>(g->count[0]) * g->count[1] * g->count[2];
    const u64 tbl = 56 + 4 * c;
    if (tbl + 8 > size) tooShort("trigger cell table");
    if (!isId(data + tbl, "TBL0")) sysStatus::Error("envYCollide::ParseTriggerChunk-expected TBL0 sub-chunk\n");
    const u32 n = rd16(data + tbl + 8);
    // With TBL0 at 120 and ten 2-byte indices, TRG0 starts at 152 and the records at 164. An odd
    // number of indices would leave the records off a word boundary, which is refused further
    // down.
    const u64 trg = tbl + 12 + 2ull * n;
    if (trg > size) tooShort("trigger index list");
    if (trg + 4 > size || !isId(data + trg, "TRG0"))
        sysStatus::Error("envYCollide::ParseTriggerChunk-expected TRG0 sub-chunk\n");
    if (trg + 12 > size) tooShort("trigger count");
    const u32 count = rd16(data + trg + 8);
    if (trg + 12 + 104ull * count > size) tooShort("trigger records");
    envTriggerCell* table = reinterpret_cast<envTriggerCell*>(data + 56);
    u16* list = reinterpret_cast<u16*>(data + tbl + 12);
    // CollectTriggers walks a cell's slice of the index list without a bounds check, so each slice
    // has to end within the n entries.
    for (u64 i = 0; i < c; i++) {
        if (static_cast<u32>(table[i].first) + table[i].count > n)
            sysStatus::Error("envYCollide::ParseTriggerChunk-cell %u lists indices %u to %u of %u\n",
                             static_cast<u32>(i), table[i].first, table[i].first + table[i].count, n);
    }
    // TestTriggers uses these numbers directly to index the records.
    for (u32 i = 0; i < n; i++)
        if (rd16(reinterpret_cast<u8*>(list + i)) >= count)
            sysStatus::Error("envYCollide::ParseTriggerChunk-index %u names trigger %u of %u\n", i,
                             rd16(reinterpret_cast<u8*>(list + i)), count);
    // The records are read in place as words.
    if ((reinterpret_cast<uintptr_t>(data + trg + 12) & 3) != 0)
        sysStatus::Error("envYCollide::ParseTriggerChunk-trigger records do not start on a word\n");
    // Set after the checks above, together, since the tests take the grid, cells, indices and
    // records as one matching set.
    grid = g;
    cells = table;
    numIndices = static_cast<s32>(n);
    indices = list;
    numTriggers = static_cast<s32>(count);
    triggers = reinterpret_cast<envTrigger*>(data + trg + 12);
}

// Handles one move: collects the candidate triggers near it, keeps those whose kind shares a bit
// with mask, and runs the exact shape test on each. The callback runs inside this call, with user
// passed through unchanged.
void envTriggerManager::TestTriggers(const Vector4d* from, const Vector4d* to, envTriggerCallback callback,
                                     unsigned int user, unsigned int mask, bool skipIfStill) {
    if (!from || !to || !callback || !triggers || !grid) return;
    // Compares exactly, and leaves w out; the slightest movement counts as a move.
    if (skipIfStill && from->x == to->x && from->y == to->y && from->z == to->z) return;
    unsigned short found[kMaxCollected];
    const int n = CollectTriggers(from, to, found, kMaxCollected);
    for (int i = 0; i < n; i++) {
        envTrigger* t = &triggers[found[i]];
        u32 kind;
        std::memcpy(&kind, &t->kind, 4);
        if (kind & mask) TestTrigger(from, to, callback, user, t);
    }
}

// Gathers the numbers of the triggers listed in the box of cells that spans both ends of the move.
// That box may hold cells the line itself misses, so the result is a list of candidates for the
// shape tests.
int envTriggerManager::CollectTriggers(const Vector4d* from, const Vector4d* to, unsigned short* out, int capacity) {
    if (!grid) return 0;
    const float a[3] = {from->x, from->y, from->z}, b[3] = {to->x, to->y, to->z};
    int lo[3], hi[3];
    for (int i = 0; i < 3; i++) {
        const int ca = triggerCell(a[i], grid, i), cb = triggerCell(b[i], grid, i);
        // Sorted per axis, as a move can run either way. From cell (1, 0, 2) to (3, 0, 1) the
        // loops visit x 1 to 3 and z 1 to 2, six cells.
        lo[i] = ca < cb ? ca : cb;
        hi[i] = ca < cb ? cb : ca;
    }
    int count = 0;
    for (int z = lo[2]; z <= hi[2]; z++)
        for (int y = lo[1]; y <= hi[1]; y++)
            for (int x = lo[0]; x <= hi[0]; x++) {
                // x varies fastest, then y, then z. With counts 4, 2 and 3, cell (1, 1, 2) is
                // number 1 + 4 + 16 = 21.
                const envTriggerCell& cell = cells[x + y * grid->count[0] + z * grid->count[0] * grid->count[1]];
                for (u32 e = cell.first; e < static_cast<u32>(cell.first) + cell.count; e++) {
                    // A full array ends the search with what has been found so far.
                    if (count >= capacity) return count;
                    const u16 number = rd16(reinterpret_cast<const u8*>(indices + e));
                    bool seen = false;
                    // A trigger that reaches into several cells is listed in each of them; keeping
                    // it once stops its callback from firing twice for one move.
                    for (int k = 0; k < count && !seen; k++) seen = out[k] == number;
                    if (!seen) out[count++] = number;
                }
            }
    return count;
}

// An unknown shape is reported and fires no callback.
void envTriggerManager::TestTrigger(const Vector4d* from, const Vector4d* to, envTriggerCallback callback,
                                    unsigned int user, envTrigger* trigger) {
    switch (trigger->shape) {
    case kTriggerPlane: TestTriggerPlane(from, to, callback, user, trigger); break;
    case kTriggerAABox: TestTriggerAABox(from, to, callback, user, trigger); break;
    default: Printf("envTriggerManager::TestTrigger-unknown type %i\n", trigger->shape); break;
    }
}

// Finds where the move crosses the plane normal · p = D and fires if that point lies within the
// record's bounds. With normal (0, 1, 0), D 5 and a move from y 8 to y 2, nd is -6 and t is (5 -
// 8) / -6 = 0.5, halfway.
void envTriggerManager::TestTriggerPlane(const Vector4d* from, const Vector4d* to, envTriggerCallback callback,
                                         unsigned int user, envTrigger* trigger) {
    const u8* g = trigger->geometry;  // record offset 40
    const Vector3d normal(rdF(g), rdF(g + 4), rdF(g + 8));
    const float D = rdF(g + 12);
    const Vector3d f(from->x, from->y, from->z);
    const Vector3d d(to->x - from->x, to->y - from->y, to->z - from->z);
    const float nd = normal.Dot(d);
    const float t = (D - normal.Dot(f)) / nd;
    // A move parallel to the plane gives an infinite or undefined t: no hit.
    if (!(t >= -0.0001f && t <= 1.0001f)) return;
    const Vector3d p = f + d * t;
    const float pc[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; a++) {
        // The low and high corners lie 16 bytes apart, with three of the four floats used. The
        // small margin lets a rounded crossing point match bounds that have no thickness along an
        // axis.
        const float lo = rdF(g + 16 + 4 * a) - 0.0001f, hi = rdF(g + 32 + 4 * a) + 0.0001f;
        if (!(pc[a] >= lo && pc[a] <= hi)) return;
    }
    // The second value is 1 for a crossing along the normal and 0 for one against it. The info
    // lives on this stack frame, so a callback must not keep its address.
    envTriggerHitInfo info{trigger, nd > 0.0f ? 1u : 0u};
    callback(&info, user);
}

// Fires when the move ends inside the box, faces included; leaving or passing right through does
// not fire.
void envTriggerManager::TestTriggerAABox(const Vector4d* from, const Vector4d* to, envTriggerCallback callback,
                                         unsigned int user, envTrigger* trigger) {
    const u8* g = trigger->geometry;
    const float lo[3] = {rdF(g), rdF(g + 4), rdF(g + 8)};
    const float hi[3] = {rdF(g + 16), rdF(g + 20), rdF(g + 24)};
    const float t[3] = {to->x, to->y, to->z}, f[3] = {from->x, from->y, from->z};
    for (int a = 0; a < 3; a++)
        if (!(lo[a] <= t[a] && t[a] <= hi[a])) return;
    // Tells entering from moving about inside. For a box from 0 to 10 on x, a move from -2 to 3
    // reports 1, and the next from 3 to 4 reports 0.
    bool outside = false;
    for (int a = 0; a < 3; a++) outside = outside || f[a] < lo[a] || f[a] > hi[a];
    envTriggerHitInfo info{trigger, outside ? 1u : 0u};
    callback(&info, user);
}

// Level-object files (FORM LOB0): loading, the object grid queries, moved
// objects and the start marker.
#include "env/envObjectData.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "env/envBase.h"
#include "eng/basic.h"
#include "env/envServices.h"
#include "env/envYEnvironment.h"
#include "rfnt/rfntFont.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysStatus.h"

namespace {

// These readers copy bytes instead of casting the pointer, because the variable-length skips in a
// chunk can leave a field at an odd address.
u16 rd16(const u8* p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}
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

// Reads a chunk's data with every count and size checked against the chunk.
struct ChunkReader {
    u8* p;
    u8* end;
    const char* chunk;
    const char* file;
    // Hands out the next bytes and moves on, so calls must follow the file's field order. The size
    // is 64 bits wide so that a 32-bit count times a record size cannot wrap to a small number and
    // pass the check.
    u8* take(u64 bytes) {
        // The file's counts and sizes are checked against the chunk: a short
        // or damaged file stops with a message instead of reading past it.
        if (bytes > static_cast<u64>(end - p))
            sysStatus::Error("envObjectData::Init-%s chunk of %s is too short for its counts\n", chunk, file);
        u8* at = p;
        p += bytes;
        return at;
    }
    u8 u8_() { return *take(1); }
    u16 u16_() { return rd16(take(2)); }
    u32 u32_() { return rd32(take(4)); }
};

}  // namespace

// The moved table, the pool count and the image are set here and not in Clear, because
// ParseFileData calls Clear on each reload and those must survive it.
envObjectData::envObjectData() {
    Clear();
    moved = nullptr;
    poolUsed = 0;
    image = nullptr;
    imageSize = 0;
    fileName[0] = 0;
}

void envObjectData::Clear() {
    grid = nullptr;
    cells = nullptr;
    indexTable = nullptr;
    indexLength = 0;
    privates = objects = enemies = waypoints = nullptr;
    numPrivates = numObjects = numEnemies = numWaypoints = 0;
    privateVersion = waypointVersion = 0;
    markerData = 255;
    markers = nullptr;
    numMarkers = 0;
    startMarker = 0;
}

// The file is read whole into level memory and parsed in place: the grid, cells, index table and
// records are pointers into this image, which must therefore stay put as long as they are used.
// The name is kept for ResetLevelObjectPositions.
void envObjectData::Init(const char* name) {
    // strncpy writes no terminator when the name fills the buffer, hence the explicit zero after
    // it.
    std::strncpy(fileName, name, sizeof fileName - 1);
    fileName[sizeof fileName - 1] = 0;
    const int size = envFiles().getFileSize(name);
    if (size < 0) sysStatus::Error("envObjectData::Init-cannot load %s", name);
    memGrabAndHoldBuffer* arena = envBase::pCurrentGrabBuffer;
    if (!arena) sysStatus::Error("envObjectData::Init-out of memory allocating space for file data (%s)\n", name);
    u8* data = static_cast<u8*>(arena->Get(static_cast<unsigned>(size), 16));
    if (!data) sysStatus::Error("envObjectData::Init-out of memory allocating space for file data (%s)\n", name);
    if (reinterpret_cast<uintptr_t>(data) & 15)
        sysStatus::Error("envObjectData::Init-assumed file would be loaded on qword boundary\n");
    if (!envFiles().loadFile(name, data, size)) sysStatus::Error("envObjectData::Init-cannot load %s", name);
    image = data;
    imageSize = static_cast<u32>(size);
    ParseFileData(data, static_cast<u32>(size));
    // Needs the grid and counts from the parse. It is called here and not from ParseFileData,
    // because a reset parses again and must not take more level memory.
    BuildMovedTable();
}

// Makes one null pointer per grid cell; a cell gets a block when an object is first moved into it.
// Without objects or a grid there is no table, and MoveLevelObject then returns without doing
// anything.
void envObjectData::BuildMovedTable() {
    if (GetTotal() < 1 || !grid) return;
    const s32 numCells = grid->count[0] * grid->count[1] * grid->count[2];
    memGrabAndHoldBuffer* arena = envBase::pCurrentGrabBuffer;
    if (!arena) sysStatus::Error("envObjectData::Init-no level memory for the moved-object table\n");
    moved = static_cast<envMovedObjectBlock**>(arena->Get(static_cast<unsigned>(4 * numCells), 4));
    std::memset(moved, 0, 4 * static_cast<size_t>(numCells));
    poolUsed = 0;
}

// Serves both the first load and the reset. It allocates nothing and only points into data. The
// header is 12 bytes: the FORM id, the form size and the LOB0 type, and the chunks follow.
void envObjectData::ParseFileData(u8* data, u32 size) {
    Clear();
    if (size < 12 || std::memcmp(data, "FORM", 4) != 0) sysStatus::Error("envObjectData::Init-%s isn't an iff file", fileName);
    if (std::memcmp(data + 8, "LOB0", 4) != 0) sysStatus::Error("envObjectData::Init-%s isn't a level object file", fileName);
    const u32 formSize = rd32(data + 4);
    // A form longer than the file is a file cut short: its objects would be
    // missing without a word.
    if (formSize > size)
        sysStatus::Error("envObjectData::Init-%s is cut short (its form holds %u bytes, the file %u)\n", fileName,
                         formSize, size);
    u32 offset = 12;
    while (offset + 8 <= formSize) {
        const u8* id = data + offset;
        const u32 chunkSize = rd32(data + offset + 4);
        char quoted[24];
        // Comparing with the space left avoids adding chunkSize to offset, which could wrap. The
        // subtraction itself cannot go below zero: the loop condition gives offset + 8 <=
        // formSize, and formSize is no more than size.
        if (chunkSize > size - offset - 8)
            sysStatus::Error("envObjectData::Init-chunk %s of %s runs past the end of the file\n",
                             sysQuoteId(id, quoted), fileName);
        u8* chunk = data + offset + 8;
        if (std::memcmp(id, "OBJ0", 4) == 0) {
            ChunkReader r{chunk, chunk + chunkSize, "OBJ0", fileName};
            grid = reinterpret_cast<envYGridInfo*>(r.take(sizeof(envYGridInfo)));
            // The counts are checked before they are multiplied: a zero or negative one would make
            // a nonsense cell total, and at most 4096 per axis the product is 2^36, which fits in
            // 64 bits.
            for (int a = 0; a < 3; a++)
                if (grid->count[a] < 1 || grid->count[a] > 4096)
                    sysStatus::Error("envObjectData::Init-bad object grid in %s\n", fileName);
            const u64 numCells = static_cast<u64>(grid->count[0]) * grid->count[1] * grid->count[2];
            cells = reinterpret_cast<envObjectCell*>(r.take(4 * numCells));
            indexLength = r.u32_();
            indexTable = reinterpret_cast<u16*>(r.take(2ull * indexLength));
            // Once this holds, the queries and moves can read indexTable at first + s for any s
            // below count with no bounds test of their own.
            for (u64 c = 0; c < numCells; c++)
                if (static_cast<u32>(cells[c].first) + cells[c].count > indexLength)
                    sysStatus::Error("envObjectData::Init-cell %i of %s lists slots past the index table\n",
                                     static_cast<int>(c), fileName);
            numPrivates = r.u16_();
            privateVersion = r.u16_();
            if (privateVersion != 1)
                sysStatus::Error("envObjectData::Init-unsupported private object version %i\n", privateVersion);
            // A length byte followed by that many bytes, all passed over: a length of 3 skips 4
            // bytes in total. The records start right after it.
            r.take(r.u8_());
            privates = r.take(static_cast<u64>(numPrivates) * kEnvObjPrivateSize);
            const u32 numObj = r.u32_();
            objects = r.take(static_cast<u64>(numObj) * kEnvObjObjectSize);
            numObjects = static_cast<s32>(numObj);
            const u32 numEn = r.u32_();
            enemies = r.take(static_cast<u64>(numEn) * kEnvObjEnemySize);
            numEnemies = static_cast<s32>(numEn);
            numWaypoints = r.u16_();
            waypointVersion = r.u16_();
            if (waypointVersion != 2)
                sysStatus::Error("envObjectData::Init-unsupported waypoint version %i\n", waypointVersion);
            r.take(r.u8_());
            waypoints = r.take(static_cast<u64>(numWaypoints) * kEnvObjWaypointSize);
        } else if (std::memcmp(id, "MRK0", 4) == 0) {
            // Eight bytes come before the markers: one data byte, three skipped bytes and a 32-bit
            // count. Each marker record then takes 32 bytes.
            ChunkReader r{chunk, chunk + chunkSize, "MRK0", fileName};
            markerData = r.u8_();
            r.take(3);
            const u32 count = r.u32_();
            markers = reinterpret_cast<envLevelObjectMarker*>(r.take(static_cast<u64>(count) * 32));
            numMarkers = static_cast<s32>(count);
        }
        // Unknown chunks are stepped over here too. Zero bytes after a chunk count as padding: a
        // chunk at 12 with 21 data bytes ends at 41, and zeros at 41 to 43 bring the next header
        // to 44.
        offset += 8 + chunkSize;
        while (offset < formSize && data[offset] == 0) offset++;
    }
    // Runs after the loop because the chunks may come in either order, and before anything turns
    // these positions into cells.
    CheckNumbers();
    startMarker = 0;
    // The first marker of kind 1 is the start. If none has that kind, marker 0 stays the start.
    if (numMarkers > 0 && markers[0].kind != 1)
        for (s32 i = 1; i < numMarkers; i++)
            if (markers[i].kind == 1) {
                startMarker = i;
                break;
            }
}

// Positions become grid cells and object places: the grid and every placed
// record must be finite numbers that a float still holds to the unit, or
// the object would be dropped (or the cell computed from nothing).
void envObjectData::CheckNumbers() const {
    // This is 2^24; above it a float can no longer hold every whole number.
    constexpr f32 kLimit = 16777216.0f;
    // The comparison is written as a negated <= so that a NaN, for which every ordered comparison
    // is false, is reported as bad too.
    auto bad = [&](const f32* v, int n) {
        for (int k = 0; k < n; k++)
            if (!(std::fabs(v[k]) <= kLimit)) return true;
        return false;
    };
    if (grid)
        for (int a = 0; a < 3; a++) {
            // Origin and cell size can each look fine while the grid is still too large: 4096
            // cells of 8192 units from origin 0 end at 33554432, past the limit.
            const f32 farCorner = grid->origin[a] + static_cast<f32>(grid->count[a]) * grid->size[a];
            if (bad(&grid->origin[a], 1) || !(grid->size[a] > 0.0f) || bad(&farCorner, 1))
                sysStatus::Error("envObjectData::Init-object grid origin or cell size out of range in %s\n", fileName);
        }
    // The three record kinds keep their position at the same offset and differ in size, so one
    // loop can check them. Without an OBJ0 chunk the counts are zero and the null pointers are not
    // read.
    const struct {
        const char* what;
        const u8* records;
        s32 count;
        u32 size;
    } kinds[] = {{"private object", privates, numPrivates, kEnvObjPrivateSize},
                 {"object", objects, numObjects, kEnvObjObjectSize},
                 {"enemy", enemies, numEnemies, kEnvObjEnemySize}};
    for (const auto& k : kinds)
        for (s32 i = 0; i < k.count; i++) {
            f32 p[3];
            std::memcpy(p, k.records + static_cast<size_t>(i) * k.size + offsetof(envLevelObjectBase, position), 12);
            if (bad(p, 3))
                sysStatus::Error("envObjectData::Init-%s %i is placed at a position out of range in %s\n", k.what,
                                 static_cast<int>(i), fileName);
        }
    for (s32 i = 0; i < numMarkers; i++)
        if (bad(markers[i].position, 3) || bad(markers[i].rotation, 3))
            sysStatus::Error("envObjectData::Init-marker %i has a position or turn out of range in %s\n",
                             static_cast<int>(i), fileName);
}

// One index runs through private objects, then objects, then enemies. With 10, 50 and 5 of them,
// index 62 becomes 52, then 2, and gives enemy 2 with kind 2; index 65 is past the end and gives
// null with kind -1.
u8* envObjectData::GetObjectData(int index, int& kind) const {
    if (index >= 0 && index < numPrivates) {
        kind = 0;
        return privates + static_cast<size_t>(index) * kEnvObjPrivateSize;
    }
    index -= numPrivates;
    if (index >= 0 && index < numObjects) {
        kind = 1;
        return objects + static_cast<size_t>(index) * kEnvObjObjectSize;
    }
    index -= numObjects;
    if (index >= 0 && index < numEnemies) {
        kind = 2;
        return enemies + static_cast<size_t>(index) * kEnvObjEnemySize;
    }
    kind = -1;
    return nullptr;
}

// With clamp, a point outside the grid goes to the nearest border cell: for origin 0, size 10 and
// 4 cells, x = 90 gives 9 and becomes 3. Moves and queries both clamp, so an object outside the
// grid is looked for in the cell where it was listed.
void envObjectData::WorldToGrid(const f32 p[3], bool clamp, int cell[3]) const {
    for (int a = 0; a < 3; a++) {
        // Saturating: a point far outside the grid (or not a number) is no undefined cast.
        int c = mathFloatToInt((p[a] - grid->origin[a]) / grid->size[a]);
        if (clamp) {
            if (c > grid->count[a] - 1) c = grid->count[a] - 1;
            if (c < 0) c = 0;
        }
        cell[a] = c;
    }
}

// Hides an object only when the world model's visibility data says so; with no viewer, no such
// data or another environment type it counts as visible. The cells here are those of the world
// model's grid, not of the object grid.
bool envObjectData::IsVisible(const u8* record, const Point4d* viewer) const {
    if (!viewer) return true;
    envBase* env = envBase::pTheEnvironmentBase;
    if (!env || env->GetType() != ENV_TYPE_Y) return true;
    const envYModel& world = static_cast<envYEnvironment*>(env)->world;
    if (!world.visibility || !world.gridInfo) return true;
    const envYGridInfo* g = world.gridInfo;
    int v[3], r[3];
    world.WorldToGrid(*viewer, &v[0], &v[1], &v[2], false);
    const Point4d at(rdf(record + 20), rdf(record + 24), rdf(record + 28), 1.0f);
    world.WorldToGrid(at, &r[0], &r[1], &r[2], false);
    // A point outside the grid has no cell to look up, and the index below would leave the table,
    // so the object is shown.
    for (int a = 0; a < 3; a++)
        if (v[a] < 0 || v[a] >= g->count[a] || r[a] < 0 || r[a] >= g->count[a]) return true;
    // X runs fastest, then y, then z. In a grid of 10 by 2 by 10, viewer cell (3, 1, 4) is entry
    // (4 * 2 + 1) * 10 + 3 = 93.
    const envYCellVisibility& slice = world.visibility[(v[2] * g->count[1] + v[1]) * g->count[0] + v[0]];
    return !world.IsCellHidden(slice.first, slice.count, r[0], r[1], r[2]);
}

// Visits the inclusive box of cells from a to b and offers the file's slots first, then those of
// moved objects. count is a reference to the caller's counter, which offer raises; testing it
// after each offer keeps the caller from writing past max entries.
template <class Offer>
int envObjectData::WalkCells(const int a[3], const int b[3], const int& count, int max, Offer offer) const {
    for (int z = a[2]; z <= b[2]; z++)
        for (int y = a[1]; y <= b[1]; y++)
            for (int x = a[0]; x <= b[0]; x++) {
                const int cell[3] = {x, y, z};
                const int c = CellIndex(cell);
                for (u32 s = 0; s < cells[c].count; s++) {
                    const u16 index = indexTable[cells[c].first + s];
                    // 0xFFFF marks an empty slot, such as MoveLevelObject leaves behind, so the
                    // rest of the cell must still be read.
                    if (index == 0xFFFF) continue;
                    offer(index);
                    if (count >= max) return count;
                }
                if (moved && moved[c])
                    for (u16 index : moved[c]->slots) {
                        if (index == 0xFFFF) continue;
                        offer(index);
                        if (count >= max) return count;
                    }
            }
    return count;
}

// Takes the cells of the box around the sphere, then tests squared distances, which saves the
// roots. The walk ends once max is reached, so a sorted result orders the objects found up to
// then, which need not be the nearest ones.
int envObjectData::GetObjectIndices(const Point4d& centre, f32 radius, bool sorted, s32* out, int max,
                                    const Point4d* viewer) {
    if (!out || max < 1 || !cells) return 0;
    if (max > kEnvObjMaxQuery)
        sysStatus::Error("envObjectData::GetObjectIndices-maxIndices is too large (max is %i)\n",
                         static_cast<int>(kEnvObjMaxQuery));
    const f32 lo[3] = {centre.x - radius, centre.y - radius, centre.z - radius};
    const f32 hi[3] = {centre.x + radius, centre.y + radius, centre.z + radius};
    int a[3], b[3];
    WorldToGrid(lo, true, a);
    WorldToGrid(hi, true, b);
    const f32 r2 = radius * radius;
    // Held on the stack and written in step with out, which is why max may not exceed
    // kEnvObjMaxQuery.
    f32 distance[kEnvObjMaxQuery];
    int count = 0;
    auto offer = [&](u16 index) {
        int kind;
        const u8* record = GetObjectData(index, kind);
        if (!record || !IsVisible(record, viewer)) return;
        const f32 dx = rdf(record + 20) - centre.x, dy = rdf(record + 24) - centre.y, dz = rdf(record + 28) - centre.z;
        const f32 d2 = dx * dx + dy * dy + dz * dz;
        if (d2 > r2) return;
        // Appending is enough when order does not matter or the object is no nearer than the last
        // one. Equal distances thus keep the order in which they were found.
        if (!sorted || count == 0 || !(d2 < distance[count - 1])) {
            distance[count] = d2;
            out[count++] = index;
            return;
        }
        // Finds the first entry farther away; it needs no bound because the last entry is known to
        // be farther. With 1, 4, 9 stored and a new 4, j stops at 2 and the list becomes 1, 4, 4,
        // 9.
        int j = 0;
        while (!(distance[j] > d2)) j++;
        for (int k = count; k > j; k--) {
            distance[k] = distance[k - 1];
            out[k] = out[k - 1];
        }
        distance[j] = d2;
        out[j] = index;
        count++;
    };
    return WalkCells(a, b, count, max, offer);
}

// The bounds are inclusive, and low must not exceed high on any axis or nothing can match. No
// distances are stored, so max has no upper limit here.
int envObjectData::GetObjectIndices(const Point4d& low, const Point4d& high, s32* out, int max,
                                    const Point4d* viewer) {
    if (!out || max < 1 || !cells) return 0;
    const f32 lo[3] = {low.x, low.y, low.z}, hi[3] = {high.x, high.y, high.z};
    int a[3], b[3];
    WorldToGrid(lo, true, a);
    WorldToGrid(hi, true, b);
    int count = 0;
    auto offer = [&](u16 index) {
        int kind;
        const u8* record = GetObjectData(index, kind);
        if (!record || !IsVisible(record, viewer)) return;
        for (int k = 0; k < 3; k++) {
            const f32 p = rdf(record + 20 + 4 * k);
            if (p < lo[k] || p > hi[k]) return;
        }
        out[count++] = index;
    };
    return WalkCells(a, b, count, max, offer);
}

// Indices are consecutive across the three kinds, so the list is simply 0, 1, 2 and so on; neither
// the grid nor visibility is consulted.
int envObjectData::GetAllObjectIndices(s32* out, int max) const {
    if (!out || max < 1) return 0;
    int n = 0;
    for (; n < max && n < GetTotal(); n++) out[n] = n;
    return n;
}

// Takes the index out of its old cell, lists it in the new one and then updates the record. The
// old cell is found from the position still stored in the record, so changing that position
// elsewhere first would make the search fail.
void envObjectData::MoveLevelObject(int index, const Point4d& position) {
    if (!grid || !cells || !indexTable || !moved || index < 0 || index >= GetTotal()) return;
    int kind;
    u8* record = GetObjectData(index, kind);
    int cell[3];
    WorldToGrid(reinterpret_cast<const f32*>(record + 20), true, cell);
    int c = CellIndex(cell);
    bool found = false;
    for (u32 s = 0; s < cells[c].count && !found; s++)
        if (indexTable[cells[c].first + s] == index) {
            // A move does not refill this slot, since the new cell lists the object in its moved
            // block even when old and new cell are the same. PutIntoGrid can use it again.
            indexTable[cells[c].first + s] = 0xFFFF;
            found = true;
        }
    if (!found && moved[c])
        for (u16& slot : moved[c]->slots)
            if (slot == index) {
                slot = 0xFFFF;
                found = true;
                break;
            }
    if (!found) sysStatus::WarningHold("envObjectData::MoveLevelObject-cannot find level object in current position\n");
    const f32 to[3] = {position.x, position.y, position.z};
    WorldToGrid(to, true, cell);
    c = CellIndex(cell);
    if (!moved[c]) {
        // The pool holds 64 blocks; a 65th is a clear stop, not a write through null.
        if (poolUsed >= kEnvObjMovedBlocks)
            sysStatus::Error("envObjectData::MoveLevelObject-out of moved-object blocks (max is %i)\n",
                             static_cast<int>(kEnvObjMovedBlocks));
        // Blocks are not handed back when they empty; they stay with their cell. The limit
        // therefore counts the different cells objects have been moved into, not the moves.
        envMovedObjectBlock* block = &pool[poolUsed++];
        std::memset(block->node, 0, sizeof block->node);
        for (u16& slot : block->slots) slot = 0xFFFF;
        block->slots[0] = static_cast<u16>(index);
        moved[c] = block;
    } else {
        // Slots emptied by earlier moves out of this cell are reused before the block counts as
        // full.
        u16* free = nullptr;
        for (u16& slot : moved[c]->slots)
            if (slot == 0xFFFF) {
                free = &slot;
                break;
            }
        if (!free)
            sysStatus::Error("envObjectData::MoveLevelObject-failed to move object (too many objects in cell)\n");
        *free = static_cast<u16>(index);
    }
    wrf(record + 20, position.x);
    wrf(record + 24, position.y);
    wrf(record + 28, position.z);
}

// Lists an object in the file's own index table without touching its record. The cell's slot range
// is fixed by the file, so this works only if the index is already there or an empty slot remains.
void envObjectData::PutIntoGrid(const Point4d& position, int index) {
    if (!grid || !cells || !indexTable) return;
    const f32 p[3] = {position.x, position.y, position.z};
    int cell[3];
    WorldToGrid(p, true, cell);
    const envObjectCell& c = cells[CellIndex(cell)];
    for (u32 s = 0; s < c.count; s++)
        if (indexTable[c.first + s] == index) return;
    for (int s = static_cast<int>(c.count) - 1; s >= 0; s--)
        if (indexTable[c.first + s] == 0xFFFF) {
            indexTable[c.first + s] = static_cast<u16>(index);
            return;
        }
    sysStatus::Error("envObjectData::PutIntoGrid-cannot add object %i to index table between %i and %i\n", index,
                     static_cast<int>(c.first), static_cast<int>(c.first + c.count));
}

// Reads the file again over the same image, which restores the record positions and the index
// table. The moved blocks are emptied but stay attached to their cells, so poolUsed keeps its
// value and later moves can fill them again.
void envObjectData::ResetLevelObjectPositions() {
    for (s32 i = 0; i < poolUsed; i++)
        for (u16& slot : pool[i].slots) slot = 0xFFFF;
    if (!fileName[0] || !image) return;
    memGrabAndHoldBuffer* arena = envBase::pCurrentGrabBuffer;
    // Level memory must stand where it was after the parse; otherwise each reset would use up a
    // little more of it.
    u8* before = arena ? arena->current : nullptr;
    if (!envFiles().loadFile(fileName, image, static_cast<int>(imageSize)))
        sysStatus::Error("envObjectData::Init-cannot load %s", fileName);
    ParseFileData(image, imageSize);
    if (arena && arena->current != before)
        sysStatus::Error("envObjectData::ResetLevelObjects-ParseFileData allocated grab buffer space.\n");
}

envLevelObjectMarker* envObjectData::GetStartPositionMarker() const {
    return numMarkers > 0 ? &markers[startMarker] : nullptr;
}

// Without markers the start is the origin with no turn.
void envObjectData::GetStartPosition(Point4d& position, xyzAngle& rotation) const {
    const envLevelObjectMarker* m = GetStartPositionMarker();
    if (!m) {
        position = Point4d(0, 0, 0, 1);
        rotation = xyzAngle(0, 0, 0);
        return;
    }
    position = Point4d(m->position[0], m->position[1], m->position[2], m->position[3]);
    rotation = xyzAngle(m->rotation[0], m->rotation[1], m->rotation[2]);
}

// The marker stores a quarter of the focal length, so 128 gives 512. Zero means not set and gives
// 400, as does a file without markers.
f32 envObjectData::GetInitialFocalLength() const {
    const envLevelObjectMarker* m = GetStartPositionMarker();
    if (!m || m->focal4 == 0) return 400.0f;
    return static_cast<f32>(m->focal4) * 4.0f;
}

// ---- the manager ------------------------------------------------------------------

namespace {
// A chunk whose id was damaged is skipped as one the loader does not know:
// the file then lacks it. Both files carry the object grid (OBJ0); the
// world's carries the level's markers as well (MRK0: where the player
// starts, the texture set and the focal length).
void requireChunks(const envObjectData& d, bool world) {
    if (!d.grid) sysStatus::Error("envObjectManager::Init-%s has no OBJ0 chunk (its object grid)\n", d.fileName);
    if (world && !d.markers)
        sysStatus::Error("envObjectManager::Init-%s has no MRK0 chunk (the level's markers)\n", d.fileName);
}
}  // namespace

// Either name may be null, which leaves that set empty. The chunk check follows each load, before
// anything else uses the data.
void envObjectManager::Init(const char* worldFile, const char* skyFile) {
    if (worldFile) {
        world.Init(worldFile);
        requireChunks(world, true);
    }
    if (skyFile) {
        sky.Init(skyFile);
        requireChunks(sky, false);
    }
}

// Sky objects are numbered after the world's: with 200 world objects and 3 in the sky they are
// 200, 201 and 202. They fill whatever room is left with no distance or visibility test, so
// sorting covers only the world's part.
int envObjectManager::GetObjectIndices(const Point4d& centre, f32 radius, bool sorted, s32* out, int max,
                                       const Point4d* viewer) {
    int count = world.GetObjectIndices(centre, radius, sorted, out, max, viewer);
    const int room = max - count;
    if (room >= 1) {
        const int n = room < sky.GetTotal() ? room : sky.GetTotal();
        for (int i = 0; i < n; i++) out[count++] = world.GetTotal() + i;
    }
    return count;
}

// Finds the object from the address of its record by testing whether it lies in the sky's or the
// world's array of that kind. The place in the array plus the kinds numbered before it gives the
// index: object record 5 behind 10 private objects is index 15.
void envObjectManager::MoveLevelObject(int kind, const void* record, const Point4d& position) {
    if (kind < 0 || kind > 2)
        sysStatus::Error("envObjectManager::MoveLevelObject-unsupported type %i\n", kind);
    const u8* p = static_cast<const u8*>(record);
    for (envObjectData* d : {&sky, &world}) {
        const u8* first = kind == 0 ? d->privates : kind == 1 ? d->objects : d->enemies;
        const s32 count = kind == 0 ? d->numPrivates : kind == 1 ? d->numObjects : d->numEnemies;
        const s32 size = kind == 0 ? kEnvObjPrivateSize : kind == 1 ? kEnvObjObjectSize : kEnvObjEnemySize;
        if (!first || count < 1 || p < first || p > first + static_cast<size_t>(count - 1) * size) continue;
        const s32 before = kind == 0 ? 0 : kind == 1 ? d->numPrivates : d->numPrivates + d->numObjects;
        d->MoveLevelObject(before + static_cast<s32>((p - first) / size), position);
        return;
    }
    sysStatus::Error("envLevelObjectManager::MoveLevelObject-failed to identify level object (type %i data %p)\n",
                     kind, record);
}

// Undoes the numbering of GetObjectIndices: indices from the world's total upward belong to the
// sky, and the total is taken off first.
void envObjectManager::MoveLevelObject(int index, const Point4d& position) {
    if (index >= world.GetTotal()) sky.MoveLevelObject(index - world.GetTotal(), position);
    else world.MoveLevelObject(index, position);
}

void envObjectManager::ResetLevelObjectPositions() {
    sky.ResetLevelObjectPositions();
    world.ResetLevelObjectPositions();
}

// ---- Debug views ----

namespace {

// Shared by all debug cubes and advanced only in envObjectManager::DrawWaypoints, so the other
// views' cubes stand still unless waypoints are drawn as well.
xyzAngle gDebugSpin(0.0f, 0.0f, 0.0f);

// A cube of corners +-0.25 turned by the shared spin, flat-shaded in one colour.
void drawDebugCube(const f32 position[3], u8 r, u8 g, u8 b) {
    Matrix m;
    primBuildMatrix(&m, gDebugSpin, Vector3d(0.25f, 0.25f, 0.25f), Vector3d(position[0], position[1], position[2]));
    static const float kCorners[8][3] = {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1},
                                         {-1, 1, 1},   {1, 1, 1},   {1, -1, 1}, {-1, -1, 1}};
    static const int kFaces[12][3] = {{0, 1, 2}, {0, 2, 3}, {2, 5, 6}, {2, 6, 3}, {5, 4, 7}, {5, 7, 6},
                                      {4, 1, 0}, {4, 0, 7}, {4, 5, 2}, {4, 2, 1}, {7, 6, 3}, {7, 3, 0}};
    Point4d c[8];
    for (int i = 0; i < 8; i++) c[i] = Point4d(kCorners[i][0], kCorners[i][1], kCorners[i][2], 1.0f) * m;
    for (const auto& f : kFaces) primDrawTri(&c[f[0]], &c[f[1]], &c[f[2]], r, g, b, 128, Vector3d(1, 1, 1));
}

void labelAbove(const f32 position[3], f32 height, const char* text) {
    rfntFont::Print(Point4d(position[0], position[1] + height, position[2], 1.0f), "%s", text);
}

// The sky is drawn around the camera's own position: the same view, moved to the origin.
void buildSkyCamera(const tCamera& camera, tCamera& sky) {
    sky = camera;
    // Subtracting the position keeps the viewing direction: a camera at (10, 5, 0) looking at (10,
    // 5, 20) becomes one at the origin looking at (0, 0, 20). Build comes last, once the changed
    // fields are in place.
    sky.target = Point4d(camera.target.x - camera.position.x, camera.target.y - camera.position.y,
                         camera.target.z - camera.position.z, 1.0f);
    sky.position = Point4d(0, 0, 0, 1);
    sky.guardWidth = sky.guardHeight = 800.0f;
    sky.nearClip = 0.001f;
    sky.farClip = 65535.0f;
    sky.Build(0);
}

}  // namespace

// A waypoint record starts with its position and holds eight 16-bit links from byte 44. 0xFFFF is
// an unused link; numbers past the last waypoint are skipped as well, so the lookup of the other
// end stays inside the array.
void envObjectData::DrawWaypoints() const {
    char text[32];
    for (int i = 0; i < numWaypoints; i++) {
        const u8* wp = waypoints + i * kEnvObjWaypointSize;
        f32 p[3];
        std::memcpy(p, wp, sizeof p);
        drawDebugCube(p, 60, 60, 100);
        std::snprintf(text, sizeof text, "WP %i", i);
        labelAbove(p, 0.75f, text);
        for (int l = 0; l < 8; l++) {
            u16 link;
            std::memcpy(&link, wp + 44 + 2 * l, 2);
            if (link == 0xFFFF || link >= numWaypoints) continue;
            f32 q[3];
            std::memcpy(q, waypoints + link * kEnvObjWaypointSize, sizeof q);
            // Links both ways would draw over each other: the upward one sits a little higher.
            const f32 lift = link < i ? -0.1f : 0.1f;
            Point4d a(p[0], p[1] + lift, p[2], 1.0f), b(q[0], q[1] + lift, q[2], 1.0f);
            primDrawLine(&a, &b, 64, 64, 240, 128, Vector2d(1, 1));
        }
    }
}

void envObjectData::DrawPrivateWaypoints() const {
    char text[32];
    for (int i = 0; i < numPrivates; i++) {
        // Eight waypoints of 64 bytes follow the first 64 bytes of a private record, so waypoint 2
        // starts at byte 192.
        const u8* wp = privates + i * kEnvObjPrivateSize + 64;
        for (int w = 0; w < 8; w++, wp += 64) {
            f32 p[3];
            std::memcpy(p, wp, sizeof p);
            // A position of exactly zero on all three axes is taken as an unused entry.
            if (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f) continue;
            drawDebugCube(p, 30, 30, 50);
            std::snprintf(text, sizeof text, "PWP %i", w);
            labelAbove(p, 0.75f, text);
        }
    }
}

void envObjectData::DrawEnemies() const {
    char text[32];
    for (int i = 0; i < numEnemies; i++) {
        const envLevelObjectBase* e = reinterpret_cast<const envLevelObjectBase*>(enemies + i * kEnvObjEnemySize);
        drawDebugCube(e->position, 100, 0, 0);
        std::snprintf(text, sizeof text, "EN ID=%i", static_cast<int>(e->kind));
        labelAbove(e->position, 0.75f, text);
    }
}

void envObjectManager::DrawWaypoints() {
    gDebugSpin.x += 0.012f;
    gDebugSpin.y += 0.036f;
    gDebugSpin.z += 0.03f;
    world.DrawWaypoints();
}

void envObjectManager::DrawPrivateWaypoints() { world.DrawPrivateWaypoints(); }

// World enemies are drawn with the current camera. Sky enemies need the camera moved to the
// origin, so it is swapped in for their drawing and the old one put back, because skyCamera is a
// local that ends with this call.
void envObjectManager::DrawEnemies() {
    world.DrawEnemies();
    tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    if (!sky.numEnemies || !env || !env->camera) return;
    tCamera* camera = env->camera;
    tCamera skyCamera;
    buildSkyCamera(*camera, skyCamera);
    env->SetCamera(&skyCamera);
    sky.DrawEnemies();
    env->SetCamera(camera);
}

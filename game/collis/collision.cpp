// The environment collision queries, the visibility searches and the
// weighted choice.
#include "collis/collision.h"

#include <cmath>

#include "collis/msc.h"
#include "env/envYModel.h"
#include "flow/game.h"
#include "mod/engModel.h"
#include "tSystem/sysStatus.h"

namespace {

// The model tests share one query place, so queries must never nest.
bool sQueryRunning = false;

// Held for the length of one query: the constructor raises the flag and the destructor lowers it,
// so every return path of the holder frees it. A second guard made while one is alive trips the
// assertion.
struct QueryGuard {
    QueryGuard() {
        sysStatus::Assert(__FILE__, __LINE__, !sQueryRunning, "collision query begun inside another");
        sQueryRunning = true;
    }
    ~QueryGuard() { sQueryRunning = false; }
};

}  // namespace

void EnvironmentCollisionManager::init() {
    // A level starts with no query running, even after one a fatal error cut short.
    sQueryRunning = false;
    collider = nullptr;
    surroundingsCollider = nullptr;
    for (EngModel*& m : models) m = nullptr;
    modelCount = 0;
}

void EnvironmentCollisionManager::AttachToEnvironment() {
    envBase* env = envBase::GetEnvironmentBase();
    if (!env) {
        collider = nullptr;
        return;
    }
    collider = envBase::GetCollideBase();
    // The cast holds only for an environment of type 1. For other types the pointer is null, and
    // the surroundings form of Test then returns false without a query.
    surroundingsCollider = env->type == 1 ? static_cast<envYCollide*>(collider) : nullptr;
}

bool EnvironmentCollisionManager::AddModel(EngModel* model) {
    if (!model) return false;
    for (EngModel*& slot : models)
        if (!slot) {
            slot = model;
            modelCount++;
            return true;
        }
    return false;
}

// Clears each slot that holds the model and lowers modelCount once per slot, which matches
// AddModel, where a model added twice takes two slots. Other models keep their places, so holes
// can appear between them; the loops over models skip these.
void EnvironmentCollisionManager::RemoveModel(EngModel* model) {
    for (EngModel*& slot : models)
        if (slot && slot == model) {
            slot = nullptr;
            modelCount--;
        }
}


// Shared tail of both Test forms: merges the registered models into the environment's answer and
// copies the nearer hit to the caller's result. envHit is the environment's own return value;
// plain is false for the surroundings query, which changes how tag and strip are filled.
bool EnvironmentCollisionManager::FillFromLocal(const CollideInput& input, gameCollideResult& result,
                                                CollideResult& local, int envHit, bool plain) {
    // Must be read before TestModels, which overwrites local when a model is nearer. Comparing the
    // two distances afterwards tells which side won: 0.6 before and 0.4 after means a model.
    const f32 envFraction = local.distance;
    envcollModelResult modelResult{nullptr, nullptr};
    const u32 merged = TestModels(input, local, modelResult);
    result.point = Point4d(local.point[0], local.point[1], local.point[2], local.point[3]);
    result.hit = local.hit;
    result.fraction = local.distance;
    // On a plain query that only a model stopped, tag is 0; the surroundings query passes the
    // model's tag on. In both cases modelSurface carries the surface type TestModels stored.
    result.tag = (envHit || !plain) ? local.tag : 0;
    result.modelSurface = local.surface;
    result.tag2 = envHit ? local.stripFlags : 0;
    result.spare = 0;
    for (int i = 0; i < 3; i++) result.normal[i] = local.normal[i];
    result.model = merged ? modelResult.model : nullptr;
    if (plain) result.strip = nullptr;
    result.corners = nullptr;
    if (local.hit) {
        envBase* env = envBase::GetEnvironmentBase();
        if (local.distance < envFraction) {
            result.corners = modelResult.corners;
        } else if (env && env->type == 1 && local.strip) {
            if (plain) result.strip = local.strip;
            // A strip's triangles share vertices, so triangle n starts at vertex n, with three
            // floats to a vertex: triangle 2 begins at float 6 and its corners fill floats 6 to
            // 14.
            result.corners = envYModel::GetVertices(local.strip) + 3 * local.triangle;
        }
    }
    return envHit || local.hit;
}

bool EnvironmentCollisionManager::Test(const CollideInput& input, gameCollideResult& result) {
    if (!collider) return false;
    QueryGuard guard;
    CollideResult local{};
    local.surface = 0;
    const int envHit = collider->Test(input, local);
    return FillFromLocal(input, result, local, envHit, true);
}

bool EnvironmentCollisionManager::Test(const CollideInput& input, gameCollideResult& result,
                                       const envSurroundings* surroundings) {
    if (!surroundingsCollider) return false;
    // Has to come before the guard: the plain Test makes its own, and two at once would trip the
    // assertion.
    if (!surroundings) return Test(input, result);
    QueryGuard guard;
    CollideResult local{};
    local.surface = 0;
    const int envHit = surroundingsCollider->Test(input, local, *surroundings);
    return FillFromLocal(input, result, local, envHit, false);
}

bool EnvironmentCollisionManager::TestLongSegment(const CollideInput& input) {
    const f32 length = msc_getDistance(&input.start, &input.end);
    // Truncated, then kept between 1 and 32: 4 units give one piece, 20 units three of about 6.7,
    // and 300 units 32 of about 9.4. No guard is taken here, because each Test below makes its
    // own.
    s32 pieces = static_cast<s32>(length / 6.0f);
    if (pieces < 1) pieces = 1;
    if (pieces > 32) pieces = 32;
    const Point4d& s = input.start;
    const f32 d[4] = {input.end.x - s.x, input.end.y - s.y, input.end.z - s.z, input.end.w - s.w};
    const f32 piece = 1.0f / static_cast<f32>(pieces);
    f32 a = 0.0f, b = piece;
    for (s32 k = 0; k < pieces; k++) {
        // Adding piece repeatedly gathers rounding error, so the last piece is set to end exactly
        // at the segment's end.
        if (k == pieces - 1) b = 1.0f;
        CollideInput part{};
        // Each piece starts slightly before the previous one's end, so a surface lying on a joint
        // is not missed between two pieces.
        const f32 a0 = a - 0.0001f;
        part.start = Point4d(s.x + d[0] * a0, s.y + d[1] * a0, s.z + d[2] * a0, s.w + d[3] * a0);
        part.end = Point4d(s.x + d[0] * b, s.y + d[1] * b, s.z + d[2] * b, s.w + d[3] * b);
        part.options = input.options;
        gameCollideResult scratch{};
        if (Test(part, scratch)) return true;
        a = a + piece > 1.0f ? 1.0f : a + piece;
        b = b + piece > 1.0f ? 1.0f : b + piece;
    }
    return false;
}

u32 EnvironmentCollisionManager::TestModels(const CollideInput& input, CollideResult& envResult,
                                            envcollModelResult& modelResult) {
    modCollideInput query;
    query.start = input.start;
    query.end = input.end;
    query.flags = 0;
    if (input.options & 1) query.flags |= 1;
    if (input.options & 0x1000000) query.flags |= 2;
    modCollideResult running{};
    running.hit = 0;
    running.fraction = 100.0f;
    // The taxicab length squared stands in for the segment's reach; cheap and never too short.
    const f32 reach = std::fabs(input.end.x - input.start.x) + std::fabs(input.end.y - input.start.y) +
                      std::fabs(input.end.z - input.start.z);
    const f32 cull = reach * reach + 8.0f;
    s32 visited = 0;
    for (EngModel* model : models) {
        if (visited >= modelCount) break;
        if (!model) continue;
        // Counted before the flag test, because modelCount includes models without that flag. With
        // slots A, empty, B and a count of 2, the loop passes the hole and ends after B.
        visited++;
        if (!(model->getModelFlags() & 2)) continue;
        const Point4d* at = model->getPosition();
        const f32 dx = at->x - input.start.x, dy = at->y - input.start.y, dz = at->z - input.start.z;
        const modModelResources* res = model->model.GetResources();
        const f32 bound = res ? res->radiusSquared : 0.0f;
        if (dx * dx + dy * dy + dz * dz < bound + cull && TestModel(*model, query, running)) {
            modelResult.model = model;
            modelResult.corners = reinterpret_cast<const f32*>(running.triangle);
        }
    }
    // A model wins only when strictly nearer, so on a tie the environment's hit stands. The strip
    // data is cleared below because it describes the environment's triangle, not the model's.
    if (running.hit && running.fraction < envResult.distance) {
        envResult.distance = running.fraction;
        envResult.hit = 1;
        envResult.point[0] = running.point.x;
        envResult.point[1] = running.point.y;
        envResult.point[2] = running.point.z;
        envResult.point[3] = running.point.w;
        envResult.tag = running.surface;
        envResult.surface = modelResult.model ? modelResult.model->GetSurfaceType() : 0;
        envResult.normal[0] = running.normal.x;
        envResult.normal[1] = running.normal.y;
        envResult.normal[2] = running.normal.z;
        envResult.stripFlags = 0;
        envResult.triangle = 0;
        envResult.strip = nullptr;
    }
    return envResult.hit;
}

// On equal fractions the model in the lower slot stays. A miss leaves running untouched, so the
// caller can pass it from model to model.
bool EnvironmentCollisionManager::TestModel(EngModel& model, const modCollideInput& query, modCollideResult& running) {
    modCollideResult local{};
    local.hit = 0;
    local.fraction = 100.0f;
    if (!model.Test(query, local) || !(local.fraction < running.fraction)) return false;
    running = local;
    return true;
}

bool EnvironmentCollisionManager::TestCylinder(const CollideCylinderInput& input, gameCollideCylinderResult& result) {
    if (!collider) return false;
    QueryGuard guard;
    CollideCylinderResult local{};
    // An environment hit answers at once; it is written into the result so
    // that an earlier query's model is not reported with it.
    if (collider->TestCylinder(input, local, nullptr)) {
        result.hit = 1;
        result.model = nullptr;
        return true;
    }
    envcollCylinderModelResult modelResult{nullptr};
    const u32 found = TestCylinderModels(input, local, modelResult);
    result.model = found ? modelResult.model : nullptr;
    result.hit = local.hit;
    return found != 0;
}

u32 EnvironmentCollisionManager::TestCylinderModels(const CollideCylinderInput& input, CollideCylinderResult& envResult,
                                                    envcollCylinderModelResult& modelResult) {
    modCollideCylinderInput query;
    query.position = input.position;
    query.radius = input.radius;
    query.height = input.height;
    modCollideCylinderResult found{};
    found.hit = 0;
    s32 visited = 0;
    for (EngModel* model : models) {
        if (visited >= modelCount) break;
        if (!model) continue;
        visited++;
        if (!(model->getModelFlags() & 2)) continue;
        const Point4d* at = model->getPosition();
        const f32 dx = at->x - input.position.x, dz = at->z - input.position.z;
        f32 radius = 0.0f;
        model->EngModel::getColliderInfo(nullptr, &radius, nullptr);
        // Compares horizontal distance only; height is left to the model's own test.
        if (std::sqrt(dx * dx + dz * dz) < radius + input.radius && TestCylinderModel(*model, query, found)) {
            // The first model touching answers; no nearest choice.
            modelResult.model = model;
            break;
        }
    }
    if (found.hit) envResult.hit = 1;
    return envResult.hit;
}

bool EnvironmentCollisionManager::TestCylinderModel(EngModel& model, const modCollideCylinderInput& query,
                                                    modCollideCylinderResult& result) {
    modCollideCylinderResult local{};
    local.hit = 0;
    if (!model.TestCylinder(query, local)) return false;
    result.hit = local.hit;
    return true;
}

EnvironmentCollisionManager* evcollis_getBase() { return &game.envCollisionManager; }

// ---- VisibilityManager ----------------------------------------------------------------

VisibilityManager::VisibilityManager() {
    for (Search& s : searches) s.active = 0;
    init();
}

void VisibilityManager::destroy() {
    for (int i = 0; i < kSearches; i++) KillSearch(i);
}

// Takes the first free record and returns its index as the handle. The record stays taken until
// KillSearch, even after Update has given the answer. With no free record, the code below relies
// on Error not returning, as index -1 names none.
int VisibilityManager::StartSearch(const vmSearchInput& input) {
    int at = -1;
    for (int i = 0; i < kSearches; i++)
        if (!searches[i].active) {
            at = i;
            break;
        }
    if (at < 0) sysStatus::Error("VisibilityManager::StartSearch-too many active searches (max is %i)\n", kSearches);
    Search& s = searches[at];
    s.from = input.from;
    s.to = input.to;
    s.progress = 0.0f;
    s.active = 1;
    // The more searches run, the shorter each new one's stretch, and it keeps that length for
    // life: 0.1 of the line with none active (about 10 updates), 0.075 with 20 (14), about 0.051
    // with 39 (20). Read before activeCount rises, so the search does not count itself.
    s.step = 0.1f - static_cast<f32>(activeCount) * 0.05f / static_cast<f32>(kSearches);
    activeCount++;
    s.delta[0] = s.to.x - s.from.x;
    s.delta[1] = s.to.y - s.from.y;
    s.delta[2] = s.to.z - s.from.z;
    s.delta[3] = s.to.w - s.from.w;
    return at;
}

// Three outcomes: true with visible 0 when this stretch is blocked, true with visible 1 when the
// end is reached unblocked, false when more updates are needed. progress moves only in the last
// case, so a finished search tests its final stretch again if called once more.
bool VisibilityManager::Update(int handle, vmSearchResult& result) {
    if (static_cast<u32>(handle) >= u32{kSearches} || !searches[handle].active)
        sysStatus::Error("VisibilityManager::Update-invalid handle\n");
    Search& s = searches[handle];
    result.visible = 0;
    EnvironmentCollisionManager* collision = evcollis_getBase();
    if (!collision) {
        result.visible = 1;
        return true;
    }
    const f32 end = s.progress + s.step < 1.0f ? s.progress + s.step : 1.0f;
    auto along = [&s](f32 t) {
        return Point4d(s.from.x + s.delta[0] * t, s.from.y + s.delta[1] * t, s.from.z + s.delta[2] * t,
                       s.from.w + s.delta[3] * t);
    };
    CollideInput stretch{};
    stretch.start = along(s.progress);
    stretch.end = along(end);
    stretch.options = 1;
    gameCollideResult hit{};
    if (collision->Test(stretch, hit)) return true;
    if (end < 1.0f) {
        s.progress += s.step;
        return false;
    }
    result.visible = 1;
    return true;
}

// Bad and already freed handles are ignored, so a second kill does not lower activeCount twice and
// destroy can pass each index.
void VisibilityManager::KillSearch(int handle) {
    if (static_cast<u32>(handle) >= u32{kSearches} || searches[handle].active != 1) return;
    searches[handle].active = 0;
    activeCount--;
}


bool ExpertTable::reset() {
    count = total = 0;
    for (Expert& e : entries) e.reset();
    return true;
}

bool ExpertTable::addExpert(const Expert* e) {
    if (count >= kEntries || e->weight == 0) return false;
    total += e->weight;
    entries[count].id = e->id;
    // Stores the running total, not the entry's own weight: weights 2, 3 and 5 become 2, 5 and 10.
    // choose needs these to rise, so weights must be positive.
    entries[count].weight = total;
    count++;
    return true;
}

Expert* ExpertTable::choose() {
    const u32 r = static_cast<u32>(mscai_getRandomInt(0, total));
    if (count == 0) return nullptr;
    // The first total that reaches the draw wins: with totals 2, 5 and 10 a draw of 4 passes entry
    // 0 and takes entry 1. The returned pointer is into the table, so its weight is the running
    // total and reset wipes it.
    for (s32 i = 0; i < count; i++)
        if (static_cast<u32>(entries[i].weight) >= r) return &entries[i];
    return nullptr;
}

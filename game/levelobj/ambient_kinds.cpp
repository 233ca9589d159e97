// The setup of each ambient kind and the per-frame kind updates.
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "flow/gametune.h"
#include "levelobj/ambient.h"
#include "levelobj/ambient_family.h"

namespace {

// One row per kind, applied by ambient_setupKind. The marker values let a row leave a field of the
// object as it was, and radius decides for height too: a height beside a zero radius is ignored.
struct AmbientSetup {
    u32 kind;
    f32 radius, height;  // collider; 0: untouched
    f32 arrive;          // arrive radius; 0: untouched
    f32 hitPoints;       // 0: untouched; -1: from the arrow damage
    // Or-ed into the status word, so a row can set bits but not clear them.
    u32 statusBits;
    s32 lodDistance;     // -1: untouched
    f32 pushWeight;      // collision mass; 0: untouched (99999.0: never pushed)
};

constexpr AmbientSetup kSetups[] = {
    {kAmbientBird, 0.25f, 0.5f, 0.5f, 0.0f, 0, 10, 0.0f},
    {kAmbientWeasel, 0.4f, 0.6f, 0.5f, 99999.0f, 0, -1, 99999.0f},
    {kAmbientBoar, 0.8f, 1.0f, 0.5f, -1.0f, 0, -1, 99999.0f},
    {kAmbientHummingBird, 0.125f, 0.25f, 0.15f, 0.0f, 0x140, 10, 0.0f},
    {kAmbientFrog, 0.3f, 0.5f, 0.1f, 0.0f, 0, 15, 0.0f},
    {kAmbientFish, 0.3f, 0.5f, 0.1f, 0.0f, 0x100, 10, 0.0f},
    {kAmbientBaboon, 0.8f, 1.0f, 0.5f, 99999.0f, 0, -1, 99999.0f},
    {kAmbientPelican, 0.8f, 1.0f, 0.5f, 99999.0f, 0, -1, 99999.0f},
    {kAmbientSageDog0, 0.0f, 0.0f, 0.0f, 0.0f, 0, -1, 0.0f},
    {kAmbientSageDog1, 0.0f, 0.0f, 0.0f, 0.0f, 0, -1, 0.0f},
};

// A linear search; the first row with the kind wins, and a kind without a row gives null.
const AmbientSetup* findSetup(u32 kind) {
    for (const AmbientSetup& s : kSetups)
        if (s.kind == kind) return &s;
    return nullptr;
}

}  // namespace

// The grey levels a bird is drawn in.
const Rgba sbird_rgb_table[4] = {Rgba(128, 128, 128, 128), Rgba(64, 64, 64, 128), Rgba(56, 56, 56, 128),
                                 Rgba(0, 0, 0, 128)};

// Empties the waypoint set first, which happens even for kinds without a row, then applies the
// row, then the extras of single kinds. Each path returns true.
bool ambient_setupKind(Ambient* a) {
    a->wayposSet.init(0);
    const AmbientSetup* s = findSetup(a->objId);
    if (!s) return true;  // the bow: an empty set only
    if (s->radius > 0.0f) a->collider.setSize(s->radius, s->height);
    if (s->arrive > 0.0f) a->arriveDist = s->arrive;
    // Slot 135 is also the damage slot of the player's arrows. With 10 in it a boar gets 10 * 3 -
    // 1 = 29 hit points, one less than three such hits add up to.
    if (s->hitPoints > 0.0f) a->life.init(s->hitPoints);
    else if (s->hitPoints < 0.0f) a->life.init(game_tune.getData(135) * 3.0f - 1.0f);
    a->status |= s->statusBits;
    if (s->pushWeight > 0.0f) a->shakeScale = s->pushWeight;
    EngObj3D* m = a->getEngObj3D();
    // The sign is tested before the cast, because -1 as a u8 would become 255.
    if (s->lodDistance >= 0 && m) m->lodDistance = static_cast<u8>(s->lodDistance);
    switch (a->objId) {
    case kAmbientBird:
        a->ambientFlags |= kAmbientBackward;
        // The bounds match the four entries of the table; a longer table needs a new upper bound
        // here.
        a->colour = sbird_rgb_table[mscai_getRandomInt(0, 3)];
        break;
    case kAmbientFrog: a->data[0] = 0.0f; break;
    case kAmbientFish:
        if (m) m->setTextureSet(0, mscai_getRandomInt(0, 4));
        break;
    case kAmbientBoar: boar_setupDead(a); break;
    default: break;
    }
    return true;
}

// The weasel and the sage's dogs fall through to the default and get no per-frame work here; their
// threads do everything.
void ambient_updateKind(Ambient* a) {
    switch (a->objId) {
    case kAmbientBird:
    case kAmbientHummingBird: bird_update(a); break;
    case kAmbientBoar: boar_update(a); break;
    case kAmbientFrog: frog_update(a); break;
    case kAmbientFish: fish_update(a); break;
    case kAmbientBaboon: baboon_update(a); break;
    case kAmbientPelican: pelican_update(a); break;
    default: break;
    }
}

// The main thread of an animal kind.
void (*ambientMainThread(u32 kind))() {
    // Null for a kind without a case, so a caller has to test the result before it starts a thread
    // with it.
    switch (kind) {
    case kAmbientBird: return birdThread_Main;
    case kAmbientWeasel: return weaselThread_Main;
    case kAmbientBoar: return boarThread_Main;
    case kAmbientHummingBird: return hummingBirdThread_Main;
    case kAmbientFrog: return frogThread_Main;
    case kAmbientFish: return fishThread_Main;
    case kAmbientSageDog0:
    case kAmbientSageDog1: return sageDogThread_Main;
    case kAmbientBaboon: return baboonThread_Main;
    case kAmbientPelican: return pelicanThread_Main;
    default: return nullptr;
    }
}

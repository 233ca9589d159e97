// Writing the definition store back to the development host: the whole
// store, or a self-contained subset renumbered from 1; and the editor's
// preview of every definition.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "particle/particle.h"
#include "plt/fileio.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysStatus.h"

// Writes sprite, particle-system and texture-name definitions to a file on the development host,
// and replays them through the sprite and particle managers as a preview. The whole-store save and
// the subset save share one layout: texture names, four sprite sections, systems, then sprite ids.
// A subset is first collected in SpriteSubset, then numbered, and only then written, since its
// records must carry the new numbers. Both saves go through HostWriter, which remembers a failure
// until the end, and both do nothing when there is no file system.
const char* const kSpriteEdGlobalTextures[22] = {
    "sprite/flair.at",    "sprite/enemy-t.at",  "sprite/enemy-s.at",  "sprite/enemy-o.at",  "sprite/enemy-x.at",
    "sprite/leaf1.at",    "spriteanim/ds0.at",  "spriteanim/ds1.at",  "spriteanim/ds2.at",  "spriteanim/ds3.at",
    "spriteanim/ds4.at",  "spriteanim/ds5.at",  "spriteanim/ds6.at",  "spriteanim/ds7.at",  "spriteanim/ds8.at",
    "spriteanim/ds9.at",  "spriteanim/ds10.at", "spriteanim/ds11.at", "sprite/testdamn.at", "sprite/flash.at",
    "sprite/flash2.at",   "sprite/dust.at",
};

namespace {

// Bytes per sprite record for types 0 to 3. Records go out as raw memory, so the in-memory layout
// of the sprite classes is also the file format.
constexpr u32 kStoreRecordSize[4] = {176, 224, 208, 240};
constexpr u16 kSaveVersion = 3;

// A host file opened for writing; `ok` falls at the first short write.
struct HostWriter {
    int fd = -1;
    bool ok = true;
    u32 written = 0;

    explicit HostWriter(const char* file) {
        char path[300];
        std::snprintf(path, sizeof path, "host0:%s", file);
        fd = pltOpen(path, PLT_O_WRONLY | PLT_O_CREAT | PLT_O_TRUNC);
        ok = fd >= 0;
    }
    ~HostWriter() {
        if (fd >= 0) pltClose(fd);
    }
    // Drops everything after a failed open or write, so callers check ok once at the end. written
    // doubles as the file position for align4.
    void put(const void* data, u32 size) {
        if (!ok || !size) return;
        if (pltWrite(fd, data, static_cast<int>(size)) != static_cast<int>(size)) ok = false;
        written += size;
    }
    void u16le(u16 v) {
        const u8 b[2] = {static_cast<u8>(v), static_cast<u8>(v >> 8)};
        put(b, 2);
    }
    void u32le(u32 v) {
        const u8 b[4] = {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16), static_cast<u8>(v >> 24)};
        put(b, 4);
    }
    // Pads with zeros to a multiple of 4: after 22 bytes, 22 & 3 is 2, so two zeros follow; after
    // 24, none.
    void align4() {
        static const u8 zero[4] = {};
        if (written & 3) put(zero, 4 - (written & 3));
    }
};

const Sprite* record(const SpriteEd& e, u32 type, u32 index) {
    switch (type) {
    case 0: return &e.sprites1[index];
    case 1: return &e.sprites2[index];
    case 2: return &e.sprites3[index];
    default: return &e.sprites4[index];
    }
}

// A definition as it is written: the run-time system pointer is not kept.
void putDefinition(HostWriter& w, const EdSystem& d) {
    EdSystem copy;
    std::memcpy(static_cast<void*>(&copy), &d, sizeof copy);
    copy.system = nullptr;
    w.put(&copy, sizeof copy);
    copy.type = 0;  // the copy's destructor clears only its own words
}

}  // namespace

// Each section is preceded by its count. The result is true on both paths; a failed write is
// reported only through sysStatus::Error.
bool SpriteEd::save(const char* file) {
    if (!FileInterface::pFileSystem) return true;
    HostWriter w(file);
    w.u16le(static_cast<u16>(localTextureCount));
    w.u16le(kSaveVersion);
    // Numbering starts at 1 because 0 stands for no texture. The terminating NUL is written too,
    // as it is what separates names of different lengths.
    for (u32 i = 1; i <= localTextureCount; i++) w.put(localTextures[i], static_cast<u32>(std::strlen(localTextures[i]) + 1));
    w.align4();
    for (u32 type = 0; type < 4; type++) {
        w.u32le(spriteCount[type]);
        for (u32 i = 0; i < spriteCount[type]; i++) w.put(record(*this, type, i), kStoreRecordSize[type]);
    }
    w.u32le(systemCount);
    for (u32 i = 0; i < systemCount; i++) putDefinition(w, definitions[i]);
    w.u32le(idCount);
    for (u32 i = 0; i < idCount; i++) w.u16le(ids[i]);
    if (!w.ok) sysStatus::Error("Error saving file!");
    return true;
}

// ---- subsets --------------------------------------------------------------------------------

void SpriteSubset::Reset() {
    // -1 means not in the subset. For a texture, 0 means added but not yet numbered; for a sprite,
    // 0 is also a valid new id, the first of type 0.
    for (s32& t : textureNumber) t = -1;
    for (s32& i : spriteId) i = -1;
    nextTexture = 1;
    // Ids come in blocks of 50 per type, so id / 50 must still give the type after renumbering.
    nextId[0] = 0;
    nextId[1] = 50;
    nextId[2] = 100;
    nextId[3] = 150;
    texturesWritten = 0;
    for (u32& n : spritesWritten) n = 0;
}

// Added entries hold 0 until Number gives them their new numbers; the
// extra textures named by the export are numbered first, as they are added.
void SpriteSubset::AddTextureNumber(u32 n) {
    if (n == 0 || n > store->localTextureCount || textureNumber[n] >= 0) return;
    textureNumber[n] = 0;
    texturesWritten++;
}

// Ignores case and numbers the entry at once, so the extras get 1, 2, 3 in the order asked for. An
// unknown name only gives a warning.
void SpriteSubset::AddTexture(const char* name) {
    bool found = false;
    for (u32 i = 1; i <= store->localTextureCount; i++) {
        if (strcasecmp(store->localTextures[i], name) != 0) continue;
        found = true;
        if (textureNumber[i] < 0) {
            AddTextureNumber(i);
            textureNumber[i] = nextTexture++;
            return;
        }
    }
    if (!found) sysStatus::WarningHold("SpriteSubset::AddTexture-cannot find texture %s\n", name);
}

void SpriteSubset::AddSprite(u32 id) {
    if (id >= 200) sysStatus::Error("SpriteSubset::AddSprite-invalid sprite id %i\n", static_cast<int>(id));
    if (spriteId[id] >= 0) return;
    const u32 type = id / 50;
    if (spritesWritten[type] >= SpriteEd::kSpritesPerType)
        sysStatus::Error("SpriteSubset::AddSprite-too many type %i sprites.\n", static_cast<int>(type + 1));
    spriteId[id] = 0;
    spritesWritten[type]++;
    // Only types 1 and 3 carry a texture. An id past the store's count has no record to read, but
    // keeps its place in the subset.
    if (type == 1 && id - 50 < store->spriteCount[1]) AddTextureNumber(store->sprites2[id - 50].texture);
    if (type == 3 && id - 150 < store->spriteCount[3]) AddTextureNumber(store->sprites4[id - 150].texture);
}

// Call once, after everything is added. Textures still at 0 follow the extras in ascending old
// order, and sprites are packed within their type's block: old ids 3, 7 and 60 become 0, 1 and 50.
void SpriteSubset::Number() {
    for (u32 i = 1; i <= SpriteEd::kMaxLocalTextures; i++)
        if (textureNumber[i] == 0) textureNumber[i] = nextTexture++;
    for (u32 id = 0; id < 200; id++)
        if (spriteId[id] >= 0) spriteId[id] = nextId[id / 50]++;
}

bool SpriteEd::saveSubset(const SpriteEdSubsetSpecifier& spec, const char* file) {
    if (!FileInterface::pFileSystem) return true;
    SpriteSubset subset(this);
    subset.Reset();
    // Extras must come before sprites: AddTexture numbers only entries still at -1, so one already
    // pulled in by a sprite would lose its place at the front.
    for (int i = 0; i < spec.extraTextureCount; i++) subset.AddTexture(spec.extraTextures[i]);
    if (spec.allGlobalSprites)
        for (u32 type = 0; type < 4; type++)
            for (u32 i = 0; i < spriteCount[type]; i++)
                if (record(*this, type, i)->levelScope == 0) subset.AddSprite(type * 50 + i);
    auto inRange = [&](const EdSystem& d) { return d.id >= spec.firstId && d.id <= spec.lastId; };
    // How many ids a system uses: particleCount, cut to kIdsPerSystem, to a non-zero idRun, and to
    // the end of the id table. If the first two cuts leave 10, with idStart 95 and idCount 100,
    // then 95 + 10 passes the end and 5 remain.
    auto particleIds = [&](const EdSystem& d) {
        u32 n = d.particleCount;
        if (n > kIdsPerSystem) n = kIdsPerSystem;
        if (d.idRun && n > d.idRun) n = d.idRun;
        if (d.idStart >= idCount) return 0u;
        if (d.idStart + n > idCount) n = idCount - d.idStart;
        return n;
    };
    u32 systemsWritten = 0;
    for (u32 i = 0; i < systemCount; i++) {
        const EdSystem& d = definitions[i];
        if (!inRange(d)) continue;
        systemsWritten++;
        // The write pass calls the same particleIds, so an id written there was added here and has
        // a new number.
        for (u32 k = 0; k < particleIds(d); k++) subset.AddSprite(ids[d.idStart + k]);
    }
    subset.Number();

    HostWriter w(file);
    w.u16le(static_cast<u16>(subset.texturesWritten));
    w.u16le(kSaveVersion);
    // The names in their new order: the extra textures, then the others by
    // ascending old number.
    for (s32 k = 1; k < subset.nextTexture; k++)
        for (u32 i = 1; i <= localTextureCount; i++)
            if (subset.textureNumber[i] == k) w.put(localTextures[i], static_cast<u32>(std::strlen(localTextures[i]) + 1));
    w.align4();
    for (u32 type = 0; type < 4; type++) {
        w.u32le(subset.spritesWritten[type]);
        // Ascending old index is the order Number used, so the record for new id n lands at place
        // n - type * 50. In another order the ids would name the wrong records.
        for (u32 i = 0; i < kSpritesPerType; i++) {
            if (subset.spriteId[type * 50 + i] < 0) continue;
            // Zeros let an id without a store record still fill its slot, which keeps the count
            // and the later ids right.
            u8 bytes[240] = {};
            if (i < spriteCount[type]) std::memcpy(bytes, static_cast<const void*>(record(*this, type, i)), kStoreRecordSize[type]);
            // Texture numbers become the subset's own (0 stays 0).
            const size_t at = type == 1 ? 176 : 188;  // the texture words (pinned with the records)
            if (type == 1 || type == 3) {
                u32 t;
                std::memcpy(&t, bytes + at, 4);
                // Zero, out-of-range numbers and textures outside the subset become 0. If old
                // texture 5 was numbered 2, the record gets 2. Only the local copy changes, not
                // the store.
                t = t && t <= kMaxLocalTextures && subset.textureNumber[t] > 0 ? static_cast<u32>(subset.textureNumber[t]) : 0;
                std::memcpy(bytes + at, &t, 4);
            }
            w.put(bytes, kStoreRecordSize[type]);
        }
    }
    w.u32le(systemsWritten);
    for (u32 i = 0; i < systemCount; i++)
        if (inRange(definitions[i])) putDefinition(w, definitions[i]);
    // A system takes a full run of kIdsPerSystem ids however few it uses, so the total is a plain
    // product; unused slots are written as 0.
    w.u32le(systemsWritten * kIdsPerSystem);
    for (u32 i = 0; i < systemCount; i++) {
        const EdSystem& d = definitions[i];
        if (!inRange(d)) continue;
        const u32 n = particleIds(d);
        for (u32 k = 0; k < kIdsPerSystem; k++) {
            const u32 old = k < n ? ids[d.idStart + k] : 0;
            w.u16le(k < n ? static_cast<u16>(subset.spriteId[old]) : 0);
        }
    }
    // Short writes are reported as the whole-store save reports them.
    if (!w.ok) sysStatus::Error("Error saving file!");
    return true;
}

// ---- the editor's preview -----------------------------------------------------------------

void SpriteEd::DrawSprites(SpriteManager* sm, ParticleManager* pm) {
    // Still sprites are submitted again on each call. Animated sprites and particle systems are
    // created once, guarded by previewed and editorWords[0], or each call would add another copy.
    if (!sm) return;
    const float now = pm ? pm->currentTime : 0.0f;
    for (u32 i = 0; i < spriteCount[0]; i++) sm->DrawSprite(&sprites1[i]);
    for (u32 i = 0; i < spriteCount[2]; i++) sm->DrawRotSprite(&sprites3[i], &sprites3[i].angles);
    for (u32 i = 0; i < spriteCount[1]; i++) {
        EdSprite& d = sprites2[i];
        if (!(d.animMode & 0xFF)) {
            sm->DrawSprite(d.texture, &d, 0);
        } else if (!d.previewed) {
            if (Sprite_TexNoRot* s = sm->DrawSprite(d.firstFrame, &d, 0)) {
                s->lifetime = -1;
                s->anim.firstFrame = s->anim.currentFrame = d.firstFrame;
                s->anim.frameCount = static_cast<u16>(d.frameCount);
                s->anim.animMode = static_cast<u8>(d.animMode);
                s->anim.lastFrameTime = now;
                s->anim.frameDuration = static_cast<float>(d.frameDuration) * 0.1f;
            }
            d.previewed = 1;
        }
    }
    for (u32 i = 0; i < spriteCount[3]; i++) {
        EdSpriteRTX& d = sprites4[i];
        if (!(d.animMode & 0xFF)) {
            sm->DrawRotSprite(d.texture, &d, &d.angles);
        } else if (!d.previewed) {
            if (Sprite_TexRot* s = sm->DrawRotSprite(d.firstFrame, &d, &d.angles)) {
                s->lifetime = -1;
                s->anim.firstFrame = s->anim.currentFrame = d.firstFrame;
                s->anim.frameCount = static_cast<u16>(d.frameCount);
                s->anim.animMode = static_cast<u8>(d.animMode);
                s->anim.lastFrameTime = now;
                s->anim.frameDuration = static_cast<float>(d.frameDuration) * 0.1f;
            }
            d.previewed = 1;
        }
    }
    // Without a particle manager the mark at the end is not set, so a later call that has one
    // still creates the systems.
    if (editorWords[0] || !pm) return;
    for (u32 i = 0; i < systemCount; i++) {
        EdSystem& d = definitions[i];
        ParticleSystem* s = pm->CreateSystem(static_cast<eParticleSystem>(d.type), d.particleCount, -1);
        if (!s) continue;
        // The particles take the definition's sprite ids, as in CreateParticleSystem.
        if (s->type == PART_SYS_GENERIC) {
            GenericSystem* g = static_cast<GenericSystem*>(s);
            // Null particle slots are passed over, and a particle whose id would lie past kMaxIds
            // takes sprite 0.
            for (u32 k = 0; k < g->numParticles; k++)
                if (g->particles[k]) g->particles[k]->spriteId = d.idStart + k < kMaxIds ? ids[d.idStart + k] : 0;
            g->spriteEd = this;
        } else if (s->type == PART_SYS_LEAF) {
            LeafSystem* l = static_cast<LeafSystem*>(s);
            for (u32 k = 0; k < l->numParticles; k++)
                if (l->particles[k]) l->particles[k]->spriteId = d.idStart + k < kMaxIds ? ids[d.idStart + k] : 0;
            l->spriteEd = this;
        }
        s->particleVelocity = d.velocity;
        s->positionVariance = d.positionVariance;
        s->velocityVariance = d.velocityVariance;
        s->particleGravity = d.gravity;
        s->particleGravityVariance = d.gravityVariance;
        s->particleLife = d.particleLife;
        s->particleLifeVariance = d.particleLifeVariance;
        s->wakeTime = d.wakeTime;
        s->wakeTimeVariance = d.wakeTimeVariance;
        s->SetSystemFlags(d.flags & (PSF_CONTINUOUS | PSF_DEFINITION_0400));
        // Comes after the assignments above, so the system already holds the definition's values
        // when it is initialised.
        pm->InitSystem(s, &d.position);
    }
    editorWords[0] = 1;
}

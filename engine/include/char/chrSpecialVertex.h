// Skin vertices the main processor moves: boot fur. Each listed vertex is a
// damped spring round its rest position, dragged by the joint that carries
// it and by the body's motion, and written into the moving-position packets
// of the skins that share it.
#pragma once
#include <cstddef>

#include "plt/types.h"
#include "vecmath.h"

class Hier;

enum : u32 {
    kChrBehaviourBootFur = 1,
    kChrBootFurRecordBytes = 28,
    kChrFurUnusedSkin = 0xFFFF,
};

// One fur record of the "SVX0" chunk (read with memcpy: the chunk keeps no alignment).
struct chrBootFurRecord {
    u16 skins[4];
    u8 vertices[4];
    float motionScale;
    float stiffness;
    float maxDistance;
    float damping;
};
static_assert(sizeof(chrBootFurRecord) == kChrBootFurRecordBytes && offsetof(chrBootFurRecord, motionScale) == 12);

struct alignas(16) chrBootFurState {
    float position[3];
    float rest[3];
    float velocity[3];
    float previousJoint[3];
    u8 joint;
};

class chrSpecialVertexManager {
public:
    Hier* hier;
    u32 restart;
    float previousHier[3];
    u32 furCount;
    u8* furRecords;
    chrBootFurState* states;
    u32 finished;

    chrSpecialVertexManager();
    ~chrSpecialVertexManager() { states = nullptr; }

    void Init(Hier* h) {
        hier = h;
        restart = 1;
    }
    void ParseChunk(unsigned char* data);
    void ParseBootFur(unsigned char* data, unsigned short version);
    void Finish();
    void Update(const Matrix& hierMatrix, bool precise);
    void KillMotion() { restart = 1; }
    // Forgets the fur of a mesh being replaced (its states lie in the mesh
    // memory); the next mesh's fur restarts from rest.
    void Forget();
    bool HasFur() const { return furCount != 0; }
    chrBootFurRecord Record(u32 i) const;

private:
    void FinishBootFur();
};

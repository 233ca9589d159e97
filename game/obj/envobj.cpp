#include "obj/envobj.h"

#include "flow/game.h"

u32 EnvParticleSystem::totalParticles = 0;

// [not built yet: EnvParticleSystem, EnvSound, FogObj] the placed systems,
// sounds and fog; until then each has its _Obj rung's operations.
const EnvParticleSystemTable EnvParticleSystem::kTable = {
    [](EnvParticleSystem* self, const char* name) { return self->_Obj::init(name); },
    [](EnvParticleSystem* self) { return self->_Obj::update(); },
    [](EnvParticleSystem*, ObjHandle*) { return true; },
    [](EnvParticleSystem*) {},
};
bool EnvSound::init(const char* name) { return _Obj::init(name); }
bool EnvSound::update() { return _Obj::update(); }
bool FogObj::update() { return _Obj::update(); }

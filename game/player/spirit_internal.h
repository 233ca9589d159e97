// What the raven's modules share: the player, the environment and the
// level objects' state bytes.
#pragma once
#include "plt/types.h"

class Player;
class Spirit;
class Mscobj;
class envBase;

Player* spirit_player();
envBase* spirit_env();
// The environment's current texture set; -1 without an environment.
int spirit_envTextureSet();
u8 spirit_levelObjState(const Mscobj* o);
bool spirit_setLevelObjState(Mscobj* o, u8 state);
// The raven of the running thread; null for another object.
Spirit* spirit_threadRaven();
// A new press of the bird key on pad 0.
bool spirit_birdKeyPressed();
// The pad key histories are dropped so a press is not seen twice.
void spirit_clearKeyHistory();
bool spirit_cameraOnPlayer();
void spirit_playSoundAt(Spirit* s, int id);

// What the level machinery asks of the game each frame: the current camera,
// whether it is cut to an object's camera waypoint, and player 1.
#pragma once

class Camera;
class Player;

// The camera manager's current camera; null without one.
Camera* levobjCamera();
// The current camera shows an object from its camera waypoint.
bool levobjInWayposCamera();
// Player 1 while his handle holds the player; null otherwise.
Player* levobjPlayer();

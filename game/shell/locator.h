// A debugging cross-hair for finding layout coordinates: a red cross that
// the second controller's direction pad moves, its place printed on the
// status console in the 640 by 224 layout frame of the shell and front end.
// The game makes none; a developer adds one where a layout is being worked on.
#pragma once
#include "vecmath.h"

class Locator {
public:
    float x, y;  // GS screen pixels, 2048 the screen centre
    int size;    // half length of each arm in pixels

    Locator() { Init(2048, 2048, 10); }
    Locator(int x, int y, int size) { Init(x, y, size); }
    void Init(int x, int y, int size);
    void SetPos(int x, int y);
    void GetPos(Vector2d& out) const;
    void SetSize(int s) { size = s; }
    int GetSize() const { return size; }
    // Moves by controller 1's held direction buttons and prints the place.
    void Update();
    void Draw();
};

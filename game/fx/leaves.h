// The falling leaves' ties to the level (the hooks live in leaves.cpp).
#pragma once

class LeafSystem;

// Called when a level's leaf object sets its system up; the leaves need
// nothing more of it.
void SetLeafSysCollision(LeafSystem* system);

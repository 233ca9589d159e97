/*
 * Keeps one global table of floats, zeroed at construction, whose accessors check the index before
 * touching it.
 */
#include "gametune.h"

GameTune game_tune;

GameTune::GameTune() {
    for (float& v : data) v = 0.0f;
}

float GameTune::getData(unsigned int index) const { return index < kEntries ? data[index] : 0.0f; }

bool GameTune::setData(unsigned int index, float value) {
    if (index >= kEntries) return false;
    data[index] = value;
    return true;
}

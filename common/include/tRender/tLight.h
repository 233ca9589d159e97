// A light slot of the render environment; the system keeps no light data.
#pragma once

class tLight {
public:
    void Init() {}
    void Free() {}
    ~tLight() { Free(); }
};

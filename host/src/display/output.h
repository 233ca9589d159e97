// The narrow interface behind which the picture backends sit. SDL and
// libpng appear only in the files that implement it.
#pragma once
#include <memory>
#include <string>
#include "host/gs.h"

namespace host::display {

class Output {
public:
    virtual ~Output() = default;
    // One field's picture; `field` counts the fields shown so far.
    virtual void present(const GsPicture& picture, u64 field) = 0;
    // Whether present() would use the picture of that field.
    virtual bool wants(u64) const { return true; }
};

// Writes DIR/frame_NNNNNN.png every `every` fields.
std::unique_ptr<Output> makePngOutput(const std::string& dir, u32 every);
// A window, the picture scaled by `scale` with its aspect kept. Returns null
// (with a message) when no window can be opened.
std::unique_ptr<Output> makeSdlOutput(u32 scale);

}  // namespace host::display

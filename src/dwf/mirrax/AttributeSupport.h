#pragma once
// Small helpers shared by the attribute record handlers.
#include <cmath>
#include <cstring>
#include <new>

#include "dwf/mirrax/RecordSupport.h"

namespace tk_attr {

// A colour component as one stream byte: clamped to [0, 1] (NaN as 0) first, because
// a component outside that range would wrap or overflow the byte.
inline unsigned char colour_to_byte(float component) {
    if (!(component > 0.0f)) return 0;
    if (component >= 1.0f) return 255;
    return static_cast<unsigned char>(static_cast<int>(component * 255.999f));
}

// A stream byte back as a colour component.
inline float byte_to_colour(unsigned char b) { return b * (1.0f / 255.0f); }

}  // namespace tk_attr

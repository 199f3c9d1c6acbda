// The picture the layer probe's "coded" mode paints and the tests read back: each pixel's colour
// says where it is, so a row, a column or a channel out of place, or a frame shown in the other
// window, shows as a wrong colour.
#pragma once

#include <cstdint>

// The colour at (x, y) from the top left of window `half` (0 or 1), as 0xRRGGBB: red and green
// the low bits of x and y, blue the window and their high bits, with its top bit set.
inline uint32_t codedPixel(int half, int x, int y) {
    const uint32_t blue = 0x80u | static_cast<uint32_t>(half) << 6 |
                          (static_cast<uint32_t>(x) >> 8 & 7u) << 3 |
                          (static_cast<uint32_t>(y) >> 8 & 7u);
    return (static_cast<uint32_t>(x) & 0xFFu) << 16 | (static_cast<uint32_t>(y) & 0xFFu) << 8 |
           blue;
}

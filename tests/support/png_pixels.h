// The pixels of a PNG file (a screenshot that grim took, say).
#pragma once

#include "tests/support/pixel_counts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The picture's size and its pixels as RGB bytes, row by row from the top; false when the file is
// no readable PNG.
bool readPngRgb(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb);

// Counts the kinds of pixels of the picture; false when the file is no readable PNG.
bool countPngPixels(const std::string& path, PixelCounts* counts);

} // namespace testsupport

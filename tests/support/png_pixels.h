// The pixels of a picture: a PNG file (a screenshot that grim took, say) or RGB bytes.
#pragma once

#include "tests/support/pixel_counts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The picture's size and its pixels as RGB bytes, row by row from the top; false when the file is
// no readable PNG.
bool readPngRgb(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb);

// Counts the kinds of pixels of a picture of RGB bytes, row by row from the top.
void countRgbPixels(int width, int height, const std::vector<uint8_t>& rgb, PixelCounts* counts);

// Counts the kinds of pixels of the picture; false when the file is no readable PNG.
bool countPngPixels(const std::string& path, PixelCounts* counts);

} // namespace testsupport

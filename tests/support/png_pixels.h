// The pixels of a PNG file (a screenshot that grim took, say).
#pragma once

#include "tests/support/pixel_counts.h"

#include <string>

namespace testsupport {

// Counts the kinds of pixels of the picture; false when the file is no readable PNG.
bool countPngPixels(const std::string& path, PixelCounts* counts);

} // namespace testsupport

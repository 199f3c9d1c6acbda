/*
 * Decodes a PNG file with libpng's simplified API and sorts its pixels into PixelCounts; the
 * caller's counts are overwritten only after the whole picture has been decoded.
 */
#include "tests/support/png_pixels.h"

#include <png.h>

#include <vector>

namespace testsupport {

bool countPngPixels(const std::string& path, PixelCounts* counts) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return false;
    }
    // Must be set before PNG_IMAGE_SIZE, which derives the buffer size from it: three bytes per
    // pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return false;
    }
    *counts = PixelCounts{};
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
        counts->add(pixels[i], pixels[i + 1], pixels[i + 2]);
    }
    return true;
}

} // namespace testsupport

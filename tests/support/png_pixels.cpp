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
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    const auto lit = [&](int x, int y) {
        const png_byte* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
        return p[0] != 0 || p[1] != 0 || p[2] != 0;
    };
    // A spot is counted at its top-left pixel: lit, inside a 2x2 square, in a black 4x4 one.
    for (int y = 1; y + 3 <= height; ++y) {
        for (int x = 1; x + 3 <= width; ++x) {
            if (!lit(x, y) || lit(x - 1, y) || lit(x, y - 1)) {
                continue;
            }
            bool small = true;
            for (int dy = -1; dy <= 2 && small; ++dy) {
                for (int dx = -1; dx <= 2 && small; ++dx) {
                    const bool ring = dx == -1 || dy == -1 || dx == 2 || dy == 2;
                    const int px = x + dx;
                    const int py = y + dy;
                    small = !ring || px >= width || py >= height || !lit(px, py);
                }
            }
            counts->smallStars += small ? 1 : 0;
        }
    }
    return true;
}

} // namespace testsupport

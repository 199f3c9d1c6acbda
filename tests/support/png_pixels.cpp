/*
 * Decodes a PNG into packed RGB bytes with libpng's simplified API and sorts the pixels into
 * kinds. countPngPixels chains the two steps, while countRgbPixels also serves pixels that never
 * were a file.
 */
#include "tests/support/png_pixels.h"

#include <png.h>

#include <vector>

namespace testsupport {

bool readPngRgb(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    // The size depends on the format set just above: 4x3 pixels as RGB take 36 bytes.
    rgb->assign(PNG_IMAGE_SIZE(image), 0);
    if (png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return false;
    }
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return true;
}

void countRgbPixels(int width, int height, const std::vector<uint8_t>& pixels,
                    PixelCounts* counts) {
    *counts = PixelCounts{};
    // Adding to i, rather than subtracting from the unsigned size, keeps an empty picture from
    // wrapping round.
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
        counts->add(pixels[i], pixels[i + 1], pixels[i + 2]);
    }
    const auto lit = [&](int x, int y) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
        return p[0] != 0 || p[1] != 0 || p[2] != 0;
    };
    // A spot is counted at its top-left pixel: lit, inside a 2x2 square, in a black 4x4 one.
    for (int y = 1; y + 3 <= height; ++y) {
        // The bounds keep the 4x4 square, from x - 1 to x + 2, inside the picture: a width of 4
        // allows only x = 1.
        for (int x = 1; x + 3 <= width; ++x) {
            if (!lit(x, y) || lit(x - 1, y) || lit(x, y - 1)) {
                continue;
            }
            bool small = true;
            for (int dy = -1; dy <= 2 && small; ++dy) {
                for (int dx = -1; dx <= 2 && small; ++dx) {
                    // Only the ring must be black; the inner 2x2 may be partly lit. A spot of one
                    // or two pixels across at x = 5 passes with columns 4 and 7 black, while a
                    // third lit pixel at x = 7 fails.
                    const bool ring = dx == -1 || dy == -1 || dx == 2 || dy == 2;
                    const int px = x + dx;
                    const int py = y + dy;
                    small = !ring || px >= width || py >= height || !lit(px, py);
                }
            }
            counts->smallStars += small ? 1 : 0;
        }
    }
}

bool countPngPixels(const std::string& path, PixelCounts* counts) {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    if (!readPngRgb(path, &width, &height, &pixels)) {
        return false;
    }
    countRgbPixels(width, height, pixels, counts);
    return true;
}

} // namespace testsupport

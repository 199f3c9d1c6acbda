// The kinds of pixels a picture of the saver shows, wherever the picture comes from.
#pragma once

namespace testsupport {

struct PixelCounts {
    int red = 0;   // clearly red: the zephyls' trails
    int grey = 0;  // equal, non-black channels: the starfield
    int light = 0; // light colours, every channel a quarter lit at least: the chasers' trails
    int nonBlack = 0;
    // Lit spots at most two pixels across with black all round: the stars as GL draws them (two
    // pixels wide), which a picture scaled up from a smaller one has none of. Counted only where
    // the whole picture is at hand (countPngPixels).
    int smallStars = 0;

    void add(int r, int g, int b) {
        if (r != 0 || g != 0 || b != 0) {
            ++nonBlack;
        }
        if (r > 40 && r > 3 * g && r > 3 * b) {
            ++red;
        } else if (r == g && g == b && r > 0) {
            ++grey;
        } else if (r >= 64 && g >= 64 && b >= 64) {
            ++light;
        }
    }
    bool showsScene() const { return red > 0 && grey > 0; }
};

} // namespace testsupport

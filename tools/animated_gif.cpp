/*
 * Writes RGB frames one by one into a looping GIF through giflib. The constructor opens the file
 * and writes the header and the loop extension, addFrame reduces a frame to its own palette and
 * appends it, and finish closes the file. A failed step stays recorded in failed_, so finish can
 * answer for the whole sequence.
 */
#include "tools/animated_gif.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

namespace {

constexpr int colours = 256;

// The application extension that makes viewers loop the animation: NETSCAPE2.0, loop count 0.
bool putLoopForever(GifFileType* gif) {
    static const unsigned char name[] = "NETSCAPE2.0";
    static const unsigned char loop[] = {1, 0, 0};
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif, 11, name) == GIF_OK &&
           EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_OK &&
           EGifPutExtensionTrailer(gif) == GIF_OK;
}

} // namespace

// GIF delays count hundredths of a second, and a thirtieth is 3.33 of them. Delays of 3, 3 and 4
// make 10 for three frames, so 30 frames last exactly one second.
int delayAtThirtyFps(uint64_t index) {
    return index % 3 == 2 ? 4 : 3;
}

AnimatedGif::AnimatedGif(const std::string& path, int width, int height)
    : width_(width), height_(height) {
    // Opened here rather than by giflib, which would make the file readable by its owner only.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    int error = 0;
    // From here a successful open ties the descriptor to gif_, and closing that closes it too;
    // after a failure it is still closed by hand.
    gif_ = fd >= 0 ? EGifOpenFileHandle(fd, &error) : nullptr;
    if (gif_ == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    // Extensions belong to GIF89a, and the version goes out with the screen descriptor, so it is
    // set first.
    EGifSetGifVersion(gif_, true);
    // No global colour map: every frame brings its own.
    failed_ =
        EGifPutScreenDesc(gif_, width, height, 8, 0, nullptr) != GIF_OK || !putLoopForever(gif_);
}

AnimatedGif::~AnimatedGif() {
    if (gif_ != nullptr) {
        EGifCloseFile(gif_, nullptr);
    }
}

void AnimatedGif::addFrame(const std::vector<uint8_t>& rgb, int delayCs) {
    if (!ok()) {
        return;
    }
    const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    std::vector<GifByteType> red(pixels), green(pixels), blue(pixels), indices(pixels);
    // rgb must hold three bytes for each pixel, row by row; pixel 1 is bytes 3, 4 and 5. The
    // quantizer wants each channel in an array of its own.
    for (size_t i = 0; i < pixels; ++i) {
        red[i] = rgb[3 * i];
        green[i] = rgb[3 * i + 1];
        blue[i] = rgb[3 * i + 2];
    }
    int count = colours;
    ColorMapObject* map = GifMakeMapObject(colours, nullptr);
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = delayCs;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    // The graphics control extension applies to the image after it, so it precedes the descriptor.
    // The first failure skips the remaining steps.
    bool written = map != nullptr &&
                   GifQuantizeBuffer(static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                                     &count, red.data(), green.data(), blue.data(), indices.data(),
                                     map->Colors) == GIF_OK &&
                   EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length),
                                    extension) == GIF_OK &&
                   EGifPutImageDesc(gif_, 0, 0, width_, height_, false, map) == GIF_OK;
    for (int y = 0; written && y < height_; ++y) {
        written =
            EGifPutLine(gif_, indices.data() + static_cast<size_t>(y) * width_, width_) == GIF_OK;
    }
    GifFreeMapObject(map);
    failed_ = failed_ || !written;
}

bool AnimatedGif::finish() {
    if (gif_ == nullptr) {
        return false;
    }
    // Closing writes the file's end mark, so its result counts as well. The null pointer then
    // keeps the destructor from closing again.
    const bool closed = EGifCloseFile(gif_, nullptr) == GIF_OK;
    gif_ = nullptr;
    return closed && !failed_;
}

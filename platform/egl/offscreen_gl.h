// An offscreen desktop GL context for tests and tools: EGL on Mesa's surfaceless platform, a
// compatibility context (glBegin, display lists and feedback work) drawing into an RGBA pbuffer
// with depth and stencil buffers. Needs no X server.
#pragma once

#include <cstdint>
#include <vector>

class OffscreenGl {
  public:
    // Creates the context and its width x height pbuffer and makes them current.
    OffscreenGl(int width, int height);
    ~OffscreenGl();
    OffscreenGl(const OffscreenGl&) = delete;
    OffscreenGl& operator=(const OffscreenGl&) = delete;

    // False when EGL, the surfaceless platform or a suitable config is missing.
    bool ok() const { return context_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The pixels as RGB bytes, rows from the top of the picture down.
    std::vector<uint8_t> readRgb() const;

  private:
    int width_;
    int height_;
    void* surface_ = nullptr;
    void* context_ = nullptr;
};

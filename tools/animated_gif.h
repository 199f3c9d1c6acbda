// An animated GIF written frame by frame (giflib): each frame gets its own 256-colour map, made by
// giflib's median-cut quantizer, and the animation loops forever.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GifFileType;

class AnimatedGif {
  public:
    // Creates the file; ok() tells whether that worked.
    AnimatedGif(const std::string& path, int width, int height);
    ~AnimatedGif();
    AnimatedGif(const AnimatedGif&) = delete;
    AnimatedGif& operator=(const AnimatedGif&) = delete;

    bool ok() const { return gif_ != nullptr && !failed_; }
    // Appends one frame of 8-bit RGB rows, top row first, shown for delayCs hundredths of a second.
    void addFrame(const std::vector<uint8_t>& rgb, int delayCs);
    // Writes the trailer and closes the file; false if anything failed on the way.
    bool finish();

  private:
    GifFileType* gif_ = nullptr;
    int width_;
    int height_;
    bool failed_ = false;
};

// The delay of frame `index` so that frames follow at 30 a second: 3, 3 and 4 hundredths, which
// sum to a tenth of a second every three frames.
int delayAtThirtyFps(uint64_t index);

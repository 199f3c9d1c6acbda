// A private KWin for a test, on its virtual backend: one output, Virtual-0, of a chosen size and
// scale (fractional scales too), with a session bus of its own, a runtime folder of its own, and
// KWin's own screenshot interface for what it shows. KWin takes fake input from any client here
// (its permission checks are off). It ends with the test.
#pragma once

#include "tests/support/pixel_counts.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class Kwin {
  public:
    Kwin() = default;
    ~Kwin();
    Kwin(const Kwin&) = delete;
    Kwin& operator=(const Kwin&) = delete;

    // Starts KWin with Virtual-0 at width x height logical pixels and this scale (its mode is
    // the size times the scale). Empty on success, else why it could not start (KWin or
    // dbus-daemon missing, no socket, no picture).
    std::string start(int width, int height, double scale = 1);
    // The entries of a client's environment that put it on this compositor (and on no X display).
    std::vector<std::string> environment() const;
    // Sets an output's scale while KWin runs, with kscreen-doctor, as the display settings do
    // (the output keeps its mode; its logical size is the mode over the scale); empty once KWin
    // has taken it, else why not.
    std::string setScale(const std::string& output, double scale) const;
    // What an output shows now at its own pixels, as KWin's screenshot interface gives it, and
    // the picture's size; false when KWin gave no picture.
    bool capture(const std::string& output, PixelCounts* counts, int* width = nullptr,
                 int* height = nullptr) const;
    // The same picture as RGB bytes, row by row from the top.
    bool picture(const std::string& output, int* width, int* height,
                 std::vector<uint8_t>* rgb) const;
    std::string log() const;

  private:
    TempDir runtime_; // XDG_RUNTIME_DIR, mode 0700
    TempDir files_;   // KWin's copy, config, log
    Process bus_;     // the session bus KWin and the screenshots use
    Process kwin_;
    std::string busAddress_;
    std::string socket_;
};

} // namespace testsupport

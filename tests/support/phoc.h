// A private phoc for a test, on wlroots' X11 backend inside a private Xvfb: the one compositor
// here besides sway whose outputs can be moved and rescaled on request while a client runs
// (wlr-randr). Its outputs are X11-1, X11-2, ... (1024x768, side by side); grim takes pictures
// of them. It ends with the test.
#pragma once

#include "tests/support/pixel_counts.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class XServer;

class Phoc {
  public:
    Phoc();
    ~Phoc();
    Phoc(const Phoc&) = delete;
    Phoc& operator=(const Phoc&) = delete;

    // Starts the Xvfb and phoc with `outputs` outputs. Empty on success, else why it could not
    // start (phoc, wlr-randr or Xvfb missing, no socket).
    std::string start(int outputs = 2);
    // The entries of a client's environment that put it on this compositor (and on no X display).
    std::vector<std::string> environment() const;
    // Runs wlr-randr with these arguments for 10 s at most; true when it exits 0.
    bool randr(const std::vector<std::string>& args) const;
    // What an output shows now (grim); false when the picture could not be taken.
    bool capture(const std::string& output, PixelCounts* counts) const;
    std::string log() const;

  private:
    std::unique_ptr<XServer> x_; // held apart: Xlib's macros would break what includes this
    TempDir runtime_;            // XDG_RUNTIME_DIR, mode 0700
    TempDir files_;              // config, log, pictures
    Process phoc_;
    std::string socket_;
};

} // namespace testsupport

// A private sway on its headless backend for a test: run as an ordinary user (sway refuses root)
// with a runtime folder of its own, outputs of chosen sizes side by side, and the tools that look
// at it and drive it (swaymsg, grim, wtype). It ends with the test, or with the test's process.
#pragma once

#include "tests/support/ordinary_user.h"
#include "tests/support/pixel_counts.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <string>
#include <vector>

namespace testsupport {

struct SwayOutput {
    std::string name; // HEADLESS-1, ...
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool active = false;
    bool powered = false; // dpms
};

class Sway {
  public:
    Sway() = default;
    Sway(const Sway&) = delete;
    Sway& operator=(const Sway&) = delete;
    ~Sway();

    // Starts sway with HEADLESS-1 at width x height (640x480); the outputs made later
    // (createOutput) are 480x360, 400x300 and 320x240, side by side to its right. Empty on success,
    // else why it could not start (sway missing, no ordinary user, no socket).
    std::string start(int width = 640, int height = 480);
    // Kills sway at once, as a crash would.
    void kill();
    // Stops sway (SIGSTOP) or lets it go on: while it stands, no client hears from it, so no
    // frame callback comes, as for outputs that are off.
    void pause(bool paused);

    // The entries of a client's environment that put it on this compositor (and on no X display).
    std::vector<std::string> environment() const;
    // Runs swaymsg with these arguments; its output, or empty when it failed.
    std::string swaymsg(const std::vector<std::string>& args) const;
    // Runs `swaymsg output ARGS` until sway takes it, for a few seconds at most: a loaded sway
    // refuses an output command now and then while it is still setting the output up. False
    // when it never took it.
    bool configureOutput(const std::vector<std::string>& args) const;
    // Runs a client tool (grim, wtype) to completion, for 10 s at most; true when it exits 0.
    bool runTool(const std::vector<std::string>& argv) const;

    // Starts a virtual keyboard (wtype) that stays until `keyboard` is killed, ten minutes at
    // most; true once sway lists it. With it the seat has a keyboard all along: a client that
    // starts later has it from the start, wtype's keys are never lost to a keyboard a client has
    // not bound yet, and a keyboard of wtype's that goes after its key takes no focus away.
    bool keepKeyboard(Process* keyboard) const;

    std::vector<SwayOutput> outputs() const;
    // Adds an output; its name, empty on failure.
    std::string createOutput();
    // What an output shows now (grim); false when the screenshot failed.
    bool capture(const std::string& output, PixelCounts* counts,
                 const std::string& keepAs = "") const;
    // sway's own log, for failure messages.
    std::string log() const;

  private:
    OrdinaryUser user_;
    TempDir runtime_; // XDG_RUNTIME_DIR, the user's, mode 0700
    TempDir files_;   // config, log, screenshots
    Process shell_;   // sh holding sway; sway ends when the shell's stdin closes
    pid_t pid_ = -1;
    std::string socket_;
    std::string ipc_;
};

} // namespace testsupport

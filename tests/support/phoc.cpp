/*
 * Runs phoc as a client of an Xvfb, then drives and photographs it through short-lived wlr-randr
 * and grim processes. start() finds the Wayland socket in the runtime folder and keeps its name in
 * socket_. environment() hands that name to the tools, so randr() and capture() work only once it
 * is known.
 */
#include "tests/support/phoc.h"

#include "tests/support/png_pixels.h"
#include "tests/support/x_server.h"

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace testsupport {
namespace {

constexpr int startTimeoutMs = 15000;
constexpr int toolTimeoutMs = 10000;

} // namespace

Phoc::Phoc() : x_(std::make_unique<XServer>()) {}

// phoc goes first (its Process), then the X server it draws on.
Phoc::~Phoc() {
    // A phoc that outlasts the 10 s wait is killed when its Process member goes.
    phoc_.signal(SIGTERM);
    phoc_.waitExit(toolTimeoutMs);
}

std::string Phoc::start(int outputs) {
    for (const char* tool : {"phoc", "wlr-randr", "grim"}) {
        if (!haveTool(tool)) {
            return std::string(tool) + " is not installed";
        }
    }
    // The outputs share one X screen in a row: two need 2048x768.
    if (!x_->start(1024 * outputs, 768)) {
        return "Xvfb is not available";
    }
    chmod(runtime_.path().c_str(), 0700);
    std::ofstream(files_.path() + "/phoc.ini") << "[core]\n";
    // NOTE: -E gives phoc a session program, and phoc ends when it ends: this one waits for phoc
    // itself, so phoc runs until the test stops it and leaves nothing behind.
    const std::string log = files_.path() + "/phoc.log";
    // The exec keeps phoc under the shell's pid, so signals sent through phoc_ reach phoc itself.
    // The two arguments after the script become $0 (the config) and $1 (the log). The single
    // quotes leave $PPID to the session's own shell, whose parent is phoc.
    if (!phoc_.start({"sh", "-c",
                      "exec phoc -C \"$0\" -E 'exec tail --pid=$PPID -f /dev/null' >\"$1\" 2>&1",
                      files_.path() + "/phoc.ini", log},
                     {"DISPLAY=" + x_->displayName(), "XDG_RUNTIME_DIR=" + runtime_.path(),
                      "WLR_BACKENDS=x11", "WLR_X11_OUTPUTS=" + std::to_string(outputs),
                      "WLR_RENDERER=pixman", "WAYLAND_DISPLAY="})) {
        return "cannot start phoc";
    }
    const bool up = waitFor(startTimeoutMs, [&] {
        for (const auto& entry : std::filesystem::directory_iterator(runtime_.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) {
                socket_ = name;
            }
        }
        // The socket name must come first, since randr() passes it on. Without arguments wlr-randr
        // changes nothing; its success shows that phoc answers, which the socket file alone does
        // not.
        return !socket_.empty() && randr({});
    });
    return up ? "" : "phoc did not come up: " + this->log();
}

std::vector<std::string> Phoc::environment() const {
    return {"XDG_RUNTIME_DIR=" + runtime_.path(), "WAYLAND_DISPLAY=" + socket_, "DISPLAY="};
}

bool Phoc::randr(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"wlr-randr"};
    argv.insert(argv.end(), args.begin(), args.end());
    Process p;
    return p.start(argv, environment()) && p.waitExit(toolTimeoutMs) == 0;
}

bool Phoc::capture(const std::string& output, PixelCounts* counts) const {
    const std::string path = files_.path() + "/" + output + ".png";
    Process p;
    // A failed grim or an unreadable picture leaves *counts as it was.
    return p.start({"grim", "-o", output, path}, environment()) && p.waitExit(toolTimeoutMs) == 0 &&
           countPngPixels(path, counts);
}

std::string Phoc::log() const {
    return readFile(files_.path() + "/phoc.log");
}

} // namespace testsupport

#include "tests/support/sway.h"

#include "tests/support/png_pixels.h"

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

namespace testsupport {
namespace {

constexpr int startTimeoutMs = 15000;
constexpr int toolTimeoutMs = 10000;

// NOTE: sway applies an output's configuration by name when the output appears, so the ones
// made later come at their size and place.
std::string configFor(int width, int height) {
    std::string text = "xwayland disable\n";
    // The first output takes the caller's size. With a width of 640 the four start at x = 0, 640,
    // 1120 and 1520.
    const int sizes[][2] = {{width, height}, {480, 360}, {400, 300}, {320, 240}};
    int x = 0;
    for (int i = 0; i < 4; ++i) {
        text += "output HEADLESS-" + std::to_string(i + 1) + " resolution " +
                std::to_string(sizes[i][0]) + "x" + std::to_string(sizes[i][1]) + " position " +
                std::to_string(x) + " 0\n";
        x += sizes[i][0];
    }
    return text;
}

// Runs a program to its end; its output, and in *ok whether it exited 0.
std::string runCapture(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       bool* ok) {
    Process p;
    if (!p.start(argv, env, true)) {
        *ok = false;
        return "";
    }
    // Output is read before the exit is waited for, since a program blocked on a full pipe would
    // not end.
    const std::string out = p.finish();
    *ok = p.waitExit(toolTimeoutMs) == 0;
    return out;
}

} // namespace

Sway::~Sway() {
    // After this body the members go in reverse order, so shell_ is gone before the folders that
    // sway uses.
    if (pid_ > 0 && shell_.running()) {
        // The shell kills sway when its stdin ends.
        shell_.writeLine("");
        shell_.waitExit(5000);
    }
}

std::string Sway::start(int width, int height) {
    if (!haveTool("sway") || !haveTool("swaymsg")) {
        return "sway is not installed";
    }
    // A line written to the shell after it ended must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    user_ = ordinaryUser();
    if (!user_.problem.empty()) {
        return "sway: " + user_.problem;
    }
    chmod(runtime_.path().c_str(), 0700);
    chmod(files_.path().c_str(), 0755);
    std::ofstream(files_.path() + "/config") << configFor(width, height);
    user_.own(runtime_.path());
    user_.own(files_.path());
    // The shell prints sway's pid, then waits: a line, or the end of its stdin when the test
    // ends, kills sway.
    const std::vector<std::string> argv = user_.command(
        {"sh", "-c", "sway -c \"$1\" >\"$2\" 2>&1 & echo $!; read _; kill $! 2>/dev/null", "sh",
         files_.path() + "/config", files_.path() + "/sway.log"});
    if (!shell_.start(argv,
                      {"XDG_RUNTIME_DIR=" + runtime_.path(), "WLR_BACKENDS=headless",
                       "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                       "WAYLAND_DISPLAY=", "DISPLAY="},
                      true)) {
        return "cannot start sway";
    }
    const std::string pid = shell_.readLine(startTimeoutMs);
    if (pid.empty()) {
        return "sway's shell printed no pid";
    }
    pid_ = static_cast<pid_t>(std::stoi(pid));
    const bool up = waitFor(startTimeoutMs, [&] {
        for (const auto& entry : std::filesystem::directory_iterator(runtime_.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) {
                socket_ = name;
            } else if (name.rfind("sway-ipc.", 0) == 0) {
                ipc_ = entry.path().string();
            }
        }
        // NOTE: sway answers on its socket before its backend has made the first output; a
        // command for that output would fail until then.
        return !socket_.empty() && !ipc_.empty() &&
               swaymsg({"-t", "get_outputs"}).find("HEADLESS-1") != std::string::npos;
    });
    return up ? "" : "sway did not come up: " + log();
}

void Sway::kill() {
    // Only sway gets the signal; the shell still sits in its read, so the destructor can end it as
    // usual.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
    }
}

void Sway::pause(bool paused) {
    if (pid_ > 0) {
        ::kill(pid_, paused ? SIGSTOP : SIGCONT);
    }
}

std::vector<std::string> Sway::environment() const {
    return {"XDG_RUNTIME_DIR=" + runtime_.path(), "WAYLAND_DISPLAY=" + socket_, "SWAYSOCK=" + ipc_,
            "DISPLAY="};
}

std::string Sway::swaymsg(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"swaymsg"};
    argv.insert(argv.end(), args.begin(), args.end());
    bool ok = false;
    const std::string out = runCapture(argv, environment(), &ok);
    // A command that succeeds but prints nothing also gives an empty string, which callers here
    // take as failure.
    return ok ? out : "";
}

bool Sway::configureOutput(const std::vector<std::string>& args) const {
    std::vector<std::string> command = {"output"};
    command.insert(command.end(), args.begin(), args.end());
    return waitFor(startTimeoutMs, [&] { return !swaymsg(command).empty(); });
}

bool Sway::runTool(const std::vector<std::string>& argv) const {
    Process p;
    return p.start(argv, environment()) && p.waitExit(toolTimeoutMs) == 0;
}

bool Sway::keepKeyboard(Process* keyboard) const {
    return keyboard->start({"wtype", "-s", "600000"}, environment()) &&
           waitFor(startTimeoutMs, [&] {
               return swaymsg({"-t", "get_inputs"}).find("\"type\": \"keyboard\"") !=
                      std::string::npos;
           });
}

std::vector<SwayOutput> Sway::outputs() const {
    // The fields of each output object of `swaymsg -t get_outputs -r`, in their order there.
    const std::string json = swaymsg({"-t", "get_outputs", "-r"});
    // Groups 1 to 4 are the rect, 5 the name, 6 active and 7 dpms. [\s\S]*? crosses newlines and
    // stops at the nearest match, so the fields must come in this order.
    static const std::regex object(
        R"re("rect": \{\s*"x": (-?\d+),\s*"y": (-?\d+),\s*"width": (\d+),\s*"height": (\d+)\s*\},)re"
        R"re([\s\S]*?"name": "([^"]+)",[\s\S]*?"active": (true|false),[\s\S]*?"dpms": (true|false))re");
    std::vector<SwayOutput> found;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), object);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        found.push_back(SwayOutput{m[5], std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]),
                                   std::stoi(m[4]), m[6] == "true", m[7] == "true"});
    }
    return found;
}

std::string Sway::createOutput() {
    const size_t before = outputs().size();
    if (swaymsg({"create_output"}).empty()) {
        return "";
    }
    std::vector<SwayOutput> after;
    // The new output may be listed only after the command returns, so this polls until the count
    // grows. A failed query counts as zero outputs and just means another try. The last one listed
    // is taken as the new one.
    waitFor(startTimeoutMs, [&] {
        after = outputs();
        return after.size() > before;
    });
    return after.size() > before ? after.back().name : "";
}

bool Sway::capture(const std::string& output, PixelCounts* counts,
                   const std::string& keepAs) const {
    const std::string path = keepAs.empty() ? files_.path() + "/" + output + ".png" : keepAs;
    // The file is read only after grim exits 0, so an earlier screenshot at the same path is not
    // counted in its place.
    return runTool({"grim", "-o", output, path}) && countPngPixels(path, counts);
}

std::string Sway::log() const {
    return readFile(files_.path() + "/sway.log");
}

} // namespace testsupport

// The saver on a sway desktop with other things on it: windows, a panel, a notification, a
// locker, a second saver. What each output shows is read with grim, the compositor's own view
// with swaymsg, and what reaches the other clients from their own reports (desktop_client.cpp).
// Every test skips when sway or a tool it needs is missing.
#include "tests/support/png_pixels.h"
#include "tests/support/process.h"
#include "tests/support/sway.h"
#include "tests/support/temp_dir.h"
#include "tests/wayland/desktop_clients.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr int sceneTimeoutMs = 20000;
constexpr int exitTimeoutMs = 10000;

// A screenshot's size and how many of its pixels have each colour (0xRRGGBB).
struct Picture {
    int width = 0;
    int height = 0;
    std::map<uint32_t, int> colours;
    int of(uint32_t colour) const {
        auto it = colours.find(colour);
        return it != colours.end() ? it->second : 0;
    }
};

bool readPicture(const std::string& path, Picture* picture) {
    std::vector<uint8_t> pixels;
    *picture = Picture{};
    if (!readPngRgb(path, &picture->width, &picture->height, &pixels)) {
        return false;
    }
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
        ++picture->colours[pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]];
    }
    return true;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        found.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

class WaylandDesktop : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"grim", "wtype"}) {
            if (!haveTool(tool)) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        if (const std::string problem = sway.start(); !problem.empty()) {
            GTEST_SKIP() << problem;
        }
        ASSERT_TRUE(sway.keepKeyboard(&keyboard)) << sway.log();
    }

    std::vector<std::string> environment(std::vector<std::string> more = {}) const {
        std::vector<std::string> env = sway.environment();
        env.push_back("XDG_CONFIG_HOME=" + config.path());
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    // Starts `zephyls ARGS` with its stderr in the file `errors`.
    std::unique_ptr<Process> startSaver(const std::string& args, const std::string& errors,
                                        std::vector<std::string> more = {}) {
        auto p = std::make_unique<Process>();
        EXPECT_TRUE(p->start({"sh", "-c", "exec \"$0\" " + args + " 2>\"$1\"", ZEPHYLS_EXE, errors},
                             environment(std::move(more))));
        return p;
    }
    std::string errors(const std::string& which = "stderr") const {
        return config.path() + "/" + which;
    }

    bool capture(const std::string& output, Picture* picture) {
        const std::string path = config.path() + "/" + output + ".png";
        return sway.runTool({"grim", "-o", output, path}) && readPicture(path, picture);
    }
    bool showsScene(const std::string& output) {
        return waitFor(sceneTimeoutMs, [&] {
            PixelCounts c;
            return sway.capture(output, &c) && c.showsScene();
        });
    }

    // One key from a keyboard of its own, which then goes: with the fixture's kept keyboard
    // there, its going changes no focus.
    bool type(const std::string& key) const { return sway.runTool({"wtype", "-k", key}); }

    Sway sway;
    TempDir config;
    Process keyboard; // kept for the whole test
};

// A pointer of the test's own, started before the saver so the seat has a pointer.
class Pointer {
  public:
    Pointer(const Sway& sway, int layoutWidth, int layoutHeight) {
        EXPECT_TRUE(process_.start(
            {VIRTUAL_POINTER_EXE, std::to_string(layoutWidth), std::to_string(layoutHeight)},
            sway.environment(), true));
        EXPECT_EQ(process_.waitFor("ready", exitTimeoutMs), "ready") << process_.transcript();
    }
    void send(const std::string& command) {
        process_.writeLine(command);
        EXPECT_EQ(process_.waitFor("ok", exitTimeoutMs), "ok") << command;
    }
    void moveTo(int x, int y) { send("move " + std::to_string(x) + " " + std::to_string(y)); }

  private:
    Process process_;
};

// A window or layer surface of one colour that reports the input it gets, shown before it returns.
std::unique_ptr<Process> startClient(const Sway& sway, const std::vector<std::string>& args) {
    return startDesktopClient(sway.environment(), args, sceneTimeoutMs);
}

const std::string& toldSoFar(Process& client) {
    return toldSoFar(client, exitTimeoutMs);
}

// The commits of each layer surface in a client's protocol log, by the surface's object id.
std::map<std::string, int> commitsPerLayerSurface(const std::string& log) {
    static const std::regex made(R"(get_layer_surface\(new id zwlr_layer_surface_v1@\d+, )"
                                 R"(wl_surface@(\d+),)");
    std::map<std::string, int> commits;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), made); it != std::sregex_iterator();
         ++it) {
        const std::string surface = (*it)[1];
        int n = 0;
        const std::string call = " -> wl_surface@" + surface + ".commit()";
        for (size_t at = log.find(call); at != std::string::npos; at = log.find(call, at + 1)) {
            ++n;
        }
        commits[surface] = n;
    }
    return commits;
}

// What sway shows under the saver: a panel with an exclusive zone at the top of HEADLESS-1, a
// notification in its corner on the top layer, a normal window with the keyboard focus, and a
// full-screen window on HEADLESS-2. The saver covers each output to its edges, above all of them;
// both outputs take frames; keys and the pointer reach the saver and none of the others.
TEST_F(WaylandDesktop, ItCoversPanelsWindowsAndNotificationsAndTakesAllInput) {
    ASSERT_EQ(sway.createOutput(), "HEADLESS-2");
    Pointer pointer(sway, 1120, 480);
    constexpr uint32_t panel = 0x3c9a5f;
    constexpr uint32_t notification = 0xa040c0;
    constexpr uint32_t normal = 0x2f5fd0;
    constexpr uint32_t fullScreen = 0xd0a020;
    constexpr int panelHeight = 30;
    const auto hex = [](uint32_t c) {
        char text[8];
        std::snprintf(text, sizeof text, "%06x", c);
        return std::string(text);
    };
    ASSERT_FALSE(sway.swaymsg({"focus", "output", "HEADLESS-2"}).empty());
    auto fullScreenWindow = startClient(sway, {"window", "fullscreen", hex(fullScreen)});
    ASSERT_FALSE(sway.swaymsg({"focus", "output", "HEADLESS-1"}).empty());
    // Anchored to the top, left and right edges (1 | 4 | 8), to the top and right (1 | 8).
    auto panelSurface = startClient(sway, {"layer", "top", "13", "0", std::to_string(panelHeight),
                                           std::to_string(panelHeight), hex(panel)});
    auto normalWindow = startClient(sway, {"window", "normal", hex(normal)});
    auto notificationSurface =
        startClient(sway, {"layer", "top", "9", "200", "60", "0", hex(notification)});
    // After the focus moves, which put the pointer in the middle of the output.
    pointer.moveTo(300, 300);

    // The desktop as it is before the saver: each thing where sway put it, the normal window
    // below the panel's zone and with the keyboard and the pointer.
    const std::vector<SwayOutput> outputs = sway.outputs();
    ASSERT_EQ(outputs.size(), 2u);
    Picture before;
    ASSERT_TRUE(waitFor(sceneTimeoutMs,
                        [&] {
                            return capture("HEADLESS-1", &before) &&
                                   before.of(panel) == 640 * panelHeight &&
                                   before.of(notification) == 200 * 60 && before.of(normal) > 0;
                        }))
        << before.of(panel) << " " << before.of(notification);
    ASSERT_TRUE(capture("HEADLESS-2", &before));
    EXPECT_EQ(before.of(fullScreen), 480 * 360);
    const std::string tree = sway.swaymsg({"-t", "get_tree"});
    EXPECT_TRUE(std::regex_search(
        tree, std::regex(R"("rect": \{\s*"x": 0,\s*"y": 30,[^}]*\}[\s\S]*?"app_id": )"
                         R"("zephyls-test-2f5fd0")")))
        << tree;
    ASSERT_TRUE(type("a"));
    // NOTE: wtype makes a keymap of its own for the keys it types, so a key's code is its place
    // there, not the key's usual code.
    ASSERT_FALSE(normalWindow->waitFor("key 1 1", exitTimeoutMs).empty())
        << normalWindow->transcript();
    pointer.send("press");
    pointer.send("release");
    ASSERT_FALSE(normalWindow->waitFor("button 272 0", exitTimeoutMs).empty())
        << normalWindow->transcript();
    const size_t seenBefore = toldSoFar(*normalWindow).size();
    const std::vector<Process*> uninvolved = {panelSurface.get(), notificationSurface.get(),
                                              fullScreenWindow.get()};
    std::map<Process*, size_t> toldBefore;
    for (Process* p : uninvolved) {
        toldBefore[p] = toldSoFar(*p).size();
    }

    auto saver = startSaver("/s", errors(), {"WAYLAND_DEBUG=client"});
    const std::vector<uint32_t> others = {panel, notification, normal, fullScreen};
    for (const SwayOutput& o : outputs) {
        SCOPED_TRACE(o.name);
        EXPECT_TRUE(showsScene(o.name));
        Picture shown;
        EXPECT_TRUE(waitFor(sceneTimeoutMs,
                            [&] {
                                if (!capture(o.name, &shown)) {
                                    return false;
                                }
                                int uncovered = 0;
                                for (uint32_t c : others) {
                                    uncovered += shown.of(c);
                                }
                                return uncovered == 0;
                            }))
            << shown.of(panel) << " " << shown.of(notification) << " " << shown.of(normal) << " "
            << shown.of(fullScreen);
        EXPECT_EQ(shown.width, o.width);
        EXPECT_EQ(shown.height, o.height);
    }
    // Both outputs' surfaces take frames, each its own.
    std::map<std::string, int> commits;
    EXPECT_TRUE(waitFor(sceneTimeoutMs, [&] {
        commits = commitsPerLayerSurface(readFile(errors()));
        return commits.size() == 2 && commits.begin()->second > 10 && commits.rbegin()->second > 10;
    })) << commits.size();

    // A movement of 2 keeps the saver up and reaches no one else; a key ends it.
    pointer.moveTo(302, 300);
    ASSERT_TRUE(saver->running());
    ASSERT_TRUE(type("space"));
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0);
    EXPECT_TRUE(keyboard.running());
    // Nothing the others got meanwhile was a key, a click or a movement.
    const std::regex press("key \\d+ 1");
    for (Process* p : uninvolved) {
        const std::string got = toldSoFar(*p).substr(toldBefore[p]);
        EXPECT_FALSE(std::regex_search(got, press)) << got;
        EXPECT_EQ(got.find("button"), std::string::npos) << got;
        EXPECT_EQ(got.find("motion"), std::string::npos) << got;
    }
    // A click after the saver's end reaches the window again: everything it got before, it has
    // told by then.
    pointer.send("press");
    ASSERT_FALSE(normalWindow->waitFor("button 272 1", exitTimeoutMs).empty())
        << normalWindow->transcript();
    const std::string meanwhile = normalWindow->transcript().substr(seenBefore);
    const std::string beforeClick = meanwhile.substr(0, meanwhile.rfind("button 272 1"));
    // The key's release may come after the saver's end, to the window that has the focus then.
    EXPECT_FALSE(std::regex_search(beforeClick, press)) << meanwhile;
    EXPECT_EQ(beforeClick.find("button"), std::string::npos) << meanwhile;
    EXPECT_NE(meanwhile.find("keyboard leave"), std::string::npos) << meanwhile;
    // The pointer comes back to it only once the saver has gone.
    const std::string beforeEnter = beforeClick.substr(0, beforeClick.find("pointer enter"));
    EXPECT_EQ(beforeEnter.find("motion"), std::string::npos) << meanwhile;
}

// An output's new mode reconfigures its surface: the saver covers the output to its new edges, over
// the full-screen window that grew with it, as sway's own view of the output gives them.
TEST_F(WaylandDesktop, AnOutputThatGrowsIsCoveredToItsNewEdges) {
    ASSERT_EQ(sway.createOutput(), "HEADLESS-2");
    constexpr uint32_t fullScreen = 0xd0a020;
    ASSERT_FALSE(sway.swaymsg({"focus", "output", "HEADLESS-2"}).empty());
    auto window = startClient(sway, {"window", "fullscreen", "d0a020"});
    auto saver = startSaver("/s", errors());
    ASSERT_TRUE(showsScene("HEADLESS-2")) << readFile(errors());
    ASSERT_TRUE(sway.configureOutput({"HEADLESS-2", "resolution", "640x400"}));
    SwayOutput grown;
    ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] {
        for (const SwayOutput& o : sway.outputs()) {
            if (o.name == "HEADLESS-2" && o.width == 640 && o.height == 400) {
                grown = o;
                return true;
            }
        }
        return false;
    }));
    Picture shown;
    EXPECT_TRUE(waitFor(sceneTimeoutMs,
                        [&] {
                            return capture("HEADLESS-2", &shown) && shown.width == grown.width &&
                                   shown.height == grown.height && shown.of(fullScreen) == 0;
                        }))
        << shown.width << "x" << shown.height << ", " << shown.of(fullScreen) << " uncovered";
    EXPECT_TRUE(saver->running());
    ASSERT_TRUE(type("space"));
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0);
}

// One full-screen saver at a time, as on Windows: a second one finds the first and exits 0
// without showing anything, and the first goes on. A saver that ended, even killed, leaves
// nothing that stops the next.
TEST_F(WaylandDesktop, ASecondSaverFindsTheFirstAndExitsZero) {
    auto first = startSaver("/s", errors("first"));
    ASSERT_TRUE(showsScene("HEADLESS-1")) << readFile(errors("first"));
    auto second = startSaver("/s", errors("second"), {"WAYLAND_DEBUG=client"});
    EXPECT_EQ(second->waitExit(exitTimeoutMs), 0);
    EXPECT_EQ(readFile(errors("second")).find("get_layer_surface"), std::string::npos);
    EXPECT_TRUE(first->running());
    // What FindWindowA finds from another process: the saver's window by its class and title,
    // in any case, as on Windows, and nothing for another class or title.
    const auto finds = [&](const std::string& className, const std::string& title) {
        Process probe;
        EXPECT_TRUE(probe.start({PROBE_EXE, "find", className, title},
                                environment({"ZEPHYLS_DISPLAY=wayland"}), true));
        const std::string line = probe.waitFor("found ", exitTimeoutMs);
        EXPECT_EQ(probe.waitExit(exitTimeoutMs), 0) << probe.transcript();
        return line != "found 0" && !line.empty();
    };
    struct Case {
        const char* className;
        const char* title;
        bool found;
    };
    for (const Case& c : {Case{"WindowsScreenSaverClass", "Screen Saver", true},
                          Case{"windowsscreensaverCLASS", "SCREEN saver", true},
                          Case{"WindowsScreenSaverClas", "Screen Saver", false},
                          Case{"WindowsScreenSaverClass", "Screen Saver 2", false}}) {
        EXPECT_EQ(finds(c.className, c.title), c.found) << c.className << ", " << c.title;
    }
    ASSERT_TRUE(type("space"));
    EXPECT_EQ(first->waitExit(exitTimeoutMs), 0);
    EXPECT_FALSE(finds("WindowsScreenSaverClass", "Screen Saver"));

    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "after one killed" : "after one that ended");
        auto next = startSaver("/s", errors("next"));
        EXPECT_TRUE(showsScene("HEADLESS-1")) << readFile(errors("next"));
        if (killed) {
            next->signal(SIGKILL);
            EXPECT_EQ(next->waitExit(exitTimeoutMs), -1);
        } else {
            ASSERT_TRUE(type("space"));
            EXPECT_EQ(next->waitExit(exitTimeoutMs), 0);
        }
    }
    auto last = startSaver("/s", errors("last"));
    EXPECT_TRUE(showsScene("HEADLESS-1")) << readFile(errors("last"));
    ASSERT_TRUE(type("space"));
    EXPECT_EQ(last->waitExit(exitTimeoutMs), 0);
}

// The README's recipe for an idle daemon with a locker, run as it stands with its timeouts made
// short (the locker's long enough after the saver's that the saver shows first on a loaded
// machine too). The locker locks while the saver shows: it comes up under the saver, or over it
// (which of the two surfaces sway puts above varies here); either way the desktop never shows, and
// by the first key after the lock the saver has ended and the locker is all there is. (zephyls and
// swaylock run through wrappers that tell the saver's pid and when the locker has locked, and
// give the locker a colour of its own.)
TEST_F(WaylandDesktop, TheReadmesLockerRecipeLocksWhileTheSaverShows) {
    for (const char* tool : {"swayidle", "swaylock"}) {
        if (!haveTool(tool)) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    std::string recipe;
    for (const std::string& line : lines(readFile(README_FILE))) {
        // The command, indented as code, not the text about it.
        if (line.rfind("    swayidle ", 0) == 0 && line.find("swaylock") != std::string::npos) {
            recipe = line;
        }
    }
    ASSERT_FALSE(recipe.empty());
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"timeout 300", "timeout 1"},
                                   {"timeout 600", "timeout 8"}}) {
        const size_t at = recipe.find(from);
        ASSERT_NE(at, std::string::npos) << from << " in " << recipe;
        recipe.replace(at, from.size(), to);
    }
    const std::string bin = config.path() + "/bin";
    std::filesystem::create_directory(bin);
    const auto wrap = [&](const std::string& name, const std::string& body) {
        std::ofstream(bin + "/" + name) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(bin + "/" + name, std::filesystem::perms::owner_all);
    };
    wrap("zephyls", std::string("echo $$ >\"$0.pid\"\nexec ") + ZEPHYLS_EXE + " \"$@\"");
    const char* path = std::getenv("PATH");
    const std::string searched = path != nullptr ? path : "";
    wrap("swaylock",
         "PATH='" + searched + "' swaylock --color 204080 \"$@\" && touch \"$0.locked\"");
    constexpr uint32_t desktop = 0x2f5fd0;
    constexpr uint32_t locker = 0x204080;
    auto window = startClient(sway, {"window", "normal", "2f5fd0"});

    Process idle;
    ASSERT_TRUE(idle.start({"sh", "-c", "exec " + recipe + " 2>\"$0\"", errors("swayidle")},
                           environment({"PATH=" + bin + ":" + searched})));
    EXPECT_TRUE(showsScene("HEADLESS-1"));
    pid_t saver = 0;
    ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] {
        saver = std::atoi(readFile(bin + "/zephyls.pid").c_str());
        return saver > 0;
    }));
    ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] {
        return std::filesystem::exists(bin + "/swaylock.locked");
    })) << "the locker did not lock";
    Picture shown;
    ASSERT_TRUE(capture("HEADLESS-1", &shown));
    EXPECT_EQ(shown.of(desktop), 0) << "the desktop showed";

    ASSERT_TRUE(type("space"));
    const auto ended = [&] { return kill(saver, 0) != 0; };
    EXPECT_TRUE(waitFor(sceneTimeoutMs,
                        [&] {
                            EXPECT_TRUE(capture("HEADLESS-1", &shown));
                            EXPECT_EQ(shown.of(desktop), 0) << "the desktop showed";
                            return ended() && shown.of(locker) > shown.width * shown.height / 2;
                        }))
        << shown.of(locker) << (ended() ? "" : ", the saver still runs");
    EXPECT_TRUE(idle.running());
}

} // namespace

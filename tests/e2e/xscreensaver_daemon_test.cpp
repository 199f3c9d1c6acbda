// The hack under the real XScreenSaver daemon, installed from the build with `cmake --install`
// into a temporary prefix, the daemon's programs line made from the command of zephyls.xml. The
// daemon refuses to launch hacks as root, so when the test runs as root the daemon and its
// commands run as an ordinary user of their own.
#include "tests/support/x_server_suite.h"

#include "tests/support/ordinary_user.h"
#include "tests/support/process.h"
#include "tests/support/screen.h"
#include "tests/support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr int startTimeoutMs = 15000;
constexpr int sceneTimeoutMs = 15000;
// How long a sampling that waits for a condition goes on at most: on a loaded machine the hack's
// ticks come late, so what it draws at a given tick is seen later than the tick's nominal time.
constexpr int sampleBoundMs = 60000;
// A hack ends within a second of the deactivation (the test prints how long it took, some tens of
// ms on an idle machine). The bound is a timeout, not a benchmark, and leaves room for a heavily
// loaded machine, where the end has been seen to take over two seconds.
constexpr int endBoundMs = 10000;
// The deactivation is asked for at most twice. A hack has once been seen to outlive a
// -deactivate; it ends on either of the daemon's two messages (the signal, its window going), so
// the likelier fault is a request that the daemon did not carry out. The daemon's log tells: a
// hack that was signalled and lives on fails at once, with what it was doing.
constexpr int deactivateAttempts = 2;

const std::string storeText =
    "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Nimbrel\\ScreenSavers\\Zephyls]\n"
    "\"VIEW_MODE\"=dword:00000000\n\"NUM_ZEPHYLS\"=dword:0000000a\n"
    "\"NUM_CHASERS\"=dword:00000019\n\"DENSITY\"=dword:000000c8\n";

// The text of attribute `name` in the first element `tag` of an XML text; empty if none.
std::string attribute(const std::string& xml, const std::string& tag, const std::string& name) {
    const size_t element = xml.find("<" + tag + " ");
    const size_t start = element == std::string::npos ? element : xml.find(name + "=\"", element);
    if (start == std::string::npos || start > xml.find('>', element)) {
        return "";
    }
    const size_t value = start + name.size() + 2;
    return xml.substr(value, xml.find('"', value) - value);
}

// The running, non-zombie processes of an executable, found by /proc/<pid>/exe.
std::vector<pid_t> processesOf(const std::string& exe) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path() / "exe", linkError).string() != exe) {
            continue;
        }
        const std::string stat = readFile(entry.path().string() + "/stat");
        const size_t paren = stat.rfind(')');
        if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z') {
            found.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return found;
}

// One entry of a process's environment; empty when it has none.
std::string environmentOf(pid_t pid, const std::string& name) {
    const std::string text = readFile("/proc/" + std::to_string(pid) + "/environ");
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find('\0', pos);
        const std::string entry = text.substr(pos, end - pos);
        if (entry.rfind(name + "=", 0) == 0) {
            return entry.substr(name.size() + 1);
        }
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return "";
}

struct Samples {
    int maxRed = 0;
    int maxGrey = 0;
    int minNonBlack = -1;
    int sampledMs = 0;
};

class XScreenSaverDaemon : public XServerSuite {
  protected:
    static void SetUpTestSuite() {
        XServerSuite::SetUpTestSuite();
        if (!haveTool("xscreensaver") || !haveTool("xscreensaver-command")) {
            skipReason = "the xscreensaver package is not installed";
            return;
        }
        user = ordinaryUser();
        if (!user.problem.empty()) {
            skipReason = "the daemon: " + user.problem;
            return;
        }
        prefix = std::make_unique<TempDir>();
        chmod(prefix->path().c_str(), 0755);
        Process install;
        if (!install.start({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix->path()}) ||
            install.waitExit(60000) != 0) {
            skipReason = "cmake --install failed";
        }
    }
    static void TearDownTestSuite() {
        prefix.reset();
        XServerSuite::TearDownTestSuite();
    }

    void SetUp() override {
        XServerSuite::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (!skipReason.empty()) {
            GTEST_SKIP() << skipReason;
        }
        chmod(home.path().c_str(), 0755);
        std::filesystem::create_directories(home.path() + "/.config/zephyls");
        std::ofstream(store()) << storeText;
        user.own(home.path());
    }

    void TearDown() override {
        if (daemon) {
            command("-exit");
            if (daemon->waitExit(5000) == -1) {
                daemon->signal(SIGKILL);
            }
        }
    }

    std::string store() const { return home.path() + "/.config/zephyls/user.reg"; }
    // The daemon's diagnostics, its graphics process's and the hack's stderr included.
    std::string daemonLog() const { return home.path() + "/daemon.log"; }
    static std::string hack() { return prefix->path() + "/libexec/xscreensaver/zephyls"; }

    // The hack's command as the settings page gives it, run from the installed hack folder.
    static std::string pageCommand() {
        const std::string xml = readFile(prefix->path() + "/share/xscreensaver/config/zephyls.xml");
        const std::string name = attribute(xml, "screensaver", "name");
        const std::string arg = attribute(xml, "command", "arg");
        EXPECT_EQ(name, "zephyls");
        EXPECT_FALSE(arg.empty());
        return prefix->path() + "/libexec/xscreensaver/" + name + " " + arg;
    }

    std::vector<std::string> environment() const {
        return {"DISPLAY=" + x->displayName(), "HOME=" + home.path(),
                "XDG_CONFIG_HOME=" + home.path() + "/.config"};
    }

    // Runs a program as the daemon's user; it inherits the test's environment with environment().
    void startAsUser(Process& p, const std::vector<std::string>& argv) const {
        ASSERT_TRUE(p.start(user.command(argv), environment()));
    }

    bool command(const std::string& what, const std::string& argument = "") const {
        Process p;
        std::vector<std::string> argv = {"xscreensaver-command", what};
        if (!argument.empty()) {
            argv.push_back(argument);
        }
        startAsUser(p, argv);
        return p.waitExit(10000) == 0;
    }

    // Starts the daemon with one program, `command`, and waits until it answers.
    void startDaemon(const std::string& programCommand) {
        std::ofstream(home.path() + "/.xscreensaver")
            << "mode: one\nselected: 0\nlock: False\nfade: False\nunfade: False\n"
               "splash: False\ntimeout: 0:30:00\ncycle: 0:00:00\n"
               "programs: \"Zephyls\" "
            << programCommand << " \\n\n";
        user.own(home.path() + "/.xscreensaver");
        startDaemonOnItsFile();
    }

    // Starts the daemon on the ~/.xscreensaver that is there, if any, and waits until it answers.
    void startDaemonOnItsFile() {
        daemon = std::make_unique<Process>();
        startAsUser(*daemon, {"xscreensaver", "-no-splash", "-log", daemonLog()});
        ASSERT_TRUE(waitFor(startTimeoutMs, [&] { return command("-time"); }))
            << "the daemon does not answer";
    }

    // Activates the daemon, or with a number has it run that program of its list (-select N);
    // returns the hack's process and the window it was given.
    std::pair<pid_t, Window> activate(const std::string& program = "") {
        EXPECT_TRUE(program.empty() ? command("-activate") : command("-select", program));
        std::vector<pid_t> hacks;
        EXPECT_TRUE(
            waitFor(startTimeoutMs, [&] { return (hacks = processesOf(hack())).size() == 1; }))
            << hacks.size() << " hacks run";
        if (hacks.size() != 1) {
            return {0, 0};
        }
        const std::string window = environmentOf(hacks[0], "XSCREENSAVER_WINDOW");
        return {hacks[0], static_cast<Window>(std::strtoul(window.c_str(), nullptr, 0))};
    }

    // What the daemon's window shows from its first frame, sampled for ms; with `until`, sampling
    // goes on past ms until until(samples) holds, for sampleBoundMs at most.
    Samples sample(Window window, int ms,
                   const std::function<bool(const Samples&)>& until = nullptr) const {
        Samples s;
        waitFor(sceneTimeoutMs, [&] { return countPixels(x->connection(), window).nonBlack > 0; });
        const double start = nowMs();
        for (;;) {
            const PixelCounts c = countPixels(x->connection(), window);
            s.maxRed = std::max(s.maxRed, c.red);
            s.maxGrey = std::max(s.maxGrey, c.grey);
            s.minNonBlack = s.minNonBlack < 0 ? c.nonBlack : std::min(s.minNonBlack, c.nonBlack);
            const double elapsed = nowMs() - start;
            s.sampledMs = static_cast<int>(elapsed);
            if (elapsed >= ms && (!until || until(s) || elapsed >= sampleBoundMs)) {
                return s;
            }
            usleep(50000);
        }
    }

    // True when the daemon's log says that the hack was sent its signal.
    bool signalled(pid_t hackPid) const {
        return readFile(daemonLog()).find("killing pid " + std::to_string(hackPid) + " ") !=
               std::string::npos;
    }

    // What a hack that outlived its signal was doing: its threads' states and, with gdb, the main
    // thread's stack; and the daemon's log.
    void describe(pid_t hackPid) const {
        const std::string task = "/proc/" + std::to_string(hackPid) + "/task";
        std::string states;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(task, ec)) {
            const std::string stat = readFile(entry.path().string() + "/stat");
            const size_t paren = stat.rfind(')');
            states += entry.path().filename().string() + " " +
                      (paren == std::string::npos ? "?" : stat.substr(paren + 2, 1)) + " " +
                      readFile(entry.path().string() + "/wchan") + "\n";
        }
        ADD_FAILURE() << "the hack was signalled and still runs; its threads:\n"
                      << states << "the daemon's log:\n"
                      << readFile(daemonLog());
        if (haveTool("gdb")) {
            Process gdb;
            if (gdb.start({"gdb", "-p", std::to_string(hackPid), "-batch", "-ex", "info threads",
                           "-ex", "thread apply 1 bt"})) {
                gdb.waitExit(30000);
            }
        }
    }

    // Deactivates the daemon; true when the hack is gone within the bound.
    bool deactivateEnds(pid_t hackPid) {
        auto gone = [&] {
            const auto running = processesOf(hack());
            return std::find(running.begin(), running.end(), hackPid) == running.end();
        };
        for (int attempt = 1; attempt <= deactivateAttempts; ++attempt) {
            EXPECT_TRUE(command("-deactivate"));
            const double start = nowMs();
            const bool ended = waitFor(endBoundMs, gone);
            std::printf("hack %s %.0f ms after -deactivate returned\n",
                        ended ? "ended" : "still ran", nowMs() - start);
            if (ended) {
                return true;
            }
            if (signalled(hackPid)) {
                describe(hackPid);
                return false;
            }
            std::printf("the daemon did not signal the hack (attempt %d)\n", attempt);
        }
        ADD_FAILURE() << "the daemon never signalled the hack; its log:\n" << readFile(daemonLog());
        return false;
    }

    static inline std::string skipReason;
    static inline OrdinaryUser user;
    static inline std::unique_ptr<TempDir> prefix;

    TempDir home;
    std::unique_ptr<Process> daemon;
};

TEST_F(XScreenSaverDaemon, ActivateShowsTheSceneAndDeactivateEndsTheHack) {
    startDaemon(pageCommand());
    const auto [pid, window] = activate();
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(waitFor(sceneTimeoutMs, [&] {
        const PixelCounts c = countPixels(x->connection(), window);
        return c.red > 0 && c.grey > 0;
    })) << "no red and grey pixels in the daemon's window";
    EXPECT_TRUE(deactivateEnds(pid));
}

// The stored settings say Chase with 10 zephyls; the options say Rotate with 200. Rotate scales
// the whole scene through 0 every 360 ticks (first at tick 90, about 3 s in on an idle machine,
// later on a loaded one), so its least lit frame falls to a small fraction of Chase's, which
// always shows the starfield around the camera. Chase is sampled for 6 s, Rotate until both
// differences are seen.
TEST_F(XScreenSaverDaemon, OptionsChangeWhatIsDrawnAndAreNeverStored) {
    auto run = [&](const std::string& extra, const std::function<bool(const Samples&)>& until) {
        SCOPED_TRACE("options:" + extra);
        Samples s;
        startDaemon(pageCommand() + extra);
        const auto [pid, window] = activate();
        if (window != 0) {
            s = sample(window, 6000, until);
            EXPECT_TRUE(deactivateEnds(pid));
        }
        EXPECT_EQ(readFile(store()), storeText) << "the store was written";
        TearDown();
        daemon.reset();
        return s;
    };
    const Samples stored = run("", nullptr);
    ASSERT_GT(stored.minNonBlack, 0) << "nothing drawn with the stored settings";
    auto moreRed = [&](const Samples& s) { return s.maxRed > 4 * stored.maxRed; };
    auto shrinks = [&](const Samples& s) {
        return s.minNonBlack >= 0 && s.minNonBlack * 3 < stored.minNonBlack;
    };
    const Samples options = run(" -mode rotate -zephyls 200",
                                [&](const Samples& s) { return moreRed(s) && shrinks(s); });
    std::printf("stored: red %d, least lit %d; options: red %d, least lit %d in %d ms\n",
                stored.maxRed, stored.minNonBlack, options.maxRed, options.minNonBlack,
                options.sampledMs);
    EXPECT_TRUE(moreRed(options)) << "-mode rotate -zephyls 200 draws more red";
    EXPECT_TRUE(shrinks(options)) << "-mode rotate shrinks the scene";
}

// The settings page's values against the picture: XScreenSaver passes only values that differ
// from the page's defaults, and a value left at its default is what the hack draws, whatever
// the store holds. The store's star spacing of 30000 makes 12 stars, the page's default of 200
// some 1,690; the page's own choice of 30000 draws the few stars again. Each is sampled for 3 s.
TEST_F(XScreenSaverDaemon, ThePagesDefaultsAreDrawnWhateverTheStoreHolds) {
    auto run = [&](const std::string& stored, const std::string& extra) {
        SCOPED_TRACE("store " + stored + ", options:" + extra);
        std::ofstream(store()) << stored;
        user.own(store());
        Samples s;
        startDaemon(pageCommand() + extra);
        const auto [pid, window] = activate();
        if (window != 0) {
            s = sample(window, 3000);
            EXPECT_TRUE(deactivateEnds(pid));
        }
        EXPECT_EQ(readFile(store()), stored) << "the store was written";
        TearDown();
        daemon.reset();
        return s;
    };
    std::string sparse = storeText;
    sparse.replace(sparse.find("dword:000000c8"), 14, "dword:00007530");
    const Samples defaults = run(storeText, "");
    const Samples pageDefaults = run(sparse, "");
    const Samples pageSparse = run(storeText, " -density 30000");
    std::printf("grey pixels: defaults stored %d, 30000 stored %d, 30000 chosen %d\n",
                defaults.maxGrey, pageDefaults.maxGrey, pageSparse.maxGrey);
    // The spacings' star counts differ 140-fold; the camera's view of them varies by a few times.
    EXPECT_GT(defaults.maxGrey, 4 * pageSparse.maxGrey) << "-density 30000 draws few stars";
    EXPECT_GT(pageDefaults.maxGrey, 4 * pageSparse.maxGrey)
        << "the page's default spacing drew the stored one's few stars";
}

// A fresh account, as the man page takes it from there to a running saver: its printf writes
// ~/.xscreensaver (with the hack's full path, as the page says for a prefix other than /usr),
// the daemon starts on that file alone, and its first program is Zephyls.
TEST_F(XScreenSaverDaemon, AFreshAccountRunsZephylsByTheManPagesSteps) {
    Process man;
    ASSERT_TRUE(man.start(
        {"sh", "-c",
         "MANWIDTH=200 man -l '" + prefix->path() + "/share/man/man6/zephyls.6.gz' 2>/dev/null"},
        {}, true));
    EXPECT_EQ(man.waitExit(30000), 0);
    std::string printf;
    for (size_t pos = 0; pos < man.finish().size();) {
        const size_t end = man.finish().find('\n', pos);
        const std::string line = man.finish().substr(pos, end - pos);
        if (line.find("printf ") != std::string::npos &&
            line.find("programs:") != std::string::npos) {
            printf = line.substr(line.find("printf "));
        }
        pos = end == std::string::npos ? man.finish().size() : end + 1;
    }
    ASSERT_NE(printf.find("> ~/.xscreensaver"), std::string::npos) << man.finish();
    const size_t name = printf.find(" zephyls -root");
    ASSERT_NE(name, std::string::npos) << printf;
    printf.replace(name + 1, 7, hack());
    std::filesystem::remove(home.path() + "/.xscreensaver");
    Process write;
    startAsUser(write, {"sh", "-c", printf});
    ASSERT_EQ(write.waitExit(10000), 0) << printf;
    startDaemonOnItsFile();
    const auto [pid, window] = activate("1");
    ASSERT_NE(window, 0u) << readFile(home.path() + "/.xscreensaver");
    EXPECT_TRUE(waitFor(sceneTimeoutMs, [&] {
        const PixelCounts c = countPixels(x->connection(), window);
        return c.red > 0 && c.grey > 0;
    })) << "no red and grey pixels in the daemon's window";
    EXPECT_TRUE(deactivateEnds(pid));
}

} // namespace

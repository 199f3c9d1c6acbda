// A running saver allocates nothing on its main thread between two frames before it draws: the
// wait for the next timer, the timer message, the tick and the paint's bookkeeping. Counted by a
// malloc interposed into the real executable (alloc_probe.c), from one second after the first
// frame, in full screen and in a preview inside a foreign window.
#include "tests/support/x_server_suite.h"

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <csignal>
#include <cstdio>
#include <string>

using namespace testsupport;

namespace {

constexpr int timeoutMs = 15000;
// A second of frames after the first second, at 30 a second.
constexpr long intervalsWanted = 30;

struct Counts {
    long intervals = 0;
    long beforeDrawing = 0;
    long whole = 0;
};

Counts readCounts(const std::string& path) {
    Counts c;
    const std::string text = readFile(path);
    if (std::sscanf(text.c_str(), "%ld %ld %ld", &c.intervals, &c.beforeDrawing, &c.whole) != 3) {
        return Counts();
    }
    return c;
}

class IdleAllocation : public XServerSuite {
  protected:
    // Starts the saver with these arguments and waits until enough intervals are counted.
    Counts countWhileRunning(Process& saver, const std::vector<std::string>& args) {
        const std::string file = dir.path() + "/allocations" + args[0].substr(1);
        std::vector<std::string> argv = {ZEPHYLS_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_TRUE(saver.start(
            argv, {"DISPLAY=" + x->displayName(), "XDG_CONFIG_HOME=" + dir.path(),
                   "LD_PRELOAD=" + std::string(ALLOC_PROBE), "ZEPHYLS_ALLOC_FILE=" + file}));
        Counts c;
        EXPECT_TRUE(waitFor(timeoutMs,
                            [&] {
                                c = readCounts(file);
                                return c.intervals >= intervalsWanted;
                            }))
            << args[0] << ": intervals counted: " << c.intervals;
        return c;
    }

    TempDir dir;
};

TEST_F(IdleAllocation, NoneBetweenFramesInFullScreenAndPreview) {
    Process fullScreen;
    const Counts s = countWhileRunning(fullScreen, {"/s"});
    fullScreen.signal(SIGTERM);
    EXPECT_EQ(fullScreen.waitExit(timeoutMs), 0);

    Process parent;
    ASSERT_TRUE(parent.start({FOREIGN_WINDOW_EXE}, {"DISPLAY=" + x->displayName()}, true));
    const std::string id = parent.readLine(timeoutMs);
    ASSERT_FALSE(id.empty());
    Process preview;
    const Counts p = countWhileRunning(preview, {"/p", id});
    parent.writeLine("destroy");
    EXPECT_EQ(preview.waitExit(timeoutMs), 0);

    EXPECT_EQ(s.beforeDrawing, 0) << "full screen, over " << s.intervals << " intervals";
    EXPECT_EQ(p.beforeDrawing, 0) << "preview, over " << p.intervals << " intervals";
    // What the GL driver allocates while drawing is its own; recorded for the figures.
    RecordProperty("driverAllocationsFullScreen", std::to_string(s.whole - s.beforeDrawing));
    RecordProperty("driverAllocationsPreview", std::to_string(p.whole - p.beforeDrawing));
}

} // namespace

// What a test starts dies with the test process, even when that process is killed outright, as
// ctest does with one that runs past its timeout: a private Xvfb or a program left running would
// live on for ever.
#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/x_server.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

TEST(TestChildren, DieWithAKilledTestProcess) {
    if (!haveTool("Xvfb")) {
        GTEST_SKIP() << "needs Xvfb";
    }
    // Orphans come to this process, which can then tell when they are gone and reap them.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t testProcess = fork();
    ASSERT_GE(testProcess, 0);
    if (testProcess == 0) {
        // A test process with a private server and a program, waiting to be killed.
        close(fds[0]);
        XServer x;
        Process program;
        if (x.start(320, 240) && program.start({"sleep", "600"}, x.environment())) {
            const pid_t pids[] = {x.pid(), program.pid()};
            ssize_t written = write(fds[1], pids, sizeof pids);
            (void)written;
            pause();
        }
        _exit(1);
    }
    close(fds[1]);
    pid_t children[2] = {-1, -1};
    const bool started = read(fds[0], children, sizeof children) == sizeof children;
    close(fds[0]);
    kill(testProcess, SIGKILL);
    waitpid(testProcess, nullptr, 0);
    ASSERT_TRUE(started) << "the test process did not start its server and program";

    for (const pid_t child : children) {
        SCOPED_TRACE(child == children[0] ? "Xvfb" : "sleep");
        const bool ended =
            waitFor(10000, [&] { return waitpid(child, nullptr, WNOHANG) == child; });
        EXPECT_TRUE(ended) << "still running after the test process was killed";
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
}

} // namespace

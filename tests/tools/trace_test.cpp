// Runs the built zephyls-trace and checks its output against the scene library.
#include "scene/random.h"
#include "scene/scene_settings.h"
#include "scene/scene_state.h"
#include "scene/swarms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the trace program through a shell and checks its exit status, stdout and stderr. Each test
// passes a flag string to trace() and judges the TraceRun that comes back, mostly by counting
// lines or comparing text. One test also steps the scene library in this process and formats its
// movers with zephylLine() and chaserLine(), so both sides must agree character for character. The
// tests that read or save stored settings point XDG_CONFIG_HOME at a fresh temporary directory,
// which keeps the user's own settings out of the result.
struct TraceRun {
    int status = -1;
    std::string out;
    std::string err;
};

// env is an assignment such as NAME='value' placed before the command, so the shell applies it to
// that run alone. args is not quoted, so the shell splits it into separate flags.
TraceRun trace(const std::string& args, const std::string& env = "") {
    const std::string errFile =
        std::filesystem::temp_directory_path() / ("zephyls-trace-err-" + std::to_string(getpid()));
    const std::string command = env + " '" ZEPHYLS_TRACE "' " + args + " 2>'" + errFile + "'";
    TraceRun r;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return r;
    }
    char buffer[65536];
    size_t n = 0;
    // Reading to end of file before pclose() matters: a child with more output than the pipe holds
    // would otherwise block on its write.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        r.out.append(buffer, n);
    }
    const int status = pclose(pipe);
    // Exit codes lie in 0 to 255, so -1 can only mean that popen() failed or that the shell did
    // not exit normally.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    std::stringstream s;
    s << in.rdbuf();
    r.err = s.str();
    std::filesystem::remove(errFile);
    return r;
}

// A final newline adds no empty entry: "a\nb\n" gives 2 lines, so size() can be compared with the
// number of lines printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

std::string zephylLine(size_t index, const Mover& m) {
    char line[160];
    // Nine significant digits tell any two different floats apart, so equal text means equal
    // positions, not merely close ones.
    std::snprintf(line, sizeof line, "z %zu %.9g %.9g %.9g\n", index,
                  static_cast<double>(m.position.x), static_cast<double>(m.position.y),
                  static_cast<double>(m.position.z));
    return line;
}

std::string chaserLine(size_t index, const Mover& m) {
    char line[160];
    std::snprintf(line, sizeof line, "c %zu %d %.9g %.9g %.9g\n", index, m.target,
                  static_cast<double>(m.position.x), static_cast<double>(m.position.y),
                  static_cast<double>(m.position.z));
    return line;
}

TEST(Trace, OutputIsTheSameEveryRun) {
    const TraceRun a = trace("--seed 42 --ticks 300 --stars all --density 1000");
    const TraceRun b = trace("--seed 42 --ticks 300 --stars all --density 1000");
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    const TraceRun other = trace("--seed 43 --ticks 300 --stars all --density 1000");
    EXPECT_NE(other.out, a.out);
    // The starfield is drawn before seeding: the same for every seed.
    EXPECT_EQ(other.out.substr(0, other.out.find("\nz ")), a.out.substr(0, a.out.find("\nz ")));
}

TEST(Trace, DefaultsAndLayout) {
    const TraceRun r = trace("--stars 3");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty());
    const std::vector<std::string> l = lines(r.out);
    // The header, 3 stars, 10 zephyls and 25 chasers make 39 lines, which puts the first zephyl at
    // index 4 and the first chaser at 4 + 10 = 14. The header still says 1688, as --stars limits
    // the star lines and not the count.
    ASSERT_EQ(l.size(), 1u + 3u + 10u + 25u);
    EXPECT_EQ(l[0], "stars 1688");
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(l[1].c_str(), "s %g %g %g", &x, &y, &z), 3);
    EXPECT_EQ(x, 17 * 0.1f);
    EXPECT_EQ(y, -109 * 0.1f);
    EXPECT_EQ(z, -116 * 0.1f);
    EXPECT_EQ(l[4].rfind("z 0 ", 0), 0u);
    EXPECT_EQ(l[14].rfind("c 0 ", 0), 0u);
    EXPECT_EQ(lines(trace("--density 1 --stars all").out).size(), 1u + 337202u + 35u);
}

// The tool's set-up and ticks are the saver's: recompute them with the scene library.
TEST(Trace, MatchesTheSceneStepByStep) {
    const TraceRun r = trace("--seed 7 --ticks 40 --zephyls 3 --chasers 4 --density 30000");
    ASSERT_EQ(r.status, 0) << r.err;
    rng::srand(1);
    for (int i = 0; i < 12 * 3; ++i) {
        rng::rand(); // the 12 star points of density 30000
    }
    // Seeding has to come before the sync calls and the steps, so that whatever they draw starts
    // from the seed given to the tool.
    rng::srand(7);
    sceneState.sceneSettings.numZephyls = 3;
    sceneState.sceneSettings.numChasers = 4;
    syncZephyls();
    syncChasers();
    // The tool runs 50 passes besides the 40 ticks asked for, so 90 are needed here. Chasers step
    // before zephyls within a pass, and the order has to stay as it is for the text to match.
    for (int pass = 0; pass < 50 + 40; ++pass) {
        for (Mover& c : sceneState.chasers) {
            c.step();
        }
        for (Mover& m : sceneState.zephyls) {
            m.step();
        }
    }
    std::string expected = "stars 12\n";
    for (size_t i = 0; i < sceneState.zephyls.size(); ++i) {
        expected += zephylLine(i, sceneState.zephyls[i]);
    }
    for (size_t i = 0; i < sceneState.chasers.size(); ++i) {
        expected += chaserLine(i, sceneState.chasers[i]);
    }
    EXPECT_EQ(r.out, expected);
}

TEST(Trace, BadFlagsAreUsageErrors) {
    // Covers missing values, trailing junk (12a), unknown words and numbers just out of range:
    // 4294967296 is 2^32, one more than 32 bits hold, and 30001 is one above the density of 30000
    // used in another test.
    const char* const bad[] = {
        "--bogus",      "--seed",        "--seed -1",     "--seed 4294967296", "--ticks x",
        "--zephyls 0",  "--zephyls 501", "--chasers 12a", "--density 0",       "--density 30001",
        "--stars some", "--stars",       "stray"};
    for (const char* args : bad) {
        const TraceRun r = trace(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_TRUE(r.out.empty()) << args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
    }
}

TEST(Trace, SettingsFromTheStore) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zephyls-trace-XXXXXX").string();
    // mkdtemp() replaces the X's inside pattern itself, so root must be copied after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string root = pattern;
    const std::string env = "XDG_CONFIG_HOME='" + root + "'";
    std::filesystem::create_directories(root + "/zephyls");
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // tool reads it. The dwords are hexadecimal: 00007530 is 30000, the density that gives 12
    // stars.
    std::ofstream(root + "/zephyls/user.reg")
        << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Nimbrel\\ScreenSavers\\Zephyls]\n"
           "\"NUM_ZEPHYLS\"=dword:00000002\n\"NUM_CHASERS\"=dword:00000000\n"
           "\"DENSITY\"=dword:00007530\n";

    std::vector<std::string> l = lines(trace("--settings", env).out);
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l[0], "stars 12");
    EXPECT_EQ(l.size(), 1u + 2u + 25u) << "a stored count of 0 is ignored";

    l = lines(trace("--zephyls 9 --settings --chasers 3", env).out);
    EXPECT_EQ(l.size(), 1u + 2u + 3u) << "flags after --settings override it, flags before do not";

    // The stored count of 2 is loaded, replaced by 4 and written back; the next run sees 4 only if
    // the save took place.
    ASSERT_EQ(trace("--settings --zephyls 4 --save", env).status, 0);
    l = lines(trace("--settings", env).out);
    EXPECT_EQ(l.size(), 1u + 4u + 25u);
    std::filesystem::remove_all(root);
}

// A save that is refused (a file made read-only, a lock another process holds) fails the run
// after the trace, with one line on stderr that names the file; the file is left as it was.
TEST(Trace, ARefusedSaveFailsTheRun) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zephyls-trace-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string root = pattern;
    const std::string file = root + "/zephyls/user.reg";
    const std::string text =
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Nimbrel\\ScreenSavers\\Zephyls]\n"
        "\"NUM_ZEPHYLS\"=dword:00000002\n";
    std::filesystem::create_directories(root + "/zephyls");
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "locked");
        // The first pass leaves a file without write permission, so it is removed rather than
        // opened again for writing.
        std::filesystem::remove(file);
        std::ofstream(file) << text;
        chmod(file.c_str(), readOnly ? 0444 : 0644);
        // The lock is on a file beside the store, not on the store itself. Both passes open it,
        // but only the second takes the lock.
        const int lock = open((root + "/zephyls/user.reg.lock").c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(lock, 0);
        if (!readOnly) {
            ASSERT_EQ(flock(lock, LOCK_EX), 0);
        }
        const TraceRun r = trace("--settings --zephyls 4 --save", "XDG_CONFIG_HOME='" + root + "'");
        // Closing the descriptor releases the lock, so it must come after trace() has returned,
        // when the tool has already tried to save.
        close(lock);
        EXPECT_EQ(r.status, 1);
        // The 4 from the command line shows in the output although it could not be stored: 1 + 4 +
        // 25 = 30 lines.
        EXPECT_EQ(lines(r.out).size(), 1u + 4u + 25u);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(file + ": "), std::string::npos) << r.err;
        std::ifstream in(file);
        std::stringstream now;
        now << in.rdbuf();
        EXPECT_EQ(now.str(), text);
    }
    std::filesystem::remove_all(root);
}

} // namespace

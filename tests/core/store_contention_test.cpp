// The store under real contention and real crashes: processes that save different values at the
// same time, a save killed after it wrote its temporary file and before the rename, and a save of
// several values traced call by call.
#include "platform/core/registry_store.h"
#include "platform/win32.h"
#include "tests/core/store_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>

#include <string>
#include <vector>

namespace {

const char* const sub = "Software\\Nimbrel\\ScreenSavers\\Zephyls";
const std::string others = "[HKEY_CURRENT_USER\\Software\\Other]\n\"keep\"=\"me\"\n";

class StoreContention : public StoreTest {
  protected:
    static HKEY open() {
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, sub, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
        return key;
    }
    static LSTATUS setDword(HKEY key, const std::string& name, DWORD value) {
        return RegSetValueExA(key, name.c_str(), 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&value), 4);
    }
    // The value as a fresh reader finds it in the file; -1 when it is not there.
    static long long stored(const std::string& name) {
        core::reg::releaseStore();
        HKEY key = open();
        DWORD value = 0;
        DWORD size = 4;
        const bool found =
            RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                             &size) == ERROR_SUCCESS;
        RegCloseKey(key);
        return found ? value : -1;
    }
};

// Each writer sets values of its own, one save (a key opened, two writes, the close) at a time: a
// value it changes again and again, and a new value every round, so every save re-reads a file
// that the others have just replaced. Any save that wrote over another's without reading it first
// loses that one's value.
TEST_F(StoreContention, SavesOfDifferentValuesByManyProcessesKeepEveryWritersValues) {
    // The writers queue for the lock; on a loaded machine one may wait longer than a save's
    // bounded wait, and a refused save is not what this test is about.
    core::reg::setLockWaitMs(60000);
    struct RestoreWait {
        ~RestoreWait() { core::reg::setLockWaitMs(-1); }
    } restoreWait;
    writeStore("REGEDIT4\n; by hand\n\n" + others);
    constexpr int writers = 6;
    constexpr int rounds = 40;
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(60);
            close(start[1]);
            char go = 0;
            // All start together: the pipe is closed once every writer is waiting on it.
            if (read(start[0], &go, 1) != 0) {
                _exit(2);
            }
            for (int r = 0; r < rounds; ++r) {
                const std::string mine = "W" + std::to_string(w);
                HKEY key = open();
                setDword(key, mine, static_cast<DWORD>(r));
                setDword(key, mine + "-" + std::to_string(r), static_cast<DWORD>(r));
                if (RegCloseKey(key) != ERROR_SUCCESS) {
                    _exit(1);
                }
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << pid;
    }

    int lost = 0;
    for (int w = 0; w < writers; ++w) {
        const std::string mine = "W" + std::to_string(w);
        EXPECT_EQ(stored(mine), rounds - 1) << mine;
        for (int r = 0; r < rounds; ++r) {
            lost += stored(mine + "-" + std::to_string(r)) == r ? 0 : 1;
        }
    }
    EXPECT_EQ(lost, 0) << "values lost of " << writers * rounds;
    const std::string text = readStoreText();
    EXPECT_NE(text.find("; by hand\n"), std::string::npos) << text;
    EXPECT_NE(text.find(others), std::string::npos) << text;
    EXPECT_EQ(names(), (std::set<std::string>{"user.reg", "user.reg.lock"}));
}

bool isRename(long number) {
    bool rename = false;
#ifdef SYS_rename
    rename = rename || number == SYS_rename;
#endif
#ifdef SYS_renameat
    rename = rename || number == SYS_renameat;
#endif
#ifdef SYS_renameat2
    rename = rename || number == SYS_renameat2;
#endif
    return rename;
}

bool isExclusiveLock(const __ptrace_syscall_info& info) {
    return info.entry.nr == SYS_flock && (info.entry.args[1] & LOCK_EX) != 0;
}

// Runs the traced child on until it enters a rename; false when it ends or fails first, with the
// last wait status in `ended`. Counts the exclusive flock calls it enters on the way, when asked
// to.
bool runToRename(pid_t child, int* locks = nullptr, int* ended = nullptr) {
    int deliver = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, child, nullptr, deliver) != 0) {
            return false;
        }
        int status = 0;
        const bool stopped = waitpid(child, &status, 0) == child && WIFSTOPPED(status);
        if (ended != nullptr) {
            *ended = status;
        }
        if (!stopped) {
            return false;
        }
        deliver = 0;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status); // a signal of its own, handed on
            continue;
        }
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0) {
            return false;
        }
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY) {
            continue;
        }
        if (isRename(static_cast<long>(info.entry.nr))) {
            return true;
        }
        if (locks != nullptr && isExclusiveLock(info)) {
            ++*locks;
        }
    }
}

// A save stopped by the kernel as it enters the rename that would publish its file, then killed:
// the file is as it was, the temporary file holds the whole new text, and the next save, which
// writes what the killed one meant to, removes it.
TEST_F(StoreContention, ATemporaryFileOfASaveKilledBeforeItsRenameGoesWithTheNextSave) {
    const std::string before = "REGEDIT4\n\n" + others + "\n[HKEY_CURRENT_USER\\" + sub +
                               "]\n\"DENSITY\"=dword:000000c8\n";
    writeStore(before);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            _exit(3);
        }
        raise(SIGSTOP);
        HKEY key = open();
        setDword(key, "DENSITY", 999);
        RegCloseKey(key);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!WIFSTOPPED(status)) {
        GTEST_SKIP() << "the child cannot be traced here";
    }
    ASSERT_EQ(ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL),
              0);
    const bool atRename = runToRename(child);
    const std::string temp = ".user.reg." + std::to_string(child) + ".tmp";
    const std::string written = [&] {
        std::ifstream in(folder() + "/" + temp, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(atRename) << "the save never reached its rename";
    EXPECT_EQ(names(), (std::set<std::string>{"user.reg", "user.reg.lock", temp}));
    EXPECT_NE(written.find("\"DENSITY\"=dword:000003e7"), std::string::npos) << written;
    EXPECT_EQ(readStoreText(), before);

    HKEY key = open();
    setDword(key, "DENSITY", 999);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(names(), (std::set<std::string>{"user.reg", "user.reg.lock"}));
    EXPECT_EQ(stored("DENSITY"), 999);
    EXPECT_NE(readStoreText().find(others), std::string::npos);
}

// A key kept open while another process saves: the next read through it finds the other's value,
// not the copy parsed when the key was opened.
TEST_F(StoreContention, AnOpenKeyReadsWhatAnotherProcessSavedMeanwhile) {
    writeStore("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + std::string(sub) +
               "]\n\"DENSITY\"=dword:00000001\n");
    HKEY key = open();
    const auto density = [&] {
        DWORD value = 0;
        DWORD size = 4;
        return RegQueryValueExA(key, "DENSITY", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                                &size) == ERROR_SUCCESS
                   ? static_cast<long long>(value)
                   : -1;
    };
    EXPECT_EQ(density(), 1);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        alarm(60);
        core::reg::releaseStore();
        HKEY own = open();
        setDword(own, "DENSITY", 2);
        _exit(RegCloseKey(own) == ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(density(), 2);
    RegCloseKey(key);
}

// A first run's save, as the saver makes it when it ends: the key created and four values written
// through it. Traced by the kernel, the save takes the lock once and stops at its only rename, and
// the file it is about to publish holds all four values; nothing was published before it.
TEST_F(StoreContention, AFirstSaveOfManyValuesIsOneLockAndOneRename) {
    std::filesystem::create_directories(folder());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            _exit(3);
        }
        raise(SIGSTOP);
        HKEY key = open();
        for (const char* name : {"NUM_ZEPHYLS", "VIEW_MODE", "NUM_CHASERS", "DENSITY"}) {
            setDword(key, name, 7);
        }
        _exit(RegCloseKey(key) == ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!WIFSTOPPED(status)) {
        GTEST_SKIP() << "the child cannot be traced here";
    }
    ASSERT_EQ(ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL),
              0);
    int locks = 0;
    ASSERT_TRUE(runToRename(child, &locks)) << "the save never reached its rename";
    EXPECT_EQ(locks, 1);
    EXPECT_FALSE(std::filesystem::exists(file())) << "a part of the save was published first";
    const std::string temp = folder() + "/.user.reg." + std::to_string(child) + ".tmp";
    const std::string written = [&] {
        std::ifstream in(temp, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }();
    for (const char* name : {"NUM_ZEPHYLS", "VIEW_MODE", "NUM_CHASERS", "DENSITY"}) {
        EXPECT_NE(written.find("\"" + std::string(name) + "\"=dword:00000007"), std::string::npos)
            << name << " in " << written;
    }
    int more = 0;
    const bool renamedAgain = runToRename(child, &more, &status);
    if (renamedAgain) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_FALSE(renamedAgain) << "a second rename";
    EXPECT_EQ(more, 0) << "a second lock";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(stored("DENSITY"), 7);
}

} // namespace

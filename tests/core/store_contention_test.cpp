// The store under real contention and real crashes: processes that save different values at the
// same time, and a save killed after it wrote its temporary file and before the rename.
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

// Each writer sets values of its own, one save at a time: a value it changes again and again, and
// a new value every round, so every save re-reads a file that the others have just replaced. Any
// save that wrote over another's without reading it first loses that one's value.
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
            HKEY key = open();
            for (int r = 0; r < rounds; ++r) {
                const std::string mine = "W" + std::to_string(w);
                if (setDword(key, mine, static_cast<DWORD>(r)) != ERROR_SUCCESS ||
                    setDword(key, mine + "-" + std::to_string(r), static_cast<DWORD>(r)) !=
                        ERROR_SUCCESS) {
                    _exit(1);
                }
            }
            RegCloseKey(key);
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

// Another process holds the lock for a second, and replaces the file every 50 ms meanwhile, as a
// process saving again and again does: a save that waits for the lock at most 200 ms without a
// save landing waits for all of it, and then keeps the other's last value beside its own.
TEST_F(StoreContention, AWaitForTheLockLastsWhileSavesKeepLanding) {
    writeStore("REGEDIT4\n\n" + others);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        alarm(60);
        const int lock = ::open((folder() + "/user.reg.lock").c_str(), O_RDWR | O_CREAT, 0600);
        if (lock < 0 || flock(lock, LOCK_EX) != 0 || write(ready[1], "x", 1) != 1) {
            _exit(1);
        }
        for (int i = 1; i <= 20; ++i) {
            usleep(50000);
            const std::string temp = folder() + "/held.tmp";
            char held[16];
            std::snprintf(held, sizeof held, "%08x", i);
            std::ofstream(temp) << "REGEDIT4\n\n" + others + "\n[HKEY_CURRENT_USER\\" + sub +
                                       "]\n\"HELD\"=dword:" + held + "\n";
            if (rename(temp.c_str(), file().c_str()) != 0) {
                _exit(2);
            }
        }
        _exit(0); // the lock goes with the process
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    core::reg::setLockWaitMs(200);
    HKEY key = open();
    const LSTATUS saved = setDword(key, "DENSITY", 7);
    RegCloseKey(key);
    core::reg::setLockWaitMs(-1);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(saved, ERROR_SUCCESS);
    EXPECT_EQ(stored("DENSITY"), 7);
    EXPECT_EQ(stored("HELD"), 20) << "the holder's last file was read under the lock";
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

// Runs the traced child on until it enters a rename; false when it ends or fails first.
bool runToRename(pid_t child) {
    int deliver = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, child, nullptr, deliver) != 0) {
            return false;
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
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
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY && isRename(static_cast<long>(info.entry.nr))) {
            return true;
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
    EXPECT_EQ(setDword(key, "DENSITY", 999), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(names(), (std::set<std::string>{"user.reg", "user.reg.lock"}));
    EXPECT_EQ(stored("DENSITY"), 999);
    EXPECT_NE(readStoreText().find(others), std::string::npos);
}

} // namespace

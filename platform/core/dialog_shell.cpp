// ShellExecuteA: the verb "open" hands the target to the desktop's opener, xdg-open, started with
// an argument vector and never through a shell. Win32 says nothing when a target cannot be
// opened; here the opener may simply not be installed, which one line on stderr tells the user.
#include "platform/notice/notice.h"
#include "platform/win32.h"

#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace core {
namespace {

// ShellExecuteA reports success with a value above 32.
constexpr uintptr_t shellStarted = 42;
constexpr uintptr_t shellFileNotFound = 2;
constexpr uintptr_t shellNoAssociation = 31;

std::vector<pid_t>& children() {
    static std::vector<pid_t> pids;
    return pids;
}

} // namespace

// Collects the openers that have finished, so none stays behind as a zombie.
void reapShellChildren() {
    std::erase_if(children(), [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

} // namespace core

HINSTANCE ShellExecuteA(HWND /*hwnd*/, LPCSTR operation, LPCSTR file, LPCSTR /*parameters*/,
                        LPCSTR /*directory*/, INT /*showCmd*/) {
    core::reapShellChildren();
    if (operation != nullptr && strcasecmp(operation, "open") != 0) {
        return reinterpret_cast<HINSTANCE>(core::shellNoAssociation);
    }
    if (file == nullptr || file[0] == '\0') {
        return reinterpret_cast<HINSTANCE>(core::shellFileNotFound);
    }
    char opener[] = "xdg-open";
    std::string target = file;
    char* argv[] = {opener, target.data(), nullptr};
    pid_t pid = 0;
    if (const int error = posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ); error != 0) {
        notice::say("cannot open %s: xdg-open: %s%s", file, std::strerror(error),
                    error == ENOENT ? " (it comes with xdg-utils)" : "");
        return reinterpret_cast<HINSTANCE>(core::shellFileNotFound);
    }
    core::children().push_back(pid);
    return reinterpret_cast<HINSTANCE>(core::shellStarted);
}

// Top-level windows of other processes on the same compositor, for FindWindowA and IsWindow.
//
// Wayland shows a client no other client's windows, so each process of ours lists its own: every
// top-level window has a file in the user's runtime folder, holding the compositor's name, the
// window's class and its title, and locked (flock) while the window lives. A process that ended,
// however it ended, holds no lock; its files are stale and the next search removes them. The
// runtime folder is the user's own (mode 0700), so only the user's processes are seen, as one
// desktop's windows are on Windows.
// Lacks: windows of clients that are not ours, and any without a compositor name (a client handed
// its connection in WAYLAND_SOCKET): Wayland has no list of them.
#include "platform/wayland/wayland_internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <strings.h>

namespace wl {
namespace {

// Ids of other processes' windows; below the core's own tagged handles, above ours.
constexpr core::NativeId firstPeerId = 0x10000000;

struct Peers {
    std::map<core::NativeId, int> published;          // our window -> its locked file
    std::map<core::NativeId, std::string> foreign;    // another's window -> its file's name
    std::map<std::string, core::NativeId> foreignIds; // and back
    core::NativeId nextForeign = firstPeerId;
};

Peers& peers() {
    static Peers p;
    return p;
}

std::string folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && runtime[0] != '\0' ? std::string(runtime) + "/zephyls-windows"
                                                    : std::string();
}

// The compositor's name as libwayland takes it: WAYLAND_DISPLAY, "wayland-0" when unset.
std::string compositorName() {
    if (const char* socket = std::getenv("WAYLAND_SOCKET"); socket != nullptr) {
        return "";
    }
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name != nullptr && name[0] != '\0' ? name : "wayland-0";
}

std::string fileName(pid_t pid, core::NativeId id) {
    return std::to_string(pid) + "." + std::to_string(id);
}

// True while the process that made the file still holds it; a stale file is removed.
bool held(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    // Removed only while the name is still this file, not one a new process just put there.
    struct stat opened = {};
    struct stat named = {};
    if (!locked && fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
        opened.st_ino == named.st_ino) {
        ::unlink(path.c_str());
    }
    ::close(fd);
    return locked;
}

} // namespace

void publishWindow(core::NativeId id, const std::string& className, const std::string& title) {
    const std::string dir = folder();
    const std::string display = compositorName();
    if (dir.empty() || display.empty()) {
        return;
    }
    ::mkdir(dir.c_str(), 0700);
    // Written and locked under a name of its own, then renamed into place: a file of the final
    // name is always complete, and locked while its window lives.
    const std::string path = dir + "/" + fileName(getpid(), id);
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const std::string text = display + "\n" + className + "\n" + title + "\n";
    if (flock(fd, LOCK_EX) != 0 || ::write(fd, text.data(), text.size()) < 0 ||
        ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        ::close(fd);
        return;
    }
    Peers& p = peers();
    if (auto it = p.published.find(id); it != p.published.end()) {
        ::close(it->second);
    }
    p.published[id] = fd;
}

void withdrawWindow(core::NativeId id) {
    Peers& p = peers();
    auto it = p.published.find(id);
    if (it == p.published.end()) {
        return;
    }
    ::unlink((folder() + "/" + fileName(getpid(), id)).c_str());
    ::close(it->second);
    p.published.erase(it);
}

core::NativeId findPeerWindow(const char* className, const char* title) {
    const std::string dir = folder();
    const std::string display = compositorName();
    if (dir.empty() || display.empty()) {
        return 0;
    }
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        return 0;
    }
    const std::string ownPrefix = std::to_string(getpid()) + ".";
    core::NativeId found = 0;
    while (dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name[0] == '.' || name.rfind(ownPrefix, 0) == 0 ||
            name.find(".new") != std::string::npos) {
            continue;
        }
        std::ifstream in(dir + "/" + name);
        std::string itsDisplay;
        std::string itsClass;
        std::string itsTitle;
        if (!std::getline(in, itsDisplay) || !std::getline(in, itsClass) ||
            !std::getline(in, itsTitle) || itsDisplay != display ||
            (className != nullptr && strcasecmp(itsClass.c_str(), className) != 0) ||
            (title != nullptr && strcasecmp(itsTitle.c_str(), title) != 0) ||
            !held(dir + "/" + name)) {
            continue;
        }
        Peers& p = peers();
        auto known = p.foreignIds.find(name);
        if (known == p.foreignIds.end()) {
            known = p.foreignIds.emplace(name, p.nextForeign++).first;
            p.foreign[known->second] = name;
        }
        found = known->second;
        break;
    }
    ::closedir(d);
    return found;
}

bool peerWindowExists(core::NativeId id) {
    const Peers& p = peers();
    auto it = p.foreign.find(id);
    return it != p.foreign.end() && held(folder() + "/" + it->second);
}

} // namespace wl

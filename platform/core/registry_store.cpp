#include "platform/core/registry_store.h"

#include "platform/core/window_internal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core::reg {

namespace {

// As many symlinks as the kernel follows in one path.
constexpr int maxLinks = 40;

// How long a save waits for another process's lock before it gives up.
constexpr int defaultLockWaitMs = 1500;
int lockWaitMs = defaultLockWaitMs;

std::string storeFile(const std::string& folder) {
    return folder + "/user.reg";
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

std::string homeFolder() {
    // A relative HOME would put the store wherever the process happens to start; it is ignored,
    // as the XDG rules ignore a relative XDG_CONFIG_HOME.
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    const passwd* pw = getpwuid(getuid());
    return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

// Why a save was refused, for its line on stderr; empty while nothing failed.
using Reason = std::string;

Reason systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Whether this process owns a file or folder. A save writes only into folders and through links
// that the process's own user owns: root run with a user's HOME must not let that user choose,
// with a planted link, which file root replaces.
bool ours(const struct stat& st) {
    return st.st_uid == geteuid();
}

bool ownedFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ours(st);
}

// Creates the folder and its missing parents, each with mode 0700, each only inside a folder of
// this user's own.
Reason makeFolders(const std::string& folder) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        struct stat st {};
        if (stat(part.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                return systemError(part.c_str());
            }
            if (!ownedFolder(folderOf(part))) {
                return folderOf(part) + " belongs to another user";
            }
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                return systemError(part.c_str());
            }
        } else if (!S_ISDIR(st.st_mode)) {
            return part + " is not a folder";
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    return {};
}

enum class FileState {
    Missing,      // no such file
    Read,         // the whole text was read
    Oversized,    // larger than a store can be
    Inaccessible, // exists but cannot be opened or read, or is not a regular file
};

// Reads the whole file. It is opened without blocking and read only when it is a regular file, so
// a FIFO or a device at the path never holds the caller up.
FileState readFile(const std::string& path, std::string& text, struct stat* info = nullptr) {
    Fd f(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (f.fd < 0) {
        return errno == ENOENT ? FileState::Missing : FileState::Inaccessible;
    }
    struct stat st {};
    if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return FileState::Inaccessible;
    }
    if (info != nullptr) {
        *info = st;
    }
    if (st.st_size > static_cast<off_t>(maxStoreBytes)) {
        return FileState::Oversized;
    }
    text.clear();
    text.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t n = read(f.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return FileState::Inaccessible;
        }
        if (n == 0) {
            return FileState::Read;
        }
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > maxStoreBytes) {
            return FileState::Oversized;
        }
    }
}

// The file that a store path names, with its symlinks followed (a relative one from its own
// folder), as the kernel follows them: at most maxLinks. It need not exist yet. Every link on the
// way must be this user's own.
Reason resolveLinks(std::string path, std::string& file) {
    for (int followed = 0;; ++followed) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            file = path;
            return {};
        }
        if (followed == maxLinks) {
            return "too many symbolic links";
        }
        if (!ours(st)) {
            return "the link " + path + " belongs to another user";
        }
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<size_t>(n) == sizeof target) {
            return "the link " + path + " cannot be read";
        }
        std::string next(target, static_cast<size_t>(n));
        path = next.front() == '/' ? next : folderOf(path) + "/" + next;
    }
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Copies a file to a new name that must not exist yet.
bool copyFile(const std::string& from, const std::string& to) {
    std::string content;
    if (readFile(from, content) != FileState::Read) {
        return false;
    }
    Fd f(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (f.fd < 0) {
        return false;
    }
    if (!writeAll(f.fd, content) || fsync(f.fd) != 0) {
        unlink(to.c_str());
        return false;
    }
    return true;
}

// Keeps an unparseable store under a new name, as a hard link where the file system has them, so
// the file's name never goes missing while the new file is put in its place. `kept` is the name.
bool keepUnreadable(const std::string& file, std::string& kept) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = file + ".unreadable-" + stamp;
    for (int n = 0; n < 100; ++n) {
        kept = n == 0 ? base : base + "-" + std::to_string(n);
        if (link(file.c_str(), kept.c_str()) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            return copyFile(file, kept);
        }
    }
    return false;
}

std::string tempName(const std::string& file, pid_t pid) {
    return folderOf(file) + "/." + nameOf(file) + "." + std::to_string(pid) + ".tmp";
}

// Removes the temporary files that saves of processes which no longer exist left beside the file
// (killed between creating one and renaming it).
void removeStaleTemps(const std::string& file) {
    DIR* dir = opendir(folderOf(file).c_str());
    if (dir == nullptr) {
        return;
    }
    const std::string prefix = "." + nameOf(file) + ".";
    constexpr std::string_view suffix = ".tmp";
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() + suffix.size() ||
            name.substr(0, prefix.size()) != prefix ||
            name.substr(name.size() - suffix.size()) != suffix) {
            continue;
        }
        const std::string_view digits =
            name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::stol(std::string(digits)));
        if (pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH) {
            unlinkat(dirfd(dir), entry->d_name, 0);
        }
    }
    closedir(dir);
}

// Writes and flushes the temporary file with the given mode; false (and no file) on failure.
bool writeTemp(const std::string& temp, const std::string& text, mode_t mode) {
    Fd f(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (f.fd < 0) {
        return false;
    }
    if (fchmod(f.fd, mode) != 0 || !writeAll(f.fd, text) || fsync(f.fd) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        errno = error;
        return false;
    }
    return true;
}

// The lock file, opened without blocking and never through a link; read-only when it cannot be
// written, since flock needs only a descriptor.
int openLock(const std::string& path) {
    constexpr int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | flags, 0600);
    return fd >= 0 || errno == ELOOP ? fd : open(path.c_str(), O_RDONLY | flags);
}

// Set when a wait for the lock ran out: later saves only try it until one gets it, so a process
// whose lock another holds waits one lockWaitMs in all, not one per save.
bool lockStuck = false;

// Takes the store's lock, waiting lockWaitMs at most for another process to let it go. A
// termination signal during the wait ends the process; once one has arrived, the lock is only
// tried.
bool lockStore(int fd) {
    core::setSignalsEndProcess(true);
    bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lockWaitMs);
    while (!locked && !lockStuck && !core::terminationRequested() &&
           std::chrono::steady_clock::now() < deadline) {
        usleep(2000);
        locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    }
    core::setSignalsEndProcess(false);
    lockStuck = !locked;
    return locked;
}

// Tells a refused save on stderr, with the file and the reason; a reason told already is not told
// again, so that a program that saves again and again into a store it cannot write says so once.
// The program sees the Win32 failure only.
LSTATUS refuse(const std::string& path, const Reason& reason) {
    static std::string told;
    const std::string line = "zephyls: settings not saved to " + path + ": " + reason + "\n";
    if (line != told) {
        std::fputs(line.c_str(), stderr);
        told = line;
    }
    return ERROR_ACCESS_DENIED;
}

// What the last call read or wrote, kept while keys are open so that calls on an unchanged file
// do not parse it again: after a read the file's bytes and their model, after a save the document
// (whose text is the file's bytes); the model is made when a read needs it.
struct Cache {
    bool valid = false;
    bool haveDoc = false;
    std::string text;
    Document doc;
    std::shared_ptr<const Model> model;

    bool holds(const std::string& bytes) const {
        return valid && (haveDoc ? doc.text : text) == bytes;
    }
};

Cache cache;

bool isUtf16(const std::string& text) {
    return text.compare(0, 2, "\xFF\xFE") == 0;
}

// A document can be kept when its text is the file's bytes.
bool cacheable(const Document& doc, bool utf16) {
    return doc.readable && !doc.text.empty() && !utf16;
}

// The document of a file's text for an edit: the kept one when the text is unchanged (the cache
// then gives it up), a new parse otherwise. `cacheableDoc` tells whether it may be kept again.
Document documentOf(const std::string& text, bool& cacheableDoc) {
    if (cache.holds(text) && cache.haveDoc) {
        Document doc = std::move(cache.doc);
        cache = Cache{};
        cacheableDoc = true;
        return doc;
    }
    cache = Cache{};
    const bool utf16 = isUtf16(text);
    Document doc = parseDocument(text);
    cacheableDoc = cacheable(doc, utf16);
    return doc;
}

void keep(Document doc) {
    cache = Cache{};
    cache.valid = true;
    cache.haveDoc = true;
    cache.doc = std::move(doc);
}

} // namespace

std::string storeFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string config;
    if (xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else {
        const std::string home = homeFolder();
        if (home.empty()) {
            return {};
        }
        config = home + "/.config";
    }
    return config + "/zephyls";
}

std::shared_ptr<const Model> readStore() {
    const std::string folder = storeFolder();
    std::string text;
    const bool read = !folder.empty() && readFile(storeFile(folder), text) == FileState::Read;
    if (!read || hasOverrides() || hasPending()) {
        Document doc = read ? parseDocument(std::move(text)) : Document{};
        if (!doc.readable && hasPending()) {
            doc = Document{}; // as the save that replaces the unreadable file will write it
        }
        applyPending(doc);
        applyOverrides(doc);
        return std::make_shared<const Model>(doc);
    }
    if (!cache.holds(text)) {
        cache = Cache{};
        cache.model = std::make_shared<const Model>(Model::parse(text));
        cache.valid = true;
        cache.text = std::move(text);
    } else if (!cache.model) {
        cache.model = std::make_shared<const Model>(cache.doc);
    }
    return cache.model;
}

namespace {

// True when the edit leaves the file's bytes as they are; the file is then not touched, and no
// lock is taken: a saver that ends stores every setting again, and neither a wait for another
// process nor a temporary file, a flush and a rename for each would slow its exit.
bool editChangesNothing(const std::string& path, const std::function<bool(Document&)>& edit) {
    std::string text;
    if (readFile(path, text) != FileState::Read) {
        return false;
    }
    bool keepIt = false;
    Document doc = documentOf(text, keepIt);
    if (!doc.readable || (edit(doc) && serializeDocument(doc) != text)) {
        return false;
    }
    if (keepIt) {
        keep(std::move(doc));
    }
    return true;
}

} // namespace

LSTATUS updateStore(const std::function<bool(Document&)>& edit) {
    const std::string folder = storeFolder();
    if (folder.empty()) {
        return refuse("user.reg", "no home folder");
    }
    const std::string path = storeFile(folder);
    if (editChangesNothing(path, edit)) {
        return ERROR_SUCCESS;
    }
    if (const Reason why = makeFolders(folder); !why.empty()) {
        return refuse(path, why);
    }
    if (!ownedFolder(folder)) {
        return refuse(path, "the folder belongs to another user");
    }
    Fd lock(openLock(folder + "/user.reg.lock"));
    if (lock.fd < 0) {
        return refuse(path, systemError("user.reg.lock"));
    }
    if (!lockStore(lock.fd)) {
        return refuse(path, "another process holds user.reg.lock");
    }
    std::string file;
    if (const Reason why = resolveLinks(path, file); !why.empty()) {
        return refuse(path, why);
    }
    if (!ownedFolder(folderOf(file))) {
        return refuse(file, "the folder belongs to another user");
    }
    std::string text;
    struct stat st {};
    const FileState state = readFile(file, text, &st);
    if (state == FileState::Inaccessible) {
        return refuse(file, "the file cannot be read or is no regular file");
    }
    // A file that its user may not write (made read-only, say) is not replaced, as a key without
    // write access is not written. Its owner goes by the mode's bits, root too, whom access()
    // lets write anything.
    if (state != FileState::Missing &&
        (ours(st) ? (st.st_mode & S_IWUSR) == 0 : access(file.c_str(), W_OK) != 0)) {
        return refuse(file, "the file is read-only");
    }
    bool keepIt = false;
    Document doc = state == FileState::Read ? documentOf(text, keepIt) : Document{};
    const bool unparseable = state == FileState::Oversized || !doc.readable;
    if (unparseable) {
        doc = Document{};
        keepIt = false;
    }
    if (!edit(doc)) {
        if (keepIt) {
            keep(std::move(doc));
        }
        return ERROR_SUCCESS;
    }
    const std::string out = serializeDocument(doc);
    if (out.size() > maxStoreBytes) {
        return refuse(file,
                      "the file would grow past " + std::to_string(maxStoreBytes >> 20) + " MiB");
    }
    removeStaleTemps(file);
    // Another process may have saved the same bytes since the look without the lock.
    if (state == FileState::Read && !unparseable && out == text) {
        if (keepIt) {
            keep(std::move(doc));
        }
        return ERROR_SUCCESS;
    }
    const std::string temp = tempName(file, getpid());
    const mode_t mode = state == FileState::Missing ? 0600 : st.st_mode & 0777;
    if (!writeTemp(temp, out, mode)) {
        return refuse(file, systemError("the temporary file"));
    }
    // The copy of an unparseable file is made only for a save that is about to replace it.
    std::string kept;
    if (unparseable && !keepUnreadable(file, kept)) {
        const Reason why = systemError("the copy of the unreadable file");
        unlink(temp.c_str());
        return refuse(file, why);
    }
    if (rename(temp.c_str(), file.c_str()) != 0) {
        const Reason why = systemError("rename");
        unlink(temp.c_str());
        if (!kept.empty()) {
            unlink(kept.c_str());
        }
        return refuse(file, why);
    }
    Fd dir(open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) {
        fsync(dir.fd);
    }
    if (cacheable(doc, false)) {
        keep(std::move(doc));
    }
    return ERROR_SUCCESS;
}

void setLockWaitMs(int ms) {
    lockWaitMs = ms < 0 ? defaultLockWaitMs : ms;
}

void releaseStore() {
    cache = Cache{};
}

} // namespace core::reg

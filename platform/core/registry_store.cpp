#include "platform/core/registry_store.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core::reg {

namespace {

// Larger files are not a settings store anyone wrote; they are treated as unreadable.
constexpr off_t maxStoreBytes = 16 << 20;

std::string storeFile(const std::string& folder) {
    return folder + "/user.reg";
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
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return home;
    }
    const passwd* pw = getpwuid(getuid());
    return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

// Creates the folder and its missing parents, each with mode 0700.
bool makeFolders(const std::string& folder) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        struct stat st {};
        if (mkdir(part.c_str(), 0700) != 0 &&
            (stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    return true;
}

// Reads the whole file. Returns false when it does not exist or cannot be read; `oversized` is set
// for a file too large to be a store.
bool readFile(const std::string& path, std::string& text, bool& oversized) {
    oversized = false;
    Fd f(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    if (st.st_size > maxStoreBytes) {
        oversized = true;
        return true;
    }
    text.clear();
    char buffer[8192];
    while (true) {
        const ssize_t n = read(f.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > static_cast<size_t>(maxStoreBytes)) {
            oversized = true;
            return true;
        }
    }
}

Document loadDocument(const std::string& folder, bool& exists) {
    std::string text;
    bool oversized = false;
    exists = readFile(storeFile(folder), text, oversized);
    if (oversized) {
        Document junk;
        junk.readable = false;
        return junk;
    }
    return exists ? parseDocument(text) : Document{};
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
    bool oversized = false;
    if (!readFile(from, content, oversized) || oversized) {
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

// Keeps an unreadable store under a new name, as a hard link where the file system has them, so
// the name user.reg never goes missing while the new file is put in its place.
bool keepUnreadable(const std::string& folder) {
    const std::string file = storeFile(folder);
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = file + ".unreadable-" + stamp;
    for (int n = 0; n < 100; ++n) {
        const std::string name = n == 0 ? base : base + "-" + std::to_string(n);
        if (link(file.c_str(), name.c_str()) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            return copyFile(file, name);
        }
    }
    return false;
}

bool replaceFile(const std::string& folder, const std::string& text) {
    const std::string temp = folder + "/.user.reg." + std::to_string(getpid()) + ".tmp";
    {
        Fd f(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (f.fd < 0) {
            return false;
        }
        if (!writeAll(f.fd, text) || fsync(f.fd) != 0) {
            unlink(temp.c_str());
            return false;
        }
    }
    if (rename(temp.c_str(), storeFile(folder).c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) {
        fsync(dir.fd);
    }
    return true;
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

Document readStore() {
    const std::string folder = storeFolder();
    if (folder.empty()) {
        Document doc;
        applyOverrides(doc);
        return doc;
    }
    bool exists = false;
    Document doc = loadDocument(folder, exists);
    applyOverrides(doc);
    return doc;
}

LSTATUS updateStore(const std::function<bool(Document&)>& edit) {
    const std::string folder = storeFolder();
    if (folder.empty() || !makeFolders(folder)) {
        return ERROR_ACCESS_DENIED;
    }
    Fd lock(open((folder + "/user.reg.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.fd < 0) {
        return ERROR_ACCESS_DENIED;
    }
    while (flock(lock.fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return ERROR_ACCESS_DENIED;
        }
    }
    bool exists = false;
    Document doc = loadDocument(folder, exists);
    const bool unreadable = !doc.readable;
    if (unreadable) {
        doc = Document{};
    }
    if (!edit(doc)) {
        return ERROR_SUCCESS;
    }
    if (unreadable && exists && !keepUnreadable(folder)) {
        return ERROR_ACCESS_DENIED;
    }
    return replaceFile(folder, serializeDocument(doc)) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

} // namespace core::reg

/*
 * Finds or creates the account that tests use for programs which refuse root, and builds the
 * command prefix that switches to it. An empty asUser is the signal shared by the methods: own
 * then changes nothing and command returns argv as it came.
 */
#include "tests/support/ordinary_user.h"

#include "tests/support/process.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>

namespace testsupport {
namespace {

constexpr const char* userName = "zephyls-e2e";

} // namespace

void OrdinaryUser::own(const std::string& path) const {
    if (asUser.empty()) {
        return;
    }
    std::error_code ignored;
    if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
            // lchown changes a symbolic link itself, not the file it points to, so nothing outside
            // the folder changes owner through a link.
            lchown(entry.path().c_str(), uid, gid);
        }
    }
    lchown(path.c_str(), uid, gid);
}

std::vector<std::string> OrdinaryUser::command(const std::vector<std::string>& argv) const {
    std::vector<std::string> full = asUser;
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

OrdinaryUser ordinaryUser() {
    OrdinaryUser user;
    user.uid = getuid();
    user.gid = getgid();
    if (user.uid != 0) {
        return user;
    }
    if (getpwnam(userName) == nullptr) {
        // Another test process may be adding the user at the same moment.
        Process add;
        if (add.start({"useradd", "--create-home", "--shell", "/bin/sh", userName})) {
            add.waitExit(10000);
        }
    }
    // This second lookup decides, not useradd's exit code: if another process added the user
    // first, useradd fails but the entry is there.
    const passwd* entry = getpwnam(userName);
    if (entry == nullptr) {
        user.problem = "cannot create an ordinary user to run it as";
        return user;
    }
    user.uid = entry->pw_uid;
    user.gid = entry->pw_gid;
    // The closing "--" ends setpriv's own options, so options in the appended argv reach the
    // program.
    user.asUser = {"setpriv", "--reuid=" + std::to_string(entry->pw_uid),
                   "--regid=" + std::to_string(entry->pw_gid), "--init-groups", "--"};
    return user;
}

} // namespace testsupport

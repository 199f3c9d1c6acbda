// An ordinary user for the programs that refuse to run as root (the XScreenSaver daemon, sway).
// CI runs the tests as root: the user is made once, and the programs are started through setpriv
// as that user. A test that does not run as root starts them as itself.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

struct OrdinaryUser {
    // Empty when the user is at hand; else why not, for the test's skip message.
    std::string problem;
    // What runs a program as the user ("setpriv ... --"); empty when the test is not root.
    std::vector<std::string> asUser;
    uid_t uid = 0;
    gid_t gid = 0;

    // Gives a file or folder, with everything inside it, to the user (when the test is root).
    void own(const std::string& path) const;
    // argv run as the user.
    std::vector<std::string> command(const std::vector<std::string>& argv) const;
};

// The user "zephyls-e2e", made when the test is root and it does not exist yet.
OrdinaryUser ordinaryUser();

} // namespace testsupport

// A private store folder per test: XDG_CONFIG_HOME points at a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class StoreTest : public ::testing::Test {
  protected:
    static constexpr uid_t nobody = 65534;

    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zephyls-store-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    }
    void TearDown() override {
        std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string folder() const { return root + "/zephyls"; }
    std::string file() const { return folder() + "/user.reg"; }

    void writeStore(const std::string& text) const {
        std::filesystem::create_directories(folder());
        std::ofstream(file(), std::ios::binary) << text;
    }
    std::string readStoreText() const {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The names in the store folder.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(folder())) {
            out.insert(entry.path().filename().string());
        }
        return out;
    }
    // Gives the store folder to the user that a child which gives up root becomes (saves write
    // only into folders of their own user).
    void openFolderToAll() const {
        std::filesystem::create_directories(folder());
        chmod(root.c_str(), 0755);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(folder().c_str(), nobody, nobody), 0);
        }
    }
    // Runs `body` in a child process and gives its exit status (128 + the signal when one ended
    // it). With `unprivileged`, a child of root becomes nobody first, since permissions do not
    // bind root. A child that hangs is ended after 20 seconds.
    static int inChild(const std::function<int()>& body, bool unprivileged = false) {
        const pid_t child = fork();
        if (child == 0) {
            alarm(20);
            if (unprivileged && geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) {
                _exit(100);
            }
            _exit(body());
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child) {
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    static int mode(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    }

    std::string root;
};

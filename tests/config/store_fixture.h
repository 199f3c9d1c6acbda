// A private store folder per test: XDG_CONFIG_HOME points at a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

// Tests plant and inspect the store file as raw bytes through writeStore and readStoreText, with
// no registry call in between. The environment variable is set before the test body runs, and the
// paths are all built from root.
class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string and then holds the real path.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zephyls-store-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    }
    void TearDown() override {
        // Gives the owner full rights on root again before the removal, because entries of a
        // folder without write permission can't be deleted.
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
    // Masks off the file type, so a regular file of 0100600 gives 0600; a path that can't be
    // examined gives -1.
    static int mode(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    }

    std::string root;
};

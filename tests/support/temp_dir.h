// Files of one test run: a fresh temporary directory, and reading a whole file.
#pragma once

#include <string>

namespace testsupport {

// A fresh temporary directory, removed with its contents by the destructor.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The file's contents; empty when it cannot be read.
std::string readFile(const std::string& path);

} // namespace testsupport

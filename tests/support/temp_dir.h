// A fresh temporary directory for one test, removed with everything in it
// when the object goes out of scope (kept when KEEP_TEST_DIRS is set).
#pragma once

#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Copies a file (e.g. a fixture) to `dest`, making it writable.
void copy_file(const std::string& src, const std::string& dest);
// Copies a folder's files and folders into another (made when missing).
void copy_tree(const std::string& from, const std::string& to);
// Creates the directory and its parents.
void make_dirs(const std::string& path);
// Whole file contents.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);

}  // namespace testsupport

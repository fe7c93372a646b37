#include "support/temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/file.h"

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() : path_(platform::create_private_directory("xbtest-")) {}

TempDir::~TempDir() {
  if (std::getenv("KEEP_TEST_DIRS") != nullptr) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {

// Copies one file. On Windows a test program that has a shared fixture open
// exclusively lets no other process read it meanwhile: the copy is tried
// again for a while before the failure counts.
void copy_one(const fs::path& src, const fs::path& dest) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    try {
      fs::copy_file(src, dest);
      return;
    } catch (const fs::filesystem_error&) {
      if (std::chrono::steady_clock::now() >= until) throw;
      std::error_code ec;
      fs::remove(dest, ec);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

}  // namespace

void copy_file(const std::string& src, const std::string& dest) {
  // Removed first: the MinGW library takes any two files for one when asked
  // to overwrite (its file identities are all zero).
  fs::remove(dest);
  copy_one(src, dest);
  fs::permissions(dest, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
}

void copy_tree(const std::string& from, const std::string& to) {
  // Entry by entry: std::filesystem::copy of a whole tree takes two folders
  // for one file where the C library gives no inode numbers (MinGW).
  fs::create_directories(to);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(from)) {
    const fs::path target = fs::path(to) / e.path().lexically_relative(from);
    if (e.is_directory()) {
      fs::create_directories(target);
    } else {
      copy_one(e.path(), target);
    }
  }
}

void make_dirs(const std::string& path) { fs::create_directories(path); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << contents;
}

}  // namespace testsupport

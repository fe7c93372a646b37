#include "support/temp_dir.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/process.h"

namespace fs = std::filesystem;

namespace testsupport {

std::string unique_temp_path(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  static const unsigned salt = std::random_device{}();
  const std::string name = prefix + "-" + std::to_string(platform::current_process_id()) + "-" +
                           std::to_string(salt % 100000) + "-" + std::to_string(++counter);
  return (fs::temp_directory_path() / name).string();
}

TempDir::TempDir() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = unique_temp_path("xbtest");
    if (fs::create_directory(path)) {
      path_ = path;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  if (std::getenv("KEEP_TEST_DIRS") != nullptr) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void copy_file(const std::string& src, const std::string& dest) {
  // Removed first: the MinGW library takes any two files for one when asked
  // to overwrite (its file identities are all zero).
  fs::remove(dest);
  fs::copy_file(src, dest);
  fs::permissions(dest, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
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

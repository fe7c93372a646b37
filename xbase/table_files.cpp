// Mapping table path texts to their .dbf/.fpt/.cdx files, and the private
// folder of "mem:" tables.
#include "xbase/table_files.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/file.h"
#include "platform/paths.h"

namespace xbase {

namespace {

// Turns a table's path text into the native paths of its files along one of two routes. A text
// with the "mem:" prefix, in any letter case, lands in a temporary folder that a single static
// object creates on first use and removes when it is destroyed. Any other text goes through the
// platform's path mapping. The display text keeps the caller's spelling on both routes.
constexpr std::string_view kMemPrefix = "mem:";

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

// The private folder of "mem:" tables, created at first use.
class MemFolder {
 public:
  ~MemFolder() {
    if (!path_.empty()) platform::remove_directory_tree(path_);
  }
  const std::string& path() {
    if (path_.empty()) path_ = platform::create_private_directory("xbase-mem-");
    return path_;
  }

 private:
  std::string path_;
};

MemFolder& mem_folder() {
  static MemFolder folder;
  return folder;
}

// Position of the extension's dot in the last component, npos when none.
std::size_t extension_dot(std::string_view s) {
  // A dot before the last separator belongs to a folder: "v1.2/cust" has no extension, so it later
  // gets ".dbf".
  const std::size_t slash = s.find_last_of("\\/:");
  const std::size_t dot = s.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string_view::npos;
  return dot;
}

}  // namespace

bool is_mem_table(std::string_view path) {
  // The bare prefix names no table, so at least one character must follow it.
  return path.size() > kMemPrefix.size() && lower(path.substr(0, kMemPrefix.size())) == kMemPrefix;
}

Table::Files resolve_table_files(std::string_view path) {
  Table::Files f;
  f.display = std::string(path);
  if (is_mem_table(path)) {
    std::string name = lower(path.substr(kMemPrefix.size()));
    if (extension_dot(name) != std::string::npos) name = name.substr(0, extension_dot(name));
    // With separators replaced, the name stays one file directly in the folder: "mem:A/B.dbf"
    // becomes "a_b".
    for (char& c : name)
      if (c == '/' || c == '\\') c = '_';
    const std::string stem = mem_folder().path() + "/" + name;
    f.dbf = stem + ".dbf";
    f.fpt = stem + ".fpt";
    f.cdx = stem + ".cdx";
    return f;
  }
  std::string text(path);
  if (extension_dot(text) == std::string::npos) text += ".dbf";
  const std::string stem_text = text.substr(0, extension_dot(text));
  f.dbf = platform::native_path(text);
  const std::size_t dot = extension_dot(f.dbf);
  const std::string native_stem = dot == std::string::npos ? f.dbf : f.dbf.substr(0, dot);
  f.fpt = platform::native_path(stem_text + ".fpt");
  // When the mapped memo name does not exist, the path takes the stem of the native .dbf, so it
  // may name a file still to be created.
  if (!platform::native_file_exists(f.fpt)) f.fpt = native_stem + ".fpt";
  f.cdx = platform::native_path(stem_text + ".cdx");
  if (!platform::native_file_exists(f.cdx)) f.cdx = native_stem + ".cdx";
  return f;
}

void sync_folder_of(const std::string& native_path) {
  // A bare file name has an empty parent path; "." then stands for the current folder.
  const std::string folder = std::filesystem::path(native_path).parent_path().string();
  platform::sync_directory(folder.empty() ? "." : folder);
}

}  // namespace xbase

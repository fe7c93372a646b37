// Feeds arbitrary bytes to the DBF and FPT readers: the input is split into a
// table file and a memo file (first two bytes: the table file's length); the
// table is opened and every field of every record read. Errors the engine
// raises are fine; crashes, hangs and sanitizer reports are not.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/scratch_files.h"
#include "platform/error.h"
#include "platform/file.h"
#include "xbase/engine.h"

namespace {

const std::string& work_dir() { return fuzz::work_dir("dbf-fuzz-"); }

using fuzz::write;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t dbf_len = data[0] | (std::size_t{data[1]} << 8);
  data += 2;
  size -= 2;
  if (dbf_len > size) dbf_len = size;
  const std::string dbf = work_dir() + "/f.dbf";
  write(dbf, data, dbf_len);
  write(work_dir() + "/f.fpt", data + dbf_len, size - dbf_len);
  xbase::Engine& eng = xbase::engine();
  eng.set_open_indexes(false);
  try {
    xbase::WorkArea& a = eng.open(dbf, "F", true);
    std::uint32_t guard = 0;
    for (a.go_top(); !a.eof() && guard < 1000; a.skip(), ++guard) {
      for (std::size_t i = 0; i < a.field_count(); ++i) {
        try {
          (void)a.get(i);
        } catch (const xbase::Error&) {
        }
      }
      (void)a.deleted();
    }
  } catch (const platform::Error&) {
  }
  try {
    eng.close_all();
  } catch (const platform::Error&) {
  }
  return 0;
}

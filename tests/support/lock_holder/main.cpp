// lock_holder: takes and holds locks on a table on command, so that a test
// can set one build of this system (Linux, or Windows under Wine) against
// another on the same files. It reads one command a line from standard input
// and answers each with one line on standard output:
//
//   open PATH            opens the table shared with the engine     ok | error ...
//   lock N               the engine's lock of record N (one try)    granted | refused
//   append               the engine's append (the append lock and the new
//                        record's lock stay held until close)       granted | refused
//   recover PATH         the engine's whole-table lock, through the recovery
//                        of the table (held while it runs)          granted | refused
//   close                closes the engine's tables                 ok
//   probe PATH OFF LEN   a raw exclusive byte-range lock, one try,
//                        released at once                           granted | refused
//   hold PATH OFF LEN    the same, kept until release               granted | refused
//   release              drops every held raw lock                  ok
//
// OFF and LEN are decimal or 0x hexadecimal. It greets with "ready" and ends
// at the end of its input. Any failure is answered "error <message>".
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/paths.h"
#include "xbase/engine.h"
#include "xbase/recovery.h"

namespace {

constexpr const char* kAlias = "HELD";

struct RawLock {
  platform::File file;
  std::uint64_t offset, length;
};

const char* answer(bool granted) { return granted ? "granted" : "refused"; }

std::uint64_t number(const std::string& text) { return std::stoull(text, nullptr, 0); }

class Holder {
 public:
  std::string run(const std::string& line) {
    std::istringstream in(line);
    std::string cmd, path, off, len;
    in >> cmd >> path >> off >> len;
    xbase::Engine& eng = xbase::engine();
    if (cmd == "open") {
      eng.open(path, kAlias, false);
      return "ok";
    }
    if (cmd == "lock") {
      xbase::WorkArea& area = eng.select(kAlias);
      area.go_to(static_cast<std::uint32_t>(number(path)));
      return answer(area.lock_record());
    }
    if (cmd == "append") return answer(eng.select(kAlias).append_blank());
    if (cmd == "recover") {
      try {
        xbase::recover_table(path, 0, std::chrono::milliseconds(0));
        return answer(true);
      } catch (const xbase::Error& e) {
        if (e.kind() == xbase::ErrorKind::LockRefused) return answer(false);
        throw;
      }
    }
    if (cmd == "close") {
      eng.close_all();
      return "ok";
    }
    if (cmd == "probe" || cmd == "hold") {
      // Opened shared, as the other applications open a table.
      std::optional<platform::File> file = platform::File::open_locked(platform::native_path(path), false);
      if (!file) return "error " + path + ": held exclusively by another program";
      RawLock raw{std::move(*file), number(off), number(len)};
      const bool granted = raw.file.lock_range(raw.offset, raw.length, true, false);
      if (granted && cmd == "hold") held_.push_back(std::make_unique<RawLock>(std::move(raw)));
      else if (granted) raw.file.unlock_range(raw.offset, raw.length);
      return answer(granted);
    }
    if (cmd == "release") {
      for (auto& raw : held_) raw->file.unlock_range(raw->offset, raw->length);
      held_.clear();
      return "ok";
    }
    return "error unknown command: " + line;
  }

 private:
  std::vector<std::unique_ptr<RawLock>> held_;
};

}  // namespace

int main() {
  Holder holder;
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::string reply;
    try {
      reply = holder.run(line);
    } catch (const std::exception& e) {
      reply = std::string("error ") + e.what();
    }
    std::cout << reply << std::endl;
  }
  return 0;
}

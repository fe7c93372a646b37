// The recovery journal file: appends under a lock of the file, a lock per
// run that tells live runs from ended ones, and the reading of open entries.
#include "common/journal.h"


#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "common/journal_text.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "xbase/error.h"

namespace common {
namespace {

// Byte-range locks far beyond any journal's size: one taken while a line is
// appended, and one per run (by process and by the journals it opened).
constexpr std::uint64_t kAppendLock = std::uint64_t{1} << 40;
// Twice the offset of the append lock; run slots only go upward from here, so they cannot meet it.
constexpr std::uint64_t kRunLocks = std::uint64_t{1} << 41;
constexpr std::uint64_t kRunsPerProcess = 4096;

// Gives each process number its own block of 4096 one-byte slots. Process 1000 with n = 2 gets
// kRunLocks + 4096002.
std::uint64_t slot_of(std::uint64_t pid, std::uint64_t n) { return kRunLocks + pid * kRunsPerProcess + n; }

// A run is named "<process>.<journal opened in it>.<start in nanoseconds>".
struct RunName {
  std::uint64_t pid = 0, n = 0;
};
std::optional<RunName> parse_run(const std::string& run) {
  const std::size_t a = run.find('.');
  const std::size_t b = a == std::string::npos ? a : run.find('.', a + 1);
  if (b == std::string::npos) return std::nullopt;
  const auto pid = number_of(run.substr(0, a));
  const auto n = number_of(run.substr(a + 1, b - a - 1));
  // A number of 4096 or more would point into the block of the next process number.
  if (!pid || !n || *pid < 0 || *n < 0 || *n >= kRunsPerProcess) return std::nullopt;
  return RunName{static_cast<std::uint64_t>(*pid), static_cast<std::uint64_t>(*n)};
}

// Writes the fields in the order entry_of reads them, with a count before each list. One table and
// no marks make ten fields: "B", run, number, place, kind, "1", path, records, "0" and undo. A
// change here needs the same change there.
std::vector<std::string> entry_fields(const JournalEntry& e) {
  std::vector<std::string> f = {"B", e.run, std::to_string(e.number), e.place, e.kind,
                                std::to_string(e.tables.size())};
  for (const JournalTable& t : e.tables) {
    f.push_back(t.path);
    f.push_back(std::to_string(t.records));
  }
  f.push_back(std::to_string(e.marks.size()));
  for (const std::string& m : e.marks) f.push_back(m);
  f.push_back(e.undo);
  return f;
}

std::optional<JournalEntry> entry_of(const std::vector<std::string>& f) {
  JournalEntry e;
  // Field 0 is the "B" that the caller has already tested.
  std::size_t i = 1;
  auto next = [&]() -> const std::string* { return i < f.size() ? &f[i++] : nullptr; };
  auto count = [&]() -> std::optional<std::size_t> {
    const std::string* s = next();
    if (s == nullptr) return std::nullopt;
    const auto v = number_of(*s);
    if (!v || *v < 0 || *v > 1e6) return std::nullopt;
    return static_cast<std::size_t>(*v);
  };
  const std::string *run = next(), *number = next(), *place = next(), *kind = next();
  // Once the fields run out, next() keeps giving null, so testing the last of the four pointers
  // covers the other three.
  if (kind == nullptr) return std::nullopt;
  e.run = *run;
  const auto n = number_of(*number);
  if (!n) return std::nullopt;
  e.number = static_cast<std::uint64_t>(*n);
  e.place = *place;
  e.kind = *kind;
  const auto tables = count();
  if (!tables) return std::nullopt;
  for (std::size_t t = 0; t < *tables; ++t) {
    const std::string* path = next();
    const auto records = count();
    if (path == nullptr || !records) return std::nullopt;
    e.tables.push_back({*path, static_cast<std::uint32_t>(*records)});
  }
  const auto marks = count();
  if (!marks) return std::nullopt;
  for (std::size_t m = 0; m < *marks; ++m) {
    const std::string* mark = next();
    if (mark == nullptr) return std::nullopt;
    e.marks.push_back(*mark);
  }
  const std::string* undo = next();
  // Fields left over mean the counts do not fit the line, so the entry is refused as a whole.
  if (undo == nullptr || i != f.size()) return std::nullopt;
  e.undo = *undo;
  return e;
}

std::string key_of(const std::string& run, std::uint64_t number) { return run + "#" + std::to_string(number); }

// The working directory named in a place, "" when the place has none.
std::string directory_of_place(const std::string& place) {
  const auto f = split_fields(place);
  return f && f->size() == 2 ? (*f)[1] : std::string();
}

// Entries begun and not ended, in the order begun.
std::vector<JournalEntry> open_entries(const std::string& bytes) {
  std::vector<JournalEntry> begun;
  // Ends and notes are gathered over the whole file before any entry is judged, keyed by run and
  // number as in key_of, since entry numbers start at 1 in each run.
  std::map<std::string, bool> ended;
  std::map<std::string, std::vector<std::string>> notes;
  for (const std::string& line : sound_lines(bytes)) {
    const auto f = split_fields(line);
    if (!f || f->empty()) continue;
    if ((*f)[0] == "B") {
      if (auto e = entry_of(*f)) begun.push_back(std::move(*e));
    } else if ((*f)[0] == "E" && f->size() == 3) {
      ended[(*f)[1] + "#" + (*f)[2]] = true;
    } else if ((*f)[0] == "N" && f->size() == 4) {
      notes[(*f)[1] + "#" + (*f)[2]].push_back((*f)[3]);
    }
  }
  std::vector<JournalEntry> open;
  for (JournalEntry& e : begun) {
    const std::string key = key_of(e.run, e.number);
    if (ended.count(key)) continue;
    if (const auto n = notes.find(key); n != notes.end()) e.notes = std::move(n->second);
    open.push_back(std::move(e));
  }
  return open;
}

std::uint64_t g_opened = 0;  // journals opened by this process

}  // namespace

// Two places are the same when these texts are equal: the native form of the root "\" and the
// working directory. When the directory cannot be read, its part is empty.
std::string journal_place() {
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  return join_fields({platform::native_path("\\"), cwd});
}

Journal::~Journal() {
  try {
    // An exception leaving a destructor would end the program, so errors of closing are dropped.
    close();
  } catch (...) {
  }
}

std::string Journal::default_path() { return platform::executable_path() + ".journal"; }

void Journal::open(const std::string& native_path) {
  if (is_open()) close();
  if (!platform::native_file_exists(native_path)) create(native_path);
  platform::File file = platform::File::open_existing(native_path);
  // Held shared for as long as the journal is open: the run that finds no
  // other holder may empty the file.
  for (int i = 0; !file.try_flock(false); ++i) {
    // 200 waits of 10 ms, about two seconds, before giving up. The shared lock is refused while a
    // closing run holds the file exclusively.
    if (i == 200) throw platform::Error(native_path + ": the recovery journal stays locked");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::uint64_t pid = platform::current_process_id();
  const std::uint64_t n = g_opened++ % kRunsPerProcess;
  slot_ = slot_of(pid, n);
  // Held while the journal is open; run_is_live in other processes probes this byte to see whether
  // the run still goes on.
  if (!file.lock_range(slot_, 1, true, false)) {
    throw platform::Error(native_path + ": the recovery journal's lock of this run is held");
  }
  const auto started = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
  // Process numbers and slots come round again, so the start time is what keeps this run's entries
  // apart from those of an earlier run with the same two numbers.
  run_ = std::to_string(pid) + "." + std::to_string(n) + "." + std::to_string(started);
  next_ = 1;
  path_ = native_path;
  file_ = std::move(file);
}

void Journal::create(const std::string& native_path) {
  // The new file and its name are on disk before any entry relies on them:
  // a power cut must not take the journal away while writes it covers stay.
  const std::string folder = std::filesystem::path(native_path).parent_path().string();
  try {
    platform::File::create(native_path).sync();
    // A bare file name has an empty parent folder, which stands for the working directory.
    platform::sync_directory(folder.empty() ? "." : folder);
  } catch (const platform::Error& e) {
    throw platform::Error(native_path + ": the recovery journal cannot be created; the folder " + folder +
                          " must exist and be writable (" + e.what() + ")");
  }
}

void Journal::append(const std::string& text, bool sync) {
  const std::string line = sealed_line(text);
  file_.lock_range(kAppendLock, 1, true, true);
  try {
    // The size is read under the append lock; read earlier, it could be the offset at which
    // another process is just writing its own line.
    file_.write_at(file_.size(), line.data(), line.size());
    if (sync) file_.sync();
  } catch (...) {
    // The lock is given back on failure too, or other runs would wait on it while this journal
    // stays open.
    file_.unlock_range(kAppendLock, 1);
    throw;
  }
  file_.unlock_range(kAppendLock, 1);
}

std::string Journal::read_all() const {
  std::string bytes(file_.size(), '\0');
  // Cut to the bytes really read, in case the file got shorter after its size was taken.
  bytes.resize(file_.read_at(0, bytes.data(), bytes.size()));
  return bytes;
}

std::uint64_t Journal::begin(JournalEntry entry) {
  if (!is_open()) open(default_path());
  entry.run = run_;
  entry.number = next_++;
  entry.place = journal_place();
  // Synced before returning, so the entry is on disk before the caller changes what it covers.
  // Run, number and place are set here whatever the caller filled in; the returned number is what
  // end and note expect.
  append(join_fields(entry_fields(entry)), true);
  return entry.number;
}

void Journal::end(std::uint64_t number, bool sync) {
  if (is_open()) append(join_fields({"E", run_, std::to_string(number)}), sync);
}

void Journal::note(std::uint64_t number, const std::string& text, bool sync) {
  if (is_open()) append(join_fields({"N", run_, std::to_string(number), text}), sync);
}

void Journal::note(const JournalEntry& entry, const std::string& text, bool sync) {
  // Written under the entry's own run, so that a note on an interrupted entry joins that entry and
  // not one of this run with the same number.
  if (is_open()) append(join_fields({"N", entry.run, std::to_string(entry.number), text}), sync);
}

bool Journal::run_is_live(const std::string& run) {
  if (run == run_) return true;
  const auto name = parse_run(run);
  // A name that cannot be parsed has no slot to probe, and its run counts as ended.
  if (!name) return false;
  const std::uint64_t slot = slot_of(name->pid, name->n);
  // Our own slot under another name: a run of an earlier life of this
  // process number, long over.
  if (slot == slot_) return false;
  // The probe asks for a shared lock without waiting, and the owner's exclusive lock refuses it.
  // When granted, it is released at once so that it does not block a new run that gets this slot.
  if (!file_.lock_range(slot, 1, false, false)) return true;
  file_.unlock_range(slot, 1);
  return false;
}

std::vector<JournalEntry> Journal::interrupted() {
  if (!is_open()) open(default_path());
  const std::string place = journal_place();
  std::vector<JournalEntry> found;
  for (JournalEntry& e : open_entries(read_all())) {
    // Entries of live runs are work in progress. Entries of ended runs are returned when made in
    // this place; those made elsewhere stay open for a run there, unless their directory is gone.
    if (run_is_live(e.run)) continue;
    if (e.place == place) {
      found.push_back(std::move(e));
    } else if (const std::string dir = directory_of_place(e.place); dir.empty() || !std::filesystem::exists(dir)) {
      // Made where nothing is left to mend.
      resolve(e);
    }
  }
  return found;
}

void Journal::resolve(const JournalEntry& entry) {
  // The end line carries the run of the entry, which open_entries needs to pair the two. It is not
  // synced: if it is lost, the entry merely shows up as open again.
  append(join_fields({"E", entry.run, std::to_string(entry.number)}), false);
}

void Journal::close() {
  if (!is_open()) return;
  try {
    // The exclusive lock is granted only when no other run has the journal open, so no one's lines
    // are cut off. Open entries keep the file as it is, for interrupted to find later.
    if (file_.try_flock(true) && open_entries(read_all()).empty()) file_.truncate(0);
  } catch (const platform::Error&) {
    // Left as it is: the next run reads it again.
  }
  file_.close();
  path_.clear();
  run_.clear();
}

// Closes without the emptying that close attempts, so the file's content stays whatever it holds.
void Journal::abandon() {
  file_.close();
  path_.clear();
  run_.clear();
}

void JournalUnit::begin(std::vector<JournalTable> tables, std::string undo) {
  if (begun()) return;
  JournalEntry entry;
  entry.kind = kind_;
  entry.tables = std::move(tables);
  for (const JournalTable& t : also_) {
    // A table the caller already named is not added again; the caller's record count for it
    // stands.
    const bool named = std::any_of(entry.tables.begin(), entry.tables.end(),
                                   [&](const JournalTable& n) { return n.path == t.path; });
    if (!named) entry.tables.push_back(t);
  }
  entry.marks = marks_;
  entry.undo = std::move(undo);
  number_ = journal().begin(std::move(entry));
}

void JournalUnit::end(bool sync) {
  // With kept_ set no end line is written, so the entry stays open in the journal.
  if (!begun() || kept_) return;
  journal().end(number_, sync);
  // Journal numbers start at 1, so 0 belongs to no entry.
  number_ = 0;
}

void JournalUnit::note(const std::string& text, bool sync) {
  if (begun()) journal().note(number_, text, sync);
}

void make_durable(std::string_view windows_path) {
  const std::string native = platform::native_path(windows_path);
  // The file's content is synced first, then the folder that holds its name; a new file needs both
  // to survive a power cut.
  platform::File::open_existing(native).sync();
  const std::string folder = std::filesystem::path(native).parent_path().string();
  platform::sync_directory(folder.empty() ? "." : folder);
}

// Engine errors count as harmless unless their kind is Io or Damaged. Among other exceptions,
// platform errors and exhausted memory give false, because they can strike in the middle of a
// write; the rest give true.
bool leaves_tables_whole(const std::exception& error) {
  const auto* engine_error = dynamic_cast<const xbase::Error*>(&error);
  if (engine_error == nullptr) return dynamic_cast<const platform::Error*>(&error) == nullptr &&
                                       dynamic_cast<const std::bad_alloc*>(&error) == nullptr;
  return engine_error->kind() != xbase::ErrorKind::Io && engine_error->kind() != xbase::ErrorKind::Damaged;
}

Journal& journal() {
  // Built at the first call and shared by the whole process; its destructor closes the journal at
  // normal program exit.
  static Journal the_journal;
  return the_journal;
}

}  // namespace common

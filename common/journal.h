// The recovery journal: a small file beside the executable (its path followed
// by ".journal") in which a run notes, before the first write of a unit of
// work (one table synchronisation, one purchase invoice, one consolidation
// pass), which tables the unit is about to change and their record counts.
// The note is written and synced before the unit's first write, and it goes
// once the unit's data files are synced, so an entry still present at the
// next start tells of a unit that a kill or a power cut interrupted.
//
// Several runs may share one journal (two working directories, or a run that
// starts while another is going): each run holds a lock of its own in the
// file for as long as it has it open, and the entries of a run whose lock is
// still held are never taken for interrupted ones. Paths in an entry are the
// run's own path texts; an entry is only acted on by a run with the same
// working directory and drive root.
//
// File format: one line per event, each sealed with a checksum (see
// journal_text.h); "B" lines begin an entry, "E" lines end it. Lines are only
// ever appended; "N" lines add a note to an open entry (what the unit did
// so far, for its undo); a run that finds no other user of the file and no entry left
// open empties it when it closes the journal.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace common {

// A table a unit is about to change: its path text (the .dbf, standing for
// its index and memo files too) and its record count before the unit's
// first write.
struct JournalTable {
  std::string path;
  std::uint32_t records = 0;
};

struct JournalEntry {
  std::string run;         // the run that made it (filled by begin)
  std::uint64_t number = 0;  // its number within the run (filled by begin)
  std::string place;       // journal_place() of that run (filled by begin)
  std::string kind;        // what kind of unit: told apart by the program
  std::vector<JournalTable> tables;
  // Files that vouch for work of the unit (record digests, change stamps,
  // processing files): removed when the unit is found interrupted.
  std::vector<std::string> marks;
  // What a unit that is undone rather than redone needs; its own format.
  std::string undo;
  // Notes added to the entry after it began, in the order written (filled
  // when the journal is read).
  std::vector<std::string> notes;
};

class Journal {
 public:
  Journal() = default;
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // The executable's path followed by ".journal".
  static std::string default_path();

  // Opens (creating) the journal at a native path for this run; raises
  // platform::Error naming the file when it cannot be had.
  void open(const std::string& native_path);
  bool is_open() const { return file_.is_open(); }
  const std::string& path() const { return path_; }

  // Notes the entry durably (written and synced); opens the journal at its
  // default path first when it is not open. Returns the entry's number.
  std::uint64_t begin(JournalEntry entry);
  // The unit's data is synced: its entry goes. Not synced unless asked: an
  // end that a power cut loses only makes the next run check the tables
  // again (an end that must not be lost, such as a creation's, is synced).
  void end(std::uint64_t number, bool sync = false);
  // Adds a note to an entry of this run still open, or to an interrupted
  // entry of another run.
  void note(std::uint64_t number, const std::string& text, bool sync = false);
  void note(const JournalEntry& entry, const std::string& text, bool sync = false);

  // Entries of runs that are over and never ended them, made in this working
  // directory and drive root, oldest first.
  std::vector<JournalEntry> interrupted();
  // Ends an interrupted entry once its tables are whole and its marks gone.
  void resolve(const JournalEntry& entry);

  // Closes the journal, emptying the file when no other run has it open and
  // no entry in it is open.
  void close();
  // Forgets the open file and this run's state without writing anything more
  // (a test's stand-in for the death of the process).
  void abandon();

 private:
  // Creates the file, synced with the folder that names it.
  static void create(const std::string& native_path);
  void append(const std::string& text, bool sync);
  std::string read_all() const;
  bool run_is_live(const std::string& run);

  platform::File file_;
  std::string path_;
  std::string run_;
  std::uint64_t slot_ = 0;
  std::uint64_t next_ = 1;
};

// The process's journal.
Journal& journal();

// Syncs a file the run created, with the directory entry that names it.
void make_durable(std::string_view windows_path);

// Whether an error that ended a unit left its tables whole once they are
// closed (a refused lock, a value that does not fit), so that its entry can
// end; not so after a failed read or write, or a damaged file.
bool leaves_tables_whole(const std::exception& error);

// The entry of one unit of work in the process's journal: begun before the
// unit's first write, ended once the unit's data files are synced. A unit
// that fails keeps its entry, so that the next run checks its tables.
class JournalUnit {
 public:
  // `also`: tables the unit may change besides those its first write names,
  // noted with them (their record counts not known: 0).
  JournalUnit(std::string kind, std::vector<std::string> marks = {}, std::vector<JournalTable> also = {})
      : kind_(std::move(kind)), marks_(std::move(marks)), also_(std::move(also)) {}
  // Notes the entry, once; later calls do nothing.
  void begin(std::vector<JournalTable> tables, std::string undo = {});
  bool begun() const { return number_ != 0; }
  // Ends a begun entry; nothing for one never begun or kept.
  void end(bool sync = false);
  // Adds a note to the begun entry.
  void note(const std::string& text, bool sync = false);
  // A part of the unit failed in a way that may have left a table damaged:
  // the entry stays, so that the next start checks the tables.
  void keep() { kept_ = true; }

 private:
  std::string kind_;
  std::vector<std::string> marks_;
  std::vector<JournalTable> also_;
  std::uint64_t number_ = 0;
  bool kept_ = false;
};

// The place an entry's paths are relative to: drive root and working
// directory of the run that makes it.
std::string journal_place();

}  // namespace common

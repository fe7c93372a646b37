// Making a table whole again after a process changing it was killed or lost
// power. One change of a table is several writes (memo blocks, index pages,
// the record, the header's count), and an interrupted one can leave any
// prefix of them, or after a power cut any mix of the unsynced ones. This
// repair is logical, from the records as they are now:
// - the file is cut to whole records (the bytes of a record whose write was
//   cut short, and trailing records some of whose bytes never arrived), and
//   the header's record count is set from the file size. Bytes that never
//   arrived read as zeros (the file grew past them and their write, or some
//   of its pages, was lost); only a zero where a written record never holds
//   one tells them: in the deletion flag, or in a number, date or logical
//   field. A record of blanks is a record;
// - such a record inside the table (a power cut kept a later append and
//   lost this one's write) becomes a deleted blank record, so that the
//   records after it keep their numbers, and a memo field naming a memo the
//   memo file does not hold (its write lost, the record's kept) is cleared;
// - every tag of the structural index is checked against the records (every
//   record's key present once, no key of a record the table does not hold,
//   a sound tree) and rebuilt from the records when it disagrees or a page
//   was left mid-change; a tag whose header cannot be read is dropped.
// It holds the table's locks as the other applications take them: it waits
// for the append lock as an append does, then needs every record; when they
// cannot be had it raises Error(LockRefused) and changes nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace xbase {

struct RecoveryResult {
  std::uint32_t records = 0;           // whole records the table holds
  bool count_fixed = false;            // the header's record count was rewritten
  std::uint64_t cut_bytes = 0;         // bytes cut from the end (an unfinished record)
  std::uint32_t blanked_records = 0;   // records that never (wholly) arrived made deleted blank ones
  std::uint32_t memos_cleared = 0;     // memo fields that named no stored memo
  std::vector<std::string> rebuilt_tags;
  std::vector<std::string> dropped_tags;
  bool free_list_dropped = false;      // the index's free-page list was unsound: forgotten
  bool changed() const {
    return count_fixed || cut_bytes != 0 || blanked_records != 0 || memos_cleared != 0 || !rebuilt_tags.empty() || !dropped_tags.empty() || free_list_dropped;
  }
};

// `table_path`: the path text as open takes it. Raises Error: NotFound,
// SharingViolation (open exclusively elsewhere), LockRefused (another
// process still holds a record after `record_wait`), Damaged (a header or
// tag directory it cannot read).
// `records_before`: how many records the table held before the interrupted
// work began. Those were whole then, and writes in place never leave zeros,
// so only the records after them are checked for bytes that never arrived
// (records written by another program may hold zeros in any field).
// The other applications hold a record's lock only briefly, so the records
// are waited for a while; the append lock is let go between tries.
inline constexpr std::chrono::milliseconds kRecoveryRecordWait{3000};
RecoveryResult recover_table(const std::string& table_path, std::uint32_t records_before = 0,
                             std::chrono::milliseconds record_wait = kRecoveryRecordWait);

}  // namespace xbase

// Recovery of one table: cut to whole records, the header count from the
// file size, then the index tags checked against the records.
#include "xbase/recovery.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>

#include "platform/file.h"
#include "xbase/ascii.h"
#include "xbase/byte_order.h"
#include "xbase/cdx_repair.h"
#include "xbase/dbf_format.h"
#include "xbase/lock_scheme.h"
#include "xbase/memo_file.h"
#include "xbase/record.h"
#include "xbase/table.h"
#include "xbase/table_files.h"

namespace xbase {

namespace {

// The table's append lock (waited for) and every record (tried until
// `wait` is over, the append lock let go between tries), released on leaving.
class TableLocks {
 public:
  TableLocks(platform::File& f, bool cdx, const std::string& display, std::chrono::milliseconds wait) : f_(f) {
    append_ = lock_scheme::append_lock(cdx);
    records_ = cdx ? lock_scheme::kCdxFileLock : lock_scheme::kPlainFileLock;
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      f_.lock_range(append_.offset, append_.length, true, true);
      if (f_.lock_range(records_.offset, records_.length, true, false)) return;
      f_.unlock_range(append_.offset, append_.length);
      if (std::chrono::steady_clock::now() >= until)
        throw Error(ErrorKind::LockRefused, display,
                    "cannot recover the table: another process holds locks on its records");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~TableLocks() {
    try {
      f_.unlock_range(records_.offset, records_.length);
      f_.unlock_range(append_.offset, append_.length);
    } catch (...) {
    }
  }
  TableLocks(const TableLocks&) = delete;
  TableLocks& operator=(const TableLocks&) = delete;

 private:
  platform::File& f_;
  lock_scheme::Range append_{}, records_{};
};

// Records in file order, read a block at a time.
class RecordReader {
 public:
  RecordReader(const platform::File& f, std::uint32_t header_length, std::uint32_t record_length)
      : f_(f), header_length_(header_length), record_length_(record_length),
        per_block_(std::max<std::uint32_t>(1, (1u << 20) / record_length)) {}

  const std::uint8_t* operator()(std::uint32_t recno) {
    if (recno < first_ || recno >= first_ + held_) {
      buf_.resize(std::size_t{per_block_} * record_length_);
      const std::size_t got =
          f_.read_at(header_length_ + std::uint64_t{recno - 1} * record_length_, buf_.data(), buf_.size());
      first_ = recno;
      held_ = static_cast<std::uint32_t>(got / record_length_);
      if (held_ == 0) throw Error(ErrorKind::Damaged, f_.path(), "record " + std::to_string(recno) + " unreadable");
    }
    return buf_.data() + std::size_t{recno - first_} * record_length_;
  }

 private:
  const platform::File& f_;
  std::uint32_t header_length_, record_length_, per_block_;
  std::vector<std::uint8_t> buf_;
  std::uint32_t first_ = 0, held_ = 0;
};

std::string alias_of(const std::string& native) {
  std::string name = native.substr(native.find_last_of('/') + 1);
  return upper_ascii(name.substr(0, name.find('.')));
}

bool holds_deletion_flag(std::uint8_t b) { return b == ' ' || b == '*'; }

// Bytes a power cut never let reach the disk read as zeros: the file grew
// past them (a later write landed) and their own write was lost, wholly or
// for some of its pages. A written record never holds a zero byte where its
// deletion flag is, nor in a text-only field (numbers, dates, logicals), so
// such a zero marks a record some of whose bytes never arrived. Character
// fields may hold any byte and binary fields hold zeros: they tell nothing,
// and a record of blanks is a record as written.
class NeverArrived {
 public:
  explicit NeverArrived(const RecordLayout& layout) {
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
      const char t = layout.fields[i].type;
      if (t == 'N' || t == 'F' || t == 'D' || t == 'L')
        text_.push_back({static_cast<std::size_t>(layout.offsets[i]), static_cast<std::size_t>(layout.fields[i].length)});
    }
  }
  // `whole`: whether every field can be checked, or only the flag (a record
  // that was whole before the work began).
  bool operator()(const std::uint8_t* rec, bool whole = true) const {
    if (!holds_deletion_flag(rec[0])) return true;
    if (!whole) return false;
    for (const auto& [off, len] : text_)
      if (std::find(rec + off, rec + off + len, std::uint8_t{0}) != rec + off + len) return true;
    return false;
  }

 private:
  std::vector<std::pair<std::size_t, std::size_t>> text_;  // offset, length
};

// Records inside the table some of whose bytes never arrived (a power cut
// kept a later append and lost this one's write, or some of its pages)
// become deleted blank records: the records after them keep their numbers.
// Memo fields naming a memo the memo file does not hold (its write lost
// while the record's was kept) are cleared.
void mend_records(platform::File& dbf, const RecordLayout& layout, const std::string& fpt,
                  std::uint32_t header_length, std::uint32_t count, std::uint32_t records_before,
                  RecoveryResult& out) {
  std::vector<std::size_t> memos;
  for (std::size_t i = 0; i < layout.fields.size(); ++i)
    if (is_memo_type(layout.fields[i].type)) memos.push_back(i);
  std::unique_ptr<MemoFile> memo;
  if (!memos.empty() && !fpt.empty() && platform::native_file_exists(fpt)) memo = MemoFile::open(fpt, false);
  const std::uint32_t rl = static_cast<std::uint32_t>(layout.record_length);
  std::vector<std::uint8_t> blank = layout.blank_record();
  const NeverArrived never_arrived(layout);
  RecordReader records(dbf, header_length, rl);
  for (std::uint32_t r = 1; r <= count; ++r) {
    const std::uint8_t* rec = records(r);
    const std::uint64_t at = header_length + std::uint64_t{r - 1} * rl;
    if (never_arrived(rec, r > records_before)) {
      blank[0] = dbf::kDeleted;
      dbf.write_at(at, blank.data(), rl);
      blank[0] = dbf::kLive;
      ++out.blanked_records;
      continue;
    }
    if (!memo) continue;
    for (std::size_t i : memos) {
      bool lost;
      try {
        const double block = decode_field(layout, i, rec).num();
        lost = block != 0 && !memo->holds(static_cast<std::uint32_t>(block));
      } catch (const Error&) {
        lost = true;
      }
      if (!lost) continue;
      const auto off = static_cast<std::size_t>(layout.offsets[i]);
      dbf.write_at(at + off, blank.data() + off, static_cast<std::size_t>(layout.fields[i].length));
      ++out.memos_cleared;
    }
  }
}

}  // namespace

RecoveryResult recover_table(const std::string& table_path, std::uint32_t records_before,
                             std::chrono::milliseconds record_wait) {
  const Table::Files files = resolve_table_files(table_path);
  const std::string alias = alias_of(files.dbf);
  // Opening checks the header and field descriptors and gives the layout.
  std::unique_ptr<Table> table = Table::open(files, alias, false, false);
  const RecordLayout layout = table->layout();
  std::optional<platform::File> opened = platform::File::open_locked(files.dbf, false);
  if (!opened) throw Error(ErrorKind::SharingViolation, files.display, "table in use by another process");
  platform::File dbf = std::move(*opened);
  const bool cdx = !files.cdx.empty() && platform::native_file_exists(files.cdx);
  TableLocks locks(dbf, cdx, files.display, record_wait);

  RecoveryResult r;
  std::uint8_t head[dbf::kHeaderSize];
  if (dbf.read_at(0, head, sizeof head) != sizeof head)
    throw Error(ErrorKind::Damaged, files.display, "file shorter than its header");
  const std::uint32_t hl = get16(head + dbf::kHeaderLengthOff);
  const std::uint32_t rl = get16(head + dbf::kRecordLengthOff);
  const std::uint64_t size = dbf.size();
  std::uint32_t whole = static_cast<std::uint32_t>((size - hl) / rl);
  const std::uint64_t rest = (size - hl) % rl;
  bool cut = false;
  if (rest > 1) {
    cut = true;
  } else if (rest == 1) {
    std::uint8_t b = 0;
    dbf.read_at(size - 1, &b, 1);
    cut = b != dbf::kEofMark;
  }
  // Records at the end some of whose bytes never arrived go: the append
  // that wrote them did not finish.
  const NeverArrived never_arrived(layout);
  for (std::vector<std::uint8_t> rec(rl); whole > 0; --whole, cut = true) {
    if (dbf.read_at(hl + std::uint64_t{whole - 1} * rl, rec.data(), rl) == rl && !never_arrived(rec.data(), whole > records_before))
      break;
  }
  if (cut) {
    const std::uint64_t end = hl + std::uint64_t{whole} * rl;
    dbf.truncate(end);
    const std::uint8_t eof = dbf::kEofMark;
    dbf.write_at(end, &eof, 1);
    r.cut_bytes = size - end;
  }
  if (get32(head + dbf::kCountOff) != whole) {
    std::uint8_t count[4];
    put32(count, whole);
    dbf.write_at(dbf::kCountOff, count, 4);
    r.count_fixed = true;
  }
  r.records = whole;
  mend_records(dbf, layout, files.fpt, hl, whole, records_before, r);
  if (r.changed()) dbf.sync();

  if (cdx) {
    cdx::IndexRepair rep;
    cdx::mend_tag_roots(files.cdx, rep);
    std::unique_ptr<CdxIndex> opened = CdxIndex::open(files.cdx, true, layout, alias);
    auto& ix = static_cast<cdx::Index&>(*opened);
    RecordReader reader(dbf, hl, rl);
    cdx::repair_tags(ix, std::ref(reader), whole, rep);
    ix.flush();
    r.rebuilt_tags = std::move(rep.rebuilt);
    r.dropped_tags = std::move(rep.dropped);
    r.free_list_dropped = rep.free_list_dropped;
  }
  return r;
}

}  // namespace xbase

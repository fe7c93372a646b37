// Opening a table: checking its header and field descriptors, attaching the
// memo file and structural index. Closing writes whatever is still pending
// and, in an exclusive table, the header with the final record count.
#include "xbase/table.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "xbase/ascii.h"
#include "xbase/byte_order.h"
#include "xbase/dbf_format.h"

namespace xbase {

namespace {

// Opens a table in steps that build on each other and closes it in the reverse spirit. Opening
// locks the .dbf, reads the header, turns the descriptors into the record layout, attaches memo
// and index, and only then marks the table open and moves to the first record. Closing writes the
// pending record, the gathered records and the header, syncs the files, and releases locks and
// handles whatever happened before. The record count comes from the file size on both paths, not
// from the header's count field.
bool accepted_version(std::uint8_t v) {
  return std::find(std::begin(dbf::kAcceptedVersions), std::end(dbf::kAcceptedVersions), v) !=
         std::end(dbf::kAcceptedVersions);
}

bool is_vfp_version(std::uint8_t v) { return v >= dbf::kVersionVfp && v <= dbf::kVersionVfpVarchar; }

std::string hex_byte(unsigned v) {
  const char* d = "0123456789abcdef";
  return std::string("0x") + d[(v >> 4) & 15] + d[v & 15];
}

}  // namespace

// Each refusal is thrown as an Error carrying the display path. The half-built table is then
// destroyed with open_ still unset, so close() returns at once and writes nothing to the file.
std::unique_ptr<Table> Table::open(const Files& files, const std::string& alias, bool exclusive,
                                   bool with_index) {
  if (!platform::native_file_exists(files.dbf))
    throw Error(ErrorKind::NotFound, files.display, "table not found");
  std::unique_ptr<Table> t(new Table());
  t->files_ = files;
  t->display_ = files.display;
  t->native_ = files.dbf;
  t->alias_ = alias;
  t->exclusive_ = exclusive;
  std::optional<platform::File> opened;
  try {
    opened = platform::File::open_locked(files.dbf, exclusive);
  } catch (const platform::Error& e) {
    throw Error(ErrorKind::Io, files.display, e.what());
  }
  // An empty result means another process holds the file; other failures arrive as the exception
  // caught above.
  if (!opened) throw Error(ErrorKind::SharingViolation, files.display, "table in use by another process");
  t->dbf_ = std::move(*opened);

  const std::uint64_t size = t->dbf_.size();
  if (size < dbf::kHeaderSize) throw Error(ErrorKind::Damaged, files.display, "file shorter than its header");
  std::vector<std::uint8_t> head(dbf::kHeaderSize);
  t->dbf_.read_at(0, head.data(), head.size());
  // The fixed part is read first because it holds the length of the whole header, which is then
  // read again in full. That length must leave at least one byte after the fixed part, for the
  // terminator, and must not exceed the file.
  const std::uint32_t hl = get16(head.data() + dbf::kHeaderLengthOff);
  if (hl < dbf::kHeaderSize + 1 || hl > size)
    throw Error(ErrorKind::Damaged, files.display,
                "file shorter than its header (header length " + std::to_string(hl) + ", file size " +
                    std::to_string(size) + ")");
  head.resize(hl);
  t->dbf_.read_at(0, head.data(), hl);
  t->parse_header(head, size);

  bool has_memo = false;
  for (std::size_t i = 0; i < t->layout_.fields.size(); ++i)
    if (is_memo_type(t->layout_.fields[i].type)) has_memo = true;
  if (has_memo) {
    const std::uint8_t v = head[dbf::kVersionOff];
    // A VFP version byte alone does not promise a memo file; its header flag must be set as well.
    const bool fpt = v == dbf::kVersionFpt || (is_vfp_version(v) && (head[dbf::kTableFlagsOff] & dbf::kFlagHasMemo));
    if (!fpt)
      throw Error(ErrorKind::Damaged, files.display,
                  "memo fields but version byte " + hex_byte(v) + " names no FPT memo file");
    if (!platform::native_file_exists(files.fpt))
      throw Error(ErrorKind::Damaged, files.display, "memo file missing");
    t->memo_ = MemoFile::open(files.fpt, exclusive);
  }
  // A table without an index file still opens; index_ then stays null, which the other methods
  // test for.
  if (with_index && !files.cdx.empty() && platform::native_file_exists(files.cdx))
    t->index_ = CdxIndex::open(files.cdx, !exclusive, t->layout_, alias);
  t->open_ = true;
  // The count and the read-ahead block must be ready before go_top() reads the first record.
  t->count_ = t->count_from_size();
  t->ahead_.configure(files.dbf, t->header_length_, t->record_length_, exclusive);
  t->go_top();
  return t;
}

void Table::parse_header(const std::vector<std::uint8_t>& head, std::uint64_t) {
  const std::string& f = display_;
  std::memcpy(header_, head.data(), dbf::kHeaderSize);
  if (!accepted_version(head[dbf::kVersionOff]))
    throw Error(ErrorKind::Damaged, f, "unknown version byte " + hex_byte(head[dbf::kVersionOff]) + ": not a table");
  header_length_ = get16(head.data() + dbf::kHeaderLengthOff);
  record_length_ = get16(head.data() + dbf::kRecordLengthOff);
  layout_.vfp = is_vfp_version(head[dbf::kVersionOff]);

  std::size_t pos = dbf::kHeaderSize;
  bool terminated = false;
  // Byte 0 of a record is the deletion mark, so the first field starts at offset 1.
  int offset = 1;
  while (pos < head.size()) {
    if (head[pos] == dbf::kTerminator) {
      terminated = true;
      break;
    }
    // A descriptor cut off by the end of the header leaves terminated false, which is reported
    // below as damage.
    if (pos + dbf::kDescriptorSize > head.size()) break;
    const std::uint8_t* d = head.data() + pos;
    FieldDef fd;
    for (int k = 0; k < dbf::kNameLen && d[k] != 0; ++k) fd.name += static_cast<char>(d[k]);
    fd.name = upper_ascii(fd.name);
    fd.type = static_cast<char>(d[dbf::kTypeOff]);
    fd.length = d[dbf::kLengthOff];
    fd.decimals = d[dbf::kDecimalsOff];
    fd.flags = d[dbf::kFieldFlagsOff];
    // These types use the decimals byte as the high byte of the length: 44 with decimals 1 gives
    // 44 + 256 = 300.
    if (fd.type == 'C' || fd.type == 'Q' || fd.type == 'V' || fd.type == '0') {
      fd.length += fd.decimals * 256;
      fd.decimals = 0;
    }
    if (!known_field_type(fd.type))
      throw Error(ErrorKind::Damaged, f, "unknown field type '" + std::string(1, fd.type) + "' of field " + fd.name);
    if (fd.length == 0) throw Error(ErrorKind::Damaged, f, "field " + fd.name + " has length 0");
    layout_.fields.push_back(fd);
    layout_.offsets.push_back(offset);
    offset += fd.length;
    pos += dbf::kDescriptorSize;
  }
  if (!terminated) throw Error(ErrorKind::Damaged, f, "field descriptors without terminator");
  if (layout_.fields.empty()) throw Error(ErrorKind::Damaged, f, "table has no fields");
  // The offset is now 1 plus the sum of all lengths: fields of 10 and 5 bytes require a record
  // length of 16.
  if (static_cast<std::uint32_t>(offset) != record_length_)
    throw Error(ErrorKind::Damaged, f,
                "record length " + std::to_string(record_length_) + " does not match the fields (" +
                    std::to_string(offset) + ")");
  layout_.record_length = static_cast<int>(record_length_);
  // visible_ holds layout indexes, so a position among the visible fields can differ from its
  // index in the layout.
  for (std::size_t i = 0; i < layout_.fields.size(); ++i)
    if (!layout_.hidden(i)) visible_.push_back(i);
  blank_ = layout_.blank_record();
  buf_ = stored_ = blank_;
}

// A destructor must not throw, so write errors are lost here; a caller who needs to hear of them
// calls close() first.
Table::~Table() {
  try {
    close();
  } catch (...) {
  }
}

void Table::close() {
  if (!open_) return;
  open_ = false;  // a failure below must not make the destructor retry
  struct Closer {
    Table* t;
    // Runs on every way out of close(), also when a step below throws. The locks go first because
    // unlocking needs the file still open, and a failure there must not keep the rest from being
    // released.
    ~Closer() {
      try {
        t->release_record_locks();
      } catch (...) {
      }
      t->release_append_lock();
      t->index_.reset();
      t->memo_.reset();
      t->dbf_.close();
    }
  } closer{this};
  // A record that cannot be written does not keep the others from being
  // stored: the header then counts the records the file wholly holds.
  std::exception_ptr failed;
  try {
    write_pending();
  } catch (...) {
    failed = std::current_exception();
  }
  // A failure here leaves close() at once, so no header is written after it; closer still releases
  // everything.
  flush_writes();
  if (exclusive_ && header_dirty_) {
    if (failed) count_ = count_from_size();
    write_header();
  }
  if (index_) index_->flush();
  if (memo_) memo_->sync();
  if (dbf_changed_) dbf_.sync();
  if (failed) std::rethrow_exception(failed);
}

std::uint32_t Table::count_from_size() const {
  const std::uint64_t size = dbf_.size();
  // The division drops an end mark or a partial record: with a header of 296, records of 50 and a
  // size of 397, 101 / 50 gives 2.
  if (size <= header_length_ || record_length_ == 0) return 0;
  return static_cast<std::uint32_t>((size - header_length_) / record_length_);
}

// In a shared table each call asks the file size again, so records appended by other processes
// show up. An exclusive table trusts count_, which may run ahead of the file while records wait to
// be written.
std::uint32_t Table::rec_count() const {
  if (!exclusive_) {
    count_ = count_from_size();
    if (append_locked_ && count_ < recno_) count_ = recno_;  // our appended record, not yet written
  }
  return count_;
}

}  // namespace xbase

/*
 * Opens, creates, moves through, edits and stores one DBF table together with its memo file and
 * index. A move loads a record into stored_, which mirrors the file, and buf_, which edits change;
 * memo texts wait in pending_memos_. The navigation, locking, append and commit methods start with
 * write_pending, which stores memos, then index keys, then the record, so no edit is left behind
 * when the current record changes. Exclusive tables keep their count in memory and write the
 * header late. Shared ones take the count from the file size, write at once and edit only under
 * byte-range locks.
 */
#include "xbase/table.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/clock.h"
#include "xbase/ascii.h"
#include "xbase/byte_order.h"
#include "xbase/dbf_format.h"
#include "xbase/engine.h"
#include "xbase/lock_scheme.h"

namespace xbase {

namespace {

// parse_header refuses a version byte outside this list before it looks at a single field
// descriptor.
bool accepted_version(std::uint8_t v) {
  switch (v) {
    case 0x03: case 0x07: case 0x83: case 0x87: case 0x30: case 0x31: case 0x32: case 0xE5: case 0xF5:
      return true;
    default:
      return false;
  }
}

// The answer decides where open looks for the memo flag and how write_header stores the year.
bool is_vfp_version(std::uint8_t v) { return v >= dbf::kVersionVfp && v <= dbf::kVersionVfpVarchar; }

std::string hex_byte(unsigned v) {
  const char* d = "0123456789abcdef";
  return std::string("0x") + d[(v >> 4) & 15] + d[v & 15];
}

}  // namespace

// ---- Opening and closing ----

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
  try {
    t->dbf_ = platform::File::open_existing(files.dbf);
  } catch (const platform::Error& e) {
    throw Error(ErrorKind::Io, files.display, e.what());
  }
  // Taken before any header byte is read, so the checks below do not look at a table that an
  // exclusive opener is changing.
  if (!t->dbf_.try_flock(exclusive))
    throw Error(ErrorKind::SharingViolation, files.display, "table in use by another process");

  const std::uint64_t size = t->dbf_.size();
  if (size < dbf::kHeaderSize) throw Error(ErrorKind::Damaged, files.display, "file shorter than its header");
  std::vector<std::uint8_t> head(dbf::kHeaderSize);
  t->dbf_.read_at(0, head.data(), head.size());
  const std::uint32_t hl = get16(head.data() + dbf::kHeaderLengthOff);
  // The smallest header is the fixed part plus the one-byte terminator. A length beyond the file
  // size would leave part of the buffer unread after the resize below, so it is refused first.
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
    const std::uint8_t v = head[0];
    // Version 0xF5 names an FPT file by itself, while the Visual FoxPro versions do so only
    // through a bit in the table flags. A table of version 0x03 with an M field is therefore
    // refused here, before its pointers are followed.
    const bool fpt = v == 0xF5 || (is_vfp_version(v) && (head[dbf::kTableFlagsOff] & dbf::kFlagHasMemo));
    if (!fpt)
      throw Error(ErrorKind::Damaged, files.display,
                  "memo fields but version byte " + hex_byte(v) + " names no FPT memo file");
    if (!platform::native_file_exists(files.fpt))
      throw Error(ErrorKind::Damaged, files.display, "memo file missing");
    t->memo_ = MemoFile::open(files.fpt, exclusive);
  }
  // recover_table passes with_index as false: it needs only the layout and must get it even when
  // the index cannot be opened.
  if (with_index && !files.cdx.empty() && platform::native_file_exists(files.cdx))
    t->index_ = CdxIndex::open(files.cdx, !exclusive, t->layout_, alias);
  // From here on close has work to do. The count and the read-ahead settings have to be in place
  // before go_top, since its first read uses both.
  t->open_ = true;
  t->count_ = t->count_from_size();
  t->ahead_.configure(files.dbf, t->header_length_, t->record_length_);
  t->go_top();
  return t;
}

// Fills the header copy, the layout, the list of visible fields and the blank record from the
// header bytes. It must see the whole header: the descriptors run until the terminator, and
// reaching the end of the buffer without one is an error.
void Table::parse_header(const std::vector<std::uint8_t>& head, std::uint64_t) {
  const std::string& f = display_;
  std::memcpy(header_, head.data(), dbf::kHeaderSize);
  if (!accepted_version(head[0]))
    throw Error(ErrorKind::Damaged, f, "unknown version byte " + hex_byte(head[0]) + ": not a table");
  header_length_ = get16(head.data() + dbf::kHeaderLengthOff);
  record_length_ = get16(head.data() + dbf::kRecordLengthOff);
  layout_.vfp = is_vfp_version(head[0]);

  std::size_t pos = dbf::kHeaderSize;
  bool terminated = false;
  // Byte 0 of a record is the deletion flag, so fields start at 1. Widths 10 and 5 give offsets 1
  // and 11 and end at 16, which must equal the record length in the header.
  int offset = 1;
  while (pos < head.size()) {
    // Tested before the size check below, because the bytes from the terminator on may be fewer
    // than a descriptor.
    if (head[pos] == dbf::kTerminator) {
      terminated = true;
      break;
    }
    if (pos + dbf::kDescriptorSize > head.size()) break;
    const std::uint8_t* d = head.data() + pos;
    FieldDef fd;
    for (int k = 0; k < dbf::kNameLen && d[k] != 0; ++k) fd.name += static_cast<char>(d[k]);
    fd.name = upper_ascii(fd.name);
    fd.type = static_cast<char>(d[dbf::kTypeOff]);
    fd.length = d[dbf::kLengthOff];
    fd.decimals = d[dbf::kDecimalsOff];
    fd.flags = d[dbf::kFieldFlagsOff];
    // These types keep the high byte of their width where others keep the decimals: a length byte
    // of 44 and a decimals byte of 1 make 44 + 1 * 256 = 300.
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
  if (static_cast<std::uint32_t>(offset) != record_length_)
    throw Error(ErrorKind::Damaged, f,
                "record length " + std::to_string(record_length_) + " does not match the fields (" +
                    std::to_string(offset) + ")");
  layout_.record_length = static_cast<int>(record_length_);
  for (std::size_t i = 0; i < layout_.fields.size(); ++i)
    if (!layout_.hidden(i)) visible_.push_back(i);
  // The blank record is the template for appends and for the position past the end. Copying it
  // also gives both record buffers their full length, which later writes into buf_ rely on.
  blank_ = layout_.blank_record();
  buf_ = stored_ = blank_;
}

// A destructor must not throw, so errors of the last writes vanish here. A caller who needs to
// know of them calls close first.
Table::~Table() {
  try {
    close();
  } catch (...) {
  }
}

void Table::close() {
  if (!open_) return;
  open_ = false;  // a failure below must not make the destructor retry
  // Runs on each way out of close, also when a write below throws, so the locks and files are let
  // go in any case. Being a local object, it acts after the last write, and the record locks cover
  // that write.
  struct Closer {
    Table* t;
    ~Closer() {
      try {
        t->release_record_locks();
      } catch (...) {
      }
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
  flush_writes();
  if (exclusive_ && header_dirty_) {
    // append_blank raised count_ before the record was written. If that write failed with ten
    // whole records in the file and count_ at 11, the header gets 10.
    if (failed) count_ = count_from_size();
    write_header();
  }
  if (index_) index_->flush();
  if (memo_) memo_->sync();
  if (dbf_changed_) dbf_.sync();
  if (failed) std::rethrow_exception(failed);
}

// Checks the fields and builds the complete header in memory before touching a file, so a wrong
// definition leaves an existing table of that name as it was.
void Table::create(const Files& files, const std::vector<FieldDef>& fields) {
  if (fields.empty()) throw Error(ErrorKind::DataType, files.display, "a table needs at least one field");
  std::vector<FieldDef> defs;
  bool memo = false;
  int record_length = 1;
  for (const FieldDef& in : fields) {
    FieldDef f = in;
    f.name = upper_ascii(f.name);
    if (f.name.empty() || f.name.size() > 10)
      throw Error(ErrorKind::DataType, files.display, "invalid field name \"" + in.name + "\"");
    // Compared after upper-casing, so "Name" and "NAME" clash.
    for (const FieldDef& other : defs)
      if (other.name == f.name) throw Error(ErrorKind::DataType, files.display, "field " + f.name + " given twice");
    switch (f.type) {
      case 'C': if (f.length < 1 || f.length > 65535) f.length = f.length < 1 ? 1 : 65535; f.decimals = 0; break;
      case 'N': case 'F':
        // Decimals need room for the point and one digit before it: width 5 takes at most 3
        // decimals, as in 9.999.
        if (f.length < 1 || f.length > 255 || f.decimals < 0 || (f.decimals > 0 && f.decimals > f.length - 2))
          throw Error(ErrorKind::DataType, files.display, "invalid width of field " + f.name);
        break;
      case 'D': if (f.length != 3 && f.length != 4) f.length = 8; f.decimals = 0; break;
      case 'L': f.length = 1; f.decimals = 0; break;
      case 'M': if (f.length != 4) f.length = 10; f.decimals = 0; memo = true; break;
      // The length settles the stored type: 4 gives T with four bytes, and any other length gives
      // @ with eight, whichever of the two letters came in.
      case 'T': case '@':
        f.type = '@';
        f.length = f.length == 4 ? 4 : 8;
        f.decimals = 0;
        f.flags |= dbf::kFieldBinary;
        if (f.length == 4) f.type = 'T';
        break;
      case 'I':
        if (f.length != 1 && f.length != 2 && f.length != 3 && f.length != 8) f.length = 4;
        f.flags |= dbf::kFieldBinary;
        break;
      case 'Y': f.type = 'I'; f.length = 8; f.decimals = 4; f.flags |= dbf::kFieldBinary; break;
      case 'B': f.length = 8; f.flags |= dbf::kFieldBinary; break;
      case '+': f.length = 4; f.decimals = 0; break;
      default:
        throw Error(ErrorKind::Unsupported, files.display,
                    "field type '" + std::string(1, f.type) + "' of field " + f.name + " cannot be created");
    }
    record_length += f.length;
    defs.push_back(f);
  }
  // The header holds the record length in two bytes, which cannot express more than 65535.
  if (record_length > 65535) throw Error(ErrorKind::DataWidth, files.display, "record too long");
  const std::uint32_t hl = dbf::kHeaderSize + dbf::kDescriptorSize * defs.size() + dbf::kTailStandard;
  // The extra byte is for the end-of-file mark behind the header. Zero filling also sets the
  // record count to 0 and pads the field names.
  std::vector<std::uint8_t> out(hl + 1, 0);
  out[0] = memo ? dbf::kVersionFpt : dbf::kVersionPlain;
  const platform::LocalDateTime now = platform::now();
  out[1] = static_cast<std::uint8_t>(now.year - 1900);
  out[2] = static_cast<std::uint8_t>(now.month);
  out[3] = static_cast<std::uint8_t>(now.day);
  put16(out.data() + dbf::kHeaderLengthOff, hl);
  put16(out.data() + dbf::kRecordLengthOff, static_cast<std::uint32_t>(record_length));
  std::size_t pos = dbf::kHeaderSize;
  for (const FieldDef& f : defs) {
    std::uint8_t* d = out.data() + pos;
    std::memcpy(d, f.name.data(), f.name.size());
    d[dbf::kTypeOff] = static_cast<std::uint8_t>(f.type);
    if (f.type == 'C') {
      // Splits the width the way parse_header joins it: 300 is stored as 44 here and 1 in the
      // decimals byte.
      d[dbf::kLengthOff] = static_cast<std::uint8_t>(f.length & 0xFF);
      d[dbf::kDecimalsOff] = static_cast<std::uint8_t>(f.length >> 8);
    } else {
      d[dbf::kLengthOff] = static_cast<std::uint8_t>(f.length);
      d[dbf::kDecimalsOff] = static_cast<std::uint8_t>(f.decimals);
    }
    d[dbf::kFieldFlagsOff] = f.flags & (dbf::kFieldBinary | dbf::kFieldNullable);
    if (f.type == '+') {
      // The first record gets 1. assign_autoincrement reads this counter and moves it on by the
      // step at each append.
      put32(d + dbf::kAutoincNextOff, 1);
      d[dbf::kAutoincStepOff] = 1;
    }
    pos += dbf::kDescriptorSize;
  }
  out[pos] = dbf::kTerminator;
  out[hl] = dbf::kEofMark;

  try {
    // The old table's files are replaced only when no other open holds any
    // of them (another program, or a work area of this one): each is locked
    // as an exclusive open would before anything is removed or truncated.
    std::vector<platform::File> held;
    // The handles stay in held until the try block ends, so the old files remain locked while the
    // new ones are written.
    for (const std::string* name : {&files.dbf, &files.fpt, &files.cdx}) {
      if (name->empty() || !platform::native_file_exists(*name)) continue;
      held.push_back(platform::File::open_existing(*name));
      if (!held.back().try_flock(true))
        throw Error(ErrorKind::SharingViolation, files.display, "table in use: " + *name + " is open elsewhere");
    }
    if (!files.cdx.empty()) platform::remove_native_file(files.cdx);
    if (!files.fpt.empty()) platform::remove_native_file(files.fpt);
    platform::File f = platform::File::create(files.dbf);
    ReadAhead::file_replaced(files.dbf);
    f.write_at(0, out.data(), out.size());
    if (memo) MemoFile::create(files.fpt);
  } catch (const Error&) {
    throw;
  } catch (const platform::Error& e) {
    throw Error(ErrorKind::Io, files.display, e.what());
  }
}

// ---- Records and the header ----

std::uint32_t Table::count_from_size() const {
  // The division drops a trailing end-of-file mark: with a header of 97 bytes, records of 16 and a
  // size of 258, 161 / 16 gives 10. A record is at least two bytes long, so the mark alone never
  // counts as one.
  const std::uint64_t size = dbf_.size();
  if (size <= header_length_ || record_length_ == 0) return 0;
  return static_cast<std::uint32_t>((size - header_length_) / record_length_);
}

std::uint32_t Table::rec_count() const {
  // Other processes can append to a shared table, so the file is asked each time. In an exclusive
  // table count_ may run ahead of the file while appended records wait in memory.
  if (!exclusive_) count_ = count_from_size();
  return count_;
}

void Table::set_eof() {
  // The end position is one past the last record, with blank buffers, so reading a field there
  // gives its blank value. Unsaved edits are dropped, which is why moves call write_pending first.
  recno_ = rec_count() + 1;
  eof_ = true;
  buf_ = stored_ = blank_;
  dirty_ = false;
  unindexed_ = false;
  pending_memos_.clear();
}

// Makes recno the current record, or goes to the end position if there is no such record. in_order
// tells that the caller walks forward by record number, which makes reading a whole block
// worthwhile. Both buffers are overwritten, so pending edits must have been written before.
void Table::read_record(std::uint32_t recno, bool in_order) {
  // Records up to the count last seen exist (a shared table only grows);
  // beyond it the file's size is asked again.
  if (recno < 1 || (recno > count_ && recno > rec_count())) {
    set_eof();
    return;
  }
  // In a shared table a block serves only the walk that read it: any other
  // move reads the file, and the walk that follows reads a new block.
  if (!exclusive_ && !in_order) ahead_.clear();
  std::vector<std::uint8_t>& rec = io_;
  rec.resize(record_length_);
  // No other program writes an exclusive table: what a block holds is
  // current for any read there.
  bool ahead = (in_order || exclusive_) && ahead_.fetch(recno, rec.data());
  // The wanted record may still be waiting in pending_; it has to reach the file before the file
  // is read.
  if (!ahead) flush_writes();
  if (!ahead && in_order) ahead = ahead_.fill(dbf_, recno, count_) && ahead_.fetch(recno, rec.data());
  if (!ahead) {
    const std::size_t n =
        dbf_.read_at(header_length_ + std::uint64_t{recno - 1} * record_length_, rec.data(), rec.size());
    if (n != rec.size()) {
      // An exclusive append not written yet holds the blank record.
      if (exclusive_ && recno == count_ && !written_since_append_) {
        rec = blank_;
      } else {
        set_eof();
        return;
      }
    } else {
      ahead_.refreshed(recno, rec.data());
    }
  }
  recno_ = recno;
  eof_ = false;
  buf_ = rec;
  // The swap hands the old stored_ storage back to io_ for the next read. It has to follow the
  // copy into buf_, since rec no longer holds this record afterwards.
  stored_.swap(rec);
  dirty_ = false;
  unindexed_ = false;
  pending_memos_.clear();
}

// Gives the block number in a memo field, 0 meaning no memo. Four-byte fields hold it in binary,
// wider ones as digits with leading blanks: "        12" gives 12 and an all-blank field gives 0.
// A blank after a digit, any other character or a value above 32 bits raises Damaged.
std::uint32_t Table::memo_block(std::size_t i, const std::uint8_t* rec) const {
  const FieldDef& f = layout_.fields[i];
  const std::uint8_t* p = rec + layout_.offsets[i];
  if (f.length == 4) return get32(p);
  if (p[0] == 0) return 0;
  std::uint64_t v = 0;
  bool any = false;
  for (int k = 0; k < f.length; ++k) {
    if (p[k] == ' ') {
      if (any) throw Error(ErrorKind::Damaged, display_, "memo pointer of field " + f.name + " is not a number");
      continue;
    }
    if (p[k] < '0' || p[k] > '9')
      throw Error(ErrorKind::Damaged, display_, "memo pointer of field " + f.name + " is not a number");
    any = true;
    v = v * 10 + (p[k] - '0');
  }
  if (v > 0xFFFFFFFFu) throw Error(ErrorKind::Damaged, display_, "memo pointer of field " + f.name + " out of range");
  return static_cast<std::uint32_t>(v);
}

Value Table::get(std::size_t i) const {
  if (is_memo_type(layout_.fields[i].type)) {
    // Until write_pending runs, buf_ still holds the old block number, so a text put since then
    // has to be looked for first.
    auto it = pending_memos_.find(i);
    if (it != pending_memos_.end()) return Value(it->second);
    std::uint32_t block = memo_block(i, buf_.data());
    if (block == 0 || !memo_) return Value(std::string());
    try {
      return Value(memo_->read(block));
    } catch (const Error& e) {
      throw Error(ErrorKind::Damaged, display_, std::string(e.what()) + " (field " + layout_.fields[i].name + ")");
    }
  }
  return decode_field(layout_, i, buf_.data());
}

bool Table::holds_lock(std::uint32_t recno) const { return exclusive_ || locks_.count(recno) != 0; }

// Appends, tag creation and write_pending pass need_lock as false: no current record is needed
// there, or the put or append behind the change has already seen to its lock.
void Table::check_writable(bool need_lock) const {
  if (index_) {
    std::string why = index_->write_refusal();
    if (!why.empty()) throw Error(ErrorKind::Unsupported, display_, "table cannot be written: " + why);
  }
  if (need_lock) {
    if (eof_) throw Error(ErrorKind::Unlocked, display_, "no current record to write (end of file)");
    if (!holds_lock(recno_))
      throw Error(ErrorKind::Unlocked, display_, "record " + std::to_string(recno_) + " is not locked");
  }
}

void Table::check_value(std::size_t i, const Value& v) const {
  const FieldDef& f = layout_.fields[i];
  if (is_memo_type(f.type)) {
    if (!v.is_text()) throw Error(ErrorKind::DataType, display_, "data type error: field " + f.name + " takes text");
    return;
  }
  // The value is encoded into a scratch record only to raise the errors put would raise; buf_
  // stays untouched.
  check_scratch_.resize(record_length_);
  encode_field(layout_, i, v, check_scratch_.data(), display_);
}

void Table::check_put(std::size_t i, const Value& v) const {
  check_writable(true);
  check_value(i, v);
}

// Changes only memory. A memo text is kept aside, the last one put winning, and gets its block
// when write_pending runs; other values are encoded into buf_ at once.
void Table::put(std::size_t i, const Value& v) {
  check_writable(true);
  const FieldDef& f = layout_.fields[i];
  if (is_memo_type(f.type)) {
    if (!v.is_text()) throw Error(ErrorKind::DataType, display_, "data type error: field " + f.name + " takes text");
    pending_memos_[i] = v.text();
  } else {
    encode_field(layout_, i, v, buf_.data(), display_);
  }
  dirty_ = true;
}

void Table::set_deleted(bool on) {
  check_writable(true);
  buf_[0] = on ? dbf::kDeleted : dbf::kLive;
  dirty_ = true;
}

// Nothing is converted or checked here: bytes must hold the full width of the field in its stored
// form.
void Table::put_raw(std::size_t i, const std::uint8_t* bytes) {
  check_writable(true);
  std::memcpy(buf_.data() + layout_.offsets[i], bytes, layout_.fields[i].length);
  dirty_ = true;
}

// Goes back to stored_, which for a record just appended is the blank record including its
// autoincrement values.
void Table::discard_pending() {
  if (!dirty_) return;
  pending_memos_.clear();
  buf_ = stored_;
  // An appended record stays appended: it is stored blank (with its keys).
  dirty_ = unindexed_ || !written_since_append_;
}

// Stores the current record if it was changed. Memos come first because the record must hold their
// block numbers, then the index keys, then the record. The lock is not tested again, since put and
// the other edits required it.
void Table::write_pending() {
  if (!dirty_ || eof_) {
    dirty_ = false;
    return;
  }
  check_writable(false);
  if (!pending_memos_.empty()) {
    for (auto& [i, text] : pending_memos_) {
      // The old block number comes from stored_, the content last written, and is handed to the
      // memo file along with the new text.
      std::uint32_t old = memo_block(i, stored_.data());
      std::uint32_t block = memo_->write(old, text, !exclusive_);
      encode_field(layout_, i, Value::number(block, 10, 0), buf_.data(), display_);
    }
    pending_memos_.clear();
  }
  // The keys go first: an index that refuses the change (a damaged page, a
  // key that cannot be evaluated) leaves the record unwritten as well.
  if (index_) {
    // A record just appended has no keys yet, so there is no old content whose keys would have to
    // be taken out.
    const std::uint8_t* old = unindexed_ ? nullptr : stored_.data();
    index_->record_written(recno_, old, buf_.data());
    try {
      write_record(recno_, buf_.data());
    } catch (...) {
      // The record could not be written: its keys go back to what the file
      // holds, so that the index never lists content the table lacks.
      try {
        index_->record_written(recno_, buf_.data(), old);
      } catch (...) {
      }
      throw;
    }
  } else {
    write_record(recno_, buf_.data());
  }
  // Reached only once write_record has accepted the record. From now on stored_ is the base for
  // the next key change and for discard_pending.
  unindexed_ = false;
  stored_ = buf_;
  dbf_changed_ = true;
  written_since_append_ = true;
  dirty_ = false;
}

void Table::write_record(std::uint32_t recno, const std::uint8_t* rec) {
  ahead_.written(recno, rec);
  if (!exclusive_ || index_) {
    // Shared tables: other programs read the file. Indexed tables: the keys
    // were just written, so the record goes to the file now; a failure then
    // belongs to this record alone and its keys can be taken back.
    flush_writes();
    dbf_.write_at(header_length_ + std::uint64_t{recno - 1} * record_length_, rec, record_length_);
    return;
  }
  // No other program sees an exclusive table before its commit or close:
  // records written one after another go to the file together.
  const bool held = pending_count_ > 0 && recno >= pending_first_ && recno - pending_first_ < pending_count_;
  // pending_ holds one unbroken run. With records 5 to 7 held, record 6 is replaced in place and 8
  // extends the run, but 12 first sends the run to the file and then starts a new one.
  if (!held && !(pending_count_ > 0 && recno == pending_first_ + pending_count_)) {
    flush_writes();
    pending_first_ = recno;
  }
  const std::size_t at = std::size_t{recno - pending_first_} * record_length_;
  if (!held) {
    pending_.resize(at + record_length_);
    ++pending_count_;
  }
  std::memcpy(pending_.data() + at, rec, record_length_);
  // Bounds the memory a long series of appends can take.
  if (pending_.size() >= kPendingBytes) flush_writes();
}

void Table::flush_writes() {
  if (pending_count_ == 0) return;
  const std::uint32_t n = pending_count_;
  // Reset before the write, so that a run that failed is not sent again by a later flush or by
  // close.
  pending_count_ = 0;
  try {
    dbf_.write_at(header_length_ + std::uint64_t{pending_first_ - 1} * record_length_, pending_.data(),
                  std::size_t{n} * record_length_);
  } catch (...) {
    // The table cannot take the records (a full disk): it keeps the records
    // that are wholly in the file, and no header is written counting more.
    pending_.clear();
    // Cuts a partly written record off: 720 bytes behind the header with records of 50 count as
    // 14, and the file ends after 700. Errors in here are swallowed so that the caller gets the
    // one from the write itself.
    try {
      count_ = count_from_size();
      dbf_.truncate(header_length_ + std::uint64_t{count_} * record_length_);
      written_since_append_ = true;
      if (!eof_ && recno_ > count_) set_eof();  // the current record was among them
    } catch (...) {
    }
    throw;
  }
  pending_.clear();
}

// count_known says that count_ is exact although the table is shared, as in append_blank, which
// holds the append lock. The held records are flushed first, so the header never counts records
// that failed to reach the file.
void Table::write_header(bool count_known) {
  flush_writes();
  const platform::LocalDateTime now = platform::now();
  const std::uint32_t count = exclusive_ || count_known ? count_ : count_from_size();
  // One byte for the year: 2024 is stored as 24 in Visual FoxPro tables and as 124 in the others.
  header_[dbf::kDateOff] = static_cast<std::uint8_t>(layout_.vfp ? now.year % 100 : now.year - 1900);
  header_[dbf::kDateOff + 1] = static_cast<std::uint8_t>(now.month);
  header_[dbf::kDateOff + 2] = static_cast<std::uint8_t>(now.day);
  put32(header_ + dbf::kCountOff, count);
  put16(header_ + dbf::kHeaderLengthOff, header_length_);
  put16(header_ + dbf::kRecordLengthOff, record_length_);
  std::uint8_t flags = index_ ? dbf::kFlagStructuralCdx : 0;
  if (layout_.vfp && memo_) flags |= dbf::kFlagHasMemo;
  header_[dbf::kTableFlagsOff] = flags;
  dbf_.write_at(0, header_, dbf::kHeaderSize);
  // Only an exclusive owner may set the end of the file; in a shared table another process could
  // be appending there. With a header of 97 bytes and three records of 16, the mark goes to 145
  // and the file ends at 146.
  if (exclusive_) {
    const std::uint64_t end = header_length_ + std::uint64_t{count} * record_length_;
    const std::uint8_t eof = dbf::kEofMark;
    dbf_.write_at(end, &eof, 1);
    dbf_.truncate(end + 1);
    header_dirty_ = false;
  }
  dbf_changed_ = true;
}

// ---- Navigation ----

bool Table::hide_deleted() const { return engine().hide_deleted(); }

// Steps over index entries whose record number lies past the end of the table, forward or
// backward, until one fits or 0 says there is none. With 10 records and entries 12, then 7, it
// returns 7. The size of a shared file is asked only when the last known count does not settle it.
std::uint32_t Table::in_table(std::uint32_t r, bool forward) {
  while (r != 0 && r > count_ && r > rec_count())
    r = forward ? index_->next(order_, nullptr, r) : index_->prev(order_, nullptr, r);
  return r;
}

std::uint32_t Table::first_in_order() {
  if (order_ >= 0) return in_table(index_->first(order_), true);
  return rec_count() >= 1 ? 1 : 0;
}

std::uint32_t Table::last_in_order() {
  if (order_ >= 0) return in_table(index_->last(order_), false);
  return rec_count();
}

// recno must be the current record, because its key is worked out from stored_. The index lists
// what was last written, so buf_ with unsaved edits would not do. Returns 0 after the last record.
std::uint32_t Table::next_of(std::uint32_t recno) {
  if (order_ >= 0) return in_table(index_->next(order_, stored_.data(), recno), true);
  return recno < count_ || recno < rec_count() ? recno + 1 : 0;
}

std::uint32_t Table::prev_of(std::uint32_t recno) {
  if (order_ >= 0) return in_table(index_->prev(order_, stored_.data(), recno), false);
  return recno > 1 ? recno - 1 : 0;
}

void Table::go_to(std::uint32_t recno) {
  write_pending();
  // Going to the next record of an exclusive table may take it from the
  // read-ahead block; in a shared table another process may have changed it
  // since that block was read, so a go-to always reads the file.
  read_record(recno, exclusive_ && !eof_ && recno == recno_ + 1);
  // A record number outside the table sets both the begin and end flags.
  bof_ = eof_;
}

void Table::go_top() {
  write_pending();
  if (!exclusive_) ahead_.clear();  // a new walk: what another process wrote since shows
  std::uint32_t r = first_in_order();
  if (r == 0) {
    set_eof();
    bof_ = true;
    return;
  }
  // Blocks are read ahead only without a controlling tag; in tag order the next record can lie
  // anywhere in the file.
  read_record(r, order_ < 0);
  while (!eof_ && hide_deleted() && deleted()) {
    r = next_of(recno_);
    if (r == 0) {
      set_eof();
      break;
    }
    read_record(r, order_ < 0);
  }
  // When each record is deleted and hidden, the walk ends past the last one and the table looks
  // empty: both flags are set.
  bof_ = eof_;
}

void Table::go_bottom() {
  write_pending();
  std::uint32_t r = last_in_order();
  if (r == 0) {
    set_eof();
    bof_ = true;
    return;
  }
  read_record(r);
  while (!eof_ && hide_deleted() && deleted()) {
    r = prev_of(recno_);
    if (r == 0) {
      set_eof();
      bof_ = true;
      return;
    }
    read_record(r);
  }
  bof_ = eof_;
}

void Table::skip(long n) {
  write_pending();
  if (n == 0) {
    // Skipping by 0 loads the current record again, which in a shared table shows what others have
    // written since.
    if (!eof_) read_record(recno_);
    return;
  }
  bof_ = false;
  if (n > 0) {
    while (n > 0 && !eof_) {
      std::uint32_t r = next_of(recno_);
      if (r == 0) {
        set_eof();
        return;
      }
      read_record(r, order_ < 0);
      // A hidden record does not use up a step: skip(1) from record 3 with 4 deleted lands on 5.
      if (hide_deleted() && deleted() && !eof_) continue;
      --n;
    }
    return;
  }
  // The first step back from the end position reaches the last visible record, so go_bottom uses
  // up one step: skip(-1) ends right there. In a table with nothing visible it stays at the end.
  if (eof_) {
    go_bottom();
    if (eof_) return;
    ++n;
  }
  while (n < 0) {
    std::uint32_t r = prev_of(recno_);
    while (r != 0) {
      read_record(r);
      if (eof_ || !(hide_deleted() && deleted())) break;
      r = prev_of(recno_);
    }
    if (r == 0) {
      // Ran off the top: BOF on the first visible record.
      go_top();
      bof_ = true;
      return;
    }
    ++n;
  }
}

// ---- Locks, appends, commits ----

void Table::release_record_locks() {
  // The offsets are remembered instead of worked out again: they depend on whether an index is
  // open, and create_tag can change that while a lock is held.
  for (auto& [recno, off] : locks_) dbf_.unlock_range(off, 1);
  locks_.clear();
}

// Holds one record at a time: earlier locks go before the new one is tried, and the try does not
// wait. After a false result no record is locked, not even the one held before. Pending edits are
// written while their lock still stands.
bool Table::lock_record() {
  if (exclusive_) return true;
  write_pending();
  release_record_locks();
  if (eof_) return false;
  const std::uint64_t off = lock_scheme::record_lock_offset(index_ != nullptr, recno_, header_length_, record_length_);
  if (!dbf_.lock_range(off, 1, true, false)) return false;
  locks_[recno_] = off;
  // Read again under the lock, so that edits start from the content the record has now and not
  // from what was read before the lock was had.
  read_record(recno_);
  return true;
}

void Table::unlock_all() {
  write_pending();
  if (!exclusive_) release_record_locks();
}

// The counter lives in the field's descriptor in the file and is read anew each time, since
// another process may have moved it. With 41 stored and step 1, the record gets 41 and the file
// 42. Shared callers must hold the append lock, or two appends could take the same value.
void Table::assign_autoincrement(std::vector<std::uint8_t>& rec) {
  for (std::size_t i = 0; i < layout_.fields.size(); ++i) {
    const FieldDef& f = layout_.fields[i];
    if (f.type != '+') continue;
    std::uint8_t d[dbf::kDescriptorSize];
    const std::uint64_t at = dbf::kHeaderSize + i * dbf::kDescriptorSize;
    dbf_.read_at(at, d, sizeof d);
    const std::uint32_t value = get32(d + dbf::kAutoincNextOff);
    const std::uint32_t step = d[dbf::kAutoincStepOff] ? d[dbf::kAutoincStepOff] : 1;
    put32(rec.data() + layout_.offsets[i], value);
    put32(d + dbf::kAutoincNextOff, value + step);
    dbf_.write_at(at + dbf::kAutoincNextOff, d + dbf::kAutoincNextOff, 4);
  }
}

// Appends a blank record and makes it current. In an exclusive table only memory and any
// autoincrement counter change until write_pending. In a shared one the blank record goes to the
// file at once, which claims its number for other processes. Returns false when the new record's
// lock is refused.
bool Table::append_blank() {
  write_pending();
  check_writable(false);
  std::vector<std::uint8_t> rec = blank_;
  if (exclusive_) {
    assign_autoincrement(rec);
    ++count_;
    recno_ = count_;
    written_since_append_ = false;
    header_dirty_ = true;
  } else {
    const lock_scheme::Range al = lock_scheme::append_lock(index_ != nullptr);
    dbf_.lock_range(al.offset, al.length, true, true);
    // Gives the append lock back on each way out, including the false return and an exception.
    struct Release {
      platform::File& f;
      lock_scheme::Range r;
      ~Release() {
        try {
          f.unlock_range(r.offset, r.length);
        } catch (...) {
        }
      }
    } release{dbf_, al};
    // Counted only once the append lock is held; an earlier count could give two processes the
    // same record number.
    const std::uint32_t n = count_from_size();
    release_record_locks();
    const std::uint64_t off = lock_scheme::record_lock_offset(index_ != nullptr, n + 1, header_length_, record_length_);
    if (!dbf_.lock_range(off, 1, true, false)) return false;
    locks_[n + 1] = off;
    assign_autoincrement(rec);
    dbf_.write_at(header_length_ + std::uint64_t{n} * record_length_, rec.data(), rec.size());
    ahead_.written(n + 1, rec.data());
    recno_ = n + 1;
    count_ = n + 1;
    written_since_append_ = true;
    write_header(true);  // under the append lock the count is ours
  }
  eof_ = bof_ = false;
  buf_ = rec;
  stored_ = std::move(rec);
  pending_memos_.clear();
  dirty_ = true;
  // Together these make write_pending add the keys of the new record even if no field is ever put.
  unindexed_ = true;
  return true;
}

// Hands the changes to the files and frees the record locks, but does not sync. flush does the
// reverse: it syncs and keeps the locks.
void Table::commit() {
  write_pending();
  flush_writes();
  if (exclusive_ && header_dirty_) write_header();
  if (!exclusive_) release_record_locks();
}

void Table::flush() {
  write_pending();
  flush_writes();
  if (exclusive_ && header_dirty_) write_header();
  if (index_) index_->flush();
  if (memo_) memo_->sync();
  if (dbf_changed_) {
    dbf_.sync();
    // Cleared after the sync, so that if the sync throws, the next flush tries it again.
    dbf_changed_ = false;
  }
}

// ---- Index tags ----

void Table::create_tag(std::string_view tag, std::string_view key_expression) {
  // The record source below reads from the file, so records still held in memory must get there
  // first.
  write_pending();
  flush_writes();
  check_writable(false);
  if (exclusive_ && header_dirty_) write_header();
  if (!index_) {
    index_ = CdxIndex::create(files_.cdx, !exclusive_, layout_, alias_);
  }
  std::vector<std::uint8_t> scratch(record_length_);
  const std::uint32_t count = rec_count();
  // Called by the index with record numbers up to count. The pointer it returns is to scratch and
  // holds only until the next call.
  RecordSource source = [this, &scratch, count](std::uint32_t recno) -> const std::uint8_t* {
    if (ahead_.fetch(recno, scratch.data()) ||
        (ahead_.fill(dbf_, recno, count) && ahead_.fetch(recno, scratch.data())))
      return scratch.data();
    // A short read then leaves zeros behind its bytes and not parts of the record fetched before.
    std::fill(scratch.begin(), scratch.end(), 0);
    dbf_.read_at(header_length_ + std::uint64_t{recno - 1} * record_length_, scratch.data(), scratch.size());
    return scratch.data();
  };
  index_->add_tag(upper_ascii(tag), key_expression, "", source, count);
  // Needed once, when the table gets its first tag. A shared table takes the append lock for it,
  // because write_header also rewrites the record count and an append in between would make that
  // count stale.
  if (!(header_[dbf::kTableFlagsOff] & dbf::kFlagStructuralCdx)) {
    if (exclusive_) {
      write_header();
    } else {
      const lock_scheme::Range al = lock_scheme::append_lock(true);
      dbf_.lock_range(al.offset, al.length, true, true);
      try {
        write_header();
      } catch (...) {
        dbf_.unlock_range(al.offset, al.length);
        throw;
      }
      dbf_.unlock_range(al.offset, al.length);
    }
  }
}

// Only the order of later moves changes; the current record stays. An empty tag means record
// order, and an unknown one raises NotFound with the old order still in force.
void Table::set_order(std::string_view tag) {
  write_pending();
  if (tag.empty()) {
    order_ = -1;
    return;
  }
  const int t = index_ ? index_->tag_index(tag) : -1;
  if (t < 0) throw Error(ErrorKind::NotFound, display_, "index tag " + std::string(tag) + " not found");
  order_ = t;
}

std::string Table::order() const {
  if (order_ < 0 || !index_) return {};
  return index_->tag_names()[order_];
}

bool Table::key_matches(const Value& key) { return index_->key_matches(order_, key, stored_.data(), recno_); }

// Returns true only when a record with the key is current. On a miss, a plain seek goes to the end
// position, while a soft one stays on the record the index offers instead, if there is one, and
// still returns false.
bool Table::seek(const Value& key, bool soft) {
  write_pending();
  if (order_ < 0) throw Error(ErrorKind::NotFound, display_, "seek without a controlling index tag");
  bool found = false;
  std::uint32_t r = index_->seek_soft(order_, key, found);
  const std::uint32_t r0 = r;
  if (r != 0 && (found || soft)) r = in_table(r, true);
  if (r == 0 || (!found && !soft)) {
    set_eof();
    bof_ = false;
    return false;
  }
  read_record(r);
  // in_table moved on from the entry the index found, so the record now current may have another
  // key.
  if (r != r0 && found && !eof_) found = key_matches(key);
  if (hide_deleted()) {
    while (!eof_ && deleted()) {
      r = next_of(recno_);
      if (r == 0) {
        set_eof();
        break;
      }
      read_record(r);
    }
    // The walk past hidden records can leave the key. If the only record with key A is deleted and
    // B follows, a plain seek for A ends at the end position and a soft one rests on B; both
    // return false.
    if (!eof_ && found) found = key_matches(key);
    if (eof_ || (!found && !soft)) {
      set_eof();
      bof_ = false;
      return false;
    }
  }
  bof_ = false;
  return found && !eof_;
}

}  // namespace xbase

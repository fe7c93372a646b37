// Writing a new empty table: the field descriptors checked and normalised,
// the old table's files replaced only while no other open holds them.
#include "xbase/table.h"

#include <cstring>

#include "platform/clock.h"
#include "xbase/ascii.h"
#include "xbase/byte_order.h"
#include "xbase/dbf_format.h"
#include "xbase/table_files.h"

namespace xbase {

namespace {

// One descriptor as a new table stores it: lengths the type fixes are set,
// others checked; the flags the type implies are added.
FieldDef normalised(FieldDef f, const std::string& file) {
  switch (f.type) {
    case 'C': if (f.length < 1 || f.length > 65535) f.length = f.length < 1 ? 1 : 65535; f.decimals = 0; break;
    case 'N': case 'F':
      if (f.length < 1 || f.length > 255 || f.decimals < 0 || (f.decimals > 0 && f.decimals > f.length - 2))
        throw Error(ErrorKind::DataType, file, "invalid width of field " + f.name);
      break;
    case 'D': if (f.length != 3 && f.length != 4) f.length = 8; f.decimals = 0; break;
    case 'L': f.length = 1; f.decimals = 0; break;
    case 'M': if (f.length != 4) f.length = 10; f.decimals = 0; break;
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
      throw Error(ErrorKind::Unsupported, file,
                  "field type '" + std::string(1, f.type) + "' of field " + f.name + " cannot be created");
  }
  return f;
}

// The descriptors of a new table: names upper case, unique and short enough,
// each normalised, the record within its 65535 bytes.
std::vector<FieldDef> checked_fields(const std::vector<FieldDef>& fields, const std::string& file) {
  if (fields.empty()) throw Error(ErrorKind::DataType, file, "a table needs at least one field");
  std::vector<FieldDef> defs;
  int record_length = 1;
  for (const FieldDef& in : fields) {
    FieldDef f = in;
    f.name = upper_ascii(f.name);
    if (f.name.empty() || f.name.size() > 10)
      throw Error(ErrorKind::DataType, file, "invalid field name \"" + in.name + "\"");
    for (const FieldDef& other : defs)
      if (other.name == f.name) throw Error(ErrorKind::DataType, file, "field " + f.name + " given twice");
    f = normalised(f, file);
    record_length += f.length;
    defs.push_back(f);
  }
  if (record_length > 65535) throw Error(ErrorKind::DataWidth, file, "record too long");
  return defs;
}

bool has_memo(const std::vector<FieldDef>& defs) {
  for (const FieldDef& f : defs)
    if (f.type == 'M') return true;
  return false;
}

void put_descriptor(const FieldDef& f, std::uint8_t* d) {
  std::memcpy(d, f.name.data(), f.name.size());
  d[dbf::kTypeOff] = static_cast<std::uint8_t>(f.type);
  if (f.type == 'C') {
    d[dbf::kLengthOff] = static_cast<std::uint8_t>(f.length & 0xFF);
    d[dbf::kDecimalsOff] = static_cast<std::uint8_t>(f.length >> 8);
  } else {
    d[dbf::kLengthOff] = static_cast<std::uint8_t>(f.length);
    d[dbf::kDecimalsOff] = static_cast<std::uint8_t>(f.decimals);
  }
  d[dbf::kFieldFlagsOff] = f.flags & (dbf::kFieldBinary | dbf::kFieldNullable);
  if (f.type == '+') {
    put32(d + dbf::kAutoincNextOff, 1);
    d[dbf::kAutoincStepOff] = 1;
  }
}

// The whole file of an empty table: header, descriptors, terminator, EOF mark.
std::vector<std::uint8_t> empty_table_bytes(const std::vector<FieldDef>& defs) {
  int record_length = 1;
  for (const FieldDef& f : defs) record_length += f.length;
  const std::uint32_t hl = dbf::kHeaderSize + dbf::kDescriptorSize * defs.size() + dbf::kTailStandard;
  std::vector<std::uint8_t> out(hl + 1, 0);
  out[dbf::kVersionOff] = has_memo(defs) ? dbf::kVersionFpt : dbf::kVersionPlain;
  const platform::LocalDateTime now = platform::now();
  out[dbf::kDateOff] = static_cast<std::uint8_t>(now.year - 1900);
  out[dbf::kDateOff + 1] = static_cast<std::uint8_t>(now.month);
  out[dbf::kDateOff + 2] = static_cast<std::uint8_t>(now.day);
  put16(out.data() + dbf::kHeaderLengthOff, hl);
  put16(out.data() + dbf::kRecordLengthOff, static_cast<std::uint32_t>(record_length));
  std::size_t pos = dbf::kHeaderSize;
  for (const FieldDef& f : defs) {
    put_descriptor(f, out.data() + pos);
    pos += dbf::kDescriptorSize;
  }
  out[pos] = dbf::kTerminator;
  out[hl] = dbf::kEofMark;
  return out;
}

// Replaces the table's files with the new table file (and an empty memo
// file): the old index and memo files go. A table on disk is whole on disk
// and under its name when this returns, so that a power cut later never
// takes away a table whose writes since were synced.
void replace_files(const Table::Files& files, const std::vector<std::uint8_t>& bytes, bool memo) {
  try {
    // The old table's files are replaced only when no other open holds any
    // of them (another program, or a work area of this one): each is locked
    // as an exclusive open would before anything is removed or truncated.
    std::vector<platform::File> held;
    bool dbf_held = false;
    for (const std::string* name : {&files.dbf, &files.fpt, &files.cdx}) {
      if (name->empty() || !platform::native_file_exists(*name)) continue;
      std::optional<platform::File> f = platform::File::open_locked(*name, true);
      if (!f) throw Error(ErrorKind::SharingViolation, files.display, "table in use: " + *name + " is open elsewhere");
      held.push_back(std::move(*f));
      dbf_held = dbf_held || name == &files.dbf;
    }
    // Windows removes or recreates no file that an open holds, this one's
    // included: the index and memo files are let go just before they are
    // removed (the table file, held exclusively, keeps every open of the
    // table out), and a held table file is emptied through its own open.
    platform::File f = dbf_held ? std::move(held.front()) : platform::File::create(files.dbf);
    held.clear();
    if (!files.cdx.empty()) platform::remove_native_file(files.cdx);
    if (!files.fpt.empty()) platform::remove_native_file(files.fpt);
    if (dbf_held) f.truncate(0);
    ReadAhead::file_replaced(files.dbf);
    f.write_at(0, bytes.data(), bytes.size());
    if (memo) MemoFile::create(files.fpt);
    if (!is_mem_table(files.display)) {
      f.sync();
      if (memo) platform::File::open_existing(files.fpt).sync();
      sync_folder_of(files.dbf);
    }
  } catch (const Error&) {
    throw;
  } catch (const platform::Error& e) {
    throw Error(ErrorKind::Io, files.display, e.what());
  }
}

}  // namespace

void Table::create(const Files& files, const std::vector<FieldDef>& fields) {
  const std::vector<FieldDef> defs = checked_fields(fields, files.display);
  replace_files(files, empty_table_bytes(defs), has_memo(defs));
}

}  // namespace xbase

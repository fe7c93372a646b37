// The layout of a DBF record and the encoding of its fields (everything but
// memo contents, which live in the memo file).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/field_def.h"
#include "xbase/value.h"

namespace xbase {

struct RecordLayout {
  std::vector<FieldDef> fields;   // every descriptor, hidden ones included
  std::vector<int> offsets;       // byte offset of each field in the record (first field at 1)
  int record_length = 0;          // including the deleted-flag byte
  bool vfp = false;               // VFP-type table (version 0x30-0x32)

  // True for a descriptor that takes record space but is no user field
  // (the _NullFlags column).
  bool hidden(std::size_t i) const;
  // Position of a visible field by name, without regard to case; -1 when absent.
  int index_of(std::string_view name) const;
  // The blank record: what append writes and what the phantom EOF record holds.
  std::vector<std::uint8_t> blank_record() const;
};

// Value of field i in a record buffer. Memo fields give their block number
// as a number (the table resolves memo texts).
Value decode_field(const RecordLayout& layout, std::size_t i, const std::uint8_t* record);
// Writes a value into field i of a record buffer; raises DataType/DataWidth
// errors naming `file` without touching the buffer when the value does not fit.
void encode_field(const RecordLayout& layout, std::size_t i, const Value& v, std::uint8_t* record,
                  const std::string& file);

// True for the type letters this engine reads (and writes, except 'Y').
bool known_field_type(char type);
bool is_memo_type(char type);

}  // namespace xbase

// A received record as table replication handles it: its values read once in
// the received table's field order, rendered for the record digest, changed
// by name where a rule says so, and written by field position into the
// destination. Field names are matched once per table, not once per record.
//
// Character, numeric and date fields are rendered straight from the record's
// bytes and decoded into values only when a value is asked for: a record whose
// digest did not change costs no value at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/engine.h"

namespace itemfeed {

// The field names of a received table (upper case, table order), with the
// text that stands before each value in the rendered record map.
class RecordLayout {
 public:
  // Names alone: every value is taken as the engine decodes it.
  explicit RecordLayout(std::vector<std::string> names);
  static RecordLayout of(const xbase::WorkArea& area);

  std::size_t size() const { return names_.size(); }
  const std::string& name(std::size_t i) const { return names_[i]; }
  const std::string& prefix(std::size_t i) const { return prefixes_[i]; }
  // Position of a name (exact, upper case); -1 when the table lacks it.
  int index(std::string_view name) const;

  // How a field's value is read.
  enum class Kind { Decoded, Text, Number, Date };
  struct Field {
    Kind kind = Kind::Decoded;
    int length = 0;     // bytes in the record (all but Decoded)
    int decimals = 0;   // Number
    std::size_t at = 0; // where its bytes are kept in a read record (all but Decoded)
  };
  const Field& field(std::size_t i) const { return fields_[i]; }
  // Bytes of a read record's fields kept as bytes, together.
  std::size_t kept_bytes() const { return kept_bytes_; }

 private:
  std::vector<std::string> names_;
  std::vector<std::string> prefixes_;  // `, "NAME"=>` (no comma for the first)
  std::vector<Field> fields_;
  std::size_t kept_bytes_ = 0;
};

// One record as a record map: an entry for each field of the layout, plus the
// entries a rule added for fields the received table lacks.
class RecordValues {
 public:
  explicit RecordValues(const RecordLayout& layout);

  // Takes the current record of `area` (laid out as the layout says) and
  // returns the record map rendered as text.
  const std::string& read(const xbase::WorkArea& area) {
    capture(area);
    return render();
  }
  // The two halves of read(): taking the record from the area, and
  // rendering what was taken (which reaches no table, and so may run on
  // another thread than the one that took it).
  void capture(const xbase::WorkArea& area);
  const std::string& render();

  const RecordLayout& layout() const { return *layout_; }
  const xbase::Value& value(std::size_t i) const;
  const std::vector<std::pair<std::string, xbase::Value>>& added() const { return added_; }

  // Reading a name the record lacks is a run-time error.
  const xbase::Value& at(std::string_view name) const;
  // Setting a name the record lacks adds it.
  void set(std::string_view name, xbase::Value value);

 private:
  const RecordLayout* layout_;
  // values_[i] holds field i's value when decoded_[i]; until then its bytes
  // wait in kept_.
  mutable std::vector<xbase::Value> values_;
  mutable std::vector<char> decoded_;
  std::string kept_;
  std::vector<std::pair<std::string, xbase::Value>> added_;
  std::string rendered_;
};

// Writes records into the current record of a destination: every field whose
// name is a key of the record takes its value, the others keep theirs. Every
// value is checked before any is written, so a refused value leaves the
// record as it was.
class RecordWriter {
 public:
  RecordWriter(const RecordLayout& layout, const xbase::WorkArea& dest);
  void write(const RecordValues& record, xbase::WorkArea& dest) const;

 private:
  std::vector<std::pair<std::size_t, std::size_t>> fields_;  // record position, destination field
};

}  // namespace itemfeed

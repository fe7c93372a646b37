/*
 * Turns a table's field definitions into a layout of byte offsets, then copies, renders and
 * decodes records by it. capture() copies the bytes and marks those fields undecoded, render()
 * builds the text from them, and value() decodes a field on first request and caches it. set()
 * stores into that same cache, so the writer, which reads through value(), sees changed values,
 * while text and date fields are still rendered from the captured bytes. A record keeps a pointer
 * to its layout, so the layout must outlive it.
 */
#include "itemfeed/record_values.h"

#include <algorithm>
#include <cassert>

#include "itemfeed/record_digest.h"
#include "platform/error.h"
#include "xbase/number_text.h"

namespace itemfeed {
namespace {

// A date field's "YYYYMMDD": the empty date unless all eight are digits of a
// valid date.
xbase::Date date_of_field(std::string_view bytes) {
  assert(bytes.size() == 8);
  for (const char c : bytes) {
    // A blank date field stops here at its first space and gives the empty date; "20240618" goes
    // on as 2024, 6 and 18.
    if (c < '0' || c > '9') return xbase::Date{};
  }
  const auto number = [&](std::size_t from, std::size_t count) {
    int v = 0;
    for (std::size_t k = from; k < from + count; ++k) v = v * 10 + (bytes[k] - '0');
    return v;
  };
  return xbase::Date::from_ymd(number(0, 4), number(4, 2), number(6, 2));
}

}  // namespace

RecordLayout::RecordLayout(std::vector<std::string> names)
    : names_(std::move(names)), fields_(names_.size()) {
  for (const std::string& name : names_) {
    std::string prefix = prefixes_.empty() ? "" : ", ";
    // The name is quoted by the same function render_record_map uses for its keys, so both ways of
    // rendering a record agree.
    append_text(prefix, name);
    prefix += "=>";
    prefixes_.push_back(std::move(prefix));
  }
}

RecordLayout RecordLayout::of(const xbase::WorkArea& area) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < area.field_count(); ++i) names.push_back(area.field(i).name);
  RecordLayout layout(std::move(names));
  for (std::size_t i = 0; i < area.field_count(); ++i) {
    const xbase::FieldDef& def = area.field(i);
    Field& f = layout.fields_[i];
    if (def.type == 'C') {
      f.kind = Kind::Text;
    } else if (def.type == 'N' || def.type == 'F') {
      f.kind = Kind::Number;
      f.decimals = def.decimals;
    } else if (def.type == 'D' && def.length == 8) {
      f.kind = Kind::Date;
    } else {
      // Such a field stays Decoded with length 0 and takes no room among the kept bytes; capture()
      // asks the area for its value.
      continue;
    }
    f.length = def.length;
    // Offsets run on without gaps: fields of 10, 8 and 8 bytes start at 0, 10 and 18, and the
    // total is 26.
    f.at = layout.kept_bytes_;
    layout.kept_bytes_ += static_cast<std::size_t>(def.length);
  }
  return layout;
}

int RecordLayout::index(std::string_view name) const {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// Fields start out marked as decoded, so value() before the first capture() returns a default
// value instead of decoding the blanks in kept_.
RecordValues::RecordValues(const RecordLayout& layout)
    : layout_(&layout), values_(layout.size()), decoded_(layout.size(), 1), kept_(layout.kept_bytes(), ' ') {}

void RecordValues::capture(const xbase::WorkArea& area) {
  // The object is reused for record after record, so entries added to the previous one must go.
  added_.clear();
  for (std::size_t i = 0; i < values_.size(); ++i) {
    const RecordLayout::Field& f = layout_->field(i);
    if (f.kind == RecordLayout::Kind::Decoded) {
      values_[i] = area.get(i);
      decoded_[i] = 1;
      continue;
    }
    const std::string_view bytes = area.field_bytes(i);
    // A field longer than the layout says would run over the next field's bytes in kept_.
    assert(bytes.size() == static_cast<std::size_t>(f.length));
    std::copy(bytes.begin(), bytes.end(), kept_.begin() + static_cast<std::ptrdiff_t>(f.at));
    // Drops whatever was decoded or set for the previous record; value() will decode the new bytes
    // when asked.
    decoded_[i] = 0;
  }
}

const std::string& RecordValues::render() {
  rendered_.clear();
  if (values_.empty()) {
    rendered_ = "{=>}";
    return rendered_;
  }
  rendered_ += '{';
  for (std::size_t i = 0; i < values_.size(); ++i) {
    rendered_ += layout_->prefix(i);
    const RecordLayout::Field& f = layout_->field(i);
    const std::string_view bytes(kept_.data() + f.at, static_cast<std::size_t>(f.length));
    switch (f.kind) {
      case RecordLayout::Kind::Decoded:
        append_value(rendered_, values_[i]);
        break;
      case RecordLayout::Kind::Text:
        append_text(rendered_, bytes);
        break;
      case RecordLayout::Kind::Number:
        // A text such as "1.5" in a field without decimals is refused with nothing appended, so
        // the decoded number can be rendered in its place.
        if (!append_number_field(rendered_, bytes, f.decimals)) append_value(rendered_, value(i));
        break;
      case RecordLayout::Kind::Date:
        // A valid date renders as its own digits.
        if (date_of_field(bytes).empty()) {
          rendered_ += "0d00000000";
        } else {
          rendered_ += "0d";
          rendered_ += bytes;
        }
        break;
    }
  }
  rendered_ += '}';
  return rendered_;
}

// Although const, this fills the cache, so two threads must not call it on the same record at
// once.
const xbase::Value& RecordValues::value(std::size_t i) const {
  if (!decoded_[i]) {
    // As the engine decodes the field's bytes.
    const RecordLayout::Field& f = layout_->field(i);
    const char* bytes = kept_.data() + f.at;
    const std::size_t length = static_cast<std::size_t>(f.length);
    switch (f.kind) {
      case RecordLayout::Kind::Text: values_[i] = xbase::Value(std::string(bytes, length)); break;
      case RecordLayout::Kind::Number:
        values_[i] = xbase::Value::number(xbase::parse_number_text(bytes, length), f.length, f.decimals);
        break;
      case RecordLayout::Kind::Date: values_[i] = xbase::Value(date_of_field({bytes, length})); break;
      case RecordLayout::Kind::Decoded: assert(false); break;
    }
    decoded_[i] = 1;
  }
  return values_[i];
}

const xbase::Value& RecordValues::at(std::string_view name) const {
  const int i = layout_->index(name);
  if (i >= 0) return value(static_cast<std::size_t>(i));
  for (const auto& [key, value] : added_) {
    if (key == name) return value;
  }
  throw platform::Error("record map: no entry for the key \"" + std::string(name) + "\"");
}

void RecordValues::set(std::string_view name, xbase::Value value) {
  const int i = layout_->index(name);
  if (i >= 0) {
    values_[static_cast<std::size_t>(i)] = std::move(value);
    // Marked as decoded, or the next value() would overwrite the new value with the one from the
    // bytes.
    decoded_[static_cast<std::size_t>(i)] = 1;
    return;
  }
  for (auto& [key, old] : added_) {
    if (key == name) {
      old = std::move(value);
      return;
    }
  }
  // May move the added entries, so references to them obtained earlier from at() no longer hold.
  added_.emplace_back(std::string(name), std::move(value));
}

// Pairs each record position with its destination field once; names the destination lacks are left
// out. write() relies on these pairs, so its records must have this layout and its destination the
// same field order.
RecordWriter::RecordWriter(const RecordLayout& layout, const xbase::WorkArea& dest) {
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const int f = dest.field_index(layout.name(i));
    if (f >= 0) fields_.emplace_back(i, static_cast<std::size_t>(f));
  }
}

void RecordWriter::write(const RecordValues& record, xbase::WorkArea& dest) const {
  // Entries added by a rule are rare: their fields are looked up by name.
  std::vector<std::pair<std::size_t, const xbase::Value*>> added;
  for (const auto& [name, value] : record.added()) {
    const int f = dest.field_index(name);
    if (f >= 0) added.emplace_back(static_cast<std::size_t>(f), &value);
  }
  // Checking and writing are separate passes over both lists. The check already decodes each
  // value, and the write takes it from the cache.
  for (const auto& [i, f] : fields_) dest.check_put(f, record.value(i));
  for (const auto& [f, value] : added) dest.check_put(f, *value);
  for (const auto& [i, f] : fields_) dest.put(f, record.value(i));
  for (const auto& [f, value] : added) dest.put(f, *value);
}

}  // namespace itemfeed

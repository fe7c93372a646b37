#include "itemfeed/record_values.h"

#include "itemfeed/record_digest.h"
#include "platform/error.h"

namespace itemfeed {

RecordLayout::RecordLayout(std::vector<std::string> names) : names_(std::move(names)) {
  for (const std::string& name : names_) {
    std::string prefix = prefixes_.empty() ? "" : ", ";
    append_text(prefix, name);
    prefix += "=>";
    prefixes_.push_back(std::move(prefix));
  }
}

RecordLayout RecordLayout::of(const xbase::WorkArea& area) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < area.field_count(); ++i) names.push_back(area.field(i).name);
  return RecordLayout(std::move(names));
}

int RecordLayout::index(std::string_view name) const {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) return static_cast<int>(i);
  }
  return -1;
}

RecordValues::RecordValues(const RecordLayout& layout) : layout_(&layout), values_(layout.size()) {}

const std::string& RecordValues::read(const xbase::WorkArea& area) {
  added_.clear();
  rendered_.clear();
  if (values_.empty()) {
    rendered_ = "{=>}";
    return rendered_;
  }
  rendered_ += '{';
  for (std::size_t i = 0; i < values_.size(); ++i) {
    values_[i] = area.get(i);
    rendered_ += layout_->prefix(i);
    append_value(rendered_, values_[i]);
  }
  rendered_ += '}';
  return rendered_;
}

const xbase::Value& RecordValues::at(std::string_view name) const {
  const int i = layout_->index(name);
  if (i >= 0) return values_[static_cast<std::size_t>(i)];
  for (const auto& [key, value] : added_) {
    if (key == name) return value;
  }
  throw platform::Error("record map: no entry for the key \"" + std::string(name) + "\"");
}

void RecordValues::set(std::string_view name, xbase::Value value) {
  const int i = layout_->index(name);
  if (i >= 0) {
    values_[static_cast<std::size_t>(i)] = std::move(value);
    return;
  }
  for (auto& [key, old] : added_) {
    if (key == name) {
      old = std::move(value);
      return;
    }
  }
  added_.emplace_back(std::string(name), std::move(value));
}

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
  for (const auto& [i, f] : fields_) dest.check_put(f, record.value(i));
  for (const auto& [f, value] : added) dest.check_put(f, *value);
  for (const auto& [i, f] : fields_) dest.put(f, record.value(i));
  for (const auto& [f, value] : added) dest.put(f, *value);
}

}  // namespace itemfeed

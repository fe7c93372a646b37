// Navigation in tag order: first, last, next and previous entries, and
// seeks. Each tag remembers the entry it returned last, so a walk advances
// through the tree even where its keys disagree with the records.
#include "xbase/cdx_index.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "xbase/ascii.h"
#include "xbase/cdx_index_scope.h"
#include "xbase/error.h"
#include "xbase/expr_str.h"

namespace xbase {

namespace cdx {

void Index::forget_positions() {
  positions_.assign(tags_.size(), Position{});
}

std::uint32_t Index::remember(int tag, bool ok, const Entry& e, const Tree& t) {
  Position& p = positions_.at(static_cast<std::size_t>(tag));
  p.valid = ok;
  if (!ok) return 0;
  p.recno = e.recno;
  p.key = e.key;
  p.at = t.where();
  p.stamp = file_.stamp();
  return e.recno;
}

// The entry beside the record's entry (of that key, when given), found by
// walking the tag from its start: for a tag that cannot be searched by key.
bool Index::scan_beside(Tree& t, const std::string* key, std::uint32_t recno, bool up, Entry& out) {
  Entry e;
  for (bool ok = t.first(e); ok; ok = t.step(t.where(), e.key, e.recno, true, e) == Tree::Moved::Found) {
    if (e.recno == recno && (key == nullptr || e.key == *key))
      return t.step(t.where(), e.key, e.recno, up, out) == Tree::Moved::Found;
  }
  return false;
}

std::vector<Entry> Index::entries(int tag) {
  ReadScope scope(*this);
  checked(tag);
  std::vector<Entry> out;
  tree(tag).for_each([&](const Entry& e) { out.push_back(e); });
  if (checked(tag).descending) std::reverse(out.begin(), out.end());
  return out;
}

std::uint32_t Index::first(int tag) { return end_of_walk(tag, true); }

std::uint32_t Index::last(int tag) { return end_of_walk(tag, false); }

// The first or last record in walk order: a descending tag walks its stored
// order backwards.
std::uint32_t Index::end_of_walk(int tag, bool at_start) {
  ReadScope scope(*this);
  const bool stored_first = at_start != checked(tag).descending;
  Tree t = tree(tag);
  Entry e;
  const bool ok = stored_first ? t.first(e) : t.last(e);
  return remember(tag, ok, e, t);
}

std::uint32_t Index::find_position(int tag, const std::uint8_t* record, std::uint32_t recno, bool forward) {
  ReadScope scope(*this);
  Tag& tg = checked(tag);
  Tree t = tree(tag);
  bool up = forward != tg.descending;  // direction in stored order
  Entry e;
  std::string key;
  const Position& here = positions_[static_cast<std::size_t>(tag)];
  if (here.valid && here.recno == recno) {
    if (here.stamp == file_.stamp()) {
      const Tree::Moved m = t.step(here.at, here.key, recno, up, e);
      if (m != Tree::Moved::Stale) return remember(tag, m == Tree::Moved::Found, e, t);
    }
    key = here.key;
  } else if (tg.key && record != nullptr && tg.seek_refusal.empty()) {
    if (!record_key(tg, record, recno, key)) {
      // The record has no key in this tag: position by its key anyway.
      Value v = tg.key->eval(record, recno);
      key = encode_key(v, tg.type, tg.key_length);
    }
  }
  if (!key.empty() && file_.disorder(tg.name).empty()) {
    try {
      bool ok = up ? t.seek_gt(key, recno, e) : t.seek_lt(key, recno, e);
      return remember(tag, ok, e, t);
    } catch (const Error&) {
      if (file_.disorder(tg.name).empty()) throw;
    }
  }
  // No usable key expression, or keys out of order: find the record's entry
  // by walking the tag.
  const bool ok = scan_beside(t, key.empty() ? nullptr : &key, recno, up, e);
  return remember(tag, ok, e, t);
}

std::uint32_t Index::next(int tag, const std::uint8_t* record, std::uint32_t recno) {
  return find_position(tag, record, recno, true);
}

std::uint32_t Index::prev(int tag, const std::uint8_t* record, std::uint32_t recno) {
  return find_position(tag, record, recno, false);
}

namespace {

// A number sought in 4-byte integer keys. One that is no 32-bit integer
// stops a soft seek at the nearest integer after it in walk order.
SeekKey int_seek_key(double d, bool descending) {
  SeekKey k;
  const double n = descending ? std::floor(d) : std::ceil(d);
  if (std::isnan(d) || (descending ? n < INT32_MIN : n > INT32_MAX)) {
    k.exact = false;
    k.beyond = true;
    return k;
  }
  k.exact = n == d && n >= INT32_MIN && n <= INT32_MAX;
  k.prefix = encode_int(static_cast<std::int32_t>(std::clamp<double>(n, INT32_MIN, INT32_MAX)));
  return k;
}

}  // namespace

void Index::check_seekable(const Tag& t) const {
  if (const std::string why = file_.disorder(t.name); !why.empty())
    throw Error(ErrorKind::Unsupported, file_.path(), "seek refused: " + why);
  if (!t.seek_refusal.empty()) throw Error(ErrorKind::Unsupported, file_.path(), "seek refused: " + t.seek_refusal);
}

// The search key of a seek value: converted to the tag's key type; texts
// keep only their own length (at most the key length) for prefix matching.
SeekKey Index::value_key(const Tag& t, const Value& v) const {
  switch (t.type) {
    case 'C': {
      std::string s;
      if (v.is_text()) s = v.text();
      else if (v.is_number()) s = format_str(v.num(), t.key_length, 0);
      else if (v.is_date()) s = v.date().dtos();
      else if (v.is_logical()) s.assign(1, v.logical() ? 'T' : 'F');
      else throw Error(ErrorKind::DataType, file_.path(), "tag " + t.name + ": seek value of an unusable type");
      if (t.ignore_case) s = upper_ascii(s);
      if (s.size() > static_cast<std::size_t>(t.key_length)) s.resize(static_cast<std::size_t>(t.key_length));
      return {s};
    }
    case 'N': {
      double d = 0;
      if (v.is_number()) d = v.num();
      else if (v.is_text()) {
        int dec;
        d = parse_val(v.text(), dec);
      } else if (v.is_date()) d = v.date().jdn;
      else throw Error(ErrorKind::DataType, file_.path(), "tag " + t.name + ": seek value of an unusable type");
      if (t.key_length == kIntKeyLength) return int_seek_key(d, t.descending);
      return {encode_key(Value(d), 'N', t.key_length)};
    }
    case 'D':
    case 'T': {
      double d = 0;
      if (v.is_date()) d = v.date().jdn;
      else if (v.is_timestamp()) d = v.timestamp().jdn + v.timestamp().ms / 86400000.0;
      else if (v.is_number()) d = v.num();
      else if (v.is_text()) {
        const std::string& s = v.text();
        if (s.size() >= 8 && s.find_first_not_of("0123456789") >= 8)
          d = Date::from_ymd(std::stoi(s.substr(0, 4)), std::stoi(s.substr(4, 2)), std::stoi(s.substr(6, 2))).jdn;
      } else {
        throw Error(ErrorKind::DataType, file_.path(), "tag " + t.name + ": seek value of an unusable type");
      }
      return {encode_double(d)};
    }
    case 'L': {
      bool b = v.is_logical() ? v.logical() : (v.is_text() && !v.text().empty() && (v.text()[0] == 'T' || v.text()[0] == 't'));
      return {b ? "T" : "F"};
    }
  }
  return {};
}

std::uint32_t Index::seek_soft(int tag, const Value& value, bool& found) {
  ReadScope scope(*this);
  Tag& t = checked(tag);
  check_seekable(t);
  Tree tree = this->tree(tag);
  const SeekKey key = value_key(t, value);
  const std::string& prefix = key.prefix;
  const std::size_t n = prefix.size();
  const auto L = static_cast<std::size_t>(t.key_length);
  Entry e;
  found = false;
  if (key.beyond) return remember(tag, false, e, tree);
  bool ok;
  if (!t.descending) {
    ok = tree.seek_ge(prefix + std::string(L - n, '\0'), 0, e);
  } else {
    ok = tree.seek_le(prefix + std::string(L - n, '\xFF'), 0xFFFFFFFFu, e);
  }
  found = key.exact && ok && e.key.compare(0, n, prefix) == 0;
  return remember(tag, ok, e, tree);
}

bool Index::key_matches(int tag, const Value& value, const std::uint8_t* record, std::uint32_t recno) {
  ReadScope scope(*this);
  Tag& t = checked(tag);
  check_seekable(t);
  std::string key;
  if (!record_key(t, record, recno, key)) return false;
  const SeekKey sought = value_key(t, value);
  return sought.exact && !sought.beyond && key.compare(0, sought.prefix.size(), sought.prefix) == 0;
}

std::uint32_t Index::seek(int tag, const Value& value) {
  bool found = false;
  std::uint32_t r = seek_soft(tag, value, found);
  return found ? r : 0;
}

}  // namespace cdx

}  // namespace xbase

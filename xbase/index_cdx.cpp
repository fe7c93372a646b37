// CdxIndex over a CDX file: loading the tag directory and tag headers,
// maintaining every tag on record writes, building tags, and navigation.
#include <algorithm>
#include <cstring>

#include "xbase/cdx_index.h"
#include "xbase/ascii.h"
#include "xbase/error.h"
#include "xbase/expr_str.h"

namespace xbase {

namespace cdx {

namespace {

// Keeps the tags of one index file in step with its table and walks them in key order. The
// directory tree maps each tag name to the file offset of its header, carried as the entry's
// record number, and the header leads to the tag's own tree and expressions. Navigation and
// updates run inside a lock scope that first reloads the tags if the file has changed. Records
// become keys in record_key and seek values in value_key; Tree works on the pages. The last entry
// reached in each tag is kept in positions_, so that next and prev can go on from it.
std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Directory keys have one fixed size, so a name is cut or padded with blanks to fit. Insertion and
// removal must both use this form to meet the same entry.
std::string dir_key(const std::string& name) {
  std::string k = upper_ascii(name).substr(0, kDirKeyLength);
  k.resize(kDirKeyLength, ' ');
  return k;
}

// Scope of a read or write lock on the file.
class ReadScope {
 public:
  explicit ReadScope(Index& ix) : f_(ix.file()) {
    f_.begin_read();
    try {
      ix.refresh();
    } catch (...) {
      // A constructor that throws gets no destructor call, so the lock has to be given back here.
      f_.end_read();
      throw;
    }
  }
  ~ReadScope() { f_.end_read(); }

 private:
  File& f_;
};

// A write scope left by an exception writes nothing of what it changed.
class WriteScope {
 public:
  // The count of exceptions in flight is taken at the start, so a scope opened during unwinding
  // can still tell its own failure from the earlier one.
  explicit WriteScope(Index& ix) : f_(ix.file()), exceptions_(std::uncaught_exceptions()) {
    f_.begin_write();
    try {
      ix.refresh();
    } catch (...) {
      f_.abandon_write();
      throw;
    }
  }
  // May throw, because end_write can fail and the caller must learn of it. While an exception is
  // already under way, an error from abandon_write is swallowed, as a second exception would end
  // the program.
  ~WriteScope() noexcept(false) {
    if (std::uncaught_exceptions() > exceptions_) {
      try {
        f_.abandon_write();
      } catch (...) {
      }
    } else {
      f_.end_write();
    }
  }

 private:
  File& f_;
  int exceptions_;
};

std::vector<std::uint8_t> make_header(std::uint32_t root, int key_length, std::uint8_t options, bool descending,
                                      const std::string& key, const std::string& cond) {
  // The zero fill also supplies the terminators of the two texts in the pool. Their lengths count
  // the terminator: a key of 4 characters without a condition gives key length 5, FOR offset 5 and
  // FOR length 1.
  std::vector<std::uint8_t> h(kHeaderSize, 0);
  put32(h.data() + kHdrRoot, root);
  put16(h.data() + kHdrKeyLength, static_cast<std::uint32_t>(key_length));
  h[kHdrOptions] = options;
  h[kHdrSignature] = kSignature;
  put16(h.data() + kHdrHeaderLen, kHeaderSize);
  put16(h.data() + kHdrPageLen, kPageSize);
  put16(h.data() + kHdrDescending, descending ? 1 : 0);
  put16(h.data() + kHdrKeyOffset, 0);
  put16(h.data() + kHdrKeyLengthExpr, static_cast<std::uint32_t>(key.size() + 1));
  put16(h.data() + kHdrForOffset, static_cast<std::uint32_t>(key.size() + 1));
  put16(h.data() + kHdrForLength, static_cast<std::uint32_t>(cond.size() + 1));
  std::memcpy(h.data() + kHdrPool, key.data(), key.size());
  std::memcpy(h.data() + kHdrPool + key.size() + 1, cond.data(), cond.size());
  return h;
}

}  // namespace

Index::Index(platform::File file, bool shared, const RecordLayout& layout, std::string alias)
    : file_(std::move(file), shared), layout_(layout), alias_(std::move(alias)) {
  // The lock is taken by hand because the first load must happen in any case, whereas ReadScope
  // loads only when the generation differs.
  file_.begin_read();
  try {
    load_tags();
  } catch (...) {
    file_.end_read();
    throw;
  }
  file_.end_read();
}

Tree Index::directory() { return Tree(file_, dir_root_, kDirKeyLength, ' ', "(directory)"); }

// Must run under a lock. A reload replaces tags_ and drops the positions, so a Tag reference or
// tag number obtained before the scope may no longer fit.
void Index::refresh() {
  if (file_.generation() != loaded_generation_) load_tags();
}

// positions_ runs parallel to tags_ by index, so this has to follow each change to the list of
// tags.
void Index::forget_positions() {
  positions_.assign(tags_.size(), Position{});
}

// Turns the outcome of a tree search into the record number returned to the caller, 0 for none,
// and stores a copy of the entry for the next step.
std::uint32_t Index::remember(int tag, bool ok, const Entry& e) {
  Position& p = positions_.at(static_cast<std::size_t>(tag));
  p.valid = ok;
  if (!ok) return 0;
  p.recno = e.recno;
  p.key = e.key;
  return e.recno;
}

void Index::load_tags() {
  loaded_generation_ = file_.generation();
  positions_.clear();
  if (file_.end_of_file() <= kHeaderSize) file_.damaged("", "file is too short for an index");
  std::vector<std::uint8_t> h = file_.read_bytes(0, kHeaderSize, "(directory)");
  dir_root_ = get32(h.data() + kHdrRoot);
  if (get16(h.data() + kHdrKeyLength) != kDirKeyLength) file_.damaged("(directory)", "tag directory key length is not 10");
  if (dir_root_ == 0 || dir_root_ % kPageSize != 0 || dir_root_ >= file_.end_of_file())
    file_.damaged("(directory)", "tag directory root is outside the file");
  std::vector<Entry> names;
  directory().for_each([&](const Entry& e) { names.push_back(e); });
  // The directory yields its entries in name order; tag order is that of the header offsets, held
  // in recno.
  std::sort(names.begin(), names.end(), [](const Entry& a, const Entry& b) { return a.recno < b.recno; });
  std::vector<Tag> tags;
  for (const Entry& e : names) {
    Tag t;
    t.name = trim(e.key);
    t.header = e.recno;
    open_tag(t);
    tags.push_back(std::move(t));
  }
  // The list is built aside, so tags_ keeps its former content when one of the headers proves
  // damaged.
  tags_ = std::move(tags);
  forget_positions();
}

// Two kinds of trouble are kept apart. A broken structure raises an error, while an expression or
// option that cannot be maintained only sets the tag's refusal, so the tag can still be walked but
// writes are turned down.
void Index::open_tag(Tag& t) {
  std::vector<std::uint8_t> h = file_.read_bytes(t.header, kHeaderSize, t.name);
  const std::uint8_t* p = h.data();
  t.root = get32(p + kHdrRoot);
  t.key_length = get16(p + kHdrKeyLength);
  t.options = p[kHdrOptions];
  t.unique = (t.options & kOptUnique) != 0;
  t.descending = get16(p + kHdrDescending) != 0;
  t.ignore_case = p[kHdrIgnoreCase] == 1 && (p[kHdrSignature] == 0x01 || p[kHdrSignature] == 0x21);
  if (t.root == 0 || t.root % kPageSize != 0 || t.root >= file_.end_of_file())
    file_.damaged(t.name, "root page offset " + std::to_string(t.root) + " is outside the file");
  if (t.key_length < 1 || t.key_length > kMaxKeyLength)
    file_.damaged(t.name, "impossible key length " + std::to_string(t.key_length));
  int ko = get16(p + kHdrKeyOffset), kl = get16(p + kHdrKeyLengthExpr);
  int fo = get16(p + kHdrForOffset), fl = get16(p + kHdrForLength);
  if (kl < 1 || ko + kl > kPoolSize || (fl > 0 && fo + fl > kPoolSize))
    file_.damaged(t.name, "expression pool is inconsistent");
  auto text_at = [&](int off, int len) {
    const char* s = reinterpret_cast<const char*>(p + kHdrPool + off);
    std::size_t n = strnlen(s, static_cast<std::size_t>(len));
    return std::string(s, n);
  };
  t.key_text = text_at(ko, kl);
  // A length of 1 is the terminator alone, which means no condition.
  if (fl > 1) t.for_text = text_at(fo, fl);
  // The option bit has the last word: without it a text left in the pool is not used as a
  // condition.
  if ((t.options & kOptFor) == 0) t.for_text.clear();

  auto refuse = [&](const std::string& why) {
    // Only the first reason is kept.
    if (t.refusal.empty()) t.refusal = "tag " + t.name + " (key \"" + t.key_text + "\"): " + why;
  };
  for (int i = 494; i < 499; ++i)
    if (p[i] != 0) refuse("the index declares a collation other than byte order");
  if (t.options & (kOptCustom | kOptPartial)) refuse("custom or partial tags are not maintained by this engine");

  // Evaluating on a blank record shows the key's type and length before any real record is at
  // hand.
  std::vector<std::uint8_t> blank = layout_.blank_record();
  std::uint32_t phantom = 0;
  try {
    t.key = CompiledExpr::compile(t.key_text, layout_, alias_);
    Value v = t.key->eval(blank.data(), phantom);
    char type = key_type_of(v);
    // A text key may have any length the header gives, a logical key takes 1 byte and the other
    // types take 8.
    int expected = type == 'C' ? t.key_length : (type == 'L' ? 1 : 8);
    if (type == 0 || expected != t.key_length) {
      refuse("key type and length do not match the index");
      if (type == 'N' && t.key_length == 4) type = 'N';
    }
    if (type != 0) t.type = type;
  } catch (const Error& e) {
    t.key.reset();
    refuse(e.what());
    // Without a compiled key the type is derived from the key length, so that value_key can still
    // convert seek values: 8 gives a number, 1 a logical, any other length a text.
    t.type = t.key_length == 8 ? 'N' : (t.key_length == 1 ? 'L' : 'C');
  }
  if (!t.for_text.empty()) {
    try {
      t.cond = CompiledExpr::compile(t.for_text, layout_, alias_);
      if (!t.cond->eval(blank.data(), phantom).is_logical()) {
        t.cond.reset();
        refuse("FOR condition \"" + t.for_text + "\" is not logical");
      }
    } catch (const Error& e) {
      t.cond.reset();
      refuse(std::string("FOR condition: ") + e.what());
    }
  }
  // The root page is read now, so that a tag whose tree is damaged from the
  // top is reported when the index is opened.
  if (!file_.node(t.root, t.key_length, t.pad(), t.name).root) file_.damaged(t.name, "root page lacks the root mark");
}

std::vector<std::string> Index::tag_names() const {
  std::vector<std::string> out;
  for (const Tag& t : tags_) out.push_back(t.name);
  return out;
}

// The result is a position in tags_, which a reload or add_tag can shift.
int Index::tag_index(std::string_view name) const {
  std::string n = upper_ascii(trim(name));
  for (std::size_t i = 0; i < tags_.size(); ++i)
    if (upper_ascii(tags_[i].name) == n) return static_cast<int>(i);
  return -1;
}

std::string Index::key_expression(int tag) const { return tags_.at(static_cast<std::size_t>(tag)).key_text; }

// One refused tag blocks writes for the whole index, since a record change has to reach all tags
// together.
std::string Index::write_refusal() const {
  for (const Tag& t : tags_)
    if (!t.refusal.empty()) return file_.path() + ": writes refused: " + t.refusal;
  return "";
}

Tag& Index::checked(int tag) {
  if (tag < 0 || tag >= static_cast<int>(tags_.size()))
    throw Error(ErrorKind::NotFound, file_.path(), "no tag number " + std::to_string(tag + 1));
  return tags_[static_cast<std::size_t>(tag)];
}

// Returns false, with `key` untouched, when the FOR condition leaves the record out. Expression
// errors are raised again with the file and tag named.
bool Index::record_key(const Tag& t, const std::uint8_t* record, std::uint32_t recno, std::string& key) const {
  if (!t.key) throw Error(ErrorKind::Unsupported, file_.path(), t.refusal);
  try {
    if (t.cond) {
      Value c = t.cond->eval(record, recno);
      if (!c.is_logical() || !c.logical()) return false;
    }
    Value v = t.key->eval(record, recno);
    // Case is folded before encoding, just as value_key folds the seek value, so both sides
    // compare alike.
    if (t.ignore_case && v.is_text()) v = Value(upper_ascii(v.text()));
    key = encode_key(v, t.type, t.key_length);
  } catch (const Error& e) {
    throw Error(ErrorKind::Expression, file_.path(), "tag " + t.name + " (key \"" + t.key_text + "\"): " + e.what());
  }
  return true;
}

void Index::record_written(std::uint32_t recno, const std::uint8_t* old_record, const std::uint8_t* new_record) {
  WriteScope scope(*this);
  std::string refusal = write_refusal();
  // Throwing inside the scope makes its destructor abandon the write.
  if (!refusal.empty()) throw Error(ErrorKind::Unsupported, file_.path(), refusal);
  struct Change {
    bool had_old, has_new;
    std::string old_key, new_key;
  };
  // Every key first, so a failing expression changes nothing.
  std::vector<Change> changes(tags_.size());
  for (std::size_t i = 0; i < tags_.size(); ++i) {
    Change& c = changes[i];
    // A null record counts as having no key, so an append only inserts and an undo only removes.
    c.had_old = old_record != nullptr && record_key(tags_[i], old_record, recno, c.old_key);
    c.has_new = new_record != nullptr && record_key(tags_[i], new_record, recno, c.new_key);
  }
  for (std::size_t i = 0; i < tags_.size(); ++i) {
    Change& c = changes[i];
    // The remembered key may be the old one. Dropping it makes find_position compute the key from
    // the record it is given.
    if (positions_[i].recno == recno) positions_[i].valid = false;
    // A tag is skipped when neither version has a key or both have the same one, so changing a
    // field outside the key leaves that tree alone.
    if (c.had_old == c.has_new && (!c.had_old || c.old_key == c.new_key)) continue;
    Tree tree = this->tree(static_cast<int>(i));
    if (c.had_old) tree.remove(c.old_key, recno);
    // In a unique tag the key already present keeps its entry and this record gets none.
    if (c.has_new && !(tags_[i].unique && tree.has_key(c.new_key))) tree.insert(c.new_key, recno);
  }
}

void Index::add_tag(std::string_view name_in, std::string_view key_expr, std::string_view for_expr,
                    const RecordSource& records, std::uint32_t count) {
  std::string name = upper_ascii(trim(name_in)).substr(0, kDirKeyLength);
  std::string key_text = trim(key_expr);
  std::string for_text = trim(for_expr);
  if (name.empty()) throw Error(ErrorKind::Expression, file_.path(), "tag without a name");
  // With a terminator for each text, 510 characters fill 512 bytes of the header's pool.
  if (key_text.size() + for_text.size() > 510)
    throw Error(ErrorKind::Expression, file_.path(), "tag " + name + ": expressions are too long");
  Tag t;
  t.name = name;
  t.key_text = key_text;
  t.for_text = for_text;
  t.key = CompiledExpr::compile(key_text, layout_, alias_);
  if (!for_text.empty()) t.cond = CompiledExpr::compile(for_text, layout_, alias_);
  std::vector<std::uint8_t> blank = layout_.blank_record();
  // The blank record fixes the key length for the tag's lifetime: a key joining text fields of 10
  // and 5 characters gets length 15.
  Value v = t.key->eval(blank.data(), 0);
  t.type = key_type_of(v);
  if (t.type == 0) throw Error(ErrorKind::Expression, file_.path(), "tag " + name + ": key of an unsupported type");
  if (t.type == 'C') {
    t.key_length = static_cast<int>(std::min<std::size_t>(v.text().size(), kMaxKeyLength));
    if (t.key_length < 1) throw Error(ErrorKind::Expression, file_.path(), "tag " + name + ": key of length 0");
  } else {
    t.key_length = t.type == 'L' ? 1 : 8;
  }
  if (t.cond && !t.cond->eval(blank.data(), 0).is_logical())
    throw Error(ErrorKind::Expression, file_.path(), "tag " + name + ": FOR condition is not logical");

  // All keys are computed before the write scope opens, so a failing expression leaves the file as
  // it was.
  std::vector<Entry> entries;
  entries.reserve(count);
  for (std::uint32_t r = 1; r <= count; ++r) {
    std::string k;
    if (record_key(t, records(r), r, k)) entries.push_back(Entry{std::move(k), r, 0});
  }
  // Equal keys are ordered by record number, and the tree is built from the entries in this order.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return compare_entry(a.key, a.recno, b.key, b.recno) < 0; });
  if (t.unique) {
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const Entry& a, const Entry& b) { return a.key == b.key; }),
                  entries.end());
  }

  WriteScope scope(*this);
  Tree dir = directory();
  // Looked up only inside the scope, because opening it may have reloaded tags_ and moved the
  // numbers.
  int existing = tag_index(name);
  // An entry is identified by key and record number together, so the old header offset is needed
  // to remove it.
  if (existing >= 0) dir.remove(dir_key(name), tags_[static_cast<std::size_t>(existing)].header);
  // The header's place is reserved before the tree is built but filled afterwards, when the root
  // is known. The directory entry that makes the tag reachable comes last.
  std::uint32_t header = file_.append_header();
  std::uint32_t root = Tree::build(file_, t.key_length, t.pad(), entries, name);
  std::uint8_t options = kTagOptions | (t.cond ? kOptFor : 0);
  file_.write_bytes(header, make_header(root, t.key_length, options, false, key_text, for_text));
  dir.insert(dir_key(name), header);
  t.header = header;
  t.root = root;
  t.options = options;
  // The list in memory changes only after the file operations above have gone through; a replaced
  // tag moves to the end of the list.
  if (existing >= 0) tags_.erase(tags_.begin() + existing);
  tags_.push_back(std::move(t));
  forget_positions();
}

std::vector<Entry> Index::entries(int tag) {
  ReadScope scope(*this);
  checked(tag);
  std::vector<Entry> out;
  tree(tag).for_each([&](const Entry& e) { out.push_back(e); });
  if (checked(tag).descending) std::reverse(out.begin(), out.end());
  return out;
}

// Trees are stored in ascending order, so a descending tag is walked backwards and its first
// record is the last stored entry.
std::uint32_t Index::first(int tag) {
  ReadScope scope(*this);
  bool descending = checked(tag).descending;
  Tree t = tree(tag);
  Entry e;
  bool ok = descending ? t.last(e) : t.first(e);
  return remember(tag, ok, e);
}

std::uint32_t Index::last(int tag) {
  ReadScope scope(*this);
  bool descending = checked(tag).descending;
  Tree t = tree(tag);
  Entry e;
  bool ok = descending ? t.first(e) : t.last(e);
  return remember(tag, ok, e);
}

// Finds the neighbour of a record in three ways, cheapest first: from the remembered entry, from a
// key computed from the record, or by walking the whole tag.
std::uint32_t Index::find_position(int tag, const std::uint8_t* record, std::uint32_t recno, bool forward) {
  ReadScope scope(*this);
  Tag& tg = checked(tag);
  Tree t = tree(tag);
  // Going forward in an ascending tag or back in a descending one moves up; the other two
  // combinations move down.
  bool up = forward != tg.descending;  // direction in stored order
  Entry e;
  std::string key;
  const Position& here = positions_[static_cast<std::size_t>(tag)];
  // A caller going on from the record last returned needs no evaluation, which also works for a
  // tag whose key could not be compiled.
  if (here.valid && here.recno == recno) {
    key = here.key;
  } else if (tg.key && record != nullptr) {
    if (!record_key(tg, record, recno, key)) {
      // The record has no key in this tag: position by its key anyway.
      Value v = tg.key->eval(record, recno);
      key = encode_key(v, tg.type, tg.key_length);
    }
  }
  if (!key.empty()) {
    // The search is for key and record number together, so a run of equal keys is stepped through
    // one record at a time. The record's own entry need not be in the tree.
    bool ok = up ? t.seek_gt(key, recno, e) : t.seek_lt(key, recno, e);
    return remember(tag, ok, e);
  }
  // No usable key expression: find the record's entry by walking the tag.
  std::vector<Entry> all;
  // Copies the tag's entries into memory, so this way costs time and space in proportion to the
  // size of the tag.
  t.for_each([&](const Entry& x) { all.push_back(x); });
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].recno != recno) continue;
    if (up) return i + 1 < all.size() ? remember(tag, true, all[i + 1]) : remember(tag, false, e);
    return i > 0 ? remember(tag, true, all[i - 1]) : remember(tag, false, e);
  }
  return remember(tag, false, e);
}

std::uint32_t Index::next(int tag, const std::uint8_t* record, std::uint32_t recno) {
  return find_position(tag, record, recno, true);
}

std::uint32_t Index::prev(int tag, const std::uint8_t* record, std::uint32_t recno) {
  return find_position(tag, record, recno, false);
}

// The search key of a seek value: converted to the tag's key type; texts
// keep only their own length (at most the key length) for prefix matching.
std::string Index::value_key(const Tag& t, const Value& v) const {
  switch (t.type) {
    case 'C': {
      std::string s;
      if (v.is_text()) s = v.text();
      else if (v.is_number()) s = format_str(v.num(), t.key_length, 0);
      else if (v.is_date()) s = v.date().dtos();
      else if (v.is_logical()) s = v.logical() ? "T" : "F";
      else throw Error(ErrorKind::DataType, file_.path(), "tag " + t.name + ": seek value of an unusable type");
      if (t.ignore_case) s = upper_ascii(s);
      if (s.size() > static_cast<std::size_t>(t.key_length)) s.resize(static_cast<std::size_t>(t.key_length));
      return s;
    }
    case 'N': {
      double d = 0;
      if (v.is_number()) d = v.num();
      else if (v.is_text()) {
        int dec;
        // A text is read as VAL reads it, so one without a leading number looks for 0.
        d = parse_val(v.text(), dec);
      } else if (v.is_date()) d = v.date().jdn;
      else throw Error(ErrorKind::DataType, file_.path(), "tag " + t.name + ": seek value of an unusable type");
      return encode_key(Value(d), 'N', t.key_length);
    }
    case 'D':
    case 'T': {
      double d = 0;
      if (v.is_date()) d = v.date().jdn;
      else if (v.is_timestamp()) d = v.timestamp().jdn + v.timestamp().ms / 86400000.0;
      else if (v.is_number()) d = v.num();
      else if (v.is_text()) {
        const std::string& s = v.text();
        // The text has to begin with eight digits, read as a year of four and a month and day of
        // two each; otherwise the search is for 0.
        if (s.size() >= 8 && s.find_first_not_of("0123456789") >= 8)
          d = Date::from_ymd(std::stoi(s.substr(0, 4)), std::stoi(s.substr(4, 2)), std::stoi(s.substr(6, 2))).jdn;
      } else {
        throw Error(ErrorKind::DataType, file_.path(), "tag " + t.name + ": seek value of an unusable type");
      }
      return encode_double(d);
    }
    case 'L': {
      bool b = v.is_logical() ? v.logical() : (v.is_text() && !v.text().empty() && (v.text()[0] == 'T' || v.text()[0] == 't'));
      return b ? "T" : "F";
    }
  }
  return "";
}

std::uint32_t Index::seek_soft(int tag, const Value& value, bool& found) {
  ReadScope scope(*this);
  Tag& t = checked(tag);
  Tree tree = this->tree(tag);
  std::string prefix = value_key(t, value);
  const std::size_t n = prefix.size();
  const auto L = static_cast<std::size_t>(t.key_length);
  Entry e;
  bool ok;
  // The prefix is filled up to the key length so that the search lands at the near edge of its
  // matches. For "AB" and key length 4, an ascending tag looks from "AB" and two zero bytes
  // upwards, a descending one from "AB" and two 0xFF bytes downwards, with the lowest or highest
  // record number to match.
  if (!t.descending) {
    ok = tree.seek_ge(prefix + std::string(L - n, '\0'), 0, e);
  } else {
    ok = tree.seek_le(prefix + std::string(L - n, '\xFF'), 0xFFFFFFFFu, e);
  }
  // Only the prefix itself is compared, so an empty text matches whatever entry was reached.
  found = ok && e.key.compare(0, n, prefix) == 0;
  return remember(tag, ok, e);
}

bool Index::key_matches(int tag, const Value& value, const std::uint8_t* record, std::uint32_t recno) {
  ReadScope scope(*this);
  Tag& t = checked(tag);
  std::string key;
  // A record left out by the FOR condition matches no value, even if its key would.
  if (!record_key(t, record, recno, key)) return false;
  const std::string prefix = value_key(t, value);
  return key.compare(0, prefix.size(), prefix) == 0;
}

// The position is remembered by seek_soft even when the result here is 0.
std::uint32_t Index::seek(int tag, const Value& value) {
  bool found = false;
  std::uint32_t r = seek_soft(tag, value, found);
  return found ? r : 0;
}

void Index::flush() { file_.sync(); }

}  // namespace cdx

std::unique_ptr<CdxIndex> CdxIndex::open(const std::string& native_path, bool shared, const RecordLayout& layout,
                                         const std::string& alias) {
  platform::File f;
  try {
    f = platform::File::open_existing(native_path);
  } catch (const platform::Error& e) {
    throw Error(ErrorKind::NotFound, native_path, e.what());
  }
  if (!f.try_flock(!shared)) throw Error(ErrorKind::SharingViolation, native_path, "index file is in use by another process");
  if (f.size() <= cdx::kHeaderSize)
    throw Error(ErrorKind::Damaged, native_path, "index file damaged: file is too short for an index");
  return std::make_unique<cdx::Index>(std::move(f), shared, layout, alias);
}

std::unique_ptr<CdxIndex> CdxIndex::create(const std::string& native_path, bool shared, const RecordLayout& layout,
                                           const std::string& alias) {
  platform::File f = platform::File::create(native_path);
  if (!f.try_flock(!shared)) throw Error(ErrorKind::SharingViolation, native_path, "index file is in use by another process");
  // The new file is the directory header followed by one page, so the root's offset equals the
  // header size.
  std::vector<std::uint8_t> bytes(cdx::kHeaderSize + cdx::kPageSize, 0);
  cdx::put32(bytes.data() + cdx::kHdrRoot, cdx::kHeaderSize);
  cdx::put16(bytes.data() + cdx::kHdrKeyLength, cdx::kDirKeyLength);
  bytes[cdx::kHdrOptions] = cdx::kDirOptions;
  bytes[cdx::kHdrSignature] = cdx::kSignature;
  cdx::put16(bytes.data() + cdx::kHdrHeaderLen, cdx::kHeaderSize);
  cdx::put16(bytes.data() + cdx::kHdrPageLen, cdx::kPageSize);
  std::memcpy(bytes.data() + cdx::kHdrRchb, "RCHB", 4);
  // Both expressions are empty: each length of 1 is a lone terminator, and the FOR text starts
  // right after the key's. make_header gives the same values for empty texts.
  cdx::put16(bytes.data() + cdx::kHdrForOffset, 1);
  cdx::put16(bytes.data() + cdx::kHdrForLength, 1);
  cdx::put16(bytes.data() + cdx::kHdrKeyLengthExpr, 1);
  cdx::Node root;
  // The directory starts as a single page that is root and leaf at once, without entries.
  root.leaf = true;
  root.root = true;
  cdx::encode_page(root, cdx::kDirKeyLength, ' ', bytes.data() + cdx::kHeaderSize);
  // The bytes must be in the file before the Index is made, since its constructor reads the
  // directory back.
  f.write_at(0, bytes.data(), bytes.size());
  return std::make_unique<cdx::Index>(std::move(f), shared, layout, alias);
}

}  // namespace xbase

// Opening a CDX index: the tag directory and each tag's header, with its key
// and FOR expressions compiled. A tag this engine cannot maintain is kept
// with the reason, and every write to the table is then refused; one whose
// keys a seek value cannot be made into refuses seeks as well.
#include "xbase/cdx_index.h"

#include <algorithm>
#include <cstring>

#include "xbase/ascii.h"
#include "xbase/error.h"

namespace xbase {

namespace cdx {

namespace {

// Whether a key expression is nothing but an integer field of 4 bytes
// without decimals: the one expression other products key in 4 bytes.
bool integer_field(const CompiledExpr& key, const RecordLayout& layout) {
  const int i = key.field_index();
  if (i < 0) return false;
  const FieldDef& f = layout.fields[static_cast<std::size_t>(i)];
  return f.type == 'I' && f.length == 4 && f.decimals == 0;
}

}  // namespace

Index::Index(platform::File file, bool shared, const RecordLayout& layout, std::string alias)
    : file_(std::move(file), shared), layout_(layout), alias_(std::move(alias)) {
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

void Index::refresh() {
  if (file_.generation() != loaded_generation_) load_tags();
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
  std::sort(names.begin(), names.end(), [](const Entry& a, const Entry& b) { return a.recno < b.recno; });
  std::vector<Tag> tags;
  for (const Entry& e : names) {
    Tag t;
    t.name = trim_blanks(e.key);
    t.header = e.recno;
    open_tag(t);
    tags.push_back(std::move(t));
  }
  tags_ = std::move(tags);
  forget_positions();
}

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
  if (fl > 1) t.for_text = text_at(fo, fl);
  if ((t.options & kOptFor) == 0) t.for_text.clear();

  auto refuse = [&](const std::string& why) {
    if (t.refusal.empty()) t.refusal = "tag " + t.name + " (key \"" + t.key_text + "\"): " + why;
  };
  // A seek turns its value into key bytes; where those would not be the
  // bytes the file holds for that value, seeks are refused with writes.
  auto refuse_seeks = [&](const std::string& why) {
    refuse(why);
    if (t.seek_refusal.empty()) t.seek_refusal = "tag " + t.name + " (key \"" + t.key_text + "\"): " + why;
  };
  for (int i = 494; i < 499; ++i)
    if (p[i] != 0) refuse_seeks("the index declares a collation other than byte order");
  if (t.options & (kOptCustom | kOptPartial)) refuse("custom or partial tags are not maintained by this engine");

  std::vector<std::uint8_t> blank = layout_.blank_record();
  std::uint32_t phantom = 0;
  try {
    t.key = CompiledExpr::compile(t.key_text, layout_, alias_);
    Value v = t.key->eval(blank.data(), phantom);
    const char type = key_type_of(v);
    if (type == 'N' && t.key_length == kIntKeyLength && integer_field(*t.key, layout_)) {
      refuse("4-byte integer keys are read but not written by this engine");
    } else if (type == 0 || t.key_length != (type == 'C' ? t.key_length : (type == 'L' ? 1 : 8))) {
      refuse_seeks("key type and length do not match the index");
    }
    if (type != 0) t.type = type;
  } catch (const Error& e) {
    t.key.reset();
    refuse(e.what());
    t.type = t.key_length == 8 ? 'N' : (t.key_length == 1 ? 'L' : 'C');
    // Only text keys come in other lengths, and a seek value needs no
    // expression to become one.
    if (t.key_length == 8 || t.key_length == 1 || t.key_length == kIntKeyLength)
      refuse_seeks(std::string("key type unknown, ") + e.what());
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

int Index::tag_index(std::string_view name) const {
  std::string n = upper_ascii(trim_blanks(name));
  for (std::size_t i = 0; i < tags_.size(); ++i)
    if (upper_ascii(tags_[i].name) == n) return static_cast<int>(i);
  return -1;
}

std::string Index::key_expression(int tag) const { return tags_.at(static_cast<std::size_t>(tag)).key_text; }

std::string Index::write_refusal() const {
  for (const Tag& t : tags_) {
    if (!t.refusal.empty()) return file_.path() + ": writes refused: " + t.refusal;
    // Found while pages were read; the tag directory's own order matters
    // only to new tags, whose insertion refuses it.
    if (std::string why = file_.disorder(t.name); !why.empty()) return file_.path() + ": writes refused: " + why;
  }
  return "";
}

Tag& Index::checked(int tag) {
  if (tag < 0 || tag >= static_cast<int>(tags_.size()))
    throw Error(ErrorKind::NotFound, file_.path(), "no tag number " + std::to_string(tag + 1));
  return tags_[static_cast<std::size_t>(tag)];
}

void Index::flush() { file_.sync(); }

}  // namespace cdx

std::unique_ptr<CdxIndex> CdxIndex::open(const std::string& native_path, bool shared, const RecordLayout& layout,
                                         const std::string& alias) {
  std::optional<platform::File> opened;
  try {
    opened = platform::File::open_locked(native_path, !shared);
  } catch (const platform::Error& e) {
    throw Error(ErrorKind::NotFound, native_path, e.what());
  }
  if (!opened) throw Error(ErrorKind::SharingViolation, native_path, "index file is in use by another process");
  platform::File f = std::move(*opened);
  if (f.size() <= cdx::kHeaderSize)
    throw Error(ErrorKind::Damaged, native_path, "index file damaged: file is too short for an index");
  return std::make_unique<cdx::Index>(std::move(f), shared, layout, alias);
}

}  // namespace xbase

// New tags and new index files: a tag is built from the sorted keys of every
// record, then its header and directory entry are written.
#include "xbase/cdx_index.h"

#include <algorithm>
#include <cstring>

#include "xbase/ascii.h"
#include "xbase/cdx_index_scope.h"
#include "xbase/error.h"

namespace xbase {

namespace cdx {

namespace {

// The key under which a tag stands in the directory tree: "name" becomes "NAME" and six blanks.
// Removal and insertion must both build it here, or the entry of a replaced tag would not be
// found.
std::string dir_key(const std::string& name) {
  std::string k = upper_ascii(name).substr(0, kDirKeyLength);
  k.resize(kDirKeyLength, ' ');
  return k;
}

// The pool holds the key text, a NUL, the FOR text and a NUL, both NULs coming from the zeroed
// buffer. The two texts together must stay within 510 bytes, or the copies run past the header.
std::vector<std::uint8_t> make_header(std::uint32_t root, int key_length, std::uint8_t options, bool descending,
                                      const std::string& key, const std::string& cond) {
  std::vector<std::uint8_t> h(kHeaderSize, 0);
  put32(h.data() + kHdrRoot, root);
  put16(h.data() + kHdrKeyLength, static_cast<std::uint32_t>(key_length));
  h[kHdrOptions] = options;
  h[kHdrSignature] = kSignature;
  put16(h.data() + kHdrHeaderLen, kHeaderSize);
  put16(h.data() + kHdrPageLen, kPageSize);
  put16(h.data() + kHdrDescending, descending ? 1 : 0);
  put16(h.data() + kHdrKeyOffset, 0);
  // Lengths count the NUL: key "NAME" without a condition gives key length 5, FOR offset 5 and FOR
  // length 1, which open_tag takes as no condition.
  put16(h.data() + kHdrKeyLengthExpr, static_cast<std::uint32_t>(key.size() + 1));
  put16(h.data() + kHdrForOffset, static_cast<std::uint32_t>(key.size() + 1));
  put16(h.data() + kHdrForLength, static_cast<std::uint32_t>(cond.size() + 1));
  std::memcpy(h.data() + kHdrPool, key.data(), key.size());
  std::memcpy(h.data() + kHdrPool + key.size() + 1, cond.data(), cond.size());
  return h;
}

}  // namespace

void Index::add_tag(std::string_view name_in, std::string_view key_expr, std::string_view for_expr,
                    const RecordSource& records, std::uint32_t count) {
  std::string name = upper_ascii(trim_blanks(name_in)).substr(0, kDirKeyLength);
  std::string key_text = trim_blanks(key_expr);
  std::string for_text = trim_blanks(for_expr);
  if (name.empty()) throw Error(ErrorKind::Expression, file_.path(), "tag without a name");
  if (key_text.size() + for_text.size() > 510)
    throw Error(ErrorKind::Expression, file_.path(), "tag " + name + ": expressions are too long");
  Tag t;
  t.name = name;
  t.key_text = key_text;
  t.for_text = for_text;
  t.key = CompiledExpr::compile(key_text, layout_, alias_);
  if (!for_text.empty()) t.cond = CompiledExpr::compile(for_text, layout_, alias_);
  // A blank record settles the key type and, for text, the key length: the size of the text it
  // yields, at most 240.
  std::vector<std::uint8_t> blank = layout_.blank_record();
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

  SortedKeys entries(t.key_length, count);
  // Each key is written straight into the slot that add hands out; a record the FOR condition
  // excludes gives its slot back.
  for (std::uint32_t r = 1; r <= count; ++r) {
    if (!key_into(t, records(r), r, entries.add(r))) entries.drop_last();
  }
  entries.sort(t.unique);

  // Taken after the keys are made, so a failing expression leaves the file untouched. The scope
  // may re-read the tags, so the existing tag is looked up after it.
  WriteScope scope(*this);
  Tree dir = directory();
  int existing = tag_index(name);
  if (existing >= 0) dir.remove(dir_key(name), tags_[static_cast<std::size_t>(existing)].header);
  // The directory entry carries the header's offset as its record number, and the header needs the
  // root that build returns, so its contents are written last of the three.
  std::uint32_t header = file_.append_header();
  std::uint32_t root = Tree::build(file_, t.key_length, t.pad(), entries, name);
  // 0x60, or 0x68 with a condition; open_tag discards the FOR text when the 0x08 bit is clear.
  std::uint8_t options = kTagOptions | (t.cond ? kOptFor : 0);
  file_.write_bytes(header, make_header(root, t.key_length, options, false, key_text, for_text));
  dir.insert(dir_key(name), header);
  t.header = header;
  t.root = root;
  t.options = options;
  // A replaced tag moves to the end and the tags after it drop by one number. Positions are kept
  // by tag number, so they are reset to match.
  if (existing >= 0) tags_.erase(tags_.begin() + existing);
  tags_.push_back(std::move(t));
  forget_positions();
}

}  // namespace cdx

std::unique_ptr<CdxIndex> CdxIndex::create(const std::string& native_path, bool shared, const RecordLayout& layout,
                                           const std::string& alias) {
  std::optional<platform::File> created = platform::File::create_locked(native_path, !shared);
  if (!created) throw Error(ErrorKind::SharingViolation, native_path, "index file is in use by another process");
  platform::File f = std::move(*created);
  // The header and one empty root page at 1024, 1536 bytes in all; load_tags rejects a file of
  // 1024 bytes or less.
  std::vector<std::uint8_t> bytes(cdx::kHeaderSize + cdx::kPageSize, 0);
  cdx::put32(bytes.data() + cdx::kHdrRoot, cdx::kHeaderSize);
  cdx::put16(bytes.data() + cdx::kHdrKeyLength, cdx::kDirKeyLength);
  bytes[cdx::kHdrOptions] = cdx::kDirOptions;
  bytes[cdx::kHdrSignature] = cdx::kSignature;
  cdx::put16(bytes.data() + cdx::kHdrHeaderLen, cdx::kHeaderSize);
  cdx::put16(bytes.data() + cdx::kHdrPageLen, cdx::kPageSize);
  std::memcpy(bytes.data() + cdx::kHdrRchb, "RCHB", 4);
  cdx::put16(bytes.data() + cdx::kHdrForOffset, 1);
  cdx::put16(bytes.data() + cdx::kHdrForLength, 1);
  cdx::put16(bytes.data() + cdx::kHdrKeyLengthExpr, 1);
  cdx::Node root;
  root.leaf = true;
  root.root = true;
  cdx::encode_page(root, cdx::kDirKeyLength, ' ', bytes.data() + cdx::kHeaderSize);
  // Written before Index is constructed, because its constructor reads the directory back.
  f.write_at(0, bytes.data(), bytes.size());
  return std::make_unique<cdx::Index>(std::move(f), shared, layout, alias);
}

}  // namespace xbase

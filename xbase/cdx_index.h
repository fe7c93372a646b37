// The CdxIndex of a structural CDX file: its tag directory, the tags with
// their compiled key and FOR expressions, key maintenance and navigation.
// Tests reach the trees through this header. Opening lives in cdx_index.cpp,
// key maintenance in cdx_index_keys, new tags in cdx_index_build, and
// navigation in cdx_index_walk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xbase/cdx_file.h"
#include "xbase/cdx_key.h"
#include "xbase/cdx_tree.h"
#include "xbase/index.h"

namespace xbase::cdx {

struct Tag {
  std::string name;            // upper case, as stored
  std::uint32_t header = 0;    // offset of its 1024-byte header
  std::uint32_t root = 0;
  int key_length = 0;
  std::uint8_t options = 0;
  bool descending = false;
  bool unique = false;
  bool ignore_case = false;
  std::string key_text;
  std::string for_text;        // empty without FOR
  std::unique_ptr<CompiledExpr> key;   // null when it could not be compiled
  std::unique_ptr<CompiledExpr> cond;
  char type = 'C';             // C N D T L
  std::string refusal;         // why this tag cannot be maintained
  std::string seek_refusal;    // why no seek value can be turned into its keys
  std::uint8_t pad() const { return pad_byte(type); }
};

// A seek value as key bytes: the prefix of the keys it matches; or, for a
// value no key can equal (a fraction sought in integer keys), the key a soft
// seek stops at, or none when every key comes before the value.
struct SeekKey {
  std::string prefix;
  bool exact = true;
  bool beyond = false;
};

class Index final : public CdxIndex {
 public:
  Index(platform::File file, bool shared, const RecordLayout& layout, std::string alias);

  std::vector<std::string> tag_names() const override;
  int tag_index(std::string_view name) const override;
  std::string key_expression(int tag) const override;
  std::string write_refusal() const override;
  void record_written(std::uint32_t recno, const std::uint8_t* old_record, const std::uint8_t* new_record) override;
  void add_tag(std::string_view name, std::string_view key_expr, std::string_view for_expr,
               const RecordSource& records, std::uint32_t count) override;
  std::uint32_t first(int tag) override;
  std::uint32_t last(int tag) override;
  std::uint32_t next(int tag, const std::uint8_t* record, std::uint32_t recno) override;
  std::uint32_t prev(int tag, const std::uint8_t* record, std::uint32_t recno) override;
  std::uint32_t seek(int tag, const Value& value) override;
  std::uint32_t seek_soft(int tag, const Value& value, bool& found) override;
  bool key_matches(int tag, const Value& value, const std::uint8_t* record, std::uint32_t recno) override;
  void flush() override;

  // For tests and checks.
  const Tag& tag(int i) const { return tags_.at(static_cast<std::size_t>(i)); }
  int tag_count() const { return static_cast<int>(tags_.size()); }
  File& file() { return file_; }
  Tree tree(int i) { return Tree(file_, tag(i).root, tag(i).key_length, tag(i).pad(), tag(i).name); }
  Tree directory();
  // The key and FOR result of a record for a tag (false when FOR excludes it).
  bool record_key(const Tag& t, const std::uint8_t* record, std::uint32_t recno, std::string& key) const;
  // The same key written at `out` (exactly the tag's key length).
  bool key_into(const Tag& t, const std::uint8_t* record, std::uint32_t recno, char* out) const;
  // Every (key, recno) of a tag in walk order (descending tags reversed).
  std::vector<Entry> entries(int tag);
  // Re-reads the tags when another process changed the file.
  void refresh();

 private:
  void load_tags();
  void open_tag(Tag& t);
  SeekKey value_key(const Tag& t, const Value& v) const;
  // Raises Error(Unsupported) for a tag that cannot be sought.
  void check_seekable(const Tag& t) const;
  std::uint32_t find_position(int tag, const std::uint8_t* record, std::uint32_t recno, bool forward);
  Tag& checked(int tag);

  // The entry each tag's navigation returned last, and where it stands in
  // the tree. Moving on from that record steps along the leaf chain from
  // there while the file is unchanged (same stamp), and otherwise searches
  // again from this entry rather than from the key computed from the record:
  // a walk visits every entry once even where the tree's keys disagree with
  // the records (an index out of step with its table) or with byte order.
  struct Position {
    bool valid = false;
    std::uint32_t recno = 0;
    std::string key;
    Cursor at;
    std::uint64_t stamp = 0;
  };
  std::uint32_t remember(int tag, bool ok, const Entry& e, const Tree& t);
  bool scan_beside(Tree& t, const std::string* key, std::uint32_t recno, bool up, Entry& out);
  std::uint32_t end_of_walk(int tag, bool at_start);
  void forget_positions();

  File file_;
  RecordLayout layout_;
  std::string alias_;
  std::uint32_t dir_root_ = 0;
  std::vector<Tag> tags_;
  std::vector<Position> positions_;  // per tag
  std::uint64_t loaded_generation_ = 0;
};

}  // namespace xbase::cdx

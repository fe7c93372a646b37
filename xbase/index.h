// The table's structural CDX index as the table sees it: tags, key
// maintenance on record writes, and navigation in tag order. The page format
// and the tree live behind this interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/record.h"
#include "xbase/value.h"

namespace xbase {

// A key or FOR expression compiled once and evaluated on record buffers.
class CompiledExpr {
 public:
  virtual ~CompiledExpr() = default;
  // Raises Error(Expression) for a text it cannot handle.
  static std::unique_ptr<CompiledExpr> compile(std::string_view text, const RecordLayout& layout,
                                               std::string_view alias);
  virtual Value eval(const std::uint8_t* record, std::uint32_t recno) const = 0;
  // For a text result: its first `room` bytes written at `out` (no more), and
  // its whole length returned; -1 (out unspecified) for a result of another
  // type. Raises as eval does. Key builds use it to skip the Value texts.
  virtual int text_into(const std::uint8_t* record, std::uint32_t recno, char* out, int room) const = 0;
  // The field the expression reads when it is nothing but a reference to one
  // field (other than a text field); -1 otherwise.
  virtual int field_index() const = 0;
};

// Gives the record buffer of record n (1-based), for tag builds.
using RecordSource = std::function<const std::uint8_t*(std::uint32_t recno)>;

class CdxIndex {
 public:
  virtual ~CdxIndex() = default;
  // Opens an existing CDX. `shared` selects the lock and change-counter
  // protocol. Raises Error(Damaged) naming the file and tag on a bad file,
  // Error(SharingViolation) when another process holds it exclusively.
  static std::unique_ptr<CdxIndex> open(const std::string& native_path, bool shared,
                                        const RecordLayout& layout, const std::string& alias);
  // Creates a new CDX holding no tags (replacing any file of that name).
  static std::unique_ptr<CdxIndex> create(const std::string& native_path, bool shared,
                                          const RecordLayout& layout, const std::string& alias);

  virtual std::vector<std::string> tag_names() const = 0;  // in tag order
  virtual int tag_index(std::string_view name) const = 0;  // without regard to case; -1
  virtual std::string key_expression(int tag) const = 0;

  // Empty when every tag can be maintained; otherwise why writes are refused
  // (a tag expression the evaluator cannot handle, a non-binary collation).
  virtual std::string write_refusal() const = 0;

  // Keeps every tag up to date after record `recno` was written.
  // `old_record` is null for a newly appended record; a null `new_record`
  // takes the record's keys out (undoing the insertion of a record whose
  // write failed).
  virtual void record_written(std::uint32_t recno, const std::uint8_t* old_record,
                              const std::uint8_t* new_record) = 0;

  // Adds (or replaces) a tag built over records 1..count.
  virtual void add_tag(std::string_view name, std::string_view key_expr, std::string_view for_expr,
                       const RecordSource& records, std::uint32_t count) = 0;

  // Navigation in tag order (descending tags walk backwards). Each returns a
  // record number, 0 when there is none. next/prev start from the position of
  // (key of `record`, recno).
  virtual std::uint32_t first(int tag) = 0;
  virtual std::uint32_t last(int tag) = 0;
  virtual std::uint32_t next(int tag, const std::uint8_t* record, std::uint32_t recno) = 0;
  virtual std::uint32_t prev(int tag, const std::uint8_t* record, std::uint32_t recno) = 0;
  // First record whose key matches: texts as a prefix (over the value's length,
  // at most the key length), numbers and dates exactly. 0 when none.
  virtual std::uint32_t seek(int tag, const Value& value) = 0;
  // As seek, but when nothing matches gives the first record whose key comes
  // after the value (0 at the end); `found` tells whether the key matched.
  virtual std::uint32_t seek_soft(int tag, const Value& value, bool& found) = 0;
  // Whether the record's key in the tag matches a seek value as seek() does.
  virtual bool key_matches(int tag, const Value& value, const std::uint8_t* record, std::uint32_t recno) = 0;

  // Writes pending pages (a no-op when every call already wrote through) and
  // fsyncs the file when it changed.
  virtual void flush() = 0;
};

}  // namespace xbase

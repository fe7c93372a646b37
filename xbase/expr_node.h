// The tree of a compiled key or FOR expression: each node evaluates to a
// Value from the record buffer and record number.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/record.h"
#include "xbase/value.h"

namespace xbase::expr {

struct Context {
  const RecordLayout* layout;
  const std::uint8_t* record;
  std::uint32_t recno;
};

class Node {
 public:
  virtual ~Node() = default;
  virtual Value eval(const Context& c) const = 0;
  // As CompiledExpr::text_into; by default through eval.
  virtual int text_into(const Context& c, char* out, int room) const;
  // A numeric result's value; false for a result of another type. By
  // default through eval.
  virtual bool number(const Context& c, double& out) const;
  // The value of a literal node; null for any other node.
  virtual const Value* literal() const { return nullptr; }
  // The text of a numeric field as the record holds it; empty for any other
  // node.
  virtual std::string_view numeric_field_text(const Context&) const { return {}; }
  // The field a node that is a reference to a field other than a text field
  // reads; -1 for any other node.
  virtual int field_index() const { return -1; }
};

// Copies the text's first `room` bytes to out; returns its length.
int copy_text(const std::string& s, char* out, int room);

using NodePtr = std::unique_ptr<Node>;

// Builds the call of a function by upper-case name; null when unknown.
NodePtr make_call(const std::string& name, std::vector<NodePtr> args, std::string& error);

// Raises Error(Expression) with the text.
[[noreturn]] void fail(const std::string& what);

}  // namespace xbase::expr

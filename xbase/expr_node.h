// The tree of a compiled key or FOR expression: each node evaluates to a
// Value from the record buffer and record number.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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
};

using NodePtr = std::unique_ptr<Node>;

// Builds the call of a function by upper-case name; null when unknown.
NodePtr make_call(const std::string& name, std::vector<NodePtr> args, std::string& error);

// Raises Error(Expression) with the text.
[[noreturn]] void fail(const std::string& what);

}  // namespace xbase::expr

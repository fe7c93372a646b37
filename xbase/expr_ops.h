// The nodes of an expression tree other than function calls: literals, field
// references and the operators (arithmetic, comparison, logical).
#pragma once

#include <cstddef>

#include "xbase/expr_node.h"

namespace xbase::expr {

enum class Op { Add, Sub, Mul, Div, Mod, Eq, ExactEq, Ne, Lt, Le, Gt, Ge, Contains, And, Or };

NodePtr make_literal(Value v);
// A text field's bytes as the record holds them.
NodePtr make_text_field(int offset, int length);
// Any other field, decoded; with `numeric_text` a number keeps the field's
// width and decimals.
NodePtr make_field(std::size_t index, bool numeric_text, int width, int decimals);
// .AND. and .OR. evaluate their right side only when it decides the result.
NodePtr make_binary(Op op, NodePtr left, NodePtr right);
NodePtr make_not(NodePtr operand);
NodePtr make_negate(NodePtr operand);

}  // namespace xbase::expr

// XBASE_ASSERT(condition): an invariant the engine relies on. It is checked
// in every build type, tests and programs alike: the checks are cheap and
// stay out of per-key and per-byte loops. A breach prints the source file,
// line and condition and aborts, before a wrong state reaches a file.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace xbase::detail {

[[noreturn]] inline void assert_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: engine invariant broken: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace xbase::detail

#define XBASE_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::xbase::detail::assert_failed(#condition, __FILE__, __LINE__))

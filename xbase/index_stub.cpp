// Stand-in until the CDX layer lands: every index operation is refused.
#include "xbase/index.h"

#include "xbase/error.h"

namespace xbase {

// Throws Unsupported from key compilation and from both ways of getting an index, so no caller
// ever receives an object. The index errors carry the native path, while the expression error
// leaves that argument empty and quotes the text.
std::unique_ptr<CompiledExpr> CompiledExpr::compile(std::string_view text, const RecordLayout&, std::string_view) {
  throw Error(ErrorKind::Unsupported, "", "key expressions not available: " + std::string(text));
}

std::unique_ptr<CdxIndex> CdxIndex::open(const std::string& native_path, bool, const RecordLayout&, const std::string&) {
  throw Error(ErrorKind::Unsupported, native_path, "index files not available");
}

std::unique_ptr<CdxIndex> CdxIndex::create(const std::string& native_path, bool, const RecordLayout&, const std::string&) {
  throw Error(ErrorKind::Unsupported, native_path, "index files not available");
}

}  // namespace xbase

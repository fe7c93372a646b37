// One operation's hold on an index file: a read or write lock taken for its
// length, with the tags re-read first when another process changed the file.
// A write scope left by an exception writes nothing of what it changed.
#pragma once

#include <exception>

#include "xbase/cdx_index.h"

namespace xbase::cdx {

class ReadScope {
 public:
  explicit ReadScope(Index& ix) : f_(ix.file()) {
    f_.begin_read();
    try {
      ix.refresh();
    } catch (...) {
      f_.end_read();
      throw;
    }
  }
  ~ReadScope() { f_.end_read(); }

 private:
  File& f_;
};

class WriteScope {
 public:
  explicit WriteScope(Index& ix) : f_(ix.file()), exceptions_(std::uncaught_exceptions()) {
    f_.begin_write();
    try {
      ix.refresh();
    } catch (...) {
      f_.abandon_write();
      throw;
    }
  }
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

}  // namespace xbase::cdx

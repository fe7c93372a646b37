// The table's index tags: creating a tag over the records, choosing the
// controlling order, and seeking a key in it.
#include "xbase/table.h"

#include <algorithm>

#include "platform/file.h"
#include "xbase/ascii.h"
#include "xbase/dbf_format.h"
#include "xbase/lock_scheme.h"
#include "xbase/table_files.h"

namespace xbase {

void Table::create_tag(std::string_view tag, std::string_view key_expression) {
  write_pending();
  flush_writes();
  check_writable(false);
  if (exclusive_ && header_dirty_) write_header();
  // A first tag is built in a file of its own and moved into place only once
  // it is whole and on disk: a crash half-way leaves the table without an
  // index, never with an index file the next open finds damaged.
  const bool new_file = !index_;
  const std::string building = files_.cdx + ".new";
  if (new_file) index_ = CdxIndex::create(building, !exclusive_, layout_, alias_);
  std::vector<std::uint8_t> scratch(record_length_);
  const std::uint32_t count = rec_count();
  RecordSource source = [this, &scratch, count](std::uint32_t recno) -> const std::uint8_t* {
    if (const std::uint8_t* rec = ahead_.peek(recno)) return rec;
    if (ahead_.fill(dbf_, recno, count))
      if (const std::uint8_t* rec = ahead_.peek(recno)) return rec;
    std::fill(scratch.begin(), scratch.end(), 0);
    dbf_.read_at(header_length_ + std::uint64_t{recno - 1} * record_length_, scratch.data(), scratch.size());
    return scratch.data();
  };
  try {
    index_->add_tag(upper_ascii(tag), key_expression, "", source, count);
    if (new_file) {
      index_->flush();
      index_.reset();
      platform::replace_native_file(building, files_.cdx);
      sync_folder_of(files_.cdx);
      index_ = CdxIndex::open(files_.cdx, !exclusive_, layout_, alias_);
    }
  } catch (...) {
    // A tag that cannot be made leaves no index file behind: the table
    // stays as it was, without an index.
    if (new_file) {
      index_.reset();
      platform::remove_native_file(building);
    }
    throw;
  }
  if (!(header_[dbf::kTableFlagsOff] & dbf::kFlagStructuralCdx)) {
    if (exclusive_) {
      write_header();
    } else {
      const lock_scheme::Range al = lock_scheme::append_lock(true);
      dbf_.lock_range(al.offset, al.length, true, true);
      try {
        write_header();
      } catch (...) {
        dbf_.unlock_range(al.offset, al.length);
        throw;
      }
      dbf_.unlock_range(al.offset, al.length);
    }
  }
}

void Table::set_order(std::string_view tag) {
  write_pending();
  if (tag.empty()) {
    order_ = -1;
    return;
  }
  const int t = index_ ? index_->tag_index(tag) : -1;
  if (t < 0) throw Error(ErrorKind::NotFound, display_, "index tag " + std::string(tag) + " not found");
  order_ = t;
}

std::string Table::order() const {
  if (order_ < 0 || !index_) return {};
  return index_->tag_names()[order_];
}

bool Table::key_matches(const Value& key) { return index_->key_matches(order_, key, stored_.data(), recno_); }

bool Table::seek(const Value& key, bool soft) {
  write_pending();
  if (order_ < 0) throw Error(ErrorKind::NotFound, display_, "seek without a controlling index tag");
  bool found = false;
  std::uint32_t r = index_->seek_soft(order_, key, found);
  const std::uint32_t r0 = r;
  if (r != 0 && (found || soft)) r = in_table(r, true);
  if (r == 0 || (!found && !soft)) {
    set_eof();
    bof_ = false;
    return false;
  }
  read_record(r);
  if (r != r0 && found && !eof_) found = key_matches(key);
  if (hide_deleted()) {
    while (!eof_ && deleted()) {
      r = next_of(recno_);
      if (r == 0) {
        set_eof();
        break;
      }
      read_record(r);
    }
    if (!eof_ && found) found = key_matches(key);
    if (eof_ || (!found && !soft)) {
      set_eof();
      bof_ = false;
      return false;
    }
  }
  bof_ = false;
  return found && !eof_;
}

}  // namespace xbase

// Key maintenance: a record's key in each tag, and the tag entries changed
// when a record is written. Every key is computed before any tree changes.
#include "xbase/cdx_index.h"

#include <cstring>

#include "xbase/ascii.h"
#include "xbase/cdx_index_scope.h"
#include "xbase/error.h"

namespace xbase {

namespace cdx {

// The key is made in a local buffer, so the caller's string keeps its value when the FOR condition
// excludes the record.
bool Index::record_key(const Tag& t, const std::uint8_t* record, std::uint32_t recno, std::string& key) const {
  std::string k(static_cast<std::size_t>(t.key_length), ' ');
  if (!key_into(t, record, recno, k.data())) return false;
  key = std::move(k);
  return true;
}

// False means the FOR condition excluded the record and nothing was written; a failed evaluation
// throws instead, naming the tag.
bool Index::key_into(const Tag& t, const std::uint8_t* record, std::uint32_t recno, char* out) const {
  if (!t.key) throw Error(ErrorKind::Unsupported, file_.path(), t.refusal);
  try {
    if (t.cond) {
      Value c = t.cond->eval(record, recno);
      if (!c.is_logical() || !c.logical()) return false;
    }
    const int L = t.key_length;
    // A text key is written in place and padded with blanks.
    const int n = t.type == 'C' ? t.key->text_into(record, recno, out, L) : -1;
    if (n >= 0) {
      if (n < L) std::memset(out + n, ' ', static_cast<std::size_t>(L - n));
      if (t.ignore_case)
        for (int i = 0; i < L; ++i)
          if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
      return true;
    }
    // Reached by keys that are not text, and by text for which text_into gave a negative count.
    Value v = t.key->eval(record, recno);
    if (t.ignore_case && v.is_text()) v = Value(upper_ascii(v.text()));
    const std::string key = encode_key(v, t.type, L);
    std::memcpy(out, key.data(), key.size());
  } catch (const Error& e) {
    throw Error(ErrorKind::Expression, file_.path(), "tag " + t.name + " (key \"" + t.key_text + "\"): " + e.what());
  }
  return true;
}

void Index::record_written(std::uint32_t recno, const std::uint8_t* old_record, const std::uint8_t* new_record) {
  WriteScope scope(*this);
  // Asked inside the scope, which may have re-read the tags. One tag that cannot be maintained
  // blocks the write for all of them.
  std::string refusal = write_refusal();
  if (!refusal.empty()) throw Error(ErrorKind::Unsupported, file_.path(), refusal);
  struct Change {
    bool had_old, has_new;
    std::string old_key, new_key;
  };
  // Every key first, so a failing expression changes nothing.
  std::vector<Change> changes(tags_.size());
  for (std::size_t i = 0; i < tags_.size(); ++i) {
    Change& c = changes[i];
    c.had_old = old_record != nullptr && record_key(tags_[i], old_record, recno, c.old_key);
    c.has_new = new_record != nullptr && record_key(tags_[i], new_record, recno, c.new_key);
  }
  for (std::size_t i = 0; i < tags_.size(); ++i) {
    Change& c = changes[i];
    // Dropped even when the key stays the same, so the next move from this record does not start
    // from the remembered entry.
    if (positions_[i].recno == recno) positions_[i].valid = false;
    // Nothing changes when the record has no key before and after, or the same key both times.
    if (c.had_old == c.has_new && (!c.had_old || c.old_key == c.new_key)) continue;
    Tree tree = this->tree(static_cast<int>(i));
    if (c.had_old) tree.remove(c.old_key, recno);
    // In a unique tag the entry already holding the key stays, and this record gets none.
    if (c.has_new && !(tags_[i].unique && tree.has_key(c.new_key))) tree.insert(c.new_key, recno);
  }
}

}  // namespace cdx

}  // namespace xbase

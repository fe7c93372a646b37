// Feeds arbitrary bytes to the CDX reader as the index file of a fixed table
// (a copy of the fixture table with eleven tags of every kind): the table is
// opened, every tag walked top to bottom and back and sought with values of
// each kind, softly and not; then records are changed through the tags and
// the walks repeated. Errors the engine raises are fine; crashes, hangs,
// walks that do not end and sanitizer reports are not. Every page of the
// input is also decoded on its own, in whatever entry layout it declares,
// and a page that decodes must come back unchanged from this engine's own
// layout.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/scratch_files.h"
#include "platform/error.h"
#include "platform/file.h"
#include "xbase/cdx_index.h"
#include "xbase/cdx_page.h"
#include "xbase/engine.h"
#include "xbase/inspect.h"

namespace {

const std::string& work_dir() { return fuzz::work_dir("cdx-fuzz-"); }

using fuzz::write;

// The table file, written afresh from the fixture's bytes for every input
// (the changes made below must not carry over).
std::string table_path() {
  static const std::vector<std::uint8_t> bytes = [] {
    platform::File src = platform::File::open_existing(std::string(FIXTURES_DIR) + "/engine/tags.dbf");
    std::vector<std::uint8_t> b(src.size());
    src.read_at(0, b.data(), b.size());
    return b;
  }();
  const std::string p = work_dir() + "/f.dbf";
  write(p, bytes.data(), bytes.size());
  return p;
}

// Key changes, an append and a delete: every tag the engine agrees to write
// is maintained through the fuzzed trees.
void change_records(xbase::WorkArea& a) {
  const int pcod = a.field_index("PCOD"), nome = a.field_index("NOME");
  if (pcod < 0 || nome < 0) return;
  try {
    a.set_order("");
    a.go_to(7);
    a.put(static_cast<std::size_t>(pcod), xbase::Value(4321));
    a.put(static_cast<std::size_t>(nome), xbase::Value(std::string("Zz fuzz")));
    a.commit();
    a.append_blank();
    a.put(static_cast<std::size_t>(pcod), xbase::Value(17));
    a.commit();
    a.go_to(3);
    a.delete_record();
    a.commit();
  } catch (const xbase::Error&) {
  }
  xbase::engine().discard_all_pending();
}

// A walk visits each entry at most once; more steps than that mean it loops.
void walk(xbase::WorkArea& a, std::uint32_t limit) {
  std::uint32_t steps = 0;
  for (a.go_top(); !a.eof(); a.skip())
    if (++steps > limit) std::abort();
  steps = 0;
  for (a.go_bottom(); !a.bof(); a.skip(-1))
    if (++steps > limit) std::abort();
}

void use_tags(xbase::WorkArea& a, std::size_t index_size) {
  const xbase::Value seeks[] = {xbase::Value(std::string("A")), xbase::Value(std::string("")),
                                xbase::Value(std::string("   123")), xbase::Value(42),
                                xbase::Value(std::string("20240101")), xbase::Value(true)};
  // The most entries a tree in a file of this size can hold: every page a
  // leaf of one-byte keys (3 bytes of entry each).
  const auto limit = static_cast<std::uint32_t>(index_size / 512 * 163 + 1);
  for (const std::string& tag : a.tag_names()) {
    try {
      a.set_order(tag);
      walk(a, limit);
      for (const xbase::Value& v : seeks) {
        a.seek(v);
        a.seek(v, true);
        if (!a.eof()) a.skip();
      }
    } catch (const xbase::Error&) {
    }
    try {
      xbase::cdx::Index* ix = xbase::inspect::cdx_index(a);
      if (ix) (void)ix->entries(ix->tag_index(tag));
    } catch (const xbase::Error&) {
    }
  }
}

// A page the decoder accepts, written in this engine's layout (when its
// entries fit one), decodes to the same entries, links and marks.
void page_round_trip(const std::uint8_t* page, int key_length, std::uint8_t pad) {
  namespace cdx = xbase::cdx;
  cdx::Node n;
  if (!cdx::decode_page(page, key_length, pad, n).empty() || !cdx::node_fits(n, key_length, pad)) return;
  std::uint8_t ours[cdx::kPageSize];
  if (!cdx::encode_page(n, key_length, pad, ours)) std::abort();
  cdx::Node back;
  if (!cdx::decode_page(ours, key_length, pad, back).empty()) std::abort();
  if (back.leaf != n.leaf || back.root != n.root || back.left != n.left || back.right != n.right ||
      back.in_order != n.in_order || back.entries.size() != n.entries.size())
    std::abort();
  for (std::size_t i = 0; i < n.entries.size(); ++i) {
    const cdx::Entry& a = n.entries[i];
    const cdx::Entry& b = back.entries[i];
    if (a.key != b.key || a.recno != b.recno || a.child != b.child) std::abort();
  }
}

void decode_pages(const std::uint8_t* data, std::size_t size) {
  for (std::size_t off = 1024; off + 512 <= size && off < 64 * 512; off += 512) {
    for (const int key_length : {1, 6, 8, 10, 40}) {
      page_round_trip(data + off, key_length, ' ');
      page_round_trip(data + off, key_length, 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  decode_pages(data, size);
  const std::string dbf = table_path();
  write(work_dir() + "/f.cdx", data, size);
  xbase::Engine& eng = xbase::engine();
  try {
    xbase::WorkArea& a = eng.open(dbf, "F", true);
    use_tags(a, size);
    change_records(a);
    use_tags(a, platform::File::open_existing(work_dir() + "/f.cdx").size());
  } catch (const platform::Error&) {
  }
  try {
    eng.close_all();
  } catch (const platform::Error&) {
  }
  return 0;
}

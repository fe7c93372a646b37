// Reading and writing memos of an FPT file: in place when they fit their
// old blocks, else at the next free block.
#include "xbase/memo_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "xbase/byte_order.h"
#include "xbase/error.h"
#include "xbase/lock_scheme.h"

namespace xbase {

namespace {

// Stores variable-length texts in fixed-size blocks and hands back block numbers as their
// addresses. Opening validates the header and fixes the block size that turns a block number into
// a byte offset. Reads and replacements both check the stored length against the file size before
// relying on it. A write reuses the old blocks or appends, then marks the object changed so that a
// later sync knows there is work to do.
constexpr int kHeaderLength = 1024;     // header as this engine writes it
constexpr int kMinHeaderLength = 512;   // the smallest header of the format
constexpr int kNextFreeOff = 0;         // BE uint32
constexpr int kBlockSizeOff = 4;        // BE uint32
constexpr int kSignatureOff = 8;
constexpr int kFlexSignatureOff = 512;
constexpr char kFlexSignature[] = "FlexFile3\x03";
constexpr int kBlockHeader = 8;         // type BE uint32, length BE uint32
constexpr std::uint32_t kTextType = 1;
constexpr std::uint8_t kBlockFiller = 0xAF;


}  // namespace

MemoFile::MemoFile(platform::File file, std::uint32_t block_size, bool flex)
    : file_(std::move(file)), block_size_(block_size), flex_(flex) {}

std::unique_ptr<MemoFile> MemoFile::open(const std::string& native_path, bool exclusive) {
  if (!platform::native_file_exists(native_path))
    throw Error(ErrorKind::NotFound, native_path, "memo file not found");
  std::optional<platform::File> opened;
  try {
    opened = platform::File::open_locked(native_path, exclusive);
  } catch (const platform::Error& e) {
    throw Error(ErrorKind::Io, native_path, e.what());
  }
  if (!opened) throw Error(ErrorKind::SharingViolation, native_path, "memo file in use by another process");
  platform::File f = std::move(*opened);
  // The 16 extra bytes reach past the 512-byte minimum so the signature at offset 512 can be
  // compared; a shorter file simply counts as not flex.
  std::uint8_t head[kMinHeaderLength + 16] = {};
  std::size_t n = f.read_at(0, head, sizeof head);
  if (n < kMinHeaderLength) throw Error(ErrorKind::Damaged, native_path, "memo file shorter than its header");
  std::uint32_t bs = get32be(head + kBlockSizeOff);
  // An oversized value keeps just its low 16 bits if they are nonzero: 0x00010040 becomes 64,
  // while 0x00020000 stays as it is and is refused below.
  if (bs > 0x10000 && (bs & 0xFFFF) != 0) bs &= 0xFFFF;
  if (bs == 0 || bs > 0x10000) throw Error(ErrorKind::Damaged, native_path, "memo block size " + std::to_string(bs) + " is invalid");
  bool flex = n >= kFlexSignatureOff + 10 && std::memcmp(head + kFlexSignatureOff, kFlexSignature, 10) == 0;
  return std::unique_ptr<MemoFile>(new MemoFile(std::move(f), bs, flex));
}

void MemoFile::create(const std::string& native_path, std::uint32_t block_size) {
  std::vector<std::uint8_t> head(kHeaderLength, 0);
  // Rounded up so the first memo starts after the header: (1024 + 63) / 64 = 16 for 64-byte
  // blocks.
  put32be(head.data() + kNextFreeOff, (kHeaderLength + block_size - 1) / block_size);
  put32be(head.data() + kBlockSizeOff, block_size);
  std::memcpy(head.data() + kSignatureOff, "Harbour", 7);
  std::memcpy(head.data() + kFlexSignatureOff, kFlexSignature, 10);
  platform::File f = platform::File::create(native_path);
  f.write_at(0, head.data(), head.size());
}

std::uint32_t MemoFile::read_next_free() const {
  std::uint8_t b[4] = {};
  if (file_.read_at(kNextFreeOff, b, 4) != 4) throw Error(ErrorKind::Damaged, path(), "memo file header unreadable");
  return get32be(b);
}

std::uint32_t MemoFile::stored_length(std::uint32_t block, std::uint64_t file_size) const {
  // Widened to 64 bits before multiplying, since a large block number times the block size can
  // exceed 32 bits.
  std::uint64_t off = std::uint64_t{block} * block_size_;
  if (off < kMinHeaderLength || off + kBlockHeader > file_size)
    throw Error(ErrorKind::Damaged, path(), "memo block " + std::to_string(block) + " lies outside the memo file");
  std::uint8_t h[kBlockHeader];
  file_.read_at(off, h, kBlockHeader);
  std::uint32_t len = get32be(h + 4);
  if (off + kBlockHeader + len > file_size)
    throw Error(ErrorKind::Damaged, path(),
                "memo at block " + std::to_string(block) + " runs past the end of the memo file");
  return len;
}

// Turns the errors of stored_length into false; block 0 also gives false, because its offset falls
// inside the header.
bool MemoFile::holds(std::uint32_t block) const {
  try {
    stored_length(block, file_.size());
    return true;
  } catch (const Error&) {
    return false;
  }
}

std::string MemoFile::read(std::uint32_t block) const {
  if (block == 0) return {};
  std::uint32_t len = stored_length(block, file_.size());
  std::string s(len, '\0');
  if (len) file_.read_at(std::uint64_t{block} * block_size_ + kBlockHeader, s.data(), len);
  return s;
}

std::uint32_t MemoFile::write(std::uint32_t old_block, const std::string& text, bool shared) {
  // Releases the lock on every exit, throws included. Unlock errors are swallowed because an
  // exception leaving a destructor would end the program.
  struct Guard {
    platform::File* f;
    bool held;
    ~Guard() {
      if (held) {
        try {
          f->unlock_range(lock_scheme::kMemoLock.offset, lock_scheme::kMemoLock.length);
        } catch (...) {
        }
      }
    }
  } guard{&file_, false};
  if (shared) guard.held = file_.lock_range(lock_scheme::kMemoLock.offset, lock_scheme::kMemoLock.length, true, true);

  // Taken after the lock, so the size includes what an earlier lock holder appended.
  const std::uint64_t size = file_.size();
  std::uint32_t old_blocks = 0;
  // Rounds up with the 8-byte block header included: 100 bytes of text at block size 64 occupy
  // (108 + 63) / 64 = 2 blocks, so up to 120 bytes can later replace it in place.
  if (old_block != 0) old_blocks = (stored_length(old_block, size) + kBlockHeader + block_size_ - 1) / block_size_;
  if (text.empty()) return 0;
  if (text.size() > 0xFFFFFFFFull - kBlockHeader) throw Error(ErrorKind::DataWidth, path(), "memo too long");

  const std::uint64_t used = text.size() + kBlockHeader;
  const std::uint32_t blocks = static_cast<std::uint32_t>((used + block_size_ - 1) / block_size_);
  std::uint32_t block;
  bool at_end = false;
  if (old_block != 0 && blocks <= old_blocks) {
    block = old_block;
  } else {
    block = read_next_free();
    const std::uint32_t first_data = (kMinHeaderLength + block_size_ - 1) / block_size_;
    // Never place a memo over bytes that already hold data.
    const std::uint64_t end_blocks = (size + block_size_ - 1) / block_size_;
    if (block < first_data) block = first_data;
    if (block < end_blocks) block = static_cast<std::uint32_t>(end_blocks);
    at_end = true;
  }

  // Appended memos and flex files get whole zero-padded blocks; otherwise an in-place write covers
  // just the header and text, leaving the old tail bytes as they were.
  std::vector<std::uint8_t> buf(at_end || flex_ ? std::uint64_t{blocks} * block_size_ : used, 0);
  put32be(buf.data(), kTextType);
  put32be(buf.data() + 4, static_cast<std::uint32_t>(text.size()));
  std::memcpy(buf.data() + kBlockHeader, text.data(), text.size());
  // Only a padded block gets the filler; when the text ends exactly on the boundary, the last byte
  // belongs to it.
  if (flex_ && used % block_size_ != 0) buf.back() = kBlockFiller;
  if (!flex_ && !at_end) buf.resize(used);
  file_.write_at(std::uint64_t{block} * block_size_, buf.data(), buf.size());
  // The pointer advances after the data is written. If this step is lost, the end-of-file check
  // above still steers the next append past the new memo.
  if (at_end) {
    std::uint8_t b[4];
    put32be(b, block + blocks);
    file_.write_at(kNextFreeOff, b, 4);
  }
  changed_ = true;
  return block;
}

void MemoFile::sync() {
  if (changed_) {
    // The flag is cleared only once the sync returns, so a throw leaves it set for another try.
    file_.sync();
    changed_ = false;
  }
}

}  // namespace xbase

// Byte offsets of the locks on a .dbf file, as the other applications take
// them (the DBFCDX driver's default "VFP" scheme). Which row applies depends
// on whether the table's structural CDX is open in the work area.
#pragma once

#include <cstdint>

namespace xbase::lock_scheme {

struct Range {
  std::uint64_t offset;
  std::uint64_t length;
};

// Structural CDX open.
constexpr std::uint64_t kCdxRecordBase = 0x7FFFFFFE;   // record N: base - N
constexpr Range kCdxFileLock{0x77FFFFFF, 0x07FFFFFF};
constexpr Range kCdxAppendLock{0x7FFFFFFE, 1};

// No structural CDX open.
constexpr std::uint64_t kPlainRecordBase = 0x40000000;  // + header length + (N-1) * record length
constexpr Range kPlainFileLock{0x40000001, 0x3FFFFFFD};
constexpr Range kPlainAppendLock{0x40000000, 1};

// The index file's own lock (on the .cdx).
constexpr Range kIndexLock{0x7FFFFFFE, 1};

// The memo file's write lock (on the .fpt).
constexpr Range kMemoLock{0, 1};

inline std::uint64_t record_lock_offset(bool cdx_open, std::uint32_t recno, std::uint32_t header_length,
                                        std::uint32_t record_length) {
  if (cdx_open) return kCdxRecordBase - recno;
  return kPlainRecordBase + header_length + std::uint64_t{recno - 1} * record_length;
}

inline Range append_lock(bool cdx_open) { return cdx_open ? kCdxAppendLock : kPlainAppendLock; }

}  // namespace xbase::lock_scheme

// Layout of a CDX compound index file: 512-byte pages addressed by byte
// offset, a 1024-byte directory header at offset 0 whose tree maps tag names
// to tag headers, one 1024-byte header per tag, and per tag a B+ tree of
// interior and compressed leaf pages. Integers are little-endian except the
// change counter and the record/child numbers of interior entries (big-endian).
#pragma once

#include <cstdint>

#include "xbase/byte_order.h"

namespace xbase::cdx {

constexpr std::uint32_t kPageSize = 512;
constexpr std::uint32_t kHeaderSize = 1024;  // directory and tag headers
constexpr std::uint32_t kNone = 0xFFFFFFFFu;   // sibling pointer at the ends

// Header (directory at offset 0, or a tag header).
constexpr int kHdrRoot = 0;          // LE32 root page offset
constexpr int kHdrFreeHead = 4;      // LE32, directory only
constexpr int kHdrCounter = 8;       // BE32 change counter, directory only
constexpr int kHdrKeyLength = 12;    // LE16
constexpr int kHdrOptions = 14;      // byte
constexpr int kHdrSignature = 15;    // byte, 0x01
constexpr int kHdrHeaderLen = 16;    // LE16 1024
constexpr int kHdrPageLen = 18;      // LE16 512
constexpr int kHdrRchb = 20;         // "RCHB", directory only
constexpr int kHdrIgnoreCase = 499;  // byte
constexpr int kHdrDescending = 502;  // LE16
constexpr int kHdrForOffset = 504;   // LE16, inside the pool
constexpr int kHdrForLength = 506;   // LE16, NUL included
constexpr int kHdrKeyOffset = 508;   // LE16
constexpr int kHdrKeyLengthExpr = 510;  // LE16, NUL included
constexpr int kHdrPool = 512;        // expression pool
constexpr int kPoolSize = 512;

constexpr std::uint8_t kOptUnique = 0x01;
constexpr std::uint8_t kOptPartial = 0x02;
constexpr std::uint8_t kOptCustom = 0x04;
constexpr std::uint8_t kOptFor = 0x08;
constexpr std::uint8_t kOptCompact = 0x20;
constexpr std::uint8_t kOptCompound = 0x40;
constexpr std::uint8_t kOptStructure = 0x80;
constexpr std::uint8_t kSignature = 0x01;
constexpr std::uint8_t kTagOptions = kOptCompact | kOptCompound;            // 0x60
constexpr std::uint8_t kDirOptions = kOptCompact | kOptCompound | kOptStructure;  // 0xE0
constexpr int kDirKeyLength = 10;
constexpr int kMaxKeyLength = 240;
// Levels a tag tree may have; a deeper walk has met a loop of pages.
constexpr int kMaxDepth = 32;

// Page header (interior and leaf).
constexpr int kPgAttr = 0;    // LE16
constexpr int kPgCount = 2;   // LE16
constexpr int kPgLeft = 4;    // LE32
constexpr int kPgRight = 8;   // LE32
constexpr std::uint16_t kAttrInterior = 0;
constexpr std::uint16_t kAttrRoot = 1;
constexpr std::uint16_t kAttrLeaf = 2;

// Interior page: entries of key, BE32 record number, BE32 child offset.
constexpr int kIntEntries = 12;
constexpr int kIntSpace = 500;  // bytes for entries

// Leaf page header.
constexpr int kLfFree = 12;      // LE16 free bytes
constexpr int kLfRecMask = 14;   // LE32
constexpr int kLfDupMask = 18;   // byte
constexpr int kLfTrlMask = 19;   // byte
constexpr int kLfRecBits = 20;
constexpr int kLfDupBits = 21;
constexpr int kLfTrlBits = 22;
constexpr int kLfReqBytes = 23;
constexpr int kLfEntries = 24;
constexpr int kLfSpace = 488;    // bytes for entries and key fragments

// Shared-mode index lock byte.
constexpr std::uint64_t kLockOffset = 0x7FFFFFFE;

using xbase::get16;
using xbase::get32;
using xbase::get32be;
using xbase::put16;
using xbase::put32;
using xbase::put32be;

}  // namespace xbase::cdx

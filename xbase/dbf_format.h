// On-disk layout of a DBF table: the 32-byte header, the 32-byte field
// descriptors, the terminator and the record area.
#pragma once

#include <cstdint>

namespace xbase::dbf {

// Header (bytes 0-31).
constexpr int kHeaderSize = 32;
constexpr int kVersionOff = 0;
constexpr int kDateOff = 1;            // year byte, month, day
constexpr int kCountOff = 4;           // LE uint32, informational
constexpr int kHeaderLengthOff = 8;    // LE uint16: offset of record 1
constexpr int kRecordLengthOff = 10;   // LE uint16, deleted flag included
constexpr int kTableFlagsOff = 28;
constexpr int kCodePageOff = 29;

// Table flags (byte 28).
constexpr std::uint8_t kFlagStructuralCdx = 0x01;
constexpr std::uint8_t kFlagHasMemo = 0x02;  // VFP-type tables only

// Version bytes. Tables are created as kVersionPlain or kVersionFpt; the
// others are accepted on open.
constexpr std::uint8_t kVersionPlain = 0x03;
constexpr std::uint8_t kVersionPlainAlt = 0x07;
constexpr std::uint8_t kVersionDbt = 0x83;  // DBT memo file
constexpr std::uint8_t kVersionDbtAlt = 0x87;
constexpr std::uint8_t kVersionSmt = 0xE5;  // SMT memo file
constexpr std::uint8_t kVersionFpt = 0xF5;  // FPT memo file
constexpr std::uint8_t kVersionVfp = 0x30;
constexpr std::uint8_t kVersionVfpAutoinc = 0x31;
constexpr std::uint8_t kVersionVfpVarchar = 0x32;
constexpr std::uint8_t kAcceptedVersions[] = {
    kVersionPlain, kVersionPlainAlt, kVersionDbt, kVersionDbtAlt, kVersionSmt,
    kVersionFpt, kVersionVfp, kVersionVfpAutoinc, kVersionVfpVarchar};

// Field descriptor (32 bytes each, from offset 32).
constexpr int kDescriptorSize = 32;
constexpr int kNameLen = 11;
constexpr int kTypeOff = 11;
constexpr int kFieldOffsetOff = 12;    // VFP-type tables only
constexpr int kLengthOff = 16;
constexpr int kDecimalsOff = 17;
constexpr int kFieldFlagsOff = 18;
constexpr int kAutoincNextOff = 19;    // LE uint32
constexpr int kAutoincStepOff = 23;
constexpr int kCounter64Off = 24;      // LE uint64

// Field flags (descriptor byte 18).
constexpr std::uint8_t kFieldHidden = 0x01;
constexpr std::uint8_t kFieldNullable = 0x02;
constexpr std::uint8_t kFieldBinary = 0x04;
constexpr std::uint8_t kFieldAutoinc = 0x08;

// After the descriptors: 0x0D, then one 0x00 (standard) or 263 zero bytes
// of database-container backlink (VFP-type).
constexpr std::uint8_t kTerminator = 0x0D;
constexpr int kTailStandard = 2;
constexpr int kTailVfp = 264;

// Record area.
constexpr std::uint8_t kLive = 0x20;
constexpr std::uint8_t kDeleted = 0x2A;
constexpr std::uint8_t kEofMark = 0x1A;

}  // namespace xbase::dbf

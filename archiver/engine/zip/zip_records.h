#pragma once
// The zip records as the engine reads and writes them: the APPNOTE records,
// our own 26-byte end record with a 64-bit directory offset, and the "PL"
// header-encrypted forms. Every record is a byte array with little-endian
// field accessors; offsets below are those of the file layout.
#include <cstddef>
#include <cstdint>

#include "archiver/engine/component/arc_types.h"
#include "rtl/le.h"
#include "rtl/types.h"

namespace vornix {

// ---- Signatures (as read little-endian) -----------------------------------

namespace zip_sig {
inline constexpr uint32_t kLocal = 0x04034B50u;            // "PK" 03 04
inline constexpr uint32_t kLocalEncrypted = 0x04034C50u;   // "PL" 03 04
inline constexpr uint32_t kCentral = 0x02014B50u;          // "PK" 01 02
inline constexpr uint32_t kCentralEncrypted = 0x02014C50u; // "PL" 01 02
inline constexpr uint32_t kEnd = 0x06054B50u;              // "PK" 05 06
inline constexpr uint32_t kEndEncrypted = 0x06054C50u;     // "PL" 05 06, read only
inline constexpr uint32_t kLargeEnd = 0x06055B50u;         // 50 5B 05 06
inline constexpr uint32_t kLargeEndEncrypted = 0x06055C50u;// 50 5C 05 06, read only
inline constexpr uint32_t kZip64End = 0x06064B50u;         // "PK" 06 06
inline constexpr uint32_t kZip64Locator = 0x07064B50u;     // "PK" 06 07
inline constexpr uint32_t kDataDescriptor = 0x08074B50u;   // "PK" 07 08
// The same value opens the first part of a split or spanned set.
inline constexpr uint32_t kSpanMarker = kDataDescriptor;
}  // namespace zip_sig

// Fixed sizes of the records.
namespace zip_size {
inline constexpr size_t kLocal = 30;
inline constexpr size_t kCentral = 46;
inline constexpr size_t kEnd = 22;
inline constexpr size_t kLargeEnd = 26;
inline constexpr size_t kZip64End = 56;
inline constexpr size_t kZip64Locator = 20;
inline constexpr size_t kDataDescriptor = 16;  // with its optional signature
}  // namespace zip_size

// The value "0xFFFFFFFF" in a 32-bit size or offset field: the real value is
// in the entry's ZIP64 extra field.
inline constexpr uint32_t kZip64Marker = 0xFFFFFFFFu;

// ---- Records ----------------------------------------------------------------

struct TLocalHeaderRec : rtl::TRecordBytes<zip_size::kLocal> {
    uint32_t Signature() const { return U32(0); }
    uint16_t VersionNeeded() const { return U16(4); }
    uint16_t Flags() const { return U16(6); }
    uint16_t Method() const { return U16(8); }
    uint16_t Time() const { return U16(10); }
    uint16_t Date() const { return U16(12); }
    // DOS date in the high word, time in the low word.
    uint32_t DosDateTime() const { return U32(10); }
    uint32_t Crc() const { return U32(14); }
    uint32_t PackedSize() const { return U32(18); }
    uint32_t UnpackedSize() const { return U32(22); }
    uint16_t NameLength() const { return U16(26); }
    uint16_t ExtraLength() const { return U16(28); }

    void SetSignature(uint32_t v) { SetU32(0, v); }
    void SetVersionNeeded(uint16_t v) { SetU16(4, v); }
    void SetFlags(uint16_t v) { SetU16(6, v); }
    void SetMethod(uint16_t v) { SetU16(8, v); }
    void SetDosDateTime(uint32_t v) { SetU32(10, v); }
    void SetCrc(uint32_t v) { SetU32(14, v); }
    void SetPackedSize(uint32_t v) { SetU32(18, v); }
    void SetUnpackedSize(uint32_t v) { SetU32(22, v); }
    void SetNameLength(uint16_t v) { SetU16(26, v); }
    void SetExtraLength(uint16_t v) { SetU16(28, v); }

    static constexpr size_t kPackedSizeOffset = 18;
    static constexpr size_t kUnpackedSizeOffset = 22;
};

struct TCentralHeaderRec : rtl::TRecordBytes<zip_size::kCentral> {
    uint32_t Signature() const { return U32(0); }
    uint16_t VersionMadeBy() const { return U16(4); }
    // The high byte of "version made by".
    uint8_t HostSystem() const { return U8(5); }
    uint16_t VersionNeeded() const { return U16(6); }
    uint16_t Flags() const { return U16(8); }
    uint16_t Method() const { return U16(10); }
    uint32_t DosDateTime() const { return U32(12); }
    uint32_t Crc() const { return U32(16); }
    uint32_t PackedSize() const { return U32(20); }
    uint32_t UnpackedSize() const { return U32(24); }
    uint16_t NameLength() const { return U16(28); }
    uint16_t ExtraLength() const { return U16(30); }
    uint16_t CommentLength() const { return U16(32); }
    uint16_t DiskNumberStart() const { return U16(34); }
    uint16_t InternalAttr() const { return U16(36); }
    uint32_t ExternalAttr() const { return U32(38); }
    uint32_t LocalHeaderOffset() const { return U32(42); }

    void SetSignature(uint32_t v) { SetU32(0, v); }
    void SetVersionMadeBy(uint16_t v) { SetU16(4, v); }
    void SetVersionNeeded(uint16_t v) { SetU16(6, v); }
    void SetFlags(uint16_t v) { SetU16(8, v); }
    void SetMethod(uint16_t v) { SetU16(10, v); }
    void SetDosDateTime(uint32_t v) { SetU32(12, v); }
    void SetCrc(uint32_t v) { SetU32(16, v); }
    void SetPackedSize(uint32_t v) { SetU32(20, v); }
    void SetUnpackedSize(uint32_t v) { SetU32(24, v); }
    void SetNameLength(uint16_t v) { SetU16(28, v); }
    void SetExtraLength(uint16_t v) { SetU16(30, v); }
    void SetCommentLength(uint16_t v) { SetU16(32, v); }
    void SetDiskNumberStart(uint16_t v) { SetU16(34, v); }
    void SetInternalAttr(uint16_t v) { SetU16(36, v); }
    void SetExternalAttr(uint32_t v) { SetU32(38, v); }
    void SetLocalHeaderOffset(uint32_t v) { SetU32(42, v); }

    static constexpr size_t kPackedSizeOffset = 20;
    static constexpr size_t kUnpackedSizeOffset = 24;
    static constexpr size_t kLocalOffsetOffset = 42;
};

struct TEndRecordRec : rtl::TRecordBytes<zip_size::kEnd> {
    uint32_t Signature() const { return U32(0); }
    uint16_t DiskNumber() const { return U16(4); }
    uint16_t DirDisk() const { return U16(6); }
    uint16_t EntriesOnDisk() const { return U16(8); }
    uint16_t EntriesTotal() const { return U16(10); }
    uint32_t DirSize() const { return U32(12); }
    uint32_t DirOffset() const { return U32(16); }
    uint16_t CommentLength() const { return U16(20); }

    void SetSignature(uint32_t v) { SetU32(0, v); }
    void SetDiskNumber(uint16_t v) { SetU16(4, v); }
    void SetDirDisk(uint16_t v) { SetU16(6, v); }
    void SetEntriesOnDisk(uint16_t v) { SetU16(8, v); }
    void SetEntriesTotal(uint16_t v) { SetU16(10, v); }
    void SetDirSize(uint32_t v) { SetU32(12, v); }
    void SetDirOffset(uint32_t v) { SetU32(16, v); }
    void SetCommentLength(uint16_t v) { SetU16(20, v); }
};

// Our own end record: as the 22-byte one but with a 64-bit directory offset.
struct TLargeEndRecordRec : rtl::TRecordBytes<zip_size::kLargeEnd> {
    uint32_t Signature() const { return U32(0); }
    uint16_t DiskNumber() const { return U16(4); }
    uint16_t DirDisk() const { return U16(6); }
    uint16_t EntriesOnDisk() const { return U16(8); }
    uint16_t EntriesTotal() const { return U16(10); }
    uint32_t DirSize() const { return U32(12); }
    uint64_t DirOffset() const { return U64(16); }
    uint16_t CommentLength() const { return U16(24); }

    void SetSignature(uint32_t v) { SetU32(0, v); }
    void SetDiskNumber(uint16_t v) { SetU16(4, v); }
    void SetDirDisk(uint16_t v) { SetU16(6, v); }
    void SetEntriesOnDisk(uint16_t v) { SetU16(8, v); }
    void SetEntriesTotal(uint16_t v) { SetU16(10, v); }
    void SetDirSize(uint32_t v) { SetU32(12, v); }
    void SetDirOffset(uint64_t v) { SetU64(16, v); }
    void SetCommentLength(uint16_t v) { SetU16(24, v); }
};

struct TZip64LocatorRec : rtl::TRecordBytes<zip_size::kZip64Locator> {
    uint32_t Signature() const { return U32(0); }
    uint32_t EndRecordDisk() const { return U32(4); }
    uint64_t EndRecordOffset() const { return U64(8); }
    uint32_t TotalDisks() const { return U32(16); }
};

struct TZip64EndRecordRec : rtl::TRecordBytes<zip_size::kZip64End> {
    uint32_t Signature() const { return U32(0); }
    uint64_t RecordSize() const { return U64(4); }
    uint16_t VersionMadeBy() const { return U16(12); }
    uint16_t VersionNeeded() const { return U16(14); }
    uint32_t DiskNumber() const { return U32(16); }
    uint32_t DirDisk() const { return U32(20); }
    uint64_t EntriesOnDisk() const { return U64(24); }
    uint64_t EntriesTotal() const { return U64(32); }
    uint64_t DirSize() const { return U64(40); }
    uint64_t DirOffset() const { return U64(48); }
};

// Data descriptor with its optional signature (the engine writes it).
struct TDataDescriptorRec : rtl::TRecordBytes<zip_size::kDataDescriptor> {
    uint32_t Signature() const { return U32(0); }
    uint32_t Crc() const { return U32(4); }
    uint32_t PackedSize() const { return U32(8); }
    uint32_t UnpackedSize() const { return U32(12); }
    void SetSignature(uint32_t v) { SetU32(0, v); }
    void SetCrc(uint32_t v) { SetU32(4, v); }
    void SetPackedSize(uint32_t v) { SetU32(8, v); }
    void SetUnpackedSize(uint32_t v) { SetU32(12, v); }
};

// ---- Extra fields -------------------------------------------------------------

namespace zip_extra {
inline constexpr uint16_t kZip64 = 0x0001;
inline constexpr uint16_t kStrongCrypt = 0x0017;
inline constexpr uint16_t kHighSizes = 0x0064;  // our own: bits 32-47 of sizes and offset
inline constexpr uint16_t kWinZipAes = 0x9901;
inline constexpr uint16_t kAesVendorId = 0x4541;  // "AE"
}  // namespace zip_extra

// ---- Entry flags, methods and attributes ----------------------------------------

namespace zip_flag {
inline constexpr uint16_t kEncrypted = 0x0001;
inline constexpr uint16_t kDescriptor = 0x0008;  // sizes and CRC in a data descriptor
inline constexpr uint16_t kStrongCrypt = 0x0040;
inline constexpr uint16_t kUtf8Name = 0x0800;    // name (and comment) in UTF-8
}  // namespace zip_flag

namespace zip_method {
inline constexpr uint16_t kAes = 99;  // WinZip AES; the real method is in the 0x9901 field
}  // namespace zip_method

namespace zip_attr {
inline constexpr uint8_t kFolder = 0x10;  // DOS folder bit of the external attributes
}  // namespace zip_attr

// ---- Signature routines -----------------------------------------------------

// Kind 0 local, 1 central (plain or "PL"); 2 the plain end signature either
// way; anything else the data-descriptor signature.
rtl::Integer ZipSignature(rtl::Integer kind, bool encrypted);

// Classifies `signature` as the record kind `expected` asks for: 0 local,
// 1 central, 2 any end record (the 22- and 26-byte ones, plain or "PL").
// `encrypted` tells whether the header-encrypted form was met. Anything else
// is htNone.
THeaderType GetHeaderType(uint32_t signature, rtl::Integer expected, bool& encrypted);

// A local or central signature, plain or encrypted.
bool IsEntryHeaderSig(uint32_t signature);
// 0x04034C50, 0x02014C50, 0x06054C50 or 0x06055C50.
bool IsEncryptedHeaderSig(uint32_t signature);

}  // namespace vornix

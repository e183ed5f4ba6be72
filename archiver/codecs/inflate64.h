#pragma once
// Whole-entry decoders: they read an entry's packed bytes themselves through
// the owner's block reader (with decryption), decode into a window and hand
// each full window to the owner's block writer (which keeps the CRC-32), until
// the entry's sizes are used up. This file holds the inflater for deflate and
// Deflate64 (zip method 9; gzip files of one or more members) and the parts
// both whole-entry decoders share; explode.h holds the exploder.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vornix {

// Status codes of the whole-entry decoders.
inline constexpr int kEntryOk = 0;
inline constexpr int kEntryWriteFailed = -2;
inline constexpr int kEntryInputEnded = -3;
inline constexpr int kEntryInvalidData = -4;  // invalid code, tree, distance or gzip member check
inline constexpr int kEntryCancelled = -5;

// A gzip member header (RFC 1952) as read between members, with the trailer
// of the member before it.
struct GzipMemberHeader {
    uint8_t fixed[10] = {};  // magic, method, flags, mtime, xfl, os
    std::vector<uint8_t> extra;
    std::string name;
    std::string comment;
    uint32_t storedCrc = 0;   // CRC-32 of the last member decoded
    uint32_t storedSize = 0;  // ISIZE of the last member decoded
};

// How a whole-entry decoder reaches its owner.
struct EntryDecodeCallbacks {
    // Reads up to `count` packed bytes (decrypting them when asked); returns
    // the count read, 0 at the end.
    std::function<uint32_t(uint8_t* buf, uint32_t count, bool decrypt)> read;
    // Writes unpacked bytes through the owner's block writer, which updates
    // the CRC-32 at `crc`; returns the count written.
    std::function<uint32_t(const uint8_t* buf, uint32_t count)> write;
    // Percent of the entry and of the archive done.
    std::function<void(uint8_t byFile, uint8_t byArchive)> progress;
    int64_t* bytesLeft = nullptr;
    int64_t bytesTotal = 0;
    // The owner's running CRC-32 of this entry (its Crc32Value), which
    // `write` updates; the decoder starts it at all ones. Gzip members are
    // checked against it, so without one no member passes.
    uint32_t* crc = nullptr;
    bool* cancel = nullptr;
    // The data is a gzip file: members follow one another, each with its
    // trailer.
    bool gzipMembers = false;
    GzipMemberHeader* gzipHeader = nullptr;
};

// The entry record fields the decoders use.
struct EntryRecord {
    uint16_t Flags = 0;  // bit 0 encrypted; bits 1 and 2 select the implode variant
    int64_t PackedSize = 0;
    int64_t UnpackedSize = 0;
    // The entry's variant: Deflate64 (zip method 9) when set, else plain
    // deflate. Only the inflater reads it.
    bool UseDeflate64 = false;
};

// Inflates one entry: Deflate64 when the entry's UseDeflate64 is set (64 KiB
// window), else plain deflate. Resets the CRC at callbacks.crc to 0xFFFFFFFF
// first; with `gzipMembers` every member's CRC-32 (as the writer left it there)
// and ISIZE are checked against its trailer. True when the status is kEntryOk;
// the status goes to `status` when given.
bool Inflate64Entry(const EntryDecodeCallbacks& callbacks, const EntryRecord& entry, int* status = nullptr);

// Input side shared by the whole-entry decoders: blocks of at most 32 KiB,
// never past the entry's packed size.
class EntryBlockReader {
public:
    static constexpr size_t kBlockSize = 32768;
    EntryBlockReader(const EntryDecodeCallbacks& cb, const EntryRecord& entry);

    // Makes input available when the buffer is used up; false at the end of
    // the entry's packed bytes or on a read of 0 bytes.
    bool Fill();
    const uint8_t* Data() const { return buf_.data() + pos_; }
    size_t Available() const { return fill_ - pos_; }
    void Consume(size_t n) { pos_ += n; }
    // Reads exactly n bytes; false when the input ends first.
    bool ReadBytes(uint8_t* dst, size_t n);
    bool ReadByte(uint8_t& b) { return ReadBytes(&b, 1); }
    // Packed bytes not yet taken by the decoder.
    int64_t PackedLeft() const { return packedSize_ - packedRead_ + int64_t(Available()); }

private:
    const EntryDecodeCallbacks& cb_;
    bool decrypt_;
    int64_t packedSize_;
    int64_t packedRead_ = 0;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0;
    size_t fill_ = 0;
};

// Output side: hands full windows to the owner's writer, keeps the byte
// counters and reports progress.
class EntryWindowWriter {
public:
    EntryWindowWriter(const EntryDecodeCallbacks& cb, const EntryRecord& entry);
    // False when the writer took fewer bytes than given.
    bool Flush(const uint8_t* data, size_t n);
    int64_t UnpackedLeft() const { return unpackedLeft_; }

private:
    const EntryDecodeCallbacks& cb_;
    int64_t unpackedSize_;
    int64_t unpackedLeft_;
};

// The gzip member header parser every gzip reader shares (the inflater
// between members, the gzip reader and the catalogue). True for the magics
// 1F 8B and 1F 9E.
bool IsGzipMagic(const uint8_t* fixed);
// Reads the optional fields behind a member's 10 fixed bytes (already in
// `h.fixed`): FEXTRA, FNAME, FCOMMENT, and FHCRC checked over every header
// byte. kEntryOk, kEntryInputEnded (a field runs past the input) or
// kEntryInvalidData (header CRC, or the reserved flag bits 0x40/0x80).
int ReadGzipOptionalFields(EntryBlockReader& reader, GzipMemberHeader& h);

}  // namespace vornix

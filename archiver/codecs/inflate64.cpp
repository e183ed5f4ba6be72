/*
 * Decodes a whole deflate or Deflate64 entry, pulling packed blocks through EntryBlockReader and
 * pushing full windows through EntryWindowWriter. For gzip data it loops over members: inflate,
 * flush, check the trailer, then parse the next header. The owner's write callback updates the CRC
 * that the trailer check reads, so a member's last bytes must be flushed before that check.
 * Decoding starts directly at deflate data, so the first member's header must already have been
 * read.
 */
#include "archiver/codecs/inflate64.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "archiver/codecs/crc.h"
#include "archiver/codecs/inflate.h"
#include "archiver/codecs/inflate_core.h"
#include "archiver/codecs/percent.h"
#include "rtl/le.h"

namespace vornix {

namespace {

constexpr uint8_t kGzipFlagHeaderCrc = 0x02;
constexpr uint8_t kGzipFlagExtra = 0x04;
constexpr uint8_t kGzipFlagName = 0x08;
constexpr uint8_t kGzipFlagComment = 0x10;

// A set bit here could announce a field the parser does not know how to skip, so such a header is
// refused.
constexpr uint8_t kGzipFlagsReserved = 0xC0;

}  // namespace

bool IsGzipMagic(const uint8_t* h) { return h[0] == 0x1F && (h[1] == 0x8B || h[1] == 0x9E); }

// The optional fields of a member header (RFC 1952 section 2.3) after its 10
// fixed bytes; the CRC for FHCRC runs over every header byte.
int ReadGzipOptionalFields(EntryBlockReader& reader, GzipMemberHeader& h) {
    const uint8_t flags = h.fixed[3];
    if (flags & kGzipFlagsReserved) return kEntryInvalidData;
    uint32_t crc = 0xFFFFFFFFu;
    UpdateCrc32(h.fixed, 10, crc);
    // Adds what it reads to the header CRC, so every field covered by FHCRC has to come through
    // here, in file order.
    auto take = [&](uint8_t* dst, size_t n) {
        if (!reader.ReadBytes(dst, n)) return false;
        UpdateCrc32(dst, n, crc);
        return true;
    };
    // The closing zero byte enters the CRC but not the string. Bytes are appended, so the string
    // must be empty beforehand.
    auto takeString = [&](std::string& s) {
        uint8_t c;
        for (;;) {
            if (!take(&c, 1)) return false;
            if (c == 0) return true;
            s.push_back(char(c));
        }
    };
    if (flags & kGzipFlagExtra) {
        uint8_t len[2];
        if (!take(len, 2)) return kEntryInputEnded;
        h.extra.resize(rtl::GetLE16(len));
        if (!h.extra.empty() && !take(h.extra.data(), h.extra.size())) return kEntryInputEnded;
    }
    if ((flags & kGzipFlagName) && !takeString(h.name)) return kEntryInputEnded;
    if ((flags & kGzipFlagComment) && !takeString(h.comment)) return kEntryInputEnded;
    if (flags & kGzipFlagHeaderCrc) {
        uint8_t stored[2];
        // Read past `take`, because the stored CRC does not cover itself.
        if (!reader.ReadBytes(stored, 2)) return kEntryInputEnded;
        // FHCRC holds the low 16 bits of the inverted CRC-32: a running value of 0x12345678
        // inverts to 0xEDCBA987 and must be stored as 0xA987.
        if (rtl::GetLE16(stored) != uint16_t(~crc)) return kEntryInvalidData;
    }
    return kEntryOk;
}

EntryBlockReader::EntryBlockReader(const EntryDecodeCallbacks& cb, const EntryRecord& entry)
    : cb_(cb), decrypt_((entry.Flags & 1) != 0), packedSize_(entry.PackedSize), buf_(kBlockSize) {}

// Refills only an empty buffer, so unread bytes are never overwritten. A PackedSize of 70000 is
// requested as 32768, 32768 and 4464 bytes if each read is full; a short read just leaves more for
// later calls.
bool EntryBlockReader::Fill() {
    if (pos_ < fill_) return true;
    pos_ = fill_ = 0;
    const int64_t left = packedSize_ - packedRead_;
    if (left <= 0 || !cb_.read) return false;
    const uint32_t want = uint32_t(std::min<int64_t>(left, int64_t(kBlockSize)));
    // The count is capped at the request, so fill_ cannot pass the end of the buffer.
    const uint32_t got = std::min(cb_.read(buf_.data(), want, decrypt_), want);
    if (got == 0) return false;
    packedRead_ += got;
    fill_ = got;
    return true;
}

// Joins bytes across block borders. On failure, the bytes copied so far stay in dst and are
// consumed.
bool EntryBlockReader::ReadBytes(uint8_t* dst, size_t n) {
    while (n) {
        if (Available() == 0 && !Fill()) return false;
        const size_t k = std::min(n, Available());
        std::copy(Data(), Data() + k, dst);
        Consume(k);
        dst += k;
        n -= k;
    }
    return true;
}

EntryWindowWriter::EntryWindowWriter(const EntryDecodeCallbacks& cb, const EntryRecord& entry)
    : cb_(cb), unpackedSize_(entry.UnpackedSize), unpackedLeft_(entry.UnpackedSize) {}

bool EntryWindowWriter::Flush(const uint8_t* data, size_t n) {
    if (n == 0) return true;
    // Without a write callback nothing counts as written, so any non-empty flush fails.
    const uint32_t written = cb_.write ? std::min(cb_.write(data, uint32_t(n)), uint32_t(n)) : 0;
    if (cb_.bytesLeft) *cb_.bytesLeft -= written;
    unpackedLeft_ -= written;
    if (cb_.progress) {
        // Without a bytesLeft counter the archive share is computed as if nothing were left.
        const int64_t left = cb_.bytesLeft ? *cb_.bytesLeft : 0;
        try {
            cb_.progress(Percent64(unpackedSize_ - unpackedLeft_, unpackedSize_), Percent64(cb_.bytesTotal - left, cb_.bytesTotal));
        } catch (...) {
            // Progress never ends a decode.
        }
    }
    return written == n;
}

bool Inflate64Entry(const EntryDecodeCallbacks& cb, const EntryRecord& entry, int* statusOut) {
    uint32_t noCrc = 0;
    // Refers to the same variable the write callback updates, so each flush changes the value
    // compared with the trailer below.
    uint32_t& Crc32Value = cb.crc ? *cb.crc : noCrc;
    Crc32Value = 0xFFFFFFFFu;
    const bool deflate64 = entry.UseDeflate64;
    const unsigned bits = deflate64 ? 16 : 15;
    const size_t wsize = size_t(1) << bits;
    std::vector<uint8_t> window(wsize);
    // The core keeps its history here, apart from `window`, which only collects output until it is
    // flushed.
    std::vector<uint8_t> history(wsize);
    InflateRules rules;
    rules.deflate64 = deflate64;
    rules.entryRules = true;
    auto core = std::make_unique<InflateCore>(rules, history.data(), bits);
    EntryBlockReader reader(cb, entry);
    EntryWindowWriter writer(cb, entry);
    auto cancelled = [&] { return cb.cancel && *cb.cancel; };

    int status = kEntryOk;
    for (;;) {
        // Each member starts its own CRC, so the writer's running value is
        // the member's when its trailer is read.
        core->Reset();
        Crc32Value = 0xFFFFFFFFu;
        size_t fill = 0;
        // Wraps modulo 2^32, as ISIZE does for larger members.
        uint32_t memberSize = 0;
        bool inputEnded = false;
        for (;;) {
            if (cancelled()) {
                status = kEntryCancelled;
                break;
            }
            // The core still runs with no input, since it may have output pending; the loop ends
            // when it reports that it cannot go on.
            if (reader.Available() == 0 && !reader.Fill()) inputEnded = true;
            InflateIo io{reader.Data(), reader.Available(), window.data() + fill, wsize - fill};
            const int r = core->Run(io, false);
            // Leaves the reader at the first byte the core did not use, which is where the trailer
            // is read from.
            reader.Consume(reader.Available() - io.availIn);
            // With a 32768-byte window, fill at 30000 and 768 bytes of room left after the run,
            // 2000 were produced.
            const size_t produced = (wsize - fill) - io.availOut;
            fill += produced;
            memberSize += uint32_t(produced);
            // Emptying a full window before the result is examined keeps output room for the next
            // run.
            if (fill == wsize) {
                if (!writer.Flush(window.data(), fill)) {
                    status = kEntryWriteFailed;
                    break;
                }
                fill = 0;
            }
            if (r == kInflateStreamEnd) break;
            if (r == kInflateDataError) {
                status = kEntryInvalidData;
                break;
            }
            // Lack of progress is final only once input has ended; otherwise the next round
            // refills the reader.
            if (r == kInflateBufError && inputEnded) {
                status = kEntryInputEnded;
                break;
            }
        }
        // Output decoded before an error or a cancel is still handed over, but not after a failed
        // write.
        if (status != kEntryWriteFailed && !writer.Flush(window.data(), fill)) status = kEntryWriteFailed;
        if (status != kEntryOk || !cb.gzipMembers) break;

        uint8_t trailer[8];
        if (!reader.ReadBytes(trailer, 8)) {
            status = kEntryInputEnded;
            break;
        }
        const uint32_t storedCrc = rtl::GetLE32(trailer);
        const uint32_t storedSize = rtl::GetLE32(trailer + 4);
        // Stored before the check, so the caller sees the trailer's values even when they do not
        // match.
        if (cb.gzipHeader) {
            cb.gzipHeader->storedCrc = storedCrc;
            cb.gzipHeader->storedSize = storedSize;
        }
        // Every member is checked, not only the last one the caller sees.
        if (storedCrc != ~Crc32Value || storedSize != memberSize) {
            status = kEntryInvalidData;
            break;
        }
        if (cancelled()) {
            status = kEntryCancelled;
            break;
        }
        // Another member needs at least its 10 fixed header bytes and 8 trailer bytes; a shorter
        // rest is ignored and the entry succeeds.
        if (reader.PackedLeft() < 18) break;

        GzipMemberHeader local;
        GzipMemberHeader& h = cb.gzipHeader ? *cb.gzipHeader : local;
        uint8_t fixed[10];
        if (!reader.ReadBytes(fixed, 10)) {
            status = kEntryInputEnded;
            break;
        }
        std::copy(fixed, fixed + 10, h.fixed);
        // The parser appends to the strings and leaves absent fields untouched, so the previous
        // member's values must go first.
        h.extra.clear();
        h.name.clear();
        h.comment.clear();
        // Anything but another gzip member (trailing padding, say) ends the
        // file.
        if (!IsGzipMagic(fixed)) break;
        status = ReadGzipOptionalFields(reader, h);
        if (status != kEntryOk) break;
    }
    if (statusOut) *statusOut = status;
    return status == kEntryOk;
}

}  // namespace vornix
